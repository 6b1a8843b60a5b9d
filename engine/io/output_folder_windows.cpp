#include "engine/io/output_folder.h"

#include <cerrno>
#include <utility>
#include <windows.h>

#include "engine/io/errors.h"
#include "engine/io/paths.h"
#include "engine/io/windows_system.h"

namespace korvald {

namespace {

// The byte whose lock says "a run of Korvald is writing this file": far past any end of file, so
// the lock (which Windows enforces on reads and writes of the locked range) stands in nobody's
// way, and another run can still read the file.
constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 62;

bool lockByte(NativeHandle file, DWORD flags)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(kLockOffset);
    at.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
    return LockFileEx(file, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

void unlockByte(NativeHandle file)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(kLockOffset);
    at.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
    UnlockFileEx(file, 0, 1, 0, &at);
}

bool alreadyExists(int code)
{
    return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
}

// The full path of an open folder, ending in '\\'.
std::optional<std::wstring> finalPath(NativeHandle folder)
{
    std::wstring location(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(
            folder, location.data(), static_cast<DWORD>(location.size()), FILE_NAME_NORMALIZED);
        if (length == 0) {
            return std::nullopt;
        }
        if (length < location.size()) {
            location.resize(length);
            break;
        }
        location.resize(length + 1);
    }
    if (location.back() != L'\\') {
        location.push_back(L'\\');
    }
    return location;
}

} // namespace

OutputFolder::OutputFolder(const std::string& folder) : given_(folder)
{
    display_ = folder.empty() ? workingFolder() : folder;
    auto fail = [this](int code) {
        throw Error("Cannot write into folder \"" + display_ + "\": " + systemMessage(code));
    };
    const std::string path = folder.empty() ? "." : folder;
    // FILE_ADD_FILE: a folder this user may not write into fails here, as access(W_OK) does on
    // POSIX. Backup semantics open a folder; no FILE_SHARE_DELETE, so it stays where it is.
    fd_.reset(CreateFileW(systemPath(path).c_str(), FILE_ADD_FILE | FILE_TRAVERSE | SYNCHRONIZE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!fd_) {
        fail(lastSystemError());
    }
    const std::optional<HandleFacts> facts = handleFacts(fd_.get());
    if (!facts) {
        fail(lastSystemError());
    }
    if (!facts->folder) {
        fail(ERROR_DIRECTORY);
    }
    const std::optional<std::wstring> location = finalPath(fd_.get());
    if (!location) {
        fail(lastSystemError());
    }
    location_ = *location;
}

OutputFolder::OutputFolder(FileDescriptor fd, std::string given)
    : given_(std::move(given)), display_(given_), fd_(std::move(fd))
{
    const std::optional<std::wstring> location = finalPath(fd_.get());
    if (!location) {
        throw Error("Cannot write into folder \"" + display_ +
                    "\": " + systemMessage(lastSystemError()));
    }
    location_ = *location;
}

std::string OutputFolder::pathOf(const std::string& name) const
{
    if (given_.empty()) {
        return name;
    }
    return isPathSeparator(given_.back()) ? given_ + name : given_ + kPathSeparator + name;
}

OutputFolder::Kind OutputFolder::kindOf(const std::string& name) const
{
    const DWORD attributes = GetFileAttributesW((location_ + wideText(name)).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return Kind::None;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return Kind::Other;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::Folder : Kind::File;
}

std::optional<FileIdentity> OutputFolder::identity(const std::string& name) const
{
    const FileDescriptor file(
        CreateFileW((location_ + wideText(name)).c_str(), 0,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        return std::nullopt;
    }
    const std::optional<HandleFacts> facts = handleFacts(file.get());
    if (!facts || facts->folder || facts->reparsePoint) {
        return std::nullopt;
    }
    return facts->identity;
}

bool OutputFolder::lockedByAnother(const std::string& name) const
{
    const FileDescriptor file(CreateFileW((location_ + wideText(name)).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr));
    if (!file) {
        return false;
    }
    const std::optional<HandleFacts> facts = handleFacts(file.get());
    if (!facts || facts->folder || facts->reparsePoint) {
        return false;
    }
    if (lockByte(file.get(), 0)) {
        unlockByte(file.get());
        return false;
    }
    return GetLastError() == ERROR_LOCK_VIOLATION;
}

OutputFile OutputFolder::create(const std::string& name)
{
    const std::string path = pathOf(name);
    const std::wstring full = location_ + wideText(name);
    // CREATE_NEW: the file is new, so nobody else's file is ever opened or emptied, and a
    // reparse point under the name makes it fail like any other existing entry. Others may read
    // it meanwhile, but neither write, rename nor delete it.
    FileDescriptor file(CreateFileW(full.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        throwSystemFileError("create", path, lastSystemError());
    }
    // Held as long as the file is open: another run sees that this file is being written.
    if (!lockByte(file.get(), LOCKFILE_EXCLUSIVE_LOCK)) {
        const int code = lastSystemError();
        file.reset();
        DeleteFileW(full.c_str());
        if (code == ERROR_LOCK_VIOLATION) {
            throw Error("Cannot create file \"" + path +
                        "\": another run of Korvald is writing it");
        }
        throwSystemFileError("create", path, code);
    }
    return OutputFile(std::move(file), path);
}

void OutputFolder::remove(const std::string& name)
{
    const std::wstring full = location_ + wideText(name);
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    // A link to a folder is a folder entry of its own: RemoveDirectoryW takes the link away and
    // leaves what it points to.
    const bool folderLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const BOOL removed = folderLink ? RemoveDirectoryW(full.c_str()) : DeleteFileW(full.c_str());
    if (!removed) {
        const int code = lastSystemError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
            throwSystemFileError("delete", pathOf(name), code);
        }
    }
}

void OutputFolder::removeQuietly(const std::string& name) noexcept
{
    try {
        remove(name);
    } catch (const Error&) {
        // Clean-up after an earlier error, which is the one reported.
    }
}

bool OutputFolder::renameWithoutReplacing(const std::string& from, const std::string& to)
{
    // Without MOVEFILE_REPLACE_EXISTING the rename fails on any entry under `to`, at once.
    if (MoveFileExW((location_ + wideText(from)).c_str(), (location_ + wideText(to)).c_str(), 0)) {
        return true;
    }
    const int code = lastSystemError();
    if (alreadyExists(code) || (code == ERROR_ACCESS_DENIED && exists(to))) {
        return false;
    }
    throwSystemFileError("rename", pathOf(from), code);
}

void OutputFolder::renameReplacing(const std::string& from, const std::string& to)
{
    if (!MoveFileExW((location_ + wideText(from)).c_str(), (location_ + wideText(to)).c_str(),
                     MOVEFILE_REPLACE_EXISTING)) {
        throwSystemFileError("rename", pathOf(from), lastSystemError());
    }
}

bool OutputFolder::moveTo(const std::string& from, OutputFolder& target, const std::string& to,
                          bool replace)
{
    if (MoveFileExW((location_ + wideText(from)).c_str(), (target.location_ + wideText(to)).c_str(),
                    replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        return true;
    }
    const int code = lastSystemError();
    if (!replace && (alreadyExists(code) || (code == ERROR_ACCESS_DENIED && target.exists(to)))) {
        return false;
    }
    throwSystemFileError("rename", pathOf(from), code);
}

OutputFolder OutputFolder::makeFolder(const std::string& name)
{
    const std::string path = pathOf(name);
    // CreateDirectoryW fails on any entry under the name, a reparse point included.
    if (!CreateDirectoryW((location_ + wideText(name)).c_str(), nullptr)) {
        throw Error("Cannot create folder \"" + path + "\": " + systemMessage(lastSystemError()));
    }
    std::optional<OutputFolder> made = openFolder(name);
    if (!made) {
        throw Error("Cannot create folder \"" + path + "\": " + systemMessage(ERROR_DIRECTORY));
    }
    return std::move(*made);
}

std::optional<OutputFolder> OutputFolder::openFolder(const std::string& name) const
{
    // As the folder itself is held: no FILE_SHARE_DELETE, so nobody renames it or puts a link in
    // its place while it is open; a reparse point is opened as itself, and refused.
    FileDescriptor folder(
        CreateFileW((location_ + wideText(name)).c_str(),
                    FILE_ADD_FILE | FILE_TRAVERSE | FILE_LIST_DIRECTORY | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder) {
        return std::nullopt;
    }
    const std::optional<HandleFacts> facts = handleFacts(folder.get());
    if (!facts || !facts->folder || facts->reparsePoint) {
        return std::nullopt;
    }
    return OutputFolder(std::move(folder), pathOf(name));
}

std::optional<std::string> OutputFolder::removeFolder(const std::string& name) noexcept
{
    if (RemoveDirectoryW((location_ + wideText(name)).c_str())) {
        return std::nullopt;
    }
    const int code = lastSystemError();
    if (code == ERROR_DIR_NOT_EMPTY) {
        return std::string("it holds other files");
    }
    try {
        return systemMessage(code);
    } catch (...) {
        return std::string("it cannot be removed");
    }
}

std::string OutputFolder::head(const std::string& name, std::size_t count) const
{
    const std::string path = pathOf(name);
    // Shared for everything: mkvmerge.exe may still hold it.
    const FileDescriptor file(CreateFileW((location_ + wideText(name)).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr));
    if (!file) {
        throwSystemFileError("open", path, lastSystemError());
    }
    const std::optional<HandleFacts> facts = handleFacts(file.get());
    if (!facts || facts->folder || facts->reparsePoint) {
        throw Error(path + " is not a regular file");
    }
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        DWORD read = 0;
        if (!ReadFile(file.get(), bytes.data() + got, static_cast<DWORD>(count - got), &read,
                      nullptr)) {
            throwSystemFileError("read", path, lastSystemError());
        }
        if (read == 0) {
            break;
        }
        got += read;
    }
    bytes.resize(got);
    return bytes;
}

std::vector<std::string> OutputFolder::names() const
{
    std::vector<std::string> found;
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW((location_ + L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        throw Error("Cannot read folder \"" + display_ + "\": " + systemMessage(lastSystemError()));
    }
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") {
            found.push_back(utf8Text(name));
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return found;
}

} // namespace korvald
