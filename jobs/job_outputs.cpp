#include "jobs/job_outputs.h"

#include <exception>
#include <utility>

#include "engine/io/paths.h"
#include "engine/outputs/lpcm.h"
#include "engine/outputs/sup_output.h"
#include "engine/outputs/wav_output.h"
#include "engine/stream/timing.h"
#include "jobs/entries.h"
#include "jobs/timing_report.h"

namespace korvald {

namespace {

// A name with `delay` (delaySuffix() or empty) after its label, the label shortened to fit a file
// name but for its last `idBytes` bytes (the ".audio01" a second stream of one name takes).
FittedName slotName(const std::string& base, const std::string& label, std::size_t idBytes,
                    const std::string& delay, const std::string& extension)
{
    const std::size_t kept = label.size() - idBytes;
    return fittedOutputName(base, label.substr(0, kept), label.substr(kept) + delay, extension);
}

} // namespace

JobOutputs::JobOutputs(JobContext& context, OutputFolder& folder, std::string base,
                       Labeller labeller, std::vector<FileIdentity> inputs)
    : context_(context), folder_(folder), base_(std::move(base)), labeller_(std::move(labeller)),
      inputs_(std::move(inputs)), byCodec_(context.options.codecExt()),
      lpcmWav_(context.options.lpcmWav()), delayNames_(context.options.delayNames())
{}

// The outputs' destructors close their files quietly.
JobOutputs::~JobOutputs() = default;

void JobOutputs::plan(int entry, const std::string& extension, bool expected)
{
    slots_[entry].planned = true;
    slots_[entry].expected = expected;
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

std::string JobOutputs::plainName(int entry, const Label& label) const
{
    return slotName(base_, label.text, label.idBytes, {}, extensionOf(entry)).path;
}

bool JobOutputs::namedByDelay(int entry) const
{
    return delayNames_ && entry >= kFirstAudioEntry && entry < kFirstSubEntry;
}

std::string JobOutputs::finalName(int entry) const
{
    const Slot& slot = slots_[entry];
    const std::optional<std::int64_t>& delay = delays_[entry];
    const std::string suffix = namedByDelay(entry) && delay ? delaySuffix(*delay) : std::string();
    return slotName(base_, slot.label.text, slot.label.idBytes, suffix, extensionOf(entry)).path;
}

JobOutputs::Label JobOutputs::distinctLabel(int entry, const std::string& text, bool logIt)
{
    Label label{text, 0};
    const std::string candidate = plainName(entry, label);
    for (int other = 0; other < kEntryCount; ++other) {
        // Compared without delays: two streams of one label may well have one delay.
        if (other == entry || slots_[other].label.text.empty() || plainName(other) != candidate) {
            continue;
        }
        // Two streams with one label (a playlist that does not describe this EVO labels every
        // entry alike): the later one takes its ID, so neither overwrites the other.
        const std::string id = "." + entryId(entry);
        label = Label{text + id, id.size()};
        if (logIt) {
            context_.reporter.log(entryId(entry) +
                                  " has the name of an earlier stream; it is written as " +
                                  plainName(entry, label));
        }
        break;
    }
    return label;
}

void JobOutputs::name(int entry)
{
    Slot& slot = slots_[entry];
    if (!slot.name.empty()) {
        return;
    }
    slot.label = distinctLabel(entry, labeller_(entry), true);
    std::string delay;
    if (namedByDelay(entry)) {
        std::optional<std::int64_t> known = context_.state.selection.StreamStarts[entry].delayMs;
        if (!known && askAtCreation_) {
            // Named as its stream first shows: the first pass so far tells the likely delay.
            known = passDelay(context_.state.catalogue, entry - kFirstAudioEntry);
        }
        delay = known ? delaySuffix(*known) : std::string();
    }
    const FittedName given =
        slotName(base_, slot.label.text, slot.label.idBytes, delay, extensionOf(entry));
    slot.name = given.path;
    if (given.shortened) {
        context_.reporter.log(entryId(entry) +
                              ": the label is shortened to fit a file name: " + given.path);
    }
}

void JobOutputs::checkReplaceable(const std::string& name) const
{
    if (folder_.kindOf(name) == OutputFolder::Kind::Folder) {
        throw NameBlocked("Cannot write file \"" + pathOf(name) + "\": a folder has that name");
    }
    const std::optional<FileIdentity> identity = folder_.identity(name);
    if (!identity) {
        return;
    }
    for (const FileIdentity& input : inputs_) {
        if (*identity == input) {
            throw NameBlocked("Cannot write file \"" + pathOf(name) +
                              "\": it is a file this job reads");
        }
    }
}

std::optional<JobOutputs::Existing> JobOutputs::inTheWay(const std::string& name,
                                                         bool finalToo) const
{
    const std::string part = name + kPartSuffix;
    if (folder_.lockedByAnother(part)) {
        throw Error("Cannot create file \"" + pathOf(part) +
                    "\": another run of Korvald is writing it");
    }
    checkReplaceable(name);
    checkReplaceable(part);
    if (finalToo && folder_.exists(name)) {
        return Existing{name, pathOf(name) + " already exists"};
    }
    if (folder_.exists(part)) {
        return Existing{name, pathOf(part) + " already exists, left from an earlier run"};
    }
    return std::nullopt;
}

std::vector<JobOutputs::Existing> JobOutputs::existingFiles() const
{
    std::vector<Existing> existing;
    for (const Slot& slot : slots_) {
        if (!slot.name.empty()) {
            if (auto found = inTheWay(slot.name, true)) {
                existing.push_back(*found);
            }
        }
    }
    for (const File& file : files_) {
        if (auto found = inTheWay(file.name, true)) {
            existing.push_back(*found);
        }
    }
    return existing;
}

void JobOutputs::agreeToReplace()
{
    for (const Existing& existing : existingFiles()) {
        agreed_.insert(existing.name);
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
    std::vector<Existing> existing;
    for (const File& file : files_) {
        if (auto found = inTheWay(file.name, true)) {
            existing.push_back(*found);
        }
    }
    if (existing.empty()) {
        return;
    }
    if (!context_.question.confirmReplace(replaceQuestion(existing.size(), folder_.display()))) {
        throw ReplaceRefused(existing.front().text);
    }
    for (const Existing& found : existing) {
        agreed_.insert(found.name);
    }
}

OutputFile JobOutputs::createPart(const std::string& name)
{
    const std::string part = name + kPartSuffix;
    if (agreed_.count(name) != 0 && folder_.exists(part)) {
        // A .part left by an earlier run: removed, never opened.
        checkReplaceable(part);
        folder_.remove(part);
    }
    return folder_.create(part);
}

void JobOutputs::writeFile(const std::string& name, const std::string& bytes)
{
    for (File& file : files_) {
        if (file.name != name) {
            continue;
        }
        OutputFile out = createPart(name);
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
            folder_.removeQuietly(file.name + kPartSuffix);
            file.written = false;
        }
    }
}

void JobOutputs::discardParts() noexcept
{
    for (Slot& slot : slots_) {
        slot.output.reset();
        if (slot.created) {
            folder_.removeQuietly(slot.name + kPartSuffix);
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
    const int slot = entry - audioEntry(0);
    return context_.state.catalogue.AudioTypes[static_cast<std::size_t>(slot)] == kAudioLPCM;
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
    name(entry);
    if (askAtCreation_ && agreed_.count(slot.name) == 0) {
        if (auto found = inTheWay(slot.name, nameKnownAtCreation(entry))) {
            if (!context_.question.confirmReplace(replaceQuestion(1, folder_.display()))) {
                throw ReplaceRefused(found->text);
            }
            agreed_.insert(slot.name);
        }
    }
    return true;
}

void JobOutputs::noteCreated(int entry)
{
    Slot& slot = slots_[entry];
    slot.created = true;
    ++created_;
    context_.reporter.log("Creating " + pathOf(slot.name));
}

StreamOutput* JobOutputs::outputFor(int entry, const PacketInfo& first)
{
    Slot& slot = slots_[entry];
    if (slot.output) {
        // A later pass (the continuation) goes on writing the same output.
        return slot.output.get();
    }
    if (!slot.planned || slot.created || !creating_) {
        return nullptr;
    }
    if (goesToWav(entry)) {
        const auto id = static_cast<std::uint8_t>(first.substreamId);
        if (!decodeLpcmHeader(first.lpcmHeader.data()).format.convertible()) {
            // The refusal makes no file; the stream goes raw, and the log says why.
            WavOutput refused(std::string(), id);
            refused.packet(first.lpcmHeader.data());
            for (const std::string& note : refused.takeNotes()) {
                context_.reporter.log(note);
            }
            slot.lpcmRaw = true;
        } else {
            slot.wav = true;
            readyToCreate(entry);
            const std::string name = slot.name;
            slot.output = std::make_unique<WavOutput>([this, name] { return createPart(name); },
                                                      pathOf(name + kPartSuffix), id);
            noteCreated(entry);
            return slot.output.get();
        }
    }
    if (!readyToCreate(entry)) {
        return nullptr;
    }
    OutputFile file = createPart(slot.name);
    if (entry >= kFirstSubEntry) {
        const int number = entry - subEntry(0);
        slot.output = std::make_unique<SupOutput>(
            std::move(file), static_cast<std::uint8_t>(kSubpictureIdFirst + number));
    } else {
        slot.output = std::make_unique<RawOutput>(std::move(file));
    }
    noteCreated(entry);
    return slot.output.get();
}

void JobOutputs::finish()
{
    std::exception_ptr first;
    for (Slot& slot : slots_) {
        if (!slot.output) {
            continue;
        }
        try {
            slot.output->close();
        } catch (...) {
            if (!first) {
                first = std::current_exception();
            }
        }
        for (const std::string& note : slot.output->takeNotes()) {
            context_.reporter.log(note);
        }
        slot.output.reset();
    }
    if (first) {
        std::rethrow_exception(first);
    }
    // The labels of the whole first part: a one-pass job named its files as their streams first
    // showed, before the pass had seen everything.
    for (int entry = 0; entry < kEntryCount; ++entry) {
        Slot& slot = slots_[entry];
        if (slot.created) {
            slot.label = Label();
        }
    }
    for (int entry = 0; entry < kEntryCount; ++entry) {
        Slot& slot = slots_[entry];
        if (slot.created) {
            slot.label = distinctLabel(entry, labeller_(entry), false);
        }
    }
    if (askAtCreation_) {
        askAboutFinalNames();
    }
    for (int entry = 0; entry < kEntryCount; ++entry) {
        const Slot& slot = slots_[entry];
        if (!slot.created) {
            continue;
        }
        if (namedByDelay(entry) && !delays_[entry]) {
            context_.reporter.log(slot.label.text + ": delay unknown, no delay in the file name");
        }
        const std::string target = finalName(entry);
        slots_[entry].finished =
            rename(slot.name + kPartSuffix, target, "this stream", target == slot.name);
        if (slots_[entry].finished && target != slot.name) {
            context_.reporter.log(slot.name + " is written as " + target);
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
    std::vector<Existing> existing;
    for (int entry = 0; entry < kEntryCount; ++entry) {
        const Slot& slot = slots_[entry];
        const std::string target = slot.created ? finalName(entry) : std::string();
        const bool askedBefore = target == slot.name && nameKnownAtCreation(entry);
        if (!target.empty() && !askedBefore && agreed_.count(target) == 0 &&
            folder_.exists(target)) {
            checkReplaceable(target);
            existing.push_back(Existing{target, pathOf(target) + " already exists"});
        }
    }
    if (existing.empty()) {
        return;
    }
    if (!context_.question.confirmReplace(replaceQuestion(existing.size(), folder_.display()))) {
        throw ReplaceRefused(existing.front().text);
    }
    for (const Existing& found : existing) {
        agreed_.insert(found.name);
    }
}

bool JobOutputs::rename(const std::string& part, const std::string& name, const char* what,
                        bool planned)
{
    if (agreed_.count(name) != 0) {
        checkReplaceable(name);
        folder_.renameReplacing(part, name);
        return true;
    }
    if (folder_.renameWithoutReplacing(part, name)) {
        return true;
    }
    context_.reporter.log(name + (planned ? " appeared during the job" : " exists") +
                          " and is kept; " + what + " stays in " + part);
    keptAsPart_.push_back(pathOf(part));
    return false;
}

} // namespace korvald
