#pragma once

#include <functional>

#include "engine/stream/parser.h"

namespace korvald {

struct Catalogue;
struct Source;
struct JobFlags;
class Reporter;
class StreamEntries;
class Options;
class JobControls;
class Clock;
class OutputSource;

constexpr std::int64_t kProgressInterval = 4 * 1024 * 1024;
constexpr std::int64_t kRefreshInterval = 64 * 1024 * 1024;
constexpr std::int64_t kMegabyte = 1024 * 1024;

struct PassContext {
    Catalogue& catalogue;
    Source& source;
    JobFlags& flags;
    Reporter& reporter;
    StreamEntries& entries;
    Options& options;
    JobControls& controls;
    Clock& clock;
    // Where a pass that writes gets its outputs; without it nothing is written.
    OutputSource* outputs = nullptr;
    // Asked in a pass that writes when the payload of the file's first scrambled packet is about
    // to start; false stops the pass right there, before that payload, as Cancel would.
    std::function<bool()> goOnScrambled = nullptr;
    // The pass continues a feature onto its next file: substreams keep the audio slots the
    // previous pass gave them.
    bool continuation = false;
};

// One pass over source.SrcStream from its current position to its end (or to the block in which
// CancelReq was found set). Every pass starts the catalogue afresh, keeps the start of each
// stream's payload and describes the streams in catalogue.Details at its end. A pass that writes
// sends each packet's payload to the output of its entry (OutputRouter), asking
// context.outputs for an output that is not open yet, and flushes the outputs at its end. Every
// pass logs the first scrambled packet it meets and, at its end, how many of its packets were
// scrambled.
void runPass(PassMode mode, PassContext& context);

} // namespace korvald
