#include "jobs/job_context.h"

namespace korvald {

RunningJob::RunningJob(JobContext& context) : context_(context)
{
    context_.state.JobRunning = true;
    context_.controls.jobRunning(true);
}

RunningJob::~RunningJob()
{
    context_.state.JobRunning = false;
    context_.controls.jobRunning(false);
}

void showStopped(Reporter& reporter, const std::exception& error)
{
    reporter.slog("Stopped", StatusPanel::State);
    reporter.slog(error.what(), StatusPanel::Progress);
}

} // namespace korvald
