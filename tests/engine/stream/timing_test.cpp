/*
 * Checks the timing arithmetic on 90 kHz timestamps that repeat after 2^33 ticks: rounding to
 * milliseconds, differences across the wrap, start delays, the end of a stream and the join
 * between two parts. Most tests feed raw timestamps into a PtsTracker in arrival order, read back
 * its smallest and largest value, and pass the tracker on to the functions that compute a delay, a
 * tail or a report line. Tables drive the cases where only the numbers vary. Expected report lines
 * are compared as whole strings, so a change of wording, padding or rounding fails here too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/stream/timing.h"

namespace korvald {
namespace {

// Adds the values in the order given, which matters because wraps and steps are judged from
// arrival order. The same frame count goes to each packet, and tests that don't look at frames
// leave it at 0. An empty list gives an empty tracker, which stands for a stream without
// timestamps.
PtsTracker trackerOf(const std::vector<std::uint64_t>& values, int frames = 0)
{
    PtsTracker tracker;
    for (const std::uint64_t value : values) {
        tracker.add(value, frames);
    }
    return tracker;
}

// Delta (stream first minus reference first, in ticks) -> milliseconds, half a millisecond
// rounding up on both sides of zero.
struct RoundingCase {
    // Becomes the suffix of the test's name through the lambda at the end of the table, so it must
    // be unique within the table and hold no spaces or punctuation.
    const char* name;
    std::int64_t ticks;
    std::int64_t ms;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failure would show the parameter as raw bytes.
void PrintTo(const RoundingCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.ticks << " ticks)";
}

class DelayRounding : public testing::TestWithParam<RoundingCase> {};

TEST_P(DelayRounding, RoundsHalfUp)
{
    const RoundingCase& c = GetParam();
    EXPECT_EQ(ticksToMs(c.ticks), c.ms);
    // The same offset is measured from a nonzero start, so the subtraction has to round exactly as
    // the plain conversion does. For -1576 this is 58424 against 60000: -17.51 ms, hence -18.
    EXPECT_EQ(delayMs(60000 + c.ticks, 60000), c.ms);
}

// With 90 ticks to the millisecond, the table fits floor((ticks + 45) / 90). For -46 that is
// floor(-1 / 90) = -1, where C++ integer division would cut toward zero and give 0. The negative
// rows guard against that.
INSTANTIATE_TEST_SUITE_P(
    Table, DelayRounding,
    testing::Values(RoundingCase{"Zero", 0, 0}, RoundingCase{"HalfRoundsUp", 45, 1},
                    RoundingCase{"BelowHalf", 44, 0}, RoundingCase{"MinusHalfRoundsUp", -45, 0},
                    RoundingCase{"JustBelowMinusHalf", -46, -1},
                    RoundingCase{"Minus17", -1530, -17}, RoundingCase{"Minus17Point2", -1548, -17},
                    RoundingCase{"Minus17Point5", -1575, -17},
                    RoundingCase{"JustBelowMinus17Point5", -1576, -18},
                    RoundingCase{"Plus17Point5", 1575, 18},
                    RoundingCase{"WorkedExampleAudioEarly", 58470 - 60000, -17}),
    [](const testing::TestParamInfo<RoundingCase>& info) { return info.param.name; });

// a - b modulo 2^33, to the nearest.
struct DifferenceCase {
    const char* name;
    std::int64_t a;
    std::int64_t b;
    // Lies in the range from -2^32 up to 2^32 - 1, so a distance of exactly half the modulus has
    // one answer whichever operand is larger.
    std::int64_t difference;
};

void PrintTo(const DifferenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class PtsDifference : public testing::TestWithParam<DifferenceCase> {};

TEST_P(PtsDifference, IsTakenModulo33BitsToTheNearest)
{
    const DifferenceCase& c = GetParam();
    EXPECT_EQ(ptsDifference(c.a, c.b), c.difference);
}

// Half of the 2^33 modulus. The shift is done in 64 bits because 1 << 32 does not fit an int.
constexpr std::int64_t kHalfRange = std::int64_t{1} << 32;

INSTANTIATE_TEST_SUITE_P(
    Table, PtsDifference,
    testing::Values(DifferenceCase{"Plain", 58470, 60000, -1530},
                    DifferenceCase{"AfterTheWrap", 9000, kPtsModulus - 9000, 18000},
                    DifferenceCase{"BeforeTheWrap", kPtsModulus - 9000, 9000, -18000},
                    // A tracker's extended clock counts 2^33 higher after a wrap.
                    DifferenceCase{"ExtendedClock", kPtsModulus + 9000, kPtsModulus - 9000, 18000},
                    DifferenceCase{"ExtendedAgainstPlain", kPtsModulus + 9000, 9000, 0},
                    DifferenceCase{"JustUnderHalfTheRange", kHalfRange - 1, 0, kHalfRange - 1},
                    DifferenceCase{"HalfTheRangeIsBackward", kHalfRange, 0, -kHalfRange},
                    DifferenceCase{"HalfTheRangeBack", 0, kHalfRange, -kHalfRange}),
    [](const testing::TestParamInfo<DifferenceCase>& info) { return info.param.name; });

// Video 0.1 s before the wrap, audio 0.1 s after it: the audio starts 200 ms after the video,
// not 95443518 ms before it.
TEST(DelayLines, DelayAcrossTheWrapIsShort)
{
    const PtsTracker video = trackerOf({kPtsModulus - 9000});
    // A separate tracker that has seen no wrap, so it holds plain 9000 while the video holds 2^33
    // - 9000. Only the modular difference brings the two together: 9000 - (2^33 - 9000) becomes
    // 18000 ticks, or 200 ms.
    const PtsTracker audio = trackerOf({9000});
    const auto reference = delayReference(video, {&audio});
    EXPECT_EQ(delayMs(audio.first(), *reference), 200);
    EXPECT_EQ(delayLine("DD+.stream.0", audio, reference),
              "DD+.stream.0: first PTS 0x00002328 (00:00:00.100), delay 200 ms");
    // Without video the stream before the wrap is the earlier one.
    const PtsTracker early = trackerOf({kPtsModulus - 9000});
    // A plain minimum would pick 9000. The earlier stream has to be found by modular difference,
    // in which 2^33 - 9000 lies 18000 ticks before 9000.
    EXPECT_EQ(delayReference(PtsTracker{}, {&audio, &early}),
              std::optional<std::int64_t>(kPtsModulus - 9000));
}

TEST(DelayLines, WorkedExampleGivesTheAudioAndVideoLines)
{
    const PtsTracker video = trackerOf({0xEA60});
    const PtsTracker audio = trackerOf({58470});
    const auto reference = delayReference(video, {&audio});
    // Stops the test if the reference is wrong, since the delay line below depends on it. The
    // video's start is taken although the audio starts 1530 ticks earlier.
    ASSERT_EQ(reference, std::optional<std::int64_t>(60000));
    EXPECT_EQ(delayLine("DD+.stream.0", audio, reference),
              "DD+.stream.0: first PTS 0x0000E466 (00:00:00.650), delay -17 ms");
    EXPECT_EQ(videoPtsLine("VC-1.stream.0", video),
              "VC-1.stream.0: first PTS 0x0000EA60 (00:00:00.667)");
}

TEST(DelayLines, StreamWithoutPtsHasNoDelay)
{
    const PtsTracker none;
    // A reference alone is not enough: with no timestamp in the stream the line says so instead of
    // printing a delay computed from a default value.
    EXPECT_EQ(delayLine("DD+.stream.1", none, 60000), "DD+.stream.1: no PTS found, delay unknown");
    EXPECT_EQ(videoPtsLine("VC-1.stream.0", none), "VC-1.stream.0: no PTS found");
}

TEST(DelayLines, WithoutVideoTheSmallestFirstOfAllStreamsIsTheReference)
{
    const PtsTracker noVideo;
    const PtsTracker a = trackerOf({90000, 93000});
    const PtsTracker b = trackerOf({88200});
    const PtsTracker silent;
    // The silent tracker sits between the two others to show that an empty stream is passed over
    // and does not count as starting at 0. The smaller start, 88200, wins from the last position,
    // and the first stream is then (90000 - 88200) / 90 = 20 ms late.
    const auto reference = delayReference(noVideo, {&a, &silent, &b});
    ASSERT_EQ(reference, std::optional<std::int64_t>(88200));
    EXPECT_EQ(delayLine("DD+.stream.0", a, reference),
              "DD+.stream.0: first PTS 0x00015F90 (00:00:01.000), delay 20 ms");
    EXPECT_EQ(delayReference(noVideo, {&silent}), std::nullopt);
}

TEST(DelayLines, PtsAboveBit32HasNineHexDigits)
{
    // 2^32 + 45 ticks = 47721.8589 s: 13:15:21.859
    EXPECT_EQ(ptsText((std::int64_t{1} << 32) + 45), "0x10000002D (13:15:21.859)");
    // The largest 33-bit value. Its fraction of .71768 s is rounded to .718, not cut to .717.
    EXPECT_EQ(ptsText(0x1FFFFFFFF), "0x1FFFFFFFF (26:30:43.718)");
}

TEST(PtsTracker, KeepsTheSmallestAndTheLargestWithItsFrames)
{
    PtsTracker t;
    EXPECT_TRUE(t.empty());
    t.add(58470, 2);
    t.add(61350, 3);
    t.add(55590, 4); // earlier in time, later in the file: the smallest still wins
    t.add(61350, 5); // ties with the largest: the first packet's count stays
    t.add(60000, 6);
    EXPECT_FALSE(t.empty());
    EXPECT_EQ(t.packets(), 5);
    EXPECT_EQ(t.first(), 55590);
    EXPECT_EQ(t.last(), 61350);
    EXPECT_EQ(t.lastFrames(), 3);
    // The step from 58470 to 61350. The later move from 61350 to 60000 is shorter, but it goes
    // backward and so does not count. Nor are the values sorted first, which would put 60000 and
    // 61350 side by side and give 1350.
    EXPECT_EQ(t.minStep(), 2880);
}

TEST(PtsTracker, FallOfMoreThanHalfTheRangeIsAWrap)
{
    const std::uint64_t nearEnd = 0x1FFFFF000;
    PtsTracker t;
    EXPECT_FALSE(t.add(nearEnd, 1));
    EXPECT_FALSE(t.add(nearEnd + 3003, 1));
    // The raw value falls by almost 2^33, far more than half the range, so add returns true and
    // this packet opens the next turn of the clock.
    EXPECT_TRUE(t.add(1000, 2)); // 2^33 + 1000 on the extended clock
    EXPECT_FALSE(t.add(4003, 2));
    EXPECT_EQ(t.first(), static_cast<std::int64_t>(nearEnd));
    EXPECT_EQ(t.last(), (std::int64_t{1} << 33) + 4003);
    EXPECT_EQ(t.lastFrames(), 2);
    // The extended time of the first packet after the wrap, not the modulus itself. That is why
    // the line below reads 26:30:43.729, about 11 ms past 2^33 ticks.
    EXPECT_EQ(t.wrapAt(), (std::int64_t{1} << 33) + 1000);
    EXPECT_EQ(ptsWrapLine("VC-1.stream.0", t.wrapAt()), "VC-1.stream.0: PTS wraps at 26:30:43.729");
}

TEST(PtsTracker, FallOfHalfTheRangeOrLessIsNoWrap)
{
    PtsTracker t;
    t.add(std::uint64_t{1} << 32, 0);
    // The wrap test is strict: a fall must exceed 2^32. This one becomes the new smallest value
    // and leaves the largest alone.
    EXPECT_FALSE(t.add(0, 0)); // exactly 2^32 lower: an ordinary (if odd) step back
    EXPECT_EQ(t.first(), 0);
    EXPECT_EQ(t.last(), std::int64_t{1} << 32);
}

TEST(PtsTracker, LateFrameFromBeforeTheWrapStaysBeforeIt)
{
    PtsTracker t;
    t.add(kPtsModulus - 6006, 0);
    EXPECT_TRUE(t.add(3003, 0));
    // The raw value jumps up by 2^33 - 6006, which has to be read as a small step back over the
    // wrap. Left on the new turn, it would land near 2 * 2^33 and become a false largest value.
    EXPECT_FALSE(t.add(kPtsModulus - 3003, 0)); // a reordered frame shown before the wrap
    // Raw 6006 falls by more than half the range again, yet it belongs to the turn already begun.
    // Counting another wrap would put the last value a full 2^33 too high.
    EXPECT_FALSE(t.add(6006, 0));               // and no second wrap after it
    EXPECT_EQ(t.first(), kPtsModulus - 6006);
    EXPECT_EQ(t.last(), kPtsModulus + 6006);
}

TEST(PtsTracker, TakesOnly33Bits)
{
    PtsTracker t;
    // Bits above the 33rd are dropped on input, so this is stored as 60000 and not as a time after
    // a wrap.
    t.add((std::uint64_t{1} << 33) + 60000, 0);
    EXPECT_EQ(t.first(), 60000);
}

struct DelayNameCase {
    const char* name;
    std::string label;
    std::int64_t delay;
    std::string expected;
};

void PrintTo(const DelayNameCase& c, std::ostream* os)
{
    *os << c.name;
}

class DelayFileName : public testing::TestWithParam<DelayNameCase> {};

TEST_P(DelayFileName, PutsTheSignedDelayAfterTheLabel)
{
    const DelayNameCase& c = GetParam();
    // Only the label has its separators replaced: "A/B: C" becomes "A_B_ C" with its space kept,
    // while the slashes in the output path must survive.
    EXPECT_EQ(delayFileName("/out/FEATURE_1", c.label, "ac3", c.delay), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DelayFileName,
    testing::Values(DelayNameCase{"Negative", "DD+.stream.0.English", -17,
                                  "/out/FEATURE_1.DD+.stream.0.English DELAY -17ms.ac3"},
                    DelayNameCase{"Zero", "DD+.stream.0.English", 0,
                                  "/out/FEATURE_1.DD+.stream.0.English DELAY 0ms.ac3"},
                    DelayNameCase{"PositiveWithoutPlus", "DD+.stream.1", 83,
                                  "/out/FEATURE_1.DD+.stream.1 DELAY 83ms.ac3"},
                    DelayNameCase{"SeparatorsInTheLabel", "DD+.stream.2.A/B: C", 5,
                                  "/out/FEATURE_1.DD+.stream.2.A_B_ C DELAY 5ms.ac3"}),
    [](const testing::TestParamInfo<DelayNameCase>& info) { return info.param.name; });

TEST(VideoEnd, TakesTheDsiEndElseTheLastPtsPlusOneFrame)
{
    // Arrival order differs from display order, as with reordered frames. The neighbouring steps
    // are +9009, -6006 and +3003, so one frame is the smallest forward step, 3003, and the end is
    // 69009 + 3003 = 72012.
    const PtsTracker video = trackerOf({60000, 69009, 63003, 66006});
    EXPECT_EQ(videoEnd(video, 324060000), std::optional<std::int64_t>(324060000));
    EXPECT_EQ(videoEnd(video, std::nullopt), std::optional<std::int64_t>(69009 + 3003));
    // One packet gives no step to measure a frame by, so the end stays unknown instead of being
    // set to the last timestamp.
    EXPECT_EQ(videoEnd(trackerOf({60000}), std::nullopt), std::nullopt);
    EXPECT_EQ(videoEnd(PtsTracker{}, std::nullopt), std::nullopt);
}

// Part 1 of the worked example ends with video at 324,060,000 and the DD+ stream's last packet
// at 324,055,110 carrying 2 frames of 2880 ticks; part 2's video starts at 60000.
struct SeamCase {
    const char* name;
    std::vector<std::uint64_t> audio1;
    std::vector<std::uint64_t> audio2;
    // A length of 0 means unknown and leaves the tail without a value.
    std::int64_t frameTicks;
    std::optional<std::int64_t> videoEnd1;
    // Positive for an overlap, negative for a gap, and empty when the join can't be measured.
    std::optional<std::int64_t> seamTicks;
    std::string line;
};

void PrintTo(const SeamCase& c, std::ostream* os)
{
    *os << c.name;
}

class Seam : public testing::TestWithParam<SeamCase> {};

TEST_P(Seam, ReportsTheJoin)
{
    const SeamCase& c = GetParam();
    // The last two fields are the end of the first part's video and the start of the second
    // part's. Each part's audio is measured against its own video, so the parts' clocks need not
    // continue from one another.
    const SeamParts parts{"FEATURE_1.EVO", "FEATURE_2.EVO", c.videoEnd1, 60000};
    const PtsTracker audio1 = trackerOf(c.audio1, 2);
    const PtsTracker audio2 = trackerOf(c.audio2, 2);
    // Computed before the missing-stream cases are told apart, so the call must also accept an
    // empty first tracker.
    const std::optional<std::int64_t> tail = framedAudioTail(audio1, c.frameTicks);
    EXPECT_EQ(seamTicks(parts, audio1, audio2, tail), c.seamTicks);
    EXPECT_EQ(seamLine(parts, "DD+.stream.0", audio1, audio2, tail), c.line);
}

constexpr std::int64_t kVideoEnd1 = 324060000;

INSTANTIATE_TEST_SUITE_P(
    Table, Seam,
    testing::Values(
        // (324,060,870 - 324,060,000) - (59,940 - 60,000) = 930 ticks = 10.33 ms
        SeamCase{"WorkedExampleOverlap",
                 {58470, 324055110},
                 {59940},
                 2880,
                 kVideoEnd1,
                 930,
                 "Seam FEATURE_1/FEATURE_2, DD+.stream.0: audio overlaps by 10 ms"},
        // 870 - (61,860 - 60,000) = -990 ticks = -11 ms
        SeamCase{"Gap",
                 {58470, 324055110},
                 {61860},
                 2880,
                 kVideoEnd1,
                 -990,
                 "Seam FEATURE_1/FEATURE_2, DD+.stream.0: audio gap of 11 ms"},
        // 870 - 870 = 0
        SeamCase{"Clean",
                 {324055110},
                 {60870},
                 2880,
                 kVideoEnd1,
                 0,
                 "Seam FEATURE_1/FEATURE_2, DD+.stream.0: clean (0 ms)"},
        // 44 ticks round to 0 ms
        SeamCase{"UnderHalfAMillisecondIsClean",
                 {324055110},
                 {60826},
                 2880,
                 kVideoEnd1,
                 44,
                 "Seam FEATURE_1/FEATURE_2, DD+.stream.0: clean (0 ms)"},
        SeamCase{"MissingInPart2",
                 {324055110},
                 {},
                 2880,
                 kVideoEnd1,
                 std::nullopt,
                 "Seam FEATURE_1/FEATURE_2, DD+.stream.0: stream missing in FEATURE_2.EVO"},
        SeamCase{"MissingInPart1",
                 {},
                 {59940},
                 2880,
                 kVideoEnd1,
                 std::nullopt,
                 "Seam FEATURE_1/FEATURE_2, DD+.stream.0: stream missing in FEATURE_1.EVO"},
        // Part 1's video ends 1000 ticks before the wrap, its audio (started after the wrap)
        // 10,760 after it: 11,760 past the video, as far as part 2's audio starts after its
        // video.
        SeamCase{"AcrossTheWrap",
                 {5000},
                 {71760},
                 2880,
                 kPtsModulus - 1000,
                 0,
                 "Seam FEATURE_1/FEATURE_2, DD+.stream.0: clean (0 ms)"},
        SeamCase{"NoVideoEnd",
                 {324055110},
                 {59940},
                 2880,
                 std::nullopt,
                 std::nullopt,
                 "Seam FEATURE_1/FEATURE_2, DD+.stream.0: unknown (no video PTS)"},
        SeamCase{"NoFrameLength",
                 {324055110},
                 {59940},
                 0,
                 kVideoEnd1,
                 std::nullopt,
                 "Seam FEATURE_1/FEATURE_2, DD+.stream.0: unknown (audio frame length "
                 "unknown)"}),
    [](const testing::TestParamInfo<SeamCase>& info) { return info.param.name; });

TEST(SeamLine, TakesThePartNamesFromTheFileNames)
{
    const SeamParts parts{"feature_1.evo", "feature_2.evo", 1000, 0};
    // A timestamp of 0 is a real start, not a missing stream, and a known tail of 0 is not an
    // unknown one. The audio ends at 1000 with the video, and both start at 0 in the second part.
    EXPECT_EQ(seamLine(parts, "DD+.stream.3", trackerOf({1000}), trackerOf({0}), 0),
              "Seam feature_1/feature_2, DD+.stream.3: clean (0 ms)");
}

// LPCM has no frames: its last packet lasts as long as its samples, whatever its frame-header
// count says. L1 is quantization (bits 7-6), frequency (5-4), channels - 1 (2-0).
struct LpcmTailCase {
    const char* name;
    std::uint8_t l1;
    std::int32_t payloadBytes;
    // Empty when the header can't be decoded. An empty payload is a different case with a known
    // length of 0.
    std::optional<std::int64_t> ticks;
};

void PrintTo(const LpcmTailCase& c, std::ostream* os)
{
    *os << c.name;
}

class LpcmTail : public testing::TestWithParam<LpcmTailCase> {};

TEST_P(LpcmTail, IsThePayloadsSamples)
{
    const LpcmTailCase& c = GetParam();
    PtsTracker audio;
    audio.add(60000, PacketContent{6, 100, 0x000180});
    // The packet under test has the largest timestamp, and its L1 byte sits in bits 15-8 of the
    // header word. The packets around it carry other payload sizes so that choosing the wrong one
    // shows.
    audio.add(61000, PacketContent{6, c.payloadBytes, 0x000080u | (std::uint32_t{c.l1} << 8)});
    // Added last but not latest in time. Taking the tail from the most recent arrival would give
    // 4000 / 4 = 1000 sample frames, or 1875 ticks, in each row.
    audio.add(60500, PacketContent{6, 4000, 0x000180}); // earlier: not the last packet
    EXPECT_EQ(lpcmAudioTail(audio), c.ticks);
}

INSTANTIATE_TEST_SUITE_P(Table, LpcmTail,
                         testing::Values(
                             // 1920 bytes = 480 frames of 4 bytes = 10 ms.
                             LpcmTailCase{"Stereo16At48k", 0x01, 1920, 900},
                             // 18 bytes a frame: 96 frames at 96 kHz = 1 ms.
                             LpcmTailCase{"FiveOne24At96k", 0x95, 1728, 90},
                             // 2.5 bytes a frame: 800 frames = 16.67 ms.
                             LpcmTailCase{"Mono20At48k", 0x40, 2000, 1500},
                             // 250 frames at 44.1 kHz = 510.2 ticks.
                             LpcmTailCase{"Stereo16At44k1Rounds", 0x21, 1000, 510},
                             LpcmTailCase{"NoPayload", 0x01, 0, 0},
                             LpcmTailCase{"InvalidQuantization", 0xC1, 1920, std::nullopt}),
                         [](const testing::TestParamInfo<LpcmTailCase>& info) {
                             return info.param.name;
                         });

TEST(FramedAudioTail, IsTheLastPacketsFrames)
{
    // Only the frame count of the last packet enters: 2 * 2880 = 5760, whatever the distance
    // between the timestamps.
    EXPECT_EQ(framedAudioTail(trackerOf({58470, 324055110}, 2), 2880),
              std::optional<std::int64_t>(5760));
    EXPECT_EQ(framedAudioTail(trackerOf({58470}, 2), 0), std::nullopt);
}

} // namespace
} // namespace korvald
