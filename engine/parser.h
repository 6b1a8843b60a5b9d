#pragma once

#include <cstddef>
#include <cstdint>

namespace korvald {

struct SharedState;
class Reporter;

// Scan finds and logs the streams; Write routes their payload; Single does both in one read, for
// a job that learns the streams as it writes them.
enum class PassMode { Scan = 0, Write = 1, Single = 2 };

// Whether a pass of this mode logs what it finds, and whether it hands payload to a router.
constexpr bool logsFindings(PassMode mode) { return mode != PassMode::Write; }
constexpr bool routesPayload(PassMode mode) { return mode != PassMode::Scan; }

enum class StreamKind : std::uint8_t {
    Video,      // MPEG-2, H.264 and VC-1 video: offered to the video output
    Private,    // private stream 1: offered to audio output SubNumber
    Discard,    // payload dropped
    Headerless, // program stream map, padding, private stream 2: body skipped by its length
    MpegAudio,  // MPEG audio: detected as packets, written nowhere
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

// Bits of the PES header's flags byte (the second fixed header byte).
constexpr std::uint8_t kPtsDtsMask = 0xC0;  // PTS_DTS_flags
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

// Parser state for one pass. The byte rules that move it are written out in docs/parser-rules.md. It outlives every block of the pass, so a start code, a header or
// a payload run may straddle a block boundary. Counters keep their fixed widths: several rules
// rely on HeaderDataLeft wrapping from 0 to 255 and on Remaining going below zero.
struct ParserState {
    std::uint32_t ShiftReg = 0;   // the last four examined bytes, newest in the low byte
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
    std::uint8_t LpcmExtraBytes = 0;
    std::int32_t MlpExtraBytes = 0;
    bool InPayload = false;
    std::int32_t SubNumber = 0;   // routing number of the most recent substream header

    bool operator==(const ParserState&) const = default;
};

// Receives the payload runs of a write pass, one call per run.
class PayloadRouter {
public:
    virtual ~PayloadRouter() = default;
    virtual void route(const std::uint8_t* data, std::size_t count, StreamKind kind,
                       std::int32_t subNumber) = 0;
};

// Walks one block. Fills the detection results of `state` (and in a scan pass logs each first
// finding through `reporter`); in a write pass hands every payload run to `router`.
void parseBlock(ParserState& parser, const std::uint8_t* block, std::size_t count, PassMode mode,
                SharedState& state, Reporter& reporter, PayloadRouter* router);

} // namespace korvald
