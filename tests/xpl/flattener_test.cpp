/*
 * Feeds raw playlist bytes to a Flattener and checks the indented lines it makes, the depth after
 * each, and the codecs that attribute items leave in PlaylistTables. The flatten() helper joins a
 * MemoryTagLineView, a TagLines and a Flattener, passes the bytes singly or in two parts, and
 * returns what was gathered. Tests that expect an Error build those objects themselves, because an
 * exception leaving flatten() would discard the lines made so far. The tables are passed by
 * reference and outlive the call, so a test can preset them and look at them afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/io/errors.h"
#include "xpl/flattener.h"
#include "xpl/playlist_tables.h"
#include "xpl/tag_lines.h"
#include "xpl_test_host.h"

namespace korvald {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// The line end also follows the last line, so the result does not stop right at the final '>'.
std::string bytesOf(const std::vector<std::string>& fileLines, const std::string& lineEnd)
{
    std::string out;
    for (const std::string& line : fileLines)
        out += line + lineEnd;
    return out;
}

// Feeds `bytes` whole, or cut at `cut`, and keeps the depth after each new tag line.
struct FlattenResult {
    std::vector<std::string> lines;
    // Filled only when no cut is given; otherwise it stays empty and only the lines can be
    // compared.
    std::vector<std::int64_t> depths;
};

// The cut may be anything from 0 to bytes.size(), and at either end one of the two feeds gets zero
// bytes. A larger value other than npos would make the unsigned subtraction for the second length
// wrap around.
FlattenResult flatten(PlaylistTables& state, const std::string& bytes,
                      std::size_t cut = std::string::npos)
{
    MemoryTagLineView view;
    TagLines lines(view);
    Flattener flattener(state, lines);
    FlattenResult result;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (cut == std::string::npos) {
        // Single-byte feeding lets the loop read the depth right after the byte that completed a
        // line. One large feed would show only the depth at the end of the input.
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            flattener.feed(data + i, 1);
            if (lines.count() > result.depths.size())
                result.depths.push_back(flattener.current().depth);
        }
    } else {
        flattener.feed(data, cut);
        flattener.feed(data + cut, bytes.size() - cut);
    }
    result.lines = lines.lines();
    // The view and TagLines must hold the same lines, so each test that goes through this helper
    // checks the view as well.
    EXPECT_EQ(view.lines, result.lines);
    return result;
}

// For tests that look only at lines and depths; the tables are dropped on return.
FlattenResult flatten(const std::string& bytes)
{
    PlaylistTables state;
    return flatten(state, bytes);
}

TEST(Flattener, WorkedExampleWithCrLfAndTabs)
{
    PlaylistTables state;
    // Preset entries that the file does not name. They must survive, which shows that an item
    // writes its own index and leaves its neighbours alone.
    state.VideoCodecs[2] = "kept";
    state.AudioCodecs[1] = "kept";
    const std::string file =
        bytesOf({"<?xml version=\"1.0\"?>", "<Playlist>", "\t<!-- attributes -->",
                 "\t<MediaAttributeList>", "\t\t<VideoAttributeItem index=\"1\" codec=\"VC-1\"/>",
                 "\t\t<AudioAttributeItem index=\"2\"", "\t\t\tcodec=\"DD+\"/>",
                 "\t</MediaAttributeList>", "</Playlist>"},
                "\r\n");

    const FlattenResult result = flatten(state, file);

    EXPECT_THAT(result.lines, ElementsAre("<?xml version=\"1.0\"?>", "<Playlist>",
                                          "  <!-- attributes -->", "  <MediaAttributeList>",
                                          "    <VideoAttributeItem index=\"1\" codec=\"VC-1\"/>",
                                          "    <AudioAttributeItem index=\"2\" codec=\"DD+\"/>",
                                          "  </MediaAttributeList>", "</Playlist>"));
    // Each number is the depth after its line. The declaration, the comment and the self-closing
    // items leave it unchanged, an opening tag adds one, and a closing tag takes one away, so the
    // file ends at 0 again.
    EXPECT_THAT(result.depths, ElementsAre(0, 1, 1, 2, 2, 2, 1, 0));
    EXPECT_EQ(state.VideoCodecs[1], "VC-1");
    EXPECT_EQ(state.VideoCodecs[2], "kept");
    EXPECT_EQ(state.AudioCodecs[1], "kept");
    EXPECT_EQ(state.AudioCodecs[2], "DD+");
    for (int i = 3; i <= kCodecEntries; ++i)
        EXPECT_EQ(state.AudioCodecs[i], "") << i;
}

// Text between tags is dropped, yet its '>' still ends a line, which then holds just the
// indentation. The DOCTYPE counts as an opening tag and moves the depth from 1 to 2, so </a> only
// returns to 1, </d> to 0 and </e> to -1. The unfinished "<f" gives no line.
TEST(Flattener, OddInputIsWalkedByTheSameRules)
{
    const FlattenResult result =
        flatten("<a>text > more<b x=\"1\" />\n<!DOCTYPE z>\n<c/></a></d></e>\n<f");

    EXPECT_THAT(result.lines, ElementsAre("<a>", "  ", "  <b x=\"1\" />", "  <!DOCTYPE z>",
                                          "    <c/>", "  </a>", "</d>", "e>"));
    EXPECT_THAT(result.depths, ElementsAre(1, 1, 1, 2, 2, 1, 0, -1));
}

struct FoldCase {
    // Becomes part of the test's name, so it has to be unique within the suite and made of
    // characters GoogleTest accepts there.
    const char* name;
    std::string inside; // bytes between "<a" and "b>"
    std::string folded;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FoldCase. Without it, a failure would print the parameter in a generic form.
void PrintTo(const FoldCase& c, std::ostream* os)
{
    *os << c.name;
}

class FoldingTest : public testing::TestWithParam<FoldCase> {};

TEST_P(FoldingTest, ControlBytesFoldIntoOneSpace)
{
    const FlattenResult result = flatten("<a" + GetParam().inside + "b>");
    EXPECT_THAT(result.lines, ElementsAre("<a" + GetParam().folded + "b>"));
}

// A control byte becomes a space only if the line does not already end in one, while a real space
// is kept as it is. For " \n " the first space is stored, the line break adds nothing, and the
// last space is stored too, giving two. The NUL case passes a length of 2 because a plain literal
// would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Bytes, FoldingTest,
    testing::Values(FoldCase{"OneSpace", " ", " "}, FoldCase{"TwoSpaces", "  ", "  "},
                    FoldCase{"SpaceThenLineBreak", " \n", " "},
                    FoldCase{"SpaceLineBreakSpace", " \n ", "  "},
                    FoldCase{"CrLfAndTabs", "\r\n\t\t", " "},
                    FoldCase{"NulAndUnitSeparator", std::string("\0\x1F", 2), " "},
                    FoldCase{"DeleteIsNoControlByte", "\x7F", "\x7F"},
                    FoldCase{"HighBytesStay", "\xC3\xA9\xFF", "\xC3\xA9\xFF"}),
    [](const testing::TestParamInfo<FoldCase>& info) { return std::string(info.param.name); });

TEST(Flattener, EmptyLineDoesNotCountAsEndingInASpace)
{
    // A closing tag at depth 0 loses its "</", leaving the line empty for the line break.
    EXPECT_THAT(flatten("</\nx>").lines, ElementsAre(" x>"));
}

// The '<' in the value counts towards the depth although it starts no line. The first line
// therefore ends at depth 2, and <b> is indented by four spaces and leaves depth 3.
TEST(Flattener, LessThanInsideATagRaisesTheDepthWithoutANewLine)
{
    const FlattenResult result = flatten("<a x=\"<\">\n<b>");
    EXPECT_THAT(result.lines, ElementsAre("<a x=\"<\">", "    <b>"));
    EXPECT_THAT(result.depths, ElementsAre(2, 3));
}

// displayName="Heat > Cold" ended the tag line at its '>', so the name was lost. A '>' inside a
// double-quoted value is part of the value; in a comment a quote is plain text.
struct QuotedCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

void PrintTo(const QuotedCase& c, std::ostream* os)
{
    *os << c.name;
}

class QuotedValueTest : public testing::TestWithParam<QuotedCase> {};

// The first check feeds single bytes, the loop then tries each split into two feeds. A split
// between the quotes passes only if the Flattener remembers across calls that it is inside a
// value.
TEST_P(QuotedValueTest, GreaterThanInAValueIsText)
{
    EXPECT_THAT(flatten(GetParam().bytes).lines, ElementsAreArray(GetParam().lines));
    for (std::size_t cut = 0; cut <= GetParam().bytes.size(); ++cut) {
        PlaylistTables state;
        EXPECT_THAT(flatten(state, GetParam().bytes, cut).lines, ElementsAreArray(GetParam().lines))
            << "cut at " << cut;
    }
}

// The lone quote case has a real quoted '>' after the comment. If the quote in the comment opened
// a value, the '>' of "-->" would be taken as text and the two lines would run together.
INSTANTIATE_TEST_SUITE_P(
    Bytes, QuotedValueTest,
    testing::Values(QuotedCase{"DisplayName",
                               "<Title displayName=\"Heat > Cold\" id=\"t1\">\n</Title>",
                               {"<Title displayName=\"Heat > Cold\" id=\"t1\">", "</Title>"}},
                    QuotedCase{"TwoInOneValueAndSelfClosing",
                               "<a><Chapter displayName=\">>\"/>\n<b/></a>",
                               {"<a>", "  <Chapter displayName=\">>\"/>", "  <b/>", "</a>"}},
                    QuotedCase{"OutsideAValueItStillEndsTheTag",
                               "<a x=\"1\">y > z<b/>",
                               {"<a x=\"1\">", "  ", "  <b/>"}},
                    QuotedCase{"LoneQuoteInAComment",
                               "<!-- it\"s -->\n<a x=\">\"/>",
                               {"<!-- it\"s -->", "<a x=\">\"/>"}}),
    [](const testing::TestParamInfo<QuotedCase>& info) { return std::string(info.param.name); });

TEST(Flattener, EarlierByteTestsSeeRawBytesNotTheLine)
{
    // The '/' before a space or a line break does not end the tag; "--" must be the very
    // last two bytes before '>'.
    const FlattenResult result = flatten("<a / >\n<b/\n><!-- - ->\n<c>");
    // None of the three odd tags counts as closed, so each adds one. Before the '>' come a space
    // in "<a / >", a line break in "<b/\n>", and a '-' preceded by a space in the comment.
    EXPECT_THAT(result.depths, ElementsAre(1, 2, 3, 4));
    EXPECT_EQ(result.lines[1], "  <b/ >");
}

// The depth itself goes negative and is not reset: two surplus closing tags lead to -2, and <c>
// brings it to -1. Only the indentation stops at zero, so "<c>" starts at the left edge.
TEST(Flattener, DepthNeverIndentsBelowZero)
{
    const FlattenResult result = flatten("</a></b><c>");
    EXPECT_THAT(result.lines, ElementsAre("a>", "b>", "<c>"));
    EXPECT_THAT(result.depths, ElementsAre(-1, -2, -1));
}

// A line is stored, and an item acted on, only when the '>' arrives. Index and codec are both
// complete here, yet the table entry stays empty.
TEST(Flattener, FileEndingInsideATagLosesThatLine)
{
    PlaylistTables state;
    EXPECT_THAT(flatten(state, "<a><VideoAttributeItem index=\"1\" codec=\"x\"").lines,
                ElementsAre("<a>"));
    EXPECT_EQ(state.VideoCodecs[1], "");
}

TEST(Flattener, SameLinesWhereverTheBytesAreCut)
{
    // Holds a two-byte line end, a comment, an item spread over two lines, a '<' inside a value
    // and an unfinished tag, so that some cut falls inside each of them.
    const std::string bytes = "<?xml version=\"1.0\"?>\r\n<P>\r\n\t<!-- c "
                              "-->\r\n\t<AudioAttributeItem index=\"3\"\r\n\t\tcodec=\"MLP\"/>"
                              "\r\n\t<x a=\"<\"/>\r\n</P>\r\n<e";
    PlaylistTables wholeState;
    const FlattenResult whole = flatten(wholeState, bytes);
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        // New tables for each cut; with shared ones, a codec stored by an earlier round would hide
        // a cut that loses the item.
        PlaylistTables state;
        EXPECT_EQ(flatten(state, bytes, cut).lines, whole.lines) << "cut at " << cut;
        EXPECT_EQ(state.AudioCodecs, wholeState.AudioCodecs) << "cut at " << cut;
    }
}

struct ItemCase {
    const char* name;
    std::string line;
    // Expected entry 1 of each table after the line. "old" means untouched, and an empty string
    // means the entry was overwritten with nothing.
    std::string video1;
    std::string audio1;
    std::string sub1;
};

void PrintTo(const ItemCase& c, std::ostream* os)
{
    *os << c.line;
}

class AttributeItemTest : public testing::TestWithParam<ItemCase> {};

TEST_P(AttributeItemTest, FillsTheMatchingTables)
{
    PlaylistTables state;
    state.VideoCodecs.fill("old");
    state.AudioCodecs.fill("old");
    state.SubCodecs.fill("old");
    flatten(state, GetParam().line);
    EXPECT_EQ(state.VideoCodecs[1], GetParam().video1);
    EXPECT_EQ(state.AudioCodecs[1], GetParam().audio1);
    EXPECT_EQ(state.SubCodecs[1], GetParam().sub1);
    for (int i = 2; i <= kCodecEntries; ++i) {
        EXPECT_EQ(state.VideoCodecs[i], "old");
        EXPECT_EQ(state.AudioCodecs[i], "old");
        EXPECT_EQ(state.SubCodecs[i], "old");
    }
}

// Items are recognised by their name appearing anywhere in the line, even inside another
// attribute's value, and a line with two names fills two tables. An index outside the table is
// skipped without an error. 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits, so "old"
// in entry 1 shows that it is not.
INSTANTIATE_TEST_SUITE_P(
    Lines, AttributeItemTest,
    testing::Values(
        ItemCase{"Video", R"(<VideoAttributeItem index="1" codec="VC-1"/>)", "VC-1", "old", "old"},
        ItemCase{"Subpicture", R"(<SubpictureAttributeItem index="1" codec="RLC"/>)", "old", "old",
                 "RLC"},
        ItemCase{"NameInAnotherValue", R"(<Foo index="1" note="VideoAttributeItem" codec="H264"/>)",
                 "H264", "old", "old"},
        ItemCase{"TwoNamesActTwice",
                 R"(<AudioAttributeItem index="1" codec="x" n="SubpictureAttributeItem"/>)", "old",
                 "x", "x"},
        ItemCase{"LowerCaseIsNoItem", R"(<videoattributeitem index="1" codec="VC-1"/>)", "old",
                 "old", "old"},
        ItemCase{"WithoutCodecEmptiesTheEntry", R"(<AudioAttributeItem index="1"/>)", "old", "",
                 "old"},
        ItemCase{"IndexZeroIgnored", R"(<AudioAttributeItem index="0" codec="x"/>)", "old", "old",
                 "old"},
        ItemCase{"IndexNineIgnored", R"(<AudioAttributeItem index="9" codec="x"/>)", "old", "old",
                 "old"},
        ItemCase{"IndexNegativeIgnored", R"(<AudioAttributeItem index="-1" codec="x"/>)", "old",
                 "old", "old"},
        ItemCase{"IndexBeyond32BitsIgnored",
                 R"(<AudioAttributeItem index="4294967297" codec="x"/>)", "old", "old", "old"},
        ItemCase{"IndexWithPlusSign", R"(<AudioAttributeItem index="+1" codec="DTS"/>)", "old",
                 "DTS", "old"},
        ItemCase{"ClosingTagIsNoItem", "<A><B>\n\t\t</AudioAttributeItem>", "old", "old", "old"}),
    [](const testing::TestParamInfo<ItemCase>& info) { return std::string(info.param.name); });

// The closing line also contains the item's name but has no index. If it were handled as an item,
// it would fail with the error for a missing index instead of loading.
TEST(Flattener, ExplicitClosingTagsOfItemsLoad)
{
    PlaylistTables state;
    const FlattenResult result = flatten(
        state,
        "<L>\n\t<AudioAttributeItem index=\"2\" codec=\"DD+\">\n\t</AudioAttributeItem>\n</L>");
    EXPECT_THAT(result.lines, ElementsAre("<L>", "  <AudioAttributeItem index=\"2\" codec=\"DD+\">",
                                          "  </AudioAttributeItem>", "</L>"));
    EXPECT_EQ(state.AudioCodecs[2], "DD+");
}

struct BadIndexCase {
    const char* name;
    std::string item;
    std::string message;
};

void PrintTo(const BadIndexCase& c, std::ostream* os)
{
    *os << c.item;
}

class BadIndexTest : public testing::TestWithParam<BadIndexCase> {};

// The line is stored before its index is converted, so the faulty item is the last line kept. The
// valid audio item after it is not reached, which leaves AudioCodecs[1] empty.
TEST_P(BadIndexTest, StopsAfterTheLineWithEarlierWorkKept)
{
    PlaylistTables state;
    MemoryTagLineView view;
    TagLines lines(view);
    Flattener flattener(state, lines);
    const std::string bytes = "<L>\n<VideoAttributeItem index=\"1\" codec=\"VC-1\"/>\n" +
                              GetParam().item + "\n<AudioAttributeItem index=\"1\" codec=\"DD\"/>";
    try {
        flattener.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        // FAIL() returns from the test body, so the checks after the try block run only once an
        // Error has been caught.
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
    EXPECT_THAT(lines.lines(),
                ElementsAre("<L>", "  <VideoAttributeItem index=\"1\" codec=\"VC-1\"/>",
                            "  " + GetParam().item));
    EXPECT_EQ(state.VideoCodecs[1], "VC-1");
    EXPECT_EQ(state.AudioCodecs[1], "");
}

// A missing index is converted as an empty text, hence the empty quotes in its message. A leading
// space is an error, although a leading plus sign is accepted.
INSTANTIATE_TEST_SUITE_P(
    Items, BadIndexTest,
    testing::Values(BadIndexCase{"Letters", R"(<AudioAttributeItem index="one" codec="DD"/>)",
                                 "'one' is not a valid integer value"},
                    BadIndexCase{"Missing", R"(<AudioAttributeItem codec="DD"/>)",
                                 "'' is not a valid integer value"},
                    BadIndexCase{"Spaces", R"(<SubpictureAttributeItem index=" 1" codec="RLC"/>)",
                                 "' 1' is not a valid integer value"}),
    [](const testing::TestParamInfo<BadIndexCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvald

namespace korvald {
namespace {

// Closing tags are put in front of those already collected, so they come out in reverse order:
// nested(2, "x") gives "<t0><t1>x</t1></t0>". With zero levels only the innermost text is left.
std::string nested(int levels, const std::string& innermost)
{
    std::string open;
    std::string close;
    for (int level = 0; level < levels; ++level) {
        open += "<t" + std::to_string(level) + ">";
        close = "</t" + std::to_string(level) + ">" + close;
    }
    return open + innermost + close;
}

TEST(FlattenerLimits, ThirtyTwoLevelsAreRead)
{
    for (const std::string& innermost : {std::string(), std::string("<leaf/>")}) {
        // The self-closing leaf takes up a level of its own, so 31 tags around it reach the same
        // 32 as 32 tags with nothing inside.
        const int levels = innermost.empty() ? 32 : 31;
        const FlattenResult result = flatten(nested(levels, innermost));
        ASSERT_FALSE(result.lines.empty());
        EXPECT_EQ(result.lines.back(), "</t0>");
    }
}

TEST(FlattenerLimits, ThirtyThirdLevelStopsTheReadingBeforeItsLine)
{
    for (const std::string& innermost : {std::string("<leaf/>"), std::string("<leaf>")}) {
        PlaylistTables state;
        MemoryTagLineView view;
        TagLines lines(view);
        Flattener flattener(state, lines);
        const std::string bytes = nested(32, innermost);
        try {
            flattener.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            FAIL() << "no error for " << innermost;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "The playlist nests tags deeper than 32 levels.");
        }
        // The 32 opening tags have their lines, the leaf has none: the limit is checked before the
        // line is stored. This holds for the self-closing leaf too, although it would not have
        // left the depth raised.
        EXPECT_EQ(lines.count(), 32u);
    }
}

TEST(FlattenerLimits, UnclosedTagsStopAtTheLimitInsteadOfGrowingWithTheirSquare)
{
    PlaylistTables state;
    MemoryTagLineView view;
    TagLines lines(view);
    Flattener flattener(state, lines);
    const std::string bytes(20000 * 3, 'x');
    std::string tags;
    for (int n = 0; n < 20000; ++n) {
        tags += "<a>";
    }
    EXPECT_THROW(flattener.feed(reinterpret_cast<const std::uint8_t*>(tags.data()), tags.size()),
                 Error);
    std::size_t held = 0;
    for (const std::string& line : lines.lines()) {
        held += line.size();
    }
    // The 32 lines kept have 3 characters each plus indentation of 0, 2, up to 62 spaces, which is
    // 96 + 992 = 1088 in total. Without the limit, 20000 such tags would need about 400 million
    // characters for indentation alone.
    EXPECT_LT(held, 2000u);
}

} // namespace
} // namespace korvald
