/*
 * Presents an ordinary folder as a Disc and finds which folder that should be. discFolderRoot()
 * climbs at most one level to a folder holding both of the disc's own folders, and
 * openDiscFolder() wraps such a root in a FolderDisc. From there sourcePath() turns a path on the
 * disc into a native one, and list() goes through it to read the real folder.
 */
#include "engine/io/disc_folder.h"

#include <filesystem>
#include <system_error>

#include "engine/io/errors.h"
#include "engine/io/file_system.h"
#include "engine/io/files.h"
#include "engine/io/paths.h"

namespace korvald {

namespace {

namespace fs = std::filesystem;

std::string utf8Name(const fs::path& path)
{
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

bool sameCaseless(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // 'a' is 97 and 'A' is 65, hence the 32; bytes outside a to z stay as they are.
        auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (upper(a[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
}

// Whether `folder` holds a folder named `name` in any case.
bool holdsFolder(const std::string& folder, const char* name)
{
    std::error_code error;
    for (fs::directory_iterator it(filesystemPath(folder), error), end; !error && it != end;
         it.increment(error)) {
        if (sameCaseless(utf8Name(it->path()), name) && it->is_directory(error)) {
            return true;
        }
    }
    return false;
}

std::string withoutTrailingSeparators(std::string path)
{
    // The size check keeps a lone "/" from becoming empty; "/media/x//" gives "/media/x".
    while (path.size() > 1 && isPathSeparator(path.back())) {
        path.pop_back();
    }
    return path;
}

class FolderDisc : public Disc {
public:
    explicit FolderDisc(std::string root) : root_(std::move(root)) {}

    // A drive's root has no name of its own.
    std::string label() const override
    {
        const std::string name = fileNamePart(root_);
        return name.empty() || name.back() == ':' ? std::string("disc") : name;
    }

    std::vector<DiscEntry> list(const std::string& path) const override
    {
        const std::string folder = sourcePath(path);
        std::vector<DiscEntry> entries;
        std::error_code error;
        fs::directory_iterator it(filesystemPath(folder), error);
        for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
            DiscEntry entry;
            entry.name = utf8Name(it->path());
            // Kept apart from `error`, so that an entry that cannot be looked at, such as a link
            // whose target is gone, is still listed, with size 0.
            std::error_code kind;
            entry.folder = it->is_directory(kind);
            if (!entry.folder) {
                const std::uintmax_t size = it->file_size(kind);
                entry.size = kind ? 0 : static_cast<std::int64_t>(size);
            }
            entries.push_back(std::move(entry));
        }
        // One check serves both a failed open and a failed step, so a listing cut short is not
        // returned.
        if (error) {
            throw Error("Cannot list folder \"" + folder + "\": " + error.message());
        }
        return entries;
    }

    std::string sourcePath(const std::string& path) const override
    {
        std::string native = root_;
        for (char c : path) {
            native += c == '/' ? kPathSeparator : c;
        }
        // For "/" the loop has added a lone separator to the root, which goes again here:
        // "/media/x/" becomes "/media/x".
        return native == root_ ? root_ : withoutTrailingSeparators(native);
    }

private:
    std::string root_;
};

} // namespace

std::optional<std::string> discFolderRoot(const std::string& folder)
{
    // Made absolute first, so that a relative "HVDVD_TS" has a parent to look in below.
    const std::string path = withoutTrailingSeparators(absolutePath(folder));
    if (holdsFolder(path, "ADV_OBJ") && holdsFolder(path, "HVDVD_TS")) {
        return path;
    }
    const std::string name = fileNamePart(path);
    if (sameCaseless(name, "HVDVD_TS") || sameCaseless(name, "ADV_OBJ")) {
        const std::string parent = withoutTrailingSeparators(folderPart(path));
        if (!parent.empty() && holdsFolder(parent, "ADV_OBJ") && holdsFolder(parent, "HVDVD_TS")) {
            return parent;
        }
    }
    return std::nullopt;
}

std::unique_ptr<Disc> openDiscFolder(const std::string& root)
{
    return std::make_unique<FolderDisc>(withoutTrailingSeparators(root));
}

} // namespace korvald
