#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/outputs/pgs_segments.h"
#include "engine/outputs/spu_decoder.h"

namespace korvald {

// A palette that takes effect while the picture stays: a fade.
struct PgsPaletteUpdate {
    std::uint64_t time = 0; // raw 90 kHz, like PgsEpoch::start
    std::vector<PgsPaletteEntry> palette;
};

// One unit as PGS: the picture shown from `start`, its palette changes, and its end.
struct PgsEpoch {
    // The unit's PTS plus STM x 1024 of its start and stop sequences; not wrapped at 2^33.
    std::uint64_t start = 0;
    std::optional<std::uint64_t> stop; // none when no sequence stops the display
    bool forced = false;               // started by 00
    PgsRect object;                    // the visible pixels on the frame; also the window
    std::vector<std::uint8_t> pixels;  // object.width x object.height palette indices
    std::vector<PgsPaletteEntry> palette;
    std::vector<PgsPaletteUpdate> updates; // in time order, each after `start`, before `stop`
};

// Why a unit has no epoch.
enum class SpuLeftOut {
    None,
    TwoBit,         // the DVD form, which has no palette here
    Empty,          // never shown, or nothing in it is visible
    TooLarge,       // the area or its visible pixels reach past the 1920x1080 frame
    TooManyColours, // all 256 pixel values are visible: no index is left for transparency
    Undecodable,    // see `fault`
};

struct SpuConversion {
    SpuLeftOut leftOut = SpuLeftOut::None;
    SpuFault fault = SpuFault::None;
    std::optional<PgsEpoch> epoch;
    // When the unit takes the screen over: its start, or its PTS when that is not known.
    std::uint64_t start = 0;
    // Passed on from the decoder for the log.
    std::optional<std::uint8_t> skippedCommand;
    bool tablesInherited = false;
    bool pictureChanged = false;
    // What the next unit of the stream inherits.
    std::optional<SpuTables> finalTables;
};

struct PgsConversionOptions {
    // Contrasts or colours set again while the picture is shown become palette updates; without
    // them the one palette takes the most opaque contrasts (smallest sum) of the unit.
    bool fades = true;
};

// Converts one unit whose first packet had `pts`:
// - A pixel value is transparent when its contrast is FF in every table used while shown.
// - The picture shrinks to the box around the other pixels (an empty box leaves the unit out)
//   and must lie within the 1920x1080 frame.
// - Transparent values become index 0 (Y 10, Cr 80, Cb 80, alpha 0); the other values in the
//   picture become 1..n in ascending order, with their Y, Cr, Cb and alpha FF - contrast.
// `inherited` stands in for colours or contrasts the unit does not set.
SpuConversion convertSpu(std::span<const std::uint8_t> unit, std::uint64_t pts,
                         const SpuTables* inherited = nullptr, PgsConversionOptions options = {});

} // namespace korvald
