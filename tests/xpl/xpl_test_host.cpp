/*
 * Ties the playlist reader to in-memory test data. One call fills the selection, another runs the
 * real title reader over the harness's own tag lines, tree and entry record, and the query methods
 * turn what it left there into plain strings for a test to compare.
 */
#include "xpl_test_host.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "engine/io/paths.h"
#include "xpl/title_reader.h"

namespace korvald::test {

void XplHarness::usePlaylist(const std::string& path, const std::string& evoBase)
{
    selection.XPLfile = path;
    selection.XPLname = fileNamePart(path);
    selection.EVObase = evoBase;
}

void XplHarness::readTitle(const std::string& evoBase)
{
    korvald::readTitle(tables, evoBase, reporter, lines, tree, listed);
}

std::vector<std::string> XplHarness::children(const std::string& root) const
{
    // The first root with this text wins; a later root of the same text is not reached.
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
        if (listed.entries[entry].on)
            out.push_back(testEntryId(entry) + ": " + listed.entries[entry].label);
    }
    return out;
}

std::string testEntryId(int entry)
{
    auto number = [](int n, int width) {
        std::string text = std::to_string(n);
        // std::min keeps the pad length from going below zero when the number is already wider
        // than `width`: 7 becomes "07", 123 stays "123".
        return std::string(width - std::min<int>(width, text.size()), '0') + text;
    };
    if (entry < kFirstAudioEntry) {
        return "video" + std::to_string(entry - kFirstVideoEntry);
    }
    if (entry < kFirstSubEntry) {
        return "audio" + number(entry - kFirstAudioEntry, 2);
    }
    return "sub" + number(entry - kFirstSubEntry, 2);
}

void setLines(TagLines& lines, const std::vector<std::string>& text)
{
    lines.clear();
    for (const std::string& line : text)
        lines.append(line);
}

} // namespace korvald::test
