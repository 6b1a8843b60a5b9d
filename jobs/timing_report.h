#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/stream/catalogue.h"
#include "engine/stream/host.h"
#include "jobs/selection.h"
#include "engine/stream/timing.h"

namespace korvald {

// The label an entry is reported under.
using EntryLabel = std::function<std::string(int entry)>;

// What every delay of the last pass is measured against: its video's first PTS, else the
// smallest first PTS of its audio and subpicture streams.
std::optional<std::int64_t> passReference(const Catalogue& catalogue);

// The delay of an audio slot in the last pass so far; none without a PTS of it or a reference.
std::optional<std::int64_t> passDelay(const Catalogue& catalogue, int slot);

// What the last pass says about the start of each stream it found, by entry: video 0, the audio
// entries (with their delays) and the subpicture entries (first PTS only); the other entries stay
// empty.
std::array<StreamStart, kEntryCount> streamStarts(const Catalogue& catalogue);

// The lines a scan ends with, before "Done.": the video's first PTS (videoPtsLine), each found
// audio slot's first PTS and delay in slot order (delayLine), then every PTS wrap in the order
// met (ptsWrapLine). Subpicture streams show only in wrap lines, under their entry's label when
// it has one of its own, else as "Subpicture.<nn>".
std::vector<std::string> streamTimeLines(const Catalogue& catalogue, const EntryLabel& label);

// After a scan of the chosen EVO: keeps streamStarts() in selection.StreamStarts and logs
// streamTimeLines().
void reportScanTimes(const Catalogue& catalogue, Selection& selection, const EntryLabel& label,
                     Reporter& reporter);

// "delay N ms" for an audio entry whose delay the scan of the chosen EVO found; else empty.
std::string delayField(const Selection& selection, int entry);

// Ticks of the 90 kHz clock per audio frame (one frame-header count of the substream header),
// from the type and the decoded details of the stream: AC-3 and E-AC-3 samples_per_frame (1536
// when not decoded) at sample_rate; a DTS core's samples_per_frame at core_sample_rate;
// TrueHD/MLP access units of 1/1200 s (40 samples at 48 kHz; 1/1102.5 s for the 44.1 kHz
// family). 0 when it cannot be told, and for LPCM, which has no frames. Rounded to the nearest
// tick.
std::int64_t audioFrameTicks(std::int32_t audioType, const StreamDetails& details);

// How far the audio of a slot runs past its last PTS (framedAudioTail with audioFrameTicks, or
// for LPCM lpcmAudioTail); none when it cannot be told.
std::optional<std::int64_t> audioTail(std::int32_t audioType, const StreamDetails& details,
                                      const PtsTracker& audio);

// The PCS frame-rate code of PGS subtitles over this video, from its frame_rate: 23.976 0x10,
// 24 0x20, 25 0x30, 29.97 0x40, 50 0x60, 59.94 0x70; 0x10 for any other rate and when the rate
// is not known.
std::uint8_t pgsFrameRate(const StreamDetails& video);

// What a Demux job keeps of its first part for the delays in the file names and the seam with
// the second part, before the second pass resets the trackers.
class JobTiming {
public:
    // After the pass over the first part (`partName`, e.g. "FEATURE_1.EVO").
    void firstPartDone(const Catalogue& catalogue, const std::string& partName);

    // The delay of each audio entry in the first part, for the file names; none when unknown.
    const std::array<std::optional<std::int64_t>, kEntryCount>& delays() const { return delays_; }

    // What the first part's times are measured against (passReference()).
    std::optional<std::int64_t> reference1() const { return reference1_; }
    // Where the second part starts in the written streams, from reference1(): the end of the
    // first part's video; without video, the latest end of its audio (its last PTS and what that
    // packet holds). None when the first part has neither.
    std::optional<std::int64_t> partOneLength() const;

    // After the pass over a later part of a chain (a title's clip) and its seamLines: that part
    // is the one the next part's seam is measured against. The delays stay the first part's.
    void laterPartDone(const Catalogue& catalogue, const std::string& partName);

    // After the pass over the second part (`partName`): one seamLine per audio entry that
    // `written` accepts, in slot order.
    std::vector<std::string> seamLines(const Catalogue& catalogue, const std::string& partName,
                                       const std::function<bool(int entry)>& written,
                                       const EntryLabel& label) const;

private:
    std::string part1Name_;
    std::optional<std::int64_t> reference1_;
    std::optional<std::int64_t> videoEnd1_;
    std::array<PtsTracker, kAudioSlots> audio1_{};
    std::array<std::optional<std::int64_t>, kAudioSlots> tails_{};
    std::array<std::optional<std::int64_t>, kEntryCount> delays_{};
};

} // namespace korvald
