/*
 * Checks how the scan and the demux job treat EVO files whose audio packs are marked as scrambled.
 * The scan lists the streams and logs the first scrambled offset and a summary; the demux run asks
 * at the first scrambled packet whether to go on. A no deletes everything the job wrote, the files
 * of a clear first part included, while a yes writes all the data and is remembered for that file.
 * The last tests cover the notes logged when the second part holds other streams than the first.
 */
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/stream/encryption.h"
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

// 64 packs, each audio pack scrambled: 32 of 64 packets, the first at pack 1, whose start code
// follows its 14-byte pack header.
constexpr const char* kFirstScrambledLine =
    "Encrypted packet found at offset 0x00000080E (PES_scrambling_control = 01).";
// The counts belong to a 64-pack file in which every second pack is scrambled audio; a test with
// another size cannot use this text.
const std::string kSummary =
    "FEATURE_1.EVO is AACS-encrypted: 32 of 64 packets are scrambled. Streams are listed, but "
    "their data cannot be used until the disc is decrypted.";
const std::string kQuestion =
    "FEATURE_1.EVO is AACS-encrypted. The files written will not play. Go on?";

// Keeps the continuation off, so a test works on one file unless it turns the option on. Runs
// share the fixture's state, which is how an earlier answer can still count in a later run.
class Encrypted : public JobsTest {
protected:
    void SetUp() override
    {
        options.workdirText = dir.path().string();
        options.continueOn = false;
    }
    void scan()
    {
        JobContext job = context();
        readEvo(job);
    }
    DemuxResult demux()
    {
        JobContext job = context();
        return demuxSelected(job);
    }
    // Every file in the folder but the EVO files.
    std::vector<std::string> outputs() const
    {
        std::vector<std::string> names;
        for (const auto& file : fs::directory_iterator(dir.path())) {
            // Files that still have their .part ending are listed too, so an empty list means that
            // no output of any kind is left.
            if (file.path().extension() != ".EVO") {
                names.push_back(file.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The second argument is the two-bit field, printed in binary: 1 gives 01, 3 gives 11 and 2 gives
// 10. Offset 0x123456789 needs more than 32 bits, so a narrower type would fail here.
TEST(EncryptionLines, OffsetInNineHexDigitsAndTheTwoBits)
{
    EXPECT_EQ(scrambledPacketLine(0x800, 1),
              "Encrypted packet found at offset 0x000000800 (PES_scrambling_control = 01).");
    EXPECT_EQ(scrambledPacketLine(0x123456789, 3),
              "Encrypted packet found at offset 0x123456789 (PES_scrambling_control = 11).");
    EXPECT_EQ(scrambledPacketLine(14, 2),
              "Encrypted packet found at offset 0x00000000E (PES_scrambling_control = 10).");
}

TEST_F(Encrypted, ScanListsTheStreamsLogsTheFirstOffsetAndTheCountAndShowsEncryptedInput)
{
    dir.write("FEATURE_1.EVO", scrambledFeature(64).file);
    choose("FEATURE_1.EVO");
    scan();
    const auto& lines = reporter.lines;
    const auto first = std::find(lines.begin(), lines.end(), kFirstScrambledLine);
    const auto summary = std::find(lines.begin(), lines.end(), kSummary);
    ASSERT_NE(first, lines.end());
    ASSERT_NE(summary, lines.end());
    // Both iterators point into the same list, so this checks that the offset is logged before the
    // summary.
    EXPECT_LT(first, summary);
    // 32 packets are scrambled, but only the first gets a line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kFirstScrambledLine), 1);
    EXPECT_EQ(lines.back(), "Done.");
    EXPECT_EQ(reporter.slogs(1).back(), kEncryptedInput);
    // Scrambling does not hide a stream: the entries stay available in the list.
    EXPECT_TRUE(entries.enabled(videoEntry(0)));
    EXPECT_TRUE(entries.enabled(audioEntry(0)));
}

TEST_F(Encrypted, ClearFileLogsNoEncryptionLine)
{
    dir.write("FEATURE_1.EVO", feature(64).file);
    choose("FEATURE_1.EVO");
    scan();
    for (const std::string& line : reporter.lines) {
        // Without its first letter the word matches "Encrypted" and "encrypted" alike.
        EXPECT_EQ(line.find("ncrypted"), std::string::npos) << line;
    }
    EXPECT_EQ(reporter.slogs(1).back(), "");
}

// The scan already knows that the file is scrambled, yet the question waits for the demux run.
TEST_F(Encrypted, NoAtTheFirstScrambledPacketStopsAndKeepsNoFile)
{
    dir.write("FEATURE_1.EVO", scrambledFeature(64).file);
    choose("FEATURE_1.EVO");
    scan();
    reporter.lines.clear();
    question.answers = {false};
    const DemuxResult result = demux();

    EXPECT_THAT(question.asked, ElementsAre(kQuestion));
    EXPECT_TRUE(result.encrypted);
    // Both flags are set: cancelled says that the job stopped early, encrypted says why.
    EXPECT_TRUE(result.cancelled);
    // Unlike an ordinary cancel, which keeps what was written, this stop deletes the clear video
    // as well.
    EXPECT_THAT(outputs(), IsEmpty());
    EXPECT_THAT(reporter.lines,
                Contains("Stopped: FEATURE_1.EVO is AACS-encrypted; the files of this job are "
                         "deleted."));
    EXPECT_EQ(reporter.lines.back(), "Done.");
    EXPECT_FALSE(state.source.SrcStream);
}

// A refused demux ran to the end of the 64 KiB block that held the first scrambled packet,
// logging "Creating" and "found" lines for files it then deleted.
TEST_F(Encrypted, ARefusedDemuxStopsAtTheFirstScrambledPacket)
{
    // No scan comes first, so every line in the log is from the demux run.
    dir.write("FEATURE_1.EVO", scrambledFeature(64).file);
    choose("FEATURE_1.EVO");
    question.answers = {false};
    demux();
    const auto& lines = reporter.lines;
    const auto first = std::find(lines.begin(), lines.end(), kFirstScrambledLine);
    ASSERT_NE(first, lines.end());
    // The clear video pack before it is met and written; the scrambled audio pack is not.
    EXPECT_THAT(lines, Contains(HasSubstr("Creating ")).Times(1));
    // The "Creating" line is the only one that may name the video file.
    EXPECT_THAT(lines, Contains(HasSubstr("MPEG-2.stream.0.mpv")).Times(1));
    // Starts after the scrambled packet's own line; from there on no stream may be reported and no
    // file created.
    for (auto line = first + 1; line != lines.end(); ++line) {
        EXPECT_EQ(line->find("found!"), std::string::npos) << *line;
        EXPECT_EQ(line->find("Creating"), std::string::npos) << *line;
    }
    EXPECT_EQ(lines.back(), "Done.");
}

TEST_F(Encrypted, YesWritesEverythingAndIsNotAskedAgainForTheSameFile)
{
    const Feature f = scrambledFeature(64);
    dir.write("FEATURE_1.EVO", f.file);
    choose("FEATURE_1.EVO");
    scan();
    question.answers = {true};
    const DemuxResult result = demux();
    // The flag means that the job was stopped over the encryption, so it stays false once the user
    // has agreed.
    EXPECT_FALSE(result.encrypted);
    EXPECT_THAT(readFile(dir.file("FEATURE_1.MPEG-2.stream.0.mpv")), SameBytes(f.video));
    EXPECT_THAT(readFile(dir.file("FEATURE_1.DD.stream.00.mpa")), SameBytes(f.audio0));
    EXPECT_THAT(reporter.lines, Contains(kSummary));

    // Again: only the replace question comes.
    question.asked.clear();
    // One answer is enough for this run, because the files from the first run bring up the replace
    // question and nothing else.
    question.answers = {true};
    demux();
    ASSERT_EQ(question.asked.size(), 1u);
    EXPECT_NE(question.asked[0], kQuestion);
}

// Part 1 is clear, so the question comes only after its data has been written. A no must still
// take those files away.
TEST_F(Encrypted, ScrambledSecondPartIsAskedAboutAndANoDeletesThePartOneFilesToo)
{
    dir.write("FEATURE_1.EVO", feature(32).file);
    Feature second = scrambledFeature(32);
    dir.write("FEATURE_2.EVO", second.file);
    choose("FEATURE_1.EVO");
    options.continueOn = true;
    scan();
    question.answers = {false};
    const DemuxResult result = demux();
    EXPECT_THAT(question.asked,
                ElementsAre("FEATURE_2.EVO is AACS-encrypted. The files written will not play. "
                            "Go on?"));
    EXPECT_TRUE(result.encrypted);
    EXPECT_THAT(outputs(), IsEmpty());
}

TEST_F(Encrypted, SecondPartThatLacksAStreamOrChangesTheVideoCodecIsNamed)
{
    dir.write("FEATURE_1.EVO", feature(32).file);
    // Two video packs of another codec and no audio, which brings up both notes at once.
    dir.write("FEATURE_2.EVO", videoPacks({kH264Id, kH264Id}));
    choose("FEATURE_1.EVO");
    options.continueOn = true;
    scan();
    reporter.lines.clear();
    demux();
    EXPECT_THAT(reporter.lines, Contains("DD.stream.00: no data in FEATURE_2.EVO"));
    EXPECT_THAT(reporter.lines, Contains("Warning: FEATURE_2.EVO holds H.264 video, FEATURE_1.EVO "
                                         "MPEG-2; the video file joins two codecs"));
    // H.264 data still goes to the same video entry, so that stream changes its codec but does not
    // count as missing.
    EXPECT_THAT(reporter.lines, Not(Contains("MPEG-2.stream.0: no data in FEATURE_2.EVO")));
}

// The other seed changes the payload but not the set of streams, so differing content alone must
// not cause a note.
TEST_F(Encrypted, SecondPartWithTheSameStreamsAddsNoNote)
{
    dir.write("FEATURE_1.EVO", feature(32).file);
    dir.write("FEATURE_2.EVO", feature(32, false, 3).file);
    choose("FEATURE_1.EVO");
    options.continueOn = true;
    scan();
    reporter.lines.clear();
    demux();
    for (const std::string& line : reporter.lines) {
        EXPECT_EQ(line.find("no data in"), std::string::npos) << line;
        EXPECT_EQ(line.find("Warning"), std::string::npos) << line;
    }
}

} // namespace
} // namespace korvald::test
