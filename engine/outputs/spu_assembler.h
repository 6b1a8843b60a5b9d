#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvald {

// A subpicture unit (SPU) starts with its size: a non-zero first big-endian word is the size of
// a 2-bit DVD unit; `00 00` announces the 8-bit HD form, whose size is the big-endian 32-bit
// value at bytes 2-5, followed by the offset of the control table at bytes 6-9.
constexpr std::size_t kSpuHdHeaderSize = 10;
constexpr std::size_t kSpuDvdHeaderSize = 4;
constexpr std::uint32_t kMaxSpuSize = 1536 * 1024;

// One complete unit as SpuAssembler hands it over; the bytes are valid during the call only.
struct SpuUnit {
    std::uint64_t pts = 0;     // the PTS of the packet that started it
    std::uint64_t ordinal = 0; // how many units were started before it, complete or not
    std::span<const std::uint8_t> bytes;
    bool scrambled = false; // one of its packets had PES_scrambling_control set
};

// Reassembles the units of one subpicture stream from its packets. The caller hands over, in
// stream order, each packet's PTS (packet()) and then that packet's payload runs after the one
// substream id byte (payload()), and calls finish() at the end of the job. A continuation onto
// the next EVO just goes on with the same object.
//
// A unit starts at a packet with a PTS, which becomes the unit's time, and ends when its size is
// reached; the rest of that packet is surplus. A packet without a PTS where no unit is open is an
// orphan and is skipped. A different PTS that arrives while a unit is short drops that unit and
// starts the next (the same PTS again continues it); a size outside the possible range drops
// the unit, and the end of the job drops a unit still open. Every complete unit goes to the
// sink exactly as it arrived, and only complete ones do. A dropped unit is noted the first time
// of each kind (incomplete, impossible size), with its time; the later ones are counted, and
// summarise() says how many more there were, so a stream of broken units gives a few lines.
class SpuAssembler {
public:
    using UnitSink = std::function<void(const SpuUnit& unit)>;

    SpuAssembler(std::uint8_t substreamId, UnitSink sink);

    void packet(std::optional<std::uint64_t> pts, bool scrambled = false);
    void payload(const std::uint8_t* data, std::size_t size);
    // endOfStream(), then summarise() with "<n> units written, <m> dropped".
    void finish();
    // Drops a unit still open, with its note.
    void endOfStream();
    // Adds "<stream>: <count>" for each of `counts` (what became of the units: written,
    // converted ...), then "<stream>: <n> more incomplete units dropped" (and so on) for each
    // kind of dropped unit noted more than once, then the lines about orphan packets and surplus
    // bytes, if any.
    void summarise(const std::vector<std::string>& counts);

    // "Subpicture 0x20", the start of every note about this stream.
    std::string streamName() const;
    // Adds a line of the stream's owner to the notes, in order with the assembler's own.
    void note(std::string line) { notes_.push_back(std::move(line)); }
    std::vector<std::string> takeNotes();

    std::uint64_t unitsStarted() const { return started_; }
    std::uint64_t unitsWritten() const { return written_; }
    std::uint64_t unitsDropped() const { return dropped_; }
    std::uint64_t orphanPackets() const { return orphanPackets_; }
    std::uint64_t surplusBytes() const { return surplusBytes_; }

private:
    enum class Skip { Nothing, Surplus, Orphan, Discard };
    enum class Dropped : std::uint8_t { Incomplete, ImpossibleSize, Count };

    // Keeps `line` if it is the first of its kind, else only counts it.
    void noteDropped(Dropped kind, std::string line);

    void startUnit(std::uint64_t pts);
    bool readSize();
    void dropIncomplete();
    void complete();

    std::uint8_t substreamId_;
    UnitSink sink_;
    bool collecting_ = false;
    bool scrambled_ = false;
    Skip skip_ = Skip::Nothing;
    std::uint64_t pts_ = 0;
    std::uint32_t size_ = 0; // 0 until the size field has arrived
    std::vector<std::uint8_t> unit_;
    std::uint64_t started_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint64_t orphanPackets_ = 0;
    std::uint64_t surplusBytes_ = 0;
    std::uint64_t droppedOfKind_[static_cast<std::size_t>(Dropped::Count)] = {};
    std::vector<std::string> notes_;
};

} // namespace korvald
