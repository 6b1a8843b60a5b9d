// The disc image reader (libudfread fed by Korvald's own block reader) over any image. Besides
// the sanitizers' findings it stops on:
//  - a file whose bytes read in one piece differ from the same bytes read in small pieces,
//  - a read that gives more bytes than the size the file was opened with.
//
// The input is a sparse image written as records, so that the descriptors at sectors 16, 256
// and beyond fit in a small input: each record is a sector number (16 bits, little-endian), a
// length (16 bits, little-endian, at most 2048) and that many bytes, written at the start of
// the sector; everything else of the image is 0. The image ends after its highest sector, and
// at least at sector 512 (so that a volume's last anchor may lie anywhere).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

#include "engine/io/disc.h"
#include "engine/io/errors.h"
#include "engine/io/files.h"
#include "engine/io/udf_image.h"

namespace {

using namespace korvald;

constexpr std::size_t kSector = 2048;
constexpr std::size_t kLeastSectors = 512;
// What one run reads of each file and of the disc at most: the image is small, but a damaged
// entry may claim any size.
constexpr std::int64_t kMostBytes = 1 << 20;
constexpr int kMostEntries = 64;
constexpr int kDeepest = 4;

std::vector<std::uint8_t> imageOf(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> image(kLeastSectors * kSector);
    std::size_t at = 0;
    while (at + 4 <= size) {
        const std::size_t sector = data[at] | (data[at + 1] << 8);
        const std::size_t length = std::min<std::size_t>(data[at + 2] | (data[at + 3] << 8), kSector);
        at += 4;
        const std::size_t count = std::min(length, size - at);
        if (image.size() < (sector + 1) * kSector) {
            image.resize((sector + 1) * kSector);
        }
        std::copy(data + at, data + at + count, image.begin() + static_cast<std::ptrdiff_t>(sector * kSector));
        at += count;
    }
    return image;
}

std::string writeImage(const std::vector<std::uint8_t>& image)
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/korvald-fuzz-udf-" +
               std::to_string(::getpid()) + ".img";
    }();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(image.data(), 1, image.size(), file) != image.size() ||
        std::fclose(file) != 0) {
        std::abort();
    }
    return path;
}

std::vector<std::uint8_t> readInPieces(SourceFile& source, std::size_t piece)
{
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> buffer(piece);
    while (source.position() < source.size() && source.position() < kMostBytes) {
        const std::size_t got = source.read(buffer.data(), buffer.size());
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
    return bytes;
}

void readFile(const std::string& shown)
{
    std::vector<std::uint8_t> whole;
    std::int64_t size = 0;
    try {
        SourceFile source(shown);
        size = source.size();
        while (source.position() < source.size() && source.position() < kMostBytes) {
            const auto block = source.nextBlock(64 * 1024);
            whole.insert(whole.end(), block.begin(), block.end());
        }
    } catch (const Error&) {
        return;
    }
    if (static_cast<std::int64_t>(whole.size()) > size) {
        std::abort();
    }
    try {
        SourceFile again(shown);
        if (readInPieces(again, 777) != whole) {
            std::abort();
        }
    } catch (const Error&) {
        // The first read stopped at kMostBytes or got as far; a damaged file may fail later.
    }
}

void walk(const Disc& disc, const std::string& folder, int depth, int& entries)
{
    std::vector<DiscEntry> listed;
    try {
        listed = disc.list(folder);
    } catch (const Error&) {
        return;
    }
    for (const DiscEntry& entry : listed) {
        if (++entries > kMostEntries) {
            return;
        }
        const std::string path = (folder == "/" ? "" : folder) + "/" + entry.name;
        if (entry.folder) {
            if (depth < kDeepest) {
                walk(disc, path, depth + 1, entries);
            }
        } else {
            readFile(disc.sourcePath(path));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string image = writeImage(imageOf(data, size));
    try {
        const std::unique_ptr<Disc> disc = openDisc(image);
        (void)disc->label();
        int entries = 0;
        walk(*disc, "/", 0, entries);
        findOnDisc(*disc, "/hvdvd_ts/feature_1.evo");
    } catch (const Error&) {
        // Refused images are the common case.
    }
    return 0;
}
