/*
 * Finds the first usable sequence parameter set in an Annex B H.264 stream and turns it into the
 * stream's description. Control runs from describeH264 through forEachNal, which hands it one NAL
 * unit at a time; payloadOf unescapes a unit and the parsers read it bit by bit. The parsed Sps
 * must exist before SEI messages and slice headers can be read, because it gives the lengths and
 * presence of their fields. Progressive streams stop at the SPS, while interlaced ones go on until
 * the field order is settled.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "engine/details/bit_reader.h"
#include "engine/details/decoders.h"
#include "engine/details/text.h"
#include "engine/details/video.h"

namespace korvald::details {

namespace {

constexpr unsigned kNalSei = 6;
constexpr unsigned kNalSps = 7;
constexpr unsigned kNalSlice = 1;
constexpr unsigned kNalIdrSlice = 5;
constexpr unsigned kSeiPicTiming = 1;
constexpr unsigned kExtendedSar = 255;
constexpr std::size_t kMaxHeaderBytes = 4096; // far more than any SPS, SEI or slice header needs

// The defaults stand for what the syntax implies when a field is absent: 4:2:0 for profiles that
// carry no chroma format, and 0 for rates and ratios the VUI does not give. The two delay lengths
// mean something only while hrd is true.
struct Sps {
    unsigned profile = 0;
    unsigned constraints = 0;
    unsigned level = 0;
    unsigned chromaFormat = 1;
    bool separateColourPlane = false;
    unsigned log2MaxFrameNum = 0;
    bool frameMbsOnly = true;
    bool mbaff = false;
    int codedWidth = 0;
    int codedHeight = 0;
    int width = 0;
    int height = 0;
    std::int64_t sarNum = 0; // 0: unspecified
    std::int64_t sarDen = 0;
    bool sarKnown = true; // false: a reserved aspect_ratio_idc
    std::int64_t timeScale = 0;
    std::int64_t unitsInTick = 0;
    std::int64_t maxBitRate = 0;
    bool hrd = false;
    unsigned cpbRemovalDelayBits = 0;
    unsigned dpbOutputDelayBits = 0;
    bool picStructPresent = false;
};

// These profiles carry chroma format, bit depth and scaling matrix fields in the SPS. A profile
// missing here would have those bits taken for log2_max_frame_num and everything after it misread.
bool highProfile(unsigned profile)
{
    static constexpr std::array<unsigned, 13> kProfiles{100, 110, 122, 244, 44,  83, 86,
                                                        118, 128, 138, 139, 134, 135};
    return std::find(kProfiles.begin(), kProfiles.end(), profile) != kProfiles.end();
}

// The list's values are thrown away, but its length in bits depends on them, so they have to be
// followed. Once next becomes 0 the list codes no more deltas: a first delta of -8 gives (8 - 8 +
// 256) % 256 = 0, and the remaining rounds read nothing.
void skipScalingList(BitReader& bits, int count)
{
    int last = 8;
    int next = 8;
    for (int j = 0; j < count && bits.ok(); ++j) {
        if (next != 0) {
            const std::int32_t delta = bits.readSe();
            if (delta < -128 || delta > 127) {
                bits.fail();
                return;
            }
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

// hrd_parameters(): the highest bit rate of its CPBs and the delay field lengths.
void readHrd(BitReader& bits, Sps& sps)
{
    const std::uint32_t count = bits.readUe() + 1;
    // The syntax allows at most 32 entries, so a larger count means damaged data and fails the
    // reader before the loop.
    if (count > 32) {
        bits.fail();
        return;
    }
    const unsigned rateScale = bits.read(4);
    bits.skip(4); // cpb_size_scale
    for (std::uint32_t i = 0; i < count; ++i) {
        // Widened to 64 bits before the shift, as the result can exceed 32 bits. A coded value of
        // 15624 with rateScale 0 gives 15625 << 6 = 1000000 bit/s.
        const std::int64_t rate = (std::int64_t{bits.readUe()} + 1) << (6 + rateScale);
        bits.readUe(); // cpb_size_value_minus1
        bits.skip(1);  // cbr_flag
        sps.maxBitRate = std::max(sps.maxBitRate, rate);
    }
    bits.skip(5); // initial_cpb_removal_delay_length_minus1
    sps.cpbRemovalDelayBits = bits.read(5) + 1;
    sps.dpbOutputDelayBits = bits.read(5) + 1;
    bits.skip(5); // time_offset_length
    sps.hrd = true;
}

// Fields sit back to back with no lengths, so even the unwanted ones must be consumed in exactly
// this order to reach pic_struct_present_flag. Reading ends there, since nothing later in the VUI
// is used.
void readVui(BitReader& bits, Sps& sps)
{
    if (bits.flag()) { // aspect_ratio_info_present_flag
        const unsigned idc = bits.read(8);
        if (idc == kExtendedSar) {
            sps.sarNum = bits.read(16);
            sps.sarDen = bits.read(16);
        } else if (idc < kSampleAspect.size()) {
            sps.sarNum = kSampleAspect[idc][0];
            sps.sarDen = kSampleAspect[idc][1];
        } else {
            sps.sarKnown = false;
        }
        // A ratio with either side 0 is unspecified. Clearing both lets describeH264 test sarNum
        // alone.
        if (sps.sarNum == 0 || sps.sarDen == 0) {
            sps.sarNum = sps.sarDen = 0;
        }
    }
    if (bits.flag()) { // overscan_info_present_flag
        bits.skip(1);
    }
    if (bits.flag()) { // video_signal_type_present_flag
        bits.skip(3 + 1);
        if (bits.flag()) {
            bits.skip(24); // colour description
        }
    }
    if (bits.flag()) { // chroma_loc_info_present_flag
        bits.readUe();
        bits.readUe();
    }
    if (bits.flag()) { // timing_info_present_flag
        sps.unitsInTick = bits.read(32);
        sps.timeScale = bits.read(32);
        bits.skip(1); // fixed_frame_rate_flag
    }
    const bool nalHrd = bits.flag();
    if (nalHrd) {
        readHrd(bits, sps);
    }
    const bool vclHrd = bits.flag();
    if (vclHrd) {
        // Read into a scratch Sps so that the VCL bit rates do not mix with the NAL ones. Only the
        // delay lengths are taken over, and only when no NAL HRD has set them already; the block
        // must be parsed in either case to keep the position right.
        Sps vcl;
        readHrd(bits, vcl);
        if (!nalHrd) {
            sps.cpbRemovalDelayBits = vcl.cpbRemovalDelayBits;
            sps.dpbOutputDelayBits = vcl.dpbOutputDelayBits;
            sps.hrd = true;
        }
    }
    if (nalHrd || vclHrd) {
        bits.skip(1); // low_delay_hrd_flag
    }
    sps.picStructPresent = bits.flag();
}

// The SPS in `rbsp` (after the NAL header byte), if every field up to the VUI we use is there.
std::optional<Sps> parseSps(const std::vector<std::uint8_t>& rbsp)
{
    BitReader bits(rbsp.data(), rbsp.size());
    Sps sps;
    sps.profile = bits.read(8);
    sps.constraints = bits.read(8);
    sps.level = bits.read(8);
    bits.readUe(); // seq_parameter_set_id
    if (highProfile(sps.profile)) {
        sps.chromaFormat = bits.readUe();
        if (sps.chromaFormat > 3) {
            return std::nullopt;
        }
        if (sps.chromaFormat == 3) {
            sps.separateColourPlane = bits.flag();
        }
        bits.readUe();     // bit_depth_luma_minus8
        bits.readUe();     // bit_depth_chroma_minus8
        bits.skip(1);      // qpprime_y_zero_transform_bypass_flag
        if (bits.flag()) { // seq_scaling_matrix_present_flag
            // The first six lists are 4x4 with 16 entries and the rest 8x8 with 64. 4:4:4 has six
            // 8x8 lists, the other formats two.
            const int lists = sps.chromaFormat != 3 ? 8 : 12;
            for (int i = 0; i < lists && bits.ok(); ++i) {
                if (bits.flag()) {
                    skipScalingList(bits, i < 6 ? 16 : 64);
                }
            }
        }
    }
    const std::uint32_t log2MaxFrameNum = bits.readUe() + 4;
    const std::uint32_t pocType = bits.readUe();
    if (pocType == 0) {
        bits.readUe(); // log2_max_pic_order_cnt_lsb_minus4
    } else if (pocType == 1) {
        bits.skip(1);
        bits.readSe();
        bits.readSe();
        const std::uint32_t cycle = bits.readUe();
        // The standard caps this count at 255, so a larger one rejects the SPS instead of driving
        // the loop.
        if (cycle > 255) {
            return std::nullopt;
        }
        for (std::uint32_t i = 0; i < cycle && bits.ok(); ++i) {
            bits.readSe();
        }
    } else if (pocType > 2) {
        return std::nullopt;
    }
    bits.readUe(); // max_num_ref_frames
    bits.skip(1);  // gaps_in_frame_num_value_allowed_flag
    const std::uint32_t widthMbs = bits.readUe() + 1;
    const std::uint32_t heightUnits = bits.readUe() + 1;
    sps.frameMbsOnly = bits.flag();
    if (!sps.frameMbsOnly) {
        sps.mbaff = bits.flag();
    }
    bits.skip(1);                         // direct_8x8_inference_flag
    std::uint32_t crop[4] = {0, 0, 0, 0}; // left, right, top, bottom
    if (bits.flag()) {
        for (std::uint32_t& offset : crop) {
            offset = bits.readUe();
        }
    }
    if (bits.flag()) {
        readVui(bits, sps);
    }
    constexpr std::uint32_t kMaxMbs = 1024; // 16384 pixels: far beyond any level
    const int fieldFactor = sps.frameMbsOnly ? 1 : 2;
    // The reads above go unchecked one by one, so this test has to come before any size is
    // computed. With fields in use a height unit covers two macroblock rows, so the limit is 512
    // units instead of 1024.
    if (!bits.ok() || log2MaxFrameNum > 16 || widthMbs > kMaxMbs ||
        heightUnits > kMaxMbs / fieldFactor) {
        return std::nullopt;
    }
    sps.log2MaxFrameNum = log2MaxFrameNum;
    sps.codedWidth = static_cast<int>(widthMbs) * 16;
    // Interlaced 1080-line video has 34 height units: 34 * 16 * 2 = 1088 coded lines.
    sps.codedHeight = static_cast<int>(heightUnits) * 16 * fieldFactor;
    const unsigned arrayType = sps.separateColourPlane ? 0 : sps.chromaFormat;
    // Crop offsets count chroma samples, and in fields the vertical ones count double. Interlaced
    // 4:2:0 has cropY = 2 * 2 = 4, so a bottom offset of 2 takes 8 lines off 1088 and leaves 1080.
    // Monochrome and separately coded planes crop in single luma samples.
    const std::int64_t cropX = arrayType == 1 || arrayType == 2 ? 2 : 1;
    const std::int64_t cropY = (arrayType == 1 ? 2 : 1) * fieldFactor;
    // The offsets are summed in 64 bits so that huge values cannot wrap; they give a negative
    // size, which is rejected below.
    const std::int64_t width = sps.codedWidth - cropX * (std::int64_t{crop[0]} + crop[1]);
    const std::int64_t height = sps.codedHeight - cropY * (std::int64_t{crop[2]} + crop[3]);
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    sps.width = static_cast<int>(width);
    sps.height = static_cast<int>(height);
    return sps;
}

struct Nal {
    std::size_t start; // the NAL header byte
    std::size_t end;
};

// The NAL units of an Annex B byte stream, in order.
template <typename Visit>
void forEachNal(const std::uint8_t* data, std::size_t size, Visit visit)
{
    std::size_t sc = findStartCode(data, size, 0);
    while (sc < size) {
        const std::size_t start = sc + 3;
        const std::size_t next = findStartCode(data, size, start);
        // Back-to-back start codes give an empty unit, which is skipped so that visit can read the
        // header byte of each Nal it gets. A visit that returns false ends the walk.
        if (start < next && !visit(Nal{start, next})) {
            return;
        }
        sc = next;
    }
}

std::vector<std::uint8_t> payloadOf(const std::uint8_t* data, const Nal& nal)
{
    // Drops the one-byte NAL header. The unit must hold at least that byte, or the length would
    // wrap; forEachNal passes on no empty units.
    return unescape(data + nal.start + 1, nal.end - nal.start - 1, kMaxHeaderBytes);
}

// Field order from an SEI pic_timing message: pic_struct 1, 3, 5 show the top field first.
std::optional<bool> seiFieldOrder(const std::vector<std::uint8_t>& rbsp, const Sps& sps)
{
    std::size_t at = 0;
    // A message needs at least a type byte and a size byte, and 0x80 in place of a type is the
    // trailing stop bit.
    while (at + 2 <= rbsp.size() && rbsp[at] != 0x80) {
        std::size_t type = 0;
        // Types and sizes are coded as a run of 0xFF bytes, each adding 255, plus a final smaller
        // byte: FF 05 means 260.
        while (at < rbsp.size() && rbsp[at] == 0xFF) {
            type += 255;
            ++at;
        }
        if (at >= rbsp.size()) {
            return std::nullopt;
        }
        type += rbsp[at++];
        std::size_t length = 0;
        while (at < rbsp.size() && rbsp[at] == 0xFF) {
            length += 255;
            ++at;
        }
        if (at >= rbsp.size()) {
            return std::nullopt;
        }
        length += rbsp[at++];
        // Compared with what is left, not by adding to at, so the sum cannot overflow.
        if (length > rbsp.size() - at) {
            return std::nullopt;
        }
        if (type == kSeiPicTiming && sps.picStructPresent) {
            BitReader bits(rbsp.data() + at, length);
            // The two delays precede pic_struct only when the SPS has HRD parameters, and their
            // widths come from there.
            if (sps.hrd) {
                bits.skip(sps.cpbRemovalDelayBits + sps.dpbOutputDelayBits);
            }
            const unsigned picStruct = bits.read(4);
            if (!bits.ok()) {
                return std::nullopt;
            }
            switch (picStruct) {
            case 1:
            case 3:
            case 5: return true;
            case 2:
            case 4:
            case 6: return false;
            // Other values name no first field, so the caller goes on to the next SEI or slice.
            default: return std::nullopt;
            }
        }
        at += length;
    }
    return std::nullopt;
}

// Field order from a slice that codes a single field: the first field's parity.
std::optional<bool> sliceFieldOrder(const std::vector<std::uint8_t>& rbsp, const Sps& sps)
{
    BitReader bits(rbsp.data(), rbsp.size());
    bits.readUe(); // first_mb_in_slice
    bits.readUe(); // slice_type
    bits.readUe(); // pic_parameter_set_id
    if (sps.separateColourPlane) {
        bits.skip(2);
    }
    bits.skip(sps.log2MaxFrameNum); // frame_num
    const bool fieldPicture = bits.flag();
    // The bottom field flag is present only after a set field flag, so the short circuit also
    // keeps the second read from happening. Both need an SPS with frameMbsOnly false, which
    // describeH264 ensures by stopping at progressive ones.
    const bool bottom = fieldPicture && bits.flag();
    if (!bits.ok() || !fieldPicture) {
        return std::nullopt;
    }
    return !bottom;
}

std::string profileName(const Sps& sps)
{
    const bool constraint1 = sps.constraints & 0x40;
    switch (sps.profile) {
    case 66: return constraint1 ? "Constrained Baseline" : "Baseline";
    case 77: return "Main";
    case 88: return "Extended";
    case 100: return "High";
    case 110: return "High 10";
    case 122: return "High 4:2:2";
    case 244: return "High 4:4:4 Predictive";
    case 44: return "CAVLC 4:4:4";
    case 118: return "Multiview High";
    case 128: return "Stereo High";
    default: return "profile " + std::to_string(sps.profile);
    }
}

std::string levelName(const Sps& sps)
{
    const bool constraint3 = sps.constraints & 0x10;
    // Level 1b shares the value 11 with level 1.1 in these three profiles, and constraint flag 3
    // tells them apart. Elsewhere it is coded as 9.
    if (sps.level == 9 || (sps.level == 11 && constraint3 &&
                           (sps.profile == 66 || sps.profile == 77 || sps.profile == 88))) {
        return "1b";
    }
    // The level is ten times its number: 31 becomes "3.1" and 40 becomes "4".
    std::string text = std::to_string(sps.level / 10);
    if (sps.level % 10 != 0) {
        text += "." + std::to_string(sps.level % 10);
    }
    return text;
}

} // namespace

StreamDetails describeH264(const std::uint8_t* data, std::size_t size)
{
    std::optional<Sps> sps;
    std::optional<bool> topFieldFirst;
    bool orderSettled = false;
    // Units before the first SPS that parses are passed over, and a failed SPS leaves the search
    // open for the next. After that, later SPS units are ignored.
    forEachNal(data, size, [&](const Nal& nal) {
        const unsigned type = data[nal.start] & 0x1F;
        if (!sps) {
            if (type == kNalSps) {
                sps = parseSps(payloadOf(data, nal));
                if (sps && sps->frameMbsOnly) {
                    return false; // progressive: nothing more to look for
                }
            }
            return true;
        }
        // Interlaced: the first picture's SEI pic_struct, or its first slice, gives the order.
        if (type == kNalSei) {
            topFieldFirst = seiFieldOrder(payloadOf(data, nal), *sps);
            orderSettled = topFieldFirst.has_value();
        } else if (type == kNalSlice || type == kNalIdrSlice) {
            topFieldFirst = sliceFieldOrder(payloadOf(data, nal), *sps);
            // A slice ends the search even when it codes a whole frame and gives no order;
            // topFieldFirst then stays empty.
            orderSettled = true;
        }
        return !orderSettled;
    });
    if (!sps) {
        return notDecoded("no sequence parameter set found in the first 64 KiB");
    }

    VideoFacts facts;
    facts.codec = DetailCodec::H264Video;
    facts.name = "H.264";
    facts.profile = profileName(*sps);
    facts.level = levelName(*sps);
    facts.levelText = "L" + facts.level;
    static constexpr std::array<const char*, 4> kChroma{"4:0:0", "4:2:0", "4:2:2", "4:4:4"};
    // The index stays in range because parseSps rejects values above 3.
    facts.chromaFormat = kChroma[sps->chromaFormat];
    facts.width = sps->width;
    facts.height = sps->height;
    facts.codedWidth = sps->codedWidth;
    facts.codedHeight = sps->codedHeight;
    if (sps->timeScale > 0 && sps->unitsInTick > 0) {
        // One tick is one field period.
        const std::int64_t num = sps->timeScale;
        // Two ticks make a frame: a time scale of 60000 with 1001 units gives 60000/2002, reduced
        // to 30000/1001.
        const std::int64_t den = 2 * sps->unitsInTick;
        const std::int64_t divisor = greatestCommonDivisor(num, den);
        facts.frameRateNum = num / divisor;
        facts.frameRateDen = den / divisor;
    }
    facts.progressive = sps->frameMbsOnly;
    facts.topFieldFirst = topFieldFirst;
    if (sps->sarKnown) {
        // An unspecified ratio counts as square pixels for the display aspect, but sar is left
        // unset. For 1440x1080 with 4:3 samples the aspect is 5760 to 3240, or 16:9.
        const std::int64_t sarNum = sps->sarNum != 0 ? sps->sarNum : 1;
        const std::int64_t sarDen = sps->sarNum != 0 ? sps->sarDen : 1;
        facts.aspectRatio = aspectRatio(sps->width * sarNum, sps->height * sarDen);
        if (sps->sarNum != 0) {
            const std::int64_t divisor = greatestCommonDivisor(sarNum, sarDen);
            facts.sar = std::to_string(sarNum / divisor) + ":" + std::to_string(sarDen / divisor);
        }
    }
    facts.maxBitRate = sps->maxBitRate;
    return videoDetails(facts);
}

} // namespace korvald::details
