#pragma once

#include <string>

namespace korvald {

#ifdef _WIN32
// Path rules of this platform: '\' separates folders, and so do '/' and ':' (a drive letter's:
// "D:FEATURE_1.EVO" is FEATURE_1.EVO in the working folder of drive D:).
constexpr char kPathSeparator = '\\';
#else
// Path rules of this platform: '/' separates folders; '\' and ':' are ordinary characters.
constexpr char kPathSeparator = '/';
#endif

bool isPathSeparator(char c);

// The text up to and including the last separator; empty when there is none.
std::string folderPart(const std::string& path);
// The text after the last separator (the whole path when there is none).
std::string fileNamePart(const std::string& path);

// EVOname less its last four characters; empty when it has four or fewer.
std::string evoBaseName(const std::string& evoName);

constexpr const char* kPlaylistName = "VPLST000.XPL";
constexpr const char* kDiscVideoFolder = "HVDVD_TS";
constexpr const char* kDiscPlaylistFolder = "ADV_OBJ";

// The folder ADV_OBJ beside a folder ending in HVDVD_TS and a separator, with this platform's
// separator after it; empty when `evoDir` does not end so. POSIX compares exactly
// ("/m/HVDVD_TS/" gives "/m/ADV_OBJ/"); Windows, whose file names ignore case, takes any case
// and either slash ("D:\m\hvdvd_ts/" gives "D:\m\ADV_OBJ\").
std::string playlistFolderFor(const std::string& evoDir);

// True when the file name ends in "_1.EVO": exactly on POSIX; on Windows, whose file names
// ignore case, in any case ("feature_1.evo").
bool isFirstPart(const std::string& evoName);
// The EVO path less its last five characters, followed by "2.EVO".
std::string secondPartPath(const std::string& evoPath);
// Before anything of a joined feature is written: the second part must be a regular file
// ("<path> is not a regular file" for a FIFO or a device) and another file than the first (a
// link from the second to the first would write every stream twice). Throws Error.
void checkSecondPart(const std::string& firstPath, const std::string& secondPath);

// True when `a` and `b` are one file name as this system compares names: byte for byte on
// POSIX; on Windows with ASCII letters in either case (the names on a disc and in its playlist
// are ASCII).
bool sameFileName(const std::string& a, const std::string& b);
// Where `name` first stands in `text`, compared as sameFileName() compares; npos when nowhere.
std::size_t findFileName(const std::string& text, const std::string& name);

// The extension of a dropped path: from the last '.' after the last separator, upper-cased
// (ASCII letters only); empty when there is none.
std::string dropExtension(const std::string& path);

// Output prefix: EVObase alone, or the folder with a separator added when missing, then EVObase.
std::string outputPrefix(const std::string& workdir, const std::string& evoBase);
// prefix + "." + label + "." + extension, every '\', '/' and ':' of the label turned into '_'
// and every run of dots in the file-name part made one dot.
std::string outputFileName(const std::string& prefix, const std::string& label,
                           const std::string& extension);

// A file name as this system can create it, and what had to change for that.
struct SafeName {
    std::string name;
    // Empty when the name stays as it is; else why it changed, in words for the log.
    std::string change;
};

// `name` (a file name without a folder) made safe for Windows: each character that Windows
// forbids in names (< > : " / \ | ? * and the controls below 32) becomes '_', and so does each
// dot or space at the end of the name (Windows would drop them); a name whose part before the
// first dot is a device name (CON, PRN, AUX, NUL, COM0..COM9, LPT0..LPT9, CONIN$, CONOUT$, in
// any case, spaces after it ignored) gets a '_' after it: "CON.DD.mpa" -> "CON_.DD.mpa".
SafeName windowsSafeFileName(const std::string& name);

// windowsSafeFileName() on Windows; on POSIX every name is kept as it is.
SafeName safeFileName(const std::string& name);

// What makes `extension` (from an extension field, an option or the stored settings) no part of
// a file name, in words ("it holds '/'"); empty when it is fine. An extension is a name, never a
// path: '/', '\' and ".." would lead out of the output folder on one system or the other, and
// a NUL would cut the name short.
std::string extensionNameFault(const std::string& extension);

} // namespace korvald
