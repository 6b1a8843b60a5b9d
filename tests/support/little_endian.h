#pragma once

#include <cstddef>
#include <cstdint>

namespace korvald::test {

// The 16- and 32-bit little-endian values at `at` of a byte container (Bytes or std::string).
template <typename Container>
std::uint16_t le16(const Container& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

template <typename Container>
std::uint32_t le32(const Container& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(le16(bytes, at)) |
           static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16;
}

} // namespace korvald::test
