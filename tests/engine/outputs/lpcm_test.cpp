/*
 * Checks how the three-byte LPCM header is decoded and described, and how LPCM payload becomes
 * little-endian WAV samples. Both halves get their format from the header's second byte through
 * one helper, so a table row needs just that byte to select sample size, rate and channels. The
 * sample rows each hold one whole block, which the tests feed to a converter in one piece, cut at
 * different offsets, or repeated. The converter keeps an unfinished block between calls and
 * appends finished samples to the caller's buffer, and the tests rely on both.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/outputs/lpcm.h"
#include "tests/support/byte_matchers.h"
#include "tests/support/stream_builder.h"

namespace korvald::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The format depends on the second byte alone, so the other two are filler here; the test of the
// first and last byte compares a header with different outer bytes against this result.
LpcmFormat formatOf(std::uint8_t l1)
{
    const std::uint8_t header[kLpcmHeaderSize] = {0x00, l1, 0x80};
    return decodeLpcmHeader(header).format;
}

struct HeaderRow {
    const char* name;
    // From the top: two bits of quantization (0, 1, 2 for 16, 20, 24 bit), two of frequency, one
    // reserved, three of channel count less one. 0x95 is 10 01 0 101: 24 bit, 96 kHz, six
    // channels.
    std::uint8_t l1;
    // Zero stands for the invalid quantization code, which also makes the format not convertible.
    int bits;
    int rate;
    int channels;
    std::string text;
    // Compared as a whole and in order, so an empty list means that no warning may appear.
    std::vector<std::string> warnings;
};
void PrintTo(const HeaderRow& row, std::ostream* os)
{
    *os << row.name;
}

class LpcmHeaderByte : public ::testing::TestWithParam<HeaderRow> {};

TEST_P(LpcmHeaderByte, DecodesAndDescribes)
{
    const HeaderRow& row = GetParam();
    const LpcmFormat format = formatOf(row.l1);
    EXPECT_EQ(format.bitsPerSample(), row.bits);
    EXPECT_EQ(format.sampleRate(), row.rate);
    EXPECT_EQ(format.channels, row.channels);
    EXPECT_EQ(format.convertible(), row.bits != 0);

    // The first byte differs from the one in formatOf, and the expected description is still that
    // of the format byte.
    const std::uint8_t header[kLpcmHeaderSize] = {0x0C, row.l1, 0x80};
    const StreamDetails details = describeLpcm(header, sizeof header);
    EXPECT_TRUE(details.decoded);
    EXPECT_EQ(details.codec, DetailCodec::Lpcm);
    EXPECT_EQ(details.text, row.text);
    EXPECT_EQ(details.warnings, row.warnings);
    // Every row, the invalid quantization too, names its codec and its (constant) rate mode.
    const auto text = [&](const char* name) {
        // Looks a field up by name, so its position does not matter here; DetailsCarryTypedFields
        // pins the order. A missing field yields a marker that fails the comparison with a
        // readable message.
        for (const DetailField& field : details.fields) {
            if (field.name == name) {
                return std::get<std::string>(field.value);
            }
        }
        return std::string("(absent)");
    };
    EXPECT_EQ(text("codec"), "LPCM");
    EXPECT_EQ(text("bit_rate_mode"), "constant");
}

const std::string kInvalidWarning =
    "LPCM quantization code 3 is invalid: the stream cannot be written as WAV";

// The bit rate in the text is rate x bits x channels, cut down to whole kbit/s: 44100 x 16 x 8 =
// 5644800 reads as 5644. With quantization code 3 there is no sample size to multiply, so depth
// and bit rate drop out of the text while rate and channels remain.
INSTANTIATE_TEST_SUITE_P(
    Lpcm, LpcmHeaderByte,
    ::testing::Values(
        HeaderRow{"Mono16", 0x00, 16, 48000, 1, "LPCM, 48 kHz, 16 bit, 1.0 (1 ch), 768 kbit/s", {}},
        HeaderRow{
            "Stereo16", 0x01, 16, 48000, 2, "LPCM, 48 kHz, 16 bit, 2.0 (2 ch), 1536 kbit/s", {}},
        HeaderRow{
            "Stereo24", 0x81, 24, 48000, 2, "LPCM, 48 kHz, 24 bit, 2.0 (2 ch), 2304 kbit/s", {}},
        HeaderRow{"SixChannels24At96k",
                  0x95,
                  24,
                  96000,
                  6,
                  "LPCM, 96 kHz, 24 bit, 5.1 (6 ch), 13824 kbit/s",
                  {}},
        HeaderRow{"SixChannels20",
                  0x45,
                  20,
                  48000,
                  6,
                  "LPCM, 48 kHz, 20 bit, 5.1 (6 ch), 5760 kbit/s",
                  {}},
        HeaderRow{"SevenChannels",
                  0x86,
                  24,
                  48000,
                  7,
                  "LPCM, 48 kHz, 24 bit, 6.1 (7 ch), 8064 kbit/s",
                  {}},
        HeaderRow{"EightChannels44k",
                  0x27,
                  16,
                  44100,
                  8,
                  "LPCM, 44.1 kHz, 16 bit, 7.1 (8 ch), 5644 kbit/s",
                  {"LPCM frequency code 2 read as 44100 Hz (unverified for HD DVD)"}},
        // Bit 3 is reserved and changes nothing.
        HeaderRow{"ThreeChannels32kReservedBit",
                  0x3A,
                  16,
                  32000,
                  3,
                  "LPCM, 32 kHz, 16 bit, 3.0 (3 ch), 1536 kbit/s",
                  {"LPCM frequency code 3 read as 32000 Hz (unverified for HD DVD)"}},
        HeaderRow{"FourChannels",
                  0x03,
                  16,
                  48000,
                  4,
                  "LPCM, 48 kHz, 16 bit, 4.0 (4 ch), 3072 kbit/s",
                  {}},
        HeaderRow{"FiveChannels",
                  0x04,
                  16,
                  48000,
                  5,
                  "LPCM, 48 kHz, 16 bit, 5.0 (5 ch), 3840 kbit/s",
                  {}},
        HeaderRow{"InvalidQuantization",
                  0xC1,
                  0,
                  48000,
                  2,
                  "LPCM, 48 kHz, 2.0 (2 ch)",
                  {kInvalidWarning}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LpcmHeader, DecodesTheFirstAndLastByte)
{
    // 0xD5 is 1101 0101: the two top bits are the set flags and the low five, 10101, are the frame
    // number 21.
    const std::uint8_t header[kLpcmHeaderSize] = {0xD5, 0x81, 0x3C}; // emphasis, mute, frame 21
    const LpcmHeader decoded = decodeLpcmHeader(header);
    EXPECT_TRUE(decoded.emphasis);
    EXPECT_TRUE(decoded.mute);
    EXPECT_EQ(decoded.frameNumber, 21);
    EXPECT_EQ(decoded.dynamicRange, 0x3C);
    EXPECT_EQ(decoded.format, formatOf(0x81));
}

TEST(LpcmHeader, DetailsCarryTypedFields)
{
    // codec and bit_rate_mode were missing, unlike every other audio codec's.
    const StreamDetails details = describeLpcm(formatOf(0x95));
    // Must stop the test on failure, since the lines below index up to the seventh field.
    ASSERT_EQ(details.fields.size(), 7u);
    EXPECT_EQ(details.fields[0].name, "codec");
    EXPECT_EQ(std::get<std::string>(details.fields[0].value), "LPCM");
    EXPECT_EQ(details.fields[1].name, "sample_rate");
    // Numbers are held as std::int64_t; std::get throws if a field changes to another type.
    EXPECT_EQ(std::get<std::int64_t>(details.fields[1].value), 96000);
    EXPECT_EQ(details.fields[2].name, "bit_depth");
    EXPECT_EQ(std::get<std::int64_t>(details.fields[2].value), 24);
    EXPECT_EQ(details.fields[3].name, "channels");
    EXPECT_EQ(std::get<std::int64_t>(details.fields[3].value), 6);
    EXPECT_EQ(details.fields[4].name, "layout");
    EXPECT_EQ(std::get<std::string>(details.fields[4].value), "5.1");
    EXPECT_EQ(details.fields[5].name, "bit_rate");
    // Here the rate is in bit/s, 96000 x 24 x 6, not in the kbit/s of the text.
    EXPECT_EQ(std::get<std::int64_t>(details.fields[5].value), 13824000);
    EXPECT_EQ(details.fields[6].name, "bit_rate_mode");
    EXPECT_EQ(std::get<std::string>(details.fields[6].value), "constant");
}

TEST(LpcmHeader, ShortHeaderDecodesNothing)
{
    // The format byte is already present, yet a header missing its last byte must not be decoded
    // in part.
    const std::uint8_t header[2] = {0x00, 0x81};
    const StreamDetails details = describeLpcm(header, sizeof header);
    EXPECT_FALSE(details.decoded);
    EXPECT_EQ(details.text, "LPCM header incomplete (2 of 3 bytes)");
    EXPECT_THAT(details.fields, IsEmpty());
    // No data at all, with a null pointer, has to be accepted as well.
    EXPECT_FALSE(describeLpcm(nullptr, 0).decoded);
}

// One block of payload per row and the WAV samples it becomes.
struct SampleRow {
    const char* name;
    std::uint8_t l1;
    LpcmSampleLayout layout;
    // Exactly one block: its size is compared with the converter's inputBlockSize().
    Bytes in;
    Bytes out;
    // Sample frames in the block, a frame being one sample for each channel.
    int frames;
};
void PrintTo(const SampleRow& row, std::ostream* os)
{
    *os << row.name;
}

class LpcmSamples : public ::testing::TestWithParam<SampleRow> {};

// Converts the row's block in pieces and returns the samples. The cuts are offsets from the start
// of the block, in ascending order and no larger than its size, because the unsigned cut - from
// would wrap around otherwise. Cuts {1, 3} in a block of six bytes give pieces of 1, 2 and 3
// bytes.
Bytes convertWhole(const SampleRow& row, const std::vector<std::size_t>& cuts)
{
    LpcmSampleConverter converter(formatOf(row.l1), row.layout);
    std::vector<std::uint8_t> out;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        converter.convert(row.in.data() + from, cut - from, out);
        from = cut;
    }
    // The rest after the last cut: the whole block if there are no cuts, zero bytes if the last
    // cut is at the end.
    converter.convert(row.in.data() + from, row.in.size() - from, out);
    EXPECT_EQ(converter.pendingBytes(), 0u);
    return Bytes(out.begin(), out.end());
}

TEST_P(LpcmSamples, ConvertsOneBlock)
{
    const SampleRow& row = GetParam();
    LpcmSampleConverter converter(formatOf(row.l1), row.layout);
    EXPECT_EQ(converter.inputBlockSize(), row.in.size());
    EXPECT_EQ(converter.outputBlockSize(), row.out.size());
    EXPECT_EQ(converter.framesPerBlock(), row.frames);
    EXPECT_THAT(convertWhole(row, {}), SameBytes(row.out));
}

// A packet may end anywhere inside a block; the rest of the block comes with the next one.
TEST_P(LpcmSamples, BlockCutAtAnyByteGivesTheSameSamples)
{
    const SampleRow& row = GetParam();
    // Both ends are included, so an empty first piece and an empty last piece are tried too.
    for (std::size_t cut = 0; cut <= row.in.size(); ++cut) {
        EXPECT_THAT(convertWhole(row, {cut}), SameBytes(row.out)) << "cut at " << cut;
    }
    // Cuts at 1 up to size - 1 hand over the block one byte at a time, so the held-back part has
    // to grow over many calls.
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < row.in.size(); ++cut) {
        everyByte.push_back(cut);
    }
    EXPECT_THAT(convertWhole(row, everyByte), SameBytes(row.out));
}

TEST_P(LpcmSamples, SeveralBlocksWithACutHeldBack)
{
    const SampleRow& row = GetParam();
    LpcmSampleConverter converter(formatOf(row.l1), row.layout);
    Bytes in = row.in + row.in + row.in;
    std::vector<std::uint8_t> out;
    // One byte short of three blocks. For Stereo16 that is 11 of 12 bytes: two blocks come out as
    // 8 bytes and 3 bytes stay pending until the last one arrives.
    const std::size_t firstRun = in.size() - 1;
    converter.convert(in.data(), firstRun, out);
    EXPECT_EQ(out.size(), 2 * row.out.size());
    EXPECT_EQ(converter.pendingBytes(), row.in.size() - 1);
    converter.convert(in.data() + firstRun, 1, out);
    EXPECT_THAT(Bytes(out.begin(), out.end()), SameBytes(row.out + row.out + row.out));
}

// The 24- and 20-bit stereo groups are the worked examples: words 1234 5678 9ABC DEF0, then the
// low bits, give L0 R0 L1 R1.
const Bytes kWords = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
// Each sample is its low byte followed by its word with the bytes swapped: 1234 and 11 make
// 0x123411, written 11 34 12.
const Bytes kAs24 = {0x11, 0x34, 0x12, 0x22, 0x78, 0x56, 0x33, 0xBC, 0x9A, 0x44, 0xF0, 0xDE};
// Each extra byte serves two samples, high nibble first: A5 gives A0 to 1234 and 50 to 5678. A
// 20-bit sample thus fills three bytes, with its lowest four bits zero.
const Bytes kAs20 = {0xA0, 0x34, 0x12, 0x50, 0x78, 0x56, 0xC0, 0xBC, 0x9A, 0x30, 0xF0, 0xDE};

// Six channels, 24 bit: six groups of four samples hold four frames. Sample k has the high word
// 0x0100 + k and the low byte 0x80 + k.
SampleRow sixChannelRow()
{
    SampleRow row{"SixChannels24", 0x85, LpcmSampleLayout::Grouped, {}, {}, 4};
    for (int group = 0; group < 6; ++group) {
        // The four words of a group come before its four low bytes, so group 1 reads 01 04 01 05
        // 01 06 01 07 84 85 86 87.
        for (int s = 0; s < 4; ++s) {
            row.in.push_back(0x01);
            row.in.push_back(static_cast<std::uint8_t>(4 * group + s));
        }
        for (int s = 0; s < 4; ++s) {
            row.in.push_back(static_cast<std::uint8_t>(0x80 + 4 * group + s));
        }
    }
    // The output runs in sample order with the low byte first: sample 5 becomes 85 05 01.
    for (int k = 0; k < 24; ++k) {
        row.out += Bytes{static_cast<std::uint8_t>(0x80 + k), static_cast<std::uint8_t>(k), 0x01};
    }
    return row;
}

// Stereo, mono and four channels share the expected bytes because grouping moves the low bits
// without changing the order of samples; just the frame count differs, 2, 4 and 1. The plain
// layout has no groups: each sample's bytes are together and are simply reversed, 12 34 56 to 56
// 34 12.
INSTANTIATE_TEST_SUITE_P(
    Lpcm, LpcmSamples,
    ::testing::Values(
        SampleRow{"Stereo16",
                  0x01,
                  LpcmSampleLayout::Grouped,
                  {0x12, 0x34, 0x56, 0x78},
                  {0x34, 0x12, 0x78, 0x56},
                  1},
        SampleRow{"Stereo24", 0x81, LpcmSampleLayout::Grouped,
                  kWords + Bytes{0x11, 0x22, 0x33, 0x44}, kAs24, 2},
        SampleRow{"Stereo20", 0x41, LpcmSampleLayout::Grouped, kWords + Bytes{0xA5, 0xC3}, kAs20,
                  2},
        // Mono goes in pairs: two words, then their two low bytes (one nibble byte for 20 bit).
        SampleRow{"Mono24",
                  0x80,
                  LpcmSampleLayout::Grouped,
                  {0x12, 0x34, 0x56, 0x78, 0x11, 0x22, 0x9A, 0xBC, 0xDE, 0xF0, 0x33, 0x44},
                  kAs24,
                  4},
        SampleRow{"Mono20",
                  0x40,
                  LpcmSampleLayout::Grouped,
                  {0x12, 0x34, 0x56, 0x78, 0xA5, 0x9A, 0xBC, 0xDE, 0xF0, 0xC3},
                  kAs20,
                  4},
        SampleRow{"FourChannels24", 0x83, LpcmSampleLayout::Grouped,
                  kWords + Bytes{0x11, 0x22, 0x33, 0x44}, kAs24, 1},
        // Eight channels: two groups make one frame.
        SampleRow{"EightChannels24", 0x87, LpcmSampleLayout::Grouped,
                  kWords + Bytes{0x11, 0x22, 0x33, 0x44} + kWords + Bytes{0x11, 0x22, 0x33, 0x44},
                  kAs24 + kAs24, 1},
        sixChannelRow(),
        SampleRow{"PlainStereo24",
                  0x81,
                  LpcmSampleLayout::PlainBigEndian,
                  {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC},
                  {0x56, 0x34, 0x12, 0xBC, 0x9A, 0x78},
                  1},
        SampleRow{"PlainMono16IsTheSame",
                  0x00,
                  LpcmSampleLayout::PlainBigEndian,
                  {0x80, 0x01},
                  {0x01, 0x80},
                  1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LpcmSamples, InvalidQuantizationConvertsNothing)
{
    // Code 3 gives no sample size, hence a block size of zero, and the input has to be ignored
    // however long it is.
    LpcmSampleConverter converter(formatOf(0xC1));
    std::vector<std::uint8_t> out;
    const Bytes in = counting(100);
    converter.convert(in.data(), in.size(), out);
    EXPECT_THAT(out, IsEmpty());
    EXPECT_EQ(converter.inputBlockSize(), 0u);
}

TEST(LpcmSamples, DroppingThePendingBytesRealignsOnTheNextBlock)
{
    LpcmSampleConverter converter(formatOf(0x01));
    std::vector<std::uint8_t> out;
    // One block of four bytes and a single byte of the next.
    const Bytes in = {0x12, 0x34, 0x56, 0x78, 0x9A};
    converter.convert(in.data(), in.size(), out);
    EXPECT_EQ(converter.pendingBytes(), 1u);
    // Without this, 9A would join the next three bytes as 9A 12 34 56 and come out as 12 9A 56 34,
    // shifting everything after it by a byte.
    converter.dropPending();
    converter.convert(in.data(), 4, out);
    // The second call appends to the first one's output, so the same four samples' bytes stand
    // here twice.
    EXPECT_THAT(out, ElementsAre(0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x78, 0x56));
}

} // namespace
} // namespace korvald::test
