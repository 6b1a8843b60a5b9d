#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <utility>

#include "engine/stream/host.h"

namespace korvald::cli {

// Set from the SIGINT handler; ProcessMessages turns it into CancelReq.
extern std::atomic<bool> interrupted;
// The signal that interrupted the run (kInterruptSignal, kTerminateSignal or kHangUpSignal).
extern std::atomic<int> interruptSignal;

// The message log goes to a file (or stdout) line by line; progress goes to stderr when it is a
// terminal, rewritten in place.
class CliReporter : public Reporter {
public:
    // `logName`: the log file as the user gave it, empty for standard output.
    CliReporter(bool& cancelRequest, std::FILE* logFile, std::string logName,
                bool progressOnTerminal)
        : cancelRequest_(cancelRequest), logFile_(logFile), logName_(std::move(logName)),
          progress_(progressOnTerminal)
    {}
    ~CliReporter() override;

    // Each line is written through at once, so that a log that cannot be written (a full disk)
    // is found at the line that failed. The log stops there, and the job ends as it does on a
    // disk error: at its next ProcessMessages().
    void log(const std::string& line) override;
    void slog(const std::string& text, StatusKind kind) override;
    // Throws korvald::Error once the log failed.
    void ProcessMessages() override;
    void Refresh() override {}

    // Why the log could not be written ("Cannot write file "<log>": No space left on device");
    // empty while it could.
    const std::string& logFailure() const { return logFailure_; }

private:
    bool& cancelRequest_;
    std::FILE* logFile_;
    std::string logName_;
    std::string logFailure_;
    bool progress_;
    bool progressShown_ = false;
};

class CliOptions : public Options {
public:
    bool fast = false;
    bool continueOn = true;
    std::string outputFolder;
    std::string videoExtension = "mpv";
    std::string audioExtension = "mpa";
    bool delayInNames = false;
    ChapterFiles chapters = ChapterFiles::Both;
    ChapterClock clock = ChapterClock::Film;
    bool extensionByCodec = false;
    bool wavForLpcm = false;
    SubtitleForms subtitles = SubtitleForms::Both;
    bool timestampFiles = false; // demux --timestamps

    bool fastCheck() const override { return fast; }
    bool continueOnSecond() const override { return continueOn; }
    std::string workdir() const override { return outputFolder; }
    std::string videoExt() const override { return videoExtension; }
    std::string audioExt() const override { return audioExtension; }
    bool delayNames() const override { return delayInNames; }
    ChapterFiles chapterFiles() const override { return chapters; }
    ChapterClock chapterClock() const override { return clock; }
    bool codecExt() const override { return extensionByCodec; }
    bool lpcmWav() const override { return wavForLpcm; }
    bool makeMkv() const override { return false; }
    SubtitleForms subtitleForms() const override { return subtitles; }
    // The plain demux keeps the disc's bytes: every frame, also where the parts overlap.
    AudioTiming audioTiming() const override
    {
        return timestampFiles ? AudioTiming::KeepEveryFrame : AudioTiming::None;
    }
};

class CliControls : public JobControls {
public:
    void setAvailable(Job, bool) override {}
    void setCancellable(bool) override {}
    void focus(Focus) override {}
    void jobRunning(bool) override {}
};

// A stop on the command line is always meant: Ctrl-C is its own confirmation. Files are replaced
// only with --overwrite, and scrambled files written only with --allow-encrypted.
class CliQuestion : public Question {
public:
    bool overwrite = false;
    bool allowEncrypted = false;

    bool askYesNo(const std::string&) override { return true; }
    bool confirmReplace(const std::string&) override { return overwrite; }
    bool confirmEncrypted(const std::string&) override { return allowEncrypted; }
};

// The system clock in local time, formatted in the user's long time format (on POSIX the C
// library's locale, LC_TIME).
class CliClock : public Clock {
public:
    double now() override;
    std::string formatLongTime(double dateTime) override;
};

} // namespace korvald::cli
