/*
 * Wraps POSIX descriptors for sequential reading and buffered writing, and reports failures as
 * exceptions that name the path. SourceFile compares its position with the size taken at opening
 * to notice a file that ends early. OutputFile gathers small writes in a buffer of which the first
 * used_ bytes are pending; close() passes on write errors, while the destructor drops them, so a
 * caller that must know the data was accepted has to call close().
 */
#include "engine/files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/errors.h"

namespace korvald {

SourceFile::SourceFile(const std::string& path) : path_(path)
{
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        throwFileError("open", path, errno);
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        // Saved first because close may overwrite errno. The descriptor is closed by hand here
        // since a constructor that throws gets no destructor call.
        const int err = errno;
        ::close(fd_);
        throwFileError("open", path, err);
    }
    // Pipes and devices are refused too, as read() relies on a meaningful size.
    if (!S_ISREG(info.st_mode)) {
        ::close(fd_);
        throwFileError("open", path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    size_ = info.st_size;
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

SourceFile::~SourceFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::size_t SourceFile::read(std::uint8_t* buffer, std::size_t capacity)
{
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, capacity);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwFileError("read", path_, errno);
        }
        // A zero read is normal at the recorded end or for a zero capacity; before that end it
        // means the file was shortened.
        if (got == 0 && capacity > 0 && position_ < size_) {
            throw Error("Cannot read file \"" + path_ + "\": unexpected end of file");
        }
        position_ += got;
        return static_cast<std::size_t>(got);
    }
}

OutputFile::OutputFile(const std::string& path) : path_(path)
{
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        throwFileError("create", path, errno);
    }
    buffer_.reset(new std::uint8_t[kBufferSize]);
}

OutputFile::~OutputFile()
{
    closeQuietly();
}

void OutputFile::write(const std::uint8_t* data, std::size_t count)
{
    // Flushing first keeps the bytes in order. A block that would fill the buffer by itself is
    // written directly, and a smaller one now fits, so used_ stays within kBufferSize.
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
    // Pending bytes go out first, or a later flush could overwrite the patch. pwrite leaves the
    // file position alone, so sequential writing continues where it was.
    flush();
    while (count > 0) {
        const ssize_t put = ::pwrite(fd_, data, count, static_cast<off_t>(offset));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwFileError("write", path_, errno);
        }
        // Treated as a full disk, since retrying without progress could loop forever.
        if (put == 0) {
            throwFileError("write", path_, ENOSPC);
        }
        data += put;
        offset += put;
        count -= static_cast<std::size_t>(put);
    }
}

void OutputFile::writeAll(const std::uint8_t* data, std::size_t count)
{
    // write may accept just part of the data, so the loop goes on from the first byte not taken.
    while (count > 0) {
        const ssize_t put = ::write(fd_, data, count);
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
    }
}

void OutputFile::close()
{
    // Makes a second close() harmless.
    if (fd_ < 0) {
        return;
    }
    try {
        flush();
    } catch (...) {
        // flush() has already reset used_, so this releases the descriptor without writing the
        // failed data again.
        closeQuietly();
        throw;
    }
    const int fd = fd_;
    // Cleared before closing, so that the destructor cannot close the same number again even if an
    // error is thrown below.
    fd_ = -1;
    // Some file systems report a delayed write error at this point. On Linux the descriptor is
    // gone even after EINTR, so that is not a failure.
    if (::close(fd) != 0 && errno != EINTR) {
        throwFileError("write", path_, errno);
    }
}

void OutputFile::closeQuietly() noexcept
{
    if (fd_ < 0) {
        return;
    }
    if (used_ > 0) {
        // Keep every byte the disk still accepts; the error that ended the job is already on
        // its way to the user.
        const std::uint8_t* data = buffer_.get();
        std::size_t count = used_;
        used_ = 0;
        while (count > 0) {
            const ssize_t put = ::write(fd_, data, count);
            if (put < 0 && errno == EINTR) {
                continue;
            }
            // Errors end the attempt silently, because this runs in the destructor and must not
            // throw.
            if (put <= 0) {
                break;
            }
            data += put;
            count -= static_cast<std::size_t>(put);
        }
    }
    ::close(fd_);
    fd_ = -1;
}

bool fileExists(const std::string& path)
{
    struct stat info {};
    // A path that cannot be examined counts as missing, and so does a directory or a dangling
    // symbolic link, as stat follows links.
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

} // namespace korvald
