#include "engine/stream/parser.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/stream/catalogue.h"
#include "engine/stream/host.h"

namespace korvald {

std::optional<VideoCodec> videoCodecForStreamId(std::uint32_t startCode)
{
    if (startCode >= kMpeg2VideoFirst && startCode <= kMpeg2VideoLast) {
        return VideoCodec::Mpeg2;
    }
    if (startCode >= kH264VideoFirst && startCode <= kH264VideoLast) {
        return VideoCodec::H264;
    }
    if (startCode == kVc1Video) {
        return VideoCodec::Vc1;
    }
    return std::nullopt;
}

namespace {

// Substream classes of private stream 1, by the first substream header byte.
struct SubstreamClass {
    std::uint8_t first;
    std::uint8_t last;
    AudioType type;
    std::uint8_t slotMask;   // slot := id AND slotMask
    const char* logName;     // "<name> Audio Stream number N found!"
    const char* className;   // "<name> audio substream 0x88 takes slot 3 ..."
    std::uint8_t extraBytes; // header bytes after the four common ones
    bool extraIsLpcm;
};

// The LPCM header's bytes after the substream header (engine/outputs/lpcm.h lays them out).
constexpr std::uint8_t kLpcmHeaderBytes = 3;

constexpr SubstreamClass kSubstreamClasses[] = {
    {0x80, 0x87, kAudioDD, 0x07, "Dolby Digital", "Dolby Digital", 0, false},
    {0x88, 0x8F, kAudioDTSHD, 0x07, "DTS HD", "DTS-HD", 0, false},
    {0xC0, 0xCF, kAudioDDPlus, 0x0F, "DDplus", "DD+", 0, false},
    {0xA0, 0xA7, kAudioLPCM, 0x07, "LPCM", "LPCM", kLpcmHeaderBytes, true},
    {0xB0, 0xB7, kAudioMLP, 0x07, "MLP", "MLP", 1, false},
};

// The PTS of a timestamp field's first five bytes p0..p4 (p0 in bits 39-32 of `field`):
// '001x' prefix, PTS[32..30], marker, PTS[29..15], marker, PTS[14..0], marker. Markers are not
// checked.
inline std::uint64_t decodePts(std::uint64_t field)
{
    const std::uint64_t p0 = (field >> 32) & 0xFF;
    const std::uint64_t p1 = (field >> 24) & 0xFF;
    const std::uint64_t p2 = (field >> 16) & 0xFF;
    const std::uint64_t p3 = (field >> 8) & 0xFF;
    const std::uint64_t p4 = field & 0xFF;
    return ((p0 >> 1) & 0x07) << 30 | p1 << 22 | (p2 >> 1) << 15 | p3 << 7 | (p4 >> 1);
}

// The start code's first byte lies 6 bytes before the first fixed header byte (its last byte
// and the two length bytes are always examined one after the other). A start code made up
// partly of the zeroed register at the start of a pass counts from offset 0.
constexpr std::int64_t kStartCodeToFixedHeader = 6;

// Shifts `count` bytes into the register as if each had been examined on its own.
inline std::uint32_t shiftIn(std::uint32_t reg, const std::uint8_t* bytes, std::size_t count)
{
    if (count >= 4) {
        const std::uint8_t* last = bytes + count - 4;
        return (std::uint32_t(last[0]) << 24) | (std::uint32_t(last[1]) << 16) |
               (std::uint32_t(last[2]) << 8) | std::uint32_t(last[3]);
    }
    for (std::size_t k = 0; k < count; ++k) {
        reg = (reg << 8) | bytes[k];
    }
    return reg;
}

// True when no rule but start-code recognition can claim the next byte.
inline bool hunting(const ParserState& p)
{
    return !p.InPayload && p.SkipCount == 0 && p.LengthBytes == 0 && p.HeaderBytes == 0 &&
           p.PtsBytes == 0 && p.PtsDtsBytes == 0 && p.ExtFlagsBytes == 0 && p.PstdBytes == 0 &&
           p.ExtIdBytes == 0 && p.HeaderDataLeft == 0 && p.SubHeaderBytes == 0 &&
           p.LpcmExtraBytes == 0 && p.MlpExtraBytes == 0;
}

class BlockParser {
public:
    BlockParser(ParserState& parser, PassMode mode, Catalogue& state, Reporter& reporter,
                PayloadRouter* router)
        : p_(parser), scan_(logsFindings(mode)), state_(state), reporter_(reporter), router_(router)
    {}

    // Applies rules 3 to 16 of docs/parser-rules.md to byte b, which has already entered
    // ShiftReg and lies at file offset `offset`.
    void examine(std::uint8_t b, std::int64_t offset)
    {
        if (recogniseStartCode()) {
            return;
        }
        if (p_.LengthBytes == 2) {
            p_.LengthBytes = 1;
        } else if (p_.LengthBytes == 1) {
            p_.LengthBytes = 0;
            p_.Remaining = static_cast<std::int32_t>(p_.ShiftReg & 0xFFFF);
            if (p_.Kind == StreamKind::Headerless) {
                p_.SkipCount = p_.Remaining;
            } else {
                p_.HeaderBytes = 3;
            }
        } else if (p_.HeaderBytes != 0) {
            --p_.Remaining;
            --p_.HeaderBytes;
            if (p_.HeaderBytes == 2) {
                countScrambling(b, offset);
            } else if (p_.HeaderBytes == 1) {
                p_.FlagsByte = b;
            } else if (p_.HeaderBytes == 0) {
                p_.HeaderDataLeft = b;
                if ((p_.FlagsByte & kPtsDtsMask) == kPtsOnly) {
                    p_.PtsBytes = 5;
                }
                if ((p_.FlagsByte & kPtsDtsMask) == kPtsAndDts) {
                    p_.PtsDtsBytes = 10;
                }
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
            p_.TimestampBytes = (p_.TimestampBytes << 8) | b;
            if (--p_.PtsBytes == 0) {
                p_.Pts = decodePts(p_.TimestampBytes);
                afterTimestamps();
            }
        } else if (p_.PtsDtsBytes != 0) {
            --p_.Remaining;
            --p_.HeaderDataLeft;
            // The PTS is the first half of the field; the DTS is not kept.
            if (p_.PtsDtsBytes > 5) {
                p_.TimestampBytes = (p_.TimestampBytes << 8) | b;
                if (p_.PtsDtsBytes == 6) {
                    p_.Pts = decodePts(p_.TimestampBytes);
                }
            }
            if (--p_.PtsDtsBytes == 0) {
                afterTimestamps();
            }
        } else if (p_.ExtFlagsBytes != 0) {
            --p_.Remaining;
            --p_.HeaderDataLeft;
            if (--p_.ExtFlagsBytes == 0) {
                p_.ExtFlags = b;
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
            const bool first = p_.SubHeaderBytes == 4;
            const bool shortPacket = first && p_.ShortSubstream;
            if (first) {
                p_.ShortSubstream = false;
            }
            if (first && b >= kSubpictureIdFirst && b <= kSubpictureIdLast) {
                // A subpicture's substream header is its id byte: the next byte is SPU data.
                p_.SubHeaderBytes = 0;
                classifySubpicture(b);
            } else if (shortPacket) {
                p_.SubHeaderBytes = 0;
                shortAudioPacket();
            } else if (--p_.SubHeaderBytes == 0) {
                // id, number of frame headers, first access unit pointer (2 bytes)
                p_.FrameHeaders = static_cast<std::uint8_t>(p_.ShiftReg >> 16);
                classifySubstream(static_cast<std::uint8_t>(p_.ShiftReg >> 24));
            }
        } else if (p_.LpcmExtraBytes != 0) {
            --p_.Remaining;
            if (--p_.LpcmExtraBytes == 0) {
                p_.LpcmHeader = p_.ShiftReg & 0xFFFFFF;
                // Remaining counted every header byte off the packet's length: below zero, the
                // packet ended that many bytes before the LPCM header did.
                const std::int32_t inside =
                    static_cast<std::int32_t>(kLpcmHeaderBytes) + std::min(p_.Remaining, 0);
                startPayload(static_cast<std::uint8_t>(std::max(inside, 0)));
            }
        } else if (p_.MlpExtraBytes != 0) {
            --p_.Remaining;
            if (--p_.MlpExtraBytes == 0) {
                startPayload();
            }
        }
    }

private:
    bool recogniseStartCode()
    {
        const std::uint32_t code = p_.ShiftReg;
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
        } else if (code == kProgramStreamMap || code == kPaddingStream || code == kPrivateStream2) {
            p_.Kind = StreamKind::Headerless;
        } else {
            return false;
        }
        p_.LengthBytes = 2;
        p_.Pts.reset();
        p_.Scrambled = false;
        p_.SubstreamId = -1;
        p_.FrameHeaders = 0;
        p_.LpcmHeader = 0;
        return true;
    }

    // b is the first fixed header byte, at file offset `offset`.
    void countScrambling(std::uint8_t b, std::int64_t offset)
    {
        ++state_.PesPackets;
        p_.Scrambled = (b & kScramblingMask) != 0;
        if (!p_.Scrambled) {
            return;
        }
        if (state_.ScrambledPackets++ == 0) {
            state_.FirstScrambledOffset =
                std::max<std::int64_t>(0, offset - kStartCodeToFixedHeader);
            state_.FirstScrambledControl =
                static_cast<std::uint8_t>((b & kScramblingMask) >> kScramblingShift);
        }
    }

    // The header has ended: credit the packet's PTS to the stream its payload goes to, tell
    // the router, and let the payload run start with the next byte.
    // `lpcmBytes`: for an LPCM packet, how many of its LPCM header bytes lay inside it.
    void startPayload(std::uint8_t lpcmBytes = 0)
    {
        p_.InPayload = true;
        if (p_.Pts) {
            creditPts(*p_.Pts);
        }
        if (router_ != nullptr) {
            PacketInfo info;
            info.kind = p_.Kind;
            info.subNumber = p_.SubNumber;
            info.substreamId = p_.SubstreamId;
            info.frameHeaders = p_.FrameHeaders;
            info.pts = p_.Pts;
            info.lpcmHeader = {static_cast<std::uint8_t>(p_.LpcmHeader >> 16),
                               static_cast<std::uint8_t>(p_.LpcmHeader >> 8),
                               static_cast<std::uint8_t>(p_.LpcmHeader)};
            info.lpcmHeaderBytes = lpcmBytes;
            info.payloadSize = p_.Remaining;
            info.scrambled = p_.Scrambled;
            router_->packet(info);
            stopped_ = router_->stop();
        }
        // A PTS is credited once, even when leftover countdowns start a payload again.
        p_.Pts.reset();
    }

    void creditPts(std::uint64_t pts)
    {
        const std::int32_t number = p_.SubNumber;
        PtsTracker* tracker = nullptr;
        PacketContent content;
        if (p_.Kind == StreamKind::Video) {
            tracker = &state_.VideoPts;
        } else if (p_.Kind == StreamKind::Private && number >= 0 && number < kAudioSlots) {
            tracker = &state_.AudioPts[number];
            content = PacketContent{p_.FrameHeaders, p_.Remaining, p_.LpcmHeader};
        } else if (p_.Kind == StreamKind::Subpicture && number >= 0 &&
                   number < kSubpictureStreams) {
            tracker = &state_.SubpicturePts[number];
        }
        if (tracker == nullptr || !tracker->add(pts, content)) {
            return;
        }
        const std::int32_t listed = p_.Kind == StreamKind::Video ? 0 : number;
        for (const PtsWrap& wrap : state_.PtsWraps) {
            if (wrap.kind == p_.Kind && wrap.number == listed) {
                return;
            }
        }
        state_.PtsWraps.push_back(PtsWrap{p_.Kind, listed, tracker->wrapAt()});
    }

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
            headerDataDone();
        } else if (p_.Kind == StreamKind::Video && (p_.FlagsByte & kPesExtensionFlag)) {
            p_.ExtFlagsBytes = 1;
        }
    }

    // The fixed header ended with PES_header_data_length 0.
    void emptyHeaderData()
    {
        if (p_.Kind != StreamKind::Private) {
            startPayload();
        } else if (p_.Remaining > 0) {
            // Four bytes or less cannot hold an audio substream header, yet they can hold a
            // subpicture id and the last bytes of its unit: the id byte decides.
            p_.SubHeaderBytes = 4;
            p_.ShortSubstream = p_.Remaining <= 4;
        } else {
            shortAudioPacket();
        }
    }

    // A private stream 1 packet too short for its substream header: its rest is discarded.
    void shortAudioPacket()
    {
        if (scan_) {
            reporter_.log("short audio packet");
        }
        p_.Kind = StreamKind::Discard;
        startPayload();
    }

    // The header ended after the timestamps or when the header data ran out.
    void headerDataDone()
    {
        if (p_.Kind == StreamKind::Private) {
            p_.SubHeaderBytes = 4;
            p_.ShortSubstream = false;
        } else {
            startPayload();
        }
    }

    // The header ended after the P-STD bytes or the stream id extension.
    void payloadAfterExtension() { startPayload(); }

    void classifySubpicture(std::uint8_t id)
    {
        const int number = id & kSubpictureNumberMask;
        p_.Kind = StreamKind::Subpicture;
        p_.SubNumber = number;
        p_.SubstreamId = id;
        if (!state_.SubpictureFound[number]) {
            state_.SubpictureFound[number] = true;
            if (scan_) {
                reporter_.log("Subpicture stream number " + std::to_string(number) + " found!");
            }
        }
        startPayload();
    }

    void classifySubstream(std::uint8_t id)
    {
        p_.SubstreamId = id;
        for (const SubstreamClass& c : kSubstreamClasses) {
            if (id < c.first || id > c.last) {
                continue;
            }
            const int slot = slotFor(id, id & c.slotMask, c);
            if (slot < 0) {
                // No free slot: the substream's payload goes nowhere.
                p_.SubNumber = id & 0x0F;
                p_.Kind = StreamKind::Discard;
            } else {
                p_.SubNumber = slot;
                if (state_.AudioTypes[slot] < 0) {
                    state_.AudioTypes[slot] = c.type;
                    if (scan_) {
                        reporter_.log(std::string(c.logName) + " Audio Stream number " +
                                      std::to_string(id & 0x07) + " found!");
                    }
                }
            }
            if (c.extraBytes == 0) {
                startPayload();
            } else if (c.extraIsLpcm) {
                p_.LpcmExtraBytes = c.extraBytes;
            } else {
                p_.MlpExtraBytes = c.extraBytes;
            }
            return;
        }
        p_.SubNumber = id & 0x0F;
        p_.Kind = StreamKind::Discard;
        startPayload();
    }

    // The audio slot substream `id` writes to: the one it was given earlier in the pass, else
    // `named` (the slot its number names) when no other substream holds it, else the first free
    // slot, 0-7 before 8-15. -1 when every slot is held. A substream that does not get its
    // named slot is logged once.
    int slotFor(std::uint8_t id, int named, const SubstreamClass& c)
    {
        SubstreamSlots& slots = state_.Slots;
        const std::int8_t given = slots.slotOf[id];
        if (given >= 0) {
            return given;
        }
        if (given == SubstreamSlots::kNoFreeSlot) {
            return -1;
        }
        int slot = -1;
        if (slots.holder[named] < 0) {
            slot = named;
        } else {
            for (int candidate = 0; candidate < kAudioSlots; ++candidate) {
                if (slots.holder[candidate] < 0) {
                    slot = candidate;
                    break;
                }
            }
            if (scan_) {
                reporter_.log(slot >= 0 ? slotTakenLine(id, slot, named, c)
                                        : noSlotLine(id, named, c));
            }
        }
        if (slot < 0) {
            slots.slotOf[id] = SubstreamSlots::kNoFreeSlot;
            return -1;
        }
        slots.slotOf[id] = static_cast<std::int8_t>(slot);
        slots.holder[slot] = id;
        return slot;
    }

    std::string slotTakenLine(std::uint8_t id, int slot, int named, const SubstreamClass& c) const
    {
        return std::string(c.className) + " audio substream " + hexByte(id) + " takes slot " +
               std::to_string(slot) + ": slot " + std::to_string(named) + " holds " +
               hexByte(static_cast<std::uint8_t>(state_.Slots.holder[named]));
    }

    std::string noSlotLine(std::uint8_t id, int named, const SubstreamClass& c) const
    {
        return std::string(c.className) + " audio substream " + hexByte(id) + ": slot " +
               std::to_string(named) + " holds " +
               hexByte(static_cast<std::uint8_t>(state_.Slots.holder[named])) +
               " and no audio slot is free; it is not written";
    }

    static std::string hexByte(std::uint8_t value)
    {
        static const char kDigits[] = "0123456789ABCDEF";
        return std::string("0x") + kDigits[value >> 4] + kDigits[value & 0x0F];
    }

public:
    bool stopped() const { return stopped_; }

private:
    ParserState& p_;
    const bool scan_;
    Catalogue& state_;
    Reporter& reporter_;
    PayloadRouter* const router_;
    bool stopped_ = false;
};

} // namespace

void parseBlock(ParserState& parser, const std::uint8_t* block, std::size_t count, PassMode mode,
                Catalogue& state, Reporter& reporter, PayloadRouter* router)
{
    BlockParser rules(parser, mode, state, reporter, router);
    std::size_t i = 0;
    while (i < count && !rules.stopped()) {
        const std::size_t left = count - i;

        if (parser.InPayload) {
            parser.ShiftReg = (parser.ShiftReg << 8) | block[i];
            if (parser.Remaining <= 0) {
                // A packet shorter than its own header: the run is empty, the payload ends and
                // the same byte is examined again.
                parser.InPayload = false;
                continue;
            }
            const std::size_t n =
                static_cast<std::size_t>(parser.Remaining) <= left ? parser.Remaining : left;
            if (router != nullptr) {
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
            parser.ShiftReg = shiftIn(parser.ShiftReg, block + i, n);
            parser.Remaining -= static_cast<std::int32_t>(n);
            parser.SkipCount -= static_cast<std::int32_t>(n);
            i += n;
            continue;
        }

        if (hunting(parser) && (parser.ShiftReg & 0xFF) != 0x01) {
            // Only a byte that follows 0x01 can complete a start code; jump to the next 0x01.
            const void* one = std::memchr(block + i, 0x01, left);
            const std::size_t n =
                one ? static_cast<const std::uint8_t*>(one) - (block + i) + 1 : left;
            parser.ShiftReg = shiftIn(parser.ShiftReg, block + i, n);
            i += n;
            continue;
        }

        const std::uint8_t b = block[i];
        parser.ShiftReg = (parser.ShiftReg << 8) | b;
        rules.examine(b, parser.Position + static_cast<std::int64_t>(i));
        ++i;
    }
    parser.Position += static_cast<std::int64_t>(count);
}

} // namespace korvald
