/*
 * Writes a small program stream that looks like a feature with subtitles, for tests that need
 * video, audio and captions together. One loop over the frames sets the order: captions that are
 * due, then the frame's video packet, then on some frames an audio packet. Every packet gets a
 * pack header of its own with SCR 0, so only the PTS values tell the time. The captions share one
 * unit and differ in stream, time and scrambling mark.
 */
#include "tests/support/subtitle_feature.h"

#include <algorithm>
#include <cstddef>

#include "tests/support/subpicture_units.h"

namespace korvald::test {

namespace {

// An MPEG-2 sequence header (1920x1080, 16:9, frame_rate_code 3: 25 frames a second, VBR, no
// matrices) and its sequence extension (Main@High, progressive, 4:2:0), as a decoder of the
// stream's details reads them.
const Bytes kSequence = {0x00, 0x00, 0x01, 0xB3, 0x78, 0x04, 0x38, 0x33, 0xFF, 0xFF, 0xE0,
                         0x18, 0x00, 0x00, 0x01, 0xB5, 0x14, 0x4A, 0x00, 0x01, 0x00, 0x00};

// Must stay at least as long as kSequence (22 bytes), which is copied over the start of the first
// payload.
constexpr std::size_t kVideoPacketBytes = 400;
constexpr std::size_t kAudioPacketBytes = 300;
constexpr int kFramesPerAudioPacket = 5;
// Where a caption's unit is cut between its two packets.
constexpr std::size_t kCaptionCut = 600;

} // namespace

Bytes subtitleCaption()
{
    return pgsWorkedUnit();
}

Bytes SubtitledEvo::file() const
{
    std::vector<FeatureCaption> pending = captions;
    // Works on a copy, so `captions` may be given in any order; those with the same PTS keep the
    // order they were given in.
    std::stable_sort(
        pending.begin(), pending.end(),
        [](const FeatureCaption& a, const FeatureCaption& b) { return a.pts < b.pts; });
    auto next = pending.begin();
    const Bytes unit = subtitleCaption();
    StreamBuilder b;
    // Goes one round past the last frame, only to write the captions still left. With `frames` 0
    // the file holds nothing but captions.
    for (int frame = 0; frame <= frames; ++frame) {
        const std::uint64_t pts =
            videoFirst + static_cast<std::uint64_t>(frame) * kFeatureFrameTicks;
        // Captions of this frame's time, and after the last frame those still left.
        for (; next != pending.end() && (next->pts <= pts || frame == frames); ++next) {
            // Changes only the header bits; the unit's bytes are written as they are.
            const std::uint8_t scrambling = next->scrambled ? 1 : 0;
            std::vector<std::size_t> cuts =
                pieces.empty() ? std::vector<std::size_t>{kCaptionCut} : pieces;
            std::size_t at = 0;
            for (std::size_t piece = 0; piece <= cuts.size(); ++piece) {
                // The sizes in `pieces` must not add up to more than the unit's 1078 bytes, or the
                // iterators below would pass its end. The default cut gives 600 and 478.
                const std::size_t end = piece < cuts.size() ? at + cuts[piece] : unit.size();
                Pes pes = Pes(kPrivate1Id).scrambling(scrambling);
                // The unit's time stands in its first packet alone; the later ones only continue
                // it.
                if (piece == 0) {
                    pes.pts(next->pts);
                }
                b.pack().audio(pes, subpicture(next->stream),
                               Bytes(unit.begin() + static_cast<std::ptrdiff_t>(at),
                                     unit.begin() + static_cast<std::ptrdiff_t>(end)));
                at = end;
            }
        }
        if (frame == frames) {
            break;
        }
        if (video) {
            Bytes payload = counting(kVideoPacketBytes, static_cast<std::uint8_t>(frame));
            if (frame == 0) {
                std::copy(kSequence.begin(), kSequence.end(), payload.begin());
            }
            b.pack().pes(Pes(kMpeg2Id).pts(pts), payload);
        }
        if (frame % kFramesPerAudioPacket == 0) {
            // Starts counting 7 higher than the same frame's video, so the two payloads can be
            // told apart.
            b.pack().audio(Pes(kPrivate1Id).pts(pts), dd(0),
                           counting(kAudioPacketBytes, static_cast<std::uint8_t>(frame + 7)));
        }
    }
    return b.bytes();
}

} // namespace korvald::test
