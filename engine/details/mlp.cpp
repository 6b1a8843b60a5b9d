#include <array>
#include <bit>
#include <optional>
#include <string>

#include "engine/details/bit_reader.h"
#include "engine/details/decoders.h"
#include "engine/details/text.h"

namespace korvald::details {

namespace {

constexpr std::uint32_t kTrueHdSync = 0xF8726FBA; // FBA
constexpr std::uint32_t kMlpSync = 0xF8726FBB;    // FBB
constexpr std::uint16_t kSignature = 0xB752;
constexpr std::size_t kAuHeaderBytes = 4;
constexpr std::size_t kMajorSyncBytes = 28; // without the extra channel meaning

// Channel assignment bit -> channels it adds; bit 2 is LFE, bit 12 LFE2.
constexpr std::array<int, 13> kTrueHdBitChannels{2, 1, 1, 2, 2, 2, 2, 1, 1, 2, 2, 1, 1};
constexpr unsigned kTrueHdLfeBits = (1u << 2) | (1u << 12);
// MLP channel_assignment 0-20 -> channels, and which of them carry an LFE.
constexpr std::array<int, 21> kMlpChannels{1, 2, 3, 4, 3, 4, 5, 3, 4, 5, 4,
                                           5, 6, 4, 5, 4, 5, 6, 5, 5, 6};
constexpr std::array<bool, 21> kMlpLfe{false, false, false, false, true, true,  true,
                                       false, false, false, true,  true, true,  false,
                                       false, true,  true,  true,  true, false, true};
constexpr std::array<int, 3> kMlpBits{16, 20, 24};

struct MajorSync {
    bool trueHd = false;
    int sampleRate = 0;
    int samplesPerUnit = 0;
    int channels = 0;
    int lfe = 0;
    int bitDepth = 0; // MLP only
    std::int64_t peakBitRate = 0;
    int substreams = 0;
    std::size_t bytes = 0; // of the major sync block
};

// Codes 0-2 are 48 kHz times 1, 2, 4; 8-10 the same from 44.1 kHz; 15 means none.
int samplingRate(unsigned code)
{
    if ((code & 7) > 2 || code > 10) {
        return 0;
    }
    return (code & 8 ? 44100 : 48000) << (code & 7);
}

std::uint16_t crc16Poly2d(const std::uint8_t* data, std::size_t size)
{
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<std::uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x002D : crc << 1);
        }
    }
    return crc;
}

// The major sync block at `ms` (its format_sync), if its signature and checksum hold.
std::optional<MajorSync> parseMajorSync(const std::uint8_t* ms, std::size_t size)
{
    if (size < kMajorSyncBytes) {
        return std::nullopt;
    }
    const std::uint32_t sync = readBe32(ms);
    if ((sync != kTrueHdSync && sync != kMlpSync) || readBe16(ms + 8) != kSignature) {
        return std::nullopt;
    }
    MajorSync major;
    major.bytes = kMajorSyncBytes;
    // extra_channel_meaning_present is TrueHD's alone: in an MLP major sync byte 25 is part of
    // the channel meaning, and ffmpeg's stereo MLP sets its low bit.
    if (sync == kTrueHdSync && (ms[25] & 1)) {
        major.bytes += 2 + 2 * std::size_t{static_cast<unsigned>(ms[26] >> 4)};
    }
    if (major.bytes > size) {
        return std::nullopt;
    }
    // The CRC (polynomial 0x2D, MSB first) of all but the last four bytes, XORed with the
    // 16 bits before the last two, is the last two (both read big-endian).
    const std::size_t n = major.bytes;
    const std::uint16_t check =
        static_cast<std::uint16_t>(crc16Poly2d(ms, n - 4) ^ readBe16(ms + n - 4));
    if (check != readBe16(ms + n - 2)) {
        return std::nullopt;
    }

    BitReader bits(ms, n);
    bits.skip(32);
    major.trueHd = sync == kTrueHdSync;
    unsigned rateCode = 0;
    if (major.trueHd) {
        rateCode = bits.read(4);
        bits.skip(1 + 1 + 2 + 2 + 2); // multichannel types, reserved, 2ch/6ch modifiers
        const unsigned sixChannel = bits.read(5);
        bits.skip(2); // 8ch modifier
        const unsigned eightChannel = bits.read(13);
        // The 8-channel assignment when it is set, else the 6-channel one.
        const unsigned assignment = eightChannel != 0 ? eightChannel : sixChannel;
        for (unsigned bit = 0; bit < kTrueHdBitChannels.size(); ++bit) {
            if (assignment & (1u << bit)) {
                major.channels += kTrueHdBitChannels[bit];
            }
        }
        major.lfe = std::popcount(assignment & kTrueHdLfeBits);
    } else {
        const unsigned quantization = bits.read(4);
        bits.skip(4); // quantization word length 2
        rateCode = bits.read(4);
        bits.skip(4 + 11); // rate 2, multi_channel_type and the rest
        const unsigned assignment = bits.read(5);
        if (quantization < kMlpBits.size()) {
            major.bitDepth = kMlpBits[quantization];
        }
        if (assignment < kMlpChannels.size()) {
            major.channels = kMlpChannels[assignment];
            major.lfe = kMlpLfe[assignment] ? 1 : 0;
        }
    }
    bits.skip(16 + 16 + 16); // signature, flags, reserved
    bits.skip(1);            // variable_rate
    const unsigned peak = bits.read(15);
    major.substreams = static_cast<int>(bits.read(4));
    major.sampleRate = samplingRate(rateCode);
    if (!bits.ok() || major.sampleRate == 0 || major.substreams == 0) {
        return std::nullopt;
    }
    major.samplesPerUnit = 40 << (rateCode & 7);
    major.peakBitRate = (static_cast<std::int64_t>(peak) * major.sampleRate + 8) >> 4;
    return major;
}

std::size_t unitBytes(const std::uint8_t* au)
{
    return (std::size_t{static_cast<unsigned>(au[0] & 0x0F)} << 9) | (std::size_t{au[1]} << 1);
}

// A unit without a major sync carries a parity nibble over its header and substream directory.
bool parityHolds(const std::uint8_t* au, std::size_t bytes, int substreams)
{
    std::uint8_t parity = au[0] ^ au[1] ^ au[2] ^ au[3];
    std::size_t at = kAuHeaderBytes;
    for (int s = 0; s < substreams; ++s) {
        if (at + 2 > bytes) {
            return false;
        }
        const bool extra = au[at] & 0x80;
        const std::size_t entry = extra ? 4 : 2;
        if (at + entry > bytes) {
            return false;
        }
        for (std::size_t i = 0; i < entry; ++i) {
            parity ^= au[at + i];
        }
        at += entry;
    }
    return (((parity >> 4) ^ parity) & 0x0F) == 0x0F;
}

std::optional<MajorSync> majorSyncAt(const std::uint8_t* data, std::size_t size, std::size_t pos)
{
    if (pos + kAuHeaderBytes + kMajorSyncBytes > size) {
        return std::nullopt;
    }
    return parseMajorSync(data + pos + kAuHeaderBytes, size - pos - kAuHeaderBytes);
}

} // namespace

StreamDetails describeMlp(const std::uint8_t* data, std::size_t size)
{
    std::optional<MajorSync> first;
    std::optional<MajorSync> current;
    int units = 0;
    std::int64_t unitBytesTotal = 0;
    std::int64_t samples = 0;
    bool ac3Core = false;
    std::size_t pos = 0;
    bool locked = false;
    while (pos + kAuHeaderBytes <= size) {
        if (!locked) {
            // Look for a major sync: its format_sync is 4 bytes into the unit.
            std::optional<MajorSync> major = majorSyncAt(data, size, pos);
            if (!major) {
                ++pos;
                continue;
            }
            locked = true;
            current = major;
        }
        if (std::size_t ac3 = checkedAc3FrameSize(data + pos, size - pos); ac3 != 0) {
            ac3Core = true;
            pos += ac3;
            continue;
        }
        const std::size_t bytes = unitBytes(data + pos);
        if (bytes < kAuHeaderBytes || bytes > size - pos) {
            if (bytes >= kAuHeaderBytes) {
                break; // the last unit runs past the kept bytes
            }
            locked = false;
            ++pos;
            continue;
        }
        std::optional<MajorSync> major = majorSyncAt(data, size, pos);
        if (major) {
            if (major->trueHd != current->trueHd || major->sampleRate != current->sampleRate) {
                // Another stream's headers: stay with the first one's.
                major = std::nullopt;
            } else {
                current = major;
            }
        }
        if (!major && !parityHolds(data + pos, bytes, current->substreams)) {
            locked = false;
            ++pos;
            continue;
        }
        if (!first) {
            first = current;
        }
        ++units;
        unitBytesTotal += static_cast<std::int64_t>(bytes);
        samples += current->samplesPerUnit;
        pos += bytes;
    }
    if (!first) {
        return notDecoded("no sync frame found in the first 64 KiB");
    }

    const MajorSync& major = *first;
    StreamDetails details;
    details.decoded = true;
    details.codec = major.trueHd ? DetailCodec::TrueHd : DetailCodec::Mlp;
    const char* name = major.trueHd ? "Dolby TrueHD" : "MLP";
    const std::int64_t average = samples > 0 ? unitBytesTotal * 8 * major.sampleRate / samples : 0;
    std::string text = std::string(name) + ", " + kiloHertz(major.sampleRate) + " kHz";
    if (major.bitDepth > 0) {
        text += ", " + std::to_string(major.bitDepth) + " bit";
    }
    const std::string layout = major.channels > 0 ? layoutName(major.channels, major.lfe) : "";
    if (major.channels > 0) {
        text += ", " + layout + " (" + std::to_string(major.channels) + " ch)";
    }
    text +=
        ", avg " + kilobits(average) + " kbit/s, peak " + kilobits(major.peakBitRate) + " kbit/s";
    if (ac3Core) {
        text += ", +AC-3 core";
    }
    details.text = text;

    addField(details, "codec", name);
    addField(details, "sample_rate", std::int64_t{major.sampleRate});
    if (major.channels > 0) {
        addField(details, "channels", std::int64_t{major.channels});
        addField(details, "layout", layout);
    }
    if (major.bitDepth > 0) {
        addField(details, "bit_depth", std::int64_t{major.bitDepth});
    }
    addField(details, "bit_rate", average);
    addField(details, "bit_rate_mode", "variable");
    addField(details, "peak_bit_rate", major.peakBitRate);
    addField(details, "frames", std::int64_t{units});
    addField(details, "ac3_core", ac3Core);
    return details;
}

} // namespace korvald::details
