// The program-stream parser and the pass driver over any bytes.
//
// parseBlock takes payload, skipped bodies and the hunt for start codes in runs. Here a second
// parser that applies the byte rules one byte at a time walks the same blocks, and the target
// stops when the two disagree on the parser state after a block, the detection results, the
// log lines or the payload runs handed out. The input is cut into blocks of a size the input
// chooses, so block boundaries fall inside headers, start codes and runs.
// Then the pass driver runs over the input as a file, in scan and in write mode.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalogue.h"
#include "engine/files.h"
#include "engine/parser.h"
#include "engine/pass.h"
#include "fuzz/fuzz_host.h"
#include "jobs/entries.h"

namespace {

using namespace korvald;

struct Run {
    std::size_t offset;   // in the whole input
    std::size_t count;
    StreamKind kind;
    std::int32_t subNumber;

    bool operator==(const Run&) const = default;
};

struct Outcome {
    std::array<std::int32_t, kAudioSlots> audioTypes{};
    bool mpeg2 = false;
    bool h264 = false;
    bool vc1 = false;
    std::vector<std::string> log;
    std::vector<Run> runs;

    bool operator==(const Outcome&) const = default;
};

bool sameState(const ParserState& a, const ParserState& b)
{
    return a.ShiftReg == b.ShiftReg && a.Kind == b.Kind && a.Remaining == b.Remaining &&
           a.LengthBytes == b.LengthBytes && a.SkipCount == b.SkipCount &&
           a.HeaderBytes == b.HeaderBytes && a.FlagsByte == b.FlagsByte &&
           a.HeaderDataLeft == b.HeaderDataLeft && a.PtsBytes == b.PtsBytes &&
           a.PtsDtsBytes == b.PtsDtsBytes && a.ExtFlagsBytes == b.ExtFlagsBytes &&
           a.ExtFlags == b.ExtFlags && a.PstdBytes == b.PstdBytes && a.ExtIdBytes == b.ExtIdBytes &&
           a.SubHeaderBytes == b.SubHeaderBytes && a.LpcmExtraBytes == b.LpcmExtraBytes &&
           a.MlpExtraBytes == b.MlpExtraBytes && a.InPayload == b.InPayload &&
           a.SubNumber == b.SubNumber;
}

// The byte rules, one byte at a time, written for clarity and nothing else.
class ByteParser {
public:
    ByteParser(bool write, Outcome& out) : write_(write), out_(out)
    {
        out_.audioTypes.fill(-1);
    }

    const ParserState& state() const { return p_; }

    void parse(const std::uint8_t* block, std::size_t count, std::size_t blockOffset)
    {
        std::size_t i = 0;
        while (i < count) {
            const std::uint8_t b = block[i];
            p_.ShiftReg = (p_.ShiftReg << 8) | b;
            if (p_.InPayload) {
                // A run is never negative: a packet already overrun ends its payload here
                // and the byte is examined again.
                const std::int64_t left = static_cast<std::int64_t>(count - i);
                std::int64_t n = p_.Remaining <= left ? p_.Remaining : left;
                if (n <= 0) {
                    p_.InPayload = false;
                    continue;
                }
                if (write_)
                    out_.runs.push_back(Run{blockOffset + i, static_cast<std::size_t>(n), p_.Kind,
                                            p_.SubNumber});
                p_.Remaining -= static_cast<std::int32_t>(n);
                if (p_.Remaining == 0)
                    p_.InPayload = false;
                i += static_cast<std::size_t>(n);
                continue;
            }
            examine(b);
            ++i;
        }
    }

private:
    void examine(std::uint8_t b)
    {
        if (p_.SkipCount != 0) {
            --p_.Remaining;
            --p_.SkipCount;
        } else if (startCode()) {
            p_.LengthBytes = 2;
        } else if (p_.LengthBytes == 2) {
            p_.LengthBytes = 1;
        } else if (p_.LengthBytes == 1) {
            p_.LengthBytes = 0;
            p_.Remaining = static_cast<std::int32_t>(p_.ShiftReg & 0xFFFF);
            if (p_.Kind == StreamKind::Headerless)
                p_.SkipCount = p_.Remaining;
            else
                p_.HeaderBytes = 3;
        } else if (p_.HeaderBytes != 0) {
            --p_.Remaining;
            --p_.HeaderBytes;
            if (p_.HeaderBytes == 1)
                p_.FlagsByte = b;
            if (p_.HeaderBytes == 0) {
                p_.HeaderDataLeft = b;
                if ((p_.FlagsByte & 0xC0) == 0x80)
                    p_.PtsBytes = 5;
                if ((p_.FlagsByte & 0xC0) == 0xC0)
                    p_.PtsDtsBytes = 10;
                if ((p_.FlagsByte & 0xC1) == 0x01)
                    p_.ExtFlagsBytes = 1;
                if (p_.HeaderDataLeft == 0)
                    endA();
            }
        } else if (p_.PtsBytes != 0) {
            --p_.Remaining;
            --p_.HeaderDataLeft;
            --p_.PtsBytes;
            if (p_.PtsBytes == 0)
                afterTimestamps();
        } else if (p_.PtsDtsBytes != 0) {
            --p_.Remaining;
            --p_.HeaderDataLeft;
            --p_.PtsDtsBytes;
            if (p_.PtsDtsBytes == 0)
                afterTimestamps();
        } else if (p_.ExtFlagsBytes != 0) {
            --p_.Remaining;
            --p_.HeaderDataLeft;
            --p_.ExtFlagsBytes;
            if (p_.ExtFlagsBytes == 0) {
                p_.ExtFlags = b;
                if (p_.ExtFlags & 0x10)
                    p_.PstdBytes = 2;
                else if (p_.ExtFlags & 0x01)
                    p_.ExtIdBytes = 2;
            }
        } else if (p_.PstdBytes != 0) {
            --p_.Remaining;
            --p_.HeaderDataLeft;
            --p_.PstdBytes;
            if (p_.PstdBytes == 0) {
                if (p_.ExtFlags & 0x01)
                    p_.ExtIdBytes = 2;
                else if (p_.HeaderDataLeft == 0)
                    p_.InPayload = true;
            }
        } else if (p_.ExtIdBytes != 0) {
            --p_.Remaining;
            --p_.HeaderDataLeft;
            --p_.ExtIdBytes;
            if (p_.ExtIdBytes == 0) {
                const int ext = b & 0x7F;
                p_.Kind = (ext == 0x55 || ext == 0x56) ? StreamKind::Video : StreamKind::Discard;
                if (p_.HeaderDataLeft == 0)
                    p_.InPayload = true;
            }
        } else if (p_.HeaderDataLeft != 0) {
            --p_.Remaining;
            --p_.HeaderDataLeft;
            if (p_.HeaderDataLeft == 0)
                endB();
        } else if (p_.SubHeaderBytes != 0) {
            --p_.Remaining;
            --p_.SubHeaderBytes;
            if (p_.SubHeaderBytes == 0)
                classify(static_cast<std::uint8_t>(p_.ShiftReg >> 24));
        } else if (p_.LpcmExtraBytes != 0) {
            --p_.Remaining;
            --p_.LpcmExtraBytes;
            if (p_.LpcmExtraBytes == 0)
                p_.InPayload = true;
        } else if (p_.MlpExtraBytes != 0) {
            --p_.Remaining;
            --p_.MlpExtraBytes;
            if (p_.MlpExtraBytes == 0)
                p_.InPayload = true;
        }
    }

    bool startCode()
    {
        const std::uint32_t r = p_.ShiftReg;
        if (r == 0x1E0 || r == 0x1E1) {
            p_.Kind = StreamKind::Video;
            first(out_.mpeg2, "MPEG-2 Video Stream found!");
        } else if (r == 0x1E2 || r == 0x1E3) {
            p_.Kind = StreamKind::Video;
            first(out_.h264, "H.264 Video Stream found!");
        } else if (r == 0x1FD) {
            p_.Kind = StreamKind::Video;
            first(out_.vc1, "VC-1 Video Stream found!");
        } else if (r >= 0x1C0 && r <= 0x1CF) {
            p_.Kind = StreamKind::MpegAudio;
        } else if (r == 0x1BD) {
            p_.Kind = StreamKind::Private;
        } else if (r == 0x1BC || r == 0x1BE || r == 0x1BF) {
            p_.Kind = StreamKind::Headerless;
        } else {
            return false;
        }
        return true;
    }

    void first(bool& flag, const char* line)
    {
        if (!flag && !write_)
            out_.log.push_back(line);
        flag = true;
    }

    void afterTimestamps()
    {
        if (p_.HeaderDataLeft == 0)
            endB();
        else if (p_.Kind == StreamKind::Video && (p_.FlagsByte & 0x01))
            p_.ExtFlagsBytes = 1;
    }

    void endA()
    {
        if (p_.Kind == StreamKind::Private) {
            if (p_.Remaining > 4) {
                p_.SubHeaderBytes = 4;
            } else {
                if (!write_)
                    out_.log.push_back("short audio packet");
                p_.Kind = StreamKind::Discard;
                p_.InPayload = true;
            }
        } else {
            p_.InPayload = true;
        }
    }

    void endB()
    {
        if (p_.Kind == StreamKind::Private)
            p_.SubHeaderBytes = 4;
        else
            p_.InPayload = true;
    }

    void classify(std::uint8_t id)
    {
        struct Class {
            int first, last, code, mask;
            const char* name;
        };
        static constexpr Class kClasses[] = {
            {0x80, 0x87, 0, 0x07, "Dolby Digital"}, {0x88, 0x8F, 2, 0x07, "DTS HD"},
            {0xC0, 0xCF, 1, 0x0F, "DDplus"},        {0xA0, 0xA7, 3, 0x07, "LPCM"},
            {0xB0, 0xB7, 4, 0x07, "MLP"},
        };
        for (const Class& c : kClasses) {
            if (id < c.first || id > c.last)
                continue;
            const int slot = id & c.mask;
            p_.SubNumber = slot;
            if (out_.audioTypes[slot] < 0) {
                out_.audioTypes[slot] = c.code;
                if (!write_)
                    out_.log.push_back(std::string(c.name) + " Audio Stream number " +
                                       std::to_string(id & 0x07) + " found!");
            }
            if (c.code == 3)
                p_.LpcmExtraBytes = 3;
            else if (c.code == 4)
                p_.MlpExtraBytes = 1;
            else
                p_.InPayload = true;
            return;
        }
        p_.SubNumber = id & 0x0F;
        p_.Kind = StreamKind::Discard;
        p_.InPayload = true;
    }

    const bool write_;
    Outcome& out_;
    ParserState p_;
};

class RunRecorder : public PayloadRouter {
public:
    explicit RunRecorder(std::vector<Run>& runs) : runs_(runs) {}

    void setBlock(const std::uint8_t* block, std::size_t count, std::size_t offset)
    {
        block_ = block;
        count_ = count;
        offset_ = offset;
    }

    void route(const std::uint8_t* data, std::size_t count, StreamKind kind,
               std::int32_t subNumber) override
    {
        if (data < block_ || count == 0 || count > count_ ||
            data + count > block_ + count_)
            std::abort();
        runs_.push_back(Run{offset_ + static_cast<std::size_t>(data - block_), count, kind, subNumber});
    }

private:
    std::vector<Run>& runs_;
    const std::uint8_t* block_ = nullptr;
    std::size_t count_ = 0;
    std::size_t offset_ = 0;
};

void compareParsers(const std::uint8_t* data, std::size_t size, std::size_t blockSize, PassMode mode)
{
    const bool write = mode == PassMode::Write;
    SharedState state;
    state.resetCatalogue();
    test::QuietReporter reporter;
    Outcome engine;
    RunRecorder router(engine.runs);
    ParserState parser;

    Outcome reference;
    ByteParser bytes(write, reference);

    for (std::size_t offset = 0; offset < size; offset += blockSize) {
        const std::size_t count = std::min(blockSize, size - offset);
        // Each block in a buffer of its exact size, so a read past its end is caught.
        const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[count]);
        std::copy(data + offset, data + offset + count, block.get());
        router.setBlock(block.get(), count, offset);
        parseBlock(parser, block.get(), count, mode, state, reporter, write ? &router : nullptr);
        bytes.parse(block.get(), count, offset);
        if (!sameState(parser, bytes.state()))
            std::abort();
    }
    engine.audioTypes = state.AudioTypes;
    engine.mpeg2 = state.MPEG2Found;
    engine.h264 = state.H264Found;
    engine.vc1 = state.VC1Found;
    engine.log = reporter.lines;
    if (!(engine == reference))
        std::abort();
}

void runPasses(const std::uint8_t* data, std::size_t size)
{
    static fuzz::InputFile input;
    static SharedState state;
    static bool outputsOpen = false;
    if (!outputsOpen) {
        state.VideoOut = std::make_unique<OutputFile>("/dev/null");
        for (auto& out : state.AudioOut)
            out = std::make_unique<OutputFile>("/dev/null");
        outputsOpen = true;
    }
    input.fill(data, size);

    test::QuietReporter reporter;
    EntryModel entries;
    test::DefaultOptions options;
    test::QuietControls controls;
    test::StillClock clock;
    PassContext context{state, reporter, entries, options, controls, clock};
    for (const PassMode mode : {PassMode::Scan, PassMode::Write}) {
        state.SrcStream = std::make_unique<SourceFile>(input.path());
        demux(mode, context);
        if (state.SrcStream->position() != static_cast<std::int64_t>(size))
            std::abort();
        state.SrcStream.reset();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t blockSize = 1 + ((data[0] | (std::size_t{data[1]} << 8)) % kBlockSize);
    data += 2;
    size -= 2;

    compareParsers(data, size, blockSize, PassMode::Scan);
    compareParsers(data, size, blockSize, PassMode::Write);
    runPasses(data, size);
    return 0;
}
