/*
 * Checks the conversions between UTF-8 and UTF-16 against one table of texts, forward for each row
 * and back again for the well-formed ones. Malformed UTF-8 has to turn into U+FFFD with the good
 * text around it kept. A separate test covers surrogates without a partner.
 */
#include <string>

#include <gtest/gtest.h>

#include "engine/io/utf16.h"

namespace korvald {
namespace {

struct Utf16Row {
    const char* name;
    std::string utf8;
    std::u16string utf16;
    bool roundTrips; // utf8FromUtf16(utf16) gives utf8 back
};
void PrintTo(const Utf16Row& row, std::ostream* os)
{
    *os << row.name;
}

class Utf16 : public ::testing::TestWithParam<Utf16Row> {};

TEST_P(Utf16, ConvertsBothWays)
{
    const Utf16Row& row = GetParam();
    EXPECT_EQ(utf16FromUtf8(row.utf8), row.utf16);
    // Replacement loses the original bytes: the U+FFFD made from a stray 0x80 would come back as
    // EF BF BD, so malformed rows stop here.
    if (row.roundTrips) {
        EXPECT_EQ(utf8FromUtf16(row.utf16), row.utf8);
    }
}

// The malformed rows also fix the number of U+FFFD: one per rejected byte, so ED A0 80 gives
// three, while the A that cuts E6 short survives.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf16,
    ::testing::Values(
        Utf16Row{"Empty", "", u"", true},
        Utf16Row{"Ascii", "FEATURE_1.EVO", u"FEATURE_1.EVO", true},
        Utf16Row{"LatinOne", "Caf\xC3\xA9", u"Caf\u00E9", true},
        Utf16Row{"OutsideLatinOne",
                 "\xD0\x9A\xD0\xBE\xD0\xBC\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82 "
                 "\xE6\x97\xA5\xE6\x9C\xAC",
                 u"\u041A\u043E\u043C\u043C\u0435\u043D\u0442 \u65E5\u672C", true},
        Utf16Row{"PastTheBasicPlaneIsASurrogatePair", "\xF0\x9F\x8E\xAC", u"\U0001F3AC", true},
        Utf16Row{"LastCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
        Utf16Row{"StrayContinuationByte", "a\x80z", u"a\uFFFDz", false},
        Utf16Row{"LatinOneByteIsNoUtf8", "Caf\xE9", u"Caf\uFFFD", false},
        Utf16Row{"SequenceCutShortAtTheEnd", "ab\xE6\x97", u"ab\uFFFD\uFFFD", false},
        Utf16Row{"SequenceCutShortByAnAsciiByte",
                 "\xE6"
                 "A",
                 u"\uFFFD"
                 "A",
                 false},
        Utf16Row{"OverlongSlash", "\xC0\xAF", u"\uFFFD\uFFFD", false},
        Utf16Row{"OverlongThreeBytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false},
        Utf16Row{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
        Utf16Row{"PastU10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf16, UnpairedSurrogatesBecomeReplacementCharacters)
{
    // Only the lone high half is replaced; the b after it stays. The expected literal is split
    // because b is a hex digit and would be read into the escape.
    EXPECT_EQ(utf8FromUtf16(std::u16string{u'a', char16_t(0xD83C), u'b'}), "a\xEF\xBF\xBD"
                                                                           "b");
    EXPECT_EQ(utf8FromUtf16(std::u16string{char16_t(0xDFAC)}), "\xEF\xBF\xBD");
    // A high half at the very end has no next unit to pair with.
    EXPECT_EQ(utf8FromUtf16(std::u16string{char16_t(0xD83C)}), "\xEF\xBF\xBD");
}

} // namespace
} // namespace korvald
