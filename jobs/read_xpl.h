#pragma once

#include "jobs/job_context.h"

namespace korvald {

class TagLines;
class TitleTree;

struct PlaylistTables;
struct Selection;
struct Source;

// The Read XPL job with what it fills besides the job's own seams: the playlist's tag lines and
// the tree of the title it picks.
struct XplJobContext {
    JobContext& job;
    TagLines& tagLines;
    TitleTree& titleTree;
};

// Opens selection.XPLfile as the source, logs its name (XPLname) and size, empties and hides the
// tag lines and flattens the file block by block (xpl/flattener.h), filling the codec tables of
// `tables`, with its progress as the status. A file over 4 MiB is refused before it is read. The
// file is closed again on every path; the lines stay hidden.
void flattenPlaylist(const Selection& selection, Source& source, PlaylistTables& tables,
                     Reporter& reporter, TagLines& lines);

// The Read XPL job: flattens the chosen playlist into tag lines, picks the title that names the
// chosen EVO's base name, keeps that title for the chapter files (selection.Chapters) and what it
// lists (selection.Listed), shows it as a tree and labels the entries from it and from the scan
// of the EVO, when there was one (stream_plan.h). A playlist without a title for the EVO clears
// the tree and leaves the scanned streams as they were; the log says why. Does nothing when
// another job runs. Errors propagate as korvald::Error with the playlist closed; the steps after
// the error do not run (no "Done.", the tag lines stay hidden, "Read XPL" stays disabled).
void readPlaylist(XplJobContext& context);

} // namespace korvald
