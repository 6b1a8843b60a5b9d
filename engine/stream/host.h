#pragma once

#include <cstdint>
#include <string>

// The seams through which the core reaches the outside. The window implements each over its
// widgets, the command line and the tests in memory.

namespace korvald {

// The two panels of the status bar.
enum class StatusPanel : std::uint8_t {
    State = 0,    // "Opening", "Reading", "Writing stream(s)", "Ready"
    Progress = 1, // progress lines and hints
};

// How the engine and the jobs report. All calls come from the one thread that runs the job.
class Reporter {
public:
    virtual ~Reporter() = default;
    // Appends one line to the message log.
    virtual void log(const std::string& line) = 0;
    virtual void slog(const std::string& text, StatusPanel panel) = 0;
    // Lets every waiting event run; handlers run from here may set CancelReq and toggle entries.
    virtual void ProcessMessages() = 0;
    // Repaints the whole window at once.
    virtual void Refresh() = 0;
};

// The 40 stream entries: video 0..7, audio 00..15, subpicture 00..15, addressed by a flat index.
constexpr int kVideoEntries = 8;
constexpr int kAudioEntries = 16;
constexpr int kSubEntries = 16;
constexpr int kFirstVideoEntry = 0;
constexpr int kFirstAudioEntry = kFirstVideoEntry + kVideoEntries;
constexpr int kFirstSubEntry = kFirstAudioEntry + kAudioEntries;
constexpr int kEntryCount = kFirstSubEntry + kSubEntries;

constexpr int videoEntry(int index)
{
    return kFirstVideoEntry + index;
}
constexpr int audioEntry(int index)
{
    return kFirstAudioEntry + index;
}
constexpr int subEntry(int index)
{
    return kFirstSubEntry + index;
}

class StreamEntries {
public:
    virtual ~StreamEntries() = default;
    virtual std::string label(int entry) const = 0;
    virtual void setLabel(int entry, const std::string& label) = 0;
    virtual bool enabled(int entry) const = 0;
    virtual void setEnabled(int entry, bool enabled) = 0;
    // Read anew whenever a job needs it: the user may toggle an entry during a pass.
    virtual bool checked(int entry) const = 0;
    // What the headers of the entry's stream said, one line ("E-AC-3, 48 kHz, 5.1 (6 ch), 640
    // kbit/s"); the window shows it as the entry's tool tip. Empty: nothing is known.
    virtual std::string details(int entry) const = 0;
    virtual void setDetails(int entry, const std::string& text) = 0;
};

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

enum class JobButton { Check, ReadXPL, Demux, Cancel };

// Pages of the window a job brings to the front, by their index in the page control.
enum class Page {
    Status = 0,
    Xpl = 4,
};

// The window state that jobs change.
class JobControls {
public:
    virtual ~JobControls() = default;
    // The button's own enabled state, as the job rules set it.
    virtual void setButtonEnabled(JobButton button, bool enabled) = 0;
    virtual void showPage(Page page) = 0;
    // Called when a job starts and when it has ended (normally or by an error). While a job
    // runs, a front end shows all three job buttons disabled whatever their own state.
    virtual void jobRunning(bool running) = 0;
};

// Questions a job asks; true means Yes. No is the default answer.
class Question {
public:
    virtual ~Question() = default;
    virtual bool askYesNo(const std::string& text) = 0;
    // Whether files that exist already may be replaced. The window asks the user; the command
    // line answers from its --overwrite option.
    virtual bool confirmReplace(const std::string& text) = 0;
    // Whether a Demux job goes on writing a file whose packets are scrambled. The window asks
    // the user; the command line answers from its --allow-encrypted option.
    virtual bool confirmEncrypted(const std::string& text) = 0;
};

// Date-times are days since 1899-12-30 in local time, the fraction being the time of day.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() = 0;
    // Formats the time-of-day part of `dateTime` in the user's long time format (hours,
    // minutes, seconds and the day-half marker where the locale uses one; no time zone).
    virtual std::string formatLongTime(double dateTime) = 0;
};

} // namespace korvald
