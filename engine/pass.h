#pragma once

#include "engine/parser.h"

namespace korvald {

struct SharedState;
class Reporter;
class StreamEntries;
class Options;
class JobControls;
class Clock;

constexpr std::int64_t kProgressInterval = 4 * 1024 * 1024;
constexpr std::int64_t kRefreshInterval = 64 * 1024 * 1024;
constexpr std::int64_t kMegabyte = 1024 * 1024;

struct PassContext {
    SharedState& state;
    Reporter& reporter;
    StreamEntries& entries;
    Options& options;
    JobControls& controls;
    Clock& clock;
};

// One pass over state.SrcStream from its current position to its end (or to the block in which
// CancelReq was found set). A write pass routes payload to the outputs that are open, by the
// check state of their entries read anew for every run, and flushes them at its end.
void demux(PassMode mode, PassContext& context);

} // namespace korvald
