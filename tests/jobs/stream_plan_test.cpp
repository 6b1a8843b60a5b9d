// The one rule of labels and enabled entries that both faces follow.
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "jobs/entries.h"
#include "jobs/stream_plan.h"

namespace korvald {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// What a scan found: video 0 as MPEG-2, DD in slot 0, DTS-HD in slot 2, subpicture stream 1.
EntryRecord scanned()
{
    // Each field set here turns on one entry, so four come out: video0, audio00, audio02 and
    // sub01, which are the four the ScanAlone row expects. The index into AudioTypes or
    // SubpictureFound is the number in the entry's id.
    Catalogue catalogue;
    catalogue.MPEG2Found = true;
    catalogue.AudioTypes[0] = kAudioDD;
    catalogue.AudioTypes[2] = kAudioDTSHD;
    catalogue.SubpictureFound[1] = true;
    return scanRecord(catalogue, "/disc/HVDVD_TS/FEATURE_1.EVO");
}

// What a playlist title lists: the video, audio streams 1 and 2 (entries 00 and 01) and
// subtitle streams 1 and 2 (entries 00 and 01).
EntryRecord listed()
{
    EntryRecord record;
    record.valid = true;
    // valid and titleFound together make the playlist's labels count. With valid alone, as in
    // noTitle(), the streams keep the labels of the scan.
    record.titleFound = true;
    record.source = "/disc/ADV_OBJ/VPLST000.XPL";
    // entry indexes the one array that video, audio and subtitle entries share, so callers go
    // through videoEntry(), audioEntry() or subEntry() and don't pass a bare stream number.
    auto list = [&](int entry, const std::string& label, const std::string& codec) {
        record.entries[entry].on = true;
        record.entries[entry].label = label;
        record.entries[entry].codec = codec;
    };
    list(videoEntry(0), "MPEG-2.stream.0", "MPEG-2");
    // DD+ differs from the DD that scanned() puts in the same entry. The note tests rest on this
    // mismatch, so changing either side changes what labelNotes() has to report.
    list(audioEntry(0), "DD+.stream.0.English", "DD+");
    list(audioEntry(1), "LPCM.stream.1.Commentary", "LPCM");
    list(subEntry(0), "Stream 0: English.RLC", "RLC");
    list(subEntry(1), "Stream 1: French.RLC", "RLC");
    return record;
}

// One case of the rule: the two records that go into applyLabels() and the entries that must be on
// afterwards, in entry order. The name becomes part of the test's name, so it must be unique and
// hold nothing but letters, digits and underscores.
struct PlanRow {
    const char* name;
    EntryRecord scan;
    EntryRecord playlist;
    std::vector<std::string> enabled; // "<id>: <label>"
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlanRow. Without it a failure would print the row as raw bytes.
void PrintTo(const PlanRow& row, std::ostream* os)
{
    *os << row.name;
}

// Starts from a fresh EntryModel for each row, so no label or switch carries over from another
// case. Walking the entries by index gives a fixed order, video, audio, then subtitles, which the
// expected lists have to follow.
std::vector<std::string> enabledAfter(const PlanRow& row)
{
    EntryModel entries;
    applyLabels(entries, row.scan, row.playlist);
    std::vector<std::string> out;
    for (int entry = 0; entry < kEntryCount; ++entry) {
        if (entries.enabled(entry))
            out.push_back(entryId(entry) + ": " + entries.label(entry));
    }
    return out;
}

EntryRecord noTitle()
{
    EntryRecord record;
    record.valid = true;
    record.source = "/disc/ADV_OBJ/VPLST000.XPL";
    return record;
}

EntryRecord withoutCodecs()
{
    EntryRecord record = listed();
    // Cuts the codec off the front of two labels: "DD+.stream.0.English" becomes
    // ".stream.0.English", and applyLabels() then makes "DD.stream.0.English" of it with the
    // scan's codec. Both labels must contain ".stream", since substr() throws when find() returns
    // npos. The other entries keep their codecs.
    for (const int entry : {videoEntry(0), audioEntry(0)}) {
        record.entries[entry].codec.clear();
        record.entries[entry].label =
            record.entries[entry].label.substr(record.entries[entry].label.find(".stream"));
    }
    return record;
}

class StreamPlan : public testing::TestWithParam<PlanRow> {};

TEST_P(StreamPlan, PlaylistLabelsTheScannedStreamsAndNeverHidesOne)
{
    EXPECT_EQ(enabledAfter(GetParam()), GetParam().enabled);
}

// In ScanAndPlaylist audio00 reads DD+ although the scan found DD: a playlist label that carries a
// codec is taken as it stands, and the disagreement is left to labelNotes().
INSTANTIATE_TEST_SUITE_P(
    Rows, StreamPlan,
    testing::Values(
        PlanRow{"Neither", EntryRecord(), EntryRecord(), {}},
        PlanRow{"ScanAlone",
                scanned(),
                EntryRecord(),
                {"video0: MPEG-2.stream.0", "audio00: DD.stream.00", "audio02: DTSHD.stream.02",
                 "sub01: Subpicture.stream.01"}},
        // Read XPL before any scan: the playlist's streams, as it labels them.
        PlanRow{"PlaylistAlone",
                EntryRecord(),
                listed(),
                {"video0: MPEG-2.stream.0", "audio00: DD+.stream.0.English",
                 "audio01: LPCM.stream.1.Commentary", "sub00: Stream 0: English.RLC",
                 "sub01: Stream 1: French.RLC"}},
        // The scan decides what is there: LPCM of audio01 and sub00 are listed but absent and
        // stay off; DTS-HD of audio02 is there but not listed and keeps its scan label.
        PlanRow{"ScanAndPlaylist",
                scanned(),
                listed(),
                {"video0: MPEG-2.stream.0", "audio00: DD+.stream.0.English",
                 "audio02: DTSHD.stream.02", "sub01: Stream 1: French.RLC"}},
        PlanRow{"PlaylistWithoutATitleForTheEvo",
                scanned(),
                noTitle(),
                {"video0: MPEG-2.stream.0", "audio00: DD.stream.00", "audio02: DTSHD.stream.02",
                 "sub01: Subpicture.stream.01"}},
        // A playlist without codec attributes: the label takes the scan's codec.
        PlanRow{"PlaylistWithoutCodecs",
                scanned(),
                withoutCodecs(),
                {"video0: MPEG-2.stream.0", "audio00: DD.stream.0.English",
                 "audio02: DTSHD.stream.02", "sub01: Stream 1: French.RLC"}}),
    [](const testing::TestParamInfo<PlanRow>& info) { return std::string(info.param.name); });

TEST(StreamPlanNotes, ACodecThePlaylistNamesOtherwiseIsNotedOnce)
{
    Selection selection;
    selection.EVOname = "FEATURE_1.EVO";
    selection.Scanned = scanned();
    selection.Listed = listed();
    // One note from five listed streams: video0 agrees, audio01 and sub00 are listed but were not
    // scanned, and sub01 gives none although its scan label names no RLC. That leaves audio00.
    EXPECT_THAT(labelNotes(selection),
                ElementsAre("the playlist gives DD+ for audio00, the scan found DD"));
}

// "the playlist gives  for video0" was noted for a playlist that names no codec at all.
TEST(StreamPlanNotes, APlaylistWithoutCodecsGivesNoNote)
{
    Selection selection;
    selection.EVOname = "FEATURE_1.EVO";
    selection.Scanned = scanned();
    selection.Listed = withoutCodecs();
    selection.Listed.entries[audioEntry(0)].codec.clear();
    EXPECT_THAT(labelNotes(selection), IsEmpty());
}

TEST(StreamPlanNotes, APlaylistWithoutATitleSaysWhy)
{
    Selection selection;
    selection.EVOname = "FEATURE_1.EVO";
    selection.Listed = noTitle();
    // Nothing has been scanned yet, so the note can't speak of the scan's labels. The same
    // selection is asked again below once Scanned is filled, and just the end of the sentence
    // changes.
    EXPECT_THAT(labelNotes(selection),
                ElementsAre("/disc/ADV_OBJ/VPLST000.XPL has no title for FEATURE_1.EVO; the "
                            "streams keep their labels"));
    selection.Scanned = scanned();
    EXPECT_THAT(labelNotes(selection),
                ElementsAre("/disc/ADV_OBJ/VPLST000.XPL has no title for FEATURE_1.EVO; the "
                            "streams keep the scan's labels"));
}

TEST(StreamPlanChoice, EveryEntryWithAFileIsChosenByDefault)
{
    const std::vector<int> chosen = defaultChoice();
    EXPECT_EQ(chosen.size(), 33u);
    EXPECT_EQ(chosen.front(), videoEntry(0));
    // The second choice is already the first audio entry, because video0 is the one video entry
    // with an output file; the loop below checks that the others have none.
    EXPECT_EQ(chosen[1], audioEntry(0));
    EXPECT_EQ(chosen.back(), subEntry(15));
    for (int video = 1; video < kVideoEntries; ++video)
        EXPECT_FALSE(hasOutput(videoEntry(video)));
}

} // namespace
} // namespace korvald

namespace korvald::test {
namespace {

// The fields stand in the order of sameCodec()'s arguments, the playlist's word first and the
// scan's second.
struct CodecPair {
    const char* playlist;
    const char* scan;
    bool same;
};

// The suite below has no name function, so its tests are merely numbered from 0. This text tells
// which pair failed.
void PrintTo(const CodecPair& pair, std::ostream* os)
{
    *os << pair.playlist << " / " << pair.scan;
}

class SameCodecTest : public testing::TestWithParam<CodecPair> {};

TEST_P(SameCodecTest, ComparesTheCodecNotTheName)
{
    EXPECT_EQ(sameCodec(GetParam().playlist, GetParam().scan), GetParam().same);
}

// Playlists name codecs in words of their own; the scan names them as its labels do.
INSTANTIATE_TEST_SUITE_P(
    Names, SameCodecTest,
    testing::Values(CodecPair{"AC-3", "DD", true}, CodecPair{"ac3", "DD", true},
                    CodecPair{"E-AC-3", "DD+", true}, CodecPair{"DD+", "DD+", true},
                    CodecPair{"DTS-HD", "DTSHD", true}, CodecPair{"DTS", "DTSHD", true},
                    CodecPair{"DTS-HD MA", "DTSHD", true}, CodecPair{"MLP", "MLP", true},
                    CodecPair{"TrueHD", "MLP", true}, CodecPair{"Dolby TrueHD", "MLP", true},
                    CodecPair{"PCM", "LPCM", true}, CodecPair{"AVC", "H.264", true},
                    CodecPair{"H264", "H.264", true}, CodecPair{"VC1", "VC-1", true},
                    CodecPair{"MPEG2", "MPEG-2", true},
                    // Real mismatches.
                    CodecPair{"DD+", "DD", false}, CodecPair{"AC-3", "DD+", false},
                    CodecPair{"PCM", "DTSHD", false}, CodecPair{"MLP", "DD+", false},
                    CodecPair{"VC-1", "H.264", false}, CodecPair{"MPEG-2", "VC-1", false},
                    CodecPair{"DTS", "MLP", false}));

TEST(StreamPlanNotes, SynonymsGiveNoNoteAndARealMismatchOne)
{
    Selection selection;
    selection.EVOname = "FEATURE_1.EVO";
    selection.Scanned.valid = true;
    selection.Listed.valid = true;
    // Without titleFound the selection would be one whose playlist has no title for the EVO, which
    // gets a different note.
    selection.Listed.titleFound = true;
    const struct {
        int entry;
        const char* listed;
        const char* found;
    } streams[] = {{videoEntry(0), "AVC", "H.264"},
                   {audioEntry(0), "AC-3", "DD"},
                   {audioEntry(1), "DTS-HD", "DTSHD"},
                   {audioEntry(2), "PCM", "DTSHD"}};
    for (const auto& stream : streams) {
        // The labels "x" and "y" differ in all four entries and still give no note: the codecs
        // alone are compared. Of these, PCM against DTSHD is the one pair that isn't two names for
        // the same codec.
        selection.Scanned.entries[stream.entry] = {true, "x", stream.found, "", ""};
        selection.Listed.entries[stream.entry] = {true, "y", stream.listed, "", ""};
    }
    EXPECT_THAT(labelNotes(selection),
                ElementsAre("the playlist gives PCM for audio02, the scan found DTSHD"));
}

} // namespace
} // namespace korvald::test
