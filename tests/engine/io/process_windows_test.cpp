// The Windows runner, driving process_helper.exe (beside this test program) where the POSIX tests
// drive sh.

#include <chrono>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/io/errors.h"
#include "engine/io/process.h"

namespace korvald::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// Two separate lists, so the order between an output line and an error line is not kept.
struct Recorded {
    std::vector<std::string> out;
    std::vector<std::string> err;
    ProgramResult result;
};

// process_helper.exe, named by its full path in this program's folder.
std::string helper()
{
    std::wstring self(MAX_PATH, L'\0');
    // The call returns the number of characters written without the closing null, so the resize
    // cuts the buffer down to the path itself.
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    const std::wstring folder = self.substr(0, self.find_last_of(L"\\/") + 1);
    const std::wstring path = folder + L"process_helper.exe";
    // With a length of -1 the conversion counts the closing null too. The first call has no buffer
    // and only measures, the second fills the string, and the last resize drops the null.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, text.data(), size, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(size) - 1);
    return text;
}

// The callbacks refer to the local record, which lives through the call to runProgram. An empty
// keepGoing is passed on as it is.
Recorded run(const std::vector<std::string>& actions, std::function<bool()> keepGoing = {})
{
    Recorded recorded;
    ProgramCallbacks callbacks;
    callbacks.outLine = [&](std::string_view line) { recorded.out.emplace_back(line); };
    callbacks.errLine = [&](std::string_view line) { recorded.err.emplace_back(line); };
    callbacks.keepGoing = std::move(keepGoing);
    recorded.result = runProgram(helper(), actions, callbacks);
    return recorded;
}

// The written text holds a backslash and a letter, two characters, where a control byte is meant;
// the expected lines count on the helper to make the byte.
struct LineRow {
    const char* name;
    std::string written;
    std::vector<std::string> lines;
};
// Without it the framework prints the row's bytes (the strings' unused buffers included) in
// every process of this program as it registers the tests.
void PrintTo(const LineRow& row, std::ostream* os)
{
    *os << row.name;
}

class WindowsProgramLines : public testing::TestWithParam<LineRow> {};

TEST_P(WindowsProgramLines, SplitTheOutput)
{
    const Recorded recorded = run({"out", GetParam().written});
    EXPECT_THAT(recorded.out, ElementsAreArray(GetParam().lines));
    EXPECT_EQ(recorded.result.exitCode, 0);
    EXPECT_FALSE(recorded.result.stopped);
}

// A lone carriage return ends a line, but one followed by a line feed counts once with it: the
// progress row gives two lines, not three. Text after the last line end is still delivered, while
// no output at all gives no line.
INSTANTIATE_TEST_SUITE_P(
    Endings, WindowsProgramLines,
    testing::Values(LineRow{"LineFeed", "a\\nb\\n", {"a", "b"}},
                    LineRow{"CarriageReturnLineFeed", "a\\r\\nb\\r\\n", {"a", "b"}},
                    LineRow{"LoneCarriageReturn",
                            "Progress: 10%\\rProgress: 20%\\r\\n",
                            {"Progress: 10%", "Progress: 20%"}},
                    LineRow{"LastLineWithoutAnEnd", "a\\nlast", {"a", "last"}},
                    LineRow{"EmptyLines", "\\n\\n", {"", ""}}, LineRow{"Nothing", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsRunProgram, KeepsTheOrderWithinEachPipe)
{
    const Recorded recorded =
        run({"out", "1\\n", "err", "e1\\n", "out", "2\\n", "err", "e2\\n", "exit", "3"});
    EXPECT_THAT(recorded.out, ElementsAre("1", "2"));
    EXPECT_THAT(recorded.err, ElementsAre("e1", "e2"));
    EXPECT_EQ(recorded.result.exitCode, 3);
}

TEST(WindowsRunProgram, DeliversMoreThanAPipeHolds)
{
    const Recorded recorded = run({"flood", "3000000", "out", "end\\n"});
    // Of 3000000 bytes, two pieces take 2 * 1048576 = 2097152 and the rest is 902848. The assert
    // stops the test before the indexing below can go past the list.
    ASSERT_EQ(recorded.out.size(), 4u) << "1 MiB pieces, the rest, then the last line";
    EXPECT_EQ(recorded.out[0], std::string(1024 * 1024, 'x'));
    EXPECT_EQ(recorded.out[2].size(), 3000000u - 2 * 1024 * 1024);
    EXPECT_EQ(recorded.out[3], "end");
}

TEST(WindowsRunProgram, PassesEachArgumentAsItIs)
{
    // Windows hands a program one command line, so the runner has to quote. The rows cover blanks,
    // an empty argument, quotes, backslashes before a quote and at the end, text beyond ASCII, and
    // characters that a command shell would act on.
    const std::vector<std::string> arguments = {
        "plain",
        "two words",
        "",
        "quote\"inside",
        "trailing\\",
        "back\\\\slashes\\\" quote",
        "\t",
        "\xD0\x9A\xD0\xBE\xD0\xBC\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82 \xE6\x97\xA5\xE6\x9C\xAC",
        "%PATH%",
        "a&b|c>d"};
    std::vector<std::string> actions{"args"};
    actions.insert(actions.end(), arguments.begin(), arguments.end());
    const Recorded recorded = run(actions);
    std::vector<std::string> expected;
    for (const std::string& argument : arguments) {
        // The brackets make the empty argument visible, as "[]".
        expected.push_back("[" + argument + "]");
    }
    EXPECT_THAT(recorded.out, ElementsAreArray(expected));
}

TEST(WindowsRunProgram, GivesTheProgramAnEmptyStandardInput)
{
    EXPECT_THAT(run({"stdin"}).out, ElementsAre("stdin 0"));
}

TEST(WindowsRunProgram, ProgramNotOnThePathCannotStart)
{
    try {
        runProgram("korvald-no-such-program", {}, {});
        FAIL() << "a missing program started";
    } catch (const Error& error) {
        // The wording is the POSIX one, on Windows too.
        EXPECT_STREQ(error.what(), "korvald-no-such-program: No such file or directory");
    }
}

TEST(WindowsRunProgram, FindsAProgramOnThePath)
{
    // cmd.exe is in the system folder, which the search takes.
    Recorded recorded;
    ProgramCallbacks callbacks;
    callbacks.outLine = [&](std::string_view line) { recorded.out.emplace_back(line); };
    const ProgramResult result = runProgram("cmd", {"/c", "echo found"}, callbacks);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(recorded.out, testing::Contains(testing::HasSubstr("found")));
}

TEST(WindowsRunProgram, ANoEndsTheProgramAndNothingComesAfterIt)
{
    // The callback says yes four times and no at the fifth call. The program prints one line and
    // then sleeps, so the runner has to keep asking while no output comes.
    int asked = 0;
    const auto started = std::chrono::steady_clock::now();
    const Recorded recorded =
        run({"out", "before\\n", "sleep", "30000", "out", "after\\n"}, [&] { return ++asked < 5; });
    EXPECT_TRUE(recorded.result.stopped);
    // Ended, not waited for: the program would sleep for 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // Whether "before" arrived is left open; only a line from after the sleep would be wrong.
    EXPECT_THAT(recorded.out, testing::Not(testing::Contains("after")));
}

TEST(WindowsRunProgram, AnExceptionFromACallbackEndsTheProgramFirst)
{
    ProgramCallbacks callbacks;
    callbacks.outLine = [](std::string_view) { throw std::runtime_error("enough"); };
    const auto started = std::chrono::steady_clock::now();
    // The exception has to reach the caller unchanged, and the time limit below shows that the 30
    // s sleep was not waited out first.
    EXPECT_THROW(runProgram(helper(), {"out", "x\\n", "sleep", "30000"}, callbacks),
                 std::runtime_error);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

} // namespace
} // namespace korvald::test
