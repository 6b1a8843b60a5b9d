#include "engine/io/disc.h"

#include <filesystem>
#include <system_error>

#include "engine/io/disc_folder.h"
#include "engine/io/disc_image.h"
#include "engine/io/errors.h"

namespace korvald {

namespace {

char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameWithoutCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upperAscii(a[i]) != upperAscii(b[i])) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> pathParts(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

} // namespace

std::optional<std::string> findOnDisc(const Disc& disc, const std::string& path, std::string* note)
{
    const std::vector<std::string> parts = pathParts(path);
    std::string found;
    bool caseChanged = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const std::vector<DiscEntry> entries = disc.list(found.empty() ? "/" : found);
        const DiscEntry* exact = nullptr;
        const DiscEntry* alike = nullptr;
        int alikeCount = 0;
        for (const DiscEntry& entry : entries) {
            if (!last && !entry.folder) {
                continue;
            }
            if (entry.name == parts[i]) {
                exact = &entry;
                break;
            }
            if (sameWithoutCase(entry.name, parts[i])) {
                alike = &entry;
                ++alikeCount;
            }
        }
        if (exact == nullptr && alikeCount != 1) {
            return std::nullopt;
        }
        const DiscEntry& taken = exact != nullptr ? *exact : *alike;
        caseChanged = caseChanged || exact == nullptr;
        found += "/" + taken.name;
    }
    if (found.empty()) {
        found = "/";
    }
    if (note != nullptr) {
        *note = caseChanged ? found + " is taken for " + path + " (the same name in another case)"
                            : std::string();
    }
    return found;
}

std::unique_ptr<Disc> openDisc(const std::string& location)
{
    namespace fs = std::filesystem;
    const fs::path native(std::u8string(location.begin(), location.end()));
    std::error_code error;
    const fs::file_status status = fs::status(native, error);
    if (status.type() == fs::file_type::not_found || (error && !fs::exists(status))) {
        throw Error("Cannot open disc \"" + location +
                    "\": " + (error ? error.message() : std::string("No such file or directory")));
    }
    if (fs::is_directory(status)) {
        if (const std::optional<std::string> root = discFolderRoot(location)) {
            return openDiscFolder(*root);
        }
        throw Error("\"" + location +
                    "\" is not an HD DVD: the folder holds no ADV_OBJ and HVDVD_TS folders, "
                    "nor is it one of them");
    }
    if (fs::is_regular_file(status)) {
        return openDiscImage(location);
    }
    throw Error("\"" + location + "\" is not an HD DVD: neither a disc folder nor an image file");
}

} // namespace korvald
