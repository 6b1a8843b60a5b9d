#include "jobs/demux_job.h"

#include <algorithm>
#include <array>
#include <optional>

#include "engine/io/errors.h"
#include "engine/io/paths.h"
#include "engine/stream/encryption.h"
#include "engine/stream/source_scope.h"
#include "jobs/chapter_files.h"
#include "jobs/entries.h"
#include "jobs/job_outputs.h"
#include "jobs/read_evo.h"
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

// The label Read EVO would give `entry` from the catalogue of the last pass.
std::string scanLabel(const SharedState& state, int entry)
{
    EntryModel scanned;
    labelEntriesFromScan(state, scanned);
    return scanned.label(entry);
}

class DemuxRun {
public:
    DemuxRun(JobContext& context, const SinglePassChoice* single)
        : context_(context), state_(context.state), single_(single)
    {}

    DemuxResult run()
    {
        Reporter& reporter = context_.reporter;
        context_.controls.setButtonEnabled(JobButton::Demux, false);
        context_.controls.showPage(Page::Status);

        // Everything the job needs from the selection is fixed here, before any event can run.
        const std::string evoPath = state_.EVOfile;
        const std::string workdir = context_.options.workdir();
        const std::string prefix = outputPrefix(workdir, state_.EVObase);
        const bool firstPart = context_.options.continueOnSecond() && isFirstPart(state_.EVOname);
        const std::string secondPath = secondPartPath(evoPath);

        checkOutputFolder(workdir);
        const std::string folder = workdir.empty() ? workingFolder() : workdir;

        JobOutputs outputs(context_, prefix);
        const std::string videoExt = context_.options.videoExt();
        const std::string audioExt = context_.options.audioExt();
        auto wanted = [this](int entry) {
            if (single_ == nullptr) {
                return context_.entries.checked(entry);
            }
            return std::find(single_->entries.begin(), single_->entries.end(), entry) !=
                   single_->entries.end();
        };
        if (wanted(videoEntry(0))) {
            outputs.plan(videoEntry(0), videoExt);
        }
        for (int slot = 0; slot < kAudioOutputs; ++slot) {
            if (wanted(audioEntry(slot))) {
                outputs.plan(audioEntry(slot), audioExt);
            }
        }
        planSubpictures(outputs, wanted);
        // Read EVO of this EVO has shown the codecs: the names asked about are the final ones.
        if (state_.DetailsFile == evoPath) {
            outputs.learnCodecs(state_.Details);
        }
        chapters_.emplace(state_, context_.options, prefix);
        chapters_->plan(outputs);
        DemuxResult result;
        result.ran = true;
        if (single_ != nullptr) {
            outputs.nameAtCreation(
                [this](int entry) {
                    if (!context_.entries.enabled(entry)) {
                        context_.entries.setLabel(entry, scanLabel(state_, entry));
                    }
                },
                folder);
            try {
                outputs.confirmFiles();
                return write(outputs, result, evoPath, workdir, folder, firstPart, secondPath);
            } catch (const ReplaceRefused& refused) {
                outputs.discardParts();
                state_.SrcStream.reset();
                context_.reporter.log("Nothing written: the files that exist are kept.");
                result.refused = true;
                result.firstExisting = refused.name;
                finishLog();
                return result;
            }
        }
        outputs.nameAll();

        const std::vector<std::string> existing = outputs.existingFiles();
        if (!existing.empty()) {
            if (!context_.question.confirmReplace(replaceQuestion(existing.size(), folder))) {
                reporter.log("Nothing written: the files that exist are kept.");
                result.refused = true;
                result.firstExisting = existing.front();
                finishLog();
                return result;
            }
            outputs.agreeToReplace();
        }
        return write(outputs, result, evoPath, workdir, folder, firstPart, secondPath);
    }

private:
    DemuxResult write(JobOutputs& outputs, DemuxResult result, const std::string& evoPath,
                      const std::string& workdir, const std::string& folder, bool firstPart,
                      const std::string& secondPath)
    {
        Reporter& reporter = context_.reporter;
        reporter.log("Opening file " + state_.EVOname);
        reporter.slog("Opening", StatusPanel::State);
        std::string stopLine;
        {
            SourceScope source(state_);
            try {
                source.open(evoPath);
                reporter.log(fileSizeLine(state_.SrcStream->size()));
                if (workdir.empty()) {
                    reporter.log("Output folder: " + folder);
                }

                reporter.slog("Writing stream(s)", StatusPanel::State);
                PassContext pass = context_.pass();
                pass.outputs = &outputs;
                pass.goOnScrambled = [this] { return goOnScrambled(); };
                demux(single_ != nullptr ? PassMode::Single : PassMode::Write, pass);
                outputs.learnCodecs(state_.Details);
                timing_.firstPartDone(state_, state_.EVOname);
                if (single_ != nullptr) {
                    rememberFirstPart(result);
                    reportDetails(state_, context_.entries, reporter,
                                  [&](int entry) { return singlePassLabel(result, entry); });
                    reportScanTimes(
                        state_,
                        [this, &result](int entry) { return singlePassLabel(result, entry); },
                        reporter);
                }
                if (encryptionRefused_) {
                    return refuseEncrypted(outputs, result);
                }
                outputs.setDelays(timing_.delays());
                std::string secondBase;
                if (state_.CancelReq) {
                    stopLine = stoppedByUserLine(*state_.SrcStream);
                } else if (context_.options.continueOnSecond() && firstPart &&
                           fileExists(secondPath)) {
                    const PartStreams first = partStreams(state_);
                    state_.SrcStream.reset();
                    source.open(secondPath);
                    reporter.log("Continue on " + fileNamePart(secondPath));
                    outputs.stopCreating();
                    demux(PassMode::Write, pass);
                    if (encryptionRefused_) {
                        return refuseEncrypted(outputs, result);
                    }
                    if (state_.CancelReq) {
                        stopLine = stoppedByUserLine(*state_.SrcStream);
                    }
                    noteSecondPartOnly(first, fileNamePart(secondPath));
                    std::array<bool, kEntryCount> written{};
                    for (int entry = 0; entry < kEntryCount; ++entry) {
                        written[entry] = outputs.isCreated(entry);
                    }
                    reportPartsDiffer(first, partStreams(state_), written, fileNamePart(evoPath),
                                      fileNamePart(secondPath), reporter,
                                      [this](int entry) { return context_.entries.label(entry); });
                    secondBase = evoBaseName(fileNamePart(secondPath));
                    logSeam(outputs, fileNamePart(secondPath));
                }
                state_.SrcStream.reset();
                if (stopLine.empty()) {
                    chapters_->write(outputs, reporter, secondBase);
                } else {
                    chapters_->notWritten(reporter, "the job was stopped");
                }
                outputs.finish();
            } catch (const ReplaceRefused&) {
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
            const bool chosen = single_ == nullptr || single_->byName;
            if (chosen && outputs.isPlanned(entry) && !outputs.isCreated(entry) &&
                !secondOnly_[entry]) {
                if (single_ != nullptr && !context_.entries.enabled(entry)) {
                    context_.entries.setLabel(entry, result.scanLabels[entry]);
                }
                reporter.log(context_.entries.label(entry) + ": no data, no file written");
            }
        }
        if (!stopLine.empty()) {
            reporter.log(stopLine);
        }
        result.filesWritten = outputs.created();
        result.cancelled = !stopLine.empty();
        finishLog();
        return result;
    }

    // Asked at the first scrambled packet of each file the job reads, unless the user said yes
    // to this file before.
    bool goOnScrambled()
    {
        const std::string path = state_.SrcStream->path();
        if (state_.EncryptedAgreed == path) {
            return true;
        }
        if (context_.question.confirmEncrypted(encryptedQuestion(fileNamePart(path)))) {
            state_.EncryptedAgreed = path;
            return true;
        }
        encryptionRefused_ = true;
        return false;
    }

    // The user (or the command line without --allow-encrypted) would not write scrambled data:
    // the job stops as Cancel does and keeps none of its files.
    DemuxResult refuseEncrypted(JobOutputs& outputs, DemuxResult result)
    {
        const std::string name = fileNamePart(state_.SrcStream->path());
        state_.SrcStream.reset();
        outputs.discardParts();
        context_.reporter.log("Stopped: " + name +
                              " is AACS-encrypted; the files of this job are deleted.");
        chapters_->notWritten(context_.reporter, "the job was stopped");
        result.cancelled = true;
        result.encrypted = true;
        finishLog();
        return result;
    }

    // How the single pass names an entry in the log: as the playlist did when it enabled it,
    // else as the scan would.
    std::string singlePassLabel(const DemuxResult& result, int entry) const
    {
        return context_.entries.enabled(entry) ? context_.entries.label(entry)
                                               : result.scanLabels[entry];
    }

    void rememberFirstPart(DemuxResult& result) const
    {
        EntryModel scanned;
        labelEntriesFromScan(state_, scanned);
        for (int entry = 0; entry < kEntryCount; ++entry) {
            result.found[entry] = scanned.enabled(entry);
            result.scanLabels[entry] = scanned.label(entry);
        }
    }

    void noteSecondPartOnly(const PartStreams& first, const std::string& secondName)
    {
        auto note = [&](int entry) {
            secondOnly_[entry] = true;
            context_.reporter.log(entryId(entry) + " appears only in " + secondName +
                                  "; not written");
        };
        if (!first.video && state_.anyVideoFound()) {
            note(videoEntry(0));
        }
        for (int slot = 0; slot < kAudioOutputs; ++slot) {
            if (first.audio[slot] < 0 && state_.AudioTypes[slot] >= 0) {
                note(audioEntry(slot));
            }
        }
        for (int number = 0; number < kSubEntries; ++number) {
            if (!first.subpictures[number] && state_.SubpictureFound[number]) {
                note(subEntry(number));
            }
        }
    }

    // Subpicture entries are written as SUP files. In the window only those a scan or the
    // playlist enabled: the others, checked from the start, stand for no stream anybody saw.
    template <typename Wanted>
    void planSubpictures(JobOutputs& outputs, const Wanted& wanted)
    {
        for (int number = 0; number < kSubEntries; ++number) {
            const int entry = subEntry(number);
            if (wanted(entry) && (single_ != nullptr || context_.entries.enabled(entry))) {
                outputs.plan(entry, kSupExtension);
            }
        }
    }

    // The join of the two parts, for every audio file written; not after a stop, which may have
    // cut the second part short.
    void logSeam(const JobOutputs& outputs, const std::string& secondName)
    {
        if (state_.CancelReq) {
            return;
        }
        const auto lines = timing_.seamLines(
            state_, secondName, [&outputs](int entry) { return outputs.isCreated(entry); },
            [this](int entry) { return context_.entries.label(entry); });
        for (const std::string& line : lines) {
            context_.reporter.log(line);
        }
    }

    void finishLog()
    {
        context_.reporter.log("Done.");
        context_.reporter.slog("Ready", StatusPanel::State);
        context_.reporter.slog("", StatusPanel::Progress);
        context_.controls.setButtonEnabled(JobButton::Demux, true);
    }

    JobContext& context_;
    SharedState& state_;
    const SinglePassChoice* single_;
    std::array<bool, kEntryCount> secondOnly_{};
    bool encryptionRefused_ = false;
    std::optional<JobChapters> chapters_;
    JobTiming timing_;
};

} // namespace

DemuxResult demuxSelected(JobContext& context)
{
    if (context.state.JobRunning) {
        return {};
    }
    RunningJob running(context);
    try {
        return DemuxRun(context, nullptr).run();
    } catch (const std::exception& error) {
        showStopped(context.reporter, error);
        throw;
    }
}

DemuxResult demuxInOnePass(JobContext& context, const SinglePassChoice& choice)
{
    if (context.state.JobRunning) {
        return {};
    }
    RunningJob running(context);
    try {
        return DemuxRun(context, &choice).run();
    } catch (const std::exception& error) {
        showStopped(context.reporter, error);
        throw;
    }
}

void requestCancel(JobContext& context)
{
    SharedState& state = context.state;
    if (state.Demuxing) {
        if (context.question.askYesNo(kStopQuestion)) {
            state.CancelReq = true;
        }
    } else {
        state.CancelReq = true;
    }
}

} // namespace korvald
