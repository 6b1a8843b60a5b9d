#pragma once

#include <array>
#include <string>

#include "engine/stream/host.h"

namespace korvald {

// Default labels of the three groups.
constexpr const char* kVideoDefaultLabel = "Video stream";
constexpr const char* kAudioDefaultLabel = "Audio stream";
constexpr const char* kSubDefaultLabel = "Subpicture";

std::string defaultLabel(int entry);

// The entries kept in memory, for the command line and the tests. Starts as the window does:
// default labels, disabled, checked.
class EntryModel : public StreamEntries {
public:
    EntryModel();
    std::string label(int entry) const override { return entries_[entry].label; }
    void setLabel(int entry, const std::string& label) override { entries_[entry].label = label; }
    bool enabled(int entry) const override { return entries_[entry].enabled; }
    void setEnabled(int entry, bool enabled) override { entries_[entry].enabled = enabled; }
    bool checked(int entry) const override { return entries_[entry].checked; }
    void setChecked(int entry, bool checked) { entries_[entry].checked = checked; }
    std::string details(int entry) const override { return entries_[entry].details; }
    void setDetails(int entry, const std::string& text) override { entries_[entry].details = text; }

private:
    struct Entry {
        std::string label;
        bool enabled = false;
        bool checked = true;
        std::string details;
    };
    std::array<Entry, kEntryCount> entries_;
};

} // namespace korvald
