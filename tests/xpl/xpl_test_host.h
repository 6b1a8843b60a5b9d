#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/stream/catalogue.h"
#include "engine/stream/host.h"
#include "tests/support/quiet_host.h"
#include "tests/support/temp_dir.h"
#include "xpl/tag_lines.h"
#include "xpl/title_tree.h"

namespace korvald::test {

// Keeps every call, so a test can say which lines came in which order.
class XplRecordingReporter : public Reporter {
public:
    void log(const std::string& line) override { lines.push_back(line); }
    void slog(const std::string& text, StatusPanel panel) override
    {
        slogs.emplace_back(static_cast<int>(panel), text);
    }
    void ProcessMessages() override { ++pumped; }
    void Refresh() override {}

    std::vector<std::string> lines;
    std::vector<std::pair<int, std::string>> slogs;
    int pumped = 0;
};

class XplRecordingControls : public JobControls {
public:
    void setButtonEnabled(JobButton button, bool enabled) override
    {
        calls.push_back(std::string(enabled ? "enable " : "disable ") + name(button));
    }
    void showPage(Page page) override
    {
        calls.push_back("page " + std::to_string(static_cast<int>(page)));
    }
    void jobRunning(bool running) override { calls.push_back(running ? "job on" : "job off"); }

    std::vector<std::string> calls;

private:
    static const char* name(JobButton button)
    {
        switch (button) {
        case JobButton::Check: return "Check";
        case JobButton::ReadXPL: return "ReadXPL";
        case JobButton::Demux: return "Demux";
        case JobButton::Cancel: return "Cancel";
        }
        return "?";
    }
};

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

// The 40 stream entries in memory, as the playlist reader sees them.
class TestEntries : public StreamEntries {
public:
    std::string label(int entry) const override { return labels_[entry]; }
    void setLabel(int entry, const std::string& label) override { labels_[entry] = label; }
    bool enabled(int entry) const override { return enabled_[entry]; }
    void setEnabled(int entry, bool enabled) override { enabled_[entry] = enabled; }
    bool checked(int entry) const override { return !unchecked_[entry]; }
    void setChecked(int entry, bool checked) { unchecked_[entry] = !checked; }
    std::string details(int entry) const override { return details_[entry]; }
    void setDetails(int entry, const std::string& text) override { details_[entry] = text; }

private:
    std::array<std::string, kEntryCount> labels_;
    std::array<std::string, kEntryCount> details_;
    std::array<bool, kEntryCount> enabled_{};
    std::array<bool, kEntryCount> unchecked_{};
};

// "video0", "audio07", "sub15".
std::string testEntryId(int entry);

// Everything the playlist reader works on, in memory.
struct XplHarness {
    SharedState state;
    XplRecordingReporter reporter;
    TestEntries entries;
    RecordingTagLineView view;
    TagLines lines{view};
    TreeModel tree;

    // Points the reader at `path`, as choosing a playlist does.
    void usePlaylist(const std::string& path, const std::string& evoBase);
    // Children of the root with this text; empty when the tree has no such root.
    std::vector<std::string> children(const std::string& root) const;
    // Enabled entries as "index: label".
    std::vector<std::string> enabledEntries() const;
};

// Tag lines for a test written as text, one per element.
void setLines(TagLines& lines, const std::vector<std::string>& text);

} // namespace korvald::test
