#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/details/stream_details.h"
#include "engine/io/errors.h"
#include "engine/io/files.h"
#include "engine/io/output_folder.h"
#include "engine/outputs/stream_output.h"
#include "engine/outputs/subtitle_output.h"
#include "engine/stream/frame_clock.h"
#include "engine/stream/router.h"
#include "jobs/job_context.h"
#include "jobs/output_names.h"

namespace korvald {

// What a stream file's name gets for its timestamp file: "<stream file>.timestamps.txt".
constexpr const char* kTimestampsEnding = ".timestamps.txt";

// The files of one Demux job, in one output folder, and the output of each entry: one stream
// output per entry, created when the stream's first payload arrives, so a stream that never shows
// gets no file. Each file is written as "<name>.part" (created new, under an advisory lock; a
// stale .part the user agreed to replace is removed first, never opened) and renamed to its
// name when the job ends normally or by Cancel. After a failure the .part files stay, so that
// nobody takes a partial stream for a whole one.
//
// Names are "<base>.<label>.<extension>" in the folder. Labels come from the job's labeller,
// asked when an entry is named (at the start, or when its file is created for a job that learns
// its streams as it goes) and again at the end: the final name is decided at the rename, from
// the whole first part (its label, the codec the headers showed, the delay), and a name that
// changed is logged ("<name> is written as <final name>").
//
// With LPCM as WAV, an LPCM stream goes into a WAV file (raw when its format cannot be
// converted). A subpicture entry goes into an HD-DVD SUP file "<base>.<label>.sup", a PGS file
// "<base>.<label>.pgs.sup", or both, as the subtitle option was when the job began: one output
// with one or two files, named, created, asked about and renamed together, the label cut alike.
class JobOutputs : public OutputSource {
public:
    using Labeller = std::function<std::string(int entry)>;

    // `base` is the EVO's base name; `inputs` are the files the job reads, which no output may
    // ever replace.
    JobOutputs(JobContext& context, OutputFolder& folder, std::string base, Labeller labeller,
               std::vector<FileIdentity> inputs);
    // Closes every file quietly; the .part files keep their names.
    ~JobOutputs() override;
    JobOutputs(const JobOutputs&) = delete;
    JobOutputs& operator=(const JobOutputs&) = delete;

    // The entry will be written, with this extension, if its stream shows. For a raw stream
    // whose codec names it, the codec's extension takes its place when the job names by codec.
    // `expected`: the entry stands for a stream somebody saw or named, so its absence is logged
    // ("<label>: no data, no file written").
    void plan(int entry, const std::string& extension, bool expected);
    // Takes the codec of each stream that `details` know (details of this job's EVO); a codec
    // they do not know keeps the one learnt before.
    void learnCodecs(const std::array<StreamDetails, kEntryCount>& details);
    // Gives the planned entry its name now (call in entry order).
    void nameNow(int entry) { name(entry); }

    // A name that would replace a file: `text` says which ("out/A.ac3 already exists", or
    // "out/A.ac3.part already exists, left from an earlier run" when only its .part does).
    struct Existing {
        std::string name;
        std::string text;
    };
    // Checks the names given so far before anything is written, and returns those that would
    // replace a file: an existing file of the final name, or a stale .part. Throws
    // korvald::Error when another live run holds one of the .part files, when a name is a
    // folder, or when a name is one of the job's inputs.
    std::vector<Existing> existingFiles() const;
    // The user agreed: the files found by existingFiles() may be replaced.
    void agreeToReplace();
    // For a job that learns its streams as it goes: a name that exists is asked about when its
    // file is created (a No throws ReplaceRefused), and a name that only the end of the job
    // settles is asked about in finish().
    void askAtCreation() { askAtCreation_ = true; }

    // From the continuation onto the second part on, no output is created any more, but for
    // timed audio when `timedStillStart` (a stream that first shows in a later part starts at
    // its time).
    void stopCreating(bool timedStillStart = false)
    {
        creating_ = false;
        timedStillStart_ = timedStillStart;
    }

    // Each framed audio stream (AC-3, E-AC-3, DTS, TrueHD; not LPCM) is written with a v2
    // timestamp file beside it, "<stream file>.timestamps.txt", with every frame's time on
    // `clock` (TimedAudioOutput). `dropAtJoins`: the frames of an earlier part that overlap the
    // next part's start are dropped (the MKV's streams); else every byte is kept, as the disc
    // has it, and the file says "v4" since the times of an overlap are not sorted. Call before
    // any entry is named.
    void timeAudio(TitleClock& clock, bool dropAtJoins)
    {
        clock_ = &clock;
        dropAtJoins_ = dropAtJoins;
    }
    // Whether the entry is written with a timestamp file (known once it is named).
    bool isTimed(int entry) const { return slots_[entry].timed; }

    // After a refusal: closes and deletes every .part file this job made.
    void discardParts() noexcept;

    // Audio files are named "<base>.<label> DELAY <n>ms.<ext>" when the delay-names option was
    // on as the job began: with the delay the scan of this EVO found when named at the start (or
    // the one the first pass shows when the file is created), and at the end with the delays
    // given here, those of the job's first part. A stream without a delay ends under its plain
    // name, and the log says so.
    void setDelays(const std::array<std::optional<std::int64_t>, kEntryCount>& delays)
    {
        delays_ = delays;
    }

    // A file that is no stream (a chapter file), named now: existingFiles() and confirmFiles()
    // cover it, writeFile() writes it whole as "<name>.part" and finish() renames it like the
    // streams.
    void planFile(const std::string& name);
    // Asks about the planned files that exist (one question for all); a No throws
    // ReplaceRefused naming the first.
    void confirmFiles();
    void writeFile(const std::string& name, const std::string& bytes);
    // After a failure: deletes the .part of every file written by writeFile() and not renamed.
    void discardFiles() noexcept;

    StreamOutput* outputFor(int entry, const PacketInfo& first) override;

    // The time base of the PGS files, given to every subtitle output made so far and to those
    // made later (SubtitleOutput::setTiming). Until part One's is given, an output made during
    // the pass starts with the reference the pass knows by then.
    void setSubtitleTiming(FeaturePart part, PgsPartTiming timing);
    void setSubtitleFrameRate(std::uint8_t code);
    // The units that start from now on belong to part Two.
    void startSubtitlePart2();

    // Closes every output (logging what they say at their end), then renames each .part to its
    // final name. A final name that another file took during the job, or one that exists and
    // was not agreed to, is not replaced: that file stays in its .part, the log says so and
    // keptAsPart() names it. For a job that asks at creation, final names that exist are asked
    // about first, and a No throws ReplaceRefused with every file still a .part. Throws the
    // first close error; the files keep their .part names then.
    void finish();

    // The names the entry's files take at the end, from what is known now.
    std::vector<std::string> finalNames(int entry) const;
    // The path of a name in the output folder, as the log shows it.
    std::string pathOf(const std::string& name) const { return folder_.pathOf(name); }

    // Files created (a subtitle entry may have two).
    std::size_t created() const { return created_; }
    bool anyCreated() const { return created_ > 0; }
    bool isPlanned(int entry) const { return slots_[entry].planned; }
    bool isCreated(int entry) const { return slots_[entry].created; }
    bool isExpected(int entry) const { return slots_[entry].expected; }
    // The names finish() gave the entry's files (a file that had to stay a .part is not among
    // them).
    const std::vector<std::string>& finishedNames(int entry) const
    {
        return slots_[entry].finished;
    }
    // What finish() found in a subtitle entry's PGS file; none without one.
    std::optional<PgsUnitCounts> pgsUnits(int entry) const { return slots_[entry].pgsUnits; }
    // The files that finish() had to leave under their .part names, as the log shows them.
    const std::vector<std::string>& keptAsPart() const { return keptAsPart_; }

private:
    // The label a name uses: the label, with ".<entry ID>" at its end when another stream had the
    // name first; a label shortened to fit a file name keeps that ending whole.
    struct Label {
        std::string text;
        std::size_t idBytes = 0;
    };
    struct Slot {
        bool planned = false;
        bool expected = false;
        bool created = false;
        bool wav = false;     // written (or being created) as WAV
        bool lpcmRaw = false; // an LPCM stream that could not be converted: written raw
        bool timed = false;   // written with a timestamp file, its second file
        std::string extension;
        Label label; // the label the names use; empty until named
        // The names given first, one per file (their .part files are the files); empty until
        // named.
        std::vector<std::string> names;
        // The delay part of those names (delaySuffix() or empty).
        std::string delay;
        std::unique_ptr<StreamOutput> output;
        // The final names finish() renamed its files to.
        std::vector<std::string> finished;
        // A subtitle entry's PGS file as finish() closed it.
        std::optional<PgsUnitCounts> pgsUnits;
    };
    struct File {
        std::string name;
        bool written = false; // its .part exists
    };

    void name(int entry);
    // Gives `label` its entry ID when another named entry already has that plain name.
    Label distinctLabel(int entry, const std::string& text, bool logIt);
    // Whether the name given at creation is the final one (a raw stream named by codec learns
    // its extension only at the end).
    bool nameKnownAtCreation(int entry) const;
    bool readyToCreate(int entry);
    // Makes the .part of `name`, removing a stale one the user agreed to replace.
    OutputFile createPart(const std::string& name);
    std::unique_ptr<SubtitleOutput> createSubtitleOutput(int entry);
    std::unique_ptr<StreamOutput> createTimedOutput(int entry);
    bool mayCreate(int entry) const;
    // Calls `apply` for each subtitle output made so far.
    void eachSubtitleOutput(const std::function<void(SubtitleOutput&)>& apply);
    void noteCreated(int entry);
    OutputForm formOf(int entry) const;
    bool goesToWav(int entry) const;
    // The framing of an audio entry's stream as the pass knows it; none for LPCM and unknown.
    std::optional<FrameCodec> frameCodecOf(int entry) const;
    void askAboutFinalNames();
    // Throws when `name` is one of the job's inputs, a folder, a device, a FIFO or a socket:
    // it can never be replaced.
    void checkReplaceable(const std::string& name) const;
    // Checks every name the entry's files may take at the end, as its label and delay stand
    // now: named by codec, a raw stream learns its extension only from the whole first part,
    // and a name that can never be written must stop the job before its pass, not after it.
    void checkCandidateNames(int entry) const;
    // What is in the way of writing `name`, if anything (see Existing).
    std::optional<Existing> inTheWay(const std::string& name, bool finalToo) const;
    // Renames a finished .part to `name`, replacing a file only when that was agreed; else logs
    // that `what` ("this stream") stays in the .part (`planned`: `name` is the one the job
    // checked at its start, so the file appeared during the job). True when renamed.
    bool rename(const std::string& part, const std::string& name, const char* what, bool planned);
    std::string extensionOf(int entry) const;
    // One extension per file of the entry.
    std::vector<std::string> extensionsOf(int entry) const;
    // The entry's file names with `label` and `delay` (delaySuffix() or empty).
    FittedNames namesOf(int entry, const Label& label, const std::string& delay) const;
    // The name of the entry's first file without a delay, with `label`.
    std::string plainName(int entry, const Label& label) const;
    std::string plainName(int entry) const { return plainName(entry, slots_[entry].label); }
    // Whether the entry's final name carries its delay.
    bool namedByDelay(int entry) const;

    JobContext& context_;
    OutputFolder& folder_;
    std::string base_;
    Labeller labeller_;
    std::vector<FileIdentity> inputs_;
    std::array<Slot, kEntryCount> slots_{};
    std::set<std::string> agreed_;
    std::array<DetailCodec, kEntryCount> codecs_{};
    const bool byCodec_;
    const bool lpcmWav_;
    const SubtitleForms subtitles_;
    std::array<std::optional<PgsPartTiming>, 2> subtitleTiming_{};
    std::optional<std::uint8_t> subtitleFrameRate_;
    std::vector<File> files_;
    bool delayNames_ = false;
    std::array<std::optional<std::int64_t>, kEntryCount> delays_{};
    bool askAtCreation_ = false;
    bool creating_ = true;
    bool timedStillStart_ = false;
    TitleClock* clock_ = nullptr;
    bool dropAtJoins_ = true;
    std::size_t created_ = 0;
    std::vector<std::string> keptAsPart_;
};

// A name the job was to write exists and the user (or --overwrite's absence) said no; the
// message says which file is in the way.
class ReplaceRefused : public Error {
public:
    explicit ReplaceRefused(const std::string& text) : Error(text) {}
};

// A name the job was to write can never be written: a folder, a device, a FIFO, a socket or one
// of the job's own inputs lies under it. Found before the file is created, so the job stops with
// nothing written.
class NameBlocked : public Error {
public:
    explicit NameBlocked(const std::string& text) : Error(text) {}
};

// Throws NameBlocked when what lies under `name` in `folder` can never be replaced by an output:
// a folder, or a device, a FIFO or a socket (renaming a file over /dev/null would delete it).
void refuseUnreplaceable(const OutputFolder& folder, const std::string& name);

// "N files already exist in <folder>. Replace them?"
std::string replaceQuestion(std::size_t count, const std::string& folder);

} // namespace korvald
