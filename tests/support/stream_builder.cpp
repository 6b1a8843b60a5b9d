/*
 * Builds MPEG program streams byte by byte in memory, as input for tests. A Pes collects header
 * settings through chained setters and turns them into bytes when header() is called with the
 * payload size. StreamBuilder appends packs, system headers and packets to one growing buffer, so
 * the order of calls is the order in the stream. Length fields are computed from the content
 * unless a Pes setter overrides them, which lets a test write a header that disagrees with its
 * data.
 */
#include "tests/support/stream_builder.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace korvald::test {

namespace {

constexpr std::uint8_t kMarkerAndOriginal = 0x81; // '10', not scrambled, original
constexpr std::uint8_t kPtsFlag = 0x80;
constexpr std::uint8_t kPtsDtsFlags = 0xC0;
constexpr std::uint8_t kExtensionFlag = 0x01;
constexpr std::uint8_t kExtReservedBits = 0x0E;
constexpr std::uint8_t kPstdFlag = 0x10;
constexpr std::uint8_t kExtension2Flag = 0x01;
constexpr std::size_t kPackSize = 2048;

void startCode(Bytes& out, std::uint8_t id)
{
    out.insert(out.end(), {0x00, 0x00, 0x01, id});
}

// Throws instead of cutting the value to its low 16 bits, which would write a length that does not
// match the packet.
void be16(Bytes& out, std::size_t value)
{
    if (value > 0xFFFF)
        throw std::length_error("packet too long for a 16-bit length");
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// '0010' (PTS alone), '0011' (PTS before DTS) or '0001' (DTS), then the 33 bits with markers.
void timestamp(Bytes& out, std::uint8_t prefix, std::uint64_t v)
{
    // The 33 bits are split into 3, 15 and 15, each group followed by a marker bit of 1. With
    // prefix 2, the value 90000 becomes 21 00 05 BF 21. Bits above the 33rd are dropped.
    out.push_back(static_cast<std::uint8_t>((prefix << 4) | ((v >> 29) & 0x0E) | 0x01));
    out.push_back(static_cast<std::uint8_t>(v >> 22));
    out.push_back(static_cast<std::uint8_t>(((v >> 14) & 0xFE) | 0x01));
    out.push_back(static_cast<std::uint8_t>(v >> 7));
    out.push_back(static_cast<std::uint8_t>(((v << 1) & 0xFE) | 0x01));
}

Substream sub(std::uint8_t id, std::size_t extra)
{
    // id, number of frames, first access unit pointer (hi, lo)
    Substream s{Bytes{id, 0x01, 0x00, 0x01}};
    // The two known sizes select the extra header bytes; another value, such as 0, leaves the
    // four-byte header.
    if (extra == 3)
        s.bytes += Bytes{0x00, 0x01, 0x80}; // frame number, 16 bit / 48 kHz / stereo, dynamic range
    else if (extra == 1)
        s.bytes += Bytes{0x00};
    return s;
}

} // namespace

Bytes operator+(Bytes left, const Bytes& right)
{
    left += right;
    return left;
}

void PrintTo(const Bytes& bytes, std::ostream* os)
{
    *os << bytes.size() << " bytes {";
    // Capped so that a failed comparison of whole packs stays readable; the total size is printed
    // in front either way.
    const std::size_t shown = std::min<std::size_t>(bytes.size(), 64);
    for (std::size_t i = 0; i < shown; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        *os << (i == 0 ? "" : " ") << hex;
    }
    if (shown < bytes.size())
        *os << " ...";
    *os << "}";
}

// Values wrap after FF: four bytes from FE are FE FF 00 01.
Bytes counting(std::size_t n, std::uint8_t first)
{
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(first + i);
    return out;
}

Bytes filled(std::size_t n, std::uint8_t value)
{
    return Bytes(n, value);
}

Pes& Pes::pts(std::uint64_t value)
{
    pts_ = value;
    // Clears a DTS left by an earlier ptsDts(), so the last of the two calls decides which
    // timestamps are written.
    dts_.reset();
    return *this;
}

Pes& Pes::ptsDts(std::uint64_t pts, std::uint64_t dts)
{
    pts_ = pts;
    dts_ = dts;
    return *this;
}

Pes& Pes::pstd(bool scale, std::uint16_t size)
{
    // Starts from the reserved bits if no flags are set yet and otherwise keeps the existing ones:
    // pstd() gives 1E, and streamIdExtension() after it gives 1F.
    extFlags_ = extFlags_.value_or(kExtReservedBits) | kPstdFlag;
    hasPstd_ = true;
    pstdScale_ = scale;
    pstdSize_ = size;
    return *this;
}

Pes& Pes::streamIdExtension(std::uint8_t extension)
{
    extFlags_ = extFlags_.value_or(kExtReservedBits) | kExtension2Flag;
    hasExtension2_ = true;
    streamIdExtension_ = extension;
    return *this;
}

Pes& Pes::extensionFlags(std::uint8_t flags)
{
    // Replaces the whole flag byte but not the stored fields, so flags and fields can disagree.
    // Call it after pstd() and streamIdExtension(), as either one would add its own bit again.
    extFlags_ = flags;
    return *this;
}

Pes& Pes::stuffing(std::size_t count)
{
    stuffing_ = count;
    return *this;
}

Pes& Pes::packetLength(std::uint16_t length)
{
    // Changes just the length written in the header; the payload itself keeps its size.
    packetLength_ = length;
    return *this;
}

Pes& Pes::headerDataLength(std::uint8_t length)
{
    headerDataLength_ = length;
    return *this;
}

Pes& Pes::scrambling(std::uint8_t control)
{
    // Two bits are kept because header() shifts them by 4, right below the '10' marker; a third
    // bit would change that marker.
    scrambling_ = control & 0x03;
    return *this;
}

Bytes Pes::headerData() const
{
    Bytes out;
    // The order of the fields here is fixed by the PES format: timestamps, extension flags, P-STD
    // buffer, second extension, then stuffing. A reader finds each field by skipping those before
    // it.
    if (pts_ && dts_) {
        timestamp(out, 0x3, *pts_);
        timestamp(out, 0x1, *dts_);
    } else if (pts_) {
        timestamp(out, 0x2, *pts_);
    }
    if (extFlags_) {
        out.push_back(*extFlags_);
        if (hasPstd_) {
            // P-STD buffer: '01', scale, 13-bit size
            out.push_back(static_cast<std::uint8_t>(0x40 | (pstdScale_ ? 0x20 : 0) |
                                                    ((pstdSize_ >> 8) & 0x1F)));
            out.push_back(static_cast<std::uint8_t>(pstdSize_));
        }
        if (hasExtension2_) {
            out.push_back(0x81); // marker, PES_extension_field_length 1
            out.push_back(streamIdExtension_);
        }
    }
    out.insert(out.end(), stuffing_, 0xFF);
    return out;
}

std::size_t Pes::headerSize() const
{
    // The fixed part is a 4-byte start code, 2 bytes of length, 2 of flags and 1 of header data
    // length. With a PTS alone the header takes 9 + 5 = 14 bytes. An overridden header data length
    // does not change this result.
    return 9 + headerData().size();
}

Bytes Pes::header(std::size_t bodySize) const
{
    const Bytes data = headerData();
    Bytes out;
    startCode(out, streamId_);
    // The packet length counts what follows its own field, hence the 3 for the two flag bytes and
    // the header data length. A PTS and 100 bytes of payload give 3 + 5 + 100 = 108.
    be16(out, packetLength_ ? *packetLength_ : 3 + data.size() + bodySize);
    out.push_back(static_cast<std::uint8_t>(kMarkerAndOriginal | (scrambling_ << 4)));
    std::uint8_t flags = 0;
    if (pts_)
        flags |= dts_ ? kPtsDtsFlags : kPtsFlag;
    if (extFlags_)
        flags |= kExtensionFlag;
    out.push_back(flags);
    out.push_back(headerDataLength_ ? *headerDataLength_ : static_cast<std::uint8_t>(data.size()));
    out += data;
    return out;
}

// Numbers count from 0 and are added to a base id, without a range check: dd(8) would yield 88,
// the same id as dtsHd(0).
Substream dd(int number)
{
    return sub(static_cast<std::uint8_t>(0x80 + number), 0);
}
Substream dtsHd(int number)
{
    return sub(static_cast<std::uint8_t>(0x88 + number), 0);
}
Substream ddPlus(int number)
{
    return sub(static_cast<std::uint8_t>(0xC0 + number), 0);
}
Substream lpcm(int number)
{
    return sub(static_cast<std::uint8_t>(0xA0 + number), 3);
}
Substream mlp(int number)
{
    return sub(static_cast<std::uint8_t>(0xB0 + number), 1);
}
Substream substream(std::uint8_t id)
{
    return sub(id, 0);
}
Substream subpicture(int number)
{
    // A subpicture has the id byte alone in front of its data, without the frame count and pointer
    // that sub() adds.
    return Substream{Bytes{static_cast<std::uint8_t>(0x20 + number)}};
}

StreamBuilder& StreamBuilder::pack(std::uint64_t scr)
{
    startCode(bytes_, 0xBA);
    // SCR base and extension with markers: '01' [32..30] 1 [29..15] 1 [14..0] 1 ext(9) 1
    const std::uint64_t ext = 0;
    // The clock value is split around the markers, so the shifts differ from byte to byte. For
    // 90000 the six bytes are 44 00 16 FC 84 01. The whole pack header takes 14 bytes.
    bytes_.push_back(static_cast<std::uint8_t>(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 0x03)));
    bytes_.push_back(static_cast<std::uint8_t>(scr >> 20));
    bytes_.push_back(static_cast<std::uint8_t>(((scr >> 12) & 0xF8) | 0x04 | ((scr >> 13) & 0x03)));
    bytes_.push_back(static_cast<std::uint8_t>(scr >> 5));
    bytes_.push_back(static_cast<std::uint8_t>(((scr << 3) & 0xF8) | 0x04 | ((ext >> 7) & 0x03)));
    bytes_.push_back(static_cast<std::uint8_t>(((ext << 1) & 0xFE) | 0x01));
    // program_mux_rate (22 bits, 50-byte units) and two markers: 0x61A8 = 25000 -> 10 Mbit/s
    bytes_.insert(bytes_.end(), {0x01, 0x86, 0xA3});
    bytes_.push_back(0xF8); // reserved, pack_stuffing_length 0
    return *this;
}

StreamBuilder& StreamBuilder::systemHeader()
{
    startCode(bytes_, 0xBB);
    const Bytes body{
        0x80, 0xC3, 0x51, // marker, rate_bound, marker
        0x04,             // audio_bound 1, fixed 0, CSPS 0
        0xE1,             // audio lock, video lock, marker, video_bound 1
        0x7F,             // packet_rate_restriction 0, reserved
        0xE0, 0xE0, 0xE8, // video: P-STD bound scale 1, size 232
        0xBD, 0xE0, 0x3A, // private stream 1: scale 1, 58
        0xBF, 0xE0, 0x02, // private stream 2: scale 1, 2
    };
    // Taken from the body, so the length stays right when a stream entry is added or removed; with
    // these 15 bytes the header takes 21.
    be16(bytes_, body.size());
    bytes_ += body;
    return *this;
}

StreamBuilder& StreamBuilder::pes(const Pes& header, const Bytes& payload)
{
    // The header needs the payload size for its length field, so it is built per packet and one
    // Pes can serve several payloads.
    bytes_ += header.header(payload.size());
    bytes_ += payload;
    return *this;
}

StreamBuilder& StreamBuilder::audio(const Pes& header, const Substream& sub, const Bytes& payload)
{
    // The substream header is joined to the payload first, so that the PES packet length covers
    // it.
    return pes(header, sub.bytes + payload);
}

StreamBuilder& StreamBuilder::padding(std::size_t bodySize)
{
    // The packet takes 6 bytes more than `bodySize`, for the start code and the length.
    return padding(filled(bodySize, 0xFF));
}

StreamBuilder& StreamBuilder::padding(const Bytes& body)
{
    return headerless(kPaddingId, body);
}

StreamBuilder& StreamBuilder::headerless(std::uint8_t streamId, const Bytes& body)
{
    startCode(bytes_, streamId);
    be16(bytes_, body.size());
    bytes_ += body;
    return *this;
}

StreamBuilder& StreamBuilder::navPack()
{
    // Sizes are measured from here, so the result is one full 2048-byte pack wherever the buffer
    // stands.
    const std::size_t start = bytes_.size();
    pack();
    systemHeader();
    // The 12 covers two packet headers of 6 bytes. After 14 bytes of pack header and 21 of system
    // header, 2048 - 35 - 12 = 2001 bytes are left, split into 1000 and 1001; the second half is a
    // subtraction so that an odd byte is not lost.
    const std::size_t left = kPackSize - (bytes_.size() - start) - 12;
    // PCI then DSI, each led by its substream number
    Bytes pci = filled(left / 2, 0x00);
    pci[0] = 0x00;
    Bytes dsi = filled(left - left / 2, 0x00);
    dsi[0] = 0x01;
    headerless(kPrivate2Id, pci);
    headerless(kPrivate2Id, dsi);
    return *this;
}

StreamBuilder& StreamBuilder::raw(const Bytes& bytes)
{
    bytes_ += bytes;
    return *this;
}

StreamBuilder& StreamBuilder::padTo(std::size_t offset)
{
    if (offset < bytes_.size())
        throw std::logic_error("padTo: already past the offset");
    while (bytes_.size() < offset) {
        const std::size_t gap = offset - bytes_.size();
        // Fewer than 6 bytes cannot hold a packet header, so they are filled with plain FF bytes.
        if (gap < 6) {
            bytes_.insert(bytes_.end(), gap, 0xFF);
        } else {
            // One packet holds at most 65535 body bytes, so a large gap takes several rounds. For
            // a gap of 65544 the full body would leave 3 bytes; it shrinks to 65529, which leaves
            // 9 for a second packet with a 3-byte body.
            std::size_t body = std::min<std::size_t>(gap - 6, 0xFFFF);
            // never leave a gap too small for the next packet's header other than stuffing
            if (gap - 6 - body > 0 && gap - 6 - body < 6)
                body -= 6;
            padding(body);
        }
    }
    return *this;
}

} // namespace korvald::test
