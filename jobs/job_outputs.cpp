#include "jobs/job_outputs.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "engine/io/errors.h"
#include "engine/io/paths.h"
#include "engine/outputs/lpcm.h"
#include "engine/stream/timing.h"
#include "jobs/entries.h"
#include "jobs/timing_report.h"

namespace korvald {

namespace {

// A slot's name with `delay` (delaySuffix() or empty) after its label, the label shortened to fit
// a file name but for its last `idBytes` bytes.
FittedName slotName(const std::string& prefix, const std::string& label, std::size_t idBytes,
                    const std::string& delay, const std::string& extension)
{
    const std::size_t kept = label.size() - idBytes;
    return fittedOutputName(prefix, label.substr(0, kept), label.substr(kept) + delay, extension);
}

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
    : context_(context), prefix_(std::move(prefix)), byCodec_(context.options.codecExt()),
      lpcmWav_(context.options.lpcmWav()), delayNames_(context.options.delayNames())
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
    // Their destructors close quietly.
    for (auto& out : state.WavOut) {
        out.reset();
    }
    for (auto& out : state.SupOut) {
        out.reset();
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

void JobOutputs::learnCodecs(const std::array<StreamDetails, kEntryCount>& details)
{
    for (int entry = 0; entry < kEntryCount; ++entry) {
        if (details[entry].codec != DetailCodec::Unknown) {
            codecs_[entry] = details[entry].codec;
        }
    }
}

OutputForm JobOutputs::formOf(int entry) const
{
    if (entry >= kFirstSubEntry) {
        return OutputForm::Sup;
    }
    const Slot& slot = slots_[entry];
    if (slot.wav) {
        return OutputForm::Wav;
    }
    if (entry < kFirstAudioEntry || slot.created || slot.lpcmRaw || !lpcmWav_) {
        return OutputForm::Raw;
    }
    // Not created yet: an LPCM stream will be a WAV.
    return codecs_[entry] == DetailCodec::Lpcm ? OutputForm::Wav : OutputForm::Raw;
}

std::string JobOutputs::extensionOf(int entry) const
{
    return outputExtension(formOf(entry), codecs_[entry], byCodec_, slots_[entry].extension);
}

std::string JobOutputs::plainName(int entry) const
{
    const Slot& slot = slots_[entry];
    return slotName(prefix_, slot.label, slot.idBytes, {}, extensionOf(entry)).path;
}

bool JobOutputs::namedByDelay(int entry) const
{
    return delayNames_ && entry >= kFirstAudioEntry && entry < kFirstSubEntry;
}

std::string JobOutputs::finalName(int entry) const
{
    const std::optional<std::int64_t>& delay = delays_[entry];
    if (!namedByDelay(entry) || !delay) {
        return plainName(entry);
    }
    const Slot& slot = slots_[entry];
    return slotName(prefix_, slot.label, slot.idBytes, delaySuffix(*delay), extensionOf(entry))
        .path;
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
    slot.label = context_.entries.label(entry);
    std::string candidate = plainName(entry);
    auto taken = [&](const std::string& name) {
        for (int other = 0; other < kEntryCount; ++other) {
            // Compared without delays: two streams of one label may well have one delay.
            if (other != entry && !slots_[other].name.empty() && plainName(other) == name) {
                return true;
            }
        }
        return false;
    };
    if (taken(candidate)) {
        // Two streams with one label (a playlist that does not describe this EVO labels every
        // entry alike): the later one takes its ID, so neither overwrites the other.
        slot.label += "." + entryId(entry);
        slot.idBytes = entryId(entry).size() + 1;
        candidate = plainName(entry);
        context_.reporter.log(entryId(entry) +
                              " has the name of an earlier stream; it is written as " +
                              fileNamePart(candidate));
    }
    std::string delay;
    if (namedByDelay(entry)) {
        std::optional<std::int64_t> known = context_.state.StreamStarts[entry].delayMs;
        if (!known && labeller_) {
            // Named as its stream first shows: the first pass so far tells the likely delay.
            known = passDelay(context_.state, entry - kFirstAudioEntry);
        }
        delay = known ? delaySuffix(*known) : std::string();
    }
    const FittedName given = slotName(prefix_, slot.label, slot.idBytes, delay, extensionOf(entry));
    slot.name = given.path;
    if (given.shortened) {
        context_.reporter.log(entryId(entry) + ": the label is shortened to fit a file name: " +
                              fileNamePart(given.path));
    }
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
    for (auto& out : state.WavOut) {
        out.reset();
    }
    for (auto& out : state.SupOut) {
        out.reset();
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

bool JobOutputs::goesToWav(int entry) const
{
    if (!lpcmWav_ || entry < kFirstAudioEntry || entry >= kFirstSubEntry || slots_[entry].lpcmRaw) {
        return false;
    }
    return context_.state.AudioTypes[static_cast<std::size_t>(entry - audioEntry(0))] == kAudioLPCM;
}

bool JobOutputs::nameKnownAtCreation(int entry) const
{
    return !byCodec_ || formOf(entry) != OutputForm::Raw;
}

bool JobOutputs::readyToCreate(int entry)
{
    Slot& slot = slots_[entry];
    if (!slot.planned || slot.created || !creating_) {
        return false;
    }
    if (labeller_) {
        labeller_(entry);
        name(entry);
        const std::string part = slot.name + kPartSuffix;
        const bool nameExists = nameKnownAtCreation(entry) && pathExists(slot.name);
        if ((nameExists || pathExists(part)) && agreed_.count(slot.name) == 0 &&
            !isLockedByAnother(part)) {
            if (!context_.question.confirmReplace(replaceQuestion(1, folder_))) {
                throw ReplaceRefused(slot.name);
            }
            agreed_.insert(slot.name);
        }
    }
    name(entry);
    return true;
}

void JobOutputs::noteCreated(int entry)
{
    Slot& slot = slots_[entry];
    slot.created = true;
    ++created_;
    context_.reporter.log("Creating " + slot.name);
}

OutputFile* JobOutputs::outputFor(int entry)
{
    // An LPCM stream written as WAV gets its output from wavFor() at its first packet.
    if (goesToWav(entry) || !readyToCreate(entry)) {
        return nullptr;
    }
    std::unique_ptr<OutputFile>& out = stateSlot(entry);
    out = std::make_unique<OutputFile>(slots_[entry].name + kPartSuffix, OutputLock::Exclusive);
    noteCreated(entry);
    return out.get();
}

WavOutput* JobOutputs::wavFor(int entry, const PacketInfo& first)
{
    Slot& slot = slots_[entry];
    if (!lpcmWav_ || slot.lpcmRaw || !slot.planned || slot.created || !creating_) {
        return nullptr;
    }
    const auto id = static_cast<std::uint8_t>(first.substreamId);
    if (!decodeLpcmHeader(first.lpcmHeader.data()).format.convertible()) {
        // The refusal makes no file; the stream goes raw, and the log says why.
        WavOutput refused(std::string(), id);
        refused.packet(first.lpcmHeader.data());
        for (const std::string& note : refused.takeNotes()) {
            context_.reporter.log(note);
        }
        slot.lpcmRaw = true;
        return nullptr;
    }
    slot.wav = true;
    readyToCreate(entry);
    WavOutputOptions options;
    options.lock = OutputLock::Exclusive;
    std::unique_ptr<WavOutput>& out =
        context_.state.WavOut[static_cast<std::size_t>(entry - audioEntry(0))];
    out = std::make_unique<WavOutput>(slot.name + kPartSuffix, id, options);
    out->packet(first.lpcmHeader.data());
    noteCreated(entry);
    return out.get();
}

SupOutput* JobOutputs::supFor(int entry)
{
    if (!readyToCreate(entry)) {
        return nullptr;
    }
    const int number = entry - subEntry(0);
    std::unique_ptr<SupOutput>& out = context_.state.SupOut[static_cast<std::size_t>(number)];
    out = std::make_unique<SupOutput>(slots_[entry].name + kPartSuffix,
                                      static_cast<std::uint8_t>(kSubpictureIdFirst + number),
                                      OutputLock::Exclusive);
    noteCreated(entry);
    return out.get();
}

void JobOutputs::finish()
{
    SharedState& state = context_.state;
    std::exception_ptr first;
    auto close = [&](auto& out) {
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
        // The WAV and SUP outputs say at their end what they wrote and dropped.
        if constexpr (requires { out->takeNotes(); }) {
            for (const std::string& note : out->takeNotes()) {
                context_.reporter.log(note);
            }
        }
        out.reset();
    };
    close(state.VideoOut);
    for (auto& out : state.AudioOut) {
        close(out);
    }
    for (auto& out : state.WavOut) {
        close(out);
    }
    for (auto& out : state.SupOut) {
        close(out);
    }
    if (first) {
        std::rethrow_exception(first);
    }
    if (labeller_) {
        askAboutFinalNames();
    }
    for (int entry = 0; entry < kEntryCount; ++entry) {
        const Slot& slot = slots_[entry];
        if (!slot.created) {
            continue;
        }
        if (namedByDelay(entry) && !delays_[entry]) {
            context_.reporter.log(slot.label + ": delay unknown, no delay in the file name");
        }
        const std::string target = finalName(entry);
        if (rename(slot.name + kPartSuffix, target, "this stream", target == slot.name) &&
            target != slot.name) {
            context_.reporter.log(fileNamePart(slot.name) + " is written as " +
                                  fileNamePart(target));
        }
    }
    for (File& file : files_) {
        if (file.written) {
            rename(file.name + kPartSuffix, file.name, "this file", true);
            file.written = false;
        }
    }
}

void JobOutputs::askAboutFinalNames()
{
    std::vector<std::string> existing;
    for (int entry = 0; entry < kEntryCount; ++entry) {
        const Slot& slot = slots_[entry];
        const std::string target = slot.created ? finalName(entry) : std::string();
        const bool askedBefore = target == slot.name && nameKnownAtCreation(entry);
        if (!target.empty() && !askedBefore && agreed_.count(target) == 0 && pathExists(target)) {
            existing.push_back(target);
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

bool JobOutputs::rename(const std::string& part, const std::string& name, const char* what,
                        bool planned)
{
    if (agreed_.count(name) != 0) {
        if (::rename(part.c_str(), name.c_str()) != 0) {
            throwFileError("rename", part, errno);
        }
        return true;
    }
    if (renameWithoutReplacing(part, name)) {
        return true;
    }
    context_.reporter.log(fileNamePart(name) + (planned ? " appeared during the job" : " exists") +
                          " and is kept; " + what + " stays in " + fileNamePart(part));
    return false;
}

} // namespace korvald
