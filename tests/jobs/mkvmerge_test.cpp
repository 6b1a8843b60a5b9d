/*
 * Tests the code that drives mkvmerge: reading its version and output lines, turning a MuxPlan
 * into arguments, and running it until it is done, stopped or failed. The first parts are tables
 * of cases, run on plain text or on a shell script that prints given lines and exits with a given
 * status. The later part runs the installed mkvmerge on short streams that ffmpeg makes once for
 * the suite, and reads the MKV back with mkvmerge -J and mkvextract; it is skipped when one of the
 * tools is not on the PATH. A failed run throws an Error, which messageOf turns into text to
 * compare.
 */
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/io/errors.h"
#include "engine/io/files.h"
#include "engine/io/process.h"
#include "engine/outputs/wav_output.h"
#include "jobs/mkvmerge.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/temp_dir.h"
#include "xpl/chapters.h"
#include "xpl/languages.h"

namespace korvald::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

// Gives success and failure one type, so a test can compare a single string for both. Just Error
// is caught: another exception passes through and fails the test under its own name.
std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    // Reached when the action returned normally; the tests compare against this exact text to say
    // that nothing was thrown.
    return "(no error)";
}

// Walks the PATH as a shell would: split at the colons, program name joined to each folder, first
// executable match wins. An empty entry between two colons gives the bare name, which means the
// current folder.
bool onPath(const std::string& program)
{
    // getenv gives null for an unset variable, and a string must not be built from null; an empty
    // one yields no folders, so the answer is false.
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// Runs a helper program for a test and gives its standard output; fails the test when it does
// not exit with 0.
std::string outputOf(const std::string& program, const std::vector<std::string>& arguments)
{
    // The program's output arrives line by line through the callbacks, and each line gets its
    // newline back. Standard error is kept apart, so that it cannot mix into JSON the caller
    // parses, and appears in the failure message.
    std::string out;
    std::string err;
    ProgramCallbacks callbacks;
    callbacks.outLine = [&](std::string_view line) { out.append(line).append("\n"); };
    callbacks.errLine = [&](std::string_view line) { err.append(line).append("\n"); };
    const ProgramResult result = runProgram(program, arguments, callbacks);
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value, which a function
    // that returns a string does not allow. The caller therefore still gets whatever was printed
    // after a failure.
    EXPECT_EQ(result.exitCode, 0) << program << ": " << out << err;
    return out;
}

// A stand-in for mkvmerge: a script that prints `output` as it is, writes `mkv` (when given) to
// `file`, and exits with `status`.
std::string fakeMkvmerge(const TempDir& dir, const std::string& output, int status,
                         const std::optional<std::string>& mkv = std::nullopt,
                         const std::string& file = std::string())
{
    // The output goes to a file that the script prints with cat, so it needs no shell quoting. A
    // banner such as ('You Oughta Know') would otherwise end a single-quoted string in the script.
    const std::string said = dir.write("fake-output", output);
    // Without a value no cp line is written and no file appears. An empty string still counts as a
    // value: cp then leaves an empty file, which is a different case for the caller.
    const std::string written =
        mkv ? "cp '" + dir.write("fake-mkv", *mkv) + "' '" + file + "'\n" : std::string();
    // For status 2 without an MKV the script is three lines: the shebang, cat of the output, and
    // exit 2. It ignores its arguments, so `file` has to be the plan's output path if the caller
    // is to find an MKV there. The paths stand in single quotes and must not contain one. The
    // chmod makes the script executable.
    const std::string path =
        dir.write("fake-mkvmerge", "#!/bin/sh\ncat '" + said + "'\n" + written + "exit " +
                                       std::to_string(status) + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// --- the version ---

struct VersionCase {
    // Becomes the last part of the test's name through the lambda at the table, so it must be
    // unique there and made of letters, digits or underscores, as gtest demands.
    const char* name;
    std::string line;
    // No value means that the line must be refused.
    std::optional<MkvmergeVersion> version;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the type.
// Without it a failed case would be shown as raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os)
{
    *os << '"' << c.line << '"';
}

class MkvmergeVersionTest : public testing::TestWithParam<VersionCase> {};

TEST_P(MkvmergeVersionTest, IsRead)
{
    // Both sides are optional: first they must agree on whether there is a version at all, then on
    // its numbers.
    const auto version = parseMkvmergeVersion(GetParam().line);
    // ASSERT, because the comparisons below read the expected version as soon as the parsed one
    // exists; past this line both have a value or neither does.
    ASSERT_EQ(version.has_value(), GetParam().version.has_value());
    if (version) {
        // The three parts are compared one by one, so that a failure names the part that was read
        // wrongly.
        EXPECT_EQ(version->major, GetParam().version->major);
        EXPECT_EQ(version->minor, GetParam().version->minor);
        EXPECT_EQ(version->patch, GetParam().version->patch);
    }
}

// Rules the cases pin down: the line starts with mkvmerge and a v, at least two numbers follow,
// and a third that is missing counts as 0, so v80.1 is 80.1.0 while v74 alone is refused. After
// the numbers comes a blank or the end of the line: v52.0.0 is read, v74.0.0beta is not.
INSTANTIATE_TEST_SUITE_P(
    Lines, MkvmergeVersionTest,
    testing::Values(VersionCase{"Debian12", "mkvmerge v74.0.0 ('You Oughta Know') 64-bit",
                                MkvmergeVersion{74, 0, 0}},
                    VersionCase{"OldStyle", "mkvmerge v9.0.1 ('Power to the people') 64bit",
                                MkvmergeVersion{9, 0, 1}},
                    VersionCase{"TwoNumbers", "mkvmerge v80.1 ('x')", MkvmergeVersion{80, 1, 0}},
                    VersionCase{"NothingAfter", "mkvmerge v52.0.0", MkvmergeVersion{52, 0, 0}},
                    VersionCase{"AnotherTool", "mkvextract v74.0.0 ('You Oughta Know') 64-bit",
                                std::nullopt},
                    VersionCase{"OneNumber", "mkvmerge v74 ('x')", std::nullopt},
                    VersionCase{"Letters", "mkvmerge vX.Y.Z", std::nullopt},
                    VersionCase{"GluedOn", "mkvmerge v74.0.0beta", std::nullopt},
                    VersionCase{"Empty", "", std::nullopt}),
    [](const testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

// One answer of a program asked for its version, with the state and message that checkMkvmerge
// must make of it.
struct CheckCase {
    const char* name;
    std::string output;
    int status;
    MkvmergeState state;
    std::string reason; // in the message's parentheses; empty when usable
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << '"' << c.output << "\", exit " << c.status;
}

class MkvmergeCheckTest : public testing::TestWithParam<CheckCase> {};

// checkMkvmerge is given the script's full path, so the result does not depend on an installed
// mkvmerge or on the PATH.
TEST_P(MkvmergeCheckTest, SaysWhetherItIsUsable)
{
    TempDir dir;
    const MkvmergeCheck check =
        checkMkvmerge(fakeMkvmerge(dir, GetParam().output, GetParam().status));
    EXPECT_EQ(check.state, GetParam().state);
    // The table holds just the changing part of the message. For TooOld the whole is
    // kMkvmergeNeeded followed by " (version 57.0.0 or newer; this mkvmerge is 56.1.0)"; a usable
    // program must leave the message empty.
    EXPECT_EQ(check.message, GetParam().reason.empty()
                                 ? ""
                                 : std::string(kMkvmergeNeeded) + " (" + GetParam().reason + ")");
}

// 57.0.0 and 56.1.0 lie on the two sides of the oldest accepted version, so raising that limit
// means changing these cases and the text of the message. Output that holds no version is quoted
// in the reason, while no output at all has a wording of its own.
INSTANTIATE_TEST_SUITE_P(
    Answers, MkvmergeCheckTest,
    testing::Values(
        CheckCase{"Current", "mkvmerge v74.0.0 ('You Oughta Know') 64-bit\n", 0,
                  MkvmergeState::Usable, ""},
        CheckCase{"Oldest", "mkvmerge v57.0.0 ('x') 64bit\n", 0, MkvmergeState::Usable, ""},
        // Without the track flags' options.
        CheckCase{"TooOld", "mkvmerge v56.1.0 ('x') 64bit\n", 0, MkvmergeState::TooOld,
                  "version 57.0.0 or newer; this mkvmerge is 56.1.0"},
        CheckCase{"NotAVersion", "Usage: something else\n", 0, MkvmergeState::UnreadableVersion,
                  "cannot read a version in \"Usage: something else\""},
        CheckCase{"Silent", "", 0, MkvmergeState::UnreadableVersion,
                  "mkvmerge --version printed nothing"},
        // The version is what counts, not how the program ended.
        CheckCase{"VersionThenFailure", "mkvmerge v74.0.0 ('x') 64-bit\n", 2, MkvmergeState::Usable,
                  ""}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// A bare name and a path fail differently: the name is looked up in the folders of the PATH, which
// the message then lists, while a path is tried as it is and the message carries the system's
// error text.
TEST(MkvmergeCheck, MissingProgram)
{
    TempDir dir;
    // Makes the temporary folder the whole PATH, so that the folder list in the message is known.
    // In this test the variable hides the function onPath.
    PathScope onPath(dir.path().string());
    const MkvmergeCheck named = checkMkvmerge("korvald-no-mkvmerge-here");
    EXPECT_EQ(named.state, MkvmergeState::Missing);
    EXPECT_EQ(named.message, "mkvmerge from MKVToolNix is needed for MKV output (no "
                             "korvald-no-mkvmerge-here in the folders of the PATH (" +
                                 dir.path().string() + "))");
    // The same name, now with a folder in front: no search takes place, and the reason is the path
    // with the text for a file that does not exist.
    const MkvmergeCheck path = checkMkvmerge(dir.file("korvald-no-mkvmerge-here"));
    EXPECT_EQ(path.state, MkvmergeState::Missing);
    EXPECT_EQ(path.message, "mkvmerge from MKVToolNix is needed for MKV output (" +
                                dir.file("korvald-no-mkvmerge-here") +
                                ": No such file or directory)");
}

// Checks the real program through checkMkvmerge's default argument; the message is printed on
// failure because it holds the reason.
TEST(MkvmergeCheck, TheInstalledOneIsUsable)
{
    if (!onPath("mkvmerge")) {
        GTEST_SKIP() << "mkvmerge (MKVToolNix) is not installed";
    }
    const MkvmergeCheck check = checkMkvmerge();
    EXPECT_EQ(check.state, MkvmergeState::Usable) << check.message;
    EXPECT_TRUE(check.message.empty());
    // Must end the test when there is no version, since the next line dereferences it.
    ASSERT_TRUE(check.version);
    EXPECT_GE(*check.version, kOldestMkvmerge);
}

// --- the lines ---

struct LineCase {
    const char* name;
    std::string line;
    MkvmergeLineKind kind;
    // 0 for a line that is not progress, including a malformed progress line.
    int percent;
    // For a warning or an error the message without its prefix, for progress nothing, and for any
    // other line the whole line unchanged.
    std::string text;
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << '"' << c.line << '"';
}

class MkvmergeLineTest : public testing::TestWithParam<LineCase> {};

// All three fields are checked for each line, so a parser that sets the right kind but leaves a
// percentage or a prefix behind still fails.
TEST_P(MkvmergeLineTest, IsParsed)
{
    const MkvmergeLine line = parseMkvmergeLine(GetParam().line);
    EXPECT_EQ(line.kind, GetParam().kind);
    EXPECT_EQ(line.percent, GetParam().percent);
    EXPECT_EQ(line.text, GetParam().text);
}

// Both messages contain colons and quotes of their own, so the cases show that just the leading
// prefix is taken off and the rest is kept to the last character.
const std::string kWarning = "'a.ac3' track 0: This audio track contains 3000 bytes of invalid "
                             "data which were skipped before timestamp 00:00:00.000000000.";
const std::string kError = "The file 'x.ac3' could not be opened for reading: open file error.";

// Each kind comes in two spellings: with the #GUI# prefix of --gui-mode, and in the plain form
// mkvmerge uses without it. A progress line with 101% or without the percent sign becomes Other
// with percent 0 and its full text, and a prefix counts at the start of the line only.
INSTANTIATE_TEST_SUITE_P(
    Lines, MkvmergeLineTest,
    testing::Values(
        LineCase{"GuiProgress", "#GUI#progress 45%", MkvmergeLineKind::Progress, 45, ""},
        LineCase{"GuiProgressDone", "#GUI#progress 100%", MkvmergeLineKind::Progress, 100, ""},
        LineCase{"PlainProgress", "Progress: 7%", MkvmergeLineKind::Progress, 7, ""},
        LineCase{"GuiWarning", "#GUI#warning " + kWarning, MkvmergeLineKind::Warning, 0, kWarning},
        LineCase{"PlainWarning", "Warning: " + kWarning, MkvmergeLineKind::Warning, 0, kWarning},
        LineCase{"GuiError", "#GUI#error " + kError, MkvmergeLineKind::Error, 0, kError},
        LineCase{"PlainError", "Error: " + kError, MkvmergeLineKind::Error, 0, kError},
        LineCase{"Banner", "mkvmerge v74.0.0 ('You Oughta Know') 64-bit", MkvmergeLineKind::Other,
                 0, "mkvmerge v74.0.0 ('You Oughta Know') 64-bit"},
        LineCase{"OtherGuiLine", "#GUI#begin_scanning_playlists", MkvmergeLineKind::Other, 0,
                 "#GUI#begin_scanning_playlists"},
        LineCase{"ProgressOverAHundred", "#GUI#progress 101%", MkvmergeLineKind::Other, 0,
                 "#GUI#progress 101%"},
        LineCase{"ProgressWithoutPercentSign", "#GUI#progress 45", MkvmergeLineKind::Other, 0,
                 "#GUI#progress 45"},
        LineCase{"WarningInsideALine", "The word Warning: here", MkvmergeLineKind::Other, 0,
                 "The word Warning: here"},
        LineCase{"Empty", "", MkvmergeLineKind::Other, 0, ""}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// --- the arguments ---

MuxTrack track(MuxKind kind, const std::string& file, const std::string& name,
               const std::string& language, std::optional<std::int64_t> delayMs)
{
    // The default flag and the other flags stay as MuxTrack has them, which is how the cases
    // describe a track the plan made no decision about; flagged() sets them.
    MuxTrack made;
    made.kind = kind;
    made.file = file;
    made.name = name;
    made.language = language;
    made.delayMs = delayMs;
    return made;
}

// A video without a name, a language or a known delay. In the expected arguments it appears as
// "und", and its sync is whatever shift the other tracks force on the file.
MuxTrack video(const std::string& file)
{
    return track(MuxKind::Video, file, "", "", std::nullopt);
}

// A delay of nullopt means unknown, which is not the same input as 0 even though the arguments
// treat both alike.
MuxTrack audio(const std::string& file, const std::string& name, const std::string& language,
               std::optional<std::int64_t> delayMs)
{
    return track(MuxKind::Audio, file, name, language, delayMs);
}

// `base` with the default flag and the other flags the plan decided.
MuxTrack flagged(MuxTrack base, bool isDefault, bool forced = false, bool commentary = false,
                 bool visualImpaired = false, bool hearingImpaired = false)
{
    // Sets the flag even when it is false: that is a decision against the default, unlike a track
    // that never went through here. The flags are positional, so flagged(t, false, false, true)
    // marks a commentary. The track is a copy; the caller's stays as it was.
    base.isDefault = isDefault;
    base.forced = forced;
    base.commentary = commentary;
    base.visualImpaired = visualImpaired;
    base.hearingImpaired = hearingImpaired;
    return base;
}

// The arguments of one track, as the plan writes them.
std::vector<std::string> trackArguments(const std::string& name, const std::string& language,
                                        std::int64_t sync, bool isDefault, const std::string& file)
{
    // mkvmerge applies track options to the next file on its command line, so the file comes last.
    // The "0:" in front of each value is the track's number inside that file, and each input here
    // holds one track.
    std::vector<std::string> arguments;
    if (!name.empty()) {
        // An empty name leaves the option out altogether, instead of passing "0:" with nothing
        // behind it.
        arguments = {"--track-name", "0:" + name};
    }
    // trackArguments("", "und", 5, true, "v") gives --language 0:und --sync 0:5 --default-track
    // 0:1 v. The default flag is written for a 0 as well, because mkvmerge would otherwise choose
    // for itself.
    arguments.insert(arguments.end(),
                     {"--language", "0:" + language, "--sync", "0:" + std::to_string(sync),
                      "--default-track", std::string("0:") + (isDefault ? "1" : "0"), file});
    return arguments;
}

// The arguments of one track with a flag option set before its file.
std::vector<std::string> withFlag(std::vector<std::string> arguments, const std::string& option)
{
    // end() - 1 is the position of the file, the last argument, so the option lands in front of it
    // and applies to it. The list must not be empty, which holds for what trackArguments returns.
    arguments.insert(arguments.end() - 1, {option, "0:1"});
    return arguments;
}

// Keeps the order of the parts, which matters because the arguments are compared position by
// position.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The start of an expected list. The path has to equal the output that plan() sets.
const std::vector<std::string> kHead = {"--gui-mode", "--output", "/out/FEATURE_1.mkv.part"};

// A plan and the full list of arguments it must turn into.
struct PlanCase {
    const char* name;
    MuxPlan plan;
    std::vector<std::string> arguments;
};

void PrintTo(const PlanCase& c, std::ostream* os)
{
    *os << c.name;
}

MuxPlan plan(std::vector<MuxTrack> tracks, const std::string& title = "",
             const std::string& chapters = "")
{
    // Aggregate initialisation goes by the order of MuxPlan's fields, where the chapters come
    // before the title, the reverse of this function's parameters. Both are strings, so a swap
    // would compile.
    return MuxPlan{std::move(tracks), chapters, title, "/out/FEATURE_1.mkv.part", ""};
}

// runMkvmerge fills in the title file itself; a test that calls mkvmergeArguments directly has to
// name it here. The parameter hides the function plan().
MuxPlan titled(MuxPlan plan, const std::string& titleFile)
{
    plan.titleFile = titleFile;
    return plan;
}

class MkvmergeArgumentsTest : public testing::TestWithParam<PlanCase> {};

TEST_P(MkvmergeArgumentsTest, AreThePlan)
{
    // ElementsAreArray wants the same arguments in the same order, with none missing and none
    // extra.
    EXPECT_THAT(mkvmergeArguments(GetParam().plan), ElementsAreArray(GetParam().arguments));
}

// If the smallest delay is negative, its size is added to every track: delays of none, -5 and 20
// become 5, 0 and 25. Without a negative delay nothing moves. Languages come out as three-letter
// codes, with the part after the colon dropped: "de:03" becomes "ger", "fr" becomes "fre", and an
// empty one "und". A path that begins with - or @ gets "./" in front, since mkvmerge would read
// the one as an option and the other as an options file.
INSTANTIATE_TEST_SUITE_P(
    Plans, MkvmergeArgumentsTest,
    testing::Values(
        // Scan labels as names, no languages: every track "und", the first audio default.
        PlanCase{"NoPlaylist",
                 plan({video("v.vc1"), audio("a0.ac3", "AC3 0", "", 0),
                       audio("a1.dts", "DTS 1", "", 0)}),
                 join({kHead, trackArguments("", "und", 0, true, "v.vc1"),
                       trackArguments("AC3 0", "und", 0, true, "a0.ac3"),
                       trackArguments("DTS 1", "und", 0, false, "a1.dts")})},
        PlanCase{"PositiveDelaysKept",
                 plan({video("v"), audio("a0", "", "", 10), audio("a1", "", "", 20)}),
                 join({kHead, trackArguments("", "und", 0, true, "v"),
                       trackArguments("", "und", 10, true, "a0"),
                       trackArguments("", "und", 20, false, "a1")})},
        // mkvmerge would cut 5 ms off a track synced by -5: the video moves instead.
        PlanCase{"NegativeDelayShiftsEveryTrack",
                 plan({video("v"), audio("a0", "", "", -5), audio("a1", "", "", 20)}),
                 join({kHead, trackArguments("", "und", 5, true, "v"),
                       trackArguments("", "und", 0, true, "a0"),
                       trackArguments("", "und", 25, false, "a1")})},
        PlanCase{"UnknownDelayCountsAsZero",
                 plan({video("v"), audio("a0", "", "", std::nullopt), audio("a1", "", "", -8)}),
                 join({kHead, trackArguments("", "und", 8, true, "v"),
                       trackArguments("", "und", 8, true, "a0"),
                       trackArguments("", "und", 0, false, "a1")})},
        // The plan decides every default flag; the flags a track carries follow its default.
        PlanCase{"DefaultsAndFlagsAsPlanned",
                 plan({video("v"), flagged(audio("a0", "English", "en:01", 0), true),
                       flagged(audio("a1", "Deutsch", "de:01", 0), false),
                       flagged(audio("a2", "Kommentar", "de:03", 0), false, false, true),
                       flagged(audio("a3", "Hörfilm", "de:02", 0), false, false, false, true),
                       flagged(track(MuxKind::Subtitle, "s0", "English", "en:09", 0), true, true),
                       flagged(track(MuxKind::Subtitle, "s1", "CC", "en:05", 0), false, false,
                               false, false, true)}),
                 join({kHead, trackArguments("", "und", 0, true, "v"),
                       trackArguments("English", "eng", 0, true, "a0"),
                       trackArguments("Deutsch", "ger", 0, false, "a1"),
                       withFlag(trackArguments("Kommentar", "ger", 0, false, "a2"),
                                "--commentary-flag"),
                       withFlag(trackArguments("Hörfilm", "ger", 0, false, "a3"),
                                "--visual-impaired-flag"),
                       withFlag(trackArguments("English", "eng", 0, true, "s0"),
                                "--forced-display-flag"),
                       withFlag(trackArguments("CC", "eng", 0, false, "s1"),
                                "--hearing-impaired-flag")})},
        // Without the plan's decision: the first video and the first audio track, whatever
        // their languages.
        PlanCase{
            "FirstAudioByDefault",
            plan({video("v"), audio("a0", "English", "en", 0), audio("a1", "Deutsch", "de", 0)}),
            join({kHead, trackArguments("", "und", 0, true, "v"),
                  trackArguments("English", "eng", 0, true, "a0"),
                  trackArguments("Deutsch", "ger", 0, false, "a1")})},
        PlanCase{"UndeterminedLanguage",
                 plan({video("v"), audio("a0", "", "en", 0), audio("a1", "", "", 0)}),
                 join({kHead, trackArguments("", "und", 0, true, "v"),
                       trackArguments("", "eng", 0, true, "a0"),
                       trackArguments("", "und", 0, false, "a1")})},
        // The title travels in its file, the first input, never as an option's value.
        PlanCase{"TitleAndChapters",
                 titled(plan({video("v"), audio("a0", "", "fr", 0)}, "--version",
                             "/out/FEATURE_1.mkv.parts/FEATURE_1.chapters.xml"),
                        "/out/title.mkv"),
                 join({kHead,
                       {"--chapters", "/out/FEATURE_1.mkv.parts/FEATURE_1.chapters.xml",
                        "/out/title.mkv"},
                       trackArguments("", "und", 0, true, "v"),
                       trackArguments("", "fre", 0, true, "a0")})},
        // Video first, audio in the plan's order, subtitles last, whatever order they came in.
        PlanCase{"Order",
                 plan({track(MuxKind::Subtitle, "s.sup", "Subs", "en", std::nullopt),
                       audio("a1", "", "", 0), video("v"), audio("a0", "", "", 0)}),
                 join({kHead, trackArguments("", "und", 0, true, "v"),
                       trackArguments("", "und", 0, true, "a1"),
                       trackArguments("", "und", 0, false, "a0"),
                       trackArguments("Subs", "eng", 0, false, "s.sup")})},
        PlanCase{"AudioOnly", plan({audio("a0", "", "", -20), audio("a1", "", "", 0)}),
                 join({kHead, trackArguments("", "und", 0, true, "a0"),
                       trackArguments("", "und", 20, false, "a1")})},
        PlanCase{"NamesThatReadAsOptions", plan({video("-o"), audio("@options.json", "", "", 0)}),
                 join({kHead, trackArguments("", "und", 0, true, "./-o"),
                       trackArguments("", "und", 0, true, "./@options.json")})},
        // Every path, not only the inputs: the output, the chapters and the title file.
        PlanCase{"PathsThatReadAsOptions",
                 [] {
                     // plan() always sets the same output, so it is replaced afterwards, inside a
                     // lambda called on the spot. For the same reason the expected list spells out
                     // its head instead of using kHead. The chapters file is itself called
                     // "--chapters", so that word appears once as the option and once as a path.
                     MuxPlan hostile = titled(plan({video("v")}, "T", "--chapters"), "@t");
                     hostile.output = "-r";
                     return hostile;
                 }(),
                 join({{"--gui-mode", "--output", "./-r", "--chapters", "./--chapters", "./@t"},
                       trackArguments("", "und", 0, true, "v")})}),
    [](const testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

// --- running mkvmerge ---

TEST(RunMkvmerge, NameThatIsNotUtf8IsRefusedBeforeAnythingRuns)
{
    // The byte E9 opens a three-byte UTF-8 sequence, but a dot follows, so the name is invalid.
    // The program does not exist: had the run got as far as starting it, the message would be a
    // different one. The missing options file shows that the check comes before anything is
    // written.
    TempDir dir;
    MuxPlan latin1 = plan({audio("Caf\xE9.ac3", "", "", 0)});
    latin1.output = dir.file("out.mkv");
    EXPECT_EQ(messageOf([&] {
                  runMkvmerge(latin1, dir.file("options.json"), {}, "korvald-no-mkvmerge-here");
              }),
              "Cannot pass \"Caf\xE9.ac3\" to mkvmerge: it is not UTF-8 text");
    EXPECT_FALSE(fileExists(dir.file("options.json")));
}

// How runMkvmerge reads an exit: a stand-in prints mkvmerge's lines and exits.
struct ExitCase {
    const char* name;
    std::string output;
    int status;
    std::string error; // empty: Done; "{out}" stands for the output's path
    // What the warning hook must receive, in this order, also when the run ends in an error.
    std::vector<std::string> warnings;
    // What the stand-in leaves as the output; none: nothing.
    std::optional<std::string> mkv = kStandInMkv;
};

void PrintTo(const ExitCase& c, std::ostream* os)
{
    *os << '"' << c.output << "\", exit " << c.status;
}

class MkvmergeExitTest : public testing::TestWithParam<ExitCase> {};

// Passing means either MuxOutcome::Done with "(no error)", or an Error with exactly the expected
// text.
TEST_P(MkvmergeExitTest, IsDoneOrFails)
{
    TempDir dir;
    MuxPlan oneTrack = plan({audio("a.ac3", "", "", 0)});
    oneTrack.output = dir.file("out.mkv");
    std::vector<std::string> warnings;
    MkvmergeHooks hooks;
    hooks.warning = [&](const std::string& text) { warnings.push_back(text); };
    // The script is given the plan's own output path, so its file lies where runMkvmerge looks for
    // the result.
    const std::string program =
        fakeMkvmerge(dir, GetParam().output, GetParam().status, GetParam().mkv, oneTrack.output);
    // When runMkvmerge throws, the inner comparison is never reached and the message decides; when
    // it returns, the outcome must be Done.
    const std::string error = messageOf([&] {
        EXPECT_EQ(runMkvmerge(oneTrack, dir.file("options.json"), hooks, program),
                  MuxOutcome::Done);
    });
    // The table is built before the temporary folder exists, so it writes {out} where the path
    // belongs. The 5 is the length of that mark, and just its first occurrence is replaced.
    std::string expected = GetParam().error.empty() ? "(no error)" : GetParam().error;
    if (const std::size_t at = expected.find("{out}"); at != std::string::npos) {
        expected.replace(at, 5, oneTrack.output);
    }
    EXPECT_EQ(error, expected);
    EXPECT_THAT(warnings, ElementsAreArray(GetParam().warnings));
}

// Status 0 and 1 both count as done, 1 being a mux with warnings, but then the output must exist,
// not be empty and be Matroska. With a higher status the message is the text of the error line;
// without one it is the last line that is not empty, so "one\nlast words\n\n" gives "last words";
// with no output it is the status alone.
INSTANTIATE_TEST_SUITE_P(
    Exits, MkvmergeExitTest,
    testing::Values(ExitCase{"Success", "#GUI#progress 100%\n", 0, "", {}},
                    ExitCase{"WarningsOnly",
                             "#GUI#warning first\n#GUI#warning second\n",
                             1,
                             "",
                             {"first", "second"}},
                    ExitCase{"Error",
                             "#GUI#warning before\n#GUI#error it broke\n",
                             2,
                             "mkvmerge: it broke",
                             {"before"}},
                    ExitCase{"ErrorBeforeGuiMode",
                             "Error: The file 'o.json' is bad.\n",
                             2,
                             "mkvmerge: The file 'o.json' is bad.",
                             {}},
                    ExitCase{"FailureWithoutAnError",
                             "one\nlast words\n\n",
                             3,
                             "mkvmerge ended with exit status 3: last words",
                             {}},
                    ExitCase{"SilentFailure", "", 2, "mkvmerge ended with exit status 2", {}},
                    // An exit status of 0 is no MKV: mkvmerge answering an option it was not
                    // meant to read ("--version") ends with 0 and writes nothing.
                    ExitCase{"SuccessWithoutAFile",
                             "mkvmerge v74.0.0 ('You Oughta Know') 64-bit\n",
                             0,
                             "mkvmerge wrote no Matroska file: Cannot open file \"{out}\": No such "
                             "file or directory",
                             {},
                             std::nullopt},
                    ExitCase{"SuccessWithAnEmptyFile",
                             "#GUI#progress 100%\n",
                             0,
                             "mkvmerge wrote no Matroska file: {out} is empty",
                             {},
                             ""},
                    ExitCase{"WarningsWithAFileThatIsNoMatroska",
                             "#GUI#warning odd\n",
                             1,
                             "mkvmerge wrote no Matroska file: {out} is not Matroska",
                             {"odd"},
                             "RIFF....WAVE"}),
    [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

TEST(RunMkvmerge, SaysWhichSignalEndedIt)
{
    TempDir dir;
    // $$ is the shell's own process number, so the script ends itself. KILL cannot be caught,
    // which leaves the parent a signal, number 9, and no exit status to report.
    const std::string program = dir.write("fake-mkvmerge", "#!/bin/sh\nkill -KILL $$\n");
    ::chmod(program.c_str(), 0755);
    MuxPlan oneTrack = plan({audio("a.ac3", "", "", 0)});
    oneTrack.output = dir.file("out.mkv");
    EXPECT_EQ(messageOf([&] { runMkvmerge(oneTrack, dir.file("o.json"), {}, program); }),
              "mkvmerge was ended by signal 9");
}

// Real mkvmerge on small streams ffmpeg makes once: an MPEG-2 video and two AC-3 tracks.
class MkvmergeMux : public testing::Test {
protected:
    // gtest runs this once, before the first test of the suite, so the streams are encoded a
    // single time.
    static void SetUpTestSuite()
    {
        // Returning here leaves streams_ null, which SetUp takes as the sign that a tool is
        // missing.
        if (!onPath("mkvmerge") || !onPath("mkvextract") || !onPath("ffmpeg")) {
            return;
        }
        streams_ = std::make_unique<TempDir>();
        // -nostdin keeps ffmpeg from reading the terminal of the test run, and -y lets it
        // overwrite a file without asking.
        const std::vector<std::string> quiet = {"-hide_banner", "-loglevel", "error", "-nostdin",
                                                "-y"};
        const auto ffmpeg = [&](std::vector<std::string> arguments) {
            // The shared options go in front of each call's own list; the list is a copy, so it
            // can be changed here.
            arguments.insert(arguments.begin(), quiet.begin(), quiet.end());
            outputOf("ffmpeg", arguments);
        };
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2", "-c:v",
                "mpeg2video", streams_->file("video.m2v")});
        // The two audio streams differ in pitch, 440 and 660 Hz, and the second has its bit rate
        // set, so their bytes differ and a mix-up of the tracks would show.
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "2", "-ac", "2",
                "-c:a", "ac3", streams_->file("english.ac3")});
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000", "-t", "2", "-ac", "2",
                "-c:a", "ac3", "-b:a", "96k", streams_->file("kommentar.ac3")});
    }

    // Ends the folder's object together with the suite instead of leaving it to the destruction of
    // statics at program exit.
    static void TearDownTestSuite() { streams_.reset(); }

    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so no test gets to stream() while
        // streams_ is null.
        if (!streams_) {
            GTEST_SKIP() << "mkvmerge, mkvextract (MKVToolNix) or ffmpeg is not installed";
        }
    }

    // Needs the streams to exist; for a test body SetUp has made sure of that.
    static std::string stream(const std::string& name) { return streams_->file(name); }

    // mkvmerge's own identification of a file.
    static nlohmann::json identify(const std::string& file)
    {
        // -J makes mkvmerge print its identification as JSON. Text that is not JSON makes parse
        // throw, which fails the test.
        return nlohmann::json::parse(outputOf("mkvmerge", {"-J", file}));
    }

    // gtest builds a new fixture object for each test, so every test has its own folder here. The
    // streams are shared by the whole suite, so tests read them and write their own files to dir_.
    TempDir dir_;
    static std::unique_ptr<TempDir> streams_;
};

// A static member needs this definition outside the class. It starts as null, the state in which
// the tests are skipped.
std::unique_ptr<TempDir> MkvmergeMux::streams_;

// Renders a list of numbered chapters at even distances. For 3 chapters the two positions run 0,
// 500, 1000 and 0, 500000000, 1000000000, and the names go from "Kapitel 1" to "Kapitel 3".
std::string chapterXml(std::size_t count)
{
    ChapterList list;
    list.language = "ger";
    for (std::size_t i = 0; i < count; ++i) {
        list.chapters.push_back(Chapter{static_cast<std::int64_t>(i) * 500,
                                        static_cast<std::int64_t>(i) * 500000000,
                                        "Kapitel " + std::to_string(i + 1)});
    }
    return renderMatroskaXml(list);
}

TEST_F(MkvmergeMux, WritesTheTracksAsPlanned)
{
    MuxPlan muxPlan;
    // The audio is listed before the video on purpose: in the finished file the video must come
    // first and the audio tracks after it in their given order. The default flag sits on the
    // second audio track, so choosing the first one would be noticed.
    muxPlan.tracks = {flagged(audio(stream("english.ac3"), "English", "en:00", -40), false),
                      video(stream("video.m2v")),
                      flagged(audio(stream("kommentar.ac3"), "Kommentar – Regie", "de:01", 100),
                              true, false, true)};
    muxPlan.title = "Der Film";
    muxPlan.chapters = dir_.write("chapters.xml", chapterXml(3));
    muxPlan.output = dir_.file("film.mkv.part");
    std::vector<int> progress;
    std::vector<std::string> warnings;
    MkvmergeHooks hooks;
    hooks.progress = [&](int percent) { progress.push_back(percent); };
    hooks.warning = [&](const std::string& text) { warnings.push_back(text); };

    // ASSERT, because everything below reads the files this run leaves behind.
    ASSERT_EQ(runMkvmerge(muxPlan, dir_.file("options.json"), hooks), MuxOutcome::Done);

    EXPECT_TRUE(warnings.empty());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    // The options file is what mkvmerge read: the arguments, names as plain UTF-8, no mark.
    const Bytes options = readFile(dir_.file("options.json"));
    // runMkvmerge wrote the title to title.mkv without changing the caller's plan, so the expected
    // arguments come from a copy that names this file.
    MuxPlan withTitleFile = muxPlan;
    withTitleFile.titleFile = dir_.file("title.mkv");
    EXPECT_EQ(nlohmann::json::parse(options), nlohmann::json(mkvmergeArguments(withTitleFile)));
    // A byte order mark would come before the bracket. The search on the next line looks at the
    // raw text, because parsed JSON would be equal whether the dash was written as UTF-8 or as an
    // escape.
    EXPECT_EQ(options.front(), '[');
    EXPECT_THAT(std::string(options.begin(), options.end()), HasSubstr("\"0:Kommentar – Regie\""));

    const nlohmann::json info = identify(muxPlan.output);
    EXPECT_EQ(info["container"]["properties"]["title"], "Der Film");
    // The identification lists one chapter entry that carries the number of chapters, so the size
    // is 1 and the 3 stands inside it.
    ASSERT_EQ(info["chapters"].size(), 1u);
    EXPECT_EQ(info["chapters"][0]["num_entries"], 3);
    struct Expected {
        const char* type;
        const char* codecId;
        const char* name; // nullptr: none
        const char* language;
        bool isDefault;
        bool commentary;
        // In nanoseconds. The delays of 0, -40 and 100 ms are shifted by 40, which gives 40, 0 and
        // 140 ms; the last one is 140000000 here.
        std::int64_t startNs;
    };
    // The English track starts 40 ms before the video: the video moves to +40 instead.
    const Expected expected[] = {
        {"video", "V_MPEG2", nullptr, "und", true, false, 40000000},
        {"audio", "A_AC3", "English", "eng", false, false, 0},
        {"audio", "A_AC3", "Kommentar – Regie", "ger", true, true, 140000000},
    };
    // The loop indexes the tracks by position, so a wrong number of tracks has to end the test
    // first.
    ASSERT_EQ(info["tracks"].size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE("track " + std::to_string(i));
        const nlohmann::json& track = info["tracks"][i];
        const nlohmann::json& properties = track["properties"];
        EXPECT_EQ(track["type"], expected[i].type);
        EXPECT_EQ(properties["codec_id"], expected[i].codecId);
        if (expected[i].name) {
            // value() with a fallback copes with a missing key, which operator[] on a const object
            // does not allow. A missing name then fails as an ordinary comparison.
            EXPECT_EQ(properties.value("track_name", ""), expected[i].name);
        } else {
            EXPECT_FALSE(properties.contains("track_name"));
        }
        EXPECT_EQ(properties["language"], expected[i].language);
        EXPECT_EQ(properties["default_track"], expected[i].isDefault);
        // A file that does not mention the flag counts as not being a commentary.
        EXPECT_EQ(properties.value("flag_commentary", false), expected[i].commentary);
        EXPECT_EQ(properties["minimum_timestamp"], expected[i].startNs);
    }

    // No audio frame was cut: the tracks come back out byte for byte.
    for (const auto& [id, file] : {std::pair{1, "english.ac3"}, std::pair{2, "kommentar.ac3"}}) {
        // Track numbers in the MKV start at 0 with the video, so the audio tracks are 1 and 2.
        // Both rounds use the same file name, and each is compared before the next extraction
        // replaces it.
        const std::string out = dir_.file("extracted.ac3");
        outputOf("mkvextract", {muxPlan.output, "tracks", std::to_string(id) + ":" + out});
        EXPECT_EQ(readFile(out), readFile(stream(file))) << file;
    }
}

// The title reaches mkvmerge inside a file, so no title can be read as an option, and the run
// writes nothing but the MKV and what runMkvmerge writes for it.
TEST_F(MkvmergeMux, EveryTitleIsTheSegmentTitleAsGiven)
{
    // The list mixes titles that look like options, one that looks like an options file because of
    // its @, one beyond ASCII, and one of 10240 characters.
    for (const std::string& title :
         {std::string("--version"), std::string("-r"), std::string("-r x"), std::string("@file"),
          std::string("--"), std::string("-o"), std::string("--gui-mode"),
          std::string("Kommentar – Regie"), std::string(10240, 'T')}) {
        // Cut to 20 characters, or the longest title would fill the failure message. The cut is
        // made in bytes.
        SCOPED_TRACE(title.substr(0, 20));
        // A new folder for each title, so the listing below holds the files of this run alone.
        TempDir run;
        MuxPlan muxPlan;
        muxPlan.tracks = {video(stream("video.m2v"))};
        muxPlan.title = title;
        muxPlan.output = run.file("film.mkv");
        ASSERT_EQ(runMkvmerge(muxPlan, run.file("options.json"), {}), MuxOutcome::Done);
        EXPECT_EQ(identify(muxPlan.output)["container"]["properties"]["title"], title);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(run.path())) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator promises no order, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        // A title taken for an option that writes a file, such as -r, would add a name to this
        // list.
        EXPECT_EQ(names, (std::vector<std::string>{"film.mkv", "options.json", "title.mkv"}));
    }
}

TEST_F(MkvmergeMux, TakesLpcmAsTheWavFilesKorvaldWrites)
{
    // 24-bit 5.1 at 48 kHz, the extensible header; 0.25 s of counting bytes.
    LpcmFormat format;
    format.quantization = 2;
    format.frequencyCode = 0;
    format.channels = 6;
    // 12000 sample frames of 6 channels with 3 bytes each, 216000 bytes; at 48000 frames a second
    // that is the quarter of a second.
    Bytes samples(12000 * 6 * 3);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The cast keeps the low 8 bits. i * 7 alone would repeat every 256 bytes; i / 251 shifts
        // the pattern as it goes on, so moved or swapped samples do not look the same. Byte 1 is
        // 7, and byte 251 is 1757 + 1 = 1758, which is kept as 222.
        samples[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    Bytes wav;
    // The header is given the number of sample bytes, so the samples have to be complete before it
    // is made.
    const std::vector<std::uint8_t> header = wavHeader(format, samples.size());
    wav.assign(header.begin(), header.end());
    wav += samples;

    MuxPlan muxPlan;
    muxPlan.tracks = {video(stream("video.m2v")),
                      audio(dir_.write("lpcm.wav", wav), "LPCM", "ja", 0)};
    muxPlan.output = dir_.file("lpcm.mkv");
    ASSERT_EQ(runMkvmerge(muxPlan, dir_.file("options.json"), {}), MuxOutcome::Done);

    // Index 1 is the audio, because the video comes first. The entry is copied out of the JSON,
    // which is a temporary that ends with this statement.
    const nlohmann::json track = identify(muxPlan.output)["tracks"][1];
    // Matroska's name for little-endian integer PCM: the samples are stored as they are and not
    // encoded.
    EXPECT_EQ(track["properties"]["codec_id"], "A_PCM/INT/LIT");
    EXPECT_EQ(track["properties"]["audio_channels"], 6);
    EXPECT_EQ(track["properties"]["audio_bits_per_sample"], 24);
    EXPECT_EQ(track["properties"]["language"], "jpn");
    // mkvextract writes a WAV of its own; its samples are ours.
    const std::string out = dir_.file("extracted.wav");
    outputOf("mkvextract", {muxPlan.output, "tracks", "1:" + out});
    const Bytes extracted = readFile(out);
    const std::string text(extracted.begin(), extracted.end());
    // The length of mkvextract's header is not assumed; its data chunk is found by name. The 8
    // added below skips the four letters and the four-byte size after them. Everything from there
    // to the end of the file must equal the samples, so extra bytes would fail too.
    const std::size_t data = text.find("data");
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(Bytes(extracted.begin() + static_cast<std::ptrdiff_t>(data + 8), extracted.end()),
              samples);
}

TEST_F(MkvmergeMux, WarningsReachTheLogAndTheMuxIsDone)
{
    // 3000 zero bytes before the first AC-3 frame: mkvmerge skips them and warns (exit 1).
    Bytes junk(3000, 0);
    const Bytes ac3 = readFile(stream("english.ac3"));
    // The complete AC-3 stream follows the zeros, so mkvmerge still finds a valid track once it
    // has skipped them.
    junk.insert(junk.end(), ac3.begin(), ac3.end());
    MuxPlan muxPlan;
    muxPlan.tracks = {audio(dir_.write("junk.ac3", junk), "", "", 0)};
    muxPlan.output = dir_.file("junk.mkv");
    std::vector<std::string> warnings;
    MkvmergeHooks hooks;
    hooks.warning = [&](const std::string& text) { warnings.push_back(text); };
    EXPECT_EQ(runMkvmerge(muxPlan, dir_.file("options.json"), hooks), MuxOutcome::Done);
    // ASSERT, because the next line reads the first element.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("3000 bytes of invalid data"));
    // The output must survive a run with warnings, unlike that of a stopped one.
    EXPECT_TRUE(fileExists(muxPlan.output));
}

TEST_F(MkvmergeMux, ItsErrorEndsTheMux)
{
    MuxPlan muxPlan;
    // The video is a good file and gone.ac3 is never written, so the audio file alone is the cause
    // of the failure.
    muxPlan.tracks = {video(stream("video.m2v")), audio(dir_.file("gone.ac3"), "", "", 0)};
    muxPlan.output = dir_.file("film.mkv");
    // The message is mkvmerge's own error line behind the prefix "mkvmerge: ", with the path as it
    // was passed in.
    EXPECT_EQ(messageOf([&] { runMkvmerge(muxPlan, dir_.file("options.json"), {}); }),
              "mkvmerge: The file '" + dir_.file("gone.ac3") +
                  "' could not be opened for reading: open file error.");
}

TEST_F(MkvmergeMux, NamesBeyondAsciiUnderTheCLocale)
{
    // Under the C locale mkvmerge would take the UTF-8 names for ASCII and find no such file.
    const std::string oldLcAll = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
    ::setenv("LC_ALL", "C", 1);
    // The input, the track name, the output and the options file all carry letters beyond ASCII,
    // so each way a name can take to mkvmerge is covered.
    MuxPlan muxPlan;
    muxPlan.tracks = {audio(dir_.write("Kommentar – Ü.ac3", readFile(stream("kommentar.ac3"))),
                            "Kommentar – Ü", "de", 0)};
    muxPlan.output = dir_.file("Film – Ü.mkv");
    // messageOf holds back an Error, so the locale is put back below even when the run fails; the
    // result is checked after that.
    const std::string error =
        messageOf([&] { runMkvmerge(muxPlan, dir_.file("Optionen – Ü.json"), {}); });
    // The variable belongs to the whole process and would reach later tests. One that was unset,
    // or empty, is removed again.
    if (oldLcAll.empty()) {
        ::unsetenv("LC_ALL");
    } else {
        ::setenv("LC_ALL", oldLcAll.c_str(), 1);
    }
    EXPECT_EQ(error, "(no error)");
    EXPECT_EQ(identify(muxPlan.output)["tracks"][0]["properties"]["track_name"], "Kommentar – Ü");
}

TEST_F(MkvmergeMux, AStopLeavesNoOutputBehind)
{
    // 40 copies of the 2-second video: long enough that the stop comes while mkvmerge writes.
    const Bytes clip = readFile(stream("video.m2v"));
    Bytes longVideo;
    for (int i = 0; i < 40; ++i) {
        // An MPEG-2 elementary stream has no header for the file as a whole, so copies set one
        // after another make a longer video.
        longVideo.insert(longVideo.end(), clip.begin(), clip.end());
    }
    MuxPlan muxPlan;
    muxPlan.tracks = {video(dir_.write("long.m2v", longVideo)),
                      audio(stream("english.ac3"), "", "", 0)};
    muxPlan.output = dir_.file("long.mkv.part");
    // Set by the first progress line and read in keepGoing: the run goes on until mkvmerge has
    // reported progress, and is then told to stop.
    bool progressSeen = false;
    bool outputExistedAtStop = false;
    MkvmergeHooks hooks;
    hooks.progress = [&](int) { progressSeen = true; };
    hooks.keepGoing = [&] {
        if (progressSeen) {
            // Notes that the output was there when the stop was asked for. Without this, its
            // absence at the end could just mean that it had never been created.
            outputExistedAtStop = fileExists(muxPlan.output);
        }
        return !progressSeen;
    };
    EXPECT_EQ(runMkvmerge(muxPlan, dir_.file("options.json"), hooks), MuxOutcome::Stopped);
    EXPECT_TRUE(outputExistedAtStop);
    EXPECT_FALSE(fileExists(muxPlan.output));
    // With no child process left, waitpid gives -1 and ECHILD. A 0 would mean that mkvmerge still
    // runs, a process number that it had ended but was not yet waited for.
    EXPECT_TRUE(::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD);
}

TEST_F(MkvmergeMux, EveryLanguageCodeIsOneMkvmergeTakes)
{
    // Every code matroskaLanguage() can give, each set on the one track in turn.
    std::vector<std::string> arguments = {"--gui-mode", "--output", dir_.file("languages.mkv")};
    std::size_t codes = 0;
    // Tries all 26 * 26 * 26 = 17576 three-letter words and keeps those matroskaLanguage returns
    // unchanged, which means they are codes it can give.
    for (char a = 'a'; a <= 'z'; ++a) {
        for (char b = 'a'; b <= 'z'; ++b) {
            for (char c = 'a'; c <= 'z'; ++c) {
                const std::string code{a, b, c};
                if (matroskaLanguage(code) == code) {
                    arguments.insert(arguments.end(), {"--language", "0:" + code});
                    ++codes;
                }
            }
        }
    }
    // Pins the number of codes, so that a lookup that suddenly knows few or none cannot pass by
    // testing nothing. Adding or removing a code means changing this number.
    EXPECT_EQ(codes, 486u);
    // The file comes after all the --language options, because they apply to the input that
    // follows them.
    arguments.push_back(stream("english.ac3"));
    const std::string options = dir_.write("languages.json", nlohmann::json(arguments).dump());
    std::vector<std::string> complaints;
    ProgramCallbacks callbacks;
    // A code that mkvmerge does not accept shows up as a warning or an error line; collecting the
    // texts lets a failure name the codes.
    callbacks.outLine = [&](std::string_view text) {
        const MkvmergeLine line = parseMkvmergeLine(text);
        if (line.kind == MkvmergeLineKind::Warning || line.kind == MkvmergeLineKind::Error) {
            complaints.push_back(line.text);
        }
    };
    // The @ tells mkvmerge to read its arguments from the JSON array in that file. Status 0 also
    // rules out warnings, which would give 1.
    const ProgramResult result = runProgram("mkvmerge", {"@" + options}, callbacks);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(complaints, ElementsAre());
}

} // namespace
} // namespace korvald::test
