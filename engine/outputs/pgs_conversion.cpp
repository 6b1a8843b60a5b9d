/*
 * Turns one decoded subpicture unit into a PGS epoch: a cropped picture of palette indices, its
 * palette, and the later palettes that make up a fade. Control passes through fixed stages, and
 * each one before the last can end the conversion by setting leftOut. Which pixel values count as
 * transparent is settled first, over all the tables shown, because the crop box, the numbering of
 * colours and the pixels depend on it. The start time and the tables for the next unit are filled
 * in before any stage can fail, so a caller gets them for a unit that is left out as well.
 */
#include "engine/outputs/pgs_conversion.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <vector>

namespace korvald {

namespace {

// Opens each palette as index 0, which is why ColourIndex numbers the real colours from 1.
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
    // The box starts inside out, so the first visible pixel sets all four sides. If none is found,
    // right stays -1 and empty() holds.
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

// Alpha is 0xFF minus contrast, so a smaller sum means a more opaque table.
int contrastSum(const SpuTables& tables)
{
    return std::accumulate(tables.contrasts.begin(), tables.contrasts.end(), 0);
}

// What the decoder says of the unit whatever becomes of it: its start, the command skipped and
// the tables the next unit inherits. True when the decoder's fault leaves the unit out.
bool takeDecoding(SpuConversion& out, const DecodedSpu& decoded, std::uint64_t pts)
{
    out.start = pts;
    out.skippedCommand = decoded.skippedCommand;
    out.finalTables = decoded.finalTables;
    // With a PTS of 900000 and a start STM of 10, the start is 900000 + 10 * 1024 = 910240.
    if (decoded.startStm) {
        out.start = pts + *decoded.startStm * kStmTicks;
    }
    switch (decoded.fault) {
    case SpuFault::None: break;
    case SpuFault::TwoBit: out.leftOut = SpuLeftOut::TwoBit; return true;
    case SpuFault::NeverShown: out.leftOut = SpuLeftOut::Empty; return true;
    case SpuFault::AreaOutsideFrame: out.leftOut = SpuLeftOut::TooLarge; return true;
    // Faults with no reason of their own in SpuLeftOut share this one, and the decoder's fault is
    // passed on to tell them apart.
    default:
        out.leftOut = SpuLeftOut::Undecodable;
        out.fault = decoded.fault;
        return true;
    }
    out.tablesInherited = decoded.tablesInherited;
    out.pictureChanged = decoded.pictureChanged;
    return false;
}

// The tables while the unit is shown: those at its start, the changes after it, and the pixel
// values transparent in all of them.
struct ShownTables {
    SpuTables start;
    std::vector<SpuTableChange> later;
    std::array<bool, 256> transparent{};
};

ShownTables shownTables(const DecodedSpu& decoded, PgsConversionOptions options)
{
    // Needs a unit with a start time; convertSpu() gets here only when the decoder reported no
    // fault.
    const std::uint16_t startStm = *decoded.startStm;
    // A sequence at the start's own time sets what the start shows.
    ShownTables shown{decoded.tables, {}, {}};
    for (const SpuTableChange& change : decoded.changes) {
        // With a start at 10 and changes at 10 and 20, the first replaces the start tables and the
        // second is kept for later. If several fall at or before the start, the last one in the
        // list wins.
        if (change.stm <= startStm) {
            shown.start = change.tables;
        } else {
            shown.later.push_back(change);
        }
    }
    // A value that begins at FF and is faded in later must count as visible, or its pixels would
    // be cropped or set to index 0 and the fade would have nothing to show.
    for (std::size_t value = 0; value < 256; ++value) {
        shown.transparent[value] =
            shown.start.contrasts[value] == kSpuTransparent &&
            std::all_of(shown.later.begin(), shown.later.end(), [&](const SpuTableChange& change) {
                return change.tables.contrasts[value] == kSpuTransparent;
            });
    }
    // This comes after the transparency test, which still needs the later tables. Each sum is
    // compared with the best so far, and an equal one changes nothing. Only the contrasts are
    // taken over; the colours remain those of the start.
    if (!options.fades) {
        for (const SpuTableChange& change : shown.later) {
            if (contrastSum(change.tables) < contrastSum(shown.start)) {
                shown.start.contrasts = change.tables.contrasts;
            }
        }
        shown.later.clear();
    }
    return shown;
}

// The box around the pixels that are not transparent, within the decoded area; none, with the
// reason in `out`, when it is empty or reaches past the frame.
std::optional<Box> objectBox(const DecodedSpu& decoded, const ShownTables& shown,
                             SpuConversion& out)
{
    const Box box =
        visibleBox(decoded.pixels, decoded.area.width(), decoded.area.height(), shown.transparent);
    if (box.empty()) {
        out.leftOut = SpuLeftOut::Empty;
        return std::nullopt;
    }
    // The check is on the cropped box, so an area that overhangs the frame passes if only
    // transparent pixels lie outside. The + 1 turns the inclusive edge into an end: xs 1900 with
    // right 19 gives 1920 and fits, right 20 does not.
    if (decoded.area.xs + box.right + 1 > kPgsFrameWidth ||
        decoded.area.ys + box.bottom + 1 > kPgsFrameHeight) {
        out.leftOut = SpuLeftOut::TooLarge;
        return std::nullopt;
    }
    return box;
}

// The visible pixel values in the box, ascending, numbered from 1 (0 is transparent).
struct ColourIndex {
    std::vector<std::uint8_t> values;
    std::array<std::uint8_t, 256> index{};

    // Every palette made here has the same values in the same order, whichever tables it is given.
    // That lets makeEpoch() compare two palettes directly, and lets one set of pixels serve them
    // all.
    std::vector<PgsPaletteEntry> palette(const SpuTables& tables) const
    {
        std::vector<PgsPaletteEntry> entries{kTransparentEntry};
        for (const std::uint8_t value : values) {
            const SpuColour& colour = tables.colours[value];
            entries.push_back({index[value], colour.y, colour.cr, colour.cb,
                               static_cast<std::uint8_t>(0xFF - tables.contrasts[value])});
        }
        return entries;
    }
};

// None, with the reason in `out`, when more values are visible than a PGS palette holds.
std::optional<ColourIndex> indexColours(const DecodedSpu& decoded, const Box& box,
                                        const ShownTables& shown, SpuConversion& out)
{
    const int width = decoded.area.width();
    std::array<bool, 256> used{};
    for (int row = box.top; row <= box.bottom; ++row) {
        const std::uint8_t* line = decoded.pixels.data() + static_cast<std::size_t>(row) * width;
        for (int column = box.left; column <= box.right; ++column) {
            // The result depends on the pixel value alone, so a later pixel cannot undo what an
            // earlier one of the same value has set.
            used[line[column]] = !shown.transparent[line[column]];
        }
    }
    ColourIndex colours;
    for (std::size_t value = 0; value < 256; ++value) {
        if (used[value]) {
            colours.values.push_back(static_cast<std::uint8_t>(value));
        }
    }
    // Indices are one byte and 0 is taken, which leaves 1 to 255.
    if (colours.values.size() > 255) {
        out.leftOut = SpuLeftOut::TooManyColours;
        return std::nullopt;
    }
    // Visible values 3, 7 and 200 become 1, 2 and 3. All others keep index 0, so transparent
    // pixels need no special case when the picture is copied.
    for (std::size_t i = 0; i < colours.values.size(); ++i) {
        colours.index[colours.values[i]] = static_cast<std::uint8_t>(i + 1);
    }
    return colours;
}

PgsEpoch makeEpoch(const DecodedSpu& decoded, std::uint64_t pts, std::uint64_t start,
                   const Box& box, const ShownTables& shown, const ColourIndex& colours)
{
    const int width = decoded.area.width();
    const int boxWidth = box.right - box.left + 1;
    const int boxHeight = box.bottom - box.top + 1;
    PgsEpoch epoch;
    epoch.start = start;
    if (decoded.stopStm) {
        // A stop that lies before the start is moved up to it, so the epoch never ends before it
        // begins.
        epoch.stop = pts + std::max(*decoded.stopStm, *decoded.startStm) * kStmTicks;
    }
    epoch.forced = decoded.forced;
    // The box is relative to the decoded area, so the area's corner is added to get the place on
    // the frame.
    epoch.object = {static_cast<std::uint16_t>(decoded.area.xs + box.left),
                    static_cast<std::uint16_t>(decoded.area.ys + box.top),
                    static_cast<std::uint16_t>(boxWidth), static_cast<std::uint16_t>(boxHeight)};
    epoch.pixels.reserve(static_cast<std::size_t>(boxWidth) * static_cast<std::size_t>(boxHeight));
    for (int row = box.top; row <= box.bottom; ++row) {
        const std::uint8_t* line = decoded.pixels.data() + static_cast<std::size_t>(row) * width;
        for (int column = box.left; column <= box.right; ++column) {
            epoch.pixels.push_back(colours.index[line[column]]);
        }
    }
    epoch.palette = colours.palette(shown.start);
    for (const SpuTableChange& change : shown.later) {
        std::vector<PgsPaletteEntry> entries = colours.palette(change.tables);
        // A sequence that sets the same tables again changes nothing on screen.
        const auto& previous = epoch.updates.empty() ? epoch.palette : epoch.updates.back().palette;
        // The last palette kept is the one to compare with, as skipped changes never reached the
        // list. Comparing palettes and not tables also drops changes to values that do not occur
        // in the picture.
        if (entries != previous) {
            epoch.updates.push_back({pts + change.stm * kStmTicks, std::move(entries)});
        }
    }
    return epoch;
}

} // namespace

// The result has an epoch exactly when all stages pass; otherwise leftOut tells why not.
// `inherited` is handed to the decoder, and finalTables is what to pass in for the next unit.
SpuConversion convertSpu(std::span<const std::uint8_t> unit, std::uint64_t pts,
                         const SpuTables* inherited, PgsConversionOptions options)
{
    SpuConversion out;
    const DecodedSpu decoded = decodeSpu(unit, inherited);
    if (takeDecoding(out, decoded, pts)) {
        return out;
    }
    const ShownTables shown = shownTables(decoded, options);
    const std::optional<Box> box = objectBox(decoded, shown, out);
    if (!box) {
        return out;
    }
    const std::optional<ColourIndex> colours = indexColours(decoded, *box, shown, out);
    if (!colours) {
        return out;
    }
    out.epoch = makeEpoch(decoded, pts, out.start, *box, shown, *colours);
    return out;
}

} // namespace korvald
