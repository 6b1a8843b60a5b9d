#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/stream/host.h"
#include "jobs/selection.h"
#include "xpl/chapters.h"

namespace korvald {

class JobOutputs;
class TagLines;

// Keeps in state.Chapters the title that names state.EVObase, as the chapter files need it;
// empties it when no title does. `lines` are the flattened tag lines before they are trimmed to
// the title.
void keepChapterTitle(Selection& state, const TagLines& lines);

// The title kept for state.EVObase; none when Read XPL picked none for it.
std::optional<ChapterTitle> keptChapterTitle(const Selection& state);

// The chapter files of one Demux job: "<prefix>.chapters.txt" and/or "<prefix>.chapters.xml" as
// options.chapterFiles() asks, at options.chapterClock(), when a title was read for the EVO.
// Options are read once, here.
class JobChapters {
public:
    JobChapters(const Selection& state, const Options& options, std::string prefix);

    // Names the files with `outputs` (planFile), so that the overwrite rule covers them, when the
    // title gives the EVO any chapter. Nothing otherwise.
    void plan(JobOutputs& outputs) const;
    bool planned() const { return planned_; }

    // After the passes: logs what the chapters list notes and writes each planned file as .part
    // (renamed by JobOutputs::finish), logging chaptersWrittenLine. `secondBase` is the second
    // part's base name when the job continued onto it, else empty.
    void write(JobOutputs& outputs, Reporter& reporter, const std::string& secondBase) const;
    // The same after a chain: `following` are the base names of the parts after the first.
    void write(JobOutputs& outputs, Reporter& reporter,
               const std::vector<std::string>& following) const;

    // The job was stopped or failed: "Chapters not written: <why>", when files were planned.
    void notWritten(Reporter& reporter, const std::string& why) const;

private:
    std::optional<ChapterTitle> title_;
    std::string evoBase_;
    ChapterClock clock_;
    std::string prefix_;
    std::vector<ChapterFormat> formats_;
    bool planned_ = false;
};

} // namespace korvald
