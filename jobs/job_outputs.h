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
#include "jobs/job_context.h"
#include "jobs/output_names.h"

namespace korvald {

// The files of one Demux job. Each planned entry gets a name at the start of the job (or when
// its stream first shows, for a job that learns the streams as it goes); its file is created
// only when the stream's first payload arrives, as "<name>.part" under an advisory lock, and is
// renamed to its name when the job ends normally or by Cancel. After a failure the .part files
// stay, so that nobody takes a partial stream for a whole one.
//
// With LPCM as WAV, an LPCM stream goes into a WAV file (raw when its format cannot be
// converted); subpicture entries go into SUP files. The extension of each final name is decided
// at the rename, from the codecs learnt for this EVO (learnCodecs) and what the file holds; the
// names given before (the .part names, the overwrite question) use what was known then.
class JobOutputs : public OutputSource {
public:
    JobOutputs(JobContext& context, std::string prefix);
    // Closes every file quietly; the .part files keep their names.
    ~JobOutputs() override;
    JobOutputs(const JobOutputs&) = delete;
    JobOutputs& operator=(const JobOutputs&) = delete;

    // The entry will be written, with this extension, if its stream shows. For a raw stream
    // whose codec names it, the codec's extension takes its place when the job names by codec.
    void plan(int entry, const std::string& extension);
    // Takes the codec of each stream that `details` know (details of this job's EVO); a codec
    // they do not know keeps the one learnt before.
    void learnCodecs(const std::array<StreamDetails, kEntryCount>& details);
    // Gives every planned entry its name now, in entry order.
    void nameAll();

    // The named outputs that would replace a file: an existing file of the final name, or a
    // stale .part. Throws korvald::Error when another live run holds one of the .part files.
    std::vector<std::string> existingFiles() const;
    // The user agreed: the files found by existingFiles() may be replaced.
    void agreeToReplace();

    // From the continuation onto the second part on, no output is created any more.
    void stopCreating() { creating_ = false; }

    // For a job that learns its streams as it writes: `labeller` gives an entry its label just
    // before its file is named, and a name that exists is asked about then (`folder` is where
    // the files go); a name that only the end of the job settles is asked about in finish().
    // A No throws ReplaceRefused.
    void nameAtCreation(std::function<void(int entry)> labeller, std::string folder);

    // After a refusal: closes and deletes every .part file this job made.
    void discardParts() noexcept;

    // Audio files are named "<prefix>.<label> DELAY <n>ms.<ext>" when the delay-names option was
    // on as the job began: planned with the delay the scan of this EVO found (or, for a job that
    // learns its streams as it goes, the one its first pass shows when the file is created), and
    // renamed at the end with the delays given here, those of the job's first part. A stream
    // without a delay ends under its plain name, and the log says so.
    void setDelays(const std::array<std::optional<std::int64_t>, kEntryCount>& delays)
    {
        delays_ = delays;
    }

    // A file that is no stream (a chapter file), named now: existingFiles() and confirmFiles()
    // cover it, writeFile() writes it whole as "<name>.part" and finish() renames it like the
    // streams.
    void planFile(const std::string& name);
    // Asks about the planned files that exist (one question for all); a No throws
    // ReplaceRefused naming the first. For a job whose streams are named only as they show.
    void confirmFiles();
    void writeFile(const std::string& name, const std::string& bytes);
    // After a failure: deletes the .part of every file written by writeFile() and not renamed.
    void discardFiles() noexcept;

    OutputFile* outputFor(int entry) override;
    WavOutput* wavFor(int entry, const PacketInfo& first) override;
    SupOutput* supFor(int entry) override;

    // Closes every file (logging what the WAV and SUP outputs say at their end), then renames
    // each .part to its final name. A final name that another file took during the job, or one
    // that exists and was not agreed to, is not replaced: that stream stays in its .part file,
    // and the log says so. For a job that names at creation, final names that exist are asked
    // about first, and a No throws ReplaceRefused with every file still a .part. Throws the
    // first close error; the files keep their .part names then.
    void finish();

    // The name the entry's file takes at the end, from what is known now.
    std::string finalName(int entry) const;

    bool anyCreated() const { return created_ > 0; }
    std::size_t created() const { return created_; }
    bool isPlanned(int entry) const { return slots_[entry].planned; }
    bool isCreated(int entry) const { return slots_[entry].created; }

private:
    struct Slot {
        bool planned = false;
        bool created = false;
        bool wav = false;     // written (or being created) as WAV
        bool lpcmRaw = false; // an LPCM stream that could not be converted: written raw
        std::string extension;
        std::string label;       // the label the names use; empty until named
        std::size_t idBytes = 0; // the ".audio01" ending `label` that a shortened label keeps
        std::string name;        // the name given first (its .part is the file); empty until named
    };
    struct File {
        std::string name;
        bool written = false; // its .part exists
    };

    std::unique_ptr<OutputFile>& stateSlot(int entry);
    void name(int entry);
    // For a job that names at creation: whether the name given then is the final one (a raw
    // stream named by codec learns its extension only at the end).
    bool nameKnownAtCreation(int entry) const;
    bool readyToCreate(int entry);
    void noteCreated(int entry);
    OutputForm formOf(int entry) const;
    bool goesToWav(int entry) const;
    void askAboutFinalNames();
    // Renames a finished .part to `name`, replacing a file only when that was agreed; else logs
    // that `what` ("this stream") stays in the .part (`planned`: `name` is the one the job
    // checked at its start, so the file appeared during the job). True when renamed.
    bool rename(const std::string& part, const std::string& name, const char* what, bool planned);
    std::string extensionOf(int entry) const;
    // The name without a delay.
    std::string plainName(int entry) const;
    // Whether the entry's final name carries its delay.
    bool namedByDelay(int entry) const;

    JobContext& context_;
    std::string prefix_;
    std::function<void(int)> labeller_;
    std::string folder_;
    std::array<Slot, kEntryCount> slots_{};
    std::set<std::string> agreed_;
    std::array<DetailCodec, kEntryCount> codecs_{};
    const bool byCodec_;
    const bool lpcmWav_;
    std::vector<File> files_;
    bool delayNames_ = false;
    std::array<std::optional<std::int64_t>, kEntryCount> delays_{};
    bool creating_ = true;
    std::size_t created_ = 0;
};

// A name the job was to write exists and the user (or --overwrite's absence) said no.
class ReplaceRefused : public Error {
public:
    explicit ReplaceRefused(const std::string& name) : Error(name + " already exists"), name(name)
    {}
    std::string name;
};

// "N files already exist in <folder>. Replace them?"
std::string replaceQuestion(std::size_t count, const std::string& folder);

} // namespace korvald
