/*
 * Runs the Read XPL job over in-memory host objects and checks how a playlist becomes a tree,
 * entry labels, track marks and log lines. The job flattens the file into indented tag lines,
 * looks for the title that names the chosen EVO, cuts the lines down to that title and fills the
 * rest from it. Tests set the selection first, then run the job and compare the recorded calls and
 * the state. The failure tests also fix what stays behind when an error cuts the job short:
 * earlier results remain, and the running flag is released.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/io/errors.h"
#include "engine/io/paths.h"
#include "jobs/entries.h"
#include "jobs/job_context.h"
#include "jobs/read_xpl.h"
#include "tests/support/fake_host.h"
#include "tests/support/quiet_host.h"
#include "tests/support/temp_dir.h"
#include "tests/xpl/xpl_test_host.h"
#include "xpl/flattener.h"

namespace korvald {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// The disc playlist of the worked example: its tag lines, as (leading spaces, text).
const std::vector<std::pair<int, std::string>> kExampleLines = {
    {0, R"(<?xml version="1.0"?>)"},
    {0, R"(<Playlist>)"},
    {2, R"(<MediaAttributeList>)"},
    {4, R"(<VideoAttributeItem index="1" codec="VC-1"/>)"},
    {4, R"(<AudioAttributeItem index="1" codec="DD+"/>)"},
    {4, R"(<AudioAttributeItem index="2" codec="LPCM"/>)"},
    {4, R"(<SubpictureAttributeItem index="1" codec="RLC"/>)"},
    {2, R"(</MediaAttributeList>)"},
    {2, R"(<TitleSet>)"},
    {4, R"(<Title titleNumber="1" displayName="Trailer" titleDuration="00:02:00:00">)"},
    {6, R"(<PrimaryAudioVideoClip src="TRAILER.MAP">)"},
    {8, R"(<Video track="1" mediaAttr="1"/>)"},
    {6, R"(</PrimaryAudioVideoClip>)"},
    {4, R"(</Title>)"},
    {4, R"(<Title titleNumber="2" displayName="Main" titleDuration="01:30:00:00">)"},
    {6, R"(<PrimaryAudioVideoClip src="FEATURE_1.MAP">)"},
    {8, R"(<Video track="1" mediaAttr="1"/>)"},
    {8, R"(<Audio track="1" streamNumber="1" mediaAttr="1" description="English"/>)"},
    {8, R"(<Audio track="2" streamNumber="2" mediaAttr="2" description="Commentary"/>)"},
    {8, R"(<Audio track="3" streamNumber="1" mediaAttr="1" description="English"/>)"},
    {8, R"(<Subtitle track="1" streamNumber="1" mediaAttr="1" description="English"/>)"},
    {6, R"(</PrimaryAudioVideoClip>)"},
    {6, R"(<ChapterList>)"},
    {8, R"(<Chapter titleTimeBegin="00:00:00:00" displayName="Opening"/>)"},
    {8, R"(<Chapter titleTimeBegin="00:10:00:00"/>)"},
    {6, R"(</ChapterList>)"},
    {4, R"(</Title>)"},
    {2, R"(</TitleSet>)"},
    {0, R"(</Playlist>)"},
};

// The file as a disc writes it: one element per line, indented with tabs.
std::string exampleFile()
{
    // One tab stands for two spaces of the expected indent, and each line ends in CRLF. A line
    // listed with 4 spaces is written with two tabs, and flattening must give it back with 4
    // spaces and no line end.
    std::string file;
    for (const auto& [spaces, text] : kExampleLines)
        file += std::string(static_cast<std::size_t>(spaces / 2), '\t') + text + "\r\n";
    return file;
}

// Builds the expected tag lines from kExampleLines, with both ends included. 0 to 28 is the whole
// playlist; 14 to 26 is the second title from its opening to its closing tag.
std::vector<std::string> exampleTagLines(std::size_t first, std::size_t last)
{
    std::vector<std::string> lines;
    for (std::size_t i = first; i <= last; ++i)
        lines.push_back(std::string(static_cast<std::size_t>(kExampleLines[i].first), ' ') +
                        kExampleLines[i].second);
    return lines;
}

std::vector<std::string> roots(const TreeModel& tree)
{
    std::vector<std::string> texts;
    for (const TitleTree::Node node : tree.roots())
        texts.push_back(tree.text(node));
    return texts;
}

// The Read XPL job over the in-memory seams.
struct ReadXplHarness {
    SharedState state;
    test::RecordingReporter reporter;
    EntryModel entries;
    test::RecordingTagLineView view;
    TagLines lines{view};
    TreeModel tree;
    test::DefaultOptions options;
    test::RecordingControls controls;
    test::StillClock clock;
    test::NoQuestion question;
    // Members are initialised in the order they are declared, so job and context have to stay
    // below the objects they are built from. Changes a test makes to state later still reach the
    // job.
    JobContext job{state, reporter, entries, options, controls, clock, question};
    XplJobContext context{job, lines, tree};

    void run() { readPlaylist(context); }

    // Points the job at `path` and an EVO of base name `evoBase`, as choosing them does.
    void usePlaylist(const std::string& path, const std::string& evoBase)
    {
        // These fields have to agree: the path is what gets opened, its last part appears in the
        // log, and the EVO name decides which title is looked for. "FEATURE_1" gives
        // "FEATURE_1.EVO". Nothing is opened here, so the path may name a file that does not
        // exist.
        state.selection.XPLfile = path;
        state.selection.XPLname = fileNamePart(path);
        state.selection.EVObase = evoBase;
        state.selection.EVOname = evoBase + ".EVO";
    }
    std::vector<std::string> children(const std::string& root) const
    {
        // The first root with this text wins. A missing root gives an empty list, just as a root
        // without children does.
        for (const TitleTree::Node node : tree.roots()) {
            if (tree.text(node) == root)
                return tree.childTexts(node);
        }
        return {};
    }
    // Enabled entries as "<id>: <label>".
    std::vector<std::string> enabledEntries() const
    {
        std::vector<std::string> out;
        for (int entry = 0; entry < kEntryCount; ++entry) {
            if (entries.enabled(entry))
                out.push_back(entryId(entry) + ": " + entries.label(entry));
        }
        return out;
    }
    // The calls a Read XPL job that ran to its end makes on the window's controls.
    static std::vector<test::ControlCall> wholeJobCalls()
    {
        // The running calls enclose everything else. A job that fails lacks the call that makes
        // the button available again, so this list fits complete runs only.
        return {test::jobRunningCall(true), test::availableCall(Job::ReadPlaylist, false),
                test::focusCall(Focus::Playlist), test::availableCall(Job::ReadPlaylist, true),
                test::jobRunningCall(false)};
    }
};

class ReadXplTest : public testing::Test {
protected:
    void usePlaylist(const std::string& bytes, const std::string& evoBase = "FEATURE_1")
    {
        h.usePlaylist(dir.write("VPLST000.XPL", bytes), evoBase);
    }

    // Declared before the harness, so the folder outlives it: members are destroyed in reverse
    // order.
    test::TempDir dir;
    ReadXplHarness h;
};

TEST_F(ReadXplTest, WorkedExampleFlattensToItsTwentyNineTagLines)
{
    usePlaylist(exampleFile());
    // Calls the flattener directly, because the whole job would afterwards cut the lines down to
    // the matching title.
    flattenPlaylist(h.state.selection, h.state.source, h.state.playlist, h.reporter, h.lines);
    EXPECT_EQ(h.lines.lines(), exampleTagLines(0, 28));
}

TEST_F(ReadXplTest, WorkedExampleListsTheTitleThatNamesTheEvoFile)
{
    const std::string file = exampleFile();
    usePlaylist(file);

    h.run();

    // Title 2 is chosen because its clip is FEATURE_1.MAP and the EVO is FEATURE_1.EVO: the base
    // name counts, not the extension.
    EXPECT_EQ(h.lines.lines(), exampleTagLines(14, 26));
    EXPECT_EQ(h.view.lines, h.lines.lines());
    EXPECT_TRUE(h.view.visible);
    EXPECT_THAT(roots(h.tree), ElementsAre("Info", "Video", "Audio", "Subtitle", "Chapter"));
    EXPECT_THAT(h.children("Info"), ElementsAre("Name: Main", "Duration: 01:30:00:00"));
    EXPECT_THAT(h.children("Video"), ElementsAre("Stream 0: VC-1"));
    // Stream numbers in the playlist start at 1 and are shown from 0, and mediaAttr picks the
    // codec: streamNumber 2 with mediaAttr 2 gives "Stream 1: Commentary.LPCM". Track 3 names
    // streamNumber 1 again and adds neither a child nor an entry.
    EXPECT_THAT(h.children("Audio"),
                ElementsAre("Stream 0: English.DD+", "Stream 1: Commentary.LPCM"));
    EXPECT_THAT(h.children("Subtitle"), ElementsAre("Stream 0: English.RLC"));
    // The second chapter has no displayName, so its text ends after the colon and space.
    EXPECT_THAT(h.children("Chapter"), ElementsAre("00:00:00:00: Opening", "00:10:00:00: "));
    EXPECT_THAT(h.reporter.lines,
                ElementsAre("Open VPLST000.XPL",
                            "Filesize: " + std::to_string(file.size()) + " bytes", "Stream 0: VC-1",
                            "DD+.stream.0.English", "LPCM.stream.1.Commentary",
                            "Stream 0: English.RLC",
                            // The example's title has no track list.
                            "Title 2: no TrackNavigationList; its tracks' language is und",
                            "Done."));
    EXPECT_THAT(h.enabledEntries(),
                ElementsAre("video0: VC-1.stream.0", "audio00: DD+.stream.0.English",
                            "audio01: LPCM.stream.1.Commentary", "sub00: Stream 0: English.RLC"));
    for (int entry = 0; entry < kEntryCount; ++entry) {
        if (!h.entries.enabled(entry)) {
            EXPECT_EQ(h.entries.label(entry), defaultLabel(entry)) << entryId(entry);
        }
    }
    EXPECT_EQ(h.reporter.calls.back(), test::slogCall("", 1));
    EXPECT_EQ(h.reporter.calls[h.reporter.calls.size() - 2], test::slogCall("Ready", 0));
}

TEST_F(ReadXplTest, WorkedExampleLeavesTheMarksAndTheScanResultsAlone)
{
    // The audio types stand for results of a scan, which this job must not touch. The 7s are stale
    // track marks, which it must overwrite.
    h.state.catalogue.AudioTypes.fill(kAudioDDPlus);
    h.state.playlist.VideoTracks.fill(7);
    usePlaylist(exampleFile());

    h.run();

    // A slot holds -1 when the title has no such stream and 1 when it has one. Audio slot 1 is
    // also 1, although its tag carries track, streamNumber and mediaAttr 2, so the value is a mark
    // and not an index.
    std::array<std::int32_t, kTrackSlots> video;
    video.fill(-1);
    video[0] = 1;
    std::array<std::int32_t, kAudioSlots> audio;
    audio.fill(-1);
    audio[0] = audio[1] = 1;
    EXPECT_EQ(h.state.playlist.VideoTracks, video);
    EXPECT_EQ(h.state.playlist.AudioTracks, audio);
    EXPECT_EQ(h.state.playlist.SubTracks, video);
    EXPECT_THAT(h.state.catalogue.AudioTypes, testing::Each(kAudioDDPlus));
}

TEST_F(ReadXplTest, JobHoldsOffOtherJobsAndShowsItsPage)
{
    usePlaylist(exampleFile());
    h.run();
    EXPECT_EQ(h.controls.calls, ReadXplHarness::wholeJobCalls());
    EXPECT_FALSE(h.state.flags.JobRunning);
    EXPECT_EQ(h.state.source.SrcStream, nullptr);
    EXPECT_EQ(h.view.calls.front(), "clear");
    // The lines stay hidden while the job works on them and are shown again as its last step, so a
    // run that fails leaves them hidden.
    EXPECT_EQ(h.view.calls[1], "hide");
    EXPECT_EQ(h.view.calls.back(), "show");
}

TEST_F(ReadXplTest, SecondReadingRebuildsTheTree)
{
    usePlaylist(exampleFile());
    h.run();
    h.run();
    EXPECT_THAT(roots(h.tree), ElementsAre("Info", "Video", "Audio", "Subtitle", "Chapter"));
    EXPECT_THAT(h.children("Audio"),
                ElementsAre("Stream 0: English.DD+", "Stream 1: Commentary.LPCM"));
    EXPECT_EQ(h.lines.lines(), exampleTagLines(14, 26));
}

TEST_F(ReadXplTest, EntriesFromReadEvoAreResetButKeepTheirCheckedState)
{
    h.entries.setEnabled(audioEntry(5), true);
    h.entries.setLabel(audioEntry(5), "DD.stream.05");
    h.entries.setChecked(audioEntry(0), false);
    h.entries.setChecked(audioEntry(5), false);
    usePlaylist(exampleFile());

    h.run();

    // The title fills only audio slots 0 and 1, so slot 5 falls back to its default label. The
    // checked state is kept apart from label and enabled state and survives the reset.
    EXPECT_FALSE(h.entries.enabled(audioEntry(5)));
    EXPECT_EQ(h.entries.label(audioEntry(5)), "Audio stream");
    EXPECT_FALSE(h.entries.checked(audioEntry(0)));
    EXPECT_FALSE(h.entries.checked(audioEntry(5)));
    EXPECT_TRUE(h.entries.checked(audioEntry(1)));
}

TEST_F(ReadXplTest, PlaylistWithoutTheEvoFileClearsTheTreeAndShowsAllLines)
{
    // A root from an earlier reading makes the empty tree below mean that it was cleared, not that
    // it was never filled.
    h.tree.addChild(h.tree.addRoot("Earlier"), "child");
    usePlaylist(exampleFile(), "EXTRAS_1");

    h.run();

    EXPECT_THAT(h.tree.render(), IsEmpty());
    EXPECT_EQ(h.lines.lines(), exampleTagLines(0, 28));
    EXPECT_TRUE(h.view.visible);
    EXPECT_THAT(h.enabledEntries(), IsEmpty());
    EXPECT_THAT(h.reporter.lines,
                ElementsAre("Open VPLST000.XPL", testing::StartsWith("Filesize: "),
                            dir.file("VPLST000.XPL") +
                                " has no title for EXTRAS_1.EVO; the streams keep their labels",
                            "Done."));
    EXPECT_EQ(h.controls.calls.back(), test::jobRunningCall(false));
    EXPECT_THAT(h.state.playlist.AudioTracks, testing::Each(-1));
}

// A playlist that says nothing of this EVO (or is no playlist at all) must not grey the streams
// a scan found, nor leave the previous title's tree and chapters on the XPL page.
TEST_F(ReadXplTest, GarbagePlaylistKeepsTheScannedEntriesAndDropsTheOldTitle)
{
    usePlaylist(exampleFile());
    h.run();
    // Without chapters from the first run, the check that they are gone would prove nothing.
    ASSERT_FALSE(h.state.selection.Chapters.lines.empty());
    EntryRecord& scanned = h.state.selection.Scanned;
    scanned.valid = true;
    scanned.entries[videoEntry(0)] = {true, "VC-1.stream.0", "VC-1", "", ""};
    scanned.entries[audioEntry(0)] = {true, "DD+.stream.00", "DD+", "", ""};
    scanned.entries[audioEntry(3)] = {true, "DTSHD.stream.03", "DTSHD", "", ""};
    // Gives the audio slots without a stream the kind of label a scan leaves, so that the record
    // looks like a finished scan.
    for (int entry = kFirstAudioEntry; entry < kFirstSubEntry; ++entry) {
        if (!scanned.entries[entry].on)
            scanned.entries[entry].label = "No audio stream";
    }
    // The first run logged here too; clearing makes the checks below see the second run only.
    h.reporter.lines.clear();

    usePlaylist("\x01 not a playlist at all <<>>");
    h.run();

    // The scan's labels replace those of the first run: audio00 is "DD+.stream.00" again and no
    // longer "DD+.stream.0.English".
    EXPECT_THAT(h.enabledEntries(), ElementsAre("video0: VC-1.stream.0", "audio00: DD+.stream.00",
                                                "audio03: DTSHD.stream.03"));
    EXPECT_THAT(h.tree.render(), IsEmpty());
    EXPECT_TRUE(h.state.selection.Chapters.lines.empty());
    EXPECT_THAT(h.reporter.lines,
                testing::Contains(dir.file("VPLST000.XPL") + " has no title for FEATURE_1.EVO; "
                                                             "the streams keep the scan's labels"));
    EXPECT_EQ(h.reporter.lines.back(), "Done.");
}

TEST_F(ReadXplTest, DoesNothingWhileAnotherJobRuns)
{
    // The flag belongs to the other job, so the run must return before it changes anything and
    // must not clear the flag on its way out.
    h.state.flags.JobRunning = true;
    h.entries.setEnabled(audioEntry(2), true);
    h.lines.append("kept");
    usePlaylist(exampleFile());

    h.run();

    EXPECT_TRUE(h.state.flags.JobRunning);
    EXPECT_THAT(h.controls.calls, IsEmpty());
    EXPECT_THAT(h.reporter.lines, IsEmpty());
    EXPECT_THAT(h.lines.lines(), ElementsAre("kept"));
    EXPECT_TRUE(h.entries.enabled(audioEntry(2)));
}

TEST_F(ReadXplTest, UnopenablePlaylistNamesTheFile)
{
    // The ADV_OBJ folder is never created, so the open fails. The harness method is called
    // directly because the one of the fixture would write the file.
    const std::string path = (dir.path() / "ADV_OBJ" / "VPLST000.XPL").string();
    h.usePlaylist(path, "FEATURE_1");
    h.lines.append("from the last reading");

    try {
        h.run();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file \"" + path + "\": No such file or directory");
    }
    EXPECT_THAT(h.reporter.lines, IsEmpty());
    // The button is not made available again, but the running state ends. The old lines survive
    // because the open comes before they are cleared.
    EXPECT_THAT(h.controls.calls,
                ElementsAre(test::jobRunningCall(true), test::availableCall(Job::ReadPlaylist, false),
                            test::focusCall(Focus::Playlist), test::jobRunningCall(false)));
    EXPECT_FALSE(h.state.flags.JobRunning);
    EXPECT_THAT(h.lines.lines(), ElementsAre("from the last reading"));
}

TEST_F(ReadXplTest, BadIndexStopsTheReadingAndClosesThePlaylist)
{
    usePlaylist(
        "<L>\n<VideoAttributeItem index=\"1\" codec=\"VC-1\"/>\n<AudioAttributeItem index=\"x\"/>\n"
        "<Title><Clip src=\"FEATURE_1\"/></Title>");
    try {
        h.run();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "'x' is not a valid integer value");
    }
    EXPECT_EQ(h.state.source.SrcStream, nullptr);
    EXPECT_FALSE(h.state.flags.JobRunning);
    // The tag line with the bad index is already in the list when the error comes; the Title line
    // after it is never reached.
    EXPECT_EQ(h.lines.count(), 3u);
    EXPECT_FALSE(h.view.visible);
    // The codec table is indexed by the playlist's own number, from 1, and keeps what was read
    // before the error.
    EXPECT_EQ(h.state.playlist.VideoCodecs[1], "VC-1");
    EXPECT_EQ(h.controls.calls.back(), test::jobRunningCall(false));
    EXPECT_EQ(h.controls.calls[h.controls.calls.size() - 2], test::focusCall(Focus::Playlist));
}

struct BadNumberCase {
    const char* name;
    std::string line;
    std::string message;
};

// Shows the offending tag line in a failure message instead of the raw bytes of the struct.
void PrintTo(const BadNumberCase& c, std::ostream* os)
{
    *os << c.line;
}

class BadNumberTest : public ReadXplTest, public testing::WithParamInterface<BadNumberCase> {};

TEST_P(BadNumberTest, StopsTheJobAndLeavesLaterStepsUndone)
{
    // The bad line stands between two good Audio tags. The one before it must still take effect,
    // while the one after it, streamNumber 3, would enable audio02 if the job went on.
    usePlaylist("<AudioAttributeItem index=\"1\" codec=\"DD+\"/>\n"
                "<Title displayName=\"Main\" titleDuration=\"1\">\n"
                "<Clip src=\"FEATURE_1.MAP\">\n"
                "<Audio streamNumber=\"1\" mediaAttr=\"1\" description=\"English\"/>\n" +
                GetParam().line +
                "\n<Audio streamNumber=\"3\" mediaAttr=\"1\" description=\"After\"/>\n"
                "</Clip></Title>");
    try {
        h.run();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
    EXPECT_THAT(h.children("Info"), ElementsAre("Name: Main", "Duration: 1"));
    EXPECT_THAT(h.children("Audio"), ElementsAre("Stream 0: English.DD+"));
    EXPECT_THAT(h.enabledEntries(), ElementsAre("audio00: DD+.stream.0.English"));
    // The last log line comes from the good tag before the error, so neither a later stream nor
    // "Done." was logged.
    EXPECT_EQ(h.reporter.lines.back(), "DD+.stream.0.English");
    EXPECT_FALSE(h.view.visible);
    EXPECT_EQ(h.controls.calls.back(), test::jobRunningCall(false));
    EXPECT_EQ(h.controls.calls[h.controls.calls.size() - 2], test::focusCall(Focus::Playlist));
    EXPECT_FALSE(h.state.flags.JobRunning);
    EXPECT_EQ(h.state.source.SrcStream, nullptr);
}

// The number is bad at its start, at its end or as a whole. A blank value is an error too, unlike
// an absent attribute: the good Audio tags in the playlist have no track and are accepted.
INSTANTIATE_TEST_SUITE_P(
    Lines, BadNumberTest,
    testing::Values(BadNumberCase{"Track", R"(<Video track="x1" mediaAttr="1"/>)",
                                  "'x1' is not a valid integer value"},
                    BadNumberCase{"StreamNumber", R"(<Audio streamNumber="2a" mediaAttr="1"/>)",
                                  "'2a' is not a valid integer value"},
                    BadNumberCase{"MediaAttr", R"(<Subtitle streamNumber="1" mediaAttr="one"/>)",
                                  "'one' is not a valid integer value"},
                    BadNumberCase{"BlankIsNoAbsence", R"(<Video track=" " mediaAttr="1"/>)",
                                  "' ' is not a valid integer value"}),
    [](const testing::TestParamInfo<BadNumberCase>& info) { return std::string(info.param.name); });

TEST_F(ReadXplTest, LabelsWithSlashOrColonReachFileNamesOnlyAsUnderscore)
{
    usePlaylist("<VideoAttributeItem index=\"1\" codec=\"VC:1\"/>\n"
                "<AudioAttributeItem index=\"1\" codec=\"DD+/EX\"/>\n"
                "<Title displayName=\"Main\">\n<Clip src=\"FEATURE_1.MAP\">\n"
                "<Video track=\"1\" mediaAttr=\"1\"/>\n"
                "<Audio streamNumber=\"1\" mediaAttr=\"1\" description=\"English/French: 5.1\"/>\n"
                "</Clip></Title>");
    h.run();

    const std::string videoLabel = h.entries.label(videoEntry(0));
    const std::string audioLabel = h.entries.label(audioEntry(0));
    // The entries keep the text of the playlist unchanged; only building a file name replaces
    // characters.
    EXPECT_EQ(videoLabel, "VC:1.stream.0");
    EXPECT_EQ(audioLabel, "DD+/EX.stream.0.English/French: 5.1");
    const std::string prefix = outputPrefix("/out", "FEATURE_1");
    const std::string folder = std::string("/out") + kPathSeparator;
    // Each slash or colon becomes one underscore, while dots, spaces and the plus sign stay:
    // "English/French: 5.1" turns into "English_French_ 5.1". A slash left in the label would name
    // a subfolder.
    EXPECT_EQ(outputFileName(prefix, videoLabel, "mpv"), folder + "FEATURE_1.VC_1.stream.0.mpv");
    EXPECT_EQ(outputFileName(prefix, audioLabel, "mpa"),
              folder + "FEATURE_1.DD+_EX.stream.0.English_French_ 5.1.mpa");
}

} // namespace
} // namespace korvald
