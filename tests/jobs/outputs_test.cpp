// What a Demux job does with its files: created only when data comes, named uniquely, written as
// .part and renamed at the end, never replacing a file without a yes.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/io/errors.h"
#include "engine/io/output_folder.h"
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

// Two DD tracks in slots 0 and 1, alternating with video.
struct TwoTracks {
    // The muxed EVO the job reads. The three fields after it hold only the payload bytes of one
    // stream each, without pack, PES or substream headers, which is what the written files are
    // compared with.
    Bytes file;
    Bytes video;
    Bytes track0;
    Bytes track1;
};

// Six rounds of three packs, video first, give 1800 bytes of video, 1200 of track 0 and 600 of
// track 1. The offsets 40 and 80 keep the start values of the 18 payloads apart, so a payload that
// lands in the wrong file or in the wrong order shows up in the comparison.
TwoTracks twoTracks(std::uint8_t seed)
{
    TwoTracks t;
    StreamBuilder b;
    for (int i = 0; i < 6; ++i) {
        const Bytes v = counting(300, static_cast<std::uint8_t>(seed + i));
        const Bytes a0 = counting(200, static_cast<std::uint8_t>(seed + 40 + i));
        const Bytes a1 = counting(100, static_cast<std::uint8_t>(seed + 80 + i));
        b.pack().pes(Pes(0xE0).pts(90000), v);
        b.pack().audio(Pes(0xBD).pts(90000), dd(0), a0);
        b.pack().audio(Pes(0xBD).pts(90000), dd(1), a1);
        t.video += v;
        t.track0 += a0;
        t.track1 += a1;
    }
    t.file = b.bytes();
    return t;
}

// Base of the tests below: one EVO of three streams, with the outputs going into the folder that
// holds it. Tests change the options, entries or files after SetUp and then call run(), with
// scan() before it when the job has to know its names from the start.
class Outputs : public JobsTest {
protected:
    void SetUp() override
    {
        options.workdirText = dir.path().string();
        tracks = twoTracks(1);
        dir.write("FEATURE_1.EVO", tracks.file);
        choose("FEATURE_1.EVO");
        // Sets each entry to on or off, so the entries outside these three are unchecked whatever
        // state they start in. Tests that want another stream have to check it themselves.
        for (int entry = 0; entry < kEntryCount; ++entry) {
            entries.setChecked(entry, entry == videoEntry(0) || entry == audioEntry(0) ||
                                          entry == audioEntry(1));
        }
    }

    // Read EVO first: the Demux then knows its names from the start and asks once.
    void scan()
    {
        JobContext job = context();
        readEvo(job);
        // What the scan logged and asked is dropped, so the checks that follow see only the lines
        // and questions of the Demux job.
        reporter.lines.clear();
        question.asked.clear();
    }

    // Without a scan() before it, the job learns the streams while it reads. The context is used
    // for this one job only; a test that has to reach into the running job builds its own.
    DemuxResult run()
    {
        JobContext job = context();
        return demuxSelected(job);
    }
    // Full path of an output. The default extension fits the audio tracks, so out("DD.stream.00")
    // ends in "FEATURE_1.DD.stream.00.mpa", while the video has to be asked for with "mpv".
    std::string out(const std::string& label, const char* ext = "mpa")
    {
        return dir.file("FEATURE_1." + label + "." + ext);
    }
    std::vector<std::string> partFiles()
    {
        std::vector<std::string> parts;
        for (const auto& file : fs::directory_iterator(dir.path())) {
            // extension() returns only what follows the last dot, with the dot, so
            // "FEATURE_1.DD.stream.00.mpa.part" matches here and the finished .mpa does not.
            if (file.path().extension() == ".part") {
                parts.push_back(file.path().filename().string());
            }
        }
        return parts;
    }

    TwoTracks tracks;
};

// The stream that comes first keeps the plain name. The later one gets its entry ID between label
// and extension; without it both streams would claim "FEATURE_1.Audio stream.mpa".
TEST_F(Outputs, TwoEntriesWithOneLabelBothKeepTheirStream)
{
    listInPlaylist(audioEntry(0), "Audio stream", "DD");
    listInPlaylist(audioEntry(1), "Audio stream", "DD");
    run();
    EXPECT_THAT(readFile(out("Audio stream")), SameBytes(tracks.track0));
    EXPECT_THAT(readFile(out("Audio stream.audio01")), SameBytes(tracks.track1));
    EXPECT_THAT(reporter.lines,
                Contains("audio01 has the name of an earlier stream; it is written as "
                         "FEATURE_1.Audio stream.audio01.mpa"));
    EXPECT_THAT(partFiles(), IsEmpty());
}

// A label from the playlist with characters Windows allows in no file name: Linux keeps it as it
// is, Windows writes '_' for each and the log says so.
TEST_F(Outputs, LabelThatWindowsForbidsNamesAFileThisSystemCanCreate)
{
    listInPlaylist(audioEntry(0), "Director's \"Cut\"?", "DD");
    run();
    const std::string given = "FEATURE_1.Director's \"Cut\"?.mpa";
#ifdef _WIN32
    // Three characters are replaced: the two double quotes and the question mark, hence one '_'
    // before "Cut" and two after it. The apostrophe stays, and the log names each forbidden
    // character once although the quote occurs twice.
    const std::string written = "FEATURE_1.Director's _Cut__.mpa";
    EXPECT_THAT(reporter.lines, Contains(given + " is written as " + written +
                                         ": Windows allows no \" or ? in file names"));
#else
    const std::string written = given;
    EXPECT_THAT(reporter.lines, Not(Contains(HasSubstr(" is written as "))));
#endif
    EXPECT_THAT(readFile(dir.file(written)), SameBytes(tracks.track0));
    EXPECT_THAT(partFiles(), IsEmpty());
}

// A playlist description of 227-240 bytes gave a final name that fits 255 bytes but a .part name
// that does not: the demux stopped with "File name too long".
TEST_F(Outputs, LongLabelIsShortenedSoThatThePartNameFits)
{
    // The label has 12 + 230 = 242 bytes. "FEATURE_1." takes 10, ".mpa" 4 and ".part" 5, which
    // leaves 255 - 19 = 236 for the label, so it is cut to its first 12 bytes and 224 times 'd'.
    const std::string label = "DD.stream.0." + std::string(230, 'd');
    listInPlaylist(audioEntry(0), label, "DD");
    const DemuxResult result = run();
    EXPECT_EQ(result.filesWritten, 3u);
    const std::string name = "FEATURE_1.DD.stream.0." + std::string(224, 'd') + ".mpa";
    EXPECT_THAT(readFile(dir.file(name)), SameBytes(tracks.track0));
    EXPECT_THAT(reporter.lines,
                Contains("audio00: the label is shortened to fit a file name: " + name));
    EXPECT_THAT(partFiles(), IsEmpty());
}

// Two streams of one long label: the later one's ID survives the cut.
TEST_F(Outputs, ShortenedLabelsOfOneNameKeepTheLaterStreamsId)
{
    const std::string label = std::string(240, 'L');
    listInPlaylist(audioEntry(0), label, "DD");
    listInPlaylist(audioEntry(1), label, "DD");
    run();
    // The first stream has 236 bytes for its label. The second also needs the 8 bytes of
    // ".audio01", so its label is cut to 228 and the ID stays whole. Cutting after the ID was
    // added would take the ID away and make the two names equal again.
    EXPECT_THAT(readFile(dir.file("FEATURE_1." + std::string(236, 'L') + ".mpa")),
                SameBytes(tracks.track0));
    EXPECT_THAT(readFile(dir.file("FEATURE_1." + std::string(228, 'L') + ".audio01.mpa")),
                SameBytes(tracks.track1));
}

// A stream the playlist lists (Read XPL enabled its entry) but the file lacks.
TEST_F(Outputs, StreamThatNeverShowsGetsNoFile)
{
    // Five calls' worth of state imitates what Read XPL leaves behind: the entry is checked,
    // enabled, labelled and listed in the playlist, yet no pack of the EVO carries its substream.
    entries.setChecked(audioEntry(5), true);
    entries.setEnabled(audioEntry(5), true);
    entries.setLabel(audioEntry(5), "DD+.stream.5.English");
    listInPlaylist(audioEntry(5), "DD+.stream.5.English", "DD+");
    const DemuxResult result = run();
    EXPECT_FALSE(fs::exists(out("DD+.stream.5.English")));
    EXPECT_THAT(reporter.lines, Contains("DD+.stream.5.English: no data, no file written"));
    // The three streams that do have data are written as usual; the missing one lowers no count
    // and stops nothing.
    EXPECT_EQ(result.filesWritten, 3u);
    // Every file is created when its first payload arrives, after the file size line.
    EXPECT_EQ(reporter.lines.at(3), "Creating " + out("MPEG-2.stream.0", "mpv"));
}

TEST_F(Outputs, ExistingFilesAreKeptWhenTheUserSaysNo)
{
    dir.write("FEATURE_1.DD.stream.01.mpa", Bytes{1, 2, 3});
    // With the names known from Read EVO, the job can ask before it opens the EVO. That is why the
    // checks below expect no "Opening file" line and no file for track 0 either: a no refuses the
    // whole job, not just the one name.
    scan();
    question.answers = {false};
    const DemuxResult result = run();
    EXPECT_THAT(question.asked,
                ElementsAre("1 file already exists in " + dir.path().string() + ". Replace them?"));
    EXPECT_TRUE(result.refused);
    EXPECT_EQ(result.refusal, out("DD.stream.01") + " already exists");
    EXPECT_THAT(readFile(out("DD.stream.01")), SameBytes(Bytes{1, 2, 3}));
    EXPECT_FALSE(fs::exists(out("DD.stream.00")));
    EXPECT_THAT(reporter.lines, Not(Contains(HasSubstr("Opening file"))));
    EXPECT_EQ(reporter.lines.back(), "Done.");
}

TEST_F(Outputs, ExistingFilesAreReplacedWhenTheUserSaysYes)
{
    dir.write("FEATURE_1.DD.stream.01.mpa", Bytes{1, 2, 3});
    dir.write("FEATURE_1.DD.stream.00.mpa.part", Bytes{4}); // stale: nobody holds it
    scan();
    question.answers = {true};
    run();
    // The question counts two files: the finished file of track 1 and the leftover .part of track
    // 0. A .part that no run holds is treated like any other file in the way and needs the same
    // yes.
    EXPECT_THAT(question.asked,
                ElementsAre("2 files already exist in " + dir.path().string() + ". Replace them?"));
    EXPECT_THAT(readFile(out("DD.stream.01")), SameBytes(tracks.track1));
    EXPECT_THAT(readFile(out("DD.stream.00")), SameBytes(tracks.track0));
    EXPECT_THAT(partFiles(), IsEmpty());
}

TEST_F(Outputs, NameTakenDuringTheJobIsNotReplaced)
{
    // Taken at the first progress report, while the job writes the stream's .part file.
    const Bytes big = feature(8 * kPacksPerMiB).file;
    // The EVO has to be large enough for a progress report to come while it is still being read;
    // the small one from SetUp is replaced for that reason.
    dir.write("FEATURE_1.EVO", big);
    entries.setChecked(audioEntry(1), false);
    bool taken = false;
    reporter.onProcessMessages = [&](int) {
        // The callback can run many times in one job. The flag makes it write the file once, so
        // the bytes checked at the end are those of the first report.
        if (!taken) {
            dir.write("FEATURE_1.DD.stream.00.mpa", Bytes{9});
            taken = true;
        }
    };
    const DemuxResult result = run();
    EXPECT_THAT(readFile(out("DD.stream.00")), SameBytes(Bytes{9}));
    EXPECT_TRUE(fs::exists(out("DD.stream.00") + ".part"));
    // The stream's file is the .part, not the file of its name.
    EXPECT_THAT(result.keptAsPart, ElementsAre(out("DD.stream.00") + ".part"));
    // A stream that stays in its .part is listed in keptAsPart and not in files, so a caller that
    // goes on to use files never picks up the foreign file. The video was not in conflict and is
    // renamed as usual.
    EXPECT_THAT(result.files[audioEntry(0)], IsEmpty());
    EXPECT_THAT(result.files[videoEntry(0)], ElementsAre(out("MPEG-2.stream.0", "mpv")));
    EXPECT_THAT(reporter.lines,
                Contains("FEATURE_1.DD.stream.00.mpa appeared during the job and is kept; this "
                         "stream stays in FEATURE_1.DD.stream.00.mpa.part"));
    EXPECT_TRUE(fs::exists(out("MPEG-2.stream.0", "mpv")));
}

TEST_F(Outputs, PartFileThatAnotherRunHoldsStopsTheJobBeforeWriting)
{
    const std::string part = out("DD.stream.00") + ".part";
    // Made and held as another run makes and holds its .part files.
    OutputFolder other(dir.path().string());
    OutputFile held = other.create("FEATURE_1.DD.stream.00.mpa.part");
    const Bytes written{7, 7};
    held.write(written.data(), written.size());
    // The two bytes are flushed while the file stays open, so they are already written when the
    // job tries to take the same name.
    held.flush();
    // The scan gives the job its names at the start, so it meets the held .part before it has
    // created anything.
    scan();
    try {
        run();
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot create file \"" + part + "\": another run of Korvald is writing it");
    }
    held.close();
    // The failed attempt must not have emptied or changed the held file. The checks after it show
    // that no .part was left for the video and that a held file leads to an error, not to the
    // question about replacing.
    EXPECT_THAT(readFile(part), SameBytes(Bytes{7, 7}));
    EXPECT_FALSE(fs::exists(out("MPEG-2.stream.0", "mpv") + ".part"));
    EXPECT_THAT(question.asked, IsEmpty());
}

TEST_F(Outputs, OutputFolderIsCheckedBeforeAnyReading)
{
    options.workdirText = dir.file("missing");
    try {
        run();
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot write into folder \"" + dir.file("missing") +
                                                 "\": No such file or directory");
    }
    // An empty log shows that the folder is checked before the first line about the EVO is
    // written. "Stopped" is still reported although the job ends with an exception.
    EXPECT_THAT(reporter.lines, IsEmpty());
    EXPECT_THAT(reporter.slogs(0), ElementsAre("Stopped"));
}

TEST_F(Outputs, StreamOnlyInTheSecondPartIsNotWrittenAndSaysSo)
{
    // Part 2 carries a third track, in slot 3.
    StreamBuilder second;
    second.pack().audio(Pes(0xBD).pts(90000), dd(0), counting(50, 5));
    second.pack().audio(Pes(0xBD).pts(90000), dd(3), counting(50, 6));
    // Only FEATURE_1.EVO was chosen. The job goes on to FEATURE_2.EVO by itself, so writing the
    // file is enough to make it the second part.
    dir.write("FEATURE_2.EVO", second.bytes());
    entries.setChecked(audioEntry(3), true);
    entries.setLabel(audioEntry(3), "DD.stream.03");
    run();
    EXPECT_FALSE(fs::exists(out("DD.stream.03")));
    EXPECT_THAT(reporter.lines, Contains("audio03 appears only in FEATURE_2.EVO; not written"));
    // The stream gets one explanation, not two: it did have data, only not in the first part.
    // Track 0 exists in both parts, so its file ends with the 50 bytes of the second.
    EXPECT_THAT(reporter.lines, Not(Contains("DD.stream.03: no data, no file written")));
    EXPECT_THAT(readFile(out("DD.stream.00")), SameBytes(tracks.track0 + counting(50, 5)));
}

TEST_F(Outputs, CancelSaysHowFarTheJobGotAndRenamesTheFiles)
{
    const Feature f = feature(10 * kPacksPerMiB);
    dir.write("FEATURE_1.EVO", f.file);
    entries.setLabel(audioEntry(0), "DD.stream.00");
    entries.setChecked(audioEntry(1), false);
    // Built here and not by run(), because the callback has to cancel the very context that
    // demuxSelected works on.
    JobContext job = context();
    question.answers = {true};
    reporter.onProcessMessages = [&](int) { requestCancel(job); };
    const DemuxResult result = demuxSelected(job);
    EXPECT_TRUE(result.cancelled);
    ASSERT_GE(reporter.lines.size(), 2u);
    // The last line is "Done." after a cancel too, so the message about the progress is the second
    // from the end.
    EXPECT_EQ(reporter.lines[reporter.lines.size() - 2],
              "Stopped by the user after 4 of 10 Mbytes of FEATURE_1.EVO.");
    EXPECT_EQ(reporter.lines.back(), "Done.");
    // What was written up to the cancel is kept under the final name, so a cancelled job leaves
    // shorter files but no .part.
    EXPECT_TRUE(fs::exists(out("DD.stream.00")));
    EXPECT_THAT(partFiles(), IsEmpty());
}

TEST_F(Outputs, EmptyOutputFolderFieldNamesTheWorkingFolder)
{
    options.workdirText = "";
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process, so it is changed only around the job and
    // put back before the checks. The paths from out() come from dir and do not depend on it.
    fs::current_path(dir.path());
    run();
    fs::current_path(before);
    EXPECT_THAT(reporter.lines,
                Contains("Output folder: " + utf8FromPath(dir.path()) + kPathSeparator));
    EXPECT_TRUE(fs::exists(out("DD.stream.00")));
}

} // namespace
} // namespace korvald::test
