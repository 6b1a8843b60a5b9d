#include "tests/reference/reference_parser.h"

#include <string>

namespace korvald::test {

namespace {

struct Rules {
    ParserState& p;
    bool scan;
    SharedState& state;
    Reporter& reporter;

    void first(bool& flag, const char* line)
    {
        if (!flag) {
            flag = true;
            if (scan)
                reporter.log(line);
        }
    }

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
        return true;
    }

    void emptyHeaderData()
    {
        if (p.Kind == StreamKind::Private) {
            if (p.Remaining > 4) {
                p.SubHeaderBytes = 4;
            } else {
                if (scan)
                    reporter.log("short audio packet");
                p.Kind = StreamKind::Discard;
                p.InPayload = true;
            }
        } else {
            p.InPayload = true;
        }
    }

    void headerDataDone()
    {
        if (p.Kind == StreamKind::Private)
            p.SubHeaderBytes = 4;
        else
            p.InPayload = true;
    }

    void endC() { p.InPayload = true; }

    void afterTimestamp()
    {
        if (p.HeaderDataLeft == 0)
            headerDataDone();
        else if (p.Kind == StreamKind::Video && (p.FlagsByte & 0x01))
            p.ExtFlagsBytes = 1;
    }

    void classify(std::uint8_t id)
    {
        struct Class {
            int first, last;
            AudioType type;
            int mask;
            const char* name;
        };
        static constexpr Class classes[] = {
            {0x80, 0x87, kAudioDD, 0x07, "Dolby Digital"},
            {0x88, 0x8F, kAudioDTSHD, 0x07, "DTS HD"},
            {0xC0, 0xCF, kAudioDDPlus, 0x0F, "DDplus"},
            {0xA0, 0xA7, kAudioLPCM, 0x07, "LPCM"},
            {0xB0, 0xB7, kAudioMLP, 0x07, "MLP"},
        };
        for (const Class& c : classes) {
            if (id < c.first || id > c.last)
                continue;
            const int slot = id & c.mask;
            p.SubNumber = slot;
            if (state.AudioTypes[slot] < 0) {
                state.AudioTypes[slot] = c.type;
                if (scan)
                    reporter.log(std::string(c.name) + " Audio Stream number " + std::to_string(id & 0x07) + " found!");
            }
            if (c.type == kAudioLPCM)
                p.LpcmExtraBytes = 3;
            else if (c.type == kAudioMLP)
                p.MlpExtraBytes = 1;
            else
                p.InPayload = true;
            return;
        }
        p.SubNumber = id & 0x0F;
        p.Kind = StreamKind::Discard;
        p.InPayload = true;
    }

    // Rules 2 to 16 for byte b, already in ShiftReg.
    void examine(std::uint8_t b)
    {
        if (p.SkipCount != 0) {
            --p.Remaining;
            --p.SkipCount;
        } else if (startCode()) {
        } else if (p.LengthBytes == 2) {
            p.LengthBytes = 1;
        } else if (p.LengthBytes == 1) {
            p.LengthBytes = 0;
            p.Remaining = static_cast<std::int32_t>(p.ShiftReg & 0xFFFF);
            if (p.Kind == StreamKind::Headerless)
                p.SkipCount = p.Remaining;
            else
                p.HeaderBytes = 3;
        } else if (p.HeaderBytes != 0) {
            --p.Remaining;
            --p.HeaderBytes;
            if (p.HeaderBytes == 1)
                p.FlagsByte = b;
            if (p.HeaderBytes == 0) {
                p.HeaderDataLeft = b;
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
            if (p.PtsBytes == 0)
                afterTimestamp();
        } else if (p.PtsDtsBytes != 0) {
            --p.Remaining;
            --p.HeaderDataLeft;
            --p.PtsDtsBytes;
            if (p.PtsDtsBytes == 0)
                afterTimestamp();
        } else if (p.ExtFlagsBytes != 0) {
            --p.Remaining;
            --p.HeaderDataLeft;
            --p.ExtFlagsBytes;
            if (p.ExtFlagsBytes == 0) {
                p.ExtFlags = b;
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
            if (p.SubHeaderBytes == 0)
                classify(static_cast<std::uint8_t>(p.ShiftReg >> 24));
        } else if (p.LpcmExtraBytes != 0) {
            --p.Remaining;
            --p.LpcmExtraBytes;
            if (p.LpcmExtraBytes == 0)
                p.InPayload = true;
        } else if (p.MlpExtraBytes != 0) {
            --p.Remaining;
            --p.MlpExtraBytes;
            if (p.MlpExtraBytes == 0)
                p.InPayload = true;
        }
    }
};

} // namespace

void referenceParseBlock(ParserState& p, const std::uint8_t* block, std::size_t count, PassMode mode,
                         SharedState& state, Reporter& reporter, PayloadRouter& router)
{
    Rules rules{p, mode != PassMode::Write, state, reporter};
    std::size_t i = 0;
    while (i < count) {
        const std::uint8_t b = block[i];
        p.ShiftReg = (p.ShiftReg << 8) | b;
        if (p.InPayload) {
            const std::int64_t left = static_cast<std::int64_t>(count - i);
            // A negative Remaining gives a run of 0, which ends the payload.
            const std::int64_t n = p.Remaining <= 0 ? 0 : (p.Remaining <= left ? p.Remaining : left);
            if (mode != PassMode::Scan && n > 0)
                router.route(block + i, static_cast<std::size_t>(n), p.Kind, p.SubNumber);
            p.Remaining -= static_cast<std::int32_t>(n);
            if (p.Remaining <= 0)
                p.InPayload = false;
            i += static_cast<std::size_t>(n);
            continue;
        }
        rules.examine(b);
        ++i;
    }
}

} // namespace korvald::test
