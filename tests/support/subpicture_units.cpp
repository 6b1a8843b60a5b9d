#include "tests/support/subpicture_units.h"

#include "engine/outputs/sup_output.h"

namespace korvald::test {

Bytes workedUnit()
{
    Bytes unit = {0x00, 0x00, 0x00, 0x00, 0x14, 0x52, 0x00, 0x00, 0x12, 0xF0};
    unit += counting(0x12F0 - unit.size(), 0x40);             // pixel data, opaque to the writer
    unit += {0x00, 0x00, 0x00, 0x00, 0x12, 0xF8, 0x01, 0xFF}; // STM 0, next at 0x12F8, start
    unit += {0x00, 0x20, 0x00, 0x00, 0x12, 0xF8, 0x02, 0xFF}; // STM 32, points to itself, stop
    unit += filled(0x1452 - unit.size(), 0xFF);
    return unit;
}

Bytes framed(std::uint64_t pts, const Bytes& unit)
{
    const auto header = supFrameHeader(pts);
    return Bytes(header.begin(), header.end()) + unit;
}

} // namespace korvald::test
