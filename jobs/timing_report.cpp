/*
 * Turns the PTS trackers and stream details a pass leaves in the catalogue into start times,
 * delays, log lines and audio tail lengths. The delays of one pass share one zero point, the value
 * of passReference(). A scan goes through reportScanTimes(), which stores the starts that
 * delayField() later reads from the selection. JobTiming copies what it needs of a part, since the
 * next pass resets the trackers: firstPartDone() runs before that pass, seamLines() after it, and
 * laterPartDone() only after seamLines(), because it replaces the part the seam is measured
 * against.
 */
#include "jobs/timing_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <variant>

#include "engine/outputs/pgs_segments.h"
#include "jobs/entries.h"

namespace korvald {

namespace {

// Used when the details carry no samples_per_frame: six blocks of 256 samples, the size of an AC-3
// frame.
constexpr std::int64_t kAc3FrameSamples = 1536;
// TrueHD/MLP access units last 1/1200 s: 75 ticks.
constexpr std::int64_t kAccessUnitTicks = kPtsTicksPerSecond / 1200;
// An access unit holds 40 samples at the family's base rate.
constexpr std::int64_t kAccessUnitSamples = 40;
// 88200 and 176400 are whole multiples of it, 48000 and 96000 are not, so a remainder test tells
// the two families apart.
constexpr std::int64_t kCdFamilyRate = 44100;

// A field counts only when both its name and its stored type match; a number held as a double is
// passed over, not converted, and the search goes on.
std::optional<std::int64_t> intField(const StreamDetails& details, const char* name)
{
    for (const DetailField& field : details.fields) {
        if (field.name == name) {
            if (const auto* value = std::get_if<std::int64_t>(&field.value)) {
                return *value;
            }
        }
    }
    return std::nullopt;
}

std::optional<double> doubleField(const StreamDetails& details, const char* name)
{
    for (const DetailField& field : details.fields) {
        if (field.name == name) {
            if (const auto* value = std::get_if<double>(&field.value)) {
                return *value;
            }
        }
    }
    return std::nullopt;
}

// `samples` at `rate` Hz as 90 kHz ticks, rounded half up; 0 when either is unknown.
std::int64_t samplesToTicks(std::optional<std::int64_t> samples, std::optional<std::int64_t> rate)
{
    if (!samples || !rate || *samples <= 0 || *rate <= 0) {
        return 0;
    }
    // Adding half the divisor rounds the integer division: 1536 samples at 44100 Hz give 276524100
    // / 88200 = 3135, where the exact value is 3134.69.
    return (2 * *samples * kPtsTicksPerSecond + *rate) / (2 * *rate);
}

std::string wrapLabel(const PtsWrap& wrap, const EntryLabel& label)
{
    switch (wrap.kind) {
    case StreamKind::Video: return label(videoEntry(0));
    case StreamKind::Private: return label(audioEntry(wrap.number));
    default: break;
    }
    // The bound is tested before subEntry(), since stream numbers from kSubEntries up have no
    // entry to ask for. An entry still carrying the default label would not tell streams apart, so
    // the number is printed instead, 5 as "Subpicture.05".
    if (wrap.number < kSubEntries && label(subEntry(wrap.number)) != kSubDefaultLabel) {
        return label(subEntry(wrap.number));
    }
    char text[32];
    std::snprintf(text, sizeof text, "Subpicture.%02d", wrap.number);
    return text;
}

} // namespace

std::optional<std::int64_t> passReference(const Catalogue& state)
{
    std::vector<const PtsTracker*> streams;
    streams.reserve(kAudioSlots + kSubpictureStreams);
    for (const PtsTracker& audio : state.AudioPts) {
        streams.push_back(&audio);
    }
    for (const PtsTracker& subpicture : state.SubpicturePts) {
        streams.push_back(&subpicture);
    }
    return delayReference(state.VideoPts, streams);
}

std::optional<std::int64_t> passDelay(const Catalogue& state, int slot)
{
    const PtsTracker& audio = state.AudioPts[static_cast<std::size_t>(slot)];
    const std::optional<std::int64_t> reference = passReference(state);
    if (audio.empty() || !reference) {
        return std::nullopt;
    }
    return delayMs(audio.first(), *reference);
}

std::array<StreamStart, kEntryCount> streamStarts(const Catalogue& state)
{
    std::array<StreamStart, kEntryCount> starts{};
    if (state.anyVideoFound() && !state.VideoPts.empty()) {
        starts[videoEntry(0)].firstPts = state.VideoPts.first();
    }
    for (int slot = 0; slot < kAudioSlots; ++slot) {
        const PtsTracker& audio = state.AudioPts[static_cast<std::size_t>(slot)];
        if (state.AudioTypes[static_cast<std::size_t>(slot)] == kNoAudio || audio.empty()) {
            continue;
        }
        starts[audioEntry(slot)].firstPts = audio.first();
        starts[audioEntry(slot)].delayMs = passDelay(state, slot);
    }
    for (int number = 0; number < kSubEntries; ++number) {
        const auto index = static_cast<std::size_t>(number);
        if (state.SubpictureFound[index] && !state.SubpicturePts[index].empty()) {
            starts[subEntry(number)].firstPts = state.SubpicturePts[index].first();
        }
    }
    return starts;
}

std::vector<std::string> streamTimeLines(const Catalogue& state, const EntryLabel& label)
{
    std::vector<std::string> lines;
    // Unlike in streamStarts(), a found stream gets its line even when its tracker is empty, here
    // and for the audio slots below.
    if (state.anyVideoFound()) {
        lines.push_back(videoPtsLine(label(videoEntry(0)), state.VideoPts));
    }
    const std::optional<std::int64_t> reference = passReference(state);
    for (int slot = 0; slot < kAudioSlots; ++slot) {
        if (state.AudioTypes[static_cast<std::size_t>(slot)] != kNoAudio) {
            lines.push_back(delayLine(label(audioEntry(slot)),
                                      state.AudioPts[static_cast<std::size_t>(slot)], reference));
        }
    }
    for (const PtsWrap& wrap : state.PtsWraps) {
        lines.push_back(ptsWrapLine(wrapLabel(wrap, label), wrap.at));
    }
    return lines;
}

void reportScanTimes(const Catalogue& catalogue, Selection& selection, const EntryLabel& label,
                     Reporter& reporter)
{
    // The whole array is replaced, so starts from an earlier scan do not linger for streams this
    // one lacks.
    selection.StreamStarts = streamStarts(catalogue);
    for (const std::string& line : streamTimeLines(catalogue, label)) {
        reporter.log(line);
    }
}

std::string delayField(const Selection& state, int entry)
{
    if (entry < kFirstAudioEntry || entry >= kFirstSubEntry) {
        return {};
    }
    const std::optional<std::int64_t> delay = state.StreamStarts[entry].delayMs;
    // A delay of 0 is a known value and gives "delay 0 ms"; only a missing one gives the empty
    // text.
    return delay ? "delay " + std::to_string(*delay) + " ms" : std::string();
}

std::int64_t audioFrameTicks(std::int32_t audioType, const StreamDetails& details)
{
    switch (audioType) {
    case kAudioDD:
    case kAudioDDPlus:
        // Details decoded as another codec would supply numbers for the wrong kind of frame, so
        // they count as unknown.
        if (details.codec != DetailCodec::Ac3 && details.codec != DetailCodec::Eac3) {
            return 0;
        }
        return samplesToTicks(intField(details, "samples_per_frame").value_or(kAc3FrameSamples),
                              intField(details, "sample_rate"));
    case kAudioDTSHD:
        return samplesToTicks(intField(details, "samples_per_frame"),
                              intField(details, "core_sample_rate"));
    case kAudioMLP: {
        const std::optional<std::int64_t> rate = intField(details, "sample_rate");
        // The length depends on the rate family, not on the rate itself: 88200 Hz leaves no
        // remainder and gives 40 samples at 44100 Hz, 81.63 ticks rounded to 82, while 96000 Hz
        // gives 75. An unknown rate also takes 75.
        if (rate && *rate % kCdFamilyRate == 0) {
            return samplesToTicks(kAccessUnitSamples, kCdFamilyRate);
        }
        return kAccessUnitTicks;
    }
    default: return 0;
    }
}

std::optional<std::int64_t> audioTail(std::int32_t audioType, const StreamDetails& details,
                                      const PtsTracker& audio)
{
    if (audioType == kAudioLPCM) {
        return lpcmAudioTail(audio);
    }
    return framedAudioTail(audio, audioFrameTicks(audioType, details));
}

std::uint8_t pgsFrameRate(const StreamDetails& video)
{
    struct Rate {
        double framesPerSecond;
        std::uint8_t code;
    };
    static constexpr Rate kRates[] = {
        {24000.0 / 1001, kPgsRate23976}, {24, kPgsRate24}, {25, kPgsRate25},
        {30000.0 / 1001, kPgsRate2997},  {50, kPgsRate50}, {60000.0 / 1001, kPgsRate5994}};
    if (const std::optional<double> rate = doubleField(video, "frame_rate")) {
        // A rate of 23.98 lies 0.004 from 24000/1001 and matches it; 60 is 0.06 away from 59.94,
        // matches nothing and ends at the default.
        for (const Rate& known : kRates) {
            // 23.976 and 24 are 0.024 apart; a rate read from a header is exact to far less.
            if (std::abs(*rate - known.framesPerSecond) < 0.005) {
                return known.code;
            }
        }
    }
    return kPgsRate23976;
}

void JobTiming::firstPartDone(const Catalogue& state, const std::string& partName)
{
    part1Name_ = partName;
    reference1_ = passReference(state);
    // No DSI is read: the video ends one frame after its last PTS.
    videoEnd1_ = videoEnd(state.VideoPts, std::nullopt);
    // The trackers are copied by value and the tails worked out now, while the types and details
    // still describe the same part as the trackers.
    for (int slot = 0; slot < kAudioSlots; ++slot) {
        const auto index = static_cast<std::size_t>(slot);
        audio1_[index] = state.AudioPts[index];
        tails_[index] = audioTail(state.AudioTypes[index], state.Details[audioEntry(slot)],
                                  state.AudioPts[index]);
        delays_[audioEntry(slot)] = passDelay(state, slot);
    }
}

void JobTiming::laterPartDone(const Catalogue& state, const std::string& partName)
{
    // firstPartDone() overwrites the delays along with the rest, so they are saved around the
    // call: the file names keep the first part's delays while the seam moves on to the new part.
    const auto delays = delays_;
    firstPartDone(state, partName);
    delays_ = delays;
}

std::optional<std::int64_t> JobTiming::partOneLength() const
{
    if (!reference1_) {
        return std::nullopt;
    }
    if (videoEnd1_) {
        return ptsDifference(*videoEnd1_, *reference1_);
    }
    std::optional<std::int64_t> latest;
    for (int slot = 0; slot < kAudioSlots; ++slot) {
        const auto index = static_cast<std::size_t>(slot);
        if (audio1_[index].empty()) {
            continue;
        }
        // An unknown tail counts as 0, so such a slot ends at its last PTS.
        const std::int64_t end =
            ptsDifference(audio1_[index].last() + tails_[index].value_or(0), *reference1_);
        // Seeding with `end` itself lets the first slot that has a PTS set the value, even a
        // negative one.
        latest = std::max(latest.value_or(end), end);
    }
    return latest;
}

std::vector<std::string> JobTiming::seamLines(const Catalogue& state, const std::string& partName,
                                              const std::function<bool(int entry)>& written,
                                              const EntryLabel& label) const
{
    SeamParts parts;
    parts.part1Name = part1Name_;
    parts.part2Name = partName;
    parts.videoEnd1 = videoEnd1_;
    parts.reference2 = passReference(state);
    std::vector<std::string> lines;
    for (int slot = 0; slot < kAudioSlots; ++slot) {
        if (!written(audioEntry(slot))) {
            continue;
        }
        const auto index = static_cast<std::size_t>(slot);
        lines.push_back(seamLine(parts, label(audioEntry(slot)), audio1_[index],
                                 state.AudioPts[index], tails_[index]));
    }
    return lines;
}

} // namespace korvald
