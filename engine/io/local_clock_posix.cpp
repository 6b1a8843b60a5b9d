/*
 * Reads the local time as a day count and formats a time of day by the locale's pattern. That
 * pattern follows the locale set in the process, so setlocale must have run for the user's format
 * to apply.
 */
#include "engine/io/local_clock.h"

#include <ctime>
#include <langinfo.h>
#include <sys/time.h>

namespace korvald {

double localNowInDays()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm local{};
    const std::time_t seconds = tv.tv_sec;
    localtime_r(&seconds, &local);
    const double localSeconds =
        static_cast<double>(tv.tv_sec) + local.tm_gmtoff + static_cast<double>(tv.tv_usec) / 1e6;
    // Noon on 1970-01-01 local time is 43200 seconds, giving 25569.5.
    return 25569.0 + localSeconds / 86400.0;
}

std::string formatLongTimeOfDay(int hours, int minutes, int seconds)
{
    // The locale's time pattern without any time zone field.
    std::string pattern = nl_langinfo(T_FMT);
    for (std::size_t pos = 0; (pos = pattern.find('%', pos)) != std::string::npos;) {
        if (pos + 1 < pattern.size() && (pattern[pos + 1] == 'Z' || pattern[pos + 1] == 'z')) {
            std::size_t begin = pos;
            // Spaces before the field go too, so "%H:%M:%S %Z" leaves no trailing blank.
            while (begin > 0 && pattern[begin - 1] == ' ') {
                --begin;
            }
            pattern.erase(begin, pos + 2 - begin);
            pos = begin;
        } else {
            // Skips the whole field, so the "Z" in "%%Z" is not taken for a zone.
            pos += 2;
        }
    }
    if (pattern.empty()) {
        pattern = "%H:%M:%S";
    }
    std::tm tm{};
    tm.tm_hour = hours;
    tm.tm_min = minutes;
    tm.tm_sec = seconds;
    tm.tm_mday = 30;
    tm.tm_mon = 11;
    tm.tm_year = -1;
    char text[128];
    const std::size_t length = std::strftime(text, sizeof text, pattern.c_str(), &tm);
    return std::string(text, length);
}

} // namespace korvald
