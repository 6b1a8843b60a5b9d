/*
 * Sets up and resets the state shared by passes and jobs, and names video codecs for labels.
 */
#include "engine/catalogue.h"

namespace korvald {

SharedState::SharedState()
{
    PtsWraps.reserve(1 + kAudioSlots + kSubpictureStreams);
    // The member initialisers leave AudioTypes at 0, which is the code for kAudioDD, so the reset
    // must run before anything reads the tables.
    resetCatalogue();
}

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

// Clears what a pass finds, but leaves the codec name tables, the path texts, the open source and
// CancelReq as they are.
void SharedState::resetCatalogue()
{
    VideoTracks.fill(-1);
    AudioTypes.fill(kNoAudio);
    SubTracks.fill(-1);
    MPEG2Found = false;
    H264Found = false;
    VC1Found = false;
    SubpictureFound.fill(false);
    VideoPts = PtsTracker();
    AudioPts.fill(PtsTracker());
    SubpicturePts.fill(PtsTracker());
    PtsWraps.clear();
    PesPackets = 0;
    ScrambledPackets = 0;
    FirstScrambledOffset = -1;
    FirstScrambledControl = 0;
    Samples.reset();
    Details.fill(StreamDetails());
    DetailsFile.clear();
}

} // namespace korvald
