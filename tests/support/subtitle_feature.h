#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/stream_builder.h"

namespace korvald::test {

// One frame of the feature's video: 25 frames a second.
constexpr std::uint64_t kFeatureFrameTicks = 3600;
// How long the caption of subtitleCaption() shows: STM 0x107 x 1024 ticks (2.99 s).
constexpr std::uint64_t kCaptionTicks = 0x107 * 1024;

// A caption of a feature part: a unit of subpicture stream 0x20 + `stream` whose first packet
// carries `pts`.
struct FeatureCaption {
    int stream = 0;
    std::uint64_t pts = 0;
    // Its packets have PES_scrambling_control 01, as AACS marks an encrypted pack.
    bool scrambled = false;
};

// One EVO of a feature, shaped like a disc's: MPEG-2 video (a 1920x1080 sequence header at 25
// frames a second, then filler), one packet per frame from `videoFirst`; a Dolby Digital stream
// (slot 0) with a packet every fifth frame; and the captions, each in two packets, put before the
// first video frame of their time, as a disc interleaves them.
struct SubtitledEvo {
    std::uint64_t videoFirst = 45000;
    int frames = 250;
    // Without video the audio and the captions keep the frames' times.
    bool video = true;
    std::vector<FeatureCaption> captions;
    // The sizes of each caption's pieces, one per packet, but for the last, which takes the
    // rest; none: two packets, cut after 600 bytes.
    std::vector<std::size_t> pieces;

    // Where the video ends: one frame after its last PTS.
    std::uint64_t videoEnd() const { return videoFirst + frames * kFeatureFrameTicks; }
    Bytes file() const;
};

// The unit every caption holds: pgsWorkedUnit(), a 16x2 picture at (800, 900), whose PGS object
// is 14x2 at (800, 900), shown for kCaptionTicks.
Bytes subtitleCaption();

} // namespace korvald::test
