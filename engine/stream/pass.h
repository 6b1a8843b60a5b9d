#pragma once

#include <functional>

#include "engine/io/files.h"
#include "engine/stream/parser.h"

namespace korvald {

struct SharedState;
class Reporter;
class StreamEntries;
class Options;
class JobControls;
class Clock;
class WavOutput;
class SupOutput;

constexpr std::int64_t kProgressInterval = 4 * 1024 * 1024;
constexpr std::int64_t kRefreshInterval = 64 * 1024 * 1024;
constexpr std::int64_t kMegabyte = 1024 * 1024;

// Gives a write pass the output of an entry when the first payload for it arrives, so that a
// stream that never appears never gets a file.
class OutputSource {
public:
    virtual ~OutputSource() = default;
    // The output for `entry` (video 0 or an audio entry with an output slot), created now if the
    // job means to write it; nullptr when this job writes nothing for it. Called only while the
    // entry's slot in the shared state is empty and the entry is checked.
    virtual OutputFile* outputFor(int entry) = 0;
    // The WAV output for an audio entry with an output slot, created now for the LPCM packet
    // `first` and already handed its header, if the job writes that entry as WAV; nullptr
    // otherwise (the entry then goes to outputFor() as raw samples, if at all). Called only
    // while the entry's WAV and raw slots are both empty and the entry is checked.
    virtual WavOutput* wavFor(int /*entry*/, const PacketInfo& /*first*/) { return nullptr; }
    // The SUP output for subpicture entry 00..15, created now if the job writes it; nullptr
    // when this job writes nothing for it. Called only while its slot is empty and the entry is
    // checked.
    virtual SupOutput* supFor(int /*entry*/) { return nullptr; }
};

struct PassContext {
    SharedState& state;
    Reporter& reporter;
    StreamEntries& entries;
    Options& options;
    JobControls& controls;
    Clock& clock;
    OutputSource* outputs = nullptr;
    // Called in a pass that writes, after the block in which it met the file's first scrambled
    // packet; false stops the pass there as Cancel does. Without it the pass goes on.
    std::function<bool()> goOnScrambled = nullptr;
};

// One pass over state.SrcStream from its current position to its end (or to the block in which
// CancelReq was found set). Every pass keeps the start of each stream's payload and describes
// the streams in state.Details at its end. A write pass routes payload to the outputs of the shared
// state, by the check state of their entries read anew for every run, asking context.outputs for an
// output that is not open yet, and flushes them at its end. Every pass logs the first scrambled
// packet it meets and, at its end, how many of its packets were scrambled.
void demux(PassMode mode, PassContext& context);

} // namespace korvald
