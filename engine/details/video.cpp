/*
 * Holds what the video decoders share: the start code search that drives their loops, and the
 * conversion of a filled VideoFacts into a StreamDetails. videoDetails builds the readable line
 * first and then the typed fields, applying the same tests to both so that an unknown value is
 * missing from the fields too.
 */
#include "engine/details/video.h"

#include <cstring>

#include "engine/details/text.h"

namespace korvald::details {

std::size_t findStartCode(const std::uint8_t* data, std::size_t size, std::size_t from)
{
    std::size_t pos = from;
    // Searches for the 01 byte, which is rarer than zeros, and then checks the two bytes before
    // it. In 00 00 00 01 the 01 is at offset 3, so the result is 1. Starting at pos + 2 keeps both
    // look-back bytes at or after from.
    while (pos + 3 <= size) {
        const void* one = std::memchr(data + pos + 2, 0x01, size - pos - 2);
        if (one == nullptr) {
            break;
        }
        const std::size_t at =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(one) - data);
        if (data[at - 1] == 0 && data[at - 2] == 0) {
            return at - 2;
        }
        // The next search starts at pos + 2, one byte past the 01 that did not match, so the loop
        // makes progress.
        pos = at - 1;
    }
    return size;
}

StreamDetails videoDetails(const VideoFacts& facts)
{
    StreamDetails details;
    details.decoded = true;
    details.codec = facts.codec;
    std::string text = facts.name;
    // If just one half is known the other shows as "?"; with neither, the whole part is dropped.
    if (!facts.profile.empty() || !facts.levelText.empty()) {
        text += " " + (facts.profile.empty() ? std::string("?") : facts.profile) + "@" +
                (facts.levelText.empty() ? std::string("?") : facts.levelText);
    }
    text += ", " + std::to_string(facts.width) + "x" + std::to_string(facts.height);
    // Tests that the scan is known before its value; an unknown scan adds no letter to the size.
    if (facts.progressive) {
        text += *facts.progressive ? "p" : "i";
    }
    // Timing fields can state rates no picture stream has; those are left unknown.
    constexpr std::int64_t kMaxFramesPerSecond = 1000;
    // VC-1 can state up to 65536/32 = 2048 fps, which fails here. Multiplying instead of dividing
    // keeps the comparison in integers.
    const bool rateKnown = facts.frameRateNum > 0 && facts.frameRateDen > 0 &&
                           facts.frameRateNum <= kMaxFramesPerSecond * facts.frameRateDen;
    text +=
        ", " +
        (rateKnown ? framesPerSecond(facts.frameRateNum, facts.frameRateDen) : std::string("?")) +
        " fps";
    if (facts.progressive && !*facts.progressive && facts.topFieldFirst) {
        text += *facts.topFieldFirst ? " (TFF)" : " (BFF)";
    }
    if (!facts.aspectRatio.empty()) {
        text += ", " + facts.aspectRatio;
    }
    if (facts.maxBitRate > 0) {
        text += ", max " + kilobits(facts.maxBitRate) + " kbit/s";
    }
    details.text = text;

    addField(details, "codec", facts.name);
    if (!facts.profile.empty()) {
        addField(details, "profile", facts.profile);
    }
    if (!facts.level.empty()) {
        addField(details, "level", facts.level);
    }
    // The explicit std::int64_t is needed: a plain int converts equally well to the integer,
    // double and bool overloads, and the call would be ambiguous.
    addField(details, "width", std::int64_t{facts.width});
    addField(details, "height", std::int64_t{facts.height});
    addField(details, "coded_width", std::int64_t{facts.codedWidth});
    addField(details, "coded_height", std::int64_t{facts.codedHeight});
    if (rateKnown) {
        // The quotient is rounded for rates such as 24000/1001, so the exact fraction goes along
        // with it.
        addField(details, "frame_rate",
                 static_cast<double>(facts.frameRateNum) / static_cast<double>(facts.frameRateDen));
        addField(details, "frame_rate_num", facts.frameRateNum);
        addField(details, "frame_rate_den", facts.frameRateDen);
    }
    if (facts.progressive) {
        addField(details, "scan", *facts.progressive ? "progressive" : "interlaced");
        if (!*facts.progressive && facts.topFieldFirst) {
            addField(details, "field_order", *facts.topFieldFirst ? "tff" : "bff");
        }
    }
    if (!facts.aspectRatio.empty()) {
        addField(details, "aspect_ratio", facts.aspectRatio);
    }
    if (!facts.sar.empty()) {
        addField(details, "sar", facts.sar);
    }
    if (facts.maxBitRate > 0) {
        addField(details, "max_bit_rate", facts.maxBitRate);
    }
    if (!facts.chromaFormat.empty()) {
        addField(details, "chroma_format", facts.chromaFormat);
    }
    return details;
}

} // namespace korvald::details
