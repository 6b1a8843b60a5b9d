/*
 * Checks the table of selectable streams that the jobs work on: an entry starts disabled but
 * checked, under a label of its kind, and a reset puts back the label and the disabled state while
 * leaving the check alone. The names of the audio types, the search for a checked entry and the
 * text ids are pinned here too. A test that needs a model builds its own, so no state passes
 * between tests.
 */
#include <gtest/gtest.h>

#include "engine/stream/catalogue.h"
#include "jobs/entries.h"

namespace korvald {
namespace {

TEST(Entries, StartDisabledCheckedWithTheirGroupLabel)
{
    EntryModel entries;
    EXPECT_EQ(entries.label(videoEntry(7)), "Video stream");
    EXPECT_EQ(entries.label(audioEntry(0)), "Audio stream");
    EXPECT_EQ(entries.label(subEntry(15)), "Subpicture");
    for (int entry = 0; entry < kEntryCount; ++entry) {
        EXPECT_FALSE(entries.enabled(entry));
        EXPECT_TRUE(entries.checked(entry));
    }
}

TEST(Entries, ResetKeepsCheckedStates)
{
    EntryModel entries;
    entries.setEnabled(audioEntry(2), true);
    entries.setLabel(audioEntry(2), "DD.stream.02");
    entries.setChecked(audioEntry(2), false);
    // Enabled state, label and check were all moved off their starting values above, so the reset
    // has something to undo in the first two.
    Resetcbs(entries);
    EXPECT_FALSE(entries.enabled(audioEntry(2)));
    EXPECT_EQ(entries.label(audioEntry(2)), "Audio stream");
    EXPECT_FALSE(entries.checked(audioEntry(2)));
}

TEST(Entries, AudioTypeNames)
{
    const std::pair<std::int32_t, const char*> names[] = {
        {kNoAudio, "No audio stream"}, {kAudioDD, "DD.stream"},     {kAudioDDPlus, "DD+.stream"},
        {kAudioDTSHD, "DTSHD.stream"}, {kAudioLPCM, "LPCM.stream"}, {kAudioMLP, "MLP.stream"}};
    for (const auto& [type, name] : names) {
        EXPECT_EQ(AudioTypeName(type), name) << type;
    }
}

TEST(Entries, DemuxIsEnabledWhileAnyEntryIsCheckedEvenADisabledOne)
{
    EntryModel entries;
    for (int entry = 0; entry < kEntryCount; ++entry) {
        entries.setChecked(entry, false);
    }
    EXPECT_FALSE(anyEntryChecked(entries));
    entries.setChecked(subEntry(15), true); // never enabled by any job
    EXPECT_TRUE(anyEntryChecked(entries));
}

TEST(Entries, IdsRoundTrip)
{
    for (int entry = 0; entry < kEntryCount; ++entry) {
        EXPECT_EQ(entryFromId(entryId(entry)), entry) << entryId(entry);
    }
    EXPECT_EQ(entryId(videoEntry(0)), "video0");
    EXPECT_EQ(entryId(audioEntry(7)), "audio07");
    EXPECT_EQ(entryId(subEntry(12)), "sub12");
    // Ids match exactly: audio takes two digits, so "audio7" is unknown although "audio07" is
    // known, and the video ids end at "video7".
    EXPECT_EQ(entryFromId("audio7"), -1);
    EXPECT_EQ(entryFromId("video8"), -1);
}

} // namespace
} // namespace korvald
