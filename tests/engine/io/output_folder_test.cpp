#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/io/errors.h"
#include "engine/io/output_folder.h"
#include "tests/support/temp_dir.h"

namespace korvald::test {
namespace {

namespace fs = std::filesystem;

// A file moved out of one output folder into another (the subtitles out of the MKV job's work
// folder): a file under the new name is replaced only when asked to.
struct MoveRow {
    const char* name;
    bool targetExists;
    bool replace;
    bool moved;
};

class OutputFolderMove : public testing::TestWithParam<MoveRow> {};

TEST_P(OutputFolderMove, ReplacesOnlyWhenAsked)
{
    TempDir dir;
    fs::create_directories(dir.path() / "work");
    fs::create_directories(dir.path() / "out");
    dir.write("work/a.sup", std::string("new"));
    if (GetParam().targetExists) {
        dir.write("out/b.sup", std::string("old"));
    }
    OutputFolder work(dir.file("work"));
    OutputFolder out(dir.file("out"));
    EXPECT_EQ(work.moveTo("a.sup", out, "b.sup", GetParam().replace), GetParam().moved);
    const Bytes expected = GetParam().moved ? Bytes{'n', 'e', 'w'} : Bytes{'o', 'l', 'd'};
    EXPECT_EQ(readFile(dir.file("out/b.sup")), expected);
    EXPECT_EQ(fs::exists(dir.path() / "work" / "a.sup"), !GetParam().moved);
}

INSTANTIATE_TEST_SUITE_P(Rows, OutputFolderMove,
                         testing::Values(MoveRow{"FreeName", false, false, true},
                                         MoveRow{"TakenNameKept", true, false, false},
                                         MoveRow{"TakenNameReplaced", true, true, true},
                                         MoveRow{"FreeNameReplacing", false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputFolderMoveFailure, NamesTheFileThatCouldNotMove)
{
    TempDir dir;
    fs::create_directories(dir.path() / "work");
    fs::create_directories(dir.path() / "out");
    OutputFolder work(dir.file("work"));
    OutputFolder out(dir.file("out"));
    for (const bool replace : {false, true}) {
        try {
            work.moveTo("gone.sup", out, "gone.sup", replace);
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot rename file \"" + dir.file("work") +
                                                     "/gone.sup\": No such file or directory");
        }
    }
}

} // namespace
} // namespace korvald::test
