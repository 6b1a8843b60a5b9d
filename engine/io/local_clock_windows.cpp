/*
 * Gives the local time as a day count and a time of day in the user's format, both straight from
 * the system; text leaves as UTF-8.
 */
#include "engine/io/local_clock.h"

#include <windows.h>

#include "engine/io/windows_system.h"

namespace korvald {

double localNowInDays()
{
    // FILETIME counts 100 ns from 1601-01-01, which is 109205 days before 1899-12-30.
    FILETIME utc{};
    GetSystemTimePreciseAsFileTime(&utc);
    FILETIME local{};
    FileTimeToLocalFileTime(&utc, &local);
    const auto ticks =
        (static_cast<std::uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
    // A day holds 864000000000 ticks of 100 ns, so the division yields days since 1601 with the
    // time as the fraction.
    return static_cast<double>(ticks) / (86400.0 * 1e7) - 109205.0;
}

std::string formatLongTimeOfDay(int hours, int minutes, int seconds)
{
    SYSTEMTIME time{};
    time.wYear = 1899;
    time.wMonth = 12;
    time.wDay = 30;
    time.wHour = static_cast<WORD>(hours);
    time.wMinute = static_cast<WORD>(minutes);
    time.wSecond = static_cast<WORD>(seconds);
    // The user's long time format; Windows' time formats carry no time zone.
    wchar_t text[128];
    const int length = GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &time, nullptr, text, 128);
    // The length counts the terminating null: 0 is a failure and 1 an empty text, and both take
    // the fixed format.
    if (length <= 1) {
        wchar_t fallback[16];
        swprintf(fallback, 16, L"%02d:%02d:%02d", hours, minutes, seconds);
        return utf8Text(fallback);
    }
    return utf8Text(std::wstring_view(text, static_cast<std::size_t>(length - 1)));
}

} // namespace korvald
