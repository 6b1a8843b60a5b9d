#include "jobs/stream_report.h"

namespace korvald {

namespace {

bool found(const SharedState& state, int entry)
{
    if (entry == videoEntry(0)) {
        return state.MPEG2Found || state.H264Found || state.VC1Found;
    }
    const int slot = entry - audioEntry(0);
    return slot >= 0 && slot < kAudioSlots && state.AudioTypes[slot] != kNoAudio;
}

// The video codec the label names when several were found, as the scan labels it.
const char* videoCodecName(const PartStreams& part)
{
    if (part.mpeg2) {
        return "MPEG-2";
    }
    if (part.h264) {
        return "H.264";
    }
    if (part.vc1) {
        return "VC-1";
    }
    return nullptr;
}

} // namespace

void reportDetails(const SharedState& state, StreamEntries& entries, Reporter& reporter,
                   const std::function<std::string(int entry)>& labelOf)
{
    for (int entry = 0; entry < kFirstSubEntry; ++entry) {
        const StreamDetails& details = state.Details[entry];
        if (!found(state, entry) || details.text.empty()) {
            continue;
        }
        entries.setDetails(entry, details.text);
        const std::string label = labelOf(entry);
        reporter.log(label + ": " + details.text);
        for (const std::string& warning : details.warnings) {
            reporter.log(label + ": " + warning);
        }
    }
}

void clearDetails(StreamEntries& entries)
{
    for (int entry = 0; entry < kEntryCount; ++entry) {
        entries.setDetails(entry, "");
    }
}

PartStreams partStreams(const SharedState& state)
{
    return PartStreams{state.MPEG2Found, state.H264Found, state.VC1Found, state.AudioTypes};
}

void reportPartsDiffer(const PartStreams& first, const PartStreams& second,
                       const std::array<bool, kEntryCount>& written, const std::string& firstName,
                       const std::string& secondName, Reporter& reporter,
                       const std::function<std::string(int entry)>& labelOf)
{
    const char* firstVideo = videoCodecName(first);
    const char* secondVideo = videoCodecName(second);
    if (written[videoEntry(0)] && secondVideo == nullptr) {
        reporter.log(labelOf(videoEntry(0)) + ": no data in " + secondName);
    }
    for (int slot = 0; slot < kAudioSlots; ++slot) {
        if (written[audioEntry(slot)] && second.audio[slot] == kNoAudio) {
            reporter.log(labelOf(audioEntry(slot)) + ": no data in " + secondName);
        }
    }
    if (firstVideo != nullptr && secondVideo != nullptr && std::string(firstVideo) != secondVideo) {
        reporter.log("Warning: " + secondName + " holds " + secondVideo + " video, " + firstName +
                     " " + firstVideo + "; the video file joins two codecs");
    }
}

} // namespace korvald
