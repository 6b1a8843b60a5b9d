#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/files.h"
#include "engine/outputs/lpcm.h"
#include "engine/outputs/stream_output.h"

namespace korvald {

// The largest RIFF size field (file size - 8) a WAV can state. A larger file gets 0xFFFFFFFF in
// both size fields, which readers take as "up to the end of the file".
constexpr std::uint64_t kWavSizeLimit = 0xFFFFFFFF;
constexpr std::uint32_t kWavUnknownSize = 0xFFFFFFFF;

// 16-bit mono and stereo get the plain 44-byte PCM header; everything else the 68-byte
// WAVE_FORMAT_EXTENSIBLE one (24-bit container for 20 and 24 bit, the channel mask by count).
bool wavUsesExtensible(const LpcmFormat& format);
std::size_t wavHeaderSize(const LpcmFormat& format);

// The header for `dataSize` bytes of samples. An odd data chunk is followed by a pad byte, which
// the RIFF size counts. When the RIFF size would pass `sizeLimit`, both sizes are 0xFFFFFFFF.
std::vector<std::uint8_t> wavHeader(const LpcmFormat& format, std::uint64_t dataSize,
                                    std::uint64_t sizeLimit = kWavSizeLimit);
bool wavSizesCapped(const LpcmFormat& format, std::uint64_t dataSize,
                    std::uint64_t sizeLimit = kWavSizeLimit);

struct WavOutputOptions {
    LpcmSampleLayout layout = LpcmSampleLayout::Grouped;
    std::uint64_t sizeLimit = kWavSizeLimit;
};

// Writes one LPCM stream as a WAV file. The caller hands over, in stream order, each packet's
// three LPCM header bytes (packet()) and then that packet's payload runs (payload()), and calls
// close() at the end of the job - also after a cancel. A continuation onto the next EVO just
// goes on calling packet() and payload() on the same object: one header covers all parts, and a
// sample group cut at the end of one part is completed by the next.
//
// The file is created at the first packet, with zero sizes that close() patches. The format of
// that packet holds for the whole file:
//  - quantization code 3 at the first packet refuses the stream: no file is created, and the
//    caller writes the stream raw instead (state() is Refused);
//  - another format later ends the WAV at that packet (state() is Stopped); the file stays
//    valid and everything after is ignored.
// Notes for the log collect as they arise; takeNotes() hands over those not yet taken. A refused
// stream stays Refused after close(); any other ends Closed.
class WavOutput : public StreamOutput {
public:
    enum class State {
        Waiting, // no packet yet
        Writing,
        Stopped, // the format changed; the file ends where it changed
        Refused, // the first packet's format cannot be converted; no file
        Closed,
    };

    // Makes the file when the first convertible packet arrives.
    using FileMaker = std::function<OutputFile()>;

    // The file is `path`, created (or replaced) at the first packet.
    WavOutput(std::string path, std::uint8_t substreamId, WavOutputOptions options = {});
    WavOutput(FileMaker makeFile, std::string path, std::uint8_t substreamId,
              WavOutputOptions options = {});
    // Closes without patching the header sizes (they stay 0 after an error ended the job).
    ~WavOutput() override;
    WavOutput(const WavOutput&) = delete;
    WavOutput& operator=(const WavOutput&) = delete;

    State packet(const std::uint8_t header[kLpcmHeaderSize]);
    void packet(const PacketStart& start) override { packet(start.lpcmHeader.data()); }
    void payload(const std::uint8_t* data, std::size_t size) override;
    void flush() override;
    // Patches the sizes and closes the file. Throws the file's Error if the disk refuses.
    void close() override;

    std::vector<std::string> takeNotes() override;

    State state() const { return state_; }
    const std::string& path() const { return path_; }
    // The format of the first packet, which the file keeps.
    const LpcmFormat& format() const { return format_; }
    std::uint64_t dataSize() const { return dataSize_; }

private:
    std::string streamName() const;
    std::string positionText() const;
    void notePendingDropped();

    FileMaker makeFile_;
    std::string path_;
    std::uint8_t substreamId_;
    WavOutputOptions options_;
    State state_ = State::Waiting;
    LpcmFormat format_;
    LpcmSampleConverter converter_{LpcmFormat{}};
    std::unique_ptr<OutputFile> file_;
    std::vector<std::uint8_t> samples_;
    std::uint64_t dataSize_ = 0;
    std::uint64_t bytesBeforeHeader_ = 0;
    std::vector<std::string> notes_;
};

} // namespace korvald
