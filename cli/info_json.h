#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "engine/stream/host.h"
#include "jobs/shared_state.h"
#include "xpl/chapters.h"

namespace korvald::cli {

// The title a playlist gave for the EVO: its first tag line's attributes.
struct InfoTitle {
    std::string playlist; // the playlist's path
    bool found = false;   // a title names the EVO
    std::string name;     // displayName, else id; empty when neither is given
    std::string number;   // titleNumber as written
    std::string duration; // titleDuration as written, "HH:MM:SS:FF"
    // The chapters a Demux of the EVO would write, at the film clock.
    std::vector<Chapter> chapters;
};

// The report of `korvald-cli info --json` (its schema is in the README): the file, every
// enabled entry with its stream's details, and the title when a playlist was read.
nlohmann::json infoDocument(const SharedState& state, const StreamEntries& entries,
                            const std::string& evoPath, std::int64_t fileSize,
                            const InfoTitle* title);

// The report's name for a decoded codec ("eac3", "dtshd_ma" ...); empty for an unknown one.
std::string codecKey(DetailCodec codec);

} // namespace korvald::cli
