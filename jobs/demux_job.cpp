#include "jobs/demux_job.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "engine/io/errors.h"
#include "engine/io/output_folder.h"
#include "engine/io/paths.h"
#include "engine/stream/encryption.h"
#include "engine/stream/frame_clock.h"
#include "engine/stream/source.h"
#include "jobs/chapter_files.h"
#include "jobs/entries.h"
#include "jobs/job_outputs.h"
#include "jobs/output_names.h"
#include "jobs/read_evo.h"
#include "jobs/stream_plan.h"
#include "jobs/stream_report.h"
#include "jobs/timing_report.h"

namespace korvald {

namespace {

std::string stoppedByUserLine(const SourceFile& source)
{
    return "Stopped by the user after " + std::to_string(source.position() / kMegabyte) + " of " +
           std::to_string(source.size() / kMegabyte) + " Mbytes of " + fileNamePart(source.path()) +
           ".";
}

class DemuxRun {
public:
    DemuxRun(JobContext& context, const DemuxChoice& choice, bool closesJob,
             OutputFolder* into = nullptr)
        : context_(context), state_(context.state), selection_(context.state.selection),
          choice_(choice), closesJob_(closesJob), into_(into)
    {}

    DemuxResult run()
    {
        context_.controls.setAvailable(Job::Demux, false);
        context_.controls.focus(Focus::Log);

        // Everything the job needs from the selection is fixed here, before any event can run.
        evoPath_ = selection_.EVOfile;
        const std::string workdir = context_.options.workdir();
        const std::vector<std::string> following =
            continuationsOf(selection_, context_.options.continueOnSecond());
        // Before anything is read, so that a wrong extension, folder or second part is not
        // found only after a whole file.
        checkExtensions();
        for (const std::string& part : following) {
            checkSecondPart(evoPath_, part);
        }
        checkSubtitleJoins(following.size());
        std::optional<OutputFolder> opened;
        if (into_ == nullptr) {
            opened.emplace(workdir);
        }
        OutputFolder& folder = into_ != nullptr ? *into_ : *opened;
        // A scan of this EVO names the files from the start; the pass then only writes.
        scanKnown_ = selection_.Scanned.valid && selection_.Scanned.source == evoPath_;

        JobOutputs outputs(
            context_, folder, outputBase(selection_), [this](int entry) { return labelOf(entry); },
            inputs(following));
        audioTiming_ = context_.options.audioTiming();
        if (audioTiming_ != AudioTiming::None) {
            clock_.startPart(0);
            outputs.timeAudio(clock_, audioTiming_ == AudioTiming::JoinRule);
        }
        planStreams(outputs);
        if (scanKnown_ && state_.catalogue.DetailsFile == evoPath_) {
            outputs.learnCodecs(state_.catalogue.Details);
        }
        chapters_.emplace(selection_, context_.options, outputBase(selection_));
        chapters_->plan(outputs);
        outputs.askAtCreation();

        DemuxResult result;
        result.ran = true;
        try {
            if (scanKnown_) {
                nameKnownStreams(outputs);
                const std::vector<JobOutputs::Existing> existing = outputs.existingFiles();
                if (!existing.empty()) {
                    if (!context_.question.confirmReplace(
                            replaceQuestion(existing.size(), folder.display()))) {
                        throw ReplaceRefused(existing.front().text);
                    }
                    outputs.agreeToReplace();
                }
            }
            outputs.confirmFiles();
            return write(outputs, folder, workdir, following, result);
        } catch (const ReplaceRefused& refused) {
            outputs.discardParts();
            state_.source.SrcStream.reset();
            context_.reporter.log("Nothing written: the files that exist are kept.");
            result.refused = true;
            result.refusal = refused.what();
            finishLog();
            return result;
        } catch (const NameBlocked&) {
            outputs.discardParts();
            state_.source.SrcStream.reset();
            throw;
        }
    }

private:
    // The label an entry's file takes: by the rule of stream_plan.h, from the streams the first
    // part holds (as far as the pass has seen them; a scan of this EVO knows them from the
    // start) and the playlist's title.
    std::string labelOf(int entry) const
    {
        const EntryRecord& listed = selection_.Listed;
        if (part1_.valid) {
            return entryLabel(entry, part1_, listed);
        }
        if (scanKnown_ && selection_.Scanned.entries[entry].on) {
            return entryLabel(entry, selection_.Scanned, listed);
        }
        return entryLabel(entry, scanRecord(state_.catalogue, evoPath_), listed);
    }

    void checkExtensions() const
    {
        const std::pair<const char*, std::string> fields[] = {
            {"The video file extension", context_.options.videoExt()},
            {"The audio file extension", context_.options.audioExt()}};
        for (const auto& [what, extension] : fields) {
            if (std::string fault = extensionFault(what, extension, selection_.EVObase);
                !fault.empty()) {
                throw Error(fault);
            }
        }
    }

    // PGS files are retimed per part, and a part after the second would take the second's
    // times: a chain of three or more parts is refused before anything is written when it
    // would make one.
    void checkSubtitleJoins(std::size_t following) const
    {
        if (following < 2 || context_.options.subtitleForms() == SubtitleForms::Sup) {
            return;
        }
        for (const int entry : choice_.entries) {
            if (entry >= kFirstSubEntry && hasOutput(entry) &&
                (choice_.named || selection_.Listed.entries[entry].on ||
                 selection_.Scanned.entries[entry].on)) {
                throw Error("Subtitles as PGS are timed across one join only, and this title has " +
                            std::to_string(following + 1) + " clips: leave the subtitle streams " +
                            "out or write them as HD-DVD SUP only; nothing was written");
            }
        }
    }

    std::vector<FileIdentity> inputs(const std::vector<std::string>& following) const
    {
        std::vector<std::string> paths{evoPath_, selection_.Listed.source};
        paths.insert(paths.end(), following.begin(), following.end());
        std::vector<FileIdentity> files;
        for (const std::string& path : paths) {
            if (!path.empty()) {
                if (const std::optional<FileIdentity> identity = fileIdentity(path)) {
                    files.push_back(*identity);
                }
            }
        }
        return files;
    }

    void planStreams(JobOutputs& outputs)
    {
        const std::string videoExt = context_.options.videoExt();
        const std::string audioExt = context_.options.audioExt();
        for (int entry : choice_.entries) {
            if (!hasOutput(entry)) {
                continue;
            }
            const bool enabled = context_.entries.enabled(entry);
            if (enabled) {
                shownLabels_[entry] = context_.entries.label(entry);
            }
            const bool expected = choice_.named || enabled;
            const std::string extension = entry == videoEntry(0)   ? videoExt
                                          : entry < kFirstSubEntry ? audioExt
                                                                   : kSupExtension;
            outputs.plan(entry, extension, expected);
        }
    }

    // The streams the scan of this EVO found are named now, so that the names asked about
    // before writing are the ones the files get.
    void nameKnownStreams(JobOutputs& outputs)
    {
        for (int entry = 0; entry < kEntryCount; ++entry) {
            if (outputs.isPlanned(entry) && selection_.Scanned.entries[entry].on) {
                outputs.nameNow(entry);
            }
        }
    }

    DemuxResult write(JobOutputs& outputs, OutputFolder& folder, const std::string& workdir,
                      const std::vector<std::string>& following, DemuxResult result)
    {
        Reporter& reporter = context_.reporter;
        reporter.log("Opening file " + selection_.EVOname);
        reporter.slog("Opening", StatusKind::Phase);
        std::string stopLine;
        {
            SourceScope source(state_.source);
            try {
                source.open(evoPath_);
                reporter.log(fileSizeLine(state_.source.SrcStream->size()));
                if (workdir.empty()) {
                    reporter.log("Output folder: " + folder.display());
                }

                reporter.slog("Writing stream(s)", StatusKind::Phase);
                PassContext pass = context_.pass();
                pass.outputs = &outputs;
                pass.goOnScrambled = [this] { return goOnScrambled(); };
                runPass(scanKnown_ ? PassMode::Write : PassMode::Single, pass);
                firstPartDone(outputs, result);
                if (encryptionRefused_) {
                    return refuseEncrypted(outputs, result);
                }
                std::vector<std::string> laterBases;
                if (state_.flags.CancelReq) {
                    stopLine = stoppedByUserLine(*state_.source.SrcStream);
                } else if (!following.empty() && context_.options.continueOnSecond() &&
                           fileExists(following.front())) {
                    const PartStreams first = partStreams(state_.catalogue);
                    // With the join rule every track is placed on the title clock, so a stream
                    // that first shows in a later part starts at its time.
                    outputs.stopCreating(audioTiming_ == AudioTiming::JoinRule);
                    outputs.startSubtitlePart2();
                    pass.continuation = true;
                    // Each part in turn, written on as the one before it ended.
                    for (std::size_t k = 0; k < following.size() && stopLine.empty(); ++k) {
                        const std::string name = fileNamePart(following[k]);
                        state_.source.SrcStream.reset();
                        source.open(following[k]);
                        reporter.log("Continue on " + name);
                        clock_.startPart(static_cast<int>(k) + 1);
                        runPass(PassMode::Write, pass);
                        if (encryptionRefused_) {
                            return refuseEncrypted(outputs, result);
                        }
                        if (k == 0) {
                            secondPartDone(outputs);
                        } else if (const auto reference = passReference(state_.catalogue)) {
                            clock_.setVideoStart(*reference);
                        }
                        if (state_.flags.CancelReq) {
                            stopLine = stoppedByUserLine(*state_.source.SrcStream);
                        }
                        noteSecondPartOnly(first, name, outputs);
                        std::array<bool, kEntryCount> written{};
                        for (int entry = 0; entry < kEntryCount; ++entry) {
                            written[entry] = outputs.isCreated(entry);
                        }
                        reportPartsDiffer(first, partStreams(state_.catalogue), written,
                                          fileNamePart(evoPath_), name, reporter,
                                          [this](int entry) { return labelOf(entry); });
                        laterBases.push_back(evoBaseName(name));
                        result.continuedOntoAll.push_back(name);
                        logSeam(outputs, name, k + 1);
                        timing_.laterPartDone(state_.catalogue, name);
                        // The next part starts on the title clock where this one's video ends.
                        if (const auto reference = timing_.reference1()) {
                            if (const auto length = timing_.partOneLength()) {
                                clock_.setVideoEnd(*reference + *length);
                            }
                        }
                    }
                    result.continuedOnto = result.continuedOntoAll.front();
                }
                state_.source.SrcStream.reset();
                if (stopLine.empty()) {
                    chapters_->write(outputs, reporter, laterBases);
                } else {
                    chapters_->notWritten(reporter, "the job was stopped");
                }
                outputs.finish();
            } catch (const ReplaceRefused&) {
                throw;
            } catch (const NameBlocked&) {
                throw;
            } catch (const Error& error) {
                outputs.discardFiles();
                chapters_->notWritten(reporter, "the job failed");
                if (outputs.anyCreated()) {
                    throw Error(std::string(error.what()) +
                                "; the files written so far are incomplete and keep their " +
                                kPartSuffix + " ending");
                }
                throw;
            }
        }
        for (int entry = 0; entry < kEntryCount; ++entry) {
            if (outputs.isPlanned(entry) && outputs.isExpected(entry) &&
                !outputs.isCreated(entry) && !secondOnly_[entry]) {
                // Named as the user saw it when the job began, or as the scan names it.
                const std::string& shown = shownLabels_[entry];
                reporter.log((shown.empty() ? labelOf(entry) : shown) +
                             ": no data, no file written");
            }
        }
        if (!stopLine.empty()) {
            reporter.log(stopLine);
        }
        result.filesWritten = outputs.created();
        result.cancelled = !stopLine.empty();
        result.keptAsPart = outputs.keptAsPart();
        for (int entry = 0; entry < kEntryCount; ++entry) {
            for (const std::string& name : outputs.finishedNames(entry)) {
                result.files[entry].push_back(outputs.pathOf(name));
            }
            result.pgsUnits[entry] = outputs.pgsUnits(entry);
        }
        result.delays = timing_.delays();
        for (int entry = 0; entry < kEntryCount; ++entry) {
            if (outputs.isTimed(entry) && outputs.isCreated(entry)) {
                result.timestampShiftMs = clock_.shift2() / (kDoubledTicksPerSecond / 1000);
            }
        }
        finishLog();
        if (!result.keptAsPart.empty()) {
            reporter.slog(result.keptAsPart.front() + " is kept as a .part file: its name exists",
                          StatusKind::Progress);
        }
        return result;
    }

    // After the pass over the first part: what it found names the files and labels the
    // entries; a pass that found the streams as it went reports them as a scan does.
    void firstPartDone(JobOutputs& outputs, DemuxResult& result)
    {
        const Catalogue& catalogue = state_.catalogue;
        outputs.learnCodecs(catalogue.Details);
        timing_.firstPartDone(catalogue, selection_.EVOname);
        part1_ = scanRecord(catalogue, evoPath_);
        result.nothingFound = std::none_of(part1_.entries.begin(), part1_.entries.end(),
                                           [](const EntryRecord::Entry& e) { return e.on; });
        if (!scanKnown_) {
            selection_.Scanned = part1_;
            applyLabels(context_.entries, selection_.Scanned, selection_.Listed);
            const auto label = [this](int entry) { return labelOf(entry); };
            reportDetails(catalogue, context_.entries, context_.reporter, label);
            reportScanTimes(catalogue, selection_, label, context_.reporter);
            for (const std::string& note : labelNotes(selection_)) {
                context_.reporter.log(note);
            }
        }
        if (result.nothingFound) {
            context_.reporter.log("No stream was found in " + selection_.EVOname + ".");
        }
        outputs.setDelays(timing_.delays());
        if (const std::optional<std::int64_t> reference = timing_.reference1()) {
            clock_.setVideoStart(*reference);
            if (const std::optional<std::int64_t> length = timing_.partOneLength()) {
                clock_.setVideoEnd(*reference + *length);
            }
        }
        // The PGS files are timed as the delays are measured: from the part's reference.
        if (const std::optional<std::int64_t> reference = timing_.reference1()) {
            outputs.setSubtitleTiming(FeaturePart::One,
                                      PgsPartTiming{static_cast<std::uint64_t>(*reference), 0});
        }
        outputs.setSubtitleFrameRate(pgsFrameRate(catalogue.Details[videoEntry(0)]));
    }

    // After the pass over the second part: its PGS units are shifted as its audio and video are,
    // which follow the first part's: they start where the first part's video ends.
    void secondPartDone(JobOutputs& outputs)
    {
        if (const std::optional<std::int64_t> reference = passReference(state_.catalogue)) {
            clock_.setVideoStart(*reference);
            outputs.setSubtitleTiming(FeaturePart::Two,
                                      PgsPartTiming{static_cast<std::uint64_t>(*reference),
                                                    timing_.partOneLength().value_or(0)});
        }
    }

    // Asked at the first scrambled packet of each file the job reads, unless the user said yes
    // to this file before.
    bool goOnScrambled()
    {
        const std::string path = state_.source.SrcStream->path();
        if (selection_.EncryptedAgreed == path) {
            return true;
        }
        if (context_.question.confirmEncrypted(encryptedQuestion(fileNamePart(path)))) {
            selection_.EncryptedAgreed = path;
            return true;
        }
        encryptionRefused_ = true;
        return false;
    }

    // The user (or the command line without --allow-encrypted) would not write scrambled data:
    // the job stops as Cancel does and keeps none of its files.
    DemuxResult refuseEncrypted(JobOutputs& outputs, DemuxResult result)
    {
        const std::string name = fileNamePart(state_.source.SrcStream->path());
        state_.source.SrcStream.reset();
        outputs.discardParts();
        context_.reporter.log("Stopped: " + name +
                              " is AACS-encrypted; the files of this job are deleted.");
        chapters_->notWritten(context_.reporter, "the job was stopped");
        result.cancelled = true;
        result.encrypted = true;
        finishLog();
        return result;
    }

    void noteSecondPartOnly(const PartStreams& first, const std::string& secondName,
                            const JobOutputs& outputs)
    {
        const Catalogue& catalogue = state_.catalogue;
        auto note = [&](int entry) {
            secondOnly_[entry] = true;
            if (outputs.isCreated(entry)) {
                context_.reporter.log(entryId(entry) + " appears only in " + secondName +
                                      "; written from its time there");
                return;
            }
            context_.reporter.log(entryId(entry) + " appears only in " + secondName +
                                  "; not written");
        };
        if (!first.video && catalogue.anyVideoFound()) {
            note(videoEntry(0));
        }
        for (int slot = 0; slot < kAudioSlots; ++slot) {
            if (first.audio[slot] < 0 && catalogue.AudioTypes[slot] >= 0) {
                note(audioEntry(slot));
            }
        }
        for (int number = 0; number < kSubEntries; ++number) {
            if (!first.subpictures[number] && catalogue.SubpictureFound[number]) {
                note(subEntry(number));
            }
        }
    }

    // The join of the two parts, for every audio file written; not after a stop, which may have
    // cut the second part short.
    // In a title's chain the lines say which join they are about: "Join 1/2 ..." (parts k and
    // k + 1), where an EVO and its _2 file keep "Seam ...".
    void logSeam(const JobOutputs& outputs, const std::string& secondName, std::size_t join)
    {
        if (state_.flags.CancelReq) {
            return;
        }
        const auto lines = timing_.seamLines(
            state_.catalogue, secondName,
            [&outputs](int entry) { return outputs.isCreated(entry); },
            [this](int entry) { return labelOf(entry); });
        const std::string seam = "Seam ";
        for (std::string line : lines) {
            if (selection_.TitleNumber >= 0 && line.rfind(seam, 0) == 0) {
                line.replace(0, seam.size(),
                             "Join " + std::to_string(join) + "/" + std::to_string(join + 1) + " ");
            }
            context_.reporter.log(line);
        }
    }

    void finishLog()
    {
        if (!closesJob_) {
            return;
        }
        finishJobLog(context_.reporter);
        context_.controls.setAvailable(Job::Demux, true);
    }

    JobContext& context_;
    SharedState& state_;
    Selection& selection_;
    const DemuxChoice& choice_;
    // False when the job goes on after the demux and ends the log itself.
    const bool closesJob_;
    OutputFolder* into_;
    std::string evoPath_;
    bool scanKnown_ = false;
    EntryRecord part1_;
    std::array<bool, kEntryCount> secondOnly_{};
    std::array<std::string, kEntryCount> shownLabels_;
    bool encryptionRefused_ = false;
    std::optional<JobChapters> chapters_;
    JobTiming timing_;
    AudioTiming audioTiming_ = AudioTiming::None;
    TitleClock clock_;
};

} // namespace

DemuxChoice checkedEntries(const StreamEntries& entries)
{
    DemuxChoice choice;
    for (int entry = 0; entry < kEntryCount; ++entry) {
        if (hasOutput(entry) && entries.checked(entry)) {
            choice.entries.push_back(entry);
        }
    }
    return choice;
}

DemuxResult runDemux(JobContext& context, const DemuxChoice& choice)
{
    DemuxResult result;
    runJob(context, [&] { result = DemuxRun(context, choice, true).run(); });
    return result;
}

DemuxResult demuxStep(JobContext& context, const DemuxChoice& choice, OutputFolder* into)
{
    return DemuxRun(context, choice, false, into).run();
}

void requestCancel(JobContext& context)
{
    JobFlags& flags = context.state.flags;
    if (flags.Demuxing) {
        if (context.question.askYesNo(kStopQuestion)) {
            flags.CancelReq = true;
        }
    } else {
        flags.CancelReq = true;
    }
}

} // namespace korvald
