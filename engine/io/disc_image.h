#pragma once

#include <memory>
#include <string>

#include "engine/io/disc.h"

namespace korvald {

// The disc image file at `location`. Throws Error naming `location` when it is no disc image.
std::unique_ptr<Disc> openDiscImage(const std::string& location);

} // namespace korvald
