#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace korvald {

struct SharedState;
class Reporter;
class StreamEntries;
class TagLines;
class TitleTree;

// The first tag line that holds `evoBase` (case-sensitive, plain); none when it is empty.
std::optional<std::size_t> findTitleAnchor(const TagLines& lines, const std::string& evoBase);

// The lines of the title around `anchor`, [first, end): from the nearest "<TITLE " line above the
// anchor (line 0 when there is none) to the first "</TITLE" line from there on, that line
// included (the last line when there is none). ASCII letters are compared in upper case.
struct TitleRange {
    std::size_t first = 0;
    std::size_t end = 0;
};
TitleRange titleRange(const std::vector<std::string>& lines, std::size_t anchor);

// Cuts the tag lines down to the title around `anchor`: everything before the nearest "<TITLE "
// line above the anchor, and everything after the first "</TITLE" line, goes (ASCII letters
// compared in upper case). A missing title line or end line cuts nothing on its side.
void trimToTitle(TagLines& lines, std::size_t anchor);

// The part of the Read XPL job after the flattening: clears the listed marks, finds the title
// that names state.EVObase and, when there is one, trims the tag lines to it, rebuilds the tree
// and lists and labels its streams. Throws korvald::Error when a track, streamNumber or
// mediaAttr value is present but not a number; what was done before stays.
void readTitle(SharedState& state, Reporter& reporter, StreamEntries& entries, TagLines& lines,
               TitleTree& tree);

} // namespace korvald
