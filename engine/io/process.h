#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvald {

class OutputFolder;

// How a program run by runProgram() ended.
struct ProgramResult {
    // keepGoing answered false: the runner ended the program (or it had just ended by itself).
    bool stopped = false;
    // The status the program exited with, or -1 when a signal ended it.
    int exitCode = -1;
    // POSIX: the signal that ended the program (SIGTERM or SIGKILL after a stop), else 0.
    int signal = 0;
};

struct ProgramCallbacks {
    // Each line the program writes to its standard output / error, in order within each, without
    // its end. A line ends at "\n", "\r\n" or a lone "\r" (what progress displays redraw a line
    // with); a last line without an end comes when the program ends. Either may be empty.
    std::function<void(std::string_view line)> outLine;
    std::function<void(std::string_view line)> errLine;
    // Asked at least every 100 ms while the program runs, and once more after it ended; a
    // window pumps its events here. Empty: always keep going.
    std::function<bool()> keepGoing;
};

// Runs `program` with `arguments` (no shell: the bytes reach the program as they are) and waits
// for it to end. A `program` without a folder separator is looked for as findOnPath() does. It
// runs in `workingFolder`, the open folder itself (no name is looked up again), when one is
// given, else in this process's working folder; a relative `program` is then not found. Its
// standard input is empty (the null device), its standard output and error come to `callbacks` line
// by line as it writes them. Arguments are UTF-8 text; the program reads them as such, whatever
// locale the caller runs in (POSIX: when the inherited locale is not UTF-8, the program runs
// with LC_ALL set to a UTF-8 one, C.UTF-8 where the system has it).
//
// When keepGoing answers false the program is asked to end (POSIX: SIGTERM), and made to after a
// grace of about 2 seconds (SIGKILL); no line is delivered after that answer, and the result
// says `stopped`. When the program has ended by itself and the last keepGoing answers false,
// the result says `stopped` too, so a Ctrl-C that reached both this process and the program
// reads as a stop.
//
// Returns only after the program is gone and reaped, on every path: an exception from a
// callback first stops the program like a false keepGoing, then propagates. No descriptor of
// the runner outlives the call or reaches the program, and nothing is written to the program,
// so no SIGPIPE can come from it; the program starts with every signal at its default.
// Output that processes the program started write after it ended is not waited for.
//
// Throws korvald::Error when the program cannot be started, e.g.
//   mkvmerge: No such file or directory
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const ProgramCallbacks& callbacks,
                         const OutputFolder* workingFolder = nullptr);

// The file of the program `name` (without a folder) in the folders the PATH lists, in their
// order: only absolute folders are searched, so an empty entry or "." never makes the working
// folder one (a program planted there never runs). On Windows ".exe" is added to a name
// without an extension. None when no folder holds it as a file.
std::optional<std::string> findOnPath(const std::string& name);

// The value of the environment variable `name` in UTF-8; none when it is unset or empty.
std::optional<std::string> environmentValue(const char* name);

// The folder separator in the PATH: ';' on Windows, ':' elsewhere.
#ifdef _WIN32
constexpr char kPathListSeparator = ';';
#else
constexpr char kPathListSeparator = ':';
#endif

} // namespace korvald
