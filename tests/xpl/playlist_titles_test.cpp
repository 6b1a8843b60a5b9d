/*
 * Checks how a playlist is read into a list of titles and how its lines are cut down to a single
 * title. clipEvoPath gets single src strings from a table, while the other two tests share kLines,
 * a small playlist with a short title, one with angles and one with an unreadable duration.
 * playlistTitles gets those lines directly, whereas keepOnlyTitle edits a TagLines filled from
 * them, so its result is checked against indices into kLines.
 */
#include "xpl/playlist_titles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/io/errors.h"
#include "xpl/playlist_tables.h"
#include "xpl/tag_lines.h"

namespace korvald {
namespace {

using testing::ElementsAre;

struct EvoPathCase {
    const char* src;
    const char* path; // nullptr: none
};

// The disc prefix and the .MAP ending match in either case, and only that ending is replaced:
// "feature_1.map" keeps its lower-case stem and gains ".EVO".
TEST(ClipEvoPath, TakesTheEvoBesideTheTimeMapOfTheDisc)
{
    const EvoPathCase cases[] = {
        {"file:///dvddisc/HVDVD_TS/FEATURE_1.MAP", "/HVDVD_TS/FEATURE_1.EVO"},
        {"FILE:///DVDDISC/HVDVD_TS/feature_1.map", "/HVDVD_TS/feature_1.EVO"},
        {"file:///dvddisc/HVDVD_TS/A.B.MAP", "/HVDVD_TS/A.B.EVO"},
        // Not on the disc, not a time map, or climbing out of it.
        {"file:///required/HVDVD_TS/FEATURE_1.MAP", nullptr},
        {"http://example/HVDVD_TS/FEATURE_1.MAP", nullptr},
        {"file:///dvddisc/HVDVD_TS/FEATURE_1.EVO", nullptr},
        {"file:///dvddisc/HVDVD_TS.MAP/FEATURE_1", nullptr},
        {"file:///dvddisc/../HVDVD_TS/FEATURE_1.MAP", nullptr},
        {"", nullptr},
    };
    for (const EvoPathCase& c : cases) {
        const std::optional<std::string> path = clipEvoPath(c.src);
        if (c.path == nullptr) {
            EXPECT_FALSE(path) << c.src;
        } else {
            EXPECT_EQ(path.value_or("(none)"), c.path) << c.src;
        }
    }
}

// The last test relies on these indices: 4 is the TitleSet line, 5 to 10 are title 1, 11 to 16 are
// title 2 and 17 is title 3. A clip's src and times are two adjoining literals, so they count as
// one line.
const std::vector<std::string> kLines = {
    "<Playlist>",
    "  <MediaAttributeList>",
    "    <VideoAttributeItem index=\"1\" codec=\"VC-1\"/>",
    "  </MediaAttributeList>",
    "  <TitleSet timeBase=\"60fps\" defaultLanguage=\"en\">",
    "    <Title titleNumber=\"1\" id=\"Short\" titleDuration=\"00:00:10:00\">",
    "      <PrimaryAudioVideoClip src=\"file:///dvddisc/HVDVD_TS/SHORT.MAP\" "
    "titleTimeBegin=\"00:00:00:00\" titleTimeEnd=\"00:00:10:00\">",
    "        <Video track=\"1\" mediaAttr=\"1\"/>",
    "      </PrimaryAudioVideoClip>",
    "      <SubstituteAudioClip src=\"file:///dvddisc/HVDVD_TS/ALT.MAP\"/>",
    "    </Title>",
    "    <Title titleNumber=\"2\" id=\"Angles\" titleDuration=\"00:01:00:00\">",
    "      <PrimaryAudioVideoClip src=\"file:///dvddisc/HVDVD_TS/ANGLES.MAP\" "
    "titleTimeBegin=\"00:00:00:00\" titleTimeEnd=\"00:01:00:00\">",
    "        <Video track=\"1\" angleNumber=\"1\" mediaAttr=\"1\"/>",
    "        <Video track=\"1\" angleNumber=\"2\" mediaAttr=\"1\"/>",
    "      </PrimaryAudioVideoClip>",
    "    </Title>",
    "    <Title titleNumber=\"3\" id=\"Bad\" titleDuration=\"1:2\"/>",
    "  </TitleSet>",
    "</Playlist>",
};

TEST(PlaylistTitles, ReadsEachTitleItsAnglesAndWhatIsIgnored)
{
    PlaylistTables tables;
    tables.VideoCodecs[1] = "VC-1";
    const PlaylistTitles titles = playlistTitles(kLines, tables);
    ASSERT_EQ(titles.titles.size(), 3u);
    EXPECT_EQ(titles.titles[0].clips.size(), 1u);
    EXPECT_FALSE(titles.titles[0].clips[0].angleBlock);
    EXPECT_EQ(titles.titles[0].listed.entries[0].codec, "VC-1");
    // Two Video lines share track 1 but have angleNumber 1 and 2, which makes this clip an angle
    // block.
    EXPECT_TRUE(titles.titles[1].clips[0].angleBlock);
    // A self-closing title ends on its own line; its bad duration is its fault.
    EXPECT_TRUE(titles.titles[2].clips.empty());
    EXPECT_EQ(titles.titles[2].fault, "Title 3: bad time \"1:2\" in its titleDuration");
    // The longest title with a clip, not the one whose duration could not be read.
    EXPECT_EQ(titles.mainFeature, 1u);
    EXPECT_FALSE(titles.selector());
    // The list is matched whole, so the bad duration of title 3 must stay in its fault and not
    // turn up here too.
    EXPECT_THAT(titles.notes, ElementsAre("Title 1: SubstituteAudioClip ignored"));
}

TEST(KeepOnlyTitle, LeavesTheTitleSetLineAndTheTitle)
{
    MemoryTagLineView view;
    TagLines lines(view);
    for (const std::string& line : kLines) {
        lines.append(line);
    }
    PlaylistTables tables;
    keepOnlyTitle(lines, tables, 2);
    ASSERT_EQ(lines.count(), 7u);
    EXPECT_EQ(lines.line(0), kLines[4]);
    EXPECT_EQ(lines.line(1), kLines[11]);
    EXPECT_EQ(lines.line(6), kLines[16]);
    EXPECT_THROW(keepOnlyTitle(lines, tables, 5), Error);
}

} // namespace
} // namespace korvald
