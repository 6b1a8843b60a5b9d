#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Each audio frame's time on the title clock: where the frames of a substream are, how long each
// lasts, how an EVO's clock maps onto the title's, and what happens to the frames at a join.
//
// Times here are doubled ticks (180 kHz): a clip placed by the playlist starts on a count of
// 1501.5 ticks, which is whole only when doubled.

namespace korvald {

constexpr std::int64_t kDoubledTicksPerSecond = 180000;
// The 33-bit PTS range on the doubled clock.
constexpr std::int64_t kDoubledPtsModulus = std::int64_t{2} << 33;

// The framings mkvmerge counts one block per frame of.
enum class FrameCodec : std::uint8_t {
    Dolby,  // AC-3 and E-AC-3: one block per independent frame, dependent frames ride with it
    Dts,    // a DTS core frame, with the DTS-HD extension substream after it
    TrueHd, // MLP/TrueHD access units
};

// The framing of a private stream 1 audio substream id; none for LPCM and anything else.
std::optional<FrameCodec> frameCodecOfSubstream(std::int32_t substreamId);

// One frame that begins in a stream: where its first byte is (counted from the stream's first
// byte) and how long it plays, as samples at a rate (exact, so that times summed over many
// frames do not drift).
struct StreamFrame {
    std::int64_t offset = 0;
    std::int64_t samples = 0;
    std::int64_t sampleRate = 0;

    bool operator==(const StreamFrame&) const = default;
};

// Finds the frames of one substream in its bytes as they come, in runs of any size: each frame
// header names the next one's place, so bytes are looked at only at frame starts (and while
// looking for a sync word after bytes that are no frame). A frame whose header straddles two
// runs is found when its header is whole.
class FrameFinder {
public:
    explicit FrameFinder(FrameCodec codec) : codec_(codec) {}

    // Appends the frames that begin in `data` (or whose header completes in it) to `found`.
    void feed(const std::uint8_t* data, std::size_t count, std::vector<StreamFrame>& found);

    // Bytes fed so far.
    std::int64_t position() const { return position_; }

private:
    enum class Header { Frame, Rides, Unknown, Short };
    // Reads the header at the start of `bytes`: a frame (its size and length), a unit that rides
    // with the frame before it (its size), no header, or too few bytes to tell.
    Header read(const std::uint8_t* bytes, std::size_t count, std::int64_t& size,
                StreamFrame& frame);

    FrameCodec codec_;
    std::int64_t position_ = 0;
    std::int64_t next_ = 0;   // where the next header should begin
    std::vector<std::uint8_t> header_; // the start of a header that straddles two runs
    std::int64_t trueHdRate_ = 48000;  // the rate family the last major sync gave
};

// Where a clip lies on the title clock: it starts at titleStart2 (doubled ticks) with the EVO
// time evoStart (its video's first PTS, 90 kHz).
struct ClipPlacement {
    std::int64_t titleStart2 = 0;
    std::int64_t evoStart = 0;

    bool operator==(const ClipPlacement&) const = default;
};

// The title time of `evoTime2` (a time on the clip's EVO clock, doubled ticks): the distance
// from the clip's start taken modulo 2^33 ticks to the nearest, so a PTS wrap inside the clip
// changes nothing.
std::int64_t titleTime2(const ClipPlacement& clip, std::int64_t evoTime2);

// Today's placement of a chain of parts (the EVOs of a continued Demux): part 1 starts at 0 at
// its video's start; part k+1 starts where part k's video ends.
class TitleClock {
public:
    // Part `part` (0-based) has begun; its video starts at `videoStart` when known yet.
    void startPart(int part);
    int part() const { return static_cast<int>(parts_.size()) - 1; }
    // The video start of the current part: the first one given holds, since frames are timed
    // from it as soon as it is known.
    void setVideoStart(std::int64_t videoStart);
    bool videoStartKnown(int part) const;
    // The end of the video of the current part (EVOB_V_E_PTM, else videoEnd()).
    void setVideoEnd(std::int64_t videoEnd);
    // The placement of part `part`, from what is known now; a part whose video start is not
    // known is placed as if it started at evoStart 0.
    ClipPlacement placement(int part) const;

    // mkvmerge takes no negative time, so every track moves by one common shift: how far the
    // earliest track starts before the title's 0, to the nearest whole millisecond (the
    // video's --sync).
    // Tracks say where they start (title time) until the first timestamp is written; from
    // then on the shift holds.
    void noteTrackStart(std::int64_t title2);
    std::int64_t shift2();

private:
    struct Part {
        std::optional<std::int64_t> videoStart;
        std::optional<std::int64_t> videoEnd;
    };
    std::vector<Part> parts_;
    std::int64_t earliest2_ = 0;
    bool shiftFixed_ = false;
};

// What the join rule does to one framed track at the join of two parts: whole frames are dropped
// from the end of the earlier part while the last kept one ends after the next part's first
// frame begins; the next part's start is never cut.
struct JoinCut {
    int dropped = 0;
    std::int64_t overlap2 = 0; // how far the earlier part's last frame ran past the next start
    std::int64_t gap2 = 0;     // what remains between the last kept frame's end and that start
};

// `ends2` are the title times where the earlier part's last frames end, in stream order;
// `nextStart2` the title time of the next part's first frame.
JoinCut joinCut(const std::vector<std::int64_t>& ends2, std::int64_t nextStart2);

// LPCM at a join: sample frames to cut from the end of the earlier part (positive) or zero
// sample frames to insert (negative), from where its samples end and the next start, at `rate`.
std::int64_t lpcmJoinSamples(std::int64_t end2, std::int64_t nextStart2, std::int64_t rate);

// Doubled ticks as milliseconds with one decimal: "10.0", "0.3".
std::string msText(std::int64_t ticks2);

// "Join 1/2, audio track 1 (DD+): dropped 1 frame (10.0 ms overlap), gap 22.0 ms". `join` is
// the 1-based number of the earlier part; `track` the 1-based audio track number.
std::string joinLine(int join, int track, const std::string& codec, const JoinCut& cut);
// The line of a join where every frame is kept: "Join 1/2, audio track 1 (DD+): overlap 10.0
// ms, every frame kept", or "...: gap 22.0 ms".
std::string keptJoinLine(int join, int track, const std::string& codec, std::int64_t gap2);
// "Join 1/2, audio track 3 (LPCM): cut 480 samples (10.0 ms overlap)", "... padded 12 zero
// samples (0.3 ms gap)", "...: clean".
std::string lpcmJoinLine(int join, int track, std::int64_t samples, std::int64_t rate);

// A v2 timestamp line for mkvmerge: milliseconds with four decimals.
std::string timestampLine(std::int64_t ticks2);

} // namespace korvald
