/*
 * Reads a source file block by block and feeds each block to parseBlock, which fills the catalogue
 * and hands packets to a PassRouter. One ParserState serves the whole loop, while the catalogue
 * and the job flags are shared by the loop, the router and the progress report. CancelReq ends the
 * loop between blocks; the router's stop ends it inside one. The catalogue has to be reset before
 * the first block, and the summary, description and flush follow the last.
 */
#include "engine/stream/pass.h"

#include "engine/io/paths.h"
#include "engine/stream/catalogue.h"
#include "engine/stream/encryption.h"
#include "engine/stream/host.h"
#include "engine/stream/progress.h"
#include "engine/stream/router.h"
#include "engine/stream/source.h"

namespace korvald {

namespace {

void reportProgress(PassMode mode, PassContext& context, double start)
{
    const SourceFile& source = *context.source.SrcStream;
    const double firstNow = context.clock.now();
    const double secondNow = context.clock.now();
    const double remaining =
        remainingDays(start, firstNow, secondNow, source.position(), source.size());
    const std::string line =
        progressLine(mode, fileNamePart(source.path()), source.position(), source.size(),
                     context.clock.formatLongTime(timeOfDay(remaining)));
    context.reporter.slog(line, StatusKind::Progress);
    if (mode == PassMode::Scan && context.options.fastCheck()) {
        // Runs before the current block is parsed, so a fast check still parses this block and
        // ends at the next loop test.
        context.flags.CancelReq = true;
    }
    context.reporter.ProcessMessages();
}

// The router of a pass, which also stops a pass that writes at the first scrambled packet when
// the user will not write scrambled data.
class PassRouter : public OutputRouter {
public:
    PassRouter(PassContext& context, bool writes)
        : OutputRouter(context.catalogue, context.entries, context.reporter, context.outputs,
                       writes),
          context_(context), writes_(writes)
    {}

    void packet(const PacketInfo& info) override
    {
        if (info.scrambled && !asked_) {
            // Set before the question, so it is put at most once per pass and a yes covers every
            // later scrambled packet.
            asked_ = true;
            logFirstScrambled();
            if (writes_ && context_.goOnScrambled && !context_.goOnScrambled()) {
                // stop_ ends the block at once; CancelReq also leaves the refusal visible in the
                // job flags after the pass.
                context_.flags.CancelReq = true;
                stop_ = true;
                return;
            }
        }
        OutputRouter::packet(info);
    }

    bool stop() const override { return stop_; }

    // Logs the file's first scrambled packet once, also when no scrambled packet's payload has
    // started yet (a packet cut short in its header).
    void logFirstScrambled()
    {
        const Catalogue& catalogue = context_.catalogue;
        if (!logged_ && catalogue.ScrambledPackets > 0) {
            logged_ = true;
            context_.reporter.log(scrambledPacketLine(catalogue.FirstScrambledOffset,
                                                      catalogue.FirstScrambledControl));
        }
    }

private:
    PassContext& context_;
    const bool writes_;
    bool asked_ = false;
    bool logged_ = false;
    bool stop_ = false;
};

} // namespace

void runPass(PassMode mode, PassContext& context)
{
    Catalogue& catalogue = context.catalogue;
    JobFlags& flags = context.flags;
    CancellableScope cancellable(context.controls);

    // A request left set by an earlier pass would end the loop before its first block.
    flags.CancelReq = false;
    flags.Demuxing = routesPayload(mode);
    ParserState parser;
    const double start = context.clock.now();
    catalogue.reset(context.continuation);

    PassRouter router(context, routesPayload(mode));
    SourceFile& source = *context.source.SrcStream;
    while (source.position() < source.size() && !flags.CancelReq) {
        const std::span<const std::uint8_t> block = source.nextBlock(kBlockSize);
        const std::int64_t position = source.position();
        // Only exact multiples count: 8 MiB reports, 8 MiB plus one byte does not.
        if (position % kProgressInterval == 0) {
            reportProgress(mode, context, start);
        }
        if (position % kRefreshInterval == 0) {
            context.reporter.Refresh();
        }
        // Scan passes get the router too, built with writes false, so their scrambled packets are
        // logged without a question.
        parseBlock(parser, block.data(), block.size(), mode, catalogue, context.reporter, &router);
        if (router.stop()) {
            break;
        }
        router.logFirstScrambled();
    }
    // Reached after a cancel or stop as well, so the counts and Details then cover only what was
    // parsed.
    if (catalogue.ScrambledPackets > 0) {
        context.reporter.log(encryptedSummaryLine(
            fileNamePart(source.path()), catalogue.ScrambledPackets, catalogue.PesPackets));
    }
    catalogue.Details = describeStreams(catalogue, catalogue.Samples);
    catalogue.DetailsFile = source.path();
    if (routesPayload(mode)) {
        router.flush();
    }
}

} // namespace korvald
