#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/details/stream_details.h"

// One decoder per bitstream family; describe.cpp picks among them.
namespace korvald::details {

// AC-3 and E-AC-3 sync frames (DD and DD+ substreams carry either).
StreamDetails describeDolbyDigital(const std::uint8_t* data, std::size_t size);
StreamDetails describeDts(const std::uint8_t* data, std::size_t size);
StreamDetails describeMlp(const std::uint8_t* data, std::size_t size);

StreamDetails describeMpeg2Video(const std::uint8_t* data, std::size_t size);
StreamDetails describeH264(const std::uint8_t* data, std::size_t size);
StreamDetails describeVc1(const std::uint8_t* data, std::size_t size);

// An AC-3 frame (bsid <= 10) starting at `data` whose first CRC checks out; its length in bytes,
// or 0. TrueHD streams may interleave such frames.
std::size_t checkedAc3FrameSize(const std::uint8_t* data, std::size_t size);

} // namespace korvald::details
