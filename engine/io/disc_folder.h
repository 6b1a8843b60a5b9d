#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/io/disc.h"

namespace korvald {

// The disc folder `folder` belongs to: `folder` itself when it holds an ADV_OBJ and a HVDVD_TS
// folder (names compared without case), else its parent when `folder` is one of those two and
// the parent holds both. None otherwise.
std::optional<std::string> discFolderRoot(const std::string& folder);

// The disc whose root folder is `root` (as discFolderRoot gives it). Its label is the root
// folder's name.
std::unique_ptr<Disc> openDiscFolder(const std::string& root);

} // namespace korvald
