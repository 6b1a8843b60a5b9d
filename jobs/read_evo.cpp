#include "jobs/read_evo.h"

#include "engine/stream/encryption.h"
#include "engine/stream/pass.h"
#include "engine/stream/source_scope.h"
#include "jobs/entries.h"
#include "jobs/stream_report.h"
#include "jobs/timing_report.h"

namespace korvald {

std::string fileSizeLine(std::int64_t size)
{
    return "File size: " + std::to_string(size / kMegabyte) + " Mbytes.";
}

namespace {

constexpr const char* kSubpictureStreamName = "Subpicture.stream.";

std::string twoDigits(int number)
{
    return std::string(1, static_cast<char>('0' + number / 10)) +
           static_cast<char>('0' + number % 10);
}

} // namespace

void labelEntriesFromScan(const SharedState& state, StreamEntries& entries)
{
    if (const std::optional<VideoCodec> codec = state.videoCodecFound()) {
        entries.setEnabled(videoEntry(0), true);
        entries.setLabel(videoEntry(0), std::string(videoCodecName(*codec)) + ".stream.0");
    }
    for (int slot = 0; slot < kAudioSlots; ++slot) {
        const std::int32_t type = state.AudioTypes[slot];
        entries.setEnabled(audioEntry(slot), type >= 0);
        entries.setLabel(audioEntry(slot), AudioTypeName(type) + "." + twoDigits(slot));
    }
    // Subpicture streams 16..31 have no entry; the entries of streams not found stay as they are.
    for (int number = 0; number < kSubEntries; ++number) {
        if (state.SubpictureFound[number]) {
            entries.setEnabled(subEntry(number), true);
            entries.setLabel(subEntry(number), kSubpictureStreamName + twoDigits(number));
        }
    }
}

namespace {

void scanAndLabel(JobContext& context)
{
    SharedState& state = context.state;
    Reporter& reporter = context.reporter;

    context.controls.setButtonEnabled(JobButton::Check, false);
    Resetcbs(context.entries);
    clearDetails(context.entries);
    context.controls.showPage(Page::Status);
    reporter.log("Opening file " + state.EVOname);
    reporter.slog("Opening", StatusPanel::State);
    {
        SourceScope source(state);
        source.open(state.EVOfile);
        reporter.slog("Reading", StatusPanel::State);
        reporter.log(fileSizeLine(state.SrcStream->size()));
        PassContext pass = context.pass();
        demux(PassMode::Scan, pass);
    }
    labelEntriesFromScan(state, context.entries);
    reportDetails(state, context.entries, reporter,
                  [&](int entry) { return context.entries.label(entry); });
    reportScanTimes(
        state, [&context](int entry) { return context.entries.label(entry); }, reporter);
    reporter.log("Done.");
    reporter.slog("Ready", StatusPanel::State);
    reporter.slog(state.ScrambledPackets > 0 ? kEncryptedInput : "", StatusPanel::Progress);
    context.controls.setButtonEnabled(JobButton::Check, true);
}

} // namespace

void readEvo(JobContext& context)
{
    if (context.state.JobRunning) {
        return;
    }
    RunningJob running(context);
    try {
        scanAndLabel(context);
    } catch (const std::exception& error) {
        showStopped(context.reporter, error);
        throw;
    }
}

} // namespace korvald
