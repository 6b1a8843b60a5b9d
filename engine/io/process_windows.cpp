// The Windows runner: CreateProcessW with the three standard handles alone inherited, standard
// output and error through overlapped named pipes, so that one thread waits for the program,
// its output and the keep-going clock at once.

#include "engine/io/process.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <windows.h>

#include "engine/io/errors.h"
#include "engine/io/file_descriptor.h"
#include "engine/io/line_splitter.h"
#include "engine/io/output_folder.h"
#include "engine/io/paths.h"
#include "engine/io/windows_system.h"

namespace korvald {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr DWORD kKeepGoingMs = 100;
constexpr auto kStopGrace = std::chrono::seconds(2);
constexpr DWORD kReadSize = 64 * 1024;

[[noreturn]] void throwProgramError(const std::string& program, const std::string& reason)
{
    throw Error(program + ": " + reason);
}

// One argument as CommandLineToArgvW and the C runtime read it back: quoted when it holds a
// space, a tab or a quote (or is empty); a quote escaped with a backslash, and the backslashes
// before a quote, or before the closing quote, doubled.
void appendArgument(std::wstring& line, const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(2 * backslashes + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

bool hasFolder(const std::string& program)
{
    for (const char c : program) {
        if (isPathSeparator(c)) {
            return true;
        }
    }
    return false;
}

// The program's file: as given when it names a folder, else found by findOnPath(). Never
// SearchPathW, which looks in the working folder first.
std::wstring programFile(const std::string& program)
{
    if (hasFolder(program)) {
        return wideText(program);
    }
    const std::optional<std::string> found = findOnPath(program);
    if (!found) {
        throwProgramError(program, std::strerror(ENOENT));
    }
    return wideText(*found);
}

// A folder's final path (\\?\C:\... or \\?\UNC\server\...) as a current folder takes it:
// without the \\?\ prefix, which not every system accepts there.
std::wstring currentFolderPath(const std::wstring& location)
{
    const std::wstring prefix = L"\\\\?\\";
    const std::wstring unc = L"\\\\?\\UNC\\";
    if (location.compare(0, unc.size(), unc) == 0) {
        return L"\\\\" + location.substr(unc.size());
    }
    if (location.compare(0, prefix.size(), prefix) == 0) {
        return location.substr(prefix.size());
    }
    return location;
}

// One pipe that the program writes into and this process reads from without waiting.
class OutputPipe {
public:
    OutputPipe(const std::string& program, const ProgramCallbacks& callbacks, bool error)
        : splitter_(error ? callbacks.errLine : callbacks.outLine)
    {
        static std::atomic<unsigned> serial{0};
        const std::wstring name = L"\\\\.\\pipe\\korvald-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(serial.fetch_add(1));
        read_.reset(CreateNamedPipeW(name.c_str(),
                                     PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED |
                                         FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, kReadSize, 0, nullptr));
        if (!read_) {
            throwProgramError(program, systemMessage(lastSystemError()));
        }
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        write_.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherited, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!write_ || event_ == nullptr) {
            throwProgramError(program, systemMessage(lastSystemError()));
        }
    }
    ~OutputPipe()
    {
        close();
        if (event_ != nullptr) {
            CloseHandle(event_);
        }
    }
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    NativeHandle writeEnd() const { return write_.get(); }
    // The program has its copy of the write end now: only it may hold the pipe open.
    void dropWriteEnd() { write_.reset(); }
    bool isOpen() const { return read_.isOpen(); }
    NativeHandle event() const { return event_; }

    // Starts the next read; a read that completes at once is taken when its event is seen.
    void startRead()
    {
        ResetEvent(event_);
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = event_;
        if (!ReadFile(read_.get(), buffer_, kReadSize, nullptr, &overlapped_) &&
            GetLastError() != ERROR_IO_PENDING) {
            end();
            return;
        }
        pending_ = true;
    }

    // Takes what a finished read brought and starts the next one; true when bytes came. A
    // pipe whose writers are gone ends, giving its last line.
    bool take(bool deliver)
    {
        if (!pending_ || WaitForSingleObject(event_, 0) != WAIT_OBJECT_0) {
            return false;
        }
        pending_ = false;
        DWORD got = 0;
        if (!GetOverlappedResult(read_.get(), &overlapped_, &got, FALSE)) {
            end(deliver);
            return false;
        }
        if (deliver && got > 0) {
            splitter_.feed(std::string_view(buffer_, got));
        }
        startRead();
        return got > 0;
    }

    // The program has ended: what the pipe holds is the rest of its output. Output that
    // processes it started write later is not waited for.
    void drain(bool deliver)
    {
        while (isOpen() && take(deliver)) {
        }
        end(deliver);
    }

    void close() noexcept
    {
        if (pending_) {
            CancelIoEx(read_.get(), &overlapped_);
            DWORD ignored = 0;
            GetOverlappedResult(read_.get(), &overlapped_, &ignored, TRUE);
            pending_ = false;
        }
        read_.reset();
    }

private:
    void end(bool deliver = true)
    {
        close();
        if (deliver) {
            splitter_.finish();
        }
    }

    LineSplitter splitter_;
    FileDescriptor read_;
    FileDescriptor write_;
    HANDLE event_ = nullptr; // CreateEventW gives null on failure, not INVALID_HANDLE_VALUE
    OVERLAPPED overlapped_{};
    bool pending_ = false;
    char buffer_[kReadSize];
};

// The list of handles a process may inherit, for STARTUPINFOEXW.
class InheritedHandles {
public:
    explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles))
    {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            list_ = nullptr;
            return;
        }
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }
    ~InheritedHandles()
    {
        if (list_ != nullptr) {
            DeleteProcThreadAttributeList(list_);
        }
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

class Session {
public:
    Session(const std::string& program, const std::vector<std::string>& arguments,
            const ProgramCallbacks& callbacks, const OutputFolder* workingFolder)
        : callbacks_(callbacks), out_(program, callbacks, false), err_(program, callbacks, true)
    {
        const std::wstring file = programFile(program);
        std::wstring line;
        appendArgument(line, file);
        for (const std::string& argument : arguments) {
            line += L' ';
            appendArgument(line, wideText(argument));
        }

        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        const FileDescriptor nul(CreateFileW(L"NUL", GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                             OPEN_EXISTING, 0, nullptr));
        if (!nul) {
            throwProgramError(program, systemMessage(lastSystemError()));
        }
        // Only these three reach the program, whatever else this process has made inheritable.
        InheritedHandles handles({nul.get(), out_.writeEnd(), err_.writeEnd()});
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof(startup);
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = nul.get();
        startup.StartupInfo.hStdOutput = out_.writeEnd();
        startup.StartupInfo.hStdError = err_.writeEnd();
        startup.lpAttributeList = handles.get();
        // A group of its own: a Ctrl-Break can ask it alone to end.
        const DWORD flags = CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                            (handles.get() != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0);
        PROCESS_INFORMATION started{};
        // The folder is held open without FILE_SHARE_DELETE, so its path leads to it alone.
        const std::wstring folder =
            workingFolder != nullptr ? currentFolderPath(workingFolder->location()) : L"";
        if (!CreateProcessW(file.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                            folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo,
                            &started)) {
            const int code = lastSystemError();
            throwProgramError(program, systemMessage(code));
        }
        CloseHandle(started.hThread);
        process_ = started.hProcess;
        processId_ = started.dwProcessId;
        out_.dropWriteEnd();
        err_.dropWriteEnd();
        out_.startRead();
        err_.startRead();
    }

    ~Session()
    {
        if (process_ != nullptr) {
            stop();
        }
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ProgramResult run()
    {
        ProgramResult result;
        for (;;) {
            if (callbacks_.keepGoing && !callbacks_.keepGoing()) {
                stop();
                result.stopped = true;
                break;
            }
            if (wait(kKeepGoingMs, true)) {
                out_.drain(true);
                err_.drain(true);
                result.stopped = callbacks_.keepGoing && !callbacks_.keepGoing();
                break;
            }
        }
        result.exitCode = static_cast<int>(exitCode_);
        return result;
    }

private:
    // Waits up to `timeoutMs` for the program's end or its output, taking the output that came;
    // true when the program has ended (its handle is closed then).
    bool wait(DWORD timeoutMs, bool deliver)
    {
        HANDLE waits[3] = {process_};
        DWORD count = 1;
        for (OutputPipe* pipe : {&out_, &err_}) {
            if (pipe->isOpen()) {
                waits[count++] = pipe->event();
            }
        }
        WaitForMultipleObjects(count, waits, FALSE, timeoutMs);
        out_.take(deliver);
        err_.take(deliver);
        if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
            return false;
        }
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        exitCode_ = code;
        CloseHandle(process_);
        process_ = nullptr;
        return true;
    }

    // Asks the program to end (a Ctrl-Break to its group, which reaches it when it shares this
    // console), ends it after the grace, and waits for it; its output is read and dropped.
    void stop() noexcept
    {
        GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, processId_);
        const auto deadline = SteadyClock::now() + kStopGrace;
        while (!wait(10, false)) {
            if (SteadyClock::now() >= deadline) {
                TerminateProcess(process_, 1);
                WaitForSingleObject(process_, INFINITE);
            }
        }
        out_.drain(false);
        err_.drain(false);
    }

    const ProgramCallbacks& callbacks_;
    OutputPipe out_;
    OutputPipe err_;
    HANDLE process_ = nullptr;
    DWORD processId_ = 0;
    DWORD exitCode_ = 0;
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
    const std::optional<std::string> path = environmentValue("PATH");
    if (!path) {
        return std::nullopt;
    }
    std::string file = name;
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        file += ".exe";
    }
    std::size_t start = 0;
    while (start <= path->size()) {
        std::size_t end = path->find(kPathListSeparator, start);
        if (end == std::string::npos) {
            end = path->size();
        }
        std::string folder = path->substr(start, end - start);
        start = end + 1;
        // A PATH entry may be quoted.
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') {
            folder = folder.substr(1, folder.size() - 2);
        }
        // Absolute: "X:\..." or "\\server\...". Anything else is relative to the working folder.
        const bool absolute =
            (folder.size() >= 3 && folder[1] == ':' && isPathSeparator(folder[2])) ||
            (folder.size() >= 2 && isPathSeparator(folder[0]) && isPathSeparator(folder[1]));
        if (!absolute) {
            continue;
        }
        const std::string candidate = folder + (isPathSeparator(folder.back()) ? "" : "\\") + file;
        const DWORD attributes = GetFileAttributesW(systemPath(candidate).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::string> environmentValue(const char* name)
{
    const std::wstring wide = wideText(name);
    const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (size <= 1) {
        return std::nullopt;
    }
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide.c_str(), value.data(), size);
    if (length == 0 || length >= size) {
        return std::nullopt;
    }
    value.resize(length);
    return utf8Text(value);
}

} // namespace korvald
