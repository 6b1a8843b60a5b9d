#pragma once

#include "jobs/job_context.h"

namespace korvald {

// "File size: N Mbytes.", N the whole megabytes of `size`.
std::string fileSizeLine(std::int64_t size);

// The Read EVO job: scans the chosen EVO, keeps what it found (selection.Scanned, the streams'
// starts) and labels the entries from it and from the playlist's title for the EVO, when one was
// read (stream_plan.h). Does nothing when another job runs. Errors propagate as korvald::Error
// after the source has been closed.
void readEvo(JobContext& context);

} // namespace korvald
