/*
 * Runs SourceFile, OutputFile and fileExists against real files in a temporary folder and compares
 * exact bytes and error texts. Failing calls go through messageOf, which turns a thrown Error into
 * its message. Writing tests close or destroy the OutputFile before they read the file back,
 * because its bytes may still sit in the buffer until then. The full-disk tests use /dev/full, a
 * Linux device that opens normally and refuses written data.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/catalogue.h"
#include "engine/errors.h"
#include "engine/files.h"
#include "tests/support/byte_matchers.h"
#include "tests/support/stream_builder.h"
#include "tests/support/temp_dir.h"

namespace korvald::test {
namespace {

// Returns a fixed text when nothing is thrown, so a missing error shows up as a text mismatch. An
// exception of another type passes through and fails the test in the framework.
std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(SourceFile, FolderDoesNotOpen)
{
    TempDir dir;
    const std::string folder = dir.file("FOLDER.EVO");
    // Linux lets a folder be opened for reading and fails only the read, so the constructor has to
    // notice the folder by itself.
    std::filesystem::create_directory(folder);
    EXPECT_EQ(messageOf([&] { SourceFile source(folder); }),
              "Cannot open file \"" + folder + "\": Is a directory");
}

TEST(SourceFile, MissingFileMessageNamesTheFile)
{
    TempDir dir;
    const std::string missing = dir.file("FEATURE_9.EVO");
    EXPECT_EQ(messageOf([&] { SourceFile source(missing); }),
              "Cannot open file \"" + missing + "\": No such file or directory");
}

TEST(SourceFile, KeepsTheSizeTakenAtOpening)
{
    TempDir dir;
    const std::string path = dir.write("A.EVO", counting(100000));
    SourceFile source(path);
    {
        // The inner scope closes the stream, which puts the added bytes on disk before the size is
        // checked again.
        std::ofstream grow(path, std::ios::binary | std::ios::app);
        grow << "more bytes after the opening";
    }
    EXPECT_EQ(source.size(), 100000);
    Bytes block(kBlockSize);
    EXPECT_EQ(source.read(block.data(), block.size()), kBlockSize);
    EXPECT_EQ(source.position(), 65536);
    // The expected value wraps at 256: 65535 becomes 255, the last byte of the 256th round of
    // counting.
    EXPECT_EQ(block[65535], static_cast<std::uint8_t>(65535));
    EXPECT_EQ(source.size(), 100000);
}

TEST(SourceFile, FileCutShortAfterOpeningIsAnUnexpectedEnd)
{
    TempDir dir;
    const std::string path = dir.write("A.EVO", counting(100000));
    SourceFile source(path);
    // The source still holds the size 100000 from its opening, so a read that finds nothing is an
    // error and not a normal end.
    std::filesystem::resize_file(path, 0);
    Bytes block(kBlockSize);
    EXPECT_EQ(messageOf([&] { source.read(block.data(), block.size()); }),
              "Cannot read file \"" + path + "\": unexpected end of file");
}

TEST(OutputFile, ReplacesAnExistingFile)
{
    TempDir dir;
    const std::string path = dir.write("out.mpa", filled(5000, 0x77));
    OutputFile out(path);
    const Bytes fresh = counting(10);
    out.write(fresh.data(), fresh.size());
    out.close();
    EXPECT_THAT(readFile(path), SameBytes(fresh));
}

TEST(OutputFile, KeepsTheOrderOfSmallAndLargeWrites)
{
    // Small runs fill the buffer, a run larger than the buffer bypasses it, small runs follow.
    TempDir dir;
    const std::string path = dir.file("out.mpv");
    Bytes expected;
    {
        OutputFile out(path);
        const auto put = [&](const Bytes& run) {
            out.write(run.data(), run.size());
            expected += run;
        };
        // 300 runs of 2025 bytes make 607500 bytes. The start value wraps at 256, yet neighbouring
        // runs differ, so two swapped neighbours would show.
        for (int i = 0; i < 300; ++i)
            put(counting(2025, static_cast<std::uint8_t>(i)));
        put(counting(OutputFile::kBufferSize + 3, 0x55));
        put(counting(7, 0x99));
        // With the 7 bytes before it this run makes exactly kBufferSize, and the single byte after
        // it goes one past that.
        put(counting(OutputFile::kBufferSize - 7, 0x11));
        put(counting(1, 0x22));
        out.close();
    }
    EXPECT_THAT(readFile(path), SameBytes(expected));
}

TEST(OutputFile, DestructorWritesWhatIsBuffered)
{
    TempDir dir;
    const std::string path = dir.file("out.mpa");
    {
        // No close here: leaving the scope has to bring the 1000 bytes to disk.
        OutputFile out(path);
        const Bytes run = counting(1000);
        out.write(run.data(), run.size());
    }
    EXPECT_THAT(readFile(path), SameBytes(counting(1000)));
}

TEST(OutputFile, MissingFolderMessageNamesTheFile)
{
    TempDir dir;
    const std::string path = dir.file("no-such-folder/FEATURE_1.DD.stream.00.mpa");
    EXPECT_EQ(messageOf([&] { OutputFile out(path); }),
              "Cannot create file \"" + path + "\": No such file or directory");
}

TEST(OutputFile, FullDiskIsReportedAtClose)
{
    OutputFile out("/dev/full");
    const Bytes run = counting(100);
    out.write(run.data(), run.size());
    EXPECT_EQ(messageOf([&] { out.close(); }),
              "Cannot write file \"/dev/full\": No space left on device");
    EXPECT_FALSE(out.isOpen());
}

TEST(OutputFile, FullDiskIsReportedAtTheWriteThatFillsTheBuffer)
{
    OutputFile out("/dev/full");
    // Two such runs exceed kBufferSize whether it is even or odd, while the first alone fits and
    // must not fail.
    const Bytes run = counting(OutputFile::kBufferSize / 2 + 1);
    out.write(run.data(), run.size());
    EXPECT_EQ(messageOf([&] { out.write(run.data(), run.size()); }),
              "Cannot write file \"/dev/full\": No space left on device");
    out.closeQuietly();
    EXPECT_FALSE(out.isOpen());
}

TEST(Files, ExistsOnlyForFiles)
{
    TempDir dir;
    const std::string file = dir.write("FEATURE_2.EVO", Bytes{});
    std::filesystem::create_directory(dir.file("FEATURE_3.EVO"));
    EXPECT_TRUE(fileExists(file));
    EXPECT_FALSE(fileExists(dir.file("FEATURE_3.EVO")));
    EXPECT_FALSE(fileExists(dir.file("FEATURE_4.EVO")));
}

} // namespace
} // namespace korvald::test
