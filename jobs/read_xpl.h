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

// The Read XPL job: flattens state.XPLfile into tag lines, picks the title that names
// state.EVObase, keeps that title for the chapter files (state.Chapters), shows it as a tree and
// labels the stream entries from it. Does nothing when another job runs. Errors propagate as
// korvald::Error with the playlist closed; the steps after the error do not run (no "Done.", the
// tag lines stay hidden, "Read XPL" stays disabled).
void readPlaylist(XplJobContext& context);

} // namespace korvald
