#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/outputs/pgs_segments.h"
#include "tests/support/byte_matchers.h"
#include "tests/support/stream_builder.h"

namespace korvald::test {
namespace {

using Pixels = std::vector<std::uint8_t>;

Pixels repeat(std::size_t count, std::uint8_t value)
{
    return Pixels(count, value);
}

Pixels operator+(Pixels left, const Pixels& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

Bytes rle(const Pixels& line)
{
    const auto code = pgsRle(line, static_cast<int>(line.size()), 1);
    return Bytes(code.begin(), code.end());
}

struct RleRow {
    const char* name;
    Pixels line;
    Bytes code;
};
void PrintTo(const RleRow& row, std::ostream* os)
{
    *os << row.name;
}

class PgsRle : public ::testing::TestWithParam<RleRow> {};

TEST_P(PgsRle, EncodesALine)
{
    EXPECT_THAT(rle(GetParam().line), SameBytes(GetParam().code));
}

INSTANTIATE_TEST_SUITE_P(
    Pgs, PgsRle,
    ::testing::Values(
        RleRow{"WorkedExample",
               repeat(3, 0) + repeat(10, 2) + Pixels{1},
               {0x00, 0x03, 0x00, 0x8A, 0x02, 0x01, 0x00, 0x00}},
        RleRow{"BlankFullLine", repeat(1920, 0), {0x00, 0x47, 0x80, 0x00, 0x00}},
        RleRow{"OneZero", {0}, {0x00, 0x01, 0x00, 0x00}},
        RleRow{"OneColour", {5}, {0x05, 0x00, 0x00}},
        RleRow{"TwoColourPixelsStaySingle", repeat(2, 5), {0x05, 0x05, 0x00, 0x00}},
        RleRow{"ThreeColourPixelsRun", repeat(3, 5), {0x00, 0x83, 0x05, 0x00, 0x00}},
        RleRow{"LongestShortZeroRun", repeat(63, 0), {0x00, 0x3F, 0x00, 0x00}},
        RleRow{"ShortestLongZeroRun", repeat(64, 0), {0x00, 0x40, 0x40, 0x00, 0x00}},
        RleRow{"LongestShortColourRun", repeat(63, 0xFE), {0x00, 0xBF, 0xFE, 0x00, 0x00}},
        RleRow{"ShortestLongColourRun", repeat(64, 0xFE), {0x00, 0xC0, 0x40, 0xFE, 0x00, 0x00}},
        RleRow{"LongestZeroRun", repeat(16383, 0), {0x00, 0x7F, 0xFF, 0x00, 0x00}},
        RleRow{
            "ZeroRunPastTheLongest", repeat(16384, 0), {0x00, 0x7F, 0xFF, 0x00, 0x01, 0x00, 0x00}},
        RleRow{"ColourRunPastTheLongest",
               repeat(16385, 7),
               {0x00, 0xFF, 0xFF, 0x07, 0x07, 0x07, 0x00, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PgsRle, EveryLineEnds)
{
    const Pixels picture = {1, 1, 0, //
                            0, 0, 0};
    const auto code = pgsRle(picture, 3, 2);
    EXPECT_THAT(Bytes(code.begin(), code.end()),
                SameBytes(Bytes{0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00}));
}

// The segments of the worked example's display set, built one by one.
TEST(PgsSegments, WorkedExampleDisplaySet)
{
    const PgsRect object{800, 900, 14, 2};
    std::vector<std::uint8_t> out;
    appendComposition(out, 0x1D4C0, {kPgsRate23976, 0, kPgsEpochStart, false, false, &object});
    appendWindow(out, 0x1D4C0, object);
    const PgsPaletteEntry palette[] = {
        {0, 0x10, 0x80, 0x80, 0x00}, {1, 0xEB, 0x80, 0x80, 0xFF}, {2, 0x10, 0x80, 0x80, 0xFF}};
    appendPalette(out, 0x1D4C0, 0, palette);
    const std::vector<std::uint8_t> code = {0x00, 0x03, 0x00, 0x8A, 0x02, 0x01, 0x00, 0x00,
                                            0x00, 0x84, 0x01, 0x00, 0x0A, 0x00, 0x00};
    appendObject(out, 0x1D4C0, 14, 2, code);
    appendEnd(out, 0x1D4C0);
    const Bytes header = {0x50, 0x47, 0x00, 0x01, 0xD4, 0xC0, 0x00, 0x00, 0x00, 0x00};
    EXPECT_THAT(
        Bytes(out.begin(), out.end()),
        SameBytes(
            header + Bytes{0x16, 0x00, 0x13, 0x07, 0x80, 0x04, 0x38, 0x10, 0x00, 0x00, 0x80,
                           0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03, 0x20, 0x03, 0x84} +
            header +
            Bytes{0x17, 0x00, 0x0A, 0x01, 0x00, 0x03, 0x20, 0x03, 0x84, 0x00, 0x0E, 0x00, 0x02} +
            header + Bytes{0x14, 0x00, 0x11, 0x00, 0x00, 0x00, 0x10, 0x80, 0x80, 0x00,
                           0x01, 0xEB, 0x80, 0x80, 0xFF, 0x02, 0x10, 0x80, 0x80, 0xFF} +
            header +
            Bytes{0x15, 0x00, 0x1A, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x13, 0x00, 0x0E, 0x00,
                  0x02} +
            Bytes(code.begin(), code.end()) + header + Bytes{0x80, 0x00, 0x00}));
}

TEST(PgsSegments, ClearingAndPaletteUpdateCompositions)
{
    const PgsRect object{1, 2, 3, 4};
    std::vector<std::uint8_t> out;
    appendComposition(out, 0x0005F0C0, {kPgsRate25, 1, kPgsNormal});
    appendComposition(out, 7, {kPgsRate5994, 0x1234, kPgsNormal, true, true, &object});
    EXPECT_THAT(
        Bytes(out.begin(), out.end()),
        SameBytes(Bytes{0x50, 0x47, 0x00, 0x05, 0xF0, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x16, 0x00,
                        0x0B, 0x07, 0x80, 0x04, 0x38, 0x30, 0x00, 0x01, 0x00, 0x00, 0x00,
                        0x00, // the clear: no object
                        0x50, 0x47, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x16, 0x00,
                        0x13, 0x07, 0x80, 0x04, 0x38, 0x70, 0x12, 0x34, 0x00, 0x80, 0x00, 0x01,
                        0x00, 0x00, 0x00, 0x40, 0x00, 0x01, 0x00, 0x02}));
}

struct Fragment {
    std::uint8_t sequence;
    std::size_t code; // RLE bytes in it
};

// Splits the ODS segments of `out` into their sequence flags and code sizes.
std::vector<Fragment> fragments(const std::vector<std::uint8_t>& out)
{
    std::vector<Fragment> result;
    for (std::size_t at = 0; at < out.size();) {
        EXPECT_EQ(out[at + 10], kPgsObject);
        const std::size_t size = static_cast<std::size_t>(out[at + 11] << 8 | out[at + 12]);
        const std::uint8_t sequence = out[at + 16];
        result.push_back({sequence, size - ((sequence & 0x80) ? 11 : 4)});
        at += 13 + size;
    }
    return result;
}

TEST(PgsSegments, LargeObjectSplitsIntoFragments)
{
    const std::size_t total = 0xFFE4 + 0xFFEB + 1;
    const std::vector<std::uint8_t> code(total, 0x11);
    std::vector<std::uint8_t> out;
    appendObject(out, 0, 1920, 1080, code);
    const std::vector<Fragment> parts = fragments(out);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].sequence, 0x80);
    EXPECT_EQ(parts[0].code, 0xFFE4u);
    EXPECT_EQ(parts[1].sequence, 0x00);
    EXPECT_EQ(parts[1].code, 0xFFEBu);
    EXPECT_EQ(parts[2].sequence, 0x40);
    EXPECT_EQ(parts[2].code, 1u);
    // The data length of the first counts the whole code plus width and height.
    EXPECT_EQ(std::size_t{out[17]} << 16 | std::size_t{out[18]} << 8 | out[19], total + 4);
    EXPECT_EQ(out.size(), 3 * 13 + 11 + 2 * 4 + total);
}

TEST(PgsSegments, ObjectThatJustFitsIsOneFragment)
{
    std::vector<std::uint8_t> out;
    appendObject(out, 0, 1920, 1080, std::vector<std::uint8_t>(0xFFE4, 0x11));
    const std::vector<Fragment> parts = fragments(out);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].sequence, 0xC0);
    EXPECT_EQ(out[11] << 8 | out[12], 0xFFEF);
}

} // namespace
} // namespace korvald::test
