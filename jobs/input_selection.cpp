#include "jobs/input_selection.h"

#include "engine/io/files.h"
#include "engine/io/paths.h"
#include "jobs/selection.h"

namespace korvald {

bool selectEvo(Selection& state, const std::string& chosenFile)
{
    // The name as the disc spells it: the playlist names its clips so, and the outputs take it.
    const std::string evoFile = nameOnDisk(chosenFile);
    // An EVO chosen by itself belongs to no title; choosing a title sets these again after.
    state.TitleNumber = -1;
    state.TitleClips.clear();
    state.TitleBase.clear();
    if (evoFile != state.EVOfile) {
        // What was read from the EVO before belongs to it alone.
        state.StreamStarts.fill(StreamStart());
        state.Scanned = EntryRecord();
        state.Listed = EntryRecord();
        state.Chapters = ChapterSource();
    }
    state.EVOfile = evoFile;
    state.EVOname = fileNamePart(evoFile);
    state.EVObase = evoBaseName(state.EVOname);
    state.EVOdir = folderPart(evoFile);
    state.XPLfile = kPlaylistName;
    std::string playlistFolder = playlistFolderFor(state.EVOdir);
    if (playlistFolder.empty() && !state.EVOname.empty()) {
        // A bare name ("FEATURE_1.EVO" inside HVDVD_TS) shows no folder of its own.
        playlistFolder = playlistFolderFor(folderPart(absolutePath(evoFile)));
    }
    if (playlistFolder.empty()) {
        return false;
    }
    state.XPLdir = playlistFolder;
    state.XPLname = kPlaylistName;
    state.XPLfile = state.XPLdir + state.XPLname;
    return true;
}

void selectPlaylist(Selection& state, const std::string& xplFile)
{
    if (xplFile != state.XPLfile) {
        state.Listed = EntryRecord();
        state.Chapters = ChapterSource();
    }
    state.XPLfile = xplFile;
    state.XPLname = fileNamePart(xplFile);
    state.XPLdir = folderPart(xplFile);
}

} // namespace korvald
