#include <gtest/gtest.h>

#include <string>

#include "engine/details/describe.h"
#include "tests/engine/details/details_fixtures.h"

namespace korvald::test {
namespace {

// ---------------------------------------------------------------------------------------------
// Real streams made by ffmpeg 5.1, cut to a few frames (tests/engine/data/details):
//   ac3_stereo_192k.ac3   -f lavfi -i sine=d=1:sample_rate=48000 -ac 2 -c:a ac3 -b:a 192k
//   ac3_mono_44k.ac3      -f lavfi -i sine=d=1:sample_rate=44100 -ac 1 -c:a ac3 -b:a 96k
//   ac3_51_448k.ac3       -f lavfi -i sine=d=1:sample_rate=48000 -ac 6 -c:a ac3 -b:a 448k
//   eac3_51_640k.eac3     -f lavfi -i sine=d=1:sample_rate=48000 -ac 6 -c:a eac3 -b:a 640k
//   dts_51.dts            sine 48 kHz panned to 5.1, -c:a dca -strict -2 -b:a 1509k
//   truehd_51.thd         the same 5.1 input, -c:a truehd -strict -2
//   truehd_96k_whole.thd  sine=f=440:d=0.5:r=96000 -ac 2 -c:a truehd -strict -2 (whole file)
//   mlp_51.mlp            the same 5.1 input, -c:a mlp -strict -2
//   mlp_stereo.mlp        sine=f=440:d=1:r=48000 -ac 2 -c:a mlp -strict -2 (ffprobe: mlp,
//                         48 kHz, 2 ch, 16 bit); its major sync has the low bit of byte 25 set,
//                         which only TrueHD reads as extra_channel_meaning_present
// ffprobe agrees with every sample rate, channel count and layout below, and with the bit rate
// of the constant-rate ones except DTS, where it shows the nominal 1536000 of the RATE code
// while the frames carry 2012 bytes per 512 samples, 1509000 bit/s. TrueHD and MLP averages
// are walked over the whole access units kept: 68 units, 8150 bytes, 2720 samples for the
// 8 KiB cuts; 600 units in 0.5 s for the whole 96 kHz file (407 kbit/s).
// ---------------------------------------------------------------------------------------------
struct RealStream {
    const char* name;
    AudioType type;
    const char* file;
    DetailCodec codec;
    const char* text;
    std::int64_t sampleRate;
    std::int64_t channels;
    const char* layout;
    std::int64_t bitRate;
    std::int64_t bitDepth; // 0: the stream carries none
    std::int64_t frames;
};

void PrintTo(const RealStream& row, std::ostream* os)
{
    *os << row.name;
}

class RealAudio : public ::testing::TestWithParam<RealStream> {};

TEST_P(RealAudio, DescribesTheStream)
{
    const RealStream& row = GetParam();
    const Bytes bytes = detailsFixture(row.file);
    const StreamDetails details = describeAudio(row.type, bytes.data(), bytes.size());
    ASSERT_TRUE(details.decoded) << ::testing::PrintToString(details);
    EXPECT_EQ(details.codec, row.codec);
    EXPECT_EQ(details.text, row.text);
    EXPECT_EQ(intField(details, "sample_rate"), row.sampleRate);
    EXPECT_EQ(intField(details, "channels"), row.channels);
    EXPECT_EQ(textField(details, "layout"), row.layout);
    EXPECT_EQ(intField(details, "bit_rate"), row.bitRate);
    EXPECT_EQ(intField(details, "frames"), row.frames);
    if (row.bitDepth != 0) {
        EXPECT_EQ(intField(details, "bit_depth"), row.bitDepth);
    } else {
        EXPECT_EQ(findField(details, "bit_depth"), nullptr);
    }
    EXPECT_TRUE(details.warnings.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, RealAudio,
    ::testing::Values(
        RealStream{"Ac3Stereo", kAudioDD, "ac3_stereo_192k.ac3", DetailCodec::Ac3,
                   "AC-3, 48 kHz, 2.0 (2 ch), 192 kbit/s", 48000, 2, "2.0", 192000, 0, 3},
        RealStream{"Ac3Mono44k", kAudioDD, "ac3_mono_44k.ac3", DetailCodec::Ac3,
                   "AC-3, 44.1 kHz, 1.0 (1 ch), 96 kbit/s", 44100, 1, "1.0", 96000, 0, 4},
        RealStream{"Ac3FiveOne", kAudioDD, "ac3_51_448k.ac3", DetailCodec::Ac3,
                   "AC-3, 48 kHz, 5.1 (6 ch), 448 kbit/s", 48000, 6, "5.1", 448000, 0, 2},
        // A DD+ substream may carry plain AC-3 too: named by what the frames are.
        RealStream{"Ac3InDdPlus", kAudioDDPlus, "ac3_stereo_192k.ac3", DetailCodec::Ac3,
                   "AC-3, 48 kHz, 2.0 (2 ch), 192 kbit/s", 48000, 2, "2.0", 192000, 0, 3},
        RealStream{"Eac3FiveOne", kAudioDDPlus, "eac3_51_640k.eac3", DetailCodec::Eac3,
                   "E-AC-3, 48 kHz, 5.1 (6 ch), 640 kbit/s", 48000, 6, "5.1", 640000, 0, 3},
        RealStream{"Dts", kAudioDTSHD, "dts_51.dts", DetailCodec::Dts,
                   "DTS, 48 kHz, 16 bit, 5.1 (6 ch), 1509 kbit/s", 48000, 6, "5.1", 1509000, 16, 3},
        RealStream{"TrueHd", kAudioMLP, "truehd_51.thd", DetailCodec::TrueHd,
                   "Dolby TrueHD, 48 kHz, 5.1 (6 ch), avg 1150 kbit/s, peak 9597 kbit/s", 48000, 6,
                   "5.1", 1150588, 0, 68},
        RealStream{"TrueHd96k", kAudioMLP, "truehd_96k_whole.thd", DetailCodec::TrueHd,
                   "Dolby TrueHD, 96 kHz, 2.0 (2 ch), avg 407 kbit/s, peak 9594 kbit/s", 96000, 2,
                   "2.0", 407136, 0, 600},
        RealStream{"Mlp", kAudioMLP, "mlp_51.mlp", DetailCodec::Mlp,
                   "MLP, 48 kHz, 16 bit, 5.1 (6 ch), avg 1150 kbit/s, peak 9597 kbit/s", 48000, 6,
                   "5.1", 1150588, 16, 68},
        RealStream{"MlpStereo", kAudioMLP, "mlp_stereo.mlp", DetailCodec::Mlp,
                   "MLP, 48 kHz, 16 bit, 2.0 (2 ch), avg 290 kbit/s, peak 9597 kbit/s", 48000, 2,
                   "2.0", 290986, 16, 270}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(RealAudio, EveryCutDecodesLessOrTheSame)
{
    const RealStream& row = GetParam();
    expectEveryCutAgrees([&row](const std::uint8_t* data,
                                std::size_t size) { return describeAudio(row.type, data, size); },
                         detailsFixture(row.file));
}

// ---------------------------------------------------------------------------------------------
// AC-3 / E-AC-3 headers, each as one frame of its stated size (the frame then ends exactly
// where the kept bytes end, which counts as chained).
// ---------------------------------------------------------------------------------------------
struct DolbyHeader {
    const char* name;
    std::vector<std::uint8_t> header;
    std::size_t frameBytes;
    const char* text; // empty: not decoded
};

void PrintTo(const DolbyHeader& row, std::ostream* os)
{
    *os << row.name;
}

class DolbyHeaders : public ::testing::TestWithParam<DolbyHeader> {};

TEST_P(DolbyHeaders, DecodeToTheLine)
{
    const DolbyHeader& row = GetParam();
    Bytes frame = row.header;
    frame.resize(row.frameBytes, 0);
    const StreamDetails details = describeAudio(kAudioDDPlus, frame.data(), frame.size());
    if (std::string(row.text).empty()) {
        EXPECT_FALSE(details.decoded) << ::testing::PrintToString(details);
        EXPECT_EQ(details.text, "no sync frame found in the first 64 KiB");
    } else {
        EXPECT_TRUE(details.decoded);
        EXPECT_EQ(details.text, row.text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, DolbyHeaders,
    ::testing::Values(
        // 04 FF = strmtyp 0, substreamid 0, frmsiz 1279 (2560 bytes); 3F = fscod 0,
        // numblkscod 3, acmod 7, lfeon 1; 87 = bsid 16.
        DolbyHeader{"Eac3FiveOne",
                    {0x0B, 0x77, 0x04, 0xFF, 0x3F, 0x87, 0xC0, 0x00},
                    2560,
                    "E-AC-3, 48 kHz, 5.1 (6 ch), 640 kbit/s"},
        // 14 = fscod 0, frmsizecod 20 (192 kbit/s); 40 = bsid 8; 43 = acmod 2, dsurmod 0, lfeon 0.
        DolbyHeader{"Ac3Stereo",
                    {0x0B, 0x77, 0xFE, 0x95, 0x14, 0x40, 0x43, 0xE1},
                    768,
                    "AC-3, 48 kHz, 2.0 (2 ch), 192 kbit/s"},
        // CF = fscod 3, fscod2 0 (24 kHz, always 6 blocks), acmod 7, lfeon 1.
        DolbyHeader{"Eac3HalfRate",
                    {0x0B, 0x77, 0x04, 0xFF, 0xCF, 0x87, 0xC0, 0x00},
                    2560,
                    "E-AC-3, 24 kHz, 5.1 (6 ch), 320 kbit/s"},
        // 0F = fscod 0, numblkscod 0: one block per 2560-byte frame.
        DolbyHeader{"Eac3OneBlock",
                    {0x0B, 0x77, 0x04, 0xFF, 0x0F, 0x87, 0xC0, 0x00},
                    2560,
                    "E-AC-3, 48 kHz, 5.1 (6 ch), 3840 kbit/s"},
        // FF after fscod 3: fscod2 3 is reserved.
        DolbyHeader{"Eac3ReservedRate", {0x0B, 0x77, 0x04, 0xFF, 0xFF, 0x87, 0xC0, 0x00}, 2560, ""},
        // C4 = strmtyp 3, reserved: the frame is skipped.
        DolbyHeader{
            "Eac3ReservedStreamType", {0x0B, 0x77, 0xC4, 0xFF, 0x3F, 0x87, 0xC0, 0x00}, 2560, ""},
        // acmod 1 (mono) has no cmixlev: lfeon follows acmod directly (001 0 / 001 1).
        DolbyHeader{"Ac3Mono",
                    {0x0B, 0x77, 0x00, 0x00, 0x14, 0x40, 0x20},
                    768,
                    "AC-3, 48 kHz, 1.0 (1 ch), 192 kbit/s"},
        DolbyHeader{"Ac3MonoLfe",
                    {0x0B, 0x77, 0x00, 0x00, 0x14, 0x40, 0x30},
                    768,
                    "AC-3, 48 kHz, 1.1 (2 ch), 192 kbit/s"},
        // acmod 7: cmixlev and surmixlev come before lfeon (111 00 00 1 / 111 11 00 0).
        DolbyHeader{"Ac3FiveOneMixLevels",
                    {0x0B, 0x77, 0x00, 0x00, 0x24, 0x40, 0xE1},
                    2560,
                    "AC-3, 48 kHz, 5.1 (6 ch), 640 kbit/s"},
        DolbyHeader{"Ac3FiveZeroMixLevels",
                    {0x0B, 0x77, 0x00, 0x00, 0x24, 0x40, 0xF8},
                    2560,
                    "AC-3, 48 kHz, 5.0 (5 ch), 640 kbit/s"},
        // acmod 0: two independent mono channels.
        DolbyHeader{"Ac3DualMono",
                    {0x0B, 0x77, 0x00, 0x00, 0x14, 0x40, 0x00},
                    768,
                    "AC-3, 48 kHz, 1+1 (2 ch), 192 kbit/s"},
        // 44.1 kHz, frmsizecod 20 and 21: 417 and 418 words.
        DolbyHeader{"Ac3At44kEven",
                    {0x0B, 0x77, 0x00, 0x00, 0x54, 0x40, 0x43},
                    834,
                    "AC-3, 44.1 kHz, 2.0 (2 ch), 192 kbit/s"},
        DolbyHeader{"Ac3At44kOdd",
                    {0x0B, 0x77, 0x00, 0x00, 0x55, 0x40, 0x43},
                    836,
                    "AC-3, 44.1 kHz, 2.0 (2 ch), 192 kbit/s"},
        // frmsizecod 38 and fscod 3 are not rates.
        DolbyHeader{"Ac3ReservedSize", {0x0B, 0x77, 0x00, 0x00, 0x26, 0x40, 0x43}, 768, ""},
        DolbyHeader{"Ac3ReservedRate", {0x0B, 0x77, 0x00, 0x00, 0xD4, 0x40, 0x43}, 768, ""},
        // bsid 17 and above: neither syntax.
        DolbyHeader{"UnknownBsid", {0x0B, 0x77, 0x04, 0xFF, 0x3F, 0x8F, 0xC0, 0x00}, 2560, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The frame length the seam between two parts is measured with: 256 samples per audio block,
// the block count from numblkscod (6 at the half rates, which have no such field).
TEST(DolbyFrameLength, SamplesPerFrameFollowTheBlockCount)
{
    struct Row {
        std::vector<std::uint8_t> header;
        std::size_t frameBytes;
        std::int64_t samples;
    };
    const Row rows[] = {
        {{0x0B, 0x77, 0x04, 0xFF, 0x3F, 0x87, 0xC0, 0x00}, 2560, 1536}, // numblkscod 3
        {{0x0B, 0x77, 0x04, 0xFF, 0x0F, 0x87, 0xC0, 0x00}, 2560, 256},  // numblkscod 0
        {{0x0B, 0x77, 0x04, 0xFF, 0x1F, 0x87, 0xC0, 0x00}, 2560, 512},  // numblkscod 1
        {{0x0B, 0x77, 0x04, 0xFF, 0xCF, 0x87, 0xC0, 0x00}, 2560, 1536}, // 24 kHz
        {{0x0B, 0x77, 0xFE, 0x95, 0x14, 0x40, 0x43, 0xE1}, 768, 1536},  // AC-3
    };
    for (const Row& row : rows) {
        Bytes frame = row.header;
        frame.resize(row.frameBytes, 0);
        const StreamDetails details = describeAudio(kAudioDDPlus, frame.data(), frame.size());
        EXPECT_EQ(intField(details, "samples_per_frame"), row.samples)
            << ::testing::PrintToString(details);
    }
}

// The hand-made dependent frame: 40 FF = strmtyp 1, substreamid 0, frmsiz 255 (512 bytes);
// 34 = 48 kHz, 6 blocks, acmod 2, lfeon 0; 86 D0 = bsid 16, dialnorm 27, compre 0;
// 20 00 = chanmape 1, chanmap 0x0200 (Lrs/Rrs).
const Bytes kDependentLrsRrs = padded({0x0B, 0x77, 0x40, 0xFF, 0x34, 0x86, 0xD0, 0x20, 0x00}, 512);

std::vector<Bytes> eac3Frames()
{
    const Bytes file = detailsFixture("eac3_51_640k.eac3");
    std::vector<Bytes> frames;
    for (std::size_t at = 0; at + 2560 <= file.size(); at += 2560) {
        frames.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                            file.begin() + static_cast<std::ptrdiff_t>(at + 2560));
    }
    return frames;
}

TEST(DolbyDigitalStream, UnitesADependentSubstreamsChannelsWithItsIndependentOne)
{
    Bytes stream;
    for (const Bytes& frame : eac3Frames()) {
        append(stream, frame);
        append(stream, kDependentLrsRrs);
    }
    const StreamDetails details = describeAudio(kAudioDDPlus, stream.data(), stream.size());
    EXPECT_EQ(details.text,
              "E-AC-3, 48 kHz, 7.1 (8 ch; 5.1 + dependent Lrs Rrs), 768 kbit/s (640 + 128)");
    EXPECT_EQ(intField(details, "channels"), 8);
    EXPECT_EQ(textField(details, "layout"), "7.1");
    EXPECT_EQ(intField(details, "bit_rate"), 768000);
    EXPECT_EQ(intField(details, "dependent_substreams"), 1);
    EXPECT_EQ(intField(details, "frames"), 6);
}

TEST(DolbyDigitalStream, NamesAnAc3FrameBeforeDependentsAsTheCore)
{
    // AC-3 5.1 at 640 kbit/s (24 = frmsizecod 36; E1 = acmod 7, lfeon 1), each followed by a
    // dependent E-AC-3 frame of 2048 bytes (43 FF: frmsiz 1023) adding Lrs/Rrs at 512 kbit/s.
    const Bytes ac3 = padded({0x0B, 0x77, 0x00, 0x00, 0x24, 0x40, 0xE1}, 2560);
    const Bytes dependent = padded({0x0B, 0x77, 0x43, 0xFF, 0x34, 0x86, 0xD0, 0x20, 0x00}, 2048);
    Bytes stream;
    for (int i = 0; i < 3; ++i) {
        append(stream, ac3);
        append(stream, dependent);
    }
    const StreamDetails details = describeAudio(kAudioDDPlus, stream.data(), stream.size());
    EXPECT_EQ(details.codec, DetailCodec::Eac3);
    EXPECT_EQ(details.text, "E-AC-3, 48 kHz, 7.1 (8 ch), 1152 kbit/s, core: AC-3 5.1 640 kbit/s");
    EXPECT_EQ(textField(details, "core_codec"), "AC-3");
    EXPECT_EQ(textField(details, "core_layout"), "5.1");
    EXPECT_EQ(intField(details, "core_bit_rate"), 640000);
}

TEST(DolbyDigitalStream, ReportsASecondIndependentSubstreamWithoutMergingIt)
{
    // 09 7F = strmtyp 0, substreamid 1, frmsiz 383 (768 bytes); 34 = 48 kHz, acmod 2.
    const Bytes second = padded({0x0B, 0x77, 0x09, 0x7F, 0x34, 0x86, 0xD0, 0x00}, 768);
    Bytes stream;
    for (const Bytes& frame : eac3Frames()) {
        append(stream, frame);
        append(stream, second);
    }
    const StreamDetails details = describeAudio(kAudioDDPlus, stream.data(), stream.size());
    EXPECT_EQ(details.text, "E-AC-3, 48 kHz, 5.1 (6 ch), 640 kbit/s "
                            "(also independent substream 1: 2.0, 192 kbit/s)");
    EXPECT_EQ(intField(details, "channels"), 6);
    EXPECT_EQ(intField(details, "other_programs"), 1);
}

TEST(DolbyDigitalStream, IgnoresASyncWordWhoseFrameDoesNotChain)
{
    // A false E-AC-3 header (2560 bytes claimed) 100 bytes before real AC-3 frames: no sync
    // word follows where its frame would end.
    Bytes stream = padded({0x0B, 0x77, 0x04, 0xFF, 0x3F, 0x87, 0xC0, 0x00}, 100);
    append(stream, detailsFixture("ac3_stereo_192k.ac3"));
    const StreamDetails details = describeAudio(kAudioDDPlus, stream.data(), stream.size());
    EXPECT_EQ(details.text, "AC-3, 48 kHz, 2.0 (2 ch), 192 kbit/s");
    EXPECT_EQ(intField(details, "frames"), 3);
}

TEST(DolbyDigitalStream, FindsTheFirstFrameAfterLeadingBytes)
{
    // The kept payload starts mid-frame: the first access unit pointer is not used.
    const Bytes file = detailsFixture("eac3_51_640k.eac3");
    const Bytes tail(file.begin() + 1000, file.end());
    const StreamDetails details = describeAudio(kAudioDDPlus, tail.data(), tail.size());
    EXPECT_EQ(details.text, "E-AC-3, 48 kHz, 5.1 (6 ch), 640 kbit/s");
    EXPECT_EQ(intField(details, "frames"), 2);
}

TEST(DolbyDigitalStream, NothingToDecode)
{
    const Bytes zeros(4096, 0);
    for (const AudioType type : {kAudioDD, kAudioDDPlus, kAudioDTSHD, kAudioMLP}) {
        const StreamDetails details = describeAudio(type, zeros.data(), zeros.size());
        EXPECT_FALSE(details.decoded);
        EXPECT_EQ(details.text, "no sync frame found in the first 64 KiB");
        EXPECT_TRUE(details.fields.empty());
        EXPECT_FALSE(describeAudio(type, nullptr, 0).decoded);
    }
    EXPECT_FALSE(describeAudio(kAudioLPCM, zeros.data(), zeros.size()).decoded);
}

// ---------------------------------------------------------------------------------------------
// DTS. The core frames are those of dts_51.dts (2012 bytes each; its first 16 bytes are
// 7ffe8001 fc3c7db2 77000538 0009ef7b). Extension substreams are the hand-built ones whose
// layout and CRC MediaInfo accepted: "MA" (XLL, 28-byte header) and "HRA" (XBR, 27 bytes).
// ---------------------------------------------------------------------------------------------
TEST(DtsStream, TheCoreHeaderOfTheWorkedExample)
{
    const Bytes stream = withExtension({});
    const StreamDetails details = describeAudio(kAudioDTSHD, stream.data(), stream.size());
    EXPECT_EQ(details.text, "DTS, 48 kHz, 16 bit, 5.1 (6 ch), 1509 kbit/s");
    EXPECT_EQ(intField(details, "core_bit_rate"), 1509000);
    EXPECT_EQ(intField(details, "core_sample_rate"), 48000);
    EXPECT_EQ(intField(details, "samples_per_frame"), 512);
    EXPECT_EQ(textField(details, "bit_rate_mode"), "constant");
}

TEST(DtsStream, MasterAudioFromAnExtensionSubstreamWithXll)
{
    // 2012 + 428 bytes per 512 samples at 48 kHz: 1 830 000 bit/s on average.
    const Bytes stream = withExtension(extensionSubstream(kMaHeader, 0x41A29547, 428));
    const StreamDetails details = describeAudio(kAudioDTSHD, stream.data(), stream.size());
    EXPECT_EQ(details.codec, DetailCodec::DtsHdMa);
    EXPECT_EQ(details.text,
              "DTS-HD Master Audio, 48 kHz, 24 bit, 7.1 (8 ch), avg 1830 kbit/s, core 1509 kbit/s");
    EXPECT_EQ(intField(details, "channels"), 8);
    EXPECT_EQ(intField(details, "bit_depth"), 24);
    EXPECT_EQ(intField(details, "speaker_mask"), 0x004F);
    EXPECT_EQ(intField(details, "bit_rate"), 1830000);
    EXPECT_EQ(textField(details, "bit_rate_mode"), "variable");
    EXPECT_EQ(intField(details, "frames"), 3);
    EXPECT_TRUE(details.warnings.empty());
}

TEST(DtsStream, EveryCutOfAMasterAudioStreamDecodesLessOrTheSame)
{
    // Cut right after a core, the extension substream that would follow is gone: such a frame
    // must not pass as a plain DTS stream.
    expectEveryCutAgrees([](const std::uint8_t* data,
                            std::size_t size) { return describeAudio(kAudioDTSHD, data, size); },
                         withExtension(extensionSubstream(kMaHeader, 0x41A29547, 428)));
}

TEST(DtsStream, MasterAudioWithoutACore)
{
    // Extension substreams alone; 512 samples at the 48 kHz reference clock each.
    const Bytes extension = extensionSubstream(kMaHeader, 0x41A29547, 428);
    Bytes stream;
    for (int i = 0; i < 3; ++i) {
        append(stream, extension);
    }
    const StreamDetails details = describeAudio(kAudioDTSHD, stream.data(), stream.size());
    EXPECT_EQ(details.codec, DetailCodec::DtsHdMa);
    EXPECT_EQ(details.text, "DTS-HD Master Audio, 48 kHz, 24 bit, 7.1 (8 ch), avg 321 kbit/s");
    EXPECT_EQ(findField(details, "core_bit_rate"), nullptr);
    EXPECT_EQ(findField(details, "samples_per_frame"), nullptr);
}

TEST(DtsStream, HighResolutionFromAnExtensionSubstreamWithXbr)
{
    // 2012 + 427 bytes per frame: 1 829 250 bit/s, constant.
    const Bytes stream = withExtension(extensionSubstream(kHraHeader, 0x655E315E, 427));
    const StreamDetails details = describeAudio(kAudioDTSHD, stream.data(), stream.size());
    EXPECT_EQ(details.codec, DetailCodec::DtsHdHra);
    EXPECT_EQ(details.text,
              "DTS-HD High Resolution, 48 kHz, 24 bit, 7.1 (8 ch), 1829 kbit/s (core 1509 kbit/s)");
    EXPECT_EQ(intField(details, "bit_rate"), 1829250);
    EXPECT_EQ(intField(details, "core_bit_rate"), 1509000);
}

TEST(DtsStream, AnExtensionSubstreamWithABadCrcIsNotTrusted)
{
    Bytes header = kMaHeader;
    header.back() ^= 1;
    const Bytes stream = withExtension(extensionSubstream(header, 0x41A29547, 428));
    const StreamDetails details = describeAudio(kAudioDTSHD, stream.data(), stream.size());
    EXPECT_EQ(details.codec, DetailCodec::Dts);
    EXPECT_EQ(details.text, "DTS, 48 kHz, 16 bit, 5.1 (6 ch), 1509 kbit/s");
}

TEST(DtsStream, AnnouncedXllWithoutItsSyncWordIsNamedByWhatIsThere)
{
    const Bytes stream = withExtension(extensionSubstream(kMaHeader, 0, 428));
    const StreamDetails details = describeAudio(kAudioDTSHD, stream.data(), stream.size());
    EXPECT_EQ(details.codec, DetailCodec::Dts);
    EXPECT_EQ(details.text, "DTS, 48 kHz, 16 bit, 5.1 (6 ch), 1509 kbit/s");
    ASSERT_EQ(details.warnings.size(), 1u);
    EXPECT_EQ(details.warnings[0], "the extension substream announces XLL data that is not there");
}

TEST(DtsStream, TheExtensionSubstreamMayStartAtTheNextFourByteBoundary)
{
    // A 2010-byte core (FSIZE 2009): the substream follows two bytes of padding.
    Bytes stream;
    for (Bytes core : coreFrames()) {
        core[6] = 0x7D;
        core[7] = 0x92; // FSIZE 2009, AMODE 9 kept
        core.resize(2010);
        append(stream, core);
        append(stream, {0, 0});
        append(stream, extensionSubstream(kMaHeader, 0x41A29547, 428));
    }
    const StreamDetails details = describeAudio(kAudioDTSHD, stream.data(), stream.size());
    EXPECT_EQ(details.codec, DetailCodec::DtsHdMa);
    EXPECT_EQ(intField(details, "frames"), 3);
}

// Core headers with an extension flag: byte 10 holds EXT_AUDIO_ID (3 bits) and EXT_AUDIO.
struct CoreExtension {
    const char* name;
    std::uint8_t byte10;
    std::uint32_t sync; // placed 100 bytes before the frame's end; 0: none
    std::uint32_t sizeWord;
    const char* text;
    const char* warning; // empty: none
};

void PrintTo(const CoreExtension& row, std::ostream* os)
{
    *os << row.name;
}

class DtsCoreExtensions : public ::testing::TestWithParam<CoreExtension> {};

TEST_P(DtsCoreExtensions, AreNamedByTheSyncWordFound)
{
    const CoreExtension& row = GetParam();
    Bytes stream;
    for (Bytes core : coreFrames()) {
        core[10] = row.byte10;
        if (row.sync != 0) {
            constexpr std::size_t kAt = kCoreBytes - 100;
            for (int i = 0; i < 4; ++i) {
                core[kAt + i] = static_cast<std::uint8_t>(row.sync >> (24 - 8 * i));
                core[kAt + 4 + i] = static_cast<std::uint8_t>(row.sizeWord >> (24 - 8 * i));
            }
        }
        append(stream, core);
    }
    const StreamDetails details = describeAudio(kAudioDTSHD, stream.data(), stream.size());
    EXPECT_EQ(details.text, row.text);
    if (std::string(row.warning).empty()) {
        EXPECT_TRUE(details.warnings.empty()) << ::testing::PrintToString(details);
    } else {
        ASSERT_EQ(details.warnings.size(), 1u) << ::testing::PrintToString(details);
        EXPECT_EQ(details.warnings[0], row.warning);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, DtsCoreExtensions,
    ::testing::Values(
        // The flags of the worked examples with no extension data behind them: ffprobe and
        // MediaInfo call these streams DTS too.
        CoreExtension{"XchFlagOnly", 0x15, 0, 0, "DTS, 48 kHz, 16 bit, 5.1 (6 ch), 1509 kbit/s",
                      "the core header announces an XCh extension that the frame does not carry"},
        CoreExtension{"X96FlagOnly", 0x55, 0, 0, "DTS, 48 kHz, 16 bit, 5.1 (6 ch), 1509 kbit/s",
                      "the core header announces an X96 extension that the frame does not carry"},
        // Hand-built: the sync word with a size (10 bits for XCh, 12 for X96, minus one) that
        // reaches the frame's end.
        CoreExtension{"Xch", 0x15, 0x5A5A5A5A, 99u << 22,
                      "DTS-ES Discrete, 48 kHz, 16 bit, 6.1 (7 ch), 1509 kbit/s", ""},
        CoreExtension{"X96", 0x55, 0x1D95F262, 99u << 20,
                      "DTS 96/24, 96 kHz, 16 bit, 5.1 (6 ch), 1509 kbit/s", ""},
        // The XCh sync word with a size that does not reach the end is not an XCh.
        CoreExtension{"XchWrongSize", 0x15, 0x5A5A5A5A, 49u << 22,
                      "DTS, 48 kHz, 16 bit, 5.1 (6 ch), 1509 kbit/s",
                      "the core header announces an XCh extension that the frame does not carry"},
        // Data that looks like XCh while the flag is clear changes nothing.
        CoreExtension{"XchWithoutFlag", 0x05, 0x5A5A5A5A, 99u << 22,
                      "DTS, 48 kHz, 16 bit, 5.1 (6 ch), 1509 kbit/s", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DtsStream, PcmrWithTheEsBitAndNoXchIsEsMatrix)
{
    Bytes stream;
    for (Bytes core : coreFrames()) {
        core[12] |= 0x40; // PCMR 000 -> 001: 16 bit, ES
        append(stream, core);
    }
    const StreamDetails details = describeAudio(kAudioDTSHD, stream.data(), stream.size());
    EXPECT_EQ(details.text, "DTS-ES Matrix, 48 kHz, 16 bit, 5.1 (6 ch), 1509 kbit/s");
    const DetailField* esMatrix = findField(details, "es_matrix");
    ASSERT_NE(esMatrix, nullptr);
    EXPECT_EQ(std::get<bool>(esMatrix->value), true);
}

TEST(DtsStream, AHeaderCrcMovesTheFieldsAfterIt)
{
    // CPF set (byte 4 bit 1) and a 16-bit HCRC inserted at bit 88: PCMR and the rest follow it.
    // Read without the shift, PCMR would come from the CRC's bits (1 11 = invalid).
    Bytes stream;
    for (Bytes core : coreFrames()) {
        core[4] |= 0x02;
        core.insert(core.begin() + 11, {0xAB, 0xCD});
        core.resize(kCoreBytes);
        append(stream, core);
    }
    const StreamDetails details = describeAudio(kAudioDTSHD, stream.data(), stream.size());
    EXPECT_EQ(details.text, "DTS, 48 kHz, 16 bit, 5.1 (6 ch), 1509 kbit/s");
}

TEST(DtsStream, AFirstFrameMustLeadToAnother)
{
    // One whole core frame and nothing after it: it could have lost its extension to the cut.
    const Bytes core = coreFrames().front();
    EXPECT_FALSE(describeAudio(kAudioDTSHD, core.data(), core.size()).decoded);
    Bytes two = core;
    append(two, {0x7F, 0xFE, 0x80, 0x01});
    EXPECT_TRUE(describeAudio(kAudioDTSHD, two.data(), two.size()).decoded);
}

// ---------------------------------------------------------------------------------------------
// TrueHD. truehd_51.thd starts with the major sync of the worked example:
//   8095ffd8 f8726fba 0097c00f b752 0000 0000 8c7f 1104 5400000080800000 7828
// ---------------------------------------------------------------------------------------------
TEST(TrueHdStream, ThirteenBitAssignmentGivesTheLayoutWhenSet)
{
    // The 8-channel assignment patched to 0x004F (L R C LFE Ls Rs Lb Rb) and the CRC to 4c9e;
    // substream_info still says 0x04, as in the fixture that FFmpeg and MediaInfo call 7.1.
    Bytes stream = detailsFixture("truehd_51.thd");
    stream[11] = 0x4F;
    stream[30] = 0x4C;
    stream[31] = 0x9E;
    const StreamDetails details = describeAudio(kAudioMLP, stream.data(), stream.size());
    EXPECT_EQ(details.text, "Dolby TrueHD, 48 kHz, 7.1 (8 ch), avg 1150 kbit/s, peak 9597 kbit/s");
    EXPECT_EQ(intField(details, "channels"), 8);
}

TEST(TrueHdStream, HeightChannelsCount)
{
    // 0x081F adds Tfl/Tfr (bit 4) and Tfc (bit 11) to 5.1: libavcodec says 9 channels.
    Bytes stream = detailsFixture("truehd_51.thd");
    stream[10] = 0xC8;
    stream[11] = 0x1F;
    stream[30] = 0x63;
    stream[31] = 0x3D;
    const StreamDetails details = describeAudio(kAudioMLP, stream.data(), stream.size());
    EXPECT_EQ(intField(details, "channels"), 9);
    EXPECT_EQ(textField(details, "layout"), "8.1");
}

TEST(TrueHdStream, AMajorSyncWithABadCrcIsNotTrusted)
{
    const Bytes file = detailsFixture("truehd_51.thd");
    Bytes firstUnit(file.begin(), file.begin() + 298); // 0x095 words
    EXPECT_TRUE(describeAudio(kAudioMLP, firstUnit.data(), firstUnit.size()).decoded);
    firstUnit[31] ^= 1;
    EXPECT_FALSE(describeAudio(kAudioMLP, firstUnit.data(), firstUnit.size()).decoded);
}

TEST(TrueHdStream, FlagsAnInterleavedAc3FrameAndSkipsIt)
{
    const Bytes file = detailsFixture("truehd_51.thd");
    const Bytes ac3 = detailsFixture("ac3_stereo_192k.ac3");
    Bytes stream(file.begin(), file.begin() + 298);
    stream.insert(stream.end(), ac3.begin(), ac3.begin() + 768);
    stream.insert(stream.end(), file.begin() + 298, file.end());
    const StreamDetails details = describeAudio(kAudioMLP, stream.data(), stream.size());
    EXPECT_EQ(details.text,
              "Dolby TrueHD, 48 kHz, 5.1 (6 ch), avg 1150 kbit/s, peak 9597 kbit/s, +AC-3 core");
    EXPECT_EQ(intField(details, "frames"), 68);
    const DetailField* core = findField(details, "ac3_core");
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(std::get<bool>(core->value));
}

TEST(TrueHdStream, ABrokenUnitChainResynchronisesOnTheNextMajorSync)
{
    // Unit 2's length nibble damaged: its parity fails, and the walk resumes at the next major
    // sync (every 16 units here), so fewer units are counted but the facts stay.
    Bytes stream = detailsFixture("truehd_51.thd");
    const std::size_t second = 298;
    stream[second] ^= 0x01;
    const StreamDetails details = describeAudio(kAudioMLP, stream.data(), stream.size());
    EXPECT_TRUE(details.decoded);
    EXPECT_EQ(intField(details, "channels"), 6);
    EXPECT_LT(*intField(details, "frames"), 68);
}

} // namespace
} // namespace korvald::test
