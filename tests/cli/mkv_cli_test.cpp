// korvald-cli mkv: a disc's EVO to one Matroska file that mkvmerge -J, mkvextract and ffprobe
// describe as the playlist does; and how the command stops.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/cli_run.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/stream_builder.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using korvald::test::Bytes;
using korvald::test::cli;
using korvald::test::Disc;
using korvald::test::MadeFilesSuite;
using korvald::test::namesIn;
using korvald::test::onPath;
using korvald::test::ProcessHooks;
using korvald::test::ProcessResult;
using korvald::test::programOutput;
using korvald::test::readText;
using korvald::test::runProcess;
using korvald::test::TempDir;
using korvald::test::writeFakeMkvmerge;
using nlohmann::json;
using testing::HasSubstr;
using testing::Not;

namespace {

// The PATH with `folder` in front of it, where a stand-in mkvmerge comes first.
std::string pathWith(const std::string& folder)
{
    const char* path = std::getenv("PATH");
    return folder + ":" + (path ? path : "");
}

// korvald-cli with PATH set to `path` (a stand-in mkvmerge's folder first, or only a folder
// without any).
ProcessResult cliWithPath(const std::vector<std::string>& args, const std::string& path,
                          const fs::path& workdir, std::function<void(int)> whileRunning = {})
{
    ProcessHooks hooks;
    hooks.inChild = [path] { ::setenv("PATH", path.c_str(), 1); };
    hooks.whileRunning = std::move(whileRunning);
    return runProcess(KORVALD_CLI_PATH, args, workdir.string(), hooks);
}

// korvald-cli with PATH set to `path` and the environment variable `name` set to `value`.
ProcessResult cliWithEnvironment(const std::vector<std::string>& args, const std::string& path,
                                 const fs::path& workdir, const std::string& name,
                                 const std::string& value)
{
    ProcessHooks hooks;
    hooks.inChild = [path, name, value] {
        ::setenv("PATH", path.c_str(), 1);
        if (!name.empty()) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    };
    return runProcess(KORVALD_CLI_PATH, args, workdir.string(), hooks);
}

// MPEG-2 video and Dolby Digital packs with counting payloads: enough for a Demux to write two
// files, which only a stand-in mkvmerge takes.
Bytes smallEvo()
{
    using namespace korvald::test;
    StreamBuilder builder;
    for (int i = 0; i < 8; ++i) {
        builder.pack().pes(Pes(kMpeg2Id).pts(90000 + 3003 * i),
                           counting(1500, static_cast<std::uint8_t>(i)));
        builder.pack().audio(Pes(kPrivate1Id).pts(90000 + 2880 * i), dd(0),
                             counting(700, static_cast<std::uint8_t>(i + 50)));
    }
    return builder.bytes();
}

// ---------------------------------------------------------------------------------------------
// Without a usable mkvmerge nothing is read or written.
// ---------------------------------------------------------------------------------------------
struct ToolRow {
    const char* name;
    const char* version; // the stand-in's version; nullptr: no mkvmerge on the PATH
    const char* reason;
};

class CliMkvTool : public testing::TestWithParam<ToolRow> {};

TEST_P(CliMkvTool, StopsBeforeReadingWithExitOne)
{
    TempDir dir;
    fs::create_directories(dir.path() / "bin");
    if (GetParam().version) {
        writeFakeMkvmerge(dir.file("bin"), "exit 0", GetParam().version);
    }
    // The EVO does not exist: a command that read it would say so.
    const std::string bin = dir.file("bin");
    const ProcessResult result = cliWithPath({"mkv", "-o", "out.mkv", "FEATURE_1.EVO"},
                                             GetParam().version ? pathWith(bin) : bin, dir.path());
    EXPECT_EQ(result.exitCode, 1);
    std::string reason = GetParam().reason;
    if (const std::size_t at = reason.find("{bin}"); at != std::string::npos) {
        reason.replace(at, 5, bin);
    }
    EXPECT_EQ(result.err, std::string("korvald-cli: mkvmerge from MKVToolNix is needed for MKV "
                                      "output (") +
                              reason + ")\n");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"bin"});
}

INSTANTIATE_TEST_SUITE_P(
    Missing, CliMkvTool,
    testing::Values(ToolRow{"NotInstalled", nullptr,
                            "no mkvmerge in the folders of the PATH ({bin}); --mkvmerge or "
                            "KORVALD_MKVMERGE names another"},
                    ToolRow{"TooOld", "8.9.0", "version 57.0.0 or newer; this mkvmerge is 8.9.0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliMkvUsage, OptionsBelongToTheirCommands)
{
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        const char* message;
    } rows[] = {
        {{"mkv", "--codec-ext", "x.EVO"}, "korvald-cli: unknown option '--codec-ext' for mkv"},
        {{"mkv", "--chapters", "xml", "x.EVO"}, "korvald-cli: unknown option '--chapters' for mkv"},
        {{"demux", "--keep-streams", "x.EVO"},
         "korvald-cli: unknown option '--keep-streams' for demux"},
        {{"mkv", "x.EVO", "-o"}, "korvald-cli: option -o needs a value"},
    };
    for (const auto& row : rows) {
        const ProcessResult result = cli(row.args, dir.path());
        EXPECT_EQ(result.exitCode, 2) << row.message;
        EXPECT_THAT(result.err, HasSubstr(row.message));
    }
    const ProcessResult help = cli({"--help"});
    for (const char* text : {"korvald-cli mkv   [--xpl FILE | --no-xpl]", "--keep-streams",
                             "-o FILE.mkv|DIR", "FILE.mkv.parts"}) {
        EXPECT_THAT(help.out, HasSubstr(text));
    }
}

// ---------------------------------------------------------------------------------------------
// Stops and failures of mkvmerge, with a stand-in that never writes a Matroska file.
// ---------------------------------------------------------------------------------------------
class CliMkvStandIn : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir.path() / "bin");
        dir.write("FEATURE_1.EVO", smallEvo());
    }

    TempDir dir;
};

// Ctrl-C, SIGTERM and SIGHUP while mkvmerge runs stop the job alike: mkvmerge is stopped, no
// part of an MKV stays, the streams stay in the work folder, and the status says which signal.
struct SignalRow {
    const char* name;
    int signal;
    int exitCode;
    const char* message;
};

class CliMkvSignal : public CliMkvStandIn, public testing::WithParamInterface<SignalRow> {};

TEST_P(CliMkvSignal, StopsMkvmergeAndLeavesNoPartMkv)
{
    // The stand-in has created its output, as mkvmerge does first, when it sleeps.
    writeFakeMkvmerge(dir.file("bin"), "echo '#GUI#progress 0%'\nexec sleep 60");
    const fs::path running = dir.path() / "FEATURE_1.mkv.parts" / "mux.mkv";
    bool runningSeen = false;
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult result = cliWithPath(
        {"mkv", "--log", "-", "FEATURE_1.EVO"}, pathWith(dir.file("bin")), dir.path(),
        [&](int pid) {
            const auto deadline = started + std::chrono::seconds(30);
            while (!fs::exists(running) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            runningSeen = fs::exists(running);
            ::kill(pid, GetParam().signal);
        });
    EXPECT_TRUE(runningSeen);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Stopped by the user while mkvmerge wrote FEATURE_1.mkv; "
                                      "no MKV is kept.\n"));
    EXPECT_THAT(result.err, testing::EndsWith(std::string("korvald-cli: ") + GetParam().message +
                                              "; the files written so far are closed\n"));
    EXPECT_FALSE(fs::exists(running));
    EXPECT_FALSE(fs::exists(dir.path() / "FEATURE_1.mkv.part"));
    EXPECT_FALSE(fs::exists(dir.path() / "FEATURE_1.mkv"));
    // The streams stay where the message says, in a work folder the next run may replace.
    EXPECT_THAT(
        result.err,
        HasSubstr("korvald-cli: no MKV was written; the streams are in FEATURE_1.mkv.parts\n"));
    // Named by codec where their headers tell it, which these payloads do not.
    EXPECT_EQ(namesIn(dir.path() / "FEATURE_1.mkv.parts"),
              (std::vector<std::string>{".korvald-work", "FEATURE_1.DD.stream.00.mpa",
                                        "FEATURE_1.DD.stream.00.mpa.timestamps.txt",
                                        "FEATURE_1.MPEG-2.stream.0.mpv"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, CliMkvSignal,
                         testing::Values(SignalRow{"CtrlC", SIGINT, 130, "interrupted"},
                                         SignalRow{"Terminate", SIGTERM, 143, "stopped by SIGTERM"},
                                         SignalRow{"HangUp", SIGHUP, 129, "stopped by SIGHUP"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A run after a stop finds the work folder it left: Korvald's own, replaced without a question
// about its files; and an MKV is made.
TEST_F(CliMkvStandIn, ARunAfterAStopReplacesTheWorkFolderItLeft)
{
    writeFakeMkvmerge(dir.file("bin"), "echo '#GUI#error stopped here'\nexit 2");
    const ProcessResult failed =
        cliWithPath({"mkv", "FEATURE_1.EVO"}, pathWith(dir.file("bin")), dir.path());
    ASSERT_EQ(failed.exitCode, 1);
    ASSERT_TRUE(fs::is_directory(dir.path() / "FEATURE_1.mkv.parts"));

    writeFakeMkvmerge(dir.file("bin"), "exit 0");
    const ProcessResult again =
        cliWithPath({"mkv", "--log", "-", "FEATURE_1.EVO"}, pathWith(dir.file("bin")), dir.path());
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_THAT(again.out, HasSubstr("The work folder FEATURE_1.mkv.parts that an earlier run "
                                     "left is replaced\n"));
    EXPECT_THAT(namesIn(dir.path()), testing::ElementsAre("FEATURE_1.EVO", "FEATURE_1.mkv", "bin"));
}

// An EVO that cannot be read leaves no empty work folder behind that would claim the streams.
TEST_F(CliMkvStandIn, AnEvoThatIsAFifoLeavesNoWorkFolder)
{
    writeFakeMkvmerge(dir.file("bin"), "exit 0");
    ASSERT_EQ(::mkfifo(dir.file("PIPE_1.EVO").c_str(), 0600), 0);
    const ProcessResult result =
        cliWithPath({"mkv", "PIPE_1.EVO"}, pathWith(dir.file("bin")), dir.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("PIPE_1.EVO"));
    EXPECT_THAT(result.err, Not(HasSubstr("the streams are in")));
    EXPECT_FALSE(fs::exists(dir.path() / "PIPE_1.mkv.parts"));
}

// Where mkvmerge is looked for: --mkvmerge, then KORVALD_MKVMERGE, then the absolute folders of
// the PATH; an mkvmerge in the working folder never runs, whatever the PATH says.
TEST_F(CliMkvStandIn, MkvmergeIsFoundInItsOrderAndNeverInTheWorkingFolder)
{
    const auto standInAt = [&](const std::string& folder, const std::string& said) {
        fs::create_directories(dir.path() / folder);
        writeFakeMkvmerge(dir.file(folder), "echo '#GUI#warning " + said + "'");
    };
    standInAt("given", "from --mkvmerge");
    standInAt("variable", "from the variable");
    standInAt("bin", "from the PATH");
    // Planted in the working folder: it writes a file of its own if it ever runs.
    writeFakeMkvmerge(dir.path().string(), ": > '" + dir.file("planted-ran") + "'");
    const std::string bin = pathWith(dir.file("bin"));
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::string variable;
        std::string path;
        const char* said; // nullptr: none is found
    } rows[] = {
        {"option first",
         {"--mkvmerge", dir.file("given/mkvmerge")},
         dir.file("variable/mkvmerge"),
         bin,
         "from --mkvmerge"},
        {"then the variable", {}, dir.file("variable/mkvmerge"), bin, "from the variable"},
        {"then the PATH", {}, "", bin, "from the PATH"},
        {"a relative option names a file",
         {"--mkvmerge", "given/mkvmerge"},
         "",
         bin,
         "from --mkvmerge"},
        {"never the working folder", {}, "", "", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir.path() / "FEATURE_1.mkv.parts");
        fs::remove(dir.path() / "FEATURE_1.mkv");
        std::vector<std::string> args{"mkv", "--log", "-"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.push_back("FEATURE_1.EVO");
        const std::string path = row.said ? row.path : std::string(".::/korvald-nowhere");
        const ProcessResult result = cliWithEnvironment(
            args, path, dir.path(), row.variable.empty() ? "" : "KORVALD_MKVMERGE", row.variable);
        if (row.said == nullptr) {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.err, "korvald-cli: mkvmerge from MKVToolNix is needed for MKV output "
                                  "(no mkvmerge in the folders of the PATH (.::/korvald-nowhere); "
                                  "--mkvmerge or KORVALD_MKVMERGE names another)\n");
            continue;
        }
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(result.out, HasSubstr(std::string("mkvmerge: ") + row.said + "\n"));
    }
    EXPECT_FALSE(fs::exists(dir.path() / "planted-ran"));
}

TEST_F(CliMkvStandIn, AnErrorOfMkvmergeEndsTheJobAndSaysWhereTheStreamsAre)
{
    writeFakeMkvmerge(dir.file("bin"), "echo '#GUI#warning first'\n"
                                       "echo '#GUI#error The file could not be read.'\nexit 2");
    fs::create_directories(dir.path() / "out");
    const ProcessResult result =
        cliWithPath({"mkv", "--log", "log.txt", "-o", "out/", "FEATURE_1.EVO"},
                    pathWith(dir.file("bin")), dir.path());
    EXPECT_EQ(result.exitCode, 1);
    const std::string message = "korvald-cli: mkvmerge: The file could not be read.; the streams "
                                "are in out/FEATURE_1.mkv.parts\n";
    EXPECT_EQ(result.err, message);
    const std::string log = readText(dir.path() / "log.txt");
    EXPECT_THAT(log, HasSubstr("Making out/FEATURE_1.mkv with mkvmerge\n"));
    EXPECT_THAT(log, HasSubstr("\nmkvmerge: first\n"));
    EXPECT_THAT(log, testing::EndsWith(message));
    EXPECT_EQ(namesIn(dir.path() / "out"), std::vector<std::string>{"FEATURE_1.mkv.parts"});
}

// -o naming a folder that does not exist yet makes it, when its parent exists.
TEST_F(CliMkvStandIn, OutputFolderThatDoesNotExistIsMade)
{
    writeFakeMkvmerge(dir.file("bin"), "exit 0");
    const struct {
        std::vector<std::string> args;
        const char* made; // relative to the working folder
    } rows[] = {
        {{"mkv", "-o", "m/"}, "m/FEATURE_1.mkv"},
        {{"mkv", "-o", "newdir"}, "newdir/FEATURE_1.mkv"},
        {{"mkv", "-o", "film.mkv"}, "film.mkv"},
        {{"demux", "-o", "d1"}, "d1/FEATURE_1.DD.stream.00.mpa"},
        {{"demux", "-o", "d2/"}, "d2/FEATURE_1.MPEG-2.stream.0.mpv"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args[2]);
        std::vector<std::string> args = row.args;
        args.push_back("FEATURE_1.EVO");
        const ProcessResult result = cliWithPath(args, pathWith(dir.file("bin")), dir.path());
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(fs::is_regular_file(dir.path() / row.made));
    }

    // Only the last folder is made.
    for (const std::string command : {"demux", "mkv"}) {
        const ProcessResult result = cliWithPath({command, "-o", "none/sub/", "FEATURE_1.EVO"},
                                                 pathWith(dir.file("bin")), dir.path());
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err,
                  "korvald-cli: Cannot create folder \"none/sub\": No such file or directory\n");
        EXPECT_FALSE(fs::exists(dir.path() / "none"));
    }
}

// ---------------------------------------------------------------------------------------------
// The disc: real ffmpeg streams, real mkvmerge.
// ---------------------------------------------------------------------------------------------
class CliMkv : public MadeFilesSuite<CliMkv> {
protected:
    static void SetUpTestSuite()
    {
        for (const char* tool : {"ffmpeg", "ffprobe", "mkvmerge", "mkvextract"}) {
            if (!onPath(tool)) {
                skip_ = std::string(tool) + " is not installed";
                return;
            }
        }
        std::string why;
        disc_ = korvald::test::makeDisc(makeFolder() + "/disc", why);
        ASSERT_TRUE(disc_) << why;
    }

    void SetUp() override
    {
        if (!skip_.empty()) {
            GTEST_SKIP() << skip_;
        }
        ASSERT_TRUE(disc_);
    }

    static json identify(const fs::path& mkv)
    {
        const auto out = programOutput("mkvmerge", {"-J", mkv.string()});
        EXPECT_TRUE(out) << "mkvmerge -J " << mkv;
        return json::parse(out.value_or("{}"));
    }

    // ffprobe's start time of each stream, in seconds.
    static std::vector<double> startTimes(const fs::path& file)
    {
        const auto out =
            programOutput("ffprobe", {"-v", "error", "-show_entries", "stream=start_time", "-of",
                                      "json", file.string()});
        EXPECT_TRUE(out);
        std::vector<double> starts;
        const json document = json::parse(out.value_or("{}"));
        for (const json& stream : document["streams"]) {
            starts.push_back(std::stod(stream["start_time"].get<std::string>()));
        }
        return starts;
    }

    // ffprobe's times of the packets of the first subtitle stream, in seconds.
    static std::vector<double> subtitleTimes(const fs::path& file)
    {
        const auto out =
            programOutput("ffprobe", {"-v", "error", "-select_streams", "s:0", "-show_entries",
                                      "packet=pts_time", "-of", "json", file.string()});
        EXPECT_TRUE(out);
        std::vector<double> times;
        const json document = json::parse(out.value_or("{}"));
        for (const json& packet : document["packets"]) {
            times.push_back(std::stod(packet["pts_time"].get<std::string>()));
        }
        return times;
    }

    // The frames of the first video stream, as ffprobe counts them.
    static int videoFrames(const fs::path& file)
    {
        const auto out = programOutput(
            "ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                        "stream=nb_read_packets", "-of", "json", file.string()});
        EXPECT_TRUE(out);
        const json streams = json::parse(out.value_or("{}"))["streams"];
        return streams.empty() ? 0 : std::stoi(streams[0]["nb_read_packets"].get<std::string>());
    }

    static std::string extracted(const fs::path& mkv, int track, const fs::path& to)
    {
        EXPECT_TRUE(programOutput(
            "mkvextract", {mkv.string(), "tracks", std::to_string(track) + ":" + to.string()}));
        return readText(to);
    }

    inline static std::optional<Disc> disc_;
    inline static std::string skip_;
};

TEST_F(CliMkv, TheTracksAreThoseThePlaylistDescribes)
{
    TempDir out;
    const fs::path mkv = out.path() / "film.mkv";
    const ProcessResult result = cli(
        {"mkv", "--no-continue", "--keep-streams", "--log", "-", "-o", mkv.string(), disc_->evo1});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string written = "korvald-cli: MKV written: " + mkv.string() +
                                " (5 tracks, 2 chapters, " + std::to_string(fs::file_size(mkv)) +
                                " bytes)\n";
    EXPECT_EQ(result.err, "korvald-cli: using the playlist " + disc_->playlist +
                              " (--no-xpl leaves it out)\n" + written);
    EXPECT_THAT(result.out, testing::EndsWith("Done.\n"));

    const json info = identify(mkv);
    EXPECT_EQ(info["container"]["properties"]["title"], "Der Film");
    ASSERT_EQ(info["chapters"].size(), 1u);
    EXPECT_EQ(info["chapters"][0]["num_entries"], 2) << "the chapters of FEATURE_1";
    // As the title's track list gives them: the languages, the commentary, the forced English
    // subtitle; default the video, the first clip's lowest audio track (English, though the
    // menus' language is German) and the forced subtitle in its language.
    const struct {
        const char* codecId;
        const char* name; // nullptr: none
        const char* language;
        bool isDefault;
        bool forced;
        bool commentary;
    } expected[] = {
        {"V_MPEG2", nullptr, "und", true, false, false},
        {"A_AC3", "English", "eng", true, false, false},
        {"A_AC3", "Deutsch", "ger", false, false, false},
        {"A_PCM/INT/LIT", "Kommentar", "eng", false, false, true},
        {"S_HDMV/PGS", "English", "eng", true, true, false},
    };
    ASSERT_EQ(info["tracks"].size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE("track " + std::to_string(i));
        const json& properties = info["tracks"][i]["properties"];
        EXPECT_EQ(properties["codec_id"], expected[i].codecId);
        if (expected[i].name != nullptr) {
            EXPECT_EQ(properties.value("track_name", ""), expected[i].name);
        } else {
            EXPECT_FALSE(properties.contains("track_name"));
        }
        EXPECT_EQ(properties["language"], expected[i].language);
        EXPECT_EQ(properties["default_track"], expected[i].isDefault);
        EXPECT_EQ(properties["forced_track"], expected[i].forced);
        EXPECT_EQ(properties.value("flag_commentary", false), expected[i].commentary);
    }

    // The subtitles are in the MKV as PGS, with no HD-DVD SUP beside it; the streams stay in
    // the work folder.
    EXPECT_EQ(namesIn(out.path()), (std::vector<std::string>{"film.mkv", "film.mkv.parts"}));
    EXPECT_THAT(result.out, Not(HasSubstr("mkvmerge cannot read")));
    const fs::path parts = out.path() / "film.mkv.parts";
    EXPECT_EQ(namesIn(parts),
              (std::vector<std::string>{
                  "FEATURE_1.DD.stream.0.English.ac3",
                  "FEATURE_1.DD.stream.0.English.ac3.timestamps.txt",
                  "FEATURE_1.DD.stream.1.Deutsch.ac3",
                  "FEATURE_1.DD.stream.1.Deutsch.ac3.timestamps.txt",
                  "FEATURE_1.LPCM.stream.2.Kommentar.wav", "FEATURE_1.MPEG-2.stream.0.m2v",
                  "FEATURE_1.Stream 0_ English.8bitRLC.pgs.sup",
                  "FEATURE_1.Stream 0_ English.8bitRLC.sup", "FEATURE_1.chapters.xml"}));

    // No audio frame is cut: each track comes back as Korvald demuxed it.
    EXPECT_TRUE(extracted(mkv, 1, out.path() / "1.ac3") ==
                readText(parts / "FEATURE_1.DD.stream.0.English.ac3"));
    EXPECT_TRUE(extracted(mkv, 2, out.path() / "2.ac3") ==
                readText(parts / "FEATURE_1.DD.stream.1.Deutsch.ac3"));
    // mkvextract writes a WAV header of its own; the samples are ours.
    const std::string wav = readText(parts / "FEATURE_1.LPCM.stream.2.Kommentar.wav");
    const std::string back = extracted(mkv, 3, out.path() / "3.wav");
    ASSERT_NE(wav.find("data"), std::string::npos);
    ASSERT_NE(back.find("data"), std::string::npos);
    EXPECT_GT(wav.size(), 200000u);
    EXPECT_TRUE(wav.substr(wav.find("data") + 8) == back.substr(back.find("data") + 8));
}

TEST_F(CliMkv, EveryAudioTrackStartsAtItsDelayAndInfoNamesItAsTheMkvDoes)
{
    const ProcessResult report = cli({"info", "--json", disc_->evo1});
    ASSERT_EQ(report.exitCode, 0) << report.err;
    const json streams = json::parse(report.out)["streams"];

    TempDir out;
    const ProcessResult result =
        cli({"mkv", "--no-continue", "-o", out.path().string(), disc_->evo1});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const fs::path mkv = out.path() / "FEATURE_1.mkv";
    const json tracks = identify(mkv)["tracks"];
    const std::vector<double> starts = startTimes(mkv);
    ASSERT_EQ(starts.size(), 5u);
    ASSERT_EQ(tracks.size(), 5u);

    std::vector<long long> delays;
    std::size_t track = 0;
    for (const json& stream : streams) {
        SCOPED_TRACE(stream["id"].get<std::string>());
        ASSERT_LT(track, tracks.size());
        const json& properties = tracks[track]["properties"];
        EXPECT_EQ(stream["track_name"], properties.value("track_name", ""));
        EXPECT_EQ(stream["language"], properties["language"]);
        EXPECT_EQ(stream["default"], properties["default_track"]);
        EXPECT_EQ(stream["forced"], properties["forced_track"]);
        EXPECT_EQ(stream["commentary"], properties.value("flag_commentary", false));
        EXPECT_EQ(stream["visual_impaired"], properties.value("flag_visual_impaired", false));
        EXPECT_EQ(stream["hearing_impaired"], properties.value("flag_hearing_impaired", false));
        if (stream["kind"] == "audio") {
            const long long delay = stream["delay_ms"].get<long long>();
            delays.push_back(delay);
            EXPECT_NEAR(starts[track] - starts[0], static_cast<double>(delay) / 1000, 0.001);
        }
        if (stream["kind"] == "subpicture") {
            // The unit shows 1 s after the video's first frame, as on the disc.
            EXPECT_EQ(stream["track_name"], "English");
            EXPECT_NEAR(starts[track] - starts[0], 1.0, 0.001);
        }
        ++track;
    }
    EXPECT_EQ(track, tracks.size());
    // The worked numbers: ffmpeg puts English 0.1 s, Kommentar 0.2 s after the video's input,
    // and the video 5.3 ms after Deutsch, which the video therefore follows in the MKV.
    EXPECT_EQ(delays, (std::vector<long long>{95, -5, 200}));
    EXPECT_NEAR(starts[0], 0.005, 0.0005);
    EXPECT_FALSE(fs::exists(out.path() / "FEATURE_1.mkv.parts")) << "removed after a good MKV";
}

TEST_F(CliMkv, AContinuedFeatureIsOneMkvOfTheWholeLength)
{
    TempDir out;
    TempDir other;
    const ProcessResult single =
        cli({"mkv", "--no-continue", "-o", (other.path() / "one.mkv").string(), disc_->evo1});
    ASSERT_EQ(single.exitCode, 0) << single.err;
    const ProcessResult both =
        cli({"mkv", "--log", "-", "-o", (out.path() / "whole.mkv").string(), disc_->evo1});
    ASSERT_EQ(both.exitCode, 0) << both.err;
    EXPECT_THAT(both.out, HasSubstr("\nContinue on FEATURE_2.EVO\n"));

    const json one = identify(other.path() / "one.mkv");
    const json whole = identify(out.path() / "whole.mkv");
    // Each part's video is 3 s; its subtitle, shown 1 s in, ends a little later than that.
    const int oneFrames = videoFrames(other.path() / "one.mkv");
    const double partLength = oneFrames * 1001.0 / 24000;
    EXPECT_NEAR(partLength, 3.0, 0.1);
    EXPECT_EQ(videoFrames(out.path() / "whole.mkv"), 2 * oneFrames);
    const double oneSeconds = one["container"]["properties"]["duration"].get<double>() / 1e9;
    const double wholeSeconds = whole["container"]["properties"]["duration"].get<double>() / 1e9;
    EXPECT_NEAR(wholeSeconds, oneSeconds + partLength, 0.01);
    EXPECT_EQ(whole["chapters"][0]["num_entries"], 4) << "the chapters of both parts";
    EXPECT_EQ(whole["tracks"].size(), 5u);
    EXPECT_THAT(both.out, HasSubstr("MKV chapters: 4 at the film clock\n"));
    EXPECT_EQ(namesIn(out.path()), (std::vector<std::string>{"whole.mkv"}))
        << "the work folder is gone, and no .part is left";

    // The second part's subtitle shows where its video puts it: one part's video later than
    // the first part's, to the millisecond.
    const std::vector<double> once = subtitleTimes(other.path() / "one.mkv");
    const std::vector<double> twice = subtitleTimes(out.path() / "whole.mkv");
    ASSERT_FALSE(once.empty());
    ASSERT_EQ(twice.size(), 2 * once.size());
    for (std::size_t i = 0; i < once.size(); ++i) {
        EXPECT_NEAR(twice[i], once[i], 0.0011) << i;
        EXPECT_NEAR(twice[once.size() + i], once[i] + partLength, 0.0011) << i;
    }
}

// With AC-3 at -5 ms the video sits at +5 ms; the chapters move with it and land on the frames
// the playlist names, the second part's first among them. The log ends as stderr does, with
// what was written.
TEST_F(CliMkv, ChaptersMoveWithTheVideo)
{
    TempDir out;
    const fs::path mkv = out.path() / "whole.mkv";
    const fs::path log = out.path() / "log.txt";
    const ProcessResult result =
        cli({"mkv", "--log", log.string(), "-o", mkv.string(), disc_->evo1});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string written = "korvald-cli: MKV written: " + mkv.string() +
                                " (5 tracks, 4 chapters, " + std::to_string(fs::file_size(mkv)) +
                                " bytes)\n";
    EXPECT_THAT(result.err, testing::EndsWith(written));
    const std::string logText = readText(log);
    EXPECT_THAT(logText, HasSubstr("\nMKV written: " + written.substr(26)));
    EXPECT_THAT(logText, testing::EndsWith("\nDone.\n" + written));

    const double videoStart = startTimes(mkv).at(0);
    EXPECT_NEAR(videoStart, 0.005, 0.0005);
    const auto chapterOut =
        programOutput("ffprobe", {"-v", "error", "-show_chapters", "-of", "json", mkv.string()});
    ASSERT_TRUE(chapterOut);
    std::vector<double> chapters;
    const json chapterDocument = json::parse(*chapterOut);
    for (const json& chapter : chapterDocument["chapters"]) {
        chapters.push_back(std::stod(chapter["start_time"].get<std::string>()));
    }
    const auto packetOut =
        programOutput("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                  "packet=pts_time", "-of", "json", mkv.string()});
    ASSERT_TRUE(packetOut);
    std::vector<double> frames;
    const json packetDocument = json::parse(*packetOut);
    for (const json& packet : packetDocument["packets"]) {
        frames.push_back(std::stod(packet["pts_time"].get<std::string>()));
    }
    // 0, 90, 180 and 270 counts of 1001/60000 s: frames 0, 36, 72 and 108 at 24000/1001.
    const double titleTimes[] = {0, 1.5015, 3.003, 4.5045};
    ASSERT_EQ(chapters.size(), std::size(titleTimes));
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        SCOPED_TRACE("chapter " + std::to_string(i + 1));
        EXPECT_NEAR(chapters[i], titleTimes[i] + videoStart, 0.001);
        const double frame = titleTimes[i] * 24000 / 1001;
        ASSERT_LT(static_cast<std::size_t>(frame + 0.5), frames.size());
        std::vector<double> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_NEAR(chapters[i], sorted[static_cast<std::size_t>(frame + 0.5)], 0.001);
    }
}

TEST_F(CliMkv, AnMkvThatExistsIsReplacedOnlyWithOverwrite)
{
    TempDir out;
    const fs::path mkv = out.path() / "film.mkv";
    std::ofstream(mkv) << "old";
    const ProcessResult refused = cli({"mkv", "--no-continue", "-o", mkv.string(), disc_->evo1});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err, HasSubstr("korvald-cli: " + mkv.string() +
                                       " already exists; give --overwrite to replace it\n"));
    EXPECT_EQ(namesIn(out.path()), std::vector<std::string>{"film.mkv"}) << "nothing written";
    EXPECT_EQ(readText(mkv), "old");

    const ProcessResult replaced =
        cli({"mkv", "--no-continue", "--overwrite", "-o", mkv.string(), disc_->evo1});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(readText(mkv).substr(0, 4), "\x1A\x45\xDF\xA3") << "an EBML file";
}

// A playlist's text is decoded once, wherever it shows: the entry's label and `info --json`,
// the stream file named after the label, the MKV's track name and title. Labels and file names
// used to keep the entities as written.
TEST_F(CliMkv, PlaylistEntitiesAreDecodedOnceInLabelsFileNamesTrackNamesAndJson)
{
    const std::string playlist = readText(disc_->playlist);
    ASSERT_NE(playlist.find("displayName=\"Der Film\""), std::string::npos);
    ASSERT_NE(playlist.find("description=\"Kommentar\""), std::string::npos);
    const struct {
        const char* name;
        std::string written; // as the playlist writes the title and the description
        std::string text;    // the text they stand for
    } rows[] = {
        {"character reference", "Fran&#231;ais PCM", "Fran\xC3\xA7"
                                                     "ais PCM"},
        {"predefined entities", "Director&apos;s &quot;Cut&quot;", "Director's \"Cut\""},
        {"an entity written out", "AT&amp;amp;T", "AT&amp;T"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir out;
        std::string text = playlist;
        text.replace(text.find("displayName=\"Der Film\""), 22,
                     "displayName=\"" + row.written + "\"");
        text.replace(text.find("description=\"Kommentar\""), 23,
                     "description=\"" + row.written + "\"");
        const std::string xpl = out.write("VPLST000.XPL", text);

        const ProcessResult info = cli({"info", "--json", "--xpl", xpl, disc_->evo1});
        ASSERT_EQ(info.exitCode, 0) << info.err;
        const json report = json::parse(info.out);
        EXPECT_EQ(report["title"]["name"], row.text);
        std::vector<std::string> labels;
        for (const json& stream : report["streams"]) {
            labels.push_back(stream["label"].get<std::string>());
        }
        EXPECT_THAT(labels, testing::Contains(testing::EndsWith("." + row.text)));

        const fs::path streams = out.path() / "streams";
        const ProcessResult demux =
            cli({"demux", "--no-continue", "--xpl", xpl, "-o", streams.string() + "/",
                 disc_->evo1});
        ASSERT_EQ(demux.exitCode, 0) << demux.err;
        EXPECT_THAT(namesIn(streams), testing::Contains(testing::HasSubstr("." + row.text + ".")));

        const fs::path mkv = out.path() / "film.mkv";
        const ProcessResult made =
            cli({"mkv", "--no-continue", "--xpl", xpl, "-o", mkv.string(), disc_->evo1});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const json tracks = identify(mkv);
        EXPECT_EQ(tracks["container"]["properties"]["title"], row.text);
        ASSERT_EQ(tracks["tracks"].size(), 5u);
        EXPECT_EQ(tracks["tracks"][3]["properties"]["track_name"], row.text);
    }
}

// Whatever the playlist calls its title, it reaches mkvmerge as data: the MKV carries it as it
// is (what is not UTF-8 as U+FFFD), and nothing is written outside -o.
TEST_F(CliMkv, ATitleThatReadsAsAnOptionIsTheMkvsTitle)
{
    const std::string playlist = readText(disc_->playlist);
    ASSERT_NE(playlist.find("displayName=\"Der Film\""), std::string::npos);
    ASSERT_NE(playlist.find("description=\"Kommentar\""), std::string::npos);
    const std::string replacement = "\xEF\xBF\xBD";
    const struct {
        const char* name;
        std::string title;
        std::string expected;
        std::string description = "Kommentar";
        std::string expectedDescription = "Kommentar";
    } rows[] = {
        {"version", "--version", "--version"},
        {"redirect", "-r", "-r"},
        {"redirect to a file", "-r x", "-r x"},
        {"option file", "@file", "@file"},
        {"end of options", "--", "--"},
        {"not UTF-8", "Der Film \xFF", "Der Film " + replacement,
         "Komm\xFE"
         "entar",
         "Komm" + replacement + "entar"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir work;
        TempDir out;
        std::string text = playlist;
        text.replace(text.find("displayName=\"Der Film\""), 22,
                     "displayName=\"" + row.title + "\"");
        text.replace(text.find("description=\"Kommentar\""), 23,
                     "description=\"" + row.description + "\"");
        const std::string xpl = out.write("VPLST000.XPL", text);
        std::ofstream(work.path() / "file") << "[\"--version\"]";
        const fs::path mkv = out.path() / "film.mkv";
        const ProcessResult result = cli(
            {"mkv", "--no-continue", "--xpl", xpl, "-o", mkv.string(), disc_->evo1}, work.path());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const json info = identify(mkv);
        EXPECT_EQ(info["container"]["properties"]["title"], row.expected);
        ASSERT_EQ(info["tracks"].size(), 5u);
        EXPECT_EQ(info["tracks"][3]["properties"]["track_name"], row.expectedDescription);
        EXPECT_EQ(namesIn(work.path()), std::vector<std::string>{"file"});
        EXPECT_EQ(namesIn(out.path()), (std::vector<std::string>{"VPLST000.XPL", "film.mkv"}));
    }
}

} // namespace
