/*
 * Splits, compares and builds paths as plain text; only checkSecondPart looks at real files.
 * Splitting rests on isPathSeparator, which also accepts '\' and ':' on Windows, so the same path
 * may divide differently there. Name comparison ignores ASCII case on Windows and is exact
 * elsewhere. outputFileName extends a prefix such as outputPrefix builds. windowsSafeFileName is
 * compiled on every platform, while safeFileName applies it on Windows alone.
 */
#include "engine/io/paths.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/io/errors.h"
#include "engine/io/files.h"

namespace korvald {

namespace {

// Number of bytes taken by the last `count` characters of UTF-8 text (continuation bytes belong
// to the character they continue); all of it when the text has fewer characters.
std::size_t bytesOfLastCharacters(const std::string& text, std::size_t count)
{
    std::size_t end = text.size();
    while (count > 0 && end > 0) {
        // Each round steps over one character: its last byte here, then back across continuation
        // bytes (10xxxxxx) to its first. For "é.EVO", count 4 gives 4 bytes and count 5 gives 6.
        --end;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        --count;
    }
    return count > 0 ? text.size() : text.size() - end;
}

std::size_t lastSeparator(const std::string& path)
{
    // pos runs one ahead of the index it tests, so the unsigned counter can stop at 0 without
    // wrapping.
    for (std::size_t pos = path.size(); pos > 0; --pos) {
        if (isPathSeparator(path[pos - 1])) {
            return pos - 1;
        }
    }
    return std::string::npos;
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// stay intact.
char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when `text` ends in `folder` and a separator: exactly on POSIX; on Windows in any case
// and with either slash.
bool endsInFolder(const std::string& text, const std::string& folder)
{
    // The length test also keeps the subtraction below from wrapping. With 12 bytes of text and a
    // folder name of 7, start is 4: bytes 4 to 10 are compared and byte 11 is the separator.
    if (text.size() < folder.size() + 1 || !isPathSeparator(text.back())) {
        return false;
    }
    const std::size_t start = text.size() - 1 - folder.size();
#ifdef _WIN32
    // A colon passes isPathSeparator on Windows, but it ends a drive, not a folder name.
    if (text.back() == ':') {
        return false;
    }
    for (std::size_t k = 0; k < folder.size(); ++k) {
        if (upperAscii(text[start + k]) != upperAscii(folder[k])) {
            return false;
        }
    }
    return true;
#else
    return text.compare(start, folder.size(), folder) == 0;
#endif
}

bool isForbiddenOnWindows(char c)
{
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and would
    // count as control characters.
    return static_cast<unsigned char>(c) < 32 ||
           std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
}

// `stem` without the spaces at its end, which Windows ignores before the dot of a device name.
std::string trimmedStem(std::string stem)
{
    while (!stem.empty() && stem.back() == ' ') {
        stem.pop_back();
    }
    return stem;
}

bool isDeviceName(std::string stem)
{
    for (char& c : stem) {
        c = upperAscii(c);
    }
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
        stem == "CONOUT$") {
        return true;
    }
    // COM0..COM9 and LPT0..LPT9, and the same with a superscript 1, 2 or 3 (in UTF-8).
    if (stem.rfind("COM", 0) != 0 && stem.rfind("LPT", 0) != 0) {
        return false;
    }
    // The prefix test guarantees three bytes, so substr cannot throw. "COM1" leaves "1" and is a
    // device; "COM10" leaves "10" and "COM" leaves nothing, and neither is one. The superscripts
    // take two bytes each, hence the string comparison.
    const std::string number = stem.substr(3);
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\u00B9" ||
           number == "\u00B2" || number == "\u00B3";
}

} // namespace

bool isPathSeparator(char c)
{
#ifdef _WIN32
    return c == '\\' || c == '/' || c == ':';
#else
    return c == '/';
#endif
}

std::string folderPart(const std::string& path)
{
    const auto pos = lastSeparator(path);
    // Keeps the separator, so folderPart and fileNamePart joined give the path back: "out/x.evo"
    // splits into "out/" and "x.evo".
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string fileNamePart(const std::string& path)
{
    const auto pos = lastSeparator(path);
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string evoBaseName(const std::string& evoName)
{
    // Cuts four characters, whatever they are: "FEATURE_1.EVO" gives "FEATURE_1". Counting
    // characters keeps the cut from splitting a multi-byte one, and a shorter name gives an empty
    // base.
    const std::size_t tail = bytesOfLastCharacters(evoName, 4);
    return evoName.substr(0, evoName.size() - tail);
}

std::string playlistFolderFor(const std::string& evoDir)
{
    const std::string videoFolder = kDiscVideoFolder;
    if (!endsInFolder(evoDir, videoFolder)) {
        return {};
    }
    // Only the last folder is exchanged; what stands before it keeps its spelling. The 1 is the
    // separator at the end, which is added anew.
    return evoDir.substr(0, evoDir.size() - videoFolder.size() - 1) + kDiscPlaylistFolder +
           kPathSeparator;
}

bool isFirstPart(const std::string& evoName)
{
    const std::string tail = "_1.EVO";
    return evoName.size() >= tail.size() &&
           sameFileName(evoName.substr(evoName.size() - tail.size()), tail);
}

// Expects a path that isFirstPart accepts and does not check it. The last five characters are
// replaced, so "x_1.EVO" becomes "x_2.EVO".
std::string secondPartPath(const std::string& evoPath)
{
    const std::size_t tail = bytesOfLastCharacters(evoPath, 5);
    return evoPath.substr(0, evoPath.size() - tail) + "2.EVO";
}

bool sameFileName(const std::string& a, const std::string& b)
{
#ifdef _WIN32
    // A match at 0 alone would also accept a mere beginning of `a`; equal sizes make it a match of
    // the whole name.
    return a.size() == b.size() && findFileName(a, b) == 0;
#else
    return a == b;
#endif
}

std::size_t findFileName(const std::string& text, const std::string& name)
{
#ifdef _WIN32
    const auto match = std::search(text.begin(), text.end(), name.begin(), name.end(),
                                   [](char x, char y) { return upperAscii(x) == upperAscii(y); });
    // An empty name is found at 0 even in empty text, where begin and end coincide, just as
    // std::string::find has it on the other branch.
    return match == text.end() && !name.empty() ? std::string::npos
                                                : static_cast<std::size_t>(match - text.begin());
#else
    return text.find(name);
#endif
}

// An empty result means no fault, and the first fault found is the one reported. Single dots pass,
// so ".m2v" is accepted.
std::string extensionNameFault(const std::string& extension)
{
    if (extension.find('/') != std::string::npos) {
        return "it holds '/'";
    }
    if (extension.find('\\') != std::string::npos) {
        return "it holds '\\'";
    }
    if (extension.find('\0') != std::string::npos) {
        return "it holds a NUL byte";
    }
    if (extension.find("..") != std::string::npos) {
        return "it holds \"..\"";
    }
    return {};
}

void checkSecondPart(const std::string& firstPath, const std::string& secondPath)
{
    // Opening checks the kind of file, and never blocks on a FIFO.
    const SourceFile second(secondPath);
    const std::optional<FileIdentity> first = fileIdentity(firstPath);
    // Files inside one disc image share its identity; the disc's own names tell them apart.
    if (first && *first == second.identity() && !second.inImage()) {
        throw Error("Cannot continue on \"" + secondPath + "\": it is the same file as \"" +
                    firstPath + "\"; nothing is written");
    }
}

std::string dropExtension(const std::string& path)
{
    const auto dot = path.rfind('.');
    const auto separator = lastSeparator(path);
    // A dot before the last separator belongs to a folder: "a.b/c" has no extension, while
    // "disc/x.evo" gives ".EVO", in capitals and with its dot.
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) {
        return {};
    }
    std::string extension = path.substr(dot);
    for (char& c : extension) {
        c = upperAscii(c);
    }
    return extension;
}

std::string outputPrefix(const std::string& workdir, const std::string& evoBase)
{
    if (workdir.empty()) {
        return evoBase;
    }
    std::string prefix = workdir;
    if (!isPathSeparator(prefix.back())) {
        prefix += kPathSeparator;
    }
    return prefix + evoBase;
}

std::string outputFileName(const std::string& prefix, const std::string& label,
                           const std::string& extension)
{
    std::string safe = label;
    // A separator in the label would otherwise move the file into another folder. The colon is
    // replaced on every platform, not just on Windows.
    for (char& c : safe) {
        if (c == '\\' || c == '/' || c == ':') {
            c = '_';
        }
    }
    const std::string name = prefix + "." + safe + "." + extension;
    // A label ending in '.' or an extension given as ".m2v" must not give "x..m2v": runs of dots
    // in the file-name part become one. The folder part keeps its own dots ("../out/").
    const std::size_t folderEnd = folderPart(prefix).size();
    std::string out = name.substr(0, folderEnd);
    // Prefix "../out/F", label "a." and extension ".m2v" join to "../out/F.a...m2v". The first 7
    // bytes are kept as they are, and the rest shrinks to "F.a.m2v".
    for (std::size_t i = folderEnd; i < name.size(); ++i) {
        if (name[i] == '.' && !out.empty() && out.back() == '.' && out.size() > folderEnd) {
            continue;
        }
        out.push_back(name[i]);
    }
    return out;
}

// The steps run in this order because each looks at the name the previous one left: "NUL " becomes
// "NUL_" at the second step and is then no device name any more.
SafeName windowsSafeFileName(const std::string& name)
{
    SafeName safe{name, {}};
    std::vector<std::string> changes;

    std::string forbidden; // each forbidden printable character once, in order of appearance
    bool control = false;
    for (char& c : safe.name) {
        if (!isForbiddenOnWindows(c)) {
            continue;
        }
        if (static_cast<unsigned char>(c) < 32) {
            control = true;
        } else if (forbidden.find(c) == std::string::npos) {
            forbidden += c;
        }
        c = '_';
    }
    if (!forbidden.empty()) {
        std::string listed;
        for (std::size_t k = 0; k < forbidden.size(); ++k) {
            if (k > 0) {
                // "a<b>c?" collects "<>?", which is listed as "<, > or ?".
                listed += k + 1 == forbidden.size() ? " or " : ", ";
            }
            listed += std::string(1, forbidden[k]);
        }
        changes.push_back("Windows allows no " + listed + " in file names");
    }
    if (control) {
        changes.push_back("Windows allows no control characters in file names");
    }

    std::size_t end = safe.name.size();
    // Characters are replaced, not dropped, so the length stays: "x. ." becomes "x___", with end
    // at 1.
    while (end > 0 && (safe.name[end - 1] == '.' || safe.name[end - 1] == ' ')) {
        safe.name[--end] = '_';
    }
    if (end < safe.name.size()) {
        changes.push_back("Windows drops dots and spaces at the end of a file name");
    }

    const std::string stem = trimmedStem(safe.name.substr(0, safe.name.find('.')));
    if (isDeviceName(stem)) {
        // The underscore goes right behind the stem, before any spaces: "con .txt" becomes "con_
        // .txt". The message keeps the user's spelling, as isDeviceName raises the case of its own
        // copy.
        safe.name.insert(stem.size(), "_");
        changes.push_back(stem + " is a device name on Windows");
    }

    for (std::size_t k = 0; k < changes.size(); ++k) {
        safe.change += (k == 0 ? "" : "; ") + changes[k];
    }
    return safe;
}

SafeName safeFileName(const std::string& name)
{
#ifdef _WIN32
    return windowsSafeFileName(name);
#else
    return SafeName{name, {}};
#endif
}

} // namespace korvald
