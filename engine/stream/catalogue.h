#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/details/codecs.h"
#include "engine/details/stream_details.h"
#include "engine/stream/parser.h"
#include "engine/stream/stream_samples.h"
#include "engine/stream/timing.h"

namespace korvald {

constexpr int kAudioSlots = 16;
constexpr int kSubpictureStreams = 32; // substream ids 0x20..0x3F
constexpr std::size_t kBlockSize = 65536;

// A PTS wrap in one stream: the video (number 0), an audio slot (Private) or a subpicture
// stream (Subpicture). `at` is PtsTracker::wrapAt(), the first value after the wrap.
struct PtsWrap {
    StreamKind kind;
    std::int32_t number;
    std::int64_t at;

    bool operator==(const PtsWrap&) const = default;
};

// Which audio slot each private stream 1 substream id was given in a pass. A substream takes
// the slot its number names unless another substream holds it (ffmpeg's DVD muxer numbers each
// codec from 0, so AC-3 0x80, DTS 0x88 and LPCM 0xA0 all name slot 0): then it takes the first
// free slot, 0-7 first, then 8-15; with none free it is not written.
struct SubstreamSlots {
    static constexpr std::int8_t kUnassigned = -1;
    static constexpr std::int8_t kNoFreeSlot = -2;

    std::array<std::int8_t, 256> slotOf;          // by substream id
    std::array<std::int16_t, kAudioSlots> holder; // substream id per slot; -1 when free

    SubstreamSlots() { clear(); }
    void clear()
    {
        slotOf.fill(kUnassigned);
        holder.fill(-1);
    }
};

// What the most recent pass found: which streams, where their PTS lie, whether packets were
// scrambled, and what the headers at the start of each stream say. Every pass starts it afresh.
struct Catalogue {
    // Detection results.
    std::array<std::int32_t, kAudioSlots> AudioTypes{};
    bool MPEG2Found = false;
    bool H264Found = false;
    bool VC1Found = false;
    std::array<bool, kSubpictureStreams> SubpictureFound{};
    SubstreamSlots Slots;

    // PTS, per stream: all video in one, one per audio slot and one per subpicture stream.
    // PtsWraps holds the first wrap of each stream, in the order met (at most one entry per
    // stream, so it never grows past its reserved size).
    PtsTracker VideoPts;
    std::array<PtsTracker, kAudioSlots> AudioPts;
    std::array<PtsTracker, kSubpictureStreams> SubpicturePts;
    std::vector<PtsWrap> PtsWraps;

    // PES_scrambling_control. PesPackets counts the packets whose PES header the parser walked
    // (video, MPEG audio, private stream 1); ScrambledPackets those of them whose scrambling
    // bits are not 00. The first scrambled packet's start code offset and its two bits (1, 2 or
    // 3) stay -1 and 0 while ScrambledPackets is 0.
    std::int64_t PesPackets = 0;
    std::int64_t ScrambledPackets = 0;
    std::int64_t FirstScrambledOffset = -1;
    std::uint8_t FirstScrambledControl = 0;

    // The start of each stream's payload, and what its headers said, by entry (video 0, the
    // audio and the subpicture entries). Details is filled when a pass ends; DetailsFile is the
    // path of the source they describe, empty until a pass has ended.
    StreamSamples Samples;
    std::array<StreamDetails, kEntryCount> Details;
    std::string DetailsFile;

    Catalogue();

    bool anyVideoFound() const { return MPEG2Found || H264Found || VC1Found; }
    std::optional<VideoCodec> videoCodecFound() const
    {
        return labelledVideoCodec(MPEG2Found, H264Found, VC1Found);
    }

    // The start-of-pass reset: everything found so far goes. The substream slots go too unless
    // `keepSlots` (the continuation of a feature: its substreams keep the slots of part 1).
    void reset(bool keepSlots = false);
};

} // namespace korvald
