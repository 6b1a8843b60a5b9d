#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/stream/entry_model.h"
#include "engine/stream/host.h"

namespace korvald {

// "video0", "audio07", "sub15": the entry's identifier on the command line.
std::string entryId(int entry);
// The entry for an identifier, or -1.
int entryFromId(const std::string& id);

// Disables every entry and gives it its group's default label; checked states stay.
void Resetcbs(StreamEntries& entries);

// "No audio stream", "DD.stream", "DD+.stream", "DTSHD.stream", "LPCM.stream", "MLP.stream".
std::string AudioTypeName(std::int32_t type);

// The Demux-enable rule, applied after the user toggles an entry: true when any of the 40
// entries is checked, enabled or not.
bool anyEntryChecked(const StreamEntries& entries);

} // namespace korvald
