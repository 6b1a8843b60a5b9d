#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/stream_builder.h"

namespace korvald::test {

// A PGS display set read back from a .sup file, for tests that check what a writer made. The
// reader checks the framing (each segment "PG", DTS 0, sizes within the file, sets ended by END)
// with gtest failures and decodes the run-length code itself.
struct PgsSet {
    struct Placement {
        int x = 0;
        int y = 0;
        bool forced = false;
    };
    struct Rect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    struct Entry {
        int index = 0;
        int y = 0;
        int cr = 0;
        int cb = 0;
        int alpha = 0;
    };

    std::int64_t offset = 0; // of the PCS in the file
    std::uint32_t pts = 0;   // the PCS's; every other segment of the set must carry the same
    std::uint8_t frameRate = 0;
    int number = 0; // composition number
    std::uint8_t state = 0;
    bool paletteUpdate = false;
    std::optional<Placement> placement; // the PCS's one object
    std::optional<Rect> window;
    std::optional<int> paletteVersion;
    std::vector<Entry> palette;
    int objectWidth = 0;
    int objectHeight = 0;
    std::vector<std::uint8_t> pixels; // palette indices, line by line
    std::vector<std::uint8_t> types;  // segment types in order
};

std::vector<PgsSet> readPgs(const Bytes& file);

// One line per set, e.g.
//   "120000 show 800,900 14x2 [0=108080/00 1=EB8080/FF 2=108080/FF] 02222222222221|11110000000000"
//   "123000 palette v1 [0=108080/00 1=EB8080/80]"
//   "389312 clear 800,900 14x2"
// (indices in hex; "show forced"; the window is named only when it differs from the object; a
// composition state other than 80 for a picture and 00 otherwise is added as " state XX").
std::string describe(const PgsSet& set);
std::vector<std::string> describe(const std::vector<PgsSet>& sets);

} // namespace korvald::test
