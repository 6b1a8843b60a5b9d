#pragma once

#include <nlohmann/json.hpp>

#include "jobs/disc_titles.h"

namespace korvald::cli {

// The report of `korvald-cli titles --json` (its schema is in the README): what the text
// listing shows, as one document.
nlohmann::json titlesDocument(const DiscTitles& titles);

} // namespace korvald::cli
