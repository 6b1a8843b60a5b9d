#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "jobs/job_context.h"

namespace korvald {

constexpr const char* kStopQuestion = "Are you sure to stop demuxing?";

// How a Demux job ended, for a front end that reports more than the log does.
struct DemuxResult {
    bool ran = false;          // false: another job was running
    bool refused = false;      // files existed and were not to be replaced; nothing written
    std::string firstExisting; // the first of them
    std::size_t filesWritten = 0;
    bool cancelled = false;
    // The file's packets are scrambled and writing them was refused: nothing is kept.
    bool encrypted = false;
    // demuxInOnePass only: what the first part held, as Read EVO would have labelled it.
    std::array<bool, kEntryCount> found{};
    std::array<std::string, kEntryCount> scanLabels;
};

// What demuxInOnePass writes: these entries, where they have an output slot. Chosen by name, an
// entry whose stream never shows gets the "no data" log line; chosen by default (every stream
// found), it is simply not there.
struct SinglePassChoice {
    std::vector<int> entries;
    bool byName = false;
};

// The Demux job: writes each checked entry among video 0 and audio 00..07 whose stream shows, in
// one pass over state.EVOfile and, with the continue option, a second pass over the _2 file.
// Checked subpicture entries 00..15 that are enabled are written as SUP files, and with LPCM as
// WAV each LPCM stream as a WAV file; the extensions follow the codecs with the option to.
// Files are created at their stream's first payload as "<name>.part" and renamed when the job
// ends normally or by Cancel; nothing is replaced without the user's yes. Does nothing when
// another job runs. Every file is closed on every path; after a failure the .part files stay and
// the error says so.
DemuxResult demuxSelected(JobContext& context);

// The Demux job of the command line: finds the streams and writes them in one read of
// state.EVOfile, logging each "... found!" line as the scan does, then continues onto the _2
// file as demuxSelected does. It writes the same files as a full Read EVO followed by
// demuxSelected of the streams found. An entry the playlist did not enable is labelled from what
// the pass found when its file is created; a name that exists is asked about then, and a No ends
// the job with nothing written. Routing reads the check state as ever: the chosen entries must be
// checked.
DemuxResult demuxInOnePass(JobContext& context, const SinglePassChoice& choice);

// Asks a running pass to stop: at once in a scan, after a Yes to kStopQuestion in a write pass.
void requestCancel(JobContext& context);

} // namespace korvald
