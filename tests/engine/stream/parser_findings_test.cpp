/*
 * Feeds small, exactly known byte streams to the parser and checks what it leaves in the
 * Catalogue, the reporter's lines and the router's notices and runs. Most tests go through
 * ParsedPass, which takes a stream and a pass mode; those that must keep the Catalogue, set the
 * position, choose the cuts or use another router call parseBlock themselves, with one ParserState
 * carried from block to block. Expected notices are built by notice(), and trackersWithPts() turns
 * the PTS trackers into names, so a tracker credited by mistake shows up too. Tables of rows drive
 * the parameterised suites, with rowName() naming their cases.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/engine/stream/parse_helpers.h"
#include "tests/reference/parser_state_printer.h"
#include "tests/support/stream_builder.h"

// What the parser learns besides the catalogue: the PTS of each stream, the scrambling bits,
// subpicture streams and the packet notices it hands the router.

namespace korvald::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Bit 32 is the top bit of a PTS: a value cut to 32 bits would lose exactly this.
constexpr std::uint64_t kTwoTo32 = std::uint64_t{1} << 32;
// A PTS has 33 bits, so it runs from 0 to 2^33 - 1 and then starts again at 0. Trackers report
// times past a wrap as 2^33 plus the field's value.
constexpr std::uint64_t kTwoTo33 = std::uint64_t{1} << 33;

// GoogleTest finds PrintTo by argument-dependent lookup when it prints a parameter. The constraint
// keeps this overload to types with a name member, so other types keep their usual printing.
template <typename Row>
requires requires(const Row& row)
{
    row.name;
}
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

// GoogleTest appends this to the test name, so names within one table must be unique and hold only
// letters, digits and underscores.
template <typename Row>
std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

// The trackers that took a PTS, by name, so a test can say "only these took one".
std::vector<std::string> trackersWithPts(const Catalogue& state)
{
    // The order is fixed by the code, not by the stream: video, then audio by slot, then
    // subpictures by number. Tests can therefore use ElementsAre whatever the packet order.
    std::vector<std::string> names;
    if (!state.VideoPts.empty())
        names.push_back("video");
    for (int slot = 0; slot < kAudioSlots; ++slot)
        if (!state.AudioPts[slot].empty())
            names.push_back("audio " + std::to_string(slot));
    for (int n = 0; n < kSubpictureStreams; ++n)
        if (!state.SubpicturePts[n].empty())
            names.push_back("subpicture " + std::to_string(n));
    return names;
}

// The parameter order differs from that of PacketInfo: payloadSize comes before the LPCM values
// here, so that calls for other kinds can leave those out.
PacketInfo notice(StreamKind kind, std::int32_t subNumber, std::int32_t substreamId,
                  std::uint8_t frames, std::optional<std::uint64_t> pts, std::int32_t payloadSize,
                  std::array<std::uint8_t, 3> lpcm = {}, std::uint8_t lpcmBytes = 0)
{
    // Filled by position, so a change in the order of PacketInfo's members must be repeated here.
    // The false is the same in every expected notice.
    return PacketInfo{kind, subNumber,   substreamId, frames,   pts,
                      lpcm, payloadSize, false,       lpcmBytes};
}

// PTS decoding ------------------------------------------------------------------------------

struct PtsRow {
    const char* name;
    std::uint8_t flags; // PTS_DTS_flags 10 or 11
    Bytes field;        // the 5 or 10 timestamp bytes
    std::uint64_t pts;
};

// Each row is one hand-made video packet, so the timestamp bytes reach the parser exactly as
// written, odd marker bits included.
class PtsField : public ::testing::TestWithParam<PtsRow> {};

TEST_P(PtsField, DecodesToThe33BitValueAndCreditsTheVideo)
{
    const PtsRow& row = GetParam();
    const Bytes payload = counting(6, 0x40);
    const std::uint8_t headerData = static_cast<std::uint8_t>(row.field.size());
    // The packet length counts what follows it: 3 fixed bytes, the header data and the payload.
    // That is 3 + 5 + 6 = 14 with a PTS alone and 3 + 10 + 6 = 19 with a DTS as well, so the high
    // length byte can stay 0.
    const Bytes stream =
        Bytes{0x00, 0x00,      0x01,
              0xE0, 0x00,      static_cast<std::uint8_t>(3 + headerData + payload.size()),
              0x81, row.flags, headerData} +
        row.field + payload;
    for (PassMode mode : {PassMode::Scan, PassMode::Write}) {
        const ParsedPass got(stream, mode);
        EXPECT_EQ(got.state.VideoPts.packets(), 1);
        EXPECT_EQ(got.state.VideoPts.first(), static_cast<std::int64_t>(row.pts));
        // Video has no substream, hence the id -1 and 0 frame headers. The size 6 is the payload
        // alone, without the header data.
        EXPECT_THAT(got.router.notices,
                    ElementsAre(notice(StreamKind::Video, 0, -1, 0, row.pts, 6)));
    }
}

// The PTS is split into 3, 15 and 15 bits, each group followed by a marker bit. For 21 00 03 D4 C1
// the groups are 0, 0x0003 >> 1 = 1 and 0xD4C1 >> 1 = 27232, so the value is 1 * 32768 + 27232 =
// 60000. In Bit32Alone, 0x29 gives (0x29 >> 1) & 7 = 4, and 4 * 2^30 = 2^32.
INSTANTIATE_TEST_SUITE_P(
    Parser, PtsField,
    ::testing::Values(
        PtsRow{"Zero", 0x80, Bytes{0x21, 0x00, 0x01, 0x00, 0x01}, 0},
        PtsRow{"SixtyThousand", 0x80, Bytes{0x21, 0x00, 0x03, 0xD4, 0xC1}, 60000},
        PtsRow{"All33Bits", 0x80, Bytes{0x2F, 0xFF, 0xFF, 0xFF, 0xFF}, 0x1FFFFFFFF},
        PtsRow{"Bit32Alone", 0x80, Bytes{0x29, 0x00, 0x01, 0x00, 0x01}, kTwoTo32},
        PtsRow{"MarkerBitsNotChecked", 0x80, Bytes{0x20, 0x00, 0x02, 0xD4, 0xC0}, 60000},
        PtsRow{"PtsOfPtsAndDts", 0xC0,
               Bytes{0x31, 0x00, 0x03, 0xD4, 0xC1, 0x11, 0x00, 0x01, 0x00, 0x01}, 60000},
        // 5 * 2^30 + 60000; the DTS (every bit set) stays out of it
        PtsRow{"PtsAbove2To32BeforeAFullDts", 0xC0,
               Bytes{0x3B, 0x00, 0x03, 0xD4, 0xC1, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF}, 5368769120}),
    rowName<PtsRow>);

// Which stream a PTS belongs to -------------------------------------------------------------

Bytes streamsWithPts()
{
    const Substream lpcm2{Bytes{0xA2, 0x07, 0x00, 0x04, 0x0C, 0x81, 0x80}};
    // The three dropped packets at the end carry the PTS 1, 2 and 3, lower than all the others. If
    // one were credited by mistake, it would either add a name to the list of trackers or pull a
    // first() down.
    return StreamBuilder()
        .pes(Pes(kVc1Id).pts(60000).pstd(true, 232).streamIdExtension(kVc1Extension), counting(10))
        // DD+ slot 0: 6 frame headers, then a larger PTS with 2, then a smaller one with 5
        .audio(Pes(kPrivate1Id).pts(58470), Substream{Bytes{0xC0, 0x06, 0x00, 0x01}}, counting(10))
        .audio(Pes(kPrivate1Id).ptsDts(61350, 1), Substream{Bytes{0xC0, 0x02, 0x00, 0x01}},
               counting(10))
        .audio(Pes(kPrivate1Id).pts(50000), Substream{Bytes{0xC0, 0x05, 0x00, 0x01}}, counting(10))
        .audio(Pes(kPrivate1Id).pts(3003), ddPlus(9), counting(10))
        // LPCM slot 2: 7 frame headers, pointer 4, then the three LPCM bytes
        .audio(Pes(kPrivate1Id).pts(90000), lpcm2, counting(10))
        .audio(Pes(kPrivate1Id).pts(180000), subpicture(2), counting(10))
        .pes(Pes(kMpeg2Id).pts(63003), counting(10))
        // Payload dropped, so the PTS goes nowhere
        .audio(Pes(kPrivate1Id).pts(1), substream(0x90), counting(10))
        .pes(Pes(kVc1Id).pts(2).streamIdExtension(0x60), counting(10))
        .pes(Pes(kMpegAudioId).pts(3), counting(10))
        .bytes();
}

TEST(ParserPts, EachPtsGoesToTheStreamThatTakesThePayload)
{
    for (PassMode mode : {PassMode::Scan, PassMode::Write}) {
        const ParsedPass got(streamsWithPts(), mode);
        const Catalogue& s = got.state;
        // The number after "audio" is the slot, which does not depend on the codec: DD+ 0xC0 lands
        // in slot 0 and LPCM 0xA2 in slot 2.
        EXPECT_THAT(trackersWithPts(s),
                    ElementsAre("video", "audio 0", "audio 2", "audio 9", "subpicture 2"));

        // The VC-1 packet and the MPEG-2 packet share the one video tracker, so the smallest step
        // is 63003 - 60000 = 3003.
        EXPECT_EQ(s.VideoPts.packets(), 2);
        EXPECT_EQ(s.VideoPts.first(), 60000);
        EXPECT_EQ(s.VideoPts.last(), 63003);
        EXPECT_EQ(s.VideoPts.minStep(), 3003);

        // The smallest PTS came last in the file; the frame count is that of the largest.
        EXPECT_EQ(s.AudioPts[0].packets(), 3);
        EXPECT_EQ(s.AudioPts[0].first(), 50000);
        // 61350 came with 2 frame headers, between packets with 6 and 5, so a count taken from the
        // first or the last packet would not match.
        EXPECT_EQ(s.AudioPts[0].last(), 61350);
        EXPECT_EQ(s.AudioPts[0].lastFrames(), 2);

        EXPECT_EQ(s.AudioPts[9].first(), 3003);
        EXPECT_EQ(s.AudioPts[9].lastFrames(), 1);
        EXPECT_EQ(s.AudioPts[2].first(), 90000);
        EXPECT_EQ(s.AudioPts[2].lastFrames(), 7);
        EXPECT_EQ(s.SubpicturePts[2].first(), 180000);
        // A subpicture packet has only an id byte before its data and no frame header count, so
        // the tracker holds 0.
        EXPECT_EQ(s.SubpicturePts[2].lastFrames(), 0);
        // Slot 0 goes back from 61350 to 50000. A step back this small is packet order, not a
        // wrap.
        EXPECT_THAT(s.PtsWraps, IsEmpty());
    }
}

TEST(ParserPts, FirstWrapOfEachStreamIsRecordedInTheOrderMet)
{
    StreamBuilder stream;
    // The video wraps twice (the second after climbing in steps below 2^32); only the first
    // wrap is listed.
    const std::uint64_t videoPts[] = {kTwoTo33 - 1000, 100, kTwoTo32 - 5, kTwoTo33 - 5, 7};
    // Unwrapped, the five values become 2^33 - 1000, 2^33 + 100, 2^33 + 2^32 - 5, 2 * 2^33 - 5 and
    // 2 * 2^33 + 7. The last one is what last() must return below.
    for (std::uint64_t pts : videoPts)
        stream.pes(Pes(kMpeg2Id).pts(pts), counting(4));
    // DD slot 3 starts before subpicture 1 but wraps after it. The expected list therefore follows
    // the order of the wraps, not the order in which the streams first appear.
    stream.audio(Pes(kPrivate1Id).pts(kTwoTo33 - 10), dd(3), counting(4))
        .audio(Pes(kPrivate1Id).pts(kTwoTo33 - 20), subpicture(1), counting(4))
        .audio(Pes(kPrivate1Id).pts(20), subpicture(1), counting(4))
        .audio(Pes(kPrivate1Id).pts(5), dd(3), counting(4));

    const ParsedPass got(stream.bytes(), PassMode::Scan);
    // The trackers and PtsWrap hold signed 64-bit ticks, unlike the unsigned values given to the
    // builder.
    const std::int64_t twoTo33 = static_cast<std::int64_t>(kTwoTo33);
    EXPECT_THAT(got.state.PtsWraps, ElementsAre(PtsWrap{StreamKind::Video, 0, twoTo33 + 100},
                                                PtsWrap{StreamKind::Subpicture, 1, twoTo33 + 20},
                                                PtsWrap{StreamKind::Private, 3, twoTo33 + 5}));
    EXPECT_EQ(got.state.VideoPts.first(), twoTo33 - 1000);
    EXPECT_EQ(got.state.VideoPts.last(), 2 * twoTo33 + 7);
    // 2^33 + 100 = 8589934692 ticks of 90 kHz are 95443.7188 s, which is 26 h, 30 min and 43.719 s
    // after rounding to milliseconds.
    EXPECT_EQ(ptsWrapLine("MPEG-2.stream.0", got.state.PtsWraps[0].at),
              "MPEG-2.stream.0: PTS wraps at 26:30:43.719");
}

TEST(ParserPts, PtsOfAPacketCutShortDoesNotReachTheNextPacket)
{
    // A DD packet whose substream header is cut by the next start code: its PTS is dropped
    // there and the next packet, without PTS, credits nothing.
    const Bytes stream = StreamBuilder()
                             .raw(Pes(kPrivate1Id).pts(4000).header(4))
                             .pes(Pes(kMpeg2Id), counting(8))
                             .bytes();
    const ParsedPass got(stream, PassMode::Scan);
    EXPECT_THAT(trackersWithPts(got.state), IsEmpty());
}

// Calls parseBlock directly because the same Catalogue has to be filled, reset and looked at
// again.
TEST(ParserPts, ResetCatalogueForgetsTheFindingsOfTheLastPass)
{
    Catalogue state;
    RecordingReporter reporter;
    NoticeRouter router;
    ParserState parser;
    const Bytes stream = StreamBuilder()
                             .pes(Pes(kMpeg2Id).pts(kTwoTo33 - 1), counting(4))
                             .pes(Pes(kMpeg2Id).pts(1).scrambling(1), counting(4))
                             .audio(Pes(kPrivate1Id).pts(9), subpicture(4), counting(4))
                             .audio(Pes(kPrivate1Id).pts(9), dd(1), counting(4))
                             .bytes();
    parseBlock(parser, stream.data(), stream.size(), PassMode::Scan, state, reporter, &router);
    // Without these two checks the test could pass on a stream that left nothing to forget. The
    // wrap comes from 2^33 - 1 followed by 1, the scrambled packet from the second video header.
    ASSERT_EQ(state.PtsWraps.size(), 1u);
    ASSERT_EQ(state.ScrambledPackets, 1);

    state.reset();
    Catalogue fresh;
    // Comparing the printed findings with those of a new Catalogue covers whatever
    // describeFindings prints; the two checks after it do not rely on the printer.
    EXPECT_EQ(describeFindings(state), describeFindings(fresh));
    // -1 stands for "no scrambled packet", since 0 is a valid offset.
    EXPECT_EQ(state.FirstScrambledOffset, -1);
    EXPECT_THAT(state.PtsWraps, IsEmpty());
}

// Scrambling control ------------------------------------------------------------------------

struct ScramblingRow {
    const char* name;
    // The control value is bits 4 and 5 of this byte: 0x95 gives (0x95 >> 4) & 3 = 1, while 0x85,
    // which differs only in bit 4, gives 0.
    std::uint8_t firstFixedByte;
    std::uint8_t control; // 0: clear
};

class ScramblingBits : public ::testing::TestWithParam<ScramblingRow> {};

TEST_P(ScramblingBits, CountThePackAndItsStartCodeOffset)
{
    // The DD+ pack of an encrypted EVO: 14-byte pack header, then private stream 1 of length
    // 2028 whose first fixed byte carries PES_scrambling_control.
    const Bytes stream = Bytes{0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04,
                               0x00, 0x04, 0x01, 0x04, 0x9D, 0x43, 0xF8,
                               0x00, 0x00, 0x01, 0xBD, 0x07, 0xEC, GetParam().firstFixedByte,
                               0x80, 0x05, 0x21, 0x00, 0x03, 0xD4, 0xC1,
                               0xC0, 0x01, 0x00, 0x05} +
                         filled(2016, 0x5A);
    // 14 bytes of pack header, 9 of PES header, 5 of PTS and 4 of substream header make 32, and 32
    // + 2016 = 2048. The same total comes from the length field: 14 + 6 + 2028.
    ASSERT_EQ(stream.size(), 2048u);
    const ParsedPass got(stream, PassMode::Scan);
    const bool scrambled = GetParam().control != 0;
    EXPECT_EQ(got.state.PesPackets, 1);
    EXPECT_EQ(got.state.ScrambledPackets, scrambled ? 1 : 0);
    // The offset is that of the packet's start code, right after the 14-byte pack header, not that
    // of the byte holding the control bits.
    EXPECT_EQ(got.state.FirstScrambledOffset, scrambled ? 14 : -1);
    // With no scrambled packet this stays 0, so the control value of the clear rows serves as the
    // expected value too.
    EXPECT_EQ(got.state.FirstScrambledControl, GetParam().control);
    // The headers are in the clear either way: the stream is listed all the same.
    EXPECT_THAT(got.reporter.lines, ElementsAre("DDplus Audio Stream number 0 found!"));
    EXPECT_EQ(got.state.AudioPts[0].first(), 60000);
}

// The rows cover all four control values. The clear ones vary the low bits of the byte, which must
// not be taken for scrambling.
INSTANTIATE_TEST_SUITE_P(Parser, ScramblingBits,
                         ::testing::Values(ScramblingRow{"Clear81", 0x81, 0},
                                           ScramblingRow{"CopyrightBitOnly85", 0x85, 0},
                                           ScramblingRow{"Aacs91", 0x91, 1},
                                           ScramblingRow{"AacsWithCopyright95", 0x95, 1},
                                           ScramblingRow{"Control10A1", 0xA1, 2},
                                           ScramblingRow{"Control11B1", 0xB1, 3},
                                           ScramblingRow{"Clear80", 0x80, 0}),
                         rowName<ScramblingRow>);

// A navigation pack, then 8 PES packs of 2048 bytes, every even-numbered one scrambled when
// asked. A private stream 2 packet whose first body byte looks like a scrambled header byte
// rides in the navigation pack's place of the last pack.
Bytes evo(bool scrambleEveryOther)
{
    StreamBuilder out;
    out.navPack();
    for (int k = 1; k <= 8; ++k) {
        // Control 1 goes to packs 2, 4, 6 and 8, so four packets are scrambled and the first is in
        // pack 2.
        const std::uint8_t control = scrambleEveryOther && k % 2 == 0 ? 1 : 0;
        out.pack(static_cast<std::uint64_t>(k) * 1000);
        // Odd packs hold video and even packs DD+, so with scrambling on, the marked packets are
        // all in private stream 1.
        if (k % 2 == 1)
            out.pes(Pes(kMpeg2Id).pts(3003u * k).scrambling(control), counting(1000));
        else
            out.audio(Pes(kPrivate1Id).pts(2880u * k).scrambling(control), ddPlus(0),
                      counting(1000));
        // Pack k ends at 2048 * (k + 1), so the next pack starts on a multiple of 2048 however
        // long its packet was. The offset checked below relies on this.
        out.padTo(2048u * (k + 1));
    }
    // Private stream 2 has no PES header, so 0x91 is data here. Reading it as a header byte would
    // give control 1 and raise the scrambled count from 4 to 5.
    out.headerless(kPrivate2Id, Bytes{0x91, 0x80, 0x05, 0x21, 0x00, 0x03, 0xD4, 0xC1});
    return out.bytes();
}

TEST(ParserScrambling, EveryOtherPackScrambledGivesTheCountAndTheFirstOffset)
{
    for (PassMode mode : {PassMode::Scan, PassMode::Write}) {
        const ParsedPass got(evo(true), mode);
        // One packet for each of the 8 packs: the navigation pack, the padding and the private
        // stream 2 packet are not counted.
        EXPECT_EQ(got.state.PesPackets, 8);
        EXPECT_EQ(got.state.ScrambledPackets, 4);
        // Pack 2 starts at 4096 and its pack header takes 14 bytes, so the packet's start code is
        // at 4110.
        EXPECT_EQ(got.state.FirstScrambledOffset, 2 * 2048 + 14);
        EXPECT_EQ(got.state.FirstScrambledControl, 1);
    }
}

TEST(ParserScrambling, TheSameFileClearCountsNone)
{
    // Compared with the test above only the control bits differ, so the count there comes from
    // those bits and not from the payload or the private stream 2 packet.
    const ParsedPass got(evo(false), PassMode::Scan);
    EXPECT_EQ(got.state.PesPackets, 8);
    EXPECT_EQ(got.state.ScrambledPackets, 0);
    EXPECT_EQ(got.state.FirstScrambledOffset, -1);
}

TEST(ParserScrambling, OffsetCountsFromThePositionTheCallerSets)
{
    // A pass that starts deep into a large file: the offset is 64-bit.
    const std::int64_t start = 5'000'000'000;
    const Bytes stream =
        StreamBuilder().pack().pes(Pes(kMpeg2Id).scrambling(3), counting(8)).bytes();
    Catalogue state;
    RecordingReporter reporter;
    ParserState parser;
    // Must be set before the first block, because parseBlock advances it from there. 5,000,000,000
    // is above 2^32, so an offset kept in 32 bits could not match.
    parser.Position = start;
    // The cut at 10 lies inside the 14-byte pack header, so the PES start code is in the second
    // block, at its byte 4. The offset comes out right only if the 10 bytes of the first block are
    // counted.
    parseBlock(parser, stream.data(), 10, PassMode::Scan, state, reporter, nullptr);
    parseBlock(parser, stream.data() + 10, stream.size() - 10, PassMode::Scan, state, reporter,
               nullptr);
    EXPECT_EQ(parser.Position, start + static_cast<std::int64_t>(stream.size()));
    EXPECT_EQ(state.FirstScrambledOffset, start + 14);
    EXPECT_EQ(state.FirstScrambledControl, 3);
}

// Subpicture streams ------------------------------------------------------------------------

struct SubpictureRow {
    const char* name;
    // The id byte minus 0x20, so 0 to 31 for the ids 0x20 to 0x3F.
    int number;
    const char* line;
};

// GetParam() is static in GoogleTest, which lets the static stream() use it, but only while a test
// of this suite is running.
class SubpictureStream : public ::testing::TestWithParam<SubpictureRow> {
protected:
    // Two packets of the stream, with a PTS and without.
    static Bytes stream()
    {
        return StreamBuilder()
            .audio(Pes(kPrivate1Id).pts(180000), subpicture(GetParam().number), counting(40, 0x10))
            .audio(Pes(kPrivate1Id), subpicture(GetParam().number), counting(30, 0x80))
            .bytes();
    }
};

TEST_P(SubpictureStream, ScanLogsItOnceAndListsNoAudio)
{
    const ParsedPass got(stream(), PassMode::Scan);
    // The stream has two packets and one line is expected: a stream is logged when first found,
    // not for each packet.
    EXPECT_THAT(got.reporter.lines, ElementsAre(GetParam().line));
    // Goes over every stream, so a flag set for a neighbouring number fails as well.
    for (int n = 0; n < kSubpictureStreams; ++n)
        EXPECT_EQ(got.state.SubpictureFound[n], n == GetParam().number) << "stream " << n;
    EXPECT_EQ(got.state.AudioTypes, audioTypes({}));
    // Holds the number of the last packet's stream after the pass has ended.
    EXPECT_EQ(got.parser.SubNumber, GetParam().number);
}

TEST_P(SubpictureStream, PayloadStartsRightAfterTheIdByte)
{
    const ParsedPass got(stream(), PassMode::Write);
    // joined() gives one run for both packets. Were the id byte taken as payload, it would show up
    // in front of each piece.
    EXPECT_THAT(got.router.joined(),
                ElementsAre(RoutedRun{StreamKind::Subpicture, GetParam().number,
                                      counting(40, 0x10) + counting(30, 0x80)}));
    // The line about a found stream belongs to the scan pass, so a write pass over the same bytes
    // stays silent.
    EXPECT_THAT(got.reporter.lines, IsEmpty());
    const std::uint8_t id = static_cast<std::uint8_t>(0x20 + GetParam().number);
    // The sizes 40 and 30 leave out the id byte, and the second packet's missing PTS is nullopt,
    // not the 180000 of the packet before.
    EXPECT_THAT(
        got.router.notices,
        ElementsAre(notice(StreamKind::Subpicture, GetParam().number, id, 0, 180000, 40),
                    notice(StreamKind::Subpicture, GetParam().number, id, 0, std::nullopt, 30)));
}

// Covers both ends of the id range, 0x20 and 0x3F, and two ids between them: 11 is 0x2B and 16 is
// 0x30.
INSTANTIATE_TEST_SUITE_P(
    Parser, SubpictureStream,
    ::testing::Values(SubpictureRow{"First20", 0, "Subpicture stream number 0 found!"},
                      SubpictureRow{"Stream2B", 11, "Subpicture stream number 11 found!"},
                      SubpictureRow{"Stream30PastTheEntries", 16,
                                    "Subpicture stream number 16 found!"},
                      SubpictureRow{"Last3F", 31, "Subpicture stream number 31 found!"}),
    rowName<SubpictureRow>);

TEST(ParserSubpicture, OneSpuOverThreePacketsArrivesWhole)
{
    // 5202 SPU bytes: 2019 after a PTS of 180000, 2024 in a packet without header data, 1159.
    // 00 00, SPU_SZ 0x1452, SP_DCSQT_SA 0x12F0
    const Bytes spu =
        Bytes{0x00, 0x00, 0x00, 0x00, 0x14, 0x52, 0x00, 0x00, 0x12, 0xF0} + counting(5192, 0x33);
    // The first two pieces each fill a packet of length 2028. With 3 fixed bytes, 5 of PTS and 1
    // of id there is room for 2019; without the PTS there is room for 2024, which ends the second
    // piece at 4043. The last 5202 - 4043 = 1159 bytes follow.
    const Bytes first(spu.begin(), spu.begin() + 2019);
    const Bytes second(spu.begin() + 2019, spu.begin() + 4043);
    const Bytes third(spu.begin() + 4043, spu.end());
    const Bytes stream = StreamBuilder()
                             .audio(Pes(kPrivate1Id).pts(180000), subpicture(0), first)
                             .audio(Pes(kPrivate1Id), subpicture(0), second)
                             .audio(Pes(kPrivate1Id), subpicture(0), third)
                             .bytes();
    // Bytes 4 and 5 are the packet length, high byte first. With the 6 bytes before it and a
    // 14-byte pack header this makes one full pack of 2048.
    ASSERT_EQ(stream[4] << 8 | stream[5], 2028);
    const ParsedPass got(stream, PassMode::Write);
    EXPECT_THAT(got.router.joined(), ElementsAre(RoutedRun{StreamKind::Subpicture, 0, spu}));
    EXPECT_THAT(got.router.notices,
                ElementsAre(notice(StreamKind::Subpicture, 0, 0x20, 0, 180000, 2019),
                            notice(StreamKind::Subpicture, 0, 0x20, 0, std::nullopt, 2024),
                            notice(StreamKind::Subpicture, 0, 0x20, 0, std::nullopt, 1159)));
    // Three packets were parsed, but the tracker counts only those that carry a PTS.
    EXPECT_EQ(got.state.SubpicturePts[0].packets(), 1);
}

// A packet without header data (a unit's later pieces have no PTS) and with 1 to 4 bytes after
// its fixed header: a subpicture id and 0 to 3 bytes of SPU data, or an audio packet too short
// for its substream header.
struct ShortPacketRow {
    Substream substream;
    std::size_t bytes; // after the substream header
    // Whether the scan must log "short audio packet" for this row.
    bool shortAudio;
};

TEST(ParserSubpicture, ShortPacketWithoutHeaderDataKeepsItsSpuBytes)
{
    // The last two rows mark the limit: a DD header with nothing after it still counts as short,
    // and a single payload byte is enough to make it a normal packet.
    const ShortPacketRow rows[] = {
        {subpicture(5), 0, false},
        {subpicture(5), 1, false},
        {subpicture(5), 2, false},
        {subpicture(5), 3, false},
        {subpicture(5), 4, false},
        {subpicture(5), 5, false},
        {Substream{Bytes{0x81}}, 0, true},
        {Substream{Bytes{0x81, 0x01}}, 0, true},
        {Substream{Bytes{0x81, 0x01, 0x00}}, 0, true},
        {dd(1), 0, true},
        {dd(1), 1, false},
    };
    for (const ShortPacketRow& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.substream.bytes) + " + " +
                     std::to_string(row.bytes));
        const Bytes piece = counting(row.bytes, 0x10);
        // The second packet is the same in every row. It shows that the parser finds the next
        // start code after a packet that ended early and loses none of the bytes that follow.
        const Bytes stream = StreamBuilder()
                                 .audio(Pes(kPrivate1Id), row.substream, piece)
                                 .audio(Pes(kPrivate1Id), subpicture(5), counting(6, 0x20))
                                 .bytes();
        const ParsedPass scan(stream, PassMode::Scan);
        if (row.shortAudio) {
            EXPECT_THAT(scan.reporter.lines,
                        ElementsAre("short audio packet", "Subpicture stream number 5 found!"));
        } else {
            // Only the absence of the short packet line is checked, since the other lines differ
            // between subpicture and DD rows.
            EXPECT_THAT(scan.reporter.lines, Not(Contains("short audio packet")));
        }
        const ParsedPass write(stream, PassMode::Write);
        // Only subpicture rows add their piece in front of the second packet's 6 bytes. The
        // payload byte of the last DD row is routed as Private, and runsOf filters it out.
        const Bytes expected = row.substream.bytes == subpicture(5).bytes
                                   ? piece + counting(6, 0x20)
                                   : counting(6, 0x20);
        EXPECT_THAT(runsOf(write.router.joined(), StreamKind::Subpicture),
                    ElementsAre(RoutedRun{StreamKind::Subpicture, 5, expected}));
    }
}

// Packet notices ----------------------------------------------------------------------------

Bytes oneOfEachKind()
{
    // Keep in step with oneOfEachKindNotices(), which lists one entry per packet in the same
    // order. The pack header and the padding give none. In the raw packet, length 6 is 3 fixed
    // header bytes plus the 3 body bytes, so it ends before its substream header is complete.
    return StreamBuilder()
        .pack()
        .pes(Pes(kH264Id).ptsDts(9000, 6000), counting(12))
        .audio(Pes(kPrivate1Id).pts(58470), ddPlus(9), counting(7))
        // LPCM as ffmpeg writes it: 7 frame headers, pointer 4, 24 bit / 48 kHz / stereo
        .audio(Pes(kPrivate1Id).pts(90000),
               Substream{Bytes{0xA0, 0x07, 0x00, 0x04, 0x0C, 0x81, 0x80}}, counting(5))
        .audio(Pes(kPrivate1Id), mlp(1), counting(3))
        .padding(20)
        .audio(Pes(kPrivate1Id).pts(1), substream(0x90), counting(2))
        .pes(Pes(kMpegAudioId).pts(2), counting(4))
        .raw(Pes(kPrivate1Id).packetLength(6).header(0) + Bytes{0x81, 0x01, 0x00})
        .audio(Pes(kPrivate1Id).pts(77), subpicture(3), counting(9))
        .bytes();
}

std::vector<PacketInfo> oneOfEachKindNotices()
{
    // The sub number is the slot within the codec's id range, so 0xC9 gives 9 and 0xB1 gives 1.
    // The packet with id 0x90 is discarded, yet its notice still carries the id, the frame count
    // and PTS 1. LPCM's size of 5 leaves out its three header bytes, which are listed on their
    // own.
    return {
        notice(StreamKind::Video, 0, -1, 0, 9000, 12),
        notice(StreamKind::Private, 9, 0xC9, 1, 58470, 7),
        notice(StreamKind::Private, 0, 0xA0, 7, 90000, 5, {0x0C, 0x81, 0x80}, 3),
        notice(StreamKind::Private, 1, 0xB1, 1, std::nullopt, 3),
        notice(StreamKind::Discard, 0, 0x90, 1, 1, 2),
        notice(StreamKind::MpegAudio, 0, -1, 0, 2, 4),
        // the short audio packet: its id byte read, the 2 bytes after it discarded
        notice(StreamKind::Discard, 0, -1, 0, std::nullopt, 2),
        notice(StreamKind::Subpicture, 3, 0x23, 0, 77, 9),
    };
}

// An LPCM packet that ends after its substream header took the next pack's start code as its
// LPCM header. The notice says how many header bytes the packet itself held.
TEST(ParserNotices, LpcmHeaderBytesCountOnlyThoseInsideThePacket)
{
    const Bytes header{0x0C, 0x01, 0x80};
    // Runs from no LPCM header byte inside the packet to all three, both ends included.
    for (std::size_t inside = 0; inside <= header.size(); ++inside) {
        SCOPED_TRACE(inside);
        Substream sub{Bytes{0xA0, 0x01, 0x00, 0x04}};
        sub.bytes.insert(sub.bytes.end(), header.begin(),
                         header.begin() + static_cast<std::ptrdiff_t>(inside));
        // Only a complete header is followed by payload. Otherwise the packet ends at once, and
        // with inside = 1 the parser takes the two missing bytes from the 00 00 01 BA of the next
        // pack.
        const Bytes payload = inside == header.size() ? counting(6) : Bytes{};
        const Bytes bytes = StreamBuilder()
                                .pack()
                                .audio(Pes(kPrivate1Id).pts(90000), sub, payload)
                                .pack()
                                .pes(Pes(kMpeg2Id).pts(90000), counting(8))
                                .bytes();
        const ParsedPass got(bytes, PassMode::Scan);
        // front() and back() are undefined on an empty vector, so the test has to stop here if
        // there is no notice.
        ASSERT_FALSE(got.router.notices.empty());
        EXPECT_EQ(got.router.notices.front().lpcmHeaderBytes, inside);
        // The parser must be back in step by the second pack, even when it used part of that
        // pack's start code as LPCM header.
        EXPECT_EQ(got.router.notices.back().kind, StreamKind::Video);
    }
}

TEST(ParserNotices, OneNoticePerPacketThatReachesItsPayloadInEitherPass)
{
    for (PassMode mode : {PassMode::Scan, PassMode::Write}) {
        const ParsedPass got(oneOfEachKind(), mode);
        // Compares whole vectors, so an extra, missing or misplaced notice fails as well as a
        // wrong field.
        EXPECT_EQ(got.router.notices, oneOfEachKindNotices());
    }
}

TEST(ParserNotices, ScanAndWritePassesRouteTheSameRuns)
{
    const ParsedPass scan(oneOfEachKind(), PassMode::Scan);
    const ParsedPass write(oneOfEachKind(), PassMode::Write);
    // Compares the runs as delivered, before joining, so both passes must also split the payload
    // at the same places.
    EXPECT_EQ(scan.router.runs, write.router.runs);
    // The packet with id 0x90 and the short audio packet came in private stream 1 too, but are
    // missing here because they are routed as something other than Private.
    EXPECT_THAT(runsOf(write.router.joined(), StreamKind::Private),
                ElementsAre(RoutedRun{StreamKind::Private, 9, counting(7)},
                            RoutedRun{StreamKind::Private, 0, counting(5)},
                            RoutedRun{StreamKind::Private, 1, counting(3)}));
}

// Records the order of notices and runs.
class OrderRouter : public PayloadRouter {
public:
    // Both callbacks append to the one events list, which keeps their order relative to each
    // other. Notices and runs kept in separate lists could not show it.
    void route(const std::uint8_t*, std::size_t count, StreamKind, std::int32_t) override
    {
        events.push_back("run " + std::to_string(count));
    }
    void packet(const PacketInfo& info) override
    {
        events.push_back("packet " + std::to_string(info.payloadSize));
    }

    std::vector<std::string> events;
};

TEST(ParserNotices, NoticeComesBeforeThePacketsFirstRunAlsoAcrossABlockBoundary)
{
    const Bytes stream = StreamBuilder()
                             .pes(Pes(kMpeg2Id).pts(1), counting(10))
                             .audio(Pes(kPrivate1Id).pts(2), lpcm(0), counting(6))
                             .bytes();
    // The first block ends with the video header's last byte, the second with the LPCM
    // header's, so each notice is given at the end of a block and its run in the next.
    const std::size_t videoHeader = Pes(kMpeg2Id).pts(1).headerSize();
    // The 7 is the LPCM substream header: 4 bytes common to the audio types and 3 of LPCM. With
    // PES headers of 9 + 5 = 14 bytes, the cuts fall at 14 and 14 + 10 + 14 + 7 = 45.
    const std::size_t audioHeaderEnd = videoHeader + 10 + Pes(kPrivate1Id).pts(2).headerSize() + 7;
    Catalogue state;
    RecordingReporter reporter;
    OrderRouter router;
    ParserState parser;
    // Four offsets give three blocks. The middle one holds the video payload and the whole audio
    // header, so it yields "run 10" and then "packet 6".
    const std::size_t cuts[] = {0, videoHeader, audioHeaderEnd, stream.size()};
    for (std::size_t k = 0; k + 1 < std::size(cuts); ++k)
        parseBlock(parser, stream.data() + cuts[k], cuts[k + 1] - cuts[k], PassMode::Write, state,
                   reporter, &router);
    // Each payload lies within one block, so each gives a single run; a cut inside a payload would
    // add events.
    EXPECT_THAT(router.events, ElementsAre("packet 10", "run 10", "packet 6", "run 6"));
}

} // namespace
} // namespace korvald::test
