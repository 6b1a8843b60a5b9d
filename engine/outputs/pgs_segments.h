#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvald {

// Blu-ray presentation graphics (PGS) as a .sup file holds them: segments back to back, each
// with a 13-byte header: "PG", PTS (BE32, 90 kHz), DTS (BE32, written 0), type, payload size
// (BE16). A display set is a PCS, then WDS, PDS and ODS as needed, ended by an END segment.
constexpr std::size_t kPgsHeaderSize = 13;
constexpr std::size_t kPgsPtsOffset = 2;        // in the header
constexpr std::size_t kPgsSizeOffset = 11;      // in the header
constexpr std::size_t kPgsFrameRateOffset = 17; // header + video width and height
constexpr std::uint8_t kPgsPalette = 0x14;
constexpr std::uint8_t kPgsObject = 0x15;
constexpr std::uint8_t kPgsComposition = 0x16;
constexpr std::uint8_t kPgsWindow = 0x17;
constexpr std::uint8_t kPgsEnd = 0x80;

// PCS frame-rate codes.
constexpr std::uint8_t kPgsRate23976 = 0x10;
constexpr std::uint8_t kPgsRate24 = 0x20;
constexpr std::uint8_t kPgsRate25 = 0x30;
constexpr std::uint8_t kPgsRate2997 = 0x40;
constexpr std::uint8_t kPgsRate50 = 0x60;
constexpr std::uint8_t kPgsRate5994 = 0x70;

constexpr std::uint16_t kPgsFrameWidth = 1920;
constexpr std::uint16_t kPgsFrameHeight = 1080;
// The longest run one RLE code holds (14 bits).
constexpr int kPgsLongestRun = 16383;

// PCS composition states.
constexpr std::uint8_t kPgsNormal = 0x00;
constexpr std::uint8_t kPgsEpochStart = 0x80;

struct PgsRect {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    bool operator==(const PgsRect&) const = default;
};

// One palette entry; alpha 00 is transparent, FF opaque.
struct PgsPaletteEntry {
    std::uint8_t index = 0;
    std::uint8_t y = 0x10;
    std::uint8_t cr = 0x80;
    std::uint8_t cb = 0x80;
    std::uint8_t alpha = 0;

    bool operator==(const PgsPaletteEntry&) const = default;
};

// The PCS fields this writer varies. Object and window are id 0, the palette is id 0; without
// `object` the composition shows nothing (a clearing set).
struct PgsComposition {
    std::uint8_t frameRate = kPgsRate23976;
    std::uint16_t number = 0;
    std::uint8_t state = kPgsNormal;
    bool paletteUpdate = false;
    bool forced = false;
    const PgsRect* object = nullptr; // where the object sits on the 1920x1080 plane
};

// Run-length code of `width` x `height` palette indices, line by line, every line ended by
// `00 00`: CC for one pixel of colour CC (not 0); `00 0L` / `00 4L LL` for L pixels of colour 0;
// `00 8L CC` / `00 CL LL CC` for L pixels of colour CC (L below 64 / up to 16383; runs of
// colour CC shorter than 3 are written as single pixels).
std::vector<std::uint8_t> pgsRle(std::span<const std::uint8_t> pixels, int width, int height);

// Each of these appends one or more whole segments to `out`.
void appendComposition(std::vector<std::uint8_t>& out, std::uint32_t pts,
                       const PgsComposition& composition);
void appendWindow(std::vector<std::uint8_t>& out, std::uint32_t pts, const PgsRect& window);
void appendPalette(std::vector<std::uint8_t>& out, std::uint32_t pts, std::uint8_t version,
                   std::span<const PgsPaletteEntry> entries);
// The object in as many ODS as its code needs: the first holds the data length (code + 4),
// width and height and at most 0xFFE4 code bytes, the later ones at most 0xFFEB; the sequence
// flag marks the first (80) and the last (40) fragment.
void appendObject(std::vector<std::uint8_t>& out, std::uint32_t pts, std::uint16_t width,
                  std::uint16_t height, std::span<const std::uint8_t> rle);
void appendEnd(std::vector<std::uint8_t>& out, std::uint32_t pts);

} // namespace korvald
