/*
 * Connects the engine's jobs to a command line: messages go to the log, progress to stderr, and a
 * stop request comes back. A write that fails in log() is only remembered there; ProcessMessages()
 * throws it later, at a point where the job can end. The same call turns the interrupted flag into
 * the cancel request, a variable the reporter shares with the job by reference.
 */
#include "cli/cli_host.h"

#include <cerrno>
#include <cstring>

#include "engine/io/errors.h"

#include "engine/io/local_clock.h"
#include "engine/stream/progress.h"

namespace korvald::cli {

std::atomic<bool> interrupted{false};
std::atomic<int> interruptSignal{0};

CliReporter::~CliReporter()
{
    if (progressShown_) {
        std::fputs("\r\033[K", stderr);
    }
}

void CliReporter::log(const std::string& line)
{
    if (logFile_ == nullptr || !logFailure_.empty()) {
        return;
    }
    if (std::fputs(line.c_str(), logFile_) == EOF || std::fputc('\n', logFile_) == EOF ||
        std::fflush(logFile_) != 0) {
        // errno is turned into text first, before another library call can change it.
        const std::string reason = std::strerror(errno);
        logFailure_ = logName_.empty() ? "Cannot write the log to standard output: " + reason
                                       : "Cannot write file \"" + logName_ + "\": " + reason;
    }
}

void CliReporter::slog(const std::string& text, StatusKind kind)
{
    if (!progress_ || kind != StatusKind::Progress) {
        return;
    }
    std::fputs("\r\033[K", stderr);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    progressShown_ = !text.empty();
}

void CliReporter::ProcessMessages()
{
    if (!logFailure_.empty()) {
        throw Error(logFailure_);
    }
    if (interrupted.load()) {
        cancelRequest_ = true;
    }
}

double CliClock::now()
{
    return localNowInDays();
}

std::string CliClock::formatLongTime(double dateTime)
{
    const TimeOfDay time = splitTimeOfDay(dateTime);
    return formatLongTimeOfDay(time.hours, time.minutes, time.seconds);
}

} // namespace korvald::cli
