/*
 * Runs the demux job over small generated EVO files and compares the stream files, log lines,
 * questions and leftover state with what each case should give. Sources and outputs share one
 * temporary folder, so counts of its entries include the EVO files. A test chooses an EVO, may
 * scan it, sets check marks and labels, then runs the job; the expected bytes come from the
 * generated feature. The ten-megabyte fixture makes the pass long enough to process events, and a
 * hook there cancels, unchecks an entry or tries to start another job. The failure cases check the
 * message, the .part files and that the job no longer counts as running.
 */
#include <csignal>
#include <filesystem>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/io/errors.h"
#include "engine/io/paths.h"
#include "jobs/demux_job.h"
#include "jobs/mkv_job.h"
#include "jobs/read_evo.h"
#include "tests/jobs/jobs_fixture.h"
#include "tests/support/byte_matchers.h"

namespace korvald::test {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

class Demux : public JobsTest {
protected:
    void SetUp() override { options.workdirText = dir.path().string(); }

    // Makes a new context for each run. Tests that act on the job from inside the pass call
    // demuxSelected() with a context of their own.
    DemuxResult run()
    {
        JobContext job = context();
        return demuxSelected(job);
    }
    // Reads the EVO first, which gives the entries their streams and labels, so that the demux run
    // knows its file names before the pass.
    void scan()
    {
        JobContext job = context();
        readEvo(job);
    }
    // Follows the EVO chosen at the time of the call: label DD.stream.00 with FEATURE_1.EVO gives
    // FEATURE_1.DD.stream.00.mpa in the folder. Call it after choose().
    std::string out(const std::string& label, const char* ext = "mpa")
    {
        return dir.file(state.selection.EVObase + "." + label + "." + ext);
    }
};

// Only streams that occur in the EVO may lead to a file; the exact list of log lines rules out any
// further "Creating".
TEST_F(Demux, CheckedEntriesWithoutAStreamGetNoFile)
{
    const Feature f = feature(64);
    dir.write("FEATURE_1.EVO", f.file);
    choose("FEATURE_1.EVO");
    scan();
    reporter.lines.clear();
    run();

    const std::string prefix = dir.file("FEATURE_1.");
    // 64 packs of 2 KiB are 128 KiB, which the log rounds down to 0 Mbytes.
    EXPECT_THAT(reporter.lines, ElementsAre("Opening file FEATURE_1.EVO", "File size: 0 Mbytes.",
                                            "Creating " + prefix + "MPEG-2.stream.0.mpv",
                                            "Creating " + prefix + "DD.stream.00.mpa", "Done."));
    // Only the log lines were cleared above, so the first three texts are the scan's and the last
    // three the demux run's.
    EXPECT_THAT(reporter.slogs(0), ElementsAre("Opening", "Reading", "Ready", "Opening",
                                               "Writing stream(s)", "Ready"));

    EXPECT_THAT(readFile(out("MPEG-2.stream.0", "mpv")), SameBytes(f.video));
    EXPECT_THAT(readFile(out("DD.stream.00")), SameBytes(f.audio0));
    for (const auto& file : fs::directory_iterator(dir.path())) {
        // The loop meets the source EVO too, which passes both checks.
        EXPECT_NE(fs::file_size(file.path()), 0u) << "no empty junk file: " << file.path();
        EXPECT_NE(file.path().extension(), ".part") << file.path();
    }
    // The job's control is disabled at the start and enabled again at the end; a job that fails
    // leaves out the second step.
    EXPECT_THAT(controls.history(Job::Demux), ElementsAre(false, true));
    // This flag stays set after the job has ended, so it does not tell whether one is running;
    // JobRunning does.
    EXPECT_TRUE(state.flags.Demuxing);
    EXPECT_FALSE(state.source.SrcStream);
}

TEST_F(Demux, OutputFolderWithOrWithoutSeparatorGivesTheSameNames)
{
    dir.write("FEATURE_1.EVO", feature(4).file);
    choose("FEATURE_1.EVO");
    for (int entry = 0; entry < kEntryCount; ++entry) {
        entries.setChecked(entry, entry == audioEntry(0));
    }
    // The first round finds nothing to replace; the second meets the file of the first, and this
    // answer lets it go on.
    question.answers = {true};
    const std::string given = utf8FromPath(dir.path());
    for (const std::string& folder : {given, given + kPathSeparator}) {
        options.workdirText = folder;
        reporter.lines.clear();
        run();
        EXPECT_THAT(reporter.lines,
                    testing::Contains("Creating " + dir.file("FEATURE_1.DD.stream.00.mpa")));
    }
}

// Each separator and the colon become an underscore and a run of dots shrinks to one, so
// "0.../..\x:y" turns into "0._._x_y". No part of a label can then lead out of the output folder.
TEST_F(Demux, LabelSeparatorsNeverReachTheFileName)
{
    dir.write("FEATURE_1.EVO", feature(4).file);
    choose("FEATURE_1.EVO");
    for (int entry = 0; entry < kEntryCount; ++entry) {
        entries.setChecked(entry, entry == audioEntry(0));
    }
    listInPlaylist(audioEntry(0), "DD+.stream.0.../..\\x:y", "DD+");
    run();
    EXPECT_TRUE(fs::exists(dir.file("FEATURE_1.DD+.stream.0._._x_y.mpa")));
    // The cleaning applies to the file name alone; the label in the list stays as it was.
    EXPECT_EQ(entries.label(audioEntry(0)), "DD+.stream.0.../..\\x:y");
}

#ifdef _WIN32
// Expected result of the LowerCaseExtension row below, which depends on the platform.
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

// The last two fields differ in role: continueOn is the option given to the job, continues is
// whether the second part must be appended.
struct ContinueCase {
    const char* name;
    const char* first;
    const char* second; // written beside the first; nullptr: none
    bool continueOn;
    bool continues;
};

void PrintTo(const ContinueCase& c, std::ostream* os)
{
    *os << c.name;
}

class DemuxContinuation : public Demux, public testing::WithParamInterface<ContinueCase> {};

// Besides the joined bytes, this pins the result that later steps build on: file lists, delays and
// the name of the second part.
TEST_P(DemuxContinuation, SecondPartIsAppendedOnlyWhenEveryConditionHolds)
{
    const ContinueCase& c = GetParam();
    // The two parts differ in length and content, so a missing, doubled or swapped part shows in
    // the comparison.
    const Feature one = feature(32, false, 1);
    const Feature two = feature(48, false, 2);
    dir.write(c.first, one.file);
    if (c.second) {
        dir.write(c.second, two.file);
    }
    choose(c.first);
    options.continueOn = c.continueOn;
    for (int entry = 0; entry < kEntryCount; ++entry) {
        entries.setChecked(entry, entry == audioEntry(0) || entry == videoEntry(0));
    }
    // No scan runs here, so the labels are set by hand to fix the names that out() looks for.
    entries.setLabel(audioEntry(0), "DD.stream.00");
    entries.setLabel(videoEntry(0), "MPEG-2.stream.0");
    const std::string base = state.selection.EVObase;
    const DemuxResult result = run();

    const bool logged =
        std::find(reporter.lines.begin(), reporter.lines.end(),
                  std::string("Continue on ") + (c.second ? c.second : "")) != reporter.lines.end();
    EXPECT_EQ(logged, c.continues);
    EXPECT_THAT(readFile(out("DD.stream.00")),
                SameBytes(c.continues ? one.audio0 + two.audio0 : one.audio0));
    EXPECT_THAT(readFile(out("MPEG-2.stream.0", "mpv")),
                SameBytes(c.continues ? one.video + two.video : one.video));
    EXPECT_EQ(state.selection.EVObase, base) << "the job never changes EVObase";
    // What the MKV job takes from the Demux: the files, the first part's delays, the second part.
    EXPECT_EQ(result.continuedOnto, c.continues ? c.second : "");
    EXPECT_THAT(result.files[audioEntry(0)], ElementsAre(out("DD.stream.00")));
    EXPECT_THAT(result.files[videoEntry(0)], ElementsAre(out("MPEG-2.stream.0", "mpv")));
    EXPECT_THAT(result.files[audioEntry(1)], IsEmpty());
    // Zero is a known delay of a stream that was written; an entry without a stream has no value
    // at all.
    EXPECT_EQ(result.delays[audioEntry(0)], 0);
    EXPECT_EQ(result.delays[audioEntry(1)], std::nullopt);
    EXPECT_EQ(reporter.lines.back(), "Done.");
    // The size is logged for the first part only, so the line appears once with or without a
    // continuation.
    EXPECT_EQ(std::count(reporter.lines.begin(), reporter.lines.end(), "File size: 0 Mbytes."), 1);
}

// Each row after the first breaks one condition. ThirdPart shows that a lower-numbered part in the
// folder is not taken as the next one.
INSTANTIATE_TEST_SUITE_P(
    Cases, DemuxContinuation,
    testing::Values(
        ContinueCase{"FirstPartWithSecond", "FEATURE_1.EVO", "FEATURE_2.EVO", true, true},
        ContinueCase{"OptionOff", "FEATURE_1.EVO", "FEATURE_2.EVO", false, false},
        // Windows compares file names without case, Linux with it.
        ContinueCase{"LowerCaseExtension", "FEATURE_1.evo", "FEATURE_2.EVO", true,
                     kNamesIgnoreCase},
        ContinueCase{"ThirdPart", "FEATURE_3.EVO", "FEATURE_2.EVO", true, false},
        ContinueCase{"SecondMissing", "FEATURE_1.EVO", nullptr, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Ten MiB make the pass process events twice, at 4 and 8 MiB. The second part is too short to add
// a third time, so tests can count on two calls of the hook.
class DemuxTenMegabytes : public Demux {
protected:
    void SetUp() override
    {
        // The base sets the output folder; without this call the job would not write where the
        // tests look.
        Demux::SetUp();
        f = feature(10 * kPacksPerMiB);
        dir.write("FEATURE_1.EVO", f.file);
        dir.write("FEATURE_2.EVO", feature(8).file);
        choose("FEATURE_1.EVO");
        for (int entry = 0; entry < kEntryCount; ++entry) {
            entries.setChecked(entry, entry == audioEntry(0) || entry == videoEntry(0));
        }
        entries.setLabel(audioEntry(0), "DD.stream.00");
        entries.setLabel(videoEntry(0), "MPEG-2.stream.0");
    }

    // What an output holds when the pass stopped after the first 4 MiB (packs fill blocks
    // exactly, so the 64th block ends on a pack boundary): half the packs of 4 MiB are video.
    static Bytes firstFourMegabytes(const Bytes& all)
    {
        // Packs alternate between video and audio, so 10 MiB hold 5 MiB worth of packs of each.
        // Dividing by that count gives the payload bytes of one pack.
        const std::size_t perPack = all.size() / (5 * kPacksPerMiB);
        // 4 MiB are 2048 packs, 1024 of them of this stream, which is 2 * kPacksPerMiB.
        return Bytes(all.begin(), all.begin() + perPack * 2 * kPacksPerMiB);
    }

    Feature f;
};

// The block being read when the cancel comes is still written in full, which is why the outputs
// end at exactly 4 MiB of input. They lose their .part ending like those of a finished job.
TEST_F(DemuxTenMegabytes, CancelAnsweredYesStopsAfterTheBlockAndSkipsTheContinuation)
{
    JobContext job = context();
    question.answers = {true};
    reporter.onProcessMessages = [&](int) { requestCancel(job); };
    demuxSelected(job);

    EXPECT_THAT(question.asked, ElementsAre("Are you sure to stop demuxing?"));
    EXPECT_THAT(readFile(out("DD.stream.00")), SameBytes(firstFourMegabytes(f.audio0)));
    EXPECT_THAT(readFile(out("MPEG-2.stream.0", "mpv")), SameBytes(firstFourMegabytes(f.video)));
    EXPECT_THAT(reporter.lines, testing::Not(testing::Contains(HasSubstr("Continue on"))));
    EXPECT_EQ(reporter.lines.back(), "Done.");
    // Cancel is offered when the pass begins and withdrawn when it ends.
    EXPECT_THAT(controls.cancellableHistory(), ElementsAre(true, false));
}

// Two events in the pass mean two questions and so two answers. After both refusals the job must
// still reach the second part.
TEST_F(DemuxTenMegabytes, CancelAnsweredNoGoesOn)
{
    JobContext job = context();
    question.answers = {false, false};
    reporter.onProcessMessages = [&](int) { requestCancel(job); };
    options.fastCheckOn = true; // no effect on a write pass
    demuxSelected(job);
    EXPECT_EQ(question.asked.size(), 2u);
    EXPECT_EQ(readFile(out("DD.stream.00")).size(), f.audio0.size() + feature(8).audio0.size());
}

TEST_F(DemuxTenMegabytes, EntryUncheckedDuringThePassGetsNothingFromTheNextRunOn)
{
    JobContext job = context();
    // Unchecks on the first event only; the job has to notice the change in the middle of the
    // pass.
    reporter.onProcessMessages = [&](int call) {
        if (call == 1) {
            entries.setChecked(audioEntry(0), false);
        }
    };
    options.continueOn = false;
    demuxSelected(job);
    // The first progress report comes before the 64th block is parsed.
    const std::size_t perPack = f.audio0.size() / (5 * kPacksPerMiB);
    // At that report 63 blocks have been parsed, each with 32 packs, 16 of them audio: 63 * 16 =
    // 1008, which is 1024 - 16.
    const Bytes expected(f.audio0.begin(), f.audio0.begin() + perPack * (2 * kPacksPerMiB - 16));
    EXPECT_THAT(readFile(out("DD.stream.00")), SameBytes(expected));
    EXPECT_THAT(readFile(out("MPEG-2.stream.0", "mpv")), SameBytes(f.video));
}

// Events are handled while the job runs, so a click could start another one on the same state.
// Both calls must return without logging a line, and the outer job's output must stay whole.
TEST_F(DemuxTenMegabytes, NoSecondJobStartsFromAnEventDuringThePass)
{
    JobContext job = context();
    reporter.onProcessMessages = [&](int) {
        const std::size_t before = reporter.lines.size();
        demuxSelected(job);
        readEvo(job);
        EXPECT_EQ(reporter.lines.size(), before);
    };
    options.continueOn = false;
    demuxSelected(job);
    EXPECT_THAT(readFile(out("DD.stream.00")), SameBytes(f.audio0));
    EXPECT_TRUE(state.flags.Demuxing);
}

// A folder under a name the job must write can never be replaced: the job stops as the stream
// is met and leaves nothing behind.
TEST_F(Demux, OutputNameBlockedByAFolderStopsTheJobAndLeavesNothing)
{
    dir.write("FEATURE_1.EVO", feature(8).file);
    choose("FEATURE_1.EVO");
    // Blocks the temporary name and not the final one, since the job writes to the .part file
    // first.
    fs::create_directory(out("DD.stream.00") + ".part");
    question.answers = {true};
    try {
        run();
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot write file \"" + out("DD.stream.00") + ".part\": a folder has that name");
    }
    // The video pack comes before the audio pack that fails, so the video output must be gone as
    // well, under both of its names.
    EXPECT_FALSE(fs::exists(out("MPEG-2.stream.0", "mpv") + ".part"));
    EXPECT_FALSE(fs::exists(out("MPEG-2.stream.0", "mpv")));
    EXPECT_FALSE(state.source.SrcStream);
    EXPECT_THAT(controls.history(Job::Demux), ElementsAre(false));
    EXPECT_NE(reporter.lines.back(), "Done.");
    // If this stayed set after an error, the next job would be turned away.
    EXPECT_FALSE(state.flags.JobRunning);
}

// The window's fields reach the job as they are: an extension that is a path, or one that fits
// no file name, stops the job before the EVO is opened or any file is made.
TEST_F(Demux, ExtensionThatIsNoNameStopsTheJobBeforeAnythingIsOpened)
{
    dir.write("FEATURE_1.EVO", feature(8).file);
    choose("FEATURE_1.EVO");
    struct Row {
        std::string video;
        std::string audio;
        std::string message;
    };
    // Both kinds of slash are refused on every platform, and a length that no file name can hold
    // is refused with its own message.
    const Row rows[] = {
        {"x/victim", "mpa",
         "The video file extension \"x/victim\" is not a file extension: it holds '/'"},
        {"mpv", "..\\a",
         "The audio file extension \"..\\a\" is not a file extension: it holds '\\'"},
        {"mpv", std::string(300, 'a'),
         "The audio file extension \"" + std::string(300, 'a') +
             "\" is too long: the file names would be over 255 bytes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        options.videoExtText = row.video;
        options.audioExtText = row.audio;
        reporter.lines.clear();
        try {
            run();
            // Not FAIL(), which would leave the test and skip the remaining rows.
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), row.message);
        }
        EXPECT_THAT(reporter.lines, Not(Contains("Opening file FEATURE_1.EVO")));
        // The one entry is the EVO itself.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
        EXPECT_FALSE(state.flags.JobRunning);
    }
}

// After a Read EVO the names are known before the pass: one that can never be written under any
// extension the codec may give it (a FIFO, a folder) stops the job before the EVO is read.
#ifndef _WIN32
TEST_F(Demux, CodecNameThatIsAFifoOrAFolderIsFoundBeforeThePass)
{
    dir.write("FEATURE_1.EVO", feature(8).file);
    choose("FEATURE_1.EVO");
    scan();
    options.codecExtOn = true;
    // The extension is not settled before the pass, so each candidate counts: vc1 blocks the job
    // although the feature's video is MPEG-2.
    const std::string names[] = {out("DD.stream.00", "ac3"), out("MPEG-2.stream.0", "vc1")};
    // Opening a FIFO for writing waits until something reads from it, so the job has to notice it
    // without opening it.
    ASSERT_EQ(::mkfifo(names[0].c_str(), 0600), 0);
    const std::string messages[] = {
        "Cannot write file \"" + names[0] + "\": it is a device, a FIFO or a socket, not a file",
        "Cannot write file \"" + names[1] + "\": a folder has that name"};
    for (int round = 0; round < 2; ++round) {
        // Round 0 tests the FIFO; round 1 removes it first, so that the folder is the only
        // obstacle left.
        if (round == 1) {
            fs::remove(names[0]);
            fs::create_directory(names[1]);
        }
        reporter.lines.clear();
        question.answers = {true};
        try {
            run();
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), messages[round]);
        }
        EXPECT_THAT(reporter.lines, Not(Contains("Opening file FEATURE_1.EVO")));
        // Two entries: the EVO and the obstacle of this round.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    }
}
#endif

// The file is never written and no scan has run, so the error comes from opening the source; its
// log line is the last one.
TEST_F(Demux, MissingSourceEndsBeforeAnyOutput)
{
    choose("NOPE_1.EVO");
    EXPECT_THROW(run(), Error);
    EXPECT_EQ(reporter.lines.back(), "Opening file NOPE_1.EVO");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The labels from the scan are still there when the file is gone, so the job knows its output
// names and must still create none of them.
TEST_F(Demux, EvoThatVanishedAfterReadEvoFailsNamingItAndCreatesNothing)
{
    dir.write("FEATURE_1.EVO", feature(8).file);
    choose("FEATURE_1.EVO");
    scan();
    fs::remove(dir.file("FEATURE_1.EVO"));
    try {
        run();
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot open file \"" + dir.file("FEATURE_1.EVO") +
                                                 "\": No such file or directory");
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_FALSE(state.flags.JobRunning);
}

// A file-size limit stands in for a full disk: the write fails with EFBIG.
#ifndef _WIN32
TEST_F(DemuxTenMegabytes, FailingWriteIsReportedNamingTheFileAndEverythingIsClosed)
{
    constexpr rlim_t kLimit = 1024 * 1024;
    JobContext job = context();
    try {
        // Ends with the try block, also when the job throws, so later steps run without the limit.
        FileSizeLimit limit(kLimit);
        demuxSelected(job);
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_THAT(std::string(error.what()), HasSubstr("Cannot write file \""));
        EXPECT_THAT(std::string(error.what()),
                    HasSubstr("\": File too large; the files written so far are incomplete and "
                              "keep their .part ending"));
    }
    EXPECT_FALSE(state.source.SrcStream);
    // The disk kept everything it accepted, and what it kept is the stream's start, under a
    // name that says it is incomplete.
    EXPECT_FALSE(fs::exists(out("MPEG-2.stream.0", "mpv")));
    const Bytes video = readFile(out("MPEG-2.stream.0", "mpv") + ".part");
    // A write that crosses the limit is cut short at it, so the file ends at exactly 1 MiB and not
    // at the last whole block.
    EXPECT_EQ(video.size(), kLimit);
    EXPECT_TRUE(std::equal(video.begin(), video.end(), f.video.begin()));
    EXPECT_THAT(controls.cancellableHistory(), ElementsAre(true, false))
        << "Cancel must not stay enabled after a failed pass";
    EXPECT_NE(reporter.lines.back(), "Done.");
    // The first status field says that the job stopped and the second gives the reason.
    EXPECT_THAT(reporter.slogs(0).back(), "Stopped");
    EXPECT_THAT(reporter.slogs(1).back(), HasSubstr("File too large"));
}
#endif

} // namespace
} // namespace korvald::test
