#pragma once

#include <memory>
#include <string>

#include "engine/io/disc.h"

namespace korvald {

// The disc held in the image file `location`. Throws Error naming `location` when it cannot be
// read as one.
std::unique_ptr<Disc> openDiscImage(const std::string& location);

} // namespace korvald
