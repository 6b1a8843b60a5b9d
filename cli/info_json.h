#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "engine/stream/host.h"
#include "jobs/shared_state.h"
#include "jobs/title_facts.h"

namespace korvald::cli {

// The report of `korvald-cli info --json` (its schema is in the README): the file, every
// enabled entry with its stream's details, and the title when a playlist was read.
nlohmann::json infoDocument(const SharedState& state, const StreamEntries& entries,
                            const std::string& evoPath, std::int64_t fileSize,
                            const TitleFacts* title);

// The report's name for a decoded codec ("eac3", "dtshd_ma" ...); empty for an unknown one.
std::string codecKey(DetailCodec codec);

} // namespace korvald::cli
