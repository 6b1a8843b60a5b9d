/*
 * Tests the stream parser from the outside: each test builds a byte stream with StreamBuilder,
 * feeds it through parseInBlocks and compares the returned ParseOutcome. Many streams run twice,
 * once as a scan, where flags, typed audio slots and log lines count, and once as a write pass,
 * where the routed runs show which payload bytes go to which kind and slot. Neighbouring payload
 * of the same kind and slot is expected as one joined run. Tables of rows drive the parameterised
 * tests; the single tests cover how start codes, length fields and header countdowns affect each
 * other.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/engine/stream/parse_helpers.h"
#include "tests/support/stream_builder.h"

namespace korvald::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// This is 2^33 - 1, the largest value the 33-bit field can hold.
constexpr std::uint64_t kPts =
    0x1FFFFFFFF; // every PTS byte 0xFF or 0xFx: no zeros to help a start code

// Table rows print as their name.
template <typename Row>
requires requires(const Row& row)
{
    row.name;
}
// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a row
// would show as a dump of its bytes. The constraint keeps the template away from types that have
// no name member.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

// Video packets, by the start code -----------------------------------------------------------

struct VideoRow {
    const char* name;
    std::uint8_t streamId;
    // Exactly one of the three is set in each row below, so the tests also show that the other two
    // flags stay clear.
    bool mpeg2, h264, vc1;
    const char* line;
};

class VideoStartCode : public ::testing::TestWithParam<VideoRow> {
protected:
    // Two packets of one stream, each behind a pack header. The second lets a scan show that the
    // line is logged once, and the different first bytes, 0x10 and 0x80, show the order in which
    // the payloads arrive.
    Bytes twoPackets() const
    {
        Pes pes(GetParam().streamId);
        pes.pts(kPts);
        // For this stream id the extension decides whether the payload counts as video (see
        // Vc1Extension), and the write test expects a video run.
        if (GetParam().streamId == kVc1Id)
            pes.streamIdExtension(kVc1Extension);
        return StreamBuilder()
            .pack()
            .pes(pes, counting(40, 0x10))
            .pack()
            .pes(pes, counting(30, 0x80))
            .bytes();
    }
};

TEST_P(VideoStartCode, ScanSetsItsFlagAndLogsItOnce)
{
    const ParseOutcome got = parseInBlocks(twoPackets(), PassMode::Scan);
    EXPECT_EQ(got.mpeg2, GetParam().mpeg2);
    EXPECT_EQ(got.h264, GetParam().h264);
    EXPECT_EQ(got.vc1, GetParam().vc1);
    EXPECT_THAT(got.lines, ElementsAre(GetParam().line));
    EXPECT_EQ(got.audioTypes, audioTypes({}));
}

TEST_P(VideoStartCode, WritePassRoutesBothPayloadsAsVideoAndLogsNothing)
{
    const ParseOutcome got = parseInBlocks(twoPackets(), PassMode::Write);
    // One run is expected, not two: 40 + 30 = 70 bytes join, because both packets go to video and
    // the pack header between them is routed nowhere.
    EXPECT_THAT(got.runs, ElementsAre(RoutedRun{StreamKind::Video, 0,
                                                counting(40, 0x10) + counting(30, 0x80)}));
    EXPECT_THAT(got.lines, IsEmpty());
    EXPECT_EQ(got.mpeg2, GetParam().mpeg2);
    EXPECT_EQ(got.h264, GetParam().h264);
    EXPECT_EQ(got.vc1, GetParam().vc1);
}

// 0xE0 and 0xE1 must give MPEG-2, 0xE2 and 0xE3 H.264. The function at the end turns a row's name
// into the test's suffix, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Parser, VideoStartCode,
    ::testing::Values(VideoRow{"Mpeg2E0", 0xE0, true, false, false, "MPEG-2 Video Stream found!"},
                      VideoRow{"Mpeg2E1", 0xE1, true, false, false, "MPEG-2 Video Stream found!"},
                      VideoRow{"H264E2", 0xE2, false, true, false, "H.264 Video Stream found!"},
                      VideoRow{"H264E3", 0xE3, false, true, false, "H.264 Video Stream found!"},
                      VideoRow{"Vc1FD", 0xFD, false, false, true, "VC-1 Video Stream found!"}),
    [](const auto& info) { return std::string(info.param.name); });

// Private stream 1 substreams ----------------------------------------------------------------

struct SubstreamRow {
    const char* name;
    Substream sub;
    int slot; // -1: no class
    AudioType type;
    const char* line; // nullptr: nothing logged
    // The parser's sub number after the packet, which changes for unknown ids too. In those rows
    // it is the id's low four bits, as 0x4B gives 0xB; in the known rows it equals the slot, so
    // 0x8A gives 2 and not 0xA.
    std::int32_t subNumber;
};

class SubstreamClass : public ::testing::TestWithParam<SubstreamRow> {
protected:
    static Bytes packet()
    {
        return StreamBuilder()
            .pack()
            .audio(Pes(kPrivate1Id).pts(kPts), GetParam().sub, counting(50, 0x40))
            .bytes();
    }
};

TEST_P(SubstreamClass, ScanTypesTheSlotAndLogsTheNumber)
{
    const SubstreamRow& row = GetParam();
    const ParseOutcome got = parseInBlocks(packet(), PassMode::Scan);
    // This branch also keeps the nullptr line of the unknown rows away from the matcher below.
    if (row.slot < 0) {
        EXPECT_EQ(got.audioTypes, audioTypes({}));
        EXPECT_THAT(got.lines, IsEmpty());
    } else {
        // The whole slot table is compared, so a type written to a second slot fails as well.
        EXPECT_EQ(got.audioTypes, audioTypes({{row.slot, row.type}}));
        EXPECT_THAT(got.lines, ElementsAre(row.line));
    }
    EXPECT_EQ(got.subNumber, row.subNumber);
}

// The run must hold the 50 payload bytes alone. That depends on the codec's header length: LPCM
// has three more substream header bytes than Dolby Digital, and MLP has one more.
TEST_P(SubstreamClass, WritePassRoutesPayloadWithoutSubstreamHeaderToTheSlot)
{
    const SubstreamRow& row = GetParam();
    const ParseOutcome got = parseInBlocks(packet(), PassMode::Write);
    if (row.slot < 0) {
        // Only these two kinds are ruled out; the payload may still be reported as a Discard run.
        EXPECT_THAT(runsOf(got.runs, StreamKind::Private), IsEmpty());
        EXPECT_THAT(runsOf(got.runs, StreamKind::Video), IsEmpty());
    } else {
        EXPECT_THAT(got.runs,
                    ElementsAre(RoutedRun{StreamKind::Private, row.slot, counting(50, 0x40)}));
    }
    EXPECT_THAT(got.lines, IsEmpty());
    EXPECT_EQ(got.subNumber, row.subNumber);
}

// DD+ reaches all 16 slots, but its logged number keeps only the low three bits: 0xC9 goes to slot
// 9 and is logged as 9 & 7 = 1. The rows with slot -1 probe ids beside the known ranges, such as
// 0xA8, where a range check that is off by one would show.
INSTANTIATE_TEST_SUITE_P(
    Parser, SubstreamClass,
    ::testing::Values(
        SubstreamRow{"Dd80", dd(0), 0, kAudioDD, "Dolby Digital Audio Stream number 0 found!", 0},
        SubstreamRow{"Dd87", dd(7), 7, kAudioDD, "Dolby Digital Audio Stream number 7 found!", 7},
        SubstreamRow{"DtsHd88", dtsHd(0), 0, kAudioDTSHD, "DTS HD Audio Stream number 0 found!", 0},
        SubstreamRow{"DtsHd8AToSlot2", dtsHd(2), 2, kAudioDTSHD,
                     "DTS HD Audio Stream number 2 found!", 2},
        SubstreamRow{"DdPlusC0", ddPlus(0), 0, kAudioDDPlus, "DDplus Audio Stream number 0 found!",
                     0},
        SubstreamRow{"DdPlusC7", ddPlus(7), 7, kAudioDDPlus, "DDplus Audio Stream number 7 found!",
                     7},
        SubstreamRow{"DdPlusC8ToSlot8Number0", ddPlus(8), 8, kAudioDDPlus,
                     "DDplus Audio Stream number 0 found!", 8},
        SubstreamRow{"DdPlusC9ToSlot9Number1", ddPlus(9), 9, kAudioDDPlus,
                     "DDplus Audio Stream number 1 found!", 9},
        SubstreamRow{"DdPlusCFToSlot15Number7", ddPlus(15), 15, kAudioDDPlus,
                     "DDplus Audio Stream number 7 found!", 15},
        SubstreamRow{"LpcmA0SkipsThreeMoreHeaderBytes", lpcm(0), 0, kAudioLPCM,
                     "LPCM Audio Stream number 0 found!", 0},
        SubstreamRow{"LpcmA5", lpcm(5), 5, kAudioLPCM, "LPCM Audio Stream number 5 found!", 5},
        SubstreamRow{"MlpB0SkipsOneMoreHeaderByte", mlp(0), 0, kAudioMLP,
                     "MLP Audio Stream number 0 found!", 0},
        SubstreamRow{"MlpB7", mlp(7), 7, kAudioMLP, "MLP Audio Stream number 7 found!", 7},
        // 0x20..0x3F are subpicture streams, with a table of their own.
        SubstreamRow{"Unknown1FJustBelowSubpictures", substream(0x1F), -1, kNoAudio, nullptr, 0xF},
        SubstreamRow{"Unknown40JustPastSubpictures", substream(0x40), -1, kNoAudio, nullptr, 0x0},
        SubstreamRow{"Unknown4BKeepsLowNibble", substream(0x4B), -1, kNoAudio, nullptr, 0xB},
        SubstreamRow{"A8JustPastLpcm", substream(0xA8), -1, kNoAudio, nullptr, 0x8},
        SubstreamRow{"B8JustPastMlp", substream(0xB8), -1, kNoAudio, nullptr, 0x8},
        SubstreamRow{"Unknown9FBetweenDtsHdAndLpcm", substream(0x9F), -1, kNoAudio, nullptr, 0xF}),
    [](const auto& info) { return std::string(info.param.name); });

// Substreams that name a slot another substream holds (ffmpeg's DVD muxer numbers each codec
// from 0) take the first free slot, so no two streams are ever written into one file.
struct SlotRow {
    const char* name;
    std::vector<Substream> substreams; // one packet each, in this order
    std::vector<int> slots;            // the slot each packet's payload goes to; -1: nowhere
    // A substream that has to move logs a notice first and its found line after it.
    std::vector<std::string> lines;    // what a scan logs
};

// Chosen over the template above, because a non-template overload wins when both match equally
// well.
void PrintTo(const SlotRow& row, std::ostream* os)
{
    *os << row.name;
}

class SubstreamSlots : public ::testing::TestWithParam<SlotRow> {};

// A substream asks for the slot its number names and falls back to the first free one if another
// id holds it. The choice has to last, so each substream is sent twice and its second packet must
// reach the same slot.
TEST_P(SubstreamSlots, EachSubstreamGetsASlotOfItsOwn)
{
    const SlotRow& row = GetParam();
    StreamBuilder builder;
    // Payloads start at 0x10 * k in the first round and one higher in the second, so a run can be
    // traced to its packet. With 17 substreams the last start, 0x100, wraps to 0x00 in the cast
    // and equals that of substream 0; kind and slot still tell the two apart.
    for (std::size_t k = 0; k < row.substreams.size(); ++k)
        builder.audio(Pes(kPrivate1Id).pts(kPts), row.substreams[k],
                      counting(20, static_cast<std::uint8_t>(0x10 * k)));
    // Each substream again, so a given slot is kept for the whole pass.
    for (std::size_t k = 0; k < row.substreams.size(); ++k)
        builder.audio(Pes(kPrivate1Id).pts(kPts), row.substreams[k],
                      counting(20, static_cast<std::uint8_t>(0x10 * k + 1)));
    const Bytes stream = builder.bytes();

    const ParseOutcome scan = parseInBlocks(stream, PassMode::Scan);
    // The second round must add no lines, neither a found line nor another notice about a moved or
    // refused substream.
    EXPECT_EQ(scan.lines, row.lines);

    const ParseOutcome write = parseInBlocks(stream, PassMode::Write);
    std::vector<RoutedRun> expected;
    // In every row neighbouring packets go to different places, so no runs join and one run per
    // packet is expected. A refused substream shows as a Discard run with slot 0.
    for (int round = 0; round < 2; ++round)
        for (std::size_t k = 0; k < row.slots.size(); ++k)
            expected.push_back(
                row.slots[k] < 0
                    ? RoutedRun{StreamKind::Discard, 0,
                                counting(20, static_cast<std::uint8_t>(0x10 * k + round))}
                    : RoutedRun{StreamKind::Private, row.slots[k],
                                counting(20, static_cast<std::uint8_t>(0x10 * k + round))});
    EXPECT_EQ(write.runs, expected);
}

// DD+ ids 0xC0 to 0xCF fill slots 0 to 15, so Dolby Digital 0x83, the 17th substream, finds slot 3
// taken and no other one free.
std::vector<Substream> everySlotHeld()
{
    std::vector<Substream> held;
    for (int number = 0; number < 16; ++number)
        held.push_back(ddPlus(number));
    held.push_back(dd(3));
    return held;
}

// Must stay in step with everySlotHeld(), because the test pairs slots[k] with substreams[k].
std::vector<int> everySlotHeldSlots()
{
    std::vector<int> slots;
    for (int number = 0; number < 16; ++number)
        slots.push_back(number);
    slots.push_back(-1);
    return slots;
}

// The number is the slot's low three bits, so 0 to 7 each appear twice: slot 11 gives 11 & 7 = 3.
std::vector<std::string> everySlotHeldLines()
{
    std::vector<std::string> lines;
    for (int number = 0; number < 16; ++number)
        lines.push_back("DDplus Audio Stream number " + std::to_string(number & 7) + " found!");
    // Takes the place of a found line, which makes 16 + 1 = 17 lines. The refused substream is
    // sent twice but reported once.
    lines.push_back("Dolby Digital audio substream 0x83: slot 3 holds 0xC3 and no audio slot is "
                    "free; it is not written");
    return lines;
}

// In the third row one move causes another: LPCM 0xA0 finds slot 0 held and takes 1, then 0x81
// finds its own slot 1 held and takes 2. Its found line still says number 1, because that number
// comes from the id and not from the slot it was given.
INSTANTIATE_TEST_SUITE_P(
    Parser, SubstreamSlots,
    ::testing::Values(
        SlotRow{"UniqueNumbersKeepTheirSlots",
                {dd(0), dtsHd(1), lpcm(2), mlp(3), ddPlus(9)},
                {0, 1, 2, 3, 9},
                {"Dolby Digital Audio Stream number 0 found!",
                 "DTS HD Audio Stream number 1 found!", "LPCM Audio Stream number 2 found!",
                 "MLP Audio Stream number 3 found!", "DDplus Audio Stream number 1 found!"}},
        SlotRow{"EachCodecFromZeroAsFfmpegNumbersThem",
                {dd(0), dtsHd(0), lpcm(0)},
                {0, 1, 2},
                {"Dolby Digital Audio Stream number 0 found!",
                 "DTS-HD audio substream 0x88 takes slot 1: slot 0 holds 0x80",
                 "DTS HD Audio Stream number 0 found!",
                 "LPCM audio substream 0xA0 takes slot 2: slot 0 holds 0x80",
                 "LPCM Audio Stream number 0 found!"}},
        SlotRow{"ALaterSubstreamFindsItsSlotTaken",
                {dd(0), lpcm(0), dd(1)},
                {0, 1, 2},
                {"Dolby Digital Audio Stream number 0 found!",
                 "LPCM audio substream 0xA0 takes slot 1: slot 0 holds 0x80",
                 "LPCM Audio Stream number 0 found!",
                 "Dolby Digital audio substream 0x81 takes slot 2: slot 1 holds 0xA0",
                 "Dolby Digital Audio Stream number 1 found!"}},
        SlotRow{"NoFreeSlotWritesNothing", everySlotHeld(), everySlotHeldSlots(),
                everySlotHeldLines()}),
    [](const auto& info) { return std::string(info.param.name); });

// Header shapes: every way to reach the payload must land on its first byte --------------------

struct ShapeRow {
    const char* name;
    Pes pes;
    // True for a private stream 1 packet with a Dolby Digital header for slot 3, false for a plain
    // video packet.
    bool audio;
};

class HeaderShape : public ::testing::TestWithParam<ShapeRow> {};

// The run has to begin at the first payload byte whichever optional header fields come before it.
// A header counted one byte short or long would shift the run and also move the end of the packet.
TEST_P(HeaderShape, PayloadStartsRightAfterTheHeader)
{
    const ShapeRow& row = GetParam();
    const Bytes payload = counting(64, 0x20);
    StreamBuilder stream;
    if (row.audio)
        stream.audio(row.pes, dd(3), payload);
    else
        stream.pes(row.pes, payload);
    // A second packet shows that the parser is back in step after the first.
    stream.audio(Pes(kPrivate1Id).pts(kPts), dd(3), counting(8, 0xA0));

    const ParseOutcome got = parseInBlocks(stream.bytes(), PassMode::Write);
    // After audio both packets go to slot 3 and join into one run of 64 + 8 = 72 bytes. After
    // video the kind changes, so two runs remain.
    if (row.audio)
        EXPECT_THAT(got.runs,
                    ElementsAre(RoutedRun{StreamKind::Private, 3, payload + counting(8, 0xA0)}));
    else
        EXPECT_THAT(got.runs, ElementsAre(RoutedRun{StreamKind::Video, 0, payload},
                                          RoutedRun{StreamKind::Private, 3, counting(8, 0xA0)}));
}

// Each optional field moves the start of the payload: behind the three fixed bytes a PTS takes
// five, PTS with DTS ten, and extension data and stuffing come after them. The rows combine the
// fields so that every one is met both with and without a timestamp before it.
INSTANTIATE_TEST_SUITE_P(
    Parser, HeaderShape,
    ::testing::Values(
        ShapeRow{"VideoNoPts", Pes(0xE0), false}, ShapeRow{"VideoPts", Pes(0xE0).pts(kPts), false},
        ShapeRow{"VideoPtsDts", Pes(0xE0).ptsDts(kPts, 0x12345), false},
        ShapeRow{"VideoPtsStuffing", Pes(0xE0).pts(kPts).stuffing(3), false},
        ShapeRow{"VideoPtsPstd", Pes(0xE0).pts(kPts).pstd(true, 232), false},
        ShapeRow{"VideoPtsDtsPstdStuffing", Pes(0xE0).ptsDts(kPts, 7).pstd(true, 232).stuffing(2),
                 false},
        ShapeRow{"VideoNoPtsPstd", Pes(0xE0).pstd(true, 232), false},
        ShapeRow{"Vc1PtsDtsPstdExtension",
                 Pes(kVc1Id).ptsDts(kPts, 9).pstd(true, 232).streamIdExtension(0x55), false},
        ShapeRow{"Vc1PtsExtension", Pes(kVc1Id).pts(kPts).streamIdExtension(0x55), false},
        ShapeRow{"Vc1NoPtsExtensionStuffing", Pes(kVc1Id).streamIdExtension(0x56).stuffing(4),
                 false},
        ShapeRow{"AudioNoHeaderData", Pes(kPrivate1Id), true},
        ShapeRow{"AudioPts", Pes(kPrivate1Id).pts(kPts), true},
        ShapeRow{"AudioPtsDts", Pes(kPrivate1Id).ptsDts(kPts, 5), true},
        ShapeRow{"AudioPtsStuffing", Pes(kPrivate1Id).pts(kPts).stuffing(5), true},
        // Only video follows the extension after a timestamp; audio takes it as plain header data.
        ShapeRow{"AudioPtsPstd", Pes(kPrivate1Id).pts(kPts).pstd(true, 58), true},
        ShapeRow{"AudioPtsDtsPstd", Pes(kPrivate1Id).ptsDts(kPts, 1).pstd(true, 58), true}),
    [](const auto& info) { return std::string(info.param.name); });

// VC-1 stream_id_extension -------------------------------------------------------------------

struct Vc1Row {
    const char* name;
    std::uint8_t extension;
    bool video;
};

class Vc1Extension : public ::testing::TestWithParam<Vc1Row> {};

// A scan recognises VC-1 by its start code alone. Flag and line therefore appear even for an
// extension whose payload the write pass keeps out of the video output.
TEST_P(Vc1Extension, DecidesWhetherThePayloadIsVideoButTheFlagIsSetAnyway)
{
    const Bytes stream =
        StreamBuilder()
            .pes(Pes(kVc1Id).pts(kPts).pstd(true, 232).streamIdExtension(GetParam().extension),
                 counting(33, 0x61))
            .bytes();
    const ParseOutcome scan = parseInBlocks(stream, PassMode::Scan);
    EXPECT_TRUE(scan.vc1);
    EXPECT_THAT(scan.lines, ElementsAre("VC-1 Video Stream found!"));

    const ParseOutcome write = parseInBlocks(stream, PassMode::Write);
    if (GetParam().video)
        EXPECT_THAT(write.runs, ElementsAre(RoutedRun{StreamKind::Video, 0, counting(33, 0x61)}));
    else
        EXPECT_THAT(runsOf(write.runs, StreamKind::Video), IsEmpty());
}

// 0xD5 is 0x55 with the top bit set and must count as the same extension, so that bit has to be
// left out of the comparison: 0xD5 & 0x7F = 0x55. 0x57 lies directly behind the accepted pair.
INSTANTIATE_TEST_SUITE_P(Parser, Vc1Extension,
                         ::testing::Values(Vc1Row{"Ext55", 0x55, true}, Vc1Row{"Ext56", 0x56, true},
                                           Vc1Row{"Ext55WithFlagBit", 0xD5, true},
                                           Vc1Row{"Ext60Dropped", 0x60, false},
                                           Vc1Row{"Ext57Dropped", 0x57, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bodies skipped by their length ---------------------------------------------------------------

class HeaderlessBody : public ::testing::TestWithParam<std::uint8_t> {};

// These bodies must be passed over by their length. If the parser looked inside, a scan would flag
// MPEG-2 and type slot 1, and a write pass would route the hidden payloads.
TEST_P(HeaderlessBody, HidesTheStartCodesInside)
{
    // A video and an audio packet, complete with headers, inside the body.
    const Bytes hidden = StreamBuilder()
                             .pes(Pes(0xE0).pts(kPts), counting(10))
                             .audio(Pes(kPrivate1Id).pts(kPts), dd(1), counting(10))
                             .bytes();
    const Bytes stream = StreamBuilder()
                             .headerless(GetParam(), hidden)
                             .audio(Pes(kPrivate1Id).pts(kPts), dd(4), counting(12, 0x30))
                             .bytes();

    const ParseOutcome scan = parseInBlocks(stream, PassMode::Scan);
    EXPECT_FALSE(scan.mpeg2);
    EXPECT_EQ(scan.audioTypes, audioTypes({{4, kAudioDD}}));
    EXPECT_THAT(scan.lines, ElementsAre("Dolby Digital Audio Stream number 4 found!"));

    const ParseOutcome write = parseInBlocks(stream, PassMode::Write);
    // The whole list is compared, so the skipped body may not appear even as a Discard run.
    EXPECT_THAT(write.runs, ElementsAre(RoutedRun{StreamKind::Private, 4, counting(12, 0x30)}));
}

INSTANTIATE_TEST_SUITE_P(Parser, HeaderlessBody, ::testing::Values(kPsmId, kPaddingId, kPrivate2Id),
                         [](const auto& info) {
                             // The parameter is a bare stream id without a name field, so the test
                             // names are chosen here.
                             return info.param == kPsmId       ? std::string("ProgramStreamMap")
                                    : info.param == kPaddingId ? std::string("Padding")
                                                               : std::string("PrivateStream2");
                         });

TEST(Parser, StartCodesInsidePayloadAreNotRecognised)
{
    // Holds 00 00 01 E2, then 00 00 01 BD with a Dolby Digital substream header, then 00 00 01 BE.
    // Taken as start codes, the first would set the H.264 flag and the second would type audio
    // slot 0.
    const Bytes payload =
        Bytes{0x00, 0x00, 0x01, 0xE2, 0x00, 0x00, 0x01, 0xBD, 0x00, 0x09, 0x81, 0x80,
              0x00, 0x80, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0xBE, 0x00, 0x00};
    const Bytes stream =
        StreamBuilder().pes(Pes(0xE0).pts(kPts), payload).pes(Pes(0xE0), counting(5)).bytes();

    const ParseOutcome scan = parseInBlocks(stream, PassMode::Scan);
    EXPECT_FALSE(scan.h264);
    EXPECT_EQ(scan.audioTypes, audioTypes({}));
    EXPECT_THAT(scan.lines, ElementsAre("MPEG-2 Video Stream found!"));

    const ParseOutcome write = parseInBlocks(stream, PassMode::Write);
    // The second packet's five bytes join the run, which shows that the first packet ended by its
    // length and the parser was in step behind it.
    EXPECT_THAT(write.runs, ElementsAre(RoutedRun{StreamKind::Video, 0, payload + counting(5)}));
}

TEST(Parser, PayloadTailDoesNotCompleteAStartCode)
{
    // Only a run's first byte enters the register, so 00 00 01 at the end of a payload and a
    // stray E2 after the packet make no start code.
    const Bytes stream = StreamBuilder()
                             .pes(Pes(0xE0).pts(kPts), Bytes{0x47, 0x00, 0x00, 0x01})
                             .raw(Bytes{0xE2, 0x00, 0x05, 0x81, 0x00, 0x00, 0x61, 0x62})
                             .bytes();
    // If E2 completed a start code, the bytes after it would read as a packet of length 5: three
    // fixed header bytes and the payload 61 62.
    const ParseOutcome scan = parseInBlocks(stream, PassMode::Scan);
    EXPECT_FALSE(scan.h264);
    const ParseOutcome write = parseInBlocks(stream, PassMode::Write);
    EXPECT_THAT(write.runs,
                ElementsAre(RoutedRun{StreamKind::Video, 0, Bytes{0x47, 0x00, 0x00, 0x01}}));
}

// The counterpart of the test above: a skipped body feeds the register with all its bytes, a
// routed payload only with its first. Handling both the same way would break one of the two tests.
TEST(Parser, SkippedBodyBytesStillEnterTheRegister)
{
    // A body is skipped byte for byte: its last three bytes and the byte after it form a start
    // code.
    const Bytes h264 = Pes(0xE2).pts(kPts).header(3);
    const Bytes stream = StreamBuilder()
                             .padding(Bytes{0xFF, 0xFF, 0x00, 0x00, 0x01})
                             .raw(Bytes(h264.begin() + 3, h264.end()))
                             .raw(Bytes{0x61, 0x62, 0x63})
                             .bytes();
    const ParseOutcome scan = parseInBlocks(stream, PassMode::Scan);
    EXPECT_THAT(scan.lines, ElementsAre("H.264 Video Stream found!"));
    const ParseOutcome write = parseInBlocks(stream, PassMode::Write);
    EXPECT_THAT(write.runs, ElementsAre(RoutedRun{StreamKind::Video, 0, Bytes{0x61, 0x62, 0x63}}));
}

TEST(Parser, PackSystemAndNavPacksCarryNoStreams)
{
    const Bytes stream = StreamBuilder().pack().systemHeader().navPack().navPack().pack().bytes();
    const ParseOutcome scan = parseInBlocks(stream, PassMode::Scan);
    // Comparing the whole outcome also catches a stray run or a changed sub number.
    EXPECT_EQ(scan, ParseOutcome{.audioTypes = audioTypes({})});
    const ParseOutcome write = parseInBlocks(stream, PassMode::Write);
    EXPECT_THAT(runsOf(write.runs, StreamKind::Video), IsEmpty());
    EXPECT_THAT(runsOf(write.runs, StreamKind::Private), IsEmpty());
}

TEST(Parser, MpegAudioIsNeitherListedNorLogged)
{
    const Bytes stream = StreamBuilder()
                             .pes(Pes(kMpegAudioId).pts(kPts), counting(40))
                             .pes(Pes(0xCF), counting(4))
                             .bytes();
    ParseOutcome scan = parseInBlocks(stream, PassMode::Scan);
    const ParseOutcome write = parseInBlocks(stream, PassMode::Write);
    // The runs must not depend on the mode. They are cleared afterwards because the next
    // comparison is about flags, types, lines and the sub number only.
    EXPECT_EQ(scan.runs, write.runs);
    scan.runs.clear();
    EXPECT_EQ(scan, ParseOutcome{.audioTypes = audioTypes({})});
    EXPECT_THAT(runsOf(write.runs, StreamKind::Video), IsEmpty());
    EXPECT_THAT(runsOf(write.runs, StreamKind::Private), IsEmpty());
}

// Short and malformed packets ----------------------------------------------------------------

struct ShortRow {
    const char* name;
    std::uint16_t
        packetLength; // PES_packet_length of a private stream 1 packet without header data
    // True below 8 bytes, which is 3 fixed header bytes, 4 of Dolby Digital substream header and 1
    // of payload.
    bool isShort;
};

class ShortAudioPacket : public ::testing::TestWithParam<ShortRow> {
protected:
    // The packet, twice, then a well-formed DD packet in slot 6.
    static Bytes stream()
    {
        const std::uint16_t length = GetParam().packetLength;
        const Bytes body = dd(2).bytes + counting(16, 0x90);
        // The length field counts the three fixed bytes already in the header, so length - 3 bytes
        // follow. Length 7 leaves the 4 substream header bytes and no payload; length 8 adds one
        // byte of 0x90. Rows must stay between 3 and 23 (3 + 4 + 16), or the end iterator would
        // leave body.
        const Bytes cut(body.begin(), body.begin() + (length - 3));
        const Pes pes = Pes(kPrivate1Id).packetLength(length);
        return StreamBuilder()
            .raw(pes.header(0))
            .raw(cut)
            .raw(pes.header(0))
            .raw(cut)
            .audio(Pes(kPrivate1Id).pts(kPts), dd(6), counting(9, 0x70))
            .bytes();
    }
};

// Unlike a found line, the warning is repeated: two short packets give two lines.
TEST_P(ShortAudioPacket, IsLoggedEachTimeInAScan)
{
    const ParseOutcome got = parseInBlocks(stream(), PassMode::Scan);
    if (GetParam().isShort) {
        EXPECT_THAT(got.lines, ElementsAre("short audio packet", "short audio packet",
                                           "Dolby Digital Audio Stream number 6 found!"));
        // Slot 2 stays untyped, so a short packet does not claim a slot even when its substream id
        // is there to be read.
        EXPECT_EQ(got.audioTypes, audioTypes({{6, kAudioDD}}));
    } else {
        EXPECT_THAT(got.lines, ElementsAre("Dolby Digital Audio Stream number 2 found!",
                                           "Dolby Digital Audio Stream number 6 found!"));
    }
}

TEST_P(ShortAudioPacket, WritesNothingInAWritePass)
{
    const ParseOutcome got = parseInBlocks(stream(), PassMode::Write);
    if (GetParam().isShort) {
        // Filtering by kind leaves open how the bytes of the short packets themselves are
        // reported. The packet for slot 6 must arrive whole, which shows that the parser is in
        // step again.
        EXPECT_THAT(runsOf(got.runs, StreamKind::Private),
                    ElementsAre(RoutedRun{StreamKind::Private, 6, counting(9, 0x70)}));
    } else {
        // 8 bytes: three fixed header bytes, the substream header and one payload byte.
        EXPECT_THAT(runsOf(got.runs, StreamKind::Private),
                    ElementsAre(RoutedRun{StreamKind::Private, 2, Bytes{0x90, 0x90}},
                                RoutedRun{StreamKind::Private, 6, counting(9, 0x70)}));
    }
    EXPECT_THAT(got.lines, IsEmpty());
}

// 7 and 8 are the two sides of the limit. Length 3 ends the packet before the substream header and
// 5 cuts that header in half.
INSTANTIATE_TEST_SUITE_P(Parser, ShortAudioPacket,
                         ::testing::Values(ShortRow{"Length3", 3, true},
                                           ShortRow{"Length5", 5, true},
                                           ShortRow{"Length7", 7, true},
                                           ShortRow{"Length8HoldsOnePayloadByte", 8, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Parser, ZeroLengthRunExaminesTheNextByteAgain)
{
    // PES_packet_length 8 = the fixed header and the PTS: the packet ends with its header. The
    // next byte starts the next start code and must still enter the register.
    const Bytes stream = StreamBuilder()
                             .pes(Pes(0xE0).pts(kPts), Bytes{})
                             .pes(Pes(0xE2).pts(kPts), counting(6, 0x11))
                             .bytes();
    // Checks the fixture itself: the length must read 8, or the packet would not end with its
    // header and the test would prove nothing.
    ASSERT_EQ(stream[4], 0x00);
    ASSERT_EQ(stream[5], 0x08);

    const ParseOutcome scan = parseInBlocks(stream, PassMode::Scan);
    // If the empty run used up the next byte, the second start code would lose its first 00 and
    // the H.264 line would be missing.
    EXPECT_THAT(scan.lines, ElementsAre("MPEG-2 Video Stream found!", "H.264 Video Stream found!"));
    const ParseOutcome write = parseInBlocks(stream, PassMode::Write);
    EXPECT_THAT(write.runs, ElementsAre(RoutedRun{StreamKind::Video, 0, counting(6, 0x11)}));
}

TEST(Parser, HeaderDataLengthBelowThePtsWrapsAndTakes254MoreHeaderBytes)
{
    // PES_header_data_length 3 with a 5-byte PTS: the 8-bit count passes 0, wraps to 255 and
    // ends at 254 after the PTS, so 254 more bytes count as header data.
    const Bytes body = counting(300, 0x10);
    // The five PTS bytes take the count through 2, 1, 0, 255 and 254. Of the 300 body bytes, 300 -
    // 254 = 46 are then left as payload.
    const Bytes stream = StreamBuilder().pes(Pes(0xE0).pts(kPts).headerDataLength(3), body).bytes();
    const ParseOutcome got = parseInBlocks(stream, PassMode::Write);
    EXPECT_THAT(got.runs, ElementsAre(RoutedRun{StreamKind::Video, 0,
                                                Bytes(body.begin() + 254, body.end())}));
}

TEST(Parser, CountdownLeftByATruncatedHeaderRunsIntoTheNextPacket)
{
    // The PTS stops after two of its five bytes. The rest of the countdown takes 00 00 01 of
    // the next start code, so that packet (DD in slot 3) is lost; the one after it is found.
    const Bytes stream =
        StreamBuilder()
            .raw(Bytes{0x00, 0x00, 0x01, 0xE0, 0x00, 0x08, 0x81, 0x80, 0x05, 0x2F, 0xFF})
            .audio(Pes(kPrivate1Id).pts(kPts), dd(3), counting(20, 0x20))
            .audio(Pes(kPrivate1Id).pts(kPts), dd(4), counting(20, 0x40))
            .bytes();
    // A header data length of 5 with 2 bytes present leaves 3 to take, exactly the 00 00 01 of the
    // next packet. The BD behind them then starts nothing.
    const ParseOutcome scan = parseInBlocks(stream, PassMode::Scan);
    EXPECT_EQ(scan.audioTypes, audioTypes({{4, kAudioDD}}));
    EXPECT_THAT(scan.lines, ElementsAre("MPEG-2 Video Stream found!",
                                        "Dolby Digital Audio Stream number 4 found!"));
    const ParseOutcome write = parseInBlocks(stream, PassMode::Write);
    // The truncated packet adds no run of its own: length 8 less 3 fixed bytes and 5 of header
    // data leaves no payload.
    EXPECT_THAT(write.runs, ElementsAre(RoutedRun{StreamKind::Private, 4, counting(20, 0x40)}));
}

struct NegativeRow {
    const char* name;
    Bytes packet; // a packet whose PES_packet_length is shorter than its header
};

class NegativeRemaining : public ::testing::TestWithParam<NegativeRow> {};

TEST_P(NegativeRemaining, GivesNoPayloadAndTheParserFindsTheNextPacket)
{
    // The three filler bytes form no start code, so the parser has to pass over them and still
    // catch the packet behind.
    const Bytes stream = StreamBuilder()
                             .raw(GetParam().packet)
                             .raw(Bytes{0xAB, 0xCD, 0xEF})
                             .audio(Pes(kPrivate1Id).pts(kPts), dd(5), counting(7, 0x33))
                             .bytes();
    const ParseOutcome write = parseInBlocks(stream, PassMode::Write);
    EXPECT_THAT(runsOf(write.runs, StreamKind::Video), IsEmpty());
    EXPECT_THAT(runsOf(write.runs, StreamKind::Private),
                ElementsAre(RoutedRun{StreamKind::Private, 5, counting(7, 0x33)}));
    const ParseOutcome scan = parseInBlocks(stream, PassMode::Scan);
    // Only slot 5 is asserted; what the malformed packet itself leaves in the table stays open.
    EXPECT_EQ(scan.audioTypes[5], kAudioDD);
}

// Each length field promises less than the headers take. In the last row it says 6, where 3 fixed
// bytes, 5 of PTS and 4 of substream header make 12. The count of remaining bytes must be able to
// fall below zero: read as unsigned, it would become a huge payload that swallows the next packet.
INSTANTIATE_TEST_SUITE_P(
    Parser, NegativeRemaining,
    ::testing::Values(
        // length 4, but 3 fixed bytes and 5 PTS bytes follow: Remaining ends at -4
        NegativeRow{"VideoPts", Pes(0xE0).pts(kPts).packetLength(4).header(0)},
        // length 0 and a P-STD extension
        NegativeRow{
            "Vc1Extension",
            Pes(kVc1Id).pts(kPts).pstd(true, 1).streamIdExtension(0x55).packetLength(0).header(0)},
        // the substream header runs past the end of the packet
        NegativeRow{"AudioSubstreamHeader",
                    Pes(kPrivate1Id).pts(kPts).packetLength(6).header(0) + dd(1).bytes}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvald::test
