// korvald-cli demux --subtitles: the files of a disc-shaped feature with captions in each form,
// and what ffmpeg reads from the PGS files against what it reads from the EVO's own units.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/cli/cli_run.h"
#include "tests/support/pgs_reader.h"
#include "tests/support/subpicture_units.h"
#include "tests/support/subtitle_feature.h"
#include "tests/support/temp_dir.h"

namespace korvald::test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

// Checks what demux makes of the captions in a generated EVO, first by the tool's own files and
// log, then by what ffmpeg shows of them. One feature with three captions on two streams feeds
// both halves, so the expected counts and times all go back to feature(). The parameterized test
// runs the command once for each choice of --subtitles. The ffmpeg fixture demuxes afresh for each
// test, then reads the EVO and the PGS files through the same helpers and compares times and
// pictures.
constexpr std::uint64_t kSecond = 90000;

// 0x20 at 1 s and 5 s after the first frame, 0x21 at 2 s.
SubtitledEvo feature()
{
    SubtitledEvo part;
    const std::uint64_t start = part.videoFirst;
    // Each entry is a stream index and a PTS in 90 kHz ticks, so 5 s is 450000. The times are set
    // from the video's first PTS because the PGS files count from there. Tests below rely on two
    // captions in stream 0 and one in stream 1.
    part.captions = {{0, start + kSecond}, {1, start + 2 * kSecond}, {0, start + 5 * kSecond}};
    return part;
}

// Gives one time for each display set, not for each caption: a caption yields two, one where it
// appears and one where it is cleared.
std::vector<std::uint32_t> pgsTimes(const Bytes& file)
{
    std::vector<std::uint32_t> times;
    for (const PgsSet& set : readPgs(file)) {
        times.push_back(set.pts);
    }
    return times;
}

// `option` is added to the command line as it stands, while `sup` and `pgs` say which files must
// then exist, and so also which must not.
struct FormRow {
    const char* name;
    std::vector<std::string> option; // none: the default
    bool sup;
    bool pgs;
};
// GoogleTest finds this by the argument's type and uses it to show the parameter. Without it the
// row would be printed as raw bytes.
void PrintTo(const FormRow& row, std::ostream* os)
{
    *os << row.name;
}

class CliSubtitles : public testing::TestWithParam<FormRow> {};

TEST_P(CliSubtitles, WritesTheFormsAsked)
{
    const FormRow& row = GetParam();
    TempDir dir;
    const SubtitledEvo part = feature();
    const std::string evo = dir.write("FEATURE_1.EVO", part.file());
    // The outputs get a folder apart from the EVO, so the listing below holds nothing but what
    // demux wrote.
    fs::create_directory(dir.path() / "out");
    std::vector<std::string> args = {"demux", "-o", "out", "--log", "-"};
    // An empty `option` adds nothing, which is how the default is tested.
    args.insert(args.end(), row.option.begin(), row.option.end());
    args.push_back(evo);
    const ProcessResult result = cli(args, dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::vector<std::string> expected = {"FEATURE_1.DD.stream.00.mpa",
                                         "FEATURE_1.MPEG-2.stream.0.mpv"};
    for (const char* label : {"Subpicture.stream.00", "Subpicture.stream.01"}) {
        if (row.sup) {
            expected.push_back(std::string("FEATURE_1.") + label + ".sup");
        }
        if (row.pgs) {
            expected.push_back(std::string("FEATURE_1.") + label + ".pgs.sup");
        }
    }
    // The lists are compared in order, and the loop adds .sup before .pgs.sup although 'p' sorts
    // before 's'.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(dir.path() / "out"), expected);

    const fs::path out = dir.path() / "out";
    if (row.sup) {
        // The .sup file keeps the unit's own PTS, with the video's first PTS still in it. Stream
        // 01 has a single caption, so one framed unit is the whole file.
        EXPECT_TRUE(readFile(out / "FEATURE_1.Subpicture.stream.01.sup") ==
                    framed(part.videoFirst + 2 * kSecond, subtitleCaption()));
        EXPECT_THAT(result.out, HasSubstr("Subpicture 0x21: 1 units written, 0 dropped\n"));
    }
    if (row.pgs) {
        // PGS times start at the video's first frame: the captions at 1 s and 5 s become 90000 and
        // 450000, each followed by a clearing set kCaptionTicks later.
        EXPECT_THAT(pgsTimes(readFile((out / "FEATURE_1.Subpicture.stream.00.pgs.sup").string())),
                    ElementsAre(90000, 90000 + kCaptionTicks, 450000, 450000 + kCaptionTicks));
        EXPECT_THAT(result.out,
                    HasSubstr("Subpicture 0x21: 1 units converted to PGS, 0 left out\n"));
        EXPECT_THAT(result.out, HasSubstr("Creating out/FEATURE_1.Subpicture.stream.00.pgs.sup\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Demux, CliSubtitles,
                         testing::Values(FormRow{"BothByDefault", {}, true, true},
                                         FormRow{"Both", {"--subtitles", "both"}, true, true},
                                         FormRow{"Pgs", {"--subtitles", "pgs"}, false, true},
                                         FormRow{"Sup", {"--subtitles", "sup"}, true, false}),
                         [](const testing::TestParamInfo<FormRow>& info) {
                             // The name becomes part of the test's name, so it must be unique in
                             // the list and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST(CliSubtitlesHelp, NamesTheOptionAndBothFiles)
{
    const ProcessResult help = cli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* text :
         {"[--subtitles pgs|sup|both]", "<base>.<label>.pgs.sup", "Blu-ray PGS files (.pgs.sup)"}) {
        EXPECT_THAT(help.out, HasSubstr(text));
    }
}

bool haveTool(const std::string& tool)
{
    // `command -v` is built into the shell and exits with 0 when the tool is found, so the tool
    // itself is not started.
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// What ffprobe's decoder shows: "<pts in µs>,<start ms>,<end ms>,<rects>" per subtitle.
struct Shown {
    std::int64_t pts;
    std::int64_t start;
    std::int64_t end;
    std::int64_t rects;
};

std::vector<Shown> subtitles(const std::string& text)
{
    std::vector<Shown> shown;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        Shown s{};
        char comma;
        std::istringstream fields(line);
        // A line counts only if all four numbers parse, so blank lines drop out. For example
        // "1500000,0,2000,1" gives pts 1500000, start 0, end 2000 and one rect.
        if (fields >> s.pts >> comma >> s.start >> comma >> s.end >> comma >> s.rects) {
            shown.push_back(s);
        }
    }
    return shown;
}

// The PGS files of the command line's demux against the EVO itself, both read by ffmpeg: its
// DVD-subtitle decoder reads the HD DVD units from the program stream, its PGS decoder our files.
class CliSubtitlesWithFfmpeg : public testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTool("ffmpeg") || !haveTool("ffprobe")) {
            // A skip in SetUp also keeps the test body from running, so the tests need no check of
            // their own.
            GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
        }
        evo_ = dir_.write("FEATURE_1.EVO", feature().file());
        // Without -o the files land in the working folder, which is where pgs() looks for them.
        const ProcessResult result = cli({"demux", "--subtitles", "pgs", evo_}, dir_.path());
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    // Runs the command through the shell and returns its standard output. A later call with the
    // same `output` replaces the file, which does no harm because the text is already read.
    std::string run(const std::string& command, const std::string& output)
    {
        const std::string path = dir_.file(output);
        const std::string line = command + " > '" + path + "' 2>/dev/null";
        EXPECT_EQ(std::system(line.c_str()), 0) << line;
        return readText(path);
    }
    std::string probe(const std::string& input, const std::string& stream)
    {
        return run("ffprobe -v error -select_streams " + stream +
                       " -show_entries subtitle=pts,start_display_time,end_display_time,"
                       "num_rects -of csv=p=0 '" +
                       input + "'",
                   "probe.txt");
    }
    // Rows 880-919 of the subtitles over grey, 5 frames a second for 8 s from the input's start.
    std::string render(const std::string& input, const std::string& stream)
    {
        // Both inputs are drawn over the same grey, so the bytes can be compared directly. Eight
        // seconds reach past the start of the last caption at 5 s.
        return run("ffmpeg -v error -nostdin -y -canvas_size 1920x1080 -i '" + input +
                       "' -filter_complex 'color=c=0x808080:s=1920x1080:r=5:d=8[grey];"
                       "[grey][0:" +
                       stream +
                       "]overlay=format=yuv444,crop=1920:40:0:880' -f rawvideo -pix_fmt "
                       "gray -",
                   "render.gray");
    }
    std::string pgs(int stream) const
    {
        // The single '0' in front gives the two-digit label only for streams 0 to 9.
        return dir_.file("FEATURE_1.Subpicture.stream.0" + std::to_string(stream) + ".pgs.sup");
    }

    TempDir dir_;
    std::string evo_;
};

TEST_F(CliSubtitlesWithFfmpeg, FfprobeReadsPgsOfTheFullFrame)
{
    const std::string text = run("ffprobe -v error -show_entries stream=codec_name,width,height "
                                 "-of default=noprint_wrappers=1 '" +
                                     pgs(0) + "'",
                                 "stream.txt");
    EXPECT_EQ(text, "codec_name=hdmv_pgs_subtitle\nwidth=1920\nheight=1080\n");
}

// Each caption shows from the unit's PTS less the video's first (0.5 s) for as long as the unit
// says; the PGS decoder gives a picture at the start and an empty one at the end.
TEST_F(CliSubtitlesWithFfmpeg, TimesAreThoseOfTheHdDvdUnits)
{
    for (int stream : {0, 1}) {
        SCOPED_TRACE("stream " + std::to_string(stream));
        // In the EVO the stream is picked by its number, but each PGS file holds one stream, so
        // there it is always s:0.
        const std::vector<Shown> units = subtitles(probe(evo_, "s:" + std::to_string(stream)));
        const std::vector<Shown> converted = subtitles(probe(pgs(stream), "s:0"));
        ASSERT_EQ(units.size(), stream == 0 ? 2u : 1u);
        // The indexes 2 * i and 2 * i + 1 below depend on this count, so the test must stop here
        // if it is wrong.
        ASSERT_EQ(converted.size(), 2 * units.size());
        for (std::size_t i = 0; i < units.size(); ++i) {
            EXPECT_EQ(units[i].rects, 1);
            EXPECT_EQ(converted[2 * i].rects, 1);
            // The first caption has a PTS of 1.5 s in the EVO, so 1500000 - 500000 = 1000000 µs is
            // expected in the PGS file.
            EXPECT_EQ(converted[2 * i].pts, units[i].pts - 500000);
            EXPECT_EQ(converted[2 * i + 1].rects, 0);
            // `end` is in whole milliseconds after the PTS, hence the factor 1000 and a tolerance
            // of one millisecond.
            EXPECT_NEAR(converted[2 * i + 1].pts, units[i].pts - 500000 + units[i].end * 1000,
                        1000);
        }
    }
}

TEST_F(CliSubtitlesWithFfmpeg, PicturesAreThoseOfTheHdDvdUnits)
{
    for (int stream : {0, 1}) {
        SCOPED_TRACE("stream " + std::to_string(stream));
        const std::string units = render(evo_, "s:" + std::to_string(stream));
        const std::string converted = render(pgs(stream), "s:0");
        // 5 frames a second for 8 s are 40 frames, each 1920 by 40 pixels of one byte: 3072000
        // bytes. This also rules out two empty renderings that would compare equal.
        ASSERT_EQ(units.size(), 40u * 1920 * 40);
        EXPECT_TRUE(converted == units) << "the pictures differ";
        // The captions are there to compare: some frames are not all grey.
        EXPECT_NE(converted.find_first_not_of('\x80'), std::string::npos);
    }
}

} // namespace
} // namespace korvald::test
