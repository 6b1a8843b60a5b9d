#pragma once

#include <functional>
#include <string>

#include "jobs/job_context.h"

namespace korvald {

// Gives video 0 and every audio entry whose stream the last pass found the details of that
// stream, and logs them in entry order: "<label>: <details>", then "<label>: <warning>" for each
// of its warnings. `labelOf` names an entry as the log should show it.
void reportDetails(const SharedState& state, StreamEntries& entries, Reporter& reporter,
                   const std::function<std::string(int entry)>& labelOf);

// Clears the details of every entry.
void clearDetails(StreamEntries& entries);

// After a pass over the second part of a continued Demux: logs "<label>: no data in <second>"
// for each written stream the second part lacks, and warns when its video codec differs from the
// first part's. `first` is the catalogue as the first part left it.
struct PartStreams {
    bool mpeg2 = false;
    bool h264 = false;
    bool vc1 = false;
    std::array<std::int32_t, kAudioSlots> audio{};
};
PartStreams partStreams(const SharedState& state);
void reportPartsDiffer(const PartStreams& first, const PartStreams& second,
                       const std::array<bool, kEntryCount>& written, const std::string& firstName,
                       const std::string& secondName, Reporter& reporter,
                       const std::function<std::string(int entry)>& labelOf);

} // namespace korvald
