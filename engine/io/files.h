#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/io/file_descriptor.h"

namespace korvald {

// Which file a name leads to: two names of one file have the same identity.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileIdentity&) const = default;
};

class ImageSource;

// The file `path` leads to (links followed), or none when it cannot be looked at. A file inside
// a disc image ("disc.iso:/HVDVD_TS/FEATURE_1.EVO") is the image file.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// A source opened for reading. Only a regular file opens: a folder gives "Is a directory", any
// other kind of file (a FIFO, a device) "<path> is not a regular file"; opening never blocks.
// The size is taken once, at open, and serves every later question about it.
// A path in the image form "<image>:<path on the disc>" (see udf_image.h) opens that file of the
// disc image and reads it as a file is read: the same blocks, read-ahead and messages.
class SourceFile {
public:
    // nextBlock() reads the file this many bytes at a time: one read per 16 blocks of 64 KiB.
    static constexpr std::size_t kReadAheadSize = 1024 * 1024;

    explicit SourceFile(const std::string& path);
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    const std::string& path() const { return path_; }
    const FileIdentity& identity() const { return identity_; }
    std::int64_t size() const { return size_; }
    std::int64_t position() const { return position_; }
    // True for a file inside a disc image, whose identity() is that of the image.
    bool inImage() const { return image_ != nullptr; }

    // Reads up to `capacity` bytes at the current position and returns how many arrived.
    // A read that returns nothing before the end of the file is an error ("unexpected end of
    // file"), so a caller looping on position() < size() can never spin.
    std::size_t read(std::uint8_t* buffer, std::size_t capacity);

    // The next `blockSize` bytes (at most kReadAheadSize) at position(), or fewer at the end of
    // the size taken at open, from a buffer that is filled ahead of position() by large reads;
    // position() counts only the bytes handed out, so blocks start where read() would have put
    // them. The bytes stay valid until the next call to nextBlock() or read(). A file that
    // ends early gives its last bytes as a short block, then "unexpected end of file".
    std::span<const std::uint8_t> nextBlock(std::size_t blockSize);

    // Reads up to `capacity` bytes at `offset` of a plain file and returns how many arrived (0
    // only at its end), for a reader that takes the file in blocks at any place (a disc image).
    // Use it instead of read() and nextBlock(), not besides them: position() is left alone.
    std::size_t readAt(std::int64_t offset, std::uint8_t* buffer, std::size_t capacity);

private:
    void openPlainFile();
    std::size_t readSome(std::uint8_t* buffer, std::size_t capacity);
    std::size_t readFromFile(std::uint8_t* buffer, std::size_t capacity);
    [[noreturn]] void throwUnexpectedEnd() const;

    std::string path_;
    FileDescriptor fd_;
    FileIdentity identity_;
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;
    // Bytes read from the file but not handed out yet: [aheadStart_, aheadEnd_) of ahead_, which
    // holds aheadCapacity_ bytes: kReadAheadSize, or the whole file when it is smaller.
    std::unique_ptr<std::uint8_t[]> ahead_;
    std::size_t aheadCapacity_ = 0;
    std::size_t aheadStart_ = 0;
    std::size_t aheadEnd_ = 0;
    std::unique_ptr<ImageSource> image_;
};

// A file open for writing. Writes are buffered; a failed or short write raises an Error naming
// the file at the flush that meets it (a full disk and a file-size limit alike). close() flushes
// and may throw; the destructor closes without throwing.
class OutputFile {
public:
    // What is written goes to the file in runs of up to this size.
    static constexpr std::size_t kBufferSize = 512 * 1024;
    // The buffer starts at this size when the first bytes come and doubles as it fills, so that
    // an output that gets little (a subtitle stream, a short file) holds little memory.
    static constexpr std::size_t kFirstBufferSize = 64 * 1024;

    // Creates `path` for writing; an existing file of that name is replaced and starts empty.
    // Outputs of a job are made by OutputFolder::create instead, which never replaces anything.
    explicit OutputFile(const std::string& path);
    // Takes over `fd`, a file open for writing, known to the user as `path`.
    OutputFile(FileDescriptor fd, std::string path);
    ~OutputFile();
    OutputFile(OutputFile&&) noexcept = default;
    OutputFile& operator=(OutputFile&&) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& path() const { return path_; }
    bool isOpen() const { return fd_.isOpen(); }

    void write(const std::uint8_t* data, std::size_t count);
    // Flushes, then overwrites `count` bytes at `offset` (a header whose sizes are known only at
    // the end); later writes still append. Fails like write().
    void writeAt(std::int64_t offset, const std::uint8_t* data, std::size_t count);
    void flush();
    void close();
    // For clean-up after an error: closes, keeps what the disk accepted, never throws.
    void closeQuietly() noexcept;

private:
    // Writes everything or throws: at the end of the file, or at `offset` when it is not negative.
    void writeAll(const std::uint8_t* data, std::size_t count, std::int64_t offset = -1);
    // Writes at the end of the file what the disk still takes, stopping at the first failure.
    void writeQuietly(const std::uint8_t* data, std::size_t count) noexcept;

    std::string path_;
    FileDescriptor fd_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

// True when `path` names something other than a folder; a file inside a disc image counts.
bool fileExists(const std::string& path);

// The working folder, with a separator at its end.
std::string workingFolder();

// `path` from the root: a relative path follows the working folder (on Windows the working
// folder of its drive, for "D:FEATURE_1.EVO"), and "." folders are left out. POSIX keeps "..",
// which after a symbolic link leads elsewhere than the text before it.
std::string absolutePath(const std::string& path);

// `path` with its file name spelled as its folder lists it. Windows opens a name in any case:
// "feature_1.evo" gives "FEATURE_1.EVO" when that is the file there. `path` itself when no file
// of that name is there, and always on POSIX, where names in other cases are other files.
std::string nameOnDisk(const std::string& path);

// Makes `path` a folder unless it is one already (a folder left by an earlier run is used
// again). Throws korvald::Error "Cannot create folder "<path>": <reason>", the reason "a file
// has that name" when something else has the name.
void makeFolder(const std::string& path);

// Removes the folder `path` when it is empty. None when it is gone; else why it stays: "it
// holds other files", or the system's reason.
std::optional<std::string> removeEmptyFolder(const std::string& path);

// A new folder that only this user can enter, under the system's folder for temporary files,
// removed with everything in it when the object goes.
class TemporaryFolder {
public:
    // Throws korvald::Error "Cannot create folder ..." when no folder can be made.
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }
    // The path of `name` in the folder.
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

} // namespace korvald
