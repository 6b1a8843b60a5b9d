// The window's "Subtitles as PGS" box drives the subtitle files of its Demux, and the files are
// the ones korvald-cli writes for the same EVO, byte for byte.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/app/window_harness.h"
#include "tests/cli/process.h"
#include "tests/support/pgs_reader.h"
#include "tests/support/subtitle_feature.h"

namespace korvald::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Presentation times count 90000 ticks to the second, so a caption placed 5 * kSecond after the
// first video time is expected at 450000 in the PGS file.
constexpr std::uint64_t kSecond = 90000;

struct BoxRow {
    const char* name;
    bool checked;       // "Subtitles as PGS"
    const char* choice; // the command line's --subtitles for the same files
    std::vector<std::string> files;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in messages instead
// of the struct's raw bytes.
void PrintTo(const BoxRow& row, std::ostream* os)
{
    *os << row.name;
}

class SubtitlesAsPgs : public ::testing::TestWithParam<BoxRow> {
protected:
    TfMain& window() { return *fixture.window; }

    TempDir dir;
    WindowFixture fixture;
    // Nothing is scripted here, so a dialog raised during the Check or the Demux is rejected and
    // fails the test.
    ModalAnswerer answers;
};

TEST_P(SubtitlesAsPgs, BoxChoosesTheFilesAndTheyAreTheCommandLines)
{
    const BoxRow& row = GetParam();
    SubtitledEvo part;
    // Each caption pairs a subtitle stream with its time: stream 0 gets two, at 1 s and 5 s, and
    // stream 1 gets one, at 2 s.
    part.captions = {{0, part.videoFirst + kSecond},
                     {1, part.videoFirst + 2 * kSecond},
                     {0, part.videoFirst + 5 * kSecond}};
    fs::create_directories(dir.path() / "HVDVD_TS");
    // The window and the command line write files of the same names, so each needs its own output
    // folder.
    fs::create_directories(dir.path() / "window");
    fs::create_directories(dir.path() / "cli");
    const std::string evo = dir.write("HVDVD_TS/FEATURE_1.EVO", part.file());

    EXPECT_TRUE(window().cbSubPgs->isChecked()) << "checked at first";
    window().cbSubPgs->setChecked(row.checked);
    window().eWorkdir->setText(QString::fromStdString(dir.file("window")));
    dropFile(window(), evo);
    window().bCheck->click();
    window().entryBox(subEntry(0))->click();
    window().entryBox(subEntry(0))->click();
    // Qt ignores click() on a disabled button, so the test stops here rather than fail later over
    // missing files.
    ASSERT_TRUE(window().bDemux->isEnabled());
    window().bDemux->click();
    // The memo is read as soon as click() returns, so the whole pass must run inside the click.
    EXPECT_EQ(memoLines(window().mMessage).back(), "Done.");

    const ProcessResult cli = runProcess(
        KORVALD_CLI_PATH, {"demux", "--subtitles", row.choice, "-o", dir.file("cli"), evo});
    ASSERT_EQ(cli.exitCode, 0) << cli.err;

    std::vector<std::string> written = namesIn(dir.path() / "window");
    // Only the subtitle files are compared, so names without ".Subpicture." are dropped. The
    // comparison below depends on order, and the rows list ".pgs.sup" before ".sup" for each
    // stream.
    written.erase(std::remove_if(written.begin(), written.end(),
                                 [](const std::string& name) {
                                     return name.find(".Subpicture.") == std::string::npos;
                                 }),
                  written.end());
    EXPECT_EQ(written, row.files);
    for (const std::string& name : row.files) {
        SCOPED_TRACE(name);
        const Bytes fromWindow = readFile(dir.file("window/" + name));
        EXPECT_FALSE(fromWindow.empty());
        // Comparing inside EXPECT_TRUE keeps a failure from printing both files' bytes.
        EXPECT_TRUE(fromWindow == readFile(dir.file("cli/" + name)))
            << "the window and the command line wrote different bytes";
    }
    // Times in the PGS file are relative to the first video time. Stream 0's captions at 1 s and 5
    // s give sets at 90000 and 450000, each followed by another set kCaptionTicks later; the
    // caption at 2 s belongs to stream 1 and must not appear.
    if (row.checked) {
        std::vector<std::uint32_t> times;
        for (const PgsSet& set :
             readPgs(readFile(dir.file("window/FEATURE_1.Subpicture.stream.00.pgs.sup")))) {
            times.push_back(set.pts);
        }
        EXPECT_THAT(times,
                    ElementsAre(90000, 90000 + kCaptionTicks, 450000, 450000 + kCaptionTicks));
    }
}

// The row names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Window, SubtitlesAsPgs,
    ::testing::Values(
        BoxRow{"CheckedWritesBoth",
               true,
               "both",
               {"FEATURE_1.Subpicture.stream.00.pgs.sup", "FEATURE_1.Subpicture.stream.00.sup",
                "FEATURE_1.Subpicture.stream.01.pgs.sup", "FEATURE_1.Subpicture.stream.01.sup"}},
        BoxRow{"UncheckedWritesTheSupOnly",
               false,
               "sup",
               {"FEATURE_1.Subpicture.stream.00.sup", "FEATURE_1.Subpicture.stream.01.sup"}}),
    [](const ::testing::TestParamInfo<BoxRow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvald::test
