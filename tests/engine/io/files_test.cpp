/*
 * Exercises SourceFile, OutputFile and the path helpers on real files in a temporary folder.
 * SourceFile is read in two ways, by nextBlock and by read, which share one position and the size
 * taken at opening. OutputFile is checked by reading the finished file back, so each of those
 * tests first closes or destroys it. Content with known patterns makes misplaced or reordered
 * bytes visible. Tests that need /dev/full are left out on Windows.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/io/errors.h"
#include "engine/io/files.h"
#include "engine/io/paths.h"
#include "engine/stream/catalogue.h"
#include "tests/support/byte_matchers.h"
#include "tests/support/stream_builder.h"
#include "tests/support/temp_dir.h"

namespace korvald::test {
namespace {

// Lets a test compare a whole error text in one line. The fallback text stands for an action that
// threw nothing; exceptions other than Error go on to the framework.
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
    std::filesystem::create_directory(folder);
    // The object lives only inside the lambda, so an unexpected success also closes the file
    // again.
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
        // Writes through a second handle while source stays open; the end of the scope flushes the
        // bytes before the checks.
        std::ofstream grow(path, std::ios::binary | std::ios::app);
        grow << "more bytes after the opening";
    }
    EXPECT_EQ(source.size(), 100000);
    Bytes block(kBlockSize);
    // The request is smaller than the file, so it must be met in full: 65536 of 100000 bytes.
    EXPECT_EQ(source.read(block.data(), block.size()), kBlockSize);
    EXPECT_EQ(source.position(), 65536);
    EXPECT_EQ(block[65535], static_cast<std::uint8_t>(65535));
    EXPECT_EQ(source.size(), 100000);
}

TEST(SourceFile, FileCutShortAfterOpeningIsAnUnexpectedEnd)
{
    TempDir dir;
    const std::string path = dir.write("A.EVO", counting(100000));
    SourceFile source(path);
    // Cutting the file after the opening leaves source with a size of 100000 that the disk can no
    // longer supply.
    std::filesystem::resize_file(path, 0);
    Bytes block(kBlockSize);
    EXPECT_EQ(messageOf([&] { source.read(block.data(), block.size()); }),
              "Cannot read file \"" + path + "\": unexpected end of file");
}

// Bytes whose pattern does not repeat every 64 KiB or 1 MiB (251 is prime), so a block handed
// out from the wrong place in the file cannot compare equal.
Bytes numbered(std::size_t n)
{
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The second 64 KiB block starts with 25 and not 0, because 65536 = 261 * 251 + 25. A
        // block taken from the start by mistake would therefore differ at its first byte.
        bytes[i] = static_cast<std::uint8_t>(i % 251);
    }
    return bytes;
}

// Copies count bytes starting at from. The range must lie inside bytes, as nothing here checks it.
Bytes slice(const Bytes& bytes, std::int64_t from, std::size_t count)
{
    return Bytes(bytes.begin() + from, bytes.begin() + from + static_cast<std::int64_t>(count));
}

// A file size for the block test, with a name that becomes part of the test's own name.
struct BlockCase {
    const char* name;
    std::size_t size;
};

class SourceFileBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(SourceFileBlocks, HandsOutWholeBlocksInFileOrder)
{
    TempDir dir;
    const Bytes content = numbered(GetParam().size);
    SourceFile source(dir.write("A.EVO", content));
    // An empty file skips the loop, leaving just the checks at the end.
    while (source.position() < source.size()) {
        const std::int64_t at = source.position();
        // A full block, or what is left of the file: for the 100-byte case min(65536, 100) gives
        // 100, and the loop ends after one round.
        const std::size_t expected =
            std::min<std::size_t>(kBlockSize, content.size() - static_cast<std::size_t>(at));
        const std::span<const std::uint8_t> block = source.nextBlock(kBlockSize);
        ASSERT_EQ(block.size(), expected) << "block at " << at;
        // The bytes are copied out of the span before the next call to nextBlock, so the test does
        // not rely on the span outliving that call.
        ASSERT_THAT(Bytes(block.begin(), block.end()), SameBytes(slice(content, at, expected)))
            << "block at " << at;
        // The position counts bytes handed out, not bytes read ahead. Stopping here on a mismatch
        // also keeps the loop from running forever if the position fails to move.
        ASSERT_EQ(source.position(), at + static_cast<std::int64_t>(expected));
    }
    EXPECT_EQ(source.position(), static_cast<std::int64_t>(content.size()));
    // At the end of the file nextBlock gives an empty span and does not throw.
    EXPECT_TRUE(source.nextBlock(kBlockSize).empty());
}

// The sizes sit on and around the two boundaries, the block and the read-ahead, since a refill can
// go wrong there. The last argument supplies the test names, which the framework restricts to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SourceFileBlocks,
    ::testing::Values(BlockCase{"Empty", 0}, BlockCase{"ShorterThanABlock", 100},
                      BlockCase{"OneBlock", kBlockSize},
                      BlockCase{"ExactlyOneReadAhead", SourceFile::kReadAheadSize},
                      BlockCase{"PastTheReadAheadWithAShortTail",
                                SourceFile::kReadAheadSize + 3 * kBlockSize + 100},
                      BlockCase{"TwoReadAheadsAndOneByte", 2 * SourceFile::kReadAheadSize + 1}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

TEST(SourceFile, BlocksStopAtTheSizeTakenAtOpening)
{
    TempDir dir;
    // Ten bytes more than one block, so the second block must be exactly 10 bytes long although
    // the file has grown by then.
    const std::string path = dir.write("A.EVO", numbered(kBlockSize + 10));
    SourceFile source(path);
    {
        std::ofstream grow(path, std::ios::binary | std::ios::app);
        grow << "more bytes after the opening";
    }
    EXPECT_EQ(source.nextBlock(kBlockSize).size(), kBlockSize);
    EXPECT_EQ(source.nextBlock(kBlockSize).size(), 10u);
    EXPECT_EQ(source.position(), source.size());
}

TEST(SourceFile, FileCutShortGivesItsLastBytesThenAnUnexpectedEnd)
{
    // The first large read takes 1 MiB; the file then loses all but 1000 bytes of the rest.
    TempDir dir;
    const std::size_t cut = SourceFile::kReadAheadSize + 1000;
    const Bytes content = numbered(3 * SourceFile::kReadAheadSize);
    const std::string path = dir.write("A.EVO", content);
    SourceFile source(path);
    // Uses up exactly one read-ahead in whole blocks, so the next call has to go back to the disk,
    // where the file is by then shorter.
    for (std::size_t i = 0; i < SourceFile::kReadAheadSize / kBlockSize; ++i) {
        ASSERT_EQ(source.nextBlock(kBlockSize).size(), kBlockSize);
    }
    std::filesystem::resize_file(path, cut);
    // A short block is not an error in itself: the 1000 bytes that remain are handed out first.
    const std::span<const std::uint8_t> tail = source.nextBlock(kBlockSize);
    EXPECT_THAT(Bytes(tail.begin(), tail.end()),
                SameBytes(slice(content, SourceFile::kReadAheadSize, 1000)));
    EXPECT_EQ(source.position(), static_cast<std::int64_t>(cut));
    // The size from the opening is still three read-aheads, so finding no byte at all here is an
    // unexpected end.
    EXPECT_EQ(messageOf([&] { source.nextBlock(kBlockSize); }),
              "Cannot read file \"" + path + "\": unexpected end of file");
}

TEST(SourceFile, ReadAfterABlockContinuesAtThePosition)
{
    TempDir dir;
    const Bytes content = numbered(200000);
    SourceFile source(dir.write("A.EVO", content));
    // This call may already have fetched more than it hands out. The read below must still start
    // at byte 65536, right after the block, and end at 165536.
    source.nextBlock(kBlockSize);
    Bytes buffer(100000);
    ASSERT_EQ(source.read(buffer.data(), buffer.size()), buffer.size());
    EXPECT_THAT(buffer, SameBytes(slice(content, kBlockSize, buffer.size())));
    EXPECT_EQ(source.position(), static_cast<std::int64_t>(kBlockSize + 100000));
}

TEST(OutputFile, ReplacesAnExistingFile)
{
    TempDir dir;
    // The old file is longer than the new content, so old bytes left behind the first 10 would
    // show in the comparison.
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
        // Records each run in expected in the order in which it is written; the file must equal
        // that record at the end.
        const auto put = [&](const Bytes& run) {
            out.write(run.data(), run.size());
            expected += run;
        };
        for (int i = 0; i < 300; ++i)
            put(counting(2025, static_cast<std::uint8_t>(i)));
        // Whatever earlier runs left in the buffer has to reach the disk before this one, or the
        // order breaks.
        put(counting(OutputFile::kBufferSize + 3, 0x55));
        put(counting(7, 0x99));
        // Together with the 7 bytes before it this comes to exactly kBufferSize. The next single
        // byte tests the step past a full buffer.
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
        // The object is destroyed without a close, so the destructor is what must write the
        // buffered bytes.
        OutputFile out(path);
        const Bytes run = counting(1000);
        out.write(run.data(), run.size());
    }
    EXPECT_THAT(readFile(path), SameBytes(counting(1000)));
}

TEST(OutputFile, MissingFolderMessageNamesTheFile)
{
    TempDir dir;
    // The folder in this path is not created, and OutputFile must report that instead of making
    // it.
    const std::string path = dir.file("no-such-folder/FEATURE_1.DD.stream.00.mpa");
    EXPECT_EQ(messageOf([&] { OutputFile out(path); }),
              "Cannot create file \"" + path + "\": No such file or directory");
}

TEST(Files, OffsetsPastFourGibibytes)
{
    // Sparse, so the test writes only a few bytes. Every size and offset must survive 64 bits,
    // and a write at an offset must leave later writes appending where they were.
    constexpr std::int64_t kFar = (std::int64_t{1} << 32) + 7;
    TempDir dir;
    // An offset cut to 32 bits would turn kFar into 7, since 2^32 + 7 leaves 7. The write at kFar
    // would then land inside the first 10 bytes and the comparison of start would fail.
    SourceFile source(dir.sparse("big.EVO", kFar + 100));
    EXPECT_EQ(source.size(), kFar + 100);

    const std::string path = dir.file("big.out");
    OutputFile out(path);
    const Bytes head = counting(10);
    const Bytes far = filled(4, 0xAB);
    const Bytes tail = filled(3, 0xCD);
    out.write(head.data(), head.size());
    // Must not move the place where write appends: head takes bytes 0 to 9 and tail has to follow
    // at 10 to 12.
    out.writeAt(kFar, far.data(), far.size());
    out.write(tail.data(), tail.size());
    out.close();

    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(pathFromUtf8(path))), kFar + 4);
    std::ifstream in(pathFromUtf8(path), std::ios::binary);
    // 13 is the 10 bytes of head plus the 3 of tail. Between them and kFar lies a gap that was
    // never written.
    Bytes start(13);
    in.read(reinterpret_cast<char*>(start.data()), 13);
    EXPECT_THAT(start, SameBytes(head + tail));
    in.seekg(kFar);
    Bytes end(4);
    in.read(reinterpret_cast<char*>(end.data()), 4);
    EXPECT_THAT(end, SameBytes(far));
}

#ifndef _WIN32
TEST(OutputFile, FullDiskIsReportedAtClose)
{
    OutputFile out("/dev/full");
    const Bytes run = counting(100);
    // 100 bytes fit in the buffer, so this write succeeds and the error can come up only when
    // close empties it.
    out.write(run.data(), run.size());
    EXPECT_EQ(messageOf([&] { out.close(); }),
              "Cannot write file \"/dev/full\": No space left on device");
    // A failed close still leaves the file closed.
    EXPECT_FALSE(out.isOpen());
}

TEST(OutputFile, FullDiskIsReportedAtTheWriteThatFillsTheBuffer)
{
    OutputFile out("/dev/full");
    // One run is just over half the buffer, so the first is held and the second no longer fits
    // beside it.
    const Bytes run = counting(OutputFile::kBufferSize / 2 + 1);
    out.write(run.data(), run.size());
    EXPECT_EQ(messageOf([&] { out.write(run.data(), run.size()); }),
              "Cannot write file \"/dev/full\": No space left on device");
    // After the failed write the bytes still cannot reach the disk; this close must swallow that
    // error, as a throw would fail the test.
    out.closeQuietly();
    EXPECT_FALSE(out.isOpen());
}

// The buffer grows from kFirstBufferSize as bytes come, but the disk still sees nothing until
// kBufferSize bytes are held: /dev/full fails only at the write that goes past them.
TEST(OutputFile, GrowingBufferStillWritesInRunsOfTheBufferSize)
{
    OutputFile out("/dev/full");
    const Bytes run = counting(1000);
    std::size_t held = 0;
    // Writes whole runs while the next one still fits, so held stays at or below kBufferSize.
    for (; held + run.size() <= OutputFile::kBufferSize; held += run.size()) {
        out.write(run.data(), run.size());
    }
    // Fills the buffer to the last byte. With a buffer of 65536 bytes, for example, the loop would
    // stop at 65000 and rest would be 536 bytes.
    const Bytes rest = counting(OutputFile::kBufferSize - held);
    out.write(rest.data(), rest.size());
    // One byte past a full buffer is enough to force the first write to the device, and so the
    // error.
    EXPECT_EQ(messageOf([&] { out.write(run.data(), 1); }),
              "Cannot write file \"/dev/full\": No space left on device");
    out.closeQuietly();
}
#endif

TEST(Files, ExistsOnlyForFiles)
{
    TempDir dir;
    const std::string file = dir.write("FEATURE_2.EVO", Bytes{});
    // The folder carries a video file's name, so the answer must come from the kind of entry and
    // not from the name.
    std::filesystem::create_directory(dir.file("FEATURE_3.EVO"));
    EXPECT_TRUE(fileExists(file));
    EXPECT_FALSE(fileExists(dir.file("FEATURE_3.EVO")));
    EXPECT_FALSE(fileExists(dir.file("FEATURE_4.EVO")));
}

// Windows opens a name in any case and nameOnDisk gives the folder's own spelling of it; on POSIX
// a name in another case is another file, and every name stays as given.
TEST(Files, NameOnDiskIsTheFolderSpellingWhereNamesIgnoreCase)
{
    TempDir dir;
    dir.write("FEATURE_2.EVO", Bytes{});
    // A name as asked for and the spelling expected on Windows. The feature_3.evo row has no file
    // behind it, so it comes back as given there too.
    struct Row {
        const char* given;
        const char* onWindows;
    };
    for (const Row& row :
         {Row{"FEATURE_2.EVO", "FEATURE_2.EVO"}, Row{"feature_2.evo", "FEATURE_2.EVO"},
          Row{"Feature_2.Evo", "FEATURE_2.EVO"}, Row{"feature_3.evo", "feature_3.evo"},
          Row{"", ""}}) {
        const std::string given = dir.file(row.given);
#ifdef _WIN32
        EXPECT_EQ(nameOnDisk(given), dir.file(row.onWindows)) << row.given;
#else
        EXPECT_EQ(nameOnDisk(given), given) << row.given;
#endif
    }
}

TEST(Files, AbsolutePathFollowsTheWorkingFolderAndLeavesOutDotFolders)
{
    // The expected paths append names directly, so workingFolder has to end with a separator.
    const std::string here = workingFolder();
    const std::string s(1, kPathSeparator);
    struct Row {
        std::string given;
        std::string absolute;
    };
    // Single dots and doubled separators drop out, but on POSIX a .. stays. If /m/link is a
    // symbolic link to a folder elsewhere, /m/link/.. is the parent of that folder and not /m, so
    // shortening the text could name another file.
    const Row rows[] = {
        {"FEATURE_1.EVO", here + "FEATURE_1.EVO"},
        {"." + s + "FEATURE_1.EVO", here + "FEATURE_1.EVO"},
        {"HVDVD_TS" + s + "." + s + "A_1.EVO", here + "HVDVD_TS" + s + "A_1.EVO"},
#ifdef _WIN32
        {"D:\\m\\.\\HVDVD_TS\\A_1.EVO", "D:\\m\\HVDVD_TS\\A_1.EVO"},
        {"D:/m/HVDVD_TS/A_1.EVO", "D:\\m\\HVDVD_TS\\A_1.EVO"},
#else
        {"/m/./HVDVD_TS//A_1.EVO", "/m/HVDVD_TS/A_1.EVO"},
        {"/m/link/../HVDVD_TS/A_1.EVO", "/m/link/../HVDVD_TS/A_1.EVO"},
        {"/", "/"},
#endif
    };
    for (const Row& row : rows) {
        EXPECT_EQ(absolutePath(row.given), row.absolute) << row.given;
    }
}

} // namespace
} // namespace korvald::test
