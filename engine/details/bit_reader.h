#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvald::details {

// Reads big-endian fields MSB first from a byte range it never leaves. A read that would go past
// the end returns 0, reads nothing and marks the reader failed for good, so a decoder can read a
// whole header and check ok() once before it trusts any field of it.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), sizeBits_(size * 8) {}

    bool ok() const { return ok_; }
    std::size_t position() const { return pos_; }
    std::size_t bitsLeft() const { return ok_ ? sizeBits_ - pos_ : 0; }

    // Up to 32 bits.
    std::uint32_t read(unsigned bits)
    {
        if (!ok_ || bits > 32 || bits > sizeBits_ - pos_) {
            ok_ = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (unsigned i = 0; i < bits; ++i) {
            const std::size_t bit = pos_ + i;
            value = (value << 1) | ((data_[bit >> 3] >> (7 - (bit & 7))) & 1u);
        }
        pos_ += bits;
        return value;
    }

    bool flag() { return read(1) != 0; }

    // For a field whose value no valid header has: nothing read afterwards is trusted.
    void fail() { ok_ = false; }

    void skip(std::size_t bits)
    {
        if (!ok_ || bits > sizeBits_ - pos_) {
            ok_ = false;
            return;
        }
        pos_ += bits;
    }

    // Moves to an absolute bit position inside the range (a descriptor's end, for example).
    void seek(std::size_t bit)
    {
        if (!ok_ || bit > sizeBits_) {
            ok_ = false;
            return;
        }
        pos_ = bit;
    }

    void alignToByte() { skip((8 - (pos_ & 7)) & 7); }

    // Exp-Golomb ue(v). More than 31 leading zeros cannot encode a 32-bit value: a failure.
    std::uint32_t readUe()
    {
        unsigned zeros = 0;
        while (ok_ && read(1) == 0) {
            if (++zeros > 31) {
                ok_ = false;
            }
        }
        if (!ok_) {
            return 0;
        }
        const std::uint64_t value = (std::uint64_t{1} << zeros) - 1 + read(zeros);
        if (!ok_ || value > 0xFFFFFFFEu) {
            ok_ = false;
            return 0;
        }
        return static_cast<std::uint32_t>(value);
    }

    // Exp-Golomb se(v).
    std::int32_t readSe()
    {
        const std::uint32_t k = readUe();
        const std::int64_t magnitude = (std::int64_t{k} + 1) / 2;
        return static_cast<std::int32_t>((k & 1) ? magnitude : -magnitude);
    }

private:
    const std::uint8_t* data_;
    std::size_t sizeBits_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// The bytes of an H.264 NAL unit or a VC-1 BDU with the emulation-prevention 03 of every
// 00 00 03 removed, at most `limit` of them (headers are short; the rest is not needed).
inline std::vector<std::uint8_t> unescape(const std::uint8_t* data, std::size_t size,
                                          std::size_t limit)
{
    std::vector<std::uint8_t> out;
    out.reserve(size < limit ? size : limit);
    unsigned zeros = 0;
    for (std::size_t i = 0; i < size && out.size() < limit; ++i) {
        if (zeros >= 2 && data[i] == 0x03) {
            zeros = 0;
            continue;
        }
        zeros = data[i] == 0 ? zeros + 1 : 0;
        out.push_back(data[i]);
    }
    return out;
}

inline std::uint32_t readBe32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

inline std::uint16_t readBe16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

} // namespace korvald::details
