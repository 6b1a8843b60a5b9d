#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvald {

// The registry's numbers as bytes: least significant byte first. A DWORD is 4 bytes, the
// Install date-time's double 8.
std::string littleEndianBytes(std::uint64_t value, std::size_t width);

// The number in `bytes` (at most 8), least significant byte first.
std::uint64_t littleEndianValue(std::string_view bytes);

} // namespace korvald
