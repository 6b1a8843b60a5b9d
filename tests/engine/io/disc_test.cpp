/*
 * Builds a small disc folder on the real file system and checks how openDisc recognises it, how
 * its contents are listed and how findOnDisc resolves names. Paths inside the disc start with a
 * slash at the disc's root, whatever the host's separator; sourcePath turns them into host paths.
 * The fixture is built anew for each test, so files added by one test do not reach another.
 */
#include "engine/io/disc.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/io/errors.h"
#include "engine/io/paths.h"
#include "tests/support/temp_dir.h"

namespace korvald::test {
namespace {

namespace fs = std::filesystem;

// A disc folder DISC whose folders and files are spelled as a copied disc may spell them.
class DiscFolder : public testing::Test {
protected:
    // The folders come first so that the files have a place to go. One video is spelled in
    // capitals and one in small letters, which gives the lookup test a name to match across case.
    void SetUp() override
    {
        fs::create_directories(dir_.path() / "DISC" / "ADV_OBJ");
        fs::create_directories(dir_.path() / "DISC" / "HVDVD_TS");
        dir_.write("DISC/ADV_OBJ/VPLST000.XPL", std::string("<Playlist/>"));
        dir_.write("DISC/HVDVD_TS/FEATURE_1.EVO", std::string(6144, '\0'));
        dir_.write("DISC/HVDVD_TS/feature_2.evo", std::string(2048, '\0'));
    }
    std::string root() const { return dir_.file("DISC"); }

    TempDir dir_;
};

TEST_F(DiscFolder, OpensFromTheRootOrEitherOfItsFolders)
{
    // All four locations must lead to the same disc: a subfolder is traced back to its parent, and
    // a trailing separator makes no difference to the label.
    for (const std::string& location :
         {root(), root() + "/", root() + "/HVDVD_TS", root() + "/ADV_OBJ/"}) {
        const std::unique_ptr<Disc> disc = openDisc(location);
        EXPECT_EQ(disc->label(), "DISC") << location;
        EXPECT_EQ(disc->sourcePath("/HVDVD_TS/FEATURE_1.EVO"),
                  root() + kPathSeparator + "HVDVD_TS" + kPathSeparator + "FEATURE_1.EVO");
    }
}

TEST_F(DiscFolder, ListsNamesAsSpelledWithFileSizes)
{
    const std::unique_ptr<Disc> disc = openDisc(root());
    std::vector<DiscEntry> entries = disc->list("/HVDVD_TS");
    // The test does not rely on the order in which list returns entries. Compared by byte, the
    // capital F (0x46) sorts before the small f (0x66), so FEATURE_1.EVO comes first.
    std::sort(entries.begin(), entries.end(),
              [](const DiscEntry& a, const DiscEntry& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "FEATURE_1.EVO");
    EXPECT_EQ(entries[0].size, 6144);
    EXPECT_FALSE(entries[0].folder);
    EXPECT_EQ(entries[1].name, "feature_2.evo");
    EXPECT_EQ(entries[1].size, 2048);
    const std::vector<DiscEntry> top = disc->list("/");
    EXPECT_EQ(top.size(), 2u);
    EXPECT_TRUE(std::all_of(top.begin(), top.end(),
                            [](const DiscEntry& e) { return e.folder && e.size == 0; }));
    // Listing a folder that the disc lacks is an error, not an empty list.
    EXPECT_THROW(disc->list("/AACS"), Error);
}

// One row of the lookup table: the path asked for, the path expected back and the remark that
// findOnDisc should leave in note.
struct Lookup {
    const char* path;
    const char* found; // nullptr: none
    const char* note;
};

TEST_F(DiscFolder, FindsTheExactNameElseTheOneNameInAnotherCase)
{
#ifndef _WIN32
    // Windows keeps one file of these names.
    dir_.write("DISC/HVDVD_TS/Twin.EVO", std::string());
    dir_.write("DISC/HVDVD_TS/TWIN.evo", std::string());
#endif
    const std::unique_ptr<Disc> disc = openDisc(root());
    const Lookup lookups[] = {
        {"/HVDVD_TS/FEATURE_1.EVO", "/HVDVD_TS/FEATURE_1.EVO", ""},
        {"/hvdvd_ts/FEATURE_1.EVO", "/HVDVD_TS/FEATURE_1.EVO",
         "/HVDVD_TS/FEATURE_1.EVO is taken for /hvdvd_ts/FEATURE_1.EVO (the same name in "
         "another case)"},
        {"/HVDVD_TS/FEATURE_2.EVO", "/HVDVD_TS/feature_2.evo",
         "/HVDVD_TS/feature_2.evo is taken for /HVDVD_TS/FEATURE_2.EVO (the same name in "
         "another case)"},
#ifndef _WIN32
        {"/HVDVD_TS/TWIN.evo", "/HVDVD_TS/TWIN.evo", ""},
        // Two names alike and neither exact: no guess.
        {"/HVDVD_TS/twin.EVO", nullptr, ""},
#endif
        {"/HVDVD_TS/FEATURE_3.EVO", nullptr, ""},
        // A file is no folder on the way.
        {"/ADV_OBJ/VPLST000.XPL/X", nullptr, ""},
        {"/NOWHERE/FEATURE_1.EVO", nullptr, ""},
    };
    for (const Lookup& lookup : lookups) {
        // The marker text makes a note that findOnDisc failed to set differ from every expected
        // one.
        std::string note = "unchanged";
        const std::optional<std::string> found = findOnDisc(*disc, lookup.path, &note);
        if (lookup.found == nullptr) {
            EXPECT_FALSE(found) << lookup.path;
            continue;
        }
        // Stops the test before the empty optional would be dereferenced below.
        ASSERT_TRUE(found) << lookup.path;
        EXPECT_EQ(*found, lookup.found);
        EXPECT_EQ(note, lookup.note) << lookup.path;
    }
}

TEST_F(DiscFolder, RefusesWhatIsNoDiscNamingIt)
{
    // This folder has HVDVD_TS but no ADV_OBJ, and half of the pair does not make a disc, whether
    // opened from above or from inside.
    fs::create_directories(dir_.path() / "other" / "HVDVD_TS");
    const std::string missing = dir_.file("missing");
    const std::string lone = dir_.file("other");
    const std::string loneFolder = dir_.file("other/HVDVD_TS");
    for (const std::string& location : {missing, lone, loneFolder}) {
        try {
            openDisc(location);
            // Records the failure and goes on, so the remaining locations are still tried.
            ADD_FAILURE() << location;
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find("\"" + location + "\""), std::string::npos)
                << error.what();
        }
    }
}

} // namespace
} // namespace korvald::test
