/*
 * Converts between numbers and byte strings with shifts alone, so the result does not depend on
 * the machine's own byte order; 0x172 in four bytes is 72 01 00 00.
 */
#include "app/settings/little_endian.h"

namespace korvald {

std::string littleEndianBytes(std::uint64_t value, std::size_t width)
{
    std::string bytes(width, '\0');
    for (std::size_t i = 0; i < width && i < sizeof value; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::uint64_t littleEndianValue(std::string_view bytes)
{
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

} // namespace korvald
