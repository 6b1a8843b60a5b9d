#include "engine/outputs/pgs_segments.h"

#include <algorithm>

namespace korvald {

namespace {

constexpr std::size_t kFirstFragmentCode = 0xFFE4;
constexpr std::size_t kLaterFragmentCode = 0xFFEB;
constexpr std::uint8_t kFirstFragment = 0x80;
constexpr std::uint8_t kLastFragment = 0x40;
constexpr std::uint8_t kForcedObject = 0x40;
constexpr std::uint8_t kPaletteOnly = 0x80;
constexpr int kShortRun = 63;

void putBe16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void putBe32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    putBe16(out, value >> 16);
    putBe16(out, value & 0xFFFF);
}

// Writes a header whose size field is filled in by finishSegment(); returns where it starts.
std::size_t startSegment(std::vector<std::uint8_t>& out, std::uint32_t pts, std::uint8_t type)
{
    const std::size_t start = out.size();
    out.push_back('P');
    out.push_back('G');
    putBe32(out, pts);
    putBe32(out, 0); // DTS
    out.push_back(type);
    putBe16(out, 0);
    return start;
}

void finishSegment(std::vector<std::uint8_t>& out, std::size_t start)
{
    const std::size_t size = out.size() - start - kPgsHeaderSize;
    out[start + kPgsSizeOffset] = static_cast<std::uint8_t>(size >> 8);
    out[start + kPgsSizeOffset + 1] = static_cast<std::uint8_t>(size);
}

void putRect(std::vector<std::uint8_t>& out, const PgsRect& rect)
{
    putBe16(out, rect.x);
    putBe16(out, rect.y);
    putBe16(out, rect.width);
    putBe16(out, rect.height);
}

void putRun(std::vector<std::uint8_t>& out, std::uint8_t colour, int length)
{
    if (colour != 0 && length < 3) {
        out.insert(out.end(), static_cast<std::size_t>(length), colour);
        return;
    }
    const std::uint8_t flags = (colour != 0 ? 0x80 : 0x00) | (length > kShortRun ? 0x40 : 0x00);
    out.push_back(0);
    if (length > kShortRun) {
        out.push_back(static_cast<std::uint8_t>(flags | length >> 8));
        out.push_back(static_cast<std::uint8_t>(length));
    } else {
        out.push_back(static_cast<std::uint8_t>(flags | length));
    }
    if (colour != 0) {
        out.push_back(colour);
    }
}

} // namespace

std::vector<std::uint8_t> pgsRle(std::span<const std::uint8_t> pixels, int width, int height)
{
    std::vector<std::uint8_t> out;
    for (int line = 0; line < height; ++line) {
        const std::uint8_t* pixel = pixels.data() + static_cast<std::size_t>(line) * width;
        int x = 0;
        while (x < width) {
            const std::uint8_t colour = pixel[x];
            int length = 1;
            while (x + length < width && pixel[x + length] == colour && length < kPgsLongestRun) {
                ++length;
            }
            putRun(out, colour, length);
            x += length;
        }
        putBe16(out, 0); // end of line
    }
    return out;
}

void appendComposition(std::vector<std::uint8_t>& out, std::uint32_t pts,
                       const PgsComposition& composition)
{
    const std::size_t start = startSegment(out, pts, kPgsComposition);
    putBe16(out, kPgsFrameWidth);
    putBe16(out, kPgsFrameHeight);
    out.push_back(composition.frameRate);
    putBe16(out, composition.number);
    out.push_back(composition.state);
    out.push_back(composition.paletteUpdate ? kPaletteOnly : 0);
    out.push_back(0); // palette id
    out.push_back(composition.object != nullptr ? 1 : 0);
    if (composition.object != nullptr) {
        putBe16(out, 0);    // object id
        out.push_back(0); // window id
        out.push_back(composition.forced ? kForcedObject : 0);
        putBe16(out, composition.object->x);
        putBe16(out, composition.object->y);
    }
    finishSegment(out, start);
}

void appendWindow(std::vector<std::uint8_t>& out, std::uint32_t pts, const PgsRect& window)
{
    const std::size_t start = startSegment(out, pts, kPgsWindow);
    out.push_back(1); // one window
    out.push_back(0); // its id
    putRect(out, window);
    finishSegment(out, start);
}

void appendPalette(std::vector<std::uint8_t>& out, std::uint32_t pts, std::uint8_t version,
                   std::span<const PgsPaletteEntry> entries)
{
    const std::size_t start = startSegment(out, pts, kPgsPalette);
    out.push_back(0); // palette id
    out.push_back(version);
    for (const PgsPaletteEntry& entry : entries) {
        out.insert(out.end(), {entry.index, entry.y, entry.cr, entry.cb, entry.alpha});
    }
    finishSegment(out, start);
}

void appendObject(std::vector<std::uint8_t>& out, std::uint32_t pts, std::uint16_t width,
                  std::uint16_t height, std::span<const std::uint8_t> rle)
{
    std::size_t at = 0;
    bool first = true;
    do {
        const std::size_t room = first ? kFirstFragmentCode : kLaterFragmentCode;
        const std::size_t take = std::min(room, rle.size() - at);
        std::uint8_t sequence = first ? kFirstFragment : 0;
        if (at + take == rle.size()) {
            sequence |= kLastFragment;
        }
        const std::size_t start = startSegment(out, pts, kPgsObject);
        putBe16(out, 0);    // object id
        out.push_back(0); // version
        out.push_back(sequence);
        if (first) {
            const std::size_t length = rle.size() + 4; // with width and height
            out.push_back(static_cast<std::uint8_t>(length >> 16));
            putBe16(out, static_cast<std::uint32_t>(length & 0xFFFF));
            putBe16(out, width);
            putBe16(out, height);
        }
        out.insert(out.end(), rle.begin() + static_cast<std::ptrdiff_t>(at),
                   rle.begin() + static_cast<std::ptrdiff_t>(at + take));
        finishSegment(out, start);
        at += take;
        first = false;
    } while (at < rle.size());
}

void appendEnd(std::vector<std::uint8_t>& out, std::uint32_t pts)
{
    finishSegment(out, startSegment(out, pts, kPgsEnd));
}

} // namespace korvald
