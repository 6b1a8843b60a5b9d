#pragma once

#include <array>
#include <string>
#include <vector>

#include "jobs/demux_job.h"
#include "jobs/job_context.h"
#include "jobs/mkvmerge.h"
#include "xpl/chapters.h"

// The MKV job: a Demux whose streams mkvmerge then puts into one Matroska file, with the track
// names, languages and delays and the chapters Korvald knows. Every rule of what goes into the
// file lives here; the command line and the window only call it and show what it did.

namespace korvald {

constexpr const char* kMkvExtension = "mkv";
// The folder beside the MKV that the command line demuxes into: "<output>.parts".
constexpr const char* kWorkFolderSuffix = ".parts";

// What an MKV track of an entry is called, in which language it is and which flags it carries,
// from the title's track list (the language "xx:NN" and forced) as a player shows the track.
struct MkvTrackLabel {
    // Audio and subtitles: the playlist's description (the clip's, else the track list's, its
    // entities decoded) when the title lists the stream with one; else an audio stream's entry
    // label (entryLabel()) and a subtitle stream's scan label ("Subpicture.stream.00"), none
    // without a scan. Video: none; the title's name is the segment title already.
    std::string name;
    // The playlist's language code of the stream as ISO 639-2/B (playlistLanguage()); "und"
    // when the title does not list the stream, gives it no language or "*".
    std::string language;
    // From the code extension: audio 03 and 04, subtitle 0D, 0E and 0F are comments; audio 02
    // is for the visually impaired; subtitle 05, 06 and 07 are closed captions, for the hearing
    // impaired; a subtitle is forced by forced="true" or 09.
    bool forced = false;
    bool commentary = false;
    bool visualImpaired = false;
    bool hearingImpaired = false;
};

// From what is known of the chosen EVO: the scan (or the Demux's first part) and the playlist's
// title.
MkvTrackLabel mkvTrackLabel(int entry, const Selection& selection);

// Which of `entries` (the entries that become MKV tracks) carry the default-track flag, as a
// player picks tracks without a preference: the first video; the audio track of the lowest
// track number that the title's first clip plays (else of any clip; without a playlist the
// first audio entry); a subtitle only when it is forced and in that audio track's language.
// The TitleSet's defaultLanguage is a menu language and plays no part.
std::array<bool, kEntryCount> mkvDefaultTracks(const Selection& selection,
                                               const std::vector<int>& entries);

// The mux of the files a Demux wrote: the video track, then each audio track and each subtitle
// track by the title's track number (streams the title does not list after them, in entry
// order), with mkvTrackLabel()'s name, language and flags and mkvDefaultTracks()'s
// default flag, each framed audio track with the timestamp file the Demux wrote beside it (the
// common shift in it, plan.shiftMs) and LPCM with the delay the Demux measured in its first
// part; the title's name
// as the segment title when the playlist gives one; `chapters` (a Matroska XML
// chapter file, empty: none). LPCM takes part as the WAV file the Demux wrote, a subtitle stream
// as its PGS file, whose times are on the video's already (delay 0), unless the Demux found no
// unit converted in it; a subtitle stream written as HD-DVD SUP alone takes no part: mkvmerge
// cannot read it. `output` is the file mkvmerge writes.
MuxPlan mkvPlan(const DemuxResult& demux, const Selection& selection, const std::string& chapters,
                const std::string& output);

// The chapters an MKV of this Demux carries, as a Matroska XML file: the title kept for the
// chosen EVO, over the part written and the second part when the Demux continued onto it, at
// `clock`; empty when the title gives none (or no title was read).
ChapterList mkvChapters(const Selection& selection, const DemuxResult& demux, ChapterClock clock);

// Where the MKV job writes and what it keeps.
struct MkvRequest {
    // The MKV file's path.
    std::string output;
    // The work folder "<output>.parts" (a WorkFolder: made new, or one an earlier run left
    // replaced) is where mkvmerge writes the MKV before it is moved to `output`. True: the Demux
    // writes into it too, names its files by codec and writes the chapter XML file with the
    // streams; the folder is removed after a good MKV unless `keepStreams` (then it is the
    // user's). False: the Demux writes into the options' output folder as the options say, its
    // files stay, and the work folder goes when the job ends.
    bool workFolder = false;
    bool keepStreams = true;
    // The mkvmerge to run, as findMkvmerge() takes it: empty, a name, or a path.
    std::string mkvmerge;
};

// How an MKV job ended.
struct MkvResult {
    DemuxResult demux;
    bool ran = false; // false: another job was running
    // The MKV or its .part existed and was not to be replaced; nothing was written.
    bool refused = false;
    std::string refusal; // which file: "out/FEATURE_1.mkv already exists"
    // The MKV exists under its name.
    bool made = false;
    // What was made, as the log's last line says it after "MKV written: ": "out/film.mkv (5
    // tracks, 4 chapters, 1234567 bytes)"; empty when no MKV was made.
    std::string written;
    // The user stopped the job (in the Demux or while mkvmerge ran): no MKV, no .part of it.
    bool cancelled = false;
    // The MKV was written but its name appeared during the job: it stays in the work folder,
    // under this path.
    std::string keptAsPart;
    // Subtitle files with units that are not in the MKV, as the log shows their paths: HD-DVD
    // SUP files written without their PGS file, which mkvmerge cannot read, and in the work
    // folder those whose PGS file left units out (the rest of the work folder goes).
    std::vector<std::string> subtitles;
    // The work folder, when one was used and is kept (--keep-streams, a failure, or a file of
    // another's in it); empty otherwise.
    std::string workFolder;
};

// The MKV job for both faces: asks about an MKV (or a .part of it an earlier version left) that
// exists before anything is written, makes the work folder, runs the Demux of `choice`
// (demuxStep) with LPCM as WAV whatever the options say, then mkvmerge (runMkvmerge) in the work
// folder on the files it wrote, and moves the MKV from the open work folder into the open output
// folder at the end without replacing a file the user did not agree to replace. A 0-byte or
// non-Matroska result is a failure. mkvmerge's progress goes to the status bar's progress
// panel and its warnings to the log. A Cancel (CancelReq, checked while mkvmerge runs) stops
// mkvmerge and leaves no part of an MKV. A subtitle stream goes in as its PGS file when it has
// units in it; one written as HD-DVD SUP alone stays beside the MKV, and in a work folder the
// HD-DVD SUP of a stream whose PGS left units out is kept, one log line each. Errors propagate as
// korvald::Error after a cut-off MKV is deleted; with a work folder that holds streams, the message
// says where they are. Does nothing when another job runs.
MkvResult runMkvJob(JobContext& context, const DemuxChoice& choice, const MkvRequest& request);

// The window's Demux button: runDemux of the checked entries, or, with the option to make an
// MKV file, the MKV job over them (mkv_job.h).
DemuxResult demuxSelected(JobContext& context);

// The window's Demux with "Make an MKV file": the checked entries into the output folder as the
// options say, and "<output folder>/<EVO base name>.mkv" from them.
MkvResult demuxToMkv(JobContext& context);

// "<prefix>.mkv" of the chosen EVO, in `folder` (empty: the working folder).
std::string defaultMkvPath(const std::string& folder, const std::string& evoBase);

} // namespace korvald
