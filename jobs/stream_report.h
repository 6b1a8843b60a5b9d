#pragma once

#include <functional>
#include <optional>
#include <string>

#include "jobs/job_context.h"

namespace korvald {

// Gives video 0 and every audio entry whose stream the last pass found the details of that
// stream, and logs them in entry order: "<label>: <details>", then "<label>: <warning>" for each
// of its warnings. `labelOf` names an entry as the log should show it.
void reportDetails(const Catalogue& catalogue, StreamEntries& entries, Reporter& reporter,
                   const std::function<std::string(int entry)>& labelOf);

// Clears the details of every entry.
void clearDetails(StreamEntries& entries);

// The streams one part of a continued Demux held, as its pass left the catalogue.
struct PartStreams {
    std::optional<VideoCodec> video; // as the scan labels it
    std::array<std::int32_t, kAudioSlots> audio{};
    std::array<bool, kSubpictureStreams> subpictures{};
};
PartStreams partStreams(const Catalogue& catalogue);

// After a pass over the second part of a continued Demux: logs "<label>: no data in <second>"
// for each written stream the second part lacks, and warns when its video codec differs from the
// first part's.
void reportPartsDiffer(const PartStreams& first, const PartStreams& second,
                       const std::array<bool, kEntryCount>& written, const std::string& firstName,
                       const std::string& secondName, Reporter& reporter,
                       const std::function<std::string(int entry)>& labelOf);

} // namespace korvald
