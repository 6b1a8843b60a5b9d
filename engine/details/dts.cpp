/*
 * Finds DTS frames in a memory buffer and turns them into a described stream: codec name, rate,
 * depth, channels, layout and bit rate. describeDts walks the buffer and asks frameAt at each sync
 * word; frameAt combines parseCore and parseExss and accepts a frame when its sizes and what
 * follows it agree. Format facts come from the first accepted frame, while frame count, bytes and
 * duration add up over all accepted frames. Headers are treated as promises: an extension shapes
 * the codec name once its own sync word has been found in the data. No state outlives a call; the
 * helpers share data through the Core, Exss, Asset and Frame values.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "engine/details/bit_reader.h"
#include "engine/details/decoders.h"
#include "engine/details/text.h"

namespace korvald::details {

namespace {

// Sync words are compared as big-endian 32-bit values, through readBe32 or a 32-bit read, so the
// stream must hold its bytes in that order to be recognised.
constexpr std::uint32_t kCoreSync = 0x7FFE8001;
constexpr std::uint32_t kExssSync = 0x64582025;
constexpr std::uint32_t kXchSync = 0x5A5A5A5A;
constexpr std::uint32_t kX96Sync = 0x1D95F262;
constexpr std::uint32_t kXxchSync = 0x47004A03;
constexpr std::uint32_t kCoreInExssSync = 0x02B09261;
constexpr std::uint32_t kXbrSync = 0x655E315E;
constexpr std::uint32_t kLbrSync = 0x0A801921;
constexpr std::uint32_t kXllSync = 0x41A29547;

// Lower limit for a core frame, reused in coreExtensionFound as the lower limit for the XCh and
// X96 sizes.
constexpr std::size_t kMinCoreBytes = 96;
constexpr int kNormalFrameShort = 31;
constexpr int kUserDefinedAmode = 16;

// Core SFREQ -> Hz (0 = invalid).
constexpr std::array<int, 16> kCoreRates{0,     8000, 16000, 32000, 0,     0,     11025, 22050,
                                         44100, 0,    0,     12000, 24000, 48000, 96000, 192000};
// Extension substream nuMaxSampleRate -> Hz.
constexpr std::array<int, 16> kExssRates{8000,  16000, 32000,  64000,  128000, 22050,
                                         44100, 88200, 176400, 352800, 12000,  24000,
                                         48000, 96000, 192000, 384000};
// The header's clock code has two bits, so code 3 falls outside this table; parseExss tests the
// index before using it.
constexpr std::array<int, 3> kReferenceClocks{32000, 44100, 48000};
// AMODE -> channels without LFE, and the layout word for the arrangements that need one.
constexpr std::array<int, 16> kAmodeChannels{1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};
// PCMR -> bits (0 = invalid); odd codes and 5 flag ES (matrix surround).
constexpr std::array<int, 8> kPcmrBits{16, 16, 20, 20, 0, 24, 24, 0};

// Core extension types (EXT_AUDIO_ID).
constexpr int kExtXch = 0;
constexpr int kExtX96 = 2;
constexpr int kExtXchX96 = 3;
constexpr int kExtXxch = 6;

// nuCoreExtensionMask bits of an asset.
constexpr unsigned kMaskCoreInExss = 0x010;
constexpr unsigned kMaskXbr = 0x020;
constexpr unsigned kMaskXxch = 0x040;
constexpr unsigned kMaskX96 = 0x080;
constexpr unsigned kMaskLbr = 0x100;
constexpr unsigned kMaskXll = 0x200;
constexpr unsigned kMaskReserved1 = 0x400;
constexpr unsigned kMaskReserved2 = 0x800;

// Speaker activity mask: bits that stand for a pair of speakers, and the LFE bits.
constexpr unsigned kPairSpeakers = 0xAE66;
// Neither bit is in kPairSpeakers, so an LFE counts as one channel in speakerCount.
constexpr unsigned kLfeSpeakers = 0x1008;

// Fields of one core frame header. The default samples of 0 would make bitRate divide by zero;
// parseCore returns a Core with at least 256 samples.
struct Core {
    std::size_t bytes = 0;
    int samples = 0;
    int amode = 0;
    int sampleRate = 0;
    int lff = 0;
    bool extAudio = false;
    int extAudioId = 0;
    int pcmr = 0;

    // Includes the LFE: amode 9 with lff 1 gives 5 + 1 = 6. User-defined arrangements give 0,
    // meaning unknown, which also keeps the index inside the 16-entry table.
    int channels() const
    {
        return amode < kUserDefinedAmode ? kAmodeChannels[amode] + (lff != 0 ? 1 : 0) : 0;
    }
    // Derived from frame size and duration instead of the nominal RATE code. 2012 bytes with 512
    // samples at 48000 Hz give 2012 * 8 * 48000 / 512 = 1509000 bit/s. Widening to 64 bits first
    // keeps the product from overflowing an int.
    std::int64_t bitRate() const
    {
        return static_cast<std::int64_t>(bytes) * 8 * sampleRate / samples;
    }
};

// Expects the caller to have matched the sync word, since it is skipped here unchecked. The fields
// must be read in this order because each position depends on the ones before. Up to PCMR they
// take at most 114 bits, so 18 bytes are enough.
std::optional<Core> parseCore(const std::uint8_t* data, std::size_t size)
{
    BitReader bits(data, std::min<std::size_t>(size, 18));
    bits.skip(32); // SYNC
    bits.skip(1);  // FTYPE
    const int shortCount = static_cast<int>(bits.read(5));
    const bool headerCrc = bits.flag(); // CPF
    Core core;
    // The field counts blocks of 32 samples, less one: 15 gives 512. The later test for a multiple
    // of 256 rejects values such as 16, which would give 544.
    core.samples = (static_cast<int>(bits.read(7)) + 1) * 32;
    // Stored less one, so 2011 means 2012 bytes. This size covers the core frame from its sync
    // word, not an extension substream behind it.
    core.bytes = std::size_t{bits.read(14)} + 1;
    core.amode = static_cast<int>(bits.read(6));
    core.sampleRate = kCoreRates[bits.read(4)];
    bits.skip(5); // RATE, nominal only
    bits.skip(5); // FixedBit, DYNF, TIMEF, AUXF, HDCD
    core.extAudioId = static_cast<int>(bits.read(3));
    core.extAudio = bits.flag();
    bits.skip(1); // ASPF
    core.lff = static_cast<int>(bits.read(2));
    bits.skip(1); // HFLAG
    // The header CRC is present only when CPF is set; missing this step would shift PCMR by 16
    // bits.
    if (headerCrc) {
        bits.skip(16); // HCRC
    }
    bits.skip(1 + 4 + 2); // FILTS, VERNUM, CHIST
    // Kept as the raw code because describeDts needs both the depth from kPcmrBits and the low
    // bit, which marks matrix surround.
    core.pcmr = static_cast<int>(bits.read(3));
    // Every check a genuine core header passes; a sync word inside other data rarely does.
    if (!bits.ok() || shortCount != kNormalFrameShort || core.samples % 256 != 0 ||
        core.bytes < kMinCoreBytes || core.sampleRate == 0 || core.lff == 3) {
        return std::nullopt;
    }
    return core;
}

// Where the extension data sits in an extension substream, and what its header promises.
struct Asset {
    // Depth, rate and channels stay 0 when the header has no static fields; describeDts leaves out
    // values that are 0.
    int bitDepth = 0;
    int maxSampleRate = 0;
    int channels = 0;
    // Empty when the header gives no mask, which differs from a mask of 0.
    std::optional<unsigned> speakerMask;
    int codingMode = 0;
    unsigned extensionMask = 0;
    std::size_t size = 0;
    // Component offsets from the start of the extension substream, by mask bit.
    std::vector<std::pair<unsigned, std::size_t>> components;
    // Uses the same base as the component offsets. Empty when the asset has no XLL part or its
    // header announces no XLL sync.
    std::optional<std::size_t> xllSyncOffset;
};

// One extension substream. parseExss returns it with at least one asset, so callers may take the
// front one. bytes includes the header, and frameSamples and referenceClock are set together or
// both stay 0.
struct Exss {
    std::size_t headerBytes = 0;
    std::size_t bytes = 0;
    int frameSamples = 0; // at referenceClock, 0 when the header leaves it out
    int referenceClock = 0;
    std::vector<Asset> assets;
};

// Bitwise, most significant bit first, with polynomial 0x1021 and start value 0xFFFF. With no
// final inversion, running it over data followed by its own big-endian CRC leaves 0, which is what
// parseExss tests.
std::uint16_t crc16Ccitt(const std::uint8_t* data, std::size_t size)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<std::uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

// Counts channels, not mask bits: a pair bit is counted once in each term. Mask 0x000F has four
// bits, two of them pairs, so it gives 4 + 2 = 6. Bits above the low 16 are ignored.
unsigned speakerCount(unsigned mask)
{
    return static_cast<unsigned>(std::popcount(mask & 0xFFFF) +
                                 std::popcount(mask & kPairSpeakers));
}

// Reads one asset descriptor and leaves the reader at the start of the next. Offsets stored in
// asset are relative to the asset's own data; parseExss rebases them. Returns false when a field
// width cannot be determined or the reader has run out, and asset may then be partly filled.
bool parseAsset(BitReader& bits, bool staticFields, bool mixMetadata,
                const std::vector<unsigned>& mixOutChannels, unsigned sizeBits, Asset& asset)
{
    // Remembered so that the final seek can jump by the declared descriptor length, whatever part
    // of the descriptor was decoded.
    const std::size_t start = bits.position();
    const std::size_t descriptorBytes = std::size_t{bits.read(9)} + 1;
    bits.skip(3); // nuAssetIndex
    bool embeddedStereo = false;
    bool embeddedSix = false;
    if (staticFields) {
        if (bits.flag()) {
            bits.skip(4); // asset type
        }
        if (bits.flag()) {
            bits.skip(24); // language
        }
        if (bits.flag()) {
            bits.skip((std::size_t{bits.read(10)} + 1) * 8); // info text
        }
        asset.bitDepth = static_cast<int>(bits.read(5)) + 1;
        asset.maxSampleRate = kExssRates[bits.read(4)];
        asset.channels = static_cast<int>(bits.read(8)) + 1;
        if (bits.flag()) { // one-to-one map of channels to speakers
            // The embedded downmix flags exist in the stream only above these channel counts, so
            // reading them unconditionally would misalign everything after them.
            if (asset.channels > 2) {
                embeddedStereo = bits.flag();
            }
            if (asset.channels > 6) {
                embeddedSix = bits.flag();
            }
            unsigned maskBits = 0;
            if (bits.flag()) {
                // The width comes in steps of four bits: codes 0 to 3 mean 4, 8, 12 or 16. The
                // remapping masks below use the same width.
                maskBits = (bits.read(2) + 1) * 4;
                asset.speakerMask = bits.read(maskBits);
            }
            const unsigned remapSets = bits.read(3);
            // Remapping masks have no width of their own, so without a speaker mask the rest of
            // the descriptor cannot be located.
            if (remapSets > 0 && maskBits == 0) {
                return false;
            }
            std::vector<unsigned> speakers;
            // The masks of all sets come first and the coefficients follow, hence two loops. The
            // speaker counts from this one drive the second.
            for (unsigned i = 0; i < remapSets; ++i) {
                speakers.push_back(speakerCount(bits.read(maskBits)));
            }
            for (unsigned i = 0; i < remapSets && bits.ok(); ++i) {
                const unsigned codedChannels = bits.read(5) + 1;
                for (unsigned j = 0; j < speakers[i] && bits.ok(); ++j) {
                    // Each set bit in the channel mask stands for one 5-bit coefficient: a mask
                    // with three bits set skips 15 bits.
                    bits.skip(std::popcount(bits.read(codedChannels)) * 5u);
                }
            }
        } else {
            bits.skip(3); // nuRepresentationType
        }
    }
    const bool drc = bits.flag();
    if (drc) {
        bits.skip(8);
    }
    if (bits.flag()) {
        bits.skip(5); // dialnorm
    }
    // The embedded stereo downmix has its own range control byte, present only if the main one is.
    if (drc && embeddedStereo) {
        bits.skip(8);
    }
    if (staticFields && mixMetadata && bits.flag()) {
        bits.skip(1 + 6); // external mixing, post-mix gain
        if (bits.read(2) == 3) {
            bits.skip(8); // custom mixing DRC
        } else {
            bits.skip(3); // mixing DRC limit
        }
        // With the flag set there is one 6-bit scale per output channel, otherwise one per mixing
        // configuration. For configurations of 6 and 2 channels that is 48 bits against 12.
        if (bits.flag()) {
            for (unsigned count : mixOutChannels) {
                bits.skip(6 * std::size_t{count});
            }
        } else {
            bits.skip(6 * mixOutChannels.size());
        }
        // Embedded downmixes are mixed as extra inputs after the main channels: 8 channels with
        // both embedded give 8 + 6 + 2 = 16 masks for each configuration.
        const unsigned downmixChannels = static_cast<unsigned>(asset.channels) +
                                         (embeddedSix ? 6 : 0) + (embeddedStereo ? 2 : 0);
        for (unsigned count : mixOutChannels) {
            // count becomes the width of a bit read below, so it has to lie between 1 and 32. A
            // configuration with an empty speaker mask yields 0 and ends the parse.
            if (count == 0 || count > 32) {
                return false;
            }
            for (unsigned j = 0; j < downmixChannels && bits.ok(); ++j) {
                bits.skip(std::popcount(bits.read(count)) * 6u);
            }
        }
    }
    asset.codingMode = static_cast<int>(bits.read(2));
    std::size_t offset = 0;
    // Components lie back to back in the order their sizes are read, so each offset is the sum of
    // the earlier sizes. Sizes 1000 and 500 give offsets 0 and 1000, and the next component starts
    // at 1500.
    auto component = [&](unsigned bit, std::size_t bytes) {
        asset.components.emplace_back(bit, offset);
        offset += bytes;
    };
    // Shared by coding modes 0 and 1. The sync offset in the header counts from the start of the
    // XLL data, so it is added to offset before component() moves offset past this part.
    auto xll = [&] {
        const std::size_t bytes = std::size_t{bits.read(sizeBits)} + 1;
        std::optional<std::size_t> syncOffset;
        if (bits.flag()) { // XLL sync present
            bits.skip(4);  // peak bit rate smoothing buffer size
            const unsigned delayBits = bits.read(5) + 1;
            bits.skip(delayBits); // initial decoding delay
            syncOffset = bits.read(sizeBits);
        }
        asset.xllSyncOffset =
            syncOffset ? std::optional<std::size_t>(offset + *syncOffset) : std::nullopt;
        component(kMaskXll, bytes);
    };
    // Mode 0 lists its parts in a 12-bit mask, mode 1 is XLL alone and mode 2 is LBR alone. Mode 3
    // gets an empty mask and no components, so nothing in it can be confirmed later.
    switch (asset.codingMode) {
    case 0:
        asset.extensionMask = bits.read(12);
        // The order of these tests is the order of the size fields in the stream, and it also sets
        // the component offsets. Moving one would corrupt the sizes and offsets after it.
        if (asset.extensionMask & kMaskCoreInExss) {
            component(kMaskCoreInExss, std::size_t{bits.read(14)} + 1);
            if (bits.flag()) {
                bits.skip(2);
            }
        }
        if (asset.extensionMask & kMaskXbr) {
            component(kMaskXbr, std::size_t{bits.read(14)} + 1);
        }
        if (asset.extensionMask & kMaskXxch) {
            component(kMaskXxch, std::size_t{bits.read(14)} + 1);
        }
        if (asset.extensionMask & kMaskX96) {
            component(kMaskX96, std::size_t{bits.read(12)} + 1);
        }
        if (asset.extensionMask & kMaskLbr) {
            component(kMaskLbr, std::size_t{bits.read(14)} + 1);
            if (bits.flag()) {
                bits.skip(2);
            }
        }
        if (asset.extensionMask & kMaskXll) {
            xll();
        }
        if (asset.extensionMask & kMaskReserved1) {
            bits.skip(16);
        }
        if (asset.extensionMask & kMaskReserved2) {
            bits.skip(16);
        }
        break;
    case 1:
        asset.extensionMask = kMaskXll;
        xll();
        break;
    case 2:
        asset.extensionMask = kMaskLbr;
        component(kMaskLbr, std::size_t{bits.read(14)} + 1);
        if (bits.flag()) {
            bits.skip(2);
        }
        break;
    default: asset.extensionMask = 0; break;
    }
    // Skips whatever the descriptor holds beyond the decoded fields, so the next asset starts at
    // the right bit.
    bits.seek(start + descriptorBytes * 8);
    return bits.ok();
}

// Whether the kept bytes hold the whole header of the extension substream at `data`.
bool exssHeaderWhole(const std::uint8_t* data, std::size_t size)
{
    // The fields up to the header size take at most 55 bits, so 8 bytes suffice. A buffer that
    // ends before the size field makes ok() fail, which counts as not whole.
    BitReader bits(data, std::min<std::size_t>(size, 8));
    bits.skip(32 + 8 + 2);
    const bool wide = bits.flag();
    const std::size_t headerBytes = std::size_t{bits.read(wide ? 12 : 8)} + 1;
    return bits.ok() && headerBytes <= size;
}

// The extension substream at `data` when its header checks out (sync, sizes, CRC).
std::optional<Exss> parseExss(const std::uint8_t* data, std::size_t size)
{
    // Sync, user bits, index, width flag and both sizes take at most 75 bits. This short reader
    // gets the header size, which then bounds the full one.
    BitReader head(data, std::min<std::size_t>(size, 16));
    if (head.read(32) != kExssSync) {
        return std::nullopt;
    }
    head.skip(8); // UserDefinedBits
    const unsigned index = head.read(2);
    // One flag widens both size fields: header size from 8 to 12 bits, substream size from 16 to
    // 20. Asset and XLL sizes use the second width too.
    const bool wide = head.flag();
    Exss exss;
    exss.headerBytes = std::size_t{head.read(wide ? 12 : 8)} + 1;
    const unsigned sizeBits = wide ? 20 : 16;
    exss.bytes = std::size_t{head.read(sizeBits)} + 1;
    constexpr std::size_t kCrcStart = 5;
    // The header must reach past the two CRC bytes and lie inside the buffer before the CRC is
    // computed, otherwise the subtraction below could wrap or the read could leave the buffer. The
    // whole substream need not be present yet; frameAt tests that.
    if (!head.ok() || exss.headerBytes < kCrcStart + 2 || exss.headerBytes > size ||
        exss.bytes < exss.headerBytes) {
        return std::nullopt;
    }
    // CRC-16/CCITT over the header from byte 5, the stored CRC included, is 0.
    if (crc16Ccitt(data + kCrcStart, exss.headerBytes - kCrcStart) != 0) {
        return std::nullopt;
    }

    // Leaves out the two stored CRC bytes, so a field that would run into them counts as an
    // overrun. Reading resumes where the size fields ended.
    BitReader bits(data, exss.headerBytes - 2);
    bits.seek(head.position());
    const bool staticFields = bits.flag();
    unsigned presentations = 1;
    unsigned assets = 1;
    bool mixMetadata = false;
    std::vector<unsigned> mixOutChannels;
    if (staticFields) {
        const unsigned clock = bits.read(2);
        const unsigned duration = bits.read(3);
        // An unlisted clock code leaves both values at 0, and the frame then adds no duration.
        // Otherwise a duration code of 1 means 1024 samples at the reference clock.
        if (clock < kReferenceClocks.size()) {
            exss.referenceClock = kReferenceClocks[clock];
            exss.frameSamples = 512 * static_cast<int>(duration + 1);
        }
        if (bits.flag()) {
            bits.skip(36); // time stamp
        }
        presentations = bits.read(3) + 1;
        assets = bits.read(3) + 1;
        // All activity masks come before the asset masks they announce, so they are stored first.
        // Every set bit among the low index + 1 bits then accounts for one 8-bit asset mask.
        std::vector<unsigned> active(presentations);
        for (unsigned p = 0; p < presentations; ++p) {
            active[p] = bits.read(index + 1);
        }
        for (unsigned p = 0; p < presentations; ++p) {
            for (unsigned s = 0; s <= index; ++s) {
                if ((active[p] >> s) & 1) {
                    bits.skip(8); // nuActiveAssetMask
                }
            }
        }
        mixMetadata = bits.flag();
        if (mixMetadata) {
            bits.skip(2); // adjustment level
            const unsigned maskBits = (bits.read(2) + 1) * 4;
            const unsigned configs = bits.read(2) + 1;
            for (unsigned c = 0; c < configs; ++c) {
                mixOutChannels.push_back(speakerCount(bits.read(maskBits)));
            }
        }
    }
    // The sizes of all assets precede the first descriptor, so they are collected before
    // parseAsset runs.
    std::vector<std::size_t> assetSizes(assets);
    for (std::size_t& assetSize : assetSizes) {
        assetSize = std::size_t{bits.read(sizeBits)} + 1;
    }
    // Asset data starts right after the header, one asset behind the other. With a 100-byte header
    // and a first asset of 3000 bytes, the second starts at 3100.
    std::size_t assetOffset = exss.headerBytes;
    for (unsigned a = 0; a < assets && bits.ok(); ++a) {
        Asset asset;
        // A failed descriptor ends the loop but keeps the assets parsed before it; the substream
        // is refused only if none is left.
        if (!parseAsset(bits, staticFields, mixMetadata, mixOutChannels, sizeBits, asset)) {
            break;
        }
        asset.size = assetSizes[a];
        // Turns offsets within the asset into offsets from the substream's start, the base that
        // componentsFound expects.
        for (auto& [bit, offset] : asset.components) {
            offset += assetOffset;
        }
        if (asset.xllSyncOffset) {
            *asset.xllSyncOffset += assetOffset;
        }
        assetOffset += assetSizes[a];
        exss.assets.push_back(asset);
    }
    if (exss.assets.empty()) {
        return std::nullopt;
    }
    return exss;
}

std::uint32_t componentSync(unsigned bit)
{
    switch (bit) {
    case kMaskCoreInExss: return kCoreInExssSync;
    case kMaskXbr: return kXbrSync;
    case kMaskXxch: return kXxchSync;
    case kMaskX96: return kX96Sync;
    case kMaskLbr: return kLbrSync;
    default: return kXllSync;
    }
}

// The extension components whose sync word sits where the substream's header puts them.
unsigned componentsFound(const std::uint8_t* exssData, std::size_t available, const Asset& asset)
{
    unsigned found = 0;
    // available counts from the substream's start to the end of the buffer, so a component beyond
    // the kept bytes counts as not found.
    auto syncAt = [&](std::size_t offset, std::uint32_t sync) {
        return offset + 4 <= available && readBe32(exssData + offset) == sync;
    };
    // XLL gets a second chance because its data need not begin with its sync word; the header can
    // give the place of the sync separately.
    for (const auto& [bit, offset] : asset.components) {
        if (syncAt(offset, componentSync(bit)) ||
            (bit == kMaskXll && asset.xllSyncOffset && syncAt(*asset.xllSyncOffset, kXllSync))) {
            found |= bit;
        }
    }
    return found;
}

// An extension inside the core frame: its sync word on a 4-byte boundary in the frame's tail,
// with a size field that reaches the frame's end.
bool coreExtensionFound(const std::uint8_t* frame, std::size_t bytes, std::uint32_t sync)
{
    constexpr std::size_t kFirstWord = 4; // after the fixed header
    // Walks backwards from the last whole word down to word 4, which is byte 16. The decrement
    // happens inside the test, so the first word tried is bytes / 4 - 1.
    for (std::size_t word = bytes / 4; word-- > kFirstWord;) {
        const std::size_t at = word * 4;
        // A match needs the next word as well, since it holds the size field.
        if (at + 8 > bytes || readBe32(frame + at) != sync) {
            continue;
        }
        const std::uint32_t next = readBe32(frame + at + 4);
        const std::size_t distance = bytes - at;
        switch (sync) {
        case kXchSync: {
            // The top 10 bits hold the size less one. With the sync 512 bytes before the end,
            // field values 511 and 512 both match, as one byte of difference is allowed.
            const std::size_t size = (next >> 22) + 1;
            if (size >= kMinCoreBytes && (size == distance || size == distance + 1)) {
                return true;
            }
            break;
        }
        case kX96Sync: {
            // Here the size has 12 bits and must match the distance to the frame's end exactly.
            const std::size_t size = (next >> 20) + 1;
            if (size >= kMinCoreBytes && size == distance) {
                return true;
            }
            break;
        }
        default: {
            // For XXCh the field has 6 bits and gives at most 64, so it is only required to be at
            // least 11 and to fit in the rest of the frame.
            const std::size_t size = (next >> 26) + 1;
            if (size >= 11 && size <= distance) {
                return true;
            }
            break;
        }
        }
    }
    return false;
}

bool anySyncAt(const std::uint8_t* data, std::size_t size, std::size_t pos)
{
    if (pos + 4 > size) {
        return false;
    }
    const std::uint32_t word = readBe32(data + pos);
    return word == kCoreSync || word == kExssSync;
}

// A frame returned by frameAt has a core, an extension substream or both. The start positions
// count from the buffer's beginning, and exssStart means something only when exss is set. bytes
// runs to the end of the last part, including any alignment gap between the two.
struct Frame {
    std::optional<Core> core;
    std::size_t coreStart = 0;
    std::optional<Exss> exss;
    std::size_t exssStart = 0;
    std::size_t bytes = 0;
};

// The frame starting at `pos` if it is whole and leads to another frame or to the end.
// The first frame must lead to another: one that merely ends with the kept bytes could have
// lost an extension substream to the cut.
std::optional<Frame> frameAt(const std::uint8_t* data, std::size_t size, std::size_t pos,
                             bool mayEndAtSize)
{
    Frame frame;
    frame.coreStart = pos;
    std::size_t end = pos;
    // Reads four bytes unchecked; describeDts guarantees them and has already matched one of the
    // two sync words.
    const std::uint32_t sync = readBe32(data + pos);
    if (sync == kCoreSync) {
        frame.core = parseCore(data + pos, size - pos);
        if (!frame.core || frame.core->bytes > size - pos) {
            return std::nullopt;
        }
        end = pos + frame.core->bytes;
        // The extension substream follows the core directly or at the next 4-byte boundary.
        const std::size_t aligned = pos + ((frame.core->bytes + 3) & ~std::size_t{3});
        // A core of 2013 bytes is followed at 2013 or, after padding, at 2016. When the size is a
        // multiple of 4 both candidates are the same place.
        for (std::size_t at : {end, aligned}) {
            if (at + 4 > size || readBe32(data + at) != kExssSync) {
                continue;
            }
            // With the header cut off, it cannot be told whether the core stands alone, so the
            // frame is refused instead of being reported as plain DTS. A whole header that fails
            // parseExss leaves the core on its own.
            if (!exssHeaderWhole(data + at, size - at)) {
                return std::nullopt;
            }
            frame.exss = parseExss(data + at, size - at);
            if (frame.exss) {
                frame.exssStart = at;
                break;
            }
        }
    } else {
        frame.exss = parseExss(data + pos, size - pos);
        if (!frame.exss) {
            return std::nullopt;
        }
        frame.exssStart = pos;
    }
    if (frame.exss) {
        if (frame.exss->bytes > size - frame.exssStart) {
            return std::nullopt;
        }
        end = frame.exssStart + frame.exss->bytes;
    }
    // A sync pattern inside other data rarely has another sync word exactly where its size field
    // points, so this filters out chance matches.
    if (!(end == size && mayEndAtSize) && !anySyncAt(data, size, end)) {
        return std::nullopt;
    }
    frame.bytes = end - pos;
    return frame;
}

// extraChannels is the channel XCh adds. Amodes 1 and 4 both hold two channels, so they are named
// here, where the channel count alone could not tell them apart. An empty result means the layout
// is unknown.
std::string coreLayout(const Core& core, int extraChannels)
{
    if (core.amode >= kUserDefinedAmode) {
        return "";
    }
    const int lfe = core.lff != 0 ? 1 : 0;
    if (extraChannels == 0 && lfe == 0) {
        if (core.amode == 1) {
            return "1+1";
        }
        if (core.amode == 4) {
            return "2.0 Lt/Rt";
        }
    }
    return layoutName(core.channels() + extraChannels, lfe);
}

} // namespace

StreamDetails describeDts(const std::uint8_t* data, std::size_t size)
{
    std::optional<Frame> first;
    const std::uint8_t* firstData = nullptr;
    int frames = 0;
    std::int64_t totalBytes = 0;
    double totalSeconds = 0;
    std::size_t pos = 0;
    // A refused or missing sync moves the search one byte on, while an accepted frame is skipped
    // whole, so sync patterns inside its payload are not examined.
    while (pos + 4 <= size) {
        if (!anySyncAt(data, size, pos)) {
            ++pos;
            continue;
        }
        const std::optional<Frame> frame = frameAt(data, size, pos, first.has_value());
        if (!frame) {
            ++pos;
            continue;
        }
        // Later frames do not change the format facts, even if their headers differ. Setting first
        // also allows the following frames to end exactly at the buffer's end.
        if (!first) {
            first = frame;
            firstData = data + pos;
        }
        ++frames;
        totalBytes += static_cast<std::int64_t>(frame->bytes);
        // The core's duration wins when both parts are present, so a frame is timed once: 512
        // samples at 48000 Hz add about 10.7 ms. A frame without a known duration adds bytes but
        // no time.
        if (frame->core) {
            totalSeconds += static_cast<double>(frame->core->samples) / frame->core->sampleRate;
        } else if (frame->exss->frameSamples > 0) {
            totalSeconds +=
                static_cast<double>(frame->exss->frameSamples) / frame->exss->referenceClock;
        }
        pos += frame->bytes;
    }
    if (!first) {
        return notDecoded("no sync frame found in the first 64 KiB");
    }

    StreamDetails details;
    details.decoded = true;
    const std::optional<Core>& core = first->core;
    const std::uint8_t* exssData = data + first->exssStart;

    // What the extension substream promises and what its components' sync words confirm.
    const Asset* asset = first->exss ? &first->exss->assets.front() : nullptr;
    unsigned found = 0;
    if (asset) {
        found = componentsFound(exssData, size - first->exssStart, *asset);
        // Each announced part without its sync word gives a warning and is ignored when the codec
        // is chosen. The name lookup cannot miss, because parseAsset stores no other bits than
        // these six.
        for (const auto& [bit, offset] : asset->components) {
            if (!(found & bit)) {
                static constexpr std::array<std::pair<unsigned, const char*>, 6> kNames{
                    {{kMaskCoreInExss, "core"},
                     {kMaskXbr, "XBR"},
                     {kMaskXxch, "XXCH"},
                     {kMaskX96, "X96"},
                     {kMaskLbr, "LBR"},
                     {kMaskXll, "XLL"}}};
                const auto name =
                    std::find_if(kNames.begin(), kNames.end(),
                                 [bit = bit](const auto& n) { return n.first == bit; });
                details.warnings.push_back(std::string("the extension substream announces ") +
                                           name->second + " data that is not there");
            }
        }
    }

    std::string name;
    int sampleRate = 0;
    int bitDepth = 0;
    int channels = 0;
    std::string layout;
    bool esMatrix = false;
    // A core carried inside the extension substream is left out of this test, so finding it alone
    // does not make the stream DTS-HD.
    const bool hd = asset && (found & (kMaskXll | kMaskXbr | kMaskXxch | kMaskX96 | kMaskLbr));
    if (hd) {
        // The order ranks the parts: XLL decides even if XBR, XXCH or X96 is there too. What
        // remains is LBR, which is called DTS Express only without a core.
        if (found & kMaskXll) {
            name = "DTS-HD Master Audio";
            details.codec = DetailCodec::DtsHdMa;
        } else if (found & (kMaskXbr | kMaskXxch | kMaskX96)) {
            name = "DTS-HD High Resolution";
            details.codec = DetailCodec::DtsHdHra;
        } else if (!core) {
            name = "DTS Express";
            details.codec = DetailCodec::DtsHdOther;
        } else {
            name = "DTS-HD";
            details.codec = DetailCodec::DtsHdOther;
        }
        sampleRate = asset->maxSampleRate;
        bitDepth = asset->bitDepth;
        channels = asset->channels;
        if (asset->speakerMask) {
            const unsigned mask = *asset->speakerMask;
            const int lfe = std::popcount(mask & kLfeSpeakers);
            // The mask names the layout only if it accounts for every channel: mask 0x000F gives 6
            // and fits 6 channels, with one LFE. With 8 channels the layout stays empty and the
            // text shows the plain count.
            if (static_cast<int>(speakerCount(mask)) == channels) {
                layout = layoutName(channels, lfe);
            }
        }
    } else if (core) {
        details.codec = DetailCodec::Dts;
        sampleRate = core->sampleRate;
        bitDepth = kPcmrBits[core->pcmr];
        channels = core->channels();
        int extra = 0;
        const std::uint8_t* coreData = firstData;
        // Type 3 announces XCh and X96 together, so both are searched for and each can be missing
        // on its own.
        const bool wantXch =
            core->extAudio && (core->extAudioId == kExtXch || core->extAudioId == kExtXchX96);
        const bool wantX96 =
            core->extAudio && (core->extAudioId == kExtX96 || core->extAudioId == kExtXchX96);
        const bool wantXxch = core->extAudio && core->extAudioId == kExtXxch;
        const bool xch = wantXch && coreExtensionFound(coreData, core->bytes, kXchSync);
        const bool x96 = wantX96 && coreExtensionFound(coreData, core->bytes, kX96Sync);
        const bool xxch = wantXxch && coreExtensionFound(coreData, core->bytes, kXxchSync);
        if (wantXch && !xch) {
            details.warnings.push_back(
                "the core header announces an XCh extension that the frame does not carry");
        }
        if (wantX96 && !x96) {
            details.warnings.push_back(
                "the core header announces an X96 extension that the frame does not carry");
        }
        if (wantXxch && !xxch) {
            details.warnings.push_back(
                "the core header announces an XXCh extension that the frame does not carry");
        }
        if (core->extAudio && (core->extAudioId == 1 || core->extAudioId == 4 ||
                               core->extAudioId == 5 || core->extAudioId == 7)) {
            details.warnings.push_back("the core header names a reserved extension type");
        }
        // Confirmed extensions take precedence over the matrix flag in PCMR, so the odd-code test
        // is reached only when none was found.
        if (xch) {
            extra = 1;
            name = x96 ? "DTS-ES Discrete 96/24" : "DTS-ES Discrete";
        } else if (x96) {
            name = "DTS 96/24";
        } else if (xxch) {
            name = "DTS-ES";
        } else if (core->pcmr & 1) {
            name = "DTS-ES Matrix";
            esMatrix = true;
        } else {
            name = "DTS";
        }
        // Replaces the core's rate in the summary; the core_sample_rate field still reports the
        // rate from the core header.
        if (x96) {
            sampleRate = 96000;
        }
        // A user-defined layout has 0 channels, meaning unknown; adding the XCh channel would turn
        // that into a false count of 1.
        if (channels > 0) {
            channels += extra;
        }
        layout = coreLayout(*core, extra);
    } else {
        // An extension substream without a core and without a component we could confirm.
        details.codec = DetailCodec::DtsHdOther;
        name = "DTS-HD";
        sampleRate = asset ? asset->maxSampleRate : 0;
        bitDepth = asset ? asset->bitDepth : 0;
        channels = asset ? asset->channels : 0;
    }

    std::string text = name;
    if (sampleRate > 0) {
        text += ", " + kiloHertz(sampleRate) + " kHz";
    }
    if (bitDepth > 0) {
        text += ", " + std::to_string(bitDepth) + " bit";
    }
    if (!layout.empty() && channels > 0) {
        text += ", " + layout + " (" + std::to_string(channels) + " ch)";
    } else if (channels > 0) {
        text += ", " + std::to_string(channels) + " ch";
    }
    const bool variable =
        details.codec == DetailCodec::DtsHdMa || details.codec == DetailCodec::DtsHdOther;
    // Measured over all accepted frames, core and extension bytes together: 2000000 bytes in 10
    // seconds give 1600000 bit/s. It is 0 when no frame had a known duration, and the rate is then
    // left out.
    const std::int64_t average =
        totalSeconds > 0
            ? static_cast<std::int64_t>(static_cast<double>(totalBytes) * 8 / totalSeconds)
            : 0;
    std::int64_t bitRate = 0;
    // This codec value is set only in the branch that has a core, so core can be dereferenced. The
    // rate comes from the first core header, not from the average.
    if (details.codec == DetailCodec::Dts) {
        bitRate = core->bitRate();
        text += ", " + kilobits(bitRate) + " kbit/s";
    } else if (details.codec == DetailCodec::DtsHdHra) {
        bitRate = average;
        if (bitRate > 0) {
            text += ", " + kilobits(bitRate) + " kbit/s";
        }
        if (core) {
            text += " (core " + kilobits(core->bitRate()) + " kbit/s)";
        }
    } else {
        bitRate = average;
        if (bitRate > 0) {
            text += ", avg " + kilobits(bitRate) + " kbit/s";
        }
        if (core) {
            text += ", core " + kilobits(core->bitRate()) + " kbit/s";
        }
    }
    if (!hd && core && core->amode >= kUserDefinedAmode) {
        text += ", user-defined layout";
    }
    details.text = text;

    // Values of 0 and empty layouts mean unknown and get no field. The codec, bit rate mode and
    // frame count are added for every described stream.
    addField(details, "codec", name);
    if (sampleRate > 0) {
        addField(details, "sample_rate", std::int64_t{sampleRate});
    }
    if (channels > 0) {
        addField(details, "channels", std::int64_t{channels});
    }
    if (!layout.empty()) {
        addField(details, "layout", layout);
    }
    if (bitDepth > 0) {
        addField(details, "bit_depth", std::int64_t{bitDepth});
    }
    if (bitRate > 0) {
        addField(details, "bit_rate", bitRate);
    }
    addField(details, "bit_rate_mode", variable ? "variable" : "constant");
    addField(details, "frames", std::int64_t{frames});
    if (core) {
        addField(details, "core_bit_rate", core->bitRate());
        addField(details, "core_sample_rate", std::int64_t{core->sampleRate});
        addField(details, "samples_per_frame", std::int64_t{core->samples});
    }
    // The raw mask is reported even when it did not fit the channel count and so gave no layout.
    if (asset && asset->speakerMask) {
        addField(details, "speaker_mask", std::int64_t{*asset->speakerMask});
    }
    if (core) {
        addField(details, "es_matrix", esMatrix);
    }
    return details;
}

} // namespace korvald::details
