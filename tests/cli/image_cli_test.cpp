/*
 * Checks that korvald-cli treats a UDF image of a disc just as it treats the folder the image was
 * made from. The suite first makes one disc folder and one image of it; the tests then run the
 * same command on both and compare output, logs and written files, after the image's paths have
 * been rewritten into the folder's. A second, parameterised suite derives a bad image from the
 * good one for each case, and expects exit code 1, a given last message and no output files.
 */
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/cli_run.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/udf_image.h"

// The disc's files read from a UDF image in the image form "<image>:<path on the disc>", against
// the same files copied out of it.

namespace korvald::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::EndsWith;
using testing::HasSubstr;

// The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
// again: "%b%" with "%" to "a%" gives "a%ba%". `from` must not be empty, because an empty string
// is found at every position and the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// googletest builds a new fixture object for each test, so what the tests share is static.
// CliBadImage inherits SetUpTestSuite, which therefore runs again for that suite.
class CliImage : public MadeFilesSuite<CliImage> {
protected:
    static void SetUpTestSuite()
    {
        if (!onPath("ffmpeg")) {
            // The reason is only stored here; SetUp reads it and skips each test with it.
            skip_ = "ffmpeg is not installed";
            return;
        }
        std::string why;
        if (!haveUdfTools(why)) {
            skip_ = why;
            return;
        }
        const std::string root = makeFolder();
        disc_ = makeDisc(root + "/disc", why);
        ASSERT_TRUE(disc_) << why;
        ASSERT_TRUE(makeUdfImage(root + "/disc.img", disc_->root, {"ADV_OBJ", "HVDVD_TS"}, why))
            << why;
    }

    void SetUp() override
    {
        if (!skip_.empty()) {
            GTEST_SKIP() << skip_;
        }
        // inFolder() and asFolder() dereference disc_, so a disc that could not be made must stop
        // the test here.
        ASSERT_TRUE(disc_);
    }

    static std::string image() { return path("disc.img").string(); }
    // `inside` has to begin with a slash: inFolder() joins it to the root with no separator of its
    // own, and the image form expects a path from the disc's root after the colon.
    static std::string inImage(const std::string& inside) { return image() + ":" + inside; }
    static std::string inFolder(const std::string& inside) { return disc_->root + inside; }

    // What a run from the image says, with the image's paths spelled as the folder's.
    static std::string asFolder(const std::string& text)
    {
        // The colon is part of what is replaced, so "disc.img:/ADV_OBJ/x" turns into the root
        // followed by "/ADV_OBJ/x". An image path printed without its colon stays as it is and
        // makes the comparison fail.
        return replaceAll(text, image() + ":", disc_->root);
    }

    // Both folders hold the same files with the same bytes.
    static void expectSameFiles(const fs::path& fromImage, const fs::path& fromFolder)
    {
        const std::vector<std::string> names = namesIn(fromFolder);
        EXPECT_EQ(namesIn(fromImage), names);
        // Two empty folders would otherwise count as equal.
        EXPECT_FALSE(names.empty());
        for (const std::string& name : names) {
            // Compared inside EXPECT_TRUE so that a failure prints the file's name and not the
            // contents of two media files.
            EXPECT_TRUE(readText(fromImage / name) == readText(fromFolder / name)) << name;
        }
    }

    inline static std::string skip_;
    inline static std::optional<Disc> disc_;
};

TEST_F(CliImage, DemuxFromTheImageWritesWhatTheCopiedFilesWrite)
{
    const std::vector<std::vector<std::string>> optionSets = {
        {"demux", "--log", "-"},
        {"demux", "--log", "-", "--streams", "audio01,sub00", "--no-continue"},
    };
    for (const std::vector<std::string>& options : optionSets) {
        SCOPED_TRACE(options.back());
        TempDir fromImage;
        TempDir fromFolder;
        std::vector<std::string> imageArgs = options;
        imageArgs.push_back(inImage("/HVDVD_TS/FEATURE_1.EVO"));
        std::vector<std::string> folderArgs = options;
        folderArgs.push_back(inFolder("/HVDVD_TS/FEATURE_1.EVO"));
        const ProcessResult a = cli(imageArgs, fromImage.path());
        const ProcessResult b = cli(folderArgs, fromFolder.path());
        ASSERT_EQ(a.exitCode, 0) << a.err;
        ASSERT_EQ(b.exitCode, 0) << b.err;
        // The two runs differ in two paths that may be printed, the source and the output folder;
        // both are mapped before comparing.
        const auto same = [&](const std::string& text) {
            return replaceAll(asFolder(text), fromImage.path().string(),
                              fromFolder.path().string());
        };
        EXPECT_EQ(same(a.out), b.out);
        EXPECT_EQ(same(a.err), b.err);
        expectSameFiles(fromImage.path(), fromFolder.path());
    }
}

TEST_F(CliImage, TheFeatureContinuesOnItsSecondPartInsideTheImage)
{
    TempDir out;
    const ProcessResult result =
        cli({"demux", "--log", "-", inImage("/HVDVD_TS/FEATURE_1.EVO")}, out.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("\nContinue on FEATURE_2.EVO\n"));
    // The playlist must be the one inside the image, not the copy in the disc folder.
    EXPECT_THAT(result.err, HasSubstr("using the playlist " + inImage("/ADV_OBJ/VPLST000.XPL")));
}

TEST_F(CliImage, InfoFromTheImageIsTheInfoOfTheFile)
{
    for (const std::vector<std::string>& options : {std::vector<std::string>{"info"},
                                                   std::vector<std::string>{"info", "--json"}}) {
        SCOPED_TRACE(options.back());
        std::vector<std::string> imageArgs = options;
        imageArgs.push_back(inImage("/HVDVD_TS/FEATURE_1.EVO"));
        std::vector<std::string> folderArgs = options;
        folderArgs.push_back(inFolder("/HVDVD_TS/FEATURE_1.EVO"));
        const ProcessResult a = cli(imageArgs);
        const ProcessResult b = cli(folderArgs);
        ASSERT_EQ(a.exitCode, 0) << a.err;
        EXPECT_FALSE(a.out.empty());
        EXPECT_EQ(asFolder(a.out), b.out);
        EXPECT_EQ(asFolder(a.err), b.err);
    }
}

TEST_F(CliImage, MkvFromTheImageHoldsTheTracksOfTheCopiedFiles)
{
    if (!onPath("mkvmerge")) {
        GTEST_SKIP() << "mkvmerge is not installed";
    }
    TempDir out;
    const ProcessResult a = cli({"mkv", "-o", "image.mkv", inImage("/HVDVD_TS/FEATURE_1.EVO")},
                                out.path());
    const ProcessResult b = cli({"mkv", "-o", "folder.mkv", inFolder("/HVDVD_TS/FEATURE_1.EVO")},
                                out.path());
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    const auto tracks = [&](const std::string& name) {
        // If mkvmerge fails, "{}" gives a null track list instead of a parse exception, and the
        // count of 5 below then fails. EXPECT is used because ASSERT cannot return from a lambda
        // that yields a value.
        const auto identified = programOutput("mkvmerge", {"-J", (out.path() / name).string()});
        EXPECT_TRUE(identified) << name;
        json tracks = json::parse(identified.value_or("{}"))["tracks"];
        // Each MKV gets new random track UIDs.
        for (json& track : tracks) {
            track["properties"].erase("uid");
        }
        return tracks;
    };
    const json fromImage = tracks("image.mkv");
    EXPECT_EQ(fromImage.size(), 5u);
    EXPECT_EQ(fromImage, tracks("folder.mkv"));
}

struct BadImage {
    const char* name;
    // Writes the bad image `bad` from the good image and the EVO FEATURE_1.EVO.
    std::function<void(const std::string& good, const std::string& evo, const std::string& bad)>
        make;
    std::string inside;
    std::string message; // "%" stands for the bad image's path
};

// googletest finds this by argument-dependent lookup, so it must stay in BadImage's namespace;
// without it a failing case is shown as raw bytes.
void PrintTo(const BadImage& c, std::ostream* os)
{
    *os << c.name;
}

class CliBadImage : public CliImage, public testing::WithParamInterface<BadImage> {};

TEST_P(CliBadImage, EndsWithAMessageAndWritesNothing)
{
    TempDir dir;
    const std::string bad = dir.file("bad.img");
    GetParam().make(image(), inFolder("/HVDVD_TS/FEATURE_1.EVO"), bad);
    const ProcessResult result =
        cli({"demux", "-o", "out", bad + ":" + GetParam().inside}, dir.path());
    EXPECT_EQ(result.exitCode, 1);
    // Only the end is compared, so other messages may come before the error.
    EXPECT_THAT(result.err,
                EndsWith("korvald-cli: " + replaceAll(GetParam().message, "%", bad) + "\n"));
    // The folder "out" may have been created before the error, but it must then be empty.
    EXPECT_TRUE(!fs::exists(dir.path() / "out") || namesIn(dir.path() / "out").empty());
}

// The image cut 100 blocks after the start of the first EVO in it: both parts (the same bytes)
// end beyond its end.
void cutInsideTheFeature(const std::string& good, const std::string& evo, const std::string& bad)
{
    const std::string image = readText(good);
    const std::string start = readText(evo).substr(0, 65536);
    const auto at = image.find(start);
    // Without a match, npos plus 204,800 would wrap round to a size of 204,799 bytes.
    ASSERT_NE(at, std::string::npos);
    fs::copy_file(good, bad);
    // With the EVO found at byte 1,024,000 (block 500), the image ends at 1,228,800 (block 600).
    fs::resize_file(bad, at + 100 * 2048);
}

INSTANTIATE_TEST_SUITE_P(
    Images, CliBadImage,
    testing::Values(
        BadImage{"MissingFile",
                 [](const auto& good, const auto&, const auto& bad) { fs::copy_file(good, bad); },
                 "/HVDVD_TS/FEATURE_3.EVO",
                 "Cannot open file \"%:/HVDVD_TS/FEATURE_3.EVO\": No such file or directory"},
        BadImage{"AnEvoIsNoImage",
                 [](const auto&, const auto& evo, const auto& bad) { fs::copy_file(evo, bad); },
                 "/HVDVD_TS/FEATURE_1.EVO",
                 "Cannot read disc image \"%\": it is not a UDF disc image"},
        BadImage{"TruncatedInTheFeature", cutInsideTheFeature, "/HVDVD_TS/FEATURE_1.EVO",
                 "Cannot open file \"%:/HVDVD_TS/FEATURE_1.EVO\": it ends beyond the end of the "
                 "disc image (truncated or damaged)"},
        BadImage{"TruncatedBeforeTheFileSet",
                 [](const auto& good, const auto&, const auto& bad) {
                     fs::copy_file(good, bad);
                     // This keeps block 256, where UDF places an anchor, so the image is still
                     // taken for UDF and gets a different message from AnEvoIsNoImage.
                     fs::resize_file(bad, 300 * 2048);
                 },
                 "/HVDVD_TS/FEATURE_1.EVO",
                 "Cannot read disc image \"%\": it holds no UDF file system that can be read"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvald::test
