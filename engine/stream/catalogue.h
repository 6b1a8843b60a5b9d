#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/details/codecs.h"
#include "engine/details/stream_details.h"
#include "engine/io/files.h"
#include "engine/outputs/sup_output.h"
#include "engine/outputs/wav_output.h"
#include "engine/stream/parser.h"
#include "engine/stream/stream_samples.h"
#include "engine/stream/timing.h"

namespace korvald {

constexpr int kAudioSlots = 16;
constexpr int kAudioOutputs = 8; // slots 0..7 can be written; 8..15 are only listed
constexpr int kTrackSlots = 16;
constexpr int kSubpictureStreams = 32; // substream ids 0x20..0x3F
constexpr int kCodecEntries = 8;       // playlist attribute indexes 1..8
constexpr std::size_t kBlockSize = 65536;

// A PTS wrap in one stream: the video (number 0), an audio slot (Private) or a subpicture
// stream (Subpicture). `at` is PtsTracker::wrapAt(), the first value after the wrap.
struct PtsWrap {
    StreamKind kind;
    std::int32_t number;
    std::int64_t at;

    bool operator==(const PtsWrap&) const = default;
};

// The title Read XPL picked for an EVO, as the chapter files need it: the TitleSet tag line above
// the title and the title's own tag lines (the parts of a ChapterTitle, xpl/chapters.h).
struct ChapterSource {
    std::string evoBase; // the EVObase the title was picked for; empty: no title was read
    std::string titleSet;
    std::vector<std::string> lines;
};

// The program-wide state that passes, jobs and the playlist reader share. One instance lives
// for the whole run, owned by the front end and handed to every job by reference.
struct SharedState {
    // Detection results of the most recent pass.
    std::array<std::int32_t, kAudioSlots> AudioTypes{};
    bool MPEG2Found = false;
    bool H264Found = false;
    bool VC1Found = false;
    std::array<bool, kSubpictureStreams> SubpictureFound{};

    // PTS of the most recent pass, per stream: all video in one, one per audio slot and one per
    // subpicture stream. PtsWraps holds the first wrap of each stream, in the order met (at most
    // one entry per stream, so it never grows past its reserved size).
    PtsTracker VideoPts;
    std::array<PtsTracker, kAudioSlots> AudioPts;
    std::array<PtsTracker, kSubpictureStreams> SubpicturePts;
    std::vector<PtsWrap> PtsWraps;

    // Where each stream of the chosen EVO starts, by entry (video 0, audio, subpicture), as
    // its latest scan found; kept until another EVO is chosen. Write passes leave it alone.
    std::array<StreamStart, kEntryCount> StreamStarts{};

    // PES_scrambling_control of the most recent pass. PesPackets counts the packets whose PES
    // header the parser walked (video, MPEG audio, private stream 1); ScrambledPackets those of
    // them whose scrambling bits are not 00. The first scrambled packet's start code offset and
    // its two bits (1, 2 or 3) stay -1 and 0 while ScrambledPackets is 0.
    std::int64_t PesPackets = 0;
    std::int64_t ScrambledPackets = 0;
    std::int64_t FirstScrambledOffset = -1;
    std::uint8_t FirstScrambledControl = 0;
    // The file whose scrambled packets the user agreed to write; kept across jobs.
    std::string EncryptedAgreed;

    // The start of each stream's payload in the most recent pass, and what its headers said, by
    // entry (video 0 and the audio entries; the others stay empty). Details is filled when a
    // pass ends.
    StreamSamples Samples;
    std::array<StreamDetails, kEntryCount> Details;
    // The path of the source that Details describe; empty until a pass has ended.
    std::string DetailsFile;

    // Playlist tables. The codec tables are indexed 1..8; element 0 is never used.
    std::array<std::int32_t, kTrackSlots> VideoTracks{};
    std::array<std::int32_t, kTrackSlots> SubTracks{};
    std::array<std::string, kCodecEntries + 1> VideoCodecs;
    std::array<std::string, kCodecEntries + 1> AudioCodecs;
    std::array<std::string, kCodecEntries + 1> SubCodecs;

    // The title Read XPL picked for the chosen EVO; cleared when another EVO or playlist is
    // chosen.
    ChapterSource Chapters;

    // CancelReq stops a running pass at its next block; Demuxing tells Cancel whether the
    // running (or last) pass writes.
    bool CancelReq = false;
    bool Demuxing = false;

    // Set while any job runs, so that no second job can start from an event the pass pumps.
    bool JobRunning = false;

    // The source being read and the one read buffer, shared by the passes and the playlist.
    std::unique_ptr<SourceFile> SrcStream;
    std::unique_ptr<std::uint8_t[]> Buffer{new std::uint8_t[kBlockSize]};

    // Outputs of the running Demux job; empty outside one.
    std::unique_ptr<OutputFile> VideoOut;
    std::array<std::unique_ptr<OutputFile>, kAudioOutputs> AudioOut;
    // An LPCM slot written as WAV has its output here instead of in AudioOut; each subpicture
    // entry 00..15 written as SUP has its own.
    std::array<std::unique_ptr<WavOutput>, kAudioOutputs> WavOut;
    std::array<std::unique_ptr<SupOutput>, kSubEntries> SupOut;

    // The input selection: the texts of the two path boxes and what is derived from them.
    std::string EVOfile;
    std::string XPLfile;
    std::string EVOname;
    std::string EVObase;
    std::string EVOdir;
    std::string XPLname;
    std::string XPLdir;

    SharedState();

    bool anyVideoFound() const { return MPEG2Found || H264Found || VC1Found; }
    std::optional<VideoCodec> videoCodecFound() const
    {
        return labelledVideoCodec(MPEG2Found, H264Found, VC1Found);
    }

    // The start-of-pass reset of the detection results and track tables.
    void resetCatalogue();
};

} // namespace korvald
