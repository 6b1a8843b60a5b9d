#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/details/stream_details.h"
#include "engine/stream/host.h"
#include "engine/stream/parser.h"

namespace korvald {

struct Catalogue;

// The first kDetailsSampleSize payload bytes of each stream of one pass (all video in one, one
// per audio slot), and the LPCM header each audio slot's first packet carried. Describing a
// stream needs only its headers, which these bytes hold.
class StreamSamples {
public:
    void reset();
    // A packet's payload starts: an LPCM slot's first header is kept.
    void packet(const PacketInfo& info);
    // One payload run, as the parser hands it to a router.
    void add(const std::uint8_t* data, std::size_t count, StreamKind kind, std::int32_t subNumber)
    {
        std::vector<std::uint8_t>* sample = nullptr;
        if (kind == StreamKind::Video) {
            sample = &video_;
        } else if (kind == StreamKind::Private && subNumber >= 0 &&
                   subNumber < static_cast<std::int32_t>(audio_.size())) {
            sample = &audio_[subNumber];
        }
        if (sample != nullptr && sample->size() < kDetailsSampleSize) {
            keep(*sample, data, count);
        }
    }

    const std::vector<std::uint8_t>& video() const { return video_; }
    const std::vector<std::uint8_t>& audio(int slot) const { return audio_[slot]; }
    // The LPCM header bytes of the slot's first LPCM packet that holds its whole header (else of
    // the one that held most of it): how many of the three are known, 0 when no packet held any.
    std::size_t lpcmHeader(int slot, std::array<std::uint8_t, 3>& header) const;

private:
    static void keep(std::vector<std::uint8_t>& sample, const std::uint8_t* data,
                     std::size_t count);

    std::vector<std::uint8_t> video_;
    std::array<std::vector<std::uint8_t>, kAudioEntries> audio_;
    std::array<std::array<std::uint8_t, 3>, kAudioEntries> lpcm_{};
    std::array<std::uint8_t, kAudioEntries> lpcmBytes_{};
};

// The details of every stream the last pass found, by entry: video 0 and the audio entries;
// every other entry's details are empty (not decoded, no text).
std::array<StreamDetails, kEntryCount> describeStreams(const Catalogue& catalogue,
                                                       const StreamSamples& samples);

} // namespace korvald
