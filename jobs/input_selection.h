#pragma once

#include <string>

namespace korvald {

struct Selection;

// Takes `evoFile` as the chosen EVO: EVOfile (its file name as the folder spells it, see
// nameOnDisk), EVOname, EVObase and EVOdir follow from it. The playlist follows too: beside a
// HVDVD_TS/ folder, the one the path names or, when it names none, the one its absolute path
// ends in, it is ADV_OBJ/VPLST000.XPL (XPLfile, XPLdir and XPLname set, and true returned);
// elsewhere XPLfile is the bare "VPLST000.XPL" and XPLdir and XPLname keep what they held. Another file than the one chosen before drops what was read
// from that one: StreamStarts, the scan and playlist records, Chapters. The title choice
// (TitleNumber, TitleClips, TitleBase) is always dropped.
bool selectEvo(Selection& selection, const std::string& evoFile);

// Takes `xplFile` as the chosen playlist: XPLfile, XPLname and XPLdir. Another file than the one
// chosen before drops what was read from that one: the playlist record and Chapters.
void selectPlaylist(Selection& selection, const std::string& xplFile);

} // namespace korvald
