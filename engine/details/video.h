#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/details/stream_details.h"

// What the three video decoders share: finding start codes and writing the report line.
#include <array>

namespace korvald::details {

// Sample aspect ratios by code, shared by H.264 (aspect_ratio_idc 1-16) and VC-1 (ASPECT_RATIO
// 1-13, the same first thirteen); code 0 is unspecified.
constexpr std::array<std::array<int, 2>, 17> kSampleAspect{{{0, 0},
                                                            {1, 1},
                                                            {12, 11},
                                                            {10, 11},
                                                            {16, 11},
                                                            {40, 33},
                                                            {24, 11},
                                                            {20, 11},
                                                            {32, 11},
                                                            {80, 33},
                                                            {18, 11},
                                                            {15, 11},
                                                            {64, 33},
                                                            {160, 99},
                                                            {4, 3},
                                                            {3, 2},
                                                            {2, 1}}};

// The offset of the next 00 00 01 prefix at or after `from`, or `size` when there is none.
std::size_t findStartCode(const std::uint8_t* data, std::size_t size, std::size_t from);

struct VideoFacts {
    DetailCodec codec = DetailCodec::Unknown;
    const char* name = ""; // "MPEG-2", "H.264", "VC-1"
    std::string profile;   // empty when unknown
    std::string level;     // as the field gives it: "High", "4.1", "3"
    std::string levelText; // as the line shows it after '@': "High", "L4.1", "L3"
    std::string chromaFormat;
    int width = 0; // display size
    int height = 0;
    int codedWidth = 0;
    int codedHeight = 0;
    std::int64_t frameRateNum = 0; // 0: unknown
    std::int64_t frameRateDen = 0;
    std::optional<bool> progressive;
    std::optional<bool> topFieldFirst; // for interlaced streams
    std::string aspectRatio;           // empty when unknown
    std::string sar;                   // empty when unspecified
    std::int64_t maxBitRate = 0;       // 0: not stated
};

// The line "<codec> <profile>@<level>, <W>x<H><p|i>, <fps> fps[ (TFF|BFF)], <DAR>[, max <n>
// kbit/s]" and the fields.
StreamDetails videoDetails(const VideoFacts& facts);

} // namespace korvald::details
