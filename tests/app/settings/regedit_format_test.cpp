/*
 * Checks the parser and the formatter of REGEDIT4 text against tables of rows and against each
 * other. The parse rows feed text to parseRegFile and compare the resulting RegValue list, and the
 * broken rows compare the exact message of the Error it throws. The format rows check one line
 * from formatRegValue, then send the same value through formatRegFile and back through
 * parseRegFile. The tests after the tables cover line wrapping, the number of name comparisons in
 * a large input and the layout of a complete output.
 */
#include "app/settings/regedit_format.h"

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings/settings_store.h"
#include "engine/io/errors.h"

namespace korvald {

// GoogleTest finds this printer by argument-dependent lookup, so it stands in korvald itself and
// not in the unnamed namespace below. A failed comparison then shows the bytes, including zeros
// and control bytes.
void PrintTo(const RegValue& value, std::ostream* os)
{
    *os << "{\"" << value.name << "\", kind " << value.kind << ", bytes";
    // The loop variable is unsigned because a signed char holding 0xe9 would be widened to a
    // negative int and print as ffffffe9. std::hex stays set on the stream, so std::dec follows
    // each byte to keep the kind of the next value decimal.
    for (unsigned char c : value.data)
        *os << ' ' << std::hex << static_cast<int>(c) << std::dec;
    *os << '}';
}

namespace {

constexpr const char* kKeyName = "HKEY_CURRENT_USER\\Software\\Brindlewick\\Korvald";
const std::string kPrologue = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brindlewick\\Korvald]\n";

// Adds the terminating zero as a real byte of the data, since the stored form of a string includes
// it. Applied twice, as in z(z("a")), it gives 61 00 00.
std::string z(const std::string& text)
{
    return text + '\0';
}

// Lays the number out with its lowest byte first, whatever the byte order of the host: 370 is
// 0x172 and becomes 72 01 00 00.
std::string dword(std::uint32_t value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
            static_cast<char>((value >> 16) & 0xFF), static_cast<char>(value >> 24)};
}

// The length is passed explicitly because the data starts with zero bytes; without it the
// constructor would stop at the first one and give an empty string.
const std::string kInstallBytes("\x00\x00\x00\x00\xd0\x76\xe6\x40", 8);

// One accepted text and the values it must give. The vectors are compared element by element, so
// the order of the values counts too.
struct ParseCase {
    const char* name;
    std::string text;
    std::vector<RegValue> values;
};

class ParseRegFile : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseRegFile, GivesTheStoredValues)
{
    EXPECT_EQ(parseRegFile(GetParam().text, kKeyName), GetParam().values);
}

// Some literals are split before an "e" because a \x escape takes in every hex digit that follows,
// so "\x9fe" would be read as one escape. In the last row "width" replaces the kind and data of
// "Width", but the entry keeps its first place and its first spelling.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParseRegFile,
    testing::Values(
        ParseCase{"EmptyKey", kPrologue, {}},
        ParseCase{"Dwords",
                  kPrologue + "\"Width\"=dword:00000172\n\"Top\"=dword:fffffff6\n\"A\"=dword:5\n",
                  {{"Width", kRegDword, dword(370)},
                   {"Top", kRegDword, dword(0xFFFFFFF6)},
                   {"A", kRegDword, dword(5)}}},
        ParseCase{"QuotedWithEscapes",
                  kPrologue + R"("Workdir"="C:\\out\\\"x\"")"
                              "\n",
                  {{"Workdir", kRegSz, z("C:\\out\\\"x\"")}}},
        ParseCase{"QuotedBytesBeyondAscii",
                  kPrologue + "\"EVOdir\"=\"/m/Gr\xc3\xb6\xc3\x9f"
                              "e\xe9/\"\n",
                  {{"EVOdir", kRegSz,
                    z("/m/Gr\xc3\xb6\xc3\x9f"
                      "e\xe9/")}}},
        ParseCase{"StringAsHexWithControlByte",
                  kPrologue + "\"Workdir\"=hex(1):61,0a,62,00\n",
                  {{"Workdir", kRegSz, z("a\nb")}}},
        ParseCase{"ExpandableString",
                  kPrologue + "\"Workdir\"=hex(2):25,48,4f,4d,45,25,00\n",
                  {{"Workdir", kRegExpandSz, z("%HOME%")}}},
        ParseCase{"Binary",
                  kPrologue + "\"Install\"=hex:00,00,00,00,d0,76,e6,40\n",
                  {{"Install", kRegBinary, kInstallBytes}}},
        ParseCase{"BinaryContinued",
                  kPrologue + "\"Install\"=hex:00,00,00,00,\\\n  d0,76,e6,40\n",
                  {{"Install", kRegBinary, kInstallBytes}}},
        ParseCase{"EmptyBinary", kPrologue + "\"X\"=hex:\n", {{"X", kRegBinary, ""}}},
        ParseCase{"DefaultValue", kPrologue + "@=\"x\"\n", {{"", kRegSz, z("x")}}},
        ParseCase{"CrLfAndComments",
                  "REGEDIT4\r\n\r\n; written by hand\r\n"
                  "[HKEY_CURRENT_USER\\Software\\Brindlewick\\Korvald]\r\n"
                  "\"AudioExt\"=\"mpa\"\r\n;\"VideoExt\"=\"x\"\r\n",
                  {{"AudioExt", kRegSz, z("mpa")}}},
        ParseCase{
            "KeyNameInOtherCase",
            "REGEDIT4\n\n[hkey_current_user\\software\\brindlewick\\KORVALD]\n\"A\"=dword:1\n",
            {{"A", kRegDword, dword(1)}}},
        ParseCase{"LaterLineReplacesEarlier",
                  kPrologue + "\"Width\"=dword:1\n\"AudioExt\"=\"a\"\n\"width\"=\"wide\"\n",
                  {{"Width", kRegSz, z("wide")}, {"AudioExt", kRegSz, z("a")}}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// One rejected text and the complete message expected for it, line number included.
struct BrokenCase {
    const char* name;
    std::string text;
    const char* message;
};

class ParseBrokenRegFile : public testing::TestWithParam<BrokenCase> {};

TEST_P(ParseBrokenRegFile, NamesTheLineAndTheFault)
{
    // If nothing is thrown, FAIL ends the test with "parsed". An exception of a type other than
    // Error is not caught here and is reported by GoogleTest as a failure.
    try {
        parseRegFile(GetParam().text, kKeyName);
        FAIL() << "parsed";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), GetParam().message);
    }
}

// Blank lines count towards the line number, and a missing continuation is reported at the line
// that ends in the backslash. In BlankInHexList the two characters after the comma are taken as a
// pair, so the message quotes " 0".
INSTANTIATE_TEST_SUITE_P(
    Rows, ParseBrokenRegFile,
    testing::Values(
        BrokenCase{"Empty", "", "line 1: the file does not start with REGEDIT4"},
        BrokenCase{"OtherHeader",
                   "Windows Registry Editor Version 5.00\n\n"
                   "[HKEY_CURRENT_USER\\Software\\Brindlewick\\Korvald]\n",
                   "line 1: the file does not start with REGEDIT4"},
        BrokenCase{"TruncatedHeader", "REGEDIT", "line 1: the file does not start with REGEDIT4"},
        BrokenCase{"NoKey", "REGEDIT4\n\n", "line 2: the key is missing"},
        BrokenCase{"OtherKey", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n",
                   "line 3: the key is not [HKEY_CURRENT_USER\\Software\\Brindlewick\\Korvald]"},
        BrokenCase{"SecondKey",
                   kPrologue +
                       "\"A\"=dword:1\n[HKEY_CURRENT_USER\\Software\\Brindlewick\\Korvald]\n",
                   "line 5: a second key"},
        BrokenCase{"ValueBeforeKey", "REGEDIT4\n\"A\"=dword:1\n", "line 2: a value before the key"},
        BrokenCase{"UnquotedName", kPrologue + "Width=dword:1\n",
                   "line 4: a value line starts with a quoted name or @"},
        BrokenCase{"NoEquals", kPrologue + "\"Width\" dword:1\n",
                   "line 4: '=' expected after the value name"},
        BrokenCase{"UnknownEscape", kPrologue + "\"W\"=\"a\\nb\"\n",
                   "line 4: unknown escape in a quoted text"},
        BrokenCase{"UnclosedQuote", kPrologue + "\"W\"=\"abc\n",
                   "line 4: quoted text without its closing quote"},
        BrokenCase{"TextAfterQuote", kPrologue + "\"W\"=\"abc\" x\n",
                   "line 4: text after the closing quote"},
        BrokenCase{"DwordTooLong", kPrologue + "\"W\"=dword:000001720\n",
                   "line 4: dword needs 1 to 8 hex digits"},
        BrokenCase{"DwordNotHex", kPrologue + "\"W\"=dword:0000017g\n",
                   "line 4: dword \"0000017g\" is not hexadecimal"},
        BrokenCase{"HalfAByte", kPrologue + "\"W\"=hex:00,0\n",
                   "line 4: a hex byte needs two digits"},
        BrokenCase{"BlankInHexList", kPrologue + "\"W\"=hex:00, 01\n",
                   "line 4: \" 0\" is not a hex byte"},
        BrokenCase{"TrailingComma", kPrologue + "\"W\"=hex:00,\n",
                   "line 4: hex bytes are separated by single commas"},
        BrokenCase{"BadKind", kPrologue + "\"W\"=hex(z):00\n",
                   "line 4: kind \"z\" is not hexadecimal"},
        BrokenCase{"Deletion", kPrologue + "\"W\"=-\n", "line 4: unknown value form"},
        BrokenCase{"ContinuationAtEnd", kPrologue + "\"W\"=hex:00,\\\n",
                   "line 4: continuation line missing at the end of the file"}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

// One value and the single line expected for it, without a line end.
struct FormatCase {
    const char* name;
    RegValue value;
    const char* line;
};

class FormatRegValue : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatRegValue, WritesTheLineThatReadsBack)
{
    const RegValue& value = GetParam().value;
    EXPECT_EQ(formatRegValue(value), GetParam().line);
    // Reading the output back shows that the chosen notation loses neither the kind nor any byte,
    // which the comparison of the text alone would not prove.
    EXPECT_EQ(parseRegFile(formatRegFile(kKeyName, {value}), kKeyName),
              std::vector<RegValue>{value});
}

// A string is quoted only if its data ends in its one zero and holds no control byte; the other
// string rows expect hex with the kind number, so that each byte survives. A DWORD of two bytes
// likewise becomes hex(4), as the dword form could not show its length.
INSTANTIATE_TEST_SUITE_P(
    Rows, FormatRegValue,
    testing::Values(
        FormatCase{"Dword", {"Width", kRegDword, dword(370)}, "\"Width\"=dword:00000172"},
        FormatCase{
            "NegativeDword", {"Top", kRegDword, dword(0xFFFFFFF6)}, "\"Top\"=dword:fffffff6"},
        FormatCase{"PlainString", {"AudioExt", kRegSz, z("mpa")}, "\"AudioExt\"=\"mpa\""},
        FormatCase{"EmptyString", {"AudioExt", kRegSz, z("")}, "\"AudioExt\"=\"\""},
        FormatCase{"QuotesAndBackslashes",
                   {"Workdir", kRegSz, z("C:\\a \"b\"\\")},
                   R"("Workdir"="C:\\a \"b\"\\")"},
        FormatCase{"BytesBeyondAsciiStayRaw",
                   {"Workdir", kRegSz,
                    z("/Gr\xc3\xb6\xc3\x9f"
                      "e\xe9")},
                   "\"Workdir\"=\"/Gr\xc3\xb6\xc3\x9f"
                   "e\xe9\""},
        FormatCase{
            "NewlineGoesHex", {"Workdir", kRegSz, z("a\nb")}, "\"Workdir\"=hex(1):61,0a,62,00"},
        FormatCase{"TabGoesHex", {"Workdir", kRegSz, z("\t")}, "\"Workdir\"=hex(1):09,00"},
        FormatCase{"DeleteGoesHex", {"Workdir", kRegSz, z("\x7f")}, "\"Workdir\"=hex(1):7f,00"},
        FormatCase{"StringWithoutItsZero", {"Workdir", kRegSz, "ab"}, "\"Workdir\"=hex(1):61,62"},
        FormatCase{"StringWithInnerZero",
                   {"Workdir", kRegSz, z(std::string("a\0b", 3))},
                   "\"Workdir\"=hex(1):61,00,62,00"},
        FormatCase{
            "Expandable", {"Workdir", kRegExpandSz, z("%T%")}, "\"Workdir\"=hex(2):25,54,25,00"},
        FormatCase{"Binary",
                   {"Install", kRegBinary, kInstallBytes},
                   "\"Install\"=hex:00,00,00,00,d0,76,e6,40"},
        FormatCase{"ShortDwordIsKeptAsHex", {"W", kRegDword, "\x01\x02"}, "\"W\"=hex(4):01,02"},
        FormatCase{"OtherKind", {"Multi", 7, z(z("a"))}, "\"Multi\"=hex(7):61,00,00"},
        FormatCase{"NameWithQuote", {"a\"b", kRegDword, dword(1)}, R"("a\"b"=dword:00000001)"},
        FormatCase{"DefaultValue", {"", kRegSz, z("x")}, "@=\"x\""}),
    [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

TEST(FormatRegValue, WrapsLongHexWithin80ColumnsAndReadsItBack)
{
    // Newlines force the hex form. With the final zero there are 101 bytes, at two digits and a
    // comma each about 300 characters, far more than one line may hold.
    RegValue value{"Workdir", kRegSz, z(std::string(100, '\n'))};
    const std::string text = formatRegFile(kKeyName, {value});

    std::istringstream lines(text);
    std::string line;
    int valueLines = 0;
    while (std::getline(lines, line)) {
        // getline drops the line end, so the limit applies to the visible characters, including a
        // continuation backslash.
        EXPECT_LE(line.size(), 80u) << line;
        // Counts the line that starts the value and its continuations, which are indented by two
        // blanks.
        if (line.starts_with("\"Workdir\"") || line.starts_with("  "))
            ++valueLines;
    }
    EXPECT_GT(valueLines, 1);
    EXPECT_EQ(parseRegFile(text, kKeyName), std::vector<RegValue>{value});
}

// 100 000 values took 42 s to load: each value line was compared with every value before it.
// Counted, not timed: a file of distinct names makes no comparison at all, and a repeated name
// (in any case) one, which replaces the value in its first place.
TEST(ParseRegFile, FindsANameMetBeforeWithoutRescanningTheValues)
{
    constexpr int kValues = 20000;
    std::string text = kPrologue;
    for (int i = 0; i < kValues; ++i)
        text += "\"Value" + std::to_string(i) + "\"=dword:" + std::to_string(i % 10) + "\n";
    // Both names exist already in another case, one near the start and one at the very end, so a
    // scan from either direction would show up in the count.
    text += "\"VALUE7\"=\"seven\"\n\"value19999\"=dword:00000001\n";

    RegParseWork work;
    const std::vector<RegValue> values = parseRegFile(text, kKeyName, &work);
    EXPECT_EQ(work.nameComparisons, 2u);
    // Stops the test on a wrong size, because the checks below index up to the last element. The
    // two repeated names must not add entries.
    ASSERT_EQ(values.size(), static_cast<std::size_t>(kValues));
    EXPECT_EQ(values[7], (RegValue{"Value7", kRegSz, z("seven")}));
    EXPECT_EQ(values[kValues - 1], (RegValue{"Value19999", kRegDword, dword(1)}));
    // A neighbour of a replaced value keeps its own data: 8 % 10 is 8.
    EXPECT_EQ(values[8], (RegValue{"Value8", kRegDword, dword(8)}));
}

TEST(FormatRegFile, WritesHeaderKeyValuesAndAClosingBlankLine)
{
    // The second newline at the end is the blank line that closes the key, after the one that ends
    // the last value.
    EXPECT_EQ(formatRegFile(kKeyName, {{"A", kRegDword, dword(1)}, {"B", kRegSz, z("b")}}),
              kPrologue + "\"A\"=dword:00000001\n\"B\"=\"b\"\n\n");
}

} // namespace
} // namespace korvald
