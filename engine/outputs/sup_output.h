#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/io/files.h"
#include "engine/outputs/spu_assembler.h"
#include "engine/outputs/subtitle_output.h"

namespace korvald {

// Each unit in an HD-DVD SUP file follows "SP" and its PTS as a 64-bit little-endian value.
constexpr std::size_t kSupFrameHeaderSize = 10;
std::array<std::uint8_t, kSupFrameHeaderSize> supFrameHeader(std::uint64_t pts);

// Writes the units of one subpicture stream into an HD-DVD SUP file (the one BDSup2Sub imports),
// every unit as it came. One that holds a command BDSup2Sub's import stops at (00 or 87, or any
// other it does not know) is noted to `stream`, whose units these are.
class SupWriter {
public:
    SupWriter(OutputFile file, SpuAssembler& stream);

    void unit(const SpuUnit& unit);
    void flush() { file_.flush(); }
    // May throw the file's Error.
    void close() { file_.close(); }

private:
    OutputFile file_;
    SpuAssembler& stream_;
};

} // namespace korvald
