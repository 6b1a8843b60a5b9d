#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/stream/host.h"
#include "engine/stream/timing.h"

namespace korvald {

// The title Read XPL picked for an EVO, as the chapter files need it: the TitleSet tag line above
// the title and the title's own tag lines (the parts of a ChapterTitle, xpl/chapters.h).
struct ChapterSource {
    std::string evoBase; // the EVObase the title was picked for; empty: no title was read
    std::string titleSet;
    std::vector<std::string> lines;
};

// What one source of labels said of each entry: a scan (the streams it found) or a playlist
// title (the streams it lists). `valid` is false until that source has been read for the chosen
// EVO.
struct EntryRecord {
    struct Entry {
        bool on = false;   // found by the scan / listed by the playlist
        std::string label; // the label that source gives the entry
        // Playlist only: the codec it names ("DD+"; empty when it names none), the stream's
        // description (the clip's, else the title's track list's) and its language code as the
        // playlist writes it ("en:00"; from the track list, else from the clip's line).
        std::string codec;
        std::string description;
        std::string language;
        // Playlist only: the title's track number the stream plays as (0: none), whether the
        // title's first clip plays it, and the track list's forced="true".
        int track = 0;
        bool firstClip = false;
        bool forced = false;
    };
    bool valid = false;
    std::string source; // the EVO scanned, or the playlist read
    // Playlist only: a title names the EVO (without one no entry is on).
    bool titleFound = false;
    std::array<Entry, kEntryCount> entries{};
    // Playlist only: the TitleSet's default language, and the title's name ("" when none).
    std::string defaultLanguage;
    std::string titleName;
};

// The input selection: the texts of the two path boxes and what is derived from them, and what
// has been learnt about the chosen EVO; all of that is dropped when another EVO is chosen.
struct Selection {
    std::string EVOfile;
    std::string XPLfile;
    std::string EVOname;
    std::string EVObase;
    std::string EVOdir;
    std::string XPLname;
    std::string XPLdir;

    // Where each stream of the chosen EVO starts, by entry (video 0, audio, subpicture), as
    // its latest scan found. Write passes leave it alone.
    std::array<StreamStart, kEntryCount> StreamStarts{};
    // What the latest scan of the chosen EVO found, and what the playlist's title for it lists.
    EntryRecord Scanned;
    EntryRecord Listed;
    // The title Read XPL picked for the chosen EVO; cleared when another EVO or playlist is
    // chosen.
    ChapterSource Chapters;
    // The file whose scrambled packets the user agreed to write; kept across jobs.
    std::string EncryptedAgreed;

    // A disc's title chosen by its number (-1: none, an EVO alone). Read XPL then reads that
    // title whatever other titles name the EVO, and the Demux goes on from EVOfile onto
    // TitleClips, the title's later clips in order (as SourceFile opens them), instead of the
    // "_2.EVO" file. TitleBase starts the output names in place of EVObase ("HARBOUR.title1").
    int TitleNumber = -1;
    std::vector<std::string> TitleClips;
    std::string TitleBase;
};

} // namespace korvald
