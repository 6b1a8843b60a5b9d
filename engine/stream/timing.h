#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/outputs/clock_text.h"

namespace korvald {

// PTS values are 33 bits wide and start again at 0 after 2^33 - 1 (about 26.5 hours).
constexpr std::int64_t kPtsModulus = std::int64_t{1} << 33;
// A fall of more than half the range between two PTS values of one stream is a wrap, not the
// ordinary backward step of reordered frames.
constexpr std::int64_t kPtsWrapFall = std::int64_t{1} << 32;

// What follows the headers of a packet that carries a PTS, for where its stream ends: the
// frame-header count of its substream header (0 without one), and its payload bytes with, for
// LPCM, which has no frames, the three LPCM header bytes that give their format (the first in
// bits 23-16).
struct PacketContent {
    int frames = 0;
    std::int32_t payloadBytes = 0;
    std::uint32_t lpcmHeader = 0;

    bool operator==(const PacketContent&) const = default;
};

// The PTS values of one stream within one part (one EVO file). Values are kept on an extended
// clock: after a wrap they count 2^33 higher, so the smallest and the largest stay comparable.
class PtsTracker {
public:
    // Takes the 33-bit PTS of one packet and what the packet holds. Returns true when this value
    // wrapped; wrapAt() then tells where. Never allocates.
    bool add(std::uint64_t pts, const PacketContent& content);
    bool add(std::uint64_t pts, int frames) { return add(pts, PacketContent{frames}); }

    bool empty() const { return packets_ == 0; }
    std::int64_t packets() const { return packets_; }
    // Smallest and largest value; meaningful only when not empty.
    std::int64_t first() const { return first_; }
    std::int64_t last() const { return last_; }
    // What the packet that carried last() holds (the first such packet on a tie).
    const PacketContent& lastPacket() const { return lastPacket_; }
    int lastFrames() const { return lastPacket_.frames; }
    // Smallest positive difference between consecutive values; 0 while there is none.
    std::int64_t minStep() const { return minStep_; }
    // The extended value of the first PTS after the latest wrap.
    std::int64_t wrapAt() const { return wrapAt_; }

private:
    std::int64_t packets_ = 0;
    std::int64_t first_ = 0;
    std::int64_t last_ = 0;
    PacketContent lastPacket_;
    std::int64_t minStep_ = 0;
    std::int64_t previous_ = 0; // the extended value of the packet before
    std::int64_t epoch_ = 0;    // 2^33 times the number of wraps so far
    std::int64_t wrapAt_ = 0;
};

// Where one stream of a scanned EVO starts: its smallest PTS, and for audio its delay against
// the video (delayMs against delayReference). Empty when the scan saw no PTS for it.
struct StreamStart {
    std::optional<std::int64_t> firstPts;
    std::optional<std::int64_t> delayMs;

    bool operator==(const StreamStart&) const = default;
};

// a - b for two PTS values, taken modulo 2^33 to the nearest: the result lies in [-2^32, 2^32).
// Two streams do not share a wrap: video that starts just before 2^33 and audio just after 0 are
// a few ticks apart, not 26.5 hours. Values on a tracker's extended clock give the same result.
std::int64_t ptsDifference(std::int64_t a, std::int64_t b);

// Ticks of the 90 kHz clock as milliseconds, rounded half up: floor((2t + 90) / 180). Right for
// negative values too (-17.5 ms gives -17, -17.6 ms gives -18).
std::int64_t ticksToMs(std::int64_t ticks);

// The value every delay is measured against: the video's first PTS, or, without video PTS, the
// earliest first PTS of `streams` (by ptsDifference, so across a wrap too). None when no stream has
// a PTS.
std::optional<std::int64_t> delayReference(const PtsTracker& video,
                                           const std::vector<const PtsTracker*>& streams);

// Audio start minus video start (ptsDifference) in ms; positive when the audio begins after the
// video.
std::int64_t delayMs(std::int64_t first, std::int64_t reference);

// "0x0000E466 (00:00:00.650)": 8 hex digits (9 once bit 32 is set), then PTS / 90000 as
// HH:MM:SS.mmm, rounded half up. `pts` is not negative.
std::string ptsText(std::int64_t pts);

// "<label>: first PTS 0x0000E466 (00:00:00.650), delay -17 ms", or
// "<label>: no PTS found, delay unknown". The delay is left out when `reference` is none.
std::string delayLine(const std::string& label, const PtsTracker& stream,
                      std::optional<std::int64_t> reference);
// "<label>: first PTS 0x0000EA60 (00:00:00.667)", or "<label>: no PTS found".
std::string videoPtsLine(const std::string& label, const PtsTracker& video);
// "<label>: PTS wraps at HH:MM:SS.mmm", the time being `at` on the extended clock.
std::string ptsWrapLine(const std::string& label, std::int64_t at);

// " DELAY <n>ms": what a delay adds to a label in a file name; n is signed, without '+', 0
// written as "DELAY 0ms".
std::string delaySuffix(std::int64_t delay);
// "<prefix>.<label> DELAY <n>ms.<extension>": the output name rule with delaySuffix() added to
// the label.
std::string delayFileName(const std::string& prefix, const std::string& label,
                          const std::string& extension, std::int64_t delay);

// Where part 1's video ends: EVOB_V_E_PTM when a DSI gave it, else the last video PTS plus one
// frame (the smallest step between video PTS values). None when neither is known.
std::optional<std::int64_t> videoEnd(const PtsTracker& video,
                                     std::optional<std::int64_t> dsiEndPtm);

// The two EVO files of a continued Demux and what their video says about the join.
struct SeamParts {
    std::string part1Name;                  // e.g. "FEATURE_1.EVO"
    std::string part2Name;                  // e.g. "FEATURE_2.EVO"
    std::optional<std::int64_t> videoEnd1;  // videoEnd() of part 1
    std::optional<std::int64_t> reference2; // delayReference() of part 2
};

// How far a stream's audio runs past its last PTS, in ticks. Framed audio (AC-3, DTS, MLP): the
// frames that start in the last packet, `frameTicks` each; none when frameTicks is not positive.
std::optional<std::int64_t> framedAudioTail(const PtsTracker& audio, std::int64_t frameTicks);
// LPCM has no frames: the last packet's samples, its payload bytes at the format of its LPCM
// header, rounded to the nearest tick; none for the invalid quantization code.
std::optional<std::int64_t> lpcmAudioTail(const PtsTracker& audio);

// How much later the audio runs after the join than before it, in ticks:
// (end of audio 1 - end of video 1) - (first of audio 2 - reference 2), each by ptsDifference,
// where audio 1 ends `tail1` after its last PTS (framedAudioTail, lpcmAudioTail). Positive:
// overlap; negative: gap. None when a stream, a video time or the tail is missing.
std::optional<std::int64_t> seamTicks(const SeamParts& parts, const PtsTracker& audio1,
                                      const PtsTracker& audio2, std::optional<std::int64_t> tail1);

// "Seam FEATURE_1/FEATURE_2, <label>: audio overlaps by 10 ms", "...: audio gap of 11 ms",
// "...: clean (0 ms)", "...: stream missing in FEATURE_2.EVO" (or FEATURE_1.EVO), and
// "...: unknown (no video PTS)" or "...: unknown (audio frame length unknown)" (no tail).
std::string seamLine(const SeamParts& parts, const std::string& label, const PtsTracker& audio1,
                     const PtsTracker& audio2, std::optional<std::int64_t> tail1);

} // namespace korvald
