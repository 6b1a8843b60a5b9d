#include "jobs/mkv_job.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <utility>

#include "engine/io/errors.h"
#include "engine/io/files.h"
#include "engine/io/output_folder.h"
#include "engine/io/paths.h"
#include "jobs/chapter_files.h"
#include "jobs/entries.h"
#include "jobs/job_outputs.h"
#include "jobs/stream_plan.h"
#include "xpl/languages.h"

namespace korvald {

namespace {

constexpr const char* kOptionsFileName = "mkvmerge-options.json";
constexpr const char* kChaptersFileName = "chapters.xml";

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

std::string clockName(ChapterClock clock)
{
    return clock == ChapterClock::Film ? "film" : "nominal";
}

// The options the Demux step of an MKV job reads: the user's, except that LPCM is always written
// as WAV (mkvmerge reads no raw LPCM), and with a work folder the streams go there, named by
// codec, with the chapter XML file beside them and no delay in their names.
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
    SubtitleForms subtitleForms() const override { return user_.subtitleForms(); }

private:
    const Options& user_;
    std::optional<std::string> workFolder_;
};

// A folder of this job's own under the system's temporary folder for mkvmerge's options file and
// the chapter file; removed with everything in it when the job ends.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error) {
            base = "/tmp";
        }
        std::string pattern = (base / "korvald-mkv.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw Error("Cannot create folder \"" + pattern + "\": " + std::strerror(errno));
        }
        path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Makes `path` a folder unless it is one: the work folder of an earlier run is used again.
void makeWorkFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0777) == 0) {
        return;
    }
    const int err = errno;
    struct stat info {};
    if (err == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return;
    }
    throw Error("Cannot create folder \"" + path + "\": " +
                (err == EEXIST ? std::string("a file has that name") : std::strerror(err)));
}

void writeWholeFile(const std::string& path, const std::string& text)
{
    OutputFile file(path);
    file.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    file.close();
}

// Enables Cancel while mkvmerge runs, and disables it on every way out.
class CancelEnabled {
public:
    explicit CancelEnabled(JobControls& controls) : controls_(controls)
    {
        controls_.setButtonEnabled(JobButton::Cancel, true);
    }
    ~CancelEnabled() { controls_.setButtonEnabled(JobButton::Cancel, false); }
    CancelEnabled(const CancelEnabled&) = delete;
    CancelEnabled& operator=(const CancelEnabled&) = delete;

private:
    JobControls& controls_;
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
        context_.controls.setButtonEnabled(JobButton::Demux, false);
        // Before anything is read: a wrong folder, or an MKV that is not to be replaced, stops
        // the job with nothing written.
        OutputFolder folder(folderOf(request_.output));
        if (!checkOutput(folder)) {
            reporter.log("Nothing written: the files that exist are kept.");
            return finish();
        }

        std::optional<std::string> workFolder;
        if (request_.workFolder) {
            workFolder = request_.output + kWorkFolderSuffix;
            makeWorkFolder(*workFolder);
        }
        MkvDemuxOptions options(context_.options, workFolder);
        JobContext demuxContext{context_.state,    context_.reporter, context_.entries, options,
                                context_.controls, context_.clock,    context_.question};
        try {
            result_.demux = demuxStep(demuxContext, choice_);
            if (!demuxGood()) {
                keepWorkFolder(workFolder);
                return finish();
            }
            mux(folder, options.chapterClock());
            if (result_.made) {
                placeSubtitles(folder, workFolder);
                cleanWorkFolder(workFolder);
            } else {
                keepWorkFolder(workFolder);
            }
        } catch (const Error& error) {
            if (!workFolder) {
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
            if (folder.kindOf(name) == OutputFolder::Kind::Folder) {
                throw NameBlocked("Cannot write file \"" + folder.pathOf(name) +
                                  "\": a folder has that name");
            }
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
        if (const auto second = continuationOf(selection_, context_.options.continueOnSecond())) {
            files.push_back(*second);
        }
        return files;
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

    void mux(OutputFolder& folder, ChapterClock clock)
    {
        Reporter& reporter = context_.reporter;
        ScratchFolder scratch;
        std::string chaptersFile;
        const ChapterList chapters = mkvChapters(selection_, result_.demux, clock);
        if (!chapters.chapters.empty()) {
            chaptersFile = scratch.file(kChaptersFileName);
            writeWholeFile(chaptersFile, renderMatroskaXml(chapters));
        }
        const MuxPlan plan = mkvPlan(result_.demux, selection_, chaptersFile, folder.pathOf(part_));
        if (plan.tracks.empty()) {
            notWritten("no video or audio stream was written");
            return;
        }

        reporter.slog("Writing MKV", StatusPanel::State);
        reporter.log("Making " + folder.pathOf(name_) + " with mkvmerge");
        for (std::size_t i = 0; i < plan.tracks.size(); ++i) {
            const MuxTrack& track = plan.tracks[i];
            std::string line = "MKV track " + std::to_string(i + 1) + ": " + track.name + " (" +
                               track.language + ") from " + fileNamePart(track.file);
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

        if (replaceAgreed_ && folder.exists(part_)) {
            // A .part left by an earlier run: removed, never opened.
            folder.remove(part_);
        }
        // Created new and locked as every output is; mkvmerge writes into this very file, so
        // the lock holds for as long as it writes.
        OutputFile held = folder.create(part_);
        MkvmergeHooks hooks;
        hooks.progress = [&](int percent) {
            reporter.slog("Muxing " + name_ + " " + std::to_string(percent) + "%",
                          StatusPanel::Progress);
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
        try {
            CancelEnabled cancel(context_.controls);
            outcome = runMkvmerge(plan, scratch.file(kOptionsFileName), hooks, request_.mkvmerge);
        } catch (const Error&) {
            // A Matroska file cut off anywhere is of no use, and mkvmerge starts afresh anyway.
            held.closeQuietly();
            folder.removeQuietly(part_);
            throw;
        }
        held.closeQuietly();
        if (outcome == MuxOutcome::Stopped) {
            result_.cancelled = true;
            reporter.log("Stopped by the user while mkvmerge wrote " + folder.pathOf(name_) +
                         "; no MKV is kept.");
            return;
        }
        bool renamed = true;
        if (replaceAgreed_) {
            folder.renameReplacing(part_, name_);
        } else {
            renamed = folder.renameWithoutReplacing(part_, name_);
        }
        if (!renamed) {
            result_.keptAsPart = folder.pathOf(part_);
            reporter.log(name_ + " appeared during the job and is kept; the MKV stays in " + part_);
            return;
        }
        result_.made = true;
        reporter.log("MKV written: " + folder.pathOf(name_));
    }

    // mkvmerge cannot read an HD-DVD SUP: each subtitle file goes beside the MKV (out of the work
    // folder when there is one), and the log says so.
    void placeSubtitles(OutputFolder& folder, const std::optional<std::string>& workFolder)
    {
        std::vector<int> subtitles;
        for (int entry = kFirstSubEntry; entry < kEntryCount; ++entry) {
            if (!result_.demux.files[entry].empty()) {
                subtitles.push_back(entry);
            }
        }
        if (subtitles.empty()) {
            return;
        }
        std::optional<OutputFolder> work;
        bool replace = false;
        if (workFolder) {
            work.emplace(*workFolder);
            std::size_t existing = 0;
            for (const int entry : subtitles) {
                existing += folder.exists(fileNamePart(result_.demux.files[entry])) ? 1 : 0;
            }
            replace = existing > 0 &&
                      context_.question.confirmReplace(replaceQuestion(existing, folder.display()));
        }
        for (const int entry : subtitles) {
            const std::string name = fileNamePart(result_.demux.files[entry]);
            const std::string label = entryLabel(entry, selection_.Scanned, selection_.Listed);
            if (work && !work->moveTo(name, folder, name, replace)) {
                result_.leftInWorkFolder.push_back(result_.demux.files[entry]);
                context_.reporter.log(label + ": " + folder.pathOf(name) +
                                      " exists and is kept; the subtitles stay in " +
                                      result_.demux.files[entry]);
                continue;
            }
            result_.subtitles.push_back(folder.pathOf(name));
            context_.reporter.log(label + ": mkvmerge cannot read HD-DVD subtitles; they are in " +
                                  folder.pathOf(name) + " beside the MKV");
        }
    }

    // After a good MKV: the work folder goes, unless the user keeps the streams or something
    // had to stay in it.
    void cleanWorkFolder(const std::optional<std::string>& workFolder)
    {
        if (!workFolder) {
            return;
        }
        if (request_.keepStreams || !result_.leftInWorkFolder.empty()) {
            keepWorkFolder(workFolder);
            return;
        }
        OutputFolder work(*workFolder);
        for (int entry = 0; entry < kEntryCount; ++entry) {
            if (!result_.demux.files[entry].empty() && entry < kFirstSubEntry) {
                work.remove(fileNamePart(result_.demux.files[entry]));
            }
        }
        for (const ChapterFormat format : {ChapterFormat::Ogm, ChapterFormat::Xml}) {
            work.remove(chapterFileName(selection_.EVObase, format));
        }
        std::error_code error;
        std::filesystem::remove(*workFolder, error);
        if (error) {
            context_.reporter.log("The work folder " + *workFolder + " is kept: " +
                                  (error == std::errc::directory_not_empty
                                       ? std::string("it holds other files")
                                       : error.message()));
            result_.workFolder = *workFolder;
        }
    }

    void keepWorkFolder(const std::optional<std::string>& workFolder)
    {
        if (workFolder) {
            result_.workFolder = *workFolder;
            context_.reporter.log("The streams are in " + *workFolder);
        }
    }

    MkvResult finish()
    {
        finishJobLog(context_.reporter);
        context_.controls.setButtonEnabled(JobButton::Demux, true);
        return std::move(result_);
    }

    JobContext& context_;
    const Selection& selection_;
    const DemuxChoice& choice_;
    const MkvRequest& request_;
    const std::string name_;
    const std::string part_;
    bool replaceAgreed_ = false;
    MkvResult result_;
};

} // namespace

MkvTrackLabel mkvTrackLabel(int entry, const Selection& selection)
{
    MkvTrackLabel label;
    const EntryRecord::Entry& listed = selection.Listed.entries[entry];
    const bool lists = titleLists(selection, entry);
    if (lists && entry >= kFirstAudioEntry && !listed.description.empty()) {
        label.name = listed.description;
    } else {
        label.name = entryLabel(entry, selection.Scanned, selection.Listed);
    }
    label.language = matroskaLanguage(lists ? listed.language : std::string());
    return label;
}

MuxPlan mkvPlan(const DemuxResult& demux, const Selection& selection, const std::string& chapters,
                const std::string& output)
{
    MuxPlan plan;
    plan.output = output;
    plan.chapters = chapters;
    const EntryRecord& listed = selection.Listed;
    if (listed.valid && listed.titleFound) {
        plan.defaultLanguage = listed.defaultLanguage;
        plan.title = listed.titleName;
    }
    for (int entry = 0; entry < kFirstSubEntry; ++entry) {
        if (demux.files[entry].empty()) {
            continue;
        }
        const bool audio = entry >= kFirstAudioEntry;
        const MkvTrackLabel label = mkvTrackLabel(entry, selection);
        plan.tracks.push_back(MuxTrack{audio ? MuxKind::Audio : MuxKind::Video, demux.files[entry],
                                       label.name, label.language,
                                       audio ? demux.delays[entry] : std::nullopt});
    }
    return plan;
}

ChapterList mkvChapters(const Selection& selection, const DemuxResult& demux, ChapterClock clock)
{
    const std::optional<ChapterTitle> title = keptChapterTitle(selection);
    if (!title) {
        return {};
    }
    const std::string secondBase =
        demux.continuedOnto.empty() ? std::string() : evoBaseName(demux.continuedOnto);
    return chapterList(*title, selection.EVObase, secondBase, clock);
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

MkvResult demuxToMkv(JobContext& context)
{
    MkvRequest request;
    request.output = defaultMkvPath(context.options.workdir(), context.state.selection.EVObase);
    return runMkvJob(context, checkedEntries(context.entries), request);
}

} // namespace korvald
