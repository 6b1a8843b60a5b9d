// Delays after a scan, delays in the file names and the seam between the two parts of a feature.
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "jobs/input_selection.h"
#include "jobs/demux_job.h"
#include "jobs/mkv_job.h"
#include "jobs/job_outputs.h"
#include "jobs/read_evo.h"
#include "jobs/timing_report.h"
#include "tests/jobs/jobs_fixture.h"
#include "tests/support/byte_matchers.h"

namespace korvald::test {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

constexpr std::uint64_t kVideoStart = 60000; // 0x0000EA60, 0.667 s

// A substream header with its frame-header count.
Substream withFrames(Substream sub, std::uint8_t frames)
{
    // The header arrives by value, so the caller's copy keeps its own count. The substream must
    // already hold at least two bytes, because the count is written into the second one.
    sub.bytes[1] = frames;
    return sub;
}

// VC-1 video at kVideoStart and DD+ in slot 0 starting at `audio`. With `smallestLater`, the
// file's first DD+ packet is 1000 ticks later than a packet after it, and a PTS+DTS packet
// follows. With `silentSlot1`, a DD packet without PTS puts a stream in slot 1.
Bytes delayFixture(std::uint64_t audio, bool smallestLater = true, bool silentSlot1 = false)
{
    StreamBuilder b;
    b.pack().pes(Pes(kVc1Id).pts(kVideoStart).streamIdExtension(kVc1Extension), counting(100));
    // Makes the smallest PTS differ from the first one. With audio = 58470 the first DD+ packet
    // says 59470, which would give -6 ms; the packet after it gives the expected -17 ms.
    if (smallestLater) {
        b.pack().audio(Pes(kPrivate1Id).pts(audio + 1000), ddPlus(0), counting(100, 1));
    }
    b.pack().audio(Pes(kPrivate1Id).pts(audio), ddPlus(0), counting(100, 2));
    // The DTS lies below every PTS of the stream. With audio = 58470 it is 53470, so a scan that
    // took the DTS for a start would report -73 ms instead of -17 ms. `audio` must be at least
    // 5000, or the unsigned subtraction wraps.
    b.pack().audio(Pes(kPrivate1Id).ptsDts(audio + 2000, audio - 5000), ddPlus(0),
                   counting(100, 3));
    if (silentSlot1) {
        // Slot 1 is found as a stream but never gets a start, which is the case where the delay
        // stays unknown.
        b.pack().audio(Pes(kPrivate1Id), dd(1), counting(100, 4));
    }
    b.pack().pes(Pes(kVc1Id).pts(kVideoStart + 3003).streamIdExtension(kVc1Extension),
                 counting(100, 5));
    return b.bytes();
}

class ScanDelays : public JobsTest {
protected:
    // Writes the bytes as FEATURE_1.EVO, selects that file and reads it. The results stay in
    // `state.selection` and `reporter.lines`, where the tests look for them.
    void scan(const Bytes& file)
    {
        dir.write("FEATURE_1.EVO", file);
        choose("FEATURE_1.EVO");
        JobContext job = context();
        readEvo(job);
    }
};

TEST_F(ScanDelays, WorkedExampleLogsEachStreamBeforeDoneAndKeepsTheStarts)
{
    scan(delayFixture(58470, true, true));
    // ElementsAre compares the whole log in order: streams as they are found, then the header
    // results, then the starts, then "Done.". The payloads are counting bytes, hence the lines
    // about missing headers. A new log line anywhere in the scan breaks this test.
    EXPECT_THAT(reporter.lines,
                ElementsAre("Opening file FEATURE_1.EVO", "File size: 0 Mbytes.",
                            "VC-1 Video Stream found!", "DDplus Audio Stream number 0 found!",
                            "Dolby Digital Audio Stream number 1 found!",
                            "VC-1.stream.0: no sequence header found in the first 64 KiB",
                            "DD+.stream.00: no sync frame found in the first 64 KiB",
                            "DD.stream.01: no sync frame found in the first 64 KiB",
                            "VC-1.stream.0: first PTS 0x0000EA60 (00:00:00.667)",
                            "DD+.stream.00: first PTS 0x0000E466 (00:00:00.650), delay -17 ms",
                            "DD.stream.01: no PTS found, delay unknown", "Done."));
    // The video is the reference, so it keeps its start but has no delay. Audio slot 0 starts 1530
    // ticks earlier: -1530 / 90 = -17 ms. Slot 1 had no PTS and keeps the default value.
    EXPECT_EQ(state.selection.StreamStarts[videoEntry(0)], (StreamStart{60000, std::nullopt}));
    EXPECT_EQ(state.selection.StreamStarts[audioEntry(0)], (StreamStart{58470, -17}));
    EXPECT_EQ(state.selection.StreamStarts[audioEntry(1)], StreamStart{});
    EXPECT_EQ(delayField(state.selection, audioEntry(0)), "delay -17 ms");
    // An unknown delay and the video's own entry both give an empty text, not "delay 0 ms".
    EXPECT_EQ(delayField(state.selection, audioEntry(1)), "");
    EXPECT_EQ(delayField(state.selection, videoEntry(0)), "");
}

struct RoundingRow {
    std::int64_t delta; // audio start minus video start, in ticks
    std::int64_t ms;
};

// GoogleTest finds this overload through the argument's namespace and uses it to print the row, so
// a failure shows the tick difference instead of raw bytes.
void PrintTo(const RoundingRow& row, std::ostream* os)
{
    *os << row.delta << " ticks";
}

class ScanDelayRounding : public ScanDelays, public testing::WithParamInterface<RoundingRow> {};

// Half a millisecond rounds up, also below zero: -17.5 ms is -17, not -18 and not tsMuxeR's -16.
TEST_P(ScanDelayRounding, SmallestAudioPtsAgainstTheVideo)
{
    const RoundingRow& row = GetParam();
    // The negative delta is converted to unsigned before the addition, and the sum wraps back to
    // the right value: 60000 with -1576 gives 58424. The cast is then harmless as long as the
    // delta does not go below -60000.
    scan(delayFixture(static_cast<std::uint64_t>(kVideoStart + row.delta)));
    EXPECT_EQ(state.selection.StreamStarts[audioEntry(0)].delayMs, row.ms);
    // The log must show the same rounded number as the stored value, so the two cannot drift apart
    // in their rounding.
    EXPECT_THAT(reporter.lines, Contains(HasSubstr(", delay " + std::to_string(row.ms) + " ms")));
}

// The rows sit on both sides of each rounding edge, at 90 ticks per ms. 44 ticks is 0.49 ms and
// gives 0, 45 is 0.5 and gives 1. Below zero, -45 gives 0, which rounding away from zero would
// make -1, and -46 gives -1, which cutting off the fraction would make 0.
INSTANTIATE_TEST_SUITE_P(Table, ScanDelayRounding,
                         testing::Values(RoundingRow{0, 0}, RoundingRow{45, 1}, RoundingRow{44, 0},
                                         RoundingRow{-45, 0}, RoundingRow{-46, -1},
                                         RoundingRow{-1530, -17}, RoundingRow{-1548, -17},
                                         RoundingRow{-1575, -17}, RoundingRow{-1576, -18},
                                         RoundingRow{1575, 18}));

TEST_F(ScanDelays, WrapIsLoggedAfterTheStartLines)
{
    // 2^33 - 4096, then 256: the DD+ clock starts again from 0.
    StreamBuilder b;
    // The video starts at 2^33 - 8192 and the DD+ at 2^33 - 4096. The 4096 ticks between them are
    // 45.5 ms, logged as 46.
    b.pack().pes(Pes(kVc1Id).pts(0x1FFFFE000).streamIdExtension(kVc1Extension), counting(100));
    b.pack().audio(Pes(kPrivate1Id).pts(0x1FFFFF000), ddPlus(0), counting(100));
    // As a bare number 0x100 is the smallest DD+ PTS, yet the expected start stays 0x1FFFFF000: a
    // value after the wrap counts as later, not as a new minimum.
    b.pack().audio(Pes(kPrivate1Id).pts(0x100), ddPlus(0), counting(100));
    // A subpicture stream wraps later; it has no start line of its own.
    b.pack().audio(Pes(kPrivate1Id).pts(0x1FFFFF000), subpicture(3), counting(100));
    // Counted on past the wrap this is 2^33 + 90000 ticks, which gives the 26:30:44.718 in the
    // log. It comes after the DD+ wrap at 26:30:43.721.
    b.pack().audio(Pes(kPrivate1Id).pts(90000), subpicture(3), counting(100));
    scan(b.bytes());
    // 2^33 + 256 ticks = 95 443 721.0 ms.
    EXPECT_THAT(reporter.lines,
                ElementsAre("Opening file FEATURE_1.EVO", "File size: 0 Mbytes.",
                            "VC-1 Video Stream found!", "DDplus Audio Stream number 0 found!",
                            "Subpicture stream number 3 found!",
                            "VC-1.stream.0: no sequence header found in the first 64 KiB",
                            "DD+.stream.00: no sync frame found in the first 64 KiB",
                            "VC-1.stream.0: first PTS 0x1FFFFE000 (26:30:43.627)",
                            "DD+.stream.00: first PTS 0x1FFFFF000 (26:30:43.672), delay 46 ms",
                            "DD+.stream.00: PTS wraps at 26:30:43.721",
                            "Subpicture.stream.03: PTS wraps at 26:30:44.718", "Done."));
}

TEST_F(ScanDelays, WithoutVideoTheEarliestStreamIsTheReference)
{
    // With no video, slot 0 at 90000 is the earliest stream and gets delay 0. Slot 2 at 99000 is
    // 9000 ticks later, which is 100 ms.
    StreamBuilder b;
    b.pack().audio(Pes(kPrivate1Id).pts(90000), dd(0), counting(100));
    b.pack().audio(Pes(kPrivate1Id).pts(99000), dd(2), counting(100));
    scan(b.bytes());
    EXPECT_THAT(reporter.lines, Contains("DD.stream.00: first PTS 0x00015F90 (00:00:01.000), "
                                         "delay 0 ms"));
    EXPECT_THAT(reporter.lines, Contains("DD.stream.02: first PTS 0x000182B8 (00:00:01.100), "
                                         "delay 100 ms"));
}

TEST_F(ScanDelays, StartsBelongToTheEvoTheyWereReadFrom)
{
    scan(delayFixture(58470));
    // Selecting the same path again must keep the starts. Selecting another path drops them, the
    // video's included, so a delay is never shown for a file it was not measured in. FEATURE_2.EVO
    // is not written by this test; the change of path is enough.
    selectEvo(state.selection, state.selection.EVOfile);
    EXPECT_EQ(delayField(state.selection, audioEntry(0)), "delay -17 ms");
    selectEvo(state.selection, dir.file("FEATURE_2.EVO"));
    EXPECT_EQ(delayField(state.selection, audioEntry(0)), "");
    EXPECT_EQ(state.selection.StreamStarts[videoEntry(0)], StreamStart{});
}

// ---------------------------------------------------------------------------------------------
// The frame length of each audio kind, in 90 kHz ticks.
// ---------------------------------------------------------------------------------------------
StreamDetails detailsOf(DetailCodec codec, std::vector<DetailField> fields)
{
    StreamDetails details;
    // Tied to the codec, so a table row cannot claim decoded headers with an unknown codec or the
    // reverse.
    details.decoded = codec != DetailCodec::Unknown;
    details.codec = codec;
    details.fields = std::move(fields);
    return details;
}

TEST(AudioFrameTicks, FromTheDecodedHeaders)
{
    using F = DetailField;
    struct Row {
        const char* name;
        std::int32_t type;
        StreamDetails details;
        std::int64_t ticks;
    };
    // Ticks are samples * 90000 / sample rate, rounded: 1536 at 48 kHz is 2880, and at 44.1 kHz
    // 3134.7 becomes 3135. AC-3 without a frame length counts as 1536 samples. DTS goes by the
    // core rate: 512 at 48 kHz is 960, where the 96 kHz full rate would give 480. TrueHD and MLP
    // frames grow with the rate: 40 samples at 48 kHz and 80 at 96 kHz are both 75 ticks. Zero
    // means that no frame length is known or that the kind has no frames.
    const Row rows[] = {
        {"Ac3 48k", kAudioDD,
         detailsOf(DetailCodec::Ac3, {F{"sample_rate", std::int64_t{48000}},
                                      F{"samples_per_frame", std::int64_t{1536}}}),
         2880},
        {"Ac3 without a frame length", kAudioDD,
         detailsOf(DetailCodec::Ac3, {F{"sample_rate", std::int64_t{48000}}}), 2880},
        {"Ac3 44.1k rounds", kAudioDD,
         detailsOf(DetailCodec::Ac3, {F{"sample_rate", std::int64_t{44100}}}), 3135},
        {"Eac3 one block", kAudioDDPlus,
         detailsOf(DetailCodec::Eac3, {F{"sample_rate", std::int64_t{48000}},
                                       F{"samples_per_frame", std::int64_t{256}}}),
         480},
        {"DD not decoded", kAudioDDPlus, detailsOf(DetailCodec::Unknown, {}), 0},
        {"Dts core", kAudioDTSHD,
         detailsOf(DetailCodec::DtsHdMa, {F{"sample_rate", std::int64_t{96000}},
                                          F{"core_sample_rate", std::int64_t{48000}},
                                          F{"samples_per_frame", std::int64_t{512}}}),
         960},
        {"Dts without core", kAudioDTSHD,
         detailsOf(DetailCodec::DtsHdMa, {F{"sample_rate", std::int64_t{48000}}}), 0},
        {"TrueHd 48k", kAudioMLP,
         detailsOf(DetailCodec::TrueHd, {F{"sample_rate", std::int64_t{48000}}}), 75},
        {"TrueHd 96k", kAudioMLP,
         detailsOf(DetailCodec::TrueHd, {F{"sample_rate", std::int64_t{96000}}}), 75},
        {"Mlp 88.2k", kAudioMLP,
         detailsOf(DetailCodec::Mlp, {F{"sample_rate", std::int64_t{88200}}}), 82},
        {"Lpcm has no frames", kAudioLPCM, detailsOf(DetailCodec::Lpcm, {}), 0},
        {"No audio", kNoAudio, detailsOf(DetailCodec::Unknown, {}), 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(audioFrameTicks(row.type, row.details), row.ticks) << row.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Delays in the file names.
// ---------------------------------------------------------------------------------------------
class DelayNames : public JobsTest {
protected:
    // Selects the file but does not read it. A test that needs the delays before the demux calls
    // scan() itself; the others see what the demux finds out on its own.
    void SetUp() override
    {
        options.delayNamesOn = true;
        options.workdirText = dir.path().string();
        dir.write("FEATURE_1.EVO", delayFixture(58470, true, true));
        choose("FEATURE_1.EVO");
    }
    void scan()
    {
        JobContext job = context();
        readEvo(job);
        // Drops the scan's lines, so that later checks of the log see just the demux.
        reporter.lines.clear();
    }
    DemuxResult demux()
    {
        JobContext job = context();
        return demuxSelected(job);
    }
    std::string out(const std::string& name) const { return dir.file("FEATURE_1." + name); }
};

TEST_F(DelayNames, AudioFilesCarryTheDelayOfTheJobAndAStreamWithoutOneKeepsThePlainName)
{
    scan();
    demux();
    EXPECT_TRUE(fs::exists(out("DD+.stream.00 DELAY -17ms.mpa")));
    EXPECT_TRUE(fs::exists(out("DD.stream.01.mpa")));
    EXPECT_TRUE(fs::exists(out("VC-1.stream.0.mpv")));
    EXPECT_THAT(reporter.lines, Contains("Creating " + out("DD+.stream.00 DELAY -17ms.mpa")));
    EXPECT_THAT(reporter.lines, Contains("DD.stream.01: delay unknown, no delay in the file name"));
    // Three files, one per stream, and no ".part" among them: a file that changes its name during
    // the job must not leave a temporary or a second copy under the plain name.
    std::size_t files = 0;
    for (const auto& file : fs::directory_iterator(dir.path())) {
        files += file.path().extension() != ".EVO" ? 1 : 0;
        EXPECT_NE(file.path().extension(), ".part") << file.path();
    }
    EXPECT_EQ(files, 3u);
}

// Video 0.1 s before the PTS wrap and audio 0.1 s after it: 200 ms, in the log and in the name.
TEST_F(DelayNames, DelayAcrossTheWrapIsTheShortWayRound)
{
    StreamBuilder b;
    // Subtracting the bare numbers would put the audio more than 26 hours before the video. Modulo
    // 2^33 the distance is 9000 + 9000 = 18000 ticks, which is 200 ms.
    b.pack().pes(Pes(kVc1Id).pts(kPtsModulus - 9000).streamIdExtension(kVc1Extension),
                 counting(100));
    b.pack().audio(Pes(kPrivate1Id).pts(9000), ddPlus(0), counting(100));
    dir.write("FEATURE_1.EVO", b.bytes());
    // Calls readEvo() directly because scan() would clear the start line that is checked next.
    JobContext job = context();
    readEvo(job);
    EXPECT_THAT(reporter.lines,
                Contains("DD+.stream.00: first PTS 0x00002328 (00:00:00.100), delay 200 ms"));
    EXPECT_EQ(state.selection.StreamStarts[audioEntry(0)].delayMs, 200);
    demux();
    EXPECT_TRUE(fs::exists(out("DD+.stream.00 DELAY 200ms.mpa")));
}

TEST_F(DelayNames, OffByDefaultTheNamesStayPlain)
{
    options.delayNamesOn = false;
    scan();
    demux();
    EXPECT_TRUE(fs::exists(out("DD+.stream.00.mpa")));
    // Slot 1 still has no delay here, but with plain names there is nothing to explain, so the
    // message must stay away.
    EXPECT_THAT(reporter.lines, Not(Contains(HasSubstr("delay unknown"))));
}

TEST_F(DelayNames, TheQuestionAtTheStartKnowsTheNameFromTheScan)
{
    scan();
    // The temporary stream closes at the end of the statement, so the three bytes are on disk
    // before the demux starts. The size checks below use that length to tell the old file from a
    // new one.
    std::ofstream(out("DD+.stream.00 DELAY -17ms.mpa")) << "old";
    question.answers = {true};
    demux();
    EXPECT_THAT(question.asked, ElementsAre(replaceQuestion(1, dir.path().string())));
    EXPECT_GT(fs::file_size(out("DD+.stream.00 DELAY -17ms.mpa")), 3u);
}

TEST_F(DelayNames, ANameLearntAtTheEndIsAskedAboutBeforeItIsReplaced)
{
    // No scan: the name given at the first packet has the delay seen so far, the final one the
    // delay of the whole first part.
    for (int entry = 0; entry < kEntryCount; ++entry) {
        entries.setChecked(entry, entry == audioEntry(0));
    }
    std::ofstream(out("DD+.stream.00 DELAY -17ms.mpa")) << "old";
    // The first DD+ packet says 59470, which is -6 ms, so the name given at that point does not
    // clash with the old file. The smaller 58470 then makes it -17 ms, and the clash shows up at
    // the final rename. Answering no must leave the old three bytes alone and report the refusal.
    question.answers = {false};
    const DemuxResult result = demux();
    EXPECT_THAT(question.asked, ElementsAre(replaceQuestion(1, dir.path().string())));
    EXPECT_TRUE(result.refused);
    EXPECT_EQ(fs::file_size(out("DD+.stream.00 DELAY -17ms.mpa")), 3u);
    EXPECT_EQ(result.refusal, out("DD+.stream.00 DELAY -17ms.mpa") + " already exists");
}

TEST_F(DelayNames, OnePassLogsTheStartsAfterItsFirstPartAndNamesFromThem)
{
    // Now the first DD+ packet already has the smallest PTS, 58470. The name is final when the
    // file is created, and one question is enough.
    dir.write("FEATURE_1.EVO", delayFixture(58470, /*smallestLater=*/false));
    std::ofstream(out("DD+.stream.00 DELAY -17ms.mpa")) << "old";
    question.answers = {true};
    DemuxChoice choice;
    choice.entries = {videoEntry(0), audioEntry(0)};
    JobContext job = context();
    const DemuxResult result = runDemux(job, choice);
    EXPECT_EQ(result.filesWritten, 2u);
    // Asked as the file is created: the pass so far already shows the delay.
    EXPECT_EQ(question.asked.size(), 1u);
    EXPECT_GT(fs::file_size(out("DD+.stream.00 DELAY -17ms.mpa")), 3u);
    EXPECT_THAT(reporter.lines,
                testing::IsSupersetOf(
                    {"VC-1.stream.0: first PTS 0x0000EA60 (00:00:00.667)",
                     "DD+.stream.00: first PTS 0x0000E466 (00:00:00.650), delay -17 ms"}));
    // A demux without a scan also stores the starts in the selection, as a scan would.
    EXPECT_EQ(delayField(state.selection, audioEntry(0)), "delay -17 ms");
    EXPECT_EQ(reporter.lines.back(), "Done.");
}

// ---------------------------------------------------------------------------------------------
// The seam between FEATURE_1 and FEATURE_2.
// ---------------------------------------------------------------------------------------------

// AC-3 frames of 768 bytes (48 kHz, 1536 samples: 2880 ticks each), two per packet.
Bytes ac3Frames()
{
    Bytes frame{0x0B, 0x77, 0xFE, 0x95, 0x14, 0x40, 0x43, 0xE1};
    frame.resize(768, 0);
    // Two frames per packet, which must match the count of 2 that seamPart() writes into the
    // substream header. Changing one without the other shifts the expected end of the audio.
    return frame + frame;
}

// Video every 3003 ticks from kVideoStart, `videoPackets` of them, and per slot its DD packets'
// PTS (each carrying two frames).
Bytes seamPart(int videoPackets, const std::vector<std::vector<std::uint64_t>>& slots)
{
    StreamBuilder b;
    for (int i = 0; i < videoPackets; ++i) {
        b.pack().pes(Pes(kMpeg2Id).pts(kVideoStart + 3003 * static_cast<std::uint64_t>(i)),
                     counting(200, static_cast<std::uint8_t>(i)));
    }
    // The position in the outer list is the DD stream number. All video packets come first in the
    // file, so the order of the packets says nothing about their times; the PTS values do.
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        for (const std::uint64_t pts : slots[slot]) {
            b.pack().audio(Pes(kPrivate1Id).pts(pts), withFrames(dd(static_cast<int>(slot)), 2),
                           ac3Frames());
        }
    }
    return b.bytes();
}

class Seam : public JobsTest {
protected:
    void SetUp() override
    {
        // The audio end has to come from the last packet: 66000 + 2 * 2880 = 71760. Counting four
        // frames on from the first packet would give 69990, because the two packets do not join
        // up.
        options.workdirText = dir.path().string();
        // Part 1: the video ends at 66006 + 3003 = 69009; every audio slot ends two frames after
        // 66000, at 71760: 2751 ticks past the video.
        dir.write("FEATURE_1.EVO",
                  seamPart(3, {{58470, 66000}, {58470, 66000}, {58470, 66000}, {58470, 66000}}));
        // Part 2 starts its audio 2751 - 930, 2751 + 990 and 2751 ticks after its video; slot 3
        // is not there.
        dir.write("FEATURE_2.EVO", seamPart(2, {{61821}, {63741}, {62751}}));
        // Just the first part is selected. The jobs go on to FEATURE_2.EVO by themselves, so both
        // files must be in place before a demux runs.
        choose("FEATURE_1.EVO");
        JobContext job = context();
        readEvo(job);
        reporter.lines.clear();
    }
};

TEST_F(Seam, OneLinePerWrittenAudioStreamAfterTheSecondPart)
{
    entries.setChecked(audioEntry(2), false);
    JobContext job = context();
    demuxSelected(job);
    const auto continued =
        std::find(reporter.lines.begin(), reporter.lines.end(), "Continue on FEATURE_2.EVO");
    // Must stop the test here: the next statement steps one past this position, which is not
    // allowed at the end of the list.
    ASSERT_NE(continued, reporter.lines.end());
    // Looks at the lines after the switch to the second part, since a seam can be measured only
    // once that part's start is known. Slot 0 is off by -930 ticks, an overlap of 10 ms, and slot
    // 1 by 990 ticks, a gap of 11 ms.
    EXPECT_THAT(std::vector<std::string>(continued + 1, reporter.lines.end()),
                testing::IsSupersetOf(
                    {"Seam FEATURE_1/FEATURE_2, DD.stream.00: audio overlaps by 10 ms",
                     "Seam FEATURE_1/FEATURE_2, DD.stream.01: audio gap of 11 ms",
                     "Seam FEATURE_1/FEATURE_2, DD.stream.03: stream missing in FEATURE_2.EVO"}));
    // Not written, so not reported.
    EXPECT_THAT(reporter.lines, Not(Contains(HasSubstr("DD.stream.02: "))));
}

TEST_F(Seam, CleanJoinAndNoSeamWithoutTheSecondPart)
{
    JobContext job = context();
    demuxSelected(job);
    EXPECT_THAT(reporter.lines, Contains("Seam FEATURE_1/FEATURE_2, DD.stream.02: clean (0 ms)"));

    reporter.lines.clear();
    options.continueOn = false;
    // The first demux left its files in the work folder, so the second one needs a yes to replace
    // them.
    question.answers = {true};
    demuxSelected(job);
    EXPECT_THAT(reporter.lines, Not(Contains(HasSubstr("Seam "))));
}

TEST_F(Seam, OnePassReportsTheSameSeam)
{
    EntryModel fresh;
    // Replaces the entries left by the scan in SetUp(); what to write comes from `choice` alone.
    entries = fresh;
    DemuxChoice choice;
    choice.entries = {audioEntry(0), audioEntry(1)};
    JobContext job = context();
    runDemux(job, choice);
    EXPECT_THAT(
        reporter.lines,
        testing::IsSupersetOf({"Seam FEATURE_1/FEATURE_2, DD.stream.00: audio overlaps by 10 ms",
                               "Seam FEATURE_1/FEATURE_2, DD.stream.01: audio gap of 11 ms"}));
}

// LPCM (16 bit, 48 kHz, stereo) in slot 0, packets of 1920 bytes (480 samples, 900 ticks)
// that each claim six frame headers, as muxers write them; video as in seamPart().
Bytes lpcmSeamPart(int videoPackets, const std::vector<std::uint64_t>& lpcmPts)
{
    StreamBuilder b;
    for (int i = 0; i < videoPackets; ++i) {
        b.pack().pes(Pes(kMpeg2Id).pts(kVideoStart + 3003 * static_cast<std::uint64_t>(i)),
                     counting(200, static_cast<std::uint8_t>(i)));
    }
    for (const std::uint64_t pts : lpcmPts) {
        // 1920 bytes at 4 bytes per stereo sample are 480 samples, 10 ms at 48 kHz. The claimed
        // six headers would be 6 * 75 = 450 ticks, half of the real 900, so the count must not set
        // the length of an LPCM packet.
        b.pack().audio(Pes(kPrivate1Id).pts(pts), withFrames(lpcm(0), 6), counting(1920));
    }
    return b.bytes();
}

// Part 1's LPCM ends exactly where its video does (68,109 + 900 = 69,009), and part 2's starts
// with its video: a clean join. Counting six frames of 1/1200 s instead of the samples made it
// "audio gap of 5 ms".
TEST_F(JobsTest, LpcmSeamEndsWhereTheLastPacketsSamplesEnd)
{
    options.workdirText = dir.path().string();
    // The packets follow each other without a hole, 900 ticks apart. Taking 450 ticks for the last
    // one would end the audio at 68559, 450 ticks before the video, which is the 5 ms gap named
    // above.
    dir.write("FEATURE_1.EVO", lpcmSeamPart(3, {66309, 67209, 68109}));
    dir.write("FEATURE_2.EVO", lpcmSeamPart(2, {kVideoStart, kVideoStart + 900}));
    choose("FEATURE_1.EVO");
    JobContext job = context();
    readEvo(job);
    demuxSelected(job);
    EXPECT_THAT(reporter.lines, Contains("Seam FEATURE_1/FEATURE_2, LPCM.stream.00: clean (0 ms)"));
}

TEST_F(DelayNames, TwoStreamsOfOneLabelAndOneDelayKeepApart)
{
    // A playlist that does not describe the EVO gives both one label after the scan.
    dir.write("FEATURE_1.EVO", seamPart(3, {{58470}, {58470}}));
    scan();
    for (int entry = 0; entry < kEntryCount; ++entry) {
        entries.setChecked(entry, entry == audioEntry(0) || entry == audioEntry(1));
    }
    // The labels are set after the scan, so that the scan cannot overwrite them. Both streams
    // start at 58470, so label and delay together give the same file name twice.
    listInPlaylist(audioEntry(0), "Audio stream", "DD");
    listInPlaylist(audioEntry(1), "Audio stream", "DD");
    demux();
    // One stream keeps the plain label and the other gets its slot added before the delay. Each
    // file must hold exactly one packet's frames: a shared file would be twice as long or have
    // lost a stream.
    EXPECT_THAT(readFile(out("Audio stream DELAY -17ms.mpa")), SameBytes(ac3Frames()));
    EXPECT_THAT(readFile(out("Audio stream.audio01 DELAY -17ms.mpa")), SameBytes(ac3Frames()));
}

} // namespace
} // namespace korvald::test
