/*
 * Answers what a playlist says about the chosen EVO: its title's name, number, duration and
 * chapters, and the chapter file a Demux would write. titleFacts() works on tag lines already
 * trimmed to one title, while readChapterFile() flattens the playlist into lines of its own and
 * trims them only when a title number was chosen.
 */
#include "jobs/title_facts.h"

#include <optional>

#include "engine/io/paths.h"
#include "jobs/chapter_files.h"
#include "jobs/read_xpl.h"
#include "jobs/shared_state.h"
#include "jobs/stream_plan.h"
#include "xpl/attributes.h"
#include "xpl/playlist_titles.h"
#include "xpl/tag_lines.h"
#include "xpl/title_reader.h"

namespace korvald {

std::string continuationBase(const Selection& selection, bool continueOption)
{
    const std::optional<std::string> second = continuationOf(selection, continueOption);
    return second ? evoBaseName(fileNamePart(*second)) : std::string();
}

TitleFacts titleFacts(const TagLines& lines, const Selection& selection,
                      const std::string& playlist)
{
    TitleFacts title;
    title.playlist = playlist;
    // The count test guards lines.line(0) below; when it fails, only the playlist path is filled
    // in.
    title.found = findTitleAnchor(lines, selection.EVObase).has_value() && lines.count() > 0;
    if (!title.found) {
        return title;
    }
    const std::string& line = lines.line(0);
    title.name = attributeText(XPLattr(line, "displayName"));
    if (title.name.empty()) {
        title.name = attributeText(XPLattr(line, "id"));
    }
    title.number = XPLattr(line, "titleNumber");
    title.duration = XPLattr(line, "titleDuration");
    // The continuation is asked for with `true`, so a second part's chapters are included whatever
    // the user's continue option says.
    if (const std::optional<ChapterTitle> chapters = keptChapterTitle(selection)) {
        title.chapters = chapterList(*chapters, selection.EVObase,
                                     continuationBase(selection, true), ChapterClock::Film)
                             .chapters;
    }
    return title;
}

ChapterFile readChapterFile(SharedState& state, Reporter& reporter, bool continueOption,
                            ChapterClock clock, ChapterFormat format)
{
    MemoryTagLineView view;
    TagLines lines(view);
    flattenPlaylist(state.selection, state.source, state.playlist, reporter, lines);
    if (state.selection.TitleNumber >= 0) {
        // A title chosen by number is read, never another one that names the same EVO.
        keepOnlyTitle(lines, state.playlist, state.selection.TitleNumber);
    }
    std::vector<std::string> following;
    // The later parts keep the order continuationsOf() gives them, reduced to base names like
    // EVObase.
    for (const std::string& part : continuationsOf(state.selection, continueOption)) {
        following.push_back(evoBaseName(fileNamePart(part)));
    }
    return chapterFile(lines, state.selection.EVObase, following, clock, format);
}

} // namespace korvald
