// The program-stream parser and the pass driver over any bytes.
//
// parseBlock takes payload, skipped bodies and the hunt for start codes in runs. Here the
// reference parser, which applies the byte rules one byte at a time, walks the same blocks, and the
// target stops when the two disagree on the parser state after a block, the detection results, the
// log lines, the payload runs handed out, the PTS, scrambling and subpicture findings or the
// packet notices. The input is cut into blocks of a size the input chooses, so block
// boundaries fall inside headers, start codes and runs; an odd block size also gives the
// engine a router in the scan pass, an even one leaves it without.
// Then the pass driver runs over the input as a file, in scan, write and single mode, with raw,
// WAV and SUP outputs on /dev/null, closed after each pass as a job closes them.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/files.h"
#include "engine/outputs/lpcm.h"
#include "engine/outputs/stream_output.h"
#include "engine/outputs/subtitle_output.h"
#include "engine/outputs/wav_output.h"
#include "engine/stream/catalogue.h"
#include "engine/stream/entry_model.h"
#include "engine/stream/parser.h"
#include "engine/stream/pass.h"
#include "engine/stream/router.h"
#include "engine/stream/source.h"
#include "fuzz/fuzz_host.h"
#include "tests/reference/parser_state_printer.h"
#include "tests/reference/reference_parser.h"

namespace {

using namespace korvald;

struct Run {
    std::size_t offset; // in the whole input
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
    std::string findings;
    std::vector<PacketInfo> notices;

    bool operator==(const Outcome&) const = default;
};

class RunRecorder : public PayloadRouter {
public:
    RunRecorder(std::vector<Run>& runs, std::vector<PacketInfo>& notices)
        : runs_(runs), notices_(notices)
    {}

    void setBlock(const std::uint8_t* block, std::size_t count, std::size_t offset)
    {
        block_ = block;
        count_ = count;
        offset_ = offset;
    }

    void route(const std::uint8_t* data, std::size_t count, StreamKind kind,
               std::int32_t subNumber) override
    {
        if (data < block_ || count == 0 || count > count_ || data + count > block_ + count_)
            std::abort();
        runs_.push_back(
            Run{offset_ + static_cast<std::size_t>(data - block_), count, kind, subNumber});
    }

    void packet(const PacketInfo& info) override { notices_.push_back(info); }

private:
    std::vector<Run>& runs_;
    std::vector<PacketInfo>& notices_;
    const std::uint8_t* block_ = nullptr;
    std::size_t count_ = 0;
    std::size_t offset_ = 0;
};

// One parser's view of the input: what it found, logged and handed out.
struct Walk {
    Catalogue state;
    test::QuietReporter reporter;
    Outcome outcome;
    RunRecorder router{outcome.runs, outcome.notices};
    ParserState parser;

    void finish()
    {
        outcome.audioTypes = state.AudioTypes;
        outcome.mpeg2 = state.MPEG2Found;
        outcome.h264 = state.H264Found;
        outcome.vc1 = state.VC1Found;
        outcome.log = reporter.lines;
        outcome.findings = describeFindings(state);
    }
};

void compareParsers(const std::uint8_t* data, std::size_t size, std::size_t blockSize,
                    PassMode mode)
{
    const bool withRouter = routesPayload(mode) || blockSize % 2 == 1;
    Walk engine;
    Walk reference;
    for (std::size_t offset = 0; offset < size; offset += blockSize) {
        const std::size_t count = std::min(blockSize, size - offset);
        // Each block in a buffer of its exact size, so a read past its end is caught.
        const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[count]);
        std::copy(data + offset, data + offset + count, block.get());
        engine.router.setBlock(block.get(), count, offset);
        reference.router.setBlock(block.get(), count, offset);
        parseBlock(engine.parser, block.get(), count, mode, engine.state, engine.reporter,
                   withRouter ? &engine.router : nullptr);
        test::referenceParseBlock(reference.parser, block.get(), count, mode, reference.state,
                                  reference.reporter, reference.router);
        if (!(engine.parser == reference.parser))
            std::abort();
    }
    engine.finish();
    reference.finish();
    if (!withRouter) {
        reference.outcome.notices.clear();
        reference.outcome.runs.clear();
    }
    if (!(engine.outcome == reference.outcome))
        std::abort();
}

// Hands out outputs on /dev/null as a Demux job would, each at its stream's first packet: video
// and every audio slot a raw output, audio slots 0..3 a WAV output for LPCM, every subpicture
// stream 00..15 a subtitle output with an HD-DVD SUP and a PGS file. closeAll() ends them as the
// job's end does, header patching included.
class NullOutputs : public OutputSource {
public:
    static constexpr int kWavSlots = 4;

    StreamOutput* outputFor(int entry, const PacketInfo& first) override
    {
        auto& out = outputs_[entry];
        if (out) {
            return out.get();
        }
        const int slot = entry - audioEntry(0);
        if (entry >= kFirstSubEntry) {
            const int number = entry - subEntry(0);
            out = std::make_unique<SubtitleOutput>(
                SubtitleFiles{OutputFile("/dev/null"), OutputFile("/dev/null")},
                static_cast<std::uint8_t>(kSubpictureIdFirst + number));
        } else if (slot >= 0 && slot < kWavSlots && first.substreamId >= kLpcmSubstreamFirst &&
                   first.substreamId <= kLpcmSubstreamLast &&
                   decodeLpcmHeader(first.lpcmHeader.data()).format.convertible()) {
            out = std::make_unique<WavOutput>("/dev/null",
                                              static_cast<std::uint8_t>(first.substreamId));
        } else {
            out = std::make_unique<RawOutput>(OutputFile("/dev/null"));
        }
        return out.get();
    }

    void closeAll()
    {
        for (auto& out : outputs_) {
            if (out) {
                out->close();
                out->takeNotes();
                out.reset();
            }
        }
    }

private:
    std::array<std::unique_ptr<StreamOutput>, kEntryCount> outputs_;
};

void runPasses(const std::uint8_t* data, std::size_t size)
{
    static fuzz::InputFile input;
    input.fill(data, size);

    Catalogue catalogue;
    Source source;
    JobFlags flags;
    test::QuietReporter reporter;
    EntryModel entries;
    test::DefaultOptions options;
    test::QuietControls controls;
    test::StillClock clock;
    NullOutputs outputs;
    PassContext context{catalogue, source,   flags, reporter, entries,
                        options,   controls, clock, &outputs};
    for (const PassMode mode : {PassMode::Scan, PassMode::Write, PassMode::Single}) {
        source.SrcStream = std::make_unique<SourceFile>(input.path());
        runPass(mode, context);
        if (source.SrcStream->position() != static_cast<std::int64_t>(size))
            std::abort();
        source.SrcStream.reset();
        outputs.closeAll();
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
    compareParsers(data, size, blockSize, PassMode::Single);
    runPasses(data, size);
    return 0;
}
