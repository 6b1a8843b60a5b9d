#include "engine/catalogue.h"

namespace korvald {

SharedState::SharedState()
{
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
}

} // namespace korvald
