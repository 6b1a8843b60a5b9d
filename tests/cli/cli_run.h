#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/process.h"
#include "tests/support/temp_dir.h"

namespace korvald::test {

// Runs the built korvald-cli with `args` in `workdir` (empty: the current folder).
inline ProcessResult cli(const std::vector<std::string>& args,
                         const std::filesystem::path& workdir = {})
{
    return runProcess(KORVALD_CLI_PATH, args, workdir.string());
}

// ffmpeg, quiet and free to replace its outputs; the arguments follow.
inline const std::string kFfmpeg = "ffmpeg -hide_banner -loglevel error -y ";

// A test suite whose input files are made once, by outside commands, in a folder of its own that
// lives as long as the suite. `Suite` gives each suite its own folder.
template <typename Suite>
class MadeFilesSuite : public testing::Test {
protected:
    // Creates the folder; call first in SetUpTestSuite.
    static std::string makeFolder()
    {
        dir_ = new TempDir;
        return dir_->path().string();
    }
    // Runs each command in turn; a failing one fails the suite's set-up.
    static void runAll(const std::vector<std::string>& commands)
    {
        for (const std::string& command : commands) {
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static std::filesystem::path path(const std::string& name) { return dir_->path() / name; }

    inline static TempDir* dir_ = nullptr;
};

} // namespace korvald::test
