#pragma once

#include <cstddef>
#include <string>

#include "jobs/job_context.h"

namespace korvald {

constexpr const char* kStopQuestion = "Are you sure to stop demuxing?";

// How a Demux job ended, for a front end that reports more than the log does.
struct DemuxResult {
    bool ran = false;            // false: another job was running
    bool refused = false;        // files existed and were not to be replaced; nothing written
    std::string firstExisting;   // the first of them
    std::size_t filesWritten = 0;
    bool cancelled = false;
};

// The Demux job: writes each checked entry among video 0 and audio 00..07 whose stream shows, in
// one pass over state.EVOfile and, with the continue option, a second pass over the _2 file.
// Files are created at their stream's first payload as "<name>.part" and renamed when the job
// ends normally or by Cancel; nothing is replaced without the user's yes. Does nothing when
// another job runs. Every file is closed on every path; after a failure the .part files stay and
// the error says so.
DemuxResult demuxSelected(JobContext& context);

// Asks a running pass to stop: at once in a scan, after a Yes to kStopQuestion in a write pass.
void requestCancel(JobContext& context);

} // namespace korvald
