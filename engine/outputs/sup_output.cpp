#include "engine/outputs/sup_output.h"

#include <cstdio>
#include <optional>
#include <span>
#include <utility>

#include "engine/details/bit_reader.h"
#include "engine/outputs/clock_text.h"

namespace korvald {

namespace {

using details::readBe32;

// Control commands of the 8-bit form that BDSup2Sub's HD-DVD import reads, with the bytes of
// their arguments; any other command ends its import at that unit.
int argumentBytes(std::uint8_t command)
{
    switch (command) {
    case 0x01: // start display
    case 0x02: // stop display
        return 0;
    case 0x83: // palette, 256 entries of 3 bytes
        return 768;
    case 0x84: // contrast, 256 entries
        return 256;
    case 0x85: // display area
        return 6;
    case 0x86: // pixel data offsets of the two fields
        return 8;
    default: return -1;
    }
}

constexpr std::uint8_t kEndOfCommands = 0xFF;
constexpr std::size_t kDcsqHeaderSize = 6; // STM (BE16), offset of the next sequence (BE32)

// The first command of the unit that BDSup2Sub's HD-DVD import does not read, if any. Only the
// 8-bit form is read: `00 00`, size, control table offset.
std::optional<std::uint8_t> commandBdSup2SubStopsAt(std::span<const std::uint8_t> unit)
{
    if (unit[0] != 0 || unit[1] != 0) {
        return std::nullopt;
    }
    const std::size_t size = unit.size();
    std::size_t sequence = readBe32(unit.data() + 6);
    while (sequence >= kSpuHdHeaderSize && sequence + kDcsqHeaderSize <= size) {
        const std::size_t next = readBe32(unit.data() + sequence + 2);
        std::size_t at = sequence + kDcsqHeaderSize;
        while (at < size && unit[at] != kEndOfCommands) {
            const int arguments = argumentBytes(unit[at]);
            if (arguments < 0) {
                return unit[at];
            }
            at += 1 + static_cast<std::size_t>(arguments);
        }
        // The last sequence points to itself; an offset going backwards would loop.
        if (next <= sequence) {
            return std::nullopt;
        }
        sequence = next;
    }
    return std::nullopt;
}

} // namespace

std::array<std::uint8_t, kSupFrameHeaderSize> supFrameHeader(std::uint64_t pts)
{
    std::array<std::uint8_t, kSupFrameHeaderSize> header{'S', 'P'};
    for (std::size_t i = 0; i < 8; ++i) {
        header[2 + i] = static_cast<std::uint8_t>(pts >> (8 * i));
    }
    return header;
}

SupWriter::SupWriter(OutputFile file, SpuAssembler& stream)
    : file_(std::move(file)), stream_(stream)
{}

void SupWriter::unit(const SpuUnit& unit)
{
    const auto header = supFrameHeader(unit.pts);
    file_.write(header.data(), header.size());
    file_.write(unit.bytes.data(), unit.bytes.size());
    if (const auto command = commandBdSup2SubStopsAt(unit.bytes)) {
        char text[96];
        std::snprintf(text, sizeof text, " uses command 0x%02X; BDSup2Sub will stop there.",
                      *command);
        stream_.note(stream_.streamName() + " at " + clockText(unit.pts, kPtsTicksPerSecond) + text);
    }
}

} // namespace korvald
