// korvald-cli.exe, the Windows build, run under wine64 next to the Linux korvald-cli on the same
// inputs: what it prints and the files it writes must be the Linux build's, byte for byte, and
// the cases only Windows has (wide names, drive letters and backslashes, names Windows forbids,
// offsets past 4 GiB, the .part lock, the rename that never replaces, Ctrl-C) must hold.
//
// The Windows build's ctest runs this program with KORVALD_WINDOWS_CLI naming the .exe; wine
// maps the Linux root to drive Z:, so Z:\tmp\x is /tmp/x.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/cli/cli_run.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/udf_image.h"

namespace korvald::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// The .exe under test; empty when the test runs outside the Windows build's ctest.
std::string windowsCli()
{
    const char* exe = std::getenv("KORVALD_WINDOWS_CLI");
    return exe == nullptr ? std::string() : exe;
}

// Runs korvald-cli.exe under wine with `args` in `workdir`.
ProcessResult wine(const std::vector<std::string>& args, const fs::path& workdir,
                   const ProcessHooks& hooks = {})
{
    std::vector<std::string> all{windowsCli()};
    all.insert(all.end(), args.begin(), args.end());
    return runProcess(KORVALD_WINE_RUN, all, workdir.string(), hooks);
}

// The Windows spelling of a Linux path, through wine's drive Z:.
std::string windowsPath(const fs::path& path)
{
    std::string text = "Z:" + utf8FromPath(fs::absolute(path));
    for (char& c : text) {
        if (c == '/') {
            c = '\\';
        }
    }
    return text;
}

// Every file under `folder` (names relative to it, '/' between folders) with its bytes.
std::map<std::string, std::string> filesIn(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[utf8FromPath(fs::relative(entry.path(), folder))] = readText(entry.path());
        }
    }
    return files;
}

// `text` with every `from` made `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The examples that end the usage in the Windows build.
const std::string kWindowsExamples =
    "Examples:\n"
    "  korvald-cli demux --xpl D:\\ADV_OBJ\\VPLST000.XPL -o E:\\out D:\\HVDVD_TS\\FEATURE_1.EVO\n"
    "  korvald-cli chapters --format xml D:\\HVDVD_TS\\FEATURE_1.EVO > chapters.xml\n"
    "  korvald-cli mkv -o E:\\Films\\ D:\\HVDVD_TS\\FEATURE_1.EVO\n"
    "  (a folder in quotes ends without \\: -o \"E:\\My Films\", not -o \"E:\\My Films\\\")\n";

// What the Linux build printed, as the Windows build prints it: a usage names the playlist's
// folder with a backslash and ends in the Windows examples.
std::string inWindowsSpelling(std::string text)
{
    const std::size_t examples = text.find("Examples:\n");
    if (examples == std::string::npos) {
        return text;
    }
    std::string usage = text.substr(0, examples);
    usage = replaced(usage, "the ADV_OBJ/VPLST000.XPL beside", "the ADV_OBJ\\VPLST000.XPL beside");
    usage =
        replaced(usage, "read ADV_OBJ/VPLSTnnn.XPL of DISC", "read ADV_OBJ\\VPLSTnnn.XPL of DISC");
    usage = replaced(usage, "IMAGE:/HVDVD_TS/FEATURE_1.EVO", "IMAGE:\\HVDVD_TS\\FEATURE_1.EVO");
    return usage + kWindowsExamples;
}

std::vector<std::string> namesOf(const std::map<std::string, std::string>& files)
{
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) {
        names.push_back(name);
    }
    return names;
}

// A disc playlist naming FEATURE_1 with one audio stream described as `audio` (XML-escaped
// already) and one chapter.
std::string playlist(const std::string& audio)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Playlist>\r\n"
           "\t<MediaAttributeList>\r\n"
           "\t\t<VideoAttributeItem index=\"1\" codec=\"MPEG-2\"/>\r\n"
           "\t\t<AudioAttributeItem index=\"1\" codec=\"DD\"></AudioAttributeItem>\r\n"
           "\t</MediaAttributeList>\r\n"
           "\t<TitleSet>\r\n"
           "\t\t<Title titleNumber=\"1\" displayName=\"Main\" titleDuration=\"00:00:02:00\">\r\n"
           "\t\t\t<PrimaryAudioVideoClip src=\"FEATURE_1.MAP\">\r\n"
           "\t\t\t\t<Video track=\"1\" mediaAttr=\"1\"/>\r\n"
           "\t\t\t\t<Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" description=\"" +
           audio +
           "\"/>\r\n"
           "\t\t\t</PrimaryAudioVideoClip>\r\n"
           "\t\t\t<ChapterList><Chapter titleTimeBegin=\"00:00:00:00\" displayName=\"Opening\"/>"
           "<Chapter titleTimeBegin=\"00:00:01:00\" displayName=\"\xD0\x9A\xD0\xBE\xD0\xBD\xD0\xB5"
           "\xD1\x86\"/></ChapterList>\r\n"
           "\t\t</Title>\r\n"
           "\t</TitleSet>\r\n</Playlist>\r\n";
}

// Cyrillic and Japanese: outside Latin-1 and outside any one ANSI code page.
const std::string kWideLabel = "\xD0\x9A\xD0\xBE\xD0\xBC\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD0\xB0"
                               "\xD1\x80\xD0\xB8\xD0\xB9 \xE6\x97\xA5\xE6\x9C\xAC";

// ffmpeg's DVD program stream of MPEG-2 video and AC-3 audio, laid out as a disc whose folder
// has a name outside Latin-1: <disc>/HVDVD_TS/FEATURE_1.EVO and <disc>/ADV_OBJ/VPLST000.XPL.
class WindowsCli : public MadeFilesSuite<WindowsCli> {
protected:
    static void SetUpTestSuite()
    {
        if (windowsCli().empty()) {
            return;
        }
        const std::string d = makeFolder();
        runAll({
            kFfmpeg + "-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v mpeg2video -b:v 2M " +
                "-f mpeg2video '" + d + "/v.m2v'",
            kFfmpeg + "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -c:a ac3 " +
                "-b:a 192k -f ac3 '" + d + "/a.ac3'",
            kFfmpeg + "-i '" + d + "/v.m2v' -i '" + d + "/a.ac3' -c copy -f dvd '" + d +
                "/FEATURE_1.EVO'",
        });
        fs::create_directories(disc() / "HVDVD_TS");
        fs::create_directories(disc() / "ADV_OBJ");
        fs::copy_file(path("FEATURE_1.EVO"), disc() / "HVDVD_TS" / "FEATURE_1.EVO");
        std::ofstream(disc() / "ADV_OBJ" / "VPLST000.XPL", std::ios::binary)
            << playlist(kWideLabel);
    }

    void SetUp() override
    {
        if (windowsCli().empty()) {
            GTEST_SKIP() << "KORVALD_WINDOWS_CLI names no korvald-cli.exe: these tests run in "
                            "the Windows build (ctest --preset windows)";
        }
    }

    static fs::path disc()
    {
        return path(std::string("\xD0\x94\xD0\xB8\xD1\x81\xD0\xBA ") + "\xE6\x97\xA5\xE6\x9C\xAC");
    }
    static fs::path evo() { return disc() / "HVDVD_TS" / "FEATURE_1.EVO"; }
    static fs::path xpl() { return disc() / "ADV_OBJ" / "VPLST000.XPL"; }

    // A copy of the stream ffmpeg made, then zeros past 4 GiB, then the stream again.
    static fs::path bigEvo()
    {
        const fs::path big = path("BIG_1.EVO");
        if (!fs::exists(big)) {
            const std::string stream = readText(path("FEATURE_1.EVO"));
            fs::copy_file(path("FEATURE_1.EVO"), big);
            fs::resize_file(big, (std::uintmax_t{1} << 32) + 4096);
            std::ofstream(big, std::ios::binary | std::ios::app) << stream;
        }
        return big;
    }
};

TEST_F(WindowsCli, PrintsWhatTheLinuxBuildPrints)
{
    // Relative names with '/', which both systems take, so that every byte can be the same.
    const std::vector<std::vector<std::string>> commands = {
        {"--version"},
        {"info", "--xpl", "ADV_OBJ/VPLST000.XPL", "HVDVD_TS/FEATURE_1.EVO"},
        {"info", "--all", "--tree", "--xpl", "ADV_OBJ/VPLST000.XPL", "HVDVD_TS/FEATURE_1.EVO"},
        {"info", "--json", "--xpl", "ADV_OBJ/VPLST000.XPL", "HVDVD_TS/FEATURE_1.EVO"},
        {"chapters", "--xpl", "ADV_OBJ/VPLST000.XPL", "HVDVD_TS/FEATURE_1.EVO"},
        {"chapters", "--format", "xml", "--xpl", "ADV_OBJ/VPLST000.XPL", "HVDVD_TS/FEATURE_1.EVO"},
        {"info", "--no-xpl", "HVDVD_TS/MISSING_1.EVO"},
        {"demux", "--lpcm", "flac", "HVDVD_TS/FEATURE_1.EVO"},
    };
    for (const std::vector<std::string>& command : commands) {
        const std::string shown = testing::PrintToString(command);
        const ProcessResult linux = runProcess(KORVALD_CLI_PATH, command, disc().string());
        const ProcessResult windows = wine(command, disc());
        EXPECT_EQ(windows.exitCode, linux.exitCode) << shown << "\n" << windows.err;
        EXPECT_EQ(windows.out, linux.out) << shown;
        EXPECT_EQ(windows.err, inWindowsSpelling(linux.err)) << shown;
    }
}

TEST_F(WindowsCli, HelpShowsWindowsPaths)
{
    const ProcessResult help = wine({"--help"}, "/");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("\n\n" + kWindowsExamples));
    EXPECT_THAT(help.out, HasSubstr("the ADV_OBJ\\VPLST000.XPL beside the EVO's HVDVD_TS folder"));
    EXPECT_THAT(help.out, testing::Not(HasSubstr("/media/")));
    EXPECT_THAT(help.out, testing::Not(HasSubstr("ADV_OBJ/")));
}

TEST_F(WindowsCli, DemuxWritesTheLinuxFilesAndLog)
{
    TempDir linuxOut;
    TempDir windowsOut;
    const std::vector<std::string> args = {"demux",
                                           "--log",
                                           "log.txt",
                                           "--xpl",
                                           utf8FromPath(xpl()),
                                           "--codec-ext",
                                           utf8FromPath(evo())};
    const ProcessResult linux = runProcess(KORVALD_CLI_PATH, args, linuxOut.path().string());
    ASSERT_EQ(linux.exitCode, 0) << linux.err;
    std::vector<std::string> windowsArgs = args;
    windowsArgs[4] = windowsPath(xpl());
    windowsArgs[6] = windowsPath(evo());
    const ProcessResult windows = wine(windowsArgs, windowsOut.path());
    ASSERT_EQ(windows.exitCode, 0) << windows.err;

    const auto linuxFiles = filesIn(linuxOut.path());
    const auto windowsFiles = filesIn(windowsOut.path());
    EXPECT_THAT(namesOf(windowsFiles), testing::ElementsAreArray(namesOf(linuxFiles)));
    EXPECT_THAT(namesOf(windowsFiles),
                testing::Contains("FEATURE_1.DD.stream.0." + kWideLabel + ".ac3"));
    for (const auto& [name, bytes] : linuxFiles) {
        if (name != "log.txt") {
            EXPECT_TRUE(windowsFiles.count(name) > 0 && windowsFiles.at(name) == bytes)
                << name << " differs";
        }
    }
    // The log names the output folder, each system's way; the rest is the same.
    EXPECT_EQ(replaced(windowsFiles.at("log.txt"), windowsPath(windowsOut.path()) + "\\", "<out>"),
              replaced(linuxFiles.at("log.txt"), linuxOut.path().string() + "/", "<out>"));
}

// The disc as a UDF image in a folder whose name is not ASCII, read through libudfread-0.dll.
TEST_F(WindowsCli, DemuxesAnEvoInsideADiscImageAsLinuxDoes)
{
    std::string why;
    if (!haveUdfTools(why)) {
        GTEST_SKIP() << why;
    }
    const fs::path image = disc().parent_path() / "\xD0\x94\xD0\xB8\xD1\x81\xD0\xBA.img";
    if (!fs::exists(image)) {
        ASSERT_TRUE(
            makeUdfImage(utf8FromPath(image), utf8FromPath(disc()), {"ADV_OBJ", "HVDVD_TS"}, why))
            << why;
    }
    TempDir linuxOut;
    TempDir windowsOut;
    const ProcessResult linux =
        runProcess(KORVALD_CLI_PATH,
                   {"demux", "--log", "log.txt", utf8FromPath(image) + ":/HVDVD_TS/FEATURE_1.EVO"},
                   linuxOut.path().string());
    ASSERT_EQ(linux.exitCode, 0) << linux.err;
    const ProcessResult windows =
        wine({"demux", "--log", "log.txt", windowsPath(image) + ":/HVDVD_TS/FEATURE_1.EVO"},
             windowsOut.path());
    ASSERT_EQ(windows.exitCode, 0) << windows.err;
    const auto linuxFiles = filesIn(linuxOut.path());
    const auto windowsFiles = filesIn(windowsOut.path());
    EXPECT_THAT(namesOf(windowsFiles), testing::ElementsAreArray(namesOf(linuxFiles)));
    EXPECT_THAT(namesOf(windowsFiles),
                testing::Contains("FEATURE_1.DD.stream.0." + kWideLabel + ".mpa"));
    for (const auto& [name, bytes] : linuxFiles) {
        if (name != "log.txt") {
            EXPECT_TRUE(windowsFiles.count(name) > 0 && windowsFiles.at(name) == bytes)
                << name << " differs";
        }
    }

    const ProcessResult missing =
        wine({"demux", windowsPath(image) + ":/HVDVD_TS/FEATURE_9.EVO"}, windowsOut.path());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.err,
                testing::EndsWith("korvald-cli: Cannot open file \"" + windowsPath(image) +
                                  ":/HVDVD_TS/FEATURE_9.EVO\": No such file or "
                                  "directory\n"));
}

// The disc named as a Windows user names it: a drive letter and backslashes, or forward slashes
// and the folders in lower case; the playlist beside the EVO is found either way.
TEST_F(WindowsCli, FindsThePlaylistBesideTheEvoWhateverTheSpelling)
{
    TempDir linuxOut;
    const ProcessResult linux =
        runProcess(KORVALD_CLI_PATH, {"demux", "-o", linuxOut.path().string(), evo().string()});
    ASSERT_EQ(linux.exitCode, 0) << linux.err;
    const auto linuxFiles = filesIn(linuxOut.path());
    ASSERT_THAT(namesOf(linuxFiles),
                testing::Contains("FEATURE_1.DD.stream.0." + kWideLabel + ".mpa"));

    std::string lowerSlashes = windowsPath(disc()) + "/hvdvd_ts/FEATURE_1.EVO";
    for (char& c : lowerSlashes) {
        c = c == '\\' ? '/' : c;
    }
    for (const std::string& given : {windowsPath(evo()), lowerSlashes}) {
        TempDir out;
        const ProcessResult windows = wine({"demux", "-o", windowsPath(out.path()), given}, "/");
        ASSERT_EQ(windows.exitCode, 0) << given << "\n" << windows.err;
        EXPECT_THAT(windows.err, HasSubstr("ADV_OBJ\\VPLST000.XPL (--no-xpl leaves it out)"))
            << given;
        EXPECT_TRUE(filesIn(out.path()) == linuxFiles) << given;
    }
}

// A title of two clips, FEATURE_1 and FEATURE_2, with one chapter each.
std::string twoPartPlaylist()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Playlist>\r\n"
           "\t<MediaAttributeList>\r\n"
           "\t\t<VideoAttributeItem index=\"1\" codec=\"MPEG-2\"/>\r\n"
           "\t\t<AudioAttributeItem index=\"1\" codec=\"DD\"></AudioAttributeItem>\r\n"
           "\t</MediaAttributeList>\r\n"
           "\t<TitleSet>\r\n"
           "\t\t<Title titleNumber=\"1\" displayName=\"Main\" titleDuration=\"00:00:04:00\">\r\n"
           "\t\t\t<PrimaryAudioVideoClip titleTimeBegin=\"00:00:00:00\" "
           "titleTimeEnd=\"00:00:02:00\" "
           "src=\"file:///dvddisc/HVDVD_TS/FEATURE_1.MAP\">\r\n"
           "\t\t\t\t<Video track=\"1\" mediaAttr=\"1\"/>\r\n"
           "\t\t\t\t<Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" "
           "description=\"Both parts\"/>\r\n"
           "\t\t\t</PrimaryAudioVideoClip>\r\n"
           "\t\t\t<PrimaryAudioVideoClip titleTimeBegin=\"00:00:02:00\" "
           "titleTimeEnd=\"00:00:04:00\" "
           "src=\"file:///dvddisc/HVDVD_TS/FEATURE_2.MAP\">\r\n"
           "\t\t\t\t<Video track=\"1\" mediaAttr=\"1\"/>\r\n"
           "\t\t\t\t<Audio track=\"1\" streamNumber=\"1\" mediaAttr=\"1\" "
           "description=\"Both parts\"/>\r\n"
           "\t\t\t</PrimaryAudioVideoClip>\r\n"
           "\t\t\t<ChapterList><Chapter titleTimeBegin=\"00:00:00:00\" displayName=\"One\"/>"
           "<Chapter titleTimeBegin=\"00:00:02:00\" displayName=\"Two\"/></ChapterList>\r\n"
           "\t\t</Title>\r\n"
           "\t</TitleSet>\r\n</Playlist>\r\n";
}

std::string lowerCase(std::string text)
{
    for (char& c : text) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return text;
}

// Windows opens names in any case, so the EVO named so is the disc's FEATURE_1.EVO: its second
// part, the playlist beside it and the playlist's title must be found as with the disc's own
// spelling, and the files are named as the disc names the EVO. A bare name inside HVDVD_TS
// finds the playlist through the folder it is in.
TEST_F(WindowsCli, EvoNamedInAnyCaseOrBareJoinsBothPartsAndFindsThePlaylistTitle)
{
    TempDir disc;
    fs::create_directories(disc.path() / "HVDVD_TS");
    fs::create_directories(disc.path() / "ADV_OBJ");
    fs::copy_file(path("FEATURE_1.EVO"), disc.path() / "HVDVD_TS" / "FEATURE_1.EVO");
    fs::copy_file(path("FEATURE_1.EVO"), disc.path() / "HVDVD_TS" / "FEATURE_2.EVO");
    std::ofstream(disc.path() / "ADV_OBJ" / "VPLST000.XPL", std::ios::binary) << twoPartPlaylist();
    const fs::path discFolder = disc.path() / "HVDVD_TS";

    TempDir linuxOut;
    const ProcessResult linux =
        runProcess(KORVALD_CLI_PATH, {"demux", "-o", linuxOut.path().string(), "FEATURE_1.EVO"},
                   discFolder.string());
    ASSERT_EQ(linux.exitCode, 0) << linux.err;
    const auto linuxFiles = filesIn(linuxOut.path());
    ASSERT_THAT(namesOf(linuxFiles),
                testing::IsSupersetOf({"FEATURE_1.DD.stream.0.Both parts.mpa",
                                       "FEATURE_1.chapters.txt", "FEATURE_1.chapters.xml"}));
    ASSERT_TRUE(linuxFiles.at("FEATURE_1.DD.stream.0.Both parts.mpa").size() >
                readText(path("a.ac3")).size())
        << "the Linux build joins both parts";

    struct Row {
        const char* name;
        fs::path workdir;
        std::string evo;
    };
    const Row rows[] = {
        {"LowerCasePath", "/", lowerCase(windowsPath(discFolder / "FEATURE_1.EVO"))},
        {"BareName", discFolder, "FEATURE_1.EVO"},
        {"BareLowerCaseName", discFolder, "feature_1.evo"},
    };
    for (const Row& row : rows) {
        TempDir out;
        const ProcessResult windows =
            wine({"demux", "-o", windowsPath(out.path()), row.evo}, row.workdir);
        ASSERT_EQ(windows.exitCode, 0) << row.name << "\n" << windows.err;
        EXPECT_THAT(windows.err, HasSubstr("ADV_OBJ\\VPLST000.XPL (--no-xpl leaves it out)"))
            << row.name;
        EXPECT_THAT(namesOf(filesIn(out.path())), testing::ElementsAreArray(namesOf(linuxFiles)))
            << row.name;
        EXPECT_TRUE(filesIn(out.path()) == linuxFiles) << row.name;
    }
}

// cmd hands a batch file's line to the program as it stands, and the C runtime's rule then reads
// the \" that ends "...\My Films\" as a quote inside the argument, which takes the EVO along.
TEST_F(WindowsCli, QuotedFolderEndingInABackslashIsExplained)
{
    TempDir dir;
    const fs::path films = dir.path() / "My Films";
    fs::create_directory(films);
    struct Row {
        std::string folder; // as typed, without the quotes
        std::string kept;   // the folder's part of the argument the program gets
        std::string advice;
    };
    const Row rows[] = {
        {windowsPath(films) + "\\", windowsPath(films), "\"" + windowsPath(films) + "\""},
        {"Q:\\", "Q:", "\"Q:\\\\\""},
    };
    for (const Row& row : rows) {
        std::ofstream(dir.path() / "run.cmd", std::ios::binary)
            << "@\"" << windowsPath(windowsCli()) << "\" demux -o \"" << row.folder
            << "\" FEATURE_1.EVO\r\n@exit /b %ERRORLEVEL%\r\n";
        const ProcessResult result =
            runProcess(KORVALD_WINE_RUN, {"cmd", "/c", "run.cmd"}, dir.path().string());
        EXPECT_EQ(result.exitCode, 2) << row.folder << "\n" << result.err;
        EXPECT_THAT(result.err,
                    HasSubstr("korvald-cli: the argument '" + row.kept +
                              "\" FEATURE_1.EVO' holds a \", which no Windows name can: in \"" +
                              row.kept +
                              "\\\" Windows reads the \\\" at the end as a \" in the "
                              "name, which then takes the arguments after it along; write the "
                              "folder as " +
                              row.advice + "\n"))
            << row.folder;
    }
    EXPECT_TRUE(filesIn(films).empty());
}

// A label from the playlist with characters Windows forbids in names: Linux keeps them, Windows
// writes '_' instead and the log says so.
TEST_F(WindowsCli, LabelWithCharactersWindowsForbidsIsMadeSafe)
{
    TempDir dir;
    const fs::path xplFile = dir.path() / "VPLST000.XPL";
    std::ofstream(xplFile, std::ios::binary) << playlist("Director's Cut | Part 1?*");
    const std::vector<std::string> args = {
        "demux",     "--log",   "log.txt", "--chapters",         "none",
        "--streams", "audio00", "--xpl",   windowsPath(xplFile), windowsPath(evo())};
    const ProcessResult windows = wine(args, dir.path());
    ASSERT_EQ(windows.exitCode, 0) << windows.err;
    const std::string safe = "FEATURE_1.DD.stream.0.Director's Cut _ Part 1__.mpa";
    EXPECT_TRUE(readText(dir.path() / safe) == readText(path("a.ac3")));
    EXPECT_THAT(readText(dir.path() / "log.txt"),
                HasSubstr("FEATURE_1.DD.stream.0.Director's Cut | Part 1?*.mpa is written as " +
                          safe + ": Windows allows no |, ? or * in file names\n"));

    const ProcessResult linux = runProcess(KORVALD_CLI_PATH,
                                           {"demux", "--chapters", "none", "--streams", "audio00",
                                            "--xpl", xplFile.string(), evo().string()},
                                           dir.path().string());
    ASSERT_EQ(linux.exitCode, 0) << linux.err;
    EXPECT_TRUE(fs::exists(dir.path() / "FEATURE_1.DD.stream.0.Director's Cut | Part 1?*.mpa"));
}

TEST_F(WindowsCli, ReadsAndWritesPastFourGibibytesLikeLinux)
{
    const fs::path big = bigEvo();
    const ProcessResult linuxInfo = runProcess(KORVALD_CLI_PATH, {"info", big.string()});
    const ProcessResult windowsInfo = wine({"info", windowsPath(big)}, "/");
    ASSERT_EQ(windowsInfo.exitCode, 0) << windowsInfo.err;
    EXPECT_EQ(windowsInfo.out, linuxInfo.out);

    TempDir linuxOut;
    TempDir windowsOut;
    const ProcessResult linux =
        runProcess(KORVALD_CLI_PATH, {"demux", "-o", linuxOut.path().string(), big.string()});
    ASSERT_EQ(linux.exitCode, 0) << linux.err;
    const ProcessResult windows =
        wine({"demux", "-o", windowsPath(windowsOut.path()), windowsPath(big)}, "/");
    ASSERT_EQ(windows.exitCode, 0) << windows.err;
    const auto files = filesIn(windowsOut.path());
    EXPECT_TRUE(files == filesIn(linuxOut.path()));
    // Both copies of the stream arrive: the second lies past 4 GiB.
    const std::string audio = readText(path("a.ac3"));
    EXPECT_TRUE(files.count("BIG_1.DD.stream.00.mpa") > 0 &&
                files.at("BIG_1.DD.stream.00.mpa") == audio + audio);
}

TEST_F(WindowsCli, ExistingFinalNameIsKeptUnlessOverwriteIsGiven)
{
    TempDir out;
    const fs::path taken = out.path() / "FEATURE_1.DD.stream.00.mpa";
    std::ofstream(taken, std::ios::binary) << "mine";
    const std::vector<std::string> args = {"demux", "--no-xpl", "--streams", "audio00",
                                           windowsPath(evo())};
    const ProcessResult refused = wine(args, out.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err, HasSubstr("FEATURE_1.DD.stream.00.mpa already exists; give "
                                       "--overwrite to replace it"));
    EXPECT_EQ(readText(taken), "mine");

    std::vector<std::string> overwrite = args;
    overwrite.insert(overwrite.begin() + 1, "--overwrite");
    const ProcessResult replaced = wine(overwrite, out.path());
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_TRUE(readText(taken) == readText(path("a.ac3")));
    EXPECT_THAT(namesOf(filesIn(out.path())), testing::ElementsAre("FEATURE_1.DD.stream.00.mpa"));
}

std::uint32_t littleEndian(const std::string& bytes, std::size_t at, int size)
{
    if (at + size > bytes.size()) {
        throw std::out_of_range("past the end of the .exe");
    }
    std::uint32_t value = 0;
    for (int k = size - 1; k >= 0; --k) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + k]);
    }
    return value;
}

// The resource `type`/`id` of a 64-bit PE file (its first language), as Windows' FindResource
// finds it: the data directory's resource table, three levels deep (type, name, language).
std::optional<std::string> peResource(const std::string& exe, std::uint32_t type, std::uint32_t id)
{
    const std::size_t pe = littleEndian(exe, 0x3C, 4);
    if (exe.compare(pe, 4, std::string("PE\0\0", 4)) != 0) {
        return std::nullopt;
    }
    const std::size_t sections = littleEndian(exe, pe + 6, 2);
    const std::size_t optional = pe + 24;
    if (littleEndian(exe, optional, 2) != 0x20B) {
        return std::nullopt; // not PE32+
    }
    const std::uint32_t resourceRva = littleEndian(exe, optional + 112 + 2 * 8, 4);
    const std::size_t table = optional + littleEndian(exe, pe + 20, 2);
    auto offsetOf = [&](std::uint32_t rva) -> std::optional<std::size_t> {
        for (std::size_t k = 0; k < sections; ++k) {
            const std::size_t header = table + 40 * k;
            const std::uint32_t start = littleEndian(exe, header + 12, 4);
            if (rva >= start && rva < start + littleEndian(exe, header + 8, 4)) {
                return littleEndian(exe, header + 20, 4) + (rva - start);
            }
        }
        return std::nullopt;
    };
    const std::optional<std::size_t> root = offsetOf(resourceRva);
    if (resourceRva == 0 || !root) {
        return std::nullopt;
    }
    // The entry for `wanted` (any entry when none is wanted) of the directory at `directory`:
    // its offset from the root, with the high bit set for a subdirectory.
    auto entry = [&](std::size_t directory,
                     std::optional<std::uint32_t> wanted) -> std::optional<std::uint32_t> {
        const std::size_t named = littleEndian(exe, directory + 12, 2);
        const std::size_t count = named + littleEndian(exe, directory + 14, 2);
        for (std::size_t k = named; k < count; ++k) {
            const std::size_t at = directory + 16 + 8 * k;
            if (!wanted || littleEndian(exe, at, 4) == *wanted) {
                return littleEndian(exe, at + 4, 4);
            }
        }
        return std::nullopt;
    };
    constexpr std::uint32_t kSubdirectory = 0x80000000;
    std::size_t directory = *root;
    std::optional<std::uint32_t> next = type;
    for (int level = 0; level < 3; ++level) {
        const std::optional<std::uint32_t> found = entry(directory, level == 0   ? next
                                                                    : level == 1 ? std::optional(id)
                                                                                 : std::nullopt);
        if (!found || (level < 2) != ((*found & kSubdirectory) != 0)) {
            return std::nullopt;
        }
        directory = *root + (*found & ~kSubdirectory);
    }
    const std::optional<std::size_t> data = offsetOf(littleEndian(exe, directory, 4));
    if (!data) {
        return std::nullopt;
    }
    return exe.substr(*data, littleEndian(exe, directory + 4, 4));
}

// UTF-16LE of ASCII text, as the version resource holds its strings.
std::string utf16(const std::string& ascii)
{
    std::string wide;
    for (char c : ascii) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

// The value of `key` in a version resource's string table (ASCII values): after the key's
// terminating zero the value starts at the next multiple of four bytes.
std::string versionString(const std::string& version, const std::string& key)
{
    const std::size_t at = version.find(utf16(key) + std::string(2, '\0'));
    if (at == std::string::npos) {
        return "<no " + key + ">";
    }
    std::size_t pos = at + 2 * key.size() + 2;
    pos = (pos + 3) / 4 * 4;
    std::string value;
    for (; pos + 1 < version.size() && (version[pos] != '\0' || version[pos + 1] != '\0');
         pos += 2) {
        value += version[pos];
    }
    return value;
}

TEST_F(WindowsCli, ExeCarriesItsManifestAndVersion)
{
    const std::string exe = readText(windowsCli());
    ASSERT_FALSE(exe.empty());
    constexpr std::uint32_t kManifest = 24;
    constexpr std::uint32_t kVersion = 16;

    const std::optional<std::string> manifest = peResource(exe, kManifest, 1);
    ASSERT_TRUE(manifest.has_value()) << "no manifest of ID 1 (the one a program's own start uses)";
    EXPECT_THAT(*manifest, HasSubstr("<requestedExecutionLevel level=\"asInvoker\""));
    EXPECT_THAT(*manifest, testing::ContainsRegex("<longPathAware [^>]*>true</longPathAware>"));
    EXPECT_THAT(*manifest, testing::ContainsRegex("<activeCodePage [^>]*>UTF-8</activeCodePage>"));

    const std::optional<std::string> version = peResource(exe, kVersion, 1);
    ASSERT_TRUE(version.has_value()) << "no version information";
    // VS_FIXEDFILEINFO: its signature, then the structure's version, then the file's version
    // (major.minor, then patch.build) and the product's.
    const std::size_t fixed = version->find(std::string("\xBD\x04\xEF\xFE", 4));
    ASSERT_NE(fixed, std::string::npos);
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(KORVALD_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
    for (std::size_t at : {fixed + 8, fixed + 16}) {
        EXPECT_EQ(littleEndian(*version, at, 4), (major << 16) | minor);
        EXPECT_EQ(littleEndian(*version, at + 4, 4), patch << 16);
    }
    EXPECT_EQ(versionString(*version, "FileVersion"), KORVALD_VERSION);
    EXPECT_EQ(versionString(*version, "ProductVersion"), KORVALD_VERSION);
    EXPECT_EQ(versionString(*version, "OriginalFilename"), "korvald-cli.exe");
    EXPECT_THAT(versionString(*version, "LegalCopyright"),
                HasSubstr("Copyright (c) 2026 The Korvald authors"));
}

// mkvmerge's arguments as a stand-in saw them in `seen`, with '/' for every '\'.
nlohmann::json mkvmergeArguments(const fs::path& seen)
{
    nlohmann::json arguments = nlohmann::json::parse(readText(seen));
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        arguments[i] = replaced(arguments[i].get<std::string>(), "\\", "/");
    }
    return arguments;
}

// An mkvmerge.exe in the current folder never runs: the PATH is searched by Korvald, and only
// its absolute folders; the refusal names the file looked for and where.
TEST_F(WindowsCli, MkvNeverRunsAnMkvmergeInTheCurrentFolder)
{
    const char* fakeBin = std::getenv("KORVALD_WINDOWS_FAKE_BIN");
    ASSERT_NE(fakeBin, nullptr) << "the Windows build's ctest names the stand-in's folder";
    TempDir none;
    TempDir seen;
    for (const bool planted : {false, true}) {
        SCOPED_TRACE(planted ? "planted" : "none");
        if (planted) {
            fs::copy_file(fs::path(fakeBin) / "mkvmerge.exe", none.path() / "mkvmerge.exe");
        }
        ::setenv("KORVALD_FAKE_MKVMERGE_SEEN", windowsPath(seen.path() / "seen.json").c_str(), 1);
        const ProcessResult missing = wine({"mkv", "--no-xpl", windowsPath(evo())}, none.path());
        ::unsetenv("KORVALD_FAKE_MKVMERGE_SEEN");
        EXPECT_EQ(missing.exitCode, 1);
        EXPECT_THAT(missing.err, HasSubstr("korvald-cli: mkvmerge from MKVToolNix is needed for "
                                           "MKV output (no mkvmerge.exe in the folders of the "
                                           "PATH ("));
        EXPECT_THAT(missing.err, HasSubstr("MKVToolNix; --mkvmerge or KORVALD_MKVMERGE names "
                                           "another)\n"));
        EXPECT_EQ(namesOf(filesIn(none.path())),
                  planted ? std::vector<std::string>{"mkvmerge.exe"} : std::vector<std::string>{})
            << "nothing is written without mkvmerge";
        EXPECT_TRUE(filesIn(seen.path()).empty()) << "the planted mkvmerge.exe did not run";
    }
}

TEST_F(WindowsCli, MkvGivesMkvmergeTheArgumentsTheLinuxBuildGives)
{
    const char* fakeBin = std::getenv("KORVALD_WINDOWS_FAKE_BIN");
    ASSERT_NE(fakeBin, nullptr) << "the Windows build's ctest names the stand-in's folder";
    TempDir seen;
    TempDir linuxBin;
    writeFakeMkvmerge(linuxBin.path().string(), "cp \"${1#@}\" '" +
                                                    utf8FromPath(seen.path() / "linux.json") +
                                                    "'\necho '#GUI#progress 100%'");
    TempDir linuxOut;
    TempDir windowsOut;
    const std::vector<std::string> args = {"mkv", "--xpl", "", "-o", "film.mkv", ""};
    std::vector<std::string> linuxArgs = args;
    linuxArgs[2] = utf8FromPath(xpl());
    linuxArgs[5] = utf8FromPath(evo());
    std::vector<std::string> windowsArgs = args;
    windowsArgs[2] = windowsPath(xpl());
    windowsArgs[5] = windowsPath(evo());
    ProcessResult linux;
    {
        PathScope path(linuxBin.path().string() + ":" + std::getenv("PATH"));
        linux = runProcess(KORVALD_CLI_PATH, linuxArgs, linuxOut.path().string());
    }
    ASSERT_EQ(linux.exitCode, 0) << linux.err;
    // The stand-in opens the MKV as mkvmerge.exe does, read and write shared for reading alone:
    // a handle of Korvald's on it would make that fail.
    ::setenv("WINEPATH", windowsPath(fakeBin).c_str(), 1);
    ::setenv("KORVALD_FAKE_MKVMERGE_SEEN", windowsPath(seen.path() / "windows.json").c_str(), 1);
    const ProcessResult windows = wine(windowsArgs, windowsOut.path());
    ::unsetenv("KORVALD_FAKE_MKVMERGE_SEEN");
    ::unsetenv("WINEPATH");
    ASSERT_EQ(windows.exitCode, 0) << windows.err;

    EXPECT_THAT(namesOf(filesIn(windowsOut.path())), testing::ElementsAre("film.mkv"))
        << "the work folder is gone";
    EXPECT_EQ(readText(windowsOut.path() / "film.mkv").substr(0, 4), "\x1A\x45\xDF\xA3");
    EXPECT_THAT(windows.err, Not(HasSubstr("is kept")));
    const nlohmann::json arguments = mkvmergeArguments(seen.path() / "windows.json");
    EXPECT_EQ(arguments, mkvmergeArguments(seen.path() / "linux.json"));
    EXPECT_THAT(arguments.dump(), HasSubstr(kWideLabel)) << "the track's name from the playlist";
}

// A run that is writing holds its .part files locked: a second run into the same folder stops
// before writing anything; Ctrl-C then ends the first run with 130, its files closed.
TEST_F(WindowsCli, SecondRunMeetsTheLockAndCtrlCEndsTheFirst)
{
    TempDir out;
    // Long enough (sparse zeros after the stream) that the first run is still reading them.
    const fs::path endless = out.path() / "ENDLESS_1.EVO";
    fs::copy_file(path("FEATURE_1.EVO"), endless);
    fs::resize_file(endless, std::uintmax_t{1} << 40);
    const fs::path part = out.path() / "ENDLESS_1.DD.stream.00.mpa.part";
    // The second run's input ends soon, should the lock not stop it.
    fs::create_directory(out.path() / "other");
    fs::copy_file(path("FEATURE_1.EVO"), out.path() / "other" / "ENDLESS_1.EVO");

    ProcessResult second;
    bool partSeen = false;
    ProcessHooks hooks;
    hooks.whileRunning = [&](int pid) {
        for (int i = 0; i < 1200 && !partSeen; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            partSeen = fs::exists(part);
        }
        if (partSeen) {
            second = wine({"demux", "--no-xpl", "other\\ENDLESS_1.EVO"}, out.path());
        }
        kill(pid, SIGINT);
    };
    const ProcessResult first = wine({"demux", "--no-xpl", "ENDLESS_1.EVO"}, out.path(), hooks);
    ASSERT_TRUE(partSeen) << first.err;
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_THAT(second.err, HasSubstr("another run of Korvald is writing it"));
    EXPECT_EQ(first.exitCode, 130) << first.err;
    EXPECT_THAT(first.err, HasSubstr("interrupted"));
    EXPECT_TRUE(readText(out.path() / "ENDLESS_1.DD.stream.00.mpa") == readText(path("a.ac3")));
}

} // namespace
} // namespace korvald::test
