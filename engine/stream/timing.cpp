/*
 * Works out stream starts, delays and the audio fit at the join of two EVO files from PTS values.
 * PtsTracker condenses a stream packet by packet into its extremes, smallest step and last packet.
 * The free functions then compare trackers, going through ptsDifference so that wraps cancel out,
 * and stay in ticks until ticksToMs rounds the result for text. For a join, videoEnd and one of
 * the tail functions supply the inputs of seamTicks, which seamLine puts into words.
 */
#include "engine/stream/timing.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "engine/io/paths.h"
#include "engine/outputs/lpcm.h"

namespace korvald {

namespace {

constexpr std::int64_t kTicksPerMs = kPtsTicksPerSecond / 1000;

// floor(a / b) for b > 0, also when a is negative.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // C++ division truncates towards zero, so -7 / 2 gives -3 and the remainder shows that one
    // more must come off to reach -4.
    const std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// HH:MM:SS.mmm of a non-negative tick count, rounded half up to the millisecond.
std::string clockText(std::int64_t ticks)
{
    // Hours are not reduced modulo 24, so a time late in the PTS range or past a wrap reads as 26
    // hours or more.
    const std::int64_t ms = ticksToMs(ticks);
    char text[40];
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64,
                  ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return text;
}

std::string seamPrefix(const SeamParts& parts, const std::string& label)
{
    return "Seam " + evoBaseName(parts.part1Name) + "/" + evoBaseName(parts.part2Name) + ", " +
           label + ": ";
}

} // namespace

bool PtsTracker::add(std::uint64_t pts, const PacketContent& content)
{
    std::int64_t value = static_cast<std::int64_t>(pts & (kPtsModulus - 1)) + epoch_;
    bool wrapped = false;
    if (packets_ == 0) {
        first_ = value;
        last_ = value;
        lastPacket_ = content;
    } else {
        // With previous_ at 2^33 - 100, a raw 50 falls by more than 2^32, so the epoch moves up
        // and the value becomes 2^33 + 50.
        if (value < previous_ - kPtsWrapFall) {
            epoch_ += kPtsModulus;
            value += kPtsModulus;
            wrapAt_ = value;
            wrapped = true;
        } else if (epoch_ > 0 && value > previous_ + kPtsWrapFall) {
            // A reordered frame from before the wrap, arriving after it.
            value -= kPtsModulus;
        }
        const std::int64_t step = value - previous_;
        // Reordered video still yields its frame duration: values 0, 9000, 3000, 6000 step by
        // 9000, -6000 and 3000, and 3000 is kept.
        if (step > 0 && (minStep_ == 0 || step < minStep_)) {
            minStep_ = step;
        }
        if (value < first_) {
            first_ = value;
        }
        if (value > last_) {
            last_ = value;
            lastPacket_ = content;
        }
    }
    // Stored after the wrap correction, so the next packet is compared on the extended clock.
    previous_ = value;
    ++packets_;
    return wrapped;
}

std::int64_t ptsDifference(std::int64_t a, std::int64_t b)
{
    // For a = 50 and b = 2^33 - 50 the remainder is negative, and adding the modulus gives 100
    // ticks. A result in the upper half of the range is then folded to a negative difference.
    std::int64_t difference = (a - b) % kPtsModulus;
    if (difference < 0) {
        difference += kPtsModulus;
    }
    return difference >= kPtsWrapFall ? difference - kPtsModulus : difference;
}

std::int64_t ticksToMs(std::int64_t ticks)
{
    return floorDiv(2 * ticks + kTicksPerMs, 2 * kTicksPerMs);
}

std::optional<std::int64_t> delayReference(const PtsTracker& video,
                                           const std::vector<const PtsTracker*>& streams)
{
    if (!video.empty()) {
        return video.first();
    }
    std::optional<std::int64_t> smallest;
    for (const PtsTracker* stream : streams) {
        // The strict comparison keeps the earlier listed stream's value on a tie.
        if (!stream->empty() && (!smallest || ptsDifference(stream->first(), *smallest) < 0)) {
            smallest = stream->first();
        }
    }
    return smallest;
}

std::int64_t delayMs(std::int64_t first, std::int64_t reference)
{
    return ticksToMs(ptsDifference(first, reference));
}

std::string ptsText(std::int64_t pts)
{
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%08" PRIX64, static_cast<std::uint64_t>(pts));
    return std::string(hex) + " (" + clockText(pts) + ")";
}

std::string delayLine(const std::string& label, const PtsTracker& stream,
                      std::optional<std::int64_t> reference)
{
    if (stream.empty()) {
        return label + ": no PTS found, delay unknown";
    }
    std::string line = label + ": first PTS " + ptsText(stream.first());
    if (reference) {
        line += ", delay " + std::to_string(delayMs(stream.first(), *reference)) + " ms";
    }
    return line;
}

std::string videoPtsLine(const std::string& label, const PtsTracker& video)
{
    if (video.empty()) {
        return label + ": no PTS found";
    }
    return label + ": first PTS " + ptsText(video.first());
}

std::string ptsWrapLine(const std::string& label, std::int64_t at)
{
    return label + ": PTS wraps at " + clockText(at);
}

std::string delaySuffix(std::int64_t delay)
{
    return " DELAY " + std::to_string(delay) + "ms";
}

std::string delayFileName(const std::string& prefix, const std::string& label,
                          const std::string& extension, std::int64_t delay)
{
    return outputFileName(prefix, label + delaySuffix(delay), extension);
}

std::optional<std::int64_t> videoEnd(const PtsTracker& video, std::optional<std::int64_t> dsiEndPtm)
{
    if (dsiEndPtm) {
        return dsiEndPtm;
    }
    // A single PTS gives no step and so no frame length, which leaves the end unknown rather than
    // one frame short.
    if (video.empty() || video.minStep() == 0) {
        return std::nullopt;
    }
    return video.last() + video.minStep();
}

std::optional<std::int64_t> framedAudioTail(const PtsTracker& audio, std::int64_t frameTicks)
{
    if (frameTicks <= 0) {
        return std::nullopt;
    }
    // A last packet without frame headers gives a tail of 0, so the audio then ends at its last
    // PTS.
    return audio.lastFrames() * frameTicks;
}

std::optional<std::int64_t> lpcmAudioTail(const PtsTracker& audio)
{
    const PacketContent& packet = audio.lastPacket();
    // Unpacks the three header bytes in the order they were packed, first byte from bits 23-16.
    const std::uint8_t header[kLpcmHeaderSize] = {
        static_cast<std::uint8_t>(packet.lpcmHeader >> 16),
        static_cast<std::uint8_t>(packet.lpcmHeader >> 8),
        static_cast<std::uint8_t>(packet.lpcmHeader)};
    const LpcmFormat format = decodeLpcmHeader(header).format;
    if (!format.convertible()) {
        return std::nullopt;
    }
    const std::int64_t samples = lpcmSampleFrames(format, std::max(packet.payloadBytes, 0));
    const std::int64_t rate = format.sampleRate();
    // Doubling both sides rounds to the nearest tick in integers: one sample at 48000 Hz is 1.875
    // ticks, and 228000 / 96000 gives 2.
    return (2 * samples * kPtsTicksPerSecond + rate) / (2 * rate);
}

std::optional<std::int64_t> seamTicks(const SeamParts& parts, const PtsTracker& audio1,
                                      const PtsTracker& audio2, std::optional<std::int64_t> tail1)
{
    if (audio1.empty() || audio2.empty() || !parts.videoEnd1 || !parts.reference2 || !tail1) {
        return std::nullopt;
    }
    const std::int64_t end1 = audio1.last() + *tail1;
    // Each part is measured against its own video, as the two clocks are unrelated. Audio ending
    // 900 ticks after video 1 and starting 1800 after reference 2 gives -900, a 10 ms gap.
    return ptsDifference(end1, *parts.videoEnd1) - ptsDifference(audio2.first(), *parts.reference2);
}

std::string seamLine(const SeamParts& parts, const std::string& label, const PtsTracker& audio1,
                     const PtsTracker& audio2, std::optional<std::int64_t> tail1)
{
    const std::string prefix = seamPrefix(parts, label);
    if (audio1.empty()) {
        return prefix + "stream missing in " + parts.part1Name;
    }
    if (audio2.empty()) {
        return prefix + "stream missing in " + parts.part2Name;
    }
    if (!parts.videoEnd1 || !parts.reference2) {
        return prefix + "unknown (no video PTS)";
    }
    if (!tail1) {
        return prefix + "unknown (audio frame length unknown)";
    }
    // The dereference relies on the checks above covering every case in which seamTicks returns
    // none; a new one there needs a matching check here.
    const std::int64_t ms = ticksToMs(*seamTicks(parts, audio1, audio2, tail1));
    // The sign is tested after rounding, so differences from -45 to 44 ticks count as 0 ms.
    if (ms > 0) {
        return prefix + "audio overlaps by " + std::to_string(ms) + " ms";
    }
    if (ms < 0) {
        return prefix + "audio gap of " + std::to_string(-ms) + " ms";
    }
    return prefix + "clean (0 ms)";
}

} // namespace korvald
