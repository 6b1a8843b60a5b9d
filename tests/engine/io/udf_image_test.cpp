/*
 * Checks the reading of files inside UDF disc images, from the handling of names up to whole
 * images. The first groups need no image: they decode names, split paths of the form "image:/path"
 * and look names up in a disc held in memory. The tests after them work on an image made with
 * outside tools from a table of files, and the same table gives the bytes and sizes to compare
 * with. Where the tools are missing, those tests skip themselves. Damaged images are changed
 * copies in a folder of the test's own, so the shared image stays as it was built.
 */
#include "engine/io/udf_image.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/io/disc.h"
#include "engine/io/errors.h"
#include "engine/io/files.h"
#include "engine/io/paths.h"
#include "tests/support/stream_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/udf_image.h"

namespace korvald {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::TempDir;
using testing::ElementsAre;

struct Mutf8Case {
    const char* name;
    std::string in;
    std::string out;
};

class Mutf8Test : public testing::TestWithParam<Mutf8Case> {};

TEST_P(Mutf8Test, GivesUtf8)
{
    EXPECT_EQ(utf8FromMutf8(GetParam().in), GetParam().out);
}

// The pair ED A0 BD, ED B8 80 holds the halves D83D and DE00, which join to 10000 + (3D << 10) +
// 200 = 1F600 (all hex), in UTF-8 F0 9F 98 80. Half a pair or a cut sequence passes through
// unchanged. The "B" stands in a literal of its own because "\x80B" would be read as one hex
// escape, and "A\0B" needs its length because the string would otherwise end at the null.
INSTANTIATE_TEST_SUITE_P(
    Names, Mutf8Test,
    testing::Values(Mutf8Case{"Ascii", "HVDVD_TS", "HVDVD_TS"},
                    Mutf8Case{"NulAsTwoBytes",
                              std::string("A\xC0\x80"
                                          "B"),
                              std::string("A\0B", 3)},
                    Mutf8Case{"BmpCharacterStays", "\xE2\x82\xAC", "\xE2\x82\xAC"},
                    Mutf8Case{"SurrogatePairBecomesOneCharacter", "\xED\xA0\xBD\xED\xB8\x80x",
                              "\xF0\x9F\x98\x80x"},
                    Mutf8Case{"LoneHighHalfStays", "\xED\xA0\xBDx", "\xED\xA0\xBDx"},
                    Mutf8Case{"LeadByteAtTheEndStays", "A\xC0", "A\xC0"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ImagePathCase {
    const char* name;
    std::string path; // under the test folder, which holds the file disc.iso, the folder dir,
                      // the file a and the file x in the folder a:
    std::optional<ImagePath> expected;
};

class ImagePathTest : public testing::TestWithParam<ImagePathCase> {};

TEST_P(ImagePathTest, SplitsOnlyAtARegularFile)
{
    TempDir dir;
    dir.write("disc.iso", Bytes{1});
    dir.write("a", Bytes{1});
    fs::create_directories(dir.path() / "dir");
    // With the file "a" and this folder, "a:/x" can be read in two ways: as the file x in the
    // folder "a:", or as /x inside an image "a". The path that exists has to win.
    fs::create_directories(dir.path() / "a:");
    dir.write("a:/x", Bytes{1});
    const std::string root = dir.path().string() + "/";
    const std::optional<ImagePath> got = imagePathOf(root + GetParam().path);
    // An assert, so that below both sides are known to hold a value when one does.
    ASSERT_EQ(got.has_value(), GetParam().expected.has_value());
    if (got) {
        EXPECT_EQ(got->image, root + GetParam().expected->image);
        EXPECT_EQ(got->inside, GetParam().expected->inside);
    }
}

// A split needs a regular file before the colon and a slash right after it. In "disc.iso:/A:/B"
// the first colon splits, and the second stays in the inner path.
INSTANTIATE_TEST_SUITE_P(
    Paths, ImagePathTest,
    testing::Values(ImagePathCase{"FileInImage", "disc.iso:/HVDVD_TS/FEATURE_1.EVO",
                                  ImagePath{"disc.iso", "/HVDVD_TS/FEATURE_1.EVO"}},
                    ImagePathCase{"RootOfImage", "disc.iso:/", ImagePath{"disc.iso", "/"}},
                    ImagePathCase{"LaterColonsBelongToTheDiscPath", "disc.iso:/A:/B",
                                  ImagePath{"disc.iso", "/A:/B"}},
                    ImagePathCase{"NoSlashAfterTheColon", "disc.iso:HVDVD_TS", std::nullopt},
                    ImagePathCase{"FolderIsNoImage", "dir:/HVDVD_TS", std::nullopt},
                    ImagePathCase{"MissingImage", "missing.iso:/HVDVD_TS", std::nullopt},
                    ImagePathCase{"ExistingPathWins", "a:/x", std::nullopt},
                    ImagePathCase{"PlainPath", "disc.iso", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A disc held in memory: each folder's entries by path.
class MemoryDisc : public Disc {
public:
    explicit MemoryDisc(std::map<std::string, std::vector<DiscEntry>> folders)
        : folders_(std::move(folders))
    {}
    std::string label() const override { return "MEMORY"; }
    // Keys are full paths in their exact case, so list("/adv_obj") throws although "/ADV_OBJ" is
    // there. A lookup that goes down through a folder found in another case must go on with the
    // folder's real name.
    std::vector<DiscEntry> list(const std::string& path) const override
    {
        const auto found = folders_.find(path);
        if (found == folders_.end()) {
            throw Error("no folder " + path);
        }
        return found->second;
    }
    std::string sourcePath(const std::string& path) const override { return path; }

private:
    std::map<std::string, std::vector<DiscEntry>> folders_;
};

// An empty "found" means that the lookup gives no path; the note is then not compared.
struct FindCase {
    const char* name;
    std::string path;
    std::optional<std::string> found;
    std::string note;
};

class FindOnDiscTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindOnDiscTest, TakesTheExactNameElseTheOneAlike)
{
    // FEATURE_1 is there in two cases, so each exact name must win over the other. For
    // feature_3.evo neither of the two entries is exact, so there is no answer. Both "Twice" and
    // "TWICE" hold an X, which makes the folder, not the file, the part that is in doubt.
    const MemoryDisc disc({
        {"/",
         {{"ADV_OBJ", true, 0}, {"HVDVD_TS", true, 0}, {"Twice", true, 0}, {"TWICE", true, 0}}},
        {"/HVDVD_TS",
         {{"FEATURE_1.EVO", false, 10},
          {"feature_1.evo", false, 20},
          {"FEATURE_2.EVO", false, 30},
          {"Feature_3.EVO", false, 1},
          {"FEATURE_3.evo", false, 2}}},
        {"/ADV_OBJ", {{"VPLST000.XPL", false, 5}}},
        {"/Twice", {{"X", false, 1}}},
        {"/TWICE", {{"X", false, 1}}},
    });
    // Starts as text that no row expects, so an exact match passes only if the lookup empties the
    // note.
    std::string note = "untouched";
    EXPECT_EQ(findOnDisc(disc, GetParam().path, &note), GetParam().found);
    if (GetParam().found) {
        EXPECT_EQ(note, GetParam().note);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, FindOnDiscTest,
    testing::Values(FindCase{"Exact", "/HVDVD_TS/FEATURE_2.EVO", "/HVDVD_TS/FEATURE_2.EVO", ""},
                    FindCase{"ExactBeatsAlike", "/HVDVD_TS/feature_1.evo",
                             "/HVDVD_TS/feature_1.evo", ""},
                    FindCase{"OneAlike", "/adv_obj/vplst000.xpl", "/ADV_OBJ/VPLST000.XPL",
                             "/ADV_OBJ/VPLST000.XPL is taken for /adv_obj/vplst000.xpl (the same "
                             "name in another case)"},
                    FindCase{"TwoAlike", "/HVDVD_TS/feature_3.evo", std::nullopt, ""},
                    FindCase{"TwoAlikeFolders", "/twice/X", std::nullopt, ""},
                    FindCase{"Missing", "/HVDVD_TS/FEATURE_9.EVO", std::nullopt, ""},
                    FindCase{"FileUsedAsFolder", "/ADV_OBJ/VPLST000.XPL/X", std::nullopt, ""},
                    FindCase{"Folder", "/HVDVD_TS", "/HVDVD_TS", ""},
                    FindCase{"Root", "/", "/", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// An EVO as a disc holds it: `packs` packs of video and Dolby Digital, their payload counting
// from `seed`.
Bytes evoOfPacks(int packs, int seed = 0)
{
    // Even packs are video and odd ones audio. The payload's start value is cut to a byte: pack
    // 300 with seed 0 starts at 300 - 256 = 44. The same arguments have to give the same bytes on
    // each call, since a later case builds the feature again to find it in the image.
    test::StreamBuilder b;
    for (int i = 0; i < packs; ++i) {
        if (i % 2 == 0) {
            b.pack().pes(test::Pes(test::kMpeg2Id).pts(90000 + i * 1501),
                         test::counting(2000, static_cast<std::uint8_t>(i + seed)));
        } else {
            b.pack().audio(test::Pes(test::kPrivate1Id).pts(90000 + i * 1501), test::dd(0),
                           test::counting(1500, static_cast<std::uint8_t>(i + seed)));
        }
    }
    return b.bytes();
}

// One image for the suite: ADV_OBJ/VPLST000.XPL (small enough to live in its file entry),
// HVDVD_TS/FEATURE_1.EVO (about 3 MB, not a whole number of blocks) and FEATURE_2.EVO.
class UdfImageTest : public testing::Test {
protected:
    // Runs once for each suite that uses it: for UdfImageTest and again for UdfBadImageTest, which
    // inherits it. Each of the two suites therefore builds its own image.
    static void SetUpTestSuite()
    {
        std::string why;
        // Returning here leaves the pointers null. That holds because SetUp skips each test before
        // its body can use them, and deleting null at the end does nothing.
        if (!test::haveUdfTools(why)) {
            skip_ = why;
            return;
        }
        dir_ = new TempDir;
        fs::create_directories(dir_->path() / "disc/ADV_OBJ");
        fs::create_directories(dir_->path() / "disc/HVDVD_TS");
        files_ = new std::map<std::string, Bytes>{
            {"/ADV_OBJ/VPLST000.XPL",
             test::Bytes{'<', 'P', 'l', 'a', 'y', 'l', 'i', 's', 't', '/', '>'}},
            {"/HVDVD_TS/FEATURE_1.EVO", evoOfPacks(1500) + test::counting(1234)},
            {"/HVDVD_TS/FEATURE_2.EVO", evoOfPacks(3, 100)},
        };
        // The keys begin with a slash, so "disc" + inside is a path below the folder that becomes
        // the image's root.
        for (const auto& [inside, bytes] : *files_) {
            dir_->write("disc" + inside, bytes);
        }
        image_ = new std::string(dir_->file("disc.img"));
        ASSERT_TRUE(test::makeUdfImage(*image_, dir_->file("disc"), {"ADV_OBJ", "HVDVD_TS"}, why))
            << why;
    }

    static void TearDownTestSuite()
    {
        delete image_;
        delete files_;
        delete dir_;
        // Back to null, so the next suite that shares these members starts from the same state.
        image_ = nullptr;
        files_ = nullptr;
        dir_ = nullptr;
    }

    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running; a skip in the suite's set-up would not
        // do that for each test, hence the stored reason.
        if (!skip_.empty()) {
            GTEST_SKIP() << skip_;
        }
    }

    // A copy of the image, changed by `change`, as "bad.img".
    std::string badImage(const std::function<void(Bytes&)>& change) const
    {
        Bytes bytes = test::readFile(*image_);
        change(bytes);
        return work_.write("bad.img", bytes);
    }

    inline static std::string skip_;
    inline static TempDir* dir_ = nullptr;
    inline static std::map<std::string, Bytes>* files_ = nullptr;
    inline static std::string* image_ = nullptr;
    // The framework makes a new fixture object for each test, so each has its own folder and one
    // test's "bad.img" cannot meet another's.
    TempDir work_;
};

// Goes by the source's position and leaves it at the end, which the caller uses to check that a
// further block is empty.
Bytes readWhole(SourceFile& source)
{
    Bytes bytes;
    while (source.position() < source.size()) {
        const auto block = source.nextBlock(64 * 1024);
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    return bytes;
}

TEST_F(UdfImageTest, SourceFileReadsEachFileOfTheImageAsTheFileItself)
{
    for (const auto& [inside, bytes] : *files_) {
        SCOPED_TRACE(inside);
        SourceFile source(*image_ + ":" + inside);
        EXPECT_TRUE(source.inImage());
        EXPECT_EQ(source.size(), static_cast<std::int64_t>(bytes.size()));
        // A file inside an image has no identity of its own; it reports the image's.
        EXPECT_EQ(source.identity(), fileIdentity(*image_));
        // Compared as a plain bool, so a mismatch does not print the bytes.
        EXPECT_TRUE(readWhole(source) == bytes);
        EXPECT_TRUE(source.nextBlock(64 * 1024).empty());
    }
}

TEST_F(UdfImageTest, ReadsInPiecesThatDoNotFollowTheBlocks)
{
    const Bytes& bytes = files_->at("/HVDVD_TS/FEATURE_1.EVO");
    SourceFile source(*image_ + ":/HVDVD_TS/FEATURE_1.EVO");
    Bytes got;
    std::uint8_t buffer[5000];
    // The sizes run 1, 4, 13, 40, 121, 364, 1093, 3280, 4842 and so on. The remainder is at most
    // 4998, so a request lies between 1 and 4999: never zero, and always within the buffer.
    for (std::size_t want = 1; source.position() < source.size(); want = want * 3 % 4999 + 1) {
        const std::size_t count = source.read(buffer, want);
        ASSERT_GT(count, 0u);
        // A read may give fewer bytes than asked for, near the end for one, so only the bytes
        // counted are kept.
        got.insert(got.end(), buffer, buffer + count);
    }
    EXPECT_TRUE(got == bytes);
}

TEST_F(UdfImageTest, DiscListsFoldersAndSizesUnderItsVolumeName)
{
    const std::unique_ptr<Disc> disc = openDisc(*image_);
    EXPECT_EQ(disc->label(), "TESTDISC");
    // Collected in a set, since the order in which the disc lists its entries is not part of the
    // check.
    std::set<std::string> root;
    for (const DiscEntry& entry : disc->list("/")) {
        EXPECT_TRUE(entry.folder) << entry.name;
        EXPECT_EQ(entry.size, 0);
        root.insert(entry.name);
    }
    EXPECT_EQ(root, (std::set<std::string>{"ADV_OBJ", "HVDVD_TS"}));
    std::map<std::string, std::int64_t> sizes;
    for (const DiscEntry& entry : disc->list("/HVDVD_TS")) {
        EXPECT_FALSE(entry.folder) << entry.name;
        sizes[entry.name] = entry.size;
    }
    EXPECT_EQ(sizes, (std::map<std::string, std::int64_t>{
                         {"FEATURE_1.EVO", files_->at("/HVDVD_TS/FEATURE_1.EVO").size()},
                         {"FEATURE_2.EVO", files_->at("/HVDVD_TS/FEATURE_2.EVO").size()}}));
    EXPECT_EQ(disc->sourcePath("/HVDVD_TS/FEATURE_1.EVO"), *image_ + ":/HVDVD_TS/FEATURE_1.EVO");

    std::string note;
    // The same lookup as on the disc in memory, here through two levels that both differ in case.
    EXPECT_EQ(findOnDisc(*disc, "/hvdvd_ts/Feature_2.evo", &note), "/HVDVD_TS/FEATURE_2.EVO");
    EXPECT_EQ(note, "/HVDVD_TS/FEATURE_2.EVO is taken for /hvdvd_ts/Feature_2.evo (the same name "
                    "in another case)");

    try {
        disc->list("/HVDVD_TS/FEATURE_1.EVO");
        ADD_FAILURE() << "a file listed as a folder";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), ("Cannot read folder \"" + *image_ +
                                    ":/HVDVD_TS/FEATURE_1.EVO\": Not a directory")
                                       .c_str());
    }
    try {
        // The disc itself takes exact names only; accepting another case is left to findOnDisc,
        // which the check above went through.
        disc->list("/hvdvd_ts");
        ADD_FAILURE() << "a folder found in another case";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(),
                     ("Cannot read folder \"" + *image_ + ":/hvdvd_ts\": No such file or directory")
                         .c_str());
    }
}

TEST_F(UdfImageTest, FileExistsAndIdentityLookInsideTheImage)
{
    EXPECT_TRUE(fileExists(*image_ + ":/HVDVD_TS/FEATURE_2.EVO"));
    EXPECT_FALSE(fileExists(*image_ + ":/HVDVD_TS/FEATURE_3.EVO"));
    // A folder inside the image exists but is not a file, so the answer is no.
    EXPECT_FALSE(fileExists(*image_ + ":/HVDVD_TS"));
    EXPECT_EQ(fileIdentity(*image_ + ":/HVDVD_TS/FEATURE_2.EVO"), fileIdentity(*image_));
}

// Two parts of one feature inside one image share the image's identity: that did not make the
// second part "the same file" as the first.
TEST_F(UdfImageTest, SecondPartInTheSameImageIsAnotherFile)
{
    EXPECT_NO_THROW(checkSecondPart(*image_ + ":/HVDVD_TS/FEATURE_1.EVO",
                                    *image_ + ":/HVDVD_TS/FEATURE_2.EVO"));
}

struct BadImageCase {
    const char* name;
    // Makes the bad image from the good one's bytes.
    std::function<void(Bytes&)> change;
    std::string inside;
    // The message after "<bad image>", which stands where "%" is.
    std::string message;
};

// The row holds a std::function, which has no readable form, so the framework gets the name to
// print.
void PrintTo(const BadImageCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr std::size_t kBlock = 2048;

// Where FEATURE_1.EVO's bytes start in the image.
std::size_t featureStart(const Bytes& image, const Bytes& feature)
{
    // The first 4096 bytes are enough to tell the feature from FEATURE_2.EVO, whose payload starts
    // from another seed. The feature must be at least that long. With no match the result is the
    // image's size.
    const auto found =
        std::search(image.begin(), image.end(), feature.begin(), feature.begin() + 4096);
    return static_cast<std::size_t>(found - image.begin());
}

class UdfBadImageTest : public UdfImageTest, public testing::WithParamInterface<BadImageCase> {};

TEST_P(UdfBadImageTest, RefusesWithAMessage)
{
    // The copy is damaged first, because the expected message needs its path.
    const std::string bad = badImage(GetParam().change);
    std::string expected = GetParam().message;
    // Only the first "%" is replaced, and each message must have one: without it the position
    // would be out of range and replace would throw.
    expected.replace(expected.find('%'), 1, bad);
    try {
        // Opening alone has to fail; nothing is read from the source.
        SourceFile source(bad + ":" + GetParam().inside);
        ADD_FAILURE() << "opened";
    } catch (const Error& error) {
        // One side is a std::string, so the texts are compared and not the pointers.
        EXPECT_EQ(error.what(), expected);
    }
}

// The first three rows leave the image whole, so the fault lies in the path. An empty file or a
// bare program stream is not taken for UDF at all. Cut to 300 blocks, 614400 bytes, the image
// keeps block 256 and is still known as UDF, but its file system cannot be read. In the last row
// the cut comes 100 blocks, 204800 bytes, into FEATURE_1.EVO: the folders can still be read, so
// the message names the file.
INSTANTIATE_TEST_SUITE_P(
    Images, UdfBadImageTest,
    testing::Values(
        BadImageCase{"MissingFile", [](Bytes&) {}, "/HVDVD_TS/FEATURE_9.EVO",
                     "Cannot open file \"%:/HVDVD_TS/FEATURE_9.EVO\": No such file or directory"},
        BadImageCase{"NameInAnotherCase", [](Bytes&) {}, "/HVDVD_TS/feature_1.evo",
                     "Cannot open file \"%:/HVDVD_TS/feature_1.evo\": No such file or directory"},
        BadImageCase{"Folder", [](Bytes&) {}, "/HVDVD_TS",
                     "Cannot open file \"%:/HVDVD_TS\": Is a directory"},
        BadImageCase{"EmptyFile", [](Bytes& b) { b.clear(); }, "/HVDVD_TS/FEATURE_1.EVO",
                     "Cannot read disc image \"%\": it is not a UDF disc image"},
        BadImageCase{"ProgramStreamNotImage", [](Bytes& b) { b = evoOfPacks(100); },
                     "/HVDVD_TS/FEATURE_1.EVO",
                     "Cannot read disc image \"%\": it is not a UDF disc image"},
        BadImageCase{"TruncatedBeforeTheFileSet", [](Bytes& b) { b.resize(300 * kBlock); },
                     "/HVDVD_TS/FEATURE_1.EVO",
                     "Cannot read disc image \"%\": it holds no UDF file system that can be "
                     "read"},
        BadImageCase{"AnchorsZeroed",
                     [](Bytes& b) {
                         // At 256, and 256 blocks before the last and at the last (ECMA-167
                         // 3/8.4.2.1); which of the blocks near the end is taken for the last
                         // depends on how a reader counts, so both neighbours go too.
                         const std::size_t blocks = b.size() / kBlock;
                         // For an image of 3000 blocks these are 256, 2743, 2744 and 2999. The
                         // start of the image stays, so it is still known as UDF and the message
                         // differs from that for an empty file.
                         for (std::size_t anchor :
                              {std::size_t{256}, blocks - 257, blocks - 256, blocks - 1}) {
                             std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(anchor * kBlock),
                                         kBlock, 0);
                         }
                     },
                     "/HVDVD_TS/FEATURE_1.EVO",
                     "Cannot read disc image \"%\": it holds no UDF file system that can be "
                     "read"},
        BadImageCase{"TruncatedInsideTheFeature",
                     [](Bytes& b) { b.resize(featureStart(b, evoOfPacks(1500)) + 100 * kBlock); },
                     "/HVDVD_TS/FEATURE_1.EVO",
                     "Cannot open file \"%:/HVDVD_TS/FEATURE_1.EVO\": it ends beyond the end of "
                     "the disc image (truncated or damaged)"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvald
