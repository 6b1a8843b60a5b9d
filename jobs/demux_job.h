#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/outputs/subtitle_output.h"
#include "jobs/job_context.h"

namespace korvald {

class OutputFolder;

constexpr const char* kStopQuestion = "Are you sure to stop demuxing?";

// How a Demux job ended, for a front end that reports more than the log does.
struct DemuxResult {
    bool ran = false;     // false: another job was running
    bool refused = false; // a file existed and was not to be replaced; nothing written
    std::string refusal;  // which file: "out/A.ac3 already exists"
    std::size_t filesWritten = 0;
    bool cancelled = false;
    // The file's packets are scrambled and writing them was refused: nothing is kept.
    bool encrypted = false;
    // Files that had to stay under their .part names (a name that appeared during the job).
    std::vector<std::string> keptAsPart;
    // No stream at all was found in the first part.
    bool nothingFound = false;
    // Per entry, the files written under their final names, as the log shows their paths (in
    // the output folder): one, or for a subtitle entry its SUP and PGS files as the options
    // chose; none for an entry without a file, and a file that stayed a .part is not listed.
    std::array<std::vector<std::string>, kEntryCount> files;
    // Per subtitle entry written as PGS, its units converted and left out of the PGS file.
    std::array<std::optional<PgsUnitCounts>, kEntryCount> pgsUnits{};
    // Per audio entry, its delay against the video in the first part, as measured; none when
    // unknown.
    std::array<std::optional<std::int64_t>, kEntryCount> delays{};
    // When framed audio was written with timestamp files: the common shift in them, in ms (how
    // far the earliest track starts before the video); the video goes by as much.
    std::optional<std::int64_t> timestampShiftMs;
    // The second part's file name ("FEATURE_2.EVO") when the job continued onto it; else empty.
    std::string continuedOnto;
    // Every file the job continued onto, in order (a title's later clips); continuedOnto is the
    // first.
    std::vector<std::string> continuedOntoAll;
};

// What a Demux job writes: these entries (those without a file are left out), each if its
// stream shows. `named`: the user named them, so an entry whose stream never shows gets the
// "<label>: no data, no file written" line; otherwise only entries a scan or the playlist
// showed get it.
struct DemuxChoice {
    std::vector<int> entries;
    bool named = false;
};

// The window's choice: every checked entry with a file.
DemuxChoice checkedEntries(const StreamEntries& entries);

// The Demux job, for both faces: writes each chosen entry whose stream shows, in one read of
// state.EVOfile that finds the streams as it writes them (when the chosen EVO was scanned
// before, that scan names the files from the start and the pass only writes), then, with the
// continue option, a pass over the _2 file. Labels follow the one rule of stream_plan.h;
// subpicture entries are written as HD-DVD SUP and/or PGS files (Options::subtitleForms(), read
// once as the job starts; the PGS times on the reference of the delays, a second part's shifted
// as its audio and video are) and, with LPCM as WAV, each LPCM stream as a WAV;
// the extensions follow the codecs with the option to. Files are created at their stream's first
// payload as "<name>.part" and renamed when the job ends normally or by Cancel; nothing is
// replaced without the user's yes. Does nothing when another job runs. Every file is closed on
// every path; after a failure the .part files stay and the error says so. Routing reads the
// check state as ever: the chosen entries must be checked.
DemuxResult runDemux(JobContext& context, const DemuxChoice& choice);

// The Demux job's work as the first step of a longer job (the MKV job), which runs it inside
// its own runJob and ends the log itself: as runDemux, but the log gets no closing "Done."
// (nor the status bar its "Ready") and the Demux button stays disabled on every path. With
// `into`, the files go into that open folder (the options' folder names it in messages).
DemuxResult demuxStep(JobContext& context, const DemuxChoice& choice, OutputFolder* into = nullptr);

// Asks a running pass to stop: at once in a scan, after a Yes to kStopQuestion in a write pass.
void requestCancel(JobContext& context);

} // namespace korvald
