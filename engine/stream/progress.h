#pragma once

#include <cstdint>
#include <string>

#include "engine/stream/parser.h"

namespace korvald {

// Remaining time of a pass in days: the total estimated from the first reading, less the time
// elapsed at the second reading. Computed in extended precision.
double remainingDays(double start, double firstNow, double secondNow, std::int64_t position,
                     std::int64_t size);

// The part of a date-time beyond whole days; a negative value counts as zero.
double timeOfDay(double dateTime);

// "Reading FEATURE_1.EVO 4/10 Mbytes, Remaining time: 0:00:03" (Demuxing in a write pass).
std::string progressLine(PassMode mode, const std::string& fileName, std::int64_t position,
                         std::int64_t size, const std::string& remainingTime);

// Splits the time-of-day part of a date-time into hours, minutes and seconds.
struct TimeOfDay {
    int hours;
    int minutes;
    int seconds;
};
TimeOfDay splitTimeOfDay(double dateTime);

} // namespace korvald
