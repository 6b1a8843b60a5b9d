#include "cli/cli_host.h"

#include <ctime>
#include <langinfo.h>
#include <sys/time.h>

#include "engine/stream/progress.h"

namespace korvald::cli {

std::atomic<bool> interrupted{false};

CliReporter::~CliReporter()
{
    if (progressShown_) {
        std::fputs("\r\033[K", stderr);
    }
}

void CliReporter::log(const std::string& line)
{
    if (logFile_ != nullptr) {
        std::fputs(line.c_str(), logFile_);
        std::fputc('\n', logFile_);
    }
}

void CliReporter::slog(const std::string& text, StatusPanel panel)
{
    if (!progress_ || panel != StatusPanel::Progress) {
        return;
    }
    std::fputs("\r\033[K", stderr);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    progressShown_ = !text.empty();
}

void CliReporter::ProcessMessages()
{
    if (interrupted.load()) {
        cancelRequest_ = true;
    }
}

double CliClock::now()
{
    // Days since 1899-12-30 in local time; the Unix epoch is day 25569.
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm local{};
    const std::time_t seconds = tv.tv_sec;
    localtime_r(&seconds, &local);
    const double localSeconds =
        static_cast<double>(tv.tv_sec) + local.tm_gmtoff + static_cast<double>(tv.tv_usec) / 1e6;
    return 25569.0 + localSeconds / 86400.0;
}

std::string CliClock::formatLongTime(double dateTime)
{
    // The locale's time pattern without any time zone field.
    std::string pattern = nl_langinfo(T_FMT);
    for (std::size_t pos = 0; (pos = pattern.find('%', pos)) != std::string::npos;) {
        if (pos + 1 < pattern.size() && (pattern[pos + 1] == 'Z' || pattern[pos + 1] == 'z')) {
            std::size_t begin = pos;
            while (begin > 0 && pattern[begin - 1] == ' ') {
                --begin;
            }
            pattern.erase(begin, pos + 2 - begin);
            pos = begin;
        } else {
            pos += 2;
        }
    }
    if (pattern.empty()) {
        pattern = "%H:%M:%S";
    }
    const TimeOfDay time = splitTimeOfDay(dateTime);
    std::tm tm{};
    tm.tm_hour = time.hours;
    tm.tm_min = time.minutes;
    tm.tm_sec = time.seconds;
    tm.tm_mday = 30;
    tm.tm_mon = 11;
    tm.tm_year = -1;
    char text[128];
    const std::size_t length = std::strftime(text, sizeof text, pattern.c_str(), &tm);
    return std::string(text, length);
}

} // namespace korvald::cli
