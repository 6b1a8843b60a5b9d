// korvald-cli and time: the delays info and demux report, delays in file names, chapter files and
// the chapters command.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/cli/cli_run.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using korvald::test::cli;
using korvald::test::kFfmpeg;
using korvald::test::MadeFilesSuite;
using korvald::test::ProcessResult;
using korvald::test::readText;
using korvald::test::runProcess;
using korvald::test::TempDir;
using testing::HasSubstr;

namespace {

// A two-part title, FEATURE_1 + FEATURE_2, with ten chapters, and its chapter files.
const std::string kData = KORVALD_XPL_TEST_DATA;
// Built from kData when the program starts, so it has to stay below kData: strings in one source
// file are initialised in the order they are written.
const std::string kPlaylist = kData + "/main_movie.xpl";

TEST(CliHelp, NamesTheNewOptionsAndTheChaptersCommand)
{
    const ProcessResult help = cli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Each text is looked for on its own with EXPECT, so one run reports all the missing ones, and
    // their order in the help does not matter.
    for (const char* text :
         {"korvald-cli chapters [--xpl FILE] [--format ogm|xml]", "--delay-names",
          "--chapters WHICH", "--chapter-clock C", "--format F"}) {
        EXPECT_THAT(help.out, HasSubstr(text));
    }
}

// ---------------------------------------------------------------------------------------------
// The chapters command: the file a Demux would write, on standard output.
// ---------------------------------------------------------------------------------------------
struct ChaptersRow {
    // Becomes the last part of the gtest name through the lambda at the instantiation, so it must
    // be unique among the rows and hold letters and digits alone.
    const char* name;
    // Goes last on the command line. The file need not exist: the rows that name FEATURE_2.EVO
    // leave secondExists false, so that file is never made.
    const char* evo;
    // Whether an empty FEATURE_2.EVO stands in the working folder. It decides if a run on
    // FEATURE_1.EVO goes on into the second part, and how many files the folder must hold at the
    // end.
    bool secondExists;
    std::vector<std::string> options;
    // Name of a file in kData that standard output must equal byte for byte.
    const char* golden;
};

// gtest finds this by argument lookup, so it must stay in the namespace of ChaptersRow; without it
// a failing row would be printed as raw bytes.
void PrintTo(const ChaptersRow& row, std::ostream* os)
{
    *os << row.name;
}

class CliChapters : public testing::TestWithParam<ChaptersRow> {};

TEST_P(CliChapters, PrintsTheGoldenFile)
{
    const ChaptersRow& row = GetParam();
    TempDir dir;
    // Only the names count: the command reads no EVO.
    std::ofstream(dir.path() / "FEATURE_1.EVO");
    if (row.secondExists) {
        std::ofstream(dir.path() / "FEATURE_2.EVO");
    }
    std::vector<std::string> args = {"chapters", "--xpl", kPlaylist};
    args.insert(args.end(), row.options.begin(), row.options.end());
    args.push_back(row.evo);
    const ProcessResult result = cli(args, dir.path());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The whole strings are compared, so a wrong line ending fails too. The output is streamed as
    // it is, which keeps its lines readable in the failure message.
    EXPECT_TRUE(result.out == readText(kData + "/" + row.golden)) << "got:\n" << result.out;
    std::vector<std::string> left;
    for (const auto& file : fs::directory_iterator(dir.path())) {
        left.push_back(file.path().filename().string());
    }
    // The folder started with one or two empty EVOs; any further file in it would have come from
    // the command.
    EXPECT_EQ(left.size(), row.secondExists ? 2u : 1u) << "the command writes no file";
}

INSTANTIATE_TEST_SUITE_P(
    Spans, CliChapters,
    testing::Values(
        ChaptersRow{"BothParts", "FEATURE_1.EVO", true, {}, "feature_1_and_2.chapters.txt"},
        ChaptersRow{"NoSecondFile", "FEATURE_1.EVO", false, {}, "feature_1.chapters.txt"},
        ChaptersRow{
            "NoContinue", "FEATURE_1.EVO", true, {"--no-continue"}, "feature_1.chapters.txt"},
        ChaptersRow{
            "Xml", "FEATURE_1.EVO", true, {"--format", "xml"}, "feature_1_and_2.chapters.xml"},
        ChaptersRow{"SecondPart", "FEATURE_2.EVO", false, {}, "feature_2.chapters.txt"},
        ChaptersRow{"FilmClockSaid",
                    "FEATURE_2.EVO",
                    false,
                    {"--chapter-clock", "film", "--format", "xml"},
                    "feature_2.chapters.xml"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliChaptersCommand, NominalClockCountsSixtyPerSecond)
{
    TempDir dir;
    const ProcessResult result =
        cli({"chapters", "--xpl", kPlaylist, "--chapter-clock", "nominal", "FEATURE_1.EVO"},
            dir.path());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // 00:05:24.950 is 324.95 s, which is 19497 counts at 60 per second. The CR LF line ends and
    // the two spaces before the 2 are part of what is expected.
    EXPECT_THAT(result.out, HasSubstr("CHAPTER02=00:05:24.950\r\nCHAPTER02NAME=Chapter  2\r\n"));
}

TEST(CliChaptersCommand, PlaylistBesideTheDiscFolderIsFoundWithoutXpl)
{
    TempDir dir;
    fs::create_directories(dir.path() / "HVDVD_TS");
    fs::create_directories(dir.path() / "ADV_OBJ");
    fs::copy_file(kPlaylist, dir.path() / "ADV_OBJ" / "VPLST000.XPL");
    // The playlist is not named here and the EVO does not exist; the HVDVD_TS in the given path is
    // what leads to ADV_OBJ beside it. The output must equal the one that --xpl gives.
    const ProcessResult result =
        cli({"chapters", "--no-continue", "HVDVD_TS/FEATURE_1.EVO"}, dir.path());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out == readText(kData + "/feature_1.chapters.txt"));
}

// A bare name inside HVDVD_TS shows no folder; its absolute path does, and the _2.EVO beside it
// is found there too.
TEST(CliChaptersCommand, BareEvoNameInsideTheDiscFolderFindsThePlaylistAndSecondPart)
{
    TempDir dir;
    fs::create_directories(dir.path() / "HVDVD_TS");
    fs::create_directories(dir.path() / "ADV_OBJ");
    fs::copy_file(kPlaylist, dir.path() / "ADV_OBJ" / "VPLST000.XPL");
    const fs::path discFolder = dir.path() / "HVDVD_TS";
    // The command runs inside HVDVD_TS, so all three spellings mean the same file, and each must
    // lead to the playlist one folder up.
    for (const char* given : {"FEATURE_1.EVO", "./FEATURE_1.EVO", "../HVDVD_TS/FEATURE_1.EVO"}) {
        const ProcessResult one = cli({"chapters", "--no-continue", given}, discFolder);
        EXPECT_EQ(one.exitCode, 0) << given << "\n" << one.err;
        EXPECT_TRUE(one.out == readText(kData + "/feature_1.chapters.txt")) << given;
    }
    // Made after the loop, and empty, since its presence is enough. Without --no-continue the same
    // bare name must now give the chapters of both parts.
    std::ofstream(discFolder / "FEATURE_2.EVO", std::ios::binary) << "";
    const ProcessResult both = cli({"chapters", "FEATURE_1.EVO"}, discFolder);
    EXPECT_EQ(both.exitCode, 0) << both.err;
    EXPECT_TRUE(both.out == readText(kData + "/feature_1_and_2.chapters.txt"));
}

TEST(CliChaptersCommand, WithoutAPlaylistOrAChapterItFailsSayingWhy)
{
    TempDir dir;
    const ProcessResult none = cli({"chapters", "FEATURE_1.EVO"}, dir.path());
    EXPECT_EQ(none.exitCode, 1);
    // The message shows the folder with its links resolved, so the expected text uses the
    // canonical path; the plain one would differ wherever the temp folder is reached through a
    // link.
    EXPECT_EQ(none.err, "korvald-cli: no playlist for FEATURE_1.EVO: ADV_OBJ/VPLST000.XPL is "
                        "looked for beside the HVDVD_TS folder that holds the EVO, and " +
                            fs::canonical(dir.path()).string() + "/ is none; give --xpl FILE\n");
    EXPECT_EQ(none.out, "");

    // Here the playlist is read but has no title for EXTRAS: the note gives the reason, the line
    // after it the failure, and standard output stays empty so that a redirected file gets no
    // partial chapters.
    const ProcessResult unnamed = cli({"chapters", "--xpl", kPlaylist, "EXTRAS.EVO"}, dir.path());
    EXPECT_EQ(unnamed.exitCode, 1);
    EXPECT_EQ(unnamed.err, "korvald-cli: note: No title names EXTRAS, no chapter file written\n"
                           "korvald-cli: no chapters for EXTRAS.EVO\n");
    EXPECT_EQ(unnamed.out, "");

    const ProcessResult missing =
        cli({"chapters", "--xpl", "/nonexistent/VPLST000.XPL", "FEATURE_1.EVO"}, dir.path());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "korvald-cli: Cannot open file \"/nonexistent/VPLST000.XPL\": "
                           "No such file or directory\n");
}

// ---------------------------------------------------------------------------------------------
// An ffmpeg-made program stream whose audio starts 0.1 s after its video: the delay must be the
// one ffprobe's start times give, and demux writes the chapter files next to the streams.
// ---------------------------------------------------------------------------------------------
class CliWithDelayedAudio : public MadeFilesSuite<CliWithDelayedAudio> {
protected:
    // Runs once, before the tests of the suite. The offset asks for audio 0.1 s late, but the
    // finished file has a delay of 95 ms, so the expected values are measured with ffprobe and not
    // taken from the offset.
    static void SetUpTestSuite()
    {
        const std::string d = makeFolder();
        const std::string command = kFfmpeg +
                                    "-f lavfi -i "
                                    "testsrc=d=2:r=24000/1001:s=320x240 -f lavfi -itsoffset 0.1 -i "
                                    "sine=d=2:sample_rate=48000 -c:v mpeg2video -c:a ac3 -f vob '" +
                                    d + "/FEATURE_1.EVO'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // e.g. "stream|id=0x1e0|start_time=0.541711"
        const std::string probe =
            "ffprobe -v error -show_entries stream=id,start_time -of compact '" + d +
            "/FEATURE_1.EVO' > '" + d + "/probe.txt'";
        ASSERT_EQ(std::system(probe.c_str()), 0) << probe;
        const std::string text = readText(dir_->path() / "probe.txt");
        // Group 1 is the stream's id, group 2 its start in seconds. A start that is negative or
        // not a number does not match, and its stream is then passed over.
        const std::regex line("id=(0x[0-9a-f]+)\\|start_time=([0-9.]+)");
        // The iterator keeps positions in text and a pointer to line, so both must outlive the
        // loop. Stream 0x1e0 is the video and any other id counts as audio, so the made file must
        // hold just one other stream. 0.541711 * 90000 = 48753.99, which gives tick 48754.
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line);
             it != std::sregex_iterator(); ++it) {
            // Six decimals of a multiple of 1/90000 s: the nearest tick is the PTS.
            const auto ticks = std::llround(std::stod((*it)[2]) * 90000);
            ((*it)[1] == "0x1e0" ? videoTicks_ : audioTicks_) = ticks;
        }
        // A stream the probe did not list still has the initial 0 and fails here, with the probe's
        // text shown.
        ASSERT_GT(videoTicks_, 0) << text;
        ASSERT_GT(audioTicks_, 0) << text;
    }

    // Round half up on the millisecond, as the scan does.
    static long long delayMs()
    {
        // A millisecond is 90 ticks, so this is floor(ticks / 90 + 1/2) with everything doubled to
        // stay in integers. 8550 ticks give 17190 / 180 = 95. Division in C++ cuts toward zero, so
        // negative values need their own branch to round down: -45 ticks give 0, -46 give -1.
        const long long twice = 2 * (audioTicks_ - videoTicks_) + 90;
        return twice >= 0 ? twice / 180 : -((-twice + 179) / 180);
    }
    // The form in which the log shows a PTS, at least eight upper-case digits: 48754 becomes
    // 0x0000BE72. The buffer has room for all 16 digits of a 64-bit value.
    static std::string hex(long long ticks)
    {
        char text[32];
        std::snprintf(text, sizeof text, "0x%08llX", ticks);
        return text;
    }

    // Static because gtest makes a new fixture object for each test, while SetUpTestSuite fills
    // these in once for all of them.
    static long long videoTicks_;
    static long long audioTicks_;
};

long long CliWithDelayedAudio::videoTicks_ = 0;
long long CliWithDelayedAudio::audioTicks_ = 0;

TEST_F(CliWithDelayedAudio, InfoGivesTheDelayOfFfprobesStartTimes)
{
    // The patterns below and the file name in the next test spell out 95. If an ffmpeg made a file
    // with another delay, this stops the test with a clear reason before they fail.
    ASSERT_EQ(delayMs(), 95) << "the worked example's numbers";
    const ProcessResult result = cli({"info", "--log", "-", path("FEATURE_1.EVO").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("MPEG-2.stream.0: first PTS " + hex(videoTicks_) + " ("));
    EXPECT_THAT(result.out, testing::ContainsRegex("DD.stream.00: first PTS " + hex(audioTicks_) +
                                                   " \\([0-9:.]+\\), delay 95 ms\n"));
    // The stream list after the log: the audio line's fourth field ends with the delay.
    EXPECT_THAT(result.out, testing::ContainsRegex("\naudio00\ton\tDD.stream.00\t[^\n]*; delay 95 "
                                                   "ms\n$"));
    // The class leaves out ';', which is what comes before the delay on the audio line, so a delay
    // given to the video would fail here.
    EXPECT_THAT(result.out, testing::ContainsRegex("\nvideo0\ton\tMPEG-2.stream.0\t[^\n;]*\n"));
}

TEST_F(CliWithDelayedAudio, DemuxPutsTheDelayIntoTheAudioFileName)
{
    TempDir out;
    const ProcessResult result = cli({"demux", "--delay-names", "--log", "-", "-o",
                                      out.path().string(), path("FEATURE_1.EVO").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fs::exists(out.path() / "FEATURE_1.DD.stream.00 DELAY 95ms.mpa"));
    // The video is what the delay is measured against, so its name stays as it is without
    // --delay-names.
    EXPECT_TRUE(fs::exists(out.path() / "FEATURE_1.MPEG-2.stream.0.mpv"));
    EXPECT_THAT(result.out, HasSubstr("DD.stream.00: first PTS " + hex(audioTicks_)));
    EXPECT_THAT(result.out, testing::EndsWith("delay 95 ms\nDone.\n"));
}

TEST_F(CliWithDelayedAudio, DemuxWithAPlaylistWritesBothChapterFilesUnlessToldOtherwise)
{
    struct Row {
        std::vector<std::string> options;
        // The chapter files expected, in ascending order, since the names found are sorted before
        // the comparison.
        std::vector<std::string> files;
        bool noPlaylistNote; // chapter files asked for without a playlist: stderr says so
    };
    // With a playlist both formats are the default. Without one, silence is right unless
    // --chapters asked for a file; "none" asks for nothing, so it brings no note.
    const Row rows[] = {
        {{"--xpl", kPlaylist}, {"FEATURE_1.chapters.txt", "FEATURE_1.chapters.xml"}, false},
        {{"--xpl", kPlaylist, "--chapters", "xml"}, {"FEATURE_1.chapters.xml"}, false},
        {{"--xpl", kPlaylist, "--chapters", "none"}, {}, false},
        {{}, {}, false},
        {{"--chapters", "none"}, {}, false},
        // No playlist, no title: this wrote nothing and said nothing.
        {{"--chapters", "both"}, {}, true},
        {{"--chapters", "xml", "--no-xpl"}, {}, true},
    };
    for (const Row& row : rows) {
        // A new folder for each row, so that chapter files of the row before are not counted and
        // its streams are not in the way.
        TempDir out;
        std::vector<std::string> args = {"demux", "-o", out.path().string()};
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.push_back(path("FEATURE_1.EVO").string());
        const ProcessResult result = cli(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::vector<std::string> chapters;
        for (const auto& file : fs::directory_iterator(out.path())) {
            const std::string name = file.path().filename().string();
            if (name.find(".chapters.") != std::string::npos) {
                chapters.push_back(name);
            }
        }
        std::sort(chapters.begin(), chapters.end());
        EXPECT_EQ(chapters, row.files) << testing::PrintToString(row.options);
        // Compared with the flag in both directions: the note must be there when it is expected
        // and must be absent in the other rows.
        EXPECT_EQ(result.err.find("korvald-cli: note: without a playlist no chapter file is "
                                  "written\n") != std::string::npos,
                  row.noPlaylistNote)
            << testing::PrintToString(row.options) << result.err;
        for (const std::string& name : row.files) {
            // FEATURE_1.chapters.xml is checked against feature_1.chapters.xml. The made folder
            // has no FEATURE_2.EVO, so the golden files for the first part alone apply.
            const std::string golden = "feature_1" + name.substr(name.find(".chapters."));
            EXPECT_TRUE(readText(out.path() / name) == readText(kData + "/" + golden)) << name;
        }
    }
}

} // namespace
