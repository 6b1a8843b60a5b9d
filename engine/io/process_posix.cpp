// The POSIX runner; a Windows twin implements the same header.

#include "engine/io/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/io/errors.h"
#include "engine/io/file_descriptor.h"
#include "engine/io/line_splitter.h"
#include "engine/io/output_folder.h"

extern char** environ;

namespace korvald {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kKeepGoingMs = 100;
// While only the exit is still to come (both pipes closed), it is looked for this often.
constexpr int kExitPollMs = 10;
constexpr auto kStopGrace = std::chrono::seconds(2);
constexpr std::size_t kReadSize = 64 * 1024;

[[noreturn]] void throwProgramError(const std::string& program, int errnum)
{
    throw Error(program + ": " + std::strerror(errnum));
}

// The read and write ends of one pipe; both close on exec, and the read end never blocks, so
// what is left after the program ended can be taken without waiting for the end of the file
// (a process the program started may still hold the write end).
struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

Pipe makePipe(const std::string& program)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throwProgramError(program, errno);
    }
    Pipe pipe{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
    const int flags = ::fcntl(pipe.read.get(), F_GETFL);
    if (flags < 0 || ::fcntl(pipe.read.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        throwProgramError(program, errno);
    }
    return pipe;
}

bool isUtf8Locale(const char* name)
{
    const locale_t locale = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) {
        return false;
    }
    const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
    ::freelocale(locale);
    return utf8;
}

// The environment for the program when the inherited one would make it read its arguments in
// another character set: a program under the C locale (cron, a bare container) converts UTF-8
// arguments to ASCII and cannot open a file whose name has an accent. None: inherit as it is.
std::optional<std::vector<std::string>> utf8Environment()
{
    // "" reads LC_ALL, LC_CTYPE and LANG as the program will; a locale the system lacks fails
    // here and leaves the program in the C locale, so it needs the fix too.
    if (isUtf8Locale("")) {
        return std::nullopt;
    }
    const char* const candidates[] = {"C.UTF-8", "C.utf8", "en_US.UTF-8"};
    for (const char* name : candidates) {
        if (isUtf8Locale(name)) {
            std::vector<std::string> environment;
            for (char** entry = environ; *entry != nullptr; ++entry) {
                if (std::strncmp(*entry, "LC_ALL=", 7) != 0) {
                    environment.emplace_back(*entry);
                }
            }
            environment.push_back(std::string("LC_ALL=") + name);
            return environment;
        }
    }
    return std::nullopt;
}

std::vector<char*> nullTerminated(const std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const std::string& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// One started program: its pipes, its line splitters, and the duty to reap it.
class Session {
public:
    Session(const std::string& program, const std::vector<std::string>& arguments,
            const ProgramCallbacks& callbacks, const OutputFolder* workingFolder)
        : callbacks_(callbacks), splitters_{LineSplitter(callbacks.outLine),
                                            LineSplitter(callbacks.errLine)}
    {
        Pipe out = makePipe(program);
        Pipe err = makePipe(program);

        SpawnActions actions;
        ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // dup2 drops close-on-exec on the copies; the originals close at the exec.
        ::posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO);
        if (workingFolder != nullptr) {
            ::posix_spawn_file_actions_addfchdir_np(actions.get(), workingFolder->handle());
        }

        // Ignored signals stay ignored across exec; the caller may ignore SIGPIPE or SIGINT, the
        // program must not inherit that. Nor a blocked signal.
        SpawnAttributes attributes;
        sigset_t defaults;
        sigfillset(&defaults);
        sigdelset(&defaults, SIGKILL);
        sigdelset(&defaults, SIGSTOP);
        ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);
        sigset_t mask;
        sigemptyset(&mask);
        ::posix_spawnattr_setsigmask(attributes.get(), &mask);
        ::posix_spawnattr_setflags(attributes.get(),
                                   POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> argPointers = nullTerminated(argv);
        const std::optional<std::vector<std::string>> environment = utf8Environment();
        std::vector<char*> envPointers;
        if (environment) {
            envPointers = nullTerminated(*environment);
        }
        std::string file = program;
        if (program.find('/') == std::string::npos) {
            const std::optional<std::string> found = findOnPath(program);
            if (!found) {
                throwProgramError(program, ENOENT);
            }
            file = *found;
        }
        pid_t pid = -1;
        const int failed =
            ::posix_spawn(&pid, file.c_str(), actions.get(), attributes.get(), argPointers.data(),
                          environment ? envPointers.data() : environ);
        if (failed != 0) {
            throwProgramError(program, failed);
        }
        pid_ = pid;
        reads_[0] = std::move(out.read);
        reads_[1] = std::move(err.read);
        // The write ends close here: only the program holds them, so its end ends the files.
    }

    ~Session()
    {
        if (pid_ > 0) {
            stop();
        }
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ProgramResult run()
    {
        ProgramResult result;
        int status = 0;
        for (;;) {
            if (callbacks_.keepGoing && !callbacks_.keepGoing()) {
                status = stop();
                result.stopped = true;
                break;
            }
            if (reap(WNOHANG, status)) {
                // It wrote all it will write; what the pipes hold is the rest of its lines.
                while (readReady(true)) {
                }
                splitters_[0].finish();
                splitters_[1].finish();
                result.stopped = callbacks_.keepGoing && !callbacks_.keepGoing();
                break;
            }
            waitForOutput(pipesOpen() ? kKeepGoingMs : kExitPollMs);
            readReady(true);
        }
        if (WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.signal = WTERMSIG(status);
        }
        return result;
    }

private:
    bool pipesOpen() const { return reads_[0].isOpen() || reads_[1].isOpen(); }

    // True when the program has ended; it is reaped then.
    bool reap(int options, int& status) noexcept
    {
        for (;;) {
            const pid_t got = ::waitpid(pid_, &status, options);
            if (got == pid_) {
                pid_ = -1;
                return true;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                // Someone else reaped it (a SIGCHLD handler of the caller's): it is gone.
                status = 0;
                pid_ = -1;
                return true;
            }
            return false;
        }
    }

    void waitForOutput(int timeoutMs) noexcept
    {
        pollfd fds[2];
        nfds_t count = 0;
        for (const FileDescriptor& read : reads_) {
            if (read.isOpen()) {
                fds[count++] = pollfd{read.get(), POLLIN, 0};
            }
        }
        // EINTR only cuts the wait short.
        ::poll(count > 0 ? fds : nullptr, count, timeoutMs);
    }

    // Reads once from each pipe that has bytes or has ended; true when any bytes came. Lines
    // go to the callbacks when `deliver`, else are dropped. A pipe that ended or failed closes.
    bool readReady(bool deliver)
    {
        char buffer[kReadSize];
        bool any = false;
        for (int k = 0; k < 2; ++k) {
            if (!reads_[k].isOpen()) {
                continue;
            }
            const ssize_t got = ::read(reads_[k].get(), buffer, sizeof buffer);
            if (got > 0) {
                any = true;
                if (deliver) {
                    splitters_[k].feed(std::string_view(buffer, static_cast<std::size_t>(got)));
                }
            } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                reads_[k].reset();
                if (deliver) {
                    splitters_[k].finish();
                }
            }
        }
        return any;
    }

    // Asks the program to end, makes it after the grace, and reaps it. The pipes are still
    // read meanwhile, so a program that writes while it ends cannot block on a full pipe.
    int stop() noexcept
    {
        int status = 0;
        ::kill(pid_, SIGTERM);
        const auto deadline = SteadyClock::now() + kStopGrace;
        while (!reap(WNOHANG, status)) {
            if (SteadyClock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                reap(0, status);
                break;
            }
            waitForOutput(kExitPollMs);
            readReady(false);
        }
        return status;
    }

    const ProgramCallbacks& callbacks_;
    LineSplitter splitters_[2];
    FileDescriptor reads_[2];
    pid_t pid_ = -1;
};

} // namespace

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const ProgramCallbacks& callbacks, const OutputFolder* workingFolder)
{
    Session session(program, arguments, callbacks, workingFolder);
    return session.run();
}

std::optional<std::string> findOnPath(const std::string& name)
{
    std::string path;
    if (const std::optional<std::string> value = environmentValue("PATH")) {
        path = *value;
    } else {
        // What the C library's own search takes when no PATH is set.
        path.resize(::confstr(_CS_PATH, nullptr, 0));
        ::confstr(_CS_PATH, path.data(), path.size());
        path.resize(path.empty() ? 0 : path.size() - 1);
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(kPathListSeparator, start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder.front() != '/') {
            continue;
        }
        const std::string file = folder + (folder.back() == '/' ? "" : "/") + name;
        struct stat info {};
        if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(file.c_str(), X_OK) == 0) {
            return file;
        }
    }
    return std::nullopt;
}

std::optional<std::string> environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

} // namespace korvald
