#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/stream_builder.h"

// A disc folder made of real streams, for the MKV tests that run ffmpeg, mkvmerge and the rest
// of MKVToolNix.

namespace korvald::test {

// Whether `program` is an executable file in one of the PATH's folders.
bool onPath(const std::string& program);

// The standard output of `program` run with `arguments` (no shell); none when it cannot start
// or exits with anything but 0.
std::optional<std::string> programOutput(const std::string& program,
                                         const std::vector<std::string>& arguments);

// The disc: <root>/HVDVD_TS/FEATURE_1.EVO and FEATURE_2.EVO (the same streams again, the second
// part of one feature) and <root>/ADV_OBJ/VPLST000.XPL. Each EVO is what ffmpeg's DVD muxer
// writes, renumbered as a disc numbers its streams:
//   video      MPEG-2, 320x240, 24000/1001 fps, 3 s
//   audio 0    AC-3 0x80, starting 0.1 s after its input's start (about +95 ms from the video)
//   audio 1    AC-3 0x81, starting with its input (about -5 ms from the video: ffmpeg starts the
//              video 5.3 ms after the audio)
//   audio 2    LPCM 0xA2 (ffmpeg writes 0xA0, which would take another slot), 24-bit stereo,
//              0.2 s after its input's start
//   sub 0      one 8-bit subpicture unit (substream 0x20) at 1 s, in a pack of its own
// The playlist's title "Der Film" (default language "de", the menus') plays FEATURE_1 then
// FEATURE_2, its clips describing the streams as English, Deutsch and Kommentar and the
// subtitle as English, with two chapters in each part. As on real discs the languages are in
// the title's TrackNavigationList only: English (en:01), Deutsch (de:01), Kommentar (en:03,
// director's comments) and the subtitle English (en:09, forced).
struct Disc {
    std::string root;
    std::string evo1;
    std::string evo2;
    std::string playlist;
};

// Makes the disc under `root` with ffmpeg; none (with `why`) when ffmpeg is missing or fails.
std::optional<Disc> makeDisc(const std::string& root, std::string& why);

// The bytes a stand-in mkvmerge writes: the start of a Matroska file (an empty EBML header and
// an empty segment), which is all the MKV job looks at.
inline const std::string kStandInMkv("\x1A\x45\xDF\xA3\x80\x18\x53\x80\x67\x80", 10);

// Sets the substream id `from` to `to` in every private stream 1 packet of a program stream.
Bytes renumberSubstream(const Bytes& stream, std::uint8_t from, std::uint8_t to);

// Writes an executable "mkvmerge" into `folder` that answers --version as MKVToolNix does
// ("mkvmerge v<version> ('You Oughta Know') 64-bit"); given an option file (@FILE) it first
// writes kStandInMkv to the --output the file names, as mkvmerge creates its output before it
// reads the inputs; then it runs the shell commands `body` (its arguments as $1 ...). Returns
// its path.
std::string writeFakeMkvmerge(const std::string& folder, const std::string& body,
                              const std::string& version = "74.0.0");

// Sets the PATH of this process for its lifetime, and puts the old one back.
class PathScope {
public:
    explicit PathScope(const std::string& path);
    ~PathScope();
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;

private:
    std::optional<std::string> old_;
};

} // namespace korvald::test
