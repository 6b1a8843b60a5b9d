/*
 * Locates audio frames in a substream's bytes, places them on the title clock and settles what is
 * cut or padded where two parts meet. FrameFinder hops from header to header; TitleClock turns
 * each part's video start and end into a ClipPlacement, through which titleTime2 maps EVO times
 * for the join functions to compare. A 2 at the end of a time's name means doubled ticks, while
 * video starts and ends are plain 90 kHz ticks, hence the factors of 2.
 */
#include "engine/stream/frame_clock.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "engine/stream/timing.h"

namespace korvald {

namespace {

constexpr std::uint16_t kAc3Sync = 0x0B77;
constexpr std::uint32_t kDtsCoreSync = 0x7FFE8001;
constexpr std::uint32_t kDtsExssSync = 0x64582025;
constexpr std::uint32_t kTrueHdMajorSync = 0xF8726FBA;
constexpr std::uint32_t kMlpMajorSync = 0xF8726FBB;
// AC-3 bsid 0..10 is the AC-3 syntax, 11..16 E-AC-3's.
constexpr int kLastAc3Bsid = 10;
constexpr int kLastEac3Bsid = 16;
constexpr std::int64_t kAc3BlockSamples = 256;
// A TrueHD access unit is 1/1200 s at the 48 kHz family's rates (40 samples at 48 kHz), and
// 1/1102.5 s at the 44.1 kHz family's.
constexpr std::int64_t kAccessUnitSamples = 40;
// Enough of a header to read every field used below.
constexpr std::size_t kHeaderBytes = 12;

constexpr std::array<std::int64_t, 19> kAc3Kbits{32,  40,  48,  56,  64,  80,  96,
                                                 112, 128, 160, 192, 224, 256, 320,
                                                 384, 448, 512, 576, 640};
constexpr std::array<std::int64_t, 3> kAc3Rates{48000, 44100, 32000};
constexpr std::array<std::int64_t, 3> kEac3HalfRates{24000, 22050, 16000};
constexpr std::array<std::int64_t, 4> kEac3Blocks{1, 2, 3, 6};
constexpr std::array<std::int64_t, 16> kDtsRates{0,     8000,  16000, 32000, 0, 0,     11025, 22050,
                                                 44100, 0,     0,     12000, 24000, 48000, 0, 0};

std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// Samples at `rate` as doubled ticks, rounded to the nearest.
std::int64_t samplesToTicks2(std::int64_t samples, std::int64_t rate)
{
    // Adding `rate` before dividing by 2 * rate rounds to the nearest for counts of 0 and up: 480
    // samples at 48000 give 172848000 / 96000 = 1800, which is 10 ms.
    return rate > 0 ? (samples * kDoubledTicksPerSecond * 2 + rate) / (2 * rate) : 0;
}

} // namespace

std::optional<FrameCodec> frameCodecOfSubstream(std::int32_t substreamId)
{
    if ((substreamId >= 0x80 && substreamId <= 0x87) ||
        (substreamId >= 0xC0 && substreamId <= 0xCF)) {
        return FrameCodec::Dolby;
    }
    if (substreamId >= 0x88 && substreamId <= 0x8F) {
        return FrameCodec::Dts;
    }
    if (substreamId >= 0xB0 && substreamId <= 0xBF) {
        return FrameCodec::TrueHd;
    }
    return std::nullopt;
}

// Each case checks `count` before it reads a byte. An Unknown answer can leave `size` and `frame`
// half filled, so they count only after Frame or Rides.
FrameFinder::Header FrameFinder::read(const std::uint8_t* b, std::size_t count, std::int64_t& size,
                                      StreamFrame& frame)
{
    switch (codec_) {
    case FrameCodec::Dolby: {
        if (count < 6) {
            return Header::Short;
        }
        if ((std::uint16_t{b[0]} << 8 | b[1]) != kAc3Sync) {
            return Header::Unknown;
        }
        const int bsid = b[5] >> 3;
        if (bsid <= kLastAc3Bsid) {
            const int fscod = b[4] >> 6;
            const int code = b[4] & 0x3F;
            if (fscod == 3 || code / 2 >= static_cast<int>(kAc3Kbits.size())) {
                return Header::Unknown;
            }
            const std::int64_t kbits = kAc3Kbits[static_cast<std::size_t>(code / 2)];
            // 16-bit words in 1536 samples. 448 kbit/s takes 896 words (1792 bytes) at 48 kHz; at
            // 44.1 kHz 448 * 320 / 147 truncates to 975, and the odd one of the two codes for that
            // bit rate adds a word to make 976.
            const std::int64_t words = fscod == 0   ? 2 * kbits
                                       : fscod == 2 ? 3 * kbits
                                                    : kbits * 320 / 147 + (code & 1);
            size = 2 * words;
            frame.samples = 6 * kAc3BlockSamples;
            frame.sampleRate = kAc3Rates[static_cast<std::size_t>(fscod)];
            return Header::Frame;
        }
        if (bsid > kLastEac3Bsid) {
            return Header::Unknown;
        }
        const int streamType = b[2] >> 6;
        const int substream = (b[2] >> 3) & 7;
        size = 2 * ((std::int64_t{b[2] & 7} << 8 | b[3]) + 1);
        const int fscod = b[4] >> 6;
        const int blocksCode = (b[4] >> 4) & 3;
        if (fscod == 3) {
            if (blocksCode == 3) {
                return Header::Unknown;
            }
            frame.sampleRate = kEac3HalfRates[static_cast<std::size_t>(blocksCode)];
            frame.samples = 6 * kAc3BlockSamples;
        } else {
            frame.sampleRate = kAc3Rates[static_cast<std::size_t>(fscod)];
            frame.samples = kEac3Blocks[static_cast<std::size_t>(blocksCode)] * kAc3BlockSamples;
        }
        // A dependent frame, or another independent substream, belongs to substream 0's frame.
        return streamType == 1 || substream != 0 ? Header::Rides : Header::Frame;
    }
    case FrameCodec::Dts: {
        if (count < 10) {
            return Header::Short;
        }
        const std::uint32_t sync = be32(b);
        if (sync == kDtsExssSync) {
            // User-defined bits (8), extension index (2), then the header and frame sizes: 8
            // and 16 bits, or 12 and 20 bits with the wide flag.
            const bool wide = (b[5] & 0x20) != 0;
            std::uint64_t bits = 0;
            for (int i = 5; i < 10; ++i) {
                bits = bits << 8 | b[i];
            }
            // bits holds bytes 5..9; the flag is bit 5 of byte 5 (bit 37 of these 40).
            const int sizeBits = wide ? 20 : 16;
            const int headerBits = wide ? 12 : 8;
            // Below the flag come the header size and then the frame size, so the shift is 13, or
            // 5 in the wide form. The field holds the size less one: 0x0FFF means 4096 bytes.
            const int shift = 37 - headerBits - sizeBits;
            size = static_cast<std::int64_t>((bits >> shift) & ((1u << sizeBits) - 1)) + 1;
            return Header::Rides;
        }
        if (sync != kDtsCoreSync) {
            return Header::Unknown;
        }
        const int blocks = ((b[4] & 1) << 6) | (b[5] >> 2);
        size = ((std::int64_t{b[5] & 3} << 12) | (std::int64_t{b[6]} << 4) | (b[7] >> 4)) + 1;
        frame.samples = (blocks + 1) * 32;
        frame.sampleRate = kDtsRates[static_cast<std::size_t>((b[8] >> 2) & 0xF)];
        return frame.sampleRate > 0 && size >= 96 ? Header::Frame : Header::Unknown;
    }
    case FrameCodec::TrueHd: {
        if (count < 10) {
            return Header::Short;
        }
        // Units between major syncs have no sync word to match, so this length alone decides
        // whether they pass.
        size = 2 * (std::int64_t{b[0] & 0x0F} << 8 | b[1]);
        if (size < 4) {
            return Header::Unknown;
        }
        const std::uint32_t sync = be32(b + 4);
        if (sync == kTrueHdMajorSync || sync == kMlpMajorSync) {
            // The high bit of the rate code marks the 44.1 kHz family.
            const int rateCode = sync == kTrueHdMajorSync ? b[8] >> 4 : b[9] >> 4;
            // Kept in the object because units without a major sync do not state their rate and
            // take the last one seen.
            trueHdRate_ = (rateCode & 0x8) != 0 ? 44100 : 48000;
        }
        // Counted at the family's base rate: a 96 kHz unit holds 80 samples, yet 40 at 48000 is
        // the same 1/1200 s.
        frame.samples = kAccessUnitSamples;
        frame.sampleRate = trueHdRate_;
        return Header::Frame;
    }
    }
    return Header::Unknown;
}

// Offsets are absolute. next_ may lie past `end` when a frame outlasts the run, and later runs are
// then passed over until one reaches it. position_ moves on before the loop because a Short header
// returns from inside it.
void FrameFinder::feed(const std::uint8_t* data, std::size_t count, std::vector<StreamFrame>& found)
{
    const std::int64_t start = position_;
    const std::int64_t end = start + static_cast<std::int64_t>(count);
    position_ = end;
    while (next_ < end) {
        const std::int64_t at = next_;
        // The header's bytes: those kept from the run before, then this run's.
        const std::uint8_t* bytes = nullptr;
        std::size_t have = 0;
        std::array<std::uint8_t, kHeaderBytes> joined{};
        // Short keeps every byte from the header's start to the run's end, so this run's first
        // bytes can be joined on behind them. With 4 kept and a run of 3, a DTS header has 7 of
        // its 10 bytes and waits again.
        if (!header_.empty() || at < start) {
            const std::size_t kept = header_.size();
            std::copy(header_.begin(), header_.end(), joined.begin());
            const std::size_t more = std::min(kHeaderBytes - kept, count);
            std::copy(data, data + more, joined.begin() + static_cast<std::ptrdiff_t>(kept));
            bytes = joined.data();
            have = kept + more;
        } else {
            bytes = data + (at - start);
            have = static_cast<std::size_t>(std::min<std::int64_t>(end - at, kHeaderBytes));
        }
        std::int64_t size = 0;
        StreamFrame frame;
        const Header header = read(bytes, have, size, frame);
        if (header == Header::Short) {
            if (at >= start) {
                header_.assign(bytes, bytes + have);
            } else {
                header_.assign(joined.begin(), joined.begin() + static_cast<std::ptrdiff_t>(have));
            }
            return;
        }
        if (header == Header::Unknown) {
            // No frame here: look for the next one a byte later.
            if (at < start) {
                // header_ must keep starting at next_, so both move by one byte. Once it is empty
                // the search goes on in `data` itself.
                header_.erase(header_.begin());
            }
            next_ = at + 1;
            continue;
        }
        header_.clear();
        if (header == Header::Frame) {
            frame.offset = at;
            found.push_back(frame);
        }
        next_ = at + std::max<std::int64_t>(size, 1);
    }
}

std::int64_t titleTime2(const ClipPlacement& clip, std::int64_t evoTime2)
{
    // % keeps the dividend's sign, so the remainder is first brought to 0 or more; its upper half
    // then stands for times before the clip's start. With evoStart 90000 ticks before the wrap and
    // evoTime2 180000, 360000 - 2^34 becomes 360000: 2 s into the clip.
    std::int64_t distance = (evoTime2 - 2 * clip.evoStart) % kDoubledPtsModulus;
    if (distance < 0) {
        distance += kDoubledPtsModulus;
    }
    if (distance >= kDoubledPtsModulus / 2) {
        distance -= kDoubledPtsModulus;
    }
    return clip.titleStart2 + distance;
}

// Adds empty parts up to `part`. Repeating the current number changes nothing, while a lower one
// discards the parts after it.
void TitleClock::startPart(int part)
{
    parts_.resize(static_cast<std::size_t>(part) + 1);
}

void TitleClock::setVideoStart(std::int64_t videoStart)
{
    if (parts_.empty()) {
        startPart(0);
    }
    if (!parts_.back().videoStart) {
        parts_.back().videoStart = videoStart;
    }
}

// earliest2_ begins at 0, so a track that starts later than that leaves it alone and the shift is
// never negative.
void TitleClock::noteTrackStart(std::int64_t title2)
{
    if (!shiftFixed_) {
        earliest2_ = std::min(earliest2_, title2);
    }
}

// Asking has an effect: from here on noteTrackStart is ignored, so one shift serves every
// timestamp. An earliest start of -1000 gives 1090 / 180 = 6 and so 1080, which is 6 ms.
std::int64_t TitleClock::shift2()
{
    shiftFixed_ = true;
    constexpr std::int64_t kMs2 = kDoubledTicksPerSecond / 1000;
    // To the nearest: a first frame a fraction of a millisecond before 0 is written at 0.
    return (-earliest2_ + kMs2 / 2) / kMs2 * kMs2;
}

bool TitleClock::videoStartKnown(int part) const
{
    return part >= 0 && static_cast<std::size_t>(part) < parts_.size() &&
           parts_[static_cast<std::size_t>(part)].videoStart.has_value();
}

void TitleClock::setVideoEnd(std::int64_t videoEnd)
{
    if (parts_.empty()) {
        startPart(0);
    }
    parts_.back().videoEnd = videoEnd;
}

// Sums the video lengths of the parts before `part`: 900000 and 450000 ticks put part 2 at
// 2700000. A missing end is taken as equal to the start. A part not yet begun gets the last known
// part's placement.
ClipPlacement TitleClock::placement(int part) const
{
    ClipPlacement placed;
    for (int k = 0; k <= part && static_cast<std::size_t>(k) < parts_.size(); ++k) {
        const Part& clip = parts_[static_cast<std::size_t>(k)];
        if (k > 0) {
            const Part& before = parts_[static_cast<std::size_t>(k) - 1];
            const std::int64_t start = before.videoStart.value_or(0);
            const std::int64_t end = before.videoEnd.value_or(start);
            placed.titleStart2 += 2 * ptsDifference(end, start);
        }
        placed.evoStart = clip.videoStart.value_or(0);
    }
    return placed;
}

// Expects ends in rising order, as the walk back stops at the first one not past nextStart2. With
// ends 5760, 11520 and 17280 and a next start of 15480, overlap2 is 1800, one frame goes and gap2
// is 15480 - 11520 = 3960. If no frame is kept, gap2 is 0.
JoinCut joinCut(const std::vector<std::int64_t>& ends2, std::int64_t nextStart2)
{
    JoinCut cut;
    if (ends2.empty()) {
        return cut;
    }
    cut.overlap2 = std::max<std::int64_t>(0, ends2.back() - nextStart2);
    std::size_t kept = ends2.size();
    while (kept > 0 && ends2[kept - 1] > nextStart2) {
        --kept;
        ++cut.dropped;
    }
    cut.gap2 = kept > 0 ? nextStart2 - ends2[kept - 1] : 0;
    return cut;
}

// Division truncates toward zero, so a negative value is rounded as its magnitude and negated. At
// 48000, 1800 doubled ticks of overlap give 480 to cut, and a gap of 45 gives -12.
std::int64_t lpcmJoinSamples(std::int64_t end2, std::int64_t nextStart2, std::int64_t rate)
{
    const std::int64_t ticks2 = end2 - nextStart2;
    const std::int64_t scaled = ticks2 * rate;
    // To the nearest sample frame, halves away from zero.
    const std::int64_t half = kDoubledTicksPerSecond / 2;
    return scaled >= 0 ? (scaled + half) / kDoubledTicksPerSecond
                       : -((-scaled + half) / kDoubledTicksPerSecond);
}

// The sign is set apart because whole milliseconds would lose it: -45 is 3 tenths, and -3 / 10 is
// 0.
std::string msText(std::int64_t ticks2)
{
    // Tenths of a millisecond are 18 doubled ticks; to the nearest.
    const bool negative = ticks2 < 0;
    const std::int64_t tenths = ((negative ? -ticks2 : ticks2) + 9) / 18;
    return (negative ? "-" : "") + std::to_string(tenths / 10) + "." +
           std::to_string(tenths % 10);
}

namespace {

std::string joinPrefix(int join, int track, const std::string& codec)
{
    return "Join " + std::to_string(join) + "/" + std::to_string(join + 1) + ", audio track " +
           std::to_string(track) + " (" + codec + "): ";
}

} // namespace

std::string joinLine(int join, int track, const std::string& codec, const JoinCut& cut)
{
    std::string line = joinPrefix(join, track, codec);
    if (cut.dropped > 0) {
        line += "dropped " + std::to_string(cut.dropped) +
                (cut.dropped == 1 ? " frame (" : " frames (") + msText(cut.overlap2) +
                " ms overlap), ";
    }
    return line + "gap " + msText(cut.gap2) + " ms";
}

std::string keptJoinLine(int join, int track, const std::string& codec, std::int64_t gap2)
{
    const std::string line = joinPrefix(join, track, codec);
    return gap2 < 0 ? line + "overlap " + msText(-gap2) + " ms, every frame kept"
                    : line + "gap " + msText(gap2) + " ms";
}

// The sign follows lpcmJoinSamples. samplesToTicks2 rounds to the nearest only from 0 up, hence
// the magnitude: 12 samples at 48000 are 45 doubled ticks, shown as 0.3 ms.
std::string lpcmJoinLine(int join, int track, std::int64_t samples, std::int64_t rate)
{
    std::string line = joinPrefix(join, track, "LPCM");
    if (samples == 0) {
        return line + "clean";
    }
    const std::int64_t magnitude = samples < 0 ? -samples : samples;
    const std::string span = msText(samplesToTicks2(magnitude, rate));
    return line + (samples > 0 ? "cut " + std::to_string(magnitude) + " samples (" + span +
                                     " ms overlap)"
                               : "padded " + std::to_string(magnitude) + " zero samples (" +
                                     span + " ms gap)");
}

// Needs a time of 0 or later, since below that both quotient and remainder would carry a sign.
// 5760 gives 5760009 / 18 = 320000 units, written as 32.0000.
std::string timestampLine(std::int64_t ticks2)
{
    // ms = ticks2 / 180, to four decimals: ticks2 * 10000 / 180, rounded.
    const std::int64_t units = (ticks2 * 1000 + 9) / 18;
    char text[40];
    std::snprintf(text, sizeof text, "%lld.%04lld\n", static_cast<long long>(units / 10000),
                  static_cast<long long>(units % 10000));
    return text;
}

} // namespace korvald
