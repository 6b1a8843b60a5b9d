#include "tests/support/fake_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace korvald {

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

void PrintTo(JobButton button, std::ostream* os)
{
    switch (button) {
    case JobButton::Check: *os << "Check"; return;
    case JobButton::ReadXPL: *os << "ReadXPL"; return;
    case JobButton::Demux: *os << "Demux"; return;
    case JobButton::Cancel: *os << "Cancel"; return;
    }
    *os << "JobButton(" << static_cast<int>(button) << ")";
}

} // namespace korvald

namespace korvald::test {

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

void RecordingReporter::slog(const std::string& text, StatusPanel panel)
{
    calls.push_back(slogCall(text, static_cast<int>(panel)));
}

void RecordingReporter::ProcessMessages()
{
    calls.push_back(processMessagesCall());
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

ControlCall buttonCall(JobButton button, bool enabled)
{
    return {ControlCall::Button, button, enabled, -1};
}
ControlCall pageCall(int page)
{
    return {ControlCall::Page, JobButton::Check, false, page};
}
ControlCall jobRunningCall(bool running)
{
    return {ControlCall::JobRunning, JobButton::Check, running, -1};
}

void PrintTo(const ControlCall& call, std::ostream* os)
{
    switch (call.kind) {
    case ControlCall::Button:
        *os << "setButtonEnabled(";
        korvald::PrintTo(call.button, os);
        *os << ", " << (call.on ? "true" : "false") << ")";
        return;
    case ControlCall::Page: *os << "showPage(" << call.page << ")"; return;
    case ControlCall::JobRunning:
        *os << "jobRunning(" << (call.on ? "true" : "false") << ")";
        return;
    }
}

void RecordingControls::setButtonEnabled(JobButton button, bool enabled)
{
    calls.push_back(buttonCall(button, enabled));
}

void RecordingControls::showPage(Page page)
{
    calls.push_back(pageCall(static_cast<int>(page)));
}

void RecordingControls::jobRunning(bool running)
{
    calls.push_back(jobRunningCall(running));
}

bool RecordingControls::enabled(JobButton button) const
{
    const auto states = history(button);
    return !states.empty() && states.back();
}

std::vector<bool> RecordingControls::history(JobButton button) const
{
    std::vector<bool> out;
    for (const auto& call : calls)
        if (call.kind == ControlCall::Button && call.button == button)
            out.push_back(call.on);
    return out;
}

bool ScriptedQuestion::askYesNo(const std::string& text)
{
    asked.push_back(text);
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
    const std::size_t i = std::min<std::size_t>(reads, readings_.size() - 1);
    ++reads;
    return readings_[i];
}

std::string FakeClock::formatLongTime(double dateTime)
{
    formatted.push_back(dateTime);
    const bool negative = dateTime < 0;
    const double magnitude = std::fabs(dateTime);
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
    if (const auto given = paths_.find(entry); given != paths_.end()) {
        return given->second;
    }
    return folder_ + "/entry" + std::to_string(entry) + ".out";
}

StreamOutput* RawOutputs::outputFor(int entry, const PacketInfo& /*first*/)
{
    if (!wanted_[entry]) {
        return nullptr;
    }
    auto& output = outputs_[entry];
    if (output) {
        return output.get();
    }
    output = std::make_unique<RawOutput>(OutputFile(path(entry)));
    return output.get();
}

Bytes RawOutputs::bytes(int entry) const
{
    const auto found = outputs_.find(entry);
    if (found == outputs_.end()) {
        return {};
    }
    found->second->flush();
    return readFile(path(entry));
}

} // namespace korvald::test
