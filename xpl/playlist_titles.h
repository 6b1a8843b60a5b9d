#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/seams/entries.h"

namespace korvald {

struct PlaylistTables;

// One PrimaryAudioVideoClip of a title: a stretch of one EVO placed on the title's timeline.
// Times are counts of the TitleSet's timeBase; titleEnd is exclusive.
struct TitleClip {
    std::string src;      // as the playlist writes it: "file:///dvddisc/HVDVD_TS/FEATURE_1.MAP"
    std::string discPath; // the EVO beside the time map: "/HVDVD_TS/FEATURE_1.EVO"
    std::string evoName;  // "FEATURE_1.EVO"
    std::int64_t titleBegin = 0;
    std::int64_t titleEnd = 0;
    std::int64_t clipBegin = 0; // where playback starts inside the EVO
    bool seamless = false;
    // A Video line picks an angle other than the first: the EVO interleaves an angle block.
    bool angleBlock = false;
};

// A title of the playlist, numbered as a player numbers it: the first-play title is 0.
struct PlaylistTitle {
    int number = 0;
    bool firstPlay = false;
    std::string id;          // as written (entities decoded)
    std::string displayName; // as written (entities decoded); empty when absent
    std::int64_t duration = 0;
    std::vector<TitleClip> clips;
    // The chapter marks of the ChapterList; 0 when the title has no ChapterList (it then has
    // one implicit chapter from its start).
    std::size_t chapters = 0;
    // The tracks as the title lists them, by stream: what the Read XPL job lists for this
    // title (the same reader), so labels, languages and flags are those of its MKV.
    EntryRecord listed;
    // The title's own tag lines, from its Title (or FirstPlayTitle) line to its end line.
    std::vector<std::string> lines;
    // What was wrong with a time, a clip or a track line; empty when nothing was.
    std::string fault;

    // displayName, else id, else "Title N"; "(first play)" for the first-play title.
    std::string name() const;
};

// Every title of a playlist, in document order (the first-play title first when there is one).
struct PlaylistTitles {
    int rate = 60;        // 60 or 50 counts a second (timeBase)
    std::string titleSet; // the TitleSet tag line; empty when there is none
    std::vector<PlaylistTitle> titles;
    // The index (into titles) of the main feature: the longest numbered title with clips, the
    // first of equals. None when no numbered title has a clip.
    std::optional<std::size_t> mainFeature;
    // Log lines: what was ignored or could not be read.
    std::vector<std::string> notes;

    // The title numbered `number`; none when the playlist has no such title.
    const PlaylistTitle* find(int number) const;
    // Whether no title plays a clip: a selector playlist, whose script loads another one.
    bool selector() const;
};

// The titles of the flattened tag lines of one playlist. `tables` holds the codec items the
// flattener read from the same playlist; its marks are used and cleared again.
PlaylistTitles playlistTitles(const std::vector<std::string>& lines, PlaylistTables& tables);

// Cuts the flattened tag lines down to the TitleSet line and the lines of title `number` (0: the
// first-play title), so that whatever reads them next sees that title only. Throws Error when
// the playlist has no such title.
class TagLines;
void keepOnlyTitle(TagLines& lines, PlaylistTables& tables, int number);

// The EVO a clip's src names: the time map's sibling "NAME.EVO", as a path on the disc
// ("file:///dvddisc/HVDVD_TS/X.MAP" -> "/HVDVD_TS/X.EVO"). None when src is not a disc URI.
std::optional<std::string> clipEvoPath(const std::string& src);

// A film-clock time as the titles listing shows it: "1:32:15.146" (hours not padded).
std::string titleClockText(std::int64_t ms);

} // namespace korvald
