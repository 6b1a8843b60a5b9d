#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/details/codecs.h"
#include "engine/details/stream_details.h"

// Describes a stream from the headers at the start of its payload: codec, channels, rates, size.
// Only headers are read, never audio samples or pictures. Each function takes the kept payload
// of one stream (at most kDetailsSampleSize bytes is enough; more is accepted) and never reads
// outside it. Bytes that do not decode give decoded = false with a text saying what was not
// found; a header that is cut or carries a reserved code leaves its facts out rather than guess.
//
// Fields (DetailField::name; the value type in brackets; a field is absent when unknown):
//   all        "codec" [string, the name that starts the text: "E-AC-3", "DTS-HD Master Audio",
//                       "Dolby TrueHD", "H.264" ...]
//   audio      "sample_rate" [int, Hz], "channels" [int], "layout" [string, "5.1", "1+1"],
//              "bit_depth" [int, bits; only where the stream signals it: DTS, DTS-HD, MLP],
//              "bit_rate" [int, bit/s; exact for constant-rate streams, else the average measured
//              over the whole frames kept], "bit_rate_mode" [string, "constant" or "variable"],
//              "frames" [int, whole frames or access units walked]
//   AC-3/E-AC-3 "dependent_substreams" [int, of independent substream 0],
//              "other_programs" [int, independent substreams 1-7],
//              "core_codec" [string, "AC-3"], "core_layout" [string], "core_bit_rate" [int, bit/s],
//              "samples_per_frame" [int, of independent substream 0: 256 per audio block]
//   DTS        "core_bit_rate" [int, bit/s], "core_sample_rate" [int, Hz],
//              "samples_per_frame" [int, of a core frame, at core_sample_rate; with a core only],
//              "speaker_mask" [int, the extension substream's speaker activity mask],
//              "es_matrix" [bool]
//   TrueHD/MLP "peak_bit_rate" [int, bit/s], "ac3_core" [bool, AC-3 frames interleaved]
//   video      "profile" [string, "High", "Main", "Advanced"],
//              "level" [string, "4.1", "High", "3"],
//              "width", "height" [int, the display size], "coded_width", "coded_height" [int],
//              "frame_rate" [double], "frame_rate_num", "frame_rate_den" [int],
//              "scan" [string, "progressive" or "interlaced"], "field_order" [string, "tff" or
//              "bff"; interlaced only], "aspect_ratio" [string, "16:9", "2.21:1", "1.85:1"],
//              "sar" [string, "1:1"; absent when the stream leaves it unspecified],
//              "max_bit_rate" [int, bit/s, as the header states it], "chroma_format" [string]
namespace korvald {

StreamDetails describeVideo(VideoCodec codec, const std::uint8_t* data, std::size_t size);

// `type` is kAudioDD, kAudioDDPlus, kAudioDTSHD or kAudioMLP; the payload is what follows the
// substream header (for MLP/TrueHD the access units themselves). Any other type is not decoded.
StreamDetails describeAudio(AudioType type, const std::uint8_t* data, std::size_t size);

} // namespace korvald
