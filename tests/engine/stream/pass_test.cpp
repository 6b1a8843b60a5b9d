/*
 * Runs whole passes over source files written to a temporary directory and checks the output
 * files, catalogue, flags and recorded reporter calls. The Pass fixture owns the objects a pass
 * works with and hands them over in one PassContext, so a test can change options, flags or
 * checked entries beforehand, or from the onProcessMessages callback while the pass runs. The
 * sizes used here rest on blocks of 64 KiB, with a progress line and an event pump once every 64
 * blocks, that is every 4 MiB.
 */
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/details/describe.h"
#include "engine/io/errors.h"
#include "engine/io/files.h"
#include "engine/outputs/lpcm.h"
#include "engine/stream/catalogue.h"
#include "engine/stream/pass.h"
#include "engine/stream/source.h"
#include "tests/support/byte_matchers.h"
#include "tests/support/fake_host.h"
#include "tests/support/stream_builder.h"
#include "tests/support/temp_dir.h"

namespace korvald::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::uint64_t kPts = 0x1FFFFFFFF;

class Pass : public ::testing::Test {
protected:
    // Start at noon; every reading after the first is ten seconds later than the start.
    Pass() : clock({0.5, 0.5 + 10 * kSecond}) {}

    // Replaces any earlier source, so a test can run a second pass over a new file while outputs,
    // catalogue and flags stay as the first pass left them.
    void openSource(const Bytes& bytes, const std::string& name = "FEATURE_1.EVO")
    {
        source.SrcStream = std::make_unique<SourceFile>(dir.write(name, bytes));
    }
    // Entries count as checked from the start, but one receives bytes only after its output has
    // been opened here.
    void openVideoOut() { outputs.open(videoEntry(0)); }
    void openAudioOut(int slot) { outputs.open(audioEntry(slot)); }
    Bytes video() const { return outputs.bytes(videoEntry(0)); }
    Bytes audio(int slot) const { return outputs.bytes(audioEntry(slot)); }

    void run(PassMode mode) { runPass(mode, context); }

    // Members are initialised in the order of declaration: dir must come before outputs, which
    // needs its path, and context comes last because it is built from all the others.
    TempDir dir;
    Catalogue state;
    Source source;
    JobFlags flags;
    RecordingReporter reporter;
    EntryModel entries;
    MemoryOptions options;
    RecordingControls controls;
    FakeClock clock;
    RawOutputs outputs{utf8FromPath(dir.path())};
    PassContext context{state,   source,   flags, reporter, entries,
                        options, controls, clock, &outputs};
};

// A stream of exactly size bytes that gives a pass nothing to log; size 0 makes an empty file.
Bytes padded(std::size_t size)
{
    return StreamBuilder().padTo(size).bytes();
}

// Progress ------------------------------------------------------------------------------------

struct ProgressRow {
    const char* name;
    PassMode mode;
    std::size_t size;
    std::vector<std::string> lines;
};

void PrintTo(const ProgressRow& row, std::ostream* os)
{
    *os << row.name;
}

// Pass already derives from Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class ProgressLines : public Pass, public ::testing::WithParamInterface<ProgressRow> {};

TEST_P(ProgressLines, AtEveryMultipleOf4MiBEachFollowedByProcessMessages)
{
    openSource(padded(GetParam().size));
    run(GetParam().mode);
    std::vector<ReporterCall> expected;
    for (const auto& line : GetParam().lines) {
        expected.push_back(slogCall(line, 1));
        expected.push_back(processMessagesCall());
    }
    // The full call list is compared in order, so an extra log line, a Refresh or a pump without
    // its progress line fails.
    EXPECT_EQ(reporter.calls, expected);
    // What lies behind the last 4 MiB mark gives no line but must still be read.
    EXPECT_EQ(source.SrcStream->position(), static_cast<std::int64_t>(GetParam().size));
}

// With 10 s elapsed at every reading the estimate is 10 s x size / position.
INSTANTIATE_TEST_SUITE_P(
    Pass, ProgressLines,
    ::testing::Values(ProgressRow{"Empty", PassMode::Scan, 0, {}},
                      ProgressRow{"JustBelow4MiB", PassMode::Scan, 4 * kMiB - 1, {}},
                      ProgressRow{"Exactly4MiB",
                                  PassMode::Scan,
                                  4 * kMiB,
                                  {"Reading FEATURE_1.EVO 4/4 Mbytes, Remaining time: 0:00:00"}},
                      ProgressRow{"FourAndAHalfMiB",
                                  PassMode::Scan,
                                  4 * kMiB + kMiB / 2,
                                  {"Reading FEATURE_1.EVO 4/4 Mbytes, Remaining time: 0:00:01"}},
                      ProgressRow{"Exactly8MiB",
                                  PassMode::Scan,
                                  8 * kMiB,
                                  {"Reading FEATURE_1.EVO 4/8 Mbytes, Remaining time: 0:00:10",
                                   "Reading FEATURE_1.EVO 8/8 Mbytes, Remaining time: 0:00:00"}},
                      ProgressRow{"WritePassSays_Demuxing",
                                  PassMode::Write,
                                  8 * kMiB + 5,
                                  {"Demuxing FEATURE_1.EVO 4/8 Mbytes, Remaining time: 0:00:10",
                                   "Demuxing FEATURE_1.EVO 8/8 Mbytes, Remaining time: 0:00:00"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Pass, RemainingTimeIsTheEstimateLessTheTimeAtTheSecondReading)
{
    // Three readings: the start, 10 s for the estimate and 12 s for the elapsed time. Assigning to
    // clock keeps the object that context was built with, so the pass sees the new readings.
    clock = FakeClock({0.5, 0.5 + 10 * kSecond, 0.5 + 12 * kSecond});
    openSource(padded(8 * kMiB));
    run(PassMode::Scan);
    // total 10 s x 8/4 = 20 s, less 12 s elapsed at the second reading
    EXPECT_EQ(reporter.slogs(1).front(),
              "Reading FEATURE_1.EVO 4/8 Mbytes, Remaining time: 0:00:08");
}

TEST_F(Pass, NegativeRemainingTimeShowsAsZero)
{
    // The estimate is 20 s and 30 s have elapsed; the result of -10 s must not reach the display.
    clock = FakeClock({0.5, 0.5 + 10 * kSecond, 0.5 + 30 * kSecond});
    openSource(padded(8 * kMiB));
    run(PassMode::Scan);
    EXPECT_EQ(reporter.slogs(1).front(),
              "Reading FEATURE_1.EVO 4/8 Mbytes, Remaining time: 0:00:00");
}

TEST_F(Pass, LastProgressLineComesBeforeTheLastBlockIsParsed)
{
    // The packet starts 1000 bytes before the end, inside the last 64 KiB block. That block is
    // read before the 8/8 line and parsed after it, so the found line comes last.
    openSource(StreamBuilder()
                   .padTo(8 * kMiB - 1000)
                   .audio(Pes(kPrivate1Id).pts(kPts), dd(0), counting(100))
                   .padTo(8 * kMiB)
                   .bytes());
    run(PassMode::Scan);
    EXPECT_THAT(
        reporter.calls,
        ElementsAre(slogCall("Reading FEATURE_1.EVO 4/8 Mbytes, Remaining time: 0:00:10", 1),
                    processMessagesCall(),
                    slogCall("Reading FEATURE_1.EVO 8/8 Mbytes, Remaining time: 0:00:00", 1),
                    processMessagesCall(), logCall("Dolby Digital Audio Stream number 0 found!")));
}

TEST_F(Pass, RefreshesAfterTheProgressLineAtEvery64MiB)
{
    // A sparse file saves writing 128 MiB. It reads as zeros and holds no start code, so no log
    // line shifts the call indices used below.
    source.SrcStream = std::make_unique<SourceFile>(dir.sparse("BIG.EVO", 128 * kMiB));
    run(PassMode::Scan);
    EXPECT_EQ(reporter.count(ReporterCall::Slog), 32);
    // An ASSERT, because the index below needs the calls to exist. Sixteen pairs fill indices 0 to
    // 31, which puts the first Refresh at 32.
    ASSERT_EQ(reporter.count(ReporterCall::Refresh), 2);
    // slog, ProcessMessages per 4 MiB; the 16th and the 32nd pair are followed by Refresh.
    EXPECT_EQ(reporter.calls[15 * 2 + 2], refreshCall());
    EXPECT_EQ(reporter.calls.back(), refreshCall());
}

// Fast check ----------------------------------------------------------------------------------

// DD in slot 0 at the start, MLP in slot 1 at 5 MiB, 10 MiB in all.
Bytes tenMiBWithAudioAt0And5MiB()
{
    return StreamBuilder()
        .audio(Pes(kPrivate1Id).pts(kPts), dd(0), counting(100, 0x00))
        .padTo(5 * kMiB)
        .audio(Pes(kPrivate1Id).pts(kPts), dd(0), counting(100, 0x80))
        .audio(Pes(kPrivate1Id).pts(kPts), mlp(1), counting(100))
        .padTo(10 * kMiB)
        .bytes();
}

TEST_F(Pass, FastCheckStopsAScanAfterThe64thBlock)
{
    options.fastCheckOn = true;
    openSource(tenMiBWithAudioAt0And5MiB());
    run(PassMode::Scan);
    // 10 s x 10 / 4 = 25 s in all, less 10 s elapsed.
    EXPECT_THAT(reporter.slogs(1),
                ElementsAre("Reading FEATURE_1.EVO 4/10 Mbytes, Remaining time: 0:00:15"));
    EXPECT_EQ(source.SrcStream->position(), static_cast<std::int64_t>(4 * kMiB));
    EXPECT_EQ(state.AudioTypes[0], kAudioDD);
    EXPECT_EQ(state.AudioTypes[1], kNoAudio);
    // The fast check ends a scan through the cancel flag, which is still set afterwards. The start
    // of the next pass clears it.
    EXPECT_TRUE(flags.CancelReq);
}

TEST_F(Pass, FastCheckIsReadAtEveryProgressLine)
{
    openSource(tenMiBWithAudioAt0And5MiB());
    // The first pump comes after the fast check at 4 MiB has been made, so the option takes effect
    // at 8 MiB. By then the MLP stream at 5 MiB has been parsed.
    reporter.onProcessMessages = [this](int) { options.fastCheckOn = true; };
    run(PassMode::Scan);
    EXPECT_EQ(reporter.count(ReporterCall::Slog), 2);
    EXPECT_EQ(source.SrcStream->position(), static_cast<std::int64_t>(8 * kMiB));
    EXPECT_EQ(state.AudioTypes[1], kAudioMLP);
}

TEST_F(Pass, WritePassIgnoresFastCheck)
{
    options.fastCheckOn = true;
    openSource(tenMiBWithAudioAt0And5MiB());
    openAudioOut(0);
    run(PassMode::Write);
    EXPECT_EQ(source.SrcStream->position(), static_cast<std::int64_t>(10 * kMiB));
    // The second packet lies at 5 MiB, so its bytes prove that the pass went on beyond the 4 MiB
    // mark.
    EXPECT_THAT(audio(0), SameBytes(counting(100, 0x00) + counting(100, 0x80)));
    EXPECT_FALSE(flags.CancelReq);
}

// Cancel and toggles during a pass -------------------------------------------------------------

TEST_F(Pass, CancelDuringTheEventPumpLetsTheCurrentBlockBeWrittenInFull)
{
    // Packet A lies in the 64th block; packet B starts in it and ends in the 65th.
    const Bytes a = counting(500, 0x01);
    const Bytes b = counting(1000, 0x02);
    openSource(StreamBuilder()
                   .padTo(4 * kMiB - 2000)
                   .pes(Pes(0xE0), a)
                   .padTo(4 * kMiB - 100)
                   .pes(Pes(0xE0), b)
                   .padTo(8 * kMiB)
                   .bytes());
    openVideoOut();
    // Fires in the pump at 4 MiB, when the 64th block has been read but not yet parsed. The pass
    // finishes that block and reads no further, so 1000 - 91 = 909 bytes of B are lost.
    reporter.onProcessMessages = [this](int) { flags.CancelReq = true; };
    run(PassMode::Write);
    EXPECT_EQ(source.SrcStream->position(), static_cast<std::int64_t>(4 * kMiB));
    // B's header takes 9 of its 100 bytes before the boundary.
    EXPECT_THAT(video(), SameBytes(a + Bytes(b.begin(), b.begin() + 91)));
}

TEST_F(Pass, StartClearsAnEarlierCancelRequest)
{
    // The state a cancelled or fast-checked pass leaves behind. If it were kept, the new pass
    // would stop before the end of the file.
    flags.CancelReq = true;
    openSource(padded(5 * kMiB));
    run(PassMode::Scan);
    EXPECT_EQ(source.SrcStream->position(), static_cast<std::int64_t>(5 * kMiB));
}

TEST_F(Pass, EntryUncheckedDuringAWritePassGetsNothingFromTheNextRunOn)
{
    // The first payload byte tells the four audio packets apart in the output.
    const auto packet = [](std::uint8_t first) {
        return StreamBuilder()
            .audio(Pes(kPrivate1Id).pts(kPts), dd(0), counting(64, first))
            .bytes();
    };
    openSource(StreamBuilder()
                   .raw(packet(0x10)) // block 1: written
                   .padTo(4 * kMiB - 30000)
                   .raw(packet(0x20)) // block 64, parsed after the first pump
                   .pes(Pes(0xE0), counting(32, 0x90))
                   .padTo(6 * kMiB)
                   .raw(packet(0x30))
                   .padTo(9 * kMiB)
                   .raw(packet(0x40)) // after the second pump: written again
                   .padTo(10 * kMiB)
                   .bytes());
    openVideoOut();
    openAudioOut(0);
    // Pump 1 at 4 MiB unchecks the entry and pump 2 at 8 MiB checks it again. The packet 30000
    // bytes before 4 MiB lies in the 64th block, which is parsed after pump 1, so it is dropped
    // like the one at 6 MiB.
    reporter.onProcessMessages = [this](int pump) { entries.setChecked(audioEntry(0), pump != 1); };
    run(PassMode::Write);
    EXPECT_THAT(audio(0), SameBytes(counting(64, 0x10) + counting(64, 0x40)));
    // The video packet directly follows the dropped audio in the same block, so the check applies
    // to each entry by itself.
    EXPECT_THAT(video(), SameBytes(counting(32, 0x90)));
}

// Routing -------------------------------------------------------------------------------------

TEST_F(Pass, SlotsEightToFifteenAreWrittenLikeTheOthers)
{
    openSource(StreamBuilder()
                   .audio(Pes(kPrivate1Id).pts(kPts), ddPlus(9), counting(40, 0x90))
                   .audio(Pes(kPrivate1Id).pts(kPts), ddPlus(1), counting(40, 0x10))
                   .audio(Pes(kPrivate1Id).pts(kPts), ddPlus(8), counting(40, 0x80))
                   .bytes());
    // With every slot open, a payload sent to the wrong slot would end up in a file.
    for (int slot = 0; slot < kAudioSlots; ++slot)
        openAudioOut(slot);
    run(PassMode::Write);
    EXPECT_THAT(audio(1), SameBytes(counting(40, 0x10)));
    EXPECT_THAT(audio(8), SameBytes(counting(40, 0x80)));
    EXPECT_THAT(audio(9), SameBytes(counting(40, 0x90)));
    // DD+ 8 is logged as number 0, but outputs go by slot, so nothing may reach output 0. Opening
    // an output does not create its file; that waits for the first bytes.
    EXPECT_FALSE(outputs.created(audioEntry(0)));
    EXPECT_EQ(state.AudioTypes[9], kAudioDDPlus);
}

TEST_F(Pass, MpegAudioIsWrittenNowhere)
{
    // After the DD header SubNumber is 0: MPEG audio must not land in output 0 nor in video.
    openSource(StreamBuilder()
                   .audio(Pes(kPrivate1Id).pts(kPts), dd(0), counting(40, 0x00))
                   .pes(Pes(kMpegAudioId).pts(kPts), counting(40, 0xC0))
                   .pes(Pes(0xE0).pts(kPts), counting(40, 0xE0))
                   .pes(Pes(0xC1).pts(kPts), counting(40, 0xC1))
                   .bytes());
    openVideoOut();
    openAudioOut(0);
    run(PassMode::Write);
    EXPECT_THAT(audio(0), SameBytes(counting(40, 0x00)));
    EXPECT_THAT(video(), SameBytes(counting(40, 0xE0)));
}

TEST_F(Pass, CheckedEntryWithoutAnOutputOfThisJobGetsNothing)
{
    openSource(StreamBuilder()
                   .audio(Pes(kPrivate1Id).pts(kPts), dd(1), counting(40))
                   .audio(Pes(kPrivate1Id).pts(kPts), dd(0), counting(40, 0x50))
                   .pes(Pes(0xE0), counting(10))
                   .bytes());
    openAudioOut(0);
    // Both entries are checked but have no output. The pass has to test for an output as well as
    // for the check mark, and then go on to the packet for slot 0.
    ASSERT_TRUE(entries.checked(audioEntry(1)));
    ASSERT_TRUE(entries.checked(videoEntry(0)));
    run(PassMode::Write);
    EXPECT_THAT(audio(0), SameBytes(counting(40, 0x50)));
}

TEST_F(Pass, SecondPassStartsWithAFreshParser)
{
    // The first file ends inside a video payload; the second starts with what would be its rest.
    const Bytes rest = counting(50, 0x70);
    openVideoOut();
    // The header announces 100 payload bytes and only 50 follow, so 50 are still due when the file
    // ends. A parser kept for the second file would write rest as video.
    openSource(StreamBuilder().raw(Pes(0xE0).header(100)).raw(counting(50, 0x10)).bytes(),
               "FEATURE_1.EVO");
    run(PassMode::Write);
    openSource(StreamBuilder().raw(rest).pes(Pes(0xE0), counting(5, 0xA0)).bytes(),
               "FEATURE_2.EVO");
    run(PassMode::Write);
    // The outputs stay open between the two passes, so the second adds its 5 bytes behind the 50
    // of the first.
    EXPECT_THAT(video(), SameBytes(counting(50, 0x10) + counting(5, 0xA0)));
}

// Catalogue, flags and the Cancel button ---------------------------------------------------------

TEST_F(Pass, ResetsTheCatalogue)
{
    // Values that the stream below cannot produce, so anything the pass fails to reset stays
    // visible.
    state.AudioTypes.fill(kAudioMLP);
    state.MPEG2Found = state.H264Found = state.VC1Found = true;
    openSource(StreamBuilder().audio(Pes(kPrivate1Id).pts(kPts), dd(1), counting(10)).bytes());
    run(PassMode::Scan);
    std::array<std::int32_t, kAudioSlots> types;
    types.fill(kNoAudio);
    types[1] = kAudioDD;
    EXPECT_EQ(state.AudioTypes, types);
    EXPECT_FALSE(state.MPEG2Found || state.H264Found || state.VC1Found);
}

TEST_F(Pass, WritePassFillsTheCatalogueButLogsNothing)
{
    openSource(StreamBuilder()
                   .pes(Pes(0xE0).pts(kPts), counting(10))
                   .audio(Pes(kPrivate1Id).pts(kPts), mlp(3), counting(10))
                   .bytes());
    // No output is open here: the catalogue is filled by parsing, whether or not payload is
    // written.
    run(PassMode::Write);
    EXPECT_TRUE(state.MPEG2Found);
    EXPECT_EQ(state.AudioTypes[3], kAudioMLP);
    EXPECT_THAT(reporter.lines, IsEmpty());
}

// Details ---------------------------------------------------------------------------------------

Bytes detailsFixture(const std::string& name)
{
    // The build has to define KORVALD_DETAILS_DATA as a string with the fixture directory.
    return readFile(std::string(KORVALD_DETAILS_DATA) + "/" + name);
}

// `payload` cut into packets of `size` bytes, each with the substream header.
StreamBuilder& packets(StreamBuilder& builder, const Bytes& payload, std::size_t size,
                       const Substream& header, std::uint8_t streamId = kPrivate1Id)
{
    // The last part may be shorter, and min keeps its end inside payload: 70000 bytes by 2000 give
    // 35 full packets, 4500 would give 2000, 2000 and 500. A size of 0 would loop without end.
    for (std::size_t at = 0; at < payload.size(); at += size) {
        const Bytes part(payload.begin() + at,
                         payload.begin() + std::min(payload.size(), at + size));
        // The header goes only into private stream 1 packets; for video the caller passes an empty
        // Substream.
        if (streamId == kPrivate1Id)
            builder.audio(Pes(streamId).pts(kPts), header, part);
        else
            builder.pes(Pes(streamId).pts(kPts), part);
    }
    return builder;
}

TEST_F(Pass, EveryPassDescribesTheStreamsFromTheStartOfTheirPayload)
{
    const Bytes ac3 = detailsFixture("ac3_stereo_192k.ac3");
    const Bytes video = detailsFixture("mpeg2_1080i30.m2v");
    // LPCM: 20 bit, 48 kHz, 6 channels.
    const Substream lpcmHeader{{0xA2, 0x01, 0x00, 0x04, 0x00, 0x45, 0x80}};
    StreamBuilder builder;
    packets(builder, video, 2000, Substream{}, 0xE0);
    packets(builder, ac3, 1500, dd(1));
    builder.audio(Pes(kPrivate1Id).pts(kPts), lpcmHeader, counting(30));

    for (PassMode mode : {PassMode::Scan, PassMode::Write, PassMode::Single}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // Reopened for each mode, because the pass before has read the source to its end. The
        // catalogue is kept, so each pass must also replace what the last one stored.
        openSource(builder.bytes());
        run(mode);
        const auto& details = state.Details;
        // The expected text comes from the elementary stream in one piece. Equality shows that the
        // pass removed the packet headers and joined the payloads from their first byte.
        EXPECT_EQ(details[videoEntry(0)].text,
                  describeVideo(VideoCodec::Mpeg2, video.data(), video.size()).text);
        EXPECT_TRUE(details[videoEntry(0)].decoded);
        EXPECT_EQ(details[audioEntry(1)].text,
                  describeAudio(kAudioDD, ac3.data(), ac3.size()).text);
        EXPECT_EQ(details[audioEntry(1)].codec, DetailCodec::Ac3);
        // The last three bytes of lpcmHeader. LPCM is described from its substream header; the
        // payload here is only a counting pattern.
        const std::uint8_t l[3] = {0x00, 0x45, 0x80};
        EXPECT_EQ(details[audioEntry(2)].text, describeLpcm(l, 3).text);
        for (int entry : {audioEntry(0), audioEntry(3), subEntry(0)}) {
            EXPECT_FALSE(details[entry].decoded);
            EXPECT_EQ(details[entry].text, "");
        }
    }
}

TEST_F(Pass, KeepsOnlyTheFirst64KiBOfAStreamAndForgetsThemAtTheNextPass)
{
    const Bytes payload = counting(70000);
    StreamBuilder builder;
    packets(builder, payload, 2000, dd(0));
    openSource(builder.bytes());
    run(PassMode::Scan);
    // 70000 bytes exceed the 65536 kept, and the limit falls inside a packet: 32 packets make
    // 64000 bytes, so 1536 of the 33rd still belong to the sample.
    EXPECT_EQ(state.Samples.audio(0).size(), kDetailsSampleSize);
    EXPECT_EQ(state.Samples.audio(0), Bytes(payload.begin(), payload.begin() + kDetailsSampleSize));
    EXPECT_EQ(state.Details[audioEntry(0)].text,
              describeAudio(kAudioDD, state.Samples.audio(0).data(), kDetailsSampleSize).text);

    // This stream has no audio, so anything found in slot 0 afterwards would be left over from the
    // first pass.
    openSource(StreamBuilder().pes(Pes(0xE0).pts(kPts), counting(10)).bytes());
    run(PassMode::Scan);
    EXPECT_THAT(state.Samples.audio(0), IsEmpty());
    EXPECT_EQ(state.Details[audioEntry(0)].text, "");
}

TEST_F(Pass, DemuxingIsSetByEveryPassAndNotClearedAtItsEnd)
{
    openSource(padded(100));
    // Starts from the opposite value, so the pass itself has to set the flag.
    flags.Demuxing = false;
    run(PassMode::Write);
    EXPECT_TRUE(flags.Demuxing);
    openSource(padded(100));
    run(PassMode::Scan);
    EXPECT_FALSE(flags.Demuxing);
}

TEST_F(Pass, CancelIsEnabledForTheLengthOfAPass)
{
    openSource(padded(5 * kMiB));
    std::vector<bool> duringPump;
    // 5 MiB contain one 4 MiB mark, so the pump runs once and gives one reading.
    reporter.onProcessMessages = [&](int) {
        duringPump.push_back(controls.cancellable());
    };
    run(PassMode::Scan);
    EXPECT_THAT(duringPump, ElementsAre(true));
    EXPECT_THAT(controls.cancellableHistory(), ElementsAre(true, false));
}

TEST_F(Pass, EmptyFileStillEnablesAndDisablesCancel)
{
    openSource(Bytes{});
    run(PassMode::Scan);
    EXPECT_THAT(controls.cancellableHistory(), ElementsAre(true, false));
    EXPECT_THAT(reporter.calls, IsEmpty());
}

#ifndef _WIN32
TEST_F(Pass, WriteErrorEndsThePassAndStillDisablesCancel)
{
    openSource(StreamBuilder().pes(Pes(0xE0), counting(100)).bytes());
    // Writes to /dev/full fail with ENOSPC, just as on a full disk. Windows has no such device,
    // hence the guard around the test.
    outputs.open(videoEntry(0), "/dev/full");
    try {
        run(PassMode::Write);
        // Reached only if run() returns normally.
        FAIL() << "a full disk went unreported";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Cannot write file \"/dev/full\": No space left on device");
    }
    // Cancel must be switched off when an exception leaves the pass too, so a plain statement at
    // its end would not be enough.
    EXPECT_THAT(controls.cancellableHistory(), ElementsAre(true, false));
}
#endif

TEST_F(Pass, SourceShorterThanAtItsOpeningIsAnErrorNamingTheFile)
{
    openSource(padded(200000));
    // Cut after opening, when the source already counts on 200000 bytes. The first block of 65536
    // can be read in full; the second finds only 70000 - 65536 = 4464 bytes, which must raise an
    // error and not pass for the normal end.
    std::filesystem::resize_file(dir.file("FEATURE_1.EVO"), 70000);
    try {
        run(PassMode::Scan);
        FAIL() << "the pass ended without an error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot read file \"" + dir.file("FEATURE_1.EVO") + "\": unexpected end of file");
    }
    EXPECT_THAT(controls.cancellableHistory(), ElementsAre(true, false));
}

} // namespace
} // namespace korvald::test
