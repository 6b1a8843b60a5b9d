#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korvald {

// The core keeps paths as UTF-8 bytes. std::filesystem reads a narrow string in the system's
// code page on Windows, and UTF-8 only from char8_t: every path handed to it goes through here.
std::filesystem::path filesystemPath(const std::string& path);
// The path back as UTF-8 bytes.
std::string utf8Path(const std::filesystem::path& path);

enum class PathKind : std::uint8_t { Missing, Folder, Other };

// What `path` names, following links (a link to a folder is a Folder). A name that cannot be
// looked at for another reason (no permission) counts as Other, not Missing.
PathKind pathKind(const std::string& path);
// Whether anything at all has the name, a link whose target is gone included.
bool nameTaken(const std::string& path);

// The size of the file `path`; none when it cannot be read.
std::optional<std::int64_t> fileSize(const std::string& path);

// Deletes the file `path`; nothing when no file has the name. Throws korvald::Error
// "Cannot delete file "<path>": <reason>".
void removeFile(const std::string& path);

} // namespace korvald
