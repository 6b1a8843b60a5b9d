// The subtitle files of a Demux job: an HD-DVD SUP file, a PGS file or both per subpicture entry,
// as the option says, named, asked about, created and renamed together; the PGS times on the
// reference of the delays, a second part's shifted as its audio and video are, and encrypted
// units never decoded.
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/outputs/pgs_segments.h"
#include "jobs/demux_job.h"
#include "jobs/mkv_job.h"
#include "jobs/job_outputs.h"
#include "jobs/read_evo.h"
#include "jobs/timing_report.h"
#include "tests/jobs/jobs_fixture.h"
#include "tests/support/byte_matchers.h"
#include "tests/support/pgs_reader.h"
#include "tests/support/subpicture_units.h"
#include "tests/support/subtitle_feature.h"

namespace korvald::test {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// One second in ticks of the 90 kHz clock that PTS values count in. A frame at 25 frames a second
// therefore lasts 90000 / 25 = 3600 ticks.
constexpr std::uint64_t kSecond = 90000;

// Stream 0x20 at 1 s and 5 s after the first frame, 0x21 at 2 s.
SubtitledEvo firstPart()
{
    SubtitledEvo part;
    const std::uint64_t start = part.videoFirst;
    // The first number is added to 0x20 to give the stream, the second is the unit's PTS. The
    // encryption tests scramble captions[2], the unit at 5 s, so the order matters to them.
    part.captions = {{0, start + kSecond}, {1, start + 2 * kSecond}, {0, start + 5 * kSecond}};
    return part;
}

// When each display set of a PGS file shows (or clears) its picture.
std::vector<std::string> times(const Bytes& pgs)
{
    // A set that places a picture shows it and one without a placement clears the screen, so a
    // caption at 1 s reads "90000 show" followed by its "clear". The sets stay in file order,
    // which lets the tests check order as well as times.
    std::vector<std::string> shown;
    for (const PgsSet& set : readPgs(pgs)) {
        shown.push_back(std::to_string(set.pts) + (set.placement ? " show" : " clear"));
    }
    return shown;
}

// Runs whole jobs on EVO files built in a temporary folder. A test sets the options and any
// answers first, writes the EVOs, then calls one of the two Demux helpers and looks at the folder,
// the log and the questions asked.
class SubtitleFiles : public JobsTest {
protected:
    // The job's outputs go to the same folder as the EVOs, which is where outputNames() and
    // output() look for them.
    void SetUp() override { options.workdirText = dir.path().string(); }

    void writeEvo(const std::string& name, const Bytes& bytes)
    {
        dir.write(name, bytes);
        // Just the first part is chosen, as a user would. The job has to find FEATURE_2.EVO by
        // itself, which JoinedFeature relies on.
        if (name == "FEATURE_1.EVO") {
            choose(name);
        }
    }
    void scan()
    {
        JobContext job = context();
        readEvo(job);
    }
    // The window's Demux after Read EVO.
    DemuxResult demuxAfterScan()
    {
        scan();
        JobContext job = context();
        return demuxSelected(job);
    }
    // The command line's Demux: every stream found, in one read.
    DemuxResult demuxInOneRead()
    {
        DemuxChoice choice;
        choice.entries = {videoEntry(0), audioEntry(0)};
        // Asks for every subtitle entry without knowing which exist. Entries whose stream doesn't
        // turn up give no file, so firstPart() still yields two subtitle streams.
        for (int number = 0; number < kSubEntries; ++number) {
            choice.entries.push_back(subEntry(number));
        }
        JobContext job = context();
        return runDemux(job, choice);
    }

    // The files in the folder other than the EVOs, by name.
    std::vector<std::string> outputNames() const
    {
        std::vector<std::string> names;
        for (const auto& file : fs::directory_iterator(dir.path())) {
            // extension() returns what follows the last dot, so "x.pgs.sup.part" counts as ".part"
            // and is listed. A leftover partial file therefore shows up in the comparison of
            // names.
            if (file.path().extension() != ".EVO") {
                names.push_back(file.path().filename().string());
            }
        }
        // directory_iterator gives no particular order, so expected lists have to be sorted too.
        std::sort(names.begin(), names.end());
        return names;
    }
    Bytes output(const std::string& name) const { return readFile(dir.file(name)); }
    std::size_t logged(const std::string& line) const
    {
        // Counts lines equal to the whole text, so a test can tell a line logged twice from one
        // logged once.
        return static_cast<std::size_t>(
            std::count(reporter.lines.begin(), reporter.lines.end(), line));
    }
};

struct FormRow {
    const char* name;
    SubtitleForms forms;
    bool oneRead;  // the command line's Demux instead of Read EVO and Demux
    bool codecExt; // names by codec: the subtitle files keep their endings
};
void PrintTo(const FormRow& row, std::ostream* os)
{
    *os << row.name;
}

class SubtitleForm : public SubtitleFiles, public testing::WithParamInterface<FormRow> {};

TEST_P(SubtitleForm, WritesTheFilesTheOptionAsksFor)
{
    const FormRow& row = GetParam();
    options.subtitles = row.forms;
    options.codecExtOn = row.codecExt;
    const SubtitledEvo part = firstPart();
    writeEvo("FEATURE_1.EVO", part.file());
    const DemuxResult result = row.oneRead ? demuxInOneRead() : demuxAfterScan();

    // Both is neither Pgs nor Sup, so it makes the two flags true and each stream expects two
    // files.
    const bool sup = row.forms != SubtitleForms::Pgs;
    const bool pgs = row.forms != SubtitleForms::Sup;
    std::vector<std::string> subtitleFiles;
    for (const char* label : {"Subpicture.stream.00", "Subpicture.stream.01"}) {
        if (sup) {
            subtitleFiles.push_back(std::string("FEATURE_1.") + label + ".sup");
        }
        if (pgs) {
            subtitleFiles.push_back(std::string("FEATURE_1.") + label + ".pgs.sup");
        }
    }
    std::vector<std::string> expected = subtitleFiles;
    // Naming by codec changes the video's ending alone here: the DD file is .mpa either way, and
    // the subtitle files keep .sup and .pgs.sup.
    expected.push_back(row.codecExt ? "FEATURE_1.MPEG-2.stream.0.m2v"
                                    : "FEATURE_1.MPEG-2.stream.0.mpv");
    expected.push_back("FEATURE_1.DD.stream.00.mpa");
    std::sort(expected.begin(), expected.end());
    // Compares the whole folder, so a stray .part file or an unasked form fails as well. It stops
    // the test on a mismatch because the checks below open these files.
    ASSERT_EQ(outputNames(), expected);
    // Each form counts as a file of its own: with Both that is four subtitle files, the video and
    // the audio, 6 in all.
    EXPECT_EQ(result.filesWritten, expected.size());

    const Bytes caption = subtitleCaption();
    if (sup) {
        // The SUP file carries the PTS of the EVO unchanged, videoFirst included, while the PGS
        // times below start from videoFirst: the unit at videoFirst + 90000 is at 90000 there.
        EXPECT_THAT(output("FEATURE_1.Subpicture.stream.00.sup"),
                    SameBytes(framed(part.videoFirst + kSecond, caption) +
                              framed(part.videoFirst + 5 * kSecond, caption)));
        EXPECT_THAT(output("FEATURE_1.Subpicture.stream.01.sup"),
                    SameBytes(framed(part.videoFirst + 2 * kSecond, caption)));
        EXPECT_EQ(logged("Subpicture 0x20: 2 units written, 0 dropped"), 1u);
    }
    if (pgs) {
        // On the reference of the delays, the video's first PTS; shown for kCaptionTicks.
        EXPECT_THAT(times(output("FEATURE_1.Subpicture.stream.00.pgs.sup")),
                    ElementsAre("90000 show", std::to_string(90000 + kCaptionTicks) + " clear",
                                "450000 show", std::to_string(450000 + kCaptionTicks) + " clear"));
        EXPECT_THAT(times(output("FEATURE_1.Subpicture.stream.01.pgs.sup")),
                    ElementsAre("180000 show", std::to_string(180000 + kCaptionTicks) + " clear"));
        for (const PgsSet& set : readPgs(output("FEATURE_1.Subpicture.stream.00.pgs.sup"))) {
            EXPECT_EQ(set.frameRate, kPgsRate25) << "the video runs at 25 frames a second";
        }
        EXPECT_EQ(logged("Subpicture 0x20: 2 units converted to PGS, 0 left out"), 1u);
    }
    for (const std::string& name : subtitleFiles) {
        EXPECT_EQ(logged("Creating " + dir.file(name)), 1u) << name;
    }
    EXPECT_THAT(reporter.lines, Not(Contains(HasSubstr("Subpicture.stream.00 is written as"))));
    // The folder held nothing but the EVO, so there was no name to ask about and no encryption to
    // confirm.
    EXPECT_THAT(question.asked, IsEmpty());
    // Each line about the streams once, however many files they go to.
    std::map<std::string, int> seen;
    for (const std::string& line : reporter.lines) {
        // rfind() with position 0 can match at the start of the line and nowhere else, so this is
        // a prefix test.
        if (line.rfind("Subpicture 0x", 0) == 0) {
            EXPECT_EQ(++seen[line], 1) << line;
        }
    }
    EXPECT_EQ(reporter.lines.back(), "Done.");
}

// Each form meets both ways of running Demux and both ways of naming, though not in every
// combination.
INSTANTIATE_TEST_SUITE_P(
    Jobs, SubtitleForm,
    testing::Values(FormRow{"SupInOneRead", SubtitleForms::Sup, true, false},
                    FormRow{"SupAfterReadEvoByCodec", SubtitleForms::Sup, false, true},
                    FormRow{"PgsInOneReadByCodec", SubtitleForms::Pgs, true, true},
                    FormRow{"PgsAfterReadEvo", SubtitleForms::Pgs, false, false},
                    FormRow{"BothInOneRead", SubtitleForms::Both, true, false},
                    FormRow{"BothInOneReadByCodec", SubtitleForms::Both, true, true},
                    FormRow{"BothAfterReadEvo", SubtitleForms::Both, false, false}),
    [](const testing::TestParamInfo<FormRow>& info) { return std::string(info.param.name); });

TEST_F(SubtitleFiles, BothNamesAreAskedAboutInOneQuestionAfterReadEvo)
{
    options.subtitles = SubtitleForms::Both;
    writeEvo("FEATURE_1.EVO", firstPart().file());
    dir.write("FEATURE_1.Subpicture.stream.00.sup", Bytes{1});
    dir.write("FEATURE_1.Subpicture.stream.00.pgs.sup.part", Bytes{2}); // left from a failure
    question.answers = {false};
    const DemuxResult result = demuxAfterScan();
    // The 2 counts both taken names: the finished .sup and the .part left under the PGS name. A
    // leftover .part is thus asked about like a finished file.
    EXPECT_THAT(question.asked, ElementsAre(replaceQuestion(2, dir.path().string())));
    EXPECT_TRUE(result.refused);
    EXPECT_EQ(result.refusal, dir.file("FEATURE_1.Subpicture.stream.00.sup") + " already exists");
    // After the refusal the folder holds just the two files from before: no output was created for
    // any stream, and the .sup still has its one byte.
    EXPECT_THAT(outputNames(), ElementsAre("FEATURE_1.Subpicture.stream.00.pgs.sup.part",
                                           "FEATURE_1.Subpicture.stream.00.sup"));
    EXPECT_THAT(output("FEATURE_1.Subpicture.stream.00.sup"), SameBytes(Bytes{1}));
}

// The command line learns its streams as it reads: the files of an entry are asked about when
// they are created, in one question.
TEST_F(SubtitleFiles, OneReadAsksAboutBothFilesWhenItCreatesThem)
{
    options.subtitles = SubtitleForms::Both;
    const SubtitledEvo part = firstPart();
    writeEvo("FEATURE_1.EVO", part.file());
    dir.write("FEATURE_1.Subpicture.stream.01.sup", Bytes{1});
    dir.write("FEATURE_1.Subpicture.stream.01.pgs.sup", Bytes{2});
    question.answers = {true};
    const DemuxResult result = demuxInOneRead();
    EXPECT_FALSE(result.refused);
    // Stream 00 has free names and raises no question. The two taken names of stream 01 share one,
    // so a single answer covers both files.
    EXPECT_THAT(question.asked, ElementsAre(replaceQuestion(2, dir.path().string())));
    // The new contents prove that the yes replaced the old one-byte files.
    EXPECT_THAT(output("FEATURE_1.Subpicture.stream.01.sup"),
                SameBytes(framed(part.videoFirst + 2 * kSecond, subtitleCaption())));
    EXPECT_THAT(times(output("FEATURE_1.Subpicture.stream.01.pgs.sup")),
                ElementsAre("180000 show", std::to_string(180000 + kCaptionTicks) + " clear"));
}

TEST_F(SubtitleFiles, NameTakenDuringTheJobKeepsOnlyThatFileAsPart)
{
    options.subtitles = SubtitleForms::Both;
    StreamBuilder padded;
    // The padding makes the file 5 MiB long, so that the job reports progress while it is still
    // reading and the callback below gets its chance to run.
    padded.raw(firstPart().file()).padTo(5 * 1024 * 1024);
    writeEvo("FEATURE_1.EVO", padded.bytes());
    bool taken = false;
    // Takes the final name of one PGS file in the middle of the job, after the job could have
    // asked about it. The flag makes it happen once, however often the callback runs, and the
    // assertion after the job makes sure it happened at all.
    reporter.onProcessMessages = [&](int) {
        if (!taken) {
            dir.write("FEATURE_1.Subpicture.stream.00.pgs.sup", Bytes{9});
            taken = true;
        }
    };
    const DemuxResult result = demuxInOneRead();
    ASSERT_TRUE(taken);
    const std::string part = dir.file("FEATURE_1.Subpicture.stream.00.pgs.sup.part");
    // Just the file whose name was taken stays under .part, complete and readable. The foreign
    // file keeps its byte, and the .sup of the same stream and the files of the other are renamed
    // as usual.
    EXPECT_THAT(result.keptAsPart, ElementsAre(part));
    EXPECT_THAT(output("FEATURE_1.Subpicture.stream.00.pgs.sup"), SameBytes(Bytes{9}));
    EXPECT_THAT(times(readFile(part)),
                ElementsAre("90000 show", HasSubstr("clear"), "450000 show", HasSubstr("clear")));
    EXPECT_TRUE(fs::exists(dir.file("FEATURE_1.Subpicture.stream.00.sup")));
    EXPECT_TRUE(fs::exists(dir.file("FEATURE_1.Subpicture.stream.01.pgs.sup")));
}

TEST_F(SubtitleFiles, LongLabelIsCutAlikeInBothNames)
{
    options.subtitles = SubtitleForms::Both;
    writeEvo("FEATURE_1.EVO", firstPart().file());
    listInPlaylist(subEntry(0), std::string(240, 'L'), "RLC");
    demuxInOneRead();
    // "FEATURE_1." and ".pgs.sup.part" leave 232 bytes for the label.
    const std::string label(232, 'L');
    // 10 bytes of "FEATURE_1.", 232 of label and 13 of ".pgs.sup.part" make 255, the usual limit
    // for a file name. With ".sup.part" alone 236 would fit, but the label is cut for the longest
    // ending so that both files of the entry share one name.
    const std::string sup = "FEATURE_1." + label + ".sup";
    const std::string pgs = "FEATURE_1." + label + ".pgs.sup";
    EXPECT_TRUE(fs::exists(dir.file(sup)));
    EXPECT_TRUE(fs::exists(dir.file(pgs)));
    EXPECT_THAT(reporter.lines,
                Contains("sub00: the label is shortened to fit a file name: " + sup));
    EXPECT_THAT(reporter.lines,
                Contains("sub00: the label is shortened to fit a file name: " + pgs));
}

TEST_F(SubtitleFiles, TwoStreamsOfOneLabelKeepApartInBothForms)
{
    options.subtitles = SubtitleForms::Both;
    writeEvo("FEATURE_1.EVO", firstPart().file());
    listInPlaylist(subEntry(0), "Subtitle", "RLC");
    listInPlaylist(subEntry(1), "Subtitle", "RLC");
    demuxInOneRead();
    // The first entry keeps the plain label and the second gets its id added, in both forms alike,
    // so a pair can still be matched by name.
    for (const char* name : {"FEATURE_1.Subtitle.sup", "FEATURE_1.Subtitle.pgs.sup",
                             "FEATURE_1.Subtitle.sub01.sup", "FEATURE_1.Subtitle.sub01.pgs.sup"}) {
        EXPECT_TRUE(fs::exists(dir.file(name))) << name;
    }
    // The unit at 2 s belongs to stream 0x21, which shows that the name with sub01 holds that
    // stream and the two were not swapped.
    EXPECT_THAT(times(output("FEATURE_1.Subtitle.sub01.pgs.sup")),
                ElementsAre("180000 show", HasSubstr("clear")));
}

// A unit cut anywhere into packets, even one whose piece is a single byte, reaches both files
// whole: a packet without header data and with 1 to 3 bytes of the unit after its id byte
// carries SPU data like any other.
enum class PiecePlace { Start, Middle, End };
// size is the length in bytes of the one small piece, and place says which packet of the unit
// carries it.
struct PieceRow {
    std::size_t size;
    PiecePlace place;
};
void PrintTo(const PieceRow& row, std::ostream* os)
{
    // Indexed by the value of PiecePlace, so the words must stay in the order of the enumerators.
    // The same holds for the table in pieceName().
    static const char* const kPlaces[] = {"start", "middle", "end"};
    *os << row.size << " bytes at the " << kPlaces[static_cast<int>(row.place)];
}

class SmallPiece : public SubtitleFiles, public testing::WithParamInterface<PieceRow> {};

TEST_P(SmallPiece, OfAUnitIsKeptInBothFiles)
{
    const PieceRow& row = GetParam();
    const std::size_t unitSize = subtitleCaption().size();
    std::vector<std::size_t> pieces;
    // pieces lists the leading packets, and what is left of the unit goes into one more. With size
    // 3, Start is 3, 500 and the rest; Middle is 500, 3 and the rest; End is 500 and unitSize -
    // 503, which leaves 3. The unit must be longer than 500 bytes plus the piece, as the unsigned
    // subtraction would wrap otherwise.
    switch (row.place) {
    case PiecePlace::Start: pieces = {row.size, 500}; break;
    case PiecePlace::Middle: pieces = {500, row.size}; break;
    case PiecePlace::End: pieces = {500, unitSize - 500 - row.size}; break;
    }
    options.subtitles = SubtitleForms::Both;
    SubtitledEvo part;
    part.captions = {{0, part.videoFirst + kSecond}};
    part.pieces = pieces;
    writeEvo("FEATURE_1.EVO", part.file());
    demuxInOneRead();

    EXPECT_THAT(output("FEATURE_1.Subpicture.stream.00.sup"),
                SameBytes(framed(part.videoFirst + kSecond, subtitleCaption())));
    EXPECT_THAT(times(output("FEATURE_1.Subpicture.stream.00.pgs.sup")),
                ElementsAre("90000 show", std::to_string(90000 + kCaptionTicks) + " clear"));
    // The log doesn't adapt the plural, and logged() compares whole lines, so "1 units" has to be
    // written this way.
    EXPECT_EQ(logged("Subpicture 0x20: 1 units written, 0 dropped"), 1u);
    EXPECT_EQ(logged("Subpicture 0x20: 1 units converted to PGS, 0 left out"), 1u);
    EXPECT_THAT(reporter.lines, Not(Contains(HasSubstr("incomplete"))));
    EXPECT_THAT(reporter.lines, Not(Contains("short audio packet")));
}

std::vector<PieceRow> pieceRows()
{
    std::vector<PieceRow> rows;
    for (PiecePlace place : {PiecePlace::Start, PiecePlace::Middle, PiecePlace::End}) {
        // Sizes 1 to 3 are the short packets described above; 4 and 5 lie just past them. With
        // three places that makes 15 rows.
        for (std::size_t size = 1; size <= 5; ++size) {
            rows.push_back({size, place});
        }
    }
    return rows;
}

std::string pieceName(const testing::TestParamInfo<PieceRow>& info)
{
    static const char* const kPlaces[] = {"Start", "Middle", "End"};
    // Gives names such as Start1 or End5, which are unique because each size occurs once per
    // place.
    return kPlaces[static_cast<int>(info.param.place)] + std::to_string(info.param.size);
}

INSTANTIATE_TEST_SUITE_P(Jobs, SmallPiece, testing::ValuesIn(pieceRows()), pieceName);

// A scrambled unit is written to the SUP file as it came, but never decoded into the PGS.
TEST_F(SubtitleFiles, EncryptedUnitIsKeptInTheSupAndLeftOutOfThePgs)
{
    options.subtitles = SubtitleForms::Both;
    SubtitledEvo part = firstPart();
    part.captions[2].scrambled = true; // 0x20 at 5 s
    writeEvo("FEATURE_1.EVO", part.file());
    // Yes to the question about encryption lets the job go on; RefusedEncryptionDeletesBothFiles
    // takes the other answer.
    question.answers = {true};
    demuxInOneRead();
    EXPECT_THAT(question.asked, ElementsAre(HasSubstr("is AACS-encrypted")));
    const Bytes caption = subtitleCaption();
    EXPECT_THAT(output("FEATURE_1.Subpicture.stream.00.sup"),
                SameBytes(framed(part.videoFirst + kSecond, caption) +
                          framed(part.videoFirst + 5 * kSecond, caption)));
    // The picture before it is cleared where its own stop says.
    EXPECT_THAT(times(output("FEATURE_1.Subpicture.stream.00.pgs.sup")),
                ElementsAre("90000 show", std::to_string(90000 + kCaptionTicks) + " clear"));
    // The logged time, 5.5 s, is not on the reference of the PGS times, where this unit would
    // stand at 5 s.
    EXPECT_EQ(logged("Subpicture 0x20: encrypted unit at 00:00:05.500 not converted"), 1u);
    // Converted and left out add up to the two units of stream 0x20, so no unit goes missing
    // without being counted.
    EXPECT_EQ(logged("Subpicture 0x20: 1 units converted to PGS, 1 left out"), 1u);
}

// Refused at the first scrambled packet: both files of every subtitle entry go.
TEST_F(SubtitleFiles, RefusedEncryptionDeletesBothFiles)
{
    options.subtitles = SubtitleForms::Both;
    SubtitledEvo part = firstPart();
    part.captions[2].scrambled = true;
    writeEvo("FEATURE_1.EVO", part.file());
    question.answers = {false};
    const DemuxResult result = demuxInOneRead();
    EXPECT_TRUE(result.encrypted);
    // The first unit of 0x20 and the one of 0x21 were clear and came earlier, yet nothing of them
    // remains. The video and audio files go as well.
    EXPECT_THAT(outputNames(), IsEmpty());
}

// partOneLength is in 90 kHz ticks and is the amount by which the units of part 2 move back in the
// joined PGS file.
struct JoinRow {
    const char* name;
    bool video; // without it part 1 ends where its audio does
    std::int64_t partOneLength;
};
void PrintTo(const JoinRow& row, std::ostream* os)
{
    *os << row.name;
}

class JoinedFeature : public SubtitleFiles, public testing::WithParamInterface<JoinRow> {};

// Part 2's units are shifted as its audio and video are: a unit lands at its PTS - part 2's
// reference + the length of part 1. The SUP file keeps every unit's own PTS.
TEST_P(JoinedFeature, LastSubtitleIsWhereTheJoinedVideoShowsIt)
{
    const JoinRow& row = GetParam();
    options.subtitles = SubtitleForms::Both;
    SubtitledEvo first = firstPart();
    first.video = row.video;
    SubtitledEvo second;
    second.videoFirst = 900000; // part 2 has a clock of its own
    second.frames = 200;
    // Both units are in stream 0x20, so that stream has four over the two parts while 0x21 occurs
    // in part 1 alone. At 3600 ticks a frame the 200 frames last 8 s, which leaves room for the
    // unit at 6 s.
    second.captions = {{0, second.videoFirst + kSecond}, {0, second.videoFirst + 6 * kSecond}};
    writeEvo("FEATURE_1.EVO", first.file());
    writeEvo("FEATURE_2.EVO", second.file());
    demuxAfterScan();
    // Shows that part 2 was read although it was never chosen. Its subtitles go on in the files
    // named after FEATURE_1.
    EXPECT_THAT(reporter.lines, Contains("Continue on FEATURE_2.EVO"));

    // In the row without video part 1 lasts 245 * 3600 = 882000 ticks, so the last unit, at PTS
    // 1440000, lands at 1440000 - 900000 + 882000 = 1422000. The cast keeps the sum signed, as
    // kSecond is unsigned.
    const std::int64_t last = row.partOneLength + 6 * static_cast<std::int64_t>(kSecond);
    const std::vector<std::string> shown = times(output("FEATURE_1.Subpicture.stream.00.pgs.sup"));
    EXPECT_THAT(shown,
                ElementsAre("90000 show", std::to_string(90000 + kCaptionTicks) + " clear",
                            "450000 show", std::to_string(450000 + kCaptionTicks) + " clear",
                            std::to_string(row.partOneLength + 90000) + " show",
                            std::to_string(row.partOneLength + 90000 + kCaptionTicks) + " clear",
                            std::to_string(last) + " show",
                            std::to_string(last + kCaptionTicks) + " clear"));
    const Bytes caption = subtitleCaption();
    // Here the clock of part 2 shows through: its first unit has PTS 900000 + 90000 = 990000,
    // whatever part 1's length was.
    EXPECT_THAT(output("FEATURE_1.Subpicture.stream.00.sup"),
                SameBytes(framed(first.videoFirst + kSecond, caption) +
                          framed(first.videoFirst + 5 * kSecond, caption) +
                          framed(second.videoFirst + kSecond, caption) +
                          framed(second.videoFirst + 6 * kSecond, caption)));
    EXPECT_EQ(logged("Subpicture 0x20: 4 units converted to PGS, 0 left out"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, JoinedFeature,
    testing::Values(
        // 250 frames of 3600 ticks.
        JoinRow{"PartOneEndsWithItsVideo", true, 250 * 3600},
        // Its last audio packet at frame 245; nothing tells how long that packet lasts.
        JoinRow{"WithoutVideoPartOneEndsWithItsAudio", false, 245 * 3600}),
    [](const testing::TestParamInfo<JoinRow>& info) { return std::string(info.param.name); });

// An empty framesPerSecond stands for a video whose details have no frame rate; code is the byte
// expected for the PGS file.
struct RateRow {
    const char* name;
    std::optional<double> framesPerSecond;
    std::uint8_t code;
};
void PrintTo(const RateRow& row, std::ostream* os)
{
    *os << row.name;
}

// Calls pgsFrameRate() directly, so it needs neither the folder nor a job.
class PgsFrameRate : public testing::TestWithParam<RateRow> {};

TEST_P(PgsFrameRate, ComesFromTheVideosFrameRate)
{
    StreamDetails video;
    video.codec = DetailCodec::Vc1Video;
    // Without a rate the field is left out altogether, not set to zero, which is the case the
    // Unknown row checks.
    if (GetParam().framesPerSecond) {
        video.fields.push_back({"frame_rate", *GetParam().framesPerSecond});
    }
    EXPECT_EQ(pgsFrameRate(video), GetParam().code);
}

// The match has to be finer than 0.03 frames a second: 30.0 must not pass for 30000 / 1001, about
// 29.97, and 24.0 must stay apart from 24000 / 1001, about 23.976. A rate without a code, or none
// at all, falls back to 0x10, the same code as Film. The .0 in the fractions matters, since
// integer division would give 23, 29 and 59.
INSTANTIATE_TEST_SUITE_P(
    Jobs, PgsFrameRate,
    testing::Values(RateRow{"Film", 24000.0 / 1001, 0x10}, RateRow{"Cinema", 24.0, 0x20},
                    RateRow{"Pal", 25.0, 0x30}, RateRow{"Ntsc", 30000.0 / 1001, 0x40},
                    RateRow{"Fifty", 50.0, 0x60}, RateRow{"Sixty", 60000.0 / 1001, 0x70},
                    RateRow{"ThirtyHasNoCode", 30.0, 0x10}, RateRow{"Unknown", std::nullopt, 0x10}),
    [](const testing::TestParamInfo<RateRow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvald::test
