// The Demux job writes the chapter files of the title Read XPL picked, next to the streams.
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/io/errors.h"
#include "jobs/input_selection.h"
#include "jobs/chapter_files.h"
#include "jobs/demux_job.h"
#include "jobs/mkv_job.h"
#include "jobs/job_outputs.h"
#include "jobs/read_xpl.h"
#include "tests/jobs/jobs_fixture.h"
#include "tests/support/byte_matchers.h"
#include "xpl/tag_lines.h"
#include "xpl/title_tree.h"

namespace korvald::test {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// The playlist of a two-part title, FEATURE_1 + FEATURE_2, and the chapter files it gives.
const std::string kData = KORVALD_XPL_TEST_DATA;

// Reads a reference file as raw bytes, so line ends and a byte order mark count in the comparison
// too.
Bytes golden(const std::string& name)
{
    return readFile(kData + "/" + name);
}

// Puts both parts and the job's output in one temporary folder. Call readXpl() after choose() and
// before demux(): it reads the playlist into the shared state, where the demux run finds the title
// and its chapters.
class ChapterFilesTest : public JobsTest {
protected:
    // The continuation option is left alone here, so a test that depends on one part or two sets
    // it itself or relies on it being on already.
    void SetUp() override
    {
        options.workdirText = dir.path().string();
        options.chapterFilesWritten = ChapterFiles::Both;
        dir.write("FEATURE_1.EVO", feature(8).file);
        dir.write("FEATURE_2.EVO", feature(8, false, 3).file);
        choose("FEATURE_1.EVO");
    }

    void readXpl(const std::string& playlist = kData + "/main_movie.xpl")
    {
        selectPlaylist(state.selection, playlist);
        JobContext job = context();
        XplJobContext xpl{job, tagLines, tree};
        readPlaylist(xpl);
        // Set after the playlist is read, so that exactly one video and one audio entry are
        // checked whatever the read did to the marks.
        for (int entry = 0; entry < kEntryCount; ++entry) {
            entries.setChecked(entry, entry == videoEntry(0) || entry == audioEntry(0));
        }
        // Drops the lines of the playlist read; what a test then finds in the log comes from the
        // demux run.
        reporter.lines.clear();
    }

    // Builds a fresh context for each run. A test that must cancel from inside the pass makes its
    // own, because requestCancel() needs the same one.
    DemuxResult demux()
    {
        JobContext job = context();
        return demuxSelected(job);
    }

    std::string out(const std::string& name) const { return dir.file(name); }

    // The chapter files in the folder, .part ones included.
    std::vector<std::string> chapterFiles() const
    {
        std::vector<std::string> names;
        for (const auto& file : fs::directory_iterator(dir.path())) {
            const std::string name = file.path().filename().string();
            if (name.find(".chapters.") != std::string::npos) {
                names.push_back(name);
            }
        }
        // A directory iterator gives names in no set order, so they are sorted to compare equal to
        // a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must stay above tagLines, which is constructed from it; members are initialised in the order
    // they are declared.
    MemoryTagLineView tagLineView;
    TagLines tagLines{tagLineView};
    TreeModel tree;
};

// One combination of chosen EVO, continuation and file choice, with the chapter files it must
// give.
struct SpanRow {
    const char* name;
    const char* evo;
    bool continueOn;
    ChapterFiles which;
    // Compared with the number in the log line, so it goes unread in a row without files.
    int count;                      // chapters in each file
    std::vector<std::string> files; // written, by golden name
};

// GoogleTest calls this to show a failing row by its name instead of dumping its bytes.
void PrintTo(const SpanRow& row, std::ostream* os)
{
    *os << row.name;
}

class ChapterSpans : public ChapterFilesTest, public testing::WithParamInterface<SpanRow> {};

// Checks the set of files first, then the bytes and the log line of each, so a surplus file fails
// as surely as a missing one.
TEST_P(ChapterSpans, FilesEqualTheGoldenOnesOfTheSpanWritten)
{
    const SpanRow& row = GetParam();
    choose(row.evo);
    options.continueOn = row.continueOn;
    options.chapterFilesWritten = row.which;
    readXpl();
    demux();
    // The first nine characters drop the extension: FEATURE_1.EVO gives FEATURE_1. A row with a
    // longer or shorter base name would break this.
    const std::string base = std::string(row.evo).substr(0, 9);
    std::vector<std::string> expected;
    for (const std::string& golden : row.files) {
        // Swaps the golden file's base for that of the EVO: feature_1_and_2.chapters.txt becomes
        // FEATURE_1.chapters.txt. The output is named after the first part even when it covers
        // both.
        expected.push_back(base + golden.substr(golden.find(".chapters.")));
    }
    std::sort(expected.begin(), expected.end());
    // Stops the test on a mismatch, since the loop below reads these files.
    ASSERT_EQ(chapterFiles(), expected);
    // The loop variable is not called golden as above, because it would hide the function golden()
    // used in the body.
    for (const std::string& name : row.files) {
        const std::string written = base + name.substr(name.find(".chapters."));
        EXPECT_THAT(readFile(out(written)), SameBytes(golden(name))) << written;
        EXPECT_THAT(reporter.lines, Contains("Chapters written: " + std::to_string(row.count) +
                                             " at the film clock (" + written + ")"));
    }
    EXPECT_EQ(reporter.lines.back(), "Done.");
}

// The title has ten chapters, five in each part. SecondPartAlone leaves the continuation on and
// still expects five, as nothing follows FEATURE_2.
INSTANTIATE_TEST_SUITE_P(
    Table, ChapterSpans,
    testing::Values(
        SpanRow{"BothParts",
                "FEATURE_1.EVO",
                true,
                ChapterFiles::Both,
                10,
                {"feature_1_and_2.chapters.txt", "feature_1_and_2.chapters.xml"}},
        SpanRow{"FirstPartAlone",
                "FEATURE_1.EVO",
                false,
                ChapterFiles::Both,
                5,
                {"feature_1.chapters.txt", "feature_1.chapters.xml"}},
        SpanRow{"SecondPartAlone",
                "FEATURE_2.EVO",
                true,
                ChapterFiles::Both,
                5,
                {"feature_2.chapters.txt", "feature_2.chapters.xml"}},
        SpanRow{"OgmOnly",
                "FEATURE_1.EVO",
                true,
                ChapterFiles::Ogm,
                10,
                {"feature_1_and_2.chapters.txt"}},
        SpanRow{
            "XmlOnly", "FEATURE_1.EVO", false, ChapterFiles::Xml, 5, {"feature_1.chapters.xml"}},
        SpanRow{"None", "FEATURE_1.EVO", true, ChapterFiles::None, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// With the continuation off only the five chapters of part 1 are written, and the log line names
// the clock in place of "film".
TEST_F(ChapterFilesTest, NominalClockIsSaidInTheLog)
{
    options.chapterClockUsed = ChapterClock::Nominal;
    options.continueOn = false;
    options.chapterFilesWritten = ChapterFiles::Ogm;
    readXpl();
    demux();
    EXPECT_THAT(reporter.lines,
                Contains("Chapters written: 5 at the nominal clock (FEATURE_1.chapters.txt)"));
    const Bytes txt = readFile(out("FEATURE_1.chapters.txt"));
    // One line is enough to tell the clock used; the trailing CR LF pins the line end as well.
    EXPECT_THAT(std::string(txt.begin(), txt.end()), HasSubstr("CHAPTER02=00:05:24.950\r\n"));
}

// A title counts only for the EVO it was read for: choosing another one afterwards must not carry
// its chapters over.
TEST_F(ChapterFilesTest, NoFileWithoutATitleReadForThisEvo)
{
    // Never read.
    demux();
    EXPECT_TRUE(chapterFiles().empty());

    // Read for FEATURE_1, then another EVO chosen.
    readXpl();
    // Changes the EVO without reading the playlist again, so the title in the state still belongs
    // to FEATURE_1.
    selectEvo(state.selection, dir.file("FEATURE_2.EVO"));
    demux();
    EXPECT_TRUE(chapterFiles().empty());
    // readXpl() cleared the log, so this covers the second run only.
    EXPECT_THAT(reporter.lines, Not(Contains(HasSubstr("Chapters"))));
}

// The clip's FEATURE_1.MAP matches the chosen EVO by base name, so the title is found; it just has
// no ChapterList.
TEST_F(ChapterFilesTest, ATitleWithoutChaptersWritesNoneAndSaysSo)
{
    dir.write("NOCHAP.XPL",
              std::string("<Playlist><TitleSet timeBase=\"60fps\"><Title titleNumber=\"1\">"
                          "<PrimaryAudioVideoClip titleTimeBegin=\"00:00:00:00\" "
                          "titleTimeEnd=\"00:10:00:00\" src=\"FEATURE_1.MAP\">"
                          "</PrimaryAudioVideoClip></Title></TitleSet></Playlist>"));
    readXpl(dir.file("NOCHAP.XPL"));
    demux();
    EXPECT_TRUE(chapterFiles().empty());
    EXPECT_THAT(reporter.lines, Contains("No chapters in the title, no chapter file written"));
}

// The chapter at 15 minutes lies in EXTRA, which runs from 10 to 20 minutes, so only the one at
// zero is left for FEATURE_1.
TEST_F(ChapterFilesTest, SpanWithoutTheSecondClipSaysWhy)
{
    // The title's next clip is not FEATURE_2: only part 1's chapters.
    dir.write("OTHER.XPL",
              std::string("<Playlist><TitleSet timeBase=\"60fps\"><Title titleNumber=\"1\">"
                          "<PrimaryAudioVideoClip titleTimeBegin=\"00:00:00:00\" "
                          "titleTimeEnd=\"00:10:00:00\" src=\"FEATURE_1.MAP\"/>"
                          "<PrimaryAudioVideoClip titleTimeBegin=\"00:10:00:00\" "
                          "titleTimeEnd=\"00:20:00:00\" src=\"EXTRA.MAP\"/>"
                          "<ChapterList><Chapter titleTimeBegin=\"00:00:00:00\"/>"
                          "<Chapter titleTimeBegin=\"00:15:00:00\"/></ChapterList>"
                          "</Title></TitleSet></Playlist>"));
    options.chapterFilesWritten = ChapterFiles::Ogm;
    readXpl(dir.file("OTHER.XPL"));
    demux();
    EXPECT_THAT(reporter.lines,
                Contains("Chapters for FEATURE_1 only: the title's next clip is EXTRA, not "
                         "FEATURE_2"));
    const Bytes txt = readFile(out("FEATURE_1.chapters.txt"));
    // The byte order mark is a literal of its own: a hex escape takes every hex digit that
    // follows, and the C of CHAPTER01 would become part of the last one.
    EXPECT_EQ(std::string(txt.begin(), txt.end()),
              "\xEF\xBB\xBF"
              "CHAPTER01=00:00:00.000\r\nCHAPTER01NAME=Chapter 01\r\n");
}

// The streams do not exist yet, so the question counts one file, the old XML. A refusal must leave
// it there and add no text file; a yes replaces it with the chapters of both parts.
TEST_F(ChapterFilesTest, AnExistingChapterFileIsAskedAboutWithTheStreams)
{
    readXpl();
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the job looks for it.
    std::ofstream(out("FEATURE_1.chapters.xml")) << "old";
    question.answers = {false};
    const DemuxResult refused = demux();
    EXPECT_TRUE(refused.refused);
    EXPECT_EQ(refused.refusal, out("FEATURE_1.chapters.xml") + " already exists");
    EXPECT_EQ(question.asked.back(), replaceQuestion(1, dir.path().string()));
    EXPECT_EQ(chapterFiles(), std::vector<std::string>{"FEATURE_1.chapters.xml"});

    question.answers = {true};
    demux();
    EXPECT_THAT(readFile(out("FEATURE_1.chapters.xml")),
                SameBytes(golden("feature_1_and_2.chapters.xml")));
}

// Here the entries come from the DemuxChoice and not from the check marks. The missing "Creating"
// line shows that the refusal came before any stream file was made.
TEST_F(ChapterFilesTest, OnePassAsksAboutAnExistingChapterFileBeforeReading)
{
    readXpl();
    std::ofstream(out("FEATURE_1.chapters.txt")) << "old";
    question.answers = {false};
    DemuxChoice choice;
    choice.entries = {videoEntry(0), audioEntry(0)};
    JobContext job = context();
    const DemuxResult refused = runDemux(job, choice);
    EXPECT_TRUE(refused.refused);
    EXPECT_EQ(refused.refusal, out("FEATURE_1.chapters.txt") + " already exists");
    EXPECT_EQ(chapterFiles(), std::vector<std::string>{"FEATURE_1.chapters.txt"});
    EXPECT_THAT(reporter.lines, Not(Contains(HasSubstr("Creating"))));

    question.answers = {true};
    runDemux(job, choice);
    EXPECT_THAT(readFile(out("FEATURE_1.chapters.txt")),
                SameBytes(golden("feature_1_and_2.chapters.txt")));
}

TEST_F(ChapterFilesTest, ACancelledJobWritesNoChapterFileAndSaysSo)
{
    // Over 4 MiB, so that the pass looks for events.
    dir.write("FEATURE_1.EVO", feature(5 * kPacksPerMiB).file);
    readXpl();
    JobContext job = context();
    question.answers = {true};
    // The hook runs inside the pass and cancels through the context the job is using, as a user's
    // click would; the answer above confirms it.
    reporter.onProcessMessages = [&](int) { requestCancel(job); };
    const DemuxResult result = demuxSelected(job);
    EXPECT_TRUE(result.cancelled);
    // A cancelled pass keeps the streams written so far under their final names, but gets no
    // chapter file.
    EXPECT_TRUE(chapterFiles().empty());
    EXPECT_THAT(reporter.lines, Contains("Chapters not written: the job was stopped"));
    // The playlist lists no audio stream: the stream keeps the label the scan gives it.
    EXPECT_TRUE(fs::exists(out("FEATURE_1.DD.stream.00.mpa")));
}

#ifndef _WIN32
TEST_F(ChapterFilesTest, AFailedJobWritesNoChapterFileAndSaysSo)
{
    readXpl();
    question.answers = {true};
    {
        // Lives only in this inner block, so the limit covers the demux run and not the checks
        // after it.
        FileSizeLimit limit(1000);
        EXPECT_THROW(demux(), Error);
    }
    EXPECT_TRUE(chapterFiles().empty());
    EXPECT_THAT(reporter.lines, Contains("Chapters not written: the job failed"));
}
#endif

// A folder in the way of a chapter file is found before anything is read, not at the end.
TEST_F(ChapterFilesTest, AChapterFileNameThatIsAFolderStopsTheJobBeforeWriting)
{
    readXpl();
    fs::create_directory(out("FEATURE_1.chapters.xml.part"));
    question.answers = {true};
    try {
        demux();
        // Records the failure without leaving the test, so the checks on the folder below still
        // run.
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot write file \"" +
                                                 out("FEATURE_1.chapters.xml.part") +
                                                 "\": a folder has that name");
    }
    // The list holds the blocking folder itself and nothing else, so no text chapter file was
    // started either.
    EXPECT_EQ(chapterFiles(), std::vector<std::string>{"FEATURE_1.chapters.xml.part"});
    EXPECT_THAT(reporter.lines, Not(Contains(HasSubstr("Opening file"))));
    EXPECT_FALSE(fs::exists(out("FEATURE_1.DD.stream.00.mpa.part")));
}

} // namespace
} // namespace korvald::test
