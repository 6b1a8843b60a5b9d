#pragma once

#include <string>

#include "engine/details/stream_details.h"

namespace korvald {

// How an output's bytes are laid out.
enum class OutputForm {
    Raw, // the stream's payload as it arrives
    Wav, // LPCM samples in a WAV file
    Sup, // subpicture units framed for an HD-DVD SUP file
};

constexpr const char* kSupExtension = "sup";
constexpr const char* kWavExtension = "wav";

// The extension that names a raw stream of this codec: "m2v", "h264", "vc1", "ac3", "eac3", "dts"
// (core only), "dtshd" (every kind of DTS-HD), "thd" (TrueHD), "mlp", "pcm" (raw LPCM), "sup";
// empty for a codec that is unknown.
std::string codecExtension(DetailCodec codec);

// The extension a finished output takes. A WAV always ends in "wav" and a SUP in "sup". A raw
// stream takes its codec's when `byCodec` is set and its codec is known, and otherwise
// `fieldExtension`, the text of the extension field for its kind.
std::string outputExtension(OutputForm form, DetailCodec codec, bool byCodec,
                            const std::string& fieldExtension);

} // namespace korvald
