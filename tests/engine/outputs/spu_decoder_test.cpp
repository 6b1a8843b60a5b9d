/*
 * Tests the run-length code of single lines through decodeSpuLines, then whole units through
 * decodeSpu. The line tests write codes as text, which bits() packs into bytes and lines() decodes
 * into a marked buffer. The unit tests share one small picture, kPicture, whose encoded fields go
 * into hdUnit together with a list of control sequences, each a time (STM) with its command bytes.
 * A test then varies the commands or the finished bytes and checks the times, tables, pixels or
 * fault that come back. Tables of an earlier unit count only when a test passes them in.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/outputs/spu_decoder.h"
#include "tests/support/stream_builder.h"
#include "tests/support/subpicture_units.h"

namespace korvald::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using Pixels = std::vector<std::uint8_t>;

// "1 0 00 0 001 ..." as bytes, padded with zeros; spaces and '|' only separate.
Bytes bits(const std::string& text)
{
    Bytes bytes;
    int used = 0;
    for (const char c : text) {
        if (c != '0' && c != '1') {
            continue;
        }
        // A byte is opened only when a bit needs it, so text without bits gives no bytes, and the
        // last byte keeps zeros in the places that are not filled.
        if (used % 8 == 0) {
            bytes.push_back(0);
        }
        if (c == '1') {
            // The first bit goes to the top of its byte: "1 0 00 0 001" sets 0x80 and 0x01, which
            // makes 0x81.
            bytes.back() |= static_cast<std::uint8_t>(0x80 >> (used % 8));
        }
        ++used;
    }
    return bytes;
}

Pixels repeat(std::size_t count, std::uint8_t value)
{
    return Pixels(count, value);
}

// The left side is taken by value, so in a chain like repeat(3, 0) + repeat(10, 227) + Pixels{1}
// each step appends to the result of the step before.
Pixels operator+(Pixels left, const Pixels& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// Decodes `lines` lines of `width` from `code`; nothing when the code runs out.
std::optional<Pixels> lines(const Bytes& code, int width, int count = 1)
{
    // 0xEE occurs in none of the expected lines, so a pixel the decoder leaves unwritten shows up
    // as a mismatch instead of passing for a zero.
    Pixels out(static_cast<std::size_t>(width * count), 0xEE);
    if (!decodeSpuLines(code, 0, width, count, out.data(), static_cast<std::size_t>(width))) {
        return std::nullopt;
    }
    return out;
}

TEST(SpuLines, WorkedExampleTopLine)
{
    // A code is a run flag, a flag for an eight-bit value, the value and, for a run, a length.
    // Three bits of length count from 2 and seven bits from 9, so 001 gives 3 pixels and 0000001
    // gives 10. With the single pixel that makes 14 of 16, and the all-zero long length fills the
    // last 2.
    const Bytes top = {0x81, 0xF8, 0xE0, 0x46, 0x20, 0x00};
    EXPECT_EQ(bits("1 0 00 0 001 | 1 1 11100011 1 0000001 | 0 0 01 | 1 0 00 1 0000000"), top);
    EXPECT_EQ(lines(top, 16), repeat(3, 0) + repeat(10, 227) + Pixels{1} + repeat(2, 0));
}

TEST(SpuLines, WorkedExampleBottomLine)
{
    // 0x92 is 1 0 01 0 010, a run of 2 + 2 = 4 pixels of value 1; the twelve bits after it are a
    // run of value 0 to the end of the line.
    EXPECT_EQ(lines({0x92, 0x88, 0x00}, 16), repeat(4, 1) + repeat(12, 0));
}

// One row of the code table: the text for bits(), the size to decode and the pixels that must come
// out, line after line.
struct CodeRow {
    const char* name;
    std::string code;
    int width;
    int lines;
    Pixels pixels;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the name when a row
// fails; without it the row would appear as a dump of raw bytes.
void PrintTo(const CodeRow& row, std::ostream* os)
{
    *os << row.name;
}

class SpuCode : public ::testing::TestWithParam<CodeRow> {};

TEST_P(SpuCode, Decodes)
{
    const CodeRow& row = GetParam();
    // lines() gives an empty optional when the code runs out, and that never equals a pixel
    // vector, so a row also fails if decoding itself fails.
    EXPECT_EQ(lines(bits(row.code), row.width, row.lines), row.pixels);
}

// The run rows hold both ends of each length form: 000 and 111 are 2 and 9 pixels, 0000001 and
// 1111111 are 10 and 136. A run longer than its line is cut, so 9 pixels on a width of 4 leave 4.
// Each new line starts on a whole byte: the first line of the mixed row takes 8 + 10 + 12 = 30
// bits, and two padding bits follow.
INSTANTIATE_TEST_SUITE_P(
    Spu, SpuCode,
    ::testing::Values(CodeRow{"PixelOfTwoBits", "0 0 10", 1, 1, {2}},
                      CodeRow{"PixelOfEightBits", "0 1 11111110", 1, 1, {0xFE}},
                      // Values 0-3 belong in two bits, but a value in eight bits is taken as it is.
                      CodeRow{"SmallValueInEightBits", "0 1 00000011", 1, 1, {3}},
                      CodeRow{"ShortestShortRun", "1 0 01 0 000", 2, 1, repeat(2, 1)},
                      CodeRow{"LongestShortRun", "1 0 01 0 111", 9, 1, repeat(9, 1)},
                      CodeRow{"ShortestLongRun", "1 1 00000100 1 0000001", 10, 1, repeat(10, 4)},
                      CodeRow{"LongestLongRun", "1 1 00000100 1 1111111", 136, 1, repeat(136, 4)},
                      CodeRow{"RestOfTheLine", "0 0 01 | 1 1 00010000 1 0000000", 300, 1,
                              Pixels{1} + repeat(299, 16)},
                      CodeRow{"RunCutAtTheLineEnd", "1 0 11 0 111", 4, 1, repeat(4, 3)},
                      CodeRow{"LinesStartOnAByte", "0 0 01 0000 | 0 0 10 0000", 1, 2, {1, 2}},
                      CodeRow{"MixedRunsOnTwoLines",
                              "1 0 10 0 001 | 0 1 11111111 | 1 0 00 1 0000000 00 |"
                              "1 1 10000000 1 0000000",
                              5, 2, Pixels{2, 2, 2, 0xFF, 0} + repeat(5, 0x80)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpuLines, CodeThatRunsOutFails)
{
    // 0x81 alone is a complete run of 3 pixels, but no code follows for the other 13, so a line
    // that is only begun counts as a failure.
    EXPECT_EQ(lines({0x81}, 16), std::nullopt);
    // The last code takes bits 30 to 41 counted from zero, and five bytes end at bit 39.
    EXPECT_EQ(lines({0x81, 0xF8, 0xE0, 0x46, 0x20}, 16), std::nullopt); // the last code cut
    EXPECT_EQ(lines({0x92, 0x88, 0x00}, 16, 2), std::nullopt);          // no second line
    Pixels out(4);
    EXPECT_FALSE(decodeSpuLines(Bytes{0x00}, 2, 4, 1, out.data(), 4)); // offset past the end
}

// A 4x3 picture: lines 0 and 2 in the top field, line 1 in the bottom field.
const Pixels kPicture = {0, 1, 1, 0, //
                         5, 5, 5, 5, //
                         0, 9, 0, 0};

// Starts with the top field, which is why the tests give 10, the first byte after the header, as
// its offset. It must stay below kPicture, because constants in one file are initialised in the
// order they are written.
const Bytes kFields = spuFields(kPicture, 4).bytes;
// Where the bottom field starts in a unit whose pixel data is kFields.
const std::uint32_t kBottom = static_cast<std::uint32_t>(10 + spuFields(kPicture, 4).bottom);

// A complete set of commands for showing kPicture. Area bounds are inclusive: 100 to 103 is 4
// columns and 200 to 202 is 3 lines. The 0x01 that starts the display has to stay the first byte,
// since the forced start test overwrites commands[0]. The closing FF is left to hdUnit.
Bytes startCommands()
{
    return Bytes{0x01} + setColours({{5, {0x80, 0x70, 0x60}}}) + setContrasts({{1, 0}, {5, 0}}) +
           setArea(100, 103, 200, 202) + setFields(10, kBottom);
}

TEST(SpuDecoder, WorkedExample)
{
    const Bytes unit = pgsWorkedUnit();
    ASSERT_EQ(unit.size(), 1078u);
    // After two zero bytes come the size, 0x436 = 1078, and the offset of the control table, 0x14
    // = 20, both with the high byte first.
    EXPECT_THAT(Bytes(unit.begin(), unit.begin() + 10),
                ElementsAre(0x00, 0x00, 0x00, 0x00, 0x04, 0x36, 0x00, 0x00, 0x00, 0x14));
    // The last sequence: STM 0x0107, a pointer, the stop 02 and the end FF. The pointer 0x042E is
    // 1070 = 1078 - 8, the sequence's own place, which marks it as the last.
    EXPECT_THAT(Bytes(unit.end() - 8, unit.end()),
                ElementsAre(0x01, 0x07, 0x00, 0x00, 0x04, 0x2E, 0x02, 0xFF));
    const DecodedSpu spu = decodeSpu(unit);
    ASSERT_EQ(spu.fault, SpuFault::None);
    EXPECT_EQ(spu.startStm, 0);
    EXPECT_EQ(spu.stopStm, 0x107);
    EXPECT_FALSE(spu.forced);
    EXPECT_EQ(spu.area, (SpuArea{800, 815, 900, 901}));
    EXPECT_EQ(spu.pixels, repeat(3, 0) + repeat(10, 227) + Pixels{1} + repeat(2, 0) + repeat(4, 1) +
                              repeat(12, 0));
    EXPECT_EQ(spu.tables.colours[1], (SpuColour{0xEB, 0x80, 0x80}));
    EXPECT_EQ(spu.tables.colours[227], (SpuColour{0x10, 0x80, 0x80}));
    EXPECT_EQ(spu.tables.contrasts[227], 0x00);
    EXPECT_EQ(spu.tables.contrasts[2], 0xFF);
    EXPECT_TRUE(spu.changes.empty());
    EXPECT_FALSE(spu.skippedCommand);
    // No table is set after the start, so the state at the end of the unit is still the one the
    // picture was first shown with.
    EXPECT_EQ(spu.finalTables, spu.tables);
}

TEST(SpuDecoder, BothFieldsInterleave)
{
    const Bytes bytes = hdUnit(kFields, {{0, startCommands()}, {0x20, Bytes{0x02}}});
    const DecodedSpu spu = decodeSpu(bytes);
    ASSERT_EQ(spu.fault, SpuFault::None);
    EXPECT_EQ(spu.pixels, kPicture);
    EXPECT_EQ(spu.tables.colours[5], (SpuColour{0x80, 0x70, 0x60}));
    EXPECT_EQ(spu.stopStm, 0x20);
}

TEST(SpuDecoder, FadesAreTheTablesSetWhileShown)
{
    const Bytes bytes =
        hdUnit(kFields, {{0, setContrasts({{1, 0x40}})}, // before the start: state only
                         {2, startCommands()},
                         {4, setContrasts({{1, 0x80}})},
                         {6, setColours({{1, {0x20, 0x80, 0x80}}})},
                         {8, Bytes{0x02} + setContrasts({{1, 0xF0}})},
                         {9, setContrasts({{1, 0x10}})}}); // after the stop
    const DecodedSpu spu = decodeSpu(bytes);
    ASSERT_EQ(spu.fault, SpuFault::None);
    EXPECT_EQ(spu.startStm, 2);
    EXPECT_EQ(spu.stopStm, 8);
    // The start's own sequence sets contrast 1 to 0 after STM 0 had set 0x40, and the first tables
    // are taken once that whole sequence has been read.
    EXPECT_EQ(spu.tables.contrasts[1], 0x00);
    // The contrasts at STM 8 share a sequence with the stop and those at STM 9 follow it, so
    // neither counts as a change while shown.
    ASSERT_EQ(spu.changes.size(), 2u);
    EXPECT_EQ(spu.changes[0].stm, 4);
    EXPECT_EQ(spu.changes[0].tables.contrasts[1], 0x80);
    EXPECT_EQ(spu.changes[1].stm, 6);
    EXPECT_EQ(spu.changes[1].tables.contrasts[1], 0x80); // kept from before
    EXPECT_EQ(spu.changes[1].tables.colours[1], (SpuColour{0x20, 0x80, 0x80}));
    ASSERT_TRUE(spu.finalTables);
    // The final tables keep following the commands past the stop: 0xF0 at STM 8, then 0x10 at STM
    // 9.
    EXPECT_EQ(spu.finalTables->contrasts[1], 0x10);
}

TEST(SpuDecoder, ForcedStartAndALaterSecondStart)
{
    Bytes commands = startCommands();
    // 0x00 is the forced start. The ordinary start at STM 5 must neither move the start time from
    // 3 nor clear the forced flag.
    commands[0] = 0x00;
    const DecodedSpu spu =
        decodeSpu(hdUnit(kFields, {{3, commands}, {5, Bytes{0x01}}, {7, Bytes{0x02}}}));
    EXPECT_EQ(spu.fault, SpuFault::None);
    EXPECT_TRUE(spu.forced);
    EXPECT_EQ(spu.startStm, 3);
    EXPECT_EQ(spu.stopStm, 7);
}

TEST(SpuDecoder, CommandEightySevenSkipsTheRestOfItsSequence)
{
    // The 02 after 87 belongs to 87's data: it must not stop the display.
    const DecodedSpu spu =
        decodeSpu(hdUnit(kFields, {{0, startCommands() + Bytes{0x87, 0x00, 0x04, 0x02, 0x02}},
                                   {0x30, Bytes{0x02}}}));
    EXPECT_EQ(spu.fault, SpuFault::None);
    EXPECT_EQ(spu.skippedCommand, 0x87);
    // Had the data of 87 been read as commands, its 02 would have stopped the display at STM 0.
    EXPECT_EQ(spu.stopStm, 0x30);
    EXPECT_EQ(spu.pixels, kPicture);
}

TEST(SpuDecoder, InheritsMissingTables)
{
    SpuTables previous;
    previous.contrasts.fill(0x33);
    previous.colours[9] = {0x50, 0x60, 0x70};
    // The unit sets contrasts but no colours, so only the colours have to come from the previous
    // tables.
    const Bytes bytes =
        hdUnit(kFields, {{0, Bytes{0x01} + setContrasts({{9, 0}}) + setArea(100, 103, 200, 202) +
                                 setFields(10, kBottom)}});
    const DecodedSpu spu = decodeSpu(bytes, &previous);
    ASSERT_EQ(spu.fault, SpuFault::None);
    EXPECT_TRUE(spu.tablesInherited);
    EXPECT_EQ(spu.tables.colours[9], (SpuColour{0x50, 0x60, 0x70}));
    EXPECT_EQ(spu.tables.contrasts[9], 0x00);
    // A contrast command replaces the whole table: entry 1 reads 0xFF from the unit, not the 0x33
    // in previous.
    EXPECT_EQ(spu.tables.contrasts[1], 0xFF);
    EXPECT_EQ(decodeSpu(bytes).fault, SpuFault::NoTables);
}

TEST(SpuDecoder, AreaMovedWhileShownKeepsTheFirst)
{
    // The second area is also 4x3, so the same pixels would fit it; the flag and the unmoved area
    // are what show that the first one was kept.
    const DecodedSpu spu = decodeSpu(
        hdUnit(kFields, {{0, startCommands()}, {2, setArea(0, 3, 0, 2)}, {4, Bytes{0x02}}}));
    EXPECT_EQ(spu.fault, SpuFault::None);
    EXPECT_TRUE(spu.pictureChanged);
    EXPECT_EQ(spu.area, (SpuArea{100, 103, 200, 202}));
}

struct FaultRow {
    const char* name;
    Bytes unit;
    SpuFault fault;
};
void PrintTo(const FaultRow& row, std::ostream* os)
{
    *os << row.name;
}

class SpuFaults : public ::testing::TestWithParam<FaultRow> {};

TEST_P(SpuFaults, AreFound)
{
    const DecodedSpu spu = decodeSpu(GetParam().unit);
    EXPECT_EQ(spu.fault, GetParam().fault) << faultText(spu.fault);
    EXPECT_TRUE(spu.pixels.empty());
}

// Works on its own copy, so the caller's unit stays whole, and at() throws for a position past the
// end instead of writing there.
Bytes withByte(Bytes bytes, std::size_t at, std::uint8_t value)
{
    bytes.at(at) = value;
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Spu, SpuFaults,
    ::testing::Values(
        FaultRow{"TwoBitForm", Bytes{0x01, 0x00, 0x00, 0xF0} + filled(0xFC, 0), SpuFault::TwoBit},
        FaultRow{"ControlTablePastTheEnd", withByte(pgsWorkedUnit(), 7, 0x10),
                 SpuFault::ControlTableOutside},
        FaultRow{"ControlTableInTheHeader", withByte(pgsWorkedUnit(), 9, 0x04),
                 SpuFault::ControlTableOutside},
        FaultRow{"TooShortForAHeader", Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00},
                 SpuFault::ControlTableOutside},
        FaultRow{"NeverStarted", hdUnit(kFields, {{0, Bytes{0x02}}}), SpuFault::NeverShown},
        FaultRow{"NoArea",
                 hdUnit(kFields, {{0, Bytes{0x01} + setColours({}) + setContrasts({}) +
                                          setFields(10, kBottom)}}),
                 SpuFault::NoArea},
        FaultRow{"AreaBackwards",
                 hdUnit(kFields, {{0, Bytes{0x01} + setColours({}) + setContrasts({}) +
                                          setArea(103, 100, 200, 202) + setFields(10, kBottom)}}),
                 SpuFault::BadArea},
        FaultRow{"NoFieldOffsets",
                 hdUnit(kFields, {{0, Bytes{0x01} + setColours({}) + setContrasts({}) +
                                          setArea(100, 103, 200, 202)}}),
                 SpuFault::NoFieldOffsets},
        FaultRow{"NoContrasts",
                 hdUnit(kFields, {{0, Bytes{0x01} + setColours({}) + setArea(100, 103, 200, 202) +
                                          setFields(10, kBottom)}}),
                 SpuFault::NoTables},
        FaultRow{
            "FieldPastTheEnd",
            hdUnit(kFields, {{0, Bytes{0x01} + setColours({}) + setContrasts({}) +
                                     setArea(100, 103, 200, 202) + setFields(10, 0x7FFFFFFF)}}),
            SpuFault::PixelDataOutside},
        // 1080 lines of 1920 pixels cannot come from a unit this small.
        FaultRow{"LinesRunPastTheEnd",
                 hdUnit(kFields, {{0, Bytes{0x01} + setColours({}) + setContrasts({}) +
                                          setArea(0, 1919, 0, 1079) + setFields(10, kBottom)}}),
                 SpuFault::PixelDataOutside},
        FaultRow{"AreaOneColumnPastTheFrame",
                 hdUnit(kFields, {{0, Bytes{0x01} + setColours({}) + setContrasts({}) +
                                          setArea(1917, 1920, 200, 202) + setFields(10, kBottom)}}),
                 SpuFault::AreaOutsideFrame},
        FaultRow{"AreaOneLinePastTheFrame",
                 hdUnit(kFields, {{0, Bytes{0x01} + setColours({}) + setContrasts({}) +
                                          setArea(100, 103, 1078, 1080) + setFields(10, kBottom)}}),
                 SpuFault::AreaOutsideFrame},
        FaultRow{"ContrastsCutByTheEnd",
                 Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x0A} +
                     Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x01, 0x84, 0x00, 0x00},
                 SpuFault::NoArea}),
    [](const auto& info) { return std::string(info.param.name); });

// A few kilobytes of end-of-line runs (two bytes a line, both fields on the same code) declare
// a 4096x4096 picture: 16.7 million pixels from a unit of 4 KB. It is refused before a pixel
// buffer is made, not decoded and then found empty.
TEST(SpuDecoder, BombAreaIsRefusedBeforeDecoding)
{
    const Bytes endOfLine = bits("1 0 00 1 0000000 0000"); // value 0 to the end of the line
    Bytes code;
    for (int line = 0; line < 2048; ++line) {
        code += endOfLine;
    }
    // Both fields start at offset 10, so 2048 line codes serve 4096 lines.
    const Bytes commands = Bytes{0x01} + setColours({}) + setContrasts({}) +
                           setArea(0, 4095, 0, 4095) + setFields(10, 10);
    const Bytes bomb = hdUnit(code, {{0, commands}, {1, Bytes{0x02}}});
    ASSERT_LT(bomb.size(), 6000u);
    const DecodedSpu spu = decodeSpu(bomb);
    EXPECT_EQ(spu.fault, SpuFault::AreaOutsideFrame) << faultText(spu.fault);
    // A buffer that was made and then cleared would also have size 0; only the capacity shows that
    // none was allocated.
    EXPECT_EQ(spu.pixels.capacity(), 0u);

    // The same code over the largest area the frame holds decodes, every pixel of it.
    const Bytes frame = hdUnit(code, {{0, Bytes{0x01} + setColours({}) + setContrasts({}) +
                                              setArea(0, 1919, 0, 1079) + setFields(10, 10)},
                                      {1, Bytes{0x02}}});
    // Each field now needs 540 lines, 1080 of the 4096 code bytes, and the unused rest of the code
    // is no fault.
    const DecodedSpu full = decodeSpu(frame);
    EXPECT_EQ(full.fault, SpuFault::None) << faultText(full.fault);
    EXPECT_EQ(full.pixels.size(), 1920u * 1080u);
}

TEST(SpuDecoder, ChainThatPointsBackEnds)
{
    // The second sequence points back at the first: the walk ends after it.
    Bytes unit = hdUnit(kFields, {{0, startCommands()}, {0x10, Bytes{0x02}}});
    // The last sequence is eight bytes long: two of STM, four of pointer, the 02 and the FF. The
    // pointer therefore sits at second + 2, high byte first.
    const std::size_t second = unit.size() - 8;
    const std::size_t first = 10 + kFields.size();
    unit[second + 2] = 0;
    unit[second + 3] = 0;
    unit[second + 4] = static_cast<std::uint8_t>(first >> 8);
    unit[second + 5] = static_cast<std::uint8_t>(first);
    const DecodedSpu spu = decodeSpu(unit);
    EXPECT_EQ(spu.fault, SpuFault::None);
    EXPECT_EQ(spu.stopStm, 0x10);
}

TEST(SpuDecoder, CommandsEndAtTheNextSequence)
{
    // The fade's FF is missing; read on, the next sequence's STM (02 10) would be a stop at STM 5.
    Bytes unit = hdUnit(
        kFields, {{0, startCommands()}, {5, setContrasts({{1, 0x80}})}, {0x0210, Bytes{0x02}}});
    // Eight bytes from the end the last sequence begins, so the ninth is the FF of the fade. The
    // 0x01 put there is a second start, which changes nothing once the picture is shown.
    unit[unit.size() - 9] = 0x01;
    const DecodedSpu spu = decodeSpu(unit);
    EXPECT_EQ(spu.fault, SpuFault::None);
    EXPECT_EQ(spu.stopStm, 0x0210);
    ASSERT_EQ(spu.changes.size(), 1u);
    EXPECT_EQ(spu.changes[0].stm, 5);
}

// Every byte of a unit changed to a few values, and every length cut from it: whatever comes
// out, the decoder stays inside the unit (the sanitizer build watches) and a picture it gives has
// the area's size.
TEST(SpuDecoder, SurvivesDamagedUnits)
{
    const Bytes whole = hdUnit(
        kFields, {{0, startCommands()}, {4, setContrasts({{1, 0x80}})}, {0x20, Bytes{0x02}}});
    auto check = [](const Bytes& unit) {
        // A copy of exactly the unit's size, so that a read past it is a heap overflow.
        const std::vector<std::uint8_t> exact(unit.begin(), unit.end());
        const DecodedSpu spu = decodeSpu(exact);
        if (spu.fault == SpuFault::None) {
            // ASSERT_EQ leaves only this lambda, so the loops go on with the other damaged units
            // after a failure.
            ASSERT_EQ(spu.pixels.size(), static_cast<std::size_t>(spu.area.width()) *
                                             static_cast<std::size_t>(spu.area.height()));
        }
    };
    for (std::size_t at = 0; at < whole.size(); ++at) {
        // 0x00, 0x01 and 0x02 are commands and 0xFF ends a sequence, so a changed byte can add or
        // remove one as well as bend sizes and offsets.
        for (const std::uint8_t value : {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFF}) {
            check(withByte(whole, at, value));
        }
        // Cuts run from the empty unit to one byte short of the whole.
        check(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(at)));
    }
}

TEST(SpuDecoder, FaultTextsAreWords)
{
    EXPECT_EQ(faultText(SpuFault::ControlTableOutside), "the control table lies outside the unit");
    EXPECT_EQ(faultText(SpuFault::PixelDataOutside),
              "the pixel data runs past the end of the unit");
}

} // namespace
} // namespace korvald::test
