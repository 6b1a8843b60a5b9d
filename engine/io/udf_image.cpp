#include "engine/io/udf_image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <type_traits>
#include <utility>

#include <udfread/blockinput.h>
#include <udfread/udfread.h>

#include "engine/io/disc_image.h"
#include "engine/io/errors.h"
#include "engine/io/plain_files.h"

namespace korvald {

namespace {

constexpr std::int64_t kUdfBlockSize = UDF_BLOCK_SIZE;

bool startsDiscPath(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

bool isDriveColon(const std::string& path, std::size_t colon)
{
#ifdef _WIN32
    const char letter = colon == 1 ? path[0] : '\0';
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
#else
    (void)path;
    (void)colon;
    return false;
#endif
}

// The code point of a three-byte sequence at `at` when it is one, else -1.
long threeByteCode(const std::string& text, std::size_t at)
{
    if (at + 2 >= text.size()) {
        return -1;
    }
    const auto b0 = static_cast<unsigned char>(text[at]);
    const auto b1 = static_cast<unsigned char>(text[at + 1]);
    const auto b2 = static_cast<unsigned char>(text[at + 2]);
    if ((b0 & 0xF0) != 0xE0 || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) {
        return -1;
    }
    return ((b0 & 0x0FL) << 12) | ((b1 & 0x3FL) << 6) | (b2 & 0x3FL);
}

void appendUtf8(std::string& out, unsigned long code)
{
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
}

struct DirCloser {
    void operator()(UDFDIR* dir) const { udfread_closedir(dir); }
};
struct FileCloser {
    void operator()(UDFFILE* file) const { udfread_file_close(file); }
};
using DirPtr = std::unique_ptr<UDFDIR, DirCloser>;
using FilePtr = std::unique_ptr<UDFFILE, FileCloser>;

// Whether the volume recognition sequence (from sector 16 on) holds the descriptor "NSR02" or
// "NSR03" that marks a UDF volume (ECMA-167 2/9.1: type 0, the identifier, version 1).
bool hasUdfRecognition(SourceFile& image)
{
    constexpr std::int64_t kFirstSector = 16;
    constexpr std::int64_t kLastSector = 32;
    std::uint8_t descriptor[7];
    for (std::int64_t sector = kFirstSector; sector < kLastSector; ++sector) {
        const std::int64_t offset = sector * kUdfBlockSize;
        if (offset + static_cast<std::int64_t>(sizeof descriptor) > image.size() ||
            image.readAt(offset, descriptor, sizeof descriptor) != sizeof descriptor) {
            return false;
        }
        if (std::memcmp(descriptor + 1, "NSR02", 5) == 0 ||
            std::memcmp(descriptor + 1, "NSR03", 5) == 0) {
            return true;
        }
        // An empty identifier ends the sequence.
        if (descriptor[1] == 0) {
            return false;
        }
    }
    return false;
}

} // namespace

std::optional<ImagePath> imagePathOf(const std::string& path)
{
    if (plainPathExists(path)) {
        return std::nullopt;
    }
    for (std::size_t colon = path.find(':'); colon != std::string::npos;
         colon = path.find(':', colon + 1)) {
        if (colon == 0 || colon + 1 >= path.size() || !startsDiscPath(path[colon + 1]) ||
            isDriveColon(path, colon)) {
            continue;
        }
        std::string image = path.substr(0, colon);
        if (isPlainRegularFile(image)) {
            return ImagePath{std::move(image), path.substr(colon + 1)};
        }
    }
    return std::nullopt;
}

std::string imageForm(const std::string& image, const std::string& inside)
{
    return image + ":" + (inside.empty() || !startsDiscPath(inside[0]) ? "/" : "") + inside;
}

std::string utf8FromMutf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) == 0xC0 && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) == 0x80) {
            out += '\0';
            i += 2;
            continue;
        }
        const long high = threeByteCode(text, i);
        if (high >= 0xD800 && high <= 0xDBFF) {
            const long low = threeByteCode(text, i + 3);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000UL + ((static_cast<unsigned long>(high) - 0xD800) << 10) +
                                    (static_cast<unsigned long>(low) - 0xDC00));
                i += 6;
                continue;
            }
        }
        out += text[i];
        ++i;
    }
    return out;
}

// libudfread's view of the image: a block input over a SourceFile. It keeps the first error of
// the file in the call under way, which is the one worth reporting when the library gives up.
struct UdfImage::Input {
    // What the library is handed: its calls, and the way back to this object.
    struct Bridge {
        udfread_block_input calls;
        Input* owner;
    };

    Bridge bridge{};
    SourceFile file;
    std::optional<Error> firstError;
    udfread* udf = nullptr;

    explicit Input(const std::string& image) : file(image)
    {
        bridge.calls.read = &Input::readBlocks;
        bridge.calls.size = &Input::sizeInBlocks;
        bridge.owner = this;
    }

    ~Input()
    {
        if (udf != nullptr) {
            udfread_close(udf);
        }
    }

    static Input& of(udfread_block_input* input)
    {
        // `calls` starts the standard-layout Bridge: the library hands back its address.
        return *reinterpret_cast<Bridge*>(input)->owner;
    }

    static int readBlocks(udfread_block_input* input, std::uint32_t lba, void* buffer,
                          std::uint32_t blocks, int /*flags*/)
    {
        Input& self = of(input);
        const std::int64_t offset = static_cast<std::int64_t>(lba) * kUdfBlockSize;
        const std::int64_t wanted = std::min<std::int64_t>(
            static_cast<std::int64_t>(blocks) * kUdfBlockSize,
            std::max<std::int64_t>(0, self.file.size() - offset));
        const std::int64_t whole = wanted - wanted % kUdfBlockSize;
        if (whole <= 0) {
            return 0;
        }
        try {
            auto* out = static_cast<std::uint8_t*>(buffer);
            std::int64_t got = 0;
            while (got < whole) {
                const std::size_t count = self.file.readAt(
                    offset + got, out + got, static_cast<std::size_t>(whole - got));
                if (count == 0) {
                    break;
                }
                got += static_cast<std::int64_t>(count);
            }
            return static_cast<int>(got / kUdfBlockSize);
        } catch (const Error& error) {
            if (!self.firstError) {
                self.firstError = error;
            }
            return -1;
        }
    }

    static std::uint32_t sizeInBlocks(udfread_block_input* input)
    {
        const std::int64_t blocks = of(input).file.size() / kUdfBlockSize;
        return static_cast<std::uint32_t>(
            std::min<std::int64_t>(blocks, std::numeric_limits<std::uint32_t>::max()));
    }
};

UdfImage::UdfImage(const std::string& image) : image_(image), input_(std::make_unique<Input>(image))
{
    static_assert(std::is_standard_layout_v<Input::Bridge>);
    input_->udf = udfread_init();
    if (input_->udf == nullptr) {
        throw Error("Cannot read disc image \"" + image + "\": out of memory");
    }
    // A file that does not start as UDF is told so here, before the library prints its own
    // complaints on stderr.
    if (!hasUdfRecognition(input_->file)) {
        throw Error("Cannot read disc image \"" + image + "\": it is not a UDF disc image");
    }
    // The library closes the input it was given; ours lives on in input_, so it has no close.
    if (udfread_open_input(input_->udf, &input_->bridge.calls) < 0) {
        if (input_->firstError) {
            throw *input_->firstError;
        }
        throw Error("Cannot read disc image \"" + image +
                    "\": it holds no UDF file system that can be read");
    }
}

UdfImage::~UdfImage() = default;

const FileIdentity& UdfImage::identity() const
{
    return input_->file.identity();
}

std::string UdfImage::volumeId() const
{
    const char* id = udfread_get_volume_id(input_->udf);
    return id == nullptr ? std::string() : utf8FromMutf8(id);
}

std::vector<DiscEntry> UdfImage::list(const std::string& inside) const
{
    const std::string shown = imageForm(image_, inside);
    input_->firstError.reset();
    const DirPtr dir(udfread_opendir(input_->udf, inside.c_str()));
    if (!dir) {
        if (input_->firstError) {
            throw *input_->firstError;
        }
        FilePtr file(udfread_file_open(input_->udf, inside.c_str()));
        throw Error("Cannot read folder \"" + shown +
                    "\": " + systemMessage(file ? ENOTDIR : ENOENT));
    }
    std::vector<DiscEntry> entries;
    struct udfread_dirent entry {};
    while (udfread_readdir(dir.get(), &entry) != nullptr) {
        const std::string name = entry.d_name;
        if (name == "." || name == "..") {
            continue;
        }
        DiscEntry out;
        out.name = utf8FromMutf8(name);
        out.folder = entry.d_type == UDF_DT_DIR;
        if (!out.folder) {
            const FilePtr file(udfread_file_openat(dir.get(), name.c_str()));
            const std::int64_t size = file ? udfread_file_size(file.get()) : -1;
            if (size < 0) {
                throw Error("Cannot read folder \"" + shown + "\": the entry of \"" + out.name +
                            "\" is damaged");
            }
            out.size = size;
        }
        entries.push_back(std::move(out));
    }
    if (input_->firstError) {
        throw *input_->firstError;
    }
    return entries;
}

struct UdfImage::File::Handle {
    FilePtr file;
};

std::unique_ptr<UdfImage::File> UdfImage::open(const std::string& inside, const std::string& shown)
{
    input_->firstError.reset();
    FilePtr file(udfread_file_open(input_->udf, inside.c_str()));
    if (!file) {
        if (input_->firstError) {
            throw *input_->firstError;
        }
        const DirPtr dir(udfread_opendir(input_->udf, inside.c_str()));
        throwFileError("open", shown, dir ? EISDIR : ENOENT);
    }
    const std::int64_t size = udfread_file_size(file.get());
    if (size < 0) {
        throw Error("Cannot open file \"" + shown + "\": its entry in the disc image is damaged");
    }
    // A truncated image loses its last blocks, and with them the end of the files written last:
    // that is found here, before anything is read. Blocks the file leaves unwritten read as 0;
    // a file of one block may live inside its entry, where it has no block of its own.
    if (size > kUdfBlockSize) {
        const auto lastBlock = static_cast<std::uint32_t>((size - 1) / kUdfBlockSize);
        const std::uint32_t lba = udfread_file_lba(file.get(), lastBlock);
        if (static_cast<std::int64_t>(lba) * kUdfBlockSize >= input_->file.size()) {
            throw Error("Cannot open file \"" + shown +
                        "\": it ends beyond the end of the disc image (truncated or damaged)");
        }
    }
    auto handle = std::make_unique<File::Handle>();
    handle->file = std::move(file);
    std::unique_ptr<File> opened(new File(*this, std::move(handle), shown));
    opened->size_ = size;
    return opened;
}

UdfImage::File::File(UdfImage& image, std::unique_ptr<Handle> handle, std::string shown)
    : image_(image), handle_(std::move(handle)), shown_(std::move(shown))
{}

UdfImage::File::~File() = default;

std::size_t UdfImage::File::read(std::uint8_t* buffer, std::size_t capacity)
{
    // The library counts in ssize_t; a count it reads as negative would be refused.
    capacity = std::min<std::size_t>(capacity, std::numeric_limits<std::int32_t>::max());
    image_.input_->firstError.reset();
    const auto got = udfread_file_read(handle_->file.get(), buffer, capacity);
    if (got < 0) {
        if (image_.input_->firstError) {
            throw *image_.input_->firstError;
        }
        throw Error("Cannot read file \"" + shown_ +
                    "\": its blocks lie outside the disc image (truncated or damaged)");
    }
    return static_cast<std::size_t>(got);
}

ImageSource::ImageSource(const ImagePath& where, const std::string& shown)
    : image_(where.image), file_(image_.open(where.inside, shown))
{}

ImageSource::~ImageSource() = default;

// The disc behind an image file. Its calls are serialised, so that one Disc may be asked from
// several threads although libudfread promises nothing about threads.
class DiscImage final : public Disc {
public:
    explicit DiscImage(const std::string& location) : image_(location) {}

    std::string label() const override
    {
        const std::lock_guard lock(mutex_);
        std::string id = image_.volumeId();
        // A name holding NUL could not become part of a file name.
        std::replace(id.begin(), id.end(), '\0', '_');
        return id;
    }

    std::vector<DiscEntry> list(const std::string& path) const override
    {
        const std::lock_guard lock(mutex_);
        return image_.list(path);
    }

    std::string sourcePath(const std::string& path) const override
    {
        return imageForm(image_.image(), path);
    }

private:
    mutable std::mutex mutex_;
    UdfImage image_;
};

std::unique_ptr<Disc> openDiscImage(const std::string& location)
{
    return std::make_unique<DiscImage>(location);
}

} // namespace korvald
