#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace korvald {

struct EntryRecord;
struct PlaylistTables;
class Reporter;
class TagLines;
class TitleTree;

// The first tag line that holds `evoBase` (plain text, compared as file names are: see
// findFileName); none when it is empty.
std::optional<std::size_t> findTitleAnchor(const TagLines& lines, const std::string& evoBase);

// The lines of the title around `anchor`, [first, end): from the nearest "<TITLE " line above the
// anchor (line 0 when there is none) to the first "</TITLE" line from there on, that line
// included (the last line when there is none). ASCII letters are compared in upper case.
struct TitleRange {
    std::size_t first = 0;
    std::size_t end = 0;
};
TitleRange titleRange(const std::vector<std::string>& lines, std::size_t anchor);

// The nearest TitleSet tag line above `anchor`; empty when there is none.
std::string titleSetLine(const TagLines& lines, std::size_t anchor);

// Cuts the tag lines down to the title around `anchor`: everything before the nearest "<TITLE "
// line above the anchor, and everything after the first "</TITLE" line, goes (ASCII letters
// compared in upper case). A missing title line or end line cuts nothing on its side.
void trimToTitle(TagLines& lines, std::size_t anchor);

// The part of the Read XPL job after the flattening: clears the listed marks and the tree, finds
// the title that names `evoBase` and, when there is one, trims the tag lines to it, rebuilds the
// tree, logs its streams and keeps in `listed` what it lists for each entry (the label Read XPL
// gives, the codec, description and language, the track number, whether the first clip plays
// it, forced), the TitleSet's default language and the title's name. A stream's language,
// forced flag and (when its clip line has none) description come from the title's
// TrackNavigationList entry of its track; each track whose language comes out "und" is logged
// ("Title 1, audio track 3: language "engl:1" not understood; und"). A playlist without such a title gives a record with titleFound false and every entry off.
// Throws korvald::Error when a track, streamNumber or mediaAttr value is not a number; what was
// listed before stays in `listed`.
void readTitle(PlaylistTables& tables, const std::string& evoBase, Reporter& reporter,
               TagLines& lines, TitleTree& tree, EntryRecord& listed);

} // namespace korvald
