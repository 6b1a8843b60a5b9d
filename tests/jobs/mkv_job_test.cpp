// The MKV job: what goes into the MKV (names, languages, delays, order, title, default
// language), and the job around mkvmerge, run here by a stand-in that records what it was given:
// the question before anything is written, the .part, the work folder, the subtitles as PGS,
// failures and Cancel.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/file.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/io/errors.h"
#include "engine/io/file_descriptor.h"
#include "jobs/mkv_job.h"
#include "jobs/stream_plan.h"
#include "tests/jobs/jobs_fixture.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/subpicture_units.h"

namespace korvald::test {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// --- the name and language of a track ---

struct LabelRow {
    // Becomes part of the test's name through the generator at the end of the suite, so it must be
    // unique among the rows and hold only characters GoogleTest accepts there.
    const char* name;
    int entry;
    // The playlist's record of the entry; nullptr: no playlist was read.
    const char* listedLabel;
    // Description and language as the playlist gives them, "" where it gives none. The language
    // may have an extension after a colon: "de:00" comes out as "ger", while "tlh-x" is not
    // understood and comes out as "und".
    const char* description;
    const char* language;
    // False for a playlist that was read but has no title for the EVO. Such a row still carries a
    // label and a language, to show that they are ignored.
    bool titleFound;
    MkvTrackLabel expected;
};

// GoogleTest finds this overload by the argument's type and prints a failing row by its name;
// without it the row would be shown as raw bytes.
void PrintTo(const LabelRow& row, std::ostream* os)
{
    *os << row.name;
}

class MkvTrackLabelTest : public testing::TestWithParam<LabelRow> {};

TEST_P(MkvTrackLabelTest, FollowsThePlaylistElseTheLabel)
{
    const LabelRow& row = GetParam();
    Selection selection;
    // The scan's record is there in every row, so a row without a usable playlist has something to
    // fall back on: the label "DD+.stream.01" and no language, which becomes "und".
    selection.Scanned.valid = true;
    selection.Scanned.entries[videoEntry(0)] = {true, "VC-1.stream.0", "VC-1", "", ""};
    selection.Scanned.entries[audioEntry(1)] = {true, "DD+.stream.01", "DD+", "", ""};
    selection.Scanned.entries[subEntry(0)] = {true, "Subpicture.stream.00", "Subpicture", "", ""};
    if (row.listedLabel) {
        EntryRecord& listed = selection.Listed;
        listed.valid = true;
        listed.titleFound = row.titleFound;
        // In order: on, label, codec, description, language. The codec is "DD+" even in the video
        // and subtitle rows, as only the name and the language are compared.
        listed.entries[row.entry] = {row.titleFound, row.listedLabel, "DD+", row.description,
                                     row.language};
    }
    // The order of choice for an audio name: the description the title lists, else the label it
    // lists, else the label of the scan. The "Video" row shows that a video track stays unnamed
    // even with both labels at hand.
    const MkvTrackLabel label = mkvTrackLabel(row.entry, selection);
    EXPECT_EQ(label.name, row.expected.name);
    EXPECT_EQ(label.language, row.expected.language);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MkvTrackLabelTest,
    testing::Values(
        LabelRow{"NoPlaylist", audioEntry(1), nullptr, "", "", false, {"DD+.stream.01", "und"}},
        LabelRow{"Description",
                 audioEntry(1),
                 "DD+.stream.1.Deutsch",
                 "Deutsch",
                 "de:00",
                 true,
                 {"Deutsch", "ger"}},
        // The label of the entry, as its file is named.
        LabelRow{"NoDescription",
                 audioEntry(1),
                 "DD+.stream.1.",
                 "",
                 "fr",
                 true,
                 {"DD+.stream.1.", "fre"}},
        LabelRow{"UnknownLanguage",
                 audioEntry(1),
                 "DD+.stream.1.Klingon",
                 "Klingon",
                 "tlh-x",
                 true,
                 {"Klingon", "und"}},
        // A playlist without a title for the EVO lists nothing.
        LabelRow{"NoTitle",
                 audioEntry(1),
                 "DD+.stream.1.Deutsch",
                 "Deutsch",
                 "de",
                 false,
                 {"DD+.stream.01", "und"}},
        // Unnamed: the title's name is the segment title.
        LabelRow{"Video", videoEntry(0), "VC-1.stream.0", "", "", true, {"", "und"}},
        LabelRow{"Subtitle",
                 subEntry(0),
                 "Stream 0: English.RLC",
                 "English",
                 "en:00",
                 true,
                 {"English", "eng"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the flags a track's language code and forced give ---

struct FlagRow {
    const char* name;
    int entry;
    // The language, a colon and an extension that says what the track is for. The extension is
    // read by the kind of the entry, which is why the rows repeat a number for audio and for
    // subtitles.
    const char* langcode;
    // The forced mark the playlist gives apart from the language code. For a subtitle either
    // source is enough: "de:01" with the mark and "fr:09" without it both make the track forced.
    bool forcedAttribute;
    const char* language;
    bool forced;
    bool commentary;
    bool visualImpaired;
    bool hearingImpaired;
};

void PrintTo(const FlagRow& row, std::ostream* os)
{
    *os << row.name;
}

class MkvTrackFlagsTest : public testing::TestWithParam<FlagRow> {};

TEST_P(MkvTrackFlagsTest, FollowTheExtensionAndForced)
{
    const FlagRow& row = GetParam();
    Selection selection;
    EntryRecord& listed = selection.Listed;
    listed.valid = true;
    listed.titleFound = true;
    EntryRecord::Entry& entry = listed.entries[row.entry];
    // The label and the description stay empty, as the name is not looked at here.
    entry.on = true;
    entry.language = row.langcode;
    entry.forced = row.forcedAttribute;
    entry.track = 1;
    // The two halves of the code are judged apart: "*:03" names no language and gives "und", yet
    // its 03 still makes the audio a commentary. A code like "engl:9" that does not have the
    // expected form gives neither a language nor a flag.
    const MkvTrackLabel label = mkvTrackLabel(row.entry, selection);
    EXPECT_EQ(label.language, row.language);
    EXPECT_EQ(label.forced, row.forced);
    EXPECT_EQ(label.commentary, row.commentary);
    EXPECT_EQ(label.visualImpaired, row.visualImpaired);
    EXPECT_EQ(label.hearingImpaired, row.hearingImpaired);
}

// The same number differs by kind: 02 marks audio for the visually impaired and does nothing for a
// subtitle, and 09 forces a subtitle but not audio. Both "0D" and "0f" give a commentary, so the
// hex digits count in either case.
INSTANTIATE_TEST_SUITE_P(
    Rows, MkvTrackFlagsTest,
    testing::Values(
        FlagRow{"AudioNormal", audioEntry(0), "en:01", false, "eng", false, false, false, false},
        FlagRow{"AudioVisuallyImpaired", audioEntry(0), "en:02", false, "eng", false, false, true,
                false},
        FlagRow{"AudioComments1", audioEntry(0), "de:03", false, "ger", false, true, false, false},
        FlagRow{"AudioComments2", audioEntry(0), "de:04", false, "ger", false, true, false, false},
        // Audio has no forced caption: 09 is reserved there.
        FlagRow{"AudioNineIsNothing", audioEntry(0), "fr:09", false, "fre", false, false, false,
                false},
        FlagRow{"SubtitleNormal", subEntry(0), "en:01", false, "eng", false, false, false, false},
        FlagRow{"SubtitleForcedCaption", subEntry(0), "fr:09", false, "fre", true, false, false,
                false},
        FlagRow{"SubtitleForcedAttribute", subEntry(0), "de:01", true, "ger", true, false, false,
                false},
        FlagRow{"SubtitleClosedCaption", subEntry(0), "en:05", false, "eng", false, false, false,
                true},
        FlagRow{"SubtitleClosedCaptionBigger", subEntry(0), "en:06", false, "eng", false, false,
                false, true},
        FlagRow{"SubtitleClosedCaptionChildren", subEntry(0), "en:07", false, "eng", false, false,
                false, true},
        FlagRow{"SubtitleComments", subEntry(0), "en:0D", false, "eng", false, true, false, false},
        FlagRow{"SubtitleCommentsChildren", subEntry(0), "en:0f", false, "eng", false, true, false,
                false},
        // Subtitle 02 is a bigger caption, not for the visually impaired.
        FlagRow{"SubtitleBiggerCaption", subEntry(0), "en:02", false, "eng", false, false, false,
                false},
        FlagRow{"NotSpecified", audioEntry(0), "*:03", false, "und", false, true, false, false},
        FlagRow{"NotUnderstood", subEntry(0), "engl:9", false, "und", false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The playlist reader decodes a description once; "AT&amp;T" is what the playlist wrote as
// "AT&amp;amp;T", and a second decoding would make it "AT&T".
TEST(MkvTrackLabel, DescriptionIsNotDecodedTwice)
{
    Selection selection;
    selection.Listed.valid = true;
    selection.Listed.titleFound = true;
    // The literals are split after \xA7 because a hex escape takes in every hex digit that follows
    // it: the "a" of "ais" would become part of the escape.
    selection.Listed.entries[audioEntry(1)] = {true, "DD+.stream.1.Fran\xC3\xA7" "ais AT&amp;T",
                                               "DD+", "Fran\xC3\xA7" "ais AT&amp;T", "fr:01"};
    EXPECT_EQ(mkvTrackLabel(audioEntry(1), selection).name, "Fran\xC3\xA7" "ais AT&amp;T");
}

// A playlist subtitle label ("Stream 0: .8bitRLC") is no name for a player to show.
TEST(MkvTrackLabel, SubtitleWithoutDescriptionIsNotNamedAfterThePlaylistLabel)
{
    Selection selection;
    selection.Scanned.valid = true;
    selection.Scanned.entries[subEntry(0)] = {true, "Subpicture.stream.00", "Subpicture", "", ""};
    selection.Listed.valid = true;
    selection.Listed.titleFound = true;
    selection.Listed.entries[subEntry(0)] = {true, "Stream 0: .8bitRLC", "8bitRLC", "", "en:01"};
    // Without a description the name comes from the scan. Audio differs here: its listed label is
    // used as a name, as the "NoDescription" row shows.
    EXPECT_EQ(mkvTrackLabel(subEntry(0), selection).name, "Subpicture.stream.00");
    // With the scan's record gone too, the name is left empty; the playlist label does not come
    // back as a last resort.
    selection.Scanned = EntryRecord();
    EXPECT_EQ(mkvTrackLabel(subEntry(0), selection).name, "");
}

// The German disc: audio track 1 is stream 2, subtitle track 2 stream 3; a player lists the
// tracks by number, and so does the MKV.
TEST(MkvPlan, AudioAndSubtitlesFollowTheTitlesTrackNumbers)
{
    Selection selection;
    EntryRecord& listed = selection.Listed;
    listed.valid = true;
    listed.titleFound = true;
    DemuxResult demux;
    demux.files[videoEntry(0)] = {"v.h264"};
    // Audio 0 has track number 2 and audio 1 has number 1, so the order by entry and the order by
    // number differ and the test can tell which one was used. Audio and subtitles are numbered
    // separately, each from 1.
    const struct {
        int entry;
        int track;
        const char* file;
    } streams[] = {{audioEntry(0), 2, "a0.eac3"},
                   {audioEntry(1), 1, "a1.thd"},
                   {audioEntry(2), 3, "a2.eac3"},
                   {subEntry(0), 1, "s0.pgs.sup"},
                   {subEntry(2), 2, "s2.pgs.sup"}};
    for (const auto& stream : streams) {
        listed.entries[stream.entry].on = true;
        listed.entries[stream.entry].track = stream.track;
        demux.files[stream.entry] = {stream.file};
    }
    // Not listed by the title: after the listed ones.
    demux.files[audioEntry(3)] = {"a3.ac3"};
    std::vector<std::string> files;
    for (const MuxTrack& track : mkvPlan(demux, selection, "", "out.mkv.part").tracks) {
        files.push_back(track.file);
    }
    // The kinds stay in groups: video, audio, subtitles. Within the audio, numbers 1, 2, 3 give
    // a1, a0, a2, and a3, which has no number from the title, closes the group instead of going to
    // the end of the file.
    EXPECT_THAT(files, ElementsAre("v.h264", "a1.thd", "a0.eac3", "a2.eac3", "a3.ac3", "s0.pgs.sup",
                                   "s2.pgs.sup"));
}

// --- the default flags ---

struct ListedStream {
    int entry;
    int track;
    // Whether the title's first clip has this track. It counts before the track number when the
    // default audio is chosen.
    bool firstClip;
    // Compared between the chosen audio and a forced subtitle: only the language part has to
    // agree, so audio "ja:01" and subtitle "ja:09" match.
    const char* langcode;
    bool forced;
};

struct DefaultRow {
    const char* name;
    std::vector<ListedStream> listed; // empty: no playlist
    std::vector<int> entries;         // in the MKV
    // In ascending entry order, because the test collects the flagged entries by walking them from
    // 0; the comparison is sensitive to that order.
    std::vector<int> defaults;
};

void PrintTo(const DefaultRow& row, std::ostream* os)
{
    *os << row.name;
}

class MkvDefaultTracksTest : public testing::TestWithParam<DefaultRow> {};

TEST_P(MkvDefaultTracksTest, AreThoseAPlayerPicks)
{
    const DefaultRow& row = GetParam();
    Selection selection;
    // A row that lists nothing stands for no playlist at all, so both flags follow from the list
    // being empty and need no field of their own.
    selection.Listed.valid = !row.listed.empty();
    selection.Listed.titleFound = !row.listed.empty();
    // A menu language that matches none of the default tracks below: it plays no part.
    selection.Listed.defaultLanguage = "de";
    for (const ListedStream& stream : row.listed) {
        EntryRecord::Entry& entry = selection.Listed.entries[stream.entry];
        entry.on = true;
        entry.track = stream.track;
        entry.firstClip = stream.firstClip;
        entry.language = stream.langcode;
        entry.forced = stream.forced;
    }
    // The second argument limits the choice to what goes into the MKV. In "LowestOfThoseWritten"
    // track 1 is listed but not written, so track 2 becomes the default, and the forced subtitle
    // is then matched against French, the language of track 2, not against English.
    const std::array<bool, kEntryCount> defaults = mkvDefaultTracks(selection, row.entries);
    std::vector<int> chosen;
    for (int entry = 0; entry < kEntryCount; ++entry) {
        if (defaults[entry]) {
            chosen.push_back(entry);
        }
    }
    EXPECT_EQ(chosen, row.defaults);
}

// What the rows pin together: the video is a default, one audio track is, and a subtitle is only
// when it is forced and in the language of that audio. In "LowestTrackNotLowestStream" audio 1
// wins with track number 1, and the forced German subtitle follows it. "UndMatchesNothing" shows
// that two unknown languages do not count as equal, and "NoAudio" that a forced subtitle alone
// gets no flag.
INSTANTIATE_TEST_SUITE_P(
    Rows, MkvDefaultTracksTest,
    testing::Values(
        // The English disc: English 5.1 and the forced French subtitle, which is not English.
        DefaultRow{
            "ForcedInAnotherLanguage",
            {{audioEntry(0), 1, true, "en:01", false},
             {audioEntry(1), 2, true, "fr:01", false},
             {audioEntry(2), 3, true, "en:03", false},
             {subEntry(0), 1, true, "en:01", false},
             {subEntry(1), 2, true, "fr:09", false}},
            {videoEntry(0), audioEntry(0), audioEntry(1), audioEntry(2), subEntry(0), subEntry(1)},
            {videoEntry(0), audioEntry(0)}},
        // The German disc: track 1 is stream 2; its forced subtitle is German.
        DefaultRow{
            "LowestTrackNotLowestStream",
            {{audioEntry(1), 1, true, "de:01", false},
             {audioEntry(0), 2, true, "en:01", false},
             {audioEntry(2), 3, true, "de:03", false},
             {subEntry(0), 1, true, "de:01", false},
             {subEntry(2), 2, true, "de:01", true}},
            {videoEntry(0), audioEntry(0), audioEntry(1), audioEntry(2), subEntry(0), subEntry(2)},
            {videoEntry(0), audioEntry(1), subEntry(2)}},
        DefaultRow{"TheFirstClipsTrackBeforeALowerOneOfALaterClip",
                   {{audioEntry(0), 1, false, "en:01", false},
                    {audioEntry(1), 2, true, "ja:01", false},
                    {subEntry(0), 1, true, "ja:09", false}},
                   {videoEntry(0), audioEntry(0), audioEntry(1), subEntry(0)},
                   {videoEntry(0), audioEntry(1), subEntry(0)}},
        // The track the player would pick is not written: the lowest written one is.
        DefaultRow{"LowestOfThoseWritten",
                   {{audioEntry(0), 1, true, "en:01", false},
                    {audioEntry(1), 2, true, "fr:01", false},
                    {subEntry(0), 1, true, "fr:09", false}},
                   {videoEntry(0), audioEntry(1), subEntry(0)},
                   {videoEntry(0), audioEntry(1), subEntry(0)}},
        DefaultRow{"UndMatchesNothing",
                   {{audioEntry(0), 1, true, "*:00", false}, {subEntry(0), 1, true, "*:09", false}},
                   {videoEntry(0), audioEntry(0), subEntry(0)},
                   {videoEntry(0), audioEntry(0)}},
        DefaultRow{"NoPlaylist",
                   {},
                   {videoEntry(0), audioEntry(2), audioEntry(3), subEntry(0)},
                   {videoEntry(0), audioEntry(2)}},
        DefaultRow{"NoAudio", {{subEntry(0), 1, true, "en:09", false}}, {subEntry(0)}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the plan ---

TEST(MkvPlan, VideoThenAudioThenPgsSubtitlesInEntryOrderWithTheirDelays)
{
    Selection selection;
    selection.Scanned.valid = true;
    selection.Scanned.entries[videoEntry(0)] = {true, "VC-1.stream.0", "VC-1", "", ""};
    selection.Scanned.entries[audioEntry(0)] = {true, "DD+.stream.00", "DD+", "", ""};
    selection.Scanned.entries[audioEntry(3)] = {true, "LPCM.stream.03", "LPCM", "", ""};
    // A reference into the selection, not a copy: clearing titleFound through it near the end of
    // the test changes what the second mkvPlan call sees.
    EntryRecord& listed = selection.Listed;
    listed.valid = true;
    listed.titleFound = true;
    listed.defaultLanguage = "de";
    listed.titleName = "Der Film";
    // "de:03" does double duty: it gives the language "ger" and makes the track a commentary. The
    // track is still the default audio, as it is the only one the title lists.
    listed.entries[audioEntry(3)] = {true, "LPCM.stream.3.Kommentar", "LPCM", "Kommentar", "de:03"};
    listed.entries[audioEntry(3)].track = 1;
    listed.entries[audioEntry(3)].firstClip = true;
    listed.entries[subEntry(0)] = {true, "Stream 0: English.RLC", "RLC", "English", "en"};

    DemuxResult demux;
    // One entry can have several files. Of these two the plan must take the PGS file, although the
    // HD-DVD SUP stands first. The entries are also filled in from subtitle to video, so the order
    // of the plan cannot come from the order of these lines.
    demux.files[subEntry(0)] = {"out/FEATURE_1.Stream 0_ English.RLC.sup",
                                "out/FEATURE_1.Stream 0_ English.RLC.pgs.sup"};
    // Written as HD-DVD SUP alone: mkvmerge cannot read it.
    demux.files[subEntry(1)] = {"out/FEATURE_1.Subpicture.stream.01.sup"};
    demux.files[audioEntry(3)] = {"out/FEATURE_1.LPCM.stream.03.wav"};
    demux.files[audioEntry(0)] = {"out/FEATURE_1.DD+.stream.00.eac3"};
    demux.files[videoEntry(0)] = {"out/FEATURE_1.VC-1.stream.0.vc1"};
    // The only delay that reaches the plan. The LPCM stream gets none here, which must stay "no
    // delay" in the plan and not turn into 0.
    demux.delays[audioEntry(0)] = -17;
    // The video's own delay is never read.
    demux.delays[videoEntry(0)] = 40;

    const MuxPlan plan = mkvPlan(demux, selection, "/tmp/x/chapters.xml", "out/film.mkv.part");
    EXPECT_EQ(plan.output, "out/film.mkv.part");
    EXPECT_EQ(plan.chapters, "/tmp/x/chapters.xml");
    EXPECT_EQ(plan.title, "Der Film");
    const struct {
        MuxKind kind;
        const char* file;
        const char* name;
        const char* language;
        // Empty and 0 are different results: the video and the LPCM stream have no delay at all,
        // while the subtitle has one of 0 ms.
        std::optional<std::int64_t> delay;
        bool isDefault;
        bool commentary;
    } expected[] = {
        {MuxKind::Video, "out/FEATURE_1.VC-1.stream.0.vc1", "", "und", std::nullopt, true, false},
        // Track 1 of the title, before the stream the title does not list.
        {MuxKind::Audio, "out/FEATURE_1.LPCM.stream.03.wav", "Kommentar", "ger", std::nullopt, true,
         true},
        {MuxKind::Audio, "out/FEATURE_1.DD+.stream.00.eac3", "DD+.stream.00", "und", -17, false,
         false},
        // Its times are on the video's reference already.
        {MuxKind::Subtitle, "out/FEATURE_1.Stream 0_ English.RLC.pgs.sup", "English", "eng", 0,
         false, false},
    };
    // An assertion that ends the test, as the loop below indexes plan.tracks by the size of the
    // expected table. The count also shows that the subtitle written as HD-DVD SUP alone made no
    // track: five entries have files, four become tracks.
    ASSERT_EQ(plan.tracks.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plan.tracks[i].kind, expected[i].kind);
        EXPECT_EQ(plan.tracks[i].file, expected[i].file);
        EXPECT_EQ(plan.tracks[i].name, expected[i].name);
        EXPECT_EQ(plan.tracks[i].language, expected[i].language);
        EXPECT_EQ(plan.tracks[i].delayMs, expected[i].delay);
        EXPECT_EQ(plan.tracks[i].isDefault, expected[i].isDefault);
        EXPECT_EQ(plan.tracks[i].commentary, expected[i].commentary);
    }

    // A playlist without a title for the EVO gives no segment title; the streams keep entry
    // order, and the first audio stream is the default.
    listed.titleFound = false;
    // The listed record is still valid and still holds its track number, first clip and names;
    // only the missing title makes the plan ignore them. DD+ at entry 0 therefore moves ahead of
    // LPCM at entry 3 and takes the default flag from it.
    const MuxPlan untitled = mkvPlan(demux, selection, "", "out/film.mkv.part");
    EXPECT_EQ(untitled.title, "");
    EXPECT_EQ(untitled.chapters, "");
    ASSERT_EQ(untitled.tracks.size(), 4u);
    EXPECT_EQ(untitled.tracks[1].file, "out/FEATURE_1.DD+.stream.00.eac3");
    EXPECT_EQ(untitled.tracks[1].isDefault, true);
    EXPECT_EQ(untitled.tracks[2].isDefault, false);
}

// --- the job, with a stand-in for mkvmerge ---

// LPCM stream 2, 16-bit stereo at 48 kHz.
Substream lpcm16(int number)
{
    // The first byte is the substream id and carries the slot: lpcm16(2) gives 0xA2. The slot must
    // match the entry the test expects, here audioEntry(2).
    return Substream{
        {static_cast<std::uint8_t>(0xA0 + number), 0x01, 0x00, 0x04, 0x00, 0x01, 0x80}};
}

class MkvJob : public JobsTest {
protected:
    void SetUp() override
    {
        fs::create_directories(dir.path() / "bin");
        fs::create_directories(dir.path() / "out");
        options.workdirText = dir.file("out");
        // MPEG-2 video and DD slot 0 at 1 s, LPCM slot 2 at 1.1 s, a subtitle at 2 s.
        StreamBuilder more;
        // PTS counts at 90 kHz and feature() stamps its packs with 90000. This stream starts at
        // 99000, which is 9000 ticks or 100 ms after the video, and that is the delay the tests
        // expect for LPCM.
        more.pack().audio(Pes(kPrivate1Id).pts(99000), lpcm16(2), counting(1600, 9));
        more.pack().audio(Pes(kPrivate1Id).pts(180000), subpicture(0), pgsWorkedUnit());
        // The 32 packs alternate, so 16 carry video and 16 carry DD audio; the two packs built
        // above follow them in the same file.
        dir.write("FEATURE_1.EVO", feature(32).file + more.bytes());
        choose("FEATURE_1.EVO");
        for (int entry = 0; entry < kEntryCount; ++entry) {
            entries.setChecked(entry, true);
        }
        request.output = dir.file("out/FEATURE_1.mkv");
    }

    // A stand-in that keeps the option file it was given as seen.json, then runs `rest`.
    void standIn(const std::string& rest)
    {
        // The job passes its arguments to mkvmerge as an option file named "@file", and ${1#@}
        // takes the "@" off to get the path. The copy is made before `rest` runs, so the arguments
        // are there to look at even when `rest` fails or hangs. A missing seen.json thus shows
        // that mkvmerge was not started.
        writeFakeMkvmerge(dir.file("bin"),
                          "cp \"${1#@}\" '" + dir.file("seen.json") + "'\n" + rest);
    }

    MkvResult run()
    {
        PathScope path(dir.file("bin") + ":" + std::getenv("PATH"));
        JobContext job = context();
        DemuxChoice choice;
        choice.entries = defaultChoice();
        return runMkvJob(job, choice, request);
    }

    // For jobs expected to throw. When none does, the fixed text comes back and the comparison in
    // the test fails with a message that says so, instead of the run passing unnoticed.
    std::string runFailing()
    {
        try {
            run();
        } catch (const Error& error) {
            return error.what();
        }
        return "(no error)";
    }

    std::vector<std::string> namesIn(const std::string& folder) const
    {
        std::vector<std::string> names;
        for (const auto& file : fs::directory_iterator(dir.file(folder))) {
            names.push_back(file.path().filename().string());
        }
        // A directory iterator gives names in no set order, so they are sorted to compare with a
        // fixed list. In byte order ".korvald-work" comes before the streams and "FEATURE_1.mkv"
        // after "FEATURE_1.Subpicture...", as capitals sort before small letters.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string out(const std::string& name) const { return dir.file("out/" + name); }

    MkvRequest request;
};

// The arguments for a track whose times are given by one delay. The "0:" before each value is the
// number of the track inside its source file, and each file here holds one track.
std::vector<std::string> trackArguments(const std::string& name, std::int64_t sync, bool isDefault,
                                        const std::string& file)
{
    std::vector<std::string> arguments;
    // An unnamed track, such as the video, gets no --track-name at all rather than an empty one.
    if (!name.empty()) {
        arguments = {"--track-name", "0:" + name};
    }
    arguments.insert(arguments.end(), {"--language", "0:und", "--sync", "0:" + std::to_string(sync),
                                       "--default-track", isDefault ? "0:1" : "0:0", file});
    return arguments;
}

// A framed audio track goes in with its timestamp file, which carries its times.
std::vector<std::string> timedTrackArguments(const std::string& name, bool isDefault,
                                             const std::string& file)
{
    // There is no --sync here: the timestamp file named after the stream takes its place, so a
    // delay given as well would move the audio a second time.
    return {"--track-name",    "0:" + name,
            "--language",      "0:und",
            "--timestamps",    "0:" + file + ".timestamps.txt",
            "--default-track", isDefault ? "0:1" : "0:0",
            file};
}

TEST_F(MkvJob, MuxesTheFilesTheDemuxWroteAndKeepsThemBesideTheMkv)
{
    // Both options are set against what the MKV needs or beyond it: WAV is off, yet LPCM must
    // still arrive as WAV, and with both subtitle forms written only the PGS file may become a
    // track.
    options.lpcmWavOn = false;
    options.subtitles = SubtitleForms::Both;
    // The lines beginning with #GUI# are what mkvmerge prints with --gui-mode. Exit status 1 means
    // it finished with warnings, so the job must still report the MKV as made and pass the warning
    // on to the log.
    standIn("echo '#GUI#progress 50%'\necho '#GUI#warning careful'\n"
            "echo '#GUI#progress 100%'\nexit 1");
    const MkvResult result = run();

    EXPECT_TRUE(result.made);
    EXPECT_THAT(namesIn("out"),
                ElementsAre("FEATURE_1.DD.stream.00.mpa", "FEATURE_1.DD.stream.00.mpa.timestamps.txt",
                            "FEATURE_1.LPCM.stream.02.wav", "FEATURE_1.MPEG-2.stream.0.mpv",
                            "FEATURE_1.Subpicture.stream.00.pgs.sup",
                            "FEATURE_1.Subpicture.stream.00.sup", "FEATURE_1.mkv"))
        << "LPCM goes in as WAV whatever the option says, and the streams stay";
    // mkvmerge runs in the work folder and writes the MKV there, under a name of Korvald's.
    std::vector<std::string> arguments = {"--gui-mode", "--output", "mux.mkv", "--disable-lacing"};
    for (const auto& track :
         {trackArguments("", 0, true, out("FEATURE_1.MPEG-2.stream.0.mpv")),
          timedTrackArguments("DD.stream.00", true, out("FEATURE_1.DD.stream.00.mpa")),
          trackArguments("LPCM.stream.02", 100, false, out("FEATURE_1.LPCM.stream.02.wav")),
          trackArguments("Subpicture.stream.00", 0, false,
                         out("FEATURE_1.Subpicture.stream.00.pgs.sup"))}) {
        arguments.insert(arguments.end(), track.begin(), track.end());
    }
    // The whole argument array is compared, so an extra, missing or moved argument fails the test.
    // The option file is JSON, which keeps names with spaces or other special characters intact.
    EXPECT_EQ(nlohmann::json::parse(readFile(dir.file("seen.json"))), nlohmann::json(arguments));

    const std::vector<std::string> expected = {
        "Making " + out("FEATURE_1.mkv") + " with mkvmerge",
        "MKV track 1: unnamed (und, default) from FEATURE_1.MPEG-2.stream.0.mpv",
        "MKV track 2: DD.stream.00 (und, default) from FEATURE_1.DD.stream.00.mpa, delay 0 ms",
        "MKV track 3: LPCM.stream.02 (und) from FEATURE_1.LPCM.stream.02.wav, delay 100 ms",
        "MKV track 4: Subpicture.stream.00 (und) from FEATURE_1.Subpicture.stream.00.pgs.sup",
        "mkvmerge: careful",
        // The stand-in writes nothing into the file Korvald made for it.
        "MKV written: " + out("FEATURE_1.mkv") + " (4 tracks, no chapters, " +
            std::to_string(kStandInMkv.size()) + " bytes)",
        "Done.",
    };
    // The demux logs its own lines first; the comparison starts at the line that announces the MKV
    // and then covers everything to the end of the log.
    const auto making = std::find(reporter.lines.begin(), reporter.lines.end(), expected[0]);
    ASSERT_NE(making, reporter.lines.end());
    EXPECT_THAT(std::vector<std::string>(making, reporter.lines.end()), ElementsAreArray(expected));
    // The demux and the muxing are one job to the user, so the closing line may come once, not
    // once for each part.
    EXPECT_EQ(std::count(reporter.lines.begin(), reporter.lines.end(), "Done."), 1);
    EXPECT_THAT(reporter.slogs(0), Contains("Writing MKV"));
    EXPECT_THAT(reporter.slogs(1), Contains("Muxing FEATURE_1.mkv 50%"));
    EXPECT_EQ(reporter.slogs(0).back(), "Ready");
    // Cancel is offered while mkvmerge runs, and the Demux button comes back at the end.
    EXPECT_THAT(controls.cancellableHistory(), Contains(true));
    EXPECT_FALSE(controls.cancellable());
    EXPECT_TRUE(controls.available(Job::Demux));
}

TEST_F(MkvJob, SubtitlesWrittenAsHdDvdSupAloneStayBesideTheMkvAndTheLogSaysSo)
{
    options.subtitles = SubtitleForms::Sup;
    standIn("exit 0");
    const MkvResult result = run();
    EXPECT_TRUE(result.made);
    // The job hands back the subtitle files the MKV does not contain, so a caller can point the
    // user to them.
    EXPECT_THAT(result.subtitles, ElementsAre(out("FEATURE_1.Subpicture.stream.00.sup")));
    EXPECT_THAT(reporter.lines,
                Contains("Subpicture.stream.00: mkvmerge cannot read HD-DVD subtitles; they stay "
                         "in " +
                         out("FEATURE_1.Subpicture.stream.00.sup")));
    const nlohmann::json seen = nlohmann::json::parse(readFile(dir.file("seen.json")));
    // The file of the last track is the last argument. LPCM standing there shows that no subtitle
    // was handed over.
    EXPECT_EQ(seen.back(), out("FEATURE_1.LPCM.stream.02.wav")) << "no subtitle track";
}

TEST_F(MkvJob, AnMkvThatExistsIsAskedAboutBeforeAnythingIsWritten)
{
    standIn("exit 0");
    dir.write("out/FEATURE_1.mkv", std::string("old"));
    // A .part left by an earlier run counts as an existing file, which is why the question speaks
    // of two files and not one.
    dir.write("out/FEATURE_1.mkv.part", std::string("stale"));
    question.answers = {false};
    const MkvResult refused = run();
    EXPECT_TRUE(refused.refused);
    EXPECT_EQ(refused.refusal, out("FEATURE_1.mkv") + " already exists");
    EXPECT_THAT(question.asked,
                ElementsAre("2 files already exist in " + dir.file("out") + ". Replace them?"));
    EXPECT_THAT(namesIn("out"), ElementsAre("FEATURE_1.mkv", "FEATURE_1.mkv.part"));
    EXPECT_FALSE(fs::exists(dir.file("seen.json")));
    EXPECT_THAT(reporter.lines, Contains("Nothing written: the files that exist are kept."));
    EXPECT_EQ(reporter.lines.back(), "Done.");

    // The same job runs again with the same two files still in place, which also shows that a
    // refusal leaves nothing behind that would block a second try.
    question.answers = {true};
    const MkvResult replaced = run();
    EXPECT_TRUE(replaced.made);
    const Bytes written = readFile(out("FEATURE_1.mkv"));
    EXPECT_EQ(std::string(written.begin(), written.end()), kStandInMkv)
        << "what the stand-in wrote";
    // The stale .part goes as well, so no remains of either run are left beside the finished MKV.
    EXPECT_FALSE(fs::exists(out("FEATURE_1.mkv.part")));
}

TEST_F(MkvJob, AFailureOfMkvmergeLeavesNoPartAndSaysWhereTheStreamsAre)
{
    // Exit status 2 is mkvmerge's failure, unlike 1 in the test above. The text after "#GUI#error"
    // becomes the reason in the message of the exception.
    standIn("echo '#GUI#error it broke'\nexit 2");
    request.workFolder = true;
    // Asks for the streams to be dropped, but that holds only for a good MKV. After a failure they
    // are kept, as the demux would otherwise have to be run again.
    request.keepStreams = false;
    EXPECT_EQ(runFailing(), "mkvmerge: it broke; the streams are in " + out("FEATURE_1.mkv.parts"));
    // Neither an MKV nor a .part is left in the output folder, only the folder the message names.
    EXPECT_THAT(namesIn("out"), ElementsAre("FEATURE_1.mkv.parts"));
    // Still Korvald's: the next run replaces it.
    EXPECT_THAT(namesIn("out/FEATURE_1.mkv.parts"),
                ElementsAre(".korvald-work", "FEATURE_1.DD.stream.00.mpa",
                            "FEATURE_1.DD.stream.00.mpa.timestamps.txt",
                            "FEATURE_1.LPCM.stream.02.wav", "FEATURE_1.MPEG-2.stream.0.mpv",
                            "FEATURE_1.Subpicture.stream.00.pgs.sup",
                            "FEATURE_1.Subpicture.stream.00.sup"));
    EXPECT_EQ(reporter.slogs(0).back(), "Stopped");
}

TEST_F(MkvJob, CancelStopsMkvmergeAndLeavesNoPart)
{
    // exec replaces the shell with sleep, so there is one process to stop; otherwise stopping the
    // shell could leave sleep running with the output still open. The sleep is far longer than a
    // cancelled run should take.
    standIn("echo '#GUI#progress 1%'\nexec sleep 60");
    // Called whenever the job lets events run. Waiting for mux.mkv puts the Cancel in the muxing;
    // set at once, it would stop the demux instead, which is another path with another message.
    reporter.onProcessMessages = [this](int) {
        // The stand-in has made its output: mkvmerge runs.
        if (fs::exists(out("FEATURE_1.mkv.parts/mux.mkv"))) {
            state.flags.CancelReq = true;
        }
    };
    // A Cancel is not an error: the job returns a result with `cancelled` set and throws nothing,
    // so run is used here and not runFailing.
    const MkvResult result = run();
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.made);
    EXPECT_THAT(namesIn("out"), Not(Contains("FEATURE_1.mkv.part")));
    EXPECT_THAT(namesIn("out"), Not(Contains("FEATURE_1.mkv.parts")))
        << "the work folder held nothing but the cut-off MKV";
    EXPECT_THAT(namesIn("out"), Not(Contains("FEATURE_1.mkv")));
    EXPECT_THAT(reporter.lines, Contains("Stopped by the user while mkvmerge wrote " +
                                         out("FEATURE_1.mkv") + "; no MKV is kept."));
    EXPECT_EQ(reporter.lines.back(), "Done.");
}

TEST_F(MkvJob, TheWorkFolderGoesAfterAGoodMkvWithTheSubtitlesInIt)
{
    standIn("exit 0");
    request.workFolder = true;
    request.keepStreams = false;
    const MkvResult result = run();
    EXPECT_TRUE(result.made);
    // An empty path tells the caller that no work folder is left. A result that keeps one gives
    // its path here.
    EXPECT_EQ(result.workFolder, "");
    EXPECT_THAT(namesIn("out"), ElementsAre("FEATURE_1.mkv"));
    EXPECT_THAT(result.subtitles, IsEmpty());
    // mkvmerge read the streams in the work folder, the subtitles as PGS whatever the option;
    // their HD-DVD SUP went with the folder, as the PGS holds every unit.
    const nlohmann::json seen = nlohmann::json::parse(readFile(dir.file("seen.json")));
    // A bare file name, without a folder: mkvmerge runs inside the work folder, so the streams
    // there are named relative to it.
    EXPECT_EQ(seen.back(), "FEATURE_1.Subpicture.stream.00.pgs.sup") << "in the work folder";
}

// What lies under the work folder's name when the job starts decides whether it may run: only
// a work folder an earlier run left is Korvald's to replace; nothing else is touched, and no
// link is followed.
TEST_F(MkvJob, OnlyAWorkFolderAnEarlierRunLeftIsReplaced)
{
    const std::string parts = out("FEATURE_1.mkv.parts");
    // Outlives the row that opens it, as the lock must still be held while the job runs. Closing
    // the descriptor releases the lock.
    FileDescriptor held;
    const struct {
        const char* name;
        // Puts the row's obstacle in place. It runs inside the loop, after the folders are made
        // afresh, because one row's obstacle would otherwise be in the way of the next.
        std::function<void()> place;
        std::string error; // empty: the job makes the MKV
    } rows[] = {
        {"a link to another folder",
         [&] {
             fs::create_directories(dir.path() / "elsewhere");
             fs::create_directory_symlink(dir.path() / "elsewhere", parts);
         },
         "Cannot create folder \"" + parts + "\": a link has that name"},
        {"a file", [&] { dir.write("out/FEATURE_1.mkv.parts", std::string("mine")); },
         "Cannot create folder \"" + parts + "\": a file has that name"},
        {"a folder of the user's",
         [&] {
             fs::create_directories(parts);
             dir.write("out/FEATURE_1.mkv.parts/FEATURE_1.DD.stream.00.mpa", std::string("mine"));
         },
         "Cannot create folder \"" + parts +
             "\": a folder that is not Korvald's work folder has that name"},
        {"a work folder another run is using",
         [&] {
             fs::create_directories(parts);
             const std::string mark =
                 dir.write("out/FEATURE_1.mkv.parts/.korvald-work", std::string());
             // As a run holds its mark: open, under an exclusive lock.
             held.reset(::open(mark.c_str(), O_RDONLY | O_CLOEXEC));
             // flock ties the lock to this opening of the file, so the job is refused when it
             // opens the mark itself, even though both are in one process. LOCK_NB makes a failure
             // show at once instead of hanging the test.
             ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
         },
         "Cannot create folder \"" + parts + "\": another run of Korvald is using it"},
        {"an earlier run's work folder",
         [&] {
             fs::create_directories(parts);
             dir.write("out/FEATURE_1.mkv.parts/.korvald-work", std::string());
             dir.write("out/FEATURE_1.mkv.parts/FEATURE_1.DD.stream.00.mpa", std::string("old"));
         },
         ""},
    };
    standIn("exit 0");
    request.workFolder = true;
    request.keepStreams = false;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts each row from an empty output folder and without the arguments of the row before.
        // When the work folder's name is a link, remove_all deletes the link and not its target,
        // so "elsewhere" is removed on its own.
        fs::remove_all(dir.path() / "out");
        fs::remove_all(dir.path() / "elsewhere");
        fs::create_directories(dir.path() / "out");
        fs::remove(dir.file("seen.json"));
        reporter.lines.clear();
        row.place();
        if (!row.error.empty()) {
            // Only the row with the lock opens `held`, so this tells that row apart from the other
            // refused ones.
            const bool inUse = held.isOpen();
            EXPECT_EQ(runFailing(), row.error);
            // Refused before mkvmerge is started, so neither its arguments nor an MKV exist.
            EXPECT_FALSE(fs::exists(dir.file("seen.json")));
            EXPECT_FALSE(fs::exists(out("FEATURE_1.mkv")));
            // What must be left untouched depends on the row: the link's target stays empty, the
            // mark of the other run stays in its folder, and the user's file keeps its contents.
            // The row with a plain file under the name takes none of these branches and is covered
            // by the checks above.
            if (fs::exists(dir.path() / "elsewhere")) {
                EXPECT_THAT(namesIn("elsewhere"), IsEmpty()) << "nothing written through the link";
            } else if (inUse) {
                EXPECT_TRUE(fs::exists(parts + "/.korvald-work")) << "left to the run using it";
            } else if (fs::is_directory(parts)) {
                EXPECT_EQ(readFile(parts + "/FEATURE_1.DD.stream.00.mpa"),
                          Bytes({'m', 'i', 'n', 'e'}));
            }
            // Gives up the lock before the next row, where a work folder with a mark but no lock
            // must be taken over.
            held.reset();
            continue;
        }
        // Reached only by the last row: a folder with an unlocked mark is replaced, so the "old"
        // audio file in it does not end up in the new MKV and does not lead to a question.
        const MkvResult result = run();
        EXPECT_TRUE(result.made);
        EXPECT_THAT(question.asked, IsEmpty()) << "its files are Korvald's, not asked about";
        EXPECT_THAT(reporter.lines,
                    Contains("The work folder " + parts + " that an earlier run left is replaced"));
        EXPECT_THAT(namesIn("out"), ElementsAre("FEATURE_1.mkv"));
    }
}

// mkvmerge is told a name in the work folder, which only this user may enter, and the MKV is
// moved from the open work folder into the open output folder: a name swapped for a link while
// mkvmerge runs redirects nothing.
TEST_F(MkvJob, ANameSwappedWhileMkvmergeRunsRedirectsNoMkv)
{
    // The link's target does not exist at first. If the job wrote through the link, the file would
    // appear, so its absence is the proof.
    const std::string outside = dir.file("outside.mkv");
    // Joined to the script after the swap, so the MKV is written when the name already leads
    // elsewhere. The source is kept at the top of the temporary folder, which the swap does not
    // move.
    const std::string copy = "cp '" + dir.write("standin.mkv", kStandInMkv) + "' \"$out\"\n";
    const struct {
        const char* name;
        // The first row makes the .part name in the output folder a link to a file outside. The
        // second moves the work folder away and puts a link to "elsewhere" in its place; mkvmerge
        // still writes into the moved folder, as its working folder follows the directory and not
        // the name.
        std::string swap;
    } rows[] = {
        {"the MKV's name in the output folder", "rm -f '" + out("FEATURE_1.mkv.part") +
                                                    "'\nln -s '" + outside + "' '" +
                                                    out("FEATURE_1.mkv.part") + "'\n"},
        {"the work folder", "mv '" + out("FEATURE_1.mkv.parts") + "' '" + dir.file("moved") +
                                "'\nln -s '" + dir.file("elsewhere") + "' '" +
                                out("FEATURE_1.mkv.parts") + "'\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir.path() / "out");
        fs::remove_all(dir.path() / "moved");
        fs::remove_all(dir.path() / "elsewhere");
        fs::create_directories(dir.path() / "out");
        fs::create_directories(dir.path() / "elsewhere");
        standIn(row.swap + copy);
        const MkvResult result = run();
        // The swap must not make the job fail either: it works on the folders it opened at the
        // start, so the MKV arrives where it was asked for.
        EXPECT_TRUE(result.made);
        EXPECT_FALSE(fs::exists(outside));
        EXPECT_THAT(namesIn("elsewhere"), IsEmpty());
        // symlink_status looks at the name itself. With plain status a link leading to a regular
        // file would pass.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(out("FEATURE_1.mkv"))));
        const Bytes mkv = readFile(out("FEATURE_1.mkv"));
        EXPECT_EQ(std::string(mkv.begin(), mkv.end()), kStandInMkv);
    }
}

// An exit status of 0 is no proof of an MKV.
TEST_F(MkvJob, AnEmptyMkvIsAFailureNotAnMkvWritten)
{
    // ":" does nothing, so the redirection alone cuts the output to 0 bytes. With status 0 the
    // script looks like a success, and only the size of the file gives it away.
    standIn(": > \"$out\"\nexit 0");
    request.workFolder = true;
    request.keepStreams = false;
    EXPECT_EQ(runFailing(), "mkvmerge wrote no Matroska file: " + out("FEATURE_1.mkv.parts") +
                                "/mux.mkv is empty; the streams are in " +
                                out("FEATURE_1.mkv.parts"));
    EXPECT_THAT(namesIn("out"), ElementsAre("FEATURE_1.mkv.parts"));
    // The empty file is removed while the streams stay, so what the message points to holds
    // nothing that could be taken for an MKV.
    EXPECT_THAT(namesIn("out/FEATURE_1.mkv.parts"), Not(Contains("mux.mkv")));
    EXPECT_THAT(reporter.lines, Not(Contains(HasSubstr("MKV written"))));
}

// A unit of the older 2-bit form (DVD style): 10 bytes, one control sequence that shows it.
Bytes twoBitUnit()
{
    return Bytes{0x00, 0x0A, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x01, 0xFF};
}

TEST_F(MkvJob, AStreamThePgsCannotHoldIsNoTrackAndItsHdDvdSupStays)
{
    StreamBuilder more;
    more.pack().audio(Pes(kPrivate1Id).pts(99000), lpcm16(2), counting(1600, 9));
    more.pack().audio(Pes(kPrivate1Id).pts(180000), subpicture(0), twoBitUnit());
    // Written over the EVO from SetUp under the same name, so the selection made there still
    // holds. The subtitle unit is the only thing that differs.
    dir.write("FEATURE_1.EVO", feature(32).file + more.bytes());
    standIn("exit 0");
    request.workFolder = true;
    request.keepStreams = false;
    const MkvResult result = run();

    EXPECT_TRUE(result.made);
    const std::string sup = out("FEATURE_1.mkv.parts/FEATURE_1.Subpicture.stream.00.sup");
    EXPECT_THAT(result.subtitles, ElementsAre(sup));
    // Set although keepStreams is off: the folder cannot go while it holds the one copy of the
    // subtitle.
    EXPECT_EQ(result.workFolder, out("FEATURE_1.mkv.parts"));
    // The other streams are in the MKV and are removed. The .korvald-work mark is gone too, so a
    // later run treats the folder as the user's and refuses to replace it, instead of deleting the
    // subtitle.
    EXPECT_THAT(namesIn("out/FEATURE_1.mkv.parts"),
                ElementsAre("FEATURE_1.Subpicture.stream.00.sup"))
        << "only what the MKV lacks stays";
    EXPECT_THAT(reporter.lines,
                Contains("Subpicture.stream.00: no unit could be converted to PGS; no subtitle "
                         "track"));
    EXPECT_THAT(reporter.lines,
                Contains("Subpicture.stream.00: 1 units are not in the MKV; the HD-DVD SUP with "
                         "every unit is kept: " +
                         sup));
    const nlohmann::json seen = nlohmann::json::parse(readFile(dir.file("seen.json")));
    EXPECT_EQ(seen.back(), "FEATURE_1.LPCM.stream.02.wav") << "no subtitle track";
}

TEST_F(MkvJob, KeptStreamsStayInTheWorkFolder)
{
    standIn("exit 0");
    request.workFolder = true;
    request.keepStreams = true;
    const MkvResult result = run();
    EXPECT_TRUE(result.made);
    EXPECT_EQ(result.workFolder, out("FEATURE_1.mkv.parts"));
    EXPECT_THAT(namesIn("out"), ElementsAre("FEATURE_1.mkv", "FEATURE_1.mkv.parts"));
    // The list has no .korvald-work: with a good MKV the folder is handed over to the user. After
    // a failure the mark stays, and the next run may replace the folder.
    EXPECT_THAT(namesIn("out/FEATURE_1.mkv.parts"),
                ElementsAre("FEATURE_1.DD.stream.00.mpa",
                            "FEATURE_1.DD.stream.00.mpa.timestamps.txt",
                            "FEATURE_1.LPCM.stream.02.wav", "FEATURE_1.MPEG-2.stream.0.mpv",
                            "FEATURE_1.Subpicture.stream.00.pgs.sup",
                            "FEATURE_1.Subpicture.stream.00.sup"));
    // With the streams kept on request, the log says where to find them.
    EXPECT_THAT(reporter.lines, Contains("The streams are in " + out("FEATURE_1.mkv.parts")));
}

TEST_F(MkvJob, TheDemuxButtonWithTheOptionEndsInTheMkv)
{
    standIn("exit 0");
    options.makeMkvOn = true;
    // An unchecked entry is left out although the EVO has it. The MKV then has two tracks, video
    // and DD: the LPCM stream is not demuxed and the subtitle is written as HD-DVD SUP alone.
    entries.setChecked(audioEntry(2), false);
    PathScope path(dir.file("bin") + ":" + std::getenv("PATH"));
    JobContext job = context();
    // The path of the Demux button: no MkvRequest is passed in, so the output name and the place
    // of the streams are worked out from the selection and the options.
    const DemuxResult result = demuxSelected(job);
    EXPECT_TRUE(result.ran);
    EXPECT_THAT(namesIn("out"),
                ElementsAre("FEATURE_1.DD.stream.00.mpa",
                            "FEATURE_1.DD.stream.00.mpa.timestamps.txt",
                            "FEATURE_1.MPEG-2.stream.0.mpv", "FEATURE_1.Subpicture.stream.00.sup",
                            "FEATURE_1.mkv"))
        << "the checked entries with the audio's timestamp file, and the MKV named after the EVO";
    EXPECT_THAT(reporter.lines,
                Contains("MKV written: " + out("FEATURE_1.mkv") + " (2 tracks, no chapters, " +
                         std::to_string(kStandInMkv.size()) + " bytes)"));
}

TEST_F(MkvJob, AStoppedDemuxMakesNoMkv)
{
    // Would succeed if it were called, so an MKV missing at the end is due to the stop alone.
    standIn("exit 0");
    state.flags.CancelReq = false;
    // The first event the pass lets run is a Cancel: the pass stops, no MKV is attempted.
    dir.write("FEATURE_1.EVO", feature(5 * kPacksPerMiB).file);
    // Set from the first call on, before the 5 MiB have been read. The larger file is there so
    // that the pass has events to run before its end; the 32 packs from SetUp are only 64 KiB.
    reporter.onProcessMessages = [this](int) { state.flags.CancelReq = true; };
    const MkvResult result = run();
    EXPECT_TRUE(result.cancelled);
    // The arguments were not written, so mkvmerge was not started on streams that were cut short.
    EXPECT_FALSE(fs::exists(dir.file("seen.json")));
    EXPECT_THAT(reporter.lines, Contains("MKV not written: the job was stopped"));
    EXPECT_THAT(namesIn("out"), Not(Contains("FEATURE_1.mkv.part")));
}

} // namespace
} // namespace korvald::test
