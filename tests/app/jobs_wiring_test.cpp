// The jobs carried by the window end to end: Read EVO, the Demux-enable rule, Demux, Cancel,
// the error box, one job at a time and a close during a job.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/io/errors.h"
#include "tests/app/window_harness.h"
#include "tests/support/stream_builder.h"

namespace korvald::test {
namespace {

// Big enough for a pass to pump events once (every 4 MiB).
constexpr std::size_t kPumpingSize = 4 * 1024 * 1024 + 300 * 1024;

// Sets up a disc folder, an output folder and a window for the job tests. A test calls load,
// queues answers for the message boxes it expects, may set a hook with duringNextPump, and then
// clicks a job button. The click returns after the job has ended, so the checks on files, log and
// buttons can follow directly. Anything that has to happen during a pass goes into the hook, which
// must be set before the click.
class JobsTest : public ::testing::Test {
protected:
    // Creates the folders, writes the generated EVO and drops it on the window. Tests that need
    // other content call load(0) and then overwrite the file at evoPath, which is already
    // selected.
    void load(std::size_t size)
    {
        std::filesystem::create_directories(dir.path() / "HVDVD_TS");
        std::filesystem::create_directories(dir.path() / "out");
        evo = makeEvo(size);
        evoPath = dir.write("HVDVD_TS/FEATURE_1.EVO", evo.file);
        out = dir.path().string() + "/out";
        window().eWorkdir->setText(QString::fromStdString(out));
        window().cbFastCheck->setChecked(false);
        dropFile(window(), evoPath);
    }

    // Read EVO, then two toggles of an enabled entry, which leave it checked and enable Demux.
    void readAndEnableDemux()
    {
        window().bCheck->click();
        window().entryBox(audioEntry(0))->click();
        window().entryBox(audioEntry(0))->click();
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(window().bDemux->isEnabled());
    }

    // Builds the name the job should give an output: label DD.stream.00 with extension mpa becomes
    // FEATURE_1.DD.stream.00.mpa in the out folder.
    std::string output(const std::string& label, const char* extension) const
    {
        return out + "/FEATURE_1." + label + "." + extension;
    }

    TfMain& window() { return *fixture.window; }
    QStringList log() { return memoLines(window().mMessage); }

    // Members are destroyed in reverse order, so the window goes before the folder it works in.
    TempDir dir;
    EvoFixture evo;
    std::string evoPath;
    std::string out;
    WindowFixture fixture;
    ModalAnswerer answers;
};

TEST_F(JobsTest, ReadEvoLabelsTheEntriesAndDemuxWritesTheCheckedOnes)
{
    load(200 * 1024);
    // Another page is shown first, so that the return to page 0 is the work of Read EVO and not
    // the starting state.
    window().PageControl->setCurrentIndex(5);
    window().bCheck->click();

    EXPECT_EQ(window().PageControl->currentIndex(), 0);
    EXPECT_EQ(window().entryBox(videoEntry(0))->text(), "MPEG-2.stream.0");
    EXPECT_TRUE(window().entryBox(videoEntry(0))->isEnabled());
    EXPECT_EQ(window().entryBox(audioEntry(0))->text(), "DD.stream.00");
    EXPECT_TRUE(window().entryBox(audioEntry(0))->isEnabled());
    EXPECT_EQ(window().entryBox(audioEntry(5))->text(), "No audio stream.05");
    EXPECT_FALSE(window().entryBox(audioEntry(5))->isEnabled());
    // The tool tips show what the headers said; these payloads hold no sync frame.
    EXPECT_EQ(window().entryBox(audioEntry(0))->toolTip(),
              "no sync frame found in the first 64 KiB");
    EXPECT_TRUE(log().contains("DD.stream.00: no sync frame found in the first 64 KiB"));
    EXPECT_EQ(window().entryBox(audioEntry(5))->toolTip(),
              window().entryBox(audioEntry(6))->toolTip())
        << "an entry without a stream keeps its family's hint";
    const QStringList lines = log();
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "Opening file FEATURE_1.EVO");
    // The EVO is about 200 KiB, which comes out as 0 in whole megabytes.
    EXPECT_EQ(lines[1], "File size: 0 Mbytes.");
    EXPECT_TRUE(lines.contains("MPEG-2 Video Stream found!"));
    EXPECT_TRUE(lines.contains("Dolby Digital Audio Stream number 0 found!"));
    EXPECT_EQ(lines.back(), "Done.");
    EXPECT_EQ(window().panelText(0), " Ready");
    EXPECT_EQ(window().panelText(1), " ");
    EXPECT_TRUE(window().bCheck->isEnabled());
    // Reading alone doesn't enable Demux; it takes a click on an entry, as below.
    EXPECT_FALSE(window().bDemux->isEnabled());

    // Unchecking the only enabled audio entry still enables Demux: the boxes nobody enables
    // stay checked.
    window().entryBox(audioEntry(0))->click();
    EXPECT_TRUE(window().bDemux->isEnabled());
    // The second click checks the entry again; otherwise Demux would leave out the audio file
    // compared below.
    window().entryBox(audioEntry(0))->click();

    window().bDemux->click();
    EXPECT_EQ(readFile(output("MPEG-2.stream.0", "mpv")), evo.video);
    EXPECT_EQ(readFile(output("DD.stream.00", "mpa")), evo.audio0);
    // Checked entries without a stream get no file, and the log does not list every one of them.
    EXPECT_FALSE(std::filesystem::exists(output("No audio stream.07", "mpa")));
    EXPECT_FALSE(log().contains("No audio stream.07: no data, no file written"));
    EXPECT_FALSE(std::filesystem::exists(output("No audio stream.08", "mpa")));
    EXPECT_TRUE(
        log().contains(QString::fromStdString("Creating " + output("DD.stream.00", "mpa"))));
    EXPECT_EQ(log().back(), "Done.");
    EXPECT_TRUE(window().bDemux->isEnabled());
    EXPECT_FALSE(window().bCancel->isEnabled());
}

TEST_F(JobsTest, EncryptedEvoShowsInTheStatusBarAndDemuxAsksAtTheFirstScrambledPacket)
{
    // Only the folders, the settings and the drop are wanted from load; its EVO is replaced below
    // under the same path.
    load(0);
    StreamBuilder builder;
    // Each round adds one clear video packet and one audio packet marked as scrambled. Twenty
    // rounds give the 20 of 40 packets that the log line reports.
    for (std::uint8_t seed = 0; seed < 20; ++seed) {
        builder.pack()
            .pes(Pes(kMpeg2Id).pts(0), counting(3000, seed))
            .audio(Pes(kPrivate1Id).pts(0).scrambling(1), dd(0), counting(300, seed));
    }
    dir.write("HVDVD_TS/FEATURE_1.EVO", builder.bytes());
    window().bCheck->click();
    EXPECT_EQ(window().panelText(1), " Encrypted input");
    EXPECT_TRUE(log().contains("FEATURE_1.EVO is AACS-encrypted: 20 of 40 packets are scrambled. "
                               "Streams are listed, but their data cannot be used until the disc "
                               "is decrypted."));
    window().entryBox(audioEntry(0))->click();
    window().entryBox(audioEntry(0))->click();
    ASSERT_TRUE(window().bDemux->isEnabled());

    // The answer has to be queued before the click, because the question comes up while Demux is
    // running.
    answers.answerBox(QMessageBox::No);
    window().bDemux->click();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].text,
              "FEATURE_1.EVO is AACS-encrypted. The files written will not play. Go on?");
    // No is the default button, so confirming the box without reading it doesn't start writing
    // unusable files.
    EXPECT_TRUE(answers.boxes[0].noIsDefault);
    EXPECT_TRUE(std::filesystem::is_empty(out)) << "no stream file and no .part file is kept";
    EXPECT_EQ(log().back(), "Done.");
    EXPECT_TRUE(window().bDemux->isEnabled());
}

TEST_F(JobsTest, CodecExtensionsAndWavFromTheOptionsPageNameAndShapeTheFiles)
{
    load(0);
    // ffmpeg overwrites the EVO that load has already dropped, so the window needs no second drop.
    const std::string vob = evoPath;
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25 "
        "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -c:v mpeg2video -c:a pcm_dvd "
        "-f dvd '" +
        vob + "'";
    // Without ffmpeg and its pcm_dvd encoder there is no input, so the test stops here and shows
    // the command.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    window().cbCodecExt->setChecked(true);
    window().cbLpcmWav->setChecked(true);
    // With codec extensions on, the extension follows the codec (m2v below), and the box for a
    // fixed video extension is disabled.
    EXPECT_FALSE(window().eVideoExt->isEnabled());
    window().bCheck->click();
    // The first 13 characters are exactly "LPCM, 48 kHz,"; what follows them in the tool tip is
    // left open.
    EXPECT_EQ(window().entryBox(audioEntry(0))->toolTip().left(13), "LPCM, 48 kHz,");
    window().entryBox(audioEntry(0))->click();
    window().entryBox(audioEntry(0))->click();
    ASSERT_TRUE(window().bDemux->isEnabled());
    window().bDemux->click();

    EXPECT_TRUE(std::filesystem::exists(output("MPEG-2.stream.0", "m2v")));
    const Bytes wav = readFile(output("LPCM.stream.00", "wav"));
    // A plain WAV header takes 44 bytes: 12 for RIFF and WAVE, 24 for the format chunk and 8 to
    // open the data chunk. The ASSERT also keeps the iterators below in range.
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 12), "WAVE");
    EXPECT_FALSE(std::filesystem::exists(output("LPCM.stream.00", "mpa")));
    EXPECT_EQ(log().back(), "Done.");
}

// A disc playlist with two titles; the second plays FEATURE_1. Its first audio description
// holds a bare '&', as real playlists sometimes do.
constexpr const char* kPlaylist = R"(<?xml version="1.0"?>
<Playlist>
  <MediaAttributeList>
    <VideoAttributeItem index="1" codec="VC-1"/>
    <AudioAttributeItem index="1" codec="DD+"/>
    <AudioAttributeItem index="2" codec="LPCM"/>
    <SubpictureAttributeItem index="1" codec="RLC"/>
  </MediaAttributeList>
  <TitleSet>
    <Title titleNumber="1" displayName="Trailer" titleDuration="00:02:00:00">
      <PrimaryAudioVideoClip src="TRAILER.MAP">
        <Video track="1" mediaAttr="1"/>
      </PrimaryAudioVideoClip>
    </Title>
    <Title titleNumber="2" displayName="Main" titleDuration="01:30:00:00">
      <PrimaryAudioVideoClip src="FEATURE_1.MAP">
        <Video track="1" mediaAttr="1"/>
        <Audio track="1" streamNumber="1" mediaAttr="1" description="Tom & Jerry"/>
        <Audio track="2" streamNumber="2" mediaAttr="2" description="Commentary"/>
        <Audio track="3" streamNumber="1" mediaAttr="1" description="Tom & Jerry"/>
        <Subtitle track="1" streamNumber="1" mediaAttr="1" description="English"/>
      </PrimaryAudioVideoClip>
      <ChapterList>
        <Chapter titleTimeBegin="00:00:00:00" displayName="Opening"/>
        <Chapter titleTimeBegin="00:10:00:00"/>
      </ChapterList>
    </Title>
  </TitleSet>
</Playlist>
)";

// Collects the first-column text of the direct children only, in tree order.
QStringList childTexts(const QTreeWidgetItem* item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

TEST_F(JobsTest, ReadXplFillsTheTreeTheMemoAndTheLabels)
{
    load(200 * 1024);
    std::filesystem::create_directories(dir.path() / "ADV_OBJ");
    const std::string text = kPlaylist;
    dir.write("ADV_OBJ/VPLST000.XPL", Bytes(text.begin(), text.end()));
    // The EVO is read before the playlist, because the playlist's labels go only to streams the
    // scan has found.
    window().bCheck->click();
    ASSERT_TRUE(window().bReadXPL->isEnabled());
    window().bReadXPL->click();

    EXPECT_EQ(window().PageControl->currentIndex(), 4);
    QTreeWidget* tree = window().tvXPL;
    // The loop below reads five root items without a null check, so the count has to be certain
    // first.
    ASSERT_EQ(tree->topLevelItemCount(), 5);
    QStringList roots;
    for (int i = 0; i < 5; ++i)
        roots << tree->topLevelItem(i)->text(0);
    EXPECT_EQ(roots, (QStringList{"Info", "Video", "Audio", "Subtitle", "Chapter"}));
    EXPECT_EQ(childTexts(tree->topLevelItem(0)),
              (QStringList{"Name: Main", "Duration: 01:30:00:00"}));
    // The playlist numbers its streams from 1 and the tree from 0. The third audio track repeats
    // stream number 1 and gets no line of its own.
    EXPECT_EQ(childTexts(tree->topLevelItem(2)),
              (QStringList{"Stream 0: Tom & Jerry.DD+", "Stream 1: Commentary.LPCM"}));
    // The second chapter has no displayName, so its text ends after the colon and the space.
    EXPECT_EQ(childTexts(tree->topLevelItem(4)),
              (QStringList{"00:00:00:00: Opening", "00:10:00:00: "}));

    const QStringList tagLines = memoLines(window().mXPL);
    // The memo holds only the title that plays FEATURE_1, from its opening to its closing tag: the
    // two Title lines, two for the clip with five tracks between them, and two for the chapter
    // list with two chapters, 13 in all.
    ASSERT_EQ(tagLines.size(), 13);
    EXPECT_TRUE(tagLines.first().contains("displayName=\"Main\""));
    EXPECT_TRUE(tagLines.last().trimmed() == "</Title>");
    // isVisibleTo asks whether the memo would show if its page did, so the result doesn't depend
    // on the page being on screen.
    EXPECT_TRUE(window().mXPL->isVisibleTo(window().tsXPL));
    EXPECT_EQ(window().treeWidth(), 96);

    // The playlist labels the streams the scan found; the label keeps its '&' and the box shows
    // it as written.
    EXPECT_EQ(window().jobContext().entries.label(audioEntry(0)), "DD+.stream.0.Tom & Jerry");
    EXPECT_EQ(window().entryBox(audioEntry(0))->text(), "DD+.stream.0.Tom && Jerry");
    EXPECT_TRUE(window().entryBox(audioEntry(0))->isEnabled());
    // The label takes the playlist's codec, although the scan found MPEG-2.
    EXPECT_EQ(window().entryBox(videoEntry(0))->text(), "VC-1.stream.0");
    // It lists an LPCM track and a subtitle that this EVO does not hold: they stay off.
    EXPECT_FALSE(window().entryBox(audioEntry(1))->isEnabled());
    EXPECT_EQ(window().entryBox(audioEntry(1))->text(), "No audio stream.01");
    EXPECT_FALSE(window().entryBox(subEntry(0))->isEnabled());
    EXPECT_TRUE(log().contains("LPCM.stream.1.Commentary"));
    // Where the two disagree on the codec, the playlist's name goes into the label and the log
    // records the difference.
    EXPECT_TRUE(log().contains("the playlist gives DD+ for audio00, the scan found DD"));
    EXPECT_EQ(log().back(), "Done.");
    EXPECT_TRUE(window().bReadXPL->isEnabled());

    // Demux names the output after the label as the core holds it.
    window().entryBox(audioEntry(0))->click();
    window().entryBox(audioEntry(0))->click();
    window().bDemux->click();
    EXPECT_FALSE(std::filesystem::exists(output("LPCM.stream.1.Commentary", "mpa")));
    // The file name has the single '&' of the label. The doubled one is only for the check box,
    // where Qt reads a lone '&' as a shortcut mark.
    EXPECT_EQ(readFile(output("DD+.stream.0.Tom & Jerry", "mpa")), evo.audio0);
}

TEST_F(JobsTest, ReadXplErrorLeavesTheTagLinesHiddenAndTheButtonDisabled)
{
    load(1000);
    std::filesystem::create_directories(dir.path() / "ADV_OBJ");
    // The clip names FEATURE_1.MAP, so this title belongs to the selected EVO, and its audio line
    // fails on a stream number that isn't a number.
    const std::string text = "<Title displayName=\"Main\">\n<Clip src=\"FEATURE_1.MAP\">\n"
                             "<Audio streamNumber=\"one\" mediaAttr=\"1\"/>\n</Title>\n";
    dir.write("ADV_OBJ/VPLST000.XPL", Bytes(text.begin(), text.end()));
    answers.answerBox(QMessageBox::Ok);
    // Read EVO isn't needed first: the drop derived the playlist path and enabled this button.
    window().bReadXPL->click();

    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].text, "'one' is not a valid integer value.");
    EXPECT_EQ(answers.boxes[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(window().mXPL->isVisibleTo(window().tsXPL));
    EXPECT_FALSE(window().bReadXPL->isEnabled());
    EXPECT_FALSE(log().contains("Done."));
    // The running flag has to be cleared on the error path too, or no later job could start.
    EXPECT_FALSE(window().state().flags.JobRunning);
}

// One answer to the cancel question, and whether it should cut the output short.
struct CancelRow {
    const char* name;
    QMessageBox::StandardButton answer;
    bool stopped;
};

void PrintTo(const CancelRow& row, std::ostream* os)
{
    *os << row.name;
}

// JobsTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CancelDemux : public JobsTest, public ::testing::WithParamInterface<CancelRow> {};

TEST_P(CancelDemux, AsksAndStopsOnlyOnYes)
{
    // The EVO has to exceed 4 MiB, or the pass would end without pumping events and the hook would
    // never click Cancel.
    load(kPumpingSize);
    readAndEnableDemux();
    answers.answerBox(GetParam().answer);
    duringNextPump([this] { window().bCancel->click(); });
    window().bDemux->click();

    ASSERT_EQ(answers.boxes.size(), 1u);
    const SeenBox& box = answers.boxes[0];
    EXPECT_EQ(box.title, "HD DVD Korvald");
    EXPECT_EQ(box.text, "Are you sure to stop demuxing?");
    EXPECT_EQ(box.icon, QMessageBox::Question);
    EXPECT_TRUE(box.noIsDefault);

    const Bytes video = readFile(output("MPEG-2.stream.0", "mpv"));
    if (GetParam().stopped) {
        // The strict comparison proves that the pass stopped early, and it also keeps std::equal
        // within the source video.
        ASSERT_LT(video.size(), evo.video.size());
        EXPECT_TRUE(std::equal(video.begin(), video.end(), evo.video.begin()));
        // A cancelled job says how far it got, unlike a finished one.
        ASSERT_GE(log().size(), 2);
        // The last line is "Done.", so the stop message is the one before it. Its 4 fits the first
        // event pump, which comes after 4 MiB.
        EXPECT_TRUE(log()[log().size() - 2].startsWith("Stopped by the user after 4 of "))
            << log()[log().size() - 2].toStdString();
    } else {
        EXPECT_EQ(video, evo.video);
        EXPECT_EQ(readFile(output("DD.stream.00", "mpa")), evo.audio0);
    }
    EXPECT_EQ(log().back(), "Done.");
    EXPECT_TRUE(window().bDemux->isEnabled());
}

const CancelRow kCancels[] = {
    {"Yes", QMessageBox::Yes, true},
    {"No", QMessageBox::No, false},
};
INSTANTIATE_TEST_SUITE_P(Answers, CancelDemux, ::testing::ValuesIn(kCancels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobsTest, CancelDuringAScanStopsWithoutAsking)
{
    load(kPumpingSize);
    duringNextPump([this] { window().bCancel->click(); });
    window().bCheck->click();
    // No answer was queued, since cancelling a scan loses no written files and isn't confirmed.
    EXPECT_TRUE(answers.boxes.empty());
    // The request flag is still set after the scan has ended.
    EXPECT_TRUE(window().state().flags.CancelReq);
    EXPECT_EQ(log().back(), "Done.");
}

// A FIFO as the EVO blocked in open(): the window froze, Cancel grey and close ignored.
TEST_F(JobsTest, AnEvoThatIsNoRegularFileIsRefusedAtOnce)
{
    // load isn't used here because it would put a regular file where the pipe has to be.
    std::filesystem::create_directories(dir.path() / "HVDVD_TS");
    const std::string pipe = dir.path().string() + "/HVDVD_TS/FEATURE_1.EVO";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    dropFile(window(), pipe);
    answers.answerBox(QMessageBox::Ok);
    window().bCheck->click();

    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].text.toStdString(), pipe + " is not a regular file.");
    EXPECT_EQ(window().panelText(0), " Stopped");
    // The refusal ends the job in the normal way, so the window is free for the next one.
    EXPECT_FALSE(window().state().flags.JobRunning);
}

// A name that another program takes while the job writes its .part keeps the stream in the
// .part file; the status bar says so instead of a plain "Ready".
TEST_F(JobsTest, AStreamKeptUnderItsPartNameShowsInTheStatusBar)
{
    load(kPumpingSize);
    readAndEnableDemux();
    // The hook runs in the middle of the pass, when the stream is still in its .part file, and
    // takes the final name before the job can rename to it.
    duringNextPump([this] { std::ofstream(output("DD.stream.00", "mpa")) << "taken"; });
    window().bDemux->click();

    EXPECT_EQ(log().back(), "Done.");
    EXPECT_TRUE(std::filesystem::exists(output("DD.stream.00", "mpa") + ".part"));
    EXPECT_EQ(window().panelText(1).toStdString(), " " + output("DD.stream.00", "mpa") +
                                                       ".part is kept as a .part file: its name "
                                                       "exists");
}

// Read XPL of a playlist that has no title for this EVO greyed every scanned stream and left
// the previous title's tree on the XPL page.
TEST_F(JobsTest, APlaylistWithoutATitleForTheEvoClearsTheTreeAndKeepsTheStreams)
{
    load(200 * 1024);
    std::filesystem::create_directories(dir.path() / "ADV_OBJ");
    const std::string text = kPlaylist;
    dir.write("ADV_OBJ/VPLST000.XPL", Bytes(text.begin(), text.end()));
    window().bCheck->click();
    window().bReadXPL->click();
    // The tree has to be filled first; an empty tree at the end would otherwise prove nothing.
    ASSERT_EQ(window().tvXPL->topLevelItemCount(), 5);

    // Replaces the playlist under the same path with a single empty tag, so the selection is
    // unchanged and Read XPL can be clicked again.
    dir.write("ADV_OBJ/VPLST000.XPL", Bytes{'<', 'n', 'o', 't', 'h', 'i', 'n', 'g', '/', '>'});
    window().bReadXPL->click();
    EXPECT_EQ(window().tvXPL->topLevelItemCount(), 0);
    EXPECT_TRUE(window().entryBox(videoEntry(0))->isEnabled());
    // The first playlist had renamed this entry to VC-1.stream.0, so the scan's label has to be
    // put back and not merely left alone.
    EXPECT_EQ(window().entryBox(videoEntry(0))->text(), "MPEG-2.stream.0");
    EXPECT_TRUE(window().entryBox(audioEntry(0))->isEnabled());
    EXPECT_EQ(window().entryBox(audioEntry(0))->text(), "DD.stream.00");
    EXPECT_TRUE(log().contains(QString::fromStdString(
        dir.path().string() + "/ADV_OBJ/VPLST000.XPL has no title for FEATURE_1.EVO; the streams "
                              "keep the scan's labels")));
    // The two chapters of the first playlist are dropped too, so a later Demux can't write them
    // for this EVO.
    EXPECT_TRUE(window().state().selection.Chapters.lines.empty());
}

TEST_F(JobsTest, MissingFileShowsTheErrorBoxAndTheWindowGoesOn)
{
    WindowFixture& f = fixture;
    // Neither the file nor its folder is created, so opening it fails.
    const std::string missing = dir.path().string() + "/HVDVD_TS/FEATURE_1.EVO";
    dropFile(*f.window, missing);
    answers.answerBox(QMessageBox::Ok);
    window().bCheck->click();

    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "HD DVD Korvald");
    EXPECT_EQ(answers.boxes[0].icon, QMessageBox::Critical);
    // As plain text, a path that contains markup characters is shown as it is.
    EXPECT_EQ(answers.boxes[0].format, Qt::PlainText);
    EXPECT_EQ(answers.boxes[0].text.toStdString(),
              "Cannot open file \"" + missing + "\": No such file or directory.");
    // The opening line is still the last one, so a failed job doesn't log "Done.".
    EXPECT_EQ(log().back(), "Opening file FEATURE_1.EVO");
    // The status bar says the job stopped and why, not "Opening" behind the box.
    EXPECT_EQ(window().panelText(0), " Stopped");
    EXPECT_EQ(window().panelText(1).toStdString(),
              " Cannot open file \"" + missing + "\": No such file or directory");
    // After the failure Read EVO stays disabled until a file is chosen; dropping the same path
    // again is enough.
    EXPECT_FALSE(window().bCheck->isEnabled());
    EXPECT_FALSE(window().state().flags.JobRunning);

    // Choosing the file again enables Read EVO again.
    dropFile(*f.window, missing);
    EXPECT_TRUE(window().bCheck->isEnabled());
}

TEST_F(JobsTest, NothingStartsDuringAPassAndTheOutputsStayIntact)
{
    load(kPumpingSize);
    dir.write("HVDVD_TS/FEATURE_9.EVO", makeEvo(1000).file);
    readAndEnableDemux();
    // Read EVO has already logged this line once, so the check below counts from here instead of
    // from zero.
    const int openings = static_cast<int>(log().count("Opening file FEATURE_1.EVO"));

    std::vector<bool> shownDuringPass;
    // The hook captures locals by reference. That works because the pass, and with it the hook,
    // ends before the Demux click below returns.
    duringNextPump([&] {
        TfMain& w = window();
        w.entryBox(audioEntry(0))->click();
        w.entryBox(audioEntry(0))->click();
        // The drop is accepted during the pass and changes the selection, while the running job
        // goes on with the file it opened.
        dropFile(w, dir.path().string() + "/HVDVD_TS/FEATURE_9.EVO");
        shownDuringPass = {w.bCheck->isEnabled(), w.bReadXPL->isEnabled(), w.bDemux->isEnabled()};
        // click() on a disabled button does nothing in Qt, so these three calls test the buttons
        // and the direct calls below test the handlers themselves.
        w.bCheck->click();
        w.bDemux->click();
        w.bReadXPL->click();
        // Even past the buttons, a handler does not start a second job.
        w.bCheckClick();
        w.bDemuxClick();
        w.bReadXPLClick();
    });
    window().bDemux->click();

    EXPECT_EQ(shownDuringPass, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(readFile(output("MPEG-2.stream.0", "mpv")), evo.video);
    EXPECT_EQ(readFile(output("DD.stream.00", "mpa")), evo.audio0);
    // Demux opens the EVO once more; a second job started from the hook would raise the count
    // further.
    EXPECT_EQ(log().count("Opening file FEATURE_1.EVO"), openings + 1);
    EXPECT_FALSE(log().contains("Opening file FEATURE_9.EVO"));
    EXPECT_FALSE(log().contains("Open VPLST000.XPL"));
    // Each button shows its own state again: the drop enabled both reading buttons.
    EXPECT_TRUE(window().bCheck->isEnabled());
    EXPECT_TRUE(window().bReadXPL->isEnabled());
    EXPECT_TRUE(window().bDemux->isEnabled());
    // The selection has moved on to FEATURE_9, although the files just written belong to
    // FEATURE_1.
    EXPECT_EQ(window().state().selection.EVObase, "FEATURE_9");
}

TEST_F(JobsTest, CloseDuringAJobSavesAtOnceAndEndsWhenTheJobHasEnded)
{
    load(kPumpingSize);
    readAndEnableDemux();
    QSignalSpy ended(&window(), &TfMain::programEnd);
    // The starting value of -1 can't come from a count, so a hook that never ran fails the checks
    // below.
    int savesAtClose = -1;
    bool visibleAfterClose = false;
    int endedDuringPass = -1;
    duringNextPump([&] {
        // close() during a job saves the settings but leaves the window open; hiding it and
        // emitting programEnd wait until the job is over.
        window().close();
        savesAtClose = fixture.settings.count("save");
        visibleAfterClose = window().isVisible();
        endedDuringPass = static_cast<int>(ended.count());
    });
    window().bDemux->click();

    EXPECT_EQ(savesAtClose, 1);
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_EQ(endedDuringPass, 0);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(readFile(output("MPEG-2.stream.0", "mpv")), evo.video);
    // The count is still one at the end, so the delayed end of the program doesn't save a second
    // time.
    EXPECT_EQ(fixture.settings.count("save"), 1);
}

TEST(Settings, LoadRunsOnceRightAfterTheFirstShow)
{
    WindowFixture fixture;
    EXPECT_EQ(fixture.settings.calls, std::vector<std::string>{"load"});
    // Activation and a second show are events that could set off another load, so both are tried
    // before the calls are compared again.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(fixture.window.get(), &activate);
    fixture.window->hide();
    fixture.window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(fixture.settings.calls, std::vector<std::string>{"load"});
    fixture.window->close();
    EXPECT_EQ(fixture.settings.calls, (std::vector<std::string>{"load", "save"}));
}

// The window is closed before any events are processed, so the load hasn't run. Saving now would
// overwrite the stored settings with the window's initial values.
TEST(Settings, NoSaveBeforeTheLoad)
{
    SharedState state;
    CountingSettings settings;
    TfMain window(state);
    window.setSettings(&settings);
    window.show();
    window.close();
    EXPECT_EQ(settings.count("save"), 0);
}

// A store that refuses to write a value, as the registry may; the file store never does.
class FailingSave : public CountingSettings {
public:
    void save(TfMain& window) override
    {
        // The call is counted before the throw, so the attempt is still on record.
        CountingSettings::save(window);
        throw Error("Failed to set data for 'Width'");
    }
};

TEST(Settings, RefusedValueShowsTheErrorAndKeepsTheWindowOpen)
{
    SharedState state;
    FailingSave settings;
    ModalAnswerer answers;
    TfMain window(state);
    window.setSettings(&settings);
    window.show();
    // Lets the load run first; without it close() would skip the save, and the store would never
    // get to refuse.
    QCoreApplication::processEvents();
    answers.answerBox(QMessageBox::Ok);
    // close() returns false when the window refuses to close, here because the save threw.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].text, "Failed to set data for 'Width'");
    // Detaches the failing store, so a later close can't run into its error again with no answer
    // queued for the box.
    window.setSettings(nullptr);
}

// What the jobs read of the later option boxes.
struct LaterOptions {
    bool delayNames;
    ChapterFiles chapterFiles;
    ChapterClock chapterClock;
    bool codecExt;
    bool lpcmWav;
    // These two have defaults so that the rows further down can leave them out. New fields belong
    // after them, since the rows are filled by position.
    bool makeMkv = false;
    SubtitleForms subtitles = SubtitleForms::Both;

    bool operator==(const LaterOptions&) const = default;
};

void PrintTo(const LaterOptions& o, std::ostream* os)
{
    *os << "{delayNames " << o.delayNames << ", chapterFiles " << static_cast<int>(o.chapterFiles)
        << ", chapterClock " << static_cast<int>(o.chapterClock) << ", codecExt " << o.codecExt
        << ", lpcmWav " << o.lpcmWav << ", makeMkv " << o.makeMkv << ", subtitles "
        << static_cast<int>(o.subtitles) << "}";
}

// Reads the options through the same Options object that the jobs get, in the field order of
// LaterOptions.
LaterOptions laterOptions(Options& options)
{
    return {options.delayNames(),   options.chapterFiles(), options.chapterClock(),
            options.codecExt(),     options.lpcmWav(),      options.makeMkv(),
            options.subtitleForms()};
}

TEST(JobOptions, EachLaterBoxDrivesItsOwnOption)
{
    WindowFixture fixture;
    TfMain& window = *fixture.window;
    Options& options = window.jobContext().options;
    // The state of a new window: both chapter files, the film clock, both subtitle forms and
    // everything else off.
    const LaterOptions design{false, ChapterFiles::Both, ChapterClock::Film, false, false};
    EXPECT_EQ(laterOptions(options), design);

    // Each row gives the full set of options after one click, so a box that also moved a
    // neighbour's option would fail.
    struct Row {
        QCheckBox* box;
        LaterOptions toggled;
    } rows[] = {
        {window.cbDelayNames, {true, ChapterFiles::Both, ChapterClock::Film, false, false}},
        {window.cbWriteChapters, {false, ChapterFiles::None, ChapterClock::Film, false, false}},
        {window.cbCodecExt, {false, ChapterFiles::Both, ChapterClock::Film, true, false}},
        {window.cbLpcmWav, {false, ChapterFiles::Both, ChapterClock::Film, false, true}},
        {window.cbMakeMkv, {false, ChapterFiles::Both, ChapterClock::Film, false, false, true}},
        {window.cbSubPgs,
         {false, ChapterFiles::Both, ChapterClock::Film, false, false, false, SubtitleForms::Sup}},
    };
    for (const Row& row : rows) {
        // Adds the box's object name to a failure message, as the rows have no names of their own.
        SCOPED_TRACE(row.box->objectName().toStdString());
        row.box->click();
        EXPECT_EQ(laterOptions(options), row.toggled);
        // The second click undoes the first, so each row starts from the design state.
        row.box->click();
        EXPECT_EQ(laterOptions(options), design);
    }
}

// Each button has a state of its own, which a running job covers without changing it. The calls
// made during the job are remembered and show once it ends.
TEST(JobButtons, RunningJobShowsAllThreeDisabledAndOwnStatesReturn)
{
    WindowFixture fixture;
    TfMain& window = *fixture.window;
    JobControls& controls = window.jobContext().controls;
    controls.setAvailable(Job::ReadEvo, true);
    controls.jobRunning(true);
    // Demux becomes available while the job is running: the button stays disabled for now and is
    // enabled after jobRunning(false).
    controls.setAvailable(Job::Demux, true);
    controls.setAvailable(Job::ReadPlaylist, true);
    // Cancel isn't covered by the running state, since it is the one button needed during a job.
    controls.setCancellable(true);
    EXPECT_FALSE(window.bCheck->isEnabled());
    EXPECT_FALSE(window.bDemux->isEnabled());
    EXPECT_FALSE(window.bReadXPL->isEnabled());
    EXPECT_TRUE(window.bCancel->isEnabled());
    // The last value set during the job counts, so Read XPL ends up disabled although it was made
    // available a moment earlier.
    controls.setAvailable(Job::ReadPlaylist, false);
    controls.jobRunning(false);
    EXPECT_TRUE(window.bCheck->isEnabled());
    EXPECT_TRUE(window.bDemux->isEnabled());
    EXPECT_FALSE(window.bReadXPL->isEnabled());
}

} // namespace
} // namespace korvald::test
