#pragma once

#include <cstdint>
#include <string>

namespace korvald {

// "hh:mm:ss.mmm" for `count` units of 1/`perSecond` s, milliseconds truncated; the hours grow
// past two digits when they must. Used for 90 kHz PTS values and for sample frame counts.
std::string clockText(std::uint64_t count, std::uint64_t perSecond);

// The 90 kHz clock of PTS and SCR values.
constexpr std::int64_t kPtsTicksPerSecond = 90000;

} // namespace korvald
