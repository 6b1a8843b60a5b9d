#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// MKVToolNix's mkvmerge writes every MKV; Korvald plans the mux, runs mkvmerge and reads what
// it says.

namespace korvald {

class OutputFolder;

constexpr const char* kMkvmergeProgram = "mkvmerge";
// The file looked for in each folder.
#ifdef _WIN32
constexpr const char* kMkvmergeFile = "mkvmerge.exe";
#else
constexpr const char* kMkvmergeFile = "mkvmerge";
#endif
constexpr const char* kMkvmergeNeeded = "mkvmerge from MKVToolNix is needed for MKV output";
// The environment variable that names the mkvmerge to run.
constexpr const char* kMkvmergeVariable = "KORVALD_MKVMERGE";

// Which mkvmerge runs: the first of
//   `given` (the command line's --mkvmerge), when not empty;
//   the environment variable KORVALD_MKVMERGE, when set;
//   mkvmerge in the absolute folders of the PATH (findOnPath: never the working folder);
//   on Windows %ProgramFiles%\MKVToolNix\mkvmerge.exe, where MKVToolNix installs it.
// A given name with a folder is that file (made absolute, so that it still names it when the
// program runs in another folder); one without a folder is looked for on the PATH.
struct MkvmergeLocation {
    std::string program; // the file to run; empty: none was found
    // When none was found: where it was looked for, as the refusal says it:
    //   "no mkvmerge in the folders of the PATH (/usr/bin:/bin)"
    std::string lookedFor;
};
MkvmergeLocation findMkvmerge(const std::string& given = std::string());

struct MkvmergeVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
    auto operator<=>(const MkvmergeVersion&) const = default;
};

// The oldest mkvmerge Korvald runs. Its arguments travel in an option file (`mkvmerge
// @options.json`, a JSON array of strings, so no name needs quoting and UTF-8 names pass as
// they are), which mkvmerge reads as JSON since 9.0.0 (MKVToolNix's release notes). The rest
// it is given is older: --gui-mode (whose "#GUI#progress", "#GUI#warning" and "#GUI#error"
// lines parseMkvmergeLine() reads), --output, --title, --chapters with a Matroska XML file, and
// per track --track-name, --language with an ISO 639-2 code, --sync and --default-track (which
// 57.0.0 renamed --default-track-flag; the old name still works, v74 is tested with it). The
// track flags a disc's track list gives (--forced-display-flag, --commentary-flag,
// --visual-impaired-flag, --hearing-impaired-flag) came with 57.0.0.
constexpr MkvmergeVersion kOldestMkvmerge{57, 0, 0};

// The version on the first line of `mkvmerge --version`:
//   mkvmerge v74.0.0 ('You Oughta Know') 64-bit      -> 74.0.0
// A missing third number reads as 0. None when the line is not of that form.
std::optional<MkvmergeVersion> parseMkvmergeVersion(std::string_view line);

enum class MkvmergeState { Usable, Missing, TooOld, UnreadableVersion };

struct MkvmergeCheck {
    MkvmergeState state = MkvmergeState::Missing;
    std::string program;                    // the mkvmerge found (findMkvmerge), when one was
    std::optional<MkvmergeVersion> version; // as read, also when too old
    // Empty when usable; else kMkvmergeNeeded and the reason in parentheses, one of
    //   (no mkvmerge in the folders of the PATH (...) ...) Missing: none was found
    //   (/opt/mkvmerge: No such file or directory)        Missing: it cannot be started
    //   (version 57.0.0 or newer; this mkvmerge is 8.9.0) TooOld
    //   (cannot read a version in "<its first line>")     UnreadableVersion, or:
    //   (mkvmerge --version printed nothing)
    //   (mkvmerge --version did not end within 10 seconds)
    std::string message;
};

// Runs `--version` of the mkvmerge findMkvmerge(given) finds and says whether the MKV job can
// use it. Never throws for the program's sake: a missing or failing mkvmerge is an answer. Waits
// at most 10 seconds.
MkvmergeCheck checkMkvmerge(const std::string& given = std::string());

// A Matroska file of a segment that holds nothing but its title: mkvmerge takes the segment
// title of its first input that has one, so the title reaches it inside a file, as data. Given
// as a value of --title it would be read as an option when it begins with '-' ("--version",
// "-r"), which mkvmerge looks for among all its arguments before it reads any of them. The
// title is written as it is: it must be UTF-8 (see validUtf8()).
std::string titleFileBytes(const std::string& title);

enum class MuxKind { Video, Audio, Subtitle };

struct MuxTrack {
    MuxKind kind = MuxKind::Audio;
    // A file mkvmerge reads: an elementary stream, LPCM as WAV, a PGS SUP. Never an HD DVD SUP,
    // which mkvmerge refuses.
    std::string file;
    std::string name;     // the track name; empty: none
    std::string language; // as the playlist gives it ("en", "en:00") or ISO 639-2; empty: "und"
    // Where the track starts against the video, in ms (positive: after it), as measured. None:
    // unknown, taken as 0. A video track's own is not read: video is the reference.
    std::optional<std::int64_t> delayMs;
    // The default-track flag; none: the first video and the first audio track are default.
    std::optional<bool> isDefault;
    bool forced = false;
    bool commentary = false;
    bool visualImpaired = false;
    bool hearingImpaired = false;
    // A v2 timestamp file with every frame's time, the common shift in it; empty: none, the
    // track is timed by --sync and mkvmerge counts its frames.
    std::string timestamps;
};

struct MuxPlan {
    std::vector<MuxTrack> tracks;
    std::string chapters; // a Matroska XML chapter file; empty: none
    std::string title;    // the segment title; empty: none
    std::string output;   // the file mkvmerge writes
    // The file that carries the title (titleFileBytes()), which runMkvmerge writes; empty:
    // runMkvmerge puts it beside the option file as "title.mkv".
    std::string titleFile;
    // The common shift, when the timestamp files carry one; none: commonShiftMs() finds it
    // from the delays.
    std::optional<std::int64_t> shiftMs;
};

// The common shift of a plan's tracks, in ms: mkvmerge cuts the start of a track given a
// negative sync, so every track moves by max(0, -min d), d the tracks' delays (video 0, unknown
// 0), and the video then sits at +shift. Chapters, on the video's clock, move by it too. A plan
// whose timestamp files carry a shift (shiftMs) uses that one.
std::int64_t commonShiftMs(const MuxPlan& plan);

// mkvmerge's arguments for a plan:
//   --gui-mode --output <output> [--chapters <chapters>] [<titleFile>]
// (the title file when the plan has a title and a title file), then for each track, video first,
// audio in the plan's order, subtitles last:
//   [--track-name 0:<name>] --language 0:<ISO 639-2/B> --sync 0:<ms> --default-track 0:<0|1>
//   [--forced-display-flag 0:1] [--commentary-flag 0:1] [--visual-impaired-flag 0:1]
//   [--hearing-impaired-flag 0:1] <file>
// (each file holds one track, number 0). Languages go through matroskaLanguage().
// Sync: with shift = commonShiftMs(plan), video gets shift, every other track d + shift. An
// audio track 5 ms before the video leaves the audio at 0 and the video at +5. A track with a
// timestamp file gets "--timestamps 0:<file>" instead of --sync (mkvmerge ignores a sync beside
// it), and the mux "--disable-lacing" after the output, so that each frame keeps its time.
// Default: every track's flag is written, 1 or 0 (mkvmerge would set it on every track not
// named): the track's isDefault when the plan decides it, else the first video track and the
// first audio track.
// Every value from a playlist or the user travels in the same argument as the option it
// belongs to ("0:<name>"), or in a file. A path that begins with '-' or '@' (output, chapters,
// title file, inputs) is given as "./<path>" so it cannot read as an option or an option file.
std::vector<std::string> mkvmergeArguments(const MuxPlan& plan);

enum class MkvmergeLineKind { Progress, Warning, Error, Other };

struct MkvmergeLine {
    MkvmergeLineKind kind = MkvmergeLineKind::Other;
    int percent = 0;  // Progress: 0 to 100
    std::string text; // Warning and Error: the message after the prefix; Other: the line
};

// One line of mkvmerge's output:
//   "#GUI#progress 45%" or "Progress: 45%"          -> Progress 45
//   "#GUI#warning <text>" or "Warning: <text>"      -> Warning <text>
//   "#GUI#error <text>" or "Error: <text>"          -> Error <text>
// The plain forms are what mkvmerge prints before it has read --gui-mode, e.g. about an option
// file it cannot read.
MkvmergeLine parseMkvmergeLine(std::string_view line);

struct MkvmergeHooks {
    std::function<void(int percent)> progress;            // as mkvmerge reports it, 0 to 100
    std::function<void(const std::string& text)> warning; // each warning as it comes, for the log
    // As runProgram's: asked at least every 100 ms; false stops the mux.
    std::function<bool()> keepGoing;
};

enum class MuxOutcome { Done, Stopped };

// Writes `text` as the whole of the file `path` (a name in `folder`, created new there, when one
// is given), replacing it; throws korvald::Error when it cannot be written.
void writeWholeFile(OutputFolder* folder, const std::string& path, const std::string& text);

// Writes mkvmergeArguments(plan) to `optionsFile` as mkvmerge reads an option file (a JSON array
// of strings, UTF-8 without a byte-order mark; the file is kept), the title file when the plan
// has both, and runs `program @<optionsFile>`. With `folder`, mkvmerge runs in that open folder,
// and `optionsFile`, the title file and plan.output are names in it, created new there (relative
// to the folder, never through a link); without one, they are paths.
//   Done:    mkvmerge exited with 0, or 1 (warnings only), and plan.output is a Matroska file
//            (not empty, beginning with the EBML magic); else it throws
//            "mkvmerge wrote no Matroska file: <output> is empty" (or "... is not Matroska").
//   Stopped: keepGoing answered false; mkvmerge has ended and plan.output does not exist.
// Throws korvald::Error when an argument is not UTF-8 (before running anything), when the
// options file cannot be written, when mkvmerge cannot start, when a stopped mux's output
// cannot be deleted, and when mkvmerge fails:
//   mkvmerge: <its error text>                       (exit status 2 with "#GUI#error" lines)
//   mkvmerge ended with exit status <n>[: <its last line>]
//   mkvmerge was ended by signal <n>
// After a failure plan.output is as mkvmerge left it; the caller's failure rule applies.
MuxOutcome runMkvmerge(const MuxPlan& plan, const std::string& optionsFile,
                       const MkvmergeHooks& hooks, const std::string& program = kMkvmergeProgram,
                       OutputFolder* folder = nullptr);

} // namespace korvald
