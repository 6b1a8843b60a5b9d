#pragma once

// Windows only: what the Windows implementations of engine/io share.

#include <string>
#include <string_view>

#include "engine/io/file_descriptor.h"
#include "engine/io/files.h"

namespace korvald {

// Names between Korvald's UTF-8 and the system's UTF-16.
std::wstring wideText(std::string_view utf8);
std::string utf8Text(std::wstring_view wide);

// `path` as the wide calls take it. A path too long for the classic limit of 260 characters is
// made absolute and given the "\\?\" prefix, which lifts the limit.
std::wstring systemPath(const std::string& path);

// GetLastError() as the int that systemMessage() and throwSystemFileError() take.
int lastSystemError();

struct HandleFacts {
    FileIdentity identity;
    bool folder = false;
    bool reparsePoint = false; // a symbolic link, a junction or a mount point, not followed
    std::int64_t size = 0;
};
// What GetFileInformationByHandle says of an open file; none when it fails.
std::optional<HandleFacts> handleFacts(NativeHandle handle);

} // namespace korvald
