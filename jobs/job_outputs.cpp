/*
 * Names, creates and finally renames the files a job writes, with one slot for each stream entry
 * and a list of extra planned files. A slot gets its names at the latest when its stream first
 * needs an output; the files are written as .part files, and finish() closes them and moves each
 * to its final name, which may differ once the codec, label or delay is known. Names the user lets
 * go are gathered in agreed_, which createPart() and rename() consult. discardParts() is the other
 * way out and removes what was created.
 */
#include "jobs/job_outputs.h"

#include <exception>
#include <utility>

#include "engine/io/paths.h"
#include "engine/outputs/lpcm.h"
#include "engine/outputs/subtitle_output.h"
#include "engine/outputs/timed_audio_output.h"
#include "engine/outputs/wav_output.h"
#include "engine/stream/timing.h"
#include "jobs/entries.h"
#include "jobs/timing_report.h"

namespace korvald {

namespace {

// The codec as a join line names it.
std::string joinCodecName(std::int32_t audioType)
{
    switch (audioType) {
    case kAudioDD: return "DD";
    case kAudioDDPlus: return "DD+";
    case kAudioDTSHD: return "DTS";
    case kAudioMLP: return "TrueHD";
    default: return "audio";
    }
}

} // namespace

namespace {

// Names with `delay` (delaySuffix() or empty) after their label, the label shortened to fit a
// file name but for its last `idBytes` bytes (the ".audio01" a second stream of one name takes).
FittedNames slotNames(const std::string& base, const std::string& label, std::size_t idBytes,
                      const std::string& delay, const std::vector<std::string>& extensions)
{
    // Only the front of the label may be shortened; the ID and the delay travel in the tail. For
    // "en.audio01" with idBytes 8, kept is 10 - 8 = 2, so "en" can shrink and ".audio01" plus the
    // delay cannot. idBytes must not exceed the label's length, or the unsigned subtraction wraps;
    // distinctLabel() keeps to this by counting the ID it has just appended.
    const std::size_t kept = label.size() - idBytes;
    return fittedOutputNames(base, label.substr(0, kept), label.substr(kept) + delay, extensions);
}

} // namespace

// The options are read once here, so the names given at creation and those built again in finish()
// follow the same settings.
JobOutputs::JobOutputs(JobContext& context, OutputFolder& folder, std::string base,
                       Labeller labeller, std::vector<FileIdentity> inputs)
    : context_(context), folder_(folder), base_(std::move(base)), labeller_(std::move(labeller)),
      inputs_(std::move(inputs)), byCodec_(context.options.codecExt()),
      lpcmWav_(context.options.lpcmWav()), subtitles_(context.options.subtitleForms()),
      delayNames_(context.options.delayNames())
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
        // An Unknown codec never overwrites a known one, so details from a later pass can add to
        // what was learned but not erase it.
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
    // What has happened outranks what is predicted. Once the slot is created its wav flag alone
    // decides, so a codec learned afterwards cannot turn the name of a raw file into that of a
    // WAV.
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

// The order of this list is a contract: slot.names, the .part files and the targets of
// finalNames() are matched by index. For timed audio the stream comes first and its timestamps
// second; for subtitles SUP comes before PGS. The count must therefore stay the same between
// name() and finish(), which holds because slot.timed is set once and subtitles_ is fixed at
// construction.
std::vector<std::string> JobOutputs::extensionsOf(int entry) const
{
    if (entry < kFirstSubEntry) {
        if (slots_[entry].timed) {
            return {extensionOf(entry), extensionOf(entry) + kTimestampsEnding};
        }
        return {extensionOf(entry)};
    }
    std::vector<std::string> extensions;
    if (subtitles_ != SubtitleForms::Pgs) {
        extensions.push_back(extensionOf(entry));
    }
    if (subtitles_ != SubtitleForms::Sup) {
        extensions.push_back(outputExtension(OutputForm::Pgs, codecs_[entry], byCodec_, {}));
    }
    return extensions;
}

FittedNames JobOutputs::namesOf(int entry, const Label& label, const std::string& delay) const
{
    return slotNames(base_, label.text, label.idBytes, delay, extensionsOf(entry));
}

std::string JobOutputs::plainName(int entry, const Label& label) const
{
    // Taken after safeFileName(), so two labels that become equal only when their characters are
    // replaced still count as a clash.
    return safeFileName(namesOf(entry, label, {}).paths.front()).name;
}

bool JobOutputs::namedByDelay(int entry) const
{
    return delayNames_ && entry >= kFirstAudioEntry && entry < kFirstSubEntry;
}

// Built afresh from the present label, codec and delay instead of from slot.names, so the result
// can differ from the name the .part file was created under. An audio entry whose delay was never
// set gets no suffix.
std::vector<std::string> JobOutputs::finalNames(int entry) const
{
    const std::optional<std::int64_t>& delay = delays_[entry];
    const std::string suffix = namedByDelay(entry) && delay ? delaySuffix(*delay) : std::string();
    std::vector<std::string> names;
    for (const std::string& path : namesOf(entry, slots_[entry].label, suffix).paths) {
        names.push_back(safeFileName(path).name);
    }
    return names;
}

JobOutputs::Label JobOutputs::distinctLabel(int entry, const std::string& text, bool logIt)
{
    Label label{text, 0};
    // An entry without a label is skipped below, which is what makes the clash fall on the one
    // named later. With two audio entries labelled "en" and of one extension, audio00 finds no
    // rival and stays "en"; audio01 then finds it and becomes "en.audio01" with idBytes 8.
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
    // Names are given once. The .part files and the agreements in agreed_ are keyed by them, so a
    // later call must not change them.
    if (!slot.names.empty()) {
        return;
    }
    slot.label = distinctLabel(entry, labeller_(entry), true);
    // Must be settled before namesOf() runs below, because extensionsOf() adds the timestamps file
    // only for a timed slot.
    slot.timed = clock_ != nullptr && frameCodecOf(entry).has_value();
    std::string delay;
    if (namedByDelay(entry)) {
        std::optional<std::int64_t> known = context_.state.selection.StreamStarts[entry].delayMs;
        if (!known && askAtCreation_) {
            // Named as its stream first shows: the first pass so far tells the likely delay.
            known = passDelay(context_.state.catalogue, entry - kFirstAudioEntry);
        }
        delay = known ? delaySuffix(*known) : std::string();
    }
    // Kept so that checkCandidateNames() can build its names with the same delay in them.
    slot.delay = delay;
    const FittedNames given = namesOf(entry, slot.label, delay);
    // A label from the playlist may hold what Windows allows in no file name.
    std::vector<SafeName> safe;
    for (const std::string& path : given.paths) {
        safe.push_back(safeFileName(path));
        slot.names.push_back(safe.back().name);
    }
    if (given.shortened) {
        for (const std::string& name : slot.names) {
            context_.reporter.log(entryId(entry) +
                                  ": the label is shortened to fit a file name: " + name);
        }
    }
    for (std::size_t i = 0; i < safe.size(); ++i) {
        if (!safe[i].change.empty()) {
            context_.reporter.log(given.paths[i] + " is written as " + safe[i].name + ": " +
                                  safe[i].change);
        }
    }
}

void refuseUnreplaceable(const OutputFolder& folder, const std::string& name)
{
    switch (folder.kindOf(name)) {
    case OutputFolder::Kind::Folder:
        throw NameBlocked("Cannot write file \"" + folder.pathOf(name) +
                          "\": a folder has that name");
    case OutputFolder::Kind::Special:
        throw NameBlocked("Cannot write file \"" + folder.pathOf(name) +
                          "\": it is a device, a FIFO or a socket, not a file");
    case OutputFolder::Kind::None:
    case OutputFolder::Kind::File:
    case OutputFolder::Kind::Other: break;
    }
}

void JobOutputs::checkReplaceable(const std::string& name) const
{
    refuseUnreplaceable(folder_, name);
    // Inputs are recognised by identity and not by spelling, so it does not matter under which
    // path the job was given them. A name that yields no identity cannot equal an input and
    // passes.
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

void JobOutputs::checkCandidateNames(int entry) const
{
    // With extensions chosen by codec, the final extension may only be settled in finish(). Each
    // one the entry's group could end up with is therefore tested now, so that a folder or an
    // input file under such a name stops the job early and not at the rename. Subtitle entries and
    // slots without names have nothing to test here.
    if (!byCodec_ || entry >= kFirstSubEntry || slots_[entry].names.empty()) {
        return;
    }
    static constexpr DetailCodec kVideoCodecs[] = {DetailCodec::Unknown, DetailCodec::Mpeg2Video,
                                                   DetailCodec::H264Video, DetailCodec::Vc1Video};
    static constexpr DetailCodec kAudioCodecs[] = {
        DetailCodec::Unknown, DetailCodec::Ac3,    DetailCodec::Eac3, DetailCodec::Dts,
        DetailCodec::DtsHdMa, DetailCodec::TrueHd, DetailCodec::Mlp,  DetailCodec::Lpcm};
    const Slot& slot = slots_[entry];
    std::vector<std::string> extensions;
    if (entry < kFirstAudioEntry) {
        for (DetailCodec codec : kVideoCodecs) {
            extensions.push_back(outputExtension(OutputForm::Raw, codec, true, slot.extension));
        }
    } else {
        for (DetailCodec codec : kAudioCodecs) {
            extensions.push_back(outputExtension(OutputForm::Raw, codec, true, slot.extension));
        }
        if (lpcmWav_) {
            extensions.push_back(kWavExtension);
        }
    }
    for (const std::string& extension : extensions) {
        const FittedNames names =
            slotNames(base_, slot.label.text, slot.label.idBytes, slot.delay, {extension});
        checkReplaceable(safeFileName(names.paths.front()).name);
    }
}

std::optional<JobOutputs::Existing> JobOutputs::inTheWay(const std::string& name,
                                                         bool finalToo) const
{
    const std::string part = name + kPartSuffix;
    // Comes before everything else and throws instead of returning a finding, since a .part in use
    // by another run is not something the user can agree to replace.
    if (folder_.lockedByAnother(part)) {
        throw Error("Cannot create file \"" + pathOf(part) +
                    "\": another run of Korvald is writing it");
    }
    checkReplaceable(name);
    checkReplaceable(part);
    if (finalToo && folder_.exists(name)) {
        return Existing{name, pathOf(name) + " already exists"};
    }
    // The finding carries the plain name even when only the .part is there, because agreed_ is
    // keyed without the suffix. Returning at the first hit also means that a name whose file and
    // .part both exist counts once in the question.
    if (folder_.exists(part)) {
        return Existing{name, pathOf(part) + " already exists, left from an earlier run"};
    }
    return std::nullopt;
}

std::vector<JobOutputs::Existing> JobOutputs::existingFiles() const
{
    std::vector<Existing> existing;
    // All entries are tested for names that can never be replaced before any finding is gathered,
    // so such a name throws instead of appearing in the list.
    for (int entry = 0; entry < kEntryCount; ++entry) {
        checkCandidateNames(entry);
    }
    for (const Slot& slot : slots_) {
        for (const std::string& name : slot.names) {
            if (auto found = inTheWay(name, true)) {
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
    // Asks nothing: whatever is in the way at this moment counts as agreed. A file that appears
    // later is not in the set, so unless a later question covers it, rename() keeps it.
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
    // One answer covers all the files found. A refusal throws before agreed_ is touched and names
    // the first file as the reason.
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
    // Agreement to a final name covers its .part as well, which is why the lookup uses the name
    // without the suffix. The .part is checked again before removal because the folder may have
    // changed since the question.
    if (agreed_.count(name) != 0 && folder_.exists(part)) {
        // A .part left by an earlier run: removed, never opened.
        checkReplaceable(part);
        folder_.remove(part);
    }
    return folder_.create(part);
}

void JobOutputs::writeFile(const std::string& name, const std::string& bytes)
{
    // A name that was never given to planFile() matches nothing, and the call then writes nothing
    // and reports nothing.
    for (File& file : files_) {
        if (file.name != name) {
            continue;
        }
        OutputFile out = createPart(name);
        // Set after the .part is created but before the first byte. If write() or close() throws,
        // discardFiles() removes the partial file; if createPart() throws, the flag stays false
        // and a .part this job did not make is left alone.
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
        // The output goes first so that its file is closed before the removal. Only created slots
        // lose files, so a .part this job did not make stays. The names remain in the slot, and
        // with created cleared it could be created again under them.
        slot.output.reset();
        if (slot.created) {
            for (const std::string& name : slot.names) {
                folder_.removeQuietly(name + kPartSuffix);
            }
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
    // Judged by the type the running pass has found, not by codecs_, which may still be unknown
    // here. Once lpcmRaw is set the answer is false for the rest of the job.
    return context_.state.catalogue.AudioTypes[static_cast<std::size_t>(slot)] == kAudioLPCM;
}

std::optional<FrameCodec> JobOutputs::frameCodecOf(int entry) const
{
    if (entry < kFirstAudioEntry || entry >= kFirstSubEntry) {
        return std::nullopt;
    }
    const int slot = entry - audioEntry(0);
    // DD and DD+ share one frame codec. A type without one, LPCM included, gets no timestamps file
    // and cannot begin in a later part, as mayCreate() shows.
    switch (context_.state.catalogue.AudioTypes[static_cast<std::size_t>(slot)]) {
    case kAudioDD:
    case kAudioDDPlus: return FrameCodec::Dolby;
    case kAudioDTSHD: return FrameCodec::Dts;
    case kAudioMLP: return FrameCodec::TrueHd;
    default: return std::nullopt;
    }
}

// A raw file named by codec may still change its extension in finish(), so the question about its
// final name waits for askAboutFinalNames(). WAV and subtitle names have a fixed form and can be
// asked about at once.
bool JobOutputs::nameKnownAtCreation(int entry) const
{
    return !byCodec_ || formOf(entry) != OutputForm::Raw;
}

bool JobOutputs::readyToCreate(int entry)
{
    Slot& slot = slots_[entry];
    // False means that no output is wanted, and nothing has been named or asked by then. After
    // this point the method either returns true or throws, and a refusal leaves the slot not
    // created. Names already in agreed_ are not asked about a second time.
    if (!slot.planned || slot.created || !mayCreate(entry)) {
        return false;
    }
    name(entry);
    checkCandidateNames(entry);
    if (!askAtCreation_) {
        return true;
    }
    std::vector<Existing> existing;
    for (const std::string& name : slot.names) {
        if (agreed_.count(name) == 0) {
            if (auto found = inTheWay(name, nameKnownAtCreation(entry))) {
                existing.push_back(*found);
            }
        }
    }
    if (!existing.empty()) {
        if (!context_.question.confirmReplace(
                replaceQuestion(existing.size(), folder_.display()))) {
            throw ReplaceRefused(existing.front().text);
        }
        for (const Existing& found : existing) {
            agreed_.insert(found.name);
        }
    }
    return true;
}

void JobOutputs::noteCreated(int entry)
{
    Slot& slot = slots_[entry];
    // Called only once the output exists, since discardParts() removes the .part files of created
    // slots. created_ counts files and not entries: a timed audio stream adds two.
    slot.created = true;
    for (const std::string& name : slot.names) {
        ++created_;
        context_.reporter.log("Creating " + pathOf(name));
    }
}

StreamOutput* JobOutputs::outputFor(int entry, const PacketInfo& first)
{
    Slot& slot = slots_[entry];
    if (slot.output) {
        // A later pass (the continuation) goes on writing the same output.
        return slot.output.get();
    }
    // A slot that is created but has no output left was closed by finish(); it must not be opened
    // again, so its further packets get no output.
    if (!slot.planned || slot.created || !mayCreate(entry)) {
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
            // Must precede the naming, because formOf() reads it to choose the WAV extension. The
            // result of readyToCreate() can be ignored: its conditions for false were ruled out
            // above, so it returns true or throws.
            slot.wav = true;
            readyToCreate(entry);
            const std::string name = slot.names.front();
            // The writer receives a function that makes the .part instead of an open file. The
            // name is copied into it so that it does not depend on a local variable; this outlives
            // the writer, which the slot owns.
            slot.output = std::make_unique<WavOutput>([this, name] { return createPart(name); },
                                                      pathOf(name + kPartSuffix), id);
            noteCreated(entry);
            return slot.output.get();
        }
    }
    if (!readyToCreate(entry)) {
        return nullptr;
    }
    if (entry >= kFirstSubEntry) {
        slot.output = createSubtitleOutput(entry);
    } else if (slot.timed) {
        slot.output = createTimedOutput(entry);
    } else {
        slot.output = std::make_unique<RawOutput>(createPart(slot.names.front()));
    }
    noteCreated(entry);
    return slot.output.get();
}

bool JobOutputs::mayCreate(int entry) const
{
    if (creating_) {
        return true;
    }
    // A stream first showing in a later part: only timed audio knows where it starts.
    return timedStillStart_ && clock_ != nullptr && frameCodecOf(entry).has_value();
}

std::unique_ptr<StreamOutput> JobOutputs::createTimedOutput(int entry)
{
    const Slot& slot = slots_[entry];
    const int audioSlot = entry - audioEntry(0);
    const std::int32_t type = context_.state.catalogue.AudioTypes[static_cast<std::size_t>(audioSlot)];
    // Front is the stream and back its timestamps, in the order of extensionsOf(). clock_ and the
    // frame codec are dereferenced below without a test because slot.timed was set only when both
    // were present.
    auto stream = std::make_unique<RawOutput>(createPart(slot.names.front()));
    OutputFile timestamps = createPart(slot.names.back());
    const EntryRecord::Entry& listed = context_.state.selection.Listed.entries[entry];
    // The playlist's own track number is used when it is positive; otherwise the audio slots are
    // counted from 1, so slot 2 without a listed track becomes track 3.
    const int track = listed.track > 0 ? listed.track : audioSlot + 1;
    auto timed = std::make_unique<TimedAudioOutput>(
        std::move(stream), *frameCodecOf(entry), std::move(timestamps), *clock_,
        context_.state.catalogue.VideoPts, track, joinCodecName(type), labeller_(entry));
    timed->keepEveryFrame(!dropAtJoins_);
    return timed;
}

std::unique_ptr<SubtitleOutput> JobOutputs::createSubtitleOutput(int entry)
{
    const std::vector<std::string>& names = slots_[entry].names;
    // The files in the order of extensionsOf(): the SUP file, then the PGS file.
    SubtitleFiles files;
    auto name = names.begin();
    // The iterator moves on only when a SUP file is made, so it points at the PGS name in either
    // case: the second name when both forms are written, the first when PGS stands alone.
    if (subtitles_ != SubtitleForms::Pgs) {
        files.sup = createPart(*name++);
    }
    if (subtitles_ != SubtitleForms::Sup) {
        try {
            files.pgs = createPart(*name);
        } catch (const Error&) {
            // The entry counts as created only with all its files: none may stay behind.
            if (files.sup) {
                files.sup.reset();
                folder_.removeQuietly(names.front() + kPartSuffix);
            }
            throw;
        }
    }
    const int number = entry - subEntry(0);
    auto output = std::make_unique<SubtitleOutput>(
        std::move(files), static_cast<std::uint8_t>(kSubpictureIdFirst + number));
    // Timing and frame rate set before this stream showed were stored by their setters and are
    // handed over here, so a late stream is treated like those already open.
    if (subtitleTiming_[0]) {
        output->setTiming(FeaturePart::One, *subtitleTiming_[0]);
    } else if (const std::optional<std::int64_t> reference =
                   passReference(context_.state.catalogue)) {
        // Provisional: the pass may still meet an earlier video PTS. The job gives the reference
        // of the whole part when the part ends, and the file is retimed at its close.
        output->setTiming(FeaturePart::One, {static_cast<std::uint64_t>(*reference), 0});
    }
    if (subtitleTiming_[1]) {
        output->setTiming(FeaturePart::Two, *subtitleTiming_[1]);
    }
    if (subtitleFrameRate_) {
        output->setFrameRate(*subtitleFrameRate_);
    }
    return output;
}

void JobOutputs::eachSubtitleOutput(const std::function<void(SubtitleOutput&)>& apply)
{
    for (int entry = kFirstSubEntry; entry < kEntryCount; ++entry) {
        // Every output of a subpicture entry is a SubtitleOutput (createSubtitleOutput).
        if (StreamOutput* output = slots_[entry].output.get()) {
            apply(static_cast<SubtitleOutput&>(*output));
        }
    }
}

void JobOutputs::setSubtitleTiming(FeaturePart part, PgsPartTiming timing)
{
    // Stored as well as applied, because a subtitle stream that has not shown yet has no output to
    // receive it; createSubtitleOutput() reads the stored value.
    subtitleTiming_[part == FeaturePart::One ? 0 : 1] = timing;
    eachSubtitleOutput([&](SubtitleOutput& output) { output.setTiming(part, timing); });
}

void JobOutputs::setSubtitleFrameRate(std::uint8_t code)
{
    subtitleFrameRate_ = code;
    eachSubtitleOutput([code](SubtitleOutput& output) { output.setFrameRate(code); });
}

void JobOutputs::startSubtitlePart2()
{
    eachSubtitleOutput([](SubtitleOutput& output) { output.startPart2(); });
}

void JobOutputs::finish()
{
    // Each output is closed even when an earlier one fails, and the first failure is rethrown
    // after the loop. No file has been renamed by then, so a failed close leaves everything under
    // its .part name.
    std::exception_ptr first;
    for (int entry = 0; entry < kEntryCount; ++entry) {
        Slot& slot = slots_[entry];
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
        // Taken whether or not close() failed, and before the reset below destroys the output that
        // holds them.
        for (const std::string& note : slot.output->takeNotes()) {
            context_.reporter.log(note);
        }
        if (entry >= kFirstSubEntry) {
            // Every output of a subpicture entry is a SubtitleOutput (createSubtitleOutput).
            slot.pgsUnits = static_cast<SubtitleOutput&>(*slot.output).pgsUnits();
        }
        slot.output.reset();
    }
    if (first) {
        std::rethrow_exception(first);
    }
    // The labels of the whole first part: a one-pass job named its files as their streams first
    // showed, before the pass had seen everything.
    for (int entry = 0; entry < kEntryCount; ++entry) {
        // All created slots are cleared before any is labelled again, or a stale label could cause
        // a clash. If audio01 showed first and both are "en" with one extension, the files were
        // begun as "en" for audio01 and "en.audio00" for audio00. Now the entries go in index
        // order, so audio00 ends as "en" and audio01 as "en.audio01".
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
    // Asked before the first rename, so a refusal throws while every file still has its .part name
    // and no target has been touched.
    if (askAtCreation_) {
        askAboutFinalNames();
    }
    for (int entry = 0; entry < kEntryCount; ++entry) {
        Slot& slot = slots_[entry];
        if (!slot.created) {
            continue;
        }
        if (namedByDelay(entry) && !delays_[entry]) {
            context_.reporter.log(slot.label.text + ": delay unknown, no delay in the file name");
        }
        const std::vector<std::string> targets = finalNames(entry);
        for (std::size_t file = 0; file < targets.size(); ++file) {
            const std::string& name = slot.names[file];
            const std::string& target = targets[file];
            // False means that the target was taken and the data stays in the .part, so the name
            // is not listed as finished. The last argument only chooses the wording of the log
            // line.
            if (!rename(name + kPartSuffix, target, "this stream", target == name)) {
                continue;
            }
            slot.finished.push_back(target);
            if (target != name) {
                context_.reporter.log(name + " is written as " + target);
            }
        }
    }
    for (File& file : files_) {
        if (file.written) {
            rename(file.name + kPartSuffix, file.name, "this file", true);
            // Cleared even when the .part was kept, so that a later discardFiles() does not delete
            // it.
            file.written = false;
        }
    }
}

void JobOutputs::askAboutFinalNames()
{
    std::vector<Existing> existing;
    for (int entry = 0; entry < kEntryCount; ++entry) {
        const Slot& slot = slots_[entry];
        if (!slot.created) {
            continue;
        }
        const std::vector<std::string> targets = finalNames(entry);
        for (std::size_t file = 0; file < targets.size(); ++file) {
            const std::string& target = targets[file];
            // Only a target that is unchanged and whose form was fixed at creation has had its
            // question. A name that gained another delay or label is new, and a raw file named by
            // codec was checked at creation for its .part alone, so both are asked about here.
            const bool askedBefore = target == slot.names[file] && nameKnownAtCreation(entry);
            if (!askedBefore && agreed_.count(target) == 0 && folder_.exists(target)) {
                checkReplaceable(target);
                existing.push_back(Existing{target, pathOf(target) + " already exists"});
            }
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
        // Checked once more because the folder may have changed since the user agreed: a directory
        // could now stand under that name.
        checkReplaceable(name);
        folder_.renameReplacing(part, name);
        return true;
    }
    // No exists() test comes first, since a file could appear between the test and the move.
    // Without agreement an existing file wins: the job's data stays complete in the .part, and its
    // path is remembered in keptAsPart_.
    if (folder_.renameWithoutReplacing(part, name)) {
        return true;
    }
    context_.reporter.log(name + (planned ? " appeared during the job" : " exists") +
                          " and is kept; " + what + " stays in " + part);
    keptAsPart_.push_back(pathOf(part));
    return false;
}

} // namespace korvald
