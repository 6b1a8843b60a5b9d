#pragma once

#include <string>

// The system's clock and the user's time format, for a front end without a window toolkit.

namespace korvald {

// Now in local time, as days since 1899-12-30 00:00 (the Unix epoch is day 25569).
double localNowInDays();

// The time of day in the user's long time format (LC_TIME on POSIX, the user's locale on
// Windows), without any time zone.
std::string formatLongTimeOfDay(int hours, int minutes, int seconds);

} // namespace korvald
