#pragma once

#include <exception>

#include "engine/stream/catalogue.h"
#include "engine/stream/host.h"
#include "engine/stream/pass.h"

namespace korvald {

// What a job works with: the shared state and the seams of the front end that runs it.
struct JobContext {
    SharedState& state;
    Reporter& reporter;
    StreamEntries& entries;
    Options& options;
    JobControls& controls;
    Clock& clock;
    Question& question;

    PassContext pass() { return PassContext{state, reporter, entries, options, controls, clock}; }
};

// Marks a job as running for its lifetime (state.JobRunning and the front end's notice).
// Construct it only after checking that no job runs.
class RunningJob {
public:
    explicit RunningJob(JobContext& context);
    ~RunningJob();
    RunningJob(const RunningJob&) = delete;
    RunningJob& operator=(const RunningJob&) = delete;

private:
    JobContext& context_;
};

// After a job failed: status panel 0 says "Stopped" and panel 1 gives the reason, so the status
// bar never goes on saying "Writing stream(s)" behind the error box.
void showStopped(Reporter& reporter, const std::exception& error);

} // namespace korvald
