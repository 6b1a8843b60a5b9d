/*
 * Runs the Read EVO job on small files built in a test folder and checks what it leaves behind:
 * log lines, status bar texts, entry labels and states, and calls on the window's controls. A test
 * chooses a file name and calls readEvo with a context, and the scan then fills the shared entries
 * and state. The host objects record calls in order, so many checks compare whole sequences and an
 * extra or repeated line fails them. Hooks that act during the scan have to be set before readEvo
 * is called.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/io/errors.h"
#include "jobs/demux_job.h"
#include "jobs/mkv_job.h"
#include "jobs/read_evo.h"
#include "tests/jobs/jobs_fixture.h"

namespace korvald::test {
namespace {

using testing::ElementsAre;

using ReadEvo = JobsTest;

TEST_F(ReadEvo, LabelsTheEntriesFromTheScanAndLogsEachFindingOnce)
{
    dir.write("FEATURE_1.EVO", feature(64, /*ddPlus12=*/true).file);
    choose("FEATURE_1.EVO");
    JobContext job = context();
    readEvo(job);

    // 0x00015F90 is 90000 ticks, one second of the 90 kHz PTS clock. Audio and video start at the
    // same PTS, hence the delay of 0 ms. The DD+ stream logged as number 4 sits in slot 12, so the
    // number in a "found" line is not always the slot used in the label.
    EXPECT_THAT(
        reporter.lines,
        ElementsAre("Opening file FEATURE_1.EVO", "File size: 0 Mbytes.",
                    "MPEG-2 Video Stream found!", "Dolby Digital Audio Stream number 0 found!",
                    "DDplus Audio Stream number 4 found!",
                    "MPEG-2.stream.0: no sequence header found in the first 64 KiB",
                    "DD.stream.00: no sync frame found in the first 64 KiB",
                    "DD+.stream.12: no sync frame found in the first 64 KiB",
                    "MPEG-2.stream.0: first PTS 0x00015F90 (00:00:01.000)",
                    "DD.stream.00: first PTS 0x00015F90 (00:00:01.000), delay 0 ms",
                    "DD+.stream.12: first PTS 0x00015F90 (00:00:01.000), delay 0 ms", "Done."));
    EXPECT_THAT(reporter.slogs(0), ElementsAre("Opening", "Reading", "Ready"));
    EXPECT_THAT(reporter.slogs(1), ElementsAre(""));

    EXPECT_TRUE(entries.enabled(videoEntry(0)));
    EXPECT_EQ(entries.label(videoEntry(0)), "MPEG-2.stream.0");
    EXPECT_TRUE(entries.enabled(audioEntry(0)));
    EXPECT_EQ(entries.label(audioEntry(0)), "DD.stream.00");
    EXPECT_TRUE(entries.enabled(audioEntry(12)));
    EXPECT_EQ(entries.label(audioEntry(12)), "DD+.stream.12");
    // After a scan an audio slot without a stream gets a numbered "No audio stream" label, while
    // an unused subpicture entry keeps its plain default.
    EXPECT_FALSE(entries.enabled(audioEntry(5)));
    EXPECT_EQ(entries.label(audioEntry(5)), "No audio stream.05");
    EXPECT_FALSE(entries.enabled(videoEntry(1)));
    EXPECT_EQ(entries.label(subEntry(0)), "Subpicture");

    // The button goes off and on again within the span in which the job counts as running, so the
    // two running calls must come first and last.
    EXPECT_THAT(controls.history(Job::ReadEvo), ElementsAre(false, true));
    EXPECT_EQ(controls.calls.front(), jobRunningCall(true));
    EXPECT_EQ(controls.calls.back(), jobRunningCall(false));
    EXPECT_FALSE(state.flags.JobRunning);
    EXPECT_FALSE(state.source.SrcStream);
    EXPECT_FALSE(state.flags.Demuxing);
}

struct VideoCase {
    const char* name;
    std::vector<std::uint8_t> ids;
    const char* label;
};

// GoogleTest finds this overload through the namespace of VideoCase, so a failure shows the case
// name instead of the raw bytes of the struct.
void PrintTo(const VideoCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadEvoVideoLabel : public JobsTest, public testing::WithParamInterface<VideoCase> {};

TEST_P(ReadEvoVideoLabel, LaterKindsWin)
{
    dir.write("V.EVO", videoPacks(GetParam().ids));
    choose("V.EVO");
    JobContext job = context();
    readEvo(job);
    EXPECT_EQ(entries.label(videoEntry(0)), GetParam().label);
    // The default label doubles as the mark for "no video found", so only the None case expects a
    // disabled entry. The std::string makes this compare text and not pointers.
    EXPECT_EQ(entries.enabled(videoEntry(0)), std::string(GetParam().label) != "Video stream");
}

// The kinds rank VC-1, then H.264, then MPEG-2, and the highest one found names the entry. File
// order does not decide: Mpeg2BeforeH264 puts MPEG-2 first and still gets its label. Case names
// become part of the test names, so they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadEvoVideoLabel,
    testing::Values(VideoCase{"None", {}, "Video stream"},
                    VideoCase{"Vc1", {kVc1Id}, "VC-1.stream.0"},
                    VideoCase{"Vc1AndH264", {kVc1Id, kH264Id}, "H.264.stream.0"},
                    VideoCase{"Mpeg2BeforeH264", {kMpeg2Id, kH264Id}, "MPEG-2.stream.0"},
                    VideoCase{"AllThree", {kH264Id, kVc1Id, kMpeg2Id}, "MPEG-2.stream.0"}),
    [](const auto& info) { return std::string(info.param.name); });

// Streams 0..15 have an entry each; 16..31 are only logged.
TEST_F(ReadEvo, EnablesAndLabelsTheSubpictureEntriesOfTheStreamsFound)
{
    StreamBuilder b;
    // The numbers lie on both sides of the 15/16 limit and are out of order, so the log must
    // follow the file while the entries go by stream number.
    for (int number : {0, 15, 16, 7}) {
        b.pack().audio(Pes(kPrivate1Id).pts(90000), subpicture(number), counting(20));
    }
    dir.write("FEATURE_1.EVO", b.bytes());
    choose("FEATURE_1.EVO");
    JobContext job = context();
    readEvo(job);

    EXPECT_THAT(reporter.lines, ElementsAre("Opening file FEATURE_1.EVO", "File size: 0 Mbytes.",
                                            "Subpicture stream number 0 found!",
                                            "Subpicture stream number 15 found!",
                                            "Subpicture stream number 16 found!",
                                            "Subpicture stream number 7 found!", "Done."));
    for (int number = 0; number < kSubEntries; ++number) {
        const bool found = number == 0 || number == 7 || number == 15;
        EXPECT_EQ(entries.enabled(subEntry(number)), found) << number;
        EXPECT_EQ(entries.label(subEntry(number)), found ? "Subpicture.stream." +
                                                               std::string(number < 10 ? "0" : "") +
                                                               std::to_string(number)
                                                         : "Subpicture")
            << number;
    }
}

// An empty or garbage EVO must not end in a plain "Done." and "Ready" as if all went well: the
// log and the status bar say that nothing was found.
TEST_F(ReadEvo, EmptyFileLabelsEveryAudioEntryNoAudioStreamAndSaysNothingWasFound)
{
    dir.write("EMPTY.EVO", Bytes{});
    choose("EMPTY.EVO");
    JobContext job = context();
    readEvo(job);
    EXPECT_THAT(reporter.lines, ElementsAre("Opening file EMPTY.EVO", "File size: 0 Mbytes.",
                                            "No stream was found in EMPTY.EVO.", "Done."));
    EXPECT_EQ(reporter.slogs(1).back(), "No stream found");
    for (int slot = 0; slot < kAudioEntries; ++slot) {
        EXPECT_FALSE(entries.enabled(audioEntry(slot)));
    }
    // The numbered label shows that the scan ran to its end; a failed open leaves "Audio stream"
    // instead.
    EXPECT_EQ(entries.label(audioEntry(15)), "No audio stream.15");
    EXPECT_EQ(entries.label(videoEntry(0)), "Video stream");
}

TEST_F(ReadEvo, MissingFileEndsAtTheOpenWithEntriesResetAndTheButtonDisabled)
{
    // This leftover of an earlier scan shows that the entries are reset before the open, since the
    // open is where this run ends.
    entries.setEnabled(audioEntry(3), true);
    entries.setLabel(audioEntry(3), "DD.stream.03");
    choose("NOPE_1.EVO");
    JobContext job = context();
    try {
        readEvo(job);
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open file \"" + dir.file("NOPE_1.EVO") + "\": No such file or directory");
    }
    EXPECT_THAT(reporter.lines, ElementsAre("Opening file NOPE_1.EVO"));
    // The status bar says the job stopped and why, not "Opening" behind the error box.
    EXPECT_THAT(reporter.slogs(0), ElementsAre("Opening", "Stopped"));
    EXPECT_EQ(reporter.slogs(1).back(),
              "Cannot open file \"" + dir.file("NOPE_1.EVO") + "\": No such file or directory");
    EXPECT_FALSE(entries.enabled(audioEntry(3)));
    EXPECT_EQ(entries.label(audioEntry(3)), "Audio stream");
    // There is no closing true: the button stays off after the failed open, while the running flag
    // is still given back.
    EXPECT_THAT(controls.history(Job::ReadEvo), ElementsAre(false));
    EXPECT_FALSE(state.flags.JobRunning);
    EXPECT_EQ(controls.calls.back(), jobRunningCall(false));
}

TEST_F(ReadEvo, FolderAsSourceFailsWithIsADirectory)
{
    std::filesystem::create_directory(dir.path() / "DISC.EVO");
    choose("DISC.EVO");
    JobContext job = context();
    EXPECT_THROW(
        {
            try {
                readEvo(job);
            } catch (const Error& error) {
                // The message is checked here and the error thrown on, because EXPECT_THROW has to
                // see it leave the block.
                EXPECT_EQ(std::string(error.what()),
                          "Cannot open file \"" + dir.file("DISC.EVO") + "\": Is a directory");
                throw;
            }
        },
        Error);
}

TEST_F(ReadEvo, CancelDuringTheScanStopsWithoutAskingAndLabelsWhatWasFound)
{
    // 10 MiB: DD+ slot 12 only appears after the first 4 MiB.
    Feature f = feature(4 * kPacksPerMiB);
    f.file += feature(6 * kPacksPerMiB, /*ddPlus12=*/true).file;
    dir.write("FEATURE_1.EVO", f.file);
    choose("FEATURE_1.EVO");
    JobContext job = context();
    reporter.onProcessMessages = [&](int) { requestCancel(job); };
    readEvo(job);

    EXPECT_TRUE(question.asked.empty());
    // A single call means the scan ended at its first chance to see the cancel, before the part
    // with slot 12. What it had found by then, such as slot 0, is still labelled, and the log
    // still ends in "Done."
    EXPECT_EQ(reporter.count(ReporterCall::ProcessMessages), 1);
    EXPECT_EQ(state.source.SrcStream, nullptr);
    EXPECT_FALSE(entries.enabled(audioEntry(12)));
    EXPECT_TRUE(entries.enabled(audioEntry(0)));
    EXPECT_EQ(reporter.lines.back(), "Done.");
}

TEST_F(ReadEvo, FastCheckStopsAfterTheFirstFourMegabytes)
{
    Feature f = feature(4 * kPacksPerMiB);
    f.file += feature(6 * kPacksPerMiB, /*ddPlus12=*/true).file;
    dir.write("FEATURE_1.EVO", f.file);
    choose("FEATURE_1.EVO");
    options.fastCheckOn = true;
    JobContext job = context();
    readEvo(job);
    // Progress stops at 4 of 10 Mbytes, and slot 12 only appears beyond that. The remaining time
    // is left open in the match.
    EXPECT_THAT(
        reporter.slogs(1),
        ElementsAre(testing::StartsWith("Reading FEATURE_1.EVO 4/10 Mbytes, Remaining time: "),
                    ""));
    EXPECT_FALSE(entries.enabled(audioEntry(12)));
}

TEST_F(ReadEvo, SecondRunRebuildsLabelsAndKeepsCheckedStates)
{
    // A.EVO brings audio in slots 0 and 12, B.EVO only VC-1 video, so a label kept from the first
    // run would show after the second. The unchecked state of slot 0 is set before both runs and
    // must outlive them.
    dir.write("A.EVO", feature(8, true).file);
    dir.write("B.EVO", videoPacks({kVc1Id}));
    entries.setChecked(audioEntry(0), false);
    choose("A.EVO");
    JobContext job = context();
    readEvo(job);
    choose("B.EVO");
    readEvo(job);
    EXPECT_EQ(entries.label(videoEntry(0)), "VC-1.stream.0");
    EXPECT_FALSE(entries.enabled(audioEntry(0)));
    EXPECT_EQ(entries.label(audioEntry(0)), "No audio stream.00");
    EXPECT_FALSE(entries.checked(audioEntry(0)));
    EXPECT_TRUE(entries.checked(audioEntry(1)));
}

TEST_F(ReadEvo, NoSecondJobStartsFromAnEventDuringThePass)
{
    dir.write("FEATURE_1.EVO", feature(5 * kPacksPerMiB).file);
    choose("FEATURE_1.EVO");
    JobContext job = context();
    // Both calls must return at once, without a log line, because a job is running. If the inner
    // readEvo did scan, it would reach this hook again and recurse.
    reporter.onProcessMessages = [&](int) {
        const std::size_t before = reporter.lines.size();
        readEvo(job);
        demuxSelected(job);
        EXPECT_EQ(reporter.lines.size(), before);
    };
    readEvo(job);
    EXPECT_EQ(reporter.count(ReporterCall::ProcessMessages), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("FEATURE_1.MPEG-2.stream.0.mpv")));
    EXPECT_THAT(controls.history(Job::ReadEvo), ElementsAre(false, true));
    EXPECT_THAT(controls.history(Job::Demux), ElementsAre());
}

} // namespace
} // namespace korvald::test
