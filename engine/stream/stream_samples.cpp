/*
 * Collects the opening bytes of each stream during a pass and turns them into stream details
 * afterwards. packet() gathers LPCM headers while add() and keep() gather payload, each up to a
 * fixed limit. describeStreams then combines these samples with the codec and audio types held by
 * the catalogue.
 */
#include "engine/stream/stream_samples.h"

#include <algorithm>

#include "engine/details/describe.h"
#include "engine/outputs/lpcm.h"
#include "engine/stream/catalogue.h"

namespace korvald {

void StreamSamples::reset()
{
    video_.clear();
    for (auto& sample : audio_) {
        sample.clear();
    }
    // Zero counts are enough to retire the old headers: lpcm_ keeps stale bytes, but the count
    // tells readers how many are valid.
    lpcmBytes_.fill(0);
}

void StreamSamples::packet(const PacketInfo& info)
{
    const std::int32_t slot = info.subNumber;
    // The strict growth test means a header with 2 bytes is replaced by one with all 3, while
    // later headers of equal length are ignored.
    if (info.kind != StreamKind::Private || slot < 0 || slot >= kAudioEntries ||
        info.substreamId < kLpcmSubstreamFirst || info.substreamId > kLpcmSubstreamLast ||
        info.lpcmHeaderBytes <= lpcmBytes_[slot]) {
        return;
    }
    lpcm_[slot] = info.lpcmHeader;
    lpcmBytes_[slot] = info.lpcmHeaderBytes;
}

std::size_t StreamSamples::lpcmHeader(int slot, std::array<std::uint8_t, 3>& header) const
{
    header = lpcm_[slot];
    return lpcmBytes_[slot];
}

void StreamSamples::keep(std::vector<std::uint8_t>& sample, const std::uint8_t* data,
                         std::size_t count)
{
    // Reserved once at full size, so later appends never reallocate; clear() in reset() keeps the
    // capacity for the next pass.
    if (sample.capacity() == 0) {
        sample.reserve(kDetailsSampleSize);
    }
    // The subtraction cannot wrap below zero, since add() calls only while the sample is under the
    // limit.
    const std::size_t take = std::min(count, kDetailsSampleSize - sample.size());
    sample.insert(sample.end(), data, data + take);
}

std::array<StreamDetails, kEntryCount> describeStreams(const Catalogue& state,
                                                       const StreamSamples& samples)
{
    std::array<StreamDetails, kEntryCount> details;
    if (const std::optional<VideoCodec> codec = state.videoCodecFound()) {
        const std::vector<std::uint8_t>& video = samples.video();
        details[videoEntry(0)] = describeVideo(*codec, video.data(), video.size());
    }
    for (int slot = 0; slot < kAudioSlots; ++slot) {
        const AudioType type = static_cast<AudioType>(state.AudioTypes[slot]);
        if (type == kNoAudio) {
            continue;
        }
        StreamDetails& entry = details[audioEntry(slot)];
        if (type == kAudioLPCM) {
            std::array<std::uint8_t, 3> header{};
            const std::size_t known = samples.lpcmHeader(slot, header);
            entry = describeLpcm(header.data(), known);
        } else {
            const std::vector<std::uint8_t>& audio = samples.audio(slot);
            entry = describeAudio(type, audio.data(), audio.size());
        }
    }
    return details;
}

} // namespace korvald
