#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/files.h"

namespace korvald {

// What a packet's headers said, as the outputs that need more than the payload take it: the
// PTS (subpicture units) and the three LPCM header bytes (WAV).
struct PacketStart {
    std::optional<std::uint64_t> pts;
    std::int32_t substreamId = -1; // private stream 1 substream id; -1 for other packets
    std::array<std::uint8_t, 3> lpcmHeader{};
    bool scrambled = false; // PES_scrambling_control is not 00: the payload is no clear data
};

// One stream written to one file. A pass hands over, in stream order, each packet's start and
// then that packet's payload runs; a continuation onto the next EVO goes on with the same
// object. close() ends the stream and the file and may throw the file's Error; the destructor
// closes quietly, keeping what the disk took.
class StreamOutput {
public:
    virtual ~StreamOutput() = default;

    virtual void packet(const PacketStart& /*start*/) {}
    virtual void payload(const std::uint8_t* data, std::size_t count) = 0;
    // Writes what is buffered, at the end of a pass.
    virtual void flush() {}
    virtual void close() = 0;
    // Lines for the log that arose since the last call (format changes, dropped units ...).
    virtual std::vector<std::string> takeNotes() { return {}; }
};

// The payload as it comes: a raw elementary stream.
class RawOutput : public StreamOutput {
public:
    explicit RawOutput(OutputFile file) : file_(std::move(file)) {}

    void payload(const std::uint8_t* data, std::size_t count) override { file_.write(data, count); }
    void flush() override { file_.flush(); }
    void close() override { file_.close(); }

    const std::string& path() const { return file_.path(); }

private:
    OutputFile file_;
};

} // namespace korvald
