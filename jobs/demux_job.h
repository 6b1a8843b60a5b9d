#pragma once

#include "jobs/job_context.h"

namespace korvald {

constexpr const char* kStopQuestion = "Are you sure to stop demuxing?";

// The Demux job: creates an output per checked entry among video 0 and audio 00..07, writes
// them in one pass over state.EVOfile and, with the continue option, a second pass over the
// _2 file. Does nothing when another job runs. Every file is closed on every path.
void demuxSelected(JobContext& context);

// Asks a running pass to stop: at once in a scan, after a Yes to kStopQuestion in a write pass.
void requestCancel(JobContext& context);

} // namespace korvald
