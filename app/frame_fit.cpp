#include "app/frame_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdint>

namespace korvald::app {

namespace {

// One axis of a frame: its start and its length, wide enough for any stored 32-bit values.
struct Span {
    std::int64_t start;
    std::int64_t length;
};

std::int64_t overlap(Span a, std::int64_t start, std::int64_t length)
{
    const std::int64_t from = std::max(a.start, start);
    const std::int64_t to = std::min(a.start + a.length, start + length);
    return std::max<std::int64_t>(0, to - from);
}

// The span inside [start, start + length) that moves `span` the least, its length cut to the
// room there but kept at `minimum`.
Span fitSpan(Span span, std::int64_t start, std::int64_t length, std::int64_t minimum)
{
    span.length = std::max(std::min(span.length, length), minimum);
    const std::int64_t last = start + length - span.length; // the largest start that fits
    span.start = std::max(std::min(span.start, last), start);
    return span;
}

} // namespace

QRect fitFrame(const FrameGeometry& frame, const std::vector<ScreenArea>& screens,
               std::size_t primary, QSize minimum)
{
    if (screens.empty())
        return {QPoint(0, 0), minimum};
    const Span x{frame.left, frame.width};
    const Span y{frame.top, frame.height};
    std::size_t chosen = primary < screens.size() ? primary : 0;
    std::int64_t most = 0;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const QRect& g = screens[i].geometry;
        const std::int64_t area = overlap(x, g.x(), g.width()) * overlap(y, g.y(), g.height());
        if (area > most) {
            most = area;
            chosen = i;
        }
    }
    const QRect& available = screens[chosen].available;
    const Span fx = fitSpan(x, available.x(), available.width(), minimum.width());
    const Span fy = fitSpan(y, available.y(), available.height(), minimum.height());
    return {static_cast<int>(fx.start), static_cast<int>(fy.start), static_cast<int>(fx.length),
            static_cast<int>(fy.length)};
}

std::vector<ScreenArea> currentScreens(std::size_t& primary)
{
    std::vector<ScreenArea> areas;
    primary = 0;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        if (screen == QGuiApplication::primaryScreen())
            primary = areas.size();
        areas.push_back({screen->geometry(), screen->availableGeometry()});
    }
    return areas;
}

} // namespace korvald::app
