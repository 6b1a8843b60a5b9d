#include "jobs/job_outputs.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "engine/errors.h"
#include "engine/paths.h"
#include "engine/timing.h"
#include "jobs/entries.h"
#include "jobs/timing_report.h"

namespace korvald {

namespace {

// Renames `from` to `to` unless `to` exists. False when it exists; throws on any other failure.
bool renameWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        throwFileError("rename", from, errno);
    }
    // A file system without RENAME_NOREPLACE: a hard link fails the same way on an existing name.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) {
            return false;
        }
        throwFileError("rename", from, errno);
    }
    ::unlink(from.c_str());
    return true;
}

// Anything at all under that name, a folder or a dangling link included: a rename would fail or
// replace it.
bool pathExists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

JobOutputs::JobOutputs(JobContext& context, std::string prefix)
    : context_(context), prefix_(std::move(prefix)), delayNames_(context.options.delayNames())
{}

JobOutputs::~JobOutputs()
{
    SharedState& state = context_.state;
    if (state.VideoOut) {
        state.VideoOut->closeQuietly();
        state.VideoOut.reset();
    }
    for (auto& out : state.AudioOut) {
        if (out) {
            out->closeQuietly();
            out.reset();
        }
    }
}

std::unique_ptr<OutputFile>& JobOutputs::stateSlot(int entry)
{
    if (entry == videoEntry(0)) {
        return context_.state.VideoOut;
    }
    return context_.state.AudioOut[static_cast<std::size_t>(entry - audioEntry(0))];
}

void JobOutputs::plan(int entry, const std::string& extension)
{
    slots_[entry].planned = true;
    slots_[entry].extension = extension;
}

void JobOutputs::nameAll()
{
    for (int entry = 0; entry < kEntryCount; ++entry) {
        if (slots_[entry].planned) {
            name(entry);
        }
    }
}

void JobOutputs::name(int entry)
{
    Slot& slot = slots_[entry];
    if (!slot.name.empty()) {
        return;
    }
    std::string label = context_.entries.label(entry);
    std::string candidate = outputFileName(prefix_, label, slot.extension);
    auto taken = [&](const std::string& name) {
        for (const Slot& other : slots_) {
            // Compared without delays: two streams of one label may well have one delay.
            if (&other != &slot && !other.name.empty() &&
                outputFileName(prefix_, other.label, other.extension) == name) {
                return true;
            }
        }
        return false;
    };
    if (taken(candidate)) {
        // Two streams with one label (a playlist that does not describe this EVO labels every
        // entry alike): the later one takes its ID, so neither overwrites the other.
        label += "." + entryId(entry);
        candidate = outputFileName(prefix_, label, slot.extension);
        context_.reporter.log(entryId(entry) +
                              " has the name of an earlier stream; it is written as " +
                              fileNamePart(candidate));
    }
    slot.label = label;
    slot.name = candidate;
    if (delayNames_ && entry >= kFirstAudioEntry && entry < kFirstSubEntry) {
        std::optional<std::int64_t> delay = context_.state.StreamStarts[entry].delayMs;
        if (!delay && labeller_) {
            // Named as its stream first shows: the first pass so far tells the likely delay.
            delay = passDelay(context_.state, entry - kFirstAudioEntry);
        }
        if (delay) {
            slot.name = delayFileName(prefix_, slot.label, slot.extension, *delay);
        }
    }
}

std::string JobOutputs::finalName(int entry) const
{
    const Slot& slot = slots_[entry];
    if (!delayNames_ || entry < kFirstAudioEntry || entry >= kFirstSubEntry) {
        return slot.name;
    }
    const std::optional<std::int64_t>& delay = delays_[entry];
    return delay ? delayFileName(prefix_, slot.label, slot.extension, *delay)
                 : outputFileName(prefix_, slot.label, slot.extension);
}

std::vector<std::string> JobOutputs::existingFiles() const
{
    std::vector<std::string> existing;
    auto check = [&existing](const std::string& name) {
        const std::string part = name + kPartSuffix;
        if (isLockedByAnother(part)) {
            throw Error("Cannot create file \"" + part +
                        "\": another run of Korvald is writing it");
        }
        if (pathExists(name) || pathExists(part)) {
            existing.push_back(name);
        }
    };
    for (const Slot& slot : slots_) {
        if (!slot.name.empty()) {
            check(slot.name);
        }
    }
    for (const File& file : files_) {
        check(file.name);
    }
    return existing;
}

void JobOutputs::agreeToReplace()
{
    for (const std::string& name : existingFiles()) {
        agreed_.insert(name);
    }
}

std::string replaceQuestion(std::size_t count, const std::string& folder)
{
    return std::to_string(count) +
           (count == 1 ? " file already exists in " : " files already exist in ") + folder +
           ". Replace them?";
}

void JobOutputs::planFile(const std::string& name)
{
    files_.push_back(File{name, false});
}

void JobOutputs::confirmFiles()
{
    std::vector<std::string> existing;
    for (const File& file : files_) {
        if (pathExists(file.name) || pathExists(file.name + kPartSuffix)) {
            existing.push_back(file.name);
        }
    }
    if (existing.empty()) {
        return;
    }
    if (!context_.question.confirmReplace(replaceQuestion(existing.size(), folder_))) {
        throw ReplaceRefused(existing.front());
    }
    agreed_.insert(existing.begin(), existing.end());
}

void JobOutputs::writeFile(const std::string& name, const std::string& bytes)
{
    for (File& file : files_) {
        if (file.name != name) {
            continue;
        }
        OutputFile out(name + kPartSuffix, OutputLock::Exclusive);
        file.written = true;
        out.write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        out.close();
        return;
    }
}

void JobOutputs::discardFiles() noexcept
{
    for (File& file : files_) {
        if (file.written) {
            ::unlink((file.name + kPartSuffix).c_str());
            file.written = false;
        }
    }
}

void JobOutputs::nameAtCreation(std::function<void(int entry)> labeller, std::string folder)
{
    labeller_ = std::move(labeller);
    folder_ = std::move(folder);
}

void JobOutputs::discardParts() noexcept
{
    SharedState& state = context_.state;
    auto drop = [](std::unique_ptr<OutputFile>& out) {
        if (out) {
            out->closeQuietly();
            out.reset();
        }
    };
    drop(state.VideoOut);
    for (auto& out : state.AudioOut) {
        drop(out);
    }
    for (Slot& slot : slots_) {
        if (slot.created) {
            ::unlink((slot.name + kPartSuffix).c_str());
            slot.created = false;
        }
    }
    created_ = 0;
    discardFiles();
}

OutputFile* JobOutputs::outputFor(int entry)
{
    Slot& slot = slots_[entry];
    if (!slot.planned || slot.created || !creating_) {
        return nullptr;
    }
    if (labeller_) {
        labeller_(entry);
        name(entry);
        const std::string part = slot.name + kPartSuffix;
        if ((pathExists(slot.name) || pathExists(part)) && agreed_.count(slot.name) == 0 &&
            !isLockedByAnother(part)) {
            if (!context_.question.confirmReplace(replaceQuestion(1, folder_))) {
                throw ReplaceRefused(slot.name);
            }
            agreed_.insert(slot.name);
        }
    }
    name(entry);
    std::unique_ptr<OutputFile>& out = stateSlot(entry);
    out = std::make_unique<OutputFile>(slot.name + kPartSuffix, OutputLock::Exclusive);
    slot.created = true;
    ++created_;
    context_.reporter.log("Creating " + slot.name);
    return out.get();
}

void JobOutputs::finish()
{
    SharedState& state = context_.state;
    std::exception_ptr first;
    auto close = [&first](std::unique_ptr<OutputFile>& out) {
        if (!out) {
            return;
        }
        try {
            out->close();
        } catch (...) {
            if (!first) {
                first = std::current_exception();
            }
        }
        out.reset();
    };
    close(state.VideoOut);
    for (auto& out : state.AudioOut) {
        close(out);
    }
    if (first) {
        std::rethrow_exception(first);
    }
    for (int entry = 0; entry < kEntryCount; ++entry) {
        const Slot& slot = slots_[entry];
        if (!slot.created) {
            continue;
        }
        if (delayNames_ && entry >= kFirstAudioEntry && entry < kFirstSubEntry && !delays_[entry]) {
            context_.reporter.log(slot.label + ": delay unknown, no delay in the file name");
        }
        rename(slot.name + kPartSuffix, finalName(entry), "this stream");
    }
    for (File& file : files_) {
        if (file.written) {
            rename(file.name + kPartSuffix, file.name, "this file");
            file.written = false;
        }
    }
}

void JobOutputs::rename(const std::string& part, const std::string& name, const char* what)
{
    if (agreed_.count(name) != 0) {
        if (::rename(part.c_str(), name.c_str()) != 0) {
            throwFileError("rename", part, errno);
        }
    } else if (!renameWithoutReplacing(part, name)) {
        context_.reporter.log(fileNamePart(name) + " appeared during the job and is kept; " + what +
                              " stays in " + fileNamePart(part));
    }
}

} // namespace korvald
