/*
 * Runs a job body under a guard object that sets and clears the running flag, and writes the
 * closing status lines. The same flag turns away a second job, so a body that calls runJob() again
 * gets false.
 */
#include "jobs/job_context.h"

namespace korvald {

namespace {

// Marks a job as running for its lifetime, whichever way it leaves.
class RunningJob {
public:
    explicit RunningJob(JobContext& context) : context_(context)
    {
        context_.state.flags.JobRunning = true;
        context_.controls.jobRunning(true);
    }
    ~RunningJob()
    {
        context_.state.flags.JobRunning = false;
        context_.controls.jobRunning(false);
    }
    RunningJob(const RunningJob&) = delete;
    RunningJob& operator=(const RunningJob&) = delete;

private:
    JobContext& context_;
};

} // namespace

bool runJob(JobContext& context, const std::function<void()>& body)
{
    if (context.state.flags.JobRunning) {
        return false;
    }
    // Stands outside the try, so the failure is shown while the job still counts as running; the
    // flag clears as the exception leaves.
    RunningJob running(context);
    try {
        body();
    } catch (const std::exception& error) {
        showStopped(context.reporter, error);
        throw;
    }
    return true;
}

void showStopped(Reporter& reporter, const std::exception& error)
{
    reporter.slog("Stopped", StatusKind::Phase);
    reporter.slog(error.what(), StatusKind::Progress);
}

void finishJobLog(Reporter& reporter)
{
    reporter.log("Done.");
    reporter.slog("Ready", StatusKind::Phase);
    reporter.slog("", StatusKind::Progress);
}

} // namespace korvald
