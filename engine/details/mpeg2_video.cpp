/*
 * Finds the sequence header of an MPEG-1 or MPEG-2 video stream and turns it into a VideoFacts,
 * which videoDetails formats for the report. describeMpeg2Video walks the start codes and hands
 * sequence headers to parseSequence until one decodes, so a damaged header merely moves the search
 * on. The unit after the header decides the standard: a sequence extension means MPEG-2 and
 * supplies the upper bits of size and bit rate, anything else means MPEG-1. For interlaced MPEG-2
 * a second scan looks for the field order in a later picture coding extension.
 */
#include <array>
#include <optional>

#include "engine/details/bit_reader.h"
#include "engine/details/decoders.h"
#include "engine/details/text.h"
#include "engine/details/video.h"

namespace korvald::details {

namespace {

constexpr std::uint8_t kSequenceHeader = 0xB3;
constexpr std::uint8_t kExtension = 0xB5;
constexpr unsigned kSequenceExtension = 1;
constexpr unsigned kPictureCodingExtension = 8;
// All 18 bits set; it counts as unstated when no extension bits raise the value.
constexpr std::uint32_t kUnspecifiedBitRate = 0x3FFFF;
constexpr std::size_t kSequenceHeaderBytes = 8; // up to the quantiser matrix flags
// The fields read from the extension add up to 48 bits, counted from its 4-bit identifier.
constexpr std::size_t kSequenceExtensionBytes = 6;

// An exact fraction, so that the extension's multipliers and the later reduction work without
// rounding.
struct Rate {
    int num;
    int den;
};
// frame_rate_code 1-8; 0 is forbidden and 9-15 are not standard.
constexpr std::array<Rate, 9> kFrameRates{{{0, 0},
                                           {24000, 1001},
                                           {24, 1},
                                           {25, 1},
                                           {30000, 1001},
                                           {30, 1},
                                           {50, 1},
                                           {60000, 1001},
                                           {60, 1}}};

const char* profileName(unsigned profile)
{
    // A smaller code names a higher profile; a code outside the list gives an empty string, which
    // videoDetails takes as unknown.
    switch (profile) {
    case 1: return "High";
    case 2: return "Spatially Scalable";
    case 3: return "SNR Scalable";
    case 4: return "Main";
    case 5: return "Simple";
    default: return "";
    }
}

const char* levelName(unsigned level)
{
    switch (level) {
    case 4: return "High";
    case 6: return "High-1440";
    case 8: return "Main";
    case 10: return "Low";
    default: return "";
    }
}

// The profile_and_level_indication escapes that name a profile of their own.
void escapedProfile(unsigned indication, VideoFacts& facts)
{
    // Other escape values leave both strings empty, so the report shows no profile or level.
    if (indication == 0x82) {
        facts.profile = "4:2:2";
        facts.level = "High";
    } else if (indication == 0x85) {
        facts.profile = "4:2:2";
        facts.level = "Main";
    }
}

// The field order of the first picture coding extension after `from`, if one is kept.
std::optional<bool> firstTopFieldFirst(const std::uint8_t* data, std::size_t size, std::size_t from)
{
    // The strict bound makes data[sc + 4], which holds the extension identifier, readable too.
    for (std::size_t sc = findStartCode(data, size, from); sc + 4 < size;
         sc = findStartCode(data, size, sc + 3)) {
        if (data[sc + 3] != kExtension || (data[sc + 4] >> 4) != kPictureCodingExtension) {
            continue;
        }
        // The last flag wanted is bit 25, in the fourth byte, so five bytes are enough.
        BitReader bits(data + sc + 4, std::min<std::size_t>(size - sc - 4, 5));
        bits.skip(4 + 16 + 2); // identifier, f_codes, intra_dc_precision
        const unsigned structure = bits.read(2);
        const bool topFirst = bits.flag();
        // Structure 0 is reserved; the search ends here instead of trying later pictures.
        if (!bits.ok() || structure == 0) {
            return std::nullopt;
        }
        // A frame says it in top_field_first; a field picture by which field comes first.
        return structure == 3 ? topFirst : structure == 1;
    }
    return std::nullopt;
}

std::optional<VideoFacts> parseSequence(const std::uint8_t* data, std::size_t size,
                                        std::size_t header)
{
    // The caller's loop guarantees header <= size, so the subtraction cannot wrap.
    BitReader bits(data + header, std::min(size - header, kSequenceHeaderBytes));
    const unsigned width = bits.read(12);
    const unsigned height = bits.read(12);
    const unsigned aspect = bits.read(4);
    const unsigned rateCode = bits.read(4);
    const std::uint32_t bitRate = bits.read(18);
    const bool marker = bits.flag();
    // The standard forbids a zero size or aspect code, so one here means a false match or damage,
    // and the caller tries the next header.
    if (!bits.ok() || !marker || width == 0 || height == 0 || aspect == 0) {
        return std::nullopt;
    }
    // Starting after the fixed part, the search passes over any quantiser matrices to the next
    // prefix.
    const std::size_t next = findStartCode(data, size, header + kSequenceHeaderBytes);
    if (next + 4 >= size) {
        return std::nullopt; // cut before we can tell MPEG-1 from MPEG-2
    }

    VideoFacts facts;
    facts.codec = DetailCodec::Mpeg2Video;
    facts.name = "MPEG-2";
    std::int64_t fullWidth = width;
    std::int64_t fullHeight = height;
    std::int64_t fullBitRate = bitRate;
    // Codes 9-15 lie past the table and code 0 holds 0/0; both end as rateNum 0, meaning unknown.
    std::int64_t rateNum = rateCode < kFrameRates.size() ? kFrameRates[rateCode].num : 0;
    std::int64_t rateDen = rateCode < kFrameRates.size() ? kFrameRates[rateCode].den : 0;
    const bool extended =
        data[next + 3] == kExtension && (data[next + 4] >> 4) == kSequenceExtension;
    if (extended) {
        BitReader ext(data + next + 4, std::min(size - next - 4, kSequenceExtensionBytes));
        ext.skip(4);
        const unsigned indication = ext.read(8);
        const bool progressive = ext.flag();
        const unsigned chroma = ext.read(2);
        const unsigned widthExt = ext.read(2);
        const unsigned heightExt = ext.read(2);
        const unsigned bitRateExt = ext.read(12);
        ext.skip(1 + 8 + 1); // marker, vbv_buffer_size_extension, low_delay
        const unsigned rateN = ext.read(2);
        const unsigned rateD = ext.read(5);
        if (!ext.ok()) {
            return std::nullopt;
        }
        // With the top bit clear, bits 6-4 are the profile and bits 3-0 the level: 0x48 gives 4
        // and 8, Main@Main.
        if (indication & 0x80) {
            escapedProfile(indication, facts);
        } else {
            facts.profile = profileName((indication >> 4) & 7);
            facts.level = levelName(indication & 0x0F);
        }
        facts.levelText = facts.level;
        static constexpr std::array<const char*, 4> kChroma{"", "4:2:0", "4:2:2", "4:4:4"};
        facts.chromaFormat = kChroma[chroma];
        // The header has the low 12 bits, the extension the two above them: 904 with extension 1
        // becomes 4096 + 904 = 5000.
        fullWidth |= std::int64_t{widthExt} << 12;
        fullHeight |= std::int64_t{heightExt} << 12;
        // With extension bits present, the all-ones pattern is just the low part of a real rate.
        fullBitRate = bitRate == kUnspecifiedBitRate && bitRateExt == 0
                          ? 0
                          : fullBitRate + (std::int64_t{bitRateExt} << 18);
        // Scales the table rate by (n + 1) / (d + 1): code 3 with n = 0 and d = 1 gives 25/2 fps.
        // An unknown rate stays 0.
        rateNum *= rateN + 1;
        rateDen *= rateD + 1;
        facts.progressive = progressive;
        if (!progressive) {
            facts.topFieldFirst = firstTopFieldFirst(data, size, next + 4);
        }
    } else {
        // No sequence extension: an MPEG-1 stream, whose pictures are all progressive.
        facts.name = "MPEG-1";
        facts.progressive = true;
        fullBitRate = bitRate == kUnspecifiedBitRate ? 0 : fullBitRate;
    }
    facts.width = facts.codedWidth = static_cast<int>(fullWidth);
    facts.height = facts.codedHeight = static_cast<int>(fullHeight);
    // The test also keeps 0/0 away from the division, where the divisor would be 0.
    if (rateNum > 0) {
        const std::int64_t divisor = greatestCommonDivisor(rateNum, rateDen);
        facts.frameRateNum = rateNum / divisor;
        facts.frameRateDen = rateDen / divisor;
    }
    // The field counts units of 400 bit/s: 24500 becomes 9 800 000 bit/s.
    facts.maxBitRate = fullBitRate * 400;
    // aspect_ratio_information: 1 square samples, 2-4 a display aspect ratio.
    struct Display {
        int num;
        int den;
        const char* text;
    };
    static constexpr std::array<Display, 5> kDisplay{
        {{0, 0, ""}, {0, 0, ""}, {4, 3, "4:3"}, {16, 9, "16:9"}, {221, 100, "2.21:1"}}};
    if (aspect == 1) {
        facts.aspectRatio = aspectRatio(fullWidth, fullHeight);
        facts.sar = "1:1";
    } else if (aspect < kDisplay.size() && extended) {
        // The code gives the shape of the whole picture, so the sample aspect is that ratio times
        // height / width: 16:9 at 720x576 is 9216:6480, reduced by 144 to 64:45. MPEG-1 gives
        // these codes another meaning, hence the test for the extension.
        const Display& display = kDisplay[aspect];
        facts.aspectRatio = display.text;
        const std::int64_t sarNum = display.num * fullHeight;
        const std::int64_t sarDen = display.den * fullWidth;
        const std::int64_t divisor = greatestCommonDivisor(sarNum, sarDen);
        facts.sar = std::to_string(sarNum / divisor) + ":" + std::to_string(sarDen / divisor);
    }
    return facts;
}

} // namespace

StreamDetails describeMpeg2Video(const std::uint8_t* data, std::size_t size)
{
    // When no prefix is left, findStartCode returns size, which fails this test and ends the loop.
    // Resuming at sc + 3 steps past the prefix just handled.
    for (std::size_t sc = findStartCode(data, size, 0); sc + 4 <= size;
         sc = findStartCode(data, size, sc + 3)) {
        if (data[sc + 3] != kSequenceHeader) {
            continue;
        }
        if (const std::optional<VideoFacts> facts = parseSequence(data, size, sc + 4)) {
            return videoDetails(*facts);
        }
    }
    return notDecoded("no sequence header found in the first 64 KiB");
}

} // namespace korvald::details
