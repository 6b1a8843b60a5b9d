#include <chrono>
#include <cmath>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/io/local_clock.h"

namespace korvald {
namespace {

TEST(LocalClock, NowCountsDaysFromTheEndOf1899)
{
    // Local time is UTC moved by at most 14 hours (Line Islands), so a wrong epoch or unit shows.
    const auto utcSeconds =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double utcDays = 25569.0 + utcSeconds / 86400.0;
    EXPECT_LE(std::fabs(localNowInDays() - utcDays), 14.1 / 24.0);
}

TEST(LocalClock, LongTimeShowsMinutesAndSeconds)
{
    // The hour's form and any AM/PM depend on the user's format; minutes and seconds do not.
    EXPECT_THAT(formatLongTimeOfDay(13, 5, 9), ::testing::HasSubstr("05:09"));
    EXPECT_THAT(formatLongTimeOfDay(0, 0, 0), ::testing::HasSubstr("00:00"));
}

} // namespace
} // namespace korvald
