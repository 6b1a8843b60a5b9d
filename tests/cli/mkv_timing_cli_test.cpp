// korvald-cli mkv and time: every audio frame and every video frame of the MKV at its disc time
// on the title clock, across a join where the audio overlaps, one where it leaves a gap, and for
// a stream that first shows in the second part; and what a raw concatenation does instead.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/cli_run.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using korvald::test::cli;
using korvald::test::kFfmpeg;
using korvald::test::MadeFilesSuite;
using korvald::test::onPath;
using korvald::test::ProcessResult;
using korvald::test::programOutput;
using korvald::test::readText;
using korvald::test::TempDir;
using nlohmann::json;
using testing::HasSubstr;

namespace {

constexpr double kFrameSeconds = 1001.0 / 24000;
constexpr double kAc3FrameSeconds = 0.032;
constexpr double kTolerance = 0.001;
// Decoded pictures: a picture without a PTS of its own follows the one before.
constexpr const char* kPictureTimes = "frame=best_effort_timestamp_time";

// ffprobe's times of one stream's packets (`entries` "packet=pts_time") or decoded frames
// (kPictureTimes), in seconds, in the order given.
std::vector<double> times(const fs::path& file, const std::string& stream,
                          const std::string& entries)
{
    const bool frames = entries.starts_with("frame=");
    std::vector<std::string> args{"-v", "error", "-select_streams", stream, "-show_entries",
                                  entries, "-of", "json", file.string()};
    if (frames) {
        args.insert(args.begin(), "-show_frames");
    }
    const auto out = programOutput("ffprobe", args);
    EXPECT_TRUE(out) << "ffprobe " << file;
    const std::string key = entries.substr(entries.find('=') + 1);
    std::vector<double> found;
    const json document = json::parse(out.value_or("{}"));
    for (const json& item : document[frames ? "frames" : "packets"]) {
        if (item.contains(key)) {
            found.push_back(std::stod(item[key].get<std::string>()));
        }
    }
    return found;
}

double startOf(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// How many of `got` lie more than 1 ms from `expected`, pair by pair; every one of either list
// without a partner counts too.
std::size_t offTimes(const std::vector<double>& expected, const std::vector<double>& got)
{
    std::size_t off = expected.size() > got.size() ? expected.size() - got.size()
                                                   : got.size() - expected.size();
    for (std::size_t i = 0; i < std::min(expected.size(), got.size()); ++i) {
        off += std::abs(expected[i] - got[i]) > kTolerance ? 1 : 0;
    }
    return off;
}

// Two parts of one feature as ffmpeg's DVD muxer writes them, 3 s of 23.976 fps video each:
//   FEATURE_1  AC-3 0x80 running 0.2 s past the video's end, AC-3 0x81 ending 0.1 s before it
//   FEATURE_2  0x80 with the video, 0x81 50 ms after it (a gap at the join), and 0x82, which
//              only this part has, 0.5 s after it
class CliMkvTime : public MadeFilesSuite<CliMkvTime> {
protected:
    static void SetUpTestSuite()
    {
        for (const char* tool : {"ffmpeg", "ffprobe", "mkvmerge"}) {
            if (!onPath(tool)) {
                skip_ = std::string(tool) + " is not installed";
                return;
            }
        }
        const std::string root = makeFolder() + "/HVDVD_TS";
        fs::create_directories(root);
        evo1_ = root + "/FEATURE_1.EVO";
        evo2_ = root + "/FEATURE_2.EVO";
        const std::string video = "-f lavfi -i testsrc=d=3:r=24000/1001:s=320x240 ";
        const std::string tone = "-f lavfi -i sine=sample_rate=48000:f=";
        runAll({kFfmpeg + video + tone + "440:d=3.2 " + tone +
                    "660:d=2.9 -map 0 -map 1 -map 2 -c:v mpeg2video -c:a ac3 -f dvd " + evo1_,
                kFfmpeg + video + tone + "440:d=3 -itsoffset 0.05 " + tone +
                    "660:d=2.9 -itsoffset 0.5 " + tone +
                    "880:d=2 -map 0 -map 1 -map 2 -map 3 -c:v mpeg2video -c:a ac3 -f dvd " +
                    evo2_});
    }

    void SetUp() override
    {
        if (!skip_.empty()) {
            GTEST_SKIP() << skip_;
        }
    }

    // Each audio stream's frames on the title clock (part 2 starts where part 1's video ends),
    // by the join rule: part 1's last frames go while they end after part 2's first begins.
    static std::vector<double> titleTimes(int audio, bool dropAtTheJoin)
    {
        const std::string stream = "a:" + std::to_string(audio);
        const std::vector<double> video1 = times(evo1_, "v:0", kPictureTimes);
        const double start1 = startOf(video1);
        const double start2 = startOf(times(evo2_, "v:0", kPictureTimes));
        const double part2 = static_cast<double>(video1.size()) * kFrameSeconds;
        std::vector<double> first;
        if (audio < 2) {
            for (const double pts : times(evo1_, stream, "packet=pts_time")) {
                first.push_back(pts - start1);
            }
        }
        std::vector<double> second;
        for (const double pts : times(evo2_, "a:" + std::to_string(audio), "packet=pts_time")) {
            second.push_back(pts - start2 + part2);
        }
        while (dropAtTheJoin && !first.empty() && !second.empty() &&
               first.back() + kAc3FrameSeconds > second.front() + 1e-6) {
            first.pop_back();
        }
        first.insert(first.end(), second.begin(), second.end());
        return first;
    }

    inline static std::string skip_;
    inline static std::string evo1_;
    inline static std::string evo2_;
};

TEST_F(CliMkvTime, EveryFrameOfEveryTrackIsAtItsDiscTimeAcrossTheJoin)
{
    TempDir out;
    const fs::path mkv = out.path() / "film.mkv";
    const ProcessResult result = cli({"mkv", "--log", "-", "-o", mkv.string(), evo1_});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The overlap is named, frame by frame, and so is the gap.
    EXPECT_THAT(result.out, testing::ContainsRegex("Join 1/2, audio track 1 \\(DD\\): dropped [0-9]+ "
                                                   "frames \\([0-9.]+ ms overlap\\), gap [0-9.]+ ms\n"));
    EXPECT_THAT(result.out, testing::ContainsRegex("Join 1/2, audio track 2 \\(DD\\): gap 1[0-9]{2}\\.[0-9] ms\n"));
    EXPECT_THAT(result.out, HasSubstr("audio02 appears only in FEATURE_2.EVO; written from its "
                                      "time there\n"));

    // The video sits at the common shift; every track is on that clock.
    const std::vector<double> pictures = times(mkv, "v:0", kPictureTimes);
    const double shift = startOf(pictures);
    EXPECT_GE(shift, 0.0);
    EXPECT_LT(shift, 0.010);
    const std::size_t frames1 = times(evo1_, "v:0", kPictureTimes).size();
    ASSERT_EQ(pictures.size(), frames1 + times(evo2_, "v:0", kPictureTimes).size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_NEAR(pictures[i], shift + static_cast<double>(i) * kFrameSeconds, kTolerance)
            << "picture " << i;
    }
    for (int audio = 0; audio < 3; ++audio) {
        SCOPED_TRACE("audio " + std::to_string(audio));
        std::vector<double> expected = titleTimes(audio, true);
        for (double& time : expected) {
            // A first frame a fraction of a millisecond before the shift's 0 is written at 0.
            time = std::max(time + shift, 0.0);
        }
        const std::vector<double> got = times(mkv, "a:" + std::to_string(audio), "packet=pts_time");
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(offTimes(expected, got), 0u);
    }
    // The stream of the second part alone starts half a second into it.
    EXPECT_NEAR(startOf(times(mkv, "a:2", "packet=pts_time")) - shift,
                static_cast<double>(frames1) * kFrameSeconds + 0.5, 0.010);
}

// What the MKV was before each frame got its time: the demuxed streams, concatenated, muxed by
// mkvmerge counting frames. After the join the first track is late by its overlap and the second
// early by its gap.
TEST_F(CliMkvTime, ARawConcatenationMissesTheDiscTimes)
{
    TempDir out;
    const ProcessResult demux =
        cli({"demux", "--codec-ext", "-o", out.path().string(), evo1_});
    ASSERT_EQ(demux.exitCode, 0) << demux.err;
    const fs::path raw = out.path() / "raw.mkv";
    // As the MKV was made: the video at +5 ms, which the audio's -5 ms delay asks for.
    ASSERT_TRUE(programOutput(
        "mkvmerge", {"-q", "-o", raw.string(), "--sync", "0:5",
                     (out.path() / "FEATURE_1.MPEG-2.stream.0.m2v").string(), "--sync", "0:0",
                     (out.path() / "FEATURE_1.DD.stream.00.ac3").string(), "--sync", "0:0",
                     (out.path() / "FEATURE_1.DD.stream.01.ac3").string()}));
    const double shift = startOf(times(raw, "v:0", kPictureTimes));
    for (int audio = 0; audio < 2; ++audio) {
        SCOPED_TRACE("audio " + std::to_string(audio));
        std::vector<double> expected = titleTimes(audio, false);
        for (double& time : expected) {
            time = std::max(time + shift, 0.0);
        }
        EXPECT_GT(offTimes(expected, times(raw, "a:" + std::to_string(audio), "packet=pts_time")),
                  50u);
    }
}

} // namespace

namespace {

// The lines of a timestamp file after its header, in ms.
std::vector<double> timestampLines(const std::string& text, std::string& header)
{
    std::vector<double> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        if (at == 0) {
            header = line;
        } else {
            lines.push_back(std::stod(line));
        }
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST_F(CliMkvTime, DemuxWithTimestampsKeepsTheDiscsBytesAndTimesEveryFrame)
{
    TempDir plain;
    TempDir timed;
    ASSERT_EQ(cli({"demux", "-o", plain.path().string(), evo1_}).exitCode, 0);
    const ProcessResult result =
        cli({"demux", "--timestamps", "--log", "-", "-o", timed.path().string(), evo1_});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, testing::ContainsRegex("Join 1/2, audio track 1 \\(DD\\): overlap "
                                                   "[0-9.]+ ms, every frame kept\n"));
    for (int audio = 0; audio < 2; ++audio) {
        SCOPED_TRACE("audio " + std::to_string(audio));
        const std::string stream = "FEATURE_1.DD.stream.0" + std::to_string(audio) + ".mpa";
        EXPECT_TRUE(readText(plain.path() / stream) == readText(timed.path() / stream))
            << "the disc's bytes, every one";
        EXPECT_FALSE(fs::exists(plain.path() / (stream + ".timestamps.txt")));
        std::string header;
        const std::vector<double> lines =
            timestampLines(readText(timed.path() / (stream + ".timestamps.txt")), header);
        EXPECT_EQ(header, "# timestamp format v4");
        const std::vector<double> expected = titleTimes(audio, false);
        ASSERT_EQ(lines.size(), expected.size());
        // Every line on the title clock, moved by the one shift the second line shows (the
        // first may sit at 0, a fraction before).
        const double shift = lines[1] / 1000 - expected[1];
        EXPECT_NEAR(shift, 0.005, 0.0006);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_NEAR(lines[i] / 1000, expected[i] + shift, 0.0001) << "frame " << i;
        }
    }
}

} // namespace
