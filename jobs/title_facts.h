#pragma once

#include <string>
#include <vector>

#include "engine/seams/options.h"
#include "xpl/chapters.h"

namespace korvald {

struct Selection;
struct SharedState;
class Reporter;
class TagLines;

// The base name of the second part a Demux of the chosen EVO continues onto (continuationOf in
// jobs/stream_plan.h); empty when it does not continue.
std::string continuationBase(const Selection& selection, bool continueOption);

// What a playlist says of the title it gives the chosen EVO, from its first tag line.
struct TitleFacts {
    std::string playlist; // the playlist's path
    bool found = false;   // a title names the EVO
    std::string name;     // displayName as text (entities decoded), else id; empty when neither
    std::string number;   // titleNumber as written
    std::string duration; // titleDuration as written, "HH:MM:SS:FF"
    // The chapters a Demux of the EVO would write, at the film clock, continuing onto the second
    // part when there is one.
    std::vector<Chapter> chapters;
};

// The facts of the title Read XPL picked for selection.EVObase from `playlist`; `lines` are the
// tag lines as Read XPL left them (trimmed to the title).
TitleFacts titleFacts(const TagLines& lines, const Selection& selection,
                      const std::string& playlist);

// The chapter file a Demux of the chosen EVO would write in `format`, at `clock`, continuing
// onto the later parts (the title's clips, else the second part) when `continueOption` and they
// exist: flattens selection.XPLfile
// (flattenPlaylist in jobs/read_xpl.h) and nothing else. The file is empty, with a note saying
// why, when the playlist gives no chapters for the EVO. Throws korvald::Error as the flattening
// does.
ChapterFile readChapterFile(SharedState& state, Reporter& reporter, bool continueOption,
                            ChapterClock clock, ChapterFormat format);

} // namespace korvald
