/*
 * Resolves a path on a disc to the spelling its folders use, and opens a disc from a location.
 * findOnDisc() walks the path from the root, listing one folder per part through Disc::list() and
 * appending the name it took to `found`, which is the folder listed next. openDisc() tells a
 * regular file from a missing location and passes the file on to openDiscImage().
 */
#include "engine/io/disc.h"

#include <cerrno>

#include "engine/io/disc_image.h"
#include "engine/io/errors.h"
#include "engine/io/plain_files.h"

namespace korvald {

namespace {

char lowerAscii(char c)
{
    // Only A to Z change, so the bytes of longer UTF-8 characters must match exactly.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameWithoutCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<std::string> findOnDisc(const Disc& disc, const std::string& path,
                                      std::string* note)
{
    std::string found;
    bool caseChanged = false;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty()) {
            // Leading and doubled slashes give empty parts: "/ADV_OBJ//x" reads as "/ADV_OBJ/x".
            continue;
        }
        std::vector<DiscEntry> entries;
        try {
            entries = disc.list(found.empty() ? "/" : found);
        } catch (const Error&) {
            return std::nullopt;
        }
        const DiscEntry* exact = nullptr;
        const DiscEntry* alike = nullptr;
        int alikeCount = 0;
        for (const DiscEntry& entry : entries) {
            if (entry.name == part) {
                exact = &entry;
                break;
            }
            if (sameWithoutCase(entry.name, part)) {
                alike = &entry;
                ++alikeCount;
            }
        }
        // An exact name wins over any that are alike. Without one, a folder holding "a.evo" and
        // "A.EVO" gives alikeCount 2 for "A.evo", and the path counts as not found.
        if (exact == nullptr && alikeCount != 1) {
            return std::nullopt;
        }
        const DiscEntry& taken = exact != nullptr ? *exact : *alike;
        // Every part before the last is a folder to go into.
        if (start < path.size() && !taken.folder) {
            return std::nullopt;
        }
        caseChanged = caseChanged || exact == nullptr;
        found += "/" + taken.name;
    }
    if (found.empty()) {
        // A path with no parts, "" or "/", means the root.
        found = "/";
    }
    if (note != nullptr) {
        *note = caseChanged ? "\"" + path + "\" is spelled \"" + found + "\" on the disc" : "";
    }
    return found;
}

std::unique_ptr<Disc> openDisc(const std::string& location)
{
    if (isPlainRegularFile(location)) {
        return openDiscImage(location);
    }
    if (!plainPathExists(location)) {
        throwFileError("open", location, ENOENT);
    }
    throw Error("\"" + location + "\": only disc images can be read as a disc in this build");
}

} // namespace korvald
