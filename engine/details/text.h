#pragma once

#include <cstdint>
#include <string>

#include "engine/details/stream_details.h"

// Number and name formats shared by the decoders' report lines.
namespace korvald::details {

// "48", "44.1", "22.05": kHz without a trailing ".0".
std::string kiloHertz(std::int64_t hertz);

// Whole kbit/s, rounded down (1 509 750 -> "1509").
std::string kilobits(std::int64_t bitsPerSecond);

// "<n-lfe>.<lfe>": 6 channels with one LFE -> "5.1".
std::string layoutName(int channels, int lfeChannels);

// "24", "23.976": integer rates as integers, others with three decimals.
std::string framesPerSecond(std::int64_t num, std::int64_t den);

// The display aspect ratio width:height as "16:9" or "4:3" when exactly that, else "1.85:1".
std::string aspectRatio(std::int64_t width, std::int64_t height);

std::int64_t greatestCommonDivisor(std::int64_t a, std::int64_t b);

void addField(StreamDetails& details, const char* name, std::int64_t value);
void addField(StreamDetails& details, const char* name, double value);
void addField(StreamDetails& details, const char* name, std::string value);
void addField(StreamDetails& details, const char* name, const char* value);
void addField(StreamDetails& details, const char* name, bool value);

// A stream whose headers did not decode; `why` is the whole line.
StreamDetails notDecoded(std::string why);

} // namespace korvald::details
