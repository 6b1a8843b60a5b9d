#include "engine/io/files.h"

#include <algorithm>
#include <utility>

#include "engine/io/errors.h"
#include "engine/io/plain_files.h"
#include "engine/io/udf_image.h"

// What every platform shares: the read-ahead of sources and the buffer of outputs. The calls
// to the system are in files_posix.cpp and files_windows.cpp.

namespace korvald {

SourceFile::SourceFile(const std::string& path) : path_(path)
{
    if (const std::optional<ImagePath> where = imagePathOf(path)) {
        image_ = std::make_unique<ImageSource>(*where, path);
        identity_ = image_->identity();
        size_ = image_->size();
        return;
    }
    openPlainFile();
}

SourceFile::~SourceFile() = default;

std::size_t SourceFile::readSome(std::uint8_t* buffer, std::size_t capacity)
{
    return image_ ? image_->read(buffer, capacity) : readFromFile(buffer, capacity);
}

bool fileExists(const std::string& path)
{
    if (plainFileExists(path)) {
        return true;
    }
    const std::optional<ImagePath> where = imagePathOf(path);
    if (!where) {
        return false;
    }
    try {
        UdfImage image(where->image);
        image.open(where->inside, path);
        return true;
    } catch (const Error&) {
        // Whatever keeps the file from opening makes it absent here; opening it says why.
        return false;
    }
}

std::optional<FileIdentity> fileIdentity(const std::string& path)
{
    if (std::optional<FileIdentity> identity = plainFileIdentity(path)) {
        return identity;
    }
    const std::optional<ImagePath> where = imagePathOf(path);
    return where ? plainFileIdentity(where->image) : std::nullopt;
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
    const std::size_t got = readSome(buffer, capacity);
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
            // Nothing past the size taken at open is read: a smaller file needs less room.
            aheadCapacity_ = static_cast<std::size_t>(
                std::min<std::int64_t>(size_, static_cast<std::int64_t>(kReadAheadSize)));
            ahead_.reset(new std::uint8_t[aheadCapacity_]);
        }
        // Left-overs move to the front, so a block never straddles the end of the buffer.
        std::copy(ahead_.get() + aheadStart_, ahead_.get() + aheadEnd_, ahead_.get());
        aheadEnd_ -= aheadStart_;
        aheadStart_ = 0;
        std::int64_t fileLeft = size_ - position_ - static_cast<std::int64_t>(aheadEnd_);
        while (aheadEnd_ < blockSize && fileLeft > 0) {
            const std::size_t want =
                std::min(aheadCapacity_ - aheadEnd_, static_cast<std::size_t>(fileLeft));
            const std::size_t got = readSome(ahead_.get() + aheadEnd_, want);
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

void SourceFile::throwUnexpectedEnd() const
{
    throw Error("Cannot read file \"" + path_ + "\": unexpected end of file");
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
    if (used_ + count > capacity_) {
        std::size_t capacity = capacity_ == 0 ? kFirstBufferSize : capacity_;
        while (capacity < used_ + count) {
            capacity *= 2;
        }
        capacity = std::min(capacity, kBufferSize);
        std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[capacity]);
        std::copy(buffer_.get(), buffer_.get() + used_, grown.get());
        buffer_ = std::move(grown);
        capacity_ = capacity;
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
        throwSystemFileError("write", path_, err);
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
        const std::size_t count = used_;
        used_ = 0;
        writeQuietly(buffer_.get(), count);
    }
    fd_.reset();
}

} // namespace korvald
