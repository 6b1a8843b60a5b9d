/*
 * Runs the reading of one title from a playlist's tag lines from start to end. The fixture fills
 * the harness's lines and calls its readTitle with a file base; the tests then look at what that
 * leaves behind: the trimmed lines, their mirror in the view, the tree, the listed entries and the
 * log. Three tables of cases cover the trimming, the labels of streams and the languages taken
 * from the track list. Codec tables have to be filled before the read, because the labels are made
 * during it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "jobs/selection.h"
#include "xpl/title_reader.h"
#include "xpl_test_host.h"

namespace korvald {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// GoogleTest builds a new fixture object for each test and each parameter, so codec names, log
// lines or a tree left in h by one case cannot reach the next. The parameterised fixtures below
// derive from it to share read() and h.
class TitleReaderTest : public testing::Test {
protected:
    // The lines go in first because readTitle searches what h.lines already holds. evoBase is
    // plain text to be found somewhere in a line, so a case that keeps the default needs a line
    // containing "FEATURE_1", or no title is found and nothing is listed.
    void read(const std::vector<std::string>& lines, const std::string& evoBase = "FEATURE_1")
    {
        test::setLines(h.lines, lines);
        h.readTitle(evoBase);
    }

    test::XplHarness h;
};

struct TrimCase {
    const char* name;
    std::vector<std::string> lines;
    std::string evoBase;
    // When no anchor is found this is the whole input, not an empty list: the lines are then left
    // as they were.
    std::vector<std::string> kept;
    std::vector<std::string> info; // children of "Info"; empty when no tree is built
    std::vector<std::string> audio;
};

// GoogleTest finds PrintTo through the argument's namespace, so it must stay beside TrimCase.
// Without it a failure would print the struct as raw bytes instead of the name of the case.
void PrintTo(const TrimCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrimTest : public TitleReaderTest, public testing::WithParamInterface<TrimCase> {};

TEST_P(TrimTest, KeepsTheTitle)
{
    const TrimCase& c = GetParam();
    read(c.lines, c.evoBase);
    EXPECT_EQ(h.lines.lines(), c.kept);
    // The view is a second copy of the lines, changed through TagLines. Comparing both with the
    // same list catches a trim that shortens one and forgets the other.
    EXPECT_EQ(h.view.lines, c.kept);
    // Info gets a name and a duration from each title line that was kept, so a title without its
    // own end line brings in the next title's name as well. With no title line among the kept ones
    // Info is empty, although the streams are still listed.
    EXPECT_EQ(h.children("Info"), c.info);
    EXPECT_EQ(h.children("Audio"), c.audio);
}

const std::vector<std::string> kTwoTitles = {
    R"(<TitleSet>)",
    R"(  <Title displayName="A" titleDuration="1">)",
    R"(    <Clip src="FEATURE_10.MAP">)",
    R"(    <Audio streamNumber="1" description="a"/>)",
    R"(  </Title>)",
    R"(  <Title displayName="B" titleDuration="2">)",
    R"(    <Clip src="FEATURE_1.MAP">)",
    R"(    <Audio streamNumber="2" description="b"/>)",
    R"(  </Title>)",
    R"(</TitleSet>)",
};

INSTANTIATE_TEST_SUITE_P(
    Edges, TrimTest,
    testing::Values(
#ifdef _WIN32
        // Windows compares file names without case: the first line holding the base wins.
        TrimCase{"AnchorComparedWithoutCase",
                 kTwoTitles,
                 "feature_1",
                 {kTwoTitles.begin() + 1, kTwoTitles.begin() + 5},
                 {"Name: A", "Duration: 1"},
                 {"Stream 0: a."}},
#else
        TrimCase{"AnchorComparedWithCase", kTwoTitles, "feature_1", kTwoTitles, {}, {}},
#endif
        TrimCase{"EmptyBaseFindsNoAnchor", kTwoTitles, "", kTwoTitles, {}, {}},
        TrimCase{"FirstLineHoldingTheBaseWinsEvenInALongerName",
                 kTwoTitles,
                 "FEATURE_1",
                 {kTwoTitles.begin() + 1, kTwoTitles.begin() + 5},
                 {"Name: A", "Duration: 1"},
                 {"Stream 0: a."}},
        TrimCase{"ExactBaseFindsItsOwnTitle",
                 kTwoTitles,
                 "FEATURE_1.MAP",
                 {kTwoTitles.begin() + 5, kTwoTitles.begin() + 9},
                 {"Name: B", "Duration: 2"},
                 {"Stream 1: b."}},
        TrimCase{"NoTitleLineAboveTheAnchorCutsNothingInFront",
                 {"<P>", R"(<Clip src="FEATURE_1">)", R"(<Audio streamNumber="1"/>)", "</Title>",
                  "<After/>"},
                 "FEATURE_1",
                 {"<P>", R"(<Clip src="FEATURE_1">)", R"(<Audio streamNumber="1"/>)", "</Title>"},
                 {},
                 {"Stream 0: ."}},
        TrimCase{"EndLineMayComeBeforeTheAnchor",
                 {"<P>", "</Title>", R"(<Clip src="FEATURE_1">)", R"(<Audio streamNumber="1"/>)"},
                 "FEATURE_1",
                 {"<P>", "</Title>"},
                 {},
                 {}},
        TrimCase{"NoEndLineCutsNothingAtTheEnd",
                 {"<P>", R"(<Title displayName="T">)", R"(<Clip src="FEATURE_1">)", "<After/>"},
                 "FEATURE_1",
                 {R"(<Title displayName="T">)", R"(<Clip src="FEATURE_1">)", "<After/>"},
                 {"Name: T", "Duration: "},
                 {}},
        TrimCase{"TitleWithoutItsOwnEndRunsToTheTitleSetEnd",
                 {"<TitleSet>", R"(<Title displayName="A">)", R"(<Clip src="FEATURE_1">)",
                  R"(<Audio streamNumber="1" description="a"/>)", R"(<Title displayName="B">)",
                  R"(<Audio streamNumber="1" description="again"/>)",
                  R"(<Audio streamNumber="2" description="b"/>)", "</TitleSet>", "<Rest/>"},
                 "FEATURE_1",
                 {R"(<Title displayName="A">)", R"(<Clip src="FEATURE_1">)",
                  R"(<Audio streamNumber="1" description="a"/>)", R"(<Title displayName="B">)",
                  R"(<Audio streamNumber="1" description="again"/>)",
                  R"(<Audio streamNumber="2" description="b"/>)", "</TitleSet>"},
                 {"Name: A", "Duration: ", "Name: B", "Duration: "},
                 {"Stream 0: a.", "Stream 1: b."}},
        // The search for the title line starts above the anchor, so a title that names the
        // file in its own tag line is passed over for the one before it.
        TrimCase{"AnchorOnTheTitleLineLooksAboveIt",
                 {R"(<Title displayName="Trailer">)", "</Title>",
                  R"(<Title displayName="FEATURE_1">)", "</Title>"},
                 "FEATURE_1",
                 {R"(<Title displayName="Trailer">)", "</Title>"},
                 {"Name: Trailer", "Duration: "},
                 {}},
        TrimCase{"AnchorOnLineZero",
                 {R"(<Title src="FEATURE_1" displayName="T">)", "</Title>", "<Rest/>"},
                 "FEATURE_1",
                 {R"(<Title src="FEATURE_1" displayName="T">)", "</Title>"},
                 {"Name: T", "Duration: "},
                 {}},
        TrimCase{"LowerCaseTitleCountsTitleSetDoesNot",
                 {"<Junk/>", R"(<title displayName="t">)", R"(<TitleSet id="1">)",
                  R"(<Clip src="FEATURE_1">)", "</title>", "<After/>"},
                 "FEATURE_1",
                 {R"(<title displayName="t">)", R"(<TitleSet id="1">)", R"(<Clip src="FEATURE_1">)",
                  "</title>"},
                 {"Name: t", "Duration: "},
                 {}},
        TrimCase{"TitleLineNeedsItsSpace",
                 {"<Junk/>", "<Title>", R"(<Clip src="FEATURE_1">)", "</Title>"},
                 "FEATURE_1",
                 {"<Junk/>", "<Title>", R"(<Clip src="FEATURE_1">)", "</Title>"},
                 {},
                 {}}),
    [](const testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

// The tree of an earlier title must not stay on the XPL page as if it belonged to this EVO.
TEST_F(TitleReaderTest, NoAnchorClearsTheTreeAndListsNothing)
{
    // A root planted by hand stands in for the tree of an earlier read, so the empty render below
    // proves that it was cleared and not merely that nothing was added.
    h.tree.addRoot("Earlier");
    read(kTwoTitles, "FEATURE_2");
    EXPECT_THAT(h.tree.render(), IsEmpty());
    // valid and titleFound answer different questions: a read that meets no anchor still leaves a
    // valid record, but one with no title and no enabled entries. Code that needs a title has to
    // look at titleFound as well.
    EXPECT_TRUE(h.listed.valid);
    EXPECT_FALSE(h.listed.titleFound);
    EXPECT_THAT(h.enabledEntries(), IsEmpty());
}

// Labels, descriptions and the title's name are the text the playlist stands for, decoded once
// ("&amp;amp;" is the text "&amp;"); they used to keep the entities as written.
TEST_F(TitleReaderTest, EntitiesAreDecodedOnceInLabelsDescriptionsAndTheTitlesName)
{
    h.tables.AudioCodecs[1] = "LPCM";
    h.tables.SubCodecs[1] = "RLC";
    read({R"(<Title displayName="Director&apos;s &quot;Cut&quot;" titleDuration="1">)",
          R"(<Clip src="FEATURE_1.MAP">)",
          R"(<Audio track="1" streamNumber="1" mediaAttr="1" description="Fran&#231;ais PCM"/>)",
          R"(<Subtitle track="1" streamNumber="1" mediaAttr="1" description="AT&amp;amp;T"/>)",
          "</Clip>", "</Title>"});
    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, "\xA7ais" would read the "a" as part of the number. The two bytes are the UTF-8
    // form of character 231, which the playlist line writes as an entity.
    const std::string francais = "Fran\xC3\xA7" "ais PCM";
    EXPECT_EQ(h.listed.titleName, "Director's \"Cut\"");
    EXPECT_EQ(h.listed.entries[audioEntry(0)].description, francais);
    // Audio and subtitle labels are built in opposite orders. Audio puts the codec first, then the
    // stream and the description; a subtitle starts with the stream and ends in the codec, as in
    // "Stream 0: AT&amp;T.RLC".
    EXPECT_EQ(h.listed.entries[audioEntry(0)].label, "LPCM.stream.0." + francais);
    EXPECT_EQ(h.listed.entries[subEntry(0)].description, "AT&amp;T");
    EXPECT_EQ(h.listed.entries[subEntry(0)].label, "Stream 0: AT&amp;T.RLC");
    EXPECT_THAT(h.children("Info"), testing::Contains("Name: Director's \"Cut\""));
}

TEST_F(TitleReaderTest, TrimMirrorsToAViewThatDeletesOneLineAtATime)
{
    // A view without a run delete of its own gets one deleteLine per line.
    class OneAtATime : public TagLineView {
    public:
        void clear() override { lines.clear(); }
        void hide() override {}
        void show() override {}
        void append(const std::string& line) override { lines.push_back(line); }
        // Each erase moves the later lines down by one, so an index is only right for the moment
        // of its call. If a run were passed on with indices that ignore this shift, the wrong
        // lines would go and the comparison with lines.lines() would fail.
        void deleteLine(std::size_t index) override
        {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index));
        }
        std::vector<std::string> lines;
    } view;
    TagLines lines(view);
    test::setLines(lines, kTwoTitles);
    trimToTitle(lines, 6);
    EXPECT_EQ(view.lines, lines.lines());
    EXPECT_EQ(lines.count(), 4u);
}

// The same streams are checked in three forms: as children in the tree, as lines in the log and as
// enabled entries. They can differ: audio stream 9 appears in the tree and the log as stream 8,
// counted from zero, but has no entry to enable.
struct StreamCase {
    const char* name;
    std::vector<std::string> streams; // lines inside the title
    std::vector<std::string> video;
    std::vector<std::string> audio;
    std::vector<std::string> subtitle;
    std::vector<std::string> log;
    // Each text is the entry's id, a colon and its label. Both video tracks share the one entry
    // video0, so the later track's label replaces the earlier one, while the tree and the log keep
    // both.
    std::vector<std::string> enabled;
};

void PrintTo(const StreamCase& c, std::ostream* os)
{
    *os << c.name;
}

// These titles have no track list: their languages are "und", which the log says once.
const char* const kNoList = "The title: no TrackNavigationList; its tracks' language is und";

// Builds descriptions of a known byte length. Repeating a two-byte character 150 times gives 300
// bytes, and the expected 126 repeats are the 252 bytes named in the log note, so the cut falls
// between two characters and never inside one.
std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

class StreamLineTest : public TitleReaderTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(StreamLineTest, ListsAndLabels)
{
    // The index is the mediaAttr value as the playlist writes it, counted from one, unlike stream
    // numbers, which are shown counted from zero. Slots not set here give an empty codec, and the
    // label then keeps its dot with nothing beside it.
    h.tables.VideoCodecs[1] = "VC-1";
    h.tables.VideoCodecs[2] = "H.264";
    h.tables.AudioCodecs[1] = "DD+";
    h.tables.AudioCodecs[2] = "LPCM";
    h.tables.SubCodecs[1] = "RLC";
    // The clip line supplies the "FEATURE_1" that read() looks for, so a case lists only its
    // stream lines. The title has no titleNumber, which is why the note about its missing track
    // list says "The title" and not a number.
    std::vector<std::string> lines = {R"(<Title displayName="T" titleDuration="1">)",
                                      R"(<Clip src="FEATURE_1.MAP">)"};
    lines.insert(lines.end(), GetParam().streams.begin(), GetParam().streams.end());
    lines.push_back("</Title>");

    read(lines);

    EXPECT_EQ(h.children("Video"), GetParam().video);
    EXPECT_EQ(h.children("Audio"), GetParam().audio);
    EXPECT_EQ(h.children("Subtitle"), GetParam().subtitle);
    // The log is compared whole and in order. Streams are logged as their lines come, audio and
    // subtitle mixed, and the note about the missing track list follows once at the end. It
    // appears only where an audio or subtitle stream was listed, so the case with nothing but
    // video has none.
    EXPECT_EQ(h.reporter.lines, GetParam().log);
    EXPECT_EQ(h.enabledEntries(), GetParam().enabled);
}

// Numbers are checked at full width before use: 4294967297 is 2 to the power 32 plus 1, and cut to
// 32 bits it would pass as a valid 1. A stream number out of range drops the stream, whereas a bad
// mediaAttr only empties its codec. A sign and leading zeros are accepted, so "+0002" picks codec
// 2. A repeated stream number is dropped and the first one stands, so "French" never reaches the
// tree.
INSTANTIATE_TEST_SUITE_P(
    Lines, StreamLineTest,
    testing::Values(
        StreamCase{"TwoVideoTracksTheLaterLabels",
                   {R"(<Video track="1" mediaAttr="1"/>)", R"(<Video track="2" mediaAttr="2"/>)"},
                   {"Stream 0: VC-1", "Stream 1: H.264"},
                   {},
                   {},
                   {"Stream 0: VC-1", "Stream 1: H.264"},
                   {"video0: H.264.stream.0"}},
        StreamCase{"RepeatedNumberIsSkippedBeforeItsMediaAttrIsRead",
                   {R"(<Audio streamNumber="1" mediaAttr="1" description="English"/>)",
                    R"(<Audio streamNumber="1" mediaAttr="bad" description="French"/>)"},
                   {},
                   {"Stream 0: English.DD+"},
                   {},
                   {"DD+.stream.0.English", kNoList},
                   {"audio00: DD+.stream.0.English"}},
        StreamCase{"AudioStreamNineHasNoEntry",
                   {R"(<Audio streamNumber="9" mediaAttr="2" description="Eng"/>)"},
                   {},
                   {"Stream 8: Eng.LPCM"},
                   {},
                   {"LPCM.stream.8.Eng"},
                   {}},
        StreamCase{"StreamsEightAndSixteen",
                   {R"(<Subtitle streamNumber="8" mediaAttr="1" description="x"/>)",
                    R"(<Subtitle streamNumber="16" mediaAttr="1" description="y"/>)",
                    R"(<Audio streamNumber="16" mediaAttr="1" description="z"/>)"},
                   {},
                   {"Stream 15: z.DD+"},
                   {"Stream 7: x.RLC", "Stream 15: y.RLC"},
                   {"Stream 7: x.RLC", "Stream 15: y.RLC", "DD+.stream.15.z", kNoList},
                   {"sub07: Stream 7: x.RLC"}},
        // A description over the 255 characters looked at was lost whole, without a word.
        StreamCase{"LongDescriptionKeepsItsFirstBytesWithANote",
                   {"<Audio streamNumber=\"1\" mediaAttr=\"1\" description=\"" +
                    repeated("\xC3\xA9", 150) + "\"/>"},
                   {},
                   {"Stream 0: " + repeated("\xC3\xA9", 126) + ".DD+"},
                   {},
                   {"Audio stream 0: the description is too long; its first 252 bytes are kept",
                    "DD+.stream.0." + repeated("\xC3\xA9", 126), kNoList},
                   {"audio00: DD+.stream.0." + repeated("\xC3\xA9", 126)}},
        StreamCase{"AudioWithoutDescriptionEndsInTheDot",
                   {R"(<Audio streamNumber="1" mediaAttr="1"/>)"},
                   {},
                   {"Stream 0: .DD+"},
                   {},
                   {"DD+.stream.0.", kNoList},
                   {"audio00: DD+.stream.0."}},
        StreamCase{"AbsentNumbersAreSkipped",
                   {R"(<Video mediaAttr="1"/>)", R"(<Audio mediaAttr="1" description="a"/>)",
                    R"(<Subtitle description="s" mediaAttr="1"/>)",
                    R"(<Audio streamNumber="" mediaAttr="1"/>)"},
                   {},
                   {},
                   {},
                   {},
                   {}},
        StreamCase{
            "AbsentMediaAttrGivesAnEmptyCodec",
            {R"(<Video track="1"/>)", R"(<Audio streamNumber="1" description="English"/>)",
             R"(<Subtitle streamNumber="1" description="English"/>)"},
            {"Stream 0: "},
            {"Stream 0: English."},
            {"Stream 0: English."},
            {"Stream 0: ", ".stream.0.English", "Stream 0: English.", kNoList},
            {"video0: .stream.0", "audio00: .stream.0.English", "sub00: Stream 0: English."}},
        StreamCase{"NumbersOutsideOneToSixteenAreSkipped",
                   {R"(<Video track="0" mediaAttr="1"/>)", R"(<Video track="17" mediaAttr="1"/>)",
                    R"(<Audio streamNumber="-1" mediaAttr="1"/>)",
                    R"(<Audio streamNumber="99999999999" mediaAttr="1"/>)",
                    R"(<Subtitle streamNumber="4294967297" mediaAttr="1"/>)"},
                   {},
                   {},
                   {},
                   {},
                   {}},
        StreamCase{"MediaAttrOutsideOneToEightGivesAnEmptyCodec",
                   {R"(<Audio streamNumber="1" mediaAttr="0" description="a"/>)",
                    R"(<Audio streamNumber="2" mediaAttr="9" description="b"/>)",
                    R"(<Audio streamNumber="3" mediaAttr="4294967297" description="c"/>)",
                    R"(<Audio streamNumber="4" mediaAttr="+0002" description="d"/>)"},
                   {},
                   {"Stream 0: a.", "Stream 1: b.", "Stream 2: c.", "Stream 3: d.LPCM"},
                   {},
                   {".stream.0.a", ".stream.1.b", ".stream.2.c", "LPCM.stream.3.d", kNoList},
                   {"audio00: .stream.0.a", "audio01: .stream.1.b", "audio02: .stream.2.c",
                    "audio03: LPCM.stream.3.d"}},
        StreamCase{"OneLineActsTwice",
                   {R"(<Audio streamNumber="2" mediaAttr="1" description="x <Subtitle y"/>)"},
                   {},
                   {"Stream 1: x <Subtitle y.DD+"},
                   {"Stream 1: x <Subtitle y.RLC"},
                   {"DD+.stream.1.x <Subtitle y", "Stream 1: x <Subtitle y.RLC", kNoList},
                   {"audio01: DD+.stream.1.x <Subtitle y", "sub01: Stream 1: x <Subtitle y.RLC"}},
        StreamCase{"ElementNamesNeedTheirSpace",
                   {"<VideoAttributeItem/>", R"(<AudioTrack streamNumber="1"/>)", "<ChapterList>"},
                   {},
                   {},
                   {},
                   {},
                   {}},
        StreamCase{"LowerCaseElementNamesCount",
                   {R"(<audio streamNumber="1" mediaAttr="1" description="e"/>)"},
                   {},
                   {"Stream 0: e.DD+"},
                   {},
                   {"DD+.stream.0.e", kNoList},
                   {"audio00: DD+.stream.0.e"}}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// --- the title's track list: languages, forced, descriptions ---

// What the reader keeps of one entry the title lists.
struct ListedTrack {
    std::string id; // "audio00", "sub02"
    // This is the langcode as written, even when it is not understood: "engl:1" stays "engl:1",
    // and a track that the list does not name has an empty string. The word "und" appears only in
    // the log.
    std::string language;
    // The track attribute, which links a stream to the track list. It is separate from the id,
    // which comes from streamNumber: track 1 with streamNumber 2 is audio01.
    int track = 0;
    // True when the title's first clip plays the stream. One that returns in the second clip stays
    // true, and one that only the second clip plays is false.
    bool firstClip = false;
    bool forced = false;
    std::string description;

    // The defaulted comparison takes in every member, so a field added to the struct is checked by
    // all the cases at once. ElementsAreArray needs it to compare whole entries.
    bool operator==(const ListedTrack&) const = default;
};

void PrintTo(const ListedTrack& t, std::ostream* os)
{
    *os << t.id << " lang \"" << t.language << "\" track " << t.track
        << (t.firstClip ? " first clip" : "") << (t.forced ? " forced" : "") << " \""
        << t.description << '"';
}

struct NavigationCase {
    const char* name;
    std::vector<std::string> lines; // inside the title, after its clips
    std::vector<ListedTrack> listed;
    std::vector<std::string> notes; // the log's lines about languages
};

void PrintTo(const NavigationCase& c, std::ostream* os)
{
    *os << c.name;
}

class NavigationTest : public TitleReaderTest,
                       public testing::WithParamInterface<NavigationCase> {};

TEST_P(NavigationTest, GivesEachStreamItsTracksLanguage)
{
    h.tables.AudioCodecs[1] = "DD+";
    h.tables.SubCodecs[1] = "8bitRLC";
    // The titleNumber here gives the log lines their "Title 1" prefix, by which the test picks
    // them out. No clip is added, so each case has to bring one that names FEATURE_1.
    std::vector<std::string> lines = {
        R"(<Title titleNumber="1" id="Feature" displayName="Harbour Lights" titleDuration="01:32:09:37">)"};
    lines.insert(lines.end(), GetParam().lines.begin(), GetParam().lines.end());
    lines.push_back("</Title>");

    read(lines);

    std::vector<ListedTrack> listed;
    for (int entry = 0; entry < kEntryCount; ++entry) {
        const EntryRecord::Entry& e = h.listed.entries[entry];
        // Video entries come before kFirstAudioEntry and are left out, since they have no language
        // to check. Walking the entries in index order puts audio before subtitles and sorts each
        // by stream number, so the expected lists follow that order and not the order of the
        // playlist lines.
        if (e.on && entry >= kFirstAudioEntry) {
            listed.push_back({test::testEntryId(entry), e.language, e.track, e.firstClip, e.forced,
                              e.description});
        }
    }
    EXPECT_THAT(listed, ElementsAreArray(GetParam().listed));
    std::vector<std::string> notes;
    for (const std::string& line : h.reporter.lines) {
        // rfind with position 0 can match only at the start of the line, so it serves as a prefix
        // test. It drops the label lines that the log also holds.
        if (line.rfind("Title 1", 0) == 0) {
            notes.push_back(line);
        }
    }
    EXPECT_THAT(notes, ElementsAreArray(GetParam().notes));
}

// This clip holds the base that read() looks for, so it anchors the title in each case. The one
// below names FEATURE_2 and is the later clip, whose streams count as firstClip only if this one
// plays them too.
const char* const kClipA1 =
    R"(<PrimaryAudioVideoClip src="file:///dvddisc/HVDVD_TS/FEATURE_1.MAP" titleTimeBegin="00:00:00:00" titleTimeEnd="00:51:17:42" dataSource="Disc">)";
const char* const kClipA2 =
    R"(<PrimaryAudioVideoClip src="file:///dvddisc/HVDVD_TS/FEATURE_2.MAP" titleTimeBegin="00:51:17:42" titleTimeEnd="01:32:09:37" dataSource="Disc" seamless="true">)";

// In GermanDisc, track 2 has streamNumber 1, so it lands in audio00 but takes "en:01" from the
// list's track 2. Its clip line has no description, so the list's text is used, with its entity
// decoded. The list's subtitle track 1 has no stream in either clip and therefore gives no entry.
// Without a list the clip's own langcode is kept, and the note is logged once even though one of
// the two tracks has a language.
INSTANTIATE_TEST_SUITE_P(
    Lists, NavigationTest,
    testing::Values(
        // Both clips play the same streams; only the track list gives languages.
        NavigationCase{
            "EnglishDisc",
            {kClipA1, R"(<Video track="1" mediaAttr="1"/>)",
             R"(<Audio track="1" streamNumber="1" mediaAttr="1" description="English 5.1"/>)",
             R"(<Audio track="2" streamNumber="2" mediaAttr="1" description="Fran&#231;ais 5.1"/>)",
             R"(<Audio track="3" streamNumber="3" mediaAttr="1" description="Commentary"/>)",
             R"(<Subtitle track="1" streamNumber="1" mediaAttr="1" description="English"/>)",
             R"(<Subtitle track="2" streamNumber="2" mediaAttr="1" description="Français forcé"/>)",
             "</PrimaryAudioVideoClip>", kClipA2,
             R"(<Audio track="1" streamNumber="1" mediaAttr="1" description="English 5.1"/>)",
             "</PrimaryAudioVideoClip>", "<TrackNavigationList>", R"(<VideoTrack track="1"/>)",
             R"(<AudioTrack track="1" langcode="en:01"/>)",
             R"(<AudioTrack track="2" langcode="fr:01"/>)",
             R"(<AudioTrack track="3" langcode="en:03"/>)",
             R"(<SubtitleTrack track="1" langcode="en:01"/>)",
             R"(<SubtitleTrack track="2" langcode="fr:09"/>)", "</TrackNavigationList>"},
            {{"audio00", "en:01", 1, true, false, "English 5.1"},
             {"audio01", "fr:01", 2, true, false, "Fran\xC3\xA7" "ais 5.1"},
             {"audio02", "en:03", 3, true, false, "Commentary"},
             {"sub00", "en:01", 1, true, false, "English"},
             {"sub01", "fr:09", 2, true, false, "Français forcé"}},
            {}},
        // Track numbers unlike stream numbers, forced="true", a stream only the second clip
        // plays, a description only the list gives.
        NavigationCase{
            "GermanDisc",
            {kClipA1, R"(<Audio track="1" streamNumber="2" mediaAttr="1" description="Deutsch"/>)",
             R"(<Audio track="2" streamNumber="1" mediaAttr="1"/>)",
             R"x(<Subtitle track="2" streamNumber="3" mediaAttr="1" description="Deutsch (erzwungen)"/>)x",
             "</PrimaryAudioVideoClip>", kClipA2,
             R"(<Audio track="3" streamNumber="4" mediaAttr="1" description="Audiokommentar"/>)",
             "</PrimaryAudioVideoClip>", "<TrackNavigationList>",
             R"(<AudioTrack track="1" langcode="de:01"/>)",
             R"(<AudioTrack track="2" langcode="en:01" description="English &amp; more"/>)",
             R"(<AudioTrack track="3" langcode="de:03"/>)",
             R"(<SubtitleTrack track="1" langcode="de:01"/>)",
             R"(<SubtitleTrack track="2" langcode="de:01" forced="true"/>)",
             "</TrackNavigationList>"},
            {{"audio00", "en:01", 2, true, false, "English & more"},
             {"audio01", "de:01", 1, true, false, "Deutsch"},
             {"audio03", "de:03", 3, false, false, "Audiokommentar"},
             {"sub02", "de:01", 2, true, true, "Deutsch (erzwungen)"}},
            {}},
        NavigationCase{"WhatComesOutUndIsLogged",
                       {kClipA1, R"(<Audio track="1" streamNumber="1" mediaAttr="1"/>)",
                        R"(<Audio track="2" streamNumber="2" mediaAttr="1"/>)",
                        R"(<Audio track="3" streamNumber="3" mediaAttr="1"/>)",
                        R"(<Subtitle track="1" streamNumber="1" mediaAttr="1"/>)",
                        R"(<Subtitle track="2" streamNumber="2" mediaAttr="1"/>)",
                        "</PrimaryAudioVideoClip>", "<TrackNavigationList>",
                        R"(<AudioTrack track="1" langcode="en:01"/>)",
                        R"(<AudioTrack track="2" langcode="*:00"/>)",
                        R"(<AudioTrack track="3" langcode="engl:1"/>)",
                        R"(<SubtitleTrack track="1" langcode="xx:01"/>)", "</TrackNavigationList>"},
                       {{"audio00", "en:01", 1, true, false, ""},
                        {"audio01", "*:00", 2, true, false, ""},
                        {"audio02", "engl:1", 3, true, false, ""},
                        {"sub00", "xx:01", 1, true, false, ""},
                        {"sub01", "", 2, true, false, ""}},
                       {"Title 1, audio track 2: language not specified; und",
                        "Title 1, audio track 3: language \"engl:1\" not understood; und",
                        "Title 1, subtitle track 1: language \"xx:01\" not understood; und",
                        "Title 1, subtitle track 2: not in the TrackNavigationList; und"}},
        // Hand-made playlists put langcode on the clip's line; the track list wins over it.
        NavigationCase{
            "WithoutAListTheClipsLangcode",
            {kClipA1, R"(<Audio track="1" streamNumber="1" mediaAttr="1" langcode="de:00"/>)",
             R"(<Audio track="2" streamNumber="2" mediaAttr="1"/>)", "</PrimaryAudioVideoClip>"},
            {{"audio00", "de:00", 1, true, false, ""}, {"audio01", "", 2, true, false, ""}},
            {"Title 1: no TrackNavigationList; its tracks' language is und"}},
        NavigationCase{"TheListWinsOverTheClipsLangcode",
                       {kClipA1,
                        R"(<Audio track="1" streamNumber="1" mediaAttr="1" langcode="de:00"/>)",
                        "</PrimaryAudioVideoClip>", "<TrackNavigationList>",
                        R"(<AudioTrack track="1" langcode="ja:01"/>)", "</TrackNavigationList>"},
                       {{"audio00", "ja:01", 1, true, false, ""}},
                       {}}),
    [](const testing::TestParamInfo<NavigationCase>& info) {
        return std::string(info.param.name);
    });

// The Video and Subtitle roots are printed although the title has neither, so a reader of the tree
// can count on their place. No codec table is filled here, which is why the audio line ends in its
// dot.
TEST_F(TitleReaderTest, TreePrintsRootsThenIndentedChildren)
{
    read({R"(<Title displayName="Main" titleDuration="01:30:00:00">)",
          R"(<Clip src="FEATURE_1.MAP">)",
          R"(<Audio streamNumber="1" mediaAttr="1" description="English"/>)",
          R"(<Chapter titleTimeBegin="00:00:00:00" displayName="Opening"/>)", "</Title>"});
    EXPECT_THAT(h.tree.render(), ElementsAre("Info", "  Name: Main", "  Duration: 01:30:00:00",
                                             "Video", "Audio", "  Stream 0: English.", "Subtitle",
                                             "Chapter", "  00:00:00:00: Opening"));
}

} // namespace
} // namespace korvald
