#include <gtest/gtest.h>

#include <string>

#include "engine/details/describe.h"
#include "engine/stream/parser.h"
#include "tests/engine/details/details_fixtures.h"

namespace korvald::test {
namespace {

struct VideoCase {
    const char* name;
    VideoCodec codec;
    Bytes bytes;
    const char* text;
    std::int64_t width;
    std::int64_t height;
    const char* scan;       // empty: absent
    const char* fieldOrder; // empty: absent
    const char* aspect;
    const char* profile;
    const char* level;
};

void PrintTo(const VideoCase& row, std::ostream* os)
{
    *os << row.name;
}

void expectOptionalText(const StreamDetails& details, const char* name, const char* expected)
{
    if (std::string(expected).empty()) {
        EXPECT_EQ(findField(details, name), nullptr) << name;
    } else {
        EXPECT_EQ(textField(details, name), expected) << name;
    }
}

class Video : public ::testing::TestWithParam<VideoCase> {};

TEST_P(Video, DescribesTheStream)
{
    const VideoCase& row = GetParam();
    const StreamDetails details = describeVideo(row.codec, row.bytes.data(), row.bytes.size());
    ASSERT_TRUE(details.decoded) << ::testing::PrintToString(details);
    EXPECT_EQ(details.text, row.text);
    EXPECT_EQ(intField(details, "width"), row.width);
    EXPECT_EQ(intField(details, "height"), row.height);
    expectOptionalText(details, "scan", row.scan);
    expectOptionalText(details, "field_order", row.fieldOrder);
    expectOptionalText(details, "aspect_ratio", row.aspect);
    expectOptionalText(details, "profile", row.profile);
    expectOptionalText(details, "level", row.level);
}

TEST_P(Video, EveryCutDecodesLessOrTheSame)
{
    const VideoCase& row = GetParam();
    expectEveryCutAgrees([&row](const std::uint8_t* data,
                                std::size_t size) { return describeVideo(row.codec, data, size); },
                         row.bytes);
}

std::string caseName(const ::testing::TestParamInfo<VideoCase>& info)
{
    return info.param.name;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    append(a, b);
    return a;
}

// ---------------------------------------------------------------------------------------------
// MPEG-2. The worked examples are the first 22 bytes of ffmpeg's mpeg2video output:
//   testsrc=s=1920x1080:r=24000/1001 -b:v 15M -maxrate 20M -bufsize 9781248 -aspect 16:9
// and the same at r=30000/1001 with -flags +ildct+ilme -top 1. The mpeg2_*.m2v fixtures are the
// first 64 bytes of those streams (picture coding extension included) and of a 720x576 4:3
// stream at 25 fps without -maxrate. ffprobe: Main level 4 (8 for the SD one), the same size,
// DAR and r_frame_rate, field_order progressive / tt.
// ---------------------------------------------------------------------------------------------
const Bytes kMpeg2Progressive = {0x00, 0x00, 0x01, 0xb3, 0x78, 0x04, 0x38, 0x31, 0x30, 0xd4, 0x32,
                                 0xa8, 0x00, 0x00, 0x01, 0xb5, 0x14, 0x4a, 0x00, 0x01, 0x00, 0x00};
const Bytes kMpeg2Interlaced = {0x00, 0x00, 0x01, 0xb3, 0x78, 0x04, 0x38, 0x34, 0x30, 0xd4, 0x32,
                                0xa8, 0x00, 0x00, 0x01, 0xb5, 0x14, 0x42, 0x00, 0x01, 0x00, 0x00};
// Picture coding extensions: picture_structure 3 with top_field_first 1 / 0.
const Bytes kTopFirstPicture = {0x00, 0x00, 0x01, 0xb5, 0x8f, 0xff, 0xf3, 0x80, 0x00};
const Bytes kBottomFirstPicture = {0x00, 0x00, 0x01, 0xb5, 0x8f, 0xff, 0xf3, 0x00, 0x00};
const Bytes kPictureStart = {0x00, 0x00, 0x01, 0x00, 0x00, 0x0f, 0xff, 0xf8};

INSTANTIATE_TEST_SUITE_P(
    Mpeg2, Video,
    ::testing::Values(
        VideoCase{"WorkedProgressive", VideoCodec::Mpeg2, kMpeg2Progressive,
                  "MPEG-2 Main@High, 1920x1080p, 23.976 fps, 16:9, max 20000 kbit/s", 1920, 1080,
                  "progressive", "", "16:9", "Main", "High"},
        // No picture coding extension kept: interlaced, but which field comes first is unknown.
        VideoCase{"WorkedInterlaced", VideoCodec::Mpeg2, kMpeg2Interlaced,
                  "MPEG-2 Main@High, 1920x1080i, 29.970 fps, 16:9, max 20000 kbit/s", 1920, 1080,
                  "interlaced", "", "16:9", "Main", "High"},
        VideoCase{"InterlacedTopFirst", VideoCodec::Mpeg2,
                  kMpeg2Interlaced + kPictureStart + kTopFirstPicture,
                  "MPEG-2 Main@High, 1920x1080i, 29.970 fps (TFF), 16:9, max 20000 kbit/s", 1920,
                  1080, "interlaced", "tff", "16:9", "Main", "High"},
        VideoCase{"InterlacedBottomFirst", VideoCodec::Mpeg2,
                  kMpeg2Interlaced + kPictureStart + kBottomFirstPicture,
                  "MPEG-2 Main@High, 1920x1080i, 29.970 fps (BFF), 16:9, max 20000 kbit/s", 1920,
                  1080, "interlaced", "bff", "16:9", "Main", "High"},
        VideoCase{"Ffmpeg1080p24", VideoCodec::Mpeg2, detailsFixture("mpeg2_1080p24.m2v"),
                  "MPEG-2 Main@High, 1920x1080p, 23.976 fps, 16:9, max 20000 kbit/s", 1920, 1080,
                  "progressive", "", "16:9", "Main", "High"},
        VideoCase{"Ffmpeg1080i30", VideoCodec::Mpeg2, detailsFixture("mpeg2_1080i30.m2v"),
                  "MPEG-2 Main@High, 1920x1080i, 29.970 fps (TFF), 16:9, max 20000 kbit/s", 1920,
                  1080, "interlaced", "tff", "16:9", "Main", "High"},
        // bit_rate_value 0x3FFFF: no maximum stated.
        VideoCase{"Ffmpeg576p25", VideoCodec::Mpeg2, detailsFixture("mpeg2_576p25.m2v"),
                  "MPEG-2 Main@Main, 720x576p, 25 fps, 4:3", 720, 576, "progressive", "", "4:3",
                  "Main", "Main"},
        // aspect_ratio_information 4 (2.21:1) and frame_rate_code 6 (50); sequence extension
        // with profile/level 0x16 (High@High-1440), width extension 1, frame rate n 1 (x2).
        VideoCase{"ExtensionsApply",
                  VideoCodec::Mpeg2,
                  {0x00, 0x00, 0x01, 0xb3, 0x05, 0xa2, 0xd0, 0x46, 0x30, 0xd4, 0x32,
                   0xa8, 0x00, 0x00, 0x01, 0xb5, 0x11, 0x6a, 0x80, 0x01, 0x00, 0x20},
                  "MPEG-2 High@High-1440, 4186x720p, 100 fps, 2.21:1, max 20000 kbit/s",
                  4186,
                  720,
                  "progressive",
                  "",
                  "2.21:1",
                  "High",
                  "High-1440"},
        // No sequence extension before the picture: MPEG-1.
        VideoCase{"Mpeg1", VideoCodec::Mpeg2,
                  Bytes{0x00, 0x00, 0x01, 0xb3, 0x16, 0x01, 0x20, 0x13, 0xff, 0xff, 0xe0, 0x18} +
                      kPictureStart,
                  "MPEG-1, 352x288p, 25 fps, 1.22:1", 352, 288, "progressive", "", "1.22:1", "",
                  ""}),
    caseName);

// ---------------------------------------------------------------------------------------------
// H.264. Worked examples: the SPS of libx264 -profile:v high -level 4.1 at 1920x1080,
// 24000/1001 fps; at 24 fps (two emulation-prevention bytes inside the timing fields); and at
// 30000/1001 with +ildct+ilme tff=1 (MBAFF). The h264_*.h264 fixtures are the first bytes of
// those streams (SPS, PPS, SEI, the first slice) and of a Main@4 1440x1080 stream with
// -vf setsar=4/3 and nal-hrd=vbr:vbv-maxrate=20000:vbv-bufsize=30000. ffprobe agrees with each
// size, profile, level, DAR and r_frame_rate, and says field_order=tt for the interlaced one.
// ---------------------------------------------------------------------------------------------
const Bytes kSps2398 = {0x00, 0x00, 0x01, 0x67, 0x64, 0x00, 0x29, 0xac, 0xd9, 0x40,
                        0x78, 0x02, 0x27, 0xe5, 0xc0, 0x44, 0x00, 0x00, 0x0f, 0xa4,
                        0x00, 0x02, 0xee, 0x00, 0x3c, 0x60, 0xc6, 0x58};
const Bytes kSps24Escaped = {0x00, 0x00, 0x01, 0x67, 0x64, 0x00, 0x29, 0xac, 0xd9, 0x40,
                             0x78, 0x02, 0x27, 0xe5, 0xc0, 0x44, 0x00, 0x00, 0x03, 0x00,
                             0x04, 0x00, 0x00, 0x03, 0x00, 0xc0, 0x3c, 0x60, 0xc6, 0x58};
const Bytes kSpsMbaff = {0x00, 0x00, 0x01, 0x67, 0x64, 0x00, 0x29, 0xac, 0xd9, 0x40,
                         0x78, 0x04, 0x4f, 0xde, 0x02, 0x20, 0x00, 0x00, 0x7d, 0x20,
                         0x00, 0x1d, 0x4c, 0x03, 0xe2, 0xc5, 0xb2, 0xc0};

// Slices that code single fields (00 00 01 65): first_mb 0, slice_type 7, pps 0, frame_num
// (4 bits), field_pic_flag 1, then bottom_field_flag 1 / 0.
const Bytes kBottomFieldSlice = {0x00, 0x00, 0x01, 0x65, 0x88, 0x86, 0x00};
const Bytes kTopFieldSlice = {0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0x00};

INSTANTIATE_TEST_SUITE_P(
    H264, Video,
    ::testing::Values(
        VideoCase{"Worked2398", VideoCodec::H264, kSps2398,
                  "H.264 High@L4.1, 1920x1080p, 23.976 fps, 16:9", 1920, 1080, "progressive", "",
                  "16:9", "High", "4.1"},
        VideoCase{"WorkedEmulationPrevention", VideoCodec::H264, kSps24Escaped,
                  "H.264 High@L4.1, 1920x1080p, 24 fps, 16:9", 1920, 1080, "progressive", "",
                  "16:9", "High", "4.1"},
        // SPS alone: interlaced, the field order needs the first picture.
        VideoCase{"WorkedMbaff", VideoCodec::H264, kSpsMbaff,
                  "H.264 High@L4.1, 1920x1080i, 29.970 fps, 16:9", 1920, 1080, "interlaced", "",
                  "16:9", "High", "4.1"},
        // No SEI pic_struct before the first slice: a field slice says which field is first.
        VideoCase{"FieldSliceBottomFirst", VideoCodec::H264, kSpsMbaff + kBottomFieldSlice,
                  "H.264 High@L4.1, 1920x1080i, 29.970 fps (BFF), 16:9", 1920, 1080, "interlaced",
                  "bff", "16:9", "High", "4.1"},
        VideoCase{"FieldSliceTopFirst", VideoCodec::H264, kSpsMbaff + kTopFieldSlice,
                  "H.264 High@L4.1, 1920x1080i, 29.970 fps (TFF), 16:9", 1920, 1080, "interlaced",
                  "tff", "16:9", "High", "4.1"},
        VideoCase{"Ffmpeg2398", VideoCodec::H264, detailsFixture("h264_1080p24_ntsc.h264"),
                  "H.264 High@L4.1, 1920x1080p, 23.976 fps, 16:9", 1920, 1080, "progressive", "",
                  "16:9", "High", "4.1"},
        VideoCase{"Ffmpeg24", VideoCodec::H264, detailsFixture("h264_1080p24.h264"),
                  "H.264 High@L4.1, 1920x1080p, 24 fps, 16:9", 1920, 1080, "progressive", "",
                  "16:9", "High", "4.1"},
        // The SEI pic_timing of the first picture says top field first (pic_struct 3).
        VideoCase{"FfmpegMbaffTopFirst", VideoCodec::H264, detailsFixture("h264_1080i30.h264"),
                  "H.264 High@L4.1, 1920x1080i, 29.970 fps (TFF), 16:9", 1920, 1080, "interlaced",
                  "tff", "16:9", "High", "4.1"},
        // SAR 4:3 on 1440x1080 -> 16:9; NAL HRD maximum 20 000 000 bit/s.
        VideoCase{"FfmpegAnamorphicHrd", VideoCodec::H264,
                  detailsFixture("h264_1440x1080_hrd.h264"),
                  "H.264 Main@L4, 1440x1080p, 25 fps, 16:9, max 20000 kbit/s", 1440, 1080,
                  "progressive", "", "16:9", "Main", "4"}),
    caseName);

// ---------------------------------------------------------------------------------------------
// VC-1 Advanced profile. Hand-built (no free encoder writes it) and checked with ffprobe:
// the worked example's sequence header and entry point, and its variants.
// ---------------------------------------------------------------------------------------------
const Bytes kVc1Sequence = {0x00, 0x00, 0x01, 0x0f, 0xdb, 0xfe, 0x3b, 0xf2, 0x1b,
                            0x0a, 0x3b, 0xf8, 0x86, 0xf1, 0x80, 0x4a, 0x02, 0x02,
                            0x03, 0x0b, 0xc0, 0x70, 0x20, 0x4c, 0x4c};
const Bytes kVc1EntryPoint = {0x00, 0x00, 0x01, 0x0e, 0x58, 0x44, 0x00, 0x80};
// PULLDOWN = 1, INTERLACE = 1, FRAMERATENR 3 / DR 2 (30000/1001), no HRD parameters; its
// entry point: the same flags as above, no HRD_FULLNESS, CODED_SIZE_FLAG 0.
const Bytes kVc1Pulldown = {0x00, 0x00, 0x01, 0x0f, 0xdb, 0xfe, 0x3b, 0xf2, 0x1b,
                            0xca, 0x3b, 0xf8, 0x86, 0xf1, 0x80, 0xc8, 0x80};
const Bytes kVc1PulldownEntry = {0x00, 0x00, 0x01, 0x0e, 0x58, 0x40, 0x80};
// Frame headers of that stream: FCM, PTYPE 110 (I), then TFF and RFF.
const Bytes kVc1ProgressiveFrame = {0x00, 0x00, 0x01, 0x0d, 0x68, 0x00}; // 0 110 1 0
const Bytes kVc1InterlacedTff = {0x00, 0x00, 0x01, 0x0d, 0xb4, 0x00};    // 10 110 1 0
const Bytes kVc1InterlacedBff = {0x00, 0x00, 0x01, 0x0d, 0xb0, 0x00};    // 10 110 0 0
const Bytes kVc1FieldPair = {0x00, 0x00, 0x01, 0x0d, 0xc2, 0x00};        // 11 000 0 1 (BFF)

INSTANTIATE_TEST_SUITE_P(
    Vc1, Video,
    ::testing::Values(
        VideoCase{"Worked", VideoCodec::Vc1, kVc1Sequence + kVc1EntryPoint,
                  "VC-1 Advanced@L3, 1920x1080p, 23.976 fps, 16:9", 1920, 1080, "progressive", "",
                  "16:9", "Advanced", "3"},
        // Interlace flagged, pictures coded as progressive frames: progressive (ffprobe says
        // field_order=tt from the flags alone).
        VideoCase{"PulldownProgressiveFrames", VideoCodec::Vc1,
                  kVc1Pulldown + kVc1PulldownEntry + kVc1ProgressiveFrame + kVc1ProgressiveFrame,
                  "VC-1 Advanced@L3, 1920x1080p, 29.970 fps, 16:9", 1920, 1080, "progressive", "",
                  "16:9", "Advanced", "3"},
        VideoCase{"InterlacedTopFirst", VideoCodec::Vc1,
                  kVc1Pulldown + kVc1PulldownEntry + kVc1InterlacedTff + kVc1ProgressiveFrame,
                  "VC-1 Advanced@L3, 1920x1080i, 29.970 fps (TFF), 16:9", 1920, 1080, "interlaced",
                  "tff", "16:9", "Advanced", "3"},
        VideoCase{"InterlacedBottomFirst", VideoCodec::Vc1,
                  kVc1Pulldown + kVc1PulldownEntry + kVc1InterlacedBff,
                  "VC-1 Advanced@L3, 1920x1080i, 29.970 fps (BFF), 16:9", 1920, 1080, "interlaced",
                  "bff", "16:9", "Advanced", "3"},
        VideoCase{"FieldPictures", VideoCodec::Vc1,
                  kVc1Pulldown + kVc1PulldownEntry + kVc1FieldPair,
                  "VC-1 Advanced@L3, 1920x1080i, 29.970 fps (BFF), 16:9", 1920, 1080, "interlaced",
                  "bff", "16:9", "Advanced", "3"},
        // Interlace flagged and no picture kept: the scan is left out.
        VideoCase{"InterlaceWithoutPictures", VideoCodec::Vc1, kVc1Pulldown + kVc1PulldownEntry,
                  "VC-1 Advanced@L3, 1920x1080, 29.970 fps, 16:9", 1920, 1080, "", "", "16:9",
                  "Advanced", "3"},
        // FRAMERATEIND 1, FRAMERATEEXP 767: (767 + 1) / 32 = 24 fps.
        VideoCase{"FrameRateExponent", VideoCodec::Vc1,
                  Bytes{0x00, 0x00, 0x01, 0x0f, 0xdb, 0xfe, 0x3b, 0xf2, 0x1b, 0x0a, 0x3b, 0xf8,
                        0x86, 0xf1, 0xc0, 0xbf, 0xc8},
                  "VC-1 Advanced@L3, 1920x1080p, 24 fps, 16:9", 1920, 1080, "progressive", "",
                  "16:9", "Advanced", "3"},
        // 1440x1080 with an explicit 4:3 sample aspect ratio: 16:9 on screen.
        VideoCase{"ExplicitAspect", VideoCodec::Vc1,
                  Bytes{0x00, 0x00, 0x01, 0x0f, 0xdb, 0xfe, 0x2c, 0xf2, 0x1b, 0x0a, 0x2c, 0xf8,
                        0x86, 0xff, 0x03, 0x02, 0x80, 0x48, 0x80},
                  "VC-1 Advanced@L3, 1440x1080p, 23.976 fps, 16:9", 1440, 1080, "progressive", "",
                  "16:9", "Advanced", "3"}),
    caseName);

TEST(VideoDetails, OneInterlacedVc1PictureAmongProgressiveOnesMakesTheStreamInterlaced)
{
    // The scan of an interlace-capable VC-1 stream is sampled from its first pictures, so a
    // shorter sample may still call this one progressive.
    const Bytes stream = kVc1Pulldown + kVc1PulldownEntry + kVc1ProgressiveFrame +
                         kVc1ProgressiveFrame + kVc1InterlacedTff;
    const StreamDetails details = describeVideo(VideoCodec::Vc1, stream.data(), stream.size());
    EXPECT_EQ(details.text, "VC-1 Advanced@L3, 1920x1080i, 29.970 fps (TFF), 16:9");
}

TEST(VideoDetails, H264ScalingListDeltaOutOfRangeIsRejected)
{
    // High profile 176x144 with a scaling list for list 0: delta_scale +5 decodes; 2^30 (found
    // by fuzzing: it overflowed the list arithmetic) is no delta_scale and rejects the SPS.
    const Bytes inRange = {0x00, 0x00, 0x01, 0x67, 0x64, 0x00, 0x29, 0xad,
                           0x8a, 0xff, 0xfe, 0x02, 0xd0, 0x58, 0x9c, 0x80};
    const Bytes outOfRange = {0x00, 0x00, 0x01, 0x67, 0x64, 0x00, 0x29, 0xad, 0x80,
                              0x00, 0x00, 0x03, 0x00, 0x80, 0x00, 0x00, 0x03, 0x00,
                              0xff, 0xfe, 0x02, 0xd0, 0x58, 0x9c, 0x80};
    const StreamDetails good = describeVideo(VideoCodec::H264, inRange.data(), inRange.size());
    EXPECT_EQ(good.text, "H.264 High@L4.1, 176x144p, ? fps, 1.22:1");
    EXPECT_FALSE(describeVideo(VideoCodec::H264, outOfRange.data(), outOfRange.size()).decoded);
}

TEST(VideoDetails, H264HeightThatOverflowsWhenDoubledForFieldsIsRejected)
{
    // frame_mbs_only_flag 0 doubles pic_height_in_map_units: 0x80000019 units (found by
    // fuzzing) wrapped to a small count; 9 units are 288 lines.
    const Bytes huge = {0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x1e, 0xda, 0x0b, 0x00,
                        0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x32, 0x48};
    const Bytes small = {0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x1e, 0xda, 0x0b, 0x12, 0x48};
    EXPECT_FALSE(describeVideo(VideoCodec::H264, huge.data(), huge.size()).decoded);
    const StreamDetails details = describeVideo(VideoCodec::H264, small.data(), small.size());
    EXPECT_EQ(intField(details, "height"), 288);
}

TEST(VideoDetails, FieldsCarryTheFrameRateAsANumberAndAFraction)
{
    const StreamDetails details = describeVideo(VideoCodec::H264, kSps2398.data(), kSps2398.size());
    EXPECT_EQ(intField(details, "frame_rate_num"), 24000);
    EXPECT_EQ(intField(details, "frame_rate_den"), 1001);
    const DetailField* rate = findField(details, "frame_rate");
    ASSERT_NE(rate, nullptr);
    EXPECT_DOUBLE_EQ(std::get<double>(rate->value), 24000.0 / 1001.0);
    EXPECT_EQ(intField(details, "coded_height"), 1088);
    EXPECT_EQ(textField(details, "sar"), "1:1");
    EXPECT_EQ(textField(details, "chroma_format"), "4:2:0");
}

TEST(VideoDetails, TheStreamIdNamesTheCodec)
{
    EXPECT_EQ(videoCodecForStreamId(kMpeg2VideoFirst), VideoCodec::Mpeg2);
    EXPECT_EQ(videoCodecForStreamId(kMpeg2VideoLast), VideoCodec::Mpeg2);
    EXPECT_EQ(videoCodecForStreamId(kH264VideoFirst), VideoCodec::H264);
    EXPECT_EQ(videoCodecForStreamId(kH264VideoLast), VideoCodec::H264);
    EXPECT_EQ(videoCodecForStreamId(kVc1Video), VideoCodec::Vc1);
    EXPECT_EQ(videoCodecForStreamId(kPrivateStream1), std::nullopt);
}

TEST(VideoDetails, NothingToDecode)
{
    const Bytes zeros(1024, 0);
    EXPECT_EQ(describeVideo(VideoCodec::Mpeg2, zeros.data(), zeros.size()).text,
              "no sequence header found in the first 64 KiB");
    EXPECT_EQ(describeVideo(VideoCodec::Vc1, zeros.data(), zeros.size()).text,
              "no sequence header found in the first 64 KiB");
    EXPECT_EQ(describeVideo(VideoCodec::H264, zeros.data(), zeros.size()).text,
              "no sequence parameter set found in the first 64 KiB");
    EXPECT_FALSE(describeVideo(VideoCodec::H264, nullptr, 0).decoded);
}

TEST(VideoDetails, RejectsHeadersWithReservedOrImpossibleValues)
{
    // MPEG-2: marker bit cleared; aspect ratio code 0 (forbidden).
    Bytes noMarker = kMpeg2Progressive;
    noMarker[10] &= ~0x20;
    EXPECT_FALSE(describeVideo(VideoCodec::Mpeg2, noMarker.data(), noMarker.size()).decoded);
    Bytes noAspect = kMpeg2Progressive;
    noAspect[7] = 0x01;
    EXPECT_FALSE(describeVideo(VideoCodec::Mpeg2, noAspect.data(), noAspect.size()).decoded);
    // VC-1 Main profile (PROFILE 1) in a sequence header start code.
    Bytes mainProfile = kVc1Sequence;
    mainProfile[4] = 0x5b;
    EXPECT_FALSE(describeVideo(VideoCodec::Vc1, mainProfile.data(), mainProfile.size()).decoded);
    // H.264 cropping larger than the picture: frame_crop_bottom_offset 4 -> 1000.
    // Baseline 176x144 (ue 10 and 8 macroblocks) with frame_crop_bottom_offset 1000.
    Bytes cropped = {0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x1e,
                     0xda, 0x0b, 0x13, 0xf8, 0x03, 0xe9, 0x40};
    EXPECT_FALSE(describeVideo(VideoCodec::H264, cropped.data(), cropped.size()).decoded);
}

} // namespace
} // namespace korvald::test
