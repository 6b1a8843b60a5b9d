#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/file_descriptor.h"
#include "engine/io/files.h"

namespace korvald {

// The folder a job writes into, opened once when the job starts. Every output is created,
// looked up, renamed and removed by its file name relative to that open folder, so a folder
// that is swapped for a link while the job runs changes nothing, and no output is ever opened
// through a symbolic link (on Windows any reparse point) or outside the folder. Names are plain
// file names without a folder.
class OutputFolder {
public:
    // Opens `folder`, the working folder when it is empty. Throws Error ("Cannot write into
    // folder "<folder>": <reason>") when it does not exist, is no folder or may not be written.
    explicit OutputFolder(const std::string& folder);
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    OutputFolder(OutputFolder&&) noexcept = default;
    OutputFolder& operator=(OutputFolder&&) noexcept = default;

    // The folder as the user knows it: the folder given, or the working folder (with a separator
    // at its end) when none was.
    const std::string& display() const { return display_; }
    // The path of `name` in the folder, as messages show it: the folder given (empty: none)
    // followed by the name.
    std::string pathOf(const std::string& name) const;

    // Special: a device, a FIFO or a socket, which no output may ever replace.
    enum class Kind { None, File, Folder, Special, Other };
    // What lies under `name`, without following a link (a link, dangling or not, is Other).
    Kind kindOf(const std::string& name) const;
    bool exists(const std::string& name) const { return kindOf(name) != Kind::None; }
    // The file `name` itself, when it is a regular file (a link is not followed).
    std::optional<FileIdentity> identity(const std::string& name) const;

    // True when another process holds the advisory lock of the regular file `name`.
    bool lockedByAnother(const std::string& name) const;

    // Creates `name` as a new, empty file, locked for this process for as long as it is open.
    // Nothing may lie under that name: an existing file, folder or link makes it fail ("Cannot
    // create file "<path>": File exists"); a link is never followed, an existing file never
    // opened or emptied.
    OutputFile create(const std::string& name);

    // Removes the entry `name` (a link itself, never what it points to). A missing name is no
    // error; any other failure throws.
    void remove(const std::string& name);
    void removeQuietly(const std::string& name) noexcept;

    // Renames `from` to `to` within the folder unless something lies under `to`: false then,
    // and nothing changed. Any other failure throws.
    bool renameWithoutReplacing(const std::string& from, const std::string& to);
    // Renames `from` to `to`, replacing a file under `to`.
    void renameReplacing(const std::string& from, const std::string& to);
    // Moves the file `from` of this folder to `to` in `target` (on the same volume), both named
    // relative to the open folders; `replace` false: false when something lies under `to`, and
    // nothing changed. Any other failure throws.
    bool moveTo(const std::string& from, OutputFolder& target, const std::string& to, bool replace);

    // Makes `name` a new folder that only this user may enter (POSIX: mode 0700) and opens it,
    // never through a link; throws ("Cannot create folder "<path>": File exists" when anything
    // lies under the name).
    OutputFolder makeFolder(const std::string& name);
    // Opens the folder `name`, never through a link: none when no folder lies under the name (a
    // link to one is none), or when it belongs to another user.
    std::optional<OutputFolder> openFolder(const std::string& name) const;
    // Removes the empty folder `name`: none when it is gone, else why it stays ("it holds other
    // files", or the system's reason).
    std::optional<std::string> removeFolder(const std::string& name) noexcept;
    // The first `count` bytes of the regular file `name` (fewer when it is shorter), read without
    // following a link. Throws Error ("Cannot open file ...") when it cannot be read.
    std::string head(const std::string& name, std::size_t count) const;
    // The names of the entries in the folder, in no order.
    std::vector<std::string> names() const;

    // The open folder, for a program that is to run in it.
    NativeHandle handle() const { return fd_.get(); }
#ifdef _WIN32
    const std::wstring& location() const
    {
        return location_;
    }
#endif

private:
    OutputFolder(FileDescriptor fd, std::string given);
    std::string given_;
    std::string display_;
    FileDescriptor fd_;
#ifdef _WIN32
    // The open folder's full path, ending in '\', that names are appended to: Windows has no
    // calls relative to an open folder, but the handle held without FILE_SHARE_DELETE keeps the
    // folder and the folders above it from being renamed or removed while the job runs.
    std::wstring location_;
#endif
};

} // namespace korvald
