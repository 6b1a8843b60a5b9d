#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/files.h"

namespace korvald {

// Audio type codes held per audio slot in AudioTypes.
enum AudioType : std::int32_t {
    kNoAudio = -1,
    kAudioDD = 0,
    kAudioDDPlus = 1,
    kAudioDTSHD = 2,
    kAudioLPCM = 3,
    kAudioMLP = 4,
};

constexpr int kAudioSlots = 16;
constexpr int kAudioOutputs = 8;      // slots 0..7 can be written; 8..15 are only listed
constexpr int kTrackSlots = 16;
constexpr int kCodecEntries = 8;      // playlist attribute indexes 1..8
constexpr std::size_t kBlockSize = 65536;

// The program-wide state that passes, jobs and the playlist reader share. One instance lives
// for the whole run, owned by the front end and handed to every job by reference.
struct SharedState {
    // Detection results of the most recent pass.
    std::array<std::int32_t, kAudioSlots> AudioTypes{};
    bool MPEG2Found = false;
    bool H264Found = false;
    bool VC1Found = false;

    // Playlist tables. The codec tables are indexed 1..8; element 0 is never used.
    std::array<std::int32_t, kTrackSlots> VideoTracks{};
    std::array<std::int32_t, kTrackSlots> SubTracks{};
    std::array<std::string, kCodecEntries + 1> VideoCodecs;
    std::array<std::string, kCodecEntries + 1> AudioCodecs;
    std::array<std::string, kCodecEntries + 1> SubCodecs;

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

    // The input selection: the texts of the two path boxes and what is derived from them.
    std::string EVOfile;
    std::string XPLfile;
    std::string EVOname;
    std::string EVObase;
    std::string EVOdir;
    std::string XPLname;
    std::string XPLdir;

    SharedState();

    // The start-of-pass reset of the detection results and track tables.
    void resetCatalogue();
};

} // namespace korvald
