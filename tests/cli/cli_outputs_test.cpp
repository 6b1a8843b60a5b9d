// korvald-cli's file options: names after the codec and LPCM as WAV, on a program stream that
// ffmpeg's DVD muxer writes with 24-bit LPCM; ffprobe and ffmpeg must read the WAV back
// sample for sample.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/cli/cli_run.h"
#include "tests/support/little_endian.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using korvald::test::cli;
using korvald::test::kFfmpeg;
using korvald::test::le32;
using korvald::test::MadeFilesSuite;
using korvald::test::namesIn;
using korvald::test::ProcessResult;
using korvald::test::readText;
using korvald::test::runProcess;
using korvald::test::TempDir;
using testing::HasSubstr;

namespace {

// Runs korvald-cli as a child process and checks its exit codes, messages, file names and the
// bytes it writes. The first two tests need no media, while the fixture has ffmpeg build one
// program stream for its whole suite, together with ffmpeg's own decoding of that stream as the
// reference. The WAV tests send our file back through ffmpeg and compare the result with this
// reference, so both sides are in the same 32-bit form. Each fixture test writes to its own
// temporary folder and leaves the shared inputs unchanged.
TEST(CliOutputOptions, LpcmTakesWavOrRawAndTheOptionsBelongToDemux)
{
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        const char* message;
    } rows[] = {
        {{"demux", "--lpcm", "flac", "x.EVO"}, "korvald-cli: --lpcm takes wav or raw, not 'flac'"},
        {{"demux", "x.EVO", "--lpcm"}, "korvald-cli: option --lpcm needs a value"},
        {{"info", "--codec-ext", "x.EVO"}, "korvald-cli: unknown option '--codec-ext' for info"},
        {{"info", "--lpcm", "wav", "x.EVO"}, "korvald-cli: unknown option '--lpcm' for info"},
    };
    for (const auto& row : rows) {
        const ProcessResult result = cli(row.args, dir.path());
        EXPECT_EQ(result.exitCode, 2) << row.message;
        EXPECT_THAT(result.err, HasSubstr(row.message));
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(CliOutputOptions, HelpNamesTheOptionsTheExtensionsAndTheSubtitleIds)
{
    const ProcessResult help = cli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* text :
         {"--codec-ext", "--lpcm wav|raw", ".m2v .h264 .vc1", ".ac3 .eac3", ".dtshd",
          ".thd (TrueHD) .mlp", ".pcm (raw LPCM)", "sub00..sub15", "(.sup)", "(default raw)"}) {
        EXPECT_THAT(help.out, HasSubstr(text));
    }
}

// MPEG-2 video and 24-bit stereo LPCM (substream 0xA0) in ffmpeg's DVD program stream.
class CliWithFfmpegLpcm : public MadeFilesSuite<CliWithFfmpegLpcm> {
protected:
    // The order of the commands matters: the second reads the video made by the first, and the
    // third reads the EVO made by the second. runAll stops at the first command that fails.
    static void SetUpTestSuite()
    {
        const std::string d = makeFolder();
        runAll({
            kFfmpeg + "-f lavfi -i testsrc=size=320x240:rate=25 -t 1 -c:v mpeg2video -b:v 1M " +
                "-f mpeg2video '" + d + "/v.m2v'",
            kFfmpeg + "-i '" + d + "/v.m2v' -f lavfi -i " +
                "'aevalsrc=0.4*sin(2*PI*220*t)|0.3*sin(2*PI*330*t):s=48000:d=1' " +
                "-c:v copy -c:a pcm_dvd -sample_fmt s32 -f dvd '" + d + "/FEATURE_1.EVO'",
            // ffmpeg's own reading of the LPCM: the samples every reader of our WAV must get.
            kFfmpeg + "-i '" + d + "/FEATURE_1.EVO' -map 0:a -f s32le '" + d + "/reference.raw'",
        });
    }

    // ffmpeg's decoding of `wav` as 32-bit samples.
    static std::string decoded(const fs::path& wav)
    {
        const fs::path raw = wav.string() + ".raw";
        const std::string command =
            kFfmpeg + "-i '" + wav.string() + "' -f s32le '" + raw.string() + "'";
        // EXPECT is used because GoogleTest's ASSERT macros return without a value and do not
        // compile in a function that returns a string.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return readText(raw);
    }

    static std::string probe(const fs::path& file)
    {
        // std::system returns only a status, so ffprobe's text goes through a file beside the
        // input. That adds a file to the folder under test.
        const fs::path text = file.string() + ".probe";
        const std::string command =
            "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels," +
            std::string("bits_per_sample -of default=noprint_wrappers=1 '") + file.string() +
            "' > '" + text.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return readText(text);
    }
};

TEST_F(CliWithFfmpegLpcm, WavNamedByCodecReadsBackSampleForSample)
{
    TempDir out;
    const ProcessResult result = cli({"demux", "--codec-ext", "--lpcm", "wav", "-o",
                                      out.path().string(), path("FEATURE_1.EVO").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The folder must be listed before probe and decoded run, since they leave .probe and .raw
    // files next to the WAV.
    EXPECT_EQ(namesIn(out.path()), (std::vector<std::string>{"FEATURE_1.LPCM.stream.00.wav",
                                                             "FEATURE_1.MPEG-2.stream.0.m2v"}));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binary files in full.
    EXPECT_TRUE(readText(out.path() / "FEATURE_1.MPEG-2.stream.0.m2v") == readText(path("v.m2v")));

    const fs::path wav = out.path() / "FEATURE_1.LPCM.stream.00.wav";
    EXPECT_EQ(probe(wav), "codec_name=pcm_s24le\nsample_rate=48000\nchannels=2\n"
                          "bits_per_sample=24\n");
    const std::string reference = readText(path("reference.raw"));
    // One second of stereo 32-bit samples is 48000 * 2 * 4 = 384000 bytes, and nine tenths of that
    // is 345600. Without this floor an empty reference would match an empty decoding.
    ASSERT_GT(reference.size(), 48000u * 2 * 4 * 9 / 10);
    EXPECT_TRUE(decoded(wav) == reference) << "ffmpeg reads other samples from our WAV";
    const std::string bytes = readText(wav);
    // The RIFF size field at offset 4 counts everything after itself, so it is the file size less
    // the first 8 bytes.
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
}

// The size check multiplies crosswise to stay in whole numbers: 96000 samples are 288000 bytes raw
// and 384000 decoded, and 288000 * 4 equals 384000 * 3.
TEST_F(CliWithFfmpegLpcm, WithoutTheOptionsLpcmIsRawUnderTheAudioExtension)
{
    TempDir out;
    const ProcessResult result =
        cli({"demux", "-o", out.path().string(), path("FEATURE_1.EVO").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(namesIn(out.path()), (std::vector<std::string>{"FEATURE_1.LPCM.stream.00.mpa",
                                                             "FEATURE_1.MPEG-2.stream.0.mpv"}));
    // Raw 24-bit LPCM holds as many bytes as the 32-bit decoding has samples, times three.
    EXPECT_EQ(fs::file_size(out.path() / "FEATURE_1.LPCM.stream.00.mpa") * 4,
              fs::file_size(path("reference.raw")) * 3);

    // This run can share the folder without --overwrite because .pcm is a new name. Equal bytes
    // show that the two options change the name here, not the data.
    const ProcessResult pcm = cli({"demux", "--codec-ext", "--lpcm", "raw", "--streams", "audio00",
                                   "-o", out.path().string(), path("FEATURE_1.EVO").string()});
    ASSERT_EQ(pcm.exitCode, 0) << pcm.err;
    EXPECT_TRUE(readText(out.path() / "FEATURE_1.LPCM.stream.00.pcm") ==
                readText(out.path() / "FEATURE_1.LPCM.stream.00.mpa"));
}

// The continuation appends the second part's samples under the one header.
TEST_F(CliWithFfmpegLpcm, TwoPartWavHasOneHeaderCoveringBoth)
{
    TempDir out;
    fs::copy_file(path("FEATURE_1.EVO"), out.path() / "FEATURE_1.EVO");
    // The same stream under the next number serves as the second part, so the expected samples are
    // simply the reference twice.
    fs::copy_file(path("FEATURE_1.EVO"), out.path() / "FEATURE_2.EVO");
    const ProcessResult result =
        cli({"demux", "--log", "-", "--lpcm", "wav", "--streams", "audio00", "FEATURE_1.EVO"},
            out.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Creating FEATURE_1.LPCM.stream.00.wav\n"));
    EXPECT_THAT(result.out, HasSubstr("\nContinue on FEATURE_2.EVO\n"));
    const fs::path wav = out.path() / "FEATURE_1.LPCM.stream.00.wav";
    const std::string reference = readText(path("reference.raw"));
    EXPECT_TRUE(decoded(wav) == reference + reference);
    const std::string bytes = readText(wav);
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    // Offset 64 holds the data size when the "data" id is at 60, that is, after the 12-byte RIFF
    // header and a 48-byte format chunk. Four decoded bytes stand for three stored ones, and there
    // are two parts: a 384000-byte reference gives 384000 / 4 * 3 * 2 = 576000.
    EXPECT_EQ(le32(bytes, 64), reference.size() / 4 * 3 * 2) << "data chunk size";
}

} // namespace
