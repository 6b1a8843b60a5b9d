/*
 * Checks OutputFolder, which creates, inspects, renames and removes files by name inside one
 * folder. The tests follow the life of an output: create it under a .part name, write and close
 * it, then rename it to its final name with or without replacing what is there. Existing entries
 * of several kinds (file, folder, link, FIFO) are put in the way to show what each call does with
 * them. Results are mostly checked through std::filesystem or by reading the file back, not just
 * through the class itself.
 */
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/io/errors.h"
#include "engine/io/files.h"
#include "engine/io/output_folder.h"
#include "engine/io/paths.h"
#include "tests/support/byte_matchers.h"
#include "tests/support/stream_builder.h"
#include "tests/support/temp_dir.h"

namespace korvald::test {
namespace {

namespace fs = std::filesystem;

// Gives the text of the Error that action throws, or a fixed text when it returns normally, so
// both outcomes can be compared with an expected message.
std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

// Takes the file by value, so the caller gives up ownership and nothing can be written afterwards.
// The explicit close lets a late write error reach the test as an exception.
void writeAndClose(OutputFile file, const Bytes& bytes)
{
    file.write(bytes.data(), bytes.size());
    file.close();
}

// A name with letters outside Latin-1 (Cyrillic, Japanese, an emoji past the basic plane), as a
// playlist may give them: Windows takes it only through the wide calls.
const std::string kWideName = "FEATURE_1.\xD0\x9A\xD0\xBE\xD0\xBC\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82 "
                              "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAC.sup";

TEST(OutputFolder, PathsShowTheFolderAsGiven)
{
    TempDir dir;
    const std::string given = utf8FromPath(dir.path());
    OutputFolder folder(given);
    EXPECT_EQ(folder.display(), given);
    EXPECT_EQ(folder.pathOf("A.mpa"), given + kPathSeparator + "A.mpa");
    // A separator already present must not be doubled, so both spellings give the same path.
    OutputFolder withSeparator(given + kPathSeparator);
    EXPECT_EQ(withSeparator.pathOf("A.mpa"), given + kPathSeparator + "A.mpa");
}

TEST(OutputFolder, NoFolderGivenIsTheWorkingFolder)
{
    OutputFolder folder("");
    EXPECT_EQ(folder.display(), workingFolder());
    EXPECT_EQ(folder.pathOf("A.mpa"), "A.mpa");
}

TEST(OutputFolder, MissingFolderCannotBeWrittenInto)
{
    TempDir dir;
    const std::string missing = dir.file("missing");
    // The constructor itself checks the folder, so a bad one is reported before any file is
    // created.
    EXPECT_EQ(messageOf([&] { OutputFolder folder(missing); }),
              "Cannot write into folder \"" + missing + "\": No such file or directory");
}

TEST(OutputFolder, FileIsNoFolder)
{
    TempDir dir;
    const std::string file = dir.write("A.EVO", Bytes{});
    EXPECT_EQ(messageOf([&] { OutputFolder folder(file); }),
              "Cannot write into folder \"" + file + "\": Not a directory");
}

TEST(OutputFolder, TellsWhatLiesUnderAName)
{
    TempDir dir;
    dir.write("A.mpa", counting(10));
    fs::create_directory(dir.path() / "sub");
    OutputFolder folder(utf8FromPath(dir.path()));
    EXPECT_EQ(folder.kindOf("A.mpa"), OutputFolder::Kind::File);
    EXPECT_EQ(folder.kindOf("sub"), OutputFolder::Kind::Folder);
    EXPECT_EQ(folder.kindOf("B.mpa"), OutputFolder::Kind::None);
    EXPECT_TRUE(folder.exists("A.mpa"));
    EXPECT_FALSE(folder.exists("B.mpa"));
    // Two empty results would also compare equal, so the next check makes sure that there is an
    // identity at all.
    EXPECT_EQ(folder.identity("A.mpa"), fileIdentity(dir.file("A.mpa")));
    EXPECT_TRUE(folder.identity("A.mpa").has_value());
    EXPECT_FALSE(folder.identity("sub").has_value());
    EXPECT_FALSE(folder.identity("B.mpa").has_value());
}

TEST(OutputFolder, CreatedFileHoldsWhatWasWritten)
{
    TempDir dir;
    OutputFolder folder(utf8FromPath(dir.path()));
    OutputFile file = folder.create("A.mpa.part");
    EXPECT_EQ(file.path(), dir.file("A.mpa.part"));
    // The file is moved into the helper, which closes it before the content is read back.
    writeAndClose(std::move(file), counting(5000));
    EXPECT_THAT(readFile(dir.file("A.mpa.part")), SameBytes(counting(5000)));
}

TEST(OutputFolder, NamesOutsideLatinOneArriveIntact)
{
    TempDir dir;
    OutputFolder folder(utf8FromPath(dir.path()));
    writeAndClose(folder.create(kWideName + ".part"), counting(100));
    EXPECT_EQ(folder.kindOf(kWideName + ".part"), OutputFolder::Kind::File);
    // The checks below look for the final name, so the test stops here if the rename did not
    // happen.
    ASSERT_TRUE(folder.renameWithoutReplacing(kWideName + ".part", kWideName));
    EXPECT_TRUE(fs::is_regular_file(dir.path() / pathFromUtf8(kWideName)));
    EXPECT_THAT(readFile(dir.file(kWideName)), SameBytes(counting(100)));
    bool listed = false;
    // Reads the names back from the system. A name garbled the same way on writing and on looking
    // up would still be found by a lookup, but not in this listing.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
        listed = listed || utf8FromPath(entry.path().filename()) == kWideName;
    }
    EXPECT_TRUE(listed) << "the name the system lists is not the one given";
}

// One kind of entry that already occupies the name.
struct TakenRow {
    const char* name;
    bool folder; // a folder lies under the name, else a file
};
// Without it the framework prints the row's bytes, padding never set included, in every process
// of this program as it registers the tests.
void PrintTo(const TakenRow& row, std::ostream* os)
{
    *os << row.name;
}

// Runs the same test once with a file and once with a folder under the name.
class OutputFolderTakenName : public ::testing::TestWithParam<TakenRow> {};

TEST_P(OutputFolderTakenName, CreateNeitherOpensNorEmptiesIt)
{
    TempDir dir;
    if (GetParam().folder) {
        fs::create_directory(dir.path() / "A.mpa.part");
    } else {
        dir.write("A.mpa.part", counting(10));
    }
    OutputFolder folder(utf8FromPath(dir.path()));
    // Both kinds give the same message, which means that create insists on making a new entry.
    EXPECT_EQ(messageOf([&] { folder.create("A.mpa.part"); }),
              "Cannot create file \"" + dir.file("A.mpa.part") + "\": File exists");
    // Only the file has content to compare; its 10 bytes must have survived the attempt.
    if (!GetParam().folder) {
        EXPECT_THAT(readFile(dir.file("A.mpa.part")), SameBytes(counting(10)));
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, OutputFolderTakenName,
                         ::testing::Values(TakenRow{"File", false}, TakenRow{"Folder", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputFolder, CreatedFileIsLockedUntilItCloses)
{
    TempDir dir;
    // An unlocked leftover, to tell a file that is still being written from one that merely
    // exists.
    dir.write("stale.part", counting(10));
    OutputFolder folder(utf8FromPath(dir.path()));
    OutputFile file = folder.create("A.mpa.part");
    const Bytes run = counting(100);
    file.write(run.data(), run.size());
    // A second look, as another run takes it, through a folder opened anew.
    OutputFolder other(utf8FromPath(dir.path()));
    // Both folder objects live in one process, so the lock must belong to the open file. A lock
    // that counts per process would not show up here.
    EXPECT_TRUE(other.lockedByAnother("A.mpa.part"));
    EXPECT_FALSE(other.lockedByAnother("stale.part"));
    EXPECT_FALSE(other.lockedByAnother("missing.part"));
    file.close();
    // Closing releases the lock although the file stays in place.
    EXPECT_FALSE(other.lockedByAnother("A.mpa.part"));
    // Probing for the lock must not have changed the content.
    EXPECT_THAT(readFile(dir.file("A.mpa.part")), SameBytes(run));
}

TEST(OutputFolder, RenameWithoutReplacingKeepsAnExistingFile)
{
    TempDir dir;
    dir.write("A.mpa.part", counting(10));
    dir.write("A.mpa", filled(3, 0x77));
    OutputFolder folder(utf8FromPath(dir.path()));
    // A taken name is an ordinary answer, false, and not an error. Both files keep their bytes, so
    // the caller can try another name, as happens below.
    EXPECT_FALSE(folder.renameWithoutReplacing("A.mpa.part", "A.mpa"));
    EXPECT_THAT(readFile(dir.file("A.mpa")), SameBytes(filled(3, 0x77)));
    EXPECT_THAT(readFile(dir.file("A.mpa.part")), SameBytes(counting(10)));

    EXPECT_TRUE(folder.renameWithoutReplacing("A.mpa.part", "B.mpa"));
    EXPECT_FALSE(folder.exists("A.mpa.part"));
    EXPECT_THAT(readFile(dir.file("B.mpa")), SameBytes(counting(10)));
}

TEST(OutputFolder, RenameReplacingTakesTheName)
{
    TempDir dir;
    dir.write("A.mpa.part", counting(10));
    dir.write("A.mpa", filled(3, 0x77));
    OutputFolder folder(utf8FromPath(dir.path()));
    // The old 3 bytes under A.mpa give way to the 10 bytes of the .part file, whose own name is
    // gone afterwards.
    folder.renameReplacing("A.mpa.part", "A.mpa");
    EXPECT_FALSE(folder.exists("A.mpa.part"));
    EXPECT_THAT(readFile(dir.file("A.mpa")), SameBytes(counting(10)));
}

TEST(OutputFolder, RenameOfAMissingFileNamesIt)
{
    TempDir dir;
    OutputFolder folder(utf8FromPath(dir.path()));
    // A missing source throws, unlike a taken target, which returns false. The message names the
    // source and not the target.
    EXPECT_EQ(messageOf([&] { folder.renameWithoutReplacing("A.mpa.part", "A.mpa"); }),
              "Cannot rename file \"" + dir.file("A.mpa.part") + "\": No such file or directory");
}

TEST(OutputFolder, RemoveTakesAFileAndIgnoresAMissingOne)
{
    TempDir dir;
    dir.write("A.mpa.part", counting(10));
    OutputFolder folder(utf8FromPath(dir.path()));
    folder.remove("A.mpa.part");
    EXPECT_FALSE(fs::exists(dir.path() / "A.mpa.part"));
    // The second removal finds nothing and counts as done, so cleaning up twice does no harm.
    EXPECT_NO_THROW(folder.remove("A.mpa.part"));
    folder.removeQuietly("A.mpa.part");
}

#ifndef _WIN32
// A FIFO under a name is neither a file nor a link: nothing may ever replace it.
TEST(OutputFolder, FifoUnderANameIsSpecial)
{
    TempDir dir;
    // The test stops if the FIFO cannot be made, because the checks below would then look at a
    // missing name.
    ASSERT_EQ(::mkfifo((dir.path() / "A.mpa").c_str(), 0600), 0);
    OutputFolder folder(utf8FromPath(dir.path()));
    EXPECT_EQ(folder.kindOf("A.mpa"), OutputFolder::Kind::Special);
    EXPECT_FALSE(folder.identity("A.mpa").has_value());
    // Opening a FIFO for reading normally waits for a writer. None ever comes here, so the call
    // has to answer without such an open or the test would hang.
    EXPECT_FALSE(folder.lockedByAnother("A.mpa"));
}
#endif

#ifndef _WIN32
// A link is never followed, whether it leads to a file or nowhere.
TEST(OutputFolder, LinkUnderANameIsNeitherFollowedNorReplaced)
{
    TempDir dir;
    const std::string target = dir.write("target.mpa", counting(10));
    fs::create_symlink(target, dir.path() / "A.mpa.part");
    // This link has no target. A create that followed it would make the file nowhere, which the
    // check further down rules out.
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "B.mpa.part");
    OutputFolder folder(utf8FromPath(dir.path()));
    EXPECT_EQ(folder.kindOf("A.mpa.part"), OutputFolder::Kind::Other);
    EXPECT_EQ(folder.kindOf("B.mpa.part"), OutputFolder::Kind::Other);
    // The link points at a regular file that has an identity, but the name itself is a link and so
    // reports none.
    EXPECT_FALSE(folder.identity("A.mpa.part").has_value());
    EXPECT_EQ(messageOf([&] { folder.create("A.mpa.part"); }),
              "Cannot create file \"" + dir.file("A.mpa.part") + "\": File exists");
    EXPECT_EQ(messageOf([&] { folder.create("B.mpa.part"); }),
              "Cannot create file \"" + dir.file("B.mpa.part") + "\": File exists");
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
    // Removal takes the link itself; the target must still hold its 10 bytes.
    folder.remove("A.mpa.part");
    EXPECT_FALSE(fs::is_symlink(dir.path() / "A.mpa.part"));
    EXPECT_THAT(readFile(target), SameBytes(counting(10)));
}
#endif

} // namespace
} // namespace korvald::test
