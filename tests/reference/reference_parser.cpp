/*
 * Parses a program stream byte by byte and reports packets, payload and findings.
 * referenceParseBlock shifts bytes into ShiftReg and either routes a run of payload or gives one
 * byte to Rules::examine, where countdown fields in ParserState tell which header field the byte
 * belongs to. A finished header goes through payload(), which credits the PTS and sends the packet
 * notice before the router gets any of that packet's bytes. What must outlast a call is kept in
 * ParserState and Catalogue, so a block may end at any byte of a packet.
 */
#include "tests/reference/reference_parser.h"

#include <cstdio>
#include <string>

namespace korvald::test {

namespace {

// Built anew for each block and made of references apart from `scan`, so it must not outlive the
// call. Its methods steer each other through the state: setting a countdown field picks the branch
// examine takes for the following bytes.
struct Rules {
    ParserState& p;
    bool scan;
    Catalogue& state;
    Reporter& reporter;
    PayloadRouter& router;

    // The flag is set in every mode and only the log line depends on `scan`, so the findings do
    // not differ between a scanning and a writing pass.
    void first(bool& flag, const char* line)
    {
        if (!flag) {
            flag = true;
            if (scan)
                reporter.log(line);
        }
    }

    // Compares all 32 bits, so 0x1E0 matches only when the last four bytes were 00 00 01 E0. An
    // unknown code returns false and changes nothing. A known one sets Kind, asks for the two
    // length bytes and clears what the previous packet left, so that its PTS or substream id
    // cannot show up in this packet's notice.
    bool startCode()
    {
        const std::uint32_t r = p.ShiftReg;
        if (r == 0x1E0 || r == 0x1E1) {
            p.Kind = StreamKind::Video;
            first(state.MPEG2Found, "MPEG-2 Video Stream found!");
        } else if (r == 0x1E2 || r == 0x1E3) {
            p.Kind = StreamKind::Video;
            first(state.H264Found, "H.264 Video Stream found!");
        } else if (r == 0x1FD) {
            p.Kind = StreamKind::Video;
            first(state.VC1Found, "VC-1 Video Stream found!");
        } else if (r >= 0x1C0 && r <= 0x1CF) {
            p.Kind = StreamKind::MpegAudio;
        } else if (r == 0x1BC || r == 0x1BE || r == 0x1BF) {
            p.Kind = StreamKind::Headerless;
        } else if (r == 0x1BD) {
            p.Kind = StreamKind::Private;
        } else {
            return false;
        }
        p.LengthBytes = 2;
        p.Pts.reset();
        p.Scrambled = false;
        p.SubstreamId = -1;
        p.FrameHeaders = 0;
        p.LpcmHeader = 0;
        return true;
    }

    // p0..p4 are the low five bytes of TimestampBytes, p0 the oldest.
    std::uint64_t pts() const
    {
        // Drops the marker bits between the three parts of the 33-bit value. Bytes 21 00 05 BF 21
        // give 2 << 15 = 65536, plus 0xBF << 7 = 24448, plus 0x21 >> 1 = 16, which is 90000, or
        // one second.
        const std::uint64_t t = p.TimestampBytes;
        const std::uint64_t p0 = (t >> 32) & 0xFF, p1 = (t >> 24) & 0xFF, p2 = (t >> 16) & 0xFF;
        const std::uint64_t p3 = (t >> 8) & 0xFF, p4 = t & 0xFF;
        return ((p0 >> 1) & 7) << 30 | p1 << 22 | (p2 >> 1) << 15 | p3 << 7 | (p4 >> 1);
    }

    // `at` is the offset of the first byte after the start code and length, six bytes into the
    // packet, so at - 6 is the packet's start, held at 0 or above. Only the first scrambled packet
    // sets the offset and control value: 0x90 counts as scrambled with control 1, 0x80 as not
    // scrambled.
    void firstFixedByte(std::uint8_t b, std::int64_t at)
    {
        ++state.PesPackets;
        p.Scrambled = (b & 0x30) != 0;
        if ((b & 0x30) != 0) {
            ++state.ScrambledPackets;
            if (state.ScrambledPackets == 1) {
                state.FirstScrambledOffset = at - 6 < 0 ? 0 : at - 6;
                state.FirstScrambledControl = (b >> 4) & 3;
            }
        }
    }

    // Gives the PTS to the tracker of the packet's stream. p.Pts must be set, which payload()
    // checks. Kinds without a tracker, such as Discard and MpegAudio, return without effect. Video
    // is always number 0, because startCode does not touch SubNumber and it may still hold an
    // earlier packet's number.
    void credit()
    {
        PtsTracker* t = nullptr;
        int frames = 0;
        std::int32_t number = p.SubNumber;
        if (p.Kind == StreamKind::Video) {
            t = &state.VideoPts;
            number = 0;
        } else if (p.Kind == StreamKind::Private && p.SubNumber >= 0 && p.SubNumber < 16) {
            t = &state.AudioPts[p.SubNumber];
            frames = p.FrameHeaders;
        } else if (p.Kind == StreamKind::Subpicture && p.SubNumber >= 0 && p.SubNumber < 32) {
            t = &state.SubpicturePts[p.SubNumber];
        }
        if (t == nullptr)
            return;
        if (!t->add(*p.Pts, frames))
            return;
        // A stream, told by kind and number, gets one entry at most; later wraps of the same
        // stream are not added.
        for (const PtsWrap& w : state.PtsWraps)
            if (w.kind == p.Kind && w.number == number)
                return;
        state.PtsWraps.push_back(PtsWrap{p.Kind, number, t->wrapAt()});
    }

    // Every rule that ends a header comes here; `lpcmBytes`: the LPCM header bytes the packet
    // itself held.
    void payload(int lpcmBytes = 0)
    {
        // From here on the main loop routes bytes instead of examining them. Kind, SubNumber and
        // SubstreamId must be final before this call, since the credit, the notice and the routing
        // all use them.
        p.InPayload = true;
        if (p.Pts)
            credit();
        PacketInfo info;
        info.kind = p.Kind;
        info.subNumber = p.SubNumber;
        info.substreamId = p.SubstreamId;
        info.frameHeaders = p.FrameHeaders;
        info.pts = p.Pts;
        info.lpcmHeader[0] = (p.LpcmHeader >> 16) & 0xFF;
        info.lpcmHeader[1] = (p.LpcmHeader >> 8) & 0xFF;
        info.lpcmHeader[2] = p.LpcmHeader & 0xFF;
        info.lpcmHeaderBytes = static_cast<std::uint8_t>(lpcmBytes);
        info.payloadSize = p.Remaining;
        info.scrambled = p.Scrambled;
        router.packet(info);
        p.Pts.reset();
    }

    // For a header data length of 0. A private packet still needs its four substream header bytes:
    // a packet length of 3 leaves Remaining at 0 and is short at once, while 7 leaves 4 and sets
    // ShortSubstream. That flag lets the first byte be read before deciding, as a subpicture needs
    // only its id.
    void emptyHeaderData()
    {
        if (p.Kind == StreamKind::Private) {
            if (p.Remaining > 0) {
                p.SubHeaderBytes = 4;
                p.ShortSubstream = p.Remaining <= 4;
            } else {
                shortPacket();
            }
        } else {
            payload();
        }
    }

    // Kind changes before payload() so that credit() finds no tracker; the notice still goes out,
    // as Discard.
    void shortPacket()
    {
        if (scan)
            reporter.log("short audio packet");
        p.Kind = StreamKind::Discard;
        payload();
    }

    // The counterpart of emptyHeaderData for a header that had data. It does not look at
    // Remaining, so ShortSubstream is cleared here.
    void headerDataDone()
    {
        if (p.Kind == StreamKind::Private) {
            p.SubHeaderBytes = 4;
            p.ShortSubstream = false;
        } else {
            payload();
        }
    }

    // Ends a header at its P-STD or extension id bytes, going straight to the payload whatever the
    // Kind, with no substream header.
    void endC() { payload(); }

    // With header data left, only video goes on to the extension flags; for other kinds the rest
    // is skipped as plain header data. A data length of 5 with a PTS leaves 0 and ends the header,
    // while 8 leaves 3.
    void afterTimestamp()
    {
        if (p.HeaderDataLeft == 0)
            headerDataDone();
        else if (p.Kind == StreamKind::Video && (p.FlagsByte & 0x01))
            p.ExtFlagsBytes = 1;
    }

    // The low five bits are the stream number, so 0x25 is subpicture 5. The payload starts right
    // after this one id byte.
    void subpicture(std::uint8_t id)
    {
        const int n = id & 0x1F;
        p.Kind = StreamKind::Subpicture;
        p.SubNumber = n;
        p.SubstreamId = id;
        if (!state.SubpictureFound[n]) {
            state.SubpictureFound[n] = true;
            if (scan)
                reporter.log("Subpicture stream number " + std::to_string(n) + " found!");
        }
        payload();
    }

    static std::string hex(int value)
    {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", value);
        return text;
    }

    // The slot a substream was given in this pass; else the one its number names, if free; else
    // the first free one, 0 to 15. -1 when none is free.
    int slotOf(int id, int named, const char* className)
    {
        if (state.Slots.slotOf[id] >= 0)
            return state.Slots.slotOf[id];
        // -2 records that this id was refused before, so the search and its log line are not
        // repeated for every packet.
        if (state.Slots.slotOf[id] == -2)
            return -1;
        int slot = -1;
        if (state.Slots.holder[named] < 0) {
            slot = named;
        } else {
            // Example: with 0x80 in slot 0, substream 0x88 also names slot 0 (0x88 & 7) and takes
            // slot 1 if that is free.
            for (int k = 0; k < 16 && slot < 0; ++k)
                if (state.Slots.holder[k] < 0)
                    slot = k;
            if (scan) {
                const std::string held =
                    "slot " + std::to_string(named) + " holds " + hex(state.Slots.holder[named]);
                reporter.log(slot >= 0
                                 ? std::string(className) + " audio substream " + hex(id) +
                                       " takes slot " + std::to_string(slot) + ": " + held
                                 : std::string(className) + " audio substream " + hex(id) + ": " +
                                       held + " and no audio slot is free; it is not written");
            }
        }
        if (slot < 0) {
            state.Slots.slotOf[id] = -2;
            return -1;
        }
        // The two tables mirror each other, id to slot and slot to id, and must be changed
        // together.
        state.Slots.slotOf[id] = static_cast<std::int8_t>(slot);
        state.Slots.holder[slot] = static_cast<std::int16_t>(id);
        return slot;
    }

    // Finds the class whose range holds the id, gets a slot and moves on to the payload. LPCM and
    // MLP first read extra header bytes, even when the packet is to be discarded, so payload() is
    // called later for them.
    void classify(std::uint8_t id)
    {
        p.SubstreamId = id;
        struct Class {
            int first, last;
            AudioType type;
            int mask;
            const char* name;
            const char* className;
        };
        // The ranges do not overlap, so their order does not matter. The mask turns an id into the
        // slot it names: 0xA2 & 0x07 is 2, and DD+ with its sixteen ids uses 0x0F, so 0xC9 names
        // 9.
        static constexpr Class classes[] = {
            {0x80, 0x87, kAudioDD, 0x07, "Dolby Digital", "Dolby Digital"},
            {0x88, 0x8F, kAudioDTSHD, 0x07, "DTS HD", "DTS-HD"},
            {0xC0, 0xCF, kAudioDDPlus, 0x0F, "DDplus", "DD+"},
            {0xA0, 0xA7, kAudioLPCM, 0x07, "LPCM", "LPCM"},
            {0xB0, 0xB7, kAudioMLP, 0x07, "MLP", "MLP"},
        };
        for (const Class& c : classes) {
            if (id < c.first || id > c.last)
                continue;
            const int slot = slotOf(id, id & c.mask, c.className);
            if (slot < 0) {
                // Without a slot the number is just the id's low four bits; Discard keeps it from
                // being used as an index into AudioPts.
                p.SubNumber = id & 0x0F;
                p.Kind = StreamKind::Discard;
            } else {
                p.SubNumber = slot;
                if (state.AudioTypes[slot] < 0) {
                    state.AudioTypes[slot] = c.type;
                    if (scan)
                        reporter.log(std::string(c.name) + " Audio Stream number " +
                                     std::to_string(id & 0x07) + " found!");
                }
            }
            if (c.type == kAudioLPCM)
                p.LpcmExtraBytes = 3;
            else if (c.type == kAudioMLP)
                p.MlpExtraBytes = 1;
            else
                payload();
            return;
        }
        p.SubNumber = id & 0x0F;
        p.Kind = StreamKind::Discard;
        payload();
    }

    // Rules 2 to 16 for byte b, already in ShiftReg, at file offset `at`.
    void examine(std::uint8_t b, std::int64_t at)
    {
        // The order of these tests is itself a rule, and each byte takes one branch. Skipping
        // comes before startCode, so a start code inside a skipped body is ignored; the header
        // fields come after it, so a start code there begins a new packet.
        if (p.SkipCount != 0) {
            --p.Remaining;
            --p.SkipCount;
        } else if (startCode()) {
        } else if (p.LengthBytes == 2) {
            p.LengthBytes = 1;
        } else if (p.LengthBytes == 1) {
            p.LengthBytes = 0;
            // The last two bytes are the length, high byte first: 07 EC gives 2028. A headerless
            // packet of length 0 skips nothing and the search goes on with the next byte.
            p.Remaining = static_cast<std::int32_t>(p.ShiftReg & 0xFFFF);
            if (p.Kind == StreamKind::Headerless)
                p.SkipCount = p.Remaining;
            else
                p.HeaderBytes = 3;
        } else if (p.HeaderBytes != 0) {
            --p.Remaining;
            --p.HeaderBytes;
            // The count is tested after the decrement: 2 is the first fixed byte, 1 the flags and
            // 0 the header data length.
            if (p.HeaderBytes == 2)
                firstFixedByte(b, at);
            if (p.HeaderBytes == 1)
                p.FlagsByte = b;
            if (p.HeaderBytes == 0) {
                p.HeaderDataLeft = b;
                // The top two flag bits choose the timestamps: 0x80 is a PTS of 5 bytes, 0xC0 a
                // PTS and DTS of 10. Extension flags are expected at once only with both bits
                // clear (0x01); for 0x81 afterTimestamp decides.
                if ((p.FlagsByte & 0xC0) == 0x80)
                    p.PtsBytes = 5;
                if ((p.FlagsByte & 0xC0) == 0xC0)
                    p.PtsDtsBytes = 10;
                if ((p.FlagsByte & 0xC1) == 0x01)
                    p.ExtFlagsBytes = 1;
                if (p.HeaderDataLeft == 0)
                    emptyHeaderData();
            }
        } else if (p.PtsBytes != 0) {
            --p.Remaining;
            --p.HeaderDataLeft;
            --p.PtsBytes;
            p.TimestampBytes = (p.TimestampBytes << 8) | b;
            if (p.PtsBytes == 0) {
                p.Pts = pts();
                afterTimestamp();
            }
        } else if (p.PtsDtsBytes != 0) {
            --p.Remaining;
            --p.HeaderDataLeft;
            --p.PtsDtsBytes;
            // The count runs from 9 to 0, and the bytes at 9 to 5 are the PTS. The five DTS bytes
            // are counted but not shifted in.
            if (p.PtsDtsBytes >= 5)
                p.TimestampBytes = (p.TimestampBytes << 8) | b;
            if (p.PtsDtsBytes == 5)
                p.Pts = pts();
            if (p.PtsDtsBytes == 0)
                afterTimestamp();
        } else if (p.ExtFlagsBytes != 0) {
            --p.Remaining;
            --p.HeaderDataLeft;
            --p.ExtFlagsBytes;
            if (p.ExtFlagsBytes == 0) {
                p.ExtFlags = b;
                // The P-STD bytes precede the extension id, so when both flags are set the id is
                // asked for after them.
                if (p.ExtFlags & 0x10)
                    p.PstdBytes = 2;
                else if (p.ExtFlags & 0x01)
                    p.ExtIdBytes = 2;
            }
        } else if (p.PstdBytes != 0) {
            --p.Remaining;
            --p.HeaderDataLeft;
            --p.PstdBytes;
            if (p.PstdBytes == 0) {
                if (p.ExtFlags & 0x01)
                    p.ExtIdBytes = 2;
                else if (p.HeaderDataLeft == 0)
                    endC();
            }
        } else if (p.ExtIdBytes != 0) {
            --p.Remaining;
            --p.HeaderDataLeft;
            --p.ExtIdBytes;
            if (p.ExtIdBytes == 0) {
                // Only the second byte decides: 0xD5 & 0x7F is 0x55 and stays video. Kind changes
                // before the payload starts, so a PTS already read is credited under the new Kind.
                const int ext = b & 0x7F;
                p.Kind = (ext == 0x55 || ext == 0x56) ? StreamKind::Video : StreamKind::Discard;
                if (p.HeaderDataLeft == 0)
                    endC();
            }
        } else if (p.HeaderDataLeft != 0) {
            --p.Remaining;
            --p.HeaderDataLeft;
            if (p.HeaderDataLeft == 0)
                headerDataDone();
        } else if (p.SubHeaderBytes != 0) {
            --p.Remaining;
            --p.SubHeaderBytes;
            // Read before the flag is cleared below. The subpicture test comes first, so a short
            // packet with id 0x20 is still a subpicture.
            const bool shortOne = p.SubHeaderBytes == 3 && p.ShortSubstream;
            if (p.SubHeaderBytes == 3)
                p.ShortSubstream = false;
            if (p.SubHeaderBytes == 3 && b >= 0x20 && b <= 0x3F) {
                p.SubHeaderBytes = 0;
                subpicture(b);
            } else if (shortOne) {
                p.SubHeaderBytes = 0;
                shortPacket();
            } else if (p.SubHeaderBytes == 0) {
                // ShiftReg now holds the four substream header bytes, the id on top: 80 02 00 01
                // gives id 0x80 and 2 frame headers.
                p.FrameHeaders = (p.ShiftReg >> 16) & 0xFF;
                classify(static_cast<std::uint8_t>(p.ShiftReg >> 24));
            }
        } else if (p.LpcmExtraBytes != 0) {
            --p.Remaining;
            --p.LpcmExtraBytes;
            if (p.LpcmExtraBytes == 0) {
                p.LpcmHeader = p.ShiftReg & 0xFFFFFF;
                // Past the packet's end Remaining is negative: those bytes were not the packet's.
                int inside = 3;
                // Remaining at -1 leaves 2 bytes inside, at -3 or lower none.
                for (int past = p.Remaining; past < 0 && inside > 0; ++past)
                    --inside;
                payload(inside);
            }
        } else if (p.MlpExtraBytes != 0) {
            --p.Remaining;
            --p.MlpExtraBytes;
            if (p.MlpExtraBytes == 0)
                payload();
        }
    }
};

} // namespace

void referenceParseBlock(ParserState& p, const std::uint8_t* block, std::size_t count,
                         PassMode mode, Catalogue& state, Reporter& reporter, PayloadRouter& router)
{
    Rules rules{p, mode != PassMode::Write, state, reporter, router};
    std::size_t i = 0;
    while (i < count) {
        const std::uint8_t b = block[i];
        p.ShiftReg = (p.ShiftReg << 8) | b;
        if (p.InPayload) {
            const std::int64_t left = static_cast<std::int64_t>(count - i);
            // A negative Remaining gives a run of 0, which ends the payload.
            const std::int64_t n =
                p.Remaining <= 0 ? 0 : (p.Remaining <= left ? p.Remaining : left);
            // A payload may span blocks: with 2000 bytes remaining and 500 left here, 500 are
            // routed and 1500 wait for the next call.
            if (n > 0)
                router.route(block + i, static_cast<std::size_t>(n), p.Kind, p.SubNumber);
            p.Remaining -= static_cast<std::int32_t>(n);
            if (p.Remaining <= 0)
                p.InPayload = false;
            // A run of 0 leaves `i` in place, so the same byte comes round again and is examined,
            // InPayload now being false.
            i += static_cast<std::size_t>(n);
            continue;
        }
        rules.examine(b, p.Position + static_cast<std::int64_t>(i));
        ++i;
    }
    // Moved on only after the loop, because Position + i is the file offset while the block is
    // being read.
    p.Position += static_cast<std::int64_t>(count);
}

} // namespace korvald::test
