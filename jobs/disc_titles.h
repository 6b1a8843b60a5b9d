#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/disc.h"
#include "engine/stream/host.h"
#include "jobs/selection.h"
#include "xpl/playlist_titles.h"

// The disc as the input: its playlists, the titles of the one Korvald reads, and a title's clips
// found on the disc. Only the playlists and the folder listings are read, never an EVO.

namespace korvald {

// A playlist ADV_OBJ holds, "VPLST$$$.XPL" with $$$ from 000 to 999.
struct DiscPlaylist {
    int number = 0;
    std::string path; // on the disc: "/ADV_OBJ/VPLST000.XPL"
    std::size_t titles = 0;
    bool boots = false;    // the highest number: what a player opens
    bool selector = false; // no title plays a clip
    bool read = false;     // the one whose titles are listed
};

struct DiscTitles {
    std::string label;                   // the disc's label (Disc::label)
    std::vector<DiscPlaylist> playlists; // in number order
    std::size_t chosen = 0;              // index of the playlist read
    PlaylistTitles titles;               // the chosen playlist's
    std::vector<std::string> notes;      // names taken in another case, titles' notes
};

// Reads the disc's playlists. The one read is VPLST000.XPL when it exists, else the highest
// numbered one with clips; with `playlist` (a number) that one. Throws Error when ADV_OBJ holds
// no playlist, the chosen one is missing, or it is a selector (its titles play only a script).
DiscTitles readDiscTitles(const Disc& disc, std::optional<int> playlist = std::nullopt);

// A track as a title lists it, with what its MKV track carries.
struct ListedTrack {
    const char* kind = "video"; // "video", "audio" or "subtitle"
    int track = 0;              // the playlist's track number
    int stream = 0;             // audio and subtitles: the stream number (1..)
    std::string codec;          // as the playlist names it ("DD+"); empty when it names none
    std::string language;       // ISO 639-2/B, "und" when unknown
    std::string langcode;       // as the playlist writes it ("en:01"); empty when none
    bool isDefault = false;
    bool forced = false;
    bool commentary = false;
    bool visualImpaired = false;
    bool hearingImpaired = false;
    std::string name; // the description, entities decoded; empty when none
};

// The title's tracks in the order of its MKV: video, then audio and subtitles by track number.
std::vector<ListedTrack> listedTracks(const PlaylistTitle& title);

// The titles listing, one block per title, the main feature marked; ends with a line break.
std::string titlesListing(const DiscTitles& titles, ChapterClock clock = ChapterClock::Film);

// The clips of title `number` as they are to be demuxed, each with its EVO's name on the disc
// (Disc::sourcePath), in order. Throws Error, before anything is written, when the title does
// not exist, has no clip, repeats an EVO, holds an angle block, has a bad time, or when a clip's
// EVO is missing from the disc (naming it). Names found in another case go to `notes`.
struct ChainClip {
    TitleClip clip;
    std::string source; // the path SourceFile opens
};
std::vector<ChainClip> titleChain(const Disc& disc, const DiscTitles& titles, int number,
                                  std::vector<std::string>& notes);

// Makes title `number` the chosen input: EVOfile its first clip (selectEvo), XPLfile the disc's
// playlist, TitleClips its later clips and TitleBase the start of the output names. Throws as
// titleChain does, before the selection changes.
void selectTitle(Selection& selection, const Disc& disc, const DiscTitles& titles, int number,
                 std::vector<std::string>& notes);

// The start of the output names of a title's files: "<label>.title<N>".
std::string titleBaseName(const std::string& label, int number);

} // namespace korvald
