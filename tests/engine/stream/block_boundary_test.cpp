/*
 * Feeds two hand-built streams to the parser, whole and cut into blocks, and requires the same
 * result each time. For each stream one test compares a parse with hand-written values; the split
 * tests then take an unsplit parse as their reference, so they show only that cuts change nothing
 * and lean on the first test for correctness. ParseOutcome carries the catalogue, log and runs of
 * the first stream, while FindingsOutcome adds the timestamps, scrambling and packet notices of
 * the second. Streams are rebuilt and parser state starts fresh for every parse, so the tests
 * share nothing and may run in any order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/engine/stream/parse_helpers.h"
#include "tests/reference/parser_state_printer.h"
#include "tests/support/stream_builder.h"

// Every field, countdown and run of the parser must survive a block boundary at any byte.

namespace korvald::test {
namespace {

using ::testing::ElementsAre;

// The largest 33-bit timestamp: with every value bit set, a bit lost at a block boundary changes
// the number.
constexpr std::uint64_t kPts = 0x1FFFFFFFF;

// Drops the first `from` bytes; `from` must not exceed the size, or the iterator range is invalid.
Bytes tail(const Bytes& bytes, std::size_t from)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
}

// One of everything, each packet's payload counting from its own first byte.
Bytes everything()
{
    // Packet order matters: earlier substreams claim the slots that later ones want, so moving a
    // packet changes the log and the slots. J declares 3 header bytes while its PTS takes 5, so
    // the count runs to 3 - 5 = -2, which is 254 in eight bits, and only 46 of the 300 payload
    // bytes come out. The packet cut short holds 2 of its 5 PTS bytes; the other 3 are taken from
    // the next packet's start code, which is why dd(3) leaves no trace in the expectations.
    return StreamBuilder()
        .navPack()
        .pack(1000)
        .pes(Pes(kVc1Id).ptsDts(kPts, 3).pstd(true, 232).streamIdExtension(0x55),
             Bytes{0x00, 0x00, 0x01, 0x0F} + counting(20, 0x01))                      // A
        .audio(Pes(kPrivate1Id).pts(kPts), dd(0), counting(17, 0x20))                 // B
        .audio(Pes(kPrivate1Id).pts(kPts).pstd(true, 58), lpcm(1), counting(9, 0x40)) // C
        .padding(Bytes{0x00, 0x00, 0x01, 0xE2, 0x00, 0x03, 0x81, 0x00, 0x00})
        .audio(Pes(kPrivate1Id).ptsDts(kPts, 1), mlp(2), counting(11, 0x50)) // D
        .pack(2000)
        .audio(Pes(kPrivate1Id), ddPlus(9), counting(6, 0x60))          // E
        .audio(Pes(kPrivate1Id).pts(kPts), dtsHd(2), counting(5, 0x70)) // F: slot 2 is MLP's
        .pes(Pes(0xE0).pts(kPts), Bytes{})                              // zero-length run
        .pes(Pes(0xE0).pts(kPts).stuffing(2), counting(13, 0x80))       // G
        .raw(Pes(0xE2).pts(kPts).packetLength(5).header(0))             // negative Remaining
        .raw(Bytes{0x12, 0x34})
        .audio(Pes(kPrivate1Id).pts(kPts), substream(0x20), counting(8, 0x90)) // SPU 0x20
        .raw(Pes(kPrivate1Id).packetLength(6).header(0) +
             Bytes{0x81, 0x01, 0x00})                                          // short audio packet
        .pes(Pes(kMpegAudioId).pts(kPts), counting(7, 0xA0))                   // MPEG audio
        .pes(Pes(kVc1Id).pts(kPts).streamIdExtension(0x60), counting(4, 0xB0)) // dropped
        .audio(Pes(kPrivate1Id).pts(kPts), lpcm(0), counting(10, 0xC0))        // H: slot 0 is DD's
        .pes(Pes(0xE1), counting(3, 0xD0))                                     // I
        .pes(Pes(0xE0).pts(kPts).headerDataLength(3),
             counting(300, 0x10)) // J: 254 more header bytes
        .raw(Bytes{0x00, 0x00, 0x01, 0xE0, 0x00, 0x08, 0x81, 0x80, 0x05, 0x2F,
                   0xFF})                                             // PTS cut short
        .audio(Pes(kPrivate1Id).pts(kPts), dd(3), counting(20, 0x20)) // lost to the countdown
        .audio(Pes(kPrivate1Id).pts(kPts), dd(4), counting(20, 0x40)) // K: slot 4 is H's
        .navPack()
        .bytes();
}

ParseOutcome expectedScan()
{
    // A substream whose slot is taken moves up to the next free one: LPCM 0xA0 finds slots 0 to 3
    // held and lands in 4, which then pushes DD 0x84 to 5. The number in a "found" line is not the
    // slot: DD+ in slot 9 is logged as number 1. SubNumber ends at 5 because K is the last audio
    // packet. Runs stay empty here and are filled in by the test.
    return ParseOutcome{
        .audioTypes = audioTypes({{0, kAudioDD},
                                  {1, kAudioLPCM},
                                  {2, kAudioMLP},
                                  {3, kAudioDTSHD},
                                  {4, kAudioLPCM},
                                  {5, kAudioDD},
                                  {9, kAudioDDPlus}}),
        .mpeg2 = true,
        .h264 = true,
        .vc1 = true,
        .lines = {"VC-1 Video Stream found!", "Dolby Digital Audio Stream number 0 found!",
                  "LPCM Audio Stream number 1 found!", "MLP Audio Stream number 2 found!",
                  "DDplus Audio Stream number 1 found!",
                  "DTS-HD audio substream 0x8A takes slot 3: slot 2 holds 0xB2",
                  "DTS HD Audio Stream number 2 found!", "MPEG-2 Video Stream found!",
                  "H.264 Video Stream found!", "Subpicture stream number 0 found!",
                  "short audio packet", "LPCM audio substream 0xA0 takes slot 4: slot 0 holds 0x80",
                  "LPCM Audio Stream number 0 found!",
                  "Dolby Digital audio substream 0x84 takes slot 5: slot 4 holds 0xA0",
                  "Dolby Digital Audio Stream number 4 found!"},
        .runs = {},
        .subNumber = 5,
    };
}

std::vector<RoutedRun> expectedRoutedRuns()
{
    return {
        {StreamKind::Video, 0, Bytes{0x00, 0x00, 0x01, 0x0F} + counting(20, 0x01)},
        {StreamKind::Private, 0, counting(17, 0x20)},
        {StreamKind::Private, 1, counting(9, 0x40)},
        {StreamKind::Private, 2, counting(11, 0x50)},
        {StreamKind::Private, 9, counting(6, 0x60)},
        {StreamKind::Private, 3, counting(5, 0x70)},
        {StreamKind::Video, 0, counting(13, 0x80)},
        {StreamKind::Private, 4, counting(10, 0xC0)},
        {StreamKind::Video, 0, counting(3, 0xD0) + tail(counting(300, 0x10), 254)},
        {StreamKind::Private, 5, counting(20, 0x40)},
    };
}

// Video and audio runs only: what the other kinds carry is the router's to drop.
ParseOutcome writtenOnly(ParseOutcome outcome)
{
    // Keeps the order and does not join again: two video runs that had a dropped kind between them
    // stay separate entries.
    std::vector<RoutedRun> kept;
    for (auto& run : outcome.runs)
        if (run.kind == StreamKind::Video || run.kind == StreamKind::Private)
            kept.push_back(run);
    outcome.runs = kept;
    return outcome;
}

TEST(BlockBoundary, WholeFixtureGivesTheExpectedCatalogueLogAndRuns)
{
    const Bytes stream = everything();
    ParseOutcome scan = expectedScan();
    scan.runs = expectedRoutedRuns();
    EXPECT_EQ(writtenOnly(parseInBlocks(stream, PassMode::Scan)), scan);

    // Write mode must build the same catalogue and runs from an empty start; only the log lines
    // are absent.
    ParseOutcome write = scan;
    write.lines.clear();
    EXPECT_EQ(writtenOnly(parseInBlocks(stream, PassMode::Write)), write);
}

TEST(BlockBoundary, SplitAtEveryOffsetChangesNothing)
{
    const Bytes stream = everything();
    const ParseOutcome scan = parseInBlocks(stream, PassMode::Scan);
    const ParseOutcome write = parseInBlocks(stream, PassMode::Write);
    // Both ends are included, so an empty first block and an empty last block are tried too. The
    // comparison covers runs of all kinds, without writtenOnly. ASSERT stops at the first bad
    // offset instead of reporting thousands.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE("cut before byte " + std::to_string(cut));
        ASSERT_EQ(parseSplitAt(stream, PassMode::Scan, cut), scan);
        ASSERT_EQ(parseSplitAt(stream, PassMode::Write, cut), write);
    }
}

TEST(BlockBoundary, TinyBlocksChangeNothing)
{
    const Bytes stream = everything();
    const ParseOutcome scan = parseInBlocks(stream, PassMode::Scan);
    const ParseOutcome write = parseInBlocks(stream, PassMode::Write);
    // A single split never spreads one field over three blocks; these sizes do. At size 1 every
    // byte arrives alone, so all progress has to live in the parser state.
    for (std::size_t size : {1, 2, 3, 4, 5, 7, 64}) {
        SCOPED_TRACE("blocks of " + std::to_string(size));
        EXPECT_EQ(parseInBlocks(stream, PassMode::Scan, size), scan);
        EXPECT_EQ(parseInBlocks(stream, PassMode::Write, size), write);
    }
}

TEST(BlockBoundary, RunLongerThanABlockContinuesInTheNextBlock)
{
    // 0xFFF0 payload bytes: the run crosses one 64 KiB boundary.
    const Bytes payload = counting(0xFFF0, 0x07);
    // The filler pushes the packet across the boundary: 9 header bytes and 0xFFF0 of payload would
    // otherwise end at 65529, inside the first 64 KiB. Being all 0xFF, it cannot form a start
    // code.
    const Bytes stream = StreamBuilder().raw(filled(0x8000, 0xFF)).pes(Pes(0xE0), payload).bytes();
    const ParseOutcome got = parseInBlocks(stream, PassMode::Write);
    EXPECT_THAT(got.runs, ElementsAre(RoutedRun{StreamKind::Video, 0, payload}));
}

// Every header that carries a finding besides the catalogue: timestamps (one above 2^32), a
// scrambled header, LPCM and MLP extra bytes, subpicture id bytes, a wrap.
Bytes findings()
{
    // 3003 ticks below the 33-bit limit; the later video PTS of 3003 is therefore 6006 ticks on,
    // past the wrap.
    const std::uint64_t beforeWrap = (std::uint64_t{1} << 33) - 3003;
    // Spelled out byte by byte so the values can be checked: the second byte returns as lastFrames
    // (6 here, 7 for LPCM), and the last three LPCM bytes return as lpcmHeader.
    const Substream ddPlus3{Bytes{0xC3, 0x06, 0x00, 0x01}};
    const Substream lpcm1{Bytes{0xA1, 0x07, 0x00, 0x04, 0x0C, 0x81, 0x80}};
    return StreamBuilder()
        .pack(3000)
        .pes(Pes(kVc1Id).ptsDts(beforeWrap, 1).pstd(true, 232).streamIdExtension(0x55),
             counting(9, 0x01))
        .audio(Pes(kPrivate1Id).pts(0x1A2B3C4D5).scrambling(1), ddPlus3, counting(5, 0x10))
        .audio(Pes(kPrivate1Id).ptsDts(90000, 89000), lpcm1, counting(6, 0x20))
        .audio(Pes(kPrivate1Id).pts(180000), subpicture(9), counting(7, 0x30))
        .audio(Pes(kPrivate1Id), subpicture(9), counting(5, 0x40))
        .pes(Pes(kMpeg2Id).pts(3003).scrambling(2), counting(4, 0x50)) // the video wraps
        .audio(Pes(kPrivate1Id).pts(12345), mlp(4), counting(2, 0x60))
        .bytes();
}

// Holds the parser's findings as text, so equality covers what describeFindings prints and a
// mismatch can be read directly.
struct FindingsOutcome {
    std::string findings;
    std::vector<PacketInfo> notices;
    std::vector<std::string> lines;
    std::vector<RoutedRun> runs;

    bool operator==(const FindingsOutcome&) const = default;
};

void PrintTo(const FindingsOutcome& o, std::ostream* os)
{
    *os << "\n" << o.findings << "\n  notices:";
    for (const auto& notice : o.notices)
        *os << "\n    " << describe(notice);
    *os << "\n  log:";
    for (const auto& line : o.lines)
        *os << "\n    " << line;
    *os << "\n  runs:";
    for (const auto& run : o.runs) {
        *os << "\n    ";
        PrintTo(run, os);
    }
}

FindingsOutcome parseFindings(PassMode mode, const std::vector<std::size_t>& cuts)
{
    // The pass is local, so everything compared later is copied out of it before it goes.
    const ParsedPass got(findings(), mode, cuts);
    return {describeFindings(got.state), got.router.notices, got.reporter.lines,
            got.router.joined()};
}

TEST(BlockBoundary, FindingsFixtureFindsWhatItCarries)
{
    const ParsedPass got(findings(), PassMode::Write);
    EXPECT_EQ(got.state.ScrambledPackets, 2);
    // after the pack header and the VC-1 packet (24 header bytes, 9 payload bytes)
    EXPECT_EQ(got.state.FirstScrambledOffset, 14 + 24 + 9);
    EXPECT_EQ(got.state.AudioPts[3].first(), 0x1A2B3C4D5);
    EXPECT_EQ(got.state.AudioPts[3].lastFrames(), 6);
    EXPECT_EQ(got.state.AudioPts[1].lastFrames(), 7);
    EXPECT_EQ(got.state.SubpicturePts[9].first(), 180000);
    EXPECT_EQ(got.state.PtsWraps.size(), 1u);
    // One notice per PES packet, in stream order: index 1 is the DD+ packet and index 2 the LPCM
    // one. The size is asserted first because the lines below index into the vector.
    ASSERT_EQ(got.router.notices.size(), 7u);
    EXPECT_EQ(got.router.notices[1].pts, 0x1A2B3C4D5u);
    EXPECT_EQ(got.router.notices[2].lpcmHeader, (std::array<std::uint8_t, 3>{0x0C, 0x81, 0x80}));
    // The two subpicture packets are neighbours with the same number, so their 7 and 5 bytes join
    // into one run.
    EXPECT_THAT(
        runsOf(got.router.joined(), StreamKind::Subpicture),
        ElementsAre(RoutedRun{StreamKind::Subpicture, 9, counting(7, 0x30) + counting(5, 0x40)}));
}

TEST(BlockBoundary, FindingsSurviveASplitAtEveryOffset)
{
    const std::size_t size = findings().size();
    for (PassMode mode : {PassMode::Scan, PassMode::Write}) {
        const FindingsOutcome whole = parseFindings(mode, {});
        for (std::size_t cut = 0; cut <= size; ++cut) {
            SCOPED_TRACE("cut before byte " + std::to_string(cut));
            ASSERT_EQ(parseFindings(mode, {cut}), whole);
        }
        // Cuts at 1 to size - 1 give one-byte blocks; ParsedPass feeds the last byte itself, so
        // the stream's end is not listed.
        std::vector<std::size_t> everyByte;
        for (std::size_t at = 1; at < size; ++at)
            everyByte.push_back(at);
        EXPECT_EQ(parseFindings(mode, everyByte), whole);
    }
}

} // namespace
} // namespace korvald::test
