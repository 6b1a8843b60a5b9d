/*
 * Tests how subpicture packets become whole units and how those units are framed in a SUP file.
 * split() cuts a unit into packets, assemble() runs packets through an SpuAssembler and frames
 * each unit its callback receives, and the last tests do the same through a SubtitleOutput that
 * writes a real file. In each case packet() announces a packet and its PTS before payload() brings
 * the bytes. Notes are compared as exact text and in order; the counts among them exist only after
 * finish() or close().
 */
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/outputs/sup_output.h"
#include "tests/support/byte_matchers.h"
#include "tests/support/stream_builder.h"
#include "tests/support/subpicture_units.h"
#include "tests/support/temp_dir.h"
#include "tests/engine/outputs/one_form_output.h"

namespace korvald::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// 2 * 90000 ticks of the 90 kHz clock, which the notes print as 00:00:02.000.
constexpr std::uint64_t kTwoSeconds = 180000; // 0x0002BF20

// Sizes and offsets inside a unit have the high byte first, unlike the PTS in the frame around it.
Bytes be32(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// A PTS marks the start of a unit or repeats that of the open one; a packet with none can only
// continue a unit.
struct Packet {
    std::optional<std::uint64_t> pts;
    Bytes payload;
};

// The unit cut into packets at `cuts`; the first packet carries `pts`, the others `followPts`.
std::vector<Packet> split(const Bytes& unit, const std::vector<std::size_t>& cuts,
                          std::uint64_t pts, std::optional<std::uint64_t> followPts = {})
{
    std::vector<Packet> packets;
    std::size_t from = 0;
    // One round more than there are cuts, because the last packet runs from the last cut to the
    // end. Cuts must be in ascending order; a repeated cut, or a cut at 0, gives an empty packet.
    // {0, 3, 3} gives packets of 0, 3 and 0 bytes and then the rest.
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : unit.size();
        packets.push_back({i == 0 ? std::optional<std::uint64_t>(pts) : followPts,
                           Bytes(unit.begin() + static_cast<std::ptrdiff_t>(from),
                                 unit.begin() + static_cast<std::ptrdiff_t>(to))});
        from = to;
    }
    return packets;
}

// What an assembler hands out for these packets, each unit framed as in the file.
struct Assembled {
    Bytes file;
    std::vector<std::string> notes;
};

Assembled assemble(const std::vector<Packet>& packets, std::uint8_t id = 0x20)
{
    Assembled result;
    SpuAssembler assembler(id, [&](const SpuUnit& unit) {
        // The frame is built from a copy inside the callback, so nothing here depends on the
        // unit's bytes after it returns.
        result.file += framed(unit.pts, Bytes(unit.bytes.begin(), unit.bytes.end()));
    });
    for (const Packet& packet : packets) {
        assembler.packet(packet.pts);
        assembler.payload(packet.payload.data(), packet.payload.size());
    }
    // finish() drops a unit that is still open and adds the closing counts, so the notes are taken
    // after it.
    assembler.finish();
    result.notes = assembler.takeNotes();
    return result;
}

// Puts packet lists one after another, so a test can lay out a stream from split units and single
// odd packets.
std::vector<Packet> operator+(std::vector<Packet> left, const std::vector<Packet>& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

TEST(SupFrame, IsSpAndTheLittleEndianPts)
{
    // All 33 bits are set, so the lowest four PTS bytes are FF and the top bit lands alone in the
    // fifth as 01; the last three of the eight stay zero.
    const auto header = supFrameHeader(0x1FFFFFFFF); // the largest 33-bit PTS
    EXPECT_THAT(header, ElementsAre(0x53, 0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0));
}

TEST(SpuAssembler, WorkedExampleOverThreePackets)
{
    const Bytes unit = workedUnit();
    // The 5202 bytes travel as packets of 2019, 2024 and 1159.
    const Assembled out = assemble(split(unit, {2019, 2019 + 2024}, kTwoSeconds));
    ASSERT_EQ(out.file.size(), 10u + 0x1452u);
    // Ten bytes of frame and the first six of the unit. The PTS 0x0002BF20 appears as 20 BF 02 00,
    // low byte first, while the unit's own size follows as 00 00 14 52, high byte first.
    EXPECT_THAT(Bytes(out.file.begin(), out.file.begin() + 16),
                SameBytes(Bytes{0x53, 0x50, 0x20, 0xBF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x14, 0x52}));
    EXPECT_THAT(out.file, SameBytes(framed(kTwoSeconds, unit)));
    EXPECT_THAT(out.notes, ElementsAre("Subpicture 0x20: 1 units written, 0 dropped"));
}

// One way to cut the same unit. followPts is what the packets after the first carry: nothing, or
// the unit's PTS again.
struct SplitRow {
    const char* name;
    std::vector<std::size_t> cuts;
    std::optional<std::uint64_t> followPts;
    std::size_t surplus; // bytes after the unit in the last packet
};
void PrintTo(const SplitRow& row, std::ostream* os)
{
    *os << row.name;
}

class SpuSplit : public ::testing::TestWithParam<SplitRow> {};

// A following packet may repeat the unit's PTS; that continues the unit.
TEST_P(SpuSplit, GivesTheSameFile)
{
    const SplitRow& row = GetParam();
    const Bytes unit = workedUnit();
    // A second unit behind the first shows that neither surplus bytes nor a half-read header leak
    // into what comes next.
    const Bytes next = workedUnit();
    // The surplus is joined on before cutting, and the cuts all lie within the unit, so the extra
    // bytes end up in its last packet.
    std::vector<Packet> packets =
        split(unit + filled(row.surplus, 0xEE), row.cuts, kTwoSeconds, row.followPts);
    packets = packets + split(next, {100}, kTwoSeconds + 90000);
    const Assembled out = assemble(packets);
    EXPECT_THAT(out.file, SameBytes(framed(kTwoSeconds, unit) + framed(kTwoSeconds + 90000, next)));
    std::vector<std::string> notes = {"Subpicture 0x20: 2 units written, 0 dropped"};
    if (row.surplus > 0) {
        notes.push_back("Subpicture 0x20: " + std::to_string(row.surplus) +
                        " bytes after the end of a unit dropped");
    }
    EXPECT_EQ(out.notes, notes);
}

// The small cuts fall around the header fields: 1 splits the first word, 4 splits the size in
// bytes 2 to 5, and 6 comes just before the table offset. In the last row the packet with the PTS
// is itself empty, so the unit has to open without a byte.
INSTANTIATE_TEST_SUITE_P(
    Sup, SpuSplit,
    ::testing::Values(SplitRow{"OnePacket", {}, std::nullopt, 0},
                      SplitRow{"TwoPackets", {2019}, std::nullopt, 0},
                      SplitRow{"ThreePackets", {2019, 4043}, std::nullopt, 0},
                      SplitRow{"ThreePacketsRepeatingThePts", {2019, 4043}, kTwoSeconds, 0},
                      SplitRow{"OneByteSurplus", {2019, 4043}, std::nullopt, 1},
                      SplitRow{"SurplusInTheOnlyPacket", {}, std::nullopt, 30},
                      SplitRow{"FirstPacketHasOneByte", {1}, std::nullopt, 0},
                      SplitRow{"FirstPacketEndsInTheSize", {4}, std::nullopt, 0},
                      SplitRow{"FirstPacketEndsBeforeTheTableOffset", {6}, std::nullopt, 0},
                      SplitRow{"EmptyPacketsBetween", {0, 3, 3}, std::nullopt, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Thousands of broken units (a hostile file) give a line for the first of each kind and one
// count at the end, not a line each.
TEST(SpuAssembler, ManyDroppedUnitsGiveOneLineWithACount)
{
    const Bytes unit = workedUnit();
    // Declares a size of 4, less than the ten bytes of the header.
    const Bytes impossible = {0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x0A};
    std::vector<Packet> packets;
    std::uint64_t pts = kTwoSeconds;
    for (int n = 0; n < 3000; ++n) {
        // each cut short by the next unit's PTS
        packets.push_back({pts, Bytes(unit.begin(), unit.begin() + 100)});
        // 3600 ticks are 40 ms. After 3000 steps the PTS stands at 180000 + 10800000 ticks, which
        // is 122 s, the 00:02:02.000 of the second note.
        pts += 3600;
    }
    for (int n = 0; n < 40; ++n) {
        packets.push_back({pts, impossible});
        pts += 3600;
    }
    packets = packets + split(unit, {2019}, pts);
    const Assembled out = assemble(packets);
    EXPECT_THAT(out.file, SameBytes(framed(pts, unit)));
    // The total of 3040 is 3000 + 40. The two "more" lines leave out the unit already named, which
    // gives 2999 and 39.
    EXPECT_THAT(out.notes,
                ElementsAre("Subpicture 0x20: incomplete unit at 00:00:02.000 dropped (100 of "
                            "5202 bytes)",
                            "Subpicture 0x20: unit at 00:02:02.000 has an impossible size (4 "
                            "bytes) and is dropped",
                            "Subpicture 0x20: 1 units written, 3040 dropped",
                            "Subpicture 0x20: 2999 more incomplete units dropped",
                            "Subpicture 0x20: 39 more units of an impossible size dropped"));
}

TEST(SpuAssembler, EveryTwoPacketSplitGivesTheSameFile)
{
    const Bytes unit = workedUnit();
    const Bytes expected = framed(kTwoSeconds, unit);
    // Covers each cut that leaves a byte on both sides.
    for (std::size_t cut = 1; cut < unit.size(); ++cut) {
        const Assembled out = assemble(split(unit, {cut}, kTwoSeconds));
        // ASSERT stops at the first bad cut; thousands of further cuts would most likely repeat
        // the same failure.
        ASSERT_THAT(out.file, SameBytes(expected)) << "cut at " << cut;
    }
}

TEST(SpuAssembler, EveryRunSplitInsideTheHeaderGivesTheSameFile)
{
    // One packet whose payload arrives in runs cut anywhere within the first 12 bytes.
    const Bytes unit = workedUnit();
    for (std::size_t first = 0; first <= 12; ++first) {
        // Starting at first lets the middle run be empty, and first = 0 does the same for the
        // first run. A limit of 12 reaches past the ten-byte header into the data.
        for (std::size_t second = first; second <= 12; ++second) {
            Bytes file;
            SpuAssembler assembler(0x20, [&](const SpuUnit& unit) {
                file += framed(unit.pts, Bytes(unit.bytes.begin(), unit.bytes.end()));
            });
            assembler.packet(kTwoSeconds);
            assembler.payload(unit.data(), first);
            assembler.payload(unit.data() + first, second - first);
            assembler.payload(unit.data() + second, unit.size() - second);
            // finish() has not been called: the unit must be handed out by the very payload() call
            // that brings its last byte.
            ASSERT_THAT(file, SameBytes(framed(kTwoSeconds, unit))) << first << ", " << second;
        }
    }
}

TEST(SpuAssembler, NewPtsBeforeTheEndDropsTheShortUnit)
{
    const Bytes unit = workedUnit();
    const std::vector<Packet> packets = split(unit, {2019, 4043}, kTwoSeconds);
    // The third packet of the first unit is lost; the next unit starts 1 s later.
    const Assembled out = assemble(std::vector<Packet>{packets[0], packets[1]} +
                                   split(unit, {}, kTwoSeconds + 90000));
    EXPECT_THAT(out.file, SameBytes(framed(kTwoSeconds + 90000, unit)));
    EXPECT_THAT(out.notes, ElementsAre("Subpicture 0x20: incomplete unit at 00:00:02.000 dropped "
                                       "(4043 of 5202 bytes)",
                                       "Subpicture 0x20: 1 units written, 1 dropped"));
}

TEST(SpuAssembler, ShortUnitWhoseSizeNeverArrived)
{
    const Bytes unit = workedUnit();
    // The size begins at byte 2, so three bytes hold just one of its four, and the note can give
    // no total.
    const Assembled out = assemble(std::vector<Packet>{{kTwoSeconds, {0x00, 0x00, 0x00}}} +
                                   split(unit, {}, 3 * 90000));
    EXPECT_THAT(out.file, SameBytes(framed(3 * 90000, unit)));
    EXPECT_THAT(out.notes, ElementsAre("Subpicture 0x20: incomplete unit at 00:00:02.000 dropped "
                                       "(3 bytes, size not yet read)",
                                       "Subpicture 0x20: 1 units written, 1 dropped"));
}

TEST(SpuAssembler, UnitOpenAtTheEndIsDroppedAndNothingIsWritten)
{
    const Bytes unit = workedUnit();
    // The PTS needs more than 32 bits, so losing the top bit would show in the time. It is 54296 s
    // and 870.5 ms, and the note prints .870, not rounded up.
    const std::vector<Packet> packets = split(unit, {2019, 4043}, 0x123456789);
    const Assembled out = assemble({packets[0], packets[1]});
    EXPECT_THAT(out.file, IsEmpty());
    // The counts are given even when no unit was written.
    EXPECT_THAT(out.notes, ElementsAre("Subpicture 0x20: incomplete unit at 15:04:56.870 dropped "
                                       "(4043 of 5202 bytes)",
                                       "Subpicture 0x20: 0 units written, 1 dropped"));
}

TEST(SpuAssembler, UnitsKnowTheirOrdinalAndWhetherScrambled)
{
    const Bytes unit = workedUnit();
    std::vector<SpuUnit> seen;
    std::vector<Bytes> bytes;
    SpuAssembler assembler(0x21, [&](const SpuUnit& spu) {
        seen.push_back(spu);
        // Copies the bytes during the callback, so the comparison further down does not rely on
        // what the stored SpuUnit refers to afterwards.
        bytes.emplace_back(spu.bytes.begin(), spu.bytes.end());
    });
    // The unit at 2 is started and dropped; only the middle packet of the unit at 3 is scrambled.
    const std::vector<Packet> packets =
        split(unit, {10}, 1) + std::vector<Packet>{{2, Bytes(unit.begin(), unit.begin() + 8)}} +
        split(unit, {10, 20}, 3) + split(unit, {}, 4);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        // Packets 0 and 1 belong to the unit at 1, packet 2 to the one at 2, and 3 to 5 to the one
        // at 3, so index 4 is that unit's middle packet.
        assembler.packet(packets[i].pts, i == 4);
        assembler.payload(packets[i].payload.data(), packets[i].payload.size());
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].pts, 1u);
    EXPECT_EQ(seen[0].ordinal, 0u);
    EXPECT_FALSE(seen[0].scrambled);
    EXPECT_EQ(seen[1].pts, 3u);
    // The dropped unit at 2 used up ordinal 1, so ordinals count units started, not units handed
    // out.
    EXPECT_EQ(seen[1].ordinal, 2u);
    // One scrambled packet marks the whole unit, and the mark is gone again for the unit after it.
    EXPECT_TRUE(seen[1].scrambled);
    EXPECT_EQ(seen[2].ordinal, 3u);
    EXPECT_FALSE(seen[2].scrambled);
    EXPECT_EQ(bytes[1], unit);
    EXPECT_EQ(assembler.unitsStarted(), 4u);
}

TEST(SpuAssembler, PacketsWithoutPtsOutsideAUnitAreSkipped)
{
    const Bytes unit = workedUnit();
    // The last packet holds a complete unit, yet without a PTS it cannot open one and is skipped
    // like the counted bytes at the front.
    const Assembled out = assemble(std::vector<Packet>{{std::nullopt, counting(50)}} +
                                   split(unit, {2019}, kTwoSeconds) +
                                   std::vector<Packet>{{std::nullopt, workedUnit()}});
    EXPECT_THAT(out.file, SameBytes(framed(kTwoSeconds, unit)));
    EXPECT_THAT(out.notes,
                ElementsAre("Subpicture 0x20: 1 units written, 0 dropped",
                            "Subpicture 0x20: 2 packets without a PTS outside a unit skipped"));
}

TEST(SpuAssembler, DvdUnitPassesThroughTheSameFraming)
{
    // 2-bit form: size 0x0100 in the first word, then the control table offset (BE16).
    Bytes unit = {0x01, 0x00, 0x00, 0xF0};
    // Fills the unit to the 256 bytes its first word declares, so it ends with the last packet and
    // leaves no surplus to report.
    unit += counting(0x100 - unit.size(), 0x10);
    // The cut at 1 splits the two-byte size, so the form of the unit cannot be told from the first
    // packet alone.
    const Assembled out = assemble(split(unit, {1, 200}, kTwoSeconds, kTwoSeconds));
    EXPECT_THAT(out.file, SameBytes(framed(kTwoSeconds, unit)));
    EXPECT_THAT(out.notes, ElementsAre("Subpicture 0x20: 1 units written, 0 dropped"));
}

// The first bytes of a unit and the size they declare, written as the note prints it.
struct BadSizeRow {
    const char* name;
    Bytes start;
    std::string size;
};
void PrintTo(const BadSizeRow& row, std::ostream* os)
{
    *os << row.name;
}

class SpuImpossibleSize : public ::testing::TestWithParam<BadSizeRow> {};

// The unit and the packets that follow it without a PTS are dropped; the next unit is written.
TEST_P(SpuImpossibleSize, DropsTheUnit)
{
    const Bytes good = workedUnit();
    const Assembled out =
        assemble(std::vector<Packet>{{kTwoSeconds, GetParam().start + counting(40)},
                                     {std::nullopt, counting(2000)}} +
                 split(good, {}, 3 * 90000));
    EXPECT_THAT(out.file, SameBytes(framed(3 * 90000, good)));
    // The packet without a PTS gets no line of its own: it still belongs to the refused unit and
    // is not counted as one outside a unit.
    EXPECT_THAT(out.notes,
                ElementsAre("Subpicture 0x20: unit at 00:00:02.000 has an impossible size (" +
                                GetParam().size + " bytes) and is dropped",
                            "Subpicture 0x20: 1 units written, 1 dropped"));
}

// An HD unit has a ten-byte header and a DVD unit four, so 9 and 3 are just too small. The size
// near four gibibytes also guards the arithmetic: adding ten to 0xFFFFFFFE in 32 bits would wrap
// to 8.
INSTANTIATE_TEST_SUITE_P(
    Sup, SpuImpossibleSize,
    ::testing::Values(
        BadSizeRow{"HdSmallerThanItsHeader", {0x00, 0x00, 0x00, 0x00, 0x00, 0x09}, "9"},
        BadSizeRow{"HdZero", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "0"},
        BadSizeRow{"HdAboveTheLargestUnit", {0x00, 0x00, 0x00, 0x18, 0x00, 0x01}, "1572865"},
        BadSizeRow{"HdNearFourGibibytes", {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFE}, "4294967294"},
        BadSizeRow{"DvdSmallerThanItsHeader", {0x00, 0x03}, "3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpuAssembler, LargestUnitIsAccepted)
{
    Bytes unit = Bytes{0x00, 0x00} + be32(kMaxSpuSize) + be32(kMaxSpuSize - 2);
    // The header's 10 bytes and the 2 added next are taken off, so the whole unit comes to exactly
    // kMaxSpuSize.
    unit += filled(kMaxSpuSize - 10 - 2, 0x11);
    unit += {0x02, 0xFF}; // would be a table entry, but the offset leaves no room for one
    const Assembled out = assemble(split(unit, {2019, 4043, 800000}, kTwoSeconds));
    EXPECT_EQ(out.file.size(), 10 + kMaxSpuSize);
    EXPECT_THAT(out.notes, ElementsAre("Subpicture 0x20: 1 units written, 0 dropped"));
}

// The unit of the tests without discs: header, 4x2 pixel lines (opaque here), then
// DCSQ 1 `01 83 <768> 84 <256> 85 <6> 86 <8> FF` and DCSQ 2 `02 FF`, which points to itself.
// `firstCommands` and `secondCommands` replace the sequences' commands when given.
Bytes captionUnit(const Bytes& firstCommands = {}, std::optional<std::uint32_t> tableAt = {},
                  std::optional<std::uint32_t> secondNext = {},
                  const Bytes& secondCommands = {0x02, 0xFF})
{
    const Bytes pixels = {0x11, 0x00, 0x22, 0x00, 0x33, 0x00, 0x44, 0x00};
    Bytes commands = firstCommands;
    // An empty list stands for the default commands, so a caller cannot ask for a first sequence
    // with no bytes at all. The default area is 4x2, with the fields at 10 and 14, four bytes
    // each.
    if (commands.empty()) {
        commands = Bytes{0x01, 0x83} + filled(768, 0x10) + Bytes{0x84} + filled(256, 0xF0) +
                   Bytes{0x85, 0x00, 0x00, 0x03, 0x00, 0x00, 0x01} + Bytes{0x86} + be32(10) +
                   be32(14) + Bytes{0xFF};
    }
    const std::uint32_t table = 10 + static_cast<std::uint32_t>(pixels.size());
    // Each sequence has six bytes of STM and pointer before its commands. By default the table is
    // at 10 + 8 = 18, the first commands take 1044 bytes, the second sequence starts at 1068 and
    // the unit is 1076 bytes long.
    const std::uint32_t second = table + 6 + static_cast<std::uint32_t>(commands.size());
    const std::uint32_t size = second + 6 + static_cast<std::uint32_t>(secondCommands.size());
    // tableAt changes only the offset in the header. The sequences stay where they are, so a wrong
    // offset can be tried on an otherwise unchanged unit.
    Bytes unit = Bytes{0x00, 0x00} + be32(size) + be32(tableAt.value_or(table)) + pixels;
    unit += Bytes{0x00, 0x00} + be32(second) + commands;
    unit += Bytes{0x00, 0x40} + be32(secondNext.value_or(second)) + secondCommands;
    return unit;
}

// An empty warnings list means the unit is written with nothing to say but the closing count.
struct CommandRow {
    const char* name;
    Bytes unit;
    std::vector<std::string> warnings;
};
void PrintTo(const CommandRow& row, std::ostream* os)
{
    *os << row.name;
}

class SpuCommands : public ::testing::TestWithParam<CommandRow> {};

TEST_P(SpuCommands, WarnsOfCommandsBdSup2SubStopsAt)
{
    const CommandRow& row = GetParam();
    TempDir dir;
    SubtitleOutput sup = supOnly(dir.file("commands.sup"), 0x20);
    // The cut at 7 lies inside the table offset. The 45 extra ticks are half a millisecond, which
    // the warning's time leaves out although the frame keeps it.
    for (const Packet& packet : split(row.unit, {7}, 3600 * 90000 + 45)) {
        sup.packet(packet.pts);
        sup.payload(packet.payload.data(), packet.payload.size());
    }
    sup.close();
    // A warning never alters the output: the unit is written byte for byte, even with a broken
    // offset or commands that are cut short.
    EXPECT_THAT(readFile(dir.file("commands.sup")), SameBytes(framed(3600 * 90000 + 45, row.unit)));
    std::vector<std::string> expected = row.warnings;
    expected.push_back("Subpicture 0x20: 1 units written, 0 dropped");
    EXPECT_EQ(sup.takeNotes(), expected);
}

const std::string kAtOneHour = "Subpicture 0x20 at 01:00:00.000 uses command ";

// The two rows with a wrong table offset carry an 87 that must stay unreported, because the walk
// cannot start outside the unit or in its header. A pointer back to 10 ends the walk. In the last
// row, 84 needs 256 bytes and only the 8 of the second sequence follow, so the walk stops without
// a warning.
INSTANTIATE_TEST_SUITE_P(
    Sup, SpuCommands,
    ::testing::Values(CommandRow{"OnlyKnownCommands", captionUnit(), {}},
                      CommandRow{"ColourChange",
                                 captionUnit({0x01, 0x87, 0x00, 0x00, 0xFF}),
                                 {kAtOneHour + "0x87; BDSup2Sub will stop there."}},
                      CommandRow{"ForcedStart",
                                 captionUnit({0x00, 0x01, 0xFF}),
                                 {kAtOneHour + "0x00; BDSup2Sub will stop there."}},
                      CommandRow{"UnknownInTheSecondSequence",
                                 captionUnit({0x01, 0xFF}, {}, {}, {0x02, 0x87, 0xFF}),
                                 {kAtOneHour + "0x87; BDSup2Sub will stop there."}},
                      CommandRow{
                          "TableOffsetPastTheUnit", captionUnit({0x87, 0xFF}, 0x7FFFFFF0), {}},
                      CommandRow{"TableOffsetInsideTheHeader", captionUnit({0x87, 0xFF}, 4), {}},
                      CommandRow{"SecondSequencePointsBack", captionUnit({0x01, 0xFF}, {}, 10), {}},
                      CommandRow{"ArgumentsRunPastTheUnit", captionUnit({0x01, 0x84}), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SupOutput, WritesTheUnitsAndSaysHowManyAtClose)
{
    TempDir dir;
    const std::string path = dir.file("FEATURE_1.Sub.stream.00.sup");
    const Bytes unit = workedUnit();
    {
        SubtitleOutput sup = supOnly(path, 0x20);
        // The last unit gets only its first 12 bytes before the job ends.
        const std::vector<Packet> packets =
            split(unit, {2019, 4043}, kTwoSeconds) + split(captionUnit(), {100}, 3 * 90000) +
            std::vector<Packet>{{4 * 90000, Bytes(unit.begin(), unit.begin() + 12)}};
        for (const Packet& packet : packets) {
            sup.packet(packet.pts);
            sup.payload(packet.payload.data(), packet.payload.size());
        }
        // The two whole units give no notes, and the third is still open, so its loss is not known
        // before close().
        EXPECT_THAT(sup.takeNotes(), IsEmpty());
        sup.close();
        // Twelve bytes are enough to have read the size, so this note can name the 5202 bytes that
        // were due.
        EXPECT_THAT(sup.takeNotes(),
                    ElementsAre("Subpicture 0x20: incomplete unit at 00:00:04.000 dropped "
                                "(12 of 5202 bytes)",
                                "Subpicture 0x20: 2 units written, 1 dropped"));
        EXPECT_EQ(sup.assembler().unitsWritten(), 2u);
    }
    // Read after the block, when the output has been closed and destroyed.
    EXPECT_THAT(readFile(path),
                SameBytes(framed(kTwoSeconds, unit) + framed(3 * 90000, captionUnit())));
}

} // namespace
} // namespace korvald::test
