#include "engine/io/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "engine/io/errors.h"

namespace korvald {

int FileDescriptor::close() noexcept
{
    const int fd = release();
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
        return errno;
    }
    return 0;
}

std::optional<FileIdentity> fileIdentity(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

SourceFile::SourceFile(const std::string& path) : path_(path)
{
    // O_NONBLOCK: a FIFO would otherwise block the open until a writer comes. It is cleared
    // again below, once the file has shown itself to be a regular one.
    fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd_) {
        throwFileError("open", path, errno);
    }
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) {
        throwFileError("open", path, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        throwFileError("open", path, EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        throw Error(path + " is not a regular file");
    }
    const int flags = ::fcntl(fd_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        throwFileError("open", path, errno);
    }
    identity_ = FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                             static_cast<std::uint64_t>(info.st_ino)};
    size_ = info.st_size;
    ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::size_t SourceFile::read(std::uint8_t* buffer, std::size_t capacity)
{
    if (aheadStart_ < aheadEnd_) {
        const std::size_t count = std::min(capacity, aheadEnd_ - aheadStart_);
        std::copy_n(ahead_.get() + aheadStart_, count, buffer);
        aheadStart_ += count;
        position_ += static_cast<std::int64_t>(count);
        return count;
    }
    const std::size_t got = readFromFile(buffer, capacity);
    if (got == 0 && capacity > 0 && position_ < size_) {
        throwUnexpectedEnd();
    }
    position_ += static_cast<std::int64_t>(got);
    return got;
}

std::span<const std::uint8_t> SourceFile::nextBlock(std::size_t blockSize)
{
    blockSize = std::min(blockSize, kReadAheadSize);
    if (aheadEnd_ - aheadStart_ < blockSize) {
        if (!ahead_) {
            ahead_.reset(new std::uint8_t[kReadAheadSize]);
        }
        // Left-overs move to the front, so a block never straddles the end of the buffer.
        std::copy(ahead_.get() + aheadStart_, ahead_.get() + aheadEnd_, ahead_.get());
        aheadEnd_ -= aheadStart_;
        aheadStart_ = 0;
        std::int64_t fileLeft = size_ - position_ - static_cast<std::int64_t>(aheadEnd_);
        while (aheadEnd_ < blockSize && fileLeft > 0) {
            const std::size_t want =
                std::min(kReadAheadSize - aheadEnd_, static_cast<std::size_t>(fileLeft));
            const std::size_t got = readFromFile(ahead_.get() + aheadEnd_, want);
            if (got == 0) {
                if (aheadEnd_ == 0) {
                    throwUnexpectedEnd();
                }
                break;
            }
            aheadEnd_ += got;
            fileLeft -= static_cast<std::int64_t>(got);
        }
    }
    const std::size_t count = std::min(blockSize, aheadEnd_ - aheadStart_);
    const std::uint8_t* block = ahead_ ? ahead_.get() + aheadStart_ : nullptr;
    aheadStart_ += count;
    position_ += static_cast<std::int64_t>(count);
    return {block, count};
}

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

void SourceFile::throwUnexpectedEnd() const
{
    throw Error("Cannot read file \"" + path_ + "\": unexpected end of file");
}

OutputFile::OutputFile(const std::string& path) : path_(path)
{
    fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd_) {
        throwFileError("create", path, errno);
    }
    buffer_.reset(new std::uint8_t[kBufferSize]);
}

OutputFile::OutputFile(FileDescriptor fd, std::string path)
    : path_(std::move(path)), fd_(std::move(fd)), buffer_(new std::uint8_t[kBufferSize])
{}

OutputFile::~OutputFile()
{
    closeQuietly();
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept
{
    if (this != &other) {
        closeQuietly();
        path_ = std::move(other.path_);
        fd_ = std::move(other.fd_);
        buffer_ = std::move(other.buffer_);
        used_ = std::exchange(other.used_, 0);
    }
    return *this;
}

void OutputFile::write(const std::uint8_t* data, std::size_t count)
{
    if (used_ + count > kBufferSize) {
        flush();
        if (count >= kBufferSize) {
            writeAll(data, count);
            return;
        }
    }
    std::copy(data, data + count, buffer_.get() + used_);
    used_ += count;
}

void OutputFile::flush()
{
    if (used_ == 0) {
        return;
    }
    // The buffer counts as spent whatever happens: after a failed write the job ends, and a
    // second attempt would only report the same error again.
    const std::size_t count = used_;
    used_ = 0;
    writeAll(buffer_.get(), count);
}

void OutputFile::writeAt(std::int64_t offset, const std::uint8_t* data, std::size_t count)
{
    flush();
    writeAll(data, count, offset);
}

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

void OutputFile::close()
{
    if (!fd_) {
        return;
    }
    try {
        flush();
    } catch (...) {
        closeQuietly();
        throw;
    }
    if (const int err = fd_.close(); err != 0) {
        throwFileError("write", path_, err);
    }
}

void OutputFile::closeQuietly() noexcept
{
    if (!fd_) {
        return;
    }
    if (used_ > 0) {
        // Keep every byte the disk still accepts; the error that ended the job is already on
        // its way to the user.
        const std::uint8_t* data = buffer_.get();
        std::size_t count = used_;
        used_ = 0;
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
    fd_.reset();
}

std::string workingFolder()
{
    std::string path(4096, '\0');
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

bool fileExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

} // namespace korvald
