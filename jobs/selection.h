#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/seams/entries.h"
#include "engine/stream/timing.h"

namespace korvald {

// The title Read XPL picked for an EVO, as the chapter files need it: the TitleSet tag line above
// the title and the title's own tag lines (the parts of a ChapterTitle, xpl/chapters.h).
struct ChapterSource {
    std::string evoBase; // the EVObase the title was picked for; empty: no title was read
    std::string titleSet;
    std::vector<std::string> lines;
};

// The input selection: the EVO and playlist paths the user chose and what is derived from them,
// and what has been learnt about the chosen EVO; all of that is dropped when another EVO is
// chosen.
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
