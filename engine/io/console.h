#pragma once

#include <cstdio>
#include <string>
#include <vector>

// What a command-line program needs of the system around it, the same on every platform.

namespace korvald {

// The signal numbers an interrupt reports, the same on every platform (POSIX's); a program
// stopped by one exits with 128 + its number.
constexpr int kInterruptSignal = 2;  // SIGINT: Ctrl-C
constexpr int kHangUpSignal = 1;     // SIGHUP: the terminal went away
constexpr int kTerminateSignal = 15; // SIGTERM: asked to end (kill, a service manager)

// Calls `handler` with the signal at the first interrupt: Ctrl-C (SIGINT), SIGTERM and SIGHUP
// on POSIX; on Windows the console's Ctrl-C and Ctrl-Break events (as kInterruptSignal) and its
// close event (as kHangUpSignal), through SetConsoleCtrlHandler. The handler runs in a signal
// handler or on a thread of the system's, so it may only set atomic flags. A second interrupt
// ends the program at once: by the signal itself on POSIX, with exit code 128 + the signal on
// Windows.
void onInterrupt(void (*handler)(int signal));

// True when `stream` (stdout or stderr) is shown on a terminal, which can take the progress line
// rewritten in place ("\r\033[K").
bool isTerminal(std::FILE* stream);

// Makes standard output and error carry bytes as they are (on Windows: no "\r\n" for "\n", and
// a console that shows UTF-8), and makes a write past a file-size limit fail with an error the
// program reports instead of ending it by SIGXFSZ.
void prepareStandardStreams();

// The program's arguments in UTF-8. On Windows they are taken from the wide command line, as
// `argv` holds them in the ANSI code page, where names outside it are lost.
class Utf8Arguments {
public:
    Utf8Arguments(int argc, char** argv);
    Utf8Arguments(const Utf8Arguments&) = delete;
    Utf8Arguments& operator=(const Utf8Arguments&) = delete;
    int count() const { return static_cast<int>(pointers_.size()) - 1; }
    char** values() { return pointers_.data(); }

private:
    std::vector<std::string> arguments_;
    std::vector<char*> pointers_;
};

// std::fopen for a UTF-8 file name (on Windows _wfopen, as fopen takes ANSI names).
std::FILE* openFile(const std::string& path, const char* mode);

} // namespace korvald
