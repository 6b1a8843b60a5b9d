#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/io/files.h"
#include "engine/outputs/pgs_conversion.h"
#include "engine/outputs/spu_assembler.h"
#include "engine/outputs/subtitle_output.h"

namespace korvald {

// Writes the units of one subpicture stream as Blu-ray PGS (a "PG" .sup file that mkvmerge
// reads): one epoch per unit, a display set at its start, palette updates for its fades and a
// clearing set at its stop. Its owner hands over each complete unit of `stream` (unit()); the
// notes of this writer go to `stream`, in order with its own. The file is written as the units
// arrive; the only thing held back is the end of the latest unit, which the next unit's start
// decides:
// - a unit without a stop command lasts until the next unit: no clearing set when the next one
//   is converted (its epoch start replaces it), else a clearing set at the next unit's start;
// - a stop at or after the next unit's start is dropped, and so are fades from then on;
// - the stream's last unit keeps its stop; without one it stays shown (no clearing set).
// Units left out of the PGS (2-bit, encrypted, empty, larger than the frame, undecodable) are
// noted once per stream and kind, with the time of the first; so are skipped commands (87 or an
// unknown opcode: the rest of that control sequence is skipped and the unit converted), a unit
// that borrows the previous unit's colours or contrasts, and one whose picture moves while shown.
// counts() says "<n> units converted to PGS, <m> left out".
//
// Time reference. The times that the segments carry depend on a reference that a one-pass job
// learns only as the pass goes (and for part Two on part One's length, known when part One
// ends). So every segment is written with the timing known at that moment (a part without one
// writes its raw PTS; the PGS field keeps the low 32 bits of any time), and the output remembers,
// per display set, where its segments' PTS fields lie, the raw time and the part; close() rewrites
// every PTS (and PCS frame-rate byte) that the timing given last puts elsewhere. Times of two parts
// cannot be compared before that, so the end of part One's last unit is written in full and, at
// close, timed no later than the start of part Two's first unit.
class PgsWriter {
public:
    PgsWriter(OutputFile file, SpuAssembler& stream, PgsConversionOptions options);
    PgsWriter(const PgsWriter&) = delete;
    PgsWriter& operator=(const PgsWriter&) = delete;

    // A complete unit; one with a scrambled packet is never decoded (it is left out).
    void unit(const SpuUnit& unit);
    void flush() { file_.flush(); }

    // The units whose first packet comes after this call belong to part Two.
    void startPart2();
    // The timing of a part; may be given at any time, and again. Segments written from now on use
    // it, and close() makes every segment of the part follow the last one given.
    void setTiming(FeaturePart part, PgsPartTiming timing);
    // The video's frame-rate code for the PCS (kPgsRate23976 ...); kPgsRate23976 until given.
    void setFrameRate(std::uint8_t code);

    // After the stream's end (SpuAssembler::endOfStream): writes the end of the last unit,
    // patches the times and closes the file. May throw the file's Error.
    void close();
    std::string counts() const;
    std::uint64_t converted() const { return converted_; }
    std::uint64_t leftOut() const { return leftOut_; }
    // The bytes of retiming records held in memory: at most about 1 MiB, however many units.
    std::size_t heldRecordBytes() const { return held_.size(); }

private:
    // A raw time and the part whose clock it is on.
    struct Moment {
        std::uint64_t time = 0;
        FeaturePart part = FeaturePart::One;
    };
    // What close() needs to retime one segment already written: its place, its set's raw time
    // and bound, and what was written. Kept as fixed-size records of kSegmentRecordSize bytes,
    // in memory up to kHeldRecordBytes and beyond that in a file of a temporary folder, so the
    // memory a stream takes does not grow with its count of units.
    struct WrittenSegment {
        std::int64_t offset = 0;
        Moment at;
        std::optional<Moment> notAfter; // never later than this (the next unit's start)
        std::uint32_t pts = 0;          // as written
        std::uint8_t frameRate = 0;     // as written, in a PCS
        bool composition = false;       // a PCS, which carries the frame rate
    };
    static constexpr std::size_t kSegmentRecordSize = 32;
    static constexpr std::size_t kHeldRecordBytes = std::size_t{1} << 20;
    void keep(const WrittenSegment& segment);
    void retime(std::span<const std::uint8_t> records);
    // The end of the latest converted unit, waiting for the next unit's start.
    struct Tail {
        Moment start;
        PgsRect object;
        bool forced = false;
        std::vector<PgsPaletteUpdate> updates;
        std::optional<std::uint64_t> stop;
    };
    enum class Note : std::uint8_t {
        TwoBit,
        Encrypted,
        Empty,
        TooLarge,
        Undecodable,
        SkippedCommand,
        Inherited,
        PictureChanged,
        Count
    };

    void noteOnce(Note kind, const std::string& text);
    void noteConversion(const SpuConversion& conversion, std::uint64_t pts);
    // Writes what the pending tail still shows before `next` (the next unit's start) and whether
    // that unit is converted; without `next` (the end of the stream) all of it.
    void settleTail(std::optional<Moment> next, bool nextConverted);
    void writeEpoch(const PgsEpoch& epoch, FeaturePart part);
    void writeUpdate(const Tail& tail, const PgsPaletteUpdate& update, std::uint8_t version,
                     std::optional<Moment> notAfter);
    void writeClear(const Tail& tail, Moment at, std::optional<Moment> notAfter);
    // Appends the segments in `set` (built with a provisional PTS) and remembers them.
    void writeSet(std::vector<std::uint8_t>& set, Moment at, std::optional<Moment> notAfter);
    std::int64_t outputTime(Moment at) const;
    std::uint32_t outputPts(Moment at, std::optional<Moment> notAfter) const;
    void patchTimes();

    OutputFile file_;
    SpuAssembler& stream_;
    PgsConversionOptions options_;
    std::array<std::optional<PgsPartTiming>, 2> timing_;
    std::uint8_t frameRate_ = kPgsRate23976;
    std::uint64_t part2From_ = UINT64_MAX; // the first unit ordinal of part Two
    std::optional<SpuTables> tables_;      // the latest unit's colours and contrasts
    std::optional<Tail> tail_;
    std::uint16_t composition_ = 0;
    std::int64_t written_ = 0;       // bytes in the file
    std::vector<std::uint8_t> held_; // records not yet moved to spill_
    std::unique_ptr<TemporaryFolder> spillFolder_;
    std::optional<OutputFile> spill_;
    std::array<bool, static_cast<std::size_t>(Note::Count)> noted_{};
    std::uint64_t converted_ = 0;
    std::uint64_t leftOut_ = 0;
};

} // namespace korvald
