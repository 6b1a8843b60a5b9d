/*
 * Carries a playlist's chapter title from the selection into a job's chapter files.
 * keepChapterTitle() stores the title with the base name it was picked for, and a JobChapters
 * copies it on construction, so later changes to the selection do not reach a running job. plan()
 * names the files before write() fills them, and both follow the decision made in the constructor.
 */
#include "jobs/chapter_files.h"

#include <utility>

#include "engine/io/paths.h"
#include "jobs/job_outputs.h"
#include "xpl/tag_lines.h"

namespace korvald {

void keepChapterTitle(Selection& state, const TagLines& lines)
{
    // Cleared first, so a title from an earlier read does not survive when no title matches now.
    state.Chapters = ChapterSource();
    if (auto title = pickChapterTitle(lines, state.EVObase)) {
        state.Chapters.evoBase = state.EVObase;
        state.Chapters.titleSet = std::move(title->titleSet);
        state.Chapters.lines = std::move(title->lines);
    }
}

std::optional<ChapterTitle> keptChapterTitle(const Selection& state)
{
    // The stored base name ties the title to its EVO: once the selection names another one, the
    // kept title no longer counts.
    if (state.Chapters.evoBase.empty() || state.Chapters.evoBase != state.EVObase) {
        return std::nullopt;
    }
    return ChapterTitle{state.Chapters.titleSet, state.Chapters.lines};
}

JobChapters::JobChapters(const Selection& state, const Options& options, std::string prefix)
    : evoBase_(state.EVObase), clock_(options.chapterClock()), prefix_(std::move(prefix))
{
    switch (options.chapterFiles()) {
    // Returning here leaves the title and formats empty and planned_ false, so the other methods
    // do nothing.
    case ChapterFiles::None: return;
    case ChapterFiles::Ogm: formats_ = {ChapterFormat::Ogm}; break;
    case ChapterFiles::Xml: formats_ = {ChapterFormat::Xml}; break;
    case ChapterFiles::Both: formats_ = {ChapterFormat::Ogm, ChapterFormat::Xml}; break;
    }
    title_ = keptChapterTitle(state);
    // The second part can only add chapters to a list the first part already gives.
    planned_ = title_ && !chapterList(*title_, evoBase_, "", clock_).chapters.empty();
}

void JobChapters::plan(JobOutputs& outputs) const
{
    if (!planned_) {
        return;
    }
    for (const ChapterFormat format : formats_) {
        outputs.planFile(chapterFileName(prefix_, format));
    }
}

void JobChapters::write(JobOutputs& outputs, Reporter& reporter,
                        const std::string& secondBase) const
{
    // An empty name becomes an empty list, not a list holding one empty name.
    write(outputs, reporter,
          secondBase.empty() ? std::vector<std::string>{} : std::vector<std::string>{secondBase});
}

void JobChapters::write(JobOutputs& outputs, Reporter& reporter,
                        const std::vector<std::string>& following) const
{
    if (!title_ || formats_.empty()) {
        return;
    }
    // Built again because the following parts, unknown to the constructor, can add chapters.
    const ChapterList list = chapterList(*title_, evoBase_, following, clock_);
    // Notes are logged even when no file was planned, so this comes before the planned_ check.
    for (const std::string& note : list.notes) {
        reporter.log(note);
    }
    if (!planned_ || list.chapters.empty()) {
        return;
    }
    for (const ChapterFormat format : formats_) {
        const std::string name = chapterFileName(prefix_, format);
        outputs.writeFile(name,
                          format == ChapterFormat::Ogm ? renderOgm(list) : renderMatroskaXml(list));
        reporter.log(chaptersWrittenLine(list.chapters.size(), clock_, fileNamePart(name)));
    }
}

void JobChapters::notWritten(Reporter& reporter, const std::string& why) const
{
    if (planned_) {
        reporter.log("Chapters not written: " + why);
    }
}

} // namespace korvald
