#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/details/codecs.h"

namespace korvald {

struct Catalogue;
class Reporter;

// Scan finds and logs the streams; Write routes their payload; Single does both in one read, for
// a job that learns the streams as it writes them.
enum class PassMode { Scan = 0, Write = 1, Single = 2 };

// Whether a pass of this mode logs what it finds, and whether it hands payload to a router.
constexpr bool logsFindings(PassMode mode)
{
    return mode != PassMode::Write;
}
constexpr bool routesPayload(PassMode mode)
{
    return mode != PassMode::Scan;
}

enum class StreamKind : std::uint8_t {
    Video,      // MPEG-2, H.264 and VC-1 video: offered to the video output
    Private,    // private stream 1: offered to audio output SubNumber
    Discard,    // payload dropped
    Headerless, // program stream map, padding, private stream 2: body skipped by its length
    MpegAudio,  // MPEG audio: detected as packets, written nowhere
    Subpicture, // private stream 1 substreams 0x20..0x3F: subpicture stream SubNumber
};

// Start codes the parser recognises (the whole 32-bit register after a byte has entered it).
constexpr std::uint32_t kMpeg2VideoFirst = 0x000001E0;
constexpr std::uint32_t kMpeg2VideoLast = 0x000001E1;
constexpr std::uint32_t kH264VideoFirst = 0x000001E2;
constexpr std::uint32_t kH264VideoLast = 0x000001E3;
constexpr std::uint32_t kVc1Video = 0x000001FD;
constexpr std::uint32_t kMpegAudioFirst = 0x000001C0;
constexpr std::uint32_t kMpegAudioLast = 0x000001CF;
constexpr std::uint32_t kProgramStreamMap = 0x000001BC;
constexpr std::uint32_t kPrivateStream1 = 0x000001BD;
constexpr std::uint32_t kPaddingStream = 0x000001BE;
constexpr std::uint32_t kPrivateStream2 = 0x000001BF;

// PES_scrambling_control, bits 5-4 of the first fixed header byte: 00 is clear.
constexpr std::uint8_t kScramblingMask = 0x30;
constexpr int kScramblingShift = 4;

// Bits of the PES header's flags byte (the second fixed header byte).
constexpr std::uint8_t kPtsDtsMask = 0xC0; // PTS_DTS_flags
constexpr std::uint8_t kPtsOnly = 0x80;
constexpr std::uint8_t kPtsAndDts = 0xC0;
constexpr std::uint8_t kPesExtensionFlag = 0x01;
// With this mask, kPesExtensionFlag alone: an extension and no timestamps.
constexpr std::uint8_t kExtensionWithoutPtsMask = kPtsDtsMask | kPesExtensionFlag;

// Bits of the PES extension flags byte.
constexpr std::uint8_t kPstdBufferFlag = 0x10;
constexpr std::uint8_t kExtensionFlag2 = 0x01;

// stream_id_extension values that carry VC-1 video, after kStreamIdExtensionMask.
constexpr std::uint8_t kStreamIdExtensionMask = 0x7F;
constexpr std::uint8_t kVc1ExtensionIdFirst = 0x55;
constexpr std::uint8_t kVc1ExtensionIdLast = 0x56;

// The codec a video PES stream id carries (kMpeg2VideoFirst..Last, kH264VideoFirst..Last,
// kVc1Video); nothing for any other id.
std::optional<VideoCodec> videoCodecForStreamId(std::uint32_t startCode);

// Private stream 1 substream ids of subpicture streams; the stream number is id & 0x1F. Their
// substream header is the id byte alone.
constexpr std::uint8_t kSubpictureIdFirst = 0x20;
constexpr std::uint8_t kSubpictureIdLast = 0x3F;
constexpr std::uint8_t kSubpictureNumberMask = 0x1F;

// Parser state for one pass. The byte rules that move it are written out in
// docs/parser-rules.md. It outlives every block of the pass, so a start code, a header or a
// payload run may straddle a block boundary. Counters keep their fixed widths: several rules
// rely on HeaderDataLeft wrapping from 0 to 255 and on Remaining going below zero.
struct ParserState {
    std::uint32_t ShiftReg = 0; // the last four examined bytes, newest in the low byte
    StreamKind Kind = StreamKind::Video;
    std::int32_t Remaining = 0;   // bytes of the packet not yet consumed
    std::uint8_t LengthBytes = 0; // countdown over the two PES_packet_length bytes
    std::int32_t SkipCount = 0;   // body bytes still to skip in a Headerless packet
    std::uint8_t HeaderBytes = 0; // countdown over the three fixed PES header bytes
    std::uint8_t FlagsByte = 0;   // PTS_DTS_flags and the other flags
    std::uint8_t HeaderDataLeft = 0;
    std::int32_t PtsBytes = 0;
    std::int32_t PtsDtsBytes = 0;
    std::int32_t ExtFlagsBytes = 0;
    std::uint8_t ExtFlags = 0;
    std::int32_t PstdBytes = 0;
    std::int32_t ExtIdBytes = 0;
    std::uint8_t SubHeaderBytes = 0;
    // The packet had no header data and only 1 to 4 bytes after it: too short for an audio
    // substream header, but a subpicture id and 1 to 3 bytes of its unit fit.
    bool ShortSubstream = false;
    std::uint8_t LpcmExtraBytes = 0;
    std::int32_t MlpExtraBytes = 0;
    bool InPayload = false;
    std::int32_t SubNumber = 0; // routing number of the most recent substream header

    // File offset of the block's first byte: 0 at the start of a pass that reads from the
    // start of the file; parseBlock adds each block's count before it returns.
    std::int64_t Position = 0;
    // What the current packet's headers said, for the PTS trackers and the packet notice. A
    // recognised start code clears all of them but TimestampBytes.
    std::uint64_t TimestampBytes = 0; // the timestamp field's bytes as they arrive, newest low
    std::optional<std::uint64_t> Pts; // decoded, until the payload start credits it
    std::int32_t SubstreamId = -1;    // first substream header byte; -1 while there is none
    std::uint8_t FrameHeaders = 0;    // second substream header byte: number of frame headers
    std::uint32_t LpcmHeader = 0;     // the three LPCM extra header bytes, the first in bits 23-16
    bool Scrambled = false;           // the packet's PES_scrambling_control is not 00

    bool operator==(const ParserState&) const = default;
};

// What a packet's headers said, handed to the router when its payload starts.
struct PacketInfo {
    StreamKind kind = StreamKind::Video;
    std::int32_t subNumber = 0;       // as route() gets it; counts for Private and Subpicture
    std::int32_t substreamId = -1;    // private stream 1 substream id; -1 for other packets
    std::uint8_t frameHeaders = 0;    // second substream header byte; 0 without one
    std::optional<std::uint64_t> pts; // the 33-bit PTS, when the packet carried one
    std::array<std::uint8_t, 3> lpcmHeader{}; // LPCM substreams: the three extra header bytes
    std::int32_t payloadSize = 0; // Remaining at the payload start; 0 or less: no payload
    bool scrambled = false;       // PES_scrambling_control is not 00
    // How many of the LPCM header bytes lay inside the packet: 3 for a whole header. A packet
    // that ends after its substream header has none of its own; the bytes after it are the
    // next pack's.
    std::uint8_t lpcmHeaderBytes = 0;

    bool operator==(const PacketInfo&) const = default;
};

// Receives what a pass walks, when a router is given: every payload run, one call per run, and
// one notice per payload start.
class PayloadRouter {
public:
    virtual ~PayloadRouter() = default;
    virtual void route(const std::uint8_t* data, std::size_t count, StreamKind kind,
                       std::int32_t subNumber) = 0;
    // Called when a packet's header has ended and before its first payload run, for every kind
    // that reaches a payload (Discard and MpegAudio included; Headerless packets never do).
    // A malformed packet whose leftover countdowns end a second time gives a second notice.
    virtual void packet(const PacketInfo& /*info*/) {}
    // Asked after each packet notice: true ends the block (and the pass) right there, before the
    // packet's payload.
    virtual bool stop() const { return false; }
};

// Walks one block. Fills the detection results of `catalogue` (and in a scan pass logs each
// first finding through `reporter`); when `router` is given, hands it every payload run and
// tells it of every packet whose payload starts, and stops when it says so.
void parseBlock(ParserState& parser, const std::uint8_t* block, std::size_t count, PassMode mode,
                Catalogue& catalogue, Reporter& reporter, PayloadRouter* router);

} // namespace korvald
