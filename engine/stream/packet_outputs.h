#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/stream/catalogue.h"
#include "engine/stream/parser.h"

namespace korvald {

class Reporter;
class StreamEntries;
class OutputSource;

// The outputs that need each packet's header as well as its payload: LPCM audio written as WAV
// (the three LPCM header bytes) and subpicture streams written as SUP (the PTS). Their entries'
// check state is read when a packet starts and holds for that packet's payload, so that a toggle
// never cuts a packet in two. What these outputs note goes to the log as it arises.
class PacketOutputs {
public:
    PacketOutputs(SharedState& state, StreamEntries& entries, OutputSource* outputs,
                  Reporter& reporter)
        : state_(state), entries_(entries), outputs_(outputs), reporter_(reporter)
    {}

    // A packet's payload starts.
    void packet(const PacketInfo& info);
    // True when the run belongs to one of these outputs (written or dropped here); false leaves
    // it to the raw outputs.
    bool payload(const std::uint8_t* data, std::size_t count, StreamKind kind,
                 std::int32_t subNumber);

private:
    // Where the payload of an audio slot's current packet goes.
    enum class Target : std::uint8_t { Raw, Wav, Drop };

    void lpcmPacket(int slot, const PacketInfo& info);
    void subpicturePacket(int number, const PacketInfo& info);
    template <typename Output>
    void logNotes(Output& output);

    SharedState& state_;
    StreamEntries& entries_;
    OutputSource* outputs_;
    Reporter& reporter_;
    std::array<Target, kAudioOutputs> audio_{};
    std::array<bool, kSubEntries> subpicture_{};
};

} // namespace korvald
