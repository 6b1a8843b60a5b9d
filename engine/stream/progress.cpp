/*
 * Turns a pass's clock readings and byte counts into progress text and a remaining time.
 * Date-times are doubles in days, so the fraction is the time of day, which splitTimeOfDay breaks
 * into whole hours, minutes and seconds.
 */
#include "engine/stream/progress.h"

#include <cmath>

#include "engine/stream/pass.h"

namespace korvald {

double remainingDays(double start, double firstNow, double secondNow, std::int64_t position,
                     std::int64_t size)
{
    const long double elapsed = static_cast<long double>(firstNow) - start;
    // Assumes a steady rate: a quarter read in 2 minutes makes the total 8. The position must be
    // above zero for a finite estimate.
    const long double total =
        elapsed * static_cast<long double>(size) / static_cast<long double>(position);
    return static_cast<double>(total - (static_cast<long double>(secondNow) - start));
}

double timeOfDay(double dateTime)
{
    // The negated test also sends NaN to zero, which a plain <= would let through.
    if (!(dateTime > 0.0)) {
        return 0.0;
    }
    return dateTime - std::floor(dateTime);
}

TimeOfDay splitTimeOfDay(double dateTime)
{
    // Whole seconds of the day, rounded to the millisecond first so that 0.9999999 s stays 0 s
    // only when it really is below one second.
    long long ms = std::llround(timeOfDay(dateTime) * 86400000.0);
    // Rounding can reach a full day just before midnight; the cap gives 23:59:59, not 24:00:00.
    if (ms >= 86400000LL) {
        ms = 86400000LL - 1;
    }
    const long long seconds = ms / 1000;
    return TimeOfDay{static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                     static_cast<int>(seconds % 60)};
}

std::string progressLine(PassMode mode, const std::string& fileName, std::int64_t position,
                         std::int64_t size, const std::string& remainingTime)
{
    std::string line = mode == PassMode::Scan ? "Reading " : "Demuxing ";
    line += fileName;
    line += ' ';
    line += std::to_string(position / kMegabyte);
    line += '/';
    line += std::to_string(size / kMegabyte);
    line += " Mbytes, Remaining time: ";
    line += remainingTime;
    return line;
}

} // namespace korvald
