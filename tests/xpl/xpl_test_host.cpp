#include "xpl_test_host.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "engine/paths.h"

namespace korvald::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "korvald-xpl-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const
{
    const std::filesystem::path file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    return file.string();
}

void XplHarness::usePlaylist(const std::string& path, const std::string& evoBase)
{
    state.XPLfile = path;
    state.XPLname = fileNamePart(path);
    state.EVObase = evoBase;
}

std::vector<std::string> XplHarness::children(const std::string& root) const
{
    for (const TitleTree::Node node : tree.roots()) {
        if (tree.text(node) == root)
            return tree.childTexts(node);
    }
    return {};
}

std::vector<std::string> XplHarness::enabledEntries() const
{
    std::vector<std::string> out;
    for (int entry = 0; entry < kEntryCount; ++entry) {
        if (entries.enabled(entry))
            out.push_back(entryId(entry) + ": " + entries.label(entry));
    }
    return out;
}

void setLines(TagLines& lines, const std::vector<std::string>& text)
{
    lines.clear();
    for (const std::string& line : text)
        lines.append(line);
}

} // namespace korvald::test
