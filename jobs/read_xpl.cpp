/*
 * Reads the chosen playlist into tag lines and labels the entries from the title that matches the
 * EVO. flattenPlaylist() feeds the file to a Flattener in blocks; readAndLabel() then narrows the
 * lines to a chosen title, keeps the chapter data and has readTitle() fill selection.Listed. The
 * tag lines stay hidden until all of this has succeeded.
 */
#include "jobs/read_xpl.h"

#include <cstdint>
#include <vector>

#include "engine/io/errors.h"
#include "engine/io/files.h"
#include "engine/stream/pass.h"
#include "engine/stream/source.h"
#include "jobs/chapter_files.h"
#include "jobs/entries.h"
#include "jobs/stream_plan.h"
#include "xpl/flattener.h"
#include "xpl/playlist_titles.h"
#include "xpl/tag_lines.h"
#include "xpl/title_reader.h"

namespace korvald {

namespace {

// Real playlists weigh a few KiB; a larger file is no playlist worth reading.
constexpr std::int64_t kMaxPlaylistSize = 4 * kMegabyte;
constexpr std::size_t kPlaylistBlockSize = 65536;

} // namespace

void flattenPlaylist(const Selection& selection, Source& source, PlaylistTables& tables,
                     Reporter& reporter, TagLines& lines)
{
    SourceScope scope(source);
    scope.open(selection.XPLfile);
    SourceFile& file = *source.SrcStream;
    const std::int64_t size = file.size();
    reporter.log("Open " + selection.XPLname);
    reporter.log("Filesize: " + std::to_string(size) + " bytes");

    Flattener flattener(tables, lines);
    lines.clear();
    lines.hide();
    // The check stands after clear() and hide(), so a refused playlist leaves no lines of an
    // earlier one on show.
    if (size > kMaxPlaylistSize) {
        throw Error("The playlist is larger than 4 MiB.");
    }
    std::vector<std::uint8_t> buffer(kPlaylistBlockSize);
    // An empty file skips the loop, and nothing is fed. Only the bytes read are passed on: with
    // full reads, 70000 bytes arrive as blocks of 65536 and 4464.
    while (file.position() < size) {
        const std::size_t got = file.read(buffer.data(), buffer.size());
        reporter.slog(std::to_string(file.position()) + "/" + std::to_string(size) + " bytes",
                      StatusKind::Progress);
        flattener.feed(buffer.data(), got);
    }
}

namespace {

void readAndLabel(XplJobContext& context)
{
    JobContext& job = context.job;
    SharedState& state = job.state;
    Selection& selection = state.selection;
    job.controls.setAvailable(Job::ReadPlaylist, false);
    job.controls.focus(Focus::Playlist);
    // Both results are reset before the file is opened, so that a playlist that fails to open or
    // flatten leaves no chapters or listed streams of the previous one.
    selection.Chapters = ChapterSource();
    selection.Listed = EntryRecord();
    flattenPlaylist(selection, state.source, state.playlist, job.reporter, context.tagLines);
    if (selection.TitleNumber >= 0) {
        // A title chosen by number is read, never another one that names the same EVO.
        keepOnlyTitle(context.tagLines, state.playlist, selection.TitleNumber);
    }
    // This follows keepOnlyTitle(), so a title chosen by number is already the one left when the
    // chapter data is taken.
    keepChapterTitle(selection, context.tagLines);
    try {
        readTitle(state.playlist, selection.EVObase, job.reporter, context.tagLines,
                  context.titleTree, selection.Listed);
    } catch (const std::exception&) {
        // What the title listed before the bad line labels the entries all the same.
        selection.Listed.source = selection.XPLfile;
        applyLabels(job.entries, selection.Scanned, selection.Listed);
        // The rethrow skips the notes, show() and "Done.", so the partial labels appear but the
        // job still ends as failed.
        throw;
    }
    // labelNotes() starts its lines about a missing title with this path, so it is set before the
    // notes are made.
    selection.Listed.source = selection.XPLfile;
    applyLabels(job.entries, selection.Scanned, selection.Listed);
    for (const std::string& note : labelNotes(selection)) {
        job.reporter.log(note);
    }
    context.tagLines.show();
    job.reporter.log("Done.");
    job.reporter.slog("Ready", StatusKind::Phase);
    job.reporter.slog("", StatusKind::Progress);
    job.controls.setAvailable(Job::ReadPlaylist, true);
}

} // namespace

void readPlaylist(XplJobContext& context)
{
    runJob(context.job, [&context] { readAndLabel(context); });
}

} // namespace korvald
