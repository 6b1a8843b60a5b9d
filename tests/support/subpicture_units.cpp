/*
 * Makes HD DVD subpicture units for tests, from pixel values down to finished bytes. Pixels become
 * run-length code line by line, the lines are gathered into two fields, and hdUnit puts such data
 * behind a header and in front of its control sequences, whose commands come from the set
 * functions. Two fixed units serve as worked examples: one written out with its offsets, the other
 * assembled through hdUnit. Multi-byte numbers in a unit are big-endian.
 */
#include "tests/support/subpicture_units.h"

#include <algorithm>

#include "engine/outputs/sup_output.h"

namespace korvald::test {

namespace {

Bytes be32(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Bits MSB first, padded with zeros to a byte.
class BitWriter {
public:
    // Writes the low `bits` bits of `value`, at most 32, and ignores higher ones. A byte is added
    // as zero when its first bit is due, so only ones need setting and the padding comes by
    // itself.
    void put(std::uint32_t value, int bits)
    {
        for (int bit = bits - 1; bit >= 0; --bit) {
            if (used_ % 8 == 0) {
                bytes_.push_back(0);
            }
            if ((value >> bit) & 1) {
                bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (used_ % 8));
            }
            ++used_;
        }
    }
    // Leaves used_ as it is, so this has to be the last call on a writer.
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
    std::size_t used_ = 0;
};

// Values 0 to 3 take 3 bits, others 9: 1 is 0 01, and 227 (0xE3) is 1 11100011.
void putValue(BitWriter& bits, std::uint8_t value)
{
    if (value < 4) {
        bits.put(0, 1);
        bits.put(value, 2);
    } else {
        bits.put(1, 1);
        bits.put(value, 8);
    }
}

} // namespace

Bytes workedUnit()
{
    // Size 0x1452 and table offset 0x12F0 are fixed here, so the parts below must add up to them:
    // the two sequences take 8 bytes each and end at 0x1300, and 0x152 bytes of 0xFF fill the
    // rest.
    Bytes unit = {0x00, 0x00, 0x00, 0x00, 0x14, 0x52, 0x00, 0x00, 0x12, 0xF0};
    unit += counting(0x12F0 - unit.size(), 0x40);             // pixel data, opaque to the writer
    unit += {0x00, 0x00, 0x00, 0x00, 0x12, 0xF8, 0x01, 0xFF}; // STM 0, next at 0x12F8, start
    unit += {0x00, 0x20, 0x00, 0x00, 0x12, 0xF8, 0x02, 0xFF}; // STM 32, points to itself, stop
    unit += filled(0x1452 - unit.size(), 0xFF);
    return unit;
}

Bytes framed(std::uint64_t pts, const Bytes& unit)
{
    const auto header = supFrameHeader(pts);
    return Bytes(header.begin(), header.end()) + unit;
}

Bytes spuLine(const std::vector<std::uint8_t>& pixels)
{
    BitWriter bits;
    std::size_t x = 0;
    while (x < pixels.size()) {
        const std::uint8_t value = pixels[x];
        std::size_t run = 1;
        while (x + run < pixels.size() && pixels[x + run] == value) {
            ++run;
        }
        // Tested before the length, so a last run is never split, however long. Its count of 0
        // cannot be mistaken for a length, because the 7-bit form below starts at 1 for 10 pixels.
        if (x + run == pixels.size() && run >= 2) {
            bits.put(1, 1); // run, to the end of the line
            putValue(bits, value);
            bits.put(1, 1);
            bits.put(0, 7);
        } else if (run == 1) {
            bits.put(0, 1);
            putValue(bits, value);
        } else {
            // 7 bits hold up to 127, which stands for 136. The remainder of a longer run is met
            // again in the next round: 137 pixels before another value become 136 and a single
            // one.
            run = std::min<std::size_t>(run, 136);
            bits.put(1, 1);
            putValue(bits, value);
            if (run <= 9) {
                bits.put(0, 1);
                bits.put(static_cast<std::uint32_t>(run - 2), 3);
            } else {
                bits.put(1, 1);
                bits.put(static_cast<std::uint32_t>(run - 9), 7);
            }
        }
        x += run;
    }
    return bits.take();
}

SpuFields spuFields(const std::vector<std::uint8_t>& pixels, int width)
{
    const std::size_t w = static_cast<std::size_t>(width);
    // `width` must not be 0, and pixels beyond the last whole line are dropped.
    const std::size_t height = pixels.size() / w;
    SpuFields fields;
    for (int field = 0; field < 2; ++field) {
        if (field == 1) {
            fields.bottom = fields.bytes.size();
        }
        for (std::size_t line = static_cast<std::size_t>(field); line < height; line += 2) {
            // A writer of its own for each line makes every line start on a byte boundary.
            fields.bytes += spuLine(std::vector<std::uint8_t>(
                pixels.begin() + static_cast<std::ptrdiff_t>(line * w),
                pixels.begin() + static_cast<std::ptrdiff_t>((line + 1) * w)));
        }
    }
    return fields;
}

Bytes hdUnit(const Bytes& pixelData, const std::vector<Dcsq>& sequences)
{
    // Offsets are worked out first, because the header and each sequence name places further on. A
    // sequence takes 2 bytes of STM, 4 of next offset, its commands and the 0xFF: in pgsWorkedUnit
    // the table starts at 20, the second sequence at 20 + 1050 = 1070, and the unit ends at 1078.
    std::vector<std::uint32_t> at;
    std::uint32_t offset = 10 + static_cast<std::uint32_t>(pixelData.size());
    for (const Dcsq& sequence : sequences) {
        at.push_back(offset);
        offset += 6 + static_cast<std::uint32_t>(sequence.commands.size()) + 1;
    }
    // Without sequences the table offset points at the end of the unit.
    Bytes unit =
        Bytes{0x00, 0x00} + be32(offset) + be32(at.empty() ? offset : at.front()) + pixelData;
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        const std::uint32_t next = i + 1 < sequences.size() ? at[i + 1] : at[i];
        unit += Bytes{static_cast<std::uint8_t>(sequences[i].stm >> 8),
                      static_cast<std::uint8_t>(sequences[i].stm)};
        unit += be32(next) + sequences[i].commands + Bytes{0xFF};
    }
    return unit;
}

Bytes setColours(const std::map<int, std::array<std::uint8_t, 3>>& colours,
                 std::array<std::uint8_t, 3> others)
{
    // The command has no count, so it carries 3 bytes for each of the 256 values; keys outside 0
    // to 255 are never looked up.
    Bytes command{0x83};
    for (int value = 0; value < 256; ++value) {
        const auto named = colours.find(value);
        const auto& colour = named != colours.end() ? named->second : others;
        command += Bytes{colour[0], colour[1], colour[2]};
    }
    return command;
}

Bytes setContrasts(const std::map<int, std::uint8_t>& contrasts, std::uint8_t others)
{
    // Contrast runs downwards here: 0x00 is opaque and the default 0xFF transparent.
    Bytes command{0x84};
    for (int value = 0; value < 256; ++value) {
        const auto named = contrasts.find(value);
        command.push_back(named != contrasts.end() ? named->second : others);
    }
    return command;
}

Bytes setArea(int xs, int xe, int ys, int ye)
{
    // Packs two 12-bit numbers into 3 bytes: 800 (0x320) and 815 (0x32F) give 32 03 2F. Both ends
    // belong to the area, so this is 16 pixels wide.
    auto pair = [](int start, int end) {
        return Bytes{static_cast<std::uint8_t>(start >> 4),
                     static_cast<std::uint8_t>((start & 0x0F) << 4 | end >> 8),
                     static_cast<std::uint8_t>(end)};
    };
    return Bytes{0x85} + pair(xs, xe) + pair(ys, ye);
}

Bytes setFields(std::uint32_t top, std::uint32_t bottom)
{
    return Bytes{0x86} + be32(top) + be32(bottom);
}

Bytes pgsWorkedUnit()
{
    // Top line, bottom line, one zero byte after the fields.
    const Bytes pixels = {0x81, 0xF8, 0xE0, 0x46, 0x20, 0x00, 0x92, 0x88, 0x00, 0x00};
    return hdUnit(pixels, {{0x0000, Bytes{0x01} + setColours({{1, {0xEB, 0x80, 0x80}}}) +
                                        setContrasts({{1, 0x00}, {227, 0x00}}) +
                                        setArea(800, 815, 900, 901) + setFields(0x0A, 0x10)},
                           {0x0107, Bytes{0x02}}});
}

} // namespace korvald::test
