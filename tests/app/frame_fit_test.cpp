// Fitting a restored frame to the screens: the screen it mostly lies on, its available area,
// the design's minimum, and stored values far outside any screen.
#include <QRect>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

#include "app/frame_fit.h"
#include "tests/app/window_harness.h"

namespace korvald::app {
namespace {

constexpr QSize kMinimum(370, 380);
constexpr std::int32_t kLargest = 0x7fffffff;
constexpr std::int32_t kSmallest = -0x7fffffff - 1; // 0x80000000 read as signed

// A 1920x1080 primary screen with a 40-pixel panel at its bottom, and a 1280x1024 screen to its
// left, without panels.
const std::vector<ScreenArea> kTwoScreens = {
    {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)},
    {QRect(-1280, 0, 1280, 1024), QRect(-1280, 0, 1280, 1024)},
};

struct FitRow {
    const char* name;
    FrameGeometry stored;
    QRect fitted;
};

void PrintTo(const FitRow& row, std::ostream* os)
{
    *os << row.name;
}

class FitFrame : public testing::TestWithParam<FitRow> {};

TEST_P(FitFrame, KeepsAFittingFrameAndMovesTheRestOntoItsScreen)
{
    const FitRow& row = GetParam();
    EXPECT_EQ(fitFrame(row.stored, kTwoScreens, 0, kMinimum), row.fitted);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FitFrame,
    testing::Values(
        FitRow{"FitsAndStaysExactly", {120, 90, 480, 400}, QRect(120, 90, 480, 400)},
        FitRow{"FillsTheAvailableArea", {0, 0, 1920, 1040}, QRect(0, 0, 1920, 1040)},
        FitRow{"OnTheLeftScreenStays", {-1200, 100, 600, 500}, QRect(-1200, 100, 600, 500)},
        // 0x7fffffff x 0x7fffffff made a 32767 x 32767 window.
        FitRow{"HugeSizeIsCutToTheScreen", {0, 0, kLargest, kLargest}, QRect(0, 0, 1920, 1040)},
        // Top 0x80000000 put the title bar far above the screen.
        FitRow{"TopFarAboveComesDown", {100, kSmallest, 480, 400}, QRect(100, 0, 480, 400)},
        FitRow{"EveryValueAtItsLimit",
               {kSmallest, kSmallest, kLargest, kLargest},
               QRect(0, 0, 1920, 1040)},
        FitRow{"RightEdgeOffScreenMovesLeft", {1700, 300, 480, 400}, QRect(1440, 300, 480, 400)},
        FitRow{"UnderThePanelMovesUp", {100, 900, 480, 400}, QRect(100, 640, 480, 400)},
        // Mostly on the left screen: fitted there, to its height.
        FitRow{"MostlyOnTheLeftScreen", {-1000, 800, 900, 400}, QRect(-1000, 624, 900, 400)},
        FitRow{
            "OffEveryScreenGoesToThePrimary", {5000, 5000, 480, 400}, QRect(1440, 640, 480, 400)},
        FitRow{"TallerThanItsScreenIsCut", {-1200, 0, 600, 2000}, QRect(-1200, 0, 600, 1024)}),
    [](const testing::TestParamInfo<FitRow>& info) { return info.param.name; });

TEST(FitFrame, KeepsTheMinimumOnAScreenSmallerThanIt)
{
    const std::vector<ScreenArea> small = {{QRect(0, 0, 320, 240), QRect(0, 0, 320, 240)}};
    EXPECT_EQ(fitFrame({50, 50, 500, 500}, small, 0, kMinimum), QRect(0, 0, 370, 380));
}

TEST(FitFrame, TakesThePrimaryScreenByItsIndex)
{
    EXPECT_EQ(fitFrame({5000, 5000, 480, 400}, kTwoScreens, 1, kMinimum),
              QRect(-480, 624, 480, 400));
    EXPECT_EQ(fitFrame({5000, 5000, 480, 400}, {}, 0, kMinimum), QRect(0, 0, 370, 380));
}

} // namespace
} // namespace korvald::app
