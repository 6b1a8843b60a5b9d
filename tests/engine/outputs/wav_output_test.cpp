/*
 * Checks WAV writing at three levels: header bytes as a pure function of format, data size and
 * size limit; whole files produced by feeding packets to a WavOutput; and patching an OutputFile
 * in place. Short helpers turn one format byte into a decoded format, a header or an expected
 * sample run, so expected files are built as header plus converted samples. For a file, a packet
 * header comes first, its payload follows in one or more runs, and close comes before the file is
 * read back. Notes are collected with takeNotes and compared as exact text, so wording and order
 * count.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/io/files.h"
#include "engine/outputs/wav_output.h"
#include "tests/support/byte_matchers.h"
#include "tests/support/little_endian.h"
#include "tests/support/stream_builder.h"
#include "tests/support/temp_dir.h"

namespace korvald::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// l1 holds the quantization code in bits 7-6, the frequency code in bits 5-4 and the channel count
// less one in bits 2-0. So 0x85 is 24 bit, 48 kHz, 6 channels, and 0x41 is 20 bit, 48 kHz, stereo.
LpcmFormat formatOf(std::uint8_t l1)
{
    const std::uint8_t header[kLpcmHeaderSize] = {0x00, l1, 0x80};
    return decodeLpcmHeader(header).format;
}

// Copies the header into Bytes so that tests can append sample data with + and compare the whole
// file at once.
Bytes headerOf(const LpcmFormat& format, std::uint64_t dataSize,
               std::uint64_t limit = kWavSizeLimit)
{
    const std::vector<std::uint8_t> header = wavHeader(format, dataSize, limit);
    return Bytes(header.begin(), header.end());
}

TEST(WavHeader, SixChannels24BitIsTheWorkedExample)
{
    const Bytes expected = {0x52, 0x49, 0x46, 0x46, 0x84, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45,
                            0x66, 0x6d, 0x74, 0x20, 0x28, 0x00, 0x00, 0x00, 0xfe, 0xff, 0x06, 0x00,
                            0x80, 0xbb, 0x00, 0x00, 0x00, 0x2f, 0x0d, 0x00, 0x12, 0x00, 0x18, 0x00,
                            0x16, 0x00, 0x18, 0x00, 0x3f, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71,
                            0x64, 0x61, 0x74, 0x61, 0x48, 0x00, 0x00, 0x00};
    // 0x48 is 72 bytes, four frames of 6 x 3 bytes. The RIFF size leaves out its own first 8
    // bytes: 68 - 8 + 72 = 132, the 0x84 at offset 4.
    EXPECT_THAT(headerOf(formatOf(0x85), 0x48), SameBytes(expected));
    EXPECT_EQ(wavHeaderSize(formatOf(0x85)), expected.size());
}

TEST(WavHeader, Stereo16BitIsPlainPcm)
{
    const Bytes expected = {
        0x52, 0x49, 0x46, 0x46, 0x34, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, // RIFF 52 WAVE
        0x66, 0x6d, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, // fmt 16 PCM 2 ch
        0x80, 0xbb, 0x00, 0x00, 0x00, 0xee, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00, // 48000 192000 4 16
        0x64, 0x61, 0x74, 0x61, 0x10, 0x00, 0x00, 0x00};                        // data 16
    EXPECT_THAT(headerOf(formatOf(0x01), 0x10), SameBytes(expected));
    // 16-bit mono must take the short header too; the byte comparison above covers stereo alone.
    EXPECT_FALSE(wavUsesExtensible(formatOf(0x00)));
}

// The format fields of the extensible header that vary: channels, rate, byte rate, block align,
// container bits, valid bits, channel mask.
struct FmtRow {
    // Becomes the suffix of the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::uint8_t l1;
    Bytes fields; // header bytes 0x16-0x2B
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of FmtRow.
// Without it a failure would show the row as raw bytes.
void PrintTo(const FmtRow& row, std::ostream* os)
{
    *os << row.name;
}

class WavExtensibleFmt : public ::testing::TestWithParam<FmtRow> {};

TEST_P(WavExtensibleFmt, FieldsFollowTheFormat)
{
    // A data size of 0 will do, because both size fields lie outside the compared range.
    const Bytes header = headerOf(formatOf(GetParam().l1), 0);
    // Must be an ASSERT: the slice below reads up to 0x2C and would run past a shorter header. 68
    // bytes also shows that the extensible form was chosen.
    ASSERT_EQ(header.size(), 68u);
    EXPECT_THAT(Bytes(header.begin() + 0x16, header.begin() + 0x2C), SameBytes(GetParam().fields));
}

// Block align is channels times container bytes, and byte rate is rate times block align.
// Mono24At96k gives 1 x 3 = 3 and 96000 x 3 = 288000, stored as 00 65 04 00. The channel mask has
// one bit set per channel: 0x13F has seven for SevenChannels16.
INSTANTIATE_TEST_SUITE_P(
    Wav, WavExtensibleFmt,
    ::testing::Values(
        // 20 bit goes in a 24-bit container with 20 valid bits.
        FmtRow{"SixChannels20", 0x45, {0x06, 0x00, 0x80, 0xbb, 0x00, 0x00, 0x00, 0x2f,
                                       0x0d, 0x00, 0x12, 0x00, 0x18, 0x00, 0x16, 0x00,
                                       0x14, 0x00, 0x3f, 0x00, 0x00, 0x00}},
        FmtRow{"Mono24At96k", 0x90, {0x01, 0x00, 0x00, 0x77, 0x01, 0x00, 0x00, 0x65,
                                     0x04, 0x00, 0x03, 0x00, 0x18, 0x00, 0x16, 0x00,
                                     0x18, 0x00, 0x04, 0x00, 0x00, 0x00}},
        FmtRow{"ThreeChannels16", 0x02, {0x03, 0x00, 0x80, 0xbb, 0x00, 0x00, 0x00, 0x65,
                                         0x04, 0x00, 0x06, 0x00, 0x10, 0x00, 0x16, 0x00,
                                         0x10, 0x00, 0x07, 0x00, 0x00, 0x00}},
        FmtRow{"SevenChannels16", 0x06, {0x07, 0x00, 0x80, 0xbb, 0x00, 0x00, 0x00, 0x41,
                                         0x0a, 0x00, 0x0e, 0x00, 0x10, 0x00, 0x16, 0x00,
                                         0x10, 0x00, 0x3f, 0x01, 0x00, 0x00}},
        FmtRow{"EightChannels24", 0x87, {0x08, 0x00, 0x80, 0xbb, 0x00, 0x00, 0x00, 0x94,
                                         0x11, 0x00, 0x18, 0x00, 0x18, 0x00, 0x16, 0x00,
                                         0x18, 0x00, 0x3f, 0x06, 0x00, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

struct CapRow {
    const char* name;
    std::uint8_t l1;
    std::uint64_t dataSize;
    // The marker cannot clash with a real size: header remainder (36 or 60), data and pad always
    // add up to an even number, so the largest uncapped value is 0xFFFFFFFE.
    std::uint32_t riffSize; // 0xFFFFFFFF: both sizes capped
    // The data size without the pad byte, or 0xFFFFFFFF when capped.
    std::uint32_t dataField;
};
void PrintTo(const CapRow& row, std::ostream* os)
{
    *os << row.name;
}

class WavSizeCap : public ::testing::TestWithParam<CapRow> {};

TEST_P(WavSizeCap, SizesAboveFourGibibytesAreCapped)
{
    const Bytes header = headerOf(formatOf(GetParam().l1), GetParam().dataSize);
    EXPECT_EQ(wavSizesCapped(formatOf(GetParam().l1), GetParam().dataSize),
              GetParam().riffSize == 0xFFFFFFFF);
    EXPECT_EQ(le32(header, 4), GetParam().riffSize);
    // The data size is the last field of both the 44-byte and the 68-byte header, so counting from
    // the end serves either.
    EXPECT_EQ(le32(header, header.size() - 4), GetParam().dataField);
}

// The limit is on the RIFF size, not on the data size. 0xFFFFFFDA + 36 = 0xFFFFFFFE still fits;
// 0xFFFFFFDB + 36 = 0xFFFFFFFF is odd, and its pad byte takes it to 2^32. The last row has data
// that fits in 32 bits, but adding 60 overflows, and then both fields are capped.
INSTANTIATE_TEST_SUITE_P(
    Wav, WavSizeCap,
    ::testing::Values(
        CapRow{"FiveGibibytes", 0x85, 5ull << 30, 0xFFFFFFFF, 0xFFFFFFFF},
        // The 44-byte header: RIFF size = 36 + data (+ 1 pad byte when the data size is odd).
        CapRow{"LargestThatFits", 0x01, 0xFFFFFFDA, 0xFFFFFFFE, 0xFFFFFFDA},
        CapRow{"OddSizeCountsThePad", 0x01, 0xFFFFFFD9, 0xFFFFFFFE, 0xFFFFFFD9},
        CapRow{"PadPushesItOver", 0x01, 0xFFFFFFDB, 0xFFFFFFFF, 0xFFFFFFFF},
        CapRow{"OneByteTooMany", 0x01, 0xFFFFFFDC, 0xFFFFFFFF, 0xFFFFFFFF},
        CapRow{"DataFitsButRiffDoesNot", 0x85, 0xFFFFFFF0, 0xFFFFFFFF, 0xFFFFFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

// The three LPCM header bytes of a packet: frame number, format, dynamic range off.
struct Header3 {
    std::uint8_t bytes[kLpcmHeaderSize];
};
// The struct lets the array be returned by value. A temporary's bytes live only until the end of
// the calling statement, so pass them on at once and keep no pointer.
Header3 lpcmHeader(std::uint8_t l1, std::uint8_t frame = 0)
{
    return Header3{{frame, l1, 0x80}};
}

// Hands over one whole packet and ignores the state that packet returns; tests that check this
// state call packet themselves.
void feed(WavOutput& wav, std::uint8_t l1, const Bytes& payload)
{
    wav.packet(lpcmHeader(l1).bytes);
    wav.payload(payload.data(), payload.size());
}

// Converts the input in a single run with a fresh converter, as the reference for data that
// WavOutput received in pieces. Callers pass whole sample groups.
Bytes convert(std::uint8_t l1, const Bytes& in)
{
    LpcmSampleConverter converter(formatOf(l1));
    std::vector<std::uint8_t> out;
    converter.convert(in.data(), in.size(), out);
    return Bytes(out.begin(), out.end());
}

class WavFile : public ::testing::Test {
protected:
    TempDir dir_;
    // Initialized from dir_, so it must stay declared after it.
    std::string path_ = dir_.file("out.wav");
};

TEST_F(WavFile, HeaderGetsTheFinalSizesAtClose)
{
    // 24-bit stereo: 12 bytes per group of two frames; the packets cut groups in the middle.
    const Bytes samples = counting(12 * 50, 3);
    WavOutput wav(path_, 0xA0);
    // Construction alone creates no file; the first usable packet header does.
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_EQ(wav.packet(lpcmHeader(0x81, 1).bytes), WavOutput::State::Writing);
    wav.payload(samples.data(), 100);
    // 107 bytes are 8 groups of 12 and 11 bytes over, so the next packet has to supply the last
    // byte of the ninth group.
    wav.payload(samples.data() + 100, 7);
    EXPECT_EQ(wav.packet(lpcmHeader(0x81, 2).bytes), WavOutput::State::Writing);
    wav.payload(samples.data() + 107, samples.size() - 107);
    EXPECT_EQ(wav.dataSize(), 600u);
    wav.close();
    EXPECT_EQ(wav.state(), WavOutput::State::Closed);
    EXPECT_THAT(readFile(path_), SameBytes(headerOf(formatOf(0x81), 600) + convert(0x81, samples)));
    EXPECT_THAT(wav.takeNotes(), IsEmpty());
}

TEST_F(WavFile, EmphasisFrameNumberAndDynamicRangeAreNoFormatChange)
{
    WavOutput wav(path_, 0xA0);
    const Bytes samples = counting(8);
    feed(wav, 0x01, samples);
    // 0x09 differs from 0x01 only in bit 3, outside the quantization, frequency and channel bits.
    // Comparing raw header bytes would stop the WAV here.
    const Header3 other{{0xC7, 0x09, 0x3C}}; // emphasis, mute, frame 7, reserved bit, range
    EXPECT_EQ(wav.packet(other.bytes), WavOutput::State::Writing);
    wav.payload(samples.data(), samples.size());
    wav.close();
    EXPECT_EQ(wav.dataSize(), 16u);
    EXPECT_THAT(wav.takeNotes(), IsEmpty());
}

// 36000 groups hold 72000 frames, which at 48 kHz is the 1.5 s in both notes. The note on the 5
// dropped bytes comes before the one on the format change.
TEST_F(WavFile, FormatChangeEndsTheWavWhereItChanges)
{
    // 1.5 s of 24-bit stereo at 48 kHz (36000 groups of two frames), then 5 bytes of a group.
    const Bytes samples = counting(36000 * 12 + 5);
    WavOutput wav(path_, 0xA1);
    feed(wav, 0x81, samples);
    EXPECT_EQ(wav.packet(lpcmHeader(0x95).bytes), WavOutput::State::Stopped);
    const Bytes later = counting(240);
    wav.payload(later.data(), later.size());
    feed(wav, 0x81, later); // back to the first format: still stopped
    EXPECT_EQ(wav.state(), WavOutput::State::Stopped);
    EXPECT_THAT(wav.takeNotes(),
                ElementsAre("LPCM 0xA1: 5 bytes of an unfinished sample group at 00:00:01.500 "
                            "dropped",
                            "LPCM 0xA1: format changes at 00:00:01.500 from 48 kHz, 24 bit, "
                            "2.0 (2 ch) to 96 kHz, 24 bit, 5.1 (6 ch); the WAV ends there"));
    // Closing a stopped WAV still fills in the sizes but adds no note; the earlier takeNotes has
    // already emptied the list.
    wav.close();
    EXPECT_THAT(wav.takeNotes(), IsEmpty());
    const Bytes expected =
        headerOf(formatOf(0x81), 432000) + convert(0x81, Bytes(samples.begin(), samples.end() - 5));
    EXPECT_THAT(readFile(path_), SameBytes(expected));
}

TEST_F(WavFile, InvalidQuantizationLaterIsAFormatChange)
{
    WavOutput wav(path_, 0xA0);
    feed(wav, 0x01, counting(4));
    // An invalid code after a good start ends the WAV and keeps what was written, whereas the same
    // header as the first packet refuses the stream.
    EXPECT_EQ(wav.packet(lpcmHeader(0xC1).bytes), WavOutput::State::Stopped);
    EXPECT_THAT(wav.takeNotes(),
                ElementsAre("LPCM 0xA0: format changes at 00:00:00.000 from 48 kHz, 16 bit, "
                            "2.0 (2 ch) to 48 kHz, quantization code 3, 2.0 (2 ch); the WAV "
                            "ends there"));
    wav.close();
    EXPECT_EQ(readFile(path_).size(), 44u + 4u);
}

TEST_F(WavFile, InvalidQuantizationAtTheStartRefusesTheStream)
{
    WavOutput wav(path_, 0xA2);
    EXPECT_EQ(wav.packet(lpcmHeader(0xC1).bytes), WavOutput::State::Refused);
    const Bytes samples = counting(64);
    wav.payload(samples.data(), samples.size());
    // A valid header does not undo the refusal, and neither does close: the state stays Refused
    // rather than becoming Closed.
    feed(wav, 0x81, samples);
    EXPECT_EQ(wav.state(), WavOutput::State::Refused);
    wav.close();
    EXPECT_EQ(wav.state(), WavOutput::State::Refused);
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_THAT(wav.takeNotes(), ElementsAre("LPCM 0xA2: quantization code 3 is invalid; the "
                                             "stream is not converted to WAV"));
}

TEST_F(WavFile, SizesCappedAboveTheLimitWithANote)
{
    WavOutputOptions options;
    // A small limit exercises the cap without writing gigabytes. It is inclusive: a RIFF size of
    // 136 passes, and four more bytes make 140, which is capped.
    options.sizeLimit = 36 + 100; // the RIFF size of 100 bytes of samples
    const Bytes samples = counting(100);
    {
        // The inner scope destroys this writer before the second one opens the same path.
        WavOutput wav(path_, 0xA0, options);
        feed(wav, 0x01, samples);
        wav.close();
        EXPECT_THAT(wav.takeNotes(), IsEmpty());
        EXPECT_THAT(readFile(path_),
                    SameBytes(headerOf(formatOf(0x01), 100) + convert(0x01, samples)));
    }
    WavOutput wav(path_, 0xA0, options);
    feed(wav, 0x01, samples + counting(4));
    wav.close();
    EXPECT_THAT(wav.takeNotes(), ElementsAre("WAV larger than 4 GiB: sizes set to 0xFFFFFFFF"));
    const Bytes written = readFile(path_);
    // Capping touches only the two size fields; all 104 sample bytes are still written.
    ASSERT_EQ(written.size(), 44u + 104u);
    EXPECT_EQ(le32(written, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le32(written, 40), 0xFFFFFFFFu);
}

TEST_F(WavFile, SecondPartAppendsUnderOneHeader)
{
    // Part one ends inside a 24-bit group; part two completes it.
    const Bytes samples = counting(12 * 40);
    WavOutput wav(path_, 0xA0);
    // WavOutput is not told where a part begins, so the bytes held back must survive from packet
    // to packet. 245 bytes are 20 groups and 5 bytes; the last packet starts with the 7 bytes that
    // complete the group.
    feed(wav, 0x81, Bytes(samples.begin(), samples.begin() + 200));
    feed(wav, 0x81, Bytes(samples.begin() + 200, samples.begin() + 245));
    // ... the next EVO of the title starts here ...
    feed(wav, 0x81, Bytes(samples.begin() + 245, samples.end()));
    wav.close();
    EXPECT_THAT(readFile(path_), SameBytes(headerOf(formatOf(0x81), 480) + convert(0x81, samples)));
}

TEST_F(WavFile, OddDataSizeIsPaddedButNotCounted)
{
    WavOutputOptions options;
    // The plain layout is needed to get an odd size: one mono sample is 3 bytes, while the grouped
    // layout takes 24-bit mono frames in pairs of 6 bytes.
    options.layout = LpcmSampleLayout::PlainBigEndian;
    WavOutput wav(path_, 0xA0, options);
    feed(wav, 0x80, {0x12, 0x34, 0x56}); // one 24-bit mono sample
    wav.close();
    const Bytes written = readFile(path_);
    ASSERT_EQ(written.size(), 68u + 4u);
    EXPECT_EQ(le32(written, 4), 64u); // 60 + 3 + pad
    EXPECT_EQ(le32(written, 64), 3u);
    // The sample is turned to little-endian, then the zero pad follows.
    EXPECT_THAT(Bytes(written.begin() + 68, written.end()), ElementsAre(0x56, 0x34, 0x12, 0x00));
}

TEST_F(WavFile, UnverifiedFrequencyIsNotedOnce)
{
    WavOutput wav(path_, 0xA0);
    feed(wav, 0x21, counting(8));
    feed(wav, 0x21, counting(8));
    wav.close();
    EXPECT_THAT(wav.takeNotes(),
                ElementsAre("LPCM frequency code 2 read as 44100 Hz (unverified for HD DVD)"));
    // Offset 24 is the sample rate field of the header.
    EXPECT_EQ(le32(readFile(path_), 24), 44100u);
}

TEST_F(WavFile, UnfinishedGroupAtTheEndIsDroppedWithANote)
{
    WavOutput wav(path_, 0xA0);
    // 20-bit samples grow on the way out: each 10-byte group becomes four samples in 3-byte
    // containers, so three groups give 36 bytes. Those six frames last 0.125 ms, hence the zero
    // time in the note.
    feed(wav, 0x41, counting(10 * 3 + 7)); // 20-bit stereo: 10 bytes per group
    wav.close();
    EXPECT_EQ(wav.dataSize(), 36u);
    EXPECT_THAT(wav.takeNotes(), ElementsAre("LPCM 0xA0: 7 bytes of an unfinished sample group "
                                             "at 00:00:00.000 dropped"));
}

TEST_F(WavFile, NoPacketsWritesNoFile)
{
    WavOutput wav(path_, 0xA3);
    const Bytes stray = counting(6);
    wav.payload(stray.data(), stray.size());
    wav.close();
    EXPECT_FALSE(fs::exists(path_));
    // The stray bytes get no note of their own here, unlike in the next test, where a header
    // follows them.
    EXPECT_THAT(wav.takeNotes(), ElementsAre("LPCM 0xA3: no LPCM packets; no WAV written"));
}

TEST_F(WavFile, PayloadBeforeTheFirstHeaderIsNoted)
{
    WavOutput wav(path_, 0xA0);
    const Bytes stray = counting(6);
    wav.payload(stray.data(), stray.size());
    feed(wav, 0x01, counting(4));
    wav.close();
    EXPECT_EQ(wav.dataSize(), 4u);
    EXPECT_THAT(wav.takeNotes(),
                ElementsAre("LPCM 0xA0: 6 bytes before the first LPCM header dropped"));
}

TEST(OutputFileWriteAt, PatchesEarlierBytesAndKeepsAppending)
{
    TempDir dir;
    const std::string path = dir.file("patched.bin");
    OutputFile out(path);
    const Bytes start = filled(10, 0x11);
    out.write(start.data(), start.size()); // still in the buffer
    const Bytes patch = {0xAA, 0xBB};
    // The patch lands at offset 2 but must not move the append position: the next write continues
    // at 10, not at 4.
    out.writeAt(2, patch.data(), patch.size());
    const Bytes end = filled(3, 0x22);
    out.write(end.data(), end.size());
    out.close();
    EXPECT_THAT(readFile(path), SameBytes(Bytes{0x11, 0x11, 0xAA, 0xBB, 0x11, 0x11, 0x11, 0x11,
                                                0x11, 0x11, 0x22, 0x22, 0x22}));
}

} // namespace
} // namespace korvald::test
