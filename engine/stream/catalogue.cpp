#include "engine/stream/catalogue.h"

namespace korvald {

SharedState::SharedState()
{
    PtsWraps.reserve(1 + kAudioSlots + kSubpictureStreams);
    resetCatalogue();
}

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
