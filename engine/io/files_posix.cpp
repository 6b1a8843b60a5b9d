/*
 * Implements file access over POSIX calls: reading a source, writing an output, and the path and
 * folder helpers around them. Opening a source settles its kind, identity and size from one
 * descriptor, and later reads use that descriptor. Sequential reads advance the file position
 * while reads at an offset leave it alone, so the two can be mixed. Failures carry errno values,
 * which systemMessage turns into text.
 */
#include "engine/io/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/io/errors.h"
#include "engine/io/plain_files.h"

namespace korvald {

// Returns 0 or an errno value. EINTR counts as closed: on Linux the descriptor is already released
// then, and a second close could hit one that another thread has just opened.
int closeNativeHandle(NativeHandle handle) noexcept
{
    if (::close(handle) != 0 && errno != EINTR) {
        return errno;
    }
    return 0;
}

std::string systemMessage(int code)
{
    return std::strerror(code);
}

// stat follows symbolic links, so a link and its target give the same identity, built from the
// same device and inode pair that openPlainFile stores.
std::optional<FileIdentity> plainFileIdentity(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

void SourceFile::openPlainFile()
{
    const std::string& path = path_;
    // O_NONBLOCK: a FIFO would otherwise block the open until a writer comes. It is cleared
    // again below, once the file has shown itself to be a regular one.
    fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd_) {
        throwFileError("open", path, errno);
    }
    struct stat info {};
    // Asks the descriptor, not the path, so the checks, identity and size below describe the file
    // really opened even if the path is replaced meanwhile.
    if (::fstat(fd_.get(), &info) != 0) {
        throwFileError("open", path, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        throwFileError("open", path, EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        throw Error(path + " is not a regular file");
    }
    // F_SETFL replaces the whole set of status flags, so the current ones are fetched first and
    // only O_NONBLOCK is taken out.
    const int flags = ::fcntl(fd_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        throwFileError("open", path, errno);
    }
    identity_ = FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                             static_cast<std::uint64_t>(info.st_ino)};
    size_ = info.st_size;
    ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

// May return fewer bytes than asked; 0 means the end of the file, provided capacity is not 0. A
// read interrupted by a signal is simply started again.
std::size_t SourceFile::readFromFile(std::uint8_t* buffer, std::size_t capacity)
{
    for (;;) {
        const ssize_t got = ::read(fd_.get(), buffer, capacity);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throwFileError("read", path_, errno);
        }
    }
}

std::size_t SourceFile::readAt(std::int64_t offset, std::uint8_t* buffer, std::size_t capacity)
{
    for (;;) {
        const ssize_t got = ::pread(fd_.get(), buffer, capacity, static_cast<off_t>(offset));
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throwFileError("read", path_, errno);
        }
    }
}

OutputFile::OutputFile(const std::string& path) : path_(path)
{
    fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd_) {
        throwFileError("create", path, errno);
    }
}

// A negative offset writes at the current position; otherwise pwrite is used, which leaves that
// position where it was. Short writes are continued: if 4 of 10 bytes go out at offset 100, the
// next round writes 6 at offset 104.
void OutputFile::writeAll(const std::uint8_t* data, std::size_t count, std::int64_t offset)
{
    while (count > 0) {
        const ssize_t put = offset < 0
                                ? ::write(fd_.get(), data, count)
                                : ::pwrite(fd_.get(), data, count, static_cast<off_t>(offset));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwFileError("write", path_, errno);
        }
        // No progress without an error would loop forever, so it is reported as a full disk.
        if (put == 0) {
            throwFileError("write", path_, ENOSPC);
        }
        data += put;
        count -= static_cast<std::size_t>(put);
        if (offset >= 0) {
            offset += put;
        }
    }
}

// Gives up without a word at the first real error, so the caller cannot learn how much was
// written.
void OutputFile::writeQuietly(const std::uint8_t* data, std::size_t count) noexcept
{
    while (count > 0) {
        const ssize_t put = ::write(fd_.get(), data, count);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            break;
        }
        data += put;
        count -= static_cast<std::size_t>(put);
    }
}

std::string workingFolder()
{
    std::string path(4096, '\0');
    // ERANGE means the buffer is too small: 4096 bytes become 8192, and so on. Any other failure
    // falls back to a relative "./".
    while (::getcwd(path.data(), path.size()) == nullptr) {
        if (errno != ERANGE) {
            return "./";
        }
        path.resize(path.size() * 2);
    }
    path.resize(std::strlen(path.c_str()));
    if (path.empty() || path.back() != '/') {
        path.push_back('/');
    }
    return path;
}

// Works on the text alone, dropping "." and empty parts: "/a/./b//c" becomes "/a/b/c". A ".."
// stays, since after a symbolic link it may lead somewhere other than the text suggests.
std::string absolutePath(const std::string& path)
{
    const std::string full = !path.empty() && path[0] == '/' ? path : workingFolder() + path;
    std::string out;
    std::size_t start = 0;
    while (start <= full.size()) {
        std::size_t end = full.find('/', start);
        if (end == std::string::npos) {
            end = full.size();
        }
        const std::string folder = full.substr(start, end - start);
        // The first part is kept whatever it is: it is empty for a path starting with "/", which
        // yields the leading slash, and "." when workingFolder fell back to "./".
        if (start == 0 || (folder != "." && !folder.empty())) {
            out += folder;
            if (end < full.size()) {
                out += '/';
            }
        }
        start = end + 1;
    }
    return out;
}

std::string nameOnDisk(const std::string& path)
{
    return path;
}

// Anything but a folder counts, so a FIFO or a device passes here but not in isPlainRegularFile.
bool plainFileExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool plainPathExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool isPlainRegularFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void makeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0777) == 0) {
        return;
    }
    // Saved at once, because the stat below may overwrite errno.
    const int err = errno;
    struct stat info {};
    if (err == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return;
    }
    throw Error("Cannot create folder \"" + path + "\": " +
                (err == EEXIST ? std::string("a file has that name") : systemMessage(err)));
}

std::optional<std::string> removeEmptyFolder(const std::string& path)
{
    if (::rmdir(path.c_str()) == 0) {
        return std::nullopt;
    }
    // POSIX lets rmdir report a folder that is not empty with either code.
    return errno == ENOTEMPTY || errno == EEXIST ? "it holds other files" : systemMessage(errno);
}

TemporaryFolder::TemporaryFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    if (pattern.back() != '/') {
        pattern.push_back('/');
    }
    pattern += "korvald.XXXXXX";
    // mkdtemp makes it new, with mode 0700.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw Error("Cannot create folder \"" + pattern + "\": " + systemMessage(errno));
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TemporaryFolder::file(const std::string& name) const
{
    return path_ + "/" + name;
}

} // namespace korvald
