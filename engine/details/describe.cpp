/*
 * Hands a payload to the header decoder for its codec or audio type and returns that decoder's
 * result unchanged.
 */
#include "engine/details/describe.h"

#include "engine/details/decoders.h"
#include "engine/details/text.h"

namespace korvald {

StreamDetails describeVideo(VideoCodec codec, const std::uint8_t* data, std::size_t size)
{
    // A null pointer is passed on with size 0, whatever size the caller gave.
    if (data == nullptr) {
        size = 0;
    }
    switch (codec) {
    case VideoCodec::Mpeg2: return details::describeMpeg2Video(data, size);
    case VideoCodec::H264: return details::describeH264(data, size);
    case VideoCodec::Vc1: return details::describeVc1(data, size);
    }
    return details::notDecoded("unknown video codec");
}

StreamDetails describeAudio(AudioType type, const std::uint8_t* data, std::size_t size)
{
    if (data == nullptr) {
        size = 0;
    }
    switch (type) {
    // One decoder serves both types, as it tells AC-3 from E-AC-3 by each frame's own header.
    case kAudioDD:
    case kAudioDDPlus: return details::describeDolbyDigital(data, size);
    case kAudioDTSHD: return details::describeDts(data, size);
    case kAudioMLP: return details::describeMlp(data, size);
    default: return details::notDecoded("no header decoder for this audio type");
    }
}

} // namespace korvald
