/*
 * Formats numbers and ratios for the decoders' report lines and appends typed values to a
 * StreamDetails. The functions keep no state; the addField overloads differ in the type that ends
 * up in the field's variant.
 */
#include "engine/details/text.h"

#include <cstdio>
#include <numeric>
#include <utility>

namespace korvald::details {

std::string kiloHertz(std::int64_t hertz)
{
    std::string text = std::to_string(hertz / 1000);
    std::int64_t rest = hertz % 1000;
    if (rest != 0) {
        // Adding 1000 and dropping the first digit keeps leading zeros: 22050 leaves 50, then
        // "1050", "050" and, trimmed, "22.05".
        std::string fraction = std::to_string(1000 + rest).substr(1);
        while (fraction.back() == '0') {
            fraction.pop_back();
        }
        text += "." + fraction;
    }
    return text;
}

std::string kilobits(std::int64_t bitsPerSecond)
{
    return std::to_string(bitsPerSecond / 1000);
}

std::string layoutName(int channels, int lfeChannels)
{
    return std::to_string(channels - lfeChannels) + "." + std::to_string(lfeChannels);
}

std::string framesPerSecond(std::int64_t num, std::int64_t den)
{
    // Testing den first avoids a remainder by zero.
    if (den > 0 && num % den == 0) {
        return std::to_string(num / den);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(num) / static_cast<double>(den));
    return text;
}

std::string aspectRatio(std::int64_t width, std::int64_t height)
{
    if (width * 3 == height * 4) {
        return "4:3";
    }
    // Cross multiplication keeps the comparison exact: 1024x576 gives 9216 on both sides.
    if (width * 9 == height * 16) {
        return "16:9";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f:1",
                  static_cast<double>(width) / static_cast<double>(height));
    return text;
}

std::int64_t greatestCommonDivisor(std::int64_t a, std::int64_t b)
{
    // Two zeros give 0, so a caller that divides by the result needs a nonzero argument.
    return std::gcd(a, b);
}

void addField(StreamDetails& details, const char* name, std::int64_t value)
{
    details.fields.push_back({name, value});
}

void addField(StreamDetails& details, const char* name, double value)
{
    details.fields.push_back({name, value});
}

void addField(StreamDetails& details, const char* name, std::string value)
{
    details.fields.push_back({name, std::move(value)});
}

// Without this overload a string literal would pick the bool one, because pointer to bool is a
// built-in conversion and std::string needs a constructor.
void addField(StreamDetails& details, const char* name, const char* value)
{
    details.fields.push_back({name, std::string(value)});
}

void addField(StreamDetails& details, const char* name, bool value)
{
    details.fields.push_back({name, value});
}

StreamDetails notDecoded(std::string why)
{
    StreamDetails details;
    details.text = std::move(why);
    return details;
}

} // namespace korvald::details
