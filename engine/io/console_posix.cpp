#include "engine/io/console.h"

#include <csignal>
#include <unistd.h>

namespace korvald {

namespace {

void (*interruptHandler)() = nullptr;

void onSigint(int)
{
    interruptHandler();
    // A second Ctrl-C ends the program at once.
    std::signal(SIGINT, SIG_DFL);
}

} // namespace

void onInterrupt(void (*handler)())
{
    interruptHandler = handler;
    struct sigaction action {};
    action.sa_handler = onSigint;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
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
