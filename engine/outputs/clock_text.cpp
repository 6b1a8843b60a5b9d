#include "engine/outputs/clock_text.h"

#include <cstdio>

namespace korvald {

std::string clockText(std::uint64_t count, std::uint64_t perSecond)
{
    if (perSecond == 0) {
        return "??:??:??.???";
    }
    const std::uint64_t seconds = count / perSecond;
    // The remainder is below perSecond, so the product cannot overflow for any real rate.
    const std::uint64_t millis = count % perSecond * 1000 / perSecond;
    char text[48];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu.%03llu",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60),
                  static_cast<unsigned long long>(seconds % 60),
                  static_cast<unsigned long long>(millis));
    return text;
}

} // namespace korvald
