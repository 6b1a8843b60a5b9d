#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/details/stream_details.h"

namespace korvald {

// An LPCM packet's payload starts, after the 4-byte substream header, with three more header
// bytes:
//   L0  7 emphasis, 6 mute, 5 reserved, 4-0 frame number
//   L1  7-6 quantization (0 16 bit, 1 20 bit, 2 24 bit, 3 invalid), 5-4 sampling frequency
//       (0 48 kHz, 1 96 kHz, 2 44.1 kHz, 3 32 kHz), 3 reserved, 2-0 channels - 1
//   L2  dynamic range control, 0x80 = off
constexpr std::size_t kLpcmHeaderSize = 3;
// Private stream 1 substream ids of LPCM audio.
constexpr std::int32_t kLpcmSubstreamFirst = 0xA0;
constexpr std::int32_t kLpcmSubstreamLast = 0xA7;
constexpr int kLpcmInvalidQuantization = 3;

// The samples' format, from L1. Two packets with equal formats carry the same kind of samples;
// the reserved bit does not count.
struct LpcmFormat {
    int quantization = 0;
    int frequencyCode = 0;
    int channels = 1;

    // 16, 20 or 24; 0 for the invalid quantization code.
    int bitsPerSample() const;
    int sampleRate() const;
    bool convertible() const { return quantization != kLpcmInvalidQuantization; }
    bool operator==(const LpcmFormat&) const = default;
};

struct LpcmHeader {
    bool emphasis = false;
    bool mute = false;
    int frameNumber = 0;
    LpcmFormat format;
    std::uint8_t dynamicRange = 0x80;
};

LpcmHeader decodeLpcmHeader(const std::uint8_t header[kLpcmHeaderSize]);

// How many sample frames (one sample per channel) `payloadBytes` of this format hold: 16, 20 or
// 24 bits per sample, whole frames only; 0 for the invalid quantization code.
std::int64_t lpcmSampleFrames(const LpcmFormat& format, std::int64_t payloadBytes);

// The WAV channel mask for a channel count (the default speaker order for that count); 0 for a
// count outside 1..8.
std::uint32_t lpcmChannelMask(int channels);

// "48 kHz, 24 bit, 5.1 (6 ch)"; the invalid quantization shows as "quantization code 3" in
// place of the bits.
std::string lpcmFormatText(const LpcmFormat& format);

// "LPCM frequency code 2 read as 44100 Hz (unverified for HD DVD)" for the codes the DVD table
// alone gives (2 and 3); empty for 48 and 96 kHz.
std::string lpcmFrequencyNote(const LpcmFormat& format);

// "LPCM, 48 kHz, 24 bit, 5.1 (6 ch), 6912 kbit/s", with the fields codec ("LPCM"), sample_rate,
// bit_depth, channels, layout, bit_rate (bit/s) and bit_rate_mode ("constant"). The invalid
// quantization leaves out the bits and the rate and warns that no WAV can be written.
StreamDetails describeLpcm(const LpcmFormat& format);
// The same from the three header bytes; fewer than three bytes decode nothing ("no LPCM header"
// for none, "LPCM header incomplete (2 of 3 bytes)").
StreamDetails describeLpcm(const std::uint8_t* header, std::size_t size);

// How 20- and 24-bit samples lie in the payload (16-bit samples are big-endian either way).
enum class LpcmSampleLayout {
    // Groups of four samples (two for mono): their high 16 bits as big-endian words, then the
    // low bits - one byte each for 24 bit, one nibble each (first sample high) for 20 bit.
    Grouped,
    // Every sample in three big-endian bytes.
    PlainBigEndian,
};

// Turns LPCM payload into WAV samples: little-endian, 16 bit in 2 bytes, 20 and 24 bit in 3
// bytes (a 20-bit sample as sample << 4). It works in whole blocks (the smallest run that holds
// whole sample frames and whole groups); the bytes of an unfinished block wait for the next call,
// so a packet may end anywhere. A format with the invalid quantization converts nothing.
class LpcmSampleConverter {
public:
    static constexpr std::size_t kMaxInputBlock = 96;

    explicit LpcmSampleConverter(const LpcmFormat& format,
                                 LpcmSampleLayout layout = LpcmSampleLayout::Grouped);

    std::size_t inputBlockSize() const { return inputBlock_; }
    std::size_t outputBlockSize() const { return outputBlock_; }
    int framesPerBlock() const { return framesPerBlock_; }
    // Bytes held back from the last call, waiting for the rest of their block.
    std::size_t pendingBytes() const { return pendingSize_; }
    void dropPending() { pendingSize_ = 0; }

    // Appends the samples of every block that `data` completes to `out`.
    void convert(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

private:
    void convertBlocks(const std::uint8_t* in, std::size_t blocks, std::uint8_t* out) const;

    LpcmSampleLayout layout_;
    int bits_ = 0;
    int channels_ = 0;
    int groupsPerBlock_ = 0;
    int samplesPerGroup_ = 0;
    int framesPerBlock_ = 0;
    std::size_t inputBlock_ = 0;
    std::size_t outputBlock_ = 0;
    std::array<std::uint8_t, kMaxInputBlock> pending_{};
    std::size_t pendingSize_ = 0;
};

} // namespace korvald
