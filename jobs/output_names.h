#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/details/stream_details.h"

namespace korvald {

// How an output's bytes are laid out.
enum class OutputForm {
    Raw, // the stream's payload as it arrives
    Wav, // LPCM samples in a WAV file
    Sup, // subpicture units framed for an HD-DVD SUP file
    Pgs, // subpicture units converted to Blu-ray PGS
};

// Each output is written as "<name>.part" and renamed to its name at the end.
constexpr const char* kPartSuffix = ".part";
// The longest file name (the part after the last separator) that file systems take, in bytes.
constexpr std::size_t kMaxFileNameBytes = 255;

constexpr const char* kSupExtension = "sup";
// A PGS file is a .sup file too (the name players and mkvmerge know); ".pgs" before it tells it
// from the HD-DVD SUP file of the same stream.
constexpr const char* kPgsExtension = "pgs.sup";
constexpr const char* kWavExtension = "wav";

// The extension that names a raw stream of this codec: "m2v", "h264", "vc1", "ac3", "eac3", "dts"
// (core only), "dtshd" (every kind of DTS-HD), "thd" (TrueHD), "mlp", "pcm" (raw LPCM), "sup";
// empty for a codec that is unknown.
std::string codecExtension(DetailCodec codec);

// The extension a finished output takes. A WAV always ends in "wav", a SUP in "sup" and a PGS
// file in "pgs.sup". A raw
// stream takes its codec's when `byCodec` is set and its codec is known, and otherwise
// `fieldExtension`, the text of the extension field for its kind.
std::string outputExtension(OutputForm form, DetailCodec codec, bool byCodec,
                            const std::string& fieldExtension);

// Why `extension` cannot name the files of the EVO whose base name is `base`, as one line that
// begins with `what` ("the video file extension \"x/y\" is not a file extension: it holds
// '/'"); empty when it can. Besides extensionNameFault(), the shortest name a file can take
// with it, "<base>.<extension>.part" with the label cut away, must fit kMaxFileNameBytes
// whenever a name with the program's own extensions does: an extension too long for that would
// otherwise stop the job at its file, mid-pass.
std::string extensionFault(const std::string& what, const std::string& extension,
                           const std::string& base);

struct FittedName {
    std::string path;
    bool shortened = false; // the label was cut to make it fit
};

// outputFileName(prefix, label + suffix, extension), with `label` cut from its end, at a UTF-8
// character boundary, as far as needed for the file-name part with ".part" after it to fit
// kMaxFileNameBytes: a long playlist description must not stop the demux with "File name too
// long" at the .part file. `suffix` (" DELAY -17ms", ".audio01") stays whole. When even an
// empty label does not fit, the name is left whole, and the file system says why it refuses it.
FittedName fittedOutputName(const std::string& prefix, const std::string& label,
                            const std::string& suffix, const std::string& extension);

// The names of the files of one stream that differ only in their extension, in the order of
// `extensions`: as fittedOutputName, with the label cut as far as the longest name needs, so that
// every file shows the same label.
struct FittedNames {
    std::vector<std::string> paths;
    bool shortened = false;
};
FittedNames fittedOutputNames(const std::string& prefix, const std::string& label,
                              const std::string& suffix,
                              const std::vector<std::string>& extensions);

} // namespace korvald
