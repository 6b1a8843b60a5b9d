#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/cli/process.h"

namespace korvald::test {

// The whole file as bytes; empty when it cannot be read.
inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the built korvald-cli with `args` in `workdir` (empty: the current folder).
inline ProcessResult cli(const std::vector<std::string>& args,
                         const std::filesystem::path& workdir = {})
{
    return runProcess(KORVALD_CLI_PATH, args, workdir.string());
}

} // namespace korvald::test
