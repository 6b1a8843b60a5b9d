#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/stream/host.h"
#include "jobs/selection.h"
#include "engine/stream/source.h"
#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"
#include "xpl/playlist_tables.h"
#include "xpl/tag_lines.h"
#include "xpl/title_tree.h"

namespace korvald::test {

// The tag-line view that also keeps the order of the calls it got.
class RecordingTagLineView : public MemoryTagLineView {
public:
    void clear() override
    {
        calls.push_back("clear");
        MemoryTagLineView::clear();
    }
    void hide() override
    {
        calls.push_back("hide");
        MemoryTagLineView::hide();
    }
    void show() override
    {
        calls.push_back("show");
        MemoryTagLineView::show();
    }
    void append(const std::string& line) override
    {
        calls.push_back("append");
        MemoryTagLineView::append(line);
    }

    std::vector<std::string> calls;
};

// "video0", "audio07", "sub15".
std::string testEntryId(int entry);

// Everything the playlist reader works on, in memory.
struct XplHarness {
    PlaylistTables tables;
    Selection selection;
    Source source;
    RecordingReporter reporter;
    RecordingTagLineView view;
    TagLines lines{view};
    TreeModel tree;
    EntryRecord listed; // what the last readTitle() listed

    // Points the reader at `path`, as choosing a playlist does.
    void usePlaylist(const std::string& path, const std::string& evoBase);
    // Reads the title for `evoBase` from the tag lines.
    void readTitle(const std::string& evoBase);
    // Children of the root with this text; empty when the tree has no such root.
    std::vector<std::string> children(const std::string& root) const;
    // The entries the title lists, as "<id>: <label>".
    std::vector<std::string> enabledEntries() const;
};

// Tag lines for a test written as text, one per element.
void setLines(TagLines& lines, const std::vector<std::string>& text);

} // namespace korvald::test
