// --title N: a disc's title read as the chain of its clips, whatever their names, and the
// inputs that stop it before anything is written.

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/cli/cli_run.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/stream_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/udf_image.h"

namespace korvald::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// One clip's EVO as a disc has it: a navigation pack, then video and DD audio packets whose
// payloads are this clip's own bytes (`seed` tells the clips apart). Each EVO starts its clock
// at 0.5 s, as separately authored EVOs do.
struct ClipStreams {
    Bytes evo;
    Bytes video; // the video payload, as a demux writes it
    Bytes audio; // the DD substream's payload
};

// The three rounds ask for 3 x 400 video bytes and 3 x 200 audio bytes. The payloads are collected
// while the packs are built, so a test knows what a demux has to write without parsing the EVO
// again.
ClipStreams makeClip(std::uint8_t seed)
{
    ClipStreams clip;
    StreamBuilder builder;
    builder.navPack();
    for (int packet = 0; packet < 3; ++packet) {
        // PTS counts 90 kHz ticks: 45000 is 0.5 s and 3003 is one frame at 30000/1001 fps, so the
        // packets sit at 45000, 48003 and 51006. The video and audio packet of one round share the
        // value.
        const std::uint64_t pts = 45000 + 3003 * static_cast<std::uint64_t>(packet);
        const Bytes video = filled(400, static_cast<std::uint8_t>(seed + packet));
        // The sum is cut to a byte. Seeds 0x10, 0x20 and 0x30 multiply to 112, 224 and 336, and
        // the last wraps to 80. The clips still differ, so a clip left out or put in the wrong
        // place changes the joined bytes.
        const Bytes audio = counting(200, static_cast<std::uint8_t>(seed * 7 + packet));
        builder.pack(pts).pes(Pes(kMpeg2Id).pts(pts), video);
        builder.pack(pts).audio(Pes(kPrivate1Id).pts(pts), dd(0), audio);
        clip.video = clip.video + video;
        clip.audio = clip.audio + audio;
    }
    clip.evo = builder.bytes();
    return clip;
}

// The source is named .MAP as in a real playlist, while SetUp writes .EVO files and the messages
// name the EVO. `begin` and `end` are HH:MM:SS:FF on the title's clock. `extra` is pasted in
// straight after a closing quote, so it has to start with a space, as in " seamless=\"true\"".
std::string clipLine(const std::string& name, const char* begin, const char* end,
                     const char* extra = "")
{
    return std::string("      <PrimaryAudioVideoClip src=\"file:///dvddisc/HVDVD_TS/") + name +
           ".MAP\" titleTimeBegin=\"" + begin + "\" titleTimeEnd=\"" + end + "\"" + extra +
           ">\n        <Video track=\"1\" mediaAttr=\"1\"/>\n"
           "        <Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"Main\"/>\n"
           "      </PrimaryAudioVideoClip>\n";
}

// `titles` goes in unescaped and must be whole Title elements. Index 1 of both attribute lists is
// what clipLine refers to with mediaAttr="1". With timeBase 60fps one second of playlist time is
// 60 counts, which the program shows as 60 x 1001/60000 s: 00:00:12:00 is 720 counts and comes out
// as 12.012 s.
std::string playlist(const std::string& titles)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Playlist xmlns=\"http://www.dvdforum.org/2005/HDDVDVideo/Playlist\">\n"
           "  <MediaAttributeList>\n"
           "    <VideoAttributeItem index=\"1\" codec=\"MPEG-2\"/>\n"
           "    <AudioAttributeItem index=\"1\" codec=\"AC-3\" channels=\"2\"/>\n"
           "  </MediaAttributeList>\n"
           "  <TitleSet timeBase=\"60fps\" defaultLanguage=\"en\">\n" +
           titles + "  </TitleSet>\n</Playlist>\n";
}

// Title 1 plays OPENING, REEL_B and CLOSING; title 2 only REEL_B, which is also part of title 1;
// the other titles are each wrong in one way.
const std::string kTitles =
    "    <Title titleNumber=\"1\" id=\"Feature\" displayName=\"Three Reels\" "
    "titleDuration=\"00:00:30:00\">\n" +
    clipLine("OPENING", "00:00:00:00", "00:00:10:00") +
    clipLine("REEL_B", "00:00:10:00", "00:00:20:00", " seamless=\"true\"") +
    clipLine("CLOSING", "00:00:20:00", "00:00:30:00", " seamless=\"true\"") +
    "      <ChapterList>\n"
    "        <Chapter displayName=\"Start\" titleTimeBegin=\"00:00:00:00\"/>\n"
    "        <Chapter displayName=\"Middle\" titleTimeBegin=\"00:00:12:00\"/>\n"
    "        <Chapter displayName=\"End\" titleTimeBegin=\"00:00:25:00\"/>\n"
    "      </ChapterList>\n"
    "      <TrackNavigationList>\n"
    "        <AudioTrack track=\"1\" langcode=\"en:01\"/>\n"
    "      </TrackNavigationList>\n"
    "    </Title>\n"
    "    <Title titleNumber=\"2\" id=\"Reel\" titleDuration=\"00:00:10:00\">\n" +
    clipLine("REEL_B", "00:00:00:00", "00:00:10:00") +
    "    </Title>\n"
    "    <Title titleNumber=\"3\" id=\"Empty\" titleDuration=\"00:00:10:00\">\n"
    "    </Title>\n"
    "    <Title titleNumber=\"4\" id=\"Repeats\" titleDuration=\"00:00:20:00\">\n" +
    clipLine("OPENING", "00:00:00:00", "00:00:10:00") +
    clipLine("OPENING", "00:00:10:00", "00:00:20:00") +
    "    </Title>\n"
    "    <Title titleNumber=\"5\" id=\"Lost\" titleDuration=\"00:00:20:00\">\n" +
    clipLine("OPENING", "00:00:00:00", "00:00:10:00") +
    clipLine("MISSING", "00:00:10:00", "00:00:20:00") +
    "    </Title>\n"
    "    <Title titleNumber=\"6\" id=\"Apart\" titleDuration=\"00:00:30:00\">\n" +
    clipLine("OPENING", "00:00:00:00", "00:00:10:00") +
    clipLine("CLOSING", "00:00:15:00", "00:00:25:00") +
    "    </Title>\n"
    "    <Title titleNumber=\"7\" id=\"Inside\" titleDuration=\"00:00:10:00\">\n" +
    clipLine("REEL_B", "00:00:00:00", "00:00:10:00", " clipTimeBegin=\"00:00:01:00\"") +
    "    </Title>\n";

class TitleChain : public testing::Test {
protected:
    // Builds a disc folder named ARCHIVE, and that name returns in the output names and messages
    // the tests expect. MISSING.EVO, which title 5 asks for, is deliberately not among the files
    // written.
    void SetUp() override
    {
        fs::create_directories(dir_.path() / "ARCHIVE" / "ADV_OBJ");
        fs::create_directories(dir_.path() / "ARCHIVE" / "HVDVD_TS");
        dir_.write("ARCHIVE/ADV_OBJ/VPLST000.XPL", playlist(kTitles));
        const char* names[] = {"OPENING", "REEL_B", "CLOSING"};
        for (std::size_t k = 0; k < 3; ++k) {
            // Seeds 0x10, 0x20 and 0x30 lie far enough apart that seed + packet, with packet up to
            // 2, gives no two clips the same video bytes.
            clips_.push_back(makeClip(static_cast<std::uint8_t>(0x10 * (k + 1))));
            dir_.write(std::string("ARCHIVE/HVDVD_TS/") + names[k] + ".EVO", clips_.back().evo);
        }
        // The output folder exists from the start, because fs::is_empty throws on a path that does
        // not exist and the refusal tests call it after a run that creates nothing.
        fs::create_directories(dir_.path() / "out");
    }

    // The member pointer picks the stream, such as &ClipStreams::audio. The order is that of
    // SetUp, which is also the order title 1 plays, so the result is the expected stream of title
    // 1 and of no other title.
    Bytes joined(Bytes ClipStreams::*part) const
    {
        return clips_[0].*part + clips_[1].*part + clips_[2].*part;
    }

    // Also handed to cli() as the directory of the run, so arguments such as "ARCHIVE" and "out"
    // are relative to it.
    TempDir dir_;
    // Filled by SetUp: 0 is OPENING, 1 is REEL_B, 2 is CLOSING. joined() relies on all three being
    // there.
    std::vector<ClipStreams> clips_;
};

TEST_F(TitleChain, DemuxWritesEveryClipOfTheTitleInOrder)
{
    // With "--log -" the log lines arrive on stdout, where the checks below look for them.
    const ProcessResult result =
        cli({"demux", "--log", "-", "--title", "1", "-o", "out", "ARCHIVE"}, dir_.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Continue on REEL_B.EVO\n"));
    EXPECT_THAT(result.out, HasSubstr("Continue on CLOSING.EVO\n"));
    // The pair is the numbers of the two clips that meet, not a position in a total: three clips
    // give two joins, 1/2 and 2/3. The text after the comma is left open.
    EXPECT_THAT(result.out, HasSubstr("Join 1/2 OPENING/REEL_B, "));
    EXPECT_THAT(result.out, HasSubstr("Join 2/3 REEL_B/CLOSING, "));
    const std::vector<std::string> names = namesIn(dir_.path() / "out");
    EXPECT_THAT(names, testing::Contains("ARCHIVE.title1.chapters.txt"));
    std::string audio;
    std::string video;
    // The middle part of a stream's file name is not fixed by this test, so the files are found by
    // extension.
    for (const std::string& name : names) {
        if (name.find(".mpa") != std::string::npos) {
            audio = name;
        } else if (name.find(".mpv") != std::string::npos) {
            video = name;
        }
    }
    // rfind with position 0 tests for a prefix. It also catches a stream that was not found: the
    // name is then empty, the result is npos, and the test stops before it reads a file.
    ASSERT_EQ(audio.rfind("ARCHIVE.title1.", 0), 0u) << testing::PrintToString(names);
    ASSERT_EQ(video.rfind("ARCHIVE.title1.", 0), 0u) << testing::PrintToString(names);
    // Comparing whole files shows that a join neither drops nor repeats payload bytes, even though
    // the clock of each EVO starts again at 0.5 s.
    EXPECT_EQ(readFile(dir_.file("out/" + audio)), joined(&ClipStreams::audio));
    EXPECT_EQ(readFile(dir_.file("out/" + video)), joined(&ClipStreams::video));
    // Chapters over the whole title, on its clock.
    EXPECT_EQ(readText(dir_.path() / "out" / "ARCHIVE.title1.chapters.txt"),
              "\xEF\xBB\xBF"
              "CHAPTER01=00:00:00.000\r\nCHAPTER01NAME=Start\r\n"
              "CHAPTER02=00:00:12.012\r\nCHAPTER02NAME=Middle\r\n"
              "CHAPTER03=00:00:25.025\r\nCHAPTER03NAME=End\r\n");
}

TEST_F(TitleChain, ChaptersCommandCoversTheWholeTitle)
{
    const ProcessResult result = cli({"chapters", "--title", "1", "ARCHIVE"}, dir_.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The chapter at 00:00:25:00 lies in the third clip, so it is missing if only the first clip
    // counts. 25 s is 1500 counts, and 1500 x 1001/60000 is 25.025 s.
    EXPECT_THAT(result.out, HasSubstr("CHAPTER03=00:00:25.025\r\nCHAPTER03NAME=End\r\n"));
    // Title 2 plays REEL_B alone: its one implicit chapter gives no file, though title 1
    // names REEL_B too.
    const ProcessResult second = cli({"chapters", "--title", "2", "ARCHIVE"}, dir_.path());
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_THAT(second.err, HasSubstr("No chapters in the title"));
}

TEST_F(TitleChain, MkvWithoutTitleTakesTheMainFeatureWithEveryClip)
{
    fs::create_directories(dir_.path() / "bin");
    const std::string mkvmerge = writeFakeMkvmerge(dir_.file("bin"), "exit 0");
    const ProcessResult result =
        cli({"mkv", "--keep-streams", "--mkvmerge", mkvmerge, "-o", "out", "ARCHIVE/HVDVD_TS"},
            dir_.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The choice is announced on stderr although the run succeeds. The disc was given by its
    // HVDVD_TS folder, yet the outputs below are named after the disc, ARCHIVE.
    EXPECT_THAT(result.err, HasSubstr("korvald-cli: the main feature is taken: title 1, Three "
                                      "Reels (--title N takes another)\n"));
    EXPECT_TRUE(fs::exists(dir_.path() / "out" / "ARCHIVE.title1.mkv"));
    // --keep-streams leaves the demuxed streams here, which lets the test check them without
    // reading a Matroska file.
    const fs::path parts = dir_.path() / "out" / "ARCHIVE.title1.mkv.parts";
    Bytes audio;
    for (const std::string& name : namesIn(parts)) {
        // The stream itself, not the timestamp file the MKV job writes beside it.
        if (name.ends_with(".mpa")) {
            audio = readFile((parts / name).string());
        }
    }
    // If no .mpa file was found, `audio` is still empty and this comparison fails.
    EXPECT_EQ(audio, joined(&ClipStreams::audio));
}

// The same disc as an image: the listing and every file of a title's demux are those of the
// folder, read through the image without mounting it.
TEST_F(TitleChain, AnImageOfTheDiscGivesWhatItsFolderGives)
{
    std::string why;
    // `why` receives the reason, which becomes the skip message on a machine without the UDF
    // tools.
    if (!haveUdfTools(why)) {
        GTEST_SKIP() << why;
    }
    // The listing starts with the disc's name and is compared byte for byte below, so the image
    // must present itself as ARCHIVE too.
    ASSERT_TRUE(makeUdfImage(dir_.file("ARCHIVE.img"), dir_.file("ARCHIVE"),
                             {"ADV_OBJ", "HVDVD_TS"}, why, "ARCHIVE"))
        << why;
    const ProcessResult folderList = cli({"titles", "ARCHIVE"}, dir_.path());
    const ProcessResult imageList = cli({"titles", "ARCHIVE.img"}, dir_.path());
    ASSERT_EQ(folderList.exitCode, 0) << folderList.err;
    EXPECT_EQ(imageList.exitCode, 0) << imageList.err;
    EXPECT_EQ(imageList.out, folderList.out);

    // A folder of its own keeps the second demux from overwriting the first; both runs are
    // expected to use the same file names.
    fs::create_directories(dir_.path() / "from-image");
    const ProcessResult fromFolder =
        cli({"demux", "--title", "1", "-o", "out", "ARCHIVE"}, dir_.path());
    const ProcessResult fromImage =
        cli({"demux", "--title", "1", "-o", "from-image", "ARCHIVE.img"}, dir_.path());
    ASSERT_EQ(fromFolder.exitCode, 0) << fromFolder.err;
    ASSERT_EQ(fromImage.exitCode, 0) << fromImage.err;
    const std::vector<std::string> names = namesIn(dir_.path() / "out");
    // Fatal on a mismatch, since the loop opens both files of each name.
    ASSERT_EQ(namesIn(dir_.path() / "from-image"), names);
    for (const std::string& name : names) {
        EXPECT_EQ(readFile(dir_.file("from-image/" + name)), readFile(dir_.file("out/" + name)))
            << name;
    }
    // Two empty folders would also compare equal; this shows that the demux did write something.
    EXPECT_THAT(names, testing::Contains("ARCHIVE.title1.chapters.txt"));
}

// One refused run. `name` becomes part of the test's name, so it may hold only letters, digits and
// underscores and must differ from row to row. `exitCode` is 1 where the disc's content or the
// chosen streams stop the run and 2 where the options contradict each other.
struct BadTitle {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* err; // the first line of stderr
};

// TitleChain is already a testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second testing::Test base.
class TitleChainRefused : public TitleChain, public testing::WithParamInterface<BadTitle> {};

TEST_P(TitleChainRefused, StopsBeforeAnythingIsWritten)
{
    const ProcessResult result = cli(GetParam().args, dir_.path());
    EXPECT_EQ(result.exitCode, GetParam().exitCode);
    // Without a newline find() gives npos and substr() keeps the whole text, so a one-line message
    // compares either way.
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), GetParam().err);
    EXPECT_TRUE(fs::is_empty(dir_.path() / "out"));
    // Catches files written beside "out" as well, which matters for the rows that pass no -o.
    EXPECT_THAT(namesIn(dir_.path()), testing::ElementsAre("ARCHIVE", "out"));
}

// Times in the messages are converted from counts. Title 6: clip 2 starts at 15 s, 900 counts,
// shown as 15.015, while clip 1 ends at 600 counts, shown as 10.010. Title 7: a clipTimeBegin of 1
// s is 60 counts, shown as 1.001. Title 1 has three clips and thus two joins, one more than PGS
// timing covers.
const BadTitle kBadTitles[] = {
    {"NoSuchTitle",
     {"demux", "--title", "9", "-o", "out", "ARCHIVE"},
     1,
     "korvald-cli: VPLST000.XPL of the disc ARCHIVE has no title 9 (its titles: 1, 2, 3, 4, 5, "
     "6, 7)"},
    {"TitleWithoutClips",
     {"demux", "--title", "3", "-o", "out", "ARCHIVE"},
     1,
     "korvald-cli: VPLST000.XPL: title 3 plays no clip, so there is nothing to demux"},
    {"ChainThatRepeats",
     {"mkv", "--title", "4", "-o", "out", "ARCHIVE"},
     1,
     "korvald-cli: VPLST000.XPL: title 4 plays OPENING.EVO twice (clips 1 and 2); a chain that "
     "repeats is not supported"},
    {"ClipMissingFromTheDisc",
     {"demux", "--title", "5", "-o", "out", "ARCHIVE"},
     1,
     "korvald-cli: HVDVD_TS/MISSING.EVO is not on the disc ARCHIVE (title 5, clip 2 of "
     "VPLST000.XPL); nothing was written"},
    {"ClipsThatDoNotAbut",
     {"demux", "--title", "6", "-o", "out", "ARCHIVE"},
     1,
     "korvald-cli: VPLST000.XPL: title 6, clip 2 starts at 0:00:15.015, not at 0:00:10.010 "
     "(where clip 1 ends); clips that do not abut are not supported yet"},
    {"ClipStartingInsideItsEvo",
     {"info", "--title", "7", "ARCHIVE"},
     1,
     "korvald-cli: VPLST000.XPL: title 7, clip 1 starts 0:00:01.001 into REEL_B.EVO "
     "(clipTimeBegin); a clip that starts inside its EVO is not supported yet"},
    {"PgsSubtitlesAcrossTwoJoins",
     {"demux", "--title", "1", "--streams", "audio00,sub00", "-o", "out", "ARCHIVE"},
     1,
     "korvald-cli: Subtitles as PGS are timed across one join only, and this title has 3 clips: "
     "leave the subtitle streams out or write them as HD-DVD SUP only; nothing was written"},
    {"TitleWithAPlaylistOfItsOwn",
     {"demux", "--title", "1", "--xpl", "ARCHIVE/ADV_OBJ/VPLST000.XPL", "ARCHIVE"},
     2,
     "korvald-cli: a disc's title is read with its own playlist: --xpl and --no-xpl do not go "
     "with --title or titles"},
};

INSTANTIATE_TEST_SUITE_P(Titles, TitleChainRefused, testing::ValuesIn(kBadTitles),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvald::test
