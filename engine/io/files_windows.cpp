/*
 * Implements file access over the Win32 API, taking UTF-8 paths and converting them to UTF-16 at
 * the system boundary. Calls that open, query, create or remove something pass their path through
 * systemPath, which also lifts the classic length limit. Opening a source collects its identity
 * and size from the handle, and later reads and writes go through handles in chunks that fit a
 * 32-bit count. Errors are read with GetLastError right after the failing call, before another
 * call can replace them, and systemMessage gives them the C library's wording where a matching
 * errno exists.
 */
#include "engine/io/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>
#include <windows.h>

#include "engine/io/errors.h"
#include "engine/io/paths.h"
#include "engine/io/plain_files.h"
#include "engine/io/utf16.h"
#include "engine/io/windows_system.h"

namespace korvald {

namespace {

// ReadFile and WriteFile take a 32-bit count.
constexpr std::size_t kLargestTransfer = 1u << 30;

// The C library's twin of a Windows error, or 0 when it has none.
int errnoTwin(int code)
{
    // Several Windows codes share one errno, so a missing drive and a missing file read alike. The
    // 0 for unlisted codes sends systemMessage on to the system's own text.
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return 0;
    }
}

bool isFolder(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(systemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

int lastSystemError()
{
    return static_cast<int>(GetLastError());
}

// On failure the error code is still there for the caller to fetch, as openPlainFile does; nothing
// may be called in between.
std::optional<HandleFacts> handleFacts(NativeHandle handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        return std::nullopt;
    }
    HandleFacts facts;
    // The 64-bit file index arrives in halves, as does the size below: high 1 and low 2 make
    // 0x100000002. The cast comes before the shift because shifting a 32-bit value by 32 is
    // undefined. The volume number is needed too, as an index is unique only within its volume.
    facts.identity =
        FileIdentity{info.dwVolumeSerialNumber,
                     (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    facts.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.reparsePoint = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    facts.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                           info.nFileSizeLow);
    return facts;
}

std::wstring wideText(std::string_view utf8)
{
    const std::u16string wide = utf16FromUtf8(utf8);
    // wchar_t holds 16 bits on Windows, so each UTF-16 unit is copied over one to one and
    // surrogate pairs survive.
    return std::wstring(wide.begin(), wide.end());
}

std::string utf8Text(std::wstring_view wide)
{
    return utf8FromUtf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

std::wstring systemPath(const std::string& path)
{
    std::wstring wide = wideText(path);
    // Room for a file name of 8.3 characters after a folder, as CreateDirectoryW wants it.
    constexpr std::size_t kClassicLimit = MAX_PATH - 12;
    if (wide.size() < kClassicLimit || wide.rfind(L"\\\\?\\", 0) == 0) {
        return wide;
    }
    // With no buffer the call returns the size needed including the terminating null; with one it
    // returns the length without it. A second result of needed or more means the path outgrew the
    // buffer, for instance after a change of working folder.
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return wide;
    }
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return wide;
    }
    full.resize(length);
    if (full.rfind(L"\\\\", 0) == 0) {
        // A network path takes another prefix in place of its two leading backslashes:
        // \\server\share\x becomes \\?\UNC\server\share\x.
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

std::string systemMessage(int code)
{
    if (const int twin = errnoTwin(code); twin != 0) {
        return std::strerror(twin);
    }
    wchar_t* text = nullptr;
    // The system allocates the buffer, which is why the address of the pointer is passed and
    // LocalFree must follow once the text is copied. Inserts are ignored because there are no
    // arguments to fill them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        return "Windows error " + std::to_string(code);
    }
    std::string message = utf8Text(std::wstring_view(text, length));
    LocalFree(text);
    // System messages end in a full stop and a line break; without them the text fits into a
    // longer sentence.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

int closeNativeHandle(NativeHandle handle) noexcept
{
    return CloseHandle(handle) ? 0 : lastSystemError();
}

// Gives nullopt both when the path does not open and when its facts cannot be read. The identity
// is built by handleFacts, as in openPlainFile, so the two can be compared.
std::optional<FileIdentity> plainFileIdentity(const std::string& path)
{
    // No access asked: only the attributes are read. Backup semantics: folders open too.
    const FileDescriptor file(CreateFileW(
        systemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        return std::nullopt;
    }
    const std::optional<HandleFacts> facts = handleFacts(file.get());
    return facts ? std::optional(facts->identity) : std::nullopt;
}

void SourceFile::openPlainFile()
{
    const std::string& path = path_;
    // Others may go on writing, renaming or deleting the file while it is read, as on POSIX.
    // FILE_FLAG_SEQUENTIAL_SCAN is the read-ahead hint that posix_fadvise gives elsewhere.
    fd_.reset(CreateFileW(systemPath(path).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                          nullptr));
    if (!fd_) {
        // Kept before isFolder runs, since that makes system calls of its own.
        const int code = lastSystemError();
        // A folder does not open as a file: Windows says only "Access is denied".
        if (code == ERROR_ACCESS_DENIED && isFolder(path)) {
            throwFileError("open", path, EISDIR);
        }
        throwSystemFileError("open", path, code);
    }
    // Names such as "NUL" open without error but are not disk files. This comes before
    // handleFacts, which needs a real file behind the handle.
    if (GetFileType(fd_.get()) != FILE_TYPE_DISK) {
        throw Error(path + " is not a regular file");
    }
    const std::optional<HandleFacts> facts = handleFacts(fd_.get());
    if (!facts) {
        throwSystemFileError("open", path, lastSystemError());
    }
    if (facts->folder) {
        throwFileError("open", path, EISDIR);
    }
    identity_ = facts->identity;
    size_ = facts->size;
}

// Reads at most kLargestTransfer bytes at a time, so the count fits a DWORD and a large request
// may come back short. At the end of the file ReadFile succeeds with 0 bytes.
std::size_t SourceFile::readFromFile(std::uint8_t* buffer, std::size_t capacity)
{
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min(capacity, kLargestTransfer));
    if (!ReadFile(fd_.get(), buffer, want, &got, nullptr)) {
        throwSystemFileError("read", path_, lastSystemError());
    }
    return got;
}

std::size_t SourceFile::readAt(std::int64_t offset, std::uint8_t* buffer, std::size_t capacity)
{
    // On a handle opened for synchronous reads, ReadFile reads at the offset given here and
    // waits for it; it moves the file pointer too, which readAt's callers do not use.
    OVERLAPPED at{};
    // The offset is passed in halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min(capacity, kLargestTransfer));
    if (!ReadFile(fd_.get(), buffer, want, &got, &at)) {
        const int code = lastSystemError();
        // With an offset given, a read at or past the end fails with this code instead of
        // succeeding with 0 bytes. Returning 0 makes it look like the end met by readFromFile.
        if (code == ERROR_HANDLE_EOF) {
            return 0;
        }
        throwSystemFileError("read", path_, code);
    }
    return got;
}

// CREATE_ALWAYS empties a file that exists. While this handle is open others may open the file for
// reading, but not for writing or deleting.
OutputFile::OutputFile(const std::string& path) : path_(path)
{
    fd_.reset(CreateFileW(systemPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!fd_) {
        throwSystemFileError("create", path, lastSystemError());
    }
}

// A negative offset writes at the file pointer, any other at that place in the file. Either way
// the loop goes on until all bytes are out, moving data and offset by what each call wrote.
void OutputFile::writeAll(const std::uint8_t* data, std::size_t count, std::int64_t offset)
{
    // A write at an offset moves the file pointer of a synchronous handle to its end, unlike
    // pwrite(): the pointer is put back afterwards, so that later writes append.
    LARGE_INTEGER resume{};
    // A move by zero from the current place only reports the pointer. With 500 bytes written, a
    // patch of 8 bytes at offset 0 would leave the pointer at 8; resume brings it back to 500.
    if (offset >= 0 && !SetFilePointerEx(fd_.get(), LARGE_INTEGER{}, &resume, FILE_CURRENT)) {
        throwSystemFileError("write", path_, lastSystemError());
    }
    while (count > 0) {
        DWORD put = 0;
        const auto chunk = static_cast<DWORD>(std::min(count, kLargestTransfer));
        BOOL written = FALSE;
        if (offset < 0) {
            written = WriteFile(fd_.get(), data, chunk, &put, nullptr);
        } else {
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
            at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
            written = WriteFile(fd_.get(), data, chunk, &put, &at);
        }
        if (!written) {
            throwSystemFileError("write", path_, lastSystemError());
        }
        // Success with nothing written would repeat forever, so it is treated as a full disk.
        if (put == 0) {
            throwFileError("write", path_, ENOSPC);
        }
        data += put;
        count -= put;
        if (offset >= 0) {
            offset += put;
        }
    }
    if (offset >= 0 && !SetFilePointerEx(fd_.get(), resume, nullptr, FILE_BEGIN)) {
        throwSystemFileError("write", path_, lastSystemError());
    }
}

// Stops at the first failure or empty write and reports nothing, so it can be noexcept.
void OutputFile::writeQuietly(const std::uint8_t* data, std::size_t count) noexcept
{
    while (count > 0) {
        DWORD put = 0;
        const auto chunk = static_cast<DWORD>(std::min(count, kLargestTransfer));
        if (!WriteFile(fd_.get(), data, chunk, &put, nullptr) || put == 0) {
            break;
        }
        data += put;
        count -= put;
    }
}

std::string workingFolder()
{
    // The first call counts the terminating null, the second does not, so a length of needed or
    // more means the folder changed to a longer one in between. That case and a failure both give
    // the relative ".\".
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    std::wstring path(needed, L'\0');
    const DWORD length = needed == 0 ? 0 : GetCurrentDirectoryW(needed, path.data());
    if (length == 0 || length >= needed) {
        return ".\\";
    }
    path.resize(length);
    std::string folder = utf8Text(path);
    // A drive root such as "C:\" already ends in a separator; other folders do not.
    if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) {
        folder.push_back('\\');
    }
    return folder;
}

// Resolved from the text and the working folder, so the path need not exist. If the system cannot
// resolve it, it comes back as given.
std::string absolutePath(const std::string& path)
{
    const std::wstring wide = wideText(path);
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return path;
    }
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return path;
    }
    full.resize(length);
    return utf8Text(full);
}

// Finds how the folder spells the last part of the path: "docs\readme.txt" becomes
// "docs\ReadMe.txt" if that is the entry. The folder part keeps the caller's spelling, and the
// path is returned unchanged when nothing matches or the folder cannot be listed.
std::string nameOnDisk(const std::string& path)
{
    const std::string folder = folderPart(path);
    const std::wstring name = wideText(fileNamePart(path));
    if (name.empty()) {
        return path;
    }
    WIN32_FIND_DATAW entry{};
    // Lists the whole folder, since both an exact and a case-folded match must be looked for.
    // FindExInfoBasic leaves out the short 8.3 names, which are not used here.
    HANDLE search = FindFirstFileExW(systemPath(folder + "*").c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        return path;
    }
    // The file systems' own comparison of names: ordinal, case folded by the system's table. A
    // folder that holds the name as given too (one with case-sensitive names) opens that one.
    std::optional<std::wstring> match;
    do {
        if (name == entry.cFileName) {
            // An exact name wins over a folded match seen earlier; with match empty the path is
            // returned as given.
            match.reset();
            break;
        }
        // Only the first folded match is kept, but the search goes on because the exact name may
        // still follow.
        if (!match && CompareStringOrdinal(entry.cFileName, -1, name.c_str(),
                                           static_cast<int>(name.size()), TRUE) == CSTR_EQUAL) {
            match = entry.cFileName;
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return match ? folder + utf8Text(*match) : path;
}

bool plainFileExists(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(systemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool plainPathExists(const std::string& path)
{
    return GetFileAttributesW(systemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isPlainRegularFile(const std::string& path)
{
    // A device ("NUL", "COM1") passes here and is refused when it opens: SourceFile takes disk
    // files only.
    return plainFileExists(path);
}

void makeFolder(const std::string& path)
{
    if (CreateDirectoryW(systemPath(path).c_str(), nullptr)) {
        return;
    }
    // Fetched before GetFileAttributesW, which may replace it. The attributes then tell an
    // existing folder, which counts as success, from a file of that name.
    const DWORD code = GetLastError();
    const DWORD attributes = GetFileAttributesW(systemPath(path).c_str());
    if (code == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return;
    }
    throw Error("Cannot create folder \"" + path + "\": " +
                (code == ERROR_ALREADY_EXISTS ? std::string("a file has that name")
                                              : systemMessage(static_cast<int>(code))));
}

// No value means the folder is gone; otherwise the text says why it is not. RemoveDirectoryW
// refuses a folder with anything in it, so no contents are lost.
std::optional<std::string> removeEmptyFolder(const std::string& path)
{
    if (RemoveDirectoryW(systemPath(path).c_str())) {
        return std::nullopt;
    }
    const DWORD code = GetLastError();
    return code == ERROR_DIR_NOT_EMPTY ? "it holds other files"
                                       : systemMessage(static_cast<int>(code));
}

TemporaryFolder::TemporaryFolder()
{
    // The temporary folder of Windows is the user's own (%TEMP%, in the profile).
    std::wstring base(MAX_PATH + 1, L'\0');
    const DWORD length = GetTempPathW(static_cast<DWORD>(base.size()), base.data());
    // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small. Both
    // leave base empty, and the current folder is used instead.
    base.resize(length > 0 && length < base.size() ? length : 0);
    const std::string folder = base.empty() ? std::string(".\\") : utf8Text(base);
    // A name nobody else guesses first is not needed: a name that exists is simply passed over.
    std::uint64_t seed =
        GetTickCount64() ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32);
    // CreateDirectoryW checks and creates in one step, so two processes that reach the same name
    // cannot both get it: the loser takes the next seed. The process id in the upper half of the
    // seed sets apart processes started in the same tick.
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(seed));
        // Takes the first 8 of 16 hex digits, the upper half of the seed, whose bits vary better
        // in this kind of generator than the low ones. A seed of 0x0123456789abcdef gives
        // "korvald.01234567".
        const std::string candidate = folder + "korvald." + std::string(suffix, 8);
        if (CreateDirectoryW(systemPath(candidate).c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
        const DWORD code = GetLastError();
        // Any other error, such as a missing parent folder, would meet the next name as well, so
        // trying on is pointless.
        if (code != ERROR_ALREADY_EXISTS) {
            throw Error("Cannot create folder \"" + candidate +
                        "\": " + systemMessage(static_cast<int>(code)));
        }
    }
    throw Error("Cannot create folder \"" + folder + "korvald.*\": every name tried exists");
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    // systemPath lets a long path be removed too, and the error_code overload keeps failures from
    // throwing out of the destructor.
    std::filesystem::remove_all(std::filesystem::path(systemPath(path_)), ignored);
}

std::string TemporaryFolder::file(const std::string& name) const
{
    return path_ + "\\" + name;
}

} // namespace korvald
