// The stream-detail decoders over any bytes. The first byte picks the decoder, the rest is the
// kept payload. Besides the sanitizers' findings it stops on:
//  - a result that differs when the same bytes are described again,
//  - a not-decoded result that carries fields, or a decoded one without a text or codec,
//  - a control byte in a text or warning, a field named twice,
//  - a number no stream can have (a rate, size or channel count of zero or below, or beyond
//    what the headers can express).

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <variant>

#include "engine/details/describe.h"

namespace {

using namespace korvald;

StreamDetails describe(std::uint8_t selector, const std::uint8_t* data, std::size_t size)
{
    switch (selector % 6) {
    case 0: return describeAudio(kAudioDD, data, size);
    case 1: return describeAudio(kAudioDDPlus, data, size);
    case 2: return describeAudio(kAudioDTSHD, data, size);
    case 3: return describeAudio(kAudioMLP, data, size);
    case 4: return describeVideo(selector & 0x80 ? VideoCodec::Vc1 : VideoCodec::Mpeg2, data, size);
    default: return describeVideo(VideoCodec::H264, data, size);
    }
}

bool sameResult(const StreamDetails& a, const StreamDetails& b)
{
    if (a.decoded != b.decoded || a.codec != b.codec || a.text != b.text ||
        a.warnings != b.warnings || a.fields.size() != b.fields.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.fields.size(); ++i) {
        if (a.fields[i].name != b.fields[i].name || a.fields[i].value != b.fields[i].value) {
            return false;
        }
    }
    return true;
}

void checkText(const std::string& text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 32) {
            std::abort();
        }
    }
}

// Bounds of what the headers can state: 8 to 384 kHz, 256 channels, 2^14 pixels, 1000 fps ...
void checkField(const DetailField& field)
{
    const auto* number = std::get_if<std::int64_t>(&field.value);
    if (number == nullptr) {
        if (const auto* rate = std::get_if<double>(&field.value)) {
            if (!(*rate > 0 && *rate <= 1000)) {
                std::abort();
            }
        }
        return;
    }
    const std::int64_t value = *number;
    struct Bound {
        const char* name;
        std::int64_t low;
        std::int64_t high;
    };
    static constexpr Bound kBounds[] = {
        {"sample_rate", 8000, 384000},
        {"channels", 1, 256},
        {"bit_depth", 1, 32},
        {"width", 1, 16384},
        {"height", 1, 16384},
        {"coded_width", 1, 16384},
        {"coded_height", 1, 16384},
        {"frame_rate_num", 1, 1LL << 32},
        {"frame_rate_den", 1, 1LL << 33},
        {"bit_rate", 0, 1LL << 40},
        {"core_bit_rate", 1, 1LL << 32},
        {"peak_bit_rate", 0, 1LL << 32},
        {"max_bit_rate", 1, 1LL << 56},
        {"frames", 1, 1 << 20},
    };
    for (const Bound& bound : kBounds) {
        if (field.name == bound.name && (value < bound.low || value > bound.high)) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const std::uint8_t selector = data[0];
    ++data;
    --size;
    const StreamDetails details = describe(selector, data, size);
    if (!sameResult(details, describe(selector, data, size))) {
        std::abort();
    }
    checkText(details.text);
    for (const std::string& warning : details.warnings) {
        checkText(warning);
    }
    if (!details.decoded) {
        if (!details.fields.empty() || details.text.empty()) {
            std::abort();
        }
        return 0;
    }
    if (details.text.empty() || details.codec == DetailCodec::Unknown) {
        std::abort();
    }
    std::set<std::string> names;
    for (const DetailField& field : details.fields) {
        if (!names.insert(field.name).second) {
            std::abort();
        }
        checkField(field);
    }
    return 0;
}
