#include "engine/outputs/spu_decoder.h"

#include <algorithm>

#include "engine/details/bit_reader.h"

namespace korvald {

namespace {

using details::readBe16;
using details::readBe32;

constexpr std::size_t kHeaderSize = 10;  // `00 00`, unit size, control table offset
constexpr std::size_t kSequenceHead = 6; // STM, offset of the next sequence
constexpr std::uint8_t kForcedStart = 0x00;
constexpr std::uint8_t kStart = 0x01;
constexpr std::uint8_t kStop = 0x02;
constexpr std::uint8_t kColours = 0x83;
constexpr std::uint8_t kContrasts = 0x84;
constexpr std::uint8_t kArea = 0x85;
constexpr std::uint8_t kFieldOffsets = 0x86;
constexpr std::uint8_t kEndOfSequence = 0xFF;
constexpr std::size_t kColoursSize = 768;
constexpr std::size_t kContrastsSize = 256;
constexpr std::size_t kAreaSize = 6;
constexpr std::size_t kFieldOffsetsSize = 8;

struct FieldOffsets {
    std::uint32_t top = 0;
    std::uint32_t bottom = 0;
    bool operator==(const FieldOffsets&) const = default;
};

// What the sequences have set so far; each table is kept until a later sequence sets it again.
struct ControlState {
    std::optional<std::array<SpuColour, 256>> colours;
    std::optional<std::array<std::uint8_t, 256>> contrasts;
    std::optional<SpuArea> area;
    std::optional<FieldOffsets> fields;

    // Both tables, the missing ones from `inherited`; none when a table is missing from both.
    std::optional<SpuTables> tables(const SpuTables* inherited) const
    {
        if ((!colours || !contrasts) && inherited == nullptr) {
            return std::nullopt;
        }
        SpuTables result;
        result.colours = colours ? *colours : inherited->colours;
        result.contrasts = contrasts ? *contrasts : inherited->contrasts;
        return result;
    }
};

// What one sequence holds besides the state it changes.
struct Sequence {
    bool start = false;
    bool forced = false;
    bool stop = false;
    bool setsTables = false;
    bool setsPicture = false;
};

// Two 12-bit values from three bytes: start << 12 | end.
std::pair<std::uint16_t, std::uint16_t> startEnd(const std::uint8_t* p)
{
    return {static_cast<std::uint16_t>(p[0] << 4 | p[1] >> 4),
            static_cast<std::uint16_t>((p[1] & 0x0F) << 8 | p[2])};
}

// Reads the commands from `at` up to `end` into `state`. An 87 or unknown opcode skips the rest
// of the sequence, as does an operand that would run past `end`.
Sequence readCommands(std::span<const std::uint8_t> unit, std::size_t at, std::size_t end,
                      ControlState& state, DecodedSpu& out)
{
    Sequence sequence;
    while (at < end && unit[at] != kEndOfSequence) {
        const std::uint8_t command = unit[at++];
        auto operand = [&](std::size_t bytes) { return bytes <= end - at; };
        switch (command) {
        case kForcedStart:
        case kStart:
            if (!sequence.start) {
                sequence.start = true;
                sequence.forced = command == kForcedStart;
            }
            break;
        case kStop: sequence.stop = true; break;
        case kColours:
            if (!operand(kColoursSize)) {
                return sequence;
            }
            state.colours.emplace();
            for (std::size_t i = 0; i < 256; ++i) {
                const std::uint8_t* entry = &unit[at + 3 * i];
                (*state.colours)[i] = {entry[0], entry[1], entry[2]};
            }
            at += kColoursSize;
            sequence.setsTables = true;
            break;
        case kContrasts:
            if (!operand(kContrastsSize)) {
                return sequence;
            }
            state.contrasts.emplace();
            std::copy_n(&unit[at], kContrastsSize, state.contrasts->begin());
            at += kContrastsSize;
            sequence.setsTables = true;
            break;
        case kArea: {
            if (!operand(kAreaSize)) {
                return sequence;
            }
            const auto [xs, xe] = startEnd(&unit[at]);
            const auto [ys, ye] = startEnd(&unit[at + 3]);
            state.area = SpuArea{xs, xe, ys, ye};
            at += kAreaSize;
            sequence.setsPicture = true;
            break;
        }
        case kFieldOffsets:
            if (!operand(kFieldOffsetsSize)) {
                return sequence;
            }
            state.fields = FieldOffsets{readBe32(&unit[at]), readBe32(&unit[at + 4])};
            at += kFieldOffsetsSize;
            sequence.setsPicture = true;
            break;
        default:
            // 87's size field is of unknown reach, so nothing after it in this sequence can be
            // trusted; the same goes for an opcode of unknown length.
            if (!out.skippedCommand) {
                out.skippedCommand = command;
            }
            return sequence;
        }
    }
    return sequence;
}

// Fills the pixels of a shown unit from its two fields: the top field carries lines 0, 2, 4 ...,
// the bottom field lines 1, 3 ...; bytes after the last needed line are ignored.
SpuFault decodePicture(std::span<const std::uint8_t> unit, const SpuArea& area,
                       const FieldOffsets& fields, std::vector<std::uint8_t>& pixels)
{
    if (area.xe < area.xs || area.ye < area.ys) {
        return SpuFault::BadArea;
    }
    // An area of 4096 x 4096 takes a few kilobytes of end-of-line runs; nothing is allocated or
    // decoded for one that the frame cannot show.
    if (area.xe >= kSpuFrameWidth || area.ye >= kSpuFrameHeight) {
        return SpuFault::AreaOutsideFrame;
    }
    const int width = area.width();
    const int height = area.height();
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    const std::size_t stride = 2 * static_cast<std::size_t>(width);
    if (!decodeSpuLines(unit, fields.top, width, (height + 1) / 2, pixels.data(), stride) ||
        !decodeSpuLines(unit, fields.bottom, width, height / 2, pixels.data() + width, stride)) {
        pixels.clear();
        return SpuFault::PixelDataOutside;
    }
    return SpuFault::None;
}

} // namespace

std::string faultText(SpuFault fault)
{
    switch (fault) {
    case SpuFault::None: return "no fault";
    case SpuFault::TwoBit: return "2-bit unit";
    case SpuFault::NeverShown: return "no control sequence starts the display";
    case SpuFault::ControlTableOutside: return "the control table lies outside the unit";
    case SpuFault::NoArea: return "no display area";
    case SpuFault::BadArea: return "the display area ends before it starts";
    case SpuFault::AreaOutsideFrame: return "the display area reaches past the 1920x1080 frame";
    case SpuFault::NoFieldOffsets: return "no pixel data offsets";
    case SpuFault::NoTables: return "no colours or contrasts";
    case SpuFault::PixelDataOutside: return "the pixel data runs past the end of the unit";
    }
    return "unknown fault";
}

bool decodeSpuLines(std::span<const std::uint8_t> data, std::size_t offset, int width, int lines,
                    std::uint8_t* out, std::size_t stride)
{
    if (offset > data.size()) {
        return false;
    }
    details::BitReader bits(data.data() + offset, data.size() - offset);
    for (int line = 0; line < lines; ++line) {
        std::uint8_t* pixel = out + static_cast<std::size_t>(line) * stride;
        int x = 0;
        while (x < width) {
            // [run] [0: value 0-3 in 2 bits | 1: value in 8 bits] then, for a run,
            // [0: 3-bit r, r + 2 pixels | 1: 7-bit r, r + 9 pixels, or the rest of the line for 0]
            const bool run = bits.flag();
            const std::uint8_t value =
                static_cast<std::uint8_t>(bits.flag() ? bits.read(8) : bits.read(2));
            int count = 1;
            if (run) {
                if (bits.flag()) {
                    const int r = static_cast<int>(bits.read(7));
                    count = r == 0 ? width - x : r + 9;
                } else {
                    count = static_cast<int>(bits.read(3)) + 2;
                }
            }
            if (!bits.ok()) {
                return false;
            }
            count = std::min(count, width - x);
            std::fill_n(pixel + x, count, value);
            x += count;
        }
        bits.alignToByte();
    }
    return bits.ok();
}

DecodedSpu decodeSpu(std::span<const std::uint8_t> unit, const SpuTables* inherited)
{
    DecodedSpu out;
    if (unit.size() >= 2 && (unit[0] != 0 || unit[1] != 0)) {
        out.fault = SpuFault::TwoBit;
        return out;
    }
    std::size_t at = unit.size() >= kHeaderSize ? readBe32(&unit[6]) : 0;
    if (at < kHeaderSize || at > unit.size() || unit.size() - at < kSequenceHead) {
        out.fault = SpuFault::ControlTableOutside;
        return out;
    }

    ControlState state;
    ControlState atStart;
    bool shown = false;
    bool ended = false;
    for (;;) {
        const std::uint16_t stm = readBe16(&unit[at]);
        const std::size_t next = readBe32(&unit[at + 2]);
        // A sequence's commands end before the next sequence; the last one's at the unit's end.
        // Bounding each scan so keeps a long chain of broken sequences linear in the unit size.
        const std::size_t end = next > at && next < unit.size() ? next : unit.size();
        const Sequence sequence = readCommands(unit, at + kSequenceHead, end, state, out);
        if (!shown && !ended && sequence.start) {
            // Everything a sequence sets takes effect at its time, whatever the order of its
            // commands; a stop in the starting sequence itself is not a later stop.
            shown = true;
            out.startStm = stm;
            out.forced = sequence.forced;
            atStart = state;
        } else if (shown && sequence.stop) {
            out.stopStm = stm;
            shown = false;
            ended = true;
        } else if (shown) {
            if (sequence.setsTables) {
                if (const auto tables = state.tables(inherited)) {
                    out.changes.push_back({stm, *tables});
                }
            }
            if (sequence.setsPicture &&
                (state.area != atStart.area || state.fields != atStart.fields)) {
                out.pictureChanged = true;
            }
        }
        // The last sequence points to itself; one pointing back or outside ends the chain too,
        // so the walk always ends.
        if (next <= at || next > unit.size() || unit.size() - next < kSequenceHead) {
            break;
        }
        at = next;
    }
    out.finalTables = state.tables(inherited);

    if (!out.startStm) {
        out.fault = SpuFault::NeverShown;
        return out;
    }
    if (!atStart.area) {
        out.fault = SpuFault::NoArea;
        return out;
    }
    if (!atStart.fields) {
        out.fault = SpuFault::NoFieldOffsets;
        return out;
    }
    const auto tables = atStart.tables(inherited);
    if (!tables) {
        out.fault = SpuFault::NoTables;
        return out;
    }
    out.tables = *tables;
    out.tablesInherited = !atStart.colours || !atStart.contrasts;
    out.area = *atStart.area;
    out.fault = decodePicture(unit, out.area, *atStart.fields, out.pixels);
    return out;
}

} // namespace korvald
