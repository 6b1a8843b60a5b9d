#pragma once

#include <cstdint>

#include "tests/support/stream_builder.h"

namespace korvald::test {

// The unit of the SUP worked example: 0x1452 (5202) bytes in the 8-bit form, control table at
// 0x12F0 (a start and a stop sequence), pixel data counting up.
Bytes workedUnit();

// A unit as an HD-DVD SUP file holds it: "SP", the PTS as 64-bit little-endian, the unit.
Bytes framed(std::uint64_t pts, const Bytes& unit);

} // namespace korvald::test
