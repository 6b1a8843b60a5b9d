/*
 * Works on one directory descriptor, fd_, which the public constructor opens and the other calls
 * use with a bare name. Paths from pathOf serve for messages and as the given folder of an inner
 * OutputFolder, not for opening anything here. create holds an exclusive lock that lockedByAnother
 * probes from another descriptor. The two renames that must not replace try renameat2 first and
 * fall back to a hard link. makeFolder goes through openFolder, which wraps the new descriptor
 * with the private constructor, so inner folders behave like the outer one.
 */
#include "engine/io/output_folder.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "engine/io/errors.h"

namespace korvald {

OutputFolder::OutputFolder(const std::string& folder) : given_(folder)
{
    display_ = folder.empty() ? workingFolder() : folder;
    // Takes the error as an argument because building the message may allocate and change errno.
    auto fail = [this](int err) {
        throw Error("Cannot write into folder \"" + display_ + "\": " + std::strerror(err));
    };
    const std::string path = folder.empty() ? "." : folder;
    // O_DIRECTORY turns a path to a file into ENOTDIR. Unlike in openFolder, a link is followed
    // here, since the user named this folder.
    fd_.reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd_) {
        fail(errno);
    }
    // Opening for reading says nothing about writing. New entries need both write and search
    // permission, and AT_EACCESS tests the effective user, by whose rights the later calls are
    // judged.
    if (::faccessat(fd_.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
        fail(errno);
    }
}

// Takes over a folder that is already open, without checking it. display_ is copied from given_,
// so given_ must stay declared before it.
OutputFolder::OutputFolder(FileDescriptor fd, std::string given)
    : given_(std::move(given)), display_(given_), fd_(std::move(fd))
{}

std::string OutputFolder::pathOf(const std::string& name) const
{
    // Tests given_, not display_: with no folder given, messages show "a.m2v" alone. Both "out"
    // and "out/" give "out/a.m2v".
    if (given_.empty()) {
        return name;
    }
    return given_.back() == '/' ? given_ + name : given_ + "/" + name;
}

OutputFolder::Kind OutputFolder::kindOf(const std::string& name) const
{
    struct stat info {};
    if (::fstatat(fd_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // None stands for a failed lookup of any sort, not just a missing name.
        return Kind::None;
    }
    if (S_ISREG(info.st_mode)) {
        return Kind::File;
    }
    if (S_ISDIR(info.st_mode)) {
        return Kind::Folder;
    }
    return S_ISLNK(info.st_mode) ? Kind::Other : Kind::Special;
}

std::optional<FileIdentity> OutputFolder::identity(const std::string& name) const
{
    struct stat info {};
    if (::fstatat(fd_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    // Device and inode together name the file, so two hard links to it have equal identities.
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

bool OutputFolder::lockedByAnother(const std::string& name) const
{
    // O_NONBLOCK and O_NOFOLLOW: looking never waits on a FIFO nor goes through a link.
    FileDescriptor fd(::openat(fd_.get(), name.c_str(),
                               O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        return false;
    }
    struct stat info {};
    // Asks the descriptor, not the name again, so the file tested is the very one that gets locked
    // below.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    // A shared lock clashes with the exclusive one from create but not with another prober's. If
    // it is granted, closing fd on return gives it up again.
    return ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

OutputFile OutputFolder::create(const std::string& name)
{
    const std::string path = pathOf(name);
    // O_EXCL: the file is new, so nothing needs emptying (an emptied file would be flushed to
    // the disk at its close on ext4) and nobody else's file is ever opened; with O_EXCL a link
    // under the name is not followed either.
    FileDescriptor fd(::openat(fd_.get(), name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) {
        throwFileError("create", path, errno);
    }
    // Held as long as the file is open: another run sees that this file is being written.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because closing and unlinking may overwrite errno.
        const int err = errno;
        fd.reset();
        ::unlinkat(fd_.get(), name.c_str(), 0);
        if (err == EWOULDBLOCK) {
            throw Error("Cannot create file \"" + path +
                        "\": another run of Korvald is writing it");
        }
        throwFileError("create", path, err);
    }
    // The lock belongs to the open file, so it moves along with the descriptor and ends when that
    // is closed.
    return OutputFile(std::move(fd), path);
}

void OutputFolder::remove(const std::string& name)
{
    if (::unlinkat(fd_.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
        throwFileError("delete", pathOf(name), errno);
    }
}

void OutputFolder::removeQuietly(const std::string& name) noexcept
{
    ::unlinkat(fd_.get(), name.c_str(), 0);
}

bool OutputFolder::renameWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::renameat2(fd_.get(), from.c_str(), fd_.get(), to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    // EINVAL comes from a file system that does not know the flag, ENOSYS from a kernel without
    // the call. Only these two lead to the fallback; other errors are final.
    if (errno != EINVAL && errno != ENOSYS) {
        throwFileError("rename", pathOf(from), errno);
    }
    // A file system without RENAME_NOREPLACE: a hard link fails the same way on an existing name.
    if (::linkat(fd_.get(), from.c_str(), fd_.get(), to.c_str(), 0) != 0) {
        if (errno == EEXIST) {
            return false;
        }
        throwFileError("rename", pathOf(from), errno);
    }
    ::unlinkat(fd_.get(), from.c_str(), 0);
    return true;
}

void OutputFolder::renameReplacing(const std::string& from, const std::string& to)
{
    // The replacement is atomic: whoever opens `to` finds either the old file or the new one.
    if (::renameat(fd_.get(), from.c_str(), fd_.get(), to.c_str()) != 0) {
        throwFileError("rename", pathOf(from), errno);
    }
}

bool OutputFolder::moveTo(const std::string& from, OutputFolder& target, const std::string& to,
                          bool replace)
{
    // With `replace` the result is true or an exception, never false. Folders on different file
    // systems give EXDEV, which throws, as nothing is copied here.
    if (replace) {
        if (::renameat(fd_.get(), from.c_str(), target.fd_.get(), to.c_str()) != 0) {
            throwFileError("rename", pathOf(from), errno);
        }
        return true;
    }
    if (::renameat2(fd_.get(), from.c_str(), target.fd_.get(), to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        throwFileError("rename", pathOf(from), errno);
    }
    // The same fallback as in renameWithoutReplacing, with the new name made in the target folder.
    // For a moment the file has both names.
    if (::linkat(fd_.get(), from.c_str(), target.fd_.get(), to.c_str(), 0) != 0) {
        if (errno == EEXIST) {
            return false;
        }
        throwFileError("rename", pathOf(from), errno);
    }
    ::unlinkat(fd_.get(), from.c_str(), 0);
    return true;
}

OutputFolder OutputFolder::makeFolder(const std::string& name)
{
    const std::string path = pathOf(name);
    const auto fail = [&path](int err) {
        throw Error("Cannot create folder \"" + path + "\": " + std::strerror(err));
    };
    // mkdirat never follows a link under the name: anything there is EEXIST.
    if (::mkdirat(fd_.get(), name.c_str(), 0700) != 0) {
        fail(errno);
    }
    std::optional<OutputFolder> made = openFolder(name);
    if (!made) {
        // openFolder gives no reason for its refusal, so ENOTDIR stands in for every cause.
        fail(ENOTDIR);
    }
    return std::move(*made);
}

std::optional<OutputFolder> OutputFolder::openFolder(const std::string& name) const
{
    FileDescriptor fd(::openat(fd_.get(), name.c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    // The descriptor is tested first, so fstat never gets an invalid one and info is filled before
    // it is read.
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
        return std::nullopt;
    }
    // The full path becomes the new object's given folder: "tmp" within "out" reports its files as
    // "out/tmp/...".
    return OutputFolder(std::move(fd), pathOf(name));
}

std::optional<std::string> OutputFolder::removeFolder(const std::string& name) noexcept
{
    // AT_REMOVEDIR makes this an rmdir, which refuses a folder with entries; nothing is deleted
    // recursively.
    if (::unlinkat(fd_.get(), name.c_str(), AT_REMOVEDIR) == 0) {
        return std::nullopt;
    }
    // POSIX lets a system report a folder that is not empty with either code.
    return errno == ENOTEMPTY || errno == EEXIST ? "it holds other files" : systemMessage(errno);
}

std::string OutputFolder::head(const std::string& name, std::size_t count) const
{
    const std::string path = pathOf(name);
    FileDescriptor fd(::openat(fd_.get(), name.c_str(),
                               O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        throwFileError("open", path, errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        throwFileError("open", path, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        throw Error(path + " is not a regular file");
    }
    // Sized for the full request, then cut to what arrived. With count 8 and a file of 5 bytes,
    // the loop gets 5, then 0 at the end of the file, and 5 bytes are returned.
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const ssize_t read = ::read(fd.get(), bytes.data() + got, count - got);
        // A signal came before any byte was read, so nothing is lost by asking again.
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            throwFileError("read", path, errno);
        }
        if (read == 0) {
            break;
        }
        got += static_cast<std::size_t>(read);
    }
    bytes.resize(got);
    return bytes;
}

std::vector<std::string> OutputFolder::names() const
{
    std::vector<std::string> found;
    // A descriptor of its own: the listing moves its position, and closedir closes it.
    const int listed = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success the stream owns `listed`; on failure it is still ours and must be closed below.
    DIR* folder = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (folder == nullptr) {
        const int err = errno;
        if (listed >= 0) {
            ::close(listed);
        }
        throw Error("Cannot read folder \"" + display_ + "\": " + std::strerror(err));
    }
    while (const dirent* entry = ::readdir(folder)) {
        // Copied at once, since the next readdir may overwrite the entry.
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            found.push_back(name);
        }
    }
    ::closedir(folder);
    return found;
}

} // namespace korvald
