#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/disc.h"
#include "engine/io/files.h"

// Disc images read through libudfread, which reads its blocks from the image through SourceFile:
// the same system calls, UTF-8 paths on Windows and messages as any other input.

namespace korvald {

// A file inside a disc image, named in the image form "<image>:<path on the disc>":
// "disc.iso:/HVDVD_TS/FEATURE_1.EVO". The path on the disc starts at the first ':' followed by
// '/' (on Windows also '\') whose text before it names a regular file; a drive letter's ':'
// ("C:\discs\disc.iso:/HVDVD_TS/FEATURE_1.EVO") never starts it. A path that names a file as
// it stands is that file and never an image form.
struct ImagePath {
    std::string image;  // the image file, as the system opens it
    std::string inside; // from the disc's root, "/HVDVD_TS/FEATURE_1.EVO"
};

// `path` read as the image form; none when it is a plain path.
std::optional<ImagePath> imagePathOf(const std::string& path);

// The image form of `inside` (a path from the disc's root) in the image file `image`.
std::string imageForm(const std::string& image, const std::string& inside);

// libudfread's names and volume identifier are MUTF-8: NUL is written C0 80, and a character
// beyond U+FFFF as two UTF-16 halves of three bytes each. This gives the same text in UTF-8;
// bytes that are no such sequence stay as they are.
std::string utf8FromMutf8(const std::string& text);

// One disc image opened through libudfread. One object serves one thread at a time: the
// library promises nothing about threads, so each reader opens its own.
class UdfImage {
public:
    // Throws Error: the image's own open and read errors as for any file, or
    // "Cannot read disc image "<image>": it holds no UDF file system that can be read" when
    // libudfread finds no volume it can read (not UDF, truncated, damaged descriptors).
    explicit UdfImage(const std::string& image);
    ~UdfImage();
    UdfImage(const UdfImage&) = delete;
    UdfImage& operator=(const UdfImage&) = delete;

    const std::string& image() const { return image_; }
    const FileIdentity& identity() const;
    // The volume identifier in UTF-8; empty when the image has none.
    std::string volumeId() const;
    // The entries of the folder `inside`, in the order the disc lists them. Throws Error
    // "Cannot read folder "<image form>": <reason>" when it is missing or cannot be read.
    std::vector<DiscEntry> list(const std::string& inside) const;

    class File;
    // Opens the regular file `inside`, found exactly as spelled (the disc's names have case).
    // Throws Error "Cannot open file "<shown>": <reason>": No such file or directory, Is a
    // directory.
    std::unique_ptr<File> open(const std::string& inside, const std::string& shown);

private:
    struct Input;
    std::string image_;
    std::unique_ptr<Input> input_;
};

// A regular file inside an image, read from its start to its end.
class UdfImage::File {
public:
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    std::int64_t size() const { return size_; }
    // Reads up to `capacity` bytes at the current position: whole runs of 2048-byte blocks go
    // from the image straight into `buffer`. Returns 0 at the end; throws Error "Cannot read
    // file "<shown>": <reason>" when the image fails or its descriptors lead nowhere.
    std::size_t read(std::uint8_t* buffer, std::size_t capacity);

private:
    friend class UdfImage;
    struct Handle;
    File(UdfImage& image, std::unique_ptr<Handle> handle, std::string shown);

    UdfImage& image_;
    std::unique_ptr<Handle> handle_;
    std::string shown_;
    std::int64_t size_ = 0;
};

// What SourceFile reads when its path is an image form: the image, opened for this source
// alone, and the file in it.
class ImageSource {
public:
    ImageSource(const ImagePath& where, const std::string& shown);
    ~ImageSource();

    const FileIdentity& identity() const { return image_.identity(); }
    std::int64_t size() const { return file_->size(); }
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) { return file_->read(buffer, capacity); }

private:
    UdfImage image_;
    std::unique_ptr<UdfImage::File> file_;
};

} // namespace korvald
