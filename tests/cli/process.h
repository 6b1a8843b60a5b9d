#pragma once

#include <functional>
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
// collects its output. `inChild` runs in the child right before the program starts (to drop
// privileges or set limits); `whileRunning` runs in the parent with the child's pid.
struct ProcessHooks {
    std::function<void()> inChild;
    std::function<void(int pid)> whileRunning;
};
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workdir = {}, const ProcessHooks& hooks = {});

} // namespace korvald::test
