#pragma once

#include "jobs/job_context.h"

namespace korvald {

// "File size: N Mbytes.", N the whole megabytes of `size`.
std::string fileSizeLine(std::int64_t size);

// Enables video 0 and the audio entries the last pass found and labels them from the catalogue
// ("VC-1.stream.0", "DD+.stream.02"); the audio entries it did not find are disabled. The
// subpicture entries of the streams 0..15 it found are enabled and labelled too
// ("Subpicture.stream.03"); the others are left as they are.
void labelEntriesFromScan(const SharedState& state, StreamEntries& entries);

// The Read EVO job: scans state.EVOfile and labels the video, audio and subpicture entries from
// what the scan found. Does nothing when another job runs. Errors propagate as korvald::Error after
// the source has been closed.
void readEvo(JobContext& context);

} // namespace korvald
