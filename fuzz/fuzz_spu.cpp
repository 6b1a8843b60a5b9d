// Whole subpicture units: reassembly, the pixel decoder, the command reader and the SUP and PGS
// writers.
//
// Input: two control bytes, then units back to back. The first control byte is the size of the
// pieces each unit is cut into (1 to 256 bytes), the second holds switches (bit 0: the units'
// packets are scrambled from the fourth unit on; bit 1: the timing of part One is given before the
// units, bit 2: part Two starts halfway; bit 3: fades off). Each unit takes as many bytes as its
// own size field says (the rest of the input when that is more), so a mutated size cuts the
// units differently, as a damaged disc would. Every unit is decoded on its own, with and without
// inherited tables, and must keep the decoder's promises: no fault gives a picture of exactly the
// area's size inside the 1920x1080 frame, a fault gives no pixels. Then the units go, cut into
// packets, through one SubtitleOutput writing both files to /dev/null, which must take every unit
// whose size it read, and close.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "engine/io/files.h"
#include "engine/outputs/spu_assembler.h"
#include "engine/outputs/spu_decoder.h"
#include "engine/outputs/subtitle_output.h"

namespace {

using namespace korvald;

std::uint32_t be16(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0] << 8 | p[1]);
}

std::uint32_t be32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The bytes the unit at the start of `rest` claims: its size field, within what is left.
std::size_t unitLength(std::span<const std::uint8_t> rest)
{
    std::size_t size = rest.size();
    if (rest.size() >= 2 && be16(rest.data()) != 0) {
        size = be16(rest.data());
    } else if (rest.size() >= 6) {
        size = be32(rest.data() + 2);
    }
    // A size the assembler refuses still takes at least one byte, so the walk ends.
    return std::max<std::size_t>(1, std::min(size, rest.size()));
}

void checkDecoded(std::span<const std::uint8_t> unit, const SpuTables* inherited)
{
    const DecodedSpu spu = decodeSpu(unit, inherited);
    if (spu.fault != SpuFault::None) {
        if (!spu.pixels.empty())
            std::abort();
        return;
    }
    if (spu.area.xe >= kSpuFrameWidth || spu.area.ye >= kSpuFrameHeight)
        std::abort();
    if (spu.pixels.size() !=
        static_cast<std::size_t>(spu.area.width()) * static_cast<std::size_t>(spu.area.height()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t piece = 1 + static_cast<std::size_t>(data[0]);
    const std::uint8_t switches = data[1];
    const std::span<const std::uint8_t> units(data + 2, size - 2);

    std::vector<std::span<const std::uint8_t>> cut;
    for (std::size_t at = 0; at < units.size();) {
        const std::size_t length = unitLength(units.subspan(at));
        cut.push_back(units.subspan(at, length));
        at += length;
    }

    SpuTables grey;
    grey.contrasts.fill(0x00);
    for (const auto& unit : cut) {
        checkDecoded(unit, nullptr);
        checkDecoded(unit, &grey);
    }

    PgsConversionOptions options;
    options.fades = (switches & 0x08) == 0;
    SubtitleOutput output(SubtitleFiles{OutputFile("/dev/null"), OutputFile("/dev/null")}, 0x20,
                          options);
    if (switches & 0x02)
        output.setTiming(FeaturePart::One, PgsPartTiming{45000, 0});
    std::uint64_t pts = 45000;
    for (std::size_t n = 0; n < cut.size(); ++n) {
        if ((switches & 0x04) && n == cut.size() / 2)
            output.startPart2();
        const bool scrambled = (switches & 0x01) && n >= 3;
        const auto& unit = cut[n];
        for (std::size_t at = 0; at < unit.size(); at += piece) {
            output.packet(at == 0 ? std::optional<std::uint64_t>(pts) : std::nullopt, scrambled);
            output.payload(unit.data() + at, std::min(piece, unit.size() - at));
        }
        output.takeNotes();
        pts += 90000;
    }
    output.setTiming(FeaturePart::One, PgsPartTiming{45000, 0});
    output.setTiming(FeaturePart::Two, PgsPartTiming{90000, 900000});
    output.close();
    output.takeNotes();

    // Every unit with a possible size is whole in its bytes, so none may be dropped as incomplete
    // but the last, which the end of the input may cut.
    const SpuAssembler& assembler = output.assembler();
    if (assembler.unitsWritten() + assembler.unitsDropped() != cut.size())
        std::abort();
    return 0;
}
