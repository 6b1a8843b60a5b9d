#include "engine/io/paths.h"

namespace korvald {

namespace {

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Number of bytes taken by the last `count` characters of UTF-8 text (continuation bytes belong
// to the character they continue); all of it when the text has fewer characters.
std::size_t bytesOfLastCharacters(const std::string& text, std::size_t count)
{
    std::size_t end = text.size();
    while (count > 0 && end > 0) {
        --end;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        --count;
    }
    return count > 0 ? text.size() : text.size() - end;
}

} // namespace

std::string folderPart(const std::string& path)
{
    const auto pos = path.rfind(kPathSeparator);
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string fileNamePart(const std::string& path)
{
    const auto pos = path.rfind(kPathSeparator);
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string evoBaseName(const std::string& evoName)
{
    const std::size_t tail = bytesOfLastCharacters(evoName, 4);
    return evoName.substr(0, evoName.size() - tail);
}

std::string playlistFolderFor(const std::string& evoDir)
{
    const std::string videoFolder = kDiscVideoFolder;
    if (!endsWith(evoDir, videoFolder)) {
        return {};
    }
    return evoDir.substr(0, evoDir.size() - videoFolder.size()) + kDiscPlaylistFolder;
}

bool isFirstPart(const std::string& evoName)
{
    return endsWith(evoName, "_1.EVO");
}

std::string secondPartPath(const std::string& evoPath)
{
    const std::size_t tail = bytesOfLastCharacters(evoPath, 5);
    return evoPath.substr(0, evoPath.size() - tail) + "2.EVO";
}

std::string dropExtension(const std::string& path)
{
    const auto dot = path.rfind('.');
    const auto separator = path.rfind(kPathSeparator);
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) {
        return {};
    }
    std::string extension = path.substr(dot);
    for (char& c : extension) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return extension;
}

std::string outputPrefix(const std::string& workdir, const std::string& evoBase)
{
    if (workdir.empty()) {
        return evoBase;
    }
    std::string prefix = workdir;
    if (prefix.back() != kPathSeparator) {
        prefix += kPathSeparator;
    }
    return prefix + evoBase;
}

std::string outputFileName(const std::string& prefix, const std::string& label,
                           const std::string& extension)
{
    std::string safe = label;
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
    for (std::size_t i = folderEnd; i < name.size(); ++i) {
        if (name[i] == '.' && !out.empty() && out.back() == '.' && out.size() > folderEnd) {
            continue;
        }
        out.push_back(name[i]);
    }
    return out;
}

} // namespace korvald
