#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <vector>

// Builds MPEG-2 program-stream bytes field by field, so that a test shows the bytes it is about.

namespace korvald::test {

struct Bytes : std::vector<std::uint8_t> {
    using std::vector<std::uint8_t>::vector;
    Bytes& operator+=(const Bytes& more)
    {
        insert(end(), more.begin(), more.end());
        return *this;
    }
};
Bytes operator+(Bytes left, const Bytes& right);

// Hex dump, at most the first 64 bytes.
void PrintTo(const Bytes& bytes, std::ostream* os);

// n bytes counting up from `first` (wrapping): payload that shows where each byte landed.
Bytes counting(std::size_t n, std::uint8_t first = 0);
Bytes filled(std::size_t n, std::uint8_t value);

// Stream ids of a PES start code (the fourth byte).
constexpr std::uint8_t kMpeg2Id = 0xE0;
constexpr std::uint8_t kH264Id = 0xE2;
constexpr std::uint8_t kVc1Id = 0xFD;
constexpr std::uint8_t kMpegAudioId = 0xC0;
constexpr std::uint8_t kPrivate1Id = 0xBD;
constexpr std::uint8_t kPsmId = 0xBC;
constexpr std::uint8_t kPaddingId = 0xBE;
constexpr std::uint8_t kPrivate2Id = 0xBF;

// VC-1 elementary streams on HD DVD carry stream_id_extension 0x55 (or 0x56).
constexpr std::uint8_t kVc1Extension = 0x55;

// One PES header. Without overrides PES_packet_length and PES_header_data_length come out
// right for whatever body follows.
class Pes {
public:
    explicit Pes(std::uint8_t streamId) : streamId_(streamId) {}

    Pes& pts(std::uint64_t value);
    Pes& ptsDts(std::uint64_t pts, std::uint64_t dts);
    // P-STD_buffer_flag with scale and size.
    Pes& pstd(bool scale, std::uint16_t size);
    // PES_extension_flag_2 with a one-byte extension field holding stream_id_extension.
    Pes& streamIdExtension(std::uint8_t extension);
    // Sets the PES_extension_flag with this raw flags byte and no fields of its own.
    Pes& extensionFlags(std::uint8_t flags);
    Pes& stuffing(std::size_t count);
    Pes& packetLength(std::uint16_t length);
    Pes& headerDataLength(std::uint8_t length);
    // PES_scrambling_control (0..3) in bits 5-4 of the first fixed header byte.
    Pes& scrambling(std::uint8_t control);

    // Start code up to the end of the header data.
    std::size_t headerSize() const;
    // The header for a packet whose body after the header data has `bodySize` bytes.
    Bytes header(std::size_t bodySize) const;

private:
    Bytes headerData() const;

    std::uint8_t streamId_;
    std::optional<std::uint64_t> pts_;
    std::optional<std::uint64_t> dts_;
    std::optional<std::uint8_t> extFlags_;
    bool hasPstd_ = false;
    bool hasExtension2_ = false;
    bool pstdScale_ = false;
    std::uint16_t pstdSize_ = 0;
    std::uint8_t streamIdExtension_ = 0;
    std::size_t stuffing_ = 0;
    std::optional<std::uint16_t> packetLength_;
    std::optional<std::uint8_t> headerDataLength_;
    std::uint8_t scrambling_ = 0;
};

// The header at the start of a private stream 1 payload: id, number of frames, first access
// unit pointer, and for LPCM three and for MLP one more byte.
struct Substream {
    Bytes bytes;
};
Substream dd(int number);     // 0x80 + number
Substream dtsHd(int number);  // 0x88 + number
Substream ddPlus(int number); // 0xC0 + number (0..15)
Substream
lpcm(int number); // 0xA0 + number, then emphasis/frame, quantisation/rate/channels, dynamic range
Substream mlp(int number);            // 0xB0 + number, then one more byte
Substream substream(std::uint8_t id); // any id, four header bytes
Substream subpicture(int number);     // 0x20 + number (0..31), the id byte alone

class StreamBuilder {
public:
    // MPEG-2 pack header (14 bytes): SCR, mux rate, no pack stuffing.
    StreamBuilder& pack(std::uint64_t scr = 0);
    // System header naming the video, private stream 1 and private stream 2.
    StreamBuilder& systemHeader();
    StreamBuilder& pes(const Pes& header, const Bytes& payload);
    // A private stream 1 packet: PES header, substream header, payload.
    StreamBuilder& audio(const Pes& header, const Substream& sub, const Bytes& payload);
    // A padding stream packet (0x000001BE) with `bodySize` bytes of 0xFF, or of `body`.
    StreamBuilder& padding(std::size_t bodySize);
    StreamBuilder& padding(const Bytes& body);
    // A headerless packet of any id with exactly this body.
    StreamBuilder& headerless(std::uint8_t streamId, const Bytes& body);
    // A 2048-byte navigation pack: pack header, system header and two private stream 2
    // packets (PCI, DSI).
    StreamBuilder& navPack();
    StreamBuilder& raw(const Bytes& bytes);
    // Padding packets (and 0xFF bytes for a gap below a packet's size) up to `offset`.
    StreamBuilder& padTo(std::size_t offset);

    std::size_t size() const { return bytes_.size(); }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

} // namespace korvald::test
