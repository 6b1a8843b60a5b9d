#include <filesystem>

#include <gtest/gtest.h>

#include "engine/io/files.h"
#include "engine/io/paths.h"
#include "jobs/input_selection.h"
#include "jobs/selection.h"
#include "tests/support/temp_dir.h"

namespace korvald {
namespace {

TEST(InputSelection, EvoOnADiscDerivesThePlaylistBesideIt)
{
    Selection state;
    EXPECT_TRUE(selectEvo(state, "/media/disc/HVDVD_TS/FEATURE_1.EVO"));
    EXPECT_EQ(state.EVOfile, "/media/disc/HVDVD_TS/FEATURE_1.EVO");
    EXPECT_EQ(state.EVOname, "FEATURE_1.EVO");
    EXPECT_EQ(state.EVObase, "FEATURE_1");
    EXPECT_EQ(state.EVOdir, "/media/disc/HVDVD_TS/");
    // The derived folder ends in this platform's separator.
    const std::string playlistFolder = std::string("/media/disc/ADV_OBJ") + kPathSeparator;
    EXPECT_EQ(state.XPLfile, playlistFolder + "VPLST000.XPL");
    EXPECT_EQ(state.XPLdir, playlistFolder);
    EXPECT_EQ(state.XPLname, "VPLST000.XPL");
}

TEST(InputSelection, EvoElsewhereKeepsThePlaylistFolderAndName)
{
    Selection state;
    selectPlaylist(state, "/home/u/VPLST000.XPL");
    EXPECT_FALSE(selectEvo(state, "/home/u/movies/FEATURE_1.EVO"));
    EXPECT_EQ(state.EVOdir, "/home/u/movies/");
    EXPECT_EQ(state.XPLfile, "VPLST000.XPL");
    EXPECT_EQ(state.XPLdir, "/home/u/");
    EXPECT_EQ(state.XPLname, "VPLST000.XPL");
}

// The working folder is looked at for a name without a folder, never for no name at all: a
// window started inside HVDVD_TS with no EVO chosen yet has no playlist either.
TEST(InputSelection, NoEvoDerivesNoPlaylistWhateverTheWorkingFolder)
{
    test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "HVDVD_TS");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path() / "HVDVD_TS");
    Selection none;
    const bool noneDerived = selectEvo(none, "");
    Selection bare;
    const bool bareDerived = selectEvo(bare, "FEATURE_1.EVO");
    const std::string here = workingFolder();
    std::filesystem::current_path(before);

    EXPECT_FALSE(noneDerived);
    EXPECT_EQ(none.XPLfile, "VPLST000.XPL");
    EXPECT_TRUE(bareDerived);
    EXPECT_EQ(bare.EVOfile, "FEATURE_1.EVO");
    const std::string disc = here.substr(0, here.size() - std::string("HVDVD_TS/").size());
    EXPECT_EQ(bare.XPLfile, disc + "ADV_OBJ" + kPathSeparator + "VPLST000.XPL");
}

TEST(InputSelection, PlaylistSplitsIntoFolderAndName)
{
    Selection state;
    selectPlaylist(state, "/a/b/PLAY.XPL");
    EXPECT_EQ(state.XPLfile, "/a/b/PLAY.XPL");
    EXPECT_EQ(state.XPLdir, "/a/b/");
    EXPECT_EQ(state.XPLname, "PLAY.XPL");
    selectPlaylist(state, "");
    EXPECT_EQ(state.XPLname, "");
    EXPECT_EQ(state.XPLdir, "");
}

// What was read from one EVO or playlist (the stream starts, the title for the chapters) is
// dropped when another is chosen, and kept when the same one is chosen again.
TEST(InputSelection, AnotherFileDropsWhatWasReadFromTheOneBefore)
{
    Selection state;
    auto readBoth = [&state] {
        state.StreamStarts[kFirstAudioEntry] = StreamStart{58470, -17};
        state.Chapters = ChapterSource{"FEATURE_1", "<TitleSet>", {"<Title>"}};
    };
    selectEvo(state, "/d/HVDVD_TS/FEATURE_1.EVO");
    readBoth();

    selectEvo(state, "/d/HVDVD_TS/FEATURE_1.EVO");
    selectPlaylist(state, std::string("/d/ADV_OBJ") + kPathSeparator + "VPLST000.XPL");
    EXPECT_EQ(state.StreamStarts[kFirstAudioEntry].delayMs, -17);
    EXPECT_EQ(state.Chapters.evoBase, "FEATURE_1");

    selectPlaylist(state, "/d/OTHER.XPL");
    EXPECT_EQ(state.StreamStarts[kFirstAudioEntry].delayMs, -17);
    EXPECT_TRUE(state.Chapters.evoBase.empty());
    EXPECT_TRUE(state.Chapters.lines.empty());

    readBoth();
    selectEvo(state, "/d/HVDVD_TS/FEATURE_2.EVO");
    EXPECT_EQ(state.StreamStarts[kFirstAudioEntry], StreamStart{});
    EXPECT_TRUE(state.Chapters.evoBase.empty());
}

} // namespace
} // namespace korvald
