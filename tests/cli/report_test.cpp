// What korvald-cli tells about a disc folder: the details field, the JSON report checked against
// the README's example and against ffprobe, the playlist found beside the EVO, and an encrypted
// EVO.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/cli_run.h"
#include "tests/support/stream_builder.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using korvald::test::cli;
using korvald::test::kFfmpeg;
using korvald::test::MadeFilesSuite;
using korvald::test::ProcessResult;
using korvald::test::readText;
using korvald::test::runProcess;
using korvald::test::TempDir;
using nlohmann::json;
using testing::HasSubstr;

namespace {

// The description "English" is what turns the audio label from DD.stream.00 into
// DD.stream.0.English, so a test can tell from the label whether the playlist was used. The title
// has no ChapterList, and the JSON test relies on that for its empty chapter array.
const char* const kPlaylist =
    "<?xml version=\"1.0\"?>\n<Playlist>\n<MediaAttributeList>\n"
    "<VideoAttributeItem index=\"1\" codec=\"MPEG-2\"/>\n"
    "<AudioAttributeItem index=\"1\" codec=\"DD\"/>\n</MediaAttributeList>\n<TitleSet>\n"
    "<Title titleNumber=\"2\" displayName=\"Main\" titleDuration=\"00:00:02:00\">\n"
    "<PrimaryAudioVideoClip src=\"FEATURE_1.MAP\">\n<Video track=\"1\" mediaAttr=\"1\"/>\n"
    "<Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"English\"/>\n"
    "</PrimaryAudioVideoClip>\n</Title>\n</TitleSet>\n</Playlist>\n";

// A disc folder: DISC/HVDVD_TS/FEATURE_1.EVO made by ffmpeg's DVD muxer (MPEG-2 video on 0xE0,
// AC-3 on substream 0x80), DISC/ADV_OBJ/VPLST000.XPL naming it, and the same EVO with every other
// PES packet marked scrambled as SCRAMBLED/HVDVD_TS/FEATURE_1.EVO.
class CliReport : public MadeFilesSuite<CliReport> {
protected:
    // The order matters: the third command muxes the two elementary streams the first two write,
    // and the scrambled copy is made from the finished EVO. The scrambling also fills the static
    // counters that the encryption test later compares with the report.
    static void SetUpTestSuite()
    {
        const fs::path d = makeFolder();
        fs::create_directories(d / "DISC/HVDVD_TS");
        fs::create_directories(d / "DISC/ADV_OBJ");
        fs::create_directories(d / "SCRAMBLED/HVDVD_TS");
        const std::string s = d.string();
        runAll({
            kFfmpeg + "-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v mpeg2video -b:v 2M " +
                "-f mpeg2video '" + s + "/v.m2v'",
            kFfmpeg + "-f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t 2 -c:a ac3 " +
                "-b:a 192k -f ac3 '" + s + "/a.ac3'",
            kFfmpeg + "-i '" + s + "/v.m2v' -i '" + s + "/a.ac3' -c copy -f dvd '" + s +
                "/DISC/HVDVD_TS/FEATURE_1.EVO'",
        });
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before a test runs the CLI on it.
        std::ofstream(d / "DISC/ADV_OBJ/VPLST000.XPL", std::ios::binary) << kPlaylist;
        std::string evo = readText(d / "DISC/HVDVD_TS/FEATURE_1.EVO");
        scrambleEveryOtherPacket(evo);
        std::ofstream(d / "SCRAMBLED/HVDVD_TS/FEATURE_1.EVO", std::ios::binary) << evo;
    }

    // Walks the 2048-byte packs and sets PES_scrambling_control to 01 in every other packet
    // that has a PES header (video, audio, private stream 1), the first one left clear.
    static void scrambleEveryOtherPacket(std::string& evo)
    {
        // A pack header is 14 bytes, and the low three bits of its last byte give the number of
        // stuffing bytes after it. With 0 the first packet is at pack + 14, with 2 at pack + 16.
        for (std::size_t pack = 0; pack + 14 <= evo.size(); pack += 2048) {
            std::size_t at = pack + 14 + (static_cast<unsigned char>(evo[pack + 13]) & 0x07);
            // The walk of a pack ends at its last byte or at the first place without a 00 00 01
            // start code. The bound on at + 6 keeps the flag byte changed below inside both the
            // pack and the file.
            while (at + 6 < pack + 2048 && at + 6 < evo.size() && evo[at] == 0 &&
                   evo[at + 1] == 0 && evo[at + 2] == 1) {
                const auto id = static_cast<unsigned char>(evo[at + 3]);
                // The length is big-endian and counts the bytes after the 6-byte start. For 07 EC
                // it is 2028, so a packet at offset 14 ends at 14 + 6 + 2028 = 2048, exactly the
                // end of the pack.
                const std::size_t length = (static_cast<unsigned char>(evo[at + 4]) << 8) |
                                           static_cast<unsigned char>(evo[at + 5]);
                // Padding (0xBE), private stream 2 (0xBF) and system headers (0xBB) have no flag
                // byte at this place, so setting a bit there would damage their contents. They are
                // stepped over and not counted.
                if (id == 0xBD || (id >= 0xC0 && id <= 0xEF)) {
                    // The count is read before it grows: packet 0 stays clear, packet 1 is marked,
                    // and so on. Five packets give pesPackets_ 5 and scrambled_ 2.
                    if (pesPackets_++ % 2 == 1) {
                        // Only the low bit of the two-bit field is set, as in 0x81 becoming 0x91.
                        // The payload stays as it was, so the streams can still be recognized.
                        evo[at + 6] = static_cast<char>(evo[at + 6] | 0x10);
                        ++scrambled_;
                        if (firstScrambled_ < 0) {
                            // The offset is that of the packet's start code, not of the flag byte
                            // six bytes later.
                            firstScrambled_ = static_cast<std::int64_t>(at);
                        }
                    }
                }
                at += 6 + length;
            }
        }
    }

    // Set once for the suite by the walk above and only read by the tests. A negative
    // firstScrambled_ means that no packet has been marked yet.
    static int pesPackets_;
    static int scrambled_;
    static std::int64_t firstScrambled_;
};

int CliReport::pesPackets_ = 0;
int CliReport::scrambled_ = 0;
std::int64_t CliReport::firstScrambled_ = -1;

// Runs the same EVO with and without its playlist. The CLI starts in DISC with a relative path,
// and the notice goes to stderr so that stdout holds the report alone.
TEST_F(CliReport, InfoUsesThePlaylistBesideTheDiscFolderAndSaysSo)
{
    const ProcessResult info = cli({"info", "HVDVD_TS/FEATURE_1.EVO"}, path("DISC"));
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_THAT(info.out, HasSubstr("audio00\ton\tDD.stream.0.English\tAC-3, 48 kHz, 2.0 (2 ch), "
                                    "192 kbit/s; delay 0 ms\n"));
    EXPECT_THAT(info.err, HasSubstr("korvald-cli: using the playlist "));
    EXPECT_THAT(info.err, HasSubstr("ADV_OBJ/VPLST000.XPL"));

    const ProcessResult plain = cli({"info", "--no-xpl", "HVDVD_TS/FEATURE_1.EVO"}, path("DISC"));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // Without the playlist the label falls back to the two-digit stream number, and with no
    // playlist to announce stderr has to be completely empty.
    EXPECT_THAT(plain.out, HasSubstr("audio00\ton\tDD.stream.00\tAC-3"));
    EXPECT_EQ(plain.err, "");
}

// The disc layout comes from the EVO's absolute path: a bare name, given inside HVDVD_TS, finds
// the playlist beside that folder as a path through it does.
TEST_F(CliReport, BareEvoNameInsideTheDiscFolderUsesThePlaylistBesideIt)
{
    // The notice prints an absolute path, so the expected one is resolved with canonical; a
    // symbolic link in the temporary folder's path would otherwise make the two differ.
    const std::string playlist =
        fs::canonical(path("DISC")).string() + "/ADV_OBJ/VPLST000.XPL (--no-xpl leaves it out)\n";
    for (const char* given : {"FEATURE_1.EVO", "./FEATURE_1.EVO"}) {
        const ProcessResult info = cli({"info", given}, path("DISC/HVDVD_TS"));
        ASSERT_EQ(info.exitCode, 0) << given << "\n" << info.err;
        EXPECT_THAT(info.out, HasSubstr("audio00\ton\tDD.stream.0.English\tAC-3")) << given;
        EXPECT_THAT(info.err, HasSubstr("korvald-cli: using the playlist " + playlist)) << given;
    }
}

// A usage error exits with 2, unlike the failures during a run further down, which exit with 1.
TEST_F(CliReport, XplAndNoXplTogetherAreAUsageError)
{
    const ProcessResult both =
        cli({"info", "--xpl", "ADV_OBJ/VPLST000.XPL", "--no-xpl", "HVDVD_TS/FEATURE_1.EVO"},
            path("DISC"));
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_THAT(both.err, HasSubstr("--xpl and --no-xpl cannot be given together"));
}

// The example document of the README's --json section.
json readmeExample()
{
    const std::string readme = readText(KORVALD_README_PATH);
    // find returns npos when it is given npos as its start, so a missing heading also leaves start
    // at npos. But start + 8 then wraps round to 7 and end may still be found, which is why all
    // three positions are checked.
    const std::size_t section = readme.find("### `korvald-cli info --json`");
    const std::size_t start = readme.find("```json\n", section);
    const std::size_t end = readme.find("```\n", start + 8);
    if (section == std::string::npos || start == std::string::npos || end == std::string::npos) {
        // A fatal ASSERT needs a function returning void, so the failure is recorded here and an
        // empty object returned.
        ADD_FAILURE() << "the README has no --json example";
        return json::object();
    }
    // The opening fence with its line break is 8 characters long. With start at 100 and end at
    // 150, the JSON is the 42 characters from 108.
    return json::parse(readme.substr(start + 8, end - start - 8));
}

// The keys the README documents as null when their value is unknown.
bool nullable(const std::string& where)
{
    // Keys are matched as the end of the dotted path, so ".name" covers both document.title.name
    // and document.title.chapters[].name. The leading dot makes the whole key match: ".codec" does
    // not fit a key such as video_codec.
    for (const char* key : {".first_encrypted_offset", ".codec", ".first_pts", ".delay_ms", ".name",
                            ".number", ".duration"}) {
        const std::string suffix(key);
        // The size test comes first because the unsigned subtraction after it would wrap for a
        // path shorter than the suffix.
        if (where.size() >= suffix.size() &&
            where.compare(where.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return true;
        }
    }
    return false;
}

// A null in the example says nothing about the kind, so it accepts every value. A null in the
// document passes only for the keys listed in nullable.
bool sameKind(const json& example, const json& actual, const std::string& where)
{
    if (example.is_null() || (actual.is_null() && nullable(where))) {
        return true;
    }
    // The parser stores 0 as unsigned and -5 as signed, which are different types to type().
    // is_number_integer is true for both, so a delay of either sign fits the example, while a
    // fraction does not.
    if (example.is_number_integer()) {
        return actual.is_number_integer();
    }
    return example.type() == actual.type();
}

// Every key of the example is in the document with a value of the same kind, and the document
// has no key the example lacks; `fields` holds codec-dependent keys of plain values.
void expectShape(const json& example, const json& actual, const std::string& where)
{
    // A failed ASSERT leaves only this call. The caller goes on with the next key, so one run can
    // show several mismatches.
    ASSERT_TRUE(sameKind(example, actual, where)) << where << ": " << actual.dump();
    if (example.is_object()) {
        for (auto it = example.begin(); it != example.end(); ++it) {
            ASSERT_TRUE(actual.contains(it.key())) << where << " lacks " << it.key();
            if (it.key() == "fields") {
                // Only the document's own values are looked at here: null, arrays and objects
                // fail, and a key missing from the example is no error.
                for (const auto& [name, value] : actual.at("fields").items()) {
                    EXPECT_TRUE(value.is_number() || value.is_string() || value.is_boolean())
                        << name;
                }
                continue;
            }
            expectShape(it.value(), actual.at(it.key()), where + "." + it.key());
        }
        // The reverse check makes a new key in the report fail until the README example has it
        // too.
        for (auto it = actual.begin(); it != actual.end(); ++it) {
            EXPECT_TRUE(example.contains(it.key())) << where << " has undocumented " << it.key();
        }
    } else if (example.is_array() && !example.empty()) {
        // The example's first element is the pattern for every element of the document's array. An
        // empty array on either side leaves nothing to compare, so a title without chapters
        // passes.
        for (const json& element : actual) {
            expectShape(example.front(), element, where + "[]");
        }
    }
}

// runProcess calls execv, which does not search PATH, hence the full path to ffprobe. If the
// output is not JSON, parse throws and the test fails.
json ffprobeStreams(const fs::path& file)
{
    const ProcessResult probe = runProcess(
        "/usr/bin/ffprobe", {"-v", "error", "-show_streams", "-of", "json", file.string()});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    return json::parse(probe.out).at("streams");
}

// Checks the report in three steps: its shape against the README, its values against what the
// suite's playlist and commands put in, and the stream properties against ffprobe as an
// independent reader.
TEST_F(CliReport, JsonFollowsTheReadmeAndAgreesWithFfprobe)
{
    const ProcessResult info = cli({"info", "--json", "HVDVD_TS/FEATURE_1.EVO"}, path("DISC"));
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const json document = json::parse(info.out);
    expectShape(readmeExample(), document, "document");

    EXPECT_EQ(document["file"]["path"], "HVDVD_TS/FEATURE_1.EVO");
    EXPECT_EQ(document["file"]["size"], fs::file_size(path("DISC/HVDVD_TS/FEATURE_1.EVO")));
    EXPECT_EQ(document["file"]["encrypted_packets"], 0);
    EXPECT_TRUE(document["file"]["first_encrypted_offset"].is_null());
    EXPECT_EQ(document["title"]["name"], "Main");
    EXPECT_EQ(document["title"]["number"], "2");
    EXPECT_EQ(document["title"]["duration"], "00:00:02:00");
    EXPECT_EQ(document["title"]["found"], true);
    EXPECT_EQ(document["title"]["chapters"], json::array()) << "the title has no chapters";

    const json& streams = document["streams"];
    // Fatal, because the indexes below need both entries.
    ASSERT_EQ(streams.size(), 2u) << streams.dump(2);
    const json& video = streams[0];
    const json& audio = streams[1];
    EXPECT_EQ(video["id"], "video0");
    EXPECT_EQ(video["kind"], "video");
    EXPECT_EQ(video["codec"], "mpeg2video");
    EXPECT_EQ(audio["id"], "audio00");
    EXPECT_EQ(audio["entry"], 8);
    EXPECT_EQ(audio["label"], "DD.stream.0.English");
    EXPECT_EQ(audio["codec"], "ac3");
    EXPECT_EQ(audio["details"], "AC-3, 48 kHz, 2.0 (2 ch), 192 kbit/s");
    // ffmpeg's stream copy gives the video no PTS: the audio is its own reference.
    EXPECT_TRUE(video["first_pts"].is_null());
    EXPECT_TRUE(video["delay_ms"].is_null());
    EXPECT_TRUE(audio["first_pts"].is_number_integer());
    EXPECT_EQ(audio["delay_ms"], 0);

    // The streams are matched by codec_type, so the test does not depend on the order in which
    // ffprobe lists them.
    for (const json& probed : ffprobeStreams(path("DISC/HVDVD_TS/FEATURE_1.EVO"))) {
        if (probed["codec_type"] == "video") {
            EXPECT_EQ(video["fields"]["width"], probed["width"]);
            EXPECT_EQ(video["fields"]["height"], probed["height"]);
            EXPECT_EQ(video["fields"]["frame_rate_num"], 25);
            EXPECT_EQ(probed["r_frame_rate"], "25/1");
        } else if (probed["codec_type"] == "audio") {
            // ffprobe writes sample_rate and bit_rate as JSON strings but channels as a number, so
            // the report's integers are turned into text for these two comparisons.
            EXPECT_EQ(std::to_string(audio["fields"]["sample_rate"].get<int>()),
                      probed["sample_rate"]);
            EXPECT_EQ(audio["fields"]["channels"], probed["channels"]);
            EXPECT_EQ(std::to_string(audio["fields"]["bit_rate"].get<int>()), probed["bit_rate"]);
        }
    }
}

// LPCM details had no codec or bit_rate_mode, and a subtitle stream's first PTS was null.
TEST(CliJson, LpcmFieldsAreCompleteAndSubtitlesHaveTheirFirstPts)
{
    using namespace korvald::test;
    // Video and audio both start at PTS 60000, which gives the audio a delay of 0. The subpicture
    // starts at 90000, a third of a second later on the 90 kHz clock, so its first PTS cannot be
    // mistaken for one of the others.
    StreamBuilder b;
    b.pack().pes(Pes(kMpeg2Id).pts(60000), counting(100));
    b.pack().audio(Pes(kPrivate1Id).pts(60000), lpcm(0), counting(1920)); // 16 bit, 48 kHz, 2 ch
    b.pack().audio(Pes(kPrivate1Id).pts(90000), subpicture(2), counting(20));
    TempDir dir;
    std::ofstream(dir.path() / "x.EVO", std::ios::binary)
        .write(reinterpret_cast<const char*>(b.bytes().data()),
               static_cast<std::streamsize>(b.bytes().size()));
    const ProcessResult info = cli({"info", "--json", "--no-xpl", "x.EVO"}, dir.path());
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const json streams = json::parse(info.out).at("streams");
    ASSERT_EQ(streams.size(), 3u) << streams.dump(2);
    const json& audio = streams[1];
    EXPECT_EQ(audio["codec"], "lpcm");
    EXPECT_EQ(audio["fields"]["codec"], "LPCM");
    // 48000 samples a second x 16 bits x 2 channels = 1536000.
    EXPECT_EQ(audio["fields"]["bit_rate"], 1536000);
    EXPECT_EQ(audio["fields"]["bit_rate_mode"], "constant");
    EXPECT_EQ(audio["delay_ms"], 0);
    const json& subtitle = streams[2];
    EXPECT_EQ(subtitle["id"], "sub02");
    EXPECT_EQ(subtitle["first_pts"], 90000);
    // The subtitle has a first PTS, yet its delay is expected to be null.
    EXPECT_TRUE(subtitle["delay_ms"].is_null());
}

// Uses a disc folder of its own because the suite's playlist has no chapters and other tests
// depend on that. The second chapter begins at 00:00:01:30, which is 90 counts of the 60 fps time
// base or 1501.5 ms, reported as 1502. It has no displayName, so its name is made from its
// position: Chapter 02.
TEST_F(CliReport, JsonTitleCarriesTheChaptersADemuxWouldWrite)
{
    TempDir disc;
    fs::create_directories(disc.path() / "HVDVD_TS");
    fs::create_directories(disc.path() / "ADV_OBJ");
    fs::copy_file(path("DISC/HVDVD_TS/FEATURE_1.EVO"), disc.path() / "HVDVD_TS/FEATURE_1.EVO");
    std::ofstream(disc.path() / "ADV_OBJ/VPLST000.XPL", std::ios::binary)
        << "<Playlist><TitleSet timeBase=\"60fps\">"
           "<Title titleNumber=\"1\" titleDuration=\"00:00:02:00\" id=\"Feature\">"
           "<PrimaryAudioVideoClip src=\"FEATURE_1.MAP\" titleTimeBegin=\"00:00:00:00\" "
           "titleTimeEnd=\"00:00:02:00\"><Video track=\"1\" mediaAttr=\"1\"/>"
           "</PrimaryAudioVideoClip><ChapterList>"
           "<Chapter titleTimeBegin=\"00:00:00:00\" displayName=\"Opening\"/>"
           "<Chapter titleTimeBegin=\"00:00:01:30\"/></ChapterList></Title></TitleSet>"
           "</Playlist>";
    const ProcessResult info = cli({"info", "--json", "HVDVD_TS/FEATURE_1.EVO"}, disc.path());
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const json title = json::parse(info.out).at("title");
    EXPECT_EQ(title["name"], "Feature") << "the id stands in for a missing displayName";
    // The title number is text in the JSON, not an integer.
    EXPECT_TRUE(title["number"] == "1");
    // 1 s and 30 counts at the film clock: 90 * 1001 / 60 ms.
    EXPECT_EQ(title["chapters"], json::parse(R"([{"start_ms": 0, "name": "Opening"},
                                                 {"start_ms": 1502, "name": "Chapter 02"}])"));
}

// info only warns about encryption and still exits with 0, whereas demux fails unless the option
// is given.
TEST_F(CliReport, EncryptedEvoIsReportedByInfoAndStopsDemuxUnlessAllowed)
{
    // With nothing marked, the comparisons below would have no encrypted file to describe, so the
    // test stops here.
    ASSERT_GT(scrambled_, 0);
    const std::string evo = "HVDVD_TS/FEATURE_1.EVO";
    const ProcessResult info = cli({"info", "--json", evo}, path("SCRAMBLED"));
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_THAT(info.err, HasSubstr("is AACS-encrypted"));
    // This parse also shows that the encryption warning went to stderr and did not get into the
    // JSON on stdout.
    const json document = json::parse(info.out);
    EXPECT_EQ(document["file"]["encrypted_packets"], scrambled_);
    // The expected total counts only packets with a PES header, as the walk in
    // scrambleEveryOtherPacket does.
    EXPECT_EQ(document["file"]["pes_packets"], pesPackets_);
    EXPECT_EQ(document["file"]["first_encrypted_offset"], firstScrambled_);
    EXPECT_EQ(document["streams"].size(), 2u) << "the streams are listed as in a clear file";

    // Both demux runs write to this folder. A file left by the refused run would count as existing
    // output and stop the allowed one.
    TempDir out;
    const ProcessResult refused = cli({"demux", "-o", out.path().string(), evo}, path("SCRAMBLED"));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err,
                HasSubstr("korvald-cli: FEATURE_1.EVO is AACS-encrypted: the files written would "
                          "not play, so none were kept; give --allow-encrypted to demux it "
                          "anyway\n"));
    EXPECT_TRUE(fs::is_empty(out.path())) << "no file and no .part file is left";

    const ProcessResult allowed =
        cli({"demux", "--allow-encrypted", "-o", out.path().string(), evo}, path("SCRAMBLED"));
    EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
    // SCRAMBLED has no ADV_OBJ folder, so the file name carries the plain label DD.stream.00 and
    // no language.
    EXPECT_TRUE(fs::exists(out.path() / "FEATURE_1.DD.stream.00.mpa"));
    EXPECT_TRUE(fs::exists(out.path() / "FEATURE_1.MPEG-2.stream.0.mpv"));
}

// The last line of a text that ends in a line break; empty when there is none.
std::string lastLine(const std::string& text)
{
    // A text cut off in the middle of its last line also gives an empty result, so an unfinished
    // log line does not pass for a complete one.
    if (text.empty() || text.back() != '\n') {
        return {};
    }
    // The final break is removed first, or rfind would find that one. "a\nb\n" becomes "a\nb" and
    // gives "b"; "b\n" has no other break and gives "b".
    const std::string body = text.substr(0, text.size() - 1);
    const std::size_t brk = body.rfind('\n');
    return brk == std::string::npos ? body : body.substr(brk + 1);
}

// A failure's log file ends with the line stderr ends with, not with "Done." or nothing.
TEST_F(CliReport, EveryFailureEndsTheLogWithTheLineStderrEndsWith)
{
    // Each row makes a run fail for its own reason. The names in existing must be exactly those
    // the run would write, or there is no clash, and audio05 selects nothing because the disc has
    // only audio00.
    const struct {
        const char* name;
        const char* folder;
        std::vector<std::string> args; // before "--log <file> -o <out>"
        const char* existing;          // a file made in <out> first; nullptr: none
        const char* message;           // what stderr ends with
    } rows[] = {
        {"EncryptedRefusal", "SCRAMBLED", {"demux"}, nullptr, "is AACS-encrypted"},
        // The refusal, then where the work folder is.
        {"EncryptedRefusalOfMkv", "SCRAMBLED", {"mkv"}, nullptr, "korvald-cli: "},
        {"ExistingOutput", "DISC", {"demux"}, "FEATURE_1.MPEG-2.stream.0.mpv",
         "give --overwrite to replace it"},
        {"ExistingMkv", "DISC", {"mkv"}, "FEATURE_1.mkv", "give --overwrite to replace it"},
        {"NothingToWrite", "DISC", {"demux", "--streams", "audio05"}, nullptr,
         "no stream to write"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir out;
        if (row.existing != nullptr) {
            std::ofstream(out.path() / row.existing) << "kept";
        }
        const fs::path log = out.path() / "log.txt";
        std::vector<std::string> args = row.args;
        // The shared options go after the row's own arguments, so the subcommand stays first.
        args.insert(args.end(),
                    {"--log", log.string(), "-o", out.path().string(), "HVDVD_TS/FEATURE_1.EVO"});
        const ProcessResult result = cli(args, path(row.folder));
        EXPECT_EQ(result.exitCode, 1) << result.err;
        const std::string line = lastLine(result.err);
        // This check is needed beside the next one: if stderr and the log both lacked a complete
        // last line, both would give an empty string and compare equal.
        EXPECT_THAT(line, HasSubstr(row.message));
        EXPECT_EQ(lastLine(readText(log)), line);
    }
}

} // namespace
