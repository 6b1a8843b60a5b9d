/*
 * Walks a program stream one block at a time, recording which streams it meets and handing out
 * payload in runs. parseBlock picks the path for the next bytes: payload and skipped bodies are
 * consumed in bulk, a search jumps from one 0x01 to the next, and other bytes go singly to
 * BlockParser::examine, which steps through the packet header by countdowns. Progress lives in the
 * caller's ParserState, so blocks must arrive in stream order with the same state object. Findings
 * go into SharedState, which later packets consult so that a stream is logged once.
 */
#include "engine/parser.h"

#include <cstring>
#include <string>

#include "engine/catalogue.h"
#include "engine/host.h"

namespace korvald {

namespace {

// Substream classes of private stream 1, by the first substream header byte.
struct SubstreamClass {
    std::uint8_t first;
    std::uint8_t last;
    AudioType type;
    std::uint8_t slotMask;   // slot := id AND slotMask
    const char* logName;     // "<name> Audio Stream number N found!"
    std::uint8_t extraBytes; // header bytes after the four common ones
    // Picks the countdown for the extra bytes: LpcmExtraBytes when true, MlpExtraBytes when false.
    // Not read when extraBytes is 0.
    bool extraIsLpcm;
};

// The ranges do not overlap, so row order has no effect. The mask turns an id into its slot: 0xA3
// AND 0x07 is 3, 0xC9 AND 0x0F is 9.
constexpr SubstreamClass kSubstreamClasses[] = {
    {0x80, 0x87, kAudioDD, 0x07, "Dolby Digital", 0, false},
    {0x88, 0x8F, kAudioDTSHD, 0x07, "DTS HD", 0, false},
    {0xC0, 0xCF, kAudioDDPlus, 0x0F, "DDplus", 0, false},
    {0xA0, 0xA7, kAudioLPCM, 0x07, "LPCM", 3, true},
    {0xB0, 0xB7, kAudioMLP, 0x07, "MLP", 1, false},
};

// Shifts `count` bytes into the register as if each had been examined on its own.
inline std::uint32_t shiftIn(std::uint32_t reg, const std::uint8_t* bytes, std::size_t count)
{
    // Four or more bytes push out the whole old register, so only the last four matter however
    // long the run is.
    if (count >= 4) {
        const std::uint8_t* last = bytes + count - 4;
        return (std::uint32_t(last[0]) << 24) | (std::uint32_t(last[1]) << 16) |
               (std::uint32_t(last[2]) << 8) | std::uint32_t(last[3]);
    }
    // A shorter run keeps part of the old value: 0xAABBCCDD followed by 00 01 becomes 0xCCDD0001.
    for (std::size_t k = 0; k < count; ++k) {
        reg = (reg << 8) | bytes[k];
    }
    return reg;
}

// True when no rule but start-code recognition can claim the next byte.
inline bool hunting(const ParserState& p)
{
    // A countdown left out of this test would have its header bytes swallowed by the 0x01 search
    // in parseBlock, so a new one must be added here too.
    return !p.InPayload && p.SkipCount == 0 && p.LengthBytes == 0 && p.HeaderBytes == 0 &&
           p.PtsBytes == 0 && p.PtsDtsBytes == 0 && p.ExtFlagsBytes == 0 && p.PstdBytes == 0 &&
           p.ExtIdBytes == 0 && p.HeaderDataLeft == 0 && p.SubHeaderBytes == 0 &&
           p.LpcmExtraBytes == 0 && p.MlpExtraBytes == 0;
}

// Holds only references and a flag, so parseBlock can build a new one for each block without
// losing its place.
class BlockParser {
public:
    BlockParser(ParserState& parser, PassMode mode, SharedState& state, Reporter& reporter)
        : p_(parser), scan_(logsFindings(mode)), state_(state), reporter_(reporter)
    {
    }

    // Applies rules 3 to 16 of docs/parser-rules.md to byte b, which has already entered
    // ShiftReg.
    void examine(std::uint8_t b)
    {
        // Tested before the countdowns, so a start code met inside a header begins a new packet.
        // Below it, one branch at most acts on a byte, and the earlier branch wins.
        if (recogniseStartCode()) {
            return;
        }
        if (p_.LengthBytes == 2) {
            p_.LengthBytes = 1;
        } else if (p_.LengthBytes == 1) {
            p_.LengthBytes = 0;
            // Both length bytes are now in the low half of the register, high byte first: 07 EC
            // gives 2028.
            p_.Remaining = static_cast<std::int32_t>(p_.ShiftReg & 0xFFFF);
            if (p_.Kind == StreamKind::Headerless) {
                // A length of 0 leaves nothing to skip, and the search for start codes resumes at
                // once.
                p_.SkipCount = p_.Remaining;
            } else {
                p_.HeaderBytes = 3;
            }
        } else if (p_.HeaderBytes != 0) {
            // The packet length counts the header bytes too, so each header rule takes its bytes
            // off Remaining: 2028 is 2025 after the three fixed bytes.
            --p_.Remaining;
            --p_.HeaderBytes;
            // Counting down from 3, the first byte is passed over at 2, the flags arrive at 1 and
            // the header data length at 0.
            if (p_.HeaderBytes == 1) {
                p_.FlagsByte = b;
            } else if (p_.HeaderBytes == 0) {
                p_.HeaderDataLeft = b;
                if ((p_.FlagsByte & kPtsDtsMask) == kPtsOnly) {
                    p_.PtsBytes = 5;
                }
                if ((p_.FlagsByte & kPtsDtsMask) == kPtsAndDts) {
                    p_.PtsDtsBytes = 10;
                }
                // Flags 0x81 do not match here, since 0x81 AND 0xC1 is 0x81. With timestamps
                // present the extension has to wait for afterTimestamps.
                if ((p_.FlagsByte & kExtensionWithoutPtsMask) == kPesExtensionFlag) {
                    p_.ExtFlagsBytes = 1;
                }
                if (p_.HeaderDataLeft == 0) {
                    emptyHeaderData();
                }
            }
        } else if (p_.PtsBytes != 0) {
            --p_.Remaining;
            --p_.HeaderDataLeft;
            if (--p_.PtsBytes == 0) {
                afterTimestamps();
            }
        } else if (p_.PtsDtsBytes != 0) {
            --p_.Remaining;
            --p_.HeaderDataLeft;
            if (--p_.PtsDtsBytes == 0) {
                afterTimestamps();
            }
        } else if (p_.ExtFlagsBytes != 0) {
            --p_.Remaining;
            --p_.HeaderDataLeft;
            if (--p_.ExtFlagsBytes == 0) {
                p_.ExtFlags = b;
                // The P-STD bytes come before the extension id, so when both flags are set the id
                // countdown starts only after those two bytes.
                if (p_.ExtFlags & kPstdBufferFlag) {
                    p_.PstdBytes = 2;
                } else if (p_.ExtFlags & kExtensionFlag2) {
                    p_.ExtIdBytes = 2;
                }
            }
        } else if (p_.PstdBytes != 0) {
            --p_.Remaining;
            --p_.HeaderDataLeft;
            if (--p_.PstdBytes == 0) {
                if (p_.ExtFlags & kExtensionFlag2) {
                    p_.ExtIdBytes = 2;
                } else if (p_.HeaderDataLeft == 0) {
                    payloadAfterExtension();
                }
            }
        } else if (p_.ExtIdBytes != 0) {
            --p_.Remaining;
            --p_.HeaderDataLeft;
            if (--p_.ExtIdBytes == 0) {
                // b is stream_id_extension.
                const std::uint8_t ext = b & kStreamIdExtensionMask;
                // Replaces the kind the start code gave: 0xD5 AND 0x7F is 0x55, so the packet is
                // video, while an id other than 0x55 or 0x56 drops its payload.
                p_.Kind = (ext == kVc1ExtensionIdFirst || ext == kVc1ExtensionIdLast)
                              ? StreamKind::Video
                              : StreamKind::Discard;
                if (p_.HeaderDataLeft == 0) {
                    payloadAfterExtension();
                }
            }
        } else if (p_.HeaderDataLeft != 0) {
            // Stuffing and any header field that no earlier rule follows.
            --p_.Remaining;
            if (--p_.HeaderDataLeft == 0) {
                headerDataDone();
            }
        } else if (p_.SubHeaderBytes != 0) {
            --p_.Remaining;
            if (--p_.SubHeaderBytes == 0) {
                // Four bytes have just filled the register, so the first of them, the substream
                // id, is in the top byte: 80 01 00 02 yields 0x80.
                classifySubstream(static_cast<std::uint8_t>(p_.ShiftReg >> 24));
            }
        } else if (p_.LpcmExtraBytes != 0) {
            --p_.Remaining;
            if (--p_.LpcmExtraBytes == 0) {
                p_.InPayload = true;
            }
        } else if (p_.MlpExtraBytes != 0) {
            --p_.Remaining;
            if (--p_.MlpExtraBytes == 0) {
                p_.InPayload = true;
            }
        }
    }

private:
    bool recogniseStartCode()
    {
        const std::uint32_t code = p_.ShiftReg;
        // The top three bytes must be 00 00 01; the low byte is the stream id.
        if ((code & 0xFFFFFF00u) != 0x00000100u) {
            return false;
        }
        if (code == kMpeg2VideoFirst || code == kMpeg2VideoLast) {
            p_.Kind = StreamKind::Video;
            found(state_.MPEG2Found, "MPEG-2 Video Stream found!");
        } else if (code == kH264VideoFirst || code == kH264VideoLast) {
            p_.Kind = StreamKind::Video;
            found(state_.H264Found, "H.264 Video Stream found!");
        } else if (code == kVc1Video) {
            p_.Kind = StreamKind::Video;
            found(state_.VC1Found, "VC-1 Video Stream found!");
        } else if (code >= kMpegAudioFirst && code <= kMpegAudioLast) {
            p_.Kind = StreamKind::MpegAudio;
        } else if (code == kPrivateStream1) {
            p_.Kind = StreamKind::Private;
        } else if (code == kProgramStreamMap || code == kPaddingStream ||
                   code == kPrivateStream2) {
            p_.Kind = StreamKind::Headerless;
        } else {
            // Other codes, such as the pack header 0x000001BA, are left to the countdown rules
            // like ordinary bytes.
            return false;
        }
        p_.LengthBytes = 2;
        return true;
    }

    // Sets the flag in every mode, but logs only when it was clear and the mode logs findings.
    void found(bool& flag, const char* line)
    {
        if (!flag) {
            flag = true;
            if (scan_) {
                reporter_.log(line);
            }
        }
    }

    void afterTimestamps()
    {
        if (p_.HeaderDataLeft == 0) {
            // For video with flags 0x81 and 8 header data bytes, the PTS takes 5, the extension
            // flags 1 and the extension id 2, which ends the header. Other kinds count the rest
            // off as stuffing.
            headerDataDone();
        } else if (p_.Kind == StreamKind::Video && (p_.FlagsByte & kPesExtensionFlag)) {
            p_.ExtFlagsBytes = 1;
        }
    }

    // The fixed header ended with PES_header_data_length 0.
    void emptyHeaderData()
    {
        if (p_.Kind != StreamKind::Private) {
            // A private packet needs its four substream header bytes and at least one byte after
            // them. Length 8 leaves 5 after the fixed header and goes on; length 7 leaves 4 and is
            // dropped.
            p_.InPayload = true;
        } else if (p_.Remaining > 4) {
            p_.SubHeaderBytes = 4;
        } else {
            if (scan_) {
                reporter_.log("short audio packet");
            }
            // Dropped bytes still pass through the payload state, so that Remaining is counted off
            // and start codes inside them are ignored.
            p_.Kind = StreamKind::Discard;
            p_.InPayload = true;
        }
    }

    // The header ended after the timestamps or when the header data ran out.
    void headerDataDone()
    {
        // Private payload cannot be routed until the substream header has given its slot.
        if (p_.Kind == StreamKind::Private) {
            p_.SubHeaderBytes = 4;
        } else {
            p_.InPayload = true;
        }
    }

    // The header ended after the P-STD bytes or the stream id extension.
    void payloadAfterExtension() { p_.InPayload = true; }

    void classifySubstream(std::uint8_t id)
    {
        for (const SubstreamClass& c : kSubstreamClasses) {
            if (id < c.first || id > c.last) {
                continue;
            }
            const int slot = id & c.slotMask;
            p_.SubNumber = slot;
            // A negative type marks an empty slot. The first substream to claim it sets the type,
            // and later packets leave it alone.
            if (state_.AudioTypes[slot] < 0) {
                state_.AudioTypes[slot] = c.type;
                if (scan_) {
                    reporter_.log(std::string(c.logName) + " Audio Stream number " +
                                  std::to_string(id & 0x07) + " found!");
                }
            }
            if (c.extraBytes == 0) {
                p_.InPayload = true;
            } else if (c.extraIsLpcm) {
                p_.LpcmExtraBytes = c.extraBytes;
            } else {
                p_.MlpExtraBytes = c.extraBytes;
            }
            return;
        }
        p_.SubNumber = id & 0x0F;
        // An id outside the table drops this packet only, as the next recognised start code sets
        // Kind again.
        p_.Kind = StreamKind::Discard;
        p_.InPayload = true;
    }

    ParserState& p_;
    // True for Scan and Single. It gates the log lines, not the detection results.
    const bool scan_;
    SharedState& state_;
    Reporter& reporter_;
};

} // namespace

// Each turn of the loop either advances i or clears InPayload, which is what makes it end. A new
// branch must do the same.
void parseBlock(ParserState& parser, const std::uint8_t* block, std::size_t count, PassMode mode,
                SharedState& state, Reporter& reporter, PayloadRouter* router)
{
    BlockParser rules(parser, mode, state, reporter);
    // Without a router, payload is still counted off and streams are still detected.
    const bool write = routesPayload(mode) && router != nullptr;
    std::size_t i = 0;
    while (i < count) {
        const std::size_t left = count - i;

        if (parser.InPayload) {
            parser.ShiftReg = (parser.ShiftReg << 8) | block[i];
            if (parser.Remaining <= 0) {
                // A packet shorter than its own header: the run is empty, the payload ends and
                // the same byte is examined again.
                parser.InPayload = false;
                continue;
            }
            // A run stops at the block's end: with 2000 bytes remaining and 500 left, 500 are
            // routed and InPayload stays set for the next 1500.
            const std::size_t n =
                static_cast<std::size_t>(parser.Remaining) <= left ? parser.Remaining : left;
            if (write) {
                // Runs of every kind are passed on, Discard and MpegAudio included, so the router
                // has to choose by kind. The pointer refers to the caller's block.
                router->route(block + i, n, parser.Kind, parser.SubNumber);
            }
            parser.Remaining -= static_cast<std::int32_t>(n);
            if (parser.Remaining == 0) {
                parser.InPayload = false;
            }
            // Only the run's first byte entered the register.
            i += n;
            continue;
        }

        if (parser.SkipCount != 0) {
            // The body of a Headerless packet: start codes inside are not recognised.
            const std::size_t n =
                static_cast<std::size_t>(parser.SkipCount) <= left ? parser.SkipCount : left;
            // The skipped bytes still enter the register, which keeps it equal to the last four
            // bytes of the stream.
            parser.ShiftReg = shiftIn(parser.ShiftReg, block + i, n);
            parser.Remaining -= static_cast<std::int32_t>(n);
            parser.SkipCount -= static_cast<std::int32_t>(n);
            i += n;
            continue;
        }

        // When the newest byte is 0x01, the next one may be a stream id and must go through
        // examine.
        if (hunting(parser) && (parser.ShiftReg & 0xFF) != 0x01) {
            // Only a byte that follows 0x01 can complete a start code; jump to the next 0x01.
            const void* one = std::memchr(block + i, 0x01, left);
            const std::size_t n =
                one ? static_cast<const std::uint8_t*>(one) - (block + i) + 1 : left;
            // The register carries a split code across blocks: if one ends in 00 00 01 and the
            // next begins with E0, the code is still recognised.
            parser.ShiftReg = shiftIn(parser.ShiftReg, block + i, n);
            i += n;
            continue;
        }

        const std::uint8_t b = block[i];
        // The byte must enter the register first, because the rules read codes, lengths and
        // substream ids from there.
        parser.ShiftReg = (parser.ShiftReg << 8) | b;
        rules.examine(b);
        ++i;
    }
}

} // namespace korvald
