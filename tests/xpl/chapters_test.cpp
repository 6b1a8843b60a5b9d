/*
 * Tests the path from a playlist to a chapter file: time expressions become counts and then times,
 * the title naming an evo is picked from the flattened lines, its marks are cut to the span of one
 * or two clips, and the list is written as OGM text or Matroska XML. Results are compared with
 * golden files, with small titles built in memory and, where the tools are installed, with what
 * mkvextract returns after mkvmerge has read the file. Tests on in-memory titles mostly use the
 * nominal clock for round numbers, since the film clock stretches 60 fps times by 1001/1000.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/stream/catalogue.h"
#include "tests/support/temp_dir.h"
#include "xpl/chapters.h"
#include "xpl/flattener.h"
#include "xpl/playlist_tables.h"
#include "xpl/tag_lines.h"
#include "xpl/title_reader.h"

namespace korvald {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The macro has to be defined as a string by the build. File names are appended with a "/" in
// front, so the folder needs none at its end.
const std::string kData = KORVALD_XPL_TEST_DATA;

// A time expression at 60 or 50 fps, as a count and as milliseconds on both clocks.
struct TimeCase {
    const char* name;
    std::string text;
    // Counts per second. It scales the last field of the expression, and it decides whether the
    // two clocks differ at all.
    int rate;
    // Empty when the text is no valid time expression; the two millisecond fields are then
    // placeholders that are not compared.
    std::optional<std::int64_t> count;
    std::int64_t filmMs;
    std::int64_t nominalMs;
};

void PrintTo(const TimeCase& c, std::ostream* os)
{
    *os << c.name << " \"" << c.text << "\" at " << c.rate;
}

class TimeExpression : public testing::TestWithParam<TimeCase> {};

TEST_P(TimeExpression, ConvertsOnBothClocks)
{
    const TimeCase& c = GetParam();
    const auto count = timeCount(c.text, c.rate);
    // A fatal check, so that the conversions below run on the expected count and a wrong one is
    // reported once.
    ASSERT_EQ(count, c.count);
    if (count) {
        EXPECT_EQ(countToMs(*count, c.rate, ChapterClock::Film), c.filmMs);
        EXPECT_EQ(countToMs(*count, c.rate, ChapterClock::Nominal), c.nominalMs);
    }
}

constexpr auto kNone = std::nullopt;

// 00:05:24:57 at 60 fps is 324 * 60 + 57 = 19497 counts. The nominal clock gives 19497 * 1000 / 60
// = 324950 ms and the film clock 19497 * 1001 / 60 = 325274.95, rounded to 325275. At 50 fps both
// clocks agree: 75 counts are 1500 ms. An expression needs exactly four fields of one to three
// digits, but a field is not held to its usual maximum: 60 in the last one simply counts as a full
// second.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeExpression,
    testing::Values(TimeCase{"Zero", "00:00:00:00", 60, 0, 0, 0},
                    TimeCase{"OneField", "00:00:00:01", 60, 1, 17, 17}, // 16.683 / 16.667 ms
                    TimeCase{"OneSecond", "00:00:01:00", 60, 60, 1001, 1000},
                    TimeCase{"FourMinutes42", "00:04:42:00", 60, 16920, 282282, 282000},
                    TimeCase{"FieldsAboveFifty", "00:05:24:57", 60, 19497, 325275, 324950},
                    TimeCase{"OneHour", "01:00:00:00", 60, 216000, 3603600, 3600000},
                    TimeCase{"Field59", "00:00:00:59", 60, 59, 984, 983},
                    TimeCase{"Field60NotClamped", "00:00:00:60", 60, 60, 1001, 1000},
                    TimeCase{"FiftyFps", "00:00:01:25", 50, 75, 1500, 1500},
                    TimeCase{"OneDigitFields", "1:2:3:4", 60, (3600 + 120 + 3) * 60 + 4, 3726790,
                             3723067},
                    TimeCase{"ThreeDigitHours", "100:00:00:00", 60, 21600000, 360360000, 360000000},
                    TimeCase{"ThreeFields", "1:2:3", 60, kNone, 0, 0},
                    TimeCase{"FiveFields", "00:00:00:00:00", 60, kNone, 0, 0},
                    TimeCase{"FourDigitField", "0000:00:00:00", 60, kNone, 0, 0},
                    TimeCase{"EmptyField", "00::00:00", 60, kNone, 0, 0},
                    TimeCase{"Letter", "00:00:00:0a", 60, kNone, 0, 0},
                    TimeCase{"Sign", "-1:00:00:00", 60, kNone, 0, 0},
                    TimeCase{"TrailingSpace", "00:00:00:00 ", 60, kNone, 0, 0},
                    TimeCase{"Empty", "", 60, kNone, 0, 0}),
    [](const testing::TestParamInfo<TimeCase>& info) { return info.param.name; });

// A plain TEST may share the name with the parameterised suite, because the rows above are
// registered as Table/TimeExpression.
TEST(TimeExpression, NanosecondsRoundHalfUp)
{
    // 19497 * 1001 / 60 comes out even in nanoseconds, so this shows the precision that the
    // millisecond result 325275 has rounded away.
    EXPECT_EQ(countToNs(19497, 60, ChapterClock::Film), 325274950000);
    EXPECT_EQ(countToNs(19497, 60, ChapterClock::Nominal), 324950000000);
    EXPECT_EQ(countToNs(1, 60, ChapterClock::Film), 16683333); // 16683333.33
    EXPECT_EQ(countToNs(2, 60, ChapterClock::Film), 33366667); // 33366666.67
    EXPECT_EQ(countToNs(75, 50, ChapterClock::Film), 1500000000);
    EXPECT_EQ(countToNs(75, 50, ChapterClock::Nominal), 1500000000);
}

// The tag lines of a playlist file, as the Read XPL job has them before trimming.
class FlattenedPlaylist {
public:
    // `lines` is built on `view`, so `view` has to be declared before it: members are constructed
    // in the order of their declaration.
    explicit FlattenedPlaylist(const std::string& path) : lines(view)
    {
        const std::string bytes = test::readText(path);
        // The flattener works on the members and is finished once the whole file has been fed in
        // one piece; the lines stay behind in `lines`.
        Flattener flattener(state, lines);
        flattener.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }

    PlaylistTables state;
    MemoryTagLineView view;
    TagLines lines;
};

// The playlist holds the tags of a real two-part title, after a trailer title.
struct GoldenCase {
    const char* name;
    // The evo whose clip starts the span; `secondBase` names the one expected to follow it.
    std::string evoBase;
    std::string secondBase;
    // File name without its extension: the same case is compared with a .txt and an .xml file.
    std::string golden;
    std::size_t count;
};

void PrintTo(const GoldenCase& c, std::ostream* os)
{
    *os << c.name;
}

class GoldenChapters : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenChapters, MatchTheFilesByteForByte)
{
    const GoldenCase& c = GetParam();
    const FlattenedPlaylist playlist(kData + "/main_movie.xpl");
    // Has to skip the trailer title that comes first in the playlist, since the choice goes by the
    // evo named in the clips.
    const auto title = pickChapterTitle(playlist.lines, c.evoBase);
    ASSERT_TRUE(title);
    // Inside std::pair the string literals decay to const char*, which gives both elements one
    // type, as the braced list requires.
    for (const auto& [format, extension] :
         {std::pair{ChapterFormat::Ogm, ".txt"}, std::pair{ChapterFormat::Xml, ".xml"}}) {
        // Adds the extension to failure messages; without it they would not tell which of the two
        // formats differs.
        SCOPED_TRACE(extension);
        const ChapterFile file =
            chapterFile(*title, c.evoBase, c.secondBase, ChapterClock::Film, format);
        EXPECT_EQ(file.bytes, test::readText(kData + "/" + c.golden + extension));
        EXPECT_EQ(file.count, c.count);
        EXPECT_THAT(file.notes, IsEmpty());
        // The same from the untrimmed lines directly, as the chapters command has them.
        EXPECT_EQ(
            chapterFile(playlist.lines, c.evoBase, c.secondBase, ChapterClock::Film, format).bytes,
            file.bytes);
    }
}

// The joined file holds 5 + 5 = 10 chapters, so the counts also show that no mark is lost or
// doubled where the parts meet.
INSTANTIATE_TEST_SUITE_P(
    WorkedExample, GoldenChapters,
    testing::Values(GoldenCase{"BothParts", "FEATURE_1", "FEATURE_2", "feature_1_and_2.chapters",
                               10},
                    GoldenCase{"FirstPartAlone", "FEATURE_1", "", "feature_1.chapters", 5},
                    GoldenCase{"SecondPartAlone", "FEATURE_2", "", "feature_2.chapters", 5}),
    [](const testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

TEST(GoldenChapters, OgmFileStartsWithTheMarkAndEndsLinesWithCrLf)
{
    const FlattenedPlaylist playlist(kData + "/main_movie.xpl");
    const std::string bytes = chapterFile(playlist.lines, "FEATURE_1", "FEATURE_2",
                                          ChapterClock::Film, ChapterFormat::Ogm)
                                  .bytes;
    // 3 bytes of byte-order mark and 13 characters make the 16 compared. The literal is split
    // because C is a hexadecimal digit: written in one piece, "\xBFC" would be read as a single
    // escape too large for a char.
    EXPECT_EQ(bytes.substr(0, 16), "\xEF\xBB\xBF"
                                   "CHAPTER01=00:");
    // 12 is the length of the time text, so this looks at the two bytes right after the first
    // chapter's time.
    EXPECT_EQ(bytes.substr(bytes.find("00:00:00.000") + 12, 2), "\r\n");
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
}

TEST(PickChapterTitle, KeepsTheLinesTheTitleReaderKeepsAndTheTitleSetAbove)
{
    const FlattenedPlaylist playlist(kData + "/main_movie.xpl");
    const auto title = pickChapterTitle(playlist.lines, "FEATURE_2");
    ASSERT_TRUE(title);
    // The TitleSet line is kept apart, with its indentation, because it stands above the title and
    // trimming to the title would lose the time base and the language.
    EXPECT_EQ(title->titleSet,
              R"(  <TitleSet timeBase="60fps" tickBase="24fps" defaultLanguage="en">)");

    // trimToTitle changes the lines it is given, so the expected result is made on a copy of the
    // playlist's lines.
    MemoryTagLineView view;
    TagLines trimmed(view);
    for (const std::string& line : playlist.lines.lines()) {
        trimmed.append(line);
    }
    // Dereferencing is fine here because the title was already found for the same evo by the check
    // above.
    trimToTitle(trimmed, *findTitleAnchor(trimmed, "FEATURE_2"));
    EXPECT_EQ(title->lines, trimmed.lines());
    EXPECT_EQ(title->lines.front().substr(0, 30), "    <Title titleNumber=\"1\" tit");
    // The playlist itself is left as it was.
    EXPECT_EQ(playlist.lines.count(), playlist.view.lines.size());
}

TEST(PickChapterTitle, NoLineNamingTheEvoGivesNoTitleAndNoFile)
{
    const FlattenedPlaylist playlist(kData + "/main_movie.xpl");
    // FEATURE_3 is in no clip of this playlist. The lookup reports that as an empty optional, and
    // chapterFile turns it into a note with no bytes, so a caller can log the reason instead of
    // writing a file.
    EXPECT_EQ(pickChapterTitle(playlist.lines, "FEATURE_3"), std::nullopt);
    EXPECT_EQ(pickChapterTitle(playlist.lines, ""), std::nullopt);
    const ChapterFile file =
        chapterFile(playlist.lines, "FEATURE_3", "", ChapterClock::Film, ChapterFormat::Ogm);
    EXPECT_EQ(file.bytes, "");
    EXPECT_EQ(file.count, 0u);
    EXPECT_THAT(file.notes, ElementsAre("No title names FEATURE_3, no chapter file written"));
}

ChapterTitle titleOf(const std::string& titleSet, const std::vector<std::string>& chapterLines,
                     const std::vector<std::string>& clips)
{
    ChapterTitle title{titleSet, {R"(<Title titleNumber="1" displayName="Main">)"}};
    // The clips go in before the chapter marks, the reverse of the parameter order. The Title line
    // stays first and the closing tag last.
    title.lines.insert(title.lines.end(), clips.begin(), clips.end());
    title.lines.insert(title.lines.end(), chapterLines.begin(), chapterLines.end());
    title.lines.push_back("</Title>");
    return title;
}

// The small 50 fps playlist: an object time offset of 10 s, a chapter without a name and a name
// that XML must escape.
TEST(ChapterFiles, FiftyFpsClipWithObjectTimeOffset)
{
    // The clip starts at title time 0 but at 10 s of its own object, so each mark moves by 10 s: 0
    // becomes 00:00:10 and one minute becomes 00:01:10.
    const ChapterTitle title = titleOf(
        R"(<TitleSet timeBase="50fps" defaultLanguage="fr">)",
        {R"(<Chapter titleTimeBegin="00:00:00:00" />)",
         R"(<Chapter displayName="Q&A <live> "x"" titleTimeBegin="00:01:00:00" />)"},
        {R"(<PrimaryAudioVideoClip titleTimeBegin="00:00:00:00" titleTimeEnd="00:10:00:00" )"
         R"(clipTimeBegin="00:00:10:00" src="file:///dvddisc/HVDVD_TS/SHORT.MAP">)"});
    // XPLattr stops a value at its next double quote, so the name ends before "x".
    const ChapterFile ogm = chapterFile(title, "SHORT", "", ChapterClock::Film, ChapterFormat::Ogm);
    // The film clock changes nothing at 50 fps. The mark without a name gets one from its number,
    // and the space before the cut-off quote stays part of the second name.
    EXPECT_EQ(ogm.bytes, "\xEF\xBB\xBF"
                         "CHAPTER01=00:00:10.000\r\nCHAPTER01NAME=Chapter 01\r\n"
                         "CHAPTER02=00:01:10.000\r\nCHAPTER02NAME=Q&A <live> \r\n");
    EXPECT_EQ(ogm.count, 2u);
    EXPECT_THAT(ogm.notes, IsEmpty());

    const ChapterFile xml =
        chapterFile(title, "SHORT", "", ChapterClock::Nominal, ChapterFormat::Xml);
    // The XML form has bare line feeds, no byte-order mark and nine decimals, where OGM has CR LF,
    // the mark and three. The language "fr" of the title set is written in its three-letter form,
    // and a bare "&" that starts no reference is escaped like any other.
    EXPECT_EQ(xml.bytes, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<!DOCTYPE Chapters SYSTEM \"matroskachapters.dtd\">\n"
                         "<Chapters>\n"
                         "  <EditionEntry>\n"
                         "    <ChapterAtom>\n"
                         "      <ChapterTimeStart>00:00:10.000000000</ChapterTimeStart>\n"
                         "      <ChapterDisplay>\n"
                         "        <ChapterString>Chapter 01</ChapterString>\n"
                         "        <ChapterLanguage>fre</ChapterLanguage>\n"
                         "      </ChapterDisplay>\n"
                         "    </ChapterAtom>\n"
                         "    <ChapterAtom>\n"
                         "      <ChapterTimeStart>00:01:10.000000000</ChapterTimeStart>\n"
                         "      <ChapterDisplay>\n"
                         "        <ChapterString>Q&amp;A &lt;live&gt; </ChapterString>\n"
                         "        <ChapterLanguage>fre</ChapterLanguage>\n"
                         "      </ChapterDisplay>\n"
                         "    </ChapterAtom>\n"
                         "  </EditionEntry>\n"
                         "</Chapters>\n");
}

// Declared ahead of its definition because tests above that point already build clips with it.
std::string clipLine(const std::string& begin, const std::string& end, const std::string& src);
// Has no defaultLanguage, for the tests in which the language plays no part.
const std::string kSixtyFpsSet = R"(<TitleSet timeBase="60fps">)";

TEST(ChapterFiles, EntitiesInANameAreDecodedOnce)
{
    // "&amp;" came out as "&amp;" in OGM and "&amp;amp;" in XML: a value's references stand for
    // their characters, which XML then escapes once.
    const ChapterTitle title = titleOf(
        R"(<TitleSet timeBase="60fps">)",
        {R"(<Chapter displayName="Say &quot;hi&quot; &amp; caf&#233;" titleTimeBegin="00:00:00:00" />)"},
        {R"(<PrimaryAudioVideoClip titleTimeBegin="00:00:00:00" titleTimeEnd="00:10:00:00" )"
         R"(src="A.MAP">)"});
    const ChapterList list = chapterList(title, "A", "", ChapterClock::Film);
    ASSERT_EQ(list.chapters.size(), 1u);
    // The list holds the decoded name; escaping is left to the XML writer, so OGM gets the plain
    // characters.
    EXPECT_EQ(list.chapters[0].name, "Say \"hi\" & caf\xC3\xA9");
    // "und" stands for an undetermined language, used since the title set names none.
    EXPECT_EQ(list.language, "und");
    EXPECT_THAT(renderOgm(list), testing::HasSubstr("CHAPTER01NAME=Say \"hi\" & caf\xC3\xA9\r\n"));
    EXPECT_THAT(renderMatroskaXml(list),
                testing::HasSubstr("<ChapterString>Say &quot;hi&quot; &amp; caf\xC3\xA9"
                                   "</ChapterString>"));
}

// Marks listed 3.003 s, 1.001 s, 0 s, 2.002 s, with a name holding an entity and one in
// Latin-1.
ChapterTitle unorderedTitle()
{
    // The Latin-1 name is an ordinary literal, not a raw one like its neighbours, because a raw
    // string would keep \xE9 as four characters instead of one byte.
    return titleOf(
        R"(<TitleSet timeBase="60fps" defaultLanguage="en">)",
        {R"(<Chapter displayName="Third" titleTimeBegin="00:00:03:00"/>)",
         R"(<Chapter displayName="Rock &amp; Roll" titleTimeBegin="00:00:01:00"/>)",
         R"(<Chapter titleTimeBegin="00:00:00:00"/>)",
         "<Chapter displayName=\"Caf\xE9\" titleTimeBegin=\"00:00:02:00\"/>"},
        {R"(<PrimaryAudioVideoClip titleTimeBegin="00:00:00:00" titleTimeEnd="00:10:00:00" )"
         R"(src="A.MAP">)"});
}

// Puts time and name into one text per chapter, so a whole list can be compared in order and a
// mismatch is readable.
std::vector<std::string> msAndNames(const ChapterList& list)
{
    std::vector<std::string> got;
    for (const Chapter& chapter : list.chapters) {
        got.push_back(std::to_string(chapter.ms) + " " + chapter.name);
    }
    return got;
}

TEST(ChapterFiles, MarksOutOfOrderAreSortedByTimeAndNoted)
{
    const ChapterList list = chapterList(unorderedTitle(), "A", "", ChapterClock::Film);
    // The unnamed mark is third in the document but earliest in time, and it becomes "Chapter 01":
    // default names are numbered after sorting. At the film clock, one second of 60 counts is 1001
    // ms.
    EXPECT_THAT(msAndNames(list), ElementsAre("0 Chapter 01", "1001 Rock & Roll",
                                              "2002 Caf\xEF\xBF\xBD", "3003 Third"));
    EXPECT_THAT(list.notes,
                ElementsAre("The title's chapter marks are not in time order: sorted by time"));
}

TEST(ChapterFiles, MarksAtOneTimeKeepTheirDocumentOrder)
{
    const ChapterTitle title =
        titleOf(kSixtyFpsSet,
                {R"(<Chapter displayName="B" titleTimeBegin="00:00:01:00"/>)",
                 R"(<Chapter displayName="A2" titleTimeBegin="00:00:00:00"/>)",
                 R"(<Chapter displayName="B2" titleTimeBegin="00:00:01:00"/>)",
                 R"(<Chapter displayName="A" titleTimeBegin="00:00:00:00"/>)"},
                {R"(<PrimaryAudioVideoClip titleTimeBegin="00:00:00:00" )"
                 R"(titleTimeEnd="00:10:00:00" src="A.MAP">)"});
    // The sort has to be stable: A2 stands before A in the document and stays there, although
    // sorting by name would swap them.
    EXPECT_THAT(msAndNames(chapterList(title, "A", "", ChapterClock::Nominal)),
                ElementsAre("0 A2", "0 A", "1000 B", "1000 B2"));
}

TEST(ChapterFiles, MarksInOrderAreNotNoted)
{
    const ChapterTitle title =
        titleOf(kSixtyFpsSet,
                {R"(<Chapter displayName="A" titleTimeBegin="00:00:00:00"/>)",
                 R"(<Chapter displayName="A2" titleTimeBegin="00:00:00:00"/>)",
                 R"(<Chapter displayName="B" titleTimeBegin="00:00:01:00"/>)"},
                {R"(<PrimaryAudioVideoClip titleTimeBegin="00:00:00:00" )"
                 R"(titleTimeEnd="00:10:00:00" src="A.MAP">)"});
    // Two marks at the same time count as being in order, so the check for the note must not
    // demand rising times.
    EXPECT_THAT(chapterList(title, "A", "", ChapterClock::Nominal).notes, IsEmpty());
}

TEST(ChapterFiles, MarksBeforeTheSpanAreSortedToo)
{
    // The clip starts at 2 s: the chapter in progress is the latest mark before it (1 s), not
    // the last one in the document (0 s).
    const ChapterTitle title =
        titleOf(R"(<TitleSet timeBase="60fps">)",
                {R"(<Chapter displayName="One" titleTimeBegin="00:00:01:00"/>)",
                 R"(<Chapter displayName="Zero" titleTimeBegin="00:00:00:00"/>)"},
                {clipLine("00:00:02:00", "00:10:00:00", "A.MAP")});
    const ChapterList list = chapterList(title, "A", "", ChapterClock::Nominal);
    // Both marks lie before the clip, so neither is kept as such. The single entry is the one
    // inserted at the start of the span.
    ASSERT_EQ(list.chapters.size(), 1u);
    EXPECT_EQ(list.chapters[0].name, "One");
}

std::string clipLine(const std::string& begin, const std::string& end, const std::string& src)
{
    // Gives a clip without clipTimeBegin, so its chapters get no object time offset.
    return R"(<PrimaryAudioVideoClip titleTimeBegin=")" + begin + R"(" titleTimeEnd=")" + end +
           R"(" src=")" + src + R"(">)";
}

// Three clips of ten minutes without gaps, so the end of one is the start of the next and a mark
// at a border shows which clip it belongs to.
const std::vector<std::string> kThreeClips = {
    clipLine("00:00:00:00", "00:10:00:00", "file:///d/HVDVD_TS/PART_1.MAP"),
    clipLine("00:10:00:00", "00:20:00:00", "file:///d/HVDVD_TS/PART_2.MAP"),
    clipLine("00:20:00:00", "00:30:00:00", "file:///d/HVDVD_TS/PART_3.MAP"),
};

// The title set for the span table, at 60 fps so that one minute is 3600 counts.
const std::string kSixtyFps = R"(<TitleSet timeBase="60fps" defaultLanguage="ja">)";

// Which chapters a span keeps, what it inserts and what it notes. Times at the nominal clock, so
// the minutes stay round.
struct SpanCase {
    const char* name;
    std::string titleSet;
    std::vector<std::string> chapters;
    std::vector<std::string> clips;
    // The evo whose clip opens the span, compared with the file name in `src` without its folder
    // or extension.
    std::string evoBase;
    std::string secondBase;
    std::vector<std::string> ogmLines; // "time name" per chapter
    // Expected in exactly this order; an empty list also proves that nothing was reported.
    std::vector<std::string> notes;
};

void PrintTo(const SpanCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChapterSpan : public testing::TestWithParam<SpanCase> {};

TEST_P(ChapterSpan, KeepsInsertsAndNotes)
{
    const SpanCase& c = GetParam();
    // Stops at the list, before rendering, so the table checks the choice of chapters apart from
    // any file format.
    const ChapterList list = chapterList(titleOf(c.titleSet, c.chapters, c.clips), c.evoBase,
                                         c.secondBase, ChapterClock::Nominal);
    std::vector<std::string> got;
    for (const Chapter& chapter : list.chapters) {
        got.push_back(std::to_string(chapter.ms) + " " + chapter.name);
    }
    EXPECT_EQ(got, c.ogmLines);
    EXPECT_EQ(list.notes, c.notes);
}

// Marks fall on both clip borders and in the middle of each clip, so a span can start exactly on a
// mark.
const std::vector<std::string> kEveryFiveMinutes = {
    R"(<Chapter displayName="Start" titleTimeBegin="00:00:00:00"/>)",
    R"(<Chapter displayName="Five" titleTimeBegin="00:05:00:00"/>)",
    R"(<Chapter displayName="Ten" titleTimeBegin="00:10:00:00"/>)",
    R"(<Chapter displayName="Fifteen" titleTimeBegin="00:15:00:00"/>)",
    R"(<Chapter displayName="Twenty" titleTimeBegin="00:20:00:00"/>)",
    R"(<Chapter displayName="TwentyFive" titleTimeBegin="00:25:00:00"/>)",
};

// No mark at 0 and none on a clip border, which forces a chapter to be inserted at the start of
// each span. The second and third marks are without a usable name.
const std::vector<std::string> kLateChapters = {
    R"(<Chapter displayName="Seven" titleTimeBegin="00:07:00:00"/>)",
    R"(<Chapter titleTimeBegin="00:12:00:00"/>)",
    R"(<Chapter displayName="" titleTimeBegin="00:17:00:00"/>)",
};

// A span includes its start but not its end: the mark at ten minutes belongs to PART_2, and times
// restart at 0 there. With the late marks, PART_2 starts while "Seven" is running, so it opens
// with "0 Seven", and the mark at 12 minutes follows at 120000 ms. Default names count positions
// in the result, while notes count chapters in the document. A bad time in the first clip gives no
// chapters at all; a missing, different or unreadable second clip cuts the span back to the first.
INSTANTIATE_TEST_SUITE_P(
    Table, ChapterSpan,
    testing::Values(
        SpanCase{"FirstClip",
                 kSixtyFps,
                 kEveryFiveMinutes,
                 kThreeClips,
                 "PART_1",
                 "",
                 {"0 Start", "300000 Five"},
                 {}},
        SpanCase{"ContinuedOntoTheNextClip",
                 kSixtyFps,
                 kEveryFiveMinutes,
                 kThreeClips,
                 "PART_1",
                 "PART_2",
                 {"0 Start", "300000 Five", "600000 Ten", "900000 Fifteen"},
                 {}},
        SpanCase{"MiddleClipStartsOnAChapter",
                 kSixtyFps,
                 kEveryFiveMinutes,
                 kThreeClips,
                 "PART_2",
                 "PART_3",
                 {"0 Ten", "300000 Fifteen", "600000 Twenty", "900000 TwentyFive"},
                 {}},
        SpanCase{"NextClipIsAnotherEvo",
                 kSixtyFps,
                 kEveryFiveMinutes,
                 kThreeClips,
                 "PART_1",
                 "FEATURE_2",
                 {"0 Start", "300000 Five"},
                 {"Chapters for PART_1 only: the title's next clip is PART_2, not FEATURE_2"}},
        SpanCase{"NoClipAfterTheEvo",
                 kSixtyFps,
                 kEveryFiveMinutes,
                 kThreeClips,
                 "PART_3",
                 "PART_4",
                 {"0 Twenty", "300000 TwentyFive"},
                 {"Chapters for PART_3 only: the title has no clip after PART_3"}},
        SpanCase{"StartInsideAChapterTakesItsName",
                 kSixtyFps,
                 kLateChapters,
                 kThreeClips,
                 "PART_2",
                 "",
                 {"0 Seven", "120000 Chapter 02", "420000 Chapter 03"},
                 {}},
        SpanCase{"StartBeforeEveryChapterNamesByPosition",
                 kSixtyFps,
                 kLateChapters,
                 kThreeClips,
                 "PART_1",
                 "",
                 {"0 Chapter 01", "420000 Seven"},
                 {}},
        SpanCase{"InProgressChapterWithoutName",
                 kSixtyFps,
                 kLateChapters,
                 kThreeClips,
                 "PART_3",
                 "",
                 {"0 Chapter 01"},
                 {}},
        SpanCase{"BadChapterTimeIsSkipped",
                 kSixtyFps,
                 {R"(<Chapter displayName="A" titleTimeBegin="00:00:00:00"/>)",
                  R"(<Chapter displayName="B" titleTimeBegin="1:2:3"/>)",
                  R"(<Chapter displayName="C" titleTimeBegin="00:02:00:00"/>)",
                  R"(<Chapter displayName="D"/>)"},
                 kThreeClips,
                 "PART_1",
                 "",
                 {"0 A", "120000 C"},
                 {"Bad time \"1:2:3\" in chapter 2", "Bad time \"\" in chapter 4"}},
        SpanCase{"UnknownTimeBaseReadsAs60",
                 R"(<TitleSet timeBase="30fps">)",
                 kEveryFiveMinutes,
                 kThreeClips,
                 "PART_1",
                 "",
                 {"0 Start", "300000 Five"},
                 {"Unknown timeBase \"30fps\", assuming 60fps"}},
        SpanCase{"NoTitleSetReadsAs60",
                 "",
                 kEveryFiveMinutes,
                 kThreeClips,
                 "PART_1",
                 "",
                 {"0 Start", "300000 Five"},
                 {"Unknown timeBase \"\", assuming 60fps"}},
        SpanCase{"TitleWithoutChapters",
                 kSixtyFps,
                 {},
                 kThreeClips,
                 "PART_1",
                 "",
                 {},
                 {"No chapters in the title, no chapter file written"}},
        SpanCase{"ChapterListAloneIsNoChapter",
                 kSixtyFps,
                 {"<ChapterList>", "</ChapterList>"},
                 kThreeClips,
                 "PART_1",
                 "",
                 {},
                 {"No chapters in the title, no chapter file written"}},
        SpanCase{"NoClipOfTheEvo",
                 kSixtyFps,
                 kEveryFiveMinutes,
                 kThreeClips,
                 "FEATURE_1",
                 "",
                 {},
                 {"No clip of FEATURE_1 in the title, no chapter file written"}},
        SpanCase{"BadClipTime",
                 kSixtyFps,
                 kEveryFiveMinutes,
                 {clipLine("00:00:00", "00:10:00:00", "X.MAP")},
                 "X",
                 "",
                 {},
                 {"Bad time \"00:00:00\" in the clip of X, no chapter file written"}},
        SpanCase{"ClipWithoutEnd",
                 kSixtyFps,
                 kEveryFiveMinutes,
                 {R"(<PrimaryAudioVideoClip titleTimeBegin="00:00:00:00" src="X.MAP">)"},
                 "X",
                 "",
                 {},
                 {"Bad time \"\" in the clip of X, no chapter file written"}},
        SpanCase{"BadEndOfTheNextClip",
                 kSixtyFps,
                 kEveryFiveMinutes,
                 {kThreeClips[0], clipLine("00:10:00:00", "soon", "PART_2.MAP")},
                 "PART_1",
                 "PART_2",
                 {"0 Start", "300000 Five"},
                 {"Chapters for PART_1 only: bad time \"soon\" in the clip of PART_2"}}),
    [](const testing::TestParamInfo<SpanCase>& info) { return info.param.name; });

TEST(ChapterFiles, AHundredChaptersGetThreeDigitNumbers)
{
    std::vector<std::string> chapters;
    for (int i = 0; i < 100; ++i) {
        // Two digits for the seconds, from 00 to 99. Values above 59 are accepted as they are, so
        // the last mark at 99 s is expected as 00:01:39.
        chapters.push_back(R"(<Chapter titleTimeBegin="00:00:)" + std::to_string(i / 10) +
                           std::to_string(i % 10) + R"(:00"/>)");
    }
    const ChapterFile file = chapterFile(titleOf(kSixtyFps, chapters, kThreeClips), "PART_1", "",
                                         ChapterClock::Nominal, ChapterFormat::Ogm);
    EXPECT_EQ(file.count, 100u);
    // The key grows to three digits for the whole file once there are 100 chapters, but the
    // default name keeps its two-digit minimum: CHAPTER001NAME=Chapter 01.
    EXPECT_THAT(file.bytes, testing::StartsWith("\xEF\xBB\xBF"
                                                "CHAPTER001=00:00:00.000\r\n"
                                                "CHAPTER001NAME=Chapter 01\r\n"));
    EXPECT_THAT(file.bytes, testing::EndsWith("CHAPTER100=00:01:39.000\r\n"
                                              "CHAPTER100NAME=Chapter 100\r\n"));
}

TEST(ChapterFiles, NamesAndLogLine)
{
    // The ending is appended to the path as given, so a folder in front is kept.
    EXPECT_EQ(chapterFileName("/out/FEATURE_1", ChapterFormat::Ogm), "/out/FEATURE_1.chapters.txt");
    EXPECT_EQ(chapterFileName("FEATURE_1", ChapterFormat::Xml), "FEATURE_1.chapters.xml");
    // The line names the clock because the same title gives different times on each at 60 fps.
    EXPECT_EQ(chaptersWrittenLine(10, ChapterClock::Film, "FEATURE_1.chapters.txt"),
              "Chapters written: 10 at the film clock (FEATURE_1.chapters.txt)");
    EXPECT_EQ(chaptersWrittenLine(5, ChapterClock::Nominal, "FEATURE_2.chapters.xml"),
              "Chapters written: 5 at the nominal clock (FEATURE_2.chapters.xml)");
}

// mkvmerge accepts a chapter file only when its format is right; what mkvextract gives back
// must be what went in.
class MkvmergeRoundTrip : public testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("command -v mkvmerge >/dev/null 2>&1 && "
                        "command -v mkvextract >/dev/null 2>&1") != 0) {
            // Skipping here leaves SetUp at once and the test body does not run, so a machine
            // without the tools reports a skip, not a failure.
            GTEST_SKIP() << "mkvmerge is not installed";
        }
        clip = dir.file("clip.mkv");
        // mkvmerge needs some track to mux, so a two-second test picture is made. A fatal failure
        // in SetUp likewise keeps the test body from running.
        ASSERT_EQ(run("ffmpeg -v error -nostdin -f lavfi -i testsrc=d=2:r=24000/1001:s=160x120 "
                      "-c:v mpeg2video -y '" +
                      clip + "'"),
                  0);
        const FlattenedPlaylist playlist(kData + "/main_movie.xpl");
        const auto title = pickChapterTitle(playlist.lines, "FEATURE_1");
        ASSERT_TRUE(title);
        // Both forms come from the same title and clock; they go through the tools separately in
        // the tests below.
        ogm = chapterFile(*title, "FEATURE_1", "FEATURE_2", ChapterClock::Film, ChapterFormat::Ogm)
                  .bytes;
        xml = chapterFile(*title, "FEATURE_1", "FEATURE_2", ChapterClock::Film, ChapterFormat::Xml)
                  .bytes;
    }

    // The commands pass through the shell. Callers put paths in single quotes, so a path must not
    // contain one itself.
    static int run(const std::string& command) { return std::system(command.c_str()); }

    // Muxes the clip with `chapters` and extracts the chapters again in both forms.
    void roundTrip(const std::string& chapters, const std::string& name)
    {
        const std::string in = dir.write(name, chapters);
        const std::string mkv = dir.file("out.mkv");
        // mkvmerge exits with 1 for mere warnings, so demanding 0 also rejects a chapter file it
        // accepted with a complaint.
        ASSERT_EQ(run("mkvmerge -q -o '" + mkv + "' --chapters '" + in + "' '" + clip + "'"), 0);
        ASSERT_EQ(
            run("mkvextract -q '" + mkv + "' chapters --simple '" + dir.file("out.txt") + "'"), 0);
        ASSERT_EQ(run("mkvextract -q '" + mkv + "' chapters '" + dir.file("out.xml") + "'"), 0);
        // The output files and these two members are overwritten by the next call, so a test that
        // makes two round trips has to compare the first result before starting the second.
        simple = test::readText(dir.file("out.txt"));
        extractedXml = test::readText(dir.file("out.xml"));
    }

    // The lines of a text, without a byte-order mark and with any CR dropped.
    static std::vector<std::string> textLines(std::string text)
    {
        // Only a mark at the very start is removed; the same bytes later in the text would stay
        // and show up as a difference.
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
            text.erase(0, 3);
        }
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            // getline has already taken the line feed, so a CR LF ending leaves just the CR to
            // drop.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(line);
        }
        return lines;
    }

    // Start time and name of every chapter atom of a Matroska chapter XML.
    static std::vector<std::string> atoms(const std::string& text)
    {
        // "[\s\S]*?" is used because "." does not match line ends, and it is lazy so that a time
        // pairs with the nearest name after it; a greedy one would run on to the last name in the
        // file. Entities are not decoded, so a name is compared in its escaped form.
        static const std::regex atom("<ChapterTimeStart>([^<]*)</ChapterTimeStart>[\\s\\S]*?"
                                     "<ChapterString>([^<]*)</ChapterString>");
        std::vector<std::string> out;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), atom);
             it != std::sregex_iterator(); ++it) {
            out.push_back((*it)[1].str() + " " + (*it)[2].str());
        }
        return out;
    }

    // The fixture is created anew for each test, so each gets its own folder, which goes away with
    // it along with the clip and the muxed files.
    test::TempDir dir;
    std::string clip;
    std::string ogm;
    std::string xml;
    std::string simple;
    std::string extractedXml;
};

TEST_F(MkvmergeRoundTrip, OgmFileComesBackUnchanged)
{
    roundTrip(ogm, "FEATURE_1.chapters.txt");
    // Numbering, times and names must all survive; line ends and the byte-order mark are left out
    // of the comparison.
    EXPECT_EQ(textLines(simple), textLines(ogm));
}

// Sorted marks, decoded entities and a name that was not UTF-8 make a file mkvmerge reads.
TEST_F(MkvmergeRoundTrip, SortedAndCleanedNamesAreReadBack)
{
    const ChapterTitle title = unorderedTitle();
    const std::string cleanXml =
        chapterFile(title, "A", "", ChapterClock::Film, ChapterFormat::Xml).bytes;
    roundTrip(cleanXml, "A.chapters.xml");
    EXPECT_EQ(atoms(extractedXml), atoms(cleanXml));
    // Checks the generated file as well, since equality with the extracted one would not show a
    // wrong order or name that both share.
    EXPECT_THAT(atoms(cleanXml),
                ElementsAre("00:00:00.000000000 Chapter 01", "00:00:01.001000000 Rock &amp; Roll",
                            "00:00:02.002000000 Caf\xEF\xBF\xBD", "00:00:03.003000000 Third"));
    const std::string cleanOgm =
        chapterFile(title, "A", "", ChapterClock::Film, ChapterFormat::Ogm).bytes;
    // Replaces the results of the XML round trip, which have been compared by now.
    roundTrip(cleanOgm, "A.chapters.txt");
    EXPECT_EQ(textLines(simple), textLines(cleanOgm));
}

TEST_F(MkvmergeRoundTrip, XmlFileComesBackUnchanged)
{
    roundTrip(xml, "FEATURE_1.chapters.xml");
    // Only times and names are compared, because mkvextract writes further elements of its own,
    // such as UIDs, and the files cannot match byte for byte.
    EXPECT_EQ(atoms(extractedXml), atoms(xml));
    // Guards the comparison above: if the pattern matched nothing, two empty lists would be equal.
    EXPECT_EQ(atoms(xml).size(), 10u);
    EXPECT_THAT(extractedXml, testing::HasSubstr("<ChapterLanguage>eng</ChapterLanguage>"));
}

} // namespace
} // namespace korvald
