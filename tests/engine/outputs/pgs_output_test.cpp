#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/io/errors.h"
#include "engine/outputs/pgs_output.h"
#include "tests/support/byte_matchers.h"
#include "tests/support/pgs_reader.h"
#include "tests/support/stream_builder.h"
#include "tests/support/subpicture_units.h"
#include "tests/support/temp_dir.h"
#include "tests/engine/outputs/one_form_output.h"

namespace korvald::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Pixels = std::vector<std::uint8_t>;

constexpr std::uint64_t kOneSecond = 90000;
constexpr std::uint64_t kTwoSeconds = 180000;

// The worked example's nine segments for the unit at PTS 180000 with reference 60000.
const Bytes kWorkedPgs = {
    // PCS: epoch start, one object at (800, 900)
    0x50, 0x47, 0x00, 0x01, 0xD4, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x16, 0x00, 0x13, 0x07, 0x80, 0x04,
    0x38, 0x10, 0x00, 0x00, 0x80, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03, 0x20, 0x03, 0x84,
    // WDS
    0x50, 0x47, 0x00, 0x01, 0xD4, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x17, 0x00, 0x0A, 0x01, 0x00, 0x03,
    0x20, 0x03, 0x84, 0x00, 0x0E, 0x00, 0x02,
    // PDS
    0x50, 0x47, 0x00, 0x01, 0xD4, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x11, 0x00, 0x00, 0x00,
    0x10, 0x80, 0x80, 0x00, 0x01, 0xEB, 0x80, 0x80, 0xFF, 0x02, 0x10, 0x80, 0x80, 0xFF,
    // ODS
    0x50, 0x47, 0x00, 0x01, 0xD4, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x15, 0x00, 0x1A, 0x00, 0x00, 0x00,
    0xC0, 0x00, 0x00, 0x13, 0x00, 0x0E, 0x00, 0x02, 0x00, 0x03, 0x00, 0x8A, 0x02, 0x01, 0x00, 0x00,
    0x00, 0x84, 0x01, 0x00, 0x0A, 0x00, 0x00,
    // END
    0x50, 0x47, 0x00, 0x01, 0xD4, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00,
    // PCS: clear
    0x50, 0x47, 0x00, 0x05, 0xF0, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x16, 0x00, 0x0B, 0x07, 0x80, 0x04,
    0x38, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
    // WDS
    0x50, 0x47, 0x00, 0x05, 0xF0, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x17, 0x00, 0x0A, 0x01, 0x00, 0x03,
    0x20, 0x03, 0x84, 0x00, 0x0E, 0x00, 0x02,
    // END
    0x50, 0x47, 0x00, 0x05, 0xF0, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00};

struct Packet {
    std::optional<std::uint64_t> pts;
    Bytes payload;
    bool scrambled = false;
};

// The unit cut at `cuts`; the first packet carries the PTS.
std::vector<Packet> packets(std::uint64_t pts, const Bytes& unit,
                            const std::vector<std::size_t>& cuts = {}, bool scrambled = false)
{
    std::vector<Packet> out;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : unit.size();
        out.push_back({i == 0 ? std::optional<std::uint64_t>(pts) : std::nullopt,
                       Bytes(unit.begin() + static_cast<std::ptrdiff_t>(from),
                             unit.begin() + static_cast<std::ptrdiff_t>(to)),
                       scrambled});
        from = to;
    }
    return out;
}

std::vector<Packet> operator+(std::vector<Packet> left, const std::vector<Packet>& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

void feed(SubtitleOutput& pgs, const std::vector<Packet>& input)
{
    for (const Packet& packet : input) {
        pgs.packet(packet.pts, packet.scrambled);
        pgs.payload(packet.payload.data(), packet.payload.size());
    }
}

struct Written {
    Bytes file;
    std::vector<std::string> notes;
};

// The packets through a PGS-only output whose part One maps with `timing`, closed.
Written write(const std::vector<Packet>& input, PgsPartTiming timing = {},
              PgsConversionOptions options = {})
{
    TempDir dir;
    const std::string path = dir.file("FEATURE_1.Sub.stream.00.pgs.sup");
    SubtitleOutput pgs = pgsOnly(path, 0x20, options);
    pgs.setTiming(FeaturePart::One, timing);
    feed(pgs, input);
    pgs.close();
    return {readFile(path), pgs.takeNotes()};
}

TEST(PgsOutput, WorkedExampleGivesTheNineSegments)
{
    const Written out = write(packets(kTwoSeconds, pgsWorkedUnit()), {60000, 0});
    EXPECT_THAT(out.file, SameBytes(kWorkedPgs));
    EXPECT_THAT(out.notes, ElementsAre("Subpicture 0x20: 1 units converted to PGS, 0 left out"));
}

TEST(PgsOutput, PacketSplitsGiveTheSameBytes)
{
    const Bytes unit = pgsWorkedUnit();
    const std::vector<std::vector<std::size_t>> splits = {{1},
                                                          {5},
                                                          {6},
                                                          {9},
                                                          {10},
                                                          {11},
                                                          {19},
                                                          {20},
                                                          {0x14 + 6},
                                                          {500},
                                                          {1070},
                                                          {1077},
                                                          {3, 7, 400, 1000},
                                                          {2, 4, 6, 8, 10, 12}};
    for (const auto& cuts : splits) {
        const Written out = write(packets(kTwoSeconds, unit, cuts), {60000, 0});
        ASSERT_THAT(out.file, SameBytes(kWorkedPgs)) << "first cut at " << cuts.front();
    }
    // Runs cut inside one packet, every place in the unit.
    for (std::size_t cut = 1; cut < unit.size(); cut += 7) {
        TempDir dir;
        SubtitleOutput pgs = pgsOnly(dir.file("x.pgs.sup"), 0x20);
        pgs.setTiming(FeaturePart::One, {60000, 0});
        pgs.packet(kTwoSeconds);
        pgs.payload(unit.data(), cut);
        pgs.payload(unit.data() + cut, unit.size() - cut);
        pgs.close();
        ASSERT_THAT(readFile(dir.file("x.pgs.sup")), SameBytes(kWorkedPgs)) << "cut at " << cut;
    }
}

// A caption unit built from a picture and its tables; the area's corner is (x, y).
struct Caption {
    Pixels picture;
    int width = 0;
    int x = 100;
    int y = 200;
    std::map<int, std::array<std::uint8_t, 3>> colours = {{1, {0xEB, 0x80, 0x80}}};
    std::map<int, std::uint8_t> contrasts = {{1, 0x00}, {2, 0x80}};
    std::uint8_t start = 0x01;
    Bytes startExtra;          // more commands in the start sequence
    bool tables = true;        // 83 and 84 in the start sequence
    std::vector<Dcsq> between; // sequences between the start and the stop
    std::optional<std::uint16_t> stop = 0x20;

    Bytes bytes() const
    {
        const SpuFields fields = spuFields(picture, width);
        const int height = static_cast<int>(picture.size()) / width;
        Bytes commands{start};
        if (tables) {
            commands += setColours(colours) + setContrasts(contrasts);
        }
        commands += setArea(x, x + width - 1, y, y + height - 1) +
                    setFields(10, 10 + static_cast<std::uint32_t>(fields.bottom)) + startExtra;
        std::vector<Dcsq> sequences{{0, commands}};
        sequences.insert(sequences.end(), between.begin(), between.end());
        if (stop) {
            sequences.push_back({*stop, Bytes{0x02}});
        }
        return hdUnit(fields.bytes, sequences);
    }
};

// A 6x4 picture whose visible pixels (1 opaque, 2 half) lie in x 1-3, y 1-2.
const Pixels kFramed = {0, 0, 0, 0, 0, 0, //
                        0, 1, 1, 2, 0, 0, //
                        0, 0, 2, 1, 0, 0, //
                        0, 0, 0, 0, 0, 0};

Caption framed()
{
    Caption caption;
    caption.picture = kFramed;
    caption.width = 6;
    return caption;
}

Caption with(Caption caption, void (*change)(Caption&))
{
    change(caption);
    return caption;
}

// The DVD form: a non-zero size word.
const Bytes kTwoBitUnit = Bytes{0x00, 0x10, 0x00, 0x08} + Bytes{0x00, 0x00, 0x00, 0x08, 0x01, 0xFF,
                                                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// "1" x count + "2" x count ..., for long pixel rows.
std::string hexRuns(const std::vector<std::pair<int, char>>& runs)
{
    std::string text;
    for (const auto& [count, digit] : runs) {
        text.append(static_cast<std::size_t>(count), digit);
    }
    return text;
}

Pixels pixelRuns(const std::vector<std::pair<int, std::uint8_t>>& runs)
{
    Pixels pixels;
    for (const auto& [count, value] : runs) {
        pixels.insert(pixels.end(), static_cast<std::size_t>(count), value);
    }
    return pixels;
}

const std::string kFramedShow = "101,201 3x2 [0=108080/00 1=EB8080/FF 2=108080/7F] 112|021";
const std::string kSummary = "Subpicture 0x20: ";

struct UnitRow {
    const char* name;
    std::vector<Packet> input;
    std::vector<std::string> sets;
    std::vector<std::string> notes;
};
void PrintTo(const UnitRow& row, std::ostream* os)
{
    *os << row.name;
}

class PgsUnits : public ::testing::TestWithParam<UnitRow> {};

TEST_P(PgsUnits, BecomeDisplaySets)
{
    const UnitRow& row = GetParam();
    const Written out = write(row.input);
    const std::vector<PgsSet> sets = readPgs(out.file);
    EXPECT_EQ(describe(sets), row.sets);
    EXPECT_EQ(out.notes, row.notes);
    for (std::size_t i = 0; i < sets.size(); ++i) {
        EXPECT_EQ(sets[i].number, static_cast<int>(i)) << "composition number";
        EXPECT_EQ(sets[i].frameRate, kPgsRate23976);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pgs, PgsUnits,
    ::testing::Values(
        UnitRow{"OneField",
                packets(kOneSecond, with(framed(),
                                         [](Caption& c) {
                                             c.picture = {1, 1, 2, 2, 1};
                                             c.width = 5;
                                         })
                                        .bytes()),
                {"90000 show 100,200 5x1 [0=108080/00 1=EB8080/FF 2=108080/7F] 11221",
                 "122768 clear 100,200 5x1"},
                {kSummary + "1 units converted to PGS, 0 left out"}},
        UnitRow{"TwoFieldsCropped",
                packets(kOneSecond, framed().bytes()),
                {"90000 show " + kFramedShow, "122768 clear 101,201 3x2"},
                {kSummary + "1 units converted to PGS, 0 left out"}},
        UnitRow{
            "RunsOfEveryLength",
            packets(kOneSecond,
                    with(framed(),
                         [](Caption& c) {
                             c.picture = pixelRuns(
                                 {{1, 1}, {2, 2}, {9, 1}, {10, 2}, {136, 1}, {137, 2}, {5, 1}});
                             c.width = 300;
                         })
                        .bytes()),
            {"90000 show 100,200 300x1 [0=108080/00 1=EB8080/FF 2=108080/7F] " +
                 hexRuns(
                     {{1, '1'}, {2, '2'}, {9, '1'}, {10, '2'}, {136, '1'}, {137, '2'}, {5, '1'}}),
             "122768 clear 100,200 300x1"},
            {kSummary + "1 units converted to PGS, 0 left out"}},
        UnitRow{"ValueZeroOnlyIsEmpty",
                packets(kOneSecond,
                        with(framed(), [](Caption& c) { c.picture = Pixels(24, 0); }).bytes()),
                {},
                {kSummary + "empty unit at 00:00:01.000 not converted (nothing visible)",
                 kSummary + "0 units converted to PGS, 1 left out"}},
        UnitRow{"ValueZeroOpaque",
                packets(kOneSecond, with(framed(),
                                         [](Caption& c) {
                                             c.picture = Pixels(6, 0);
                                             c.width = 3;
                                             c.contrasts = {{0, 0x00}};
                                         })
                                        .bytes()),
                {"90000 show 100,200 3x2 [0=108080/00 1=108080/FF] 111|111",
                 "122768 clear 100,200 3x2"},
                {kSummary + "1 units converted to PGS, 0 left out"}},
        // The clear value is 227 and value 0 is drawn: transparency goes by contrast.
        UnitRow{
            "TransparentByContrastNotByValue",
            packets(kOneSecond, with(framed(),
                                     [](Caption& c) {
                                         c.picture = {227, 0, 227, 227, 0, 0};
                                         c.width = 3;
                                         c.colours = {{0, {0x30, 0x80, 0x80}}};
                                         c.contrasts = {{0, 0x00}, {227, 0xFF}};
                                     })
                                    .bytes()),
            {"90000 show 101,200 2x2 [0=108080/00 1=308080/FF] 10|11", "122768 clear 101,200 2x2"},
            {kSummary + "1 units converted to PGS, 0 left out"}},
        UnitRow{"FadeInBecomesPaletteUpdates",
                packets(kOneSecond, with(framed(),
                                         [](Caption& c) {
                                             c.picture = {0, 1, 1, 0};
                                             c.width = 4;
                                             c.contrasts = {{1, 0xFF}};
                                             c.between = {
                                                 {2, setContrasts({{1, 0xF6}})},
                                                 {4, setContrasts({{1, 0x88}})},
                                                 {6, setContrasts({{1, 0x88}})}}; // no change
                                             c.stop = 8;
                                         })
                                        .bytes()),
                {"90000 show 101,200 2x1 [0=108080/00 1=EB8080/00] 11",
                 "92048 palette v1 [0=108080/00 1=EB8080/09]",
                 "94096 palette v2 [0=108080/00 1=EB8080/77]", "98192 clear 101,200 2x1"},
                {kSummary + "1 units converted to PGS, 0 left out"}},
        UnitRow{
            "NoStopLastsUntilTheNextUnit",
            packets(kOneSecond, with(framed(), [](Caption& c) { c.stop.reset(); }).bytes()) +
                packets(kTwoSeconds, framed().bytes()),
            {"90000 show " + kFramedShow, "180000 show " + kFramedShow, "212768 clear 101,201 3x2"},
            {kSummary + "2 units converted to PGS, 0 left out"}},
        UnitRow{"NoStopAndTheNextUnitLeftOut",
                packets(kOneSecond, with(framed(), [](Caption& c) { c.stop.reset(); }).bytes()) +
                    packets(kTwoSeconds, kTwoBitUnit),
                {"90000 show " + kFramedShow, "180000 clear 101,201 3x2"},
                {kSummary + "2-bit unit at 00:00:02.000 not converted (no palette)",
                 kSummary + "1 units converted to PGS, 1 left out"}},
        UnitRow{
            "StopAfterTheNextStartIsDropped",
            packets(kOneSecond, with(framed(), [](Caption& c) { c.stop = 0x80; }).bytes()) +
                packets(kTwoSeconds, framed().bytes()),
            {"90000 show " + kFramedShow, "180000 show " + kFramedShow, "212768 clear 101,201 3x2"},
            {kSummary + "2 units converted to PGS, 0 left out"}},
        UnitRow{"StopBeforeTheNextStart",
                packets(kOneSecond, framed().bytes()) + packets(kTwoSeconds, framed().bytes()),
                {"90000 show " + kFramedShow, "122768 clear 101,201 3x2",
                 "180000 show " + kFramedShow, "212768 clear 101,201 3x2"},
                {kSummary + "2 units converted to PGS, 0 left out"}},
        UnitRow{"CommandEightySevenSkipped",
                packets(kOneSecond, with(framed(),
                                         [](Caption& c) {
                                             c.startExtra = {0x87, 0x00, 0x04, 0x02, 0x02};
                                         })
                                        .bytes()),
                {"90000 show " + kFramedShow, "122768 clear 101,201 3x2"},
                {kSummary + "unit at 00:00:01.000 uses command 0x87; the rest of its control "
                            "sequence is skipped",
                 kSummary + "1 units converted to PGS, 0 left out"}},
        UnitRow{"TwoBitUnitKeptOut",
                packets(kOneSecond, kTwoBitUnit) + packets(kTwoSeconds, kTwoBitUnit),
                {},
                {kSummary + "2-bit unit at 00:00:01.000 not converted (no palette)",
                 kSummary + "0 units converted to PGS, 2 left out"}},
        UnitRow{"ForcedStart",
                packets(kOneSecond, with(framed(), [](Caption& c) { c.start = 0x00; }).bytes()),
                {"90000 show forced " + kFramedShow, "122768 clear 101,201 3x2"},
                {kSummary + "1 units converted to PGS, 0 left out"}},
        UnitRow{
            "TablesOfThePreviousUnit",
            packets(kOneSecond, framed().bytes()) +
                packets(kTwoSeconds, with(framed(), [](Caption& c) { c.tables = false; }).bytes()),
            {"90000 show " + kFramedShow, "122768 clear 101,201 3x2", "180000 show " + kFramedShow,
             "212768 clear 101,201 3x2"},
            {kSummary + "unit at 00:00:02.000 sets no colours or contrasts; the previous "
                        "unit's are used",
             kSummary + "2 units converted to PGS, 0 left out"}},
        UnitRow{"LargerThanTheFrame",
                packets(kOneSecond, with(framed(), [](Caption& c) { c.x = 1918; }).bytes()),
                {},
                {kSummary + "unit at 00:00:01.000 not converted (larger than the 1920x1080 "
                            "frame)",
                 kSummary + "0 units converted to PGS, 1 left out"}},
        // The area ends on the frame's last column and line.
        UnitRow{"AreaAtTheFrameEdges",
                packets(kOneSecond, with(framed(),
                                         [](Caption& c) {
                                             c.x = 1914;
                                             c.y = 1076;
                                         })
                                        .bytes()),
                {"90000 show 1915,1077 3x2 [0=108080/00 1=EB8080/FF 2=108080/7F] 112|021",
                 "122768 clear 1915,1077 3x2"},
                {kSummary + "1 units converted to PGS, 0 left out"}},
        // The area passes both edges of the frame: refused before a pixel is decoded, even
        // though its visible pixels would lie inside.
        UnitRow{"AreaPastTheFrameWithPixelsInside",
                packets(kOneSecond, with(framed(),
                                         [](Caption& c) {
                                             c.x = 1916;
                                             c.y = 1077;
                                         })
                                        .bytes()),
                {},
                {kSummary + "unit at 00:00:01.000 not converted (larger than the 1920x1080 "
                            "frame)",
                 kSummary + "0 units converted to PGS, 1 left out"}},
        UnitRow{"EncryptedUnitNeverDecoded",
                packets(kOneSecond, with(framed(), [](Caption& c) { c.stop.reset(); }).bytes()) +
                    packets(kTwoSeconds, framed().bytes(), {100}, true),
                {"90000 show " + kFramedShow, "180000 clear 101,201 3x2"},
                {kSummary + "encrypted unit at 00:00:02.000 not converted",
                 kSummary + "1 units converted to PGS, 1 left out"}},
        UnitRow{"Undecodable",
                packets(kOneSecond, Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
                                          0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}) +
                    packets(kTwoSeconds, framed().bytes()),
                {"180000 show " + kFramedShow, "212768 clear 101,201 3x2"},
                {kSummary + "unit at 00:00:01.000 not converted (cannot be decoded: the control "
                            "table lies outside the unit)",
                 kSummary + "1 units converted to PGS, 1 left out"}},
        UnitRow{"OneNotePerKind",
                packets(kOneSecond, kTwoBitUnit) +
                    packets(kTwoSeconds,
                            with(framed(), [](Caption& c) { c.picture = Pixels(24, 0); }).bytes()) +
                    packets(3 * kOneSecond, kTwoBitUnit) +
                    packets(4 * kOneSecond,
                            with(framed(), [](Caption& c) { c.picture = Pixels(24, 0); }).bytes()),
                {},
                {kSummary + "2-bit unit at 00:00:01.000 not converted (no palette)",
                 kSummary + "empty unit at 00:00:02.000 not converted (nothing visible)",
                 kSummary + "0 units converted to PGS, 4 left out"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PgsOutput, WithoutFadesTheMostOpaqueContrastsServe)
{
    Caption caption = framed();
    caption.picture = {0, 1, 1, 0};
    caption.width = 4;
    caption.contrasts = {{1, 0xFF}};
    caption.between = {{2, setContrasts({{1, 0xF6}})}, {4, setContrasts({{1, 0x88}})}};
    const Written out = write(packets(kOneSecond, caption.bytes()), {}, {false});
    EXPECT_THAT(describe(readPgs(out.file)),
                ElementsAre("90000 show 101,200 2x1 [0=108080/00 1=EB8080/77] 11",
                            "122768 clear 101,200 2x1"));
}

TEST(PgsOutput, AssemblerNotesComeThrough)
{
    const Bytes unit = framed().bytes();
    std::vector<Packet> input = packets(kOneSecond, unit, {20});
    input.pop_back(); // the unit never completes
    const Written out = write(input + packets(kTwoSeconds, unit));
    EXPECT_THAT(out.notes,
                ElementsAre(kSummary + "incomplete unit at 00:00:01.000 dropped (20 of " +
                                std::to_string(unit.size()) + " bytes)",
                            kSummary + "1 units converted to PGS, 0 left out"));
}

// The same packets with the timing given at the start, late, or only before close give the
// same file; so does the frame rate.
TEST(PgsOutput, TimesLearntLateArePatchedAtClose)
{
    const std::vector<Packet> input =
        packets(kOneSecond, with(framed(), [](Caption& c) { c.stop.reset(); }).bytes()) +
        packets(kTwoSeconds, framed().bytes()) +
        packets(3 * kOneSecond, with(framed(), [](Caption& c) {
                                    c.contrasts = {{1, 0xFF}};
                                    c.between = {{2, setContrasts({{1, 0x00}})}};
                                }).bytes());
    const PgsPartTiming timing{60000, 0};
    TempDir dir;
    auto run = [&](const std::string& name, int when) {
        SubtitleOutput pgs = pgsOnly(dir.file(name), 0x20);
        if (when == 0) {
            pgs.setTiming(FeaturePart::One, timing);
            pgs.setFrameRate(kPgsRate25);
        }
        for (std::size_t i = 0; i < input.size(); ++i) {
            if (when == 1 && i == 2) {
                pgs.setTiming(FeaturePart::One, {5, 7}); // a first guess, replaced later
                pgs.setFrameRate(kPgsRate50);
            }
            feed(pgs, {input[i]});
        }
        if (when != 0) {
            pgs.setTiming(FeaturePart::One, timing);
            pgs.setFrameRate(kPgsRate25);
        }
        pgs.close();
        return readFile(dir.file(name));
    };
    const Bytes known = run("known.pgs.sup", 0);
    EXPECT_THAT(run("late.pgs.sup", 1), SameBytes(known));
    EXPECT_THAT(run("at-close.pgs.sup", 2), SameBytes(known));
    const std::vector<PgsSet> sets = readPgs(known);
    std::vector<std::uint32_t> times;
    for (const PgsSet& set : sets) {
        times.push_back(set.pts);
        EXPECT_EQ(set.frameRate, kPgsRate25);
    }
    EXPECT_THAT(times, ElementsAre(30000, 120000, 152768, 210000, 212048, 242768));
}

// A stream of ten thousand units keeps what close() needs to retime them in a temporary file
// beyond a megabyte, not in memory, and every time still lands where the timing says.
TEST(PgsOutput, ManyUnitsHoldBoundedMemoryAndAreStillRetimed)
{
    constexpr int kUnits = 10000;
    const Bytes unit = framed().bytes();
    const PgsPartTiming timing{60000, 0};
    TempDir dir;
    auto run = [&](const std::string& name, bool late) {
        SpuAssembler stream(0x20, [](const SpuUnit&) {});
        PgsWriter writer(OutputFile(dir.file(name)), stream, {});
        if (!late) {
            writer.setTiming(FeaturePart::One, timing);
            writer.setFrameRate(kPgsRate25);
        }
        std::size_t held = 0;
        for (int n = 0; n < kUnits; ++n) {
            writer.unit(SpuUnit{kOneSecond + static_cast<std::uint64_t>(n) * kOneSecond,
                                static_cast<std::uint64_t>(n), unit, false});
            held = std::max(held, writer.heldRecordBytes());
        }
        if (late) {
            writer.setTiming(FeaturePart::One, timing);
            writer.setFrameRate(kPgsRate25);
        }
        writer.close();
        EXPECT_LE(held, std::size_t{1} << 20);
        return readFile(dir.file(name));
    };
    const Bytes known = run("known.pgs.sup", false);
    EXPECT_THAT(run("late.pgs.sup", true), SameBytes(known));
    const std::vector<PgsSet> sets = readPgs(known);
    ASSERT_EQ(sets.size(), 2u * kUnits);
    EXPECT_EQ(sets.front().pts, 30000u);
    EXPECT_EQ(sets.back().pts, 30000u + (kUnits - 1) * 90000u + 0x20 * 1024u);
    EXPECT_EQ(sets.back().frameRate, kPgsRate25);
}

TEST(PgsOutput, PartTwoHasItsOwnReferenceAndBase)
{
    // Part One: units at 2 s and 3 s, reference 1 s. Part Two: units at 1.5 s and 2.5 s of its
    // own clock, reference 1 s, placed after part One's 100 s of video.
    const Bytes unit = framed().bytes();
    TempDir dir;
    SubtitleOutput pgs = pgsOnly(dir.file("joined.pgs.sup"), 0x20);
    feed(pgs, packets(kTwoSeconds, unit) + packets(3 * kOneSecond, unit));
    pgs.startPart2();
    feed(pgs, packets(135000, unit) + packets(225000, unit));
    pgs.setTiming(FeaturePart::Two, {kOneSecond, 100 * kOneSecond});
    pgs.setTiming(FeaturePart::One, {kOneSecond, 0});
    pgs.close();
    std::vector<std::uint32_t> times;
    for (const PgsSet& set : readPgs(readFile(dir.file("joined.pgs.sup")))) {
        times.push_back(set.pts);
    }
    EXPECT_THAT(times, ElementsAre(90000, 122768, 180000, 212768, //
                                   9045000, 9077768, 9135000, 9167768));
}

TEST(PgsOutput, UnitOpenAtTheJoinBelongsToPartOne)
{
    const Bytes unit = framed().bytes();
    TempDir dir;
    SubtitleOutput pgs = pgsOnly(dir.file("joined.pgs.sup"), 0x20);
    const std::vector<Packet> first = packets(kTwoSeconds, unit, {30});
    feed(pgs, {first[0]});
    pgs.startPart2();
    feed(pgs, {first[1]});
    feed(pgs, packets(kTwoSeconds, unit));
    pgs.setTiming(FeaturePart::One, {kOneSecond, 0});
    pgs.setTiming(FeaturePart::Two, {0, 1000});
    pgs.close();
    std::vector<std::uint32_t> times;
    for (const PgsSet& set : readPgs(readFile(dir.file("joined.pgs.sup")))) {
        times.push_back(set.pts);
    }
    EXPECT_THAT(times, ElementsAre(90000, 122768, 181000, 213768));
}

// Part One's last unit ends after the join on part One's clock; mapped, its clear would come
// after part Two's first picture, so it is moved to that picture's time.
TEST(PgsOutput, EndOfPartOneNeverPassesPartTwosFirstUnit)
{
    const Bytes late = with(framed(), [](Caption& c) { c.stop = 0x100; }).bytes(); // 262144
    TempDir dir;
    SubtitleOutput pgs = pgsOnly(dir.file("joined.pgs.sup"), 0x20);
    feed(pgs, packets(kOneSecond, late));
    pgs.startPart2();
    feed(pgs, packets(kOneSecond, framed().bytes()));
    pgs.setTiming(FeaturePart::One, {0, 0});
    pgs.setTiming(FeaturePart::Two, {kOneSecond, 200000});
    pgs.close();
    EXPECT_THAT(describe(readPgs(readFile(dir.file("joined.pgs.sup")))),
                ElementsAre("90000 show " + kFramedShow, "200000 clear 101,201 3x2",
                            "200000 show " + kFramedShow, "232768 clear 101,201 3x2"));
}

struct MapRow {
    const char* name;
    std::uint64_t time;
    PgsPartTiming timing;
    std::int64_t expected;
};
void PrintTo(const MapRow& row, std::ostream* os)
{
    *os << row.name;
}

class PgsTiming : public ::testing::TestWithParam<MapRow> {};

TEST_P(PgsTiming, Maps)
{
    EXPECT_EQ(GetParam().timing.map(GetParam().time), GetParam().expected);
}

constexpr std::uint64_t kLastPts = (std::uint64_t{1} << 33) - 1;

INSTANTIATE_TEST_SUITE_P(
    Pgs, PgsTiming,
    ::testing::Values(MapRow{"AfterTheReference", 180000, {60000, 0}, 120000},
                      MapRow{"AtTheReference", 60000, {60000, 0}, 0},
                      MapRow{"BeforeTheReferenceIsZero", 59999, {60000, 0}, 0},
                      MapRow{"BeforeTheReferenceIsTheBase", 10, {60000, 5000}, 5000},
                      MapRow{"WithABase", 180000, {60000, 9000000}, 9120000},
                      MapRow{"PastTheWrap", 100, {kLastPts - 99, 0}, 200},
                      MapRow{"DisplayTimePastTwoToThe33", kLastPts + 1 + 500, {kLastPts, 0}, 501},
                      MapRow{"JustBeforeTheWrappedReference", kLastPts, {50, 0}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PgsOutput, WithoutTimingTheRawTimesAreWritten)
{
    TempDir dir;
    SubtitleOutput pgs = pgsOnly(dir.file("raw.pgs.sup"), 0x20);
    feed(pgs, packets(kTwoSeconds, pgsWorkedUnit()));
    pgs.close();
    std::vector<std::uint32_t> times;
    for (const PgsSet& set : readPgs(readFile(dir.file("raw.pgs.sup")))) {
        times.push_back(set.pts);
    }
    EXPECT_THAT(times, ElementsAre(180000, 180000 + 0x107 * 1024));
}

TEST(PgsOutput, DestructorWithoutCloseKeepsWhatWasWritten)
{
    TempDir dir;
    {
        SubtitleOutput pgs = pgsOnly(dir.file("open.pgs.sup"), 0x20);
        pgs.setTiming(FeaturePart::One, {60000, 0});
        feed(pgs, packets(kTwoSeconds, pgsWorkedUnit()));
    }
    // The display set went out at once; the clear waited for a next unit or close().
    EXPECT_THAT(readFile(dir.file("open.pgs.sup")),
                SameBytes(Bytes(kWorkedPgs.begin(), kWorkedPgs.begin() + 137)));
}

TEST(PgsOutput, CreatingInAMissingFolderFails)
{
    TempDir dir;
    EXPECT_THROW(pgsOnly(dir.file("no/such/folder/x.pgs.sup"), 0x20), Error);
}

} // namespace
} // namespace korvald::test
