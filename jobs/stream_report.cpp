/*
 * Writes what a pass learnt about the streams to the entries and the log, and compares the streams
 * of two joined parts. reportDetails() and reportPartsDiffer() take their names through `labelOf`,
 * so the log shows whatever labels the caller uses.
 */
#include "jobs/stream_report.h"

namespace korvald {

namespace {

bool found(const Catalogue& state, int entry)
{
    if (entry == videoEntry(0)) {
        return state.anyVideoFound();
    }
    // Video entries after the first give a negative slot and subpicture entries one past the end;
    // the range test comes first and keeps both out of AudioTypes.
    const int slot = entry - audioEntry(0);
    return slot >= 0 && slot < kAudioSlots && state.AudioTypes[slot] != kNoAudio;
}

} // namespace

void reportDetails(const Catalogue& state, StreamEntries& entries, Reporter& reporter,
                   const std::function<std::string(int entry)>& labelOf)
{
    for (int entry = 0; entry < kFirstSubEntry; ++entry) {
        const StreamDetails& details = state.Details[entry];
        // A skipped entry keeps the details it had, which is why Read EVO calls clearDetails()
        // before its scan. Warnings are skipped along with an empty text.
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

PartStreams partStreams(const Catalogue& state)
{
    return PartStreams{state.videoCodecFound(), state.AudioTypes, state.SubpictureFound};
}

void reportPartsDiffer(const PartStreams& first, const PartStreams& second,
                       const std::array<bool, kEntryCount>& written, const std::string& firstName,
                       const std::string& secondName, Reporter& reporter,
                       const std::function<std::string(int entry)>& labelOf)
{
    // Only streams being written count, so a stream left out by choice raises no line.
    if (written[videoEntry(0)] && !second.video) {
        reporter.log(labelOf(videoEntry(0)) + ": no data in " + secondName);
    }
    for (int slot = 0; slot < kAudioSlots; ++slot) {
        if (written[audioEntry(slot)] && second.audio[slot] == kNoAudio) {
            reporter.log(labelOf(audioEntry(slot)) + ": no data in " + secondName);
        }
    }
    // Both parts need a known codec before the optionals are dereferenced; a second part without
    // video is covered by the first check.
    if (first.video && second.video && *first.video != *second.video) {
        reporter.log("Warning: " + secondName + " holds " + videoCodecName(*second.video) +
                     " video, " + firstName + " " + videoCodecName(*first.video) +
                     "; the video file joins two codecs");
    }
}

} // namespace korvald
