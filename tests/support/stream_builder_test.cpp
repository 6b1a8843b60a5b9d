/*
 * Checks the builders against bytes written out by hand: a table of rows for single headers,
 * packets and substreams, then two tests of longer output, the navigation pack's size and the
 * offset padTo reaches. The rows hold finished bytes, so the builder calls run while the
 * parameters are made and the test body only compares.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/byte_matchers.h"
#include "tests/support/stream_builder.h"

// The fixtures are only as good as their bytes: each row is worked out by hand from the MPEG-2
// program-stream layout, independently of the builder.

namespace korvald::test {
namespace {

struct LayoutRow {
    // Also ends the test's name, so it must be unique among the rows and made of letters and
    // digits.
    const char* name;
    Bytes built;
    Bytes expected;
};
// GoogleTest finds this through the row's namespace; without it a failure would print the object's
// raw memory.
void PrintTo(const LayoutRow& row, std::ostream* os)
{
    *os << row.name;
}

class BuilderLayout : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(BuilderLayout, MatchesTheHandWrittenBytes)
{
    EXPECT_THAT(GetParam().built, SameBytes(GetParam().expected));
}

// PES_packet_length counts what follows it: in PesWithPts 3 fixed bytes, 5 of PTS and 4 of body
// make 0x0C, although header(4) returns no body. In LengthOverrides both given lengths stand, and
// no header data is added to match the 9.
INSTANTIATE_TEST_SUITE_P(
    StreamBuilder, BuilderLayout,
    ::testing::Values(
        LayoutRow{
            "PackHeader",
            StreamBuilder().pack().bytes(),
            {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x86, 0xA3, 0xF8}},
        // PTS 90000 = 0x15F90
        LayoutRow{
            "PesWithPts",
            Pes(0xE0).pts(90000).header(4),
            {0x00, 0x00, 0x01, 0xE0, 0x00, 0x0C, 0x81, 0x80, 0x05, 0x21, 0x00, 0x05, 0xBF, 0x21}},
        // DTS 86397 = 0x1517D
        LayoutRow{"PesWithPtsAndDts",
                  Pes(0xE0).ptsDts(90000, 86397).header(0),
                  {0x00, 0x00, 0x01, 0xE0, 0x00, 0x0D, 0x81, 0xC0, 0x0A, 0x31, 0x00, 0x05, 0xBF,
                   0x21, 0x11, 0x00, 0x05, 0xA2, 0xFB}},
        // extension flags: P-STD and extension 2; P-STD scale 1 size 232; field length 1, 0x55
        LayoutRow{
            "Vc1WithPstdAndStreamIdExtension",
            Pes(0xFD).pstd(true, 232).streamIdExtension(0x55).header(0),
            {0x00, 0x00, 0x01, 0xFD, 0x00, 0x08, 0x81, 0x01, 0x05, 0x1F, 0x60, 0xE8, 0x81, 0x55}},
        LayoutRow{"Stuffing",
                  Pes(0xBD).stuffing(2).header(1),
                  {0x00, 0x00, 0x01, 0xBD, 0x00, 0x06, 0x81, 0x00, 0x02, 0xFF, 0xFF}},
        LayoutRow{"LengthOverrides",
                  Pes(0xE0).packetLength(4).headerDataLength(9).header(100),
                  {0x00, 0x00, 0x01, 0xE0, 0x00, 0x04, 0x81, 0x00, 0x09}},
        LayoutRow{"LpcmSubstream", lpcm(2).bytes, {0xA2, 0x01, 0x00, 0x01, 0x00, 0x01, 0x80}},
        LayoutRow{"MlpSubstream", mlp(1).bytes, {0xB1, 0x01, 0x00, 0x01, 0x00}},
        LayoutRow{"DdPlusSubstream", ddPlus(9).bytes, {0xC9, 0x01, 0x00, 0x01}},
        LayoutRow{"Padding",
                  StreamBuilder().padding(3).bytes(),
                  {0x00, 0x00, 0x01, 0xBE, 0x00, 0x03, 0xFF, 0xFF, 0xFF}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamBuilder, NavPackFillsOne2048BytePack)
{
    const Bytes nav = StreamBuilder().navPack().bytes();
    // Has to stop the test on a wrong size, as the iterators below need 18 bytes; the first 14 are
    // the pack header.
    ASSERT_EQ(nav.size(), 2048u);
    EXPECT_THAT(Bytes(nav.begin() + 14, nav.begin() + 18),
                SameBytes(Bytes{0x00, 0x00, 0x01, 0xBB}));
}

TEST(StreamBuilder, PadToReachesTheOffsetExactly)
{
    // Gaps around the limits of a padding packet, which has 6 bytes before its body and at most
    // 65535 in it: 5 is too small for one, 6 is an empty one, 65541 the largest. 65546 leaves 5
    // bytes after a largest packet, 65547 leaves 6.
    for (std::size_t gap : {0, 1, 5, 6, 7, 11, 12, 65541, 65542, 65546, 65547, 200000}) {
        StreamBuilder builder;
        builder.raw(Bytes{0x47});
        builder.padTo(1 + gap);
        EXPECT_EQ(builder.size(), 1 + gap) << "gap " << gap;
    }
}

} // namespace
} // namespace korvald::test
