#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/files.h"
#include "engine/outputs/pgs_conversion.h"
#include "engine/outputs/spu_assembler.h"
#include "engine/outputs/stream_output.h"

namespace korvald {

class SupWriter;
class PgsWriter;

// The two EVO files of a continued feature (FEATURE_1, FEATURE_2); a single file is part One.
enum class FeaturePart : std::uint8_t { One, Two };

// Where the raw 90 kHz times of one part land in the output:
//   output = max(0, T - reference) + base,
// with T - reference taken as the difference of two 33-bit PTS values modulo 2^33, to the nearest
// (so a PTS that wrapped past 2^33 still lands just after the reference).
struct PgsPartTiming {
    // The part's video first PTS (without video, its earliest stream's): the value the audio
    // delays are measured against.
    std::uint64_t reference = 0;
    // Where the part starts in the output: 0 for part One; for part Two the length of part One's
    // video (its end minus its reference), as part Two's audio and video are shifted.
    std::int64_t base = 0;

    std::int64_t map(std::uint64_t time) const;
    bool operator==(const PgsPartTiming&) const = default;
};

struct PgsUnitCounts {
    std::uint64_t converted = 0;
    std::uint64_t leftOut = 0;
};

// The files one subpicture stream goes to: an HD-DVD SUP file (every unit as it came), a Blu-ray
// PGS file (the units converted), or both.
struct SubtitleFiles {
    std::optional<OutputFile> sup;
    std::optional<OutputFile> pgs;
};

// One subpicture stream written to its SubtitleFiles from one reassembly of its units: each
// complete unit goes to the SUP writer, then to the PGS converter, so every note about the stream
// (a unit dropped, orphan packets, a command BDSup2Sub stops at, a unit left out of the PGS)
// comes once, in the order it arose. Driven like every StreamOutput: packet() with each packet's
// PTS and scrambling, payload() with its bytes after the substream id. close() ends the stream,
// puts the PGS times in place, adds "Subpicture 0x20: <n> units written, <m> dropped" (with a
// SUP file) and "Subpicture 0x20: <n> units converted to PGS, <m> left out" (with a PGS file),
// then the lines about orphan packets and surplus bytes, and closes every file; it throws the
// first file's Error. The destructor closes quietly, keeping what the disk took.
class SubtitleOutput : public StreamOutput {
public:
    // At least one of the files.
    SubtitleOutput(SubtitleFiles files, std::uint8_t substreamId,
                   PgsConversionOptions options = {});
    ~SubtitleOutput() override;
    SubtitleOutput(const SubtitleOutput&) = delete;
    SubtitleOutput& operator=(const SubtitleOutput&) = delete;

    // `scrambled`: the packet's PES_scrambling_control is not 00. A unit with any such packet is
    // never decoded (it is left out of the PGS; the SUP file keeps it as it came).
    void packet(std::optional<std::uint64_t> pts, bool scrambled = false);
    void packet(const PacketStart& start) override { packet(start.pts, start.scrambled); }
    void payload(const std::uint8_t* data, std::size_t size) override;
    void flush() override;
    void close() override;
    std::vector<std::string> takeNotes() override { return assembler_.takeNotes(); }

    // The PGS file's time base (PgsWriter); without a PGS file they change nothing.
    void startPart2();
    void setTiming(FeaturePart part, PgsPartTiming timing);
    void setFrameRate(std::uint8_t code);

    bool writesSup() const { return sup_ != nullptr; }
    bool writesPgs() const { return pgs_ != nullptr; }
    // The units of the PGS file so far: converted, and left out of it; none without one.
    std::optional<PgsUnitCounts> pgsUnits() const;
    const SpuAssembler& assembler() const { return assembler_; }

private:
    SpuAssembler assembler_;
    std::unique_ptr<SupWriter> sup_;
    std::unique_ptr<PgsWriter> pgs_;
    bool closed_ = false;
};

} // namespace korvald
