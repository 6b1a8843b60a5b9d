// One subpicture stream into an HD-DVD SUP file, a PGS file or both: each file is what the output
// of its own form writes, from one reassembly, so every note comes once.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/io/errors.h"
#include "engine/outputs/pgs_output.h"
#include "engine/outputs/subtitle_output.h"
#include "engine/outputs/sup_output.h"
#include "tests/support/byte_matchers.h"
#include "tests/support/pgs_reader.h"
#include "tests/support/stream_builder.h"
#include "tests/support/subpicture_units.h"
#include "tests/support/temp_dir.h"
#include "tests/engine/outputs/one_form_output.h"

namespace korvald::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::uint64_t kSecond = 90000;

struct Packet {
    std::optional<std::uint64_t> pts;
    Bytes payload;
    bool scrambled = false;
};

// A 4x2 picture at (100, 200) shown from STM 0, with an 87 command in a sequence of its own
// before the stop.
Bytes unitWithColourChange()
{
    const SpuFields fields = spuFields({1, 1, 0, 0, 1, 1, 0, 0}, 4);
    return hdUnit(
        fields.bytes,
        {Dcsq{0, setColours({{1, {0xEB, 0x80, 0x80}}}) + setContrasts({{1, 0x00}}) +
                     setArea(100, 103, 200, 201) +
                     setFields(10, 10 + static_cast<std::uint32_t>(fields.bottom)) + Bytes{0x01}},
         Dcsq{0x40, {0x87, 0x00, 0x00}}, Dcsq{0x80, {0x02}}});
}

// What goes wrong in a stream, once each: a unit cut short by the next one (at 2 s), bytes after
// a unit, a packet without a PTS outside a unit, an 87 command (at 3 s) and a scrambled unit (at
// 5 s); the units at 1 s and 3 s convert.
std::vector<Packet> troubledStream()
{
    const Bytes caption = pgsWorkedUnit();
    const Bytes changing = unitWithColourChange();
    return {
        {kSecond, Bytes(caption.begin(), caption.begin() + 500)},
        {std::nullopt, Bytes(caption.begin() + 500, caption.end()) + filled(5, 0xEE)},
        {2 * kSecond, Bytes(caption.begin(), caption.begin() + 12)},
        {3 * kSecond, changing},
        {std::nullopt, counting(20)},
        {5 * kSecond, Bytes(caption.begin(), caption.begin() + 300), true},
        {std::nullopt, Bytes(caption.begin() + 300, caption.end()), true},
    };
}

struct Written {
    std::optional<Bytes> sup;
    std::optional<Bytes> pgs;
    std::vector<std::string> notes;
};

Written write(bool sup, bool pgs, const std::vector<Packet>& packets)
{
    TempDir dir;
    SubtitleFiles files;
    if (sup) {
        files.sup.emplace(dir.file("s.sup"));
    }
    if (pgs) {
        files.pgs.emplace(dir.file("s.pgs.sup"));
    }
    SubtitleOutput output(std::move(files), 0x20);
    output.setTiming(FeaturePart::One, {kSecond / 2, 0});
    Written written;
    for (const Packet& packet : packets) {
        output.packet(PacketStart{packet.pts, 0x20, {}, packet.scrambled});
        output.payload(packet.payload.data(), packet.payload.size());
        for (std::string& note : output.takeNotes()) {
            written.notes.push_back(std::move(note));
        }
    }
    output.close();
    for (std::string& note : output.takeNotes()) {
        written.notes.push_back(std::move(note));
    }
    if (sup) {
        written.sup = readFile(dir.file("s.sup"));
    }
    if (pgs) {
        written.pgs = readFile(dir.file("s.pgs.sup"));
    }
    return written;
}

const std::string kStream = "Subpicture 0x20";
const std::string kDropped =
    kStream + ": incomplete unit at 00:00:02.000 dropped (12 of 1078 bytes)";
const std::string kSupStops =
    kStream + " at 00:00:03.000 uses command 0x87; BDSup2Sub will stop there.";
const std::string kPgsSkips =
    kStream +
    ": unit at 00:00:03.000 uses command 0x87; the rest of its control sequence is skipped";
const std::string kEncrypted = kStream + ": encrypted unit at 00:00:05.000 not converted";
const std::string kSupCount = kStream + ": 3 units written, 1 dropped";
const std::string kPgsCount = kStream + ": 2 units converted to PGS, 1 left out";
const std::string kOrphans = kStream + ": 1 packets without a PTS outside a unit skipped";
const std::string kSurplus = kStream + ": 5 bytes after the end of a unit dropped";

TEST(SubtitleOutput, SupAloneKeepsEveryUnitAsItCame)
{
    const Written written = write(true, false, troubledStream());
    const Bytes caption = pgsWorkedUnit();
    EXPECT_THAT(*written.sup,
                SameBytes(framed(kSecond, caption) + framed(3 * kSecond, unitWithColourChange()) +
                          framed(5 * kSecond, caption)));
    EXPECT_FALSE(written.pgs);
    EXPECT_THAT(written.notes, ElementsAre(kDropped, kSupStops, kSupCount, kOrphans, kSurplus));
}

TEST(SubtitleOutput, PgsAloneConvertsTheClearUnits)
{
    const Written written = write(false, true, troubledStream());
    EXPECT_FALSE(written.sup);
    // The caption 0.5 s after the reference, until the next picture replaces it (its own stop
    // comes later); the 4x2 unit cropped to its opaque half, its stop (STM 0x80) read after the
    // sequence the 87 cut short.
    EXPECT_THAT(describe(readPgs(*written.pgs)),
                ElementsAre(HasSubstr("45000 show 800,900 14x2"),
                            HasSubstr("225000 show 100,200 2x2"), "356072 clear 100,200 2x2"));
    EXPECT_THAT(written.notes,
                ElementsAre(kDropped, kPgsSkips, kEncrypted, kPgsCount, kOrphans, kSurplus));
}

TEST(SubtitleOutput, BothWriteWhatEachFormAloneWritesAndSayEveryNoteOnce)
{
    const Written both = write(true, true, troubledStream());
    EXPECT_THAT(*both.sup, SameBytes(*write(true, false, troubledStream()).sup));
    EXPECT_THAT(*both.pgs, SameBytes(*write(false, true, troubledStream()).pgs));
    EXPECT_THAT(both.notes, ElementsAre(kDropped, kSupStops, kPgsSkips, kEncrypted, kSupCount,
                                        kPgsCount, kOrphans, kSurplus));
}

// The SUP file's disk is full: the PGS file is still finished, and the SUP file's error is the one
// close() throws.
TEST(SubtitleOutput, CloseFinishesTheOtherFileAndThrowsTheFirstError)
{
    TempDir dir;
    SubtitleOutput output(SubtitleFiles{OutputFile("/dev/full"), OutputFile(dir.file("s.pgs.sup"))},
                          0x20);
    output.setTiming(FeaturePart::One, {kSecond / 2, 0});
    const Bytes caption = pgsWorkedUnit();
    output.packet(kSecond);
    output.payload(caption.data(), caption.size());
    try {
        output.close();
        ADD_FAILURE() << "close() must throw the SUP file's error";
    } catch (const Error& error) {
        EXPECT_THAT(error.what(), HasSubstr("/dev/full"));
    }
    EXPECT_THAT(describe(readPgs(readFile(dir.file("s.pgs.sup")))),
                ElementsAre(HasSubstr("45000 show 800,900 14x2"), "314312 clear 800,900 14x2"));
    EXPECT_THAT(output.takeNotes(),
                ElementsAre(kStream + ": 1 units written, 0 dropped",
                            kStream + ": 1 units converted to PGS, 0 left out"));
}

// Without a PGS file the time base has nothing to change.
TEST(SubtitleOutput, TimingWithoutAPgsFileLeavesTheSupAlone)
{
    TempDir dir;
    SubtitleOutput sup = supOnly(dir.file("s.sup"), 0x20);
    sup.startPart2();
    sup.setTiming(FeaturePart::Two, {kSecond, 7});
    sup.setFrameRate(kPgsRate25);
    const Bytes caption = pgsWorkedUnit();
    sup.packet(kSecond);
    sup.payload(caption.data(), caption.size());
    sup.close();
    EXPECT_TRUE(sup.writesSup());
    EXPECT_FALSE(sup.writesPgs());
    EXPECT_THAT(readFile(dir.file("s.sup")), SameBytes(framed(kSecond, caption)));
}

} // namespace
} // namespace korvald::test
