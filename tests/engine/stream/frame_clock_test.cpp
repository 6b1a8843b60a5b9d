// Audio frames on the title clock: where the frames of a substream are, how an EVO's clock maps
// onto the title's, and the join rule, with the worked join of a two-part feature.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/stream/frame_clock.h"
#include "tests/support/stream_builder.h"

namespace korvald {
namespace {

using test::Bytes;

// An AC-3 frame at 48 kHz of `kbits` (one of the table's rates), its body filled.
Bytes ac3Frame(int kbitsIndex)
{
    static constexpr int kKbits[] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                     192, 224, 256, 320, 384, 448, 512, 576, 640};
    const std::size_t size = static_cast<std::size_t>(kKbits[kbitsIndex]) * 4;
    Bytes frame(size, 0x55);
    frame[0] = 0x0B;
    frame[1] = 0x77;
    frame[4] = static_cast<std::uint8_t>(kbitsIndex * 2); // fscod 0 (48 kHz), frmsizecod
    frame[5] = 8 << 3;                                     // bsid 8
    return frame;
}

// An E-AC-3 frame: stream type (0 independent, 1 dependent), 6 blocks at 48 kHz, `size` bytes.
Bytes eac3Frame(int streamType, std::size_t size)
{
    Bytes frame(size, 0x33);
    const std::size_t words = size / 2 - 1;
    frame[0] = 0x0B;
    frame[1] = 0x77;
    frame[2] = static_cast<std::uint8_t>(streamType << 6 | ((words >> 8) & 7));
    frame[3] = static_cast<std::uint8_t>(words);
    frame[4] = 0x30; // fscod 0, numblkscod 3 (6 blocks)
    frame[5] = 16 << 3;
    return frame;
}

// A DTS core frame of 512 samples at 48 kHz and `size` bytes, and a DTS-HD extension
// substream of `exssSize` bytes after it (none when 0).
Bytes dtsFrame(std::size_t size, std::size_t exssSize)
{
    Bytes frame(size, 0x11);
    const std::size_t fsize = size - 1;
    const int blocks = 15; // 16 blocks of 32 samples
    frame[0] = 0x7F;
    frame[1] = 0xFE;
    frame[2] = 0x80;
    frame[3] = 0x01;
    frame[4] = static_cast<std::uint8_t>(0x80 | (blocks >> 6));
    frame[5] = static_cast<std::uint8_t>(((blocks & 0x3F) << 2) | ((fsize >> 12) & 3));
    frame[6] = static_cast<std::uint8_t>(fsize >> 4);
    frame[7] = static_cast<std::uint8_t>((fsize & 0xF) << 4);
    frame[8] = 13 << 2; // SFREQ 13: 48 kHz
    if (exssSize > 0) {
        Bytes exss(exssSize, 0x22);
        exss[0] = 0x64;
        exss[1] = 0x58;
        exss[2] = 0x20;
        exss[3] = 0x25;
        // Narrow sizes: header size (8 bits) then frame size - 1 (16 bits) after 3 flag bits.
        const std::uint32_t header = 15;
        const std::uint32_t bits = (header << 16) | static_cast<std::uint32_t>(exssSize - 1);
        const std::uint64_t field = std::uint64_t{bits} << 13; // below bit 37 of bytes 5..9
        for (int i = 0; i < 5; ++i) {
            exss[static_cast<std::size_t>(5 + i)] =
                static_cast<std::uint8_t>(field >> (8 * (4 - i)));
        }
        frame = frame + exss;
    }
    return frame;
}

// A TrueHD access unit of `size` bytes (even), a major sync in it when `major`.
Bytes trueHdUnit(std::size_t size, bool major)
{
    Bytes unit(size, 0x44);
    const std::size_t words = size / 2;
    unit[0] = static_cast<std::uint8_t>(0xF0 | ((words >> 8) & 0x0F));
    unit[1] = static_cast<std::uint8_t>(words);
    if (major) {
        unit[4] = 0xF8;
        unit[5] = 0x72;
        unit[6] = 0x6F;
        unit[7] = 0xBA;
        unit[8] = 0x00; // 48 kHz
    }
    return unit;
}

struct FinderCase {
    const char* name;
    FrameCodec codec;
    Bytes stream;
    std::vector<StreamFrame> frames;
};

void PrintTo(const FinderCase& c, std::ostream* os)
{
    *os << c.name;
}

class FramesOfAStream : public testing::TestWithParam<FinderCase> {};

// Whole, and split at every offset: the same frames.
TEST_P(FramesOfAStream, AreFoundWhereverTheRunsEnd)
{
    const FinderCase& c = GetParam();
    {
        FrameFinder finder(c.codec);
        std::vector<StreamFrame> found;
        finder.feed(c.stream.data(), c.stream.size(), found);
        EXPECT_EQ(found, c.frames) << "whole";
    }
    for (std::size_t split = 1; split < c.stream.size(); split += 7) {
        FrameFinder finder(c.codec);
        std::vector<StreamFrame> found;
        finder.feed(c.stream.data(), split, found);
        finder.feed(c.stream.data() + split, c.stream.size() - split, found);
        EXPECT_EQ(found, c.frames) << "split at " << split;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, FramesOfAStream,
    testing::Values(
        FinderCase{"Ac3TwoFramesOfTwoRates", FrameCodec::Dolby, ac3Frame(14) + ac3Frame(0),
                   {{0, 1536, 48000}, {1536, 1536, 48000}}},
        // The dependent frame rides with its independent frame: one block for mkvmerge.
        FinderCase{"Eac3DependentFramesRide", FrameCodec::Dolby,
                   eac3Frame(0, 200) + eac3Frame(1, 100) + eac3Frame(0, 200),
                   {{0, 1536, 48000}, {300, 1536, 48000}}},
        FinderCase{"BytesBeforeTheFirstSyncAreNoFrame", FrameCodec::Dolby,
                   Bytes{0x01, 0x02, 0x0B} + ac3Frame(1),
                   {{3, 1536, 48000}}},
        FinderCase{"DtsCoreWithItsExtension", FrameCodec::Dts,
                   dtsFrame(1006, 300) + dtsFrame(1006, 300),
                   {{0, 512, 48000}, {1306, 512, 48000}}},
        FinderCase{"TrueHdAccessUnits", FrameCodec::TrueHd,
                   trueHdUnit(60, true) + trueHdUnit(40, false) + trueHdUnit(48, false),
                   {{0, 40, 48000}, {60, 40, 48000}, {100, 40, 48000}}}),
    [](const testing::TestParamInfo<FinderCase>& info) { return std::string(info.param.name); });

// The worked join: FEATURE_1's video runs from 60060 to 277,330,053, where FEATURE_2's starts.
TitleClock workedClock()
{
    TitleClock clock;
    clock.startPart(0);
    clock.setVideoStart(60060);
    clock.setVideoEnd(277330053);
    clock.startPart(1);
    clock.setVideoStart(277330053);
    return clock;
}

TEST(TitleClock, PlacesEachPartWhereTheOneBeforeEnds)
{
    const TitleClock clock = workedClock();
    EXPECT_EQ(clock.placement(0), (ClipPlacement{0, 60060}));
    EXPECT_EQ(clock.placement(1), (ClipPlacement{2 * 277269993, 277330053}));
    // FEATURE_1's last-but-one DD+ frame and FEATURE_2's first, as the listing gives them.
    EXPECT_EQ(titleTime2(clock.placement(0), 2 * 277325193), 2 * 277265133);
    EXPECT_EQ(titleTime2(clock.placement(1), 2 * 277330053), 2 * 277269993);
    EXPECT_EQ(timestampLine(2 * 277265133), "3080723.7000\n");
    EXPECT_EQ(timestampLine(2 * 277269993), "3080777.7000\n");
}

TEST(TitleClock, APtsWrapInsideAPartKeepsTheTimesGoing)
{
    const ClipPlacement clip{1000, (std::int64_t{1} << 33) - 90000};
    // One second after the start, past the wrap: PTS 0.
    EXPECT_EQ(titleTime2(clip, 0), 1000 + 180000);
}

TEST(JoinRule, TheWorkedJoinDropsOneDdPlusFrameAndLeavesAGapOf22Ms)
{
    const TitleClock clock = workedClock();
    constexpr std::int64_t kFrame = 2880;
    std::vector<std::int64_t> ends2;
    for (const std::int64_t pts : {277325193, 277328073}) {
        ends2.push_back(titleTime2(clock.placement(0), 2 * (pts + kFrame)));
    }
    const std::int64_t next2 = titleTime2(clock.placement(1), 2 * 277330053);
    const JoinCut cut = joinCut(ends2, next2);
    EXPECT_EQ(cut.dropped, 1);
    EXPECT_EQ(cut.overlap2, 2 * 900);
    EXPECT_EQ(cut.gap2, 2 * 1980);
    EXPECT_EQ(joinLine(1, 1, "DD+", cut),
              "Join 1/2, audio track 1 (DD+): dropped 1 frame (10.0 ms overlap), gap 22.0 ms");
}

struct TrueHdJoin {
    const char* name;
    std::int64_t overlapTicks;
    int dropped;
    std::int64_t gapTicks2;
    const char* line;
};

void PrintTo(const TrueHdJoin& c, std::ostream* os)
{
    *os << c.name;
}

class TrueHdAtAJoin : public testing::TestWithParam<TrueHdJoin> {};

// Access units of 75 ticks, the earlier part's last one ending `overlapTicks` after the next
// part's first begins.
TEST_P(TrueHdAtAJoin, DropsWholeAccessUnits)
{
    const TrueHdJoin& c = GetParam();
    constexpr std::int64_t kUnit2 = 150;
    const std::int64_t next2 = 1000000;
    std::vector<std::int64_t> ends2;
    for (int i = 40; i >= 0; --i) {
        ends2.push_back(next2 + 2 * c.overlapTicks - i * kUnit2);
    }
    const JoinCut cut = joinCut(ends2, next2);
    EXPECT_EQ(cut.dropped, c.dropped);
    EXPECT_EQ(cut.gap2, c.gapTicks2);
    EXPECT_EQ(joinLine(1, 2, "TrueHD", cut), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Overlaps, TrueHdAtAJoin,
    testing::Values(
        TrueHdJoin{"TwelveUnitsNoGap", 900, 12, 0,
                   "Join 1/2, audio track 2 (TrueHD): dropped 12 frames (10.0 ms overlap), gap "
                   "0.0 ms"},
        TrueHdJoin{"ThirteenUnitsAndA25TickGap", 950, 13, 50,
                   "Join 1/2, audio track 2 (TrueHD): dropped 13 frames (10.6 ms overlap), gap "
                   "0.3 ms"},
        TrueHdJoin{"AGapDropsNothing", -40, 0, 80,
                   "Join 1/2, audio track 2 (TrueHD): gap 0.4 ms"}),
    [](const testing::TestParamInfo<TrueHdJoin>& info) { return std::string(info.param.name); });

TEST(JoinRule, TheNextPartsStartIsNeverCutEvenByAWholeDuplicate)
{
    // The earlier part's last frame is the next part's first again (a duplicate): it goes, and
    // so does nothing of the next part.
    const JoinCut cut = joinCut({1000, 6760, 12520}, 6760);
    EXPECT_EQ(cut.dropped, 1);
    EXPECT_EQ(cut.overlap2, 5760);
    EXPECT_EQ(cut.gap2, 0);
}

TEST(JoinRule, LpcmIsCutOrPaddedBySampleFrames)
{
    // 900 ticks of overlap at 48 kHz: 480 sample frames.
    EXPECT_EQ(lpcmJoinSamples(2 * 900, 0, 48000), 480);
    EXPECT_EQ(lpcmJoinSamples(0, 2 * 45, 48000), -24);
    EXPECT_EQ(lpcmJoinSamples(0, 0, 96000), 0);
    EXPECT_EQ(lpcmJoinLine(2, 3, 480, 48000),
              "Join 2/3, audio track 3 (LPCM): cut 480 samples (10.0 ms overlap)");
    EXPECT_EQ(lpcmJoinLine(1, 1, -24, 48000),
              "Join 1/2, audio track 1 (LPCM): padded 24 zero samples (0.5 ms gap)");
}

} // namespace
} // namespace korvald
