#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace korvald {

// The codec a stream's headers showed, as far as they decoded. It decides the extension of a
// file named by its codec and the fields of the machine-readable report.
enum class DetailCodec {
    Unknown,
    Mpeg2Video,
    H264Video,
    Vc1Video,
    Ac3,
    Eac3,
    Dts,        // DTS core alone
    DtsHdHra,   // DTS-HD High Resolution Audio
    DtsHdMa,    // DTS-HD Master Audio
    DtsHdOther, // an extension substream of another kind (LBR, XLL without core ...)
    TrueHd,
    Mlp,
    Lpcm,
    Subpicture,
};

// One decoded fact, named as in the report ("sample_rate", "channels", "bit_rate" ...).
struct DetailField {
    std::string name;
    std::variant<std::int64_t, double, std::string, bool> value;
};

// What the headers at the start of a stream say about it.
struct StreamDetails {
    bool decoded = false; // false: nothing decoded; `text` says why
    DetailCodec codec = DetailCodec::Unknown;
    std::string text;                  // one line, e.g. "E-AC-3, 48 kHz, 5.1 (6 ch), 640 kbit/s"
    std::vector<DetailField> fields;   // the same facts, typed, for the report
    std::vector<std::string> warnings; // e.g. a flag that promises data that is not there
};

// How many payload bytes at the start of each stream are kept for decoding its headers.
constexpr std::size_t kDetailsSampleSize = 64 * 1024;

} // namespace korvald
