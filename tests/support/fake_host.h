#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <array>
#include <map>
#include <memory>

#include "engine/outputs/stream_output.h"
#include "engine/stream/entry_model.h"
#include "engine/stream/host.h"
#include "engine/stream/parser.h"
#include "engine/stream/router.h"
#include "tests/support/stream_builder.h"

// In-memory implementations of the core's seams that remember every call.

namespace korvald {
void PrintTo(StreamKind kind, std::ostream* os);
void PrintTo(Job job, std::ostream* os);
void PrintTo(Focus focus, std::ostream* os);
} // namespace korvald

namespace korvald::test {

struct ReporterCall {
    enum Kind { Log, Slog, ProcessMessages, Refresh };
    Kind kind;
    std::string text; // the line for Log, the text for Slog
    int panel = -1;   // Slog only

    bool operator==(const ReporterCall&) const = default;
};
ReporterCall logCall(const std::string& line);
ReporterCall slogCall(const std::string& text, int panel);
ReporterCall processMessagesCall();
ReporterCall refreshCall();
void PrintTo(const ReporterCall& call, std::ostream* os);

// Keeps every call in order; the log lines also on their own.
class RecordingReporter : public Reporter {
public:
    void log(const std::string& line) override;
    void slog(const std::string& text, StatusKind kind) override;
    void ProcessMessages() override;
    void Refresh() override;

    // Runs inside ProcessMessages with the number of the call (1 for the first), as the
    // window's event handlers would.
    std::function<void(int)> onProcessMessages;

    std::vector<ReporterCall> calls;
    std::vector<std::string> lines;

    std::vector<std::string> slogs(int panel) const;
    int count(ReporterCall::Kind kind) const;

private:
    int pumps_ = 0;
};

// The options as plain values, each read counted.
class MemoryOptions : public Options {
public:
    bool fastCheck() const override
    {
        ++fastCheckReads;
        return fastCheckOn;
    }
    bool continueOnSecond() const override { return continueOn; }
    std::string workdir() const override { return workdirText; }
    std::string videoExt() const override { return videoExtText; }
    std::string audioExt() const override { return audioExtText; }
    bool delayNames() const override { return delayNamesOn; }
    ChapterFiles chapterFiles() const override { return chapterFilesWritten; }
    ChapterClock chapterClock() const override { return chapterClockUsed; }
    bool codecExt() const override { return codecExtOn; }
    bool lpcmWav() const override { return lpcmWavOn; }
    bool makeMkv() const override { return makeMkvOn; }
    SubtitleForms subtitleForms() const override { return subtitles; }

    bool fastCheckOn = false;
    bool continueOn = true;
    std::string workdirText;
    std::string videoExtText = "mpv";
    std::string audioExtText = "mpa";
    bool delayNamesOn = false;
    ChapterFiles chapterFilesWritten = ChapterFiles::None;
    ChapterClock chapterClockUsed = ChapterClock::Film;
    bool codecExtOn = false;
    bool lpcmWavOn = false;
    bool makeMkvOn = false;
    SubtitleForms subtitles = SubtitleForms::Sup;
    mutable int fastCheckReads = 0;
};

struct ControlCall {
    enum Kind { Available, Cancellable, Focus, JobRunning };
    Kind kind;
    Job job = Job::ReadEvo;
    bool on = false; // available, cancellable, or running
    korvald::Focus focus = korvald::Focus::Log;

    bool operator==(const ControlCall&) const = default;
};
ControlCall availableCall(Job job, bool available);
ControlCall cancellableCall(bool cancellable);
ControlCall focusCall(Focus what);
ControlCall jobRunningCall(bool running);
void PrintTo(const ControlCall& call, std::ostream* os);

class RecordingControls : public JobControls {
public:
    void setAvailable(Job job, bool available) override;
    void setCancellable(bool cancellable) override;
    void focus(Focus what) override;
    void jobRunning(bool running) override;

    std::vector<ControlCall> calls;
    // The states as last set; every job starts unavailable, and no job cancellable.
    bool available(Job job) const;
    bool cancellable() const;
    // Only the calls about one job, or about cancelling, in order.
    std::vector<bool> history(Job job) const;
    std::vector<bool> cancellableHistory() const;
};

// Answers from a script; a question beyond the script fails the test and answers No.
class ScriptedQuestion : public Question {
public:
    bool askYesNo(const std::string& text) override;
    // Asked like askYesNo, from the same answers.
    bool confirmReplace(const std::string& text) override { return askYesNo(text); }
    bool confirmEncrypted(const std::string& text) override { return askYesNo(text); }

    std::deque<bool> answers;
    std::vector<std::string> asked;
};

// Hands out the given readings in order and then repeats the last one. The long time format
// is H:MM:SS of the value's time of day, rounded to the second; a negative value shows with
// a minus sign so that a missing clamp is visible.
class FakeClock : public Clock {
public:
    explicit FakeClock(std::vector<double> readings = {0.5}) : readings_(std::move(readings)) {}
    double now() override;
    std::string formatLongTime(double dateTime) override;

    std::vector<double> formatted; // every value passed to formatLongTime
    int reads = 0;

private:
    std::vector<double> readings_;
};

constexpr double kSecond = 1.0 / 86400.0;

// The enabled entries as "<index>: <label>".
std::vector<std::string> enabledEntries(const StreamEntries& entries);

// Hands a pass raw outputs for the entries opened here, each a file "<folder>/entry<n>.out"
// created when its stream's first payload arrives.
class RawOutputs : public OutputSource {
public:
    explicit RawOutputs(std::string folder) : folder_(std::move(folder)) {}
    void open(int entry) { wanted_[entry] = true; }
    // The entry's file is `path` instead.
    void open(int entry, std::string path)
    {
        wanted_[entry] = true;
        paths_[entry] = std::move(path);
    }
    StreamOutput* outputFor(int entry, const PacketInfo& first) override;
    // What the entry's file holds; empty when it was never created.
    Bytes bytes(int entry) const;
    bool created(int entry) const { return outputs_.count(entry) != 0; }

private:
    std::string path(int entry) const;

    std::string folder_;
    std::array<bool, kEntryCount> wanted_{};
    std::map<int, std::string> paths_;
    std::map<int, std::unique_ptr<StreamOutput>> outputs_;
};

// One payload run as the parser handed it over; subNumber counts for private stream 1 only.
struct RoutedRun {
    StreamKind kind;
    std::int32_t subNumber;
    Bytes bytes;

    bool operator==(const RoutedRun&) const = default;
};
void PrintTo(const RoutedRun& run, std::ostream* os);

class RecordingRouter : public PayloadRouter {
public:
    void route(const std::uint8_t* data, std::size_t count, StreamKind kind,
               std::int32_t subNumber) override;

    std::vector<RoutedRun> runs;
    // The runs with empty ones left out and neighbours of the same kind and number joined:
    // what a block boundary inside a run must not change.
    std::vector<RoutedRun> joined() const;
};

} // namespace korvald::test
