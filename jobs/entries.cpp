/*
 * Turns entry indexes into text IDs and back, and applies small rules to the whole entry list.
 * Indexes run through video, audio and subtitles in that order, so comparing with the first index
 * of the next group is enough to tell the group.
 */
#include "jobs/entries.h"

#include <cstdio>

#include "engine/stream/catalogue.h"

namespace korvald {

std::string entryId(int entry)
{
    char id[32];
    if (entry < kFirstAudioEntry) {
        std::snprintf(id, sizeof id, "video%d", entry - kFirstVideoEntry);
    } else if (entry < kFirstSubEntry) {
        std::snprintf(id, sizeof id, "audio%02d", entry - kFirstAudioEntry);
    } else {
        std::snprintf(id, sizeof id, "sub%02d", entry - kFirstSubEntry);
    }
    return id;
}

// Builds the ID of each entry and compares, so both directions share one spelling. Only the exact
// form matches: "audio07" is found, while "audio7" gives -1.
int entryFromId(const std::string& id)
{
    for (int entry = 0; entry < kEntryCount; ++entry) {
        if (entryId(entry) == id) {
            return entry;
        }
    }
    return -1;
}

void Resetcbs(StreamEntries& entries)
{
    for (int entry = 0; entry < kEntryCount; ++entry) {
        entries.setEnabled(entry, false);
        entries.setLabel(entry, defaultLabel(entry));
    }
}

std::string AudioTypeName(std::int32_t type)
{
    switch (type) {
    case kAudioDD: return "DD.stream";
    case kAudioDDPlus: return "DD+.stream";
    case kAudioDTSHD: return "DTSHD.stream";
    case kAudioLPCM: return "LPCM.stream";
    case kAudioMLP: return "MLP.stream";
    default: return "No audio stream";
    }
}

bool anyEntryChecked(const StreamEntries& entries)
{
    for (int entry = 0; entry < kEntryCount; ++entry) {
        if (entries.checked(entry)) {
            return true;
        }
    }
    return false;
}

} // namespace korvald
