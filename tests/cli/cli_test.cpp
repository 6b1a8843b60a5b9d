// korvald-cli end to end: exit codes, usage errors, the log, and a real program stream written
// by ffmpeg's DVD muxer that must come back byte for byte.

#include <filesystem>
#include <fstream>
#include <iterator>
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

// Runs korvald-cli the way a user would and pins its outward behaviour: exit code 2 with the usage
// text for a bad command line, 1 for a job that fails, 0 otherwise. A table of bad command lines
// comes first, then runs that need little or no input, then a fixture for which ffmpeg encodes a
// video and an audio stream and packs them into one EVO. Its tests compare the demuxed files with
// those encoded streams and the printed text with strings derived from the encoder settings. The
// last suite reuses the same inputs with playlists that do not match the EVO.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;
};

// GoogleTest calls this to show a failing parameter, so a report names the case instead of dumping
// the struct's bytes.
void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.name;
}

// Empty on purpose: the type only ties the table of cases to the test, and each test makes its own
// folder.
class CliUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(CliUsage, ExitsTwoWithMessageAndUsageAndCreatesNoLog)
{
    TempDir dir;
    std::vector<std::string> args = GetParam().args;
    // None of the EVO files named in the table exists in this folder. Exit code 2 rather than 1
    // therefore also shows that the command line is judged before a file is opened.
    const ProcessResult result = cli(args, dir.path());
    EXPECT_EQ(result.exitCode, 2);
    // Only a part of stderr is matched, so a row may give just the start of its message, as
    // DelayNamesOnInfo does.
    EXPECT_THAT(result.err, HasSubstr(std::string("korvald-cli: ") + GetParam().message));
    EXPECT_THAT(result.err, HasSubstr("Usage:"));
    // Standard output must stay empty so that a caller who pipes it does not take an error text
    // for a result.
    EXPECT_EQ(result.out, "");
    // This matters most for the rows that give "--log log.txt" ahead of the mistake: opening the
    // log while still reading the options would leave a file here.
    EXPECT_TRUE(fs::is_empty(dir.path())) << "a usage error must create no file";
}

// The rows about length test two limits. An extension of 300 characters is over 255 bytes by
// itself. One of 240 would fit alone, but with the ten characters of the EVO's base name it makes
// 250, and the 5 bytes left cannot hold a stream label such as ".MPEG-2.stream.0.". A new row
// needs a unique name made of letters, digits or underscores, since that name becomes part of the
// test's name.
INSTANTIATE_TEST_SUITE_P(
    Errors, CliUsage,
    testing::Values(
        UsageCase{"NoCommand", {}, "no command given"},
        UsageCase{"UnknownCommand", {"list", "x.EVO"}, "unknown command 'list'"},
        UsageCase{"NoEvo", {"info", "--log", "log.txt"}, "no EVO file given"},
        UsageCase{"UnknownOption",
                  {"demux", "--log", "log.txt", "--bogus", "x.EVO"},
                  "unknown option '--bogus'"},
        UsageCase{"DemuxOptionOnInfo",
                  {"info", "--log", "log.txt", "-o", "d", "x.EVO"},
                  "unknown option '-o'"},
        UsageCase{"UnknownStream",
                  {"demux", "--log", "log.txt", "--streams", "video0,audio16", "x.EVO"},
                  "unknown stream ID 'audio16'"},
        UsageCase{
            "MissingValue", {"demux", "x.EVO", "--streams"}, "option --streams needs a value"},
        UsageCase{"TwoEvos", {"info", "a.EVO", "b.EVO"}, "more than one EVO file"},
        UsageCase{"JsonWithTree",
                  {"info", "--json", "--tree", "x.EVO"},
                  "--json and --tree cannot be given together"},
        UsageCase{"JsonOnDemux", {"demux", "--json", "x.EVO"}, "unknown option '--json'"},
        UsageCase{"AllowEncryptedOnInfo",
                  {"info", "--allow-encrypted", "x.EVO"},
                  "unknown option '--allow-encrypted'"},
        UsageCase{"ChaptersValue",
                  {"demux", "--chapters", "all", "x.EVO"},
                  "unknown value 'all' for --chapters (ogm, xml, both or none)"},
        UsageCase{"ClockValue",
                  {"demux", "--chapter-clock", "pal", "x.EVO"},
                  "unknown value 'pal' for --chapter-clock (film or nominal)"},
        UsageCase{"FormatValue",
                  {"chapters", "--format", "both", "x.EVO"},
                  "unknown value 'both' for --format (ogm or xml)"},
        UsageCase{"ClockWithoutValue",
                  {"chapters", "x.EVO", "--chapter-clock"},
                  "option --chapter-clock needs a value"},
        UsageCase{
            "FormatOnDemux", {"demux", "--format", "xml", "x.EVO"}, "unknown option '--format'"},
        UsageCase{"ChaptersOnInfo",
                  {"info", "--chapters", "ogm", "x.EVO"},
                  "unknown option '--chapters'"},
        UsageCase{"DelayNamesOnInfo", {"info", "--delay-names", "x.EVO"}, "unknown option"},
        UsageCase{"DelayNamesOnChapters",
                  {"chapters", "--delay-names", "x.EVO"},
                  "unknown option '--delay-names'"},
        UsageCase{"LogOnChapters", {"chapters", "--log", "l", "x.EVO"}, "unknown option '--log'"},
        UsageCase{"ChaptersWithoutEvo", {"chapters", "--no-continue"}, "no EVO file given"},
        UsageCase{"SubtitlesValue",
                  {"demux", "--subtitles", "vobsub", "x.EVO"},
                  "unknown value 'vobsub' for --subtitles (pgs, sup or both)"},
        UsageCase{"SubtitlesWithoutValue",
                  {"demux", "x.EVO", "--subtitles"},
                  "option --subtitles needs a value"},
        UsageCase{"SubtitlesOnInfo",
                  {"info", "--subtitles", "pgs", "x.EVO"},
                  "unknown option '--subtitles' for info"},
        // An extension is a name: "x/victim" wrote through a link out of the output folder.
        UsageCase{"VideoExtWithASlash",
                  {"demux", "--log", "log.txt", "--video-ext", "x/victim", "x.EVO"},
                  "--video-ext \"x/victim\" is not a file extension: it holds '/'"},
        UsageCase{"AudioExtWithABackslash",
                  {"demux", "--audio-ext", "a\\b", "x.EVO"},
                  "--audio-ext \"a\\b\" is not a file extension: it holds '\\'"},
        UsageCase{"AudioExtOfTwoDots",
                  {"demux", "--audio-ext", "..", "x.EVO"},
                  "--audio-ext \"..\" is not a file extension: it holds \"..\""},
        UsageCase{"VideoExtWithDotDotInside",
                  {"demux", "--video-ext", "m..v", "x.EVO"},
                  "--video-ext \"m..v\" is not a file extension: it holds \"..\""},
        // 300 characters failed in the middle of the job and left a .part behind.
        UsageCase{"AudioExtLongerThanAFileName",
                  {"demux", "--audio-ext", std::string(300, 'a'), "x.EVO"},
                  "--audio-ext \"" + std::string(300, 'a') +
                      "\" is too long: the file names would be over 255 bytes"},
        UsageCase{"ExtensionThatFitsNoNameBesideTheEvoName",
                  {"demux", "--video-ext", std::string(240, 'v'), std::string(10, 'F') + ".EVO"},
                  "--video-ext \"" + std::string(240, 'v') +
                      "\" is too long: the file names would be over 255 bytes"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

TEST(Cli, HelpAndVersionExitZero)
{
    const ProcessResult help = cli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // The run of spaces is part of the match, so a change to the column layout of the help text
    // has to be made here too.
    EXPECT_THAT(help.out, HasSubstr("--fast            info: scan only the first 4 MiB"));
    const ProcessResult version = cli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The two literals are joined by the preprocessor's output, so KORVALD_VERSION has to expand
    // to a quoted string.
    EXPECT_THAT(version.out, HasSubstr("korvald-cli " KORVALD_VERSION));
}

TEST(Cli, MissingEvoFailsNamingTheFileAndKeepsTheLog)
{
    TempDir dir;
    // The log name is relative and lands in `dir`, because the command runs with that folder as
    // its working folder.
    const ProcessResult result = cli({"info", "--log", "log.txt", "NOPE_1.EVO"}, dir.path());
    EXPECT_EQ(result.exitCode, 1);
    // Comparing all of stderr also shows that a failed job, unlike a usage error, does not print
    // the usage text. The reason at the end is the usual POSIX wording for a missing file.
    EXPECT_EQ(result.err,
              "korvald-cli: Cannot open file \"NOPE_1.EVO\": No such file or directory\n");
    // The log ends with the error too, not only stderr.
    EXPECT_EQ(readText(dir.path() / "log.txt"), "Opening file NOPE_1.EVO\n" + result.err);
}

TEST(Cli, FolderAsEvoFailsWithIsADirectory)
{
    TempDir dir;
    // The folder carries the .EVO extension, so its name gives no hint and the failure has to come
    // from trying to use it as a file.
    fs::create_directory(dir.path() / "DISC.EVO");
    const ProcessResult result = cli({"demux", "DISC.EVO"}, dir.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "korvald-cli: Cannot open file \"DISC.EVO\": Is a directory\n");
}

TEST(Cli, EmptyFileListsNothingAndSaysNoStreamWasFound)
{
    TempDir dir;
    // The unnamed stream creates the file and closes it at the end of the statement, which leaves
    // zero bytes on disk.
    std::ofstream(dir.path() / "EMPTY.EVO");
    // With "-" as its name the log goes to standard output, so `out` holds the log lines and can
    // be compared as a whole.
    const ProcessResult result = cli({"info", "--log", "-", "EMPTY.EVO"}, dir.path());
    // An EVO without streams is a valid answer for info, hence exit code 0 with a remark on
    // stderr. Demux with nothing to write ends with 1, as a later test shows.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "Opening file EMPTY.EVO\nFile size: 0 Mbytes.\n"
                          "No stream was found in EMPTY.EVO.\nDone.\n");
    EXPECT_THAT(result.err, HasSubstr("no stream was found"));
}

// ffmpeg encodes the elementary streams, its DVD muxer packs them into a program stream (MPEG-2
// video on 0xE0, AC-3 in private stream 1 as substream 0x80), and Korvald must give back
// exactly what was encoded.
class CliWithFfmpegStream : public MadeFilesSuite<CliWithFfmpegStream> {
protected:
    // The two streams are encoded to files first, and the muxer then runs with "-c copy". Encoding
    // again at that step would change the bytes, and v.m2v and a.ac3 could no longer serve as the
    // expected output. The muxing command must stay last because it reads both files.
    static void SetUpTestSuite()
    {
        const std::string d = makeFolder();
        runAll({
            kFfmpeg + "-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v mpeg2video -b:v 2M " +
                "-f mpeg2video '" + d + "/v.m2v'",
            kFfmpeg + "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -c:a ac3 " +
                "-b:a 192k -f ac3 '" + d + "/a.ac3'",
            kFfmpeg + "-i '" + d + "/v.m2v' -i '" + d + "/a.ac3' -c copy -f dvd '" + d +
                "/FEATURE_1.EVO'",
        });
    }
};

// What the headers of the two encoded streams say.
const std::string kVideoDetails = "MPEG-2 Main@Main, 320x240p, 25 fps, 4:3";
// These texts follow from the ffmpeg commands above: the sine source has one channel, and the rate
// of 192 kbit/s is the -b:a value. Changing a command means changing the text with it.
const std::string kAudioDetails = "AC-3, 48 kHz, 1.0 (1 ch), 192 kbit/s";
// The fourth field of info: the audio's delay follows its details.
const std::string kAudioField = kAudioDetails + "; delay 0 ms";
// Each line has four fields separated by tabs: the stream's ID, its state, its label and its
// details. The string is built from the constants above when the program starts, and variables of
// one file are set in the order of their definition, so it has to stay below them.
const std::string kScanLines = "video0\ton\tMPEG-2.stream.0\t" + kVideoDetails +
                               "\naudio00\ton\tDD.stream.00\t" + kAudioField + "\n";

TEST_F(CliWithFfmpegStream, InfoListsTheVideoAndTheDolbyDigitalStream)
{
    const ProcessResult result = cli({"info", path("FEATURE_1.EVO").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The whole output is compared, so an extra line for a stream that is not in the file would
    // fail too.
    EXPECT_EQ(result.out, kScanLines);
}

TEST_F(CliWithFfmpegStream, DemuxGivesBackTheEncodedStreamsByteForByte)
{
    TempDir out;
    const ProcessResult result = cli({"demux", "--log", (out.path() / "log.txt").string(), "-o",
                                      out.path().string(), path("FEATURE_1.EVO").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // A clean run says nothing on stderr; the whole report goes to the log.
    EXPECT_EQ(result.err, "");
    // The log repeats output paths with the folder given to -o, so the expected lines need this
    // full prefix. The input appears by its file name alone, although its full path was given.
    const std::string prefix = out.path().string() + "/FEATURE_1";
    EXPECT_TRUE(readText(prefix + ".MPEG-2.stream.0.mpv") == readText(path("v.m2v")));
    EXPECT_TRUE(readText(prefix + ".DD.stream.00.mpa") == readText(path("a.ac3")));
    // The log is compared line by line, so the order counts as well: streams as they are found,
    // then details, then times. 0xAFC8 is 45000, and at 90000 ticks a second that is the 0.5 s
    // shown. Two seconds at roughly 2 Mbit/s come to about half a megabyte, which the log gives as
    // 0 Mbytes.
    EXPECT_EQ(readText(out.path() / "log.txt"),
              "Opening file FEATURE_1.EVO\n"
              "File size: 0 Mbytes.\n"
              "MPEG-2 Video Stream found!\n"
              "Creating " +
                  prefix +
                  ".MPEG-2.stream.0.mpv\n"
                  "Dolby Digital Audio Stream number 0 found!\n"
                  "Creating " +
                  prefix +
                  ".DD.stream.00.mpa\n"
                  "MPEG-2.stream.0: " +
                  kVideoDetails + "\nDD.stream.00: " + kAudioDetails +
                  "\n"
                  "MPEG-2.stream.0: no PTS found\n"
                  "DD.stream.00: first PTS 0x0000AFC8 (00:00:00.500), delay 0 ms\n"
                  "Done.\n");
}

TEST_F(CliWithFfmpegStream, ContinuationAppendsTheSecondPartToEveryOutput)
{
    TempDir out;
    fs::copy_file(path("FEATURE_1.EVO"), out.path() / "FEATURE_1.EVO");
    // The second part is a copy of the first under the next number, in the same folder. That makes
    // the expected audio simply the encoded file twice over.
    fs::copy_file(path("FEATURE_1.EVO"), out.path() / "FEATURE_2.EVO");
    const ProcessResult result =
        cli({"demux", "--log", "-", "--streams", "audio00", "FEATURE_1.EVO"}, out.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The video is still scanned and described although only audio00 was chosen. The seam cannot
    // be measured here, since the log reports no PTS for the video.
    EXPECT_THAT(result.out,
                HasSubstr("Creating FEATURE_1.DD.stream.00.mpa\n"
                          "MPEG-2.stream.0: " +
                          kVideoDetails + "\nDD.stream.00: " + kAudioDetails +
                          "\n"
                          "MPEG-2.stream.0: no PTS found\n"
                          "DD.stream.00: first PTS 0x0000AFC8 (00:00:00.500), delay 0 ms\n"
                          "Continue on FEATURE_2.EVO\n"
                          "Seam FEATURE_1/FEATURE_2, DD.stream.00: unknown (no video PTS)\n"
                          "Done.\n"));
    const std::string audio = readText(path("a.ac3"));
    // Plain joining is the expected result for AC-3, since a raw stream has no header whose size
    // would need to change.
    EXPECT_TRUE(readText(out.path() / "FEATURE_1.DD.stream.00.mpa") == audio + audio);
    EXPECT_FALSE(fs::exists(out.path() / "FEATURE_1.MPEG-2.stream.0.mpv"));

    // FEATURE_2.EVO is still in the folder, so only --no-continue keeps it out of this run.
    // --overwrite is needed because the first run left a file of the same name, and that file must
    // shrink from two copies to one.
    const ProcessResult once =
        cli({"demux", "--no-continue", "--overwrite", "--streams", "audio00", "FEATURE_1.EVO"},
            out.path());
    ASSERT_EQ(once.exitCode, 0) << once.err;
    EXPECT_TRUE(readText(out.path() / "FEATURE_1.DD.stream.00.mpa") == audio);
}

// A playlist shaped like a disc's: two titles, the second naming FEATURE_1.
const char* const kPlaylist =
    "<?xml version=\"1.0\"?>\r\n<Playlist>\r\n"
    "\t<MediaAttributeList>\r\n"
    "\t\t<VideoAttributeItem index=\"1\" codec=\"MPEG-2\"/>\r\n"
    "\t\t<AudioAttributeItem index=\"1\" codec=\"DD\"></AudioAttributeItem>\r\n"
    "\t\t<SubpictureAttributeItem index=\"1\" codec=\"RLC\"/>\r\n"
    "\t</MediaAttributeList>\r\n"
    "\t<TitleSet>\r\n"
    "\t\t<Title titleNumber=\"1\" displayName=\"Trailer\" titleDuration=\"00:02:00:00\">\r\n"
    "\t\t\t<PrimaryAudioVideoClip src=\"TRAILER.MAP\"><Video track=\"1\" mediaAttr=\"1\"/>"
    "</PrimaryAudioVideoClip>\r\n"
    "\t\t</Title>\r\n"
    "\t\t<Title titleNumber=\"2\" displayName=\"Main\" titleDuration=\"01:30:00:00\">\r\n"
    "\t\t\t<PrimaryAudioVideoClip src=\"FEATURE_1.MAP\">\r\n"
    "\t\t\t\t<Video track=\"1\" mediaAttr=\"1\"/>\r\n"
    "\t\t\t\t<Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"English/US: "
    "5.1\"/>\r\n"
    "\t\t\t\t<Subtitle track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"English\"/>\r\n"
    "\t\t\t</PrimaryAudioVideoClip>\r\n"
    "\t\t\t<ChapterList><Chapter titleTimeBegin=\"00:00:00:00\" displayName=\"Opening\"/>"
    "</ChapterList>\r\n"
    "\t\t</Title>\r\n"
    "\t</TitleSet>\r\n</Playlist>\r\n";

// The playlist lists a subtitle stream that this file lacks: info shows only what a demux
// writes, so no sub00 line.
TEST_F(CliWithFfmpegStream, PlaylistLabelsTheStreamsAndPrintsTheTitleTree)
{
    TempDir out;
    // Binary mode writes the "\r\n" line ends as they are on every platform, which the byte count
    // in the log depends on. The unnamed stream is closed at the end of the statement, so the
    // command finds the complete file.
    std::ofstream(out.path() / "VPLST000.XPL", std::ios::binary) << kPlaylist;
    const std::string xpl = (out.path() / "VPLST000.XPL").string();
    const ProcessResult info =
        cli({"info", "--xpl", xpl, "--tree", "--log", (out.path() / "log.txt").string(),
             path("FEATURE_1.EVO").string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // The second title applies because its clip FEATURE_1.MAP has the EVO's base name; nothing of
    // the Trailer title may appear. The playlist changes the audio label from DD.stream.00 to one
    // with the description, while the details still come from the scan. The tree follows the
    // playlist alone, which is why it lists the subtitle track that the stream lines leave out.
    EXPECT_EQ(info.out, "video0\ton\tMPEG-2.stream.0\t" + kVideoDetails +
                            "\n"
                            "audio00\ton\tDD.stream.0.English/US: 5.1\t" +
                            kAudioField +
                            "\n"
                            "Info\n  Name: Main\n  Duration: 01:30:00:00\n"
                            "Video\n  Stream 0: MPEG-2\n"
                            "Audio\n  Stream 0: English/US: 5.1.DD\n"
                            "Subtitle\n  Stream 0: English.RLC\n"
                            "Chapter\n  00:00:00:00: Opening\n");
    // Only the end of the log is compared, as the scan's lines before it are covered by the demux
    // test. The size is taken from the playlist's text, so editing that text does not break the
    // number.
    EXPECT_THAT(readText(out.path() / "log.txt"),
                testing::EndsWith("Done.\nOpen VPLST000.XPL\nFilesize: " +
                                  std::to_string(std::string(kPlaylist).size()) +
                                  " bytes\n"
                                  "Stream 0: MPEG-2\nDD.stream.0.English/US: 5.1\n"
                                  "Stream 0: English.RLC\n"
                                  // This playlist's title has no track list.
                                  "Title 2: no TrackNavigationList; its tracks' language is "
                                  "und\nDone.\n"));

    // The folder already holds the playlist and the log, so this test looks at single files
    // instead of listing the folder.
    const ProcessResult demux =
        cli({"demux", "--xpl", xpl, "-o", out.path().string(), path("FEATURE_1.EVO").string()});
    ASSERT_EQ(demux.exitCode, 0) << demux.err;
    // The label's '/' and ':' reach the file name only as '_'.
    EXPECT_TRUE(readText(out.path() / "FEATURE_1.DD.stream.0.English_US_ 5.1.mpa") ==
                readText(path("a.ac3")));
    EXPECT_TRUE(readText(out.path() / "FEATURE_1.MPEG-2.stream.0.mpv") == readText(path("v.m2v")));
}

TEST_F(CliWithFfmpegStream, PlaylistThatCannotBeOpenedFailsNamingIt)
{
    const ProcessResult result =
        cli({"info", "--xpl", "/nonexistent/VPLST000.XPL", path("FEATURE_1.EVO").string()});
    // A playlist that cannot be opened ends the run, whereas one that opens but makes no sense
    // gives a note and exit code 0, as the rows of the last suite show.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "korvald-cli: Cannot open file \"/nonexistent/VPLST000.XPL\": "
                          "No such file or directory\n");
}

// The four chosen IDs cover three outcomes: audio00 is written, video1 is refused with a note on
// stderr, and audio03 and sub00 have no data and are mentioned in the log. One stream that can be
// written is enough for exit code 0.
TEST_F(CliWithFfmpegStream, StreamsWithoutOutputAreNotedOnStderr)
{
    TempDir out;
    const ProcessResult result =
        cli({"demux", "-o", out.path().string(), "--log", "-", "--streams",
             "audio00,audio03,video1,sub00", path("FEATURE_1.EVO").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The exact match shows that the slots without data add nothing to stderr.
    EXPECT_EQ(result.err, "korvald-cli: note: no file is written for video1\n");
    // A chosen entry whose slot holds no stream gets no file, and the log says so.
    EXPECT_FALSE(fs::exists(out.path() / "FEATURE_1.No audio stream.03.mpa"));
    // A slot without a stream has a label that says so, and a file made for it would carry that
    // label. This is why the name checked above looks unusual.
    EXPECT_THAT(result.out, HasSubstr("No audio stream.03: no data, no file written\n"));
    EXPECT_FALSE(fs::exists(out.path() / "FEATURE_1.Subpicture.sup"));
    EXPECT_THAT(result.out, HasSubstr("Subpicture: no data, no file written\n"));
    EXPECT_TRUE(fs::exists(out.path() / "FEATURE_1.DD.stream.00.mpa"));
}

TEST_F(CliWithFfmpegStream, StreamThatIsNotInTheFileWritesNothingAndFails)
{
    TempDir out;
    const ProcessResult result = cli({"demux", "-o", out.path().string(), "--streams", "audio01",
                                      path("FEATURE_1.EVO").string()});
    // With audio01 as the only choice nothing can be written, and that is a failure, unlike an
    // empty slot chosen along with a stream that exists.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "korvald-cli: no stream to write\n");
    // No empty file may be left behind for the missing stream.
    EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST_F(CliWithFfmpegStream, ExistingOutputIsRefusedUnlessOverwriteIsGiven)
{
    TempDir out;
    const fs::path audio = out.path() / "FEATURE_1.DD.stream.00.mpa";
    // One byte is enough to tell the old file from a new one: if its size is still 1 after the
    // refusal, nothing was written to it.
    out.write("FEATURE_1.DD.stream.00.mpa", korvald::test::Bytes{1});
    const ProcessResult refused =
        cli({"demux", "-o", out.path().string(), path("FEATURE_1.EVO").string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "korvald-cli: " + audio.string() +
                               " already exists; give --overwrite to replace it\n");
    EXPECT_EQ(fs::file_size(audio), 1u);
    // The video's name was free, yet it must not be written either: one name already taken stops
    // the whole job, not just its own stream.
    EXPECT_FALSE(fs::exists(out.path() / "FEATURE_1.MPEG-2.stream.0.mpv"));

    const ProcessResult replaced =
        cli({"demux", "--overwrite", "-o", out.path().string(), path("FEATURE_1.EVO").string()});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    // Comparing the full content shows that the old file was replaced and not added to, which
    // would leave the extra byte in front.
    EXPECT_TRUE(readText(audio) == readText(path("a.ac3")));
}

TEST_F(CliWithFfmpegStream, ExtensionGivenWithADotGetsOneDot)
{
    TempDir out;
    // Keeping the dot from the option in addition to the usual separator would give
    // "stream.0..m2v". The usage table refuses two dots in a row, but a single one in front is
    // accepted.
    const ProcessResult result = cli({"demux", "--video-ext", ".m2v", "--streams", "video0", "-o",
                                      out.path().string(), path("FEATURE_1.EVO").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fs::exists(out.path() / "FEATURE_1.MPEG-2.stream.0.m2v"));
}

// A missing output folder is made; one whose parent is missing too fails, naming it.
TEST_F(CliWithFfmpegStream, OutputFolderThatCannotBeMadeFailsNamingIt)
{
    TempDir out;
    // Two levels are absent here, so creating only the last one cannot succeed. The message must
    // name the whole path that was asked for, not the parent that is missing.
    const std::string missing = (out.path() / "missing" / "sub").string();
    const ProcessResult result = cli({"demux", "-o", missing, path("FEATURE_1.EVO").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "korvald-cli: Cannot create folder \"" + missing +
                              "\": No such file or directory\n");
}

} // namespace

namespace korvald::test {
namespace {

// Another disc's playlist: it names FEATURE_1, but says VC-1 and lists two DD+ tracks.
const char* const kForeignPlaylist =
    "<Playlist><MediaAttributeList>"
    "<VideoAttributeItem index=\"1\" codec=\"VC-1\"/>"
    "<AudioAttributeItem index=\"1\" codec=\"DD+\"/>"
    "</MediaAttributeList><TitleSet>"
    "<Title titleNumber=\"1\" displayName=\"Main\" titleDuration=\"01:30:00:00\">"
    "<PrimaryAudioVideoClip src=\"FEATURE_1.MAP\">"
    "<Video track=\"1\" mediaAttr=\"1\"/>"
    "<Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"English\"/>"
    "<Audio track=\"2\" streamNumber=\"2\" mediaAttr=\"1\" description=\"French\"/>"
    "</PrimaryAudioVideoClip></Title></TitleSet></Playlist>";

// One playlist and what the command must make of it. `notes` holds complete stderr lines with
// their prefix and line end, and the word XPL in them stands for the playlist's path, which is
// known only when the test runs.
struct PlaylistRow {
    const char* name;
    std::string bytes;
    std::string out;   // what info prints
    std::string notes; // stderr after "korvald-cli: note: "
};

// Shows a row by its name in reports; otherwise the whole struct would be dumped as bytes.
void PrintTo(const PlaylistRow& row, std::ostream* os)
{
    *os << row.name;
}

// Taking CliWithFfmpegStream as the base also inherits its static set-up, so the same inputs are
// made again for this suite. Both suites use the one static folder pointer of
// MadeFilesSuite<CliWithFfmpegStream>. That works because GoogleTest finishes one suite, including
// its tear-down, before it starts the next.
class CliPlaylistThatDoesNotFit : public CliWithFfmpegStream,
                                  public testing::WithParamInterface<PlaylistRow> {};

TEST_P(CliPlaylistThatDoesNotFit, KeepsTheScannedStreamsAndSaysWhy)
{
    const PlaylistRow& row = GetParam();
    TempDir out;
    out.write("VPLST000.XPL", test::Bytes(row.bytes.begin(), row.bytes.end()));
    const std::string xpl = (out.path() / "VPLST000.XPL").string();
    std::string notes = row.notes;
    // Puts the real path in place of each XPL. The path itself ends in "XPL", so `at` has to move
    // past the inserted text before the next search; otherwise the loop would find its own
    // insertion and never end. In the Garbage row the word is at index 19, and the search goes on
    // at 19 + xpl.size() + 1.
    for (std::size_t at = notes.find("XPL"); at != std::string::npos;
         at = notes.find("XPL", at + 1)) {
        notes.replace(at, 3, xpl);
        at += xpl.size();
    }

    const ProcessResult info = cli({"info", "--xpl", xpl, path("FEATURE_1.EVO").string()});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.out, row.out);
    // Comparing all of stderr checks the number and order of the notes too, so a further warning
    // would fail the row.
    EXPECT_EQ(info.err, notes);

    const ProcessResult demux =
        cli({"demux", "--xpl", xpl, "-o", out.path().string(), path("FEATURE_1.EVO").string()});
    EXPECT_EQ(demux.exitCode, 0) << demux.err;
    std::size_t files = 0;
    for (const auto& file : fs::directory_iterator(out.path())) {
        // The playlist lies in the output folder and was not written by demux, so it is left out
        // of the count.
        if (file.path().filename() != "VPLST000.XPL") {
            ++files;
            // A track that only the playlist knows must not turn into an empty file.
            EXPECT_GT(fs::file_size(file.path()), 0u) << file.path();
        }
    }
    // This is the check that counts for AnotherDisc: its playlist lists a second audio track,
    // French, that the EVO does not have, and the number of files must still be two.
    EXPECT_EQ(files, 2u) << "one video and one audio file, nothing more";
}

// In AnotherDisc the label takes the playlist's codec, VC-1, while the details still say MPEG-2,
// and the notes on stderr report the conflict. The other two rows have no title for the EVO, so
// they print the same lines as a run without a playlist. In the Garbage text the space after \x02
// is needed: a hex escape takes in all hex digits that follow, and the 'a' of "at" would be one.
INSTANTIATE_TEST_SUITE_P(
    Rows, CliPlaylistThatDoesNotFit,
    testing::Values(
        PlaylistRow{"Garbage", std::string("not a playlist \x01\x02 at all"), kScanLines,
                    "korvald-cli: note: XPL has no title for FEATURE_1.EVO; the streams keep the "
                    "scan's labels\n"},
        PlaylistRow{"Empty", "", kScanLines,
                    "korvald-cli: note: XPL has no title for FEATURE_1.EVO; the streams keep the "
                    "scan's labels\n"},
        PlaylistRow{"AnotherDisc", kForeignPlaylist,
                    "video0\ton\tVC-1.stream.0\t" + kVideoDetails +
                        "\naudio00\ton\tDD+.stream.0.English\t" + kAudioField + "\n",
                    "korvald-cli: note: the playlist gives VC-1 for video0, the scan found MPEG-2\n"
                    "korvald-cli: note: the playlist gives DD+ for audio00, the scan found DD\n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvald::test
