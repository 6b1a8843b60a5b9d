/*
 * Gives each entry index its group's default label and starts a new EntryModel with them.
 */
#include "engine/stream/entry_model.h"

namespace korvald {

std::string defaultLabel(int entry)
{
    // Indexes 0 to 7 are video, 8 to 23 audio, the rest subpicture.
    if (entry < kFirstAudioEntry) {
        return kVideoDefaultLabel;
    }
    if (entry < kFirstSubEntry) {
        return kAudioDefaultLabel;
    }
    return kSubDefaultLabel;
}

EntryModel::EntryModel()
{
    for (int entry = 0; entry < kEntryCount; ++entry) {
        entries_[entry].label = defaultLabel(entry);
    }
}

} // namespace korvald
