#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/stream/catalogue.h"
#include "engine/stream/host.h"
#include "engine/stream/parser.h"

namespace korvald {

class StreamOutput;

// Gives a pass that writes the output of an entry when the first packet of its stream with a
// payload arrives, so that a stream that never appears never gets a file.
class OutputSource {
public:
    virtual ~OutputSource() = default;
    // The output for `entry` (video 0, an audio or a subpicture entry): the one the job made for
    // it in an earlier pass, or one created now if the job means to write it; nullptr when this
    // job writes nothing for it (then it is asked again at the stream's next packet). `first` is
    // the packet whose payload starts. Called once per pass and entry while the entry is
    // checked, until an output comes back. The output stays the source's.
    virtual StreamOutput* outputFor(int entry, const PacketInfo& first) = 0;
};

// The entry a packet's payload belongs to: video 0 for every video packet, audio entry k for
// audio slot k, subpicture entry n for subpicture stream n < 16; -1 for anything else (MPEG
// audio, discarded substreams, subpicture streams 16..31).
int entryOfPacket(StreamKind kind, std::int32_t subNumber);

// Where a pass sends what the parser walks. It keeps the start of every stream for its details,
// and in a pass that writes it sends each packet's payload to the output of its entry: the
// entry's check state is read when the packet's payload starts and holds for that packet, so a
// toggle never cuts a packet in two. What the outputs note goes to the log as it arises.
class OutputRouter : public PayloadRouter {
public:
    OutputRouter(Catalogue& catalogue, StreamEntries& entries, Reporter& reporter,
                 OutputSource* outputs, bool writes);

    void packet(const PacketInfo& info) override;
    void route(const std::uint8_t* data, std::size_t count, StreamKind kind,
               std::int32_t subNumber) override;

    // Writes out what the outputs of this pass buffer.
    void flush();

private:
    void logNotes(StreamOutput& output);

    Catalogue& catalogue_;
    StreamEntries& entries_;
    Reporter& reporter_;
    OutputSource* outputs_;
    const bool writes_;
    std::array<StreamOutput*, kEntryCount> open_{};
    // The output the current packet's payload goes to; nullptr: nowhere.
    StreamOutput* current_ = nullptr;
};

} // namespace korvald
