// The titles command: the disc's playlist read as a player reads it, no EVO data.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/cli_run.h"
#include "tests/support/temp_dir.h"

namespace korvald::test {
namespace {

namespace fs = std::filesystem;

// The folder of the sample playlists; the macro has to be defined by the build.
const std::string kData = KORVALD_XPL_TEST_DATA;

// A disc folder `name` whose ADV_OBJ holds the playlist `xpl` (as VPLST000.XPL) and whose
// HVDVD_TS holds `evos`, empty: the listing reads no EVO.
std::string makeDiscFolder(const TempDir& dir, const std::string& name, const std::string& xpl,
                           const std::vector<std::string>& evos)
{
    const fs::path root = dir.path() / name;
    fs::create_directories(root / "ADV_OBJ");
    fs::create_directories(root / "HVDVD_TS");
    // The sample is stored under the name VPLST000.XPL whatever its own name is. copy_file throws
    // if the sample is missing or the target exists, which fails the test at this point. The
    // ADV_OBJ folder must have been created before.
    fs::copy_file(kData + "/" + xpl, root / "ADV_OBJ" / "VPLST000.XPL");
    for (const std::string& evo : evos) {
        dir.write(name + "/HVDVD_TS/" + evo, std::string());
    }
    // The path includes the temporary directory, so it works from whatever directory the program
    // runs in.
    return root.string();
}

// Times are counts x 1001/60000 s: 331777 gives 5535.146 s, or 1:32:15.146, and the nominal time
// is 331777/60 = 5529.617 s. Each time is rounded from its own count, so printed values need not
// add up. Clip 2 runs for 331777 - 184662 = 147115 counts, or 0:40:54.369, although its printed
// title times differ by 0:40:54.368. The trailer's 8670 counts are exactly 144.6445 s and round up
// to 0:02:24.645.
const char* const kEnglishListing =
    "Disc HARBOUR, playlist ADV_OBJ/VPLST000.XPL\n"
    "\n"
    "Title 1: Harbour Lights (id Feature), main feature\n"
    "  Duration: 1:32:15.146 (count 331777; nominal 1:32:09.617)\n"
    "  Clip 1: FEATURE_1.EVO 0:00:00.000-0:51:20.778, object 0:00:00.000-0:51:20.778\n"
    "  Clip 2: FEATURE_2.EVO seamless, 0:51:20.778-1:32:15.146, object 0:00:00.000-0:40:54.369\n"
    "  Video track 1: VC-1, default\n"
    "  Audio track 1: stream 1, DD+, eng (en:01), default, \"English 5.1\"\n"
    "  Audio track 2: stream 2, DD+, fre (fr:01), \"Fran\u00e7ais 5.1\"\n"
    "  Audio track 3: stream 3, DD+, eng (en:03), commentary, \"Commentary\"\n"
    "  Subtitle track 1: stream 1, 8bitRLC, eng (en:01), \"English\"\n"
    "  Subtitle track 2: stream 2, 8bitRLC, fre (fr:09), forced, \"Fran\u00e7ais forc\u00e9\"\n"
    "  Chapters: 5\n"
    "\n"
    "Title 2: Theatrical Trailer (id Trailer)\n"
    "  Duration: 0:02:24.645 (count 8670)\n"
    "  Clip 1: TRAILER.EVO 0:00:00.000-0:02:24.645, object the same\n"
    "  Video track 1: VC-1, default\n"
    "  Audio track 1: stream 1, DD+, eng (en:01), default, \"English 2.0\"\n"
    "  Chapters: 1 (implicit)\n";

// Covers what the English disc lacks: a first-play title numbered 0, a title named by its id,
// tracks without a language, and a clip that starts inside its EVO. For that clip 600 counts are
// 10.010 s, and 600 + 53400 = 54000 counts end the object at 900.900 s, or 0:15:00.900. Audio
// follows the track number, not the stream number: track 1 is stream 2.
const char* const kGermanListing =
    "Disc LEUCHTTURM, playlist ADV_OBJ/VPLST000.XPL\n"
    "\n"
    "Title 0: (first play)\n"
    "  Duration: 0:00:12.012 (count 720)\n"
    "  Clip 1: LOGO.EVO 0:00:00.000-0:00:12.012, object the same\n"
    "  Video track 1: AVC, default\n"
    "  Audio track 1: stream 1, DD+, und, default\n"
    "  Chapters: 1 (implicit)\n"
    "\n"
    "Title 1: Der Leuchtturm (id Hauptfilm), main feature\n"
    "  Duration: 1:47:39.653 (count 387192; nominal 1:47:33.200)\n"
    "  Clip 1: PEVOB_1.EVO 0:00:00.000-0:58:05.932, object 0:00:00.000-0:58:05.932\n"
    "  Clip 2: PEVOB_2.EVO seamless, 0:58:05.932-1:47:39.653, object 0:00:00.000-0:49:33.721\n"
    "  Video track 1: AVC, default\n"
    "  Audio track 1: stream 2, MLP, ger (de:01), default, \"Deutsch Dolby TrueHD 5.1\"\n"
    "  Audio track 2: stream 1, DD+, eng (en:01), \"English Dolby Digital Plus 5.1\"\n"
    "  Audio track 3: stream 3, DD+, ger (de:03), commentary, \"Audiokommentar\"\n"
    "  Subtitle track 1: stream 1, 8bitRLC, ger (de:01), \"Deutsch\"\n"
    "  Subtitle track 2: stream 3, 8bitRLC, ger (de:01), default, forced, \"Deutsch (erzwungen)\"\n"
    "  Chapters: 5\n"
    "\n"
    "Title 2: MakingOf (no displayName: the id)\n"
    "  Duration: 0:14:50.890 (count 53400)\n"
    "  Clip 1: BONUS.EVO 0:00:00.000-0:14:50.890, object 0:00:10.010-0:15:00.900 (clipTimeBegin "
    "count 600)\n"
    "  Video track 1: AVC, default\n"
    "  Audio track 1: stream 1, DD+, und, default, \"Deutsch\"\n"
    "  Chapters: 1 (implicit)\n";

// `name` ends the test's name, `disc` is the folder to create and so the name in the listing's
// first line, and `xpl` is a file in kData. `listing` and `notes` are the complete stdout and
// stderr; an empty `notes` demands a silent stderr.
struct WorkedPlaylist {
    const char* name;
    const char* disc;
    const char* xpl;
    const char* listing;
    const char* notes;
};

// The German notes belong to the two titles whose audio is listed as "und". They go to stderr and
// leave the exit code at 0, so the listing itself stays unchanged.
const WorkedPlaylist kWorked[] = {
    {"English", "HARBOUR", "english_disc.xpl", kEnglishListing, ""},
    {"German", "LEUCHTTURM", "german_disc.xpl", kGermanListing,
     "korvald-cli: note: The first-play title: no TrackNavigationList; its tracks' language is "
     "und\n"
     "korvald-cli: note: Title 2: no TrackNavigationList; its tracks' language is und\n"},
};

// Adds nothing to the base; it gives the suite its name and its parameter type.
class WorkedPlaylistListing : public testing::TestWithParam<WorkedPlaylist> {};

TEST_P(WorkedPlaylistListing, ListsEveryTitleAsThePlaylistGivesIt)
{
    const TempDir dir;
    // No EVO is created at all, so a listing that matches also shows that the clip files need not
    // exist.
    const std::string root = makeDiscFolder(dir, GetParam().disc, GetParam().xpl, {});
    // The disc folder and its HVDVD_TS folder are the same disc.
    for (const std::string& location : {root, root + "/HVDVD_TS", root + "/ADV_OBJ/"}) {
        const ProcessResult result = cli({"titles", location});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // The whole text is compared, so a change of spacing or order in the listing has to be
        // made in the expected strings too.
        EXPECT_EQ(result.out, GetParam().listing) << location;
        EXPECT_EQ(result.err, GetParam().notes);
    }
}

// Names the tests after the row, such as English, instead of a running number.
INSTANTIATE_TEST_SUITE_P(Titles, WorkedPlaylistListing, testing::ValuesIn(kWorked),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Titles, JsonHoldsWhatTheListingShows)
{
    const TempDir dir;
    const std::string root = makeDiscFolder(dir, "LEUCHTTURM", "german_disc.xpl", {});
    const ProcessResult result = cli({"titles", "--json", root});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // parse() throws on anything that is not JSON, which fails the test here. The document is
    // const, and operator[] on a const object requires the key to exist, so a key that gets
    // renamed is not reported as an ordinary mismatch.
    const nlohmann::json document = nlohmann::json::parse(result.out);
    EXPECT_EQ(document["disc"], "LEUCHTTURM");
    EXPECT_EQ(document["playlist"], "ADV_OBJ/VPLST000.XPL");
    // Fatal, because the indexes 0 to 2 below need all three titles.
    ASSERT_EQ(document["titles"].size(), 3u);
    const nlohmann::json& first = document["titles"][0];
    EXPECT_EQ(first["number"], 0);
    EXPECT_EQ(first["firstPlay"], true);
    EXPECT_EQ(first["name"], "(first play)");
    EXPECT_EQ(first["duration"]["count"], 720);
    EXPECT_EQ(first["duration"]["text"], "0:00:12.012");

    const nlohmann::json& feature = document["titles"][1];
    EXPECT_EQ(feature["name"], "Der Leuchtturm");
    EXPECT_EQ(feature["id"], "Hauptfilm");
    EXPECT_EQ(feature["mainFeature"], true);
    EXPECT_EQ(feature["duration"]["count"], 387192);
    // Milliseconds are rounded from the count: 387192 x 1001/60 = 6459653.2. The nominal value
    // leaves out the factor 1.001: 387192 x 1000/60 = 6453200 exactly.
    EXPECT_EQ(feature["duration"]["ms"], 6459653);
    EXPECT_EQ(feature["duration"]["nominalMs"], 6453200);
    ASSERT_EQ(feature["clips"].size(), 2u);
    EXPECT_EQ(feature["clips"][1]["evo"], "PEVOB_2.EVO");
    EXPECT_EQ(feature["clips"][1]["path"], "/HVDVD_TS/PEVOB_2.EVO");
    EXPECT_EQ(feature["clips"][1]["seamless"], true);
    EXPECT_EQ(feature["clips"][1]["titleBegin"]["text"], "0:58:05.932");
    // The last clip ends where the title does, so this count equals the title's duration.
    EXPECT_EQ(feature["clips"][1]["titleEnd"]["count"], 387192);
    EXPECT_EQ(feature["clips"][1]["objectEnd"]["text"], "0:49:33.721");
    // One video, three audio and two subtitle tracks share one array in that order. Index 1 is
    // therefore the first audio track and index 5 the last subtitle track.
    ASSERT_EQ(feature["tracks"].size(), 6u);
    const nlohmann::json& trueHd = feature["tracks"][1];
    EXPECT_EQ(trueHd["kind"], "audio");
    // Track and stream numbers are separate values: this is audio track 1, carried in stream 2.
    EXPECT_EQ(trueHd["track"], 1);
    EXPECT_EQ(trueHd["stream"], 2);
    EXPECT_EQ(trueHd["codec"], "MLP");
    EXPECT_EQ(trueHd["language"], "ger");
    EXPECT_EQ(trueHd["langcode"], "de:01");
    EXPECT_EQ(trueHd["default"], true);
    EXPECT_EQ(trueHd["name"], "Deutsch Dolby TrueHD 5.1");
    const nlohmann::json& forced = feature["tracks"][5];
    EXPECT_EQ(forced["kind"], "subtitle");
    EXPECT_EQ(forced["stream"], 3);
    // Forced and default are independent flags, and this track has both.
    EXPECT_EQ(forced["forced"], true);
    EXPECT_EQ(forced["default"], true);
    EXPECT_EQ(feature["chapters"], 5);
    EXPECT_EQ(feature["implicitChapter"], false);

    const nlohmann::json& extra = document["titles"][2];
    // `name` falls back to the id, while `displayName` stays empty, so a reader of the JSON can
    // tell the two cases apart.
    EXPECT_EQ(extra["name"], "MakingOf");
    EXPECT_EQ(extra["displayName"], "");
    EXPECT_EQ(extra["mainFeature"], false);
    // The clip starts 600 counts into its EVO; objectEnd is 600 + 53400 = 54000 counts, or 900.9
    // s.
    EXPECT_EQ(extra["clips"][0]["objectBegin"]["count"], 600);
    EXPECT_EQ(extra["clips"][0]["objectBegin"]["text"], "0:00:10.010");
    EXPECT_EQ(extra["clips"][0]["objectEnd"]["text"], "0:15:00.900");
    EXPECT_EQ(extra["tracks"][1]["language"], "und");
    // The implicit chapter is counted as one; the flag below is what separates it from a title
    // with one chapter of its own.
    EXPECT_EQ(extra["chapters"], 1);
    EXPECT_EQ(extra["implicitChapter"], true);
}

TEST(Titles, PlaylistsBesideTheDefaultAreNamedWithTheirMarks)
{
    const TempDir dir;
    const std::string root = makeDiscFolder(dir, "HARBOUR", "english_disc.xpl", {});
    // A selector: a title that plays only an application whose script loads VPLST000.XPL.
    dir.write(
        "HARBOUR/ADV_OBJ/VPLST001.XPL",
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<Playlist xmlns=\"http://www.dvdforum.org/2005/HDDVDVideo/Playlist\">\n"
                    "  <TitleSet timeBase=\"60fps\">\n"
                    "    <Title titleNumber=\"1\" id=\"Menu\" titleDuration=\"00:10:00:00\">\n"
                    "      <ApplicationSegment src=\"file:///dvddisc/ADV_OBJ/sel.xmf\" "
                    "titleTimeBegin=\"00:00:00:00\" titleTimeEnd=\"00:10:00:00\"/>\n"
                    "    </Title>\n"
                    "  </TitleSet>\n"
                    "</Playlist>\n"));
    const ProcessResult result = cli({"titles", root});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Cuts at the first blank line, which keeps the disc header and leaves out the titles. The
    // playlist lines appear because there are two playlists; with one, as in kEnglishListing, the
    // header is a single line. VPLST000.XPL is the one listed although the other carries the
    // "boots" mark.
    EXPECT_EQ(result.out.substr(0, result.out.find("\n\n")),
              "Disc HARBOUR, playlist ADV_OBJ/VPLST000.XPL\n"
              "  Playlist VPLST000.XPL: 2 titles, listed below\n"
              "  Playlist VPLST001.XPL: 1 title, boots, selector");

    // Only the selector: nothing to list.
    fs::remove(fs::path(root) / "ADV_OBJ" / "VPLST000.XPL");
    const ProcessResult selector = cli({"titles", root});
    // With the other playlist gone the selector is not listed as an empty disc: the run fails and
    // leaves stdout empty.
    EXPECT_EQ(selector.exitCode, 1);
    EXPECT_EQ(selector.out, "");
    EXPECT_EQ(selector.err, "korvald-cli: VPLST001.XPL of the disc HARBOUR is a selector: no "
                            "title plays a clip, only a script that loads another playlist\n");
}

// `name` becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct BadDisc {
    const char* name;
    std::vector<std::string> args; // "<root>" stands for the disc folder
    int exitCode;
    const char* err; // the first line of stderr; "<root>" stands for the disc folder
};

class TitlesBadInput : public testing::TestWithParam<BadDisc> {};

TEST_P(TitlesBadInput, FailsWithAClearMessageAndWritesNothing)
{
    const TempDir dir;
    const std::string root = makeDiscFolder(dir, "HARBOUR", "english_disc.xpl", {});
    // An empty folder for the FolderThatIsNoDisc row. It exists for all rows, which is why the
    // final check expects it.
    fs::create_directories(dir.path() / "plain");
    std::vector<std::string> args;
    // Taken by value, because the parameter is shared and const and the placeholder is replaced in
    // the copy.
    for (std::string arg : GetParam().args) {
        if (const std::size_t at = arg.find("<root>"); at != std::string::npos) {
            // 6 is the length of "<root>", and the first occurrence in an argument is replaced.
            // What goes in is the temporary directory that holds HARBOUR, so "<root>/NOWHERE" is a
            // path beside the disc folder.
            arg.replace(at, 6, dir.path().string());
        }
        args.push_back(arg);
    }
    // Run inside the temporary directory, so that rows can say "HARBOUR" or "plain" and the
    // messages repeat those short names.
    const ProcessResult result = cli(args, dir.path());
    EXPECT_EQ(result.exitCode, GetParam().exitCode);
    EXPECT_EQ(result.out, "");
    std::string expected = GetParam().err;
    // The same replacement as for the arguments, since the message quotes the path as it was
    // given.
    if (const std::size_t at = expected.find("<root>"); at != std::string::npos) {
        expected.replace(at, 6, dir.path().string());
    }
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), expected);
    // A file or folder left in the working directory by a failed run would show up here.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"HARBOUR", "plain"}));
}

// Exit code 2 marks arguments that are wrong in themselves, such as no disc or a title that is not
// a number; 1 marks arguments that are well formed but do not fit what is on the disk. In the last
// row the number 7 is padded to three digits, giving VPLST007.XPL.
const BadDisc kBadDiscs[] = {
    {"NoDisc", {"titles"}, 2, "korvald-cli: no disc given"},
    {"TwoDiscs", {"titles", "HARBOUR", "HARBOUR"}, 2, "korvald-cli: more than one disc given"},
    {"UnknownOption",
     {"titles", "--all", "HARBOUR"},
     2,
     "korvald-cli: unknown option '--all' for titles"},
    {"TitleIsNoNumber",
     {"mkv", "--title", "one", "HARBOUR"},
     2,
     "korvald-cli: --title takes a number from 0 to 999, not 'one'"},
    {"MissingDisc",
     {"titles", "<root>/NOWHERE"},
     1,
     "korvald-cli: Cannot open disc \"<root>/NOWHERE\": No such file or directory"},
    {"FolderThatIsNoDisc",
     {"titles", "plain"},
     1,
     "korvald-cli: \"plain\" is not an HD DVD: the folder holds no ADV_OBJ and HVDVD_TS folders, "
     "nor is it one of them"},
    {"FileThatIsNoImage",
     {"titles", "HARBOUR/ADV_OBJ/VPLST000.XPL"},
     1,
     "korvald-cli: Cannot read disc image \"HARBOUR/ADV_OBJ/VPLST000.XPL\": it is not a UDF disc "
     "image"},
    {"PlaylistMissing",
     {"titles", "--playlist", "7", "HARBOUR"},
     1,
     "korvald-cli: The disc HARBOUR has no playlist VPLST007.XPL"},
};

INSTANTIATE_TEST_SUITE_P(Titles, TitlesBadInput, testing::ValuesIn(kBadDiscs),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvald::test
