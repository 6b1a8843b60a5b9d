#pragma once

#include <string>

namespace korvald {

// Path rules of this platform: '/' separates folders; '\' and ':' are ordinary characters.
constexpr char kPathSeparator = '/';

// The text up to and including the last separator; empty when there is none.
std::string folderPart(const std::string& path);
// The text after the last separator (the whole path when there is none).
std::string fileNamePart(const std::string& path);

// EVOname less its last four characters; empty when it has four or fewer.
std::string evoBaseName(const std::string& evoName);

constexpr const char* kPlaylistName = "VPLST000.XPL";
constexpr const char* kDiscVideoFolder = "HVDVD_TS/";
constexpr const char* kDiscPlaylistFolder = "ADV_OBJ/";

// The folder ADV_OBJ/ beside a folder ending in HVDVD_TS/ (compared exactly); empty when
// `evoDir` does not end so.
std::string playlistFolderFor(const std::string& evoDir);

// True when the file name ends in exactly "_1.EVO".
bool isFirstPart(const std::string& evoName);
// The EVO path less its last five characters, followed by "2.EVO".
std::string secondPartPath(const std::string& evoPath);

// The extension of a dropped path: from the last '.' after the last separator, upper-cased
// (ASCII letters only); empty when there is none.
std::string dropExtension(const std::string& path);

// Output prefix: EVObase alone, or the folder with a separator added when missing, then EVObase.
std::string outputPrefix(const std::string& workdir, const std::string& evoBase);
// prefix + "." + label + "." + extension, every '\', '/' and ':' of the label turned into '_'
// and every run of dots in the file-name part made one dot.
std::string outputFileName(const std::string& prefix, const std::string& label,
                           const std::string& extension);

} // namespace korvald
