#include "engine/stream/pass.h"

#include "engine/io/paths.h"
#include "engine/stream/catalogue.h"
#include "engine/stream/encryption.h"
#include "engine/stream/host.h"
#include "engine/stream/packet_outputs.h"
#include "engine/stream/progress.h"

namespace korvald {

namespace {

// Keeps the start of every stream for its details and, in a pass that writes, sends each payload
// run to the output of its stream, if this job opened one and its entry is checked at this
// moment. LPCM written as WAV and subpictures go packet by packet to their own outputs. MPEG
// audio has no slot of its own and is written nowhere.
class OutputRouter : public PayloadRouter {
public:
    OutputRouter(SharedState& state, StreamEntries& entries, OutputSource* outputs,
                 Reporter& reporter, bool writes)
        : state_(state), entries_(entries), outputs_(outputs), writes_(writes),
          packetOutputs_(state, entries, outputs, reporter)
    {}

    void packet(const PacketInfo& info) override
    {
        state_.Samples.packet(info);
        if (writes_) {
            packetOutputs_.packet(info);
        }
    }

    void route(const std::uint8_t* data, std::size_t count, StreamKind kind,
               std::int32_t subNumber) override
    {
        state_.Samples.add(data, count, kind, subNumber);
        if (!writes_ || packetOutputs_.payload(data, count, kind, subNumber)) {
            return;
        }
        if (kind == StreamKind::Video) {
            write(videoEntry(0), state_.VideoOut, data, count);
        } else if (kind == StreamKind::Private && subNumber >= 0 && subNumber < kAudioOutputs) {
            write(audioEntry(subNumber), state_.AudioOut[subNumber], data, count);
        }
    }

private:
    void write(int entry, const std::unique_ptr<OutputFile>& slot, const std::uint8_t* data,
               std::size_t count)
    {
        if (!entries_.checked(entry)) {
            return;
        }
        OutputFile* out = slot.get();
        if (out == nullptr && outputs_ != nullptr) {
            out = outputs_->outputFor(entry);
        }
        if (out != nullptr) {
            out->write(data, count);
        }
    }

    SharedState& state_;
    StreamEntries& entries_;
    OutputSource* outputs_;
    const bool writes_;
    PacketOutputs packetOutputs_;
};

// Enables Cancel for the length of the pass and disables it on every exit, errors included.
class CancelButtonScope {
public:
    explicit CancelButtonScope(JobControls& controls) : controls_(controls)
    {
        controls_.setButtonEnabled(JobButton::Cancel, true);
    }
    ~CancelButtonScope() { controls_.setButtonEnabled(JobButton::Cancel, false); }

private:
    JobControls& controls_;
};

void reportProgress(PassMode mode, PassContext& context, double start)
{
    SharedState& state = context.state;
    const SourceFile& source = *state.SrcStream;
    const double firstNow = context.clock.now();
    const double secondNow = context.clock.now();
    const double remaining =
        remainingDays(start, firstNow, secondNow, source.position(), source.size());
    const std::string line =
        progressLine(mode, fileNamePart(source.path()), source.position(), source.size(),
                     context.clock.formatLongTime(timeOfDay(remaining)));
    context.reporter.slog(line, StatusPanel::Progress);
    if (mode == PassMode::Scan && context.options.fastCheck()) {
        state.CancelReq = true;
    }
    context.reporter.ProcessMessages();
}

} // namespace

void demux(PassMode mode, PassContext& context)
{
    SharedState& state = context.state;
    CancelButtonScope cancelButton(context.controls);

    state.CancelReq = false;
    state.Demuxing = routesPayload(mode);
    ParserState parser;
    const double start = context.clock.now();
    state.resetCatalogue();

    OutputRouter router(state, context.entries, context.outputs, context.reporter,
                        routesPayload(mode));
    SourceFile& source = *state.SrcStream;
    bool scrambledSeen = false;
    while (source.position() < source.size() && !state.CancelReq) {
        const std::span<const std::uint8_t> block = source.nextBlock(kBlockSize);
        const std::int64_t position = source.position();
        if (position % kProgressInterval == 0) {
            reportProgress(mode, context, start);
        }
        if (position % kRefreshInterval == 0) {
            context.reporter.Refresh();
        }
        parseBlock(parser, block.data(), block.size(), mode, state, context.reporter, &router);
        if (state.ScrambledPackets > 0 && !scrambledSeen) {
            scrambledSeen = true;
            context.reporter.log(
                scrambledPacketLine(state.FirstScrambledOffset, state.FirstScrambledControl));
            if (routesPayload(mode) && context.goOnScrambled && !context.goOnScrambled()) {
                state.CancelReq = true;
            }
        }
    }
    if (state.ScrambledPackets > 0) {
        context.reporter.log(encryptedSummaryLine(fileNamePart(source.path()),
                                                  state.ScrambledPackets, state.PesPackets));
    }
    state.Details = describeStreams(state, state.Samples);
    state.DetailsFile = source.path();

    if (routesPayload(mode)) {
        if (state.VideoOut) {
            state.VideoOut->flush();
        }
        for (auto& out : state.AudioOut) {
            if (out) {
                out->flush();
            }
        }
    }
}

} // namespace korvald
