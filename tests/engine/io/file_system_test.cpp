/*
 * Checks the UTF-8 path helpers with folder and file names beyond ASCII. Names travel as UTF-8
 * strings and become std::filesystem paths through pathFromUtf8 or filesystemPath. The first test
 * follows one file from missing to present to removed.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/io/errors.h"
#include "engine/io/file_system.h"
#include "tests/support/temp_dir.h"

namespace korvald::test {
namespace {

// A folder name outside every single-byte code page, as a disc's title may give it.
const std::string kFolderName = "Fran\xC3\xA7" "ais \xE6\x98\xA0\xE7\x94\xBB";

// On Windows preferred_separator is a wide character; building a one-character string converts it.
std::string inside(const std::string& folder, const std::string& name)
{
    return folder + std::string(1, std::filesystem::path::preferred_separator) + name;
}

TEST(FileSystem, UnderstandsNamesBeyondAscii)
{
    TempDir dir;
    const std::string folder = dir.file(kFolderName);
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape before it.
    const std::string file = inside(folder, "\xC3\x9C" "bung.evo");
    EXPECT_EQ(pathKind(folder), PathKind::Missing);
    EXPECT_FALSE(nameTaken(folder));

    // Converted explicitly, since on Windows a path made from a plain narrow string is read in the
    // system's code page.
    std::filesystem::create_directory(pathFromUtf8(folder));
    dir.write(kFolderName + std::string(1, std::filesystem::path::preferred_separator) +
                  "\xC3\x9C" "bung.evo",
              std::string("12345"));
    EXPECT_EQ(pathKind(folder), PathKind::Folder);
    EXPECT_TRUE(nameTaken(folder));
    EXPECT_EQ(pathKind(file), PathKind::Other);
    EXPECT_EQ(fileSize(file), 5);
    EXPECT_EQ(utf8Path(filesystemPath(file)), file);

    removeFile(file);
    EXPECT_EQ(pathKind(file), PathKind::Missing);
    EXPECT_EQ(fileSize(file), std::nullopt);
    // A name that is gone already is no failure.
    EXPECT_NO_THROW(removeFile(file));
}

TEST(FileSystem, RemovingAFolderThatHoldsFilesNamesIt)
{
    TempDir dir;
    const std::string folder = dir.file(kFolderName);
    std::filesystem::create_directory(pathFromUtf8(folder));
    dir.write(kFolderName + std::string(1, std::filesystem::path::preferred_separator) + "x",
              std::string("x"));
    try {
        removeFile(folder);
        FAIL() << "a folder that holds a file was removed";
    } catch (const Error& error) {
        // Searching backwards from position 0 can match only at the start, so this compares the
        // prefix and leaves the system's own reason open.
        EXPECT_EQ(std::string(error.what()).rfind("Cannot delete file \"" + folder + "\": ", 0),
                  0u)
            << error.what();
    }
}

} // namespace
} // namespace korvald::test
