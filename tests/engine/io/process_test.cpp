#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/io/errors.h"
#include "engine/io/process.h"

namespace korvald::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

struct Recorded {
    std::vector<std::string> out;
    std::vector<std::string> err;
    ProgramResult result;
};

Recorded record(const std::string& program, const std::vector<std::string>& arguments,
                std::function<bool()> keepGoing = {})
{
    Recorded recorded;
    ProgramCallbacks callbacks;
    callbacks.outLine = [&](std::string_view line) { recorded.out.emplace_back(line); };
    callbacks.errLine = [&](std::string_view line) { recorded.err.emplace_back(line); };
    callbacks.keepGoing = std::move(keepGoing);
    recorded.result = runProgram(program, arguments, callbacks);
    return recorded;
}

Recorded shell(const std::string& script, std::function<bool()> keepGoing = {})
{
    return record("sh", {"-c", script}, std::move(keepGoing));
}

// No child of this process is left, reaped or not.
bool noChildLeft()
{
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// Sets (or, with nullopt, removes) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        apply(value);
    }
    ~ScopedEnv() { apply(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void apply(const std::optional<std::string>& value)
    {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

    const char* name_;
    std::optional<std::string> old_;
};

// How the bytes a program writes become lines.
struct LineCase {
    const char* name;
    std::string script; // for sh -c; writes to standard output
    std::vector<std::string> lines;
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << "sh -c '" << c.script << "'";
}

class ProgramLinesTest : public testing::TestWithParam<LineCase> {};

TEST_P(ProgramLinesTest, SplitsTheOutput)
{
    const Recorded recorded = shell(GetParam().script);
    EXPECT_THAT(recorded.out, ElementsAreArray(GetParam().lines));
    EXPECT_TRUE(recorded.err.empty());
    EXPECT_EQ(recorded.result.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ProgramLinesTest,
    testing::Values(
        LineCase{"LineFeeds", R"(printf 'one\ntwo\n')", {"one", "two"}},
        LineCase{"CarriageReturnLineFeed", R"(printf 'one\r\ntwo\r\n')", {"one", "two"}},
        // mkvmerge without --gui-mode redraws "Progress: n%" with a lone CR.
        LineCase{"LoneCarriageReturns",
                 R"(printf 'Progress: 5%%\rProgress: 100%%\rdone\n')",
                 {"Progress: 5%", "Progress: 100%", "done"}},
        LineCase{"LastLineWithoutEnd", R"(printf 'one\ntwo')", {"one", "two"}},
        LineCase{
            "EmptyLinesKept", R"(printf 'one\n\ntwo\r\rthree\n')", {"one", "", "two", "", "three"}},
        LineCase{"CarriageReturnAndLineFeedInTwoWrites",
                 R"(printf 'one\r'; sleep 0.2; printf '\ntwo\n')",
                 {"one", "two"}},
        LineCase{"LineInTwoWrites", R"(printf 'o'; sleep 0.2; printf 'ne\n')", {"one"}},
        LineCase{"NoOutput", "true", {}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(RunProgram, KeepsTheOrderWithinEachPipe)
{
    const Recorded recorded =
        shell("for i in 1 2 3 4 5; do echo out$i; echo err$i >&2; done; exit 3");
    EXPECT_THAT(recorded.out, ElementsAre("out1", "out2", "out3", "out4", "out5"));
    EXPECT_THAT(recorded.err, ElementsAre("err1", "err2", "err3", "err4", "err5"));
    EXPECT_EQ(recorded.result.exitCode, 3);
    EXPECT_EQ(recorded.result.signal, 0);
    EXPECT_FALSE(recorded.result.stopped);
}

TEST(RunProgram, DeliversMoreThanAPipeHolds)
{
    // 20000 lines of 100 bytes: the program blocks until they are read.
    const Recorded recorded =
        record("sh", {"-c", "yes \"$0\" | head -n 20000", std::string(99, 'x')});
    ASSERT_EQ(recorded.out.size(), 20000u);
    EXPECT_EQ(recorded.out.back(), std::string(99, 'x'));
}

TEST(RunProgram, SaysWhichSignalEndedTheProgram)
{
    const Recorded recorded = shell("kill -KILL $$");
    EXPECT_EQ(recorded.result.exitCode, -1);
    EXPECT_EQ(recorded.result.signal, SIGKILL);
    EXPECT_FALSE(recorded.result.stopped);
}

TEST(RunProgram, PassesEachArgumentAsItIsWithoutAShell)
{
    const std::vector<std::string> arguments = {
        "two words", "it's \"quoted\"", "$HOME", "a;b|c&d", "*", "", "Ünïcødé – €"};
    std::vector<std::string> printfArguments{"%s\\n"};
    printfArguments.insert(printfArguments.end(), arguments.begin(), arguments.end());
    const Recorded recorded = record("printf", printfArguments);
    EXPECT_THAT(recorded.out, ElementsAreArray(arguments));
}

TEST(RunProgram, GivesTheProgramAnEmptyStandardInput)
{
    EXPECT_THAT(record("readlink", {"/proc/self/fd/0"}).out, ElementsAre("/dev/null"));
    EXPECT_THAT(shell("cat; echo read everything").out, ElementsAre("read everything"));
}

TEST(RunProgram, RunsAProgramByItsFullPath)
{
    EXPECT_THAT(record("/bin/sh", {"-c", "echo full"}).out, ElementsAre("full"));
}

struct MissingCase {
    const char* name;
    std::string program;
};
// Without it the framework prints the row's bytes (the string's unused buffer included) in
// every process of this program as it registers the tests.
void PrintTo(const MissingCase& row, std::ostream* os)
{
    *os << row.name;
}

class MissingProgramTest : public testing::TestWithParam<MissingCase> {};

TEST_P(MissingProgramTest, CannotStart)
{
    const std::size_t before = openDescriptors();
    try {
        record(GetParam().program, {"--version"});
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), (GetParam().program + ": No such file or directory").c_str());
    }
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_TRUE(noChildLeft());
}

INSTANTIATE_TEST_SUITE_P(Programs, MissingProgramTest,
                         testing::Values(MissingCase{"OnThePath", "korvald-no-such-program"},
                                         MissingCase{"FullPath", "/nonexistent/korvald/mkvmerge"}),
                         [](const testing::TestParamInfo<MissingCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(RunProgram, LeavesNoDescriptorAndNoChildBehind)
{
    const std::size_t before = openDescriptors();
    shell("echo out; echo err >&2");
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_TRUE(noChildLeft());
}

TEST(RunProgram, AsksToKeepGoingWhileTheProgramIsSilent)
{
    int asked = 0;
    const Recorded recorded = record("sleep", {"1"}, [&] {
        ++asked;
        return true;
    });
    EXPECT_EQ(recorded.result.exitCode, 0);
    // About ten times in that second; any number above the one before and the one after shows
    // it was asked while nothing came.
    EXPECT_GE(asked, 3);
}

// A stop: the program is asked to end, and made to when it ignores that.
struct StopCase {
    const char* name;
    std::string script;
    int exitCode;
    int signal;
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << "sh -c '" << c.script << "'";
}

class StopTest : public testing::TestWithParam<StopCase> {};

TEST_P(StopTest, EndsTheProgramAndDeliversNothingAfterTheAnswer)
{
    bool answeredNo = false;
    std::size_t linesAfterNo = 0;
    std::size_t lines = 0;
    ProgramCallbacks callbacks;
    callbacks.outLine = [&](std::string_view) {
        ++lines;
        linesAfterNo += answeredNo ? 1 : 0;
    };
    callbacks.keepGoing = [&] {
        answeredNo = lines >= 3;
        return !answeredNo;
    };
    const ProgramResult result = runProgram("sh", {"-c", GetParam().script}, callbacks);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.exitCode, GetParam().exitCode);
    EXPECT_EQ(result.signal, GetParam().signal);
    EXPECT_EQ(linesAfterNo, 0u);
    EXPECT_TRUE(noChildLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Programs, StopTest,
    testing::Values(
        // "exec" so the program that gets the signal is the one that writes.
        StopCase{"EndsWhenAsked", "for i in 1 2 3; do echo $i; done; exec sleep 60", -1, SIGTERM},
        // An ignored signal stays ignored across exec: this sleep does not hear SIGTERM.
        StopCase{"MadeToEndAfterTheGrace",
                 "trap '' TERM; for i in 1 2 3; do echo $i; done; exec sleep 60", -1, SIGKILL},
        // It keeps writing while it ignores the request: the pipe must not fill and block it.
        StopCase{"WritingAllTheWhile", "trap '' TERM; while :; do echo tick; done", -1, SIGKILL},
        // It says more than a pipe holds as it ends: it ends by itself only if that is read.
        StopCase{"WritesALotAsItEnds",
                 "trap 'kill $!; yes | head -c 300000; exit 5' TERM; "
                 "for i in 1 2 3; do echo $i; done; sleep 60 & wait",
                 5, 0}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST(RunProgram, ANoAsTheProgramEndsStillReadsAsStopped)
{
    // Whether the answer comes before or after the end is found, the caller asked to stop.
    int asked = 0;
    const Recorded recorded = record("true", {}, [&] { return ++asked < 2; });
    EXPECT_TRUE(recorded.result.stopped);
    EXPECT_TRUE(noChildLeft());
}

TEST(RunProgram, AnExceptionFromACallbackEndsTheProgramFirst)
{
    ProgramCallbacks callbacks;
    callbacks.outLine = [](std::string_view) { throw std::runtime_error("caller failed"); };
    const std::size_t before = openDescriptors();
    EXPECT_THROW(runProgram("sh", {"-c", "echo first; exec sleep 60"}, callbacks),
                 std::runtime_error);
    EXPECT_TRUE(noChildLeft());
    EXPECT_EQ(openDescriptors(), before);
}

TEST(RunProgram, TheProgramStartsWithNoSignalIgnored)
{
    // The command line ignores nothing today, but a caller that ignores SIGPIPE must not pass
    // that on: a program writing into a closed pipe should end.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old {};
    sigaction(SIGPIPE, &ignore, &old);
    const Recorded recorded = record("grep", {"SigIgn", "/proc/self/status"});
    sigaction(SIGPIPE, &old, nullptr);
    ASSERT_EQ(recorded.out.size(), 1u);
    ASSERT_EQ(recorded.out[0].rfind("SigIgn:\t", 0), 0u);
    const unsigned long long ignored = std::stoull(recorded.out[0].substr(8), nullptr, 16);
    // Bit n-1 stands for signal n. Above 31 lie the C library's own real-time signals, which
    // it sets up in every child itself.
    EXPECT_EQ(ignored & ((1ULL << 31) - 1), 0u) << recorded.out[0];
}

// The locale the program runs in: arguments are UTF-8, so its character set must be.
struct LocaleCase {
    const char* name;
    std::optional<std::string> lcAll;
    std::optional<std::string> lang;
    std::string lcAllSeen; // LC_ALL in the program's environment
};

void PrintTo(const LocaleCase& c, std::ostream* os)
{
    *os << "LC_ALL=" << c.lcAll.value_or("(unset)") << " LANG=" << c.lang.value_or("(unset)");
}

class ProgramLocaleTest : public testing::TestWithParam<LocaleCase> {};

TEST_P(ProgramLocaleTest, IsUtf8)
{
    const ScopedEnv lcAll("LC_ALL", GetParam().lcAll);
    const ScopedEnv lcCtype("LC_CTYPE", std::nullopt);
    const ScopedEnv lang("LANG", GetParam().lang);
    const Recorded recorded = shell("echo \"[$LC_ALL]\"; locale charmap");
    EXPECT_THAT(recorded.out, ElementsAre("[" + GetParam().lcAllSeen + "]", "UTF-8"));
}

INSTANTIATE_TEST_SUITE_P(
    Environments, ProgramLocaleTest,
    testing::Values(LocaleCase{"InheritedWhenUtf8", std::nullopt, "C.UTF-8", ""},
                    LocaleCase{"CLocale", "C", std::nullopt, "C.UTF-8"},
                    LocaleCase{"NoLocaleAtAll", std::nullopt, std::nullopt, "C.UTF-8"},
                    // A locale the system does not have leaves a program in the C locale.
                    LocaleCase{"MissingLocale", std::nullopt, "xx_YY.UTF-8", "C.UTF-8"}),
    [](const testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvald::test
