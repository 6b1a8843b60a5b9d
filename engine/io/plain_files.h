#pragma once

#include <optional>
#include <string>

#include "engine/io/files.h"

// The system's answers about a path as it stands, never read as a file inside a disc image:
// files_posix.cpp and files_windows.cpp give them, files.cpp adds disc images on top.

namespace korvald {

// True when `path` names anything at all (a file, a folder, a device).
bool plainPathExists(const std::string& path);
// True when `path` names a regular file (links followed).
bool isPlainRegularFile(const std::string& path);
// True when `path` names something other than a folder.
bool plainFileExists(const std::string& path);
std::optional<FileIdentity> plainFileIdentity(const std::string& path);

} // namespace korvald
