#pragma once

#include <QRect>
#include <QSize>
#include <cstddef>
#include <vector>

#include "app/settings/settings.h"

namespace korvald::app {

// A screen as a restored frame is fitted to it: its whole area, and the part of it that windows
// may take (without panels and docks).
struct ScreenArea {
    QRect geometry;
    QRect available;
};

// The frame a window restored to the stored `frame` gets. The screen is the one whose geometry
// the frame overlaps most, else `screens[primary]`. A frame inside that screen's available
// area stays exactly as it is. Otherwise its size is cut to the available area, but never below
// `minimum`, and it is moved the least that puts it inside; one larger than the area (the
// minimum on a small screen) starts at the area's top-left corner, so its title bar shows.
// Stored values of any size are taken (the arithmetic is 64-bit). Without screens the frame is
// the minimum at 0,0.
QRect fitFrame(const FrameGeometry& frame, const std::vector<ScreenArea>& screens,
               std::size_t primary, QSize minimum);

// The screens of this display and the index of the primary one.
std::vector<ScreenArea> currentScreens(std::size_t& primary);

} // namespace korvald::app
