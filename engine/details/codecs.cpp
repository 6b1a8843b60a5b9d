/*
 * Gives a video codec its label, or an empty string for a value outside the enum, and reduces
 * three found flags to the first one set.
 */
#include "engine/details/codecs.h"

namespace korvald {

const char* videoCodecName(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::Mpeg2: return "MPEG-2";
    case VideoCodec::H264: return "H.264";
    case VideoCodec::Vc1: return "VC-1";
    }
    return "";
}

std::optional<VideoCodec> labelledVideoCodec(bool mpeg2, bool h264, bool vc1)
{
    if (mpeg2) {
        return VideoCodec::Mpeg2;
    }
    if (h264) {
        return VideoCodec::H264;
    }
    if (vc1) {
        return VideoCodec::Vc1;
    }
    return std::nullopt;
}

} // namespace korvald
