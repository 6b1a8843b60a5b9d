/*
 * Puts a Catalogue into its empty state, both at construction and whenever reset is called.
 */
#include "engine/stream/catalogue.h"

namespace korvald {

Catalogue::Catalogue()
{
    // Room for 49 wraps: one for video, 16 audio slots and 32 subpicture streams. Clearing the
    // vector in reset keeps this capacity.
    PtsWraps.reserve(1 + kAudioSlots + kSubpictureStreams);
    reset();
}

void Catalogue::reset(bool keepSlots)
{
    AudioTypes.fill(kNoAudio);
    MPEG2Found = false;
    H264Found = false;
    VC1Found = false;
    SubpictureFound.fill(false);
    if (!keepSlots) {
        Slots.clear();
    }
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
