#include "jobs/read_xpl.h"

#include "jobs/chapter_files.h"
#include "jobs/entries.h"
#include "xpl/flattener.h"
#include "xpl/tag_lines.h"
#include "xpl/title_reader.h"

namespace korvald {

namespace {

void readAndLabel(XplJobContext& context)
{
    JobContext& job = context.job;
    Resetcbs(job.entries);
    job.controls.setButtonEnabled(JobButton::ReadXPL, false);
    job.controls.showPage(Page::Xpl);
    job.state.Chapters = ChapterSource();
    flattenPlaylist(job.state, job.reporter, context.mXPL);
    keepChapterTitle(job.state, context.mXPL);
    readTitle(job.state, job.reporter, job.entries, context.mXPL, context.tvXPL);
    context.mXPL.show();
    job.reporter.log("Done.");
    job.reporter.slog("Ready", StatusPanel::State);
    job.reporter.slog("", StatusPanel::Progress);
    job.controls.setButtonEnabled(JobButton::ReadXPL, true);
}

} // namespace

void readPlaylist(XplJobContext& context)
{
    JobContext& job = context.job;
    if (job.state.JobRunning) {
        return;
    }
    RunningJob running(job);
    try {
        readAndLabel(context);
    } catch (const std::exception& error) {
        showStopped(job.reporter, error);
        throw;
    }
}

} // namespace korvald
