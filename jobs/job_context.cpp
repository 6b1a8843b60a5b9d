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

} // namespace korvald
