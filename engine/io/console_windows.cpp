#include "engine/io/console.h"

#include <atomic>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>

#include "engine/io/windows_system.h"

namespace korvald {

namespace {

constexpr UINT kSignalExitBase = 128;

void (*interruptHandler)(int) = nullptr;
std::atomic<bool> interruptedOnce{false};

BOOL WINAPI onConsoleControl(DWORD event)
{
    int signal = kInterruptSignal;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: break;
    case CTRL_CLOSE_EVENT: signal = kHangUpSignal; break;
    default: return FALSE;
    }
    if (interruptedOnce.exchange(true)) {
        // A second one ends the program at once, as the signal's default does on POSIX.
        TerminateProcess(GetCurrentProcess(), kSignalExitBase + signal);
    }
    interruptHandler(signal);
    return TRUE;
}

} // namespace

void onInterrupt(void (*handler)(int signal))
{
    interruptHandler = handler;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

bool isTerminal(std::FILE* stream)
{
    // _isatty() is true for NUL as well; only a console has a console mode.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void prepareStandardStreams()
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    // The progress line rewrites itself with "\r\033[K", which a console of Windows 10 and later
    // understands once asked to.
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (error != INVALID_HANDLE_VALUE && GetConsoleMode(error, &mode)) {
        SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

Utf8Arguments::Utf8Arguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 0; i < count; ++i) {
            arguments_.push_back(utf8Text(wide[i]));
        }
        LocalFree(wide);
    } else {
        arguments_.assign(argv, argv + argc);
    }
    for (std::string& argument : arguments_) {
        pointers_.push_back(argument.data());
    }
    pointers_.push_back(nullptr);
}

std::FILE* openFile(const std::string& path, const char* mode)
{
    return _wfopen(systemPath(path).c_str(), wideText(mode).c_str());
}

} // namespace korvald
