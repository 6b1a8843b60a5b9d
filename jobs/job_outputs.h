#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "jobs/job_context.h"

namespace korvald {

// The files of one Demux job. Each planned entry gets a name at the start of the job (or when
// its stream first shows, for a job that learns the streams as it goes); its file is created
// only when the stream's first payload arrives, as "<name>.part" under an advisory lock, and is
// renamed to its name when the job ends normally or by Cancel. After a failure the .part files
// stay, so that nobody takes a partial stream for a whole one.
class JobOutputs : public OutputSource {
public:
    JobOutputs(JobContext& context, std::string prefix);
    // Closes every file quietly; the .part files keep their names.
    ~JobOutputs() override;
    JobOutputs(const JobOutputs&) = delete;
    JobOutputs& operator=(const JobOutputs&) = delete;

    // The entry will be written, with this extension, if its stream shows.
    void plan(int entry, const std::string& extension);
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
    // the files go). A No throws ReplaceRefused.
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

    // Closes every file, then renames each .part to its name. A name that another file took
    // during the job is not replaced: that stream stays in its .part file, and the log says so.
    // Throws the first close error; the files keep their .part names then.
    void finish();

    bool anyCreated() const { return created_ > 0; }
    std::size_t created() const { return created_; }
    bool isPlanned(int entry) const { return slots_[entry].planned; }
    bool isCreated(int entry) const { return slots_[entry].created; }

private:
    struct Slot {
        bool planned = false;
        bool created = false;
        std::string extension;
        std::string label; // the label in the name
        std::string name;  // name as planned, the .part file's less its ending; empty until named
    };
    struct File {
        std::string name;
        bool written = false; // its .part exists
    };

    std::unique_ptr<OutputFile>& stateSlot(int entry);
    void name(int entry);
    // The name the entry's file gets at the end of the job.
    std::string finalName(int entry) const;
    // Renames a finished .part to `name`, replacing a file only when that was agreed; else logs
    // that `what` ("this stream") stays in the .part.
    void rename(const std::string& part, const std::string& name, const char* what);

    JobContext& context_;
    std::string prefix_;
    std::function<void(int)> labeller_;
    std::string folder_;
    std::array<Slot, kEntryCount> slots_{};
    std::set<std::string> agreed_;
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

// The ending of a file that is still being written.
constexpr const char* kPartSuffix = ".part";

} // namespace korvald
