#pragma once

#include <cstdint>
#include <optional>

namespace korvald {

// Audio type codes held per audio slot in AudioTypes.
enum AudioType : std::int32_t {
    kNoAudio = -1,
    kAudioDD = 0,
    kAudioDDPlus = 1,
    kAudioDTSHD = 2,
    kAudioLPCM = 3,
    kAudioMLP = 4,
};

enum class VideoCodec { Mpeg2, H264, Vc1 };

// "MPEG-2", "H.264", "VC-1": the codec as labels name it.
const char* videoCodecName(VideoCodec codec);

// The video codec a label names when a pass found several: MPEG-2 before H.264 before VC-1.
// None without video.
std::optional<VideoCodec> labelledVideoCodec(bool mpeg2, bool h264, bool vc1);

} // namespace korvald
