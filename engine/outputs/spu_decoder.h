#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvald {

// The 8-bit HD DVD subpicture unit, decoded. The unit starts with a 10-byte header: `00 00`
// (a non-zero word is the 2-bit DVD form), the unit size (BE32) and the offset of the first
// control sequence (BE32). Each control sequence (DCSQ) holds its start time STM (BE16, in units
// of 1024 ticks of 90 kHz after the unit's PTS), the offset of the next sequence (BE32; the last
// one points to itself) and commands up to `FF`:
//   00 forced start, 01 start, 02 stop (no operand)
//   83 colours: 256 x (Y, Cr, Cb), indexed by pixel value
//   84 contrasts: 256 bytes, 00 opaque ... FF fully transparent
//   85 display area: xs, xe (12 bits each), then ys, ye
//   86 pixel data offsets of the top and the bottom field (BE32 each, from the unit's start)
//   87 colour/contrast change inside the area, with a 2-byte size whose reach is unknown
constexpr std::uint64_t kStmTicks = 1024;

struct SpuColour {
    std::uint8_t y = 0x10;
    std::uint8_t cr = 0x80;
    std::uint8_t cb = 0x80;

    bool operator==(const SpuColour&) const = default;
};

// The tables of commands 83 and 84; a unit that sets neither takes the stream's previous ones.
struct SpuTables {
    std::array<SpuColour, 256> colours{};
    std::array<std::uint8_t, 256> contrasts{};

    bool operator==(const SpuTables&) const = default;
};

constexpr std::uint8_t kSpuTransparent = 0xFF; // a contrast byte that hides its pixel value

// The frame every picture of an HD DVD lies in; a display area reaching past it is refused
// before any pixel is decoded, so the work a unit costs is bounded by the frame.
constexpr int kSpuFrameWidth = 1920;
constexpr int kSpuFrameHeight = 1080;

// The display area of command 85, inclusive on both ends.
struct SpuArea {
    std::uint16_t xs = 0;
    std::uint16_t xe = 0;
    std::uint16_t ys = 0;
    std::uint16_t ye = 0;

    int width() const { return xe - xs + 1; }
    int height() const { return ye - ys + 1; }
    bool operator==(const SpuArea&) const = default;
};

// A control sequence while the unit is shown that sets colours or contrasts again: a fade.
struct SpuTableChange {
    std::uint16_t stm = 0;
    SpuTables tables;
};

// Why a unit gives no picture.
enum class SpuFault {
    None,
    TwoBit,              // the DVD form: no palette to convert it with
    NeverShown,          // no sequence starts the display
    ControlTableOutside, // the first control sequence lies outside the unit
    NoArea,              // shown without a display area (85)
    BadArea,             // an end before its start
    AreaOutsideFrame,    // the area reaches past the 1920x1080 frame
    NoFieldOffsets,      // shown without pixel data offsets (86)
    NoTables,            // shown without colours or contrasts, and none to inherit
    PixelDataOutside,    // a field starts outside the unit or its lines run past the end
};

// Plain words for the log: "the control table lies outside the unit".
std::string faultText(SpuFault fault);

struct DecodedSpu {
    SpuFault fault = SpuFault::None;
    // The first sequence with 01 or 00; the first later one with 02.
    std::optional<std::uint16_t> startStm;
    std::optional<std::uint16_t> stopStm;
    bool forced = false; // the display started with 00
    // What was in force at the start (only meaningful without a fault).
    SpuArea area;
    SpuTables tables;
    bool tablesInherited = false; // colours or contrasts came from `inherited`
    // area.width() x area.height() pixel values, line by line (only without a fault).
    std::vector<std::uint8_t> pixels;
    // Sequences after the start and before the stop that set 83 or 84.
    std::vector<SpuTableChange> changes;
    // A later sequence while shown moves the area or the pixel data; the start's picture stays.
    bool pictureChanged = false;
    // The first 87 or unknown opcode met; the rest of its sequence was skipped.
    std::optional<std::uint8_t> skippedCommand;
    // Colours and contrasts after the last sequence, for a next unit that sets none.
    std::optional<SpuTables> finalTables;
};

// Decodes one whole unit. `inherited` (may be null) stands in for colours or contrasts that the
// unit does not set before its display starts. Never reads outside `unit`, whatever its bytes
// say: a chain that points backwards or outside ends there, a command whose operand does not
// fit ends its sequence, and a field whose lines run past the end is a fault.
DecodedSpu decodeSpu(std::span<const std::uint8_t> unit, const SpuTables* inherited = nullptr);

// Decodes `lines` lines of `width` pixel values of 8-bit run-length code from byte `offset` of
// `data` on, each line starting on a byte boundary, into `out`, `out + stride` and so on. False
// when the code runs past the end of `data`. A run longer than the rest of its line is cut at the
// line's end.
bool decodeSpuLines(std::span<const std::uint8_t> data, std::size_t offset, int width, int lines,
                    std::uint8_t* out, std::size_t stride);

} // namespace korvald
