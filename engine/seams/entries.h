#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace korvald {

// The 40 stream entries: video 0..7, audio 00..15, subpicture 00..15, addressed by a flat index.
constexpr int kVideoEntries = 8;
constexpr int kAudioEntries = 16;
constexpr int kSubEntries = 16;
constexpr int kFirstVideoEntry = 0;
constexpr int kFirstAudioEntry = kFirstVideoEntry + kVideoEntries;
constexpr int kFirstSubEntry = kFirstAudioEntry + kAudioEntries;
constexpr int kEntryCount = kFirstSubEntry + kSubEntries;

constexpr int videoEntry(int index)
{
    return kFirstVideoEntry + index;
}
constexpr int audioEntry(int index)
{
    return kFirstAudioEntry + index;
}
constexpr int subEntry(int index)
{
    return kFirstSubEntry + index;
}

class StreamEntries {
public:
    virtual ~StreamEntries() = default;
    virtual std::string label(int entry) const = 0;
    virtual void setLabel(int entry, const std::string& label) = 0;
    virtual bool enabled(int entry) const = 0;
    virtual void setEnabled(int entry, bool enabled) = 0;
    // Read anew whenever a job needs it: the user may toggle an entry during a pass.
    virtual bool checked(int entry) const = 0;
    // What the headers of the entry's stream said, one line ("E-AC-3, 48 kHz, 5.1 (6 ch), 640
    // kbit/s"), for a front end to show with the entry. Empty: nothing is known.
    virtual std::string details(int entry) const = 0;
    virtual void setDetails(int entry, const std::string& text) = 0;
};

// What one source of labels said of each entry: a scan (the streams it found) or a playlist
// title (the streams it lists). `valid` is false until that source has been read for the chosen
// EVO.
struct EntryRecord {
    struct Entry {
        bool on = false;   // found by the scan / listed by the playlist
        std::string label; // the label that source gives the entry
        // Playlist only: the codec it names ("DD+"; empty when it names none), the stream's
        // description (the clip's, else the title's track list's) as text (its entities
        // decoded once, by the playlist reader), and its language code as the playlist writes it
        // ("en:00"; from the track list, else from the clip's line). A playlist label holds the
        // decoded description.
        std::string codec;
        std::string description;
        std::string language;
        // Playlist only: the title's track number the stream plays as (0: none), whether the
        // title's first clip plays it, and the track list's forced="true".
        int track = 0;
        bool firstClip = false;
        bool forced = false;
    };
    bool valid = false;
    std::string source; // the EVO scanned, or the playlist read
    // Playlist only: a title names the EVO (without one no entry is on).
    bool titleFound = false;
    std::array<Entry, kEntryCount> entries{};
    // Playlist only: the TitleSet's default language, and the title's name as text, its
    // entities decoded ("" when none).
    std::string defaultLanguage;
    std::string titleName;
};

} // namespace korvald
