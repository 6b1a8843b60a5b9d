// Runs a command and reports how many bytes it made the kernel read from the disk: read_bytes of
// /proc/<pid>/io, which counts page faults on mapped files as well as read(2) (rchar counts only
// the latter, and also counts bytes served from the page cache). The counters are read after
// the command has exited but before it is reaped (waitid with WNOWAIT), so they are complete and
// the pid cannot be reused in between.
//
//   korvald_bench_read_volume [--cgroup DIR] REPORT -- COMMAND [ARG...]
//
// With --cgroup, the command joins the memory cgroup DIR (its cgroup.procs) before it starts,
// so the page cache it fills is held to that group's limit. REPORT gets one line:
//   read_bytes rchar max_rss_kib exit_status
// The exit status is the command's (128 + signal when a signal ended it).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct IoCounters {
    long long readBytes = -1;
    long long rchar = -1;
};

IoCounters readIoCounters(pid_t pid)
{
    IoCounters counters;
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "read_bytes:") {
            counters.readBytes = value;
        } else if (key == "rchar:") {
            counters.rchar = value;
        }
    }
    return counters;
}

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [--cgroup DIR] REPORT -- COMMAND [ARG...]\n", program);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int arg = 1;
    std::string cgroup;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--cgroup") == 0) {
        cgroup = argv[arg + 1];
        arg += 2;
    }
    if (arg + 2 >= argc || std::strcmp(argv[arg + 1], "--") != 0) {
        return usage(argv[0]);
    }
    const std::string report = argv[arg];
    char** command = argv + arg + 2;

    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        if (!cgroup.empty()) {
            std::ofstream procs(cgroup + "/cgroup.procs");
            procs << ::getpid() << std::flush;
            if (!procs) {
                std::fprintf(stderr, "cannot join cgroup %s\n", cgroup.c_str());
                std::_Exit(127);
            }
        }
        ::execvp(command[0], command);
        std::fprintf(stderr, "cannot run %s: %s\n", command[0], std::strerror(errno));
        std::_Exit(127);
    }

    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) {
            std::perror("waitid");
            return 1;
        }
    }
    const IoCounters counters = readIoCounters(child);

    int status = 0;
    struct rusage usage {};
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("wait4");
            return 1;
        }
    }
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    std::FILE* out = std::fopen(report.c_str(), "w");
    if (out == nullptr) {
        std::perror(report.c_str());
        return 1;
    }
    std::fprintf(out, "%lld %lld %ld %d\n", counters.readBytes, counters.rchar, usage.ru_maxrss,
                 exitStatus);
    std::fclose(out);
    return exitStatus;
}
