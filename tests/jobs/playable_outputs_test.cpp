// Files that play: a Demux job names each file after its codec when asked, writes LPCM as WAV and
// subpictures as HD-DVD SUP files, and carries both on across the second part of a title.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/outputs/lpcm.h"
#include "engine/outputs/wav_output.h"
#include "jobs/demux_job.h"
#include "jobs/mkv_job.h"
#include "jobs/job_outputs.h"
#include "jobs/read_evo.h"
#include "tests/jobs/jobs_fixture.h"
#include "tests/support/byte_matchers.h"
#include "tests/support/little_endian.h"
#include "tests/support/subpicture_units.h"

namespace korvald::test {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// PTS values count a 90 kHz clock: 90000 is one second, and kTwoSeconds is the 180000 that the log
// prints as 00:00:02.000.
constexpr std::uint64_t kSecond90k = 90000;
constexpr std::uint64_t kTwoSeconds = 2 * kSecond90k;
// The two L1 values differ only in their top two bits, the quantization code: 2 for 24 bit and 0
// for 16 bit. Rate and channels stay the same, so switching between them changes the sample size
// alone.
constexpr std::uint8_t kStereo24 = 0x81; // L1: 24 bit, 48 kHz, 2 channels
constexpr std::uint8_t kStereo16 = 0x01; // L1: 16 bit, 48 kHz, 2 channels

Bytes detailsData(const char* name)
{
    return readFile(std::string(KORVALD_DETAILS_DATA) + "/" + name);
}

// The substream header of LPCM stream `number` with this L1 byte.
Substream lpcmWith(int number, std::uint8_t l1)
{
    // The first byte is the substream id, so stream 4 is 0xA4. The last three bytes are the ones
    // formatOf() decodes; change both together, or the expected WAV headers no longer fit the
    // streams.
    return Substream{{static_cast<std::uint8_t>(0xA0 + number), 0x01, 0x00, 0x04, 0x00, l1, 0x80}};
}

// Runs the engine's own decoder over the same three bytes that lpcmWith() sends, so the expected
// headers and log texts follow from the stream's L1 and are not typed in a second time.
LpcmFormat formatOf(std::uint8_t l1)
{
    const std::uint8_t header[kLpcmHeaderSize] = {0x00, l1, 0x80};
    return decodeLpcmHeader(header).format;
}

// 24-bit stereo samples as LPCM carries them, in groups of four big-endian 16-bit words followed
// by the four low bytes, and as a WAV's data chunk holds them: sample i of a group is
// word i << 8 | low byte i, in three little-endian bytes.
struct Samples {
    Bytes lpcm;
    Bytes wav;
};

// A group is four samples, that is two stereo frames, and takes 12 bytes in either layout: 500
// groups give 6000 bytes of LPCM and 6000 bytes of WAV data.
Samples stereo24(std::size_t groups, std::uint8_t seed)
{
    Samples s;
    for (std::size_t g = 0; g < groups; ++g) {
        std::uint8_t high[4];
        std::uint8_t middle[4];
        std::uint8_t low[4];
        for (int i = 0; i < 4; ++i) {
            // The three bytes of a sample always differ from each other, so a swapped byte shows.
            // With seed 1, group 0 and i = 1, v is 4: high 0x04, middle 0x5E, low 0x84. LPCM
            // carries 04 5E among the words and 84 after them; the WAV holds 84 5E 04.
            const auto v = static_cast<std::uint8_t>(seed + 13 * g + 3 * i);
            high[i] = v;
            middle[i] = static_cast<std::uint8_t>(v ^ 0x5A);
            low[i] = static_cast<std::uint8_t>(v + 0x80);
        }
        for (int i = 0; i < 4; ++i) {
            s.lpcm += {high[i], middle[i]};
        }
        s.lpcm += {low[0], low[1], low[2], low[3]};
        for (int i = 0; i < 4; ++i) {
            s.wav += {low[i], middle[i], high[i]};
        }
    }
    return s;
}

// The header is made by the engine's wavHeader for the given data size. Some tests therefore also
// read the size field at offset 4 of the written file on their own.
Bytes wavFile(std::uint8_t l1, const Bytes& data)
{
    const std::vector<std::uint8_t> header = wavHeader(formatOf(l1), data.size());
    return Bytes(header.begin(), header.end()) + data;
}

struct Packet {
    // Empty means that the packet's PES header carries no PTS, which is how the later packets of a
    // subpicture unit arrive.
    std::optional<std::uint64_t> pts;
    Bytes payload;
};

// `payload` in packets of at most `chunk` bytes, each with a PTS.
std::vector<Packet> cut(const Bytes& payload, std::size_t chunk, std::uint64_t pts = kSecond90k)
{
    std::vector<Packet> packets;
    for (std::size_t at = 0; at < payload.size(); at += chunk) {
        // The last packet takes what is left: 6000 bytes in chunks of 1001 give five packets of
        // 1001 and one of 995. An empty payload gives no packet at all. The PTS is the same in
        // each packet and does not advance.
        const std::size_t n = std::min(chunk, payload.size() - at);
        packets.push_back({pts, Bytes(payload.begin() + static_cast<std::ptrdiff_t>(at),
                                      payload.begin() + static_cast<std::ptrdiff_t>(at + n))});
    }
    return packets;
}

// A subpicture unit cut at `cuts`: the first packet carries the unit's PTS, the others none.
std::vector<Packet> unitPackets(const Bytes& unit, const std::vector<std::size_t>& cuts,
                                std::uint64_t pts)
{
    std::vector<Packet> packets;
    std::size_t from = 0;
    // The loop runs once more than there are cuts, and the last round goes to the end of the unit.
    // For 5202 bytes cut at 2019 and 4043 the packets have 2019, 2024 and 1159 bytes; without cuts
    // the unit is one packet. The cuts must rise and stay within the unit, since each packet
    // starts where the one before ended.
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : unit.size();
        packets.push_back({i == 0 ? std::optional<std::uint64_t>(pts) : std::nullopt,
                           Bytes(unit.begin() + static_cast<std::ptrdiff_t>(from),
                                 unit.begin() + static_cast<std::ptrdiff_t>(to))});
        from = to;
    }
    return packets;
}

// Joins packet lists in stream order, so that a test can put several units, or a unit and broken
// packets, one after another into a single track.
std::vector<Packet> operator+(std::vector<Packet> left, const std::vector<Packet>& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// One stream of a program: its stream id, the substream header (private stream 1 only) and its
// packets.
struct Track {
    std::uint8_t streamId;
    Substream sub;
    std::vector<Packet> packets;
};

// One packet per pack, the tracks taking turns as a disc interleaves them.
Bytes interleave(const std::vector<Track>& tracks)
{
    StreamBuilder b;
    for (std::size_t turn = 0;; ++turn) {
        bool any = false;
        for (const Track& track : tracks) {
            // A track that has run out is passed over while the longer ones go on. The loop ends
            // at the first turn in which no track had a packet left.
            if (turn >= track.packets.size()) {
                continue;
            }
            any = true;
            const Packet& packet = track.packets[turn];
            Pes pes(track.streamId);
            if (packet.pts) {
                pes.pts(*packet.pts);
            }
            b.pack();
            // Subpictures take this branch too: they travel in private stream 1 like the audio and
            // need their substream header before the payload. Video has none, so its `sub` is left
            // empty and not used.
            if (track.streamId == kPrivate1Id) {
                b.audio(pes, track.sub, packet.payload);
            } else {
                b.pes(pes, packet.payload);
            }
        }
        if (!any) {
            return b.bytes();
        }
    }
}

// A disc-shaped program: MPEG-2 video, AC-3, E-AC-3, DTS, TrueHD, 24-bit LPCM whose packets end
// inside sample groups, an audio stream whose codec nothing recognises, and two subpicture
// streams (0x20 with its unit over three packets, 0x23 in one).
struct Disc {
    Bytes video = detailsData("mpeg2_1080p24.m2v");
    Bytes ac3 = detailsData("ac3_stereo_192k.ac3");
    Bytes eac3 = detailsData("eac3_51_640k.eac3");
    Bytes dts = detailsData("dts_51.dts");
    Bytes truehd = detailsData("truehd_51.thd");
    Samples lpcm = stereo24(500, 1);
    // Sent in a DD substream, but its bytes form no known codec. Its output therefore keeps the
    // extension field's "mpa" even when names go by codec.
    Bytes unknown = counting(3000, 7);
    Bytes unit = workedUnit();
    // Both subpicture streams carry the same unit, so this different PTS is what tells their two
    // files apart.
    std::uint64_t unit3Pts = 5 * kSecond90k;

    Bytes file() const
    {
        // The tracks stand in the order in which NamingRow lists its file names. 1001 is no
        // multiple of the 12-byte sample group (83 groups and 5 bytes), so a group regularly
        // begins in one LPCM packet and ends in the next.
        return interleave({
            {kMpeg2Id, {}, cut(video, 2000)},
            {kPrivate1Id, dd(0), cut(ac3, 2000)},
            {kPrivate1Id, ddPlus(1), cut(eac3, 2000)},
            {kPrivate1Id, dtsHd(2), cut(dts, 2000)},
            {kPrivate1Id, mlp(3), cut(truehd, 2000)},
            {kPrivate1Id, lpcmWith(4, kStereo24), cut(lpcm.lpcm, 1001)},
            {kPrivate1Id, dd(5), cut(unknown, 2000)},
            {kPrivate1Id, subpicture(0), unitPackets(unit, {2019, 4043}, kTwoSeconds)},
            {kPrivate1Id, subpicture(3), unitPackets(unit, {}, unit3Pts)},
        });
    }
};

// Base of the tests below. EVOs and outputs share one folder, and the entries keep their starting
// state, in which each is checked. A test writes its EVO, may call scan(), then runs demux() or
// demuxInOneRead() and compares the files and the log.
class PlayableOutputs : public JobsTest {
protected:
    void SetUp() override { options.workdirText = dir.path().string(); }

    void writeEvo(const std::string& name, const Bytes& bytes)
    {
        dir.write(name, bytes);
        // Only the first part is chosen. A FEATURE_2.EVO just has to lie beside it for the job to
        // continue on it.
        if (name == "FEATURE_1.EVO") {
            choose(name);
        }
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
    // The command line's Demux: every stream found among the entries with a file.
    DemuxResult demuxInOneRead(std::vector<int> chosen = {}, bool byName = false)
    {
        DemuxChoice choice;
        // The tests set `named` only together with a list of their own. The default choice below
        // leaves it false, since most of those entries have no stream in the EVO.
        choice.named = byName;
        choice.entries = std::move(chosen);
        if (choice.entries.empty()) {
            choice.entries.push_back(videoEntry(0));
            for (int slot = 0; slot < kAudioSlots; ++slot) {
                choice.entries.push_back(audioEntry(slot));
            }
            for (int number = 0; number < kSubEntries; ++number) {
                choice.entries.push_back(subEntry(number));
            }
        }
        JobContext job = context();
        return runDemux(job, choice);
    }

    // The files in the folder other than the EVOs, by name.
    std::vector<std::string> outputNames() const
    {
        std::vector<std::string> names;
        for (const auto& file : fs::directory_iterator(dir.path())) {
            const std::string name = file.path().filename().string();
            // Only the EVOs are left out, so a .part that stays behind appears in the list. A test
            // that compares the whole list thereby also checks that none is left.
            if (file.path().extension() != ".EVO") {
                names.push_back(name);
            }
        }
        // directory_iterator gives the files in no fixed order; sorting makes the list comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
    Bytes output(const std::string& name) const { return readFile(dir.file(name)); }
};

struct NamingRow {
    const char* name;
    bool codecExt;
    bool lpcmWav;
    bool oneRead; // the command line's Demux instead of Read EVO and Demux
    // The names of video, AC-3, E-AC-3, DTS, TrueHD, LPCM, unknown, subpicture 0 and 3.
    std::vector<const char*> files;
};
void PrintTo(const NamingRow& row, std::ostream* os)
{
    *os << row.name;
}

// The fixture already derives from the test class of GoogleTest, so the parameter comes in through
// WithParamInterface and not through TestWithParam, which would bring in that class a second time.
class Naming : public PlayableOutputs, public testing::WithParamInterface<NamingRow> {};

TEST_P(Naming, EachFileHoldsItsStreamUnderTheNameItsCodecGives)
{
    const NamingRow& row = GetParam();
    options.codecExtOn = row.codecExt;
    options.lpcmWavOn = row.lpcmWav;
    const Disc disc;
    writeEvo("FEATURE_1.EVO", disc.file());
    if (row.oneRead) {
        demuxInOneRead();
    } else {
        scan();
        demux();
    }
    ASSERT_EQ(row.files.size(), 9u);
    std::vector<std::string> expected;
    for (const char* file : row.files) {
        expected.push_back(std::string("FEATURE_1.") + file);
    }
    // `expected` keeps the order of the streams, because the checks below pick each file by its
    // index. The comparison with the folder needs a sorted copy.
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    // An ASSERT, since reading the files below makes sense only if these names, and no others,
    // exist.
    ASSERT_EQ(outputNames(), sorted);

    EXPECT_THAT(output(expected[0]), SameBytes(disc.video));
    EXPECT_THAT(output(expected[1]), SameBytes(disc.ac3));
    EXPECT_THAT(output(expected[2]), SameBytes(disc.eac3));
    EXPECT_THAT(output(expected[3]), SameBytes(disc.dts));
    EXPECT_THAT(output(expected[4]), SameBytes(disc.truehd));
    // With the WAV option the samples must arrive regrouped behind a header; without it the file
    // holds the LPCM payload as it came, still in its big-endian groups.
    EXPECT_THAT(output(expected[5]),
                SameBytes(row.lpcmWav ? wavFile(kStereo24, disc.lpcm.wav) : disc.lpcm.lpcm));
    EXPECT_THAT(output(expected[6]), SameBytes(disc.unknown));
    EXPECT_THAT(output(expected[7]), SameBytes(framed(kTwoSeconds, disc.unit)));
    EXPECT_THAT(output(expected[8]), SameBytes(framed(disc.unit3Pts, disc.unit)));

    EXPECT_THAT(reporter.lines, Contains("Subpicture 0x20: 1 units written, 0 dropped"));
    EXPECT_THAT(reporter.lines, Contains("Subpicture 0x23: 1 units written, 0 dropped"));
    EXPECT_THAT(question.asked, IsEmpty());
    // After Read EVO the names are known from the start; the command line learns them as it goes.
    EXPECT_EQ(std::count_if(reporter.lines.begin(), reporter.lines.end(),
                            [](const std::string& line) {
                                return line.find(" is written as ") != std::string::npos;
                            }),
              row.oneRead && row.codecExt ? 5 : 0);
}

// The label comes from the kind of substream and the extension from the codec in the data: plain
// DTS in a DTSHD substream ends in "dts", and TrueHD in an MLP substream in "thd". The WAV and SUP
// endings do not depend on codecExt.
INSTANTIATE_TEST_SUITE_P(
    Jobs, Naming,
    testing::Values(
        NamingRow{"ByCodecWithWav",
                  true,
                  true,
                  false,
                  {"MPEG-2.stream.0.m2v", "DD.stream.00.ac3", "DD+.stream.01.eac3",
                   "DTSHD.stream.02.dts", "MLP.stream.03.thd", "LPCM.stream.04.wav",
                   "DD.stream.05.mpa", "Subpicture.stream.00.sup", "Subpicture.stream.03.sup"}},
        NamingRow{"ByCodecWithWavInOneRead",
                  true,
                  true,
                  true,
                  {"MPEG-2.stream.0.m2v", "DD.stream.00.ac3", "DD+.stream.01.eac3",
                   "DTSHD.stream.02.dts", "MLP.stream.03.thd", "LPCM.stream.04.wav",
                   "DD.stream.05.mpa", "Subpicture.stream.00.sup", "Subpicture.stream.03.sup"}},
        NamingRow{"ByCodecWithRawLpcm",
                  true,
                  false,
                  false,
                  {"MPEG-2.stream.0.m2v", "DD.stream.00.ac3", "DD+.stream.01.eac3",
                   "DTSHD.stream.02.dts", "MLP.stream.03.thd", "LPCM.stream.04.pcm",
                   "DD.stream.05.mpa", "Subpicture.stream.00.sup", "Subpicture.stream.03.sup"}},
        NamingRow{"ExtensionFieldsWithWav",
                  false,
                  true,
                  false,
                  {"MPEG-2.stream.0.mpv", "DD.stream.00.mpa", "DD+.stream.01.mpa",
                   "DTSHD.stream.02.mpa", "MLP.stream.03.mpa", "LPCM.stream.04.wav",
                   "DD.stream.05.mpa", "Subpicture.stream.00.sup", "Subpicture.stream.03.sup"}},
        NamingRow{"ExtensionFieldsWithRawLpcmInOneRead",
                  false,
                  false,
                  true,
                  {"MPEG-2.stream.0.mpv", "DD.stream.00.mpa", "DD+.stream.01.mpa",
                   "DTSHD.stream.02.mpa", "MLP.stream.03.mpa", "LPCM.stream.04.mpa",
                   "DD.stream.05.mpa", "Subpicture.stream.00.sup", "Subpicture.stream.03.sup"}}),
    [](const testing::TestParamInfo<NamingRow>& info) { return std::string(info.param.name); });

// The form of an output is known with its first payload, so the WAV and SUP files are announced
// under their final names. A codec name comes later: the stream is announced with the extension
// field's "mpa" or "mpv" and renamed when the job ends.
TEST_F(PlayableOutputs, OneReadNamesAWavAtOnceAndTheCodecsAtTheEnd)
{
    options.codecExtOn = true;
    options.lpcmWavOn = true;
    writeEvo("FEATURE_1.EVO", Disc().file());
    demuxInOneRead();
    const std::string prefix = dir.file("FEATURE_1.");
    EXPECT_THAT(reporter.lines, Contains("Creating " + prefix + "LPCM.stream.04.wav"));
    EXPECT_THAT(reporter.lines, Contains("Creating " + prefix + "Subpicture.stream.00.sup"));
    EXPECT_THAT(reporter.lines, Contains("Creating " + prefix + "DD.stream.00.mpa"));
    EXPECT_THAT(reporter.lines,
                Contains("FEATURE_1.DD.stream.00.mpa is written as FEATURE_1.DD.stream.00.ac3"));
    EXPECT_THAT(reporter.lines, Contains("FEATURE_1.MPEG-2.stream.0.mpv is written as "
                                         "FEATURE_1.MPEG-2.stream.0.m2v"));
    EXPECT_EQ(reporter.lines.back(), "Done.");
}

TEST_F(PlayableOutputs, NameKnownFromReadEvoIsAskedAboutAtTheStart)
{
    options.codecExtOn = true;
    writeEvo("FEATURE_1.EVO", Disc().file());
    dir.write("FEATURE_1.DD.stream.00.ac3", Bytes{1, 2, 3});
    // Read EVO has found AC-3 in this stream, so the job can build the .ac3 name and ask before it
    // writes. A no leaves the folder with the old file only.
    scan();
    question.answers = {false};
    const DemuxResult result = demux();
    EXPECT_THAT(question.asked, ElementsAre(replaceQuestion(1, dir.path().string())));
    EXPECT_TRUE(result.refused);
    EXPECT_EQ(result.refusal, dir.file("FEATURE_1.DD.stream.00.ac3") + " already exists");
    EXPECT_THAT(outputNames(), ElementsAre("FEATURE_1.DD.stream.00.ac3"));
    EXPECT_THAT(output("FEATURE_1.DD.stream.00.ac3"), SameBytes(Bytes{1, 2, 3}));
}

// Without a Read EVO of this EVO the job cannot know the codec at its start: a final name that
// exists is asked about at the end, in the window as on the command line.
TEST_F(PlayableOutputs, WindowAsksAboutANameLearntAtTheEnd)
{
    options.codecExtOn = true;
    const Disc disc;
    writeEvo("FEATURE_1.EVO", disc.file());
    dir.write("FEATURE_1.DD.stream.00.ac3", Bytes{1, 2, 3});
    // Leaves one stream to write, so the question can only be about its name and the folder must
    // hold nothing else afterwards.
    for (int entry = 0; entry < kEntryCount; ++entry) {
        entries.setChecked(entry, entry == audioEntry(0));
    }
    question.answers = {false};
    const DemuxResult result = demux();
    EXPECT_THAT(question.asked, ElementsAre(replaceQuestion(1, dir.path().string())));
    EXPECT_TRUE(result.refused);
    // At the time of the question the stream had already been written to its .part. After the no
    // that file has to go as well, and only the old .ac3 with its three bytes stays.
    EXPECT_THAT(outputNames(), ElementsAre("FEATURE_1.DD.stream.00.ac3"));
    EXPECT_THAT(output("FEATURE_1.DD.stream.00.ac3"), SameBytes(Bytes{1, 2, 3}));
}

TEST_F(PlayableOutputs, OneReadAsksAboutNamesLearntAtTheEnd)
{
    options.codecExtOn = true;
    const Disc disc;
    writeEvo("FEATURE_1.EVO", disc.file());
    dir.write("FEATURE_1.DD.stream.00.ac3", Bytes{1, 2, 3});

    question.answers = {false};
    // No scan() came before, so the .ac3 name turns up only after the stream is read. The refusal
    // must look the same as one given at the start: same question, same text, no leftovers.
    const DemuxResult refused = demuxInOneRead({audioEntry(0)}, true);
    EXPECT_THAT(question.asked, ElementsAre(replaceQuestion(1, dir.path().string())));
    EXPECT_TRUE(refused.refused);
    EXPECT_EQ(refused.refusal, dir.file("FEATURE_1.DD.stream.00.ac3") + " already exists");
    EXPECT_THAT(outputNames(), ElementsAre("FEATURE_1.DD.stream.00.ac3"));
    EXPECT_THAT(output("FEATURE_1.DD.stream.00.ac3"), SameBytes(Bytes{1, 2, 3}));
    EXPECT_THAT(reporter.lines, Contains("Nothing written: the files that exist are kept."));

    question.answers = {true};
    // The same job again, this time with a yes: the three old bytes give way to the stream, and
    // neither a .part nor an .mpa remains beside it.
    const DemuxResult replaced = demuxInOneRead({audioEntry(0)}, true);
    EXPECT_FALSE(replaced.refused);
    EXPECT_THAT(outputNames(), ElementsAre("FEATURE_1.DD.stream.00.ac3"));
    EXPECT_THAT(output("FEATURE_1.DD.stream.00.ac3"), SameBytes(disc.ac3));
}

// A file under the extension field's name is no reason to stop: the stream ends up named by its
// codec.
TEST_F(PlayableOutputs, OneReadByCodecLeavesAFileOfTheFieldExtensionAlone)
{
    options.codecExtOn = true;
    const Disc disc;
    writeEvo("FEATURE_1.EVO", disc.file());
    dir.write("FEATURE_1.DD.stream.00.mpa", Bytes{1, 2, 3});
    // The stream is still called .mpa while the job runs, but that name is only provisional when
    // names go by codec. It must not lead to a question, nor may the file that has it be touched
    // by the rename to .ac3.
    const DemuxResult result = demuxInOneRead({audioEntry(0)}, true);
    EXPECT_FALSE(result.refused);
    EXPECT_THAT(question.asked, IsEmpty());
    EXPECT_THAT(outputNames(),
                ElementsAre("FEATURE_1.DD.stream.00.ac3", "FEATURE_1.DD.stream.00.mpa"));
    EXPECT_THAT(output("FEATURE_1.DD.stream.00.ac3"), SameBytes(disc.ac3));
    EXPECT_THAT(output("FEATURE_1.DD.stream.00.mpa"), SameBytes(Bytes{1, 2, 3}));
}

// Every entry is checked from the start: a Demux without Read EVO writes the subtitles it finds,
// as korvald-cli does.
TEST_F(PlayableOutputs, DemuxWithoutReadEvoWritesTheSubtitlesItFinds)
{
    writeEvo("FEATURE_1.EVO", Disc().file());
    demux();
    // IsSupersetOf, because the audio and video streams of the disc are written as well and are
    // not the point here.
    EXPECT_THAT(outputNames(),
                testing::IsSupersetOf({std::string("FEATURE_1.Subpicture.stream.00.sup"),
                                       std::string("FEATURE_1.Subpicture.stream.03.sup")}));
}

TEST_F(PlayableOutputs, FormatChangeEndsTheWavWhereItChanges)
{
    options.lpcmWavOn = true;
    const Samples first = stereo24(300, 3);
    const Samples later = stereo24(100, 9);
    // Two programs joined into one EVO: the same LPCM stream is 24 bit for its first 3600 bytes
    // and 16 bit after them. A WAV header can describe only one format, so the samples after the
    // change cannot go into the same file.
    writeEvo("FEATURE_1.EVO",
             interleave({{kPrivate1Id, lpcmWith(0, kStereo24), cut(first.lpcm, 1200)}}) +
                 interleave({{kPrivate1Id, lpcmWith(0, kStereo16), cut(later.lpcm, 1200)}}));
    scan();
    demux();
    const Bytes wav = output("FEATURE_1.LPCM.stream.00.wav");
    EXPECT_THAT(wav, SameBytes(wavFile(kStereo24, first.wav)));
    // The RIFF size at offset 4 counts what follows the first 8 bytes. It has to fit the file as
    // it was cut short, not the whole length of the stream.
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    // 3600 bytes of 6-byte sample frames: 600 frames at 48 kHz.
    EXPECT_THAT(reporter.lines,
                Contains("LPCM 0xA0: format changes at 00:00:00.012 from " +
                         lpcmFormatText(formatOf(kStereo24)) + " to " +
                         lpcmFormatText(formatOf(kStereo16)) + "; the WAV ends there"));
}

TEST_F(PlayableOutputs, QuantizationCodeThreeIsWrittenRawAndTheLogSaysWhy)
{
    options.lpcmWavOn = true;
    options.codecExtOn = true;
    const Bytes samples = counting(4000, 3);
    // The top two bits of 0xC1 are 3, a code that stands for no sample size, so there is nothing
    // to build a WAV header from. The stream is then written as it came, and its extension is that
    // of raw LPCM although the WAV option is on.
    writeEvo("FEATURE_1.EVO", interleave({{kPrivate1Id, lpcmWith(2, 0xC1), cut(samples, 1000)}}));
    scan();
    demux();
    EXPECT_THAT(outputNames(), ElementsAre("FEATURE_1.LPCM.stream.02.pcm"));
    EXPECT_THAT(output("FEATURE_1.LPCM.stream.02.pcm"), SameBytes(samples));
    EXPECT_THAT(reporter.lines,
                Contains("LPCM 0xA2: quantization code 3 is invalid; the stream is not converted "
                         "to WAV"));
}

// The second part goes on where the first stopped: the sample group and the subpicture unit cut
// at the seam are completed from the second part, and one WAV header covers both.
TEST_F(PlayableOutputs, SecondPartAppendsToTheWavAndTheSupFile)
{
    options.lpcmWavOn = true;
    const Samples samples = stereo24(600, 5);
    const Bytes unit = workedUnit();
    // 3605 is 300 groups of 12 bytes and 5 more: the first part ends after two words and the high
    // byte of the third. The converter has to keep those 5 bytes until the second part brings the
    // other 7.
    const std::size_t seam = 3605; // inside a sample group
    // Five packets: the first unit whole, the second in three pieces, the third whole. The first
    // EVO gets two of them and so stops 2019 bytes into the second unit; the second EVO starts
    // with the other two pieces, which carry no PTS.
    const std::vector<Packet> units = unitPackets(unit, {}, kTwoSeconds) +
                                      unitPackets(unit, {2019, 4043}, 3 * kSecond90k) +
                                      unitPackets(unit, {}, 4 * kSecond90k);
    const Bytes lpcm1(samples.lpcm.begin(), samples.lpcm.begin() + seam);
    const Bytes lpcm2(samples.lpcm.begin() + seam, samples.lpcm.end());
    writeEvo("FEATURE_1.EVO",
             interleave({{kPrivate1Id, lpcmWith(1, kStereo24), cut(lpcm1, 1001)},
                         {kPrivate1Id, subpicture(0), {units.begin(), units.begin() + 2}}}));
    writeEvo("FEATURE_2.EVO",
             interleave({{kPrivate1Id, lpcmWith(1, kStereo24), cut(lpcm2, 1001)},
                         {kPrivate1Id, subpicture(0), {units.begin() + 2, units.end()}}}));
    scan();
    demux();

    const Bytes wav = output("FEATURE_1.LPCM.stream.01.wav");
    // The data is that of all 600 groups, 7200 bytes, behind a single header. A header written for
    // the first part alone, or a second one at the seam, would fail here.
    EXPECT_THAT(wav, SameBytes(wavFile(kStereo24, samples.wav)));
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_THAT(output("FEATURE_1.Subpicture.stream.00.sup"),
                SameBytes(framed(kTwoSeconds, unit) + framed(3 * kSecond90k, unit) +
                          framed(4 * kSecond90k, unit)));
    EXPECT_THAT(reporter.lines, Contains("Continue on FEATURE_2.EVO"));
    // The unit cut at the seam counts once and as written, so the counters too run on across the
    // two parts.
    EXPECT_THAT(reporter.lines, Contains("Subpicture 0x20: 3 units written, 0 dropped"));
    EXPECT_THAT(outputNames(),
                ElementsAre("FEATURE_1.LPCM.stream.01.wav", "FEATURE_1.Subpicture.stream.00.sup"));
}

struct SplitRow {
    const char* name;
    // Positions for unitPackets(): 2019 alone splits the 5202 bytes into 2019 and 3183. An empty
    // list leaves the unit in one packet.
    std::vector<std::size_t> cuts;
    std::size_t surplus; // bytes after the unit in its last packet
};
void PrintTo(const SplitRow& row, std::ostream* os)
{
    *os << row.name;
}

class SupSplit : public PlayableOutputs, public testing::WithParamInterface<SplitRow> {};

// The worked example: a unit of 5202 bytes, its first packet with the PTS 2.000 s.
TEST_P(SupSplit, GivesTheWorkedExampleFile)
{
    const SplitRow& row = GetParam();
    const Bytes unit = workedUnit();
    // The surplus goes behind the unit before the cutting, so it ends up in the last packet: with
    // one byte more, the three packets have 2019, 2024 and 1160 bytes. The file must come out the
    // same for each split, with the surplus left out.
    writeEvo("FEATURE_1.EVO",
             interleave({{kMpeg2Id, {}, cut(counting(3000), 1000)},
                         {kPrivate1Id, subpicture(0),
                          unitPackets(unit + filled(row.surplus, 0xEE), row.cuts, kTwoSeconds)}}));
    demuxInOneRead();
    const Bytes sup = output("FEATURE_1.Subpicture.stream.00.sup");
    ASSERT_GE(sup.size(), 16u);
    // These 16 bytes are written out by hand, so the start of the file is checked without the help
    // of framed(), which gives the expected value for the whole file below.
    EXPECT_THAT(Bytes(sup.begin(), sup.begin() + 16),
                SameBytes(Bytes{0x53, 0x50, 0x20, 0xBF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x14, 0x52}));
    EXPECT_THAT(sup, SameBytes(framed(kTwoSeconds, unit)));
    std::vector<std::string> notes = {"Subpicture 0x20: 1 units written, 0 dropped"};
    if (row.surplus > 0) {
        notes.push_back("Subpicture 0x20: " + std::to_string(row.surplus) +
                        " bytes after the end of a unit dropped");
    }
    // The notes must follow each other directly, the unit count first. Without a surplus only that
    // one line is compared. The ASSERT comes before the iterator is used, as nothing may be read
    // at end().
    const auto firstNote = std::find(reporter.lines.begin(), reporter.lines.end(), notes.front());
    ASSERT_NE(firstNote, reporter.lines.end());
    EXPECT_EQ(
        std::vector<std::string>(firstNote, firstNote + static_cast<std::ptrdiff_t>(notes.size())),
        notes);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, SupSplit,
    testing::Values(SplitRow{"OnePacket", {}, 0}, SplitRow{"TwoPackets", {2019}, 0},
                    SplitRow{"ThreePackets", {2019, 4043}, 0},
                    SplitRow{"ThreePacketsWithOneByteSurplus", {2019, 4043}, 1}),
    [](const testing::TestParamInfo<SplitRow>& info) { return std::string(info.param.name); });

TEST_F(PlayableOutputs, SubpictureFaultsAreLoggedWhereTheyHappen)
{
    const Bytes unit = workedUnit();
    // Three cases in a row: 100 bytes of a unit that is never completed, then a whole unit in two
    // packets, then 50 bytes without a PTS when no unit is open. The PTS on the second packet
    // starts a new unit and so ends the unfinished one.
    const std::vector<Packet> packets =
        std::vector<Packet>{{kTwoSeconds, Bytes(unit.begin(), unit.begin() + 100)}} +
        unitPackets(unit, {2019}, 3 * kSecond90k) +
        std::vector<Packet>{{std::nullopt, counting(50)}};
    writeEvo("FEATURE_1.EVO", interleave({{kPrivate1Id, subpicture(1), packets}}));
    scan();
    // After the scan, so that the choice made here is the one the job sees. With a single output,
    // the log after its "Creating" line holds messages of this stream only.
    for (int entry = 0; entry < kEntryCount; ++entry) {
        entries.setChecked(entry, entry == subEntry(1));
    }
    demux();
    EXPECT_THAT(output("FEATURE_1.Subpicture.stream.01.sup"),
                SameBytes(framed(3 * kSecond90k, unit)));
    const auto from = std::find(reporter.lines.begin(), reporter.lines.end(),
                                "Creating " + dir.file("FEATURE_1.Subpicture.stream.01.sup"));
    ASSERT_NE(from, reporter.lines.end());
    // The order matters: the broken unit is reported while reading, the totals at the end. The 50
    // stray bytes belong to no unit, so they do not raise the count of dropped units and have a
    // line of their own.
    EXPECT_THAT(std::vector<std::string>(from + 1, reporter.lines.end()),
                ElementsAre("Subpicture 0x21: incomplete unit at 00:00:02.000 dropped (100 of "
                            "5202 bytes)",
                            "Subpicture 0x21: 1 units written, 1 dropped",
                            "Subpicture 0x21: 1 packets without a PTS outside a unit skipped",
                            "Done."));
}

} // namespace
} // namespace korvald::test
