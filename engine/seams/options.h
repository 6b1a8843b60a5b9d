#pragma once

#include <cstdint>
#include <string>

namespace korvald {

// The files a subtitle stream is written to: the HD-DVD SUP (every unit as it came), Blu-ray PGS
// (".pgs.sup", what players and mkvmerge read), or both.
enum class SubtitleForms : std::uint8_t { Sup, Pgs, Both };

// Which chapter files a Demux job writes next to the streams.
enum class ChapterFiles : std::uint8_t { None, Ogm, Xml, Both };

// How a count of the title timeline becomes real time. At 60 fps one count is a field of
// 59.94 Hz video (1001/60000 s, the film clock) or, read nominally, 1/60 s. At 50 fps both are
// 1/50 s.
enum class ChapterClock : std::uint8_t { Film, Nominal };

// How a Demux times its framed audio streams: not at all (the streams alone), with a timestamp
// file beside each stream that keeps every byte of the disc, or with the join rule that drops
// the frames of an earlier part that overlap the next (the MKV job's streams).
enum class AudioTiming : std::uint8_t { None, KeepEveryFrame, JoinRule };

// The options as the jobs read them, at the moments they read them.
class Options {
public:
    virtual ~Options() = default;
    virtual bool fastCheck() const = 0;
    virtual bool continueOnSecond() const = 0;
    virtual std::string workdir() const = 0;
    virtual std::string videoExt() const = 0;
    virtual std::string audioExt() const = 0;
    // Each audio output's name carries its delay: "<prefix>.<label> DELAY <n>ms.<ext>".
    virtual bool delayNames() const = 0;
    virtual ChapterFiles chapterFiles() const = 0;
    virtual ChapterClock chapterClock() const = 0;
    // Each file's extension follows its codec (".vc1", ".eac3", ".sup" ...) instead of the
    // extension fields.
    virtual bool codecExt() const = 0;
    // LPCM outputs are written as WAV files instead of raw big-endian samples.
    virtual bool lpcmWav() const = 0;
    // A Demux ends by putting the streams it wrote into one Matroska file with mkvmerge.
    virtual bool makeMkv() const = 0;
    virtual SubtitleForms subtitleForms() const = 0;
    virtual AudioTiming audioTiming() const { return AudioTiming::None; }
};

} // namespace korvald
