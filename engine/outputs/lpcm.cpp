/*
 * Reads the three-byte LPCM header, describes the format as text and fields, and rewrites the
 * payload as little-endian WAV samples. The header's codes are kept as they are in LpcmFormat, and
 * rates, bit depths and descriptions are worked out from them when asked for. The converter takes
 * its block sizes from the format once, in the constructor. After that convert() cuts the incoming
 * bytes into such blocks, keeps an unfinished one in pending_ and leaves the reordering of bytes
 * to convertBlocks(). The invalid quantization code yields a bit depth of 0, which every
 * calculation here has to allow for.
 */
#include "engine/outputs/lpcm.h"

#include <algorithm>
#include <cstdio>

namespace korvald {

namespace {

constexpr int kSampleRates[4] = {48000, 96000, 44100, 32000};

// WAV speaker bits for 1..8 channels: FC; FL FR; FL FR FC; FL FR BL BR; FL FR FC BL BR;
// FL FR FC LFE BL BR; the same plus BC; FL FR FC LFE BL BR SL SR.
constexpr std::uint32_t kChannelMasks[9] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
constexpr std::uint32_t kLowFrequencyBit = 0x8;

// "5.1": main channels, then the low-frequency one if the mask has it.
std::string layoutName(int channels)
{
    // The mask decides, not the count alone: 6 channels have 0x3F, which contains 0x8, and give
    // "5.1", while 4 channels have 0x33, which does not, and give "4.0".
    const int lfe = (lpcmChannelMask(channels) & kLowFrequencyBit) != 0 ? 1 : 0;
    return std::to_string(channels - lfe) + "." + std::to_string(lfe);
}

std::string layoutText(int channels)
{
    return layoutName(channels) + " (" + std::to_string(channels) + " ch)";
}

std::string kilohertzText(int rate)
{
    char text[16];
    if (rate % 1000 == 0) {
        std::snprintf(text, sizeof text, "%d kHz", rate / 1000);
    } else {
        // One decimal, cut off and not rounded: 44100 gives 44 and 100 / 100 = 1, so "44.1 kHz".
        std::snprintf(text, sizeof text, "%d.%d kHz", rate / 1000, rate % 1000 / 100);
    }
    return text;
}

} // namespace

int LpcmFormat::bitsPerSample() const
{
    // Codes 0, 1 and 2 give 16, 20 and 24. Code 3 would come out as 28, so it is caught first.
    return convertible() ? 16 + 4 * quantization : 0;
}

int LpcmFormat::sampleRate() const
{
    // The mask keeps the index inside the four entries even if frequencyCode was set by hand to
    // something larger.
    return kSampleRates[frequencyCode & 3];
}

LpcmHeader decodeLpcmHeader(const std::uint8_t header[kLpcmHeaderSize])
{
    LpcmHeader decoded;
    decoded.emphasis = (header[0] & 0x80) != 0;
    decoded.mute = (header[0] & 0x40) != 0;
    decoded.frameNumber = header[0] & 0x1F;
    decoded.format.quantization = header[1] >> 6;
    decoded.format.frequencyCode = (header[1] >> 4) & 3;
    decoded.format.channels = 1 + (header[1] & 7);
    decoded.dynamicRange = header[2];
    return decoded;
}

std::int64_t lpcmSampleFrames(const LpcmFormat& format, std::int64_t payloadBytes)
{
    // For 6 channels of 24 bit a frame is 144 bits, so 2016 bytes hold 16128 / 144 = 112 frames.
    // An invalid quantization makes frameBits 0, and the test below keeps that from becoming a
    // division by zero.
    const std::int64_t frameBits = std::int64_t{format.bitsPerSample()} * format.channels;
    return frameBits > 0 ? payloadBytes * 8 / frameBits : 0;
}

std::uint32_t lpcmChannelMask(int channels)
{
    return channels >= 1 && channels <= 8 ? kChannelMasks[channels] : 0;
}

std::string lpcmFormatText(const LpcmFormat& format)
{
    const std::string bits = format.convertible()
                                 ? std::to_string(format.bitsPerSample()) + " bit"
                                 : "quantization code " + std::to_string(format.quantization);
    return kilohertzText(format.sampleRate()) + ", " + bits + ", " + layoutText(format.channels);
}

std::string lpcmFrequencyNote(const LpcmFormat& format)
{
    if (format.frequencyCode < 2) {
        return {};
    }
    return "LPCM frequency code " + std::to_string(format.frequencyCode) + " read as " +
           std::to_string(format.sampleRate()) + " Hz (unverified for HD DVD)";
}

StreamDetails describeLpcm(const LpcmFormat& format)
{
    StreamDetails details;
    details.decoded = true;
    details.codec = DetailCodec::Lpcm;
    const int rate = format.sampleRate();
    details.fields.push_back({"codec", std::string("LPCM")});
    details.fields.push_back({"sample_rate", std::int64_t{rate}});
    details.text = "LPCM, " + kilohertzText(rate);
    if (format.convertible()) {
        details.fields.push_back({"bit_depth", std::int64_t{format.bitsPerSample()}});
        details.text += ", " + std::to_string(format.bitsPerSample()) + " bit";
    }
    details.fields.push_back({"channels", std::int64_t{format.channels}});
    details.fields.push_back({"layout", layoutName(format.channels)});
    details.text += ", " + layoutText(format.channels);
    if (format.convertible()) {
        const std::int64_t bitRate = std::int64_t{rate} * format.bitsPerSample() * format.channels;
        details.fields.push_back({"bit_rate", bitRate});
        details.text += ", " + std::to_string(bitRate / 1000) + " kbit/s";
    } else {
        details.warnings.push_back("LPCM quantization code 3 is invalid: the stream cannot be "
                                   "written as WAV");
    }
    details.fields.push_back({"bit_rate_mode", std::string("constant")});
    const std::string note = lpcmFrequencyNote(format);
    if (!note.empty()) {
        details.warnings.push_back(note);
    }
    return details;
}

StreamDetails describeLpcm(const std::uint8_t* header, std::size_t size)
{
    if (header == nullptr || size < kLpcmHeaderSize) {
        StreamDetails details;
        details.codec = DetailCodec::Lpcm;
        details.text = header == nullptr || size == 0
                           ? std::string("no LPCM header")
                           : "LPCM header incomplete (" + std::to_string(size) + " of 3 bytes)";
        return details;
    }
    return describeLpcm(decodeLpcmHeader(header).format);
}

LpcmSampleConverter::LpcmSampleConverter(const LpcmFormat& format, LpcmSampleLayout layout)
    : layout_(layout), bits_(format.bitsPerSample()), channels_(format.channels)
{
    // The block sizes stay 0, which convert() takes as the sign to ignore its input.
    if (!format.convertible()) {
        return;
    }
    // Here each sample has its bytes side by side, so one sample frame is a whole block and the
    // output is as long as the input.
    if (bits_ == 16 || layout_ == LpcmSampleLayout::PlainBigEndian) {
        groupsPerBlock_ = 1;
        samplesPerGroup_ = channels_;
        framesPerBlock_ = 1;
        inputBlock_ = static_cast<std::size_t>(channels_) * (bits_ == 16 ? 2 : 3);
        outputBlock_ = inputBlock_;
        return;
    }
    // A group holds four samples (two for mono). A block is the smallest run of groups that
    // ends on a sample frame: one group for 2 and 4 channels, two for mono and for 8, and as
    // many groups as channels (four frames) for 3, 5, 6 and 7.
    samplesPerGroup_ = channels_ == 1 ? 2 : 4;
    // With 6 channels, six groups of four make 24 samples, or 4 frames. The largest input block, 7
    // channels of 24 bit, is 7 * (8 + 4) = 84 bytes, which fits kMaxInputBlock; pending_ relies on
    // that.
    if (channels_ == 2 || channels_ == 4) {
        groupsPerBlock_ = 1;
    } else if (channels_ == 1 || channels_ == 8) {
        groupsPerBlock_ = 2;
    } else {
        groupsPerBlock_ = channels_;
    }
    const int samples = groupsPerBlock_ * samplesPerGroup_;
    framesPerBlock_ = samples / channels_;
    // The low parts take one byte per sample for 24 bit and half a byte for 20 bit. A group of
    // four is thus 12 or 10 bytes long, but gives 12 bytes of output either way.
    const int lowBytes = bits_ == 24 ? samplesPerGroup_ : samplesPerGroup_ / 2;
    inputBlock_ = static_cast<std::size_t>(groupsPerBlock_) * (2 * samplesPerGroup_ + lowBytes);
    outputBlock_ = static_cast<std::size_t>(samples) * 3;
}

void LpcmSampleConverter::convert(const std::uint8_t* data, std::size_t size,
                                  std::vector<std::uint8_t>& out)
{
    if (inputBlock_ == 0) {
        return;
    }
    // The block left from the last call is finished first, or the samples would come out in the
    // wrong order. With 10 of 60 bytes pending and 100 arriving, 50 complete that block and the
    // other 50 wait in turn.
    if (pendingSize_ > 0) {
        const std::size_t take = std::min(size, inputBlock_ - pendingSize_);
        std::copy(data, data + take, pending_.begin() + static_cast<std::ptrdiff_t>(pendingSize_));
        pendingSize_ += take;
        data += take;
        size -= take;
        if (pendingSize_ < inputBlock_) {
            return;
        }
        // An offset is kept, not a pointer, because resize() may move the buffer.
        const std::size_t at = out.size();
        out.resize(at + outputBlock_);
        convertBlocks(pending_.data(), 1, out.data() + at);
        pendingSize_ = 0;
    }
    const std::size_t blocks = size / inputBlock_;
    if (blocks > 0) {
        const std::size_t at = out.size();
        out.resize(at + blocks * outputBlock_);
        convertBlocks(data, blocks, out.data() + at);
    }
    const std::size_t rest = size - blocks * inputBlock_;
    // Whatever was pending has been written out by now, and the rest is shorter than one block, so
    // it can go to the front of pending_.
    std::copy(data + blocks * inputBlock_, data + size, pending_.begin());
    pendingSize_ = rest;
}

void LpcmSampleConverter::convertBlocks(const std::uint8_t* in, std::size_t blocks,
                                        std::uint8_t* out) const
{
    if (bits_ == 16) {
        // The bytes are swapped from one buffer to another; with the same buffer for both, the
        // first write would destroy a byte still to be read.
        for (std::size_t i = 0, n = blocks * inputBlock_; i < n; i += 2) {
            out[i] = in[i + 1];
            out[i + 1] = in[i];
        }
        return;
    }
    if (layout_ == LpcmSampleLayout::PlainBigEndian) {
        for (std::size_t i = 0, n = blocks * inputBlock_; i < n; i += 3) {
            out[i] = in[i + 2];
            out[i + 1] = in[i + 1];
            out[i + 2] = in[i];
        }
        return;
    }
    const int perGroup = samplesPerGroup_;
    const std::size_t groups = blocks * static_cast<std::size_t>(groupsPerBlock_);
    for (std::size_t g = 0; g < groups; ++g) {
        // The group's high words come first, two bytes per sample, and the low parts start right
        // behind them.
        const std::uint8_t* low = in + 2 * perGroup;
        for (int s = 0; s < perGroup; ++s) {
            if (bits_ == 24) {
                out[0] = low[s];
            } else {
                const std::uint8_t pair = low[s / 2];
                // A low byte of 0xAB serves two samples: the first gets 0xA0, and the second 0xB0
                // once the cast has dropped the upper bits. With the high word 0x1234 the first
                // sample is written as A0 34 12.
                out[0] = static_cast<std::uint8_t>(s % 2 == 0 ? pair & 0xF0 : pair << 4);
            }
            out[1] = in[2 * s + 1];
            out[2] = in[2 * s];
            out += 3;
        }
        in = low + (bits_ == 24 ? perGroup : perGroup / 2);
    }
}

} // namespace korvald
