/*
 * Checks by tables of cases how a playlist tag line is read: finding an attribute's value,
 * decoding its character references and turning a text into a 32-bit number. A table consists of a
 * case struct, a PrintTo for failure messages, a parameterised suite and an instantiation that
 * lists the rows. XPLattr and XPLattrCut are tried around the same limit, a window of 255
 * characters after the attribute name, because they differ in what they give for a value that runs
 * past it. toInteger has two suites, one for texts made of digits and one for texts that must
 * throw.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "engine/io/errors.h"
#include "xpl/attributes.h"

namespace korvald {
namespace {

// attributeText: the references of an attribute value decoded once, the result valid UTF-8
// that XML may carry.
struct TextCase {
    const char* name;
    // The input as it stands between the quotes of a tag line, with its references still encoded;
    // `text` is the exact byte sequence expected back.
    std::string value;
    std::string text;
};

// GoogleTest finds this overload through the namespace of its argument, so it must stay beside
// TextCase. Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class AttributeTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(AttributeTextTest, DecodesOnce)
{
    EXPECT_EQ(attributeText(GetParam().value), GetParam().text);
}

// Malformed UTF-8 is replaced byte by byte: the cut E2 82 gives two U+FFFD (EF BF BD) and the
// encoded surrogate ED A0 80 gives three. U+FFFE is well-formed but barred from XML, so its three
// bytes give one. A reference to a character XML forbids also becomes one U+FFFD, while a
// reference that cannot be parsed stays as text, and so does "&#X41;", because the x must be lower
// case. Tab, CR and "&#10;" turn into spaces, which keeps a value on one line.
INSTANTIATE_TEST_SUITE_P(
    Values, AttributeTextTest,
    testing::Values(
        TextCase{"Plain", "Chapter 1", "Chapter 1"},
        TextCase{"FivePredefinedEntities", "&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
        TextCase{"DecodedOnlyOnce", "Q&amp;amp;A", "Q&amp;A"},
        TextCase{"DecimalReference", "caf&#233;", "caf\xC3\xA9"},
        TextCase{"HexReference", "&#x20AC;&#X41;&#x1F600;", "\xE2\x82\xAC&#X41;\xF0\x9F\x98\x80"},
        TextCase{"UnknownEntityStays", "&nbsp; & &amp", "&nbsp; & &amp"},
        TextCase{"ReferenceWithoutDigitsStays", "&#; &#x; &#12a;", "&#; &#x; &#12a;"},
        TextCase{"ReferenceToNothingXmlAllows", "&#0;&#xD800;&#x110000;&#99999999999;&#1;",
                 "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        TextCase{"WhitespaceControlsBecomeSpaces", "a\tb&#10;c\rd", "a b c d"},
        TextCase{"ValidUtf8Stays", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                 "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        TextCase{"Latin1ByteIsReplaced", "Caf\xE9 Noir", "Caf\xEF\xBF\xBD Noir"},
        TextCase{"CutSequenceIsReplaced", "a\xE2\x82", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        TextCase{"OverlongFormIsReplaced", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        TextCase{"EncodedSurrogateIsReplaced", "\xED\xA0\x80",
                 "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        TextCase{"NoncharacterIsReplaced", "\xEF\xBF\xBE", "\xEF\xBF\xBD"}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// One lookup: the tag line, the attribute name asked for and the text expected between its quotes.
struct AttrCase {
    const char* name;
    std::string line;
    std::string attribute;
    std::string value;
};

// Prints the call itself, so a failure shows the line and the attribute without a search through
// the table.
void PrintTo(const AttrCase& c, std::ostream* os)
{
    *os << "XPLattr(" << c.line << ", " << c.attribute << ")";
}

class XplAttrTest : public testing::TestWithParam<AttrCase> {};

TEST_P(XplAttrTest, GivesTheValue)
{
    EXPECT_EQ(XPLattr(GetParam().line, GetParam().attribute), GetParam().value);
}

// A value of `length` characters puts its closing quote at character length + 3 after "a".
std::string lineWithValueOfLength(std::size_t length)
{
    return "<X a=\"" + std::string(length, 'v') + "\"/>";
}

// The lookup is a plain text search, not XML parsing: it takes the first place where the name
// occurs, ignoring the case of ASCII letters, and returns what lies between the next two double
// quotes. So "track" is found inside "subtrack" and gives "5", and in description="track=x"
// track="4" the next two quotes enclose " track=". The last two rows fix the window: 252
// characters put the closing quote at 255, still inside, and 253 put it at 256, outside.
INSTANTIATE_TEST_SUITE_P(
    Lines, XplAttrTest,
    testing::Values(AttrCase{"NameWithoutRegardToCase", R"(<Audio track="2" streamNumber="3">)",
                             "STREAMNUMBER", "3"},
                    AttrCase{"FirstOccurrenceEvenInsideALongerName",
                             R"(<X subtrack="5" track="2"/>)", "track", "5"},
                    AttrCase{"WithoutEqualsSign", R"(<X track "7">)", "track", "7"},
                    AttrCase{"WithoutQuotes", "<X track>", "track", ""},
                    AttrCase{"NameMissing", R"(<X track="1"/>)", "codec", ""},
                    AttrCase{"OnlyOneQuote", R"(<X track="1)", "track", ""},
                    AttrCase{"ValueKeepsItsCase", R"(<Audio description="English SDH"/>)",
                             "DESCRIPTION", "English SDH"},
                    AttrCase{"EqualsSignInsideValue", R"(<X a="x=y"/>)", "a", "x=y"},
                    AttrCase{"UnquotedValueTakesTheNextQuotedOne", R"(<X a=b c="d"/>)", "a", "d"},
                    AttrCase{"NameInsideTheTagName", R"(<Chapter titleTimeBegin="00:01"/>)",
                             "chapter", "00:01"},
                    AttrCase{"NameInsideAnotherValue",
                             R"(<Audio description="track=x" track="4"/>)", "track", " track="},
                    AttrCase{"EmptyValue", R"(<Audio description="" track="4"/>)", "description",
                             ""},
                    AttrCase{"NonLettersComparedExactly", R"(<X a_b="1" A-B="2"/>)", "a-b", "2"},
                    AttrCase{"HighBytesComparedExactly", "<X \xC3\xA9t\xC3\xA9=\"1\"/>",
                             "\xC3\x89T\xC3\x89", ""},
                    AttrCase{"EmptyName", R"(<X a="1"/>)", "", ""},
                    AttrCase{"ClosingQuoteIsCharacter255", lineWithValueOfLength(252), "a",
                             std::string(252, 'v')},
                    AttrCase{"ClosingQuoteIsCharacter256", lineWithValueOfLength(253), "a", ""}),
    [](const testing::TestParamInfo<AttrCase>& info) { return std::string(info.param.name); });

// A description of 300 bytes became empty: a value whose closing quote lies past the window is
// kept as far as the window goes, cut back to a whole UTF-8 character.
struct CutCase {
    const char* name;
    std::string line;
    std::string value;
    // True when a closing quote exists but lies past the window; a line without a closing quote
    // gives false and no value.
    bool cut;
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

class XplAttrCutTest : public testing::TestWithParam<CutCase> {};

TEST_P(XplAttrCutTest, KeepsTheFirstWholeCharacters)
{
    // The lines of this table all carry the attribute "a", which keeps the byte counts below
    // fixed.
    const CutAttribute got = XPLattrCut(GetParam().line, "a");
    EXPECT_EQ(got.value, GetParam().value);
    EXPECT_EQ(got.cut, GetParam().cut);
    // XPLattr itself still gives nothing for such a value.
    if (GetParam().cut) {
        EXPECT_EQ(XPLattr(GetParam().line, "a"), "");
    }
}

// 253 bytes of the value lie in the window after "a=\"": `prefix` (ASCII) then `repeated`.
std::string longValueLine(std::size_t prefix, const std::string& repeated)
{
    // Filling up to at least 300 bytes puts the closing quote well past the window, whatever the
    // length of `repeated`. The prefix shifts where the window's end falls within a character.
    std::string value(prefix, 'v');
    while (value.size() < 300) {
        value += repeated;
    }
    return "<X a=\"" + value + "\"/>";
}

std::string firstBytes(const std::string& line, std::size_t count)
{
    // Skips the 6 bytes of <X a=" so that `count` is counted from the start of the value.
    return line.substr(6, count);
}

// The window leaves 255 - 2 = 253 bytes for the value, and a character split at that point is
// dropped whole. Two-byte characters fill 252 bytes and the half one goes; with one ASCII byte in
// front, 1 + 252 = 253 fits exactly. With two in front, three-byte characters end at 2 + 249 = 251
// and four-byte ones at 2 + 248 = 250, where the three bytes left over are dropped.
INSTANTIATE_TEST_SUITE_P(
    Lines, XplAttrCutTest,
    testing::Values(
        CutCase{"ShortValueIsWhole", R"(<X a="English"/>)", "English", false},
        CutCase{"ClosingQuoteIsCharacter255", lineWithValueOfLength(252), std::string(252, 'v'),
                false},
        CutCase{"AsciiKeepsAllItCan", lineWithValueOfLength(300), std::string(253, 'v'), true},
        CutCase{"TwoByteCharacterCutInItsMiddle", longValueLine(0, "\xC3\xA9"),
                firstBytes(longValueLine(0, "\xC3\xA9"), 252), true},
        CutCase{"TwoByteCharacterEndsTheWindow", longValueLine(1, "\xC3\xA9"),
                firstBytes(longValueLine(1, "\xC3\xA9"), 253), true},
        CutCase{"ThreeByteCharacterCutAfterOneByte", longValueLine(0, "\xE2\x82\xAC"),
                firstBytes(longValueLine(0, "\xE2\x82\xAC"), 252), true},
        CutCase{"ThreeByteCharacterCutAfterTwoBytes", longValueLine(2, "\xE2\x82\xAC"),
                firstBytes(longValueLine(2, "\xE2\x82\xAC"), 251), true},
        CutCase{"FourByteCharacterCutAfterThreeBytes", longValueLine(2, "\xF0\x9F\x8E\xAC"),
                firstBytes(longValueLine(2, "\xF0\x9F\x8E\xAC"), 250), true},
        CutCase{"NoClosingQuoteAtAll", "<X a=\"" + std::string(300, 'v'), "", false}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

struct NumberCase {
    const char* name;
    std::string text;
    // Empty for a number outside the 32-bit range; NotANumberTest does not look at this field.
    std::optional<std::int32_t> value;
};

void PrintTo(const NumberCase& c, std::ostream* os)
{
    *os << "'" << c.text << "'";
}

class ToIntegerTest : public testing::TestWithParam<NumberCase> {};

TEST_P(ToIntegerTest, Converts)
{
    EXPECT_EQ(toInteger(GetParam().text), GetParam().value);
}

// A well-formed number that does not fit gives no value instead of an error, even when it would
// overflow 64 bits, so the length of the text must not decide: 31 digits with leading zeros still
// give 1. The smallest value is written as -2147483647 - 1 because the literal 2147483648 does not
// fit in an int.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ToIntegerTest,
    testing::Values(NumberCase{"Plain", "12", 12}, NumberCase{"Plus", "+7", 7},
                    NumberCase{"Minus", "-3", -3}, NumberCase{"LeadingZeros", "007", 7},
                    NumberCase{"MinusZero", "-0", 0},
                    NumberCase{"Largest", "2147483647", 2147483647},
                    NumberCase{"Smallest", "-2147483648", -2147483647 - 1},
                    NumberCase{"OneAboveTheRange", "2147483648", std::nullopt},
                    NumberCase{"OneBelowTheRange", "-2147483649", std::nullopt},
                    NumberCase{"FarBeyondSixtyFourBits", "123456789012345678901234567890",
                               std::nullopt},
                    NumberCase{"ManyLeadingZeros", "0000000000000000000000000000001", 1}),
    [](const testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

// The other half of the contract: a text that is not an optional sign followed by ASCII digits
// raises Error, where a number out of range does not.
class NotANumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(NotANumberTest, ThrowsWithTheTextInQuotes)
{
    try {
        toInteger(GetParam().text);
        // Needed because a call that returns normally would otherwise let the test pass without
        // checking anything.
        FAIL() << "no error for '" << GetParam().text << "'";
    } catch (const Error& e) {
        // The whole message is compared, so the text has to be quoted unchanged, including spaces
        // at either end.
        EXPECT_EQ(std::string(e.what()), "'" + GetParam().text + "' is not a valid integer value");
    }
}

// No trimming, no hexadecimal, no fraction and no exponent. The last row is a digit in Unicode but
// not in ASCII, so it is refused too.
INSTANTIATE_TEST_SUITE_P(
    Texts, NotANumberTest,
    testing::Values(NumberCase{"Empty", "", {}}, NumberCase{"Letters", "abc", {}},
                    NumberCase{"LeadingSpace", " 1", {}}, NumberCase{"TrailingSpace", "1 ", {}},
                    NumberCase{"Hex", "0x10", {}}, NumberCase{"DollarHex", "$10", {}},
                    NumberCase{"SignAlone", "+", {}}, NumberCase{"MinusAlone", "-", {}},
                    NumberCase{"TwoSigns", "+-1", {}}, NumberCase{"Decimal", "1.0", {}},
                    NumberCase{"Exponent", "1e3", {}},
                    NumberCase{"ArabicIndicDigit", "\xD9\xA1", {}}),
    [](const testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvald
