/*
 * Converts LPCM packets to WAV samples as they arrive and writes them behind a header that close()
 * rewrites with the final sizes. The first packet() fixes the format, sets up the converter and
 * creates the file; payload() then appends what the converter yields and counts it in dataSize_.
 * state_ decides what a call does: payload is counted but dropped while Waiting, and ignored once
 * the stream is Refused, Stopped or Closed. The header's length depends on the format alone, so
 * the rewritten one covers the first exactly.
 */
#include "engine/outputs/wav_output.h"

#include <cstdio>
#include <utility>

#include "engine/outputs/clock_text.h"

namespace korvald {

namespace {

constexpr std::uint16_t kWaveFormatPcm = 1;
constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;
constexpr std::uint8_t kSubtypePcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Must match what wavHeader() emits: 12 bytes of RIFF and WAVE, 8 + 16 of "fmt " and 8 of "data"
// make 44; a 40-byte format body makes 68.
constexpr std::size_t kPcmHeaderSize = 44;
constexpr std::size_t kExtensibleHeaderSize = 68;

void putLe16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putLe32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    putLe16(out, value & 0xFFFF);
    putLe16(out, value >> 16);
}

// The array type admits four-character literals with their ending zero, which is not copied.
void putTag(std::vector<std::uint8_t>& out, const char (&tag)[5])
{
    out.insert(out.end(), tag, tag + 4);
}

int containerBytes(const LpcmFormat& format)
{
    return format.bitsPerSample() == 16 ? 2 : 3;
}

} // namespace

bool wavUsesExtensible(const LpcmFormat& format)
{
    return format.bitsPerSample() != 16 || format.channels > 2;
}

std::size_t wavHeaderSize(const LpcmFormat& format)
{
    return wavUsesExtensible(format) ? kExtensibleHeaderSize : kPcmHeaderSize;
}

std::vector<std::uint8_t> wavHeader(const LpcmFormat& format, std::uint64_t dataSize,
                                    std::uint64_t sizeLimit)
{
    const bool extensible = wavUsesExtensible(format);
    // For 3 bytes of 24-bit mono this is 68 - 8 + 3 + 1 = 64, while the data size stays 3: the pad
    // byte counts in the RIFF size alone.
    const std::uint64_t riffSize = wavHeaderSize(format) - 8 + dataSize + (dataSize & 1);
    const bool capped = wavSizesCapped(format, dataSize, sizeLimit);
    // Six channels of 20 or 24 bits take 6 * 3 = 18 bytes, which at 48000 Hz gives 864000 bytes
    // per second.
    const std::uint32_t blockAlign =
        static_cast<std::uint32_t>(format.channels * containerBytes(format));

    std::vector<std::uint8_t> out;
    out.reserve(kExtensibleHeaderSize);
    putTag(out, "RIFF");
    putLe32(out, capped ? kWavUnknownSize : static_cast<std::uint32_t>(riffSize));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    // 40 is the plain 16, plus 2 for cbSize, plus the 22 it announces: 2 of valid bits, 4 of mask
    // and 16 of subtype.
    putLe32(out, extensible ? 40 : 16);
    putLe16(out, extensible ? kWaveFormatExtensible : kWaveFormatPcm);
    putLe16(out, static_cast<std::uint32_t>(format.channels));
    putLe32(out, static_cast<std::uint32_t>(format.sampleRate()));
    putLe32(out, static_cast<std::uint32_t>(format.sampleRate()) * blockAlign);
    putLe16(out, blockAlign);
    putLe16(out, static_cast<std::uint32_t>(8 * containerBytes(format)));
    if (extensible) {
        putLe16(out, 22); // cbSize: the bytes of the extension that follow
        // The bits in use, 20 for instance, where the field before cbSize gave the container's 24.
        putLe16(out, static_cast<std::uint32_t>(format.bitsPerSample()));
        putLe32(out, lpcmChannelMask(format.channels));
        out.insert(out.end(), std::begin(kSubtypePcm), std::end(kSubtypePcm));
    }
    putTag(out, "data");
    putLe32(out, capped ? kWavUnknownSize : static_cast<std::uint32_t>(dataSize));
    return out;
}

bool wavSizesCapped(const LpcmFormat& format, std::uint64_t dataSize, std::uint64_t sizeLimit)
{
    // A size equal to the limit is still stated. With the 44-byte header and the default limit,
    // 4294967258 data bytes fit; one more also needs a pad byte and passes it.
    return wavHeaderSize(format) - 8 + dataSize + (dataSize & 1) > sizeLimit;
}

// The path is copied into the maker, which runs at the first convertible packet, long after this
// constructor.
WavOutput::WavOutput(std::string path, std::uint8_t substreamId, WavOutputOptions options)
    : WavOutput([path] { return OutputFile(path); }, path, substreamId, options)
{}

WavOutput::WavOutput(FileMaker makeFile, std::string path, std::uint8_t substreamId,
                     WavOutputOptions options)
    : makeFile_(std::move(makeFile)), path_(std::move(path)), substreamId_(substreamId),
      options_(options)
{}

WavOutput::~WavOutput()
{
    if (file_) {
        file_->closeQuietly();
    }
}

std::string WavOutput::streamName() const
{
    char name[16];
    std::snprintf(name, sizeof name, "LPCM 0x%02X", substreamId_);
    return name;
}

std::string WavOutput::positionText() const
{
    // Needs a decoded format, or the divisor could be 0. In 16-bit stereo at 48000 Hz, 288000
    // bytes are 72000 sample frames, or 1.5 seconds.
    const std::uint64_t frameSize =
        static_cast<std::uint64_t>(format_.channels) * containerBytes(format_);
    return clockText(dataSize_ / frameSize, static_cast<std::uint64_t>(format_.sampleRate()));
}

// Runs at a format change and again in close(); dropping the bytes after the note keeps them from
// being reported twice.
void WavOutput::notePendingDropped()
{
    if (converter_.pendingBytes() == 0) {
        return;
    }
    notes_.push_back(streamName() + ": " + std::to_string(converter_.pendingBytes()) +
                     " bytes of an unfinished sample group at " + positionText() + " dropped");
    converter_.dropPending();
}

WavOutput::State WavOutput::packet(const std::uint8_t header[kLpcmHeaderSize])
{
    const LpcmFormat format = decodeLpcmHeader(header).format;
    if (state_ == State::Waiting) {
        format_ = format;
        if (bytesBeforeHeader_ > 0) {
            notes_.push_back(streamName() + ": " + std::to_string(bytesBeforeHeader_) +
                             " bytes before the first LPCM header dropped");
        }
        if (!format.convertible()) {
            state_ = State::Refused;
            notes_.push_back(streamName() +
                             ": quantization code 3 is invalid; the stream is not converted "
                             "to WAV");
            return state_;
        }
        const std::string frequencyNote = lpcmFrequencyNote(format);
        if (!frequencyNote.empty()) {
            notes_.push_back(frequencyNote);
        }
        converter_ = LpcmSampleConverter(format, options_.layout);
        file_ = std::make_unique<OutputFile>(makeFile_());
        // Reserves the header's space. With the default limit and no data, the RIFF size is 36 or
        // 60 and the data size 0. state_ becomes Writing after this write, so an exception before
        // that leaves it Waiting.
        const std::vector<std::uint8_t> header0 = wavHeader(format, 0, options_.sizeLimit);
        file_->write(header0.data(), header0.size());
        state_ = State::Writing;
        return state_;
    }
    // format_ keeps the first format, since close() builds the final header from it.
    if (state_ == State::Writing && !(format == format_)) {
        notePendingDropped();
        notes_.push_back(streamName() + ": format changes at " + positionText() + " from " +
                         lpcmFormatText(format_) + " to " + lpcmFormatText(format) +
                         "; the WAV ends there");
        state_ = State::Stopped;
    }
    return state_;
}

void WavOutput::payload(const std::uint8_t* data, std::size_t size)
{
    if (state_ == State::Waiting) {
        bytesBeforeHeader_ += size;
        return;
    }
    if (state_ != State::Writing) {
        return;
    }
    // The result can be empty when the input completes no sample group; the converter keeps the
    // rest for the next call.
    samples_.clear();
    converter_.convert(data, size, samples_);
    if (!samples_.empty()) {
        file_->write(samples_.data(), samples_.size());
        dataSize_ += samples_.size();
    }
}

void WavOutput::flush()
{
    if (file_) {
        file_->flush();
    }
}

void WavOutput::close()
{
    if (state_ == State::Waiting) {
        notes_.push_back(streamName() + ": no LPCM packets; no WAV written");
    }
    // Reached without any convertible packet, or on a second close(), which finds the file already
    // gone.
    if (!file_) {
        if (state_ != State::Refused) {
            state_ = State::Closed;
        }
        return;
    }
    notePendingDropped();
    // The pad is left out of dataSize_, because wavHeader() adds it from the odd count.
    if (dataSize_ & 1) {
        const std::uint8_t pad = 0;
        file_->write(&pad, 1);
    }
    const std::vector<std::uint8_t> header = wavHeader(format_, dataSize_, options_.sizeLimit);
    file_->writeAt(0, header.data(), header.size());
    if (wavSizesCapped(format_, dataSize_, options_.sizeLimit)) {
        notes_.push_back("WAV larger than 4 GiB: sizes set to 0xFFFFFFFF");
    }
    file_->close();
    // Leaves the destructor nothing to close; if a write above throws, file_ is still set and the
    // destructor closes it.
    file_.reset();
    state_ = State::Closed;
}

std::vector<std::string> WavOutput::takeNotes()
{
    return std::exchange(notes_, {});
}

} // namespace korvald
