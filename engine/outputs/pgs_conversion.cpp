#include "engine/outputs/pgs_conversion.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace korvald {

namespace {

constexpr PgsPaletteEntry kTransparentEntry{0, 0x10, 0x80, 0x80, 0x00};

struct Box {
    int left = 0;
    int top = 0;
    int right = -1; // inclusive; right < left when nothing is in it
    int bottom = -1;

    bool empty() const { return right < left; }
};

Box visibleBox(const std::vector<std::uint8_t>& pixels, int width, int height,
               const std::array<bool, 256>& transparent)
{
    Box box{width, height, -1, -1};
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* line = pixels.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            if (!transparent[line[x]]) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        }
    }
    return box;
}

int contrastSum(const SpuTables& tables)
{
    return std::accumulate(tables.contrasts.begin(), tables.contrasts.end(), 0);
}

} // namespace

SpuConversion convertSpu(std::span<const std::uint8_t> unit, std::uint64_t pts,
                         const SpuTables* inherited, PgsConversionOptions options)
{
    SpuConversion out;
    const DecodedSpu decoded = decodeSpu(unit, inherited);
    out.start = pts;
    out.skippedCommand = decoded.skippedCommand;
    out.finalTables = decoded.finalTables;
    if (decoded.startStm) {
        out.start = pts + *decoded.startStm * kStmTicks;
    }
    switch (decoded.fault) {
    case SpuFault::None: break;
    case SpuFault::TwoBit: out.leftOut = SpuLeftOut::TwoBit; return out;
    case SpuFault::NeverShown: out.leftOut = SpuLeftOut::Empty; return out;
    case SpuFault::AreaOutsideFrame: out.leftOut = SpuLeftOut::TooLarge; return out;
    default:
        out.leftOut = SpuLeftOut::Undecodable;
        out.fault = decoded.fault;
        return out;
    }
    out.tablesInherited = decoded.tablesInherited;
    out.pictureChanged = decoded.pictureChanged;
    const std::uint16_t startStm = *decoded.startStm;

    // A sequence at the start's own time sets what the start shows.
    SpuTables shown = decoded.tables;
    std::vector<SpuTableChange> later;
    for (const SpuTableChange& change : decoded.changes) {
        if (change.stm <= startStm) {
            shown = change.tables;
        } else {
            later.push_back(change);
        }
    }
    std::array<bool, 256> transparent{};
    for (std::size_t value = 0; value < 256; ++value) {
        transparent[value] =
            shown.contrasts[value] == kSpuTransparent &&
            std::all_of(later.begin(), later.end(), [&](const SpuTableChange& change) {
                return change.tables.contrasts[value] == kSpuTransparent;
            });
    }
    if (!options.fades) {
        for (const SpuTableChange& change : later) {
            if (contrastSum(change.tables) < contrastSum(shown)) {
                shown.contrasts = change.tables.contrasts;
            }
        }
        later.clear();
    }

    const int width = decoded.area.width();
    const int height = decoded.area.height();
    const Box box = visibleBox(decoded.pixels, width, height, transparent);
    if (box.empty()) {
        out.leftOut = SpuLeftOut::Empty;
        return out;
    }
    const int x = decoded.area.xs + box.left;
    const int y = decoded.area.ys + box.top;
    const int boxWidth = box.right - box.left + 1;
    const int boxHeight = box.bottom - box.top + 1;
    if (x + boxWidth > kPgsFrameWidth || y + boxHeight > kPgsFrameHeight) {
        out.leftOut = SpuLeftOut::TooLarge;
        return out;
    }

    std::array<bool, 256> used{};
    for (int row = box.top; row <= box.bottom; ++row) {
        const std::uint8_t* line = decoded.pixels.data() + static_cast<std::size_t>(row) * width;
        for (int column = box.left; column <= box.right; ++column) {
            used[line[column]] = !transparent[line[column]];
        }
    }
    std::array<std::uint8_t, 256> index{};
    std::vector<std::uint8_t> values;
    for (std::size_t value = 0; value < 256; ++value) {
        if (used[value]) {
            values.push_back(static_cast<std::uint8_t>(value));
        }
    }
    if (values.size() > 255) {
        out.leftOut = SpuLeftOut::TooManyColours;
        return out;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        index[values[i]] = static_cast<std::uint8_t>(i + 1);
    }
    auto palette = [&](const SpuTables& tables) {
        std::vector<PgsPaletteEntry> entries{kTransparentEntry};
        for (const std::uint8_t value : values) {
            const SpuColour& colour = tables.colours[value];
            entries.push_back({index[value], colour.y, colour.cr, colour.cb,
                               static_cast<std::uint8_t>(0xFF - tables.contrasts[value])});
        }
        return entries;
    };

    PgsEpoch& epoch = out.epoch.emplace();
    epoch.start = out.start;
    if (decoded.stopStm) {
        epoch.stop = pts + std::max(*decoded.stopStm, startStm) * kStmTicks;
    }
    epoch.forced = decoded.forced;
    epoch.object = {static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                    static_cast<std::uint16_t>(boxWidth), static_cast<std::uint16_t>(boxHeight)};
    epoch.pixels.reserve(static_cast<std::size_t>(boxWidth) * static_cast<std::size_t>(boxHeight));
    for (int row = box.top; row <= box.bottom; ++row) {
        const std::uint8_t* line = decoded.pixels.data() + static_cast<std::size_t>(row) * width;
        for (int column = box.left; column <= box.right; ++column) {
            epoch.pixels.push_back(index[line[column]]);
        }
    }
    epoch.palette = palette(shown);
    for (const SpuTableChange& change : later) {
        std::vector<PgsPaletteEntry> entries = palette(change.tables);
        // A sequence that sets the same tables again changes nothing on screen.
        const auto& previous = epoch.updates.empty() ? epoch.palette : epoch.updates.back().palette;
        if (entries != previous) {
            epoch.updates.push_back({pts + change.stm * kStmTicks, std::move(entries)});
        }
    }
    return out;
}

} // namespace korvald
