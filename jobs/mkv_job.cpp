#include "jobs/mkv_job.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

#include "engine/io/errors.h"
#include "engine/io/file_system.h"
#include "engine/io/files.h"
#include "engine/io/output_folder.h"
#include "engine/io/paths.h"
#include "engine/io/utf16.h"
#include "engine/io/work_folder.h"
#include "jobs/chapter_files.h"
#include "jobs/entries.h"
#include "jobs/job_outputs.h"
#include "jobs/stream_plan.h"
#include "xpl/languages.h"

namespace korvald {

namespace {

// What the mux writes into the work folder besides the streams; none of these can be the name
// of a stream, which all begin with the EVO's base name and a dot.
constexpr const char* kOptionsFileName = "mkvmerge-options.json";
constexpr const char* kChaptersFileName = "chapters.xml";
constexpr const char* kTitleFileName = "title.mkv"; // as runMkvmerge names it
constexpr const char* kMuxFileName = "mux.mkv";

// The folder of `path` as the user would name it: without the separator at its end, unless it
// is the root; empty for a name alone (the working folder).
std::string folderOf(const std::string& path)
{
    std::string folder = folderPart(path);
    if (folder.size() > 1 && folder.back() == kPathSeparator) {
        folder.pop_back();
    }
    return folder;
}

bool titleLists(const Selection& selection, int entry)
{
    const EntryRecord& listed = selection.Listed;
    return listed.valid && listed.titleFound && listed.entries[entry].on;
}

bool isPgsFile(const std::string& file)
{
    const std::string ending = std::string(".") + kPgsExtension;
    return file.size() >= ending.size() &&
           file.compare(file.size() - ending.size(), ending.size(), ending) == 0;
}

// The PGS file among a subtitle entry's files.
std::optional<std::string> pgsFileOf(const std::vector<std::string>& files)
{
    for (const std::string& file : files) {
        if (isPgsFile(file)) {
            return file;
        }
    }
    return std::nullopt;
}

// "eng, default, forced": the language, then each flag the track carries.
std::string trackFacts(const MuxTrack& track)
{
    std::string facts = track.language;
    for (const auto& [set, name] :
         {std::pair{track.isDefault.value_or(false), "default"}, std::pair{track.forced, "forced"},
          std::pair{track.commentary, "commentary"},
          std::pair{track.visualImpaired, "visually impaired"},
          std::pair{track.hearingImpaired, "hearing impaired"}}) {
        if (set) {
            facts += std::string(", ") + name;
        }
    }
    return facts;
}

void shiftChapters(ChapterList& list, std::int64_t ms)
{
    constexpr std::int64_t kNsPerMs = 1000000;
    for (Chapter& chapter : list.chapters) {
        chapter.ms += ms;
        chapter.ns += ms * kNsPerMs;
    }
}

// Every entry in the order its track takes in an MKV: the video, then the audio and then the
// subtitle streams by the title's track number, as a player lists them; streams the title does
// not list follow in entry order.
std::vector<int> mkvTrackOrder(const Selection& selection)
{
    std::vector<int> order(kEntryCount);
    for (int entry = 0; entry < kEntryCount; ++entry) {
        order[static_cast<std::size_t>(entry)] = entry;
    }
    const auto key = [&](int entry) {
        const int kind = entry < kFirstAudioEntry ? 0 : entry < kFirstSubEntry ? 1 : 2;
        const int track = selection.Listed.entries[entry].track;
        const bool numbered = titleLists(selection, entry) && track > 0 && kind > 0;
        return std::tuple{kind, numbered ? 0 : 1, numbered ? track : 0, entry};
    };
    std::sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
    return order;
}

std::string counted(std::size_t count, const std::string& one, const std::string& many)
{
    return count == 0 ? "no " + many : count == 1 ? "1 " + one : std::to_string(count) + " " + many;
}

// "out/film.mkv (5 tracks, 4 chapters, 1234567 bytes)".
std::string writtenSummary(const std::string& path, std::size_t tracks, std::size_t chapters)
{
    std::string summary = path + " (" + counted(tracks, "track", "tracks") + ", " +
                          counted(chapters, "chapter", "chapters");
    // Written a moment ago: a size that cannot be read now is left out.
    if (const std::optional<std::int64_t> size = fileSize(path)) {
        summary += ", " + std::to_string(*size) + " bytes";
    }
    return summary + ")";
}

std::string clockName(ChapterClock clock)
{
    return clock == ChapterClock::Film ? "film" : "nominal";
}

// The options the Demux step of an MKV job reads: the user's, except that LPCM is always written
// as WAV (mkvmerge reads no raw LPCM), and with a work folder the streams go there, named by
// codec, with the chapter XML file beside them, no delay in their names and subtitles in both
// forms.
class MkvDemuxOptions : public Options {
public:
    MkvDemuxOptions(const Options& user, std::optional<std::string> workFolder)
        : user_(user), workFolder_(std::move(workFolder))
    {}

    bool fastCheck() const override { return user_.fastCheck(); }
    bool continueOnSecond() const override { return user_.continueOnSecond(); }
    std::string workdir() const override { return workFolder_ ? *workFolder_ : user_.workdir(); }
    std::string videoExt() const override { return user_.videoExt(); }
    std::string audioExt() const override { return user_.audioExt(); }
    bool delayNames() const override { return !workFolder_ && user_.delayNames(); }
    ChapterFiles chapterFiles() const override
    {
        return workFolder_ ? ChapterFiles::Xml : user_.chapterFiles();
    }
    ChapterClock chapterClock() const override { return user_.chapterClock(); }
    bool codecExt() const override { return workFolder_ || user_.codecExt(); }
    bool lpcmWav() const override { return true; }
    // The Demux step is a step of this job, not another MKV job.
    bool makeMkv() const override { return false; }
    // mkvmerge gets every audio frame's time and drops nothing itself.
    AudioTiming audioTiming() const override { return AudioTiming::JoinRule; }
    // The work folder's subtitles exist for the MKV, which takes their PGS file; the HD-DVD
    // SUP beside it holds the units the PGS leaves out (2-bit, encrypted, ...), kept when there
    // are any.
    SubtitleForms subtitleForms() const override
    {
        return workFolder_ ? SubtitleForms::Both : user_.subtitleForms();
    }

private:
    const Options& user_;
    std::optional<std::string> workFolder_;
};

class MkvRun {
public:
    MkvRun(JobContext& context, const DemuxChoice& choice, const MkvRequest& request)
        : context_(context), selection_(context.state.selection), choice_(choice),
          request_(request), name_(fileNamePart(request.output)), part_(name_ + kPartSuffix)
    {}

    MkvResult run()
    {
        Reporter& reporter = context_.reporter;
        context_.controls.setAvailable(Job::Demux, false);
        // Before anything is read: a wrong folder, or an MKV that is not to be replaced, stops
        // the job with nothing written.
        OutputFolder folder(folderOf(request_.output));
        if (!checkOutput(folder)) {
            reporter.log("Nothing written: the files that exist are kept.");
            return finish();
        }
        const MkvmergeLocation mkvmerge = findMkvmerge(request_.mkvmerge);
        if (mkvmerge.program.empty()) {
            throw Error(std::string(kMkvmergeNeeded) + " (" + mkvmerge.lookedFor + ")");
        }
        program_ = mkvmerge.program;
        takeNamesAsMkvmergeReadsThem();

        // mkvmerge writes into this folder alone; with a work folder the streams go there too.
        WorkFolder work(folder, name_ + kWorkFolderSuffix);
        if (work.replacedEarlierOne()) {
            reporter.log("The work folder " + work.path() +
                         " that an earlier run left is replaced");
        }
        std::optional<std::string> workFolder;
        if (request_.workFolder) {
            workFolder = work.path();
        }
        MkvDemuxOptions options(context_.options, workFolder);
        JobContext demuxContext{context_.state,    context_.reporter, context_.entries, options,
                                context_.controls, context_.clock,    context_.question};
        try {
            result_.demux = demuxStep(demuxContext, choice_, workFolder ? &work.folder() : nullptr);
            if (!demuxGood()) {
                leaveWorkFolder(work);
                return finish();
            }
            mux(folder, work, options.chapterClock());
            if (result_.made) {
                noteSubtitlesLeftOut();
                cleanWorkFolder(work);
            } else {
                leaveWorkFolder(work);
            }
        } catch (const Error& error) {
            removeScratch(work);
            // A work folder without a stream in it (an EVO that could not be read) says nothing.
            if (!workFolder || work.empty()) {
                (void)work.remove();
                throw;
            }
            throw Error(std::string(error.what()) + "; the streams are in " + *workFolder);
        }
        return finish();
    }

private:
    // Whether the MKV may be written: false when it (or its .part) exists and the user did not
    // agree to replace it. Throws when it can never be written.
    bool checkOutput(OutputFolder& folder)
    {
        for (const std::string& name : {name_, part_}) {
            refuseUnreplaceable(folder, name);
        }
        if (folder.lockedByAnother(part_)) {
            throw Error("Cannot create file \"" + folder.pathOf(part_) +
                        "\": another run of Korvald is writing it");
        }
        if (const std::optional<FileIdentity> identity = folder.identity(name_)) {
            for (const std::string& input : inputs()) {
                if (fileIdentity(input) == identity) {
                    throw NameBlocked("Cannot write file \"" + folder.pathOf(name_) +
                                      "\": it is a file this job reads");
                }
            }
        }
        std::vector<std::string> existing;
        if (folder.exists(name_)) {
            existing.push_back(folder.pathOf(name_) + " already exists");
        }
        if (folder.exists(part_)) {
            existing.push_back(folder.pathOf(part_) + " already exists, left from an earlier run");
        }
        if (existing.empty()) {
            return true;
        }
        if (!context_.question.confirmReplace(replaceQuestion(existing.size(), folder.display()))) {
            result_.refused = true;
            result_.refusal = existing.front();
            return false;
        }
        replaceAgreed_ = true;
        return true;
    }

    std::vector<std::string> inputs() const
    {
        std::vector<std::string> files{selection_.EVOfile, selection_.Listed.source};
        for (const std::string& part :
             continuationsOf(selection_, context_.options.continueOnSecond())) {
            files.push_back(part);
        }
        return files;
    }

    // Every name that reaches mkvmerge must be UTF-8: the playlist's title and descriptions get
    // U+FFFD for what is not (as `info --json` shows them) before the Demux, which names files
    // after them; a file name that is not UTF-8 stops the job before anything is written.
    void takeNamesAsMkvmergeReadsThem()
    {
        EntryRecord& listed = context_.state.selection.Listed;
        listed.titleName = validUtf8(listed.titleName);
        for (EntryRecord::Entry& entry : listed.entries) {
            entry.label = validUtf8(entry.label);
            entry.description = validUtf8(entry.description);
        }
        std::vector<std::string> names{outputBase(selection_)};
        if (!request_.workFolder) {
            names.push_back(context_.options.workdir());
        }
        for (const std::string& name : names) {
            if (validUtf8(name) != name) {
                throw Error("Cannot pass \"" + name + "\" to mkvmerge: it is not UTF-8 text");
            }
        }
    }

    // A stream file as mkvmerge, running in the work folder, finds it.
    std::string mkvmergePath(const std::string& file) const
    {
        if (request_.workFolder) {
            return fileNamePart(file);
        }
        return absolutePath(file);
    }

    // What the mux wrote into the work folder for mkvmerge, and a cut-off MKV.
    void removeScratch(WorkFolder& work) noexcept
    {
        for (const char* name : {kOptionsFileName, kChaptersFileName, kTitleFileName}) {
            work.folder().removeQuietly(name);
        }
        if (result_.keptAsPart.empty()) {
            work.folder().removeQuietly(kMuxFileName);
        }
    }

    // After a stop or a failure: the streams stay in the work folder, which is Korvald's still
    // (the next run replaces it); a folder without a stream in it goes.
    void leaveWorkFolder(WorkFolder& work)
    {
        removeScratch(work);
        if (!result_.keptAsPart.empty()) {
            // The MKV is in it: it is the user's now.
            work.handOver();
            result_.workFolder = work.path();
            return;
        }
        if (!request_.workFolder || work.empty()) {
            (void)work.remove();
            return;
        }
        result_.workFolder = work.path();
        context_.reporter.log("The streams are in " + work.path());
    }

    // After the Demux step: whether it wrote what an MKV is made of. Logs why not.
    bool demuxGood()
    {
        const DemuxResult& demux = result_.demux;
        if (demux.refused || demux.encrypted) {
            result_.refused = demux.refused;
            result_.refusal = demux.refusal;
            result_.cancelled = demux.cancelled;
            return false;
        }
        if (demux.cancelled) {
            result_.cancelled = true;
            notWritten("the job was stopped");
            return false;
        }
        if (!demux.keptAsPart.empty()) {
            notWritten("a stream stayed in its .part file");
            return false;
        }
        return true;
    }

    void notWritten(const std::string& why) { context_.reporter.log("MKV not written: " + why); }

    void mux(OutputFolder& folder, WorkFolder& work, ChapterClock clock)
    {
        Reporter& reporter = context_.reporter;
        OutputFolder& into = work.folder();
        // mkvmerge runs in the work folder and finds these there by name.
        std::string chaptersFile;
        ChapterList chapters = mkvChapters(selection_, result_.demux, clock);
        if (!chapters.chapters.empty()) {
            chaptersFile = kChaptersFileName;
        }
        MuxPlan plan = mkvPlan(result_.demux, selection_, chaptersFile, kMuxFileName);
        if (!chaptersFile.empty()) {
            // The chapters are on the video's clock, which the common shift moves.
            shiftChapters(chapters, commonShiftMs(plan));
            writeWholeFile(&into, chaptersFile, renderMatroskaXml(chapters));
        }
        for (int entry = kFirstSubEntry; entry < kEntryCount; ++entry) {
            const std::optional<PgsUnitCounts>& units = result_.demux.pgsUnits[entry];
            if (units && units->converted == 0 && pgsFileOf(result_.demux.files[entry])) {
                reporter.log(entryLabel(entry, selection_.Scanned, selection_.Listed) +
                             ": no unit could be converted to PGS; no subtitle track");
            }
        }
        if (plan.tracks.empty()) {
            notWritten("no video or audio stream was written");
            return;
        }

        reporter.slog("Writing MKV", StatusKind::Phase);
        reporter.log("Making " + folder.pathOf(name_) + " with mkvmerge");
        for (std::size_t i = 0; i < plan.tracks.size(); ++i) {
            const MuxTrack& track = plan.tracks[i];
            std::string line = "MKV track " + std::to_string(i + 1) + ": " +
                               (track.name.empty() ? "unnamed" : track.name) + " (" +
                               trackFacts(track) + ") from " + fileNamePart(track.file);
            if (track.kind == MuxKind::Audio) {
                line += track.delayMs ? ", delay " + std::to_string(*track.delayMs) + " ms"
                                      : ", delay unknown";
            }
            reporter.log(line);
        }
        if (!chaptersFile.empty()) {
            reporter.log("MKV chapters: " + std::to_string(chapters.chapters.size()) + " at the " +
                         clockName(clock) + " clock");
        }

        for (MuxTrack& track : plan.tracks) {
            track.file = mkvmergePath(track.file);
            if (!track.timestamps.empty()) {
                track.timestamps = mkvmergePath(track.timestamps);
            }
        }
        if (replaceAgreed_ && folder.exists(part_)) {
            // A .part left by an earlier version of Korvald: removed, never opened.
            folder.remove(part_);
        }
        MkvmergeHooks hooks;
        hooks.progress = [&](int percent) {
            reporter.slog("Muxing " + name_ + " " + std::to_string(percent) + "%",
                          StatusKind::Progress);
        };
        hooks.warning = [&](const std::string& text) { reporter.log("mkvmerge: " + text); };
        JobFlags& flags = context_.state.flags;
        // Still the Demux job: a Cancel asks before it stops, as while the streams are written.
        flags.Demuxing = true;
        hooks.keepGoing = [&] {
            reporter.ProcessMessages();
            return !flags.CancelReq;
        };
        MuxOutcome outcome = MuxOutcome::Done;
        {
            CancellableScope cancellable(context_.controls);
            // mkvmerge creates the MKV itself in the work folder, which nobody else may enter;
            // Korvald holds no handle on it (on Windows mkvmerge shares it for reading alone).
            outcome = runMkvmerge(plan, kOptionsFileName, hooks, program_, &into);
        }
        if (outcome == MuxOutcome::Stopped) {
            result_.cancelled = true;
            reporter.log("Stopped by the user while mkvmerge wrote " + folder.pathOf(name_) +
                         "; no MKV is kept.");
            return;
        }
        // From the open work folder into the open output folder: no name on the way is looked
        // up again.
        if (!into.moveTo(kMuxFileName, folder, name_, replaceAgreed_)) {
            result_.keptAsPart = into.pathOf(kMuxFileName);
            reporter.log(name_ + " appeared during the job and is kept; the MKV stays in " +
                         result_.keptAsPart);
            return;
        }
        result_.made = true;
        result_.written =
            writtenSummary(folder.pathOf(name_), plan.tracks.size(), chapters.chapters.size());
        reporter.log("MKV written: " + result_.written);
    }

    // mkvmerge cannot read an HD-DVD SUP: a subtitle stream written without its PGS file (the
    // window's Demux with "Subtitles as PGS" unchecked) stays beside the MKV, and the log says so.
    void noteSubtitlesLeftOut()
    {
        for (int entry = kFirstSubEntry; entry < kEntryCount; ++entry) {
            const std::vector<std::string>& files = result_.demux.files[entry];
            if (files.empty() || pgsFileOf(files)) {
                continue;
            }
            result_.subtitles.push_back(files.front());
            context_.reporter.log(entryLabel(entry, selection_.Scanned, selection_.Listed) +
                                  ": mkvmerge cannot read HD-DVD subtitles; they stay in " +
                                  files.front());
        }
    }

    // After a good MKV: the work folder goes, unless the user keeps the streams or something
    // had to stay in it; then it is the user's.
    void cleanWorkFolder(WorkFolder& work)
    {
        removeScratch(work);
        if (!request_.workFolder) {
            if (const std::optional<std::string> why = work.remove()) {
                context_.reporter.log("The work folder " + work.path() + " is kept: " + *why);
                result_.workFolder = work.path();
            }
            return;
        }
        if (request_.keepStreams) {
            work.handOver();
            result_.workFolder = work.path();
            context_.reporter.log("The streams are in " + work.path());
            return;
        }
        OutputFolder& files = work.folder();
        for (int entry = 0; entry < kEntryCount; ++entry) {
            for (const std::string& file : result_.demux.files[entry]) {
                if (keepsUnitsTheMkvLacks(entry, file)) {
                    result_.subtitles.push_back(file);
                    context_.reporter.log(
                        entryLabel(entry, selection_.Scanned, selection_.Listed) + ": " +
                        std::to_string(result_.demux.pgsUnits[entry]->leftOut) +
                        " units are not in the MKV; the HD-DVD SUP with every unit is kept: " +
                        file);
                    continue;
                }
                files.remove(fileNamePart(file));
            }
        }
        for (const ChapterFormat format : {ChapterFormat::Ogm, ChapterFormat::Xml}) {
            files.remove(chapterFileName(outputBase(selection_), format));
        }
        if (!result_.subtitles.empty()) {
            work.handOver();
            result_.workFolder = work.path();
        } else if (const std::optional<std::string> why = work.remove()) {
            context_.reporter.log("The work folder " + work.path() + " is kept: " + *why);
            result_.workFolder = work.path();
        }
    }

    // A subtitle entry's HD-DVD SUP file whose stream has units its PGS file left out.
    bool keepsUnitsTheMkvLacks(int entry, const std::string& file) const
    {
        const std::optional<PgsUnitCounts>& units = result_.demux.pgsUnits[entry];
        return entry >= kFirstSubEntry && units && units->leftOut > 0 && !isPgsFile(file);
    }

    MkvResult finish()
    {
        finishJobLog(context_.reporter);
        context_.controls.setAvailable(Job::Demux, true);
        return std::move(result_);
    }

    JobContext& context_;
    const Selection& selection_;
    const DemuxChoice& choice_;
    const MkvRequest& request_;
    const std::string name_;
    const std::string part_;
    bool replaceAgreed_ = false;
    std::string program_; // the mkvmerge that runs
    MkvResult result_;
};

} // namespace

MkvTrackLabel mkvTrackLabel(int entry, const Selection& selection)
{
    MkvTrackLabel label;
    label.language = kUndeterminedLanguage;
    const EntryRecord::Entry& listed = selection.Listed.entries[entry];
    const bool lists = titleLists(selection, entry);
    if (entry < kFirstAudioEntry) {
        // Unnamed: a player shows the codec and size, and the title's name is the segment's.
    } else if (lists && !listed.description.empty()) {
        label.name = listed.description;
    } else if (entry < kFirstSubEntry) {
        label.name = entryLabel(entry, selection.Scanned, selection.Listed);
    } else if (selection.Scanned.valid && selection.Scanned.entries[entry].on) {
        // Not the playlist's "Stream 0: .8bitRLC", which is no name.
        label.name = selection.Scanned.entries[entry].label;
    }
    if (!lists || entry < kFirstAudioEntry) {
        return label;
    }
    const PlaylistLanguage language = playlistLanguage(listed.language);
    label.language = language.language;
    const int extension = language.extension.value_or(0);
    if (entry < kFirstSubEntry) {
        label.commentary = extension == 0x03 || extension == 0x04;
        label.visualImpaired = extension == 0x02;
    } else {
        label.forced = listed.forced || extension == 0x09;
        label.commentary = extension >= 0x0D && extension <= 0x0F;
        label.hearingImpaired = extension >= 0x05 && extension <= 0x07;
    }
    return label;
}

std::array<bool, kEntryCount> mkvDefaultTracks(const Selection& selection,
                                               const std::vector<int>& entries)
{
    std::array<bool, kEntryCount> defaults{};
    const EntryRecord& listed = selection.Listed;
    std::optional<int> video;
    std::optional<int> audio;
    // The lowest track number, the first clip's before the others'; unlisted streams last.
    const auto rank = [&](int entry) {
        if (!titleLists(selection, entry) || listed.entries[entry].track <= 0) {
            return std::pair{2, entry};
        }
        return std::pair{listed.entries[entry].firstClip ? 0 : 1, listed.entries[entry].track};
    };
    for (const int entry : entries) {
        if (entry < kFirstAudioEntry) {
            if (!video) {
                video = entry;
            }
        } else if (entry < kFirstSubEntry && (!audio || rank(entry) < rank(*audio))) {
            audio = entry;
        }
    }
    if (video) {
        defaults[*video] = true;
    }
    if (!audio) {
        return defaults;
    }
    defaults[*audio] = true;
    const std::string audioLanguage = mkvTrackLabel(*audio, selection).language;
    for (const int entry : entries) {
        if (entry < kFirstSubEntry) {
            continue;
        }
        const MkvTrackLabel subtitle = mkvTrackLabel(entry, selection);
        // "und" is no language to match, even when both tracks have it.
        defaults[entry] = subtitle.forced && audioLanguage != kUndeterminedLanguage &&
                          subtitle.language == audioLanguage;
    }
    return defaults;
}

MuxPlan mkvPlan(const DemuxResult& demux, const Selection& selection, const std::string& chapters,
                const std::string& output)
{
    MuxPlan plan;
    plan.output = output;
    plan.shiftMs = demux.timestampShiftMs;
    plan.chapters = chapters;
    const EntryRecord& listed = selection.Listed;
    if (listed.valid && listed.titleFound) {
        plan.title = listed.titleName;
    }
    std::vector<int> entries;
    for (const int entry : mkvTrackOrder(selection)) {
        const std::vector<std::string>& files = demux.files[entry];
        if (files.empty()) {
            continue;
        }
        const MkvTrackLabel label = mkvTrackLabel(entry, selection);
        MuxTrack track;
        track.kind = MuxKind::Video;
        track.file = files.front();
        track.name = label.name;
        track.language = label.language;
        if (entry < kFirstAudioEntry) {
            // As it is.
        } else if (entry < kFirstSubEntry) {
            track.kind = MuxKind::Audio;
            track.delayMs = demux.delays[entry];
            for (const std::string& file : files) {
                if (file.ends_with(kTimestampsEnding)) {
                    track.timestamps = file;
                }
            }
        } else if (const std::optional<std::string> pgs = pgsFileOf(files);
                   pgs && (!demux.pgsUnits[entry] || demux.pgsUnits[entry]->converted > 0)) {
            // Its times are on the video's reference already: no delay of its own.
            track.kind = MuxKind::Subtitle;
            track.file = *pgs;
            track.delayMs = 0;
        } else {
            continue;
        }
        track.forced = label.forced;
        track.commentary = label.commentary;
        track.visualImpaired = label.visualImpaired;
        track.hearingImpaired = label.hearingImpaired;
        plan.tracks.push_back(std::move(track));
        entries.push_back(entry);
    }
    const std::array<bool, kEntryCount> defaults = mkvDefaultTracks(selection, entries);
    for (std::size_t i = 0; i < plan.tracks.size(); ++i) {
        plan.tracks[i].isDefault = defaults[entries[i]];
    }
    return plan;
}

ChapterList mkvChapters(const Selection& selection, const DemuxResult& demux, ChapterClock clock)
{
    const std::optional<ChapterTitle> title = keptChapterTitle(selection);
    if (!title) {
        return {};
    }
    std::vector<std::string> following;
    for (const std::string& part : demux.continuedOntoAll) {
        following.push_back(evoBaseName(part));
    }
    return chapterList(*title, selection.EVObase, following, clock);
}

MkvResult runMkvJob(JobContext& context, const DemuxChoice& choice, const MkvRequest& request)
{
    MkvResult result;
    result.ran = runJob(context, [&] { result = MkvRun(context, choice, request).run(); });
    return result;
}

std::string defaultMkvPath(const std::string& folder, const std::string& evoBase)
{
    return outputPrefix(folder, evoBase) + "." + kMkvExtension;
}

DemuxResult demuxSelected(JobContext& context)
{
    if (context.options.makeMkv()) {
        return demuxToMkv(context).demux;
    }
    return runDemux(context, checkedEntries(context.entries));
}

MkvResult demuxToMkv(JobContext& context)
{
    MkvRequest request;
    request.output = defaultMkvPath(context.options.workdir(), outputBase(context.state.selection));
    return runMkvJob(context, checkedEntries(context.entries), request);
}

} // namespace korvald
