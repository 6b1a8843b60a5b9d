/*
 * Runs one scan over the chosen EVO and turns the result into entry labels, log lines and status
 * texts. runJob() calls scanAndLabel(), whose pass fills the catalogue; scanRecord() condenses
 * that into selection.Scanned, and applyLabels() merges it with selection.Listed. The reports
 * quote labels from the entries, so they have to follow applyLabels().
 */
#include "jobs/read_evo.h"

#include <algorithm>

#include "engine/stream/encryption.h"
#include "engine/stream/pass.h"
#include "engine/stream/source.h"
#include "jobs/entries.h"
#include "jobs/stream_plan.h"
#include "jobs/stream_report.h"
#include "jobs/timing_report.h"

namespace korvald {

std::string fileSizeLine(std::int64_t size)
{
    // Integer division drops the remainder, so a file below one megabyte shows as 0.
    return "File size: " + std::to_string(size / kMegabyte) + " Mbytes.";
}

namespace {

constexpr const char* kNothingFound = "No stream found";

void scanAndLabel(JobContext& context)
{
    SharedState& state = context.state;
    Selection& selection = state.selection;
    Reporter& reporter = context.reporter;

    context.controls.setAvailable(Job::ReadEvo, false);
    Resetcbs(context.entries);
    clearDetails(context.entries);
    context.controls.focus(Focus::Log);
    reporter.log("Opening file " + selection.EVOname);
    reporter.slog("Opening", StatusKind::Phase);
    {
        // The block bounds the time the source is open: the scope ends before any labelling
        // starts, and also when the pass throws.
        SourceScope source(state.source);
        source.open(selection.EVOfile);
        reporter.slog("Reading", StatusKind::Phase);
        reporter.log(fileSizeLine(state.source.SrcStream->size()));
        PassContext pass = context.pass();
        runPass(PassMode::Scan, pass);
    }
    selection.Scanned = scanRecord(state.catalogue, selection.EVOfile);
    applyLabels(context.entries, selection.Scanned, selection.Listed);
    const auto label = [&context](int entry) { return context.entries.label(entry); };
    reportDetails(state.catalogue, context.entries, reporter, label);
    reportScanTimes(state.catalogue, selection, label, reporter);
    for (const std::string& note : labelNotes(selection)) {
        reporter.log(note);
    }
    const bool nothing =
        std::none_of(selection.Scanned.entries.begin(), selection.Scanned.entries.end(),
                     [](const EntryRecord::Entry& entry) { return entry.on; });
    if (nothing) {
        reporter.log("No stream was found in " + selection.EVOname + ".");
    }
    reporter.log("Done.");
    reporter.slog("Ready", StatusKind::Phase);
    // Scrambled packets outrank an empty result; with neither, the empty text clears the progress
    // the pass left behind.
    reporter.slog(state.catalogue.ScrambledPackets > 0 ? kEncryptedInput
                  : nothing                            ? kNothingFound
                                                       : "",
                  StatusKind::Progress);
    // An exception above skips this line.
    context.controls.setAvailable(Job::ReadEvo, true);
}

} // namespace

void readEvo(JobContext& context)
{
    runJob(context, [&context] { scanAndLabel(context); });
}

} // namespace korvald
