#include "xpl/attributes.h"

#include <algorithm>

#include "engine/io/errors.h"

namespace korvald {

namespace {

constexpr std::size_t kAttrWindow = 255;

char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::string XPLattr(const std::string& line, const std::string& name)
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
    if (const auto quote = rest.find('"'); quote != std::string::npos) {
        rest.erase(0, quote + 1);
    }
    const auto closing = rest.find('"');
    if (closing == std::string::npos) {
        return {};
    }
    rest.resize(closing);
    return rest;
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
