#include "engine/io/utf16.h"

#include <cstdint>

namespace korvald {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The code point that starts at `text[at]`, and how many bytes it takes; an invalid sequence
// takes one byte and gives U+FFFD, so the bytes after it are read afresh.
char32_t decodeAt(std::string_view text, std::size_t at, std::size_t& length)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    length = 1;
    if (lead < 0x80) {
        return lead;
    }
    std::size_t need = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        return kReplacement;
    }
    if (at + need >= text.size()) {
        return kReplacement;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        const auto byte = static_cast<unsigned char>(text[at + k]);
        if (!isContinuation(byte)) {
            return kReplacement;
        }
        value = (value << 6) | (byte & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return kReplacement;
    }
    length = need + 1;
    return value;
}

} // namespace

std::u16string utf16FromUtf8(std::string_view text)
{
    std::u16string wide;
    wide.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        const char32_t value = decodeAt(text, at, length);
        at += length;
        if (value < 0x10000) {
            wide.push_back(static_cast<char16_t>(value));
        } else {
            const char32_t offset = value - 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        }
    }
    return wide;
}

std::string utf8FromUtf16(std::u16string_view text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        char32_t value = text[at];
        if (value >= 0xD800 && value <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
            text[at + 1] <= 0xDFFF) {
            value = 0x10000 + ((value - 0xD800) << 10) + (text[at + 1] - 0xDC00);
            ++at;
        } else if (value >= 0xD800 && value <= 0xDFFF) {
            value = kReplacement;
        }
        if (value < 0x80) {
            narrow.push_back(static_cast<char>(value));
        } else if (value < 0x800) {
            narrow.push_back(static_cast<char>(0xC0 | (value >> 6)));
            narrow.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else if (value < 0x10000) {
            narrow.push_back(static_cast<char>(0xE0 | (value >> 12)));
            narrow.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else {
            narrow.push_back(static_cast<char>(0xF0 | (value >> 18)));
            narrow.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        }
    }
    return narrow;
}

std::string validUtf8(std::string_view text)
{
    return utf8FromUtf16(utf16FromUtf8(text));
}

} // namespace korvald
