#include "jobs/read_xpl.h"

#include "jobs/chapter_files.h"
#include "jobs/entries.h"
#include "jobs/stream_plan.h"
#include "xpl/flattener.h"
#include "xpl/playlist_titles.h"
#include "xpl/tag_lines.h"
#include "xpl/title_reader.h"

namespace korvald {

namespace {

void readAndLabel(XplJobContext& context)
{
    JobContext& job = context.job;
    SharedState& state = job.state;
    Selection& selection = state.selection;
    job.controls.setButtonEnabled(JobButton::ReadXPL, false);
    job.controls.showPage(Page::Xpl);
    selection.Chapters = ChapterSource();
    selection.Listed = EntryRecord();
    flattenPlaylist(selection, state.source, state.playlist, job.reporter, context.mXPL);
    if (selection.TitleNumber >= 0) {
        // A title chosen by number is read, never another one that names the same EVO.
        keepOnlyTitle(context.mXPL, state.playlist, selection.TitleNumber);
    }
    keepChapterTitle(selection, context.mXPL);
    try {
        readTitle(state.playlist, selection.EVObase, job.reporter, context.mXPL, context.tvXPL,
                  selection.Listed);
    } catch (const std::exception&) {
        // What the title listed before the bad line labels the entries all the same.
        selection.Listed.source = selection.XPLfile;
        applyLabels(job.entries, selection.Scanned, selection.Listed);
        throw;
    }
    selection.Listed.source = selection.XPLfile;
    applyLabels(job.entries, selection.Scanned, selection.Listed);
    for (const std::string& note : labelNotes(selection)) {
        job.reporter.log(note);
    }
    context.mXPL.show();
    job.reporter.log("Done.");
    job.reporter.slog("Ready", StatusPanel::State);
    job.reporter.slog("", StatusPanel::Progress);
    job.controls.setButtonEnabled(JobButton::ReadXPL, true);
}

} // namespace

void readPlaylist(XplJobContext& context)
{
    runJob(context.job, [&context] { readAndLabel(context); });
}

} // namespace korvald
