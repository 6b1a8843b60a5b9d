/*
 * Converts names between UTF-8 and UTF-16, turning malformed input into U+FFFD instead of failing.
 * Both directions go through single code points: nextUtf8Character decodes one and advances the
 * caller's index, and appendUtf8 encodes one. The functions share no state, and each decoding step
 * consumes at least one unit, so the conversion loops end on any input.
 */
#include "engine/io/utf16.h"

#include <cstdint>

namespace korvald {

char32_t nextUtf8Character(std::string_view text, std::size_t& at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t c = 0;
    // Least code point that needs this length; a smaller result is an overlong form, as E0 80 80,
    // which decodes to 0 where 0x800 is the minimum.
    char32_t smallest = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        smallest = 0x10000;
    } else {
        // Bytes 80 to C1 and F5 to FF land here.
        ++at;
        return kReplacementCharacter;
    }
    // Must come before the loop below, which reads up to `length` - 1 bytes past the lead without
    // checking the end.
    if (at + length > text.size()) {
        ++at;
        return kReplacementCharacter;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) {
            // Skips only the lead, so C3 41 gives U+FFFD and then keeps the 'A'.
            ++at;
            return kReplacementCharacter;
        }
        c = (c << 6) | (next & 0x3F);
    }
    if (c < smallest || c > kLastCodePoint || (c >= 0xD800 && c <= 0xDFFF)) {
        ++at;
        return kReplacementCharacter;
    }
    at += length;
    return c;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::u16string utf16FromUtf8(std::string_view text)
{
    std::u16string wide;
    // Enough for any input: no byte yields more than one unit, and four-byte characters yield two.
    wide.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char32_t value = nextUtf8Character(text, at);
        if (value < 0x10000) {
            wide.push_back(static_cast<char16_t>(value));
        } else {
            // U+1F600 leaves offset 0xF600: the top bits 0x3D give D83D, the low ten bits 0x200
            // give DE00.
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
            // Steps over the low half, which would otherwise be read again as unpaired.
            ++at;
        } else if (value >= 0xD800 && value <= 0xDFFF) {
            value = kReplacementCharacter;
        }
        appendUtf8(narrow, value);
    }
    return narrow;
}

std::string validUtf8(std::string_view text)
{
    // The first pass leaves no unpaired surrogate, so the second replaces nothing more. The result
    // can outgrow `text`, as U+FFFD takes three bytes.
    return utf8FromUtf16(utf16FromUtf8(text));
}

} // namespace korvald
