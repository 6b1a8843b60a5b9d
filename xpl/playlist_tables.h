#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace korvald {

constexpr int kTrackSlots = 16;  // playlist track and stream numbers 1..16
constexpr int kCodecEntries = 8; // playlist attribute indexes 1..8

// What the playlist reader keeps between its steps: the codec names of the media attribute
// items, and the marks of the tracks and streams a title has listed already.
struct PlaylistTables {
    // Marks by track or stream number - 1: -1 not listed yet, 1 listed.
    std::array<std::int32_t, kTrackSlots> VideoTracks{};
    std::array<std::int32_t, kTrackSlots> AudioTracks{};
    std::array<std::int32_t, kTrackSlots> SubTracks{};
    // The codec tables are indexed 1..8; element 0 is never used. An entry keeps its text until
    // an item of the same index is read again, from this or a later playlist.
    std::array<std::string, kCodecEntries + 1> VideoCodecs;
    std::array<std::string, kCodecEntries + 1> AudioCodecs;
    std::array<std::string, kCodecEntries + 1> SubCodecs;

    PlaylistTables() { clearMarks(); }
    void clearMarks()
    {
        VideoTracks.fill(-1);
        AudioTracks.fill(-1);
        SubTracks.fill(-1);
    }
};

} // namespace korvald
