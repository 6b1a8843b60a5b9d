/*
 * Checks how language codes from playlists become the three-letter codes written for Matroska.
 * matroskaLanguage() is tested with chosen inputs and then with each two- and three-letter
 * lowercase text, to verify the size and consistency of its table. playlistLanguage() is tested
 * for the stricter langcode form, where the language comes with a hexadecimal extension and
 * malformed text is reported through flags. In both, "und" stands for a language that could not be
 * determined.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "xpl/languages.h"

namespace korvald {
namespace {

struct LanguageCase {
    const char* name;
    std::string code;
    std::string expected;
};

void PrintTo(const LanguageCase& c, std::ostream* os)
{
    *os << "matroskaLanguage(\"" << c.code << "\")";
}

class MatroskaLanguageTest : public testing::TestWithParam<LanguageCase> {};

TEST_P(MatroskaLanguageTest, GivesTheBibliographicCode)
{
    EXPECT_EQ(matroskaLanguage(GetParam().code), GetParam().expected);
}

// Case is ignored, and a colon with what follows it is dropped before the lookup, so "en:00" gives
// "eng". A hyphen is no such separator, which makes "en-US" unknown. Bad input gives "und" rather
// than an error.
INSTANTIATE_TEST_SUITE_P(
    Codes, MatroskaLanguageTest,
    testing::Values(
        // The seven the chapter files always knew keep their codes.
        LanguageCase{"English", "en", "eng"}, LanguageCase{"German", "de", "ger"},
        LanguageCase{"French", "fr", "fre"}, LanguageCase{"Japanese", "ja", "jpn"},
        LanguageCase{"Spanish", "es", "spa"}, LanguageCase{"Italian", "it", "ita"},
        LanguageCase{"Dutch", "nl", "dut"},
        // Beyond them, /B where /B and /T differ.
        LanguageCase{"Chinese", "zh", "chi"}, LanguageCase{"Czech", "cs", "cze"},
        LanguageCase{"Korean", "ko", "kor"}, LanguageCase{"Zulu", "zu", "zul"},
        LanguageCase{"UpperCase", "EN", "eng"}, LanguageCase{"PlaylistLangcode", "en:00", "eng"},
        LanguageCase{"PlaylistLangcodeOtherExtension", "de:09", "ger"},
        LanguageCase{"BibliographicKept", "ger", "ger"},
        LanguageCase{"TerminologyToBibliographic", "deu", "ger"},
        LanguageCase{"ThreeLettersUpperCase", "FRA", "fre"},
        LanguageCase{"ThreeLettersWithoutTwo", "haw", "haw"},
        LanguageCase{"ThreeLettersWithExtension", "jpn:01", "jpn"},
        LanguageCase{"Empty", "", "und"}, LanguageCase{"UnknownTwo", "xx", "und"},
        LanguageCase{"UnknownThree", "xyz", "und"}, LanguageCase{"OneLetter", "e", "und"},
        LanguageCase{"FourLetters", "engl", "und"}, LanguageCase{"OnlyExtension", ":00", "und"},
        LanguageCase{"LocalUseRange", "qaa", "und"},
        LanguageCase{"RegionTagNotAPlaylistForm", "en-US", "und"},
        LanguageCase{"Undetermined", "und", "und"}),
    [](const testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

// Every two- and three-letter text, so the table is checked whole: ISO 639-1 has 184 codes,
// ISO 639-2 486 languages (less the local-use range) of which 20 have a second, /T code.
TEST(MatroskaLanguage, TableIsCompleteAndItsCodesAreFixedPoints)
{
    std::set<std::string> fromTwo;
    std::size_t twoKnown = 0;
    for (char a = 'a'; a <= 'z'; ++a) {
        for (char b = 'a'; b <= 'z'; ++b) {
            // The braces build a text from the listed characters. With parentheses, std::string(a,
            // b) would mean a repetitions of b.
            const std::string code = matroskaLanguage(std::string{a, b});
            if (code != "und") {
                ++twoKnown;
                fromTwo.insert(code);
            }
        }
    }
    EXPECT_EQ(twoKnown, 184u);
    // As many different results as known inputs: no two of the two-letter codes share a
    // three-letter code.
    EXPECT_EQ(fromTwo.size(), 184u);

    std::set<std::string> fromThree;
    std::size_t threeKnown = 0;
    for (char a = 'a'; a <= 'z'; ++a) {
        for (char b = 'a'; b <= 'z'; ++b) {
            for (char c = 'a'; c <= 'z'; ++c) {
                const std::string code = matroskaLanguage(std::string{a, b, c});
                if (code != "und") {
                    ++threeKnown;
                    fromThree.insert(code);
                    // Converting a result again must not change it, so a code that has already
                    // been converted can be passed in safely: "deu" gives "ger", and "ger" stays
                    // "ger".
                    EXPECT_EQ(matroskaLanguage(code), code);
                }
            }
        }
    }
    // The 20 additional /T codes are accepted as inputs, which gives 506. "und" is then taken off
    // because the loop cannot tell it from a failed lookup, leaving 505.
    EXPECT_EQ(threeKnown, 486u + 20u - 1u); // "und" itself is a language, counted apart
    // The /T codes add no results of their own since they map to their /B partners, so 486
    // languages less "und" remain.
    EXPECT_EQ(fromThree.size(), 485u);
    // Whatever a two-letter code leads to must also be accepted as a three-letter input, so both
    // forms agree on the same set of codes.
    for (const std::string& code : fromTwo) {
        EXPECT_TRUE(fromThree.count(code)) << code;
    }
}

} // namespace
} // namespace korvald

namespace korvald {
namespace {

struct LangcodeCase {
    const char* name;
    std::string langcode;
    std::string language;
    // Empty when the langcode has no extension or is not understood. This differs from an
    // extension of zero, which "*:00" delivers.
    std::optional<int> extension;
    // False goes together with "und" and no extension in the cases below; a bare language code
    // without an extension still counts as understood.
    bool understood;
    // Set for "*:00" alone among these cases. It separates a playlist that deliberately names no
    // language from one whose code could not be read, as both give "und".
    bool unspecified;
};

void PrintTo(const LangcodeCase& c, std::ostream* os)
{
    *os << "playlistLanguage(\"" << c.langcode << "\")";
}

class PlaylistLanguageTest : public testing::TestWithParam<LangcodeCase> {};

TEST_P(PlaylistLanguageTest, ReadsLanguageAndExtension)
{
    const PlaylistLanguage read = playlistLanguage(GetParam().langcode);
    EXPECT_EQ(read.language, GetParam().language);
    EXPECT_EQ(read.extension, GetParam().extension);
    EXPECT_EQ(read.understood, GetParam().understood);
    EXPECT_EQ(read.unspecified, GetParam().unspecified);
}

// The extension needs exactly two hexadecimal digits in either case, so "0d" and "0D" both give
// 13, while "1", "001" and "0G" are refused. With an extension the language must be a known
// two-letter code or the star: "eng:01" fails here, although "deu" alone is accepted. If either
// half is wrong, the other is discarded too, as in "xx:01".
INSTANTIATE_TEST_SUITE_P(
    Langcodes, PlaylistLanguageTest,
    testing::Values(
        LangcodeCase{"Normal", "en:01", "eng", 0x01, true, false},
        LangcodeCase{"Commentary", "de:03", "ger", 0x03, true, false},
        LangcodeCase{"ForcedCaption", "fr:09", "fre", 0x09, true, false},
        LangcodeCase{"UpperCaseHex", "ja:0D", "jpn", 0x0D, true, false},
        LangcodeCase{"LowerCaseHexAndUpperLetters", "NL:0d", "dut", 0x0D, true, false},
        LangcodeCase{"ProviderDefined", "ko:FF", "kor", 0xFF, true, false},
        LangcodeCase{"NotSpecified", "*:00", "und", 0x00, true, true},
        LangcodeCase{"BareCodeOfHandMadePlaylists", "fr", "fre", std::nullopt, true, false},
        LangcodeCase{"BareThreeLetters", "deu", "ger", std::nullopt, true, false},
        LangcodeCase{"FourLetters", "engl:1", "und", std::nullopt, false, false},
        LangcodeCase{"OneHexDigit", "en:1", "und", std::nullopt, false, false},
        LangcodeCase{"ThreeHexDigits", "en:001", "und", std::nullopt, false, false},
        LangcodeCase{"NotHex", "en:0G", "und", std::nullopt, false, false},
        LangcodeCase{"ThreeLettersWithExtension", "eng:01", "und", std::nullopt, false, false},
        LangcodeCase{"NoIso6391Language", "xx:01", "und", std::nullopt, false, false},
        LangcodeCase{"Digits", "12:01", "und", std::nullopt, false, false},
        LangcodeCase{"Empty", "", "und", std::nullopt, false, false},
        LangcodeCase{"StarWithoutExtension", "*", "und", std::nullopt, false, false}),
    [](const testing::TestParamInfo<LangcodeCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvald
