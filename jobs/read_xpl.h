#pragma once

#include "jobs/job_context.h"

namespace korvald {

class TagLines;
class TitleTree;

// The Read XPL job with the two views it fills besides the job's own seams.
struct XplJobContext {
    JobContext& job;
    TagLines& mXPL;
    TitleTree& tvXPL;
};

// The Read XPL job: flattens the chosen playlist into tag lines, picks the title that names the
// chosen EVO's base name, keeps that title for the chapter files (selection.Chapters) and what it
// lists (selection.Listed), shows it as a tree and labels the entries from it and from the scan
// of the EVO, when there was one (stream_plan.h). A playlist without a title for the EVO clears
// the tree and leaves the scanned streams as they were; the log says why. Does nothing when
// another job runs. Errors propagate as korvald::Error with the playlist closed; the steps after
// the error do not run (no "Done.", the tag lines stay hidden, "Read XPL" stays disabled).
void readPlaylist(XplJobContext& context);

} // namespace korvald
