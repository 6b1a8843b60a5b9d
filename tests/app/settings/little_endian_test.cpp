#include "app/settings/little_endian.h"

#include <gtest/gtest.h>

namespace korvald {
namespace {

struct EndianRow {
    const char* name;
    std::uint64_t value;
    std::size_t width;
    std::string bytes;
};

void PrintTo(const EndianRow& row, std::ostream* os)
{
    *os << row.name;
}

class LittleEndian : public ::testing::TestWithParam<EndianRow> {};

TEST_P(LittleEndian, LeastSignificantByteFirstBothWays)
{
    const EndianRow& row = GetParam();
    EXPECT_EQ(littleEndianBytes(row.value, row.width), row.bytes);
    EXPECT_EQ(littleEndianValue(row.bytes), row.value);
}

const EndianRow kRows[] = {
    // The design width 370 as a DWORD: 72 01 00 00.
    {"Dword", 370, 4, std::string("\x72\x01\x00\x00", 4)},
    {"DwordAllBitsSet", 0xFFFFFFFFu, 4, std::string("\xFF\xFF\xFF\xFF", 4)},
    // -20, a frame above the primary monitor, as its 32-bit word.
    {"NegativeTopAsItsWord", 0xFFFFFFECu, 4, std::string("\xEC\xFF\xFF\xFF", 4)},
    // The double 45000.5 (a date-time in days) is 0x40E5F91000000000.
    {"InstallDouble", 0x40E5F91000000000u, 8, std::string("\x00\x00\x00\x00\x10\xF9\xE5\x40", 8)},
    {"NoBytes", 0, 0, std::string()},
};
INSTANTIATE_TEST_SUITE_P(Values, LittleEndian, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvald
