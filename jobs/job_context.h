#pragma once

#include <exception>
#include <functional>

#include "engine/stream/host.h"
#include "engine/stream/pass.h"
#include "jobs/shared_state.h"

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

    PassContext pass()
    {
        return PassContext{state.catalogue, state.source, state.flags, reporter,
                           entries,         options,      controls,    clock};
    }
};

// Runs `body` as a job: nothing happens when another job runs (false is returned); otherwise the
// job is marked as running for its length (JobRunning and the front end's notice), and a failure
// leaves "Stopped" and its reason in the status bar before it goes on to the caller.
bool runJob(JobContext& context, const std::function<void()>& body);

// After a job failed: status panel 0 says "Stopped" and panel 1 gives the reason, so the status
// bar never goes on saying "Writing stream(s)" behind the error box.
void showStopped(Reporter& reporter, const std::exception& error);

// The end of every job that ended normally: "Done.", "Ready" and an empty progress panel.
void finishJobLog(Reporter& reporter);

} // namespace korvald
