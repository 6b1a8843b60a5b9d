/*
 * Hooks the program into POSIX signals and streams: onInterrupt() keeps one handler in a global,
 * and onSignal() passes a caught signal to it before giving that signal back its default action.
 */
#include "engine/io/console.h"

#include <csignal>
#include <unistd.h>

namespace korvald {

namespace {

static_assert(kInterruptSignal == SIGINT && kHangUpSignal == SIGHUP && kTerminateSignal == SIGTERM);

void (*interruptHandler)(int) = nullptr;

void onSignal(int signal)
{
    interruptHandler(signal);
    // A second one of the same ends the program at once.
    std::signal(signal, SIG_DFL);
}

} // namespace

void onInterrupt(void (*handler)(int signal))
{
    // Set before the first sigaction(), as a signal may arrive the moment onSignal is installed.
    interruptHandler = handler;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // While one of the three is handled the other two wait, so handler calls do not nest in
        // one thread.
        sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

bool isTerminal(std::FILE* stream)
{
    return isatty(fileno(stream)) == 1;
}

void prepareStandardStreams()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

Utf8Arguments::Utf8Arguments(int argc, char** argv) : arguments_(argv, argv + argc)
{
    for (std::string& argument : arguments_) {
        pointers_.push_back(argument.data());
    }
    pointers_.push_back(nullptr);
}

std::FILE* openFile(const std::string& path, const char* mode)
{
    return std::fopen(path.c_str(), mode);
}

} // namespace korvald
