#include "xpl/attributes.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/io/errors.h"
#include "engine/io/utf16.h"

namespace korvald {

namespace {

constexpr std::size_t kAttrWindow = 255;

char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// XML 1.0's Char production: tab, LF, CR, U+0020-U+D7FF, U+E000-U+FFFD, U+10000-U+10FFFF.
bool xmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= kLastCodePoint);
}

void appendText(std::string& out, char32_t c)
{
    if (c == 0x9 || c == 0xA || c == 0xD) {
        out += ' ';
    } else {
        appendUtf8(out, xmlChar(c) ? c : kReplacementCharacter);
    }
}

// The reference starting at the '&' at `at`: its character and its length in bytes; none when
// the text there is not a predefined entity or a well-formed character reference.
std::optional<std::pair<char32_t, std::size_t>> referenceAt(const std::string& text, std::size_t at)
{
    static const std::pair<const char*, char32_t> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto& [name, c] : kEntities) {
        if (text.compare(at, std::char_traits<char>::length(name), name) == 0) {
            return std::pair{c, std::char_traits<char>::length(name)};
        }
    }
    if (text.compare(at, 2, "&#") != 0) {
        return std::nullopt;
    }
    std::size_t pos = at + 2;
    const bool hex = pos < text.size() && text[pos] == 'x';
    pos += hex ? 1 : 0;
    const std::size_t digits = pos;
    std::uint32_t value = 0;
    for (; pos < text.size() && text[pos] != ';'; ++pos) {
        const char d = text[pos];
        int digit = -1;
        if (d >= '0' && d <= '9') {
            digit = d - '0';
        } else if (hex && d >= 'a' && d <= 'f') {
            digit = d - 'a' + 10;
        } else if (hex && d >= 'A' && d <= 'F') {
            digit = d - 'A' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        // Past U+10FFFF the value only has to stay out of range.
        value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit),
                                        kLastCodePoint + 1);
    }
    if (pos == digits || pos >= text.size()) {
        return std::nullopt;
    }
    const bool valid = value <= kLastCodePoint && !(value >= 0xD800 && value <= 0xDFFF);
    return std::pair{valid ? static_cast<char32_t>(value) : kReplacementCharacter, pos + 1 - at};
}

// The length of `text` less a UTF-8 character cut off at its end.
std::size_t wholeCharacters(const std::string& text)
{
    std::size_t start = text.size();
    // Back to the last byte that is no continuation byte: the lead of the last character.
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
        --start;
    }
    if (start == 0) {
        return text.size();
    }
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return text.size() - (start - 1) < length ? start - 1 : text.size();
}

} // namespace

std::string attributeText(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    std::size_t at = 0;
    while (at < value.size()) {
        if (value[at] == '&') {
            if (const auto reference = referenceAt(value, at)) {
                appendText(out, reference->first);
                at += reference->second;
                continue;
            }
        }
        appendText(out, nextUtf8Character(value, at));
    }
    return out;
}

std::string XPLattr(const std::string& line, const std::string& name)
{
    const CutAttribute attribute = XPLattrCut(line, name);
    return attribute.cut ? std::string() : attribute.value;
}

CutAttribute XPLattrCut(const std::string& line, const std::string& name)
{
    if (name.empty()) {
        return {};
    }
    const auto found = std::search(line.begin(), line.end(), name.begin(), name.end(),
                                   [](char a, char b) { return upperAscii(a) == upperAscii(b); });
    if (found == line.end()) {
        return {};
    }

    const std::size_t after = static_cast<std::size_t>(found - line.begin()) + name.size();
    std::string rest = line.substr(after, kAttrWindow);

    if (const auto eq = rest.find('='); eq != std::string::npos) {
        rest.erase(0, eq + 1);
    }
    const auto quote = rest.find('"');
    if (quote != std::string::npos) {
        rest.erase(0, quote + 1);
    }
    const auto closing = rest.find('"');
    if (closing != std::string::npos) {
        rest.resize(closing);
        return {rest, false};
    }
    // The value runs past the window: kept as far as it goes when it does end in the line.
    if (quote == std::string::npos || line.find('"', after + kAttrWindow) == std::string::npos) {
        return {};
    }
    rest.resize(wholeCharacters(rest));
    return {rest, true};
}

std::optional<std::int32_t> toInteger(const std::string& text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const auto digits = text.begin() + static_cast<std::ptrdiff_t>(i);
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const bool digitsOnly = digits != text.end() && std::all_of(digits, text.end(), isDigit);
    if (!digitsOnly) {
        throw Error("'" + text + "' is not a valid integer value");
    }

    // Accumulate as a magnitude and stop as soon as it leaves the 32-bit range, so a value of
    // any length is safe.
    constexpr std::int64_t kLimit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > kLimit) {
            return std::nullopt;
        }
    }
    if (negative) {
        return static_cast<std::int32_t>(-magnitude);
    }
    if (magnitude == kLimit) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(magnitude);
}

std::string upperCaseAscii(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), upperAscii);
    return text;
}

} // namespace korvald
