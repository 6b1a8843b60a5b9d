/*
 * Decodes the headers of a VC-1 Advanced Profile stream into a VideoFacts for videoDetails.
 * describeVc1 makes one pass over the start codes: nothing counts until a sequence header has
 * parsed, because entry points and frames can be read only with its values. An entry point may
 * then replace the coded size, and for streams marked interlace-capable the frame headers are
 * sampled to see whether pictures really are interlaced. Units go through unitAt, which unescapes
 * them before their bits are read.
 */
#include <array>
#include <optional>
#include <vector>

#include "engine/details/bit_reader.h"
#include "engine/details/decoders.h"
#include "engine/details/text.h"
#include "engine/details/video.h"

namespace korvald::details {

namespace {

constexpr std::uint8_t kSequenceHeader = 0x0F;
constexpr std::uint8_t kEntryPoint = 0x0E;
constexpr std::uint8_t kFrame = 0x0D;
constexpr unsigned kAdvancedProfile = 3;
constexpr unsigned kExplicitAspect = 15;
constexpr std::size_t kMaxHeaderBytes = 64; // a sequence header with 31 HRD buckets fits
constexpr int kPicturesSampled = 30;
// ASPECT_RATIO codes past 13 are reserved (14) or explicit (15).
constexpr unsigned kVc1LastAspectCode = 13;

// FRAMERATENR 1-7 and FRAMERATEDR 1-2; the other codes are reserved.
constexpr std::array<int, 8> kRateNumerators{0, 24, 25, 30, 50, 60, 48, 72};
// Paired with numerators that are multiplied by 1000: codes 1 and 2 give 24000/1001, codes 1 and 1
// give 24000/1000.
constexpr std::array<int, 3> kRateDenominators{0, 1000, 1001};

// The sequence header values that the report or the later parsers need. A rateNum of 0 means the
// rate is unknown.
struct Sequence {
    unsigned level = 0;
    bool chroma420 = false;
    int codedWidth = 0;
    int codedHeight = 0;
    bool pulldown = false;
    bool interlace = false;
    bool frameCounter = false;
    bool psf = false;
    std::optional<std::array<int, 2>> display;
    std::optional<std::array<int, 2>> sar; // absent: unspecified
    // Cleared by the reserved aspect code alone; an absent aspect leaves it set and counts as
    // square samples for the display ratio.
    bool aspectKnown = true;
    std::int64_t rateNum = 0;
    std::int64_t rateDen = 0;
    // Sizes the run of HRD_FULLNESS bytes that entryCodedSize has to skip.
    unsigned buckets = 0;
};

std::vector<std::uint8_t> unitAt(const std::uint8_t* data, std::size_t size, std::size_t sc)
{
    // Callers ensure sc + 4 <= size, so start is within the data and end is not before it.
    // Emulation prevention bytes have to go before bit reading, as one left in would shift the
    // fields behind it.
    const std::size_t start = sc + 4;
    const std::size_t end = findStartCode(data, size, start);
    return unescape(data + start, end - start, kMaxHeaderBytes);
}

std::optional<Sequence> parseSequence(const std::vector<std::uint8_t>& unit)
{
    BitReader bits(unit.data(), unit.size());
    Sequence seq;
    const unsigned profile = bits.read(2);
    seq.level = bits.read(3);
    seq.chroma420 = bits.read(2) == 1;
    bits.skip(3 + 5 + 1); // FRMRTQ_POSTPROC, BITRTQ_POSTPROC, POSTPROCFLAG
    // Sizes are stored as half the size minus one: 959 becomes 1920 and 539 becomes 1080.
    seq.codedWidth = (static_cast<int>(bits.read(12)) + 1) * 2;
    seq.codedHeight = (static_cast<int>(bits.read(12)) + 1) * 2;
    seq.pulldown = bits.flag();
    seq.interlace = bits.flag();
    seq.frameCounter = bits.flag();
    bits.skip(1 + 1); // FINTERPFLAG, reserved
    seq.psf = bits.flag();
    if (bits.flag()) { // DISPLAY_EXT
        const int width = static_cast<int>(bits.read(14)) + 1;
        const int height = static_cast<int>(bits.read(14)) + 1;
        seq.display = std::array<int, 2>{width, height};
        if (bits.flag()) { // ASPECT_RATIO_FLAG
            const unsigned aspect = bits.read(4);
            if (aspect == kExplicitAspect) {
                const int num = static_cast<int>(bits.read(8)) + 1;
                const int den = static_cast<int>(bits.read(8)) + 1;
                seq.sar = std::array<int, 2>{num, den};
            } else if (aspect != 0 && aspect <= kVc1LastAspectCode) {
                seq.sar = kSampleAspect[aspect];
            } else if (aspect != 0) {
                seq.aspectKnown = false;
            }
        }
        // The optional groups follow one another without lengths, so a group of no interest must
        // still be consumed exactly for the next flag to line up.
        if (bits.flag()) { // FRAMERATE_FLAG
            if (!bits.flag()) {
                const unsigned nr = bits.read(8);
                const unsigned dr = bits.read(4);
                // Codes outside the tables leave the rate unknown without rejecting the header.
                if (nr < kRateNumerators.size() && nr != 0 && dr < kRateDenominators.size() &&
                    dr != 0) {
                    seq.rateNum = std::int64_t{kRateNumerators[nr]} * 1000;
                    seq.rateDen = kRateDenominators[dr];
                }
            } else {
                // An explicit rate counts 1/32 frames per second, minus one: 799 gives 800/32, or
                // 25 fps.
                seq.rateNum = std::int64_t{bits.read(16)} + 1;
                seq.rateDen = 32;
            }
        }
        if (bits.flag()) { // COLOR_FORMAT_FLAG
            bits.skip(24);
        }
    }
    if (bits.flag()) { // HRD_PARAM_FLAG
        seq.buckets = bits.read(5);
        bits.skip(4 + 4 + 32 * std::size_t{seq.buckets});
    }
    // Simple and Main profile carry their header outside the stream; they never reach here.
    if (!bits.ok() || profile != kAdvancedProfile) {
        return std::nullopt;
    }
    return seq;
}

// CODED_WIDTH and CODED_HEIGHT of an entry point, when it sets them.
std::optional<std::array<int, 2>> entryCodedSize(const std::vector<std::uint8_t>& unit,
                                                 const Sequence& seq)
{
    // The size flag sits behind one fullness byte per bucket, so a wrong bucket count would read
    // it from the wrong place.
    BitReader bits(unit.data(), unit.size());
    bits.skip(13);                           // BROKEN_LINK ... QUANTIZER
    bits.skip(8 * std::size_t{seq.buckets}); // HRD_FULLNESS
    if (!bits.flag()) {
        return std::nullopt;
    }
    const int width = (static_cast<int>(bits.read(12)) + 1) * 2;
    const int height = (static_cast<int>(bits.read(12)) + 1) * 2;
    if (!bits.ok()) {
        return std::nullopt;
    }
    return std::array<int, 2>{width, height};
}

// What one frame header says about its scan. topFieldFirst stays true when the header carries no
// field order flag.
struct Picture {
    bool interlaced = false;
    bool topFieldFirst = true;
};

// FCM, picture type and the pulldown fields of an interlace-capable stream's frame header.
std::optional<Picture> parsePicture(const std::vector<std::uint8_t>& unit, const Sequence& seq)
{
    // Valid only for a sequence with interlace set, which the caller checks; other streams have no
    // FCM bits, and the picture type would be taken for them.
    BitReader bits(unit.data(), unit.size());
    Picture picture;
    unsigned fcm = 0;
    if (bits.flag()) {
        fcm = bits.flag() ? 3 : 2; // 10 frame-interlaced, 11 field-interlaced
    }
    picture.interlaced = fcm != 0;
    if (fcm == 3) {
        bits.skip(3); // FPTYPE
    } else {
        int ones = 0; // PTYPE: 0, 10, 110, 1110, 1111
        // The loop consumes the closing zero as well: 110 takes three bits. Four ones are a
        // complete code, so it stops there without reading a fifth bit.
        while (ones < 4 && bits.flag()) {
            ++ones;
        }
    }
    if (seq.frameCounter) {
        bits.skip(8); // TFCNTR
    }
    // The field order flag is present only with pulldown set and psf clear; with psf, other bits
    // take its place.
    if (seq.pulldown && !seq.psf) {
        picture.topFieldFirst = bits.flag();
    }
    if (!bits.ok()) {
        return std::nullopt;
    }
    return picture;
}

} // namespace

StreamDetails describeVc1(const std::uint8_t* data, std::size_t size)
{
    std::optional<Sequence> seq;
    std::optional<std::array<int, 2>> coded;
    std::optional<Picture> firstInterlaced;
    int pictures = 0;
    for (std::size_t sc = findStartCode(data, size, 0); sc + 4 <= size;
         sc = findStartCode(data, size, sc + 3)) {
        const std::uint8_t type = data[sc + 3];
        // A header that fails to parse leaves seq empty, so a later one gets its chance.
        if (!seq) {
            if (type == kSequenceHeader) {
                seq = parseSequence(unitAt(data, size, sc));
            }
            continue;
        }
        // Takes the first entry point that sets a size, provided no sampled picture came before
        // it.
        if (type == kEntryPoint && !coded && pictures == 0) {
            coded = entryCodedSize(unitAt(data, size, sc), *seq);
        } else if (type == kFrame && seq->interlace) {
            const std::optional<Picture> picture = parsePicture(unitAt(data, size, sc), *seq);
            // An unreadable header, such as one cut by the end of the sample, ends the sampling;
            // the pictures counted so far still decide the scan.
            if (!picture) {
                break;
            }
            ++pictures;
            // One interlaced picture settles both the scan and the field order.
            if (picture->interlaced) {
                firstInterlaced = picture;
                break;
            }
            if (pictures == kPicturesSampled) {
                break;
            }
        } else if (type == kFrame || type == kSequenceHeader) {
            break;
        }
    }
    if (!seq) {
        return notDecoded("no sequence header found in the first 64 KiB");
    }

    VideoFacts facts;
    facts.codec = DetailCodec::Vc1Video;
    facts.name = "VC-1";
    facts.profile = "Advanced";
    // Three bits can hold 5-7, which are not levels; those stay empty and show as "Advanced@?".
    if (seq->level <= 4) {
        facts.level = std::to_string(seq->level);
        facts.levelText = "L" + facts.level;
    }
    facts.chromaFormat = seq->chroma420 ? "4:2:0" : "";
    facts.codedWidth = coded ? (*coded)[0] : seq->codedWidth;
    facts.codedHeight = coded ? (*coded)[1] : seq->codedHeight;
    // Without a display size the picture is shown at its coded size, including one set by the
    // entry point.
    facts.width = seq->display ? (*seq->display)[0] : facts.codedWidth;
    facts.height = seq->display ? (*seq->display)[1] : facts.codedHeight;
    if (seq->rateNum > 0) {
        // Reduces 24000/1000 to 24/1, while 30000/1001 has no common factor and stays.
        const std::int64_t divisor = greatestCommonDivisor(seq->rateNum, seq->rateDen);
        facts.frameRateNum = seq->rateNum / divisor;
        facts.frameRateDen = seq->rateDen / divisor;
    }
    // Progressive unless a sampled picture is coded interlaced; without pictures, unknown.
    if (!seq->interlace) {
        facts.progressive = true;
    } else if (firstInterlaced) {
        facts.progressive = false;
        facts.topFieldFirst = firstInterlaced->topFieldFirst;
    } else if (pictures > 0) {
        facts.progressive = true;
    }
    if (seq->aspectKnown) {
        const std::int64_t sarNum = seq->sar ? (*seq->sar)[0] : 1;
        const std::int64_t sarDen = seq->sar ? (*seq->sar)[1] : 1;
        // The display ratio is the size scaled by the sample aspect: 1440x1080 with 4:3 samples is
        // 5760:3240, which is 16:9.
        facts.aspectRatio = aspectRatio(facts.width * sarNum, facts.height * sarDen);
        // An unspecified sample aspect is not reported as 1:1, although the ratio above assumed
        // it.
        if (seq->sar) {
            const std::int64_t divisor = greatestCommonDivisor(sarNum, sarDen);
            facts.sar = std::to_string(sarNum / divisor) + ":" + std::to_string(sarDen / divisor);
        }
    }
    return videoDetails(facts);
}

} // namespace korvald::details
