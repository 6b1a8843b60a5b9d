/*
 * Checks how choosing a video file or a playlist fills the path fields of SharedState. The tests
 * compare strings and create none of the files they name. Both select functions write to the same
 * state, so the result of selectEvo can depend on an earlier selectPlaylist.
 */
#include <gtest/gtest.h>

#include "engine/catalogue.h"
#include "engine/input_selection.h"

namespace korvald {
namespace {

TEST(InputSelection, EvoOnADiscDerivesThePlaylistBesideIt)
{
    SharedState state;
    // True goes with a playlist path built from the video's folder: HVDVD_TS is swapped for its
    // sibling ADV_OBJ.
    EXPECT_TRUE(selectEvo(state, "/media/disc/HVDVD_TS/FEATURE_1.EVO"));
    EXPECT_EQ(state.EVOfile, "/media/disc/HVDVD_TS/FEATURE_1.EVO");
    EXPECT_EQ(state.EVOname, "FEATURE_1.EVO");
    EXPECT_EQ(state.EVObase, "FEATURE_1");
    EXPECT_EQ(state.EVOdir, "/media/disc/HVDVD_TS/");
    EXPECT_EQ(state.XPLfile, "/media/disc/ADV_OBJ/VPLST000.XPL");
    EXPECT_EQ(state.XPLdir, "/media/disc/ADV_OBJ/");
    EXPECT_EQ(state.XPLname, "VPLST000.XPL");
}

TEST(InputSelection, EvoElsewhereKeepsThePlaylistFolderAndName)
{
    SharedState state;
    selectPlaylist(state, "/home/u/VPLST000.XPL");
    EXPECT_FALSE(selectEvo(state, "/home/u/movies/FEATURE_1.EVO"));
    EXPECT_EQ(state.EVOdir, "/home/u/movies/");
    // XPLfile drops to the bare name, while XPLdir and XPLname keep what selectPlaylist stored.
    EXPECT_EQ(state.XPLfile, "VPLST000.XPL");
    EXPECT_EQ(state.XPLdir, "/home/u/");
    EXPECT_EQ(state.XPLname, "VPLST000.XPL");
}

TEST(InputSelection, PlaylistSplitsIntoFolderAndName)
{
    SharedState state;
    selectPlaylist(state, "/a/b/PLAY.XPL");
    EXPECT_EQ(state.XPLfile, "/a/b/PLAY.XPL");
    EXPECT_EQ(state.XPLdir, "/a/b/");
    EXPECT_EQ(state.XPLname, "PLAY.XPL");
    selectPlaylist(state, "");
    EXPECT_EQ(state.XPLname, "");
    EXPECT_EQ(state.XPLdir, "");
}

} // namespace
} // namespace korvald
