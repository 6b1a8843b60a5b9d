/*
 * Backs tests with objects that implement the engine's interfaces and note the calls they receive
 * in public members, which a test then compares with expected values. Helpers such as logCall()
 * build those expected values, and the recorders use the same helpers, so both sides fill unused
 * fields alike. Control states are worked out by scanning the recorded calls, with no second copy
 * to keep in step. Scripted answers and clock readings are handed out in the order they are asked
 * for. The PrintTo overloads give GoogleTest readable text for a failed comparison.
 */
#include "tests/support/fake_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace korvald {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// enum. A value outside the named ones falls past the switch and prints as its number.
void PrintTo(StreamKind kind, std::ostream* os)
{
    switch (kind) {
    case StreamKind::Video: *os << "Video"; return;
    case StreamKind::Private: *os << "Private"; return;
    case StreamKind::Discard: *os << "Discard"; return;
    case StreamKind::Headerless: *os << "Headerless"; return;
    case StreamKind::MpegAudio: *os << "MpegAudio"; return;
    case StreamKind::Subpicture: *os << "Subpicture"; return;
    }
    *os << "StreamKind(" << static_cast<int>(kind) << ")";
}

void PrintTo(Job job, std::ostream* os)
{
    switch (job) {
    case Job::ReadEvo: *os << "ReadEvo"; return;
    case Job::ReadPlaylist: *os << "ReadPlaylist"; return;
    case Job::Demux: *os << "Demux"; return;
    }
    *os << "Job(" << static_cast<int>(job) << ")";
}

void PrintTo(Focus focus, std::ostream* os)
{
    switch (focus) {
    case Focus::Log: *os << "Log"; return;
    case Focus::Playlist: *os << "Playlist"; return;
    }
    *os << "Focus(" << static_cast<int>(focus) << ")";
}

} // namespace korvald

namespace korvald::test {

// The defaulted == compares the panel as well, so the -1 filler must be the same in expected and
// recorded calls.
ReporterCall logCall(const std::string& line)
{
    return {ReporterCall::Log, line, -1};
}
ReporterCall slogCall(const std::string& text, int panel)
{
    return {ReporterCall::Slog, text, panel};
}
ReporterCall processMessagesCall()
{
    return {ReporterCall::ProcessMessages, "", -1};
}
ReporterCall refreshCall()
{
    return {ReporterCall::Refresh, "", -1};
}

void PrintTo(const ReporterCall& call, std::ostream* os)
{
    switch (call.kind) {
    case ReporterCall::Log: *os << "log(\"" << call.text << "\")"; return;
    case ReporterCall::Slog: *os << "slog(\"" << call.text << "\", " << call.panel << ")"; return;
    case ReporterCall::ProcessMessages: *os << "ProcessMessages()"; return;
    case ReporterCall::Refresh: *os << "Refresh()"; return;
    }
}

void RecordingReporter::log(const std::string& line)
{
    calls.push_back(logCall(line));
    lines.push_back(line);
}

// The status kind is kept as its integer value, which is the number slogs() filters on.
void RecordingReporter::slog(const std::string& text, StatusKind kind)
{
    calls.push_back(slogCall(text, static_cast<int>(kind)));
}

void RecordingReporter::ProcessMessages()
{
    calls.push_back(processMessagesCall());
    // Recording and counting come before the hook, so the hook gets 1 on the first call and
    // already finds that call in `calls`. The check is needed because calling an empty
    // std::function throws.
    ++pumps_;
    if (onProcessMessages)
        onProcessMessages(pumps_);
}

void RecordingReporter::Refresh()
{
    calls.push_back(refreshCall());
}

std::vector<std::string> RecordingReporter::slogs(int panel) const
{
    std::vector<std::string> out;
    for (const auto& call : calls)
        if (call.kind == ReporterCall::Slog && call.panel == panel)
            out.push_back(call.text);
    return out;
}

int RecordingReporter::count(ReporterCall::Kind kind) const
{
    int n = 0;
    for (const auto& call : calls)
        n += call.kind == kind;
    return n;
}

// Job, flag and focus all take part in ==, so the four helpers fill whatever their kind does not
// use with the defaults of ControlCall.
ControlCall availableCall(Job job, bool available)
{
    return {ControlCall::Available, job, available, Focus::Log};
}
ControlCall cancellableCall(bool cancellable)
{
    return {ControlCall::Cancellable, Job::ReadEvo, cancellable, Focus::Log};
}
ControlCall focusCall(Focus what)
{
    return {ControlCall::Focus, Job::ReadEvo, false, what};
}
ControlCall jobRunningCall(bool running)
{
    return {ControlCall::JobRunning, Job::ReadEvo, running, Focus::Log};
}

void PrintTo(const ControlCall& call, std::ostream* os)
{
    const char* on = call.on ? "true" : "false";
    switch (call.kind) {
    case ControlCall::Available:
        *os << "setAvailable(";
        korvald::PrintTo(call.job, os);
        *os << ", " << on << ")";
        return;
    case ControlCall::Cancellable: *os << "setCancellable(" << on << ")"; return;
    case ControlCall::Focus:
        *os << "focus(";
        korvald::PrintTo(call.focus, os);
        *os << ")";
        return;
    case ControlCall::JobRunning: *os << "jobRunning(" << on << ")"; return;
    }
}

void RecordingControls::setAvailable(Job job, bool available)
{
    calls.push_back(availableCall(job, available));
}

void RecordingControls::setCancellable(bool cancellable)
{
    calls.push_back(cancellableCall(cancellable));
}

void RecordingControls::focus(Focus what)
{
    calls.push_back(focusCall(what));
}

void RecordingControls::jobRunning(bool running)
{
    calls.push_back(jobRunningCall(running));
}

bool RecordingControls::available(Job job) const
{
    const auto states = history(job);
    // The last setting wins: after true, then false, the job is unavailable. The empty check must
    // come first, as back() on an empty vector is undefined.
    return !states.empty() && states.back();
}

std::vector<bool> RecordingControls::history(Job job) const
{
    std::vector<bool> out;
    for (const auto& call : calls)
        if (call.kind == ControlCall::Available && call.job == job)
            out.push_back(call.on);
    return out;
}

bool RecordingControls::cancellable() const
{
    const auto states = cancellableHistory();
    return !states.empty() && states.back();
}

std::vector<bool> RecordingControls::cancellableHistory() const
{
    std::vector<bool> out;
    for (const auto& call : calls)
        if (call.kind == ControlCall::Cancellable)
            out.push_back(call.on);
    return out;
}

bool ScriptedQuestion::askYesNo(const std::string& text)
{
    // Noted before the script is looked at, so an unexpected question shows up in `asked` too.
    asked.push_back(text);
    // ADD_FAILURE marks the test as failed without leaving the function, so the return is what
    // keeps front() from being called on an empty deque.
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << text;
        return false;
    }
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

double FakeClock::now()
{
    // With readings {1.0, 2.0}, three calls give 1.0, 2.0 and 2.0, while `reads` goes on counting.
    // The list must hold at least one reading, since size() - 1 wraps around for an empty one.
    const std::size_t i = std::min<std::size_t>(reads, readings_.size() - 1);
    ++reads;
    return readings_[i];
}

std::string FakeClock::formatLongTime(double dateTime)
{
    formatted.push_back(dateTime);
    const bool negative = dateTime < 0;
    const double magnitude = std::fabs(dateTime);
    // Only the fraction of the day counts: -1.25 has magnitude 1.25, fraction 0.25 and 21600
    // seconds, and prints as -6:00:00. The remainder catches rounding up to a full day, so
    // 0.999999 gives 86400, then 0, and prints 0:00:00 instead of 24:00:00.
    long long seconds = std::llround((magnitude - std::floor(magnitude)) * 86400.0) % 86400;
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld", negative ? "-" : "", seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    return text;
}

void PrintTo(const RoutedRun& run, std::ostream* os)
{
    *os << "{";
    korvald::PrintTo(run.kind, os);
    *os << ", sub " << run.subNumber << ", ";
    PrintTo(run.bytes, os);
    *os << "}";
}

// The bytes are copied, so a recorded run does not depend on the caller's buffer afterwards. An
// oversized count returns before that copy and leaves no run behind.
void RecordingRouter::route(const std::uint8_t* data, std::size_t count, StreamKind kind,
                            std::int32_t subNumber)
{
    // A run is never longer than a block; anything else is a negative length gone unsigned.
    if (count > 65536) {
        ADD_FAILURE() << "payload run of " << count << " bytes";
        return;
    }
    // Only private-stream payload is routed by its number; for the other kinds it is whatever
    // the last substream header left, and a test should not depend on it.
    runs.push_back(
        RoutedRun{kind, kind == StreamKind::Private ? subNumber : 0, Bytes(data, data + count)});
}

std::vector<RoutedRun> RecordingRouter::joined() const
{
    std::vector<RoutedRun> out;
    for (const auto& run : runs) {
        // Empty runs are dropped before the comparison, so they cannot separate neighbours: Video
        // with 3 bytes, an empty Private run and Video with 2 bytes become one Video run of 5
        // bytes.
        if (run.bytes.empty())
            continue;
        if (!out.empty() && out.back().kind == run.kind && out.back().subNumber == run.subNumber)
            out.back().bytes += run.bytes;
        else
            out.push_back(run);
    }
    return out;
}

std::vector<std::string> enabledEntries(const StreamEntries& entries)
{
    std::vector<std::string> out;
    for (int entry = 0; entry < kEntryCount; ++entry) {
        if (entries.enabled(entry)) {
            out.push_back(std::to_string(entry) + ": " + entries.label(entry));
        }
    }
    return out;
}

std::string RawOutputs::path(int entry) const
{
    // A path given to open() wins over the name derived from the folder.
    if (const auto given = paths_.find(entry); given != paths_.end()) {
        return given->second;
    }
    return folder_ + "/entry" + std::to_string(entry) + ".out";
}

StreamOutput* RawOutputs::outputFor(int entry, const PacketInfo& /*first*/)
{
    // The array is indexed without a bounds check, so the entry must lie in 0 to kEntryCount - 1.
    if (!wanted_[entry]) {
        return nullptr;
    }
    // The reference points into the map, so the assignment below stores the new output there and
    // later calls return the same object, still owned here. The path is read when the output is
    // made, so a path has to be given to open() before the first payload; bytes() looks it up
    // again.
    auto& output = outputs_[entry];
    if (output) {
        return output.get();
    }
    output = std::make_unique<RawOutput>(OutputFile(path(entry)));
    return output.get();
}

Bytes RawOutputs::bytes(int entry) const
{
    // find() is used because operator[] would add an entry, which created() would then count as an
    // output.
    const auto found = outputs_.find(entry);
    if (found == outputs_.end()) {
        return {};
    }
    // Flushed first, so that data the output still holds is in the file when it is read back.
    found->second->flush();
    return readFile(path(entry));
}

} // namespace korvald::test
