#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "tests/support/stream_builder.h"

namespace korvald::test {

// The unit of the SUP worked example: 0x1452 (5202) bytes in the 8-bit form, control table at
// 0x12F0 (a start and a stop sequence), pixel data counting up.
Bytes workedUnit();

// A unit as an HD-DVD SUP file holds it: "SP", the PTS as 64-bit little-endian, the unit.
Bytes framed(std::uint64_t pts, const Bytes& unit);

// 8-bit run-length code of one line of pixel values, padded to a byte: each run in its shortest
// form (1 pixel; 2-9; 10-136, longer runs split), except that a last run of two or more pixels
// is written as "the rest of the line", as the worked example's lines are.
Bytes spuLine(const std::vector<std::uint8_t>& pixels);

// Both fields of a picture `width` pixels wide: the top field (lines 0, 2 ...), then the bottom
// field (lines 1, 3 ...), which starts at `bottom` within `bytes`.
struct SpuFields {
    Bytes bytes;
    std::size_t bottom = 0;
};
SpuFields spuFields(const std::vector<std::uint8_t>& pixels, int width);

// One control sequence: its STM and its commands; `FF` is added.
struct Dcsq {
    std::uint16_t stm = 0;
    Bytes commands;
};
// An 8-bit unit: the header, `pixelData` at offset 10, then the sequences, each pointing to the
// next and the last to itself.
Bytes hdUnit(const Bytes& pixelData, const std::vector<Dcsq>& sequences);

// Commands with their operands. Values not named take `others`.
Bytes setColours(const std::map<int, std::array<std::uint8_t, 3>>& colours,
                 std::array<std::uint8_t, 3> others = {0x10, 0x80, 0x80});
Bytes setContrasts(const std::map<int, std::uint8_t>& contrasts, std::uint8_t others = 0xFF);
Bytes setArea(int xs, int xe, int ys, int ye);
Bytes setFields(std::uint32_t top, std::uint32_t bottom);

// The unit of the PGS worked example (1078 bytes): a 16x2 area at (800, 900), top line
// `81 F8 E0 46 20 00`, bottom line `92 88 00`; value 1 white and value 227 black, both opaque,
// everything else transparent; shown at STM 0, stopped at STM 0x107.
Bytes pgsWorkedUnit();

} // namespace korvald::test
