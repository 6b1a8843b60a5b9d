#pragma once

#include <string>
#include <vector>

namespace korvald::test {

struct ProcessResult {
    int exitCode = -1; // -1 when the process did not exit normally
    int signal = 0;
    std::string out;
    std::string err;
};

// Runs `program` with `args` in `workdir` (empty: the current folder), no standard input, and
// collects its output.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workdir = {});

} // namespace korvald::test
