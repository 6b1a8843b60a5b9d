/*
 * Checks bit-level reading and escape removal on small byte arrays whose expected values can be
 * worked out by hand. Position and the failed state carry over from one call to the next, so the
 * order of calls within a test is part of the check. A fresh reader is built where an earlier
 * failure would hide the result.
 */
#include "engine/details/bit_reader.h"

#include <gtest/gtest.h>

namespace korvald::details {
namespace {

TEST(BitReader, ReadsFieldsMsbFirstAcrossBytes)
{
    const std::uint8_t bytes[] = {0xA5, 0x3C, 0xFF, 0x01};
    BitReader bits(bytes, sizeof bytes);
    EXPECT_EQ(bits.read(3), 0b101u);
    EXPECT_EQ(bits.read(7), 0b0010100u);
    // After 3 + 7 bits, 0x3C still holds 111100; with 0xFF and 0x01 that makes 22 bits and uses up
    // all 32.
    EXPECT_EQ(bits.read(22), 0x3CFF01u & 0x3FFFFF);
    EXPECT_TRUE(bits.ok());
    EXPECT_EQ(bits.bitsLeft(), 0u);
}

TEST(BitReader, AReadPastTheEndReturnsZeroAndFailsForGood)
{
    const std::uint8_t bytes[] = {0xFF, 0xFF};
    BitReader bits(bytes, sizeof bytes);
    EXPECT_EQ(bits.read(12), 0xFFFu);
    // Five bits asked, four left: nothing is read, not even the four.
    EXPECT_EQ(bits.read(5), 0u);
    EXPECT_FALSE(bits.ok());
    // One bit would fit in the four still unread and would be a 1, so the zero shows that the
    // earlier failure blocks it.
    EXPECT_EQ(bits.read(1), 0u);
    EXPECT_FALSE(bits.ok());
}

TEST(BitReader, SkipAndSeekStayInsideTheRange)
{
    const std::uint8_t bytes[] = {0x00, 0x80};
    BitReader bits(bytes, sizeof bytes);
    bits.skip(8);
    EXPECT_TRUE(bits.flag());
    // 16 is the end of the two bytes and still a legal position; 17 is the first that is not.
    bits.seek(16);
    EXPECT_TRUE(bits.ok());
    bits.seek(17);
    EXPECT_FALSE(bits.ok());

    BitReader other(bytes, sizeof bytes);
    other.skip(17);
    EXPECT_FALSE(other.ok());
}

TEST(BitReader, ReadsExpGolombCodes)
{
    // 1 -> 0, 010 -> 1, 011 -> 2, 00100 -> 3, 00111 -> 6; se: 010 -> +1, 011 -> -1.
    const std::uint8_t bytes[] = {0b10100110, 0b01000011, 0b10100110};
    // The codes take 23 of the 24 bits; the last bit is left over.
    BitReader bits(bytes, sizeof bytes);
    EXPECT_EQ(bits.readUe(), 0u);
    EXPECT_EQ(bits.readUe(), 1u);
    EXPECT_EQ(bits.readUe(), 2u);
    EXPECT_EQ(bits.readUe(), 3u);
    EXPECT_EQ(bits.readUe(), 6u);
    EXPECT_EQ(bits.readSe(), 1);
    EXPECT_EQ(bits.readSe(), -1);
    EXPECT_TRUE(bits.ok());
}

TEST(BitReader, AnExpGolombCodeWithoutItsEndFails)
{
    const std::uint8_t cut[] = {0x00, 0x01}; // 15 zeros, the 1, then 15 bits missing
    BitReader bits(cut, sizeof cut);
    EXPECT_EQ(bits.readUe(), 0u);
    EXPECT_FALSE(bits.ok());

    const std::uint8_t zeros[] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF};
    BitReader tooLong(zeros, sizeof zeros); // 64 leading zeros encode no 32-bit value
    tooLong.readUe();
    EXPECT_FALSE(tooLong.ok());
}

TEST(Unescape, DropsTheThirdByteOfEveryZeroZeroThree)
{
    // The escaped SPS bytes of an x264 stream at 24 fps: two 03 inside its timing fields.
    const std::uint8_t escaped[] = {0x44, 0x00, 0x00, 0x03, 0x00, 0x04,
                                    0x00, 0x00, 0x03, 0x00, 0xc0};
    const std::vector<std::uint8_t> expected = {0x44, 0x00, 0x00, 0x00, 0x04,
                                                0x00, 0x00, 0x00, 0xc0};
    EXPECT_EQ(unescape(escaped, sizeof escaped, 64), expected);
    // The limit counts output bytes: the first four input bytes alone would give only three.
    EXPECT_EQ(unescape(escaped, sizeof escaped, 4).size(), 4u);
    // 00 00 03 03: only the first 03 is an escape.
    const std::uint8_t twice[] = {0x00, 0x00, 0x03, 0x03};
    EXPECT_EQ(unescape(twice, sizeof twice, 64), (std::vector<std::uint8_t>{0x00, 0x00, 0x03}));
}

} // namespace
} // namespace korvald::details
