// "Make an MKV file" in the window: the check of mkvmerge, the Demux that ends in an MKV (the
// same MKV korvald-cli mkv makes), and Cancel while mkvmerge writes.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/window_harness.h"
#include "tests/support/disc_fixture.h"

namespace korvald::test {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary folder: `bin` takes a fake mkvmerge, or stays empty to stand
// for a machine without one, and `out` is the window's work folder. Tests list `out` afterwards to
// see exactly what a Demux left behind.
class MkvWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir.path() / "bin");
        fs::create_directories(dir.path() / "out");
        // Output goes to a folder of its own, apart from the EVO files and the fake tool, so that
        // an exact list of its names can be compared.
        window().eWorkdir->setText(QString::fromStdString(dir.file("out")));
        window().cbFastCheck->setChecked(false);
    }

    // Two toggles of an enabled entry leave it checked and enable Demux.
    void enableDemux()
    {
        window().entryBox(audioEntry(0))->click();
        window().entryBox(audioEntry(0))->click();
        ASSERT_TRUE(window().bDemux->isEnabled());
    }

    TfMain& window() { return *fixture.window; }
    QStringList log() { return memoLines(window().mMessage); }

    // Declared before the window, so it is destroyed after it: members go in reverse order, and
    // the window's work folder has to last as long as the window.
    TempDir dir;
    WindowFixture fixture;
    ModalAnswerer answers;
};

TEST_F(MkvWindow, WithoutMkvmergeTheBoxIsDisabledAndSaysWhy)
{
    // The PATH is the empty `bin` alone, so an mkvmerge installed on the machine cannot be found
    // and change the result.
    PathScope path(dir.file("bin"));
    window().cbMakeMkv->setChecked(true);
    ASSERT_TRUE(window().cbMakeMkv->isEnabled()) << "not checked before the page is shown";
    // Showing the option page is what triggers the check; the box was still enabled just before.
    window().PageControl->setCurrentWidget(window().tsOption);
    EXPECT_FALSE(window().cbMakeMkv->isEnabled());
    EXPECT_EQ(window().cbMakeMkv->toolTip().toStdString(),
              "mkvmerge from MKVToolNix is needed for MKV output (no mkvmerge in the folders of "
              "the PATH (" +
                  dir.file("bin") + "); --mkvmerge or KORVALD_MKVMERGE names another)");
    EXPECT_TRUE(window().cbMakeMkv->isChecked()) << "the setting stays as the user left it";
    // The job's option is not the bare state of the box: it is off while mkvmerge is unusable,
    // even though the box is still checked.
    EXPECT_FALSE(window().jobContext().options.makeMkv());
}

TEST_F(MkvWindow, ATooOldMkvmergeFoundAtDemuxLeavesTheDemuxWithoutAnMkv)
{
    // The fake would succeed if it were run, so its version is the one thing that can rule it out.
    writeFakeMkvmerge(dir.file("bin"), "exit 0", "8.0.0");
    // `bin` goes in front, so the fake is found before an installed mkvmerge while the other tools
    // on the PATH stay reachable.
    PathScope path(dir.file("bin") + ":" + std::getenv("PATH"));
    const std::string evo = dir.write("FEATURE_1.EVO", makeEvo(100 * 1024).file);
    dropFile(window(), evo);
    window().cbMakeMkv->setChecked(true);
    window().bCheck->click();
    enableDemux();
    // The option page is never opened here, so the box and its tool tip have to be brought up to
    // date without it.
    window().bDemux->click();
    EXPECT_FALSE(window().cbMakeMkv->isEnabled());
    EXPECT_EQ(window().cbMakeMkv->toolTip(), "mkvmerge from MKVToolNix is needed for MKV output "
                                             "(version 57.0.0 or newer; this mkvmerge is 8.0.0)");
    // The list is exact: the streams are still demuxed, but neither an MKV nor a timestamps file
    // is there.
    EXPECT_EQ(
        namesIn(dir.path() / "out"),
        (std::vector<std::string>{"FEATURE_1.DD.stream.00.mpa", "FEATURE_1.MPEG-2.stream.0.mpv"}));
}

TEST_F(MkvWindow, CancelWhileMkvmergeWritesStopsItAndLeavesNoPart)
{
    // `exec` puts sleep in the place of the shell, so stopping the process stops the sleep itself
    // and no child of the shell outlives it. Left alone, it would write nothing and hold the Demux
    // for a minute.
    writeFakeMkvmerge(dir.file("bin"), "echo '#GUI#progress 3%'\nexec sleep 60");
    PathScope path(dir.file("bin") + ":" + std::getenv("PATH"));
    const std::string evo = dir.write("FEATURE_1.EVO", makeEvo(100 * 1024).file);
    dropFile(window(), evo);
    window().cbMakeMkv->setChecked(true);
    window().bCheck->click();
    enableDemux();
    bool partSeen = false;
    // The callback and the answer to the box are both set up before Demux is clicked, because that
    // click returns only when the job is over.
    duringNextPump([&] {
        // mkvmerge runs in the work folder beside the MKV, made before it starts.
        partSeen = fs::exists(dir.path() / "out" / "FEATURE_1.mkv.parts");
        EXPECT_TRUE(window().bCancel->isEnabled());
        window().bCancel->click();
    });
    answers.answerBox(QMessageBox::Yes);
    window().bDemux->click();

    // Proves that the Cancel came while mkvmerge was at work. Without it, a cancel during the
    // demux itself could pass for the case under test.
    EXPECT_TRUE(partSeen);
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].text, "Are you sure to stop demuxing?");
    // The finished streams and the timestamps file stay; the MKV and its `.parts` folder are gone.
    EXPECT_EQ(namesIn(dir.path() / "out"),
              (std::vector<std::string>{"FEATURE_1.DD.stream.00.mpa",
                                        "FEATURE_1.DD.stream.00.mpa.timestamps.txt",
                                        "FEATURE_1.MPEG-2.stream.0.mpv"}));
    EXPECT_TRUE(log().contains(QString::fromStdString("Stopped by the user while mkvmerge wrote " +
                                                      dir.file("out") +
                                                      "/FEATURE_1.mkv; no MKV is kept.")));
    // A cancelled job ends as a finished one does, with the last log line and the buttons back in
    // their idle state.
    EXPECT_EQ(log().last(), "Done.");
    EXPECT_EQ(window().panelText(0).trimmed(), "Ready");
    EXPECT_FALSE(window().bCancel->isEnabled());
    EXPECT_TRUE(window().bDemux->isEnabled());
}

// mkvmerge -J of an MKV without what differs from one run to the next.
nlohmann::json description(const std::string& mkv)
{
    const auto out = programOutput("mkvmerge", {"-J", mkv});
    // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a
    // function that has to return one.
    EXPECT_TRUE(out) << mkv;
    nlohmann::json info = nlohmann::json::parse(out.value_or("{}"));
    info.erase("file_name");
    for (const char* key : {"date_local", "date_utc", "segment_uid"})
        info["container"]["properties"].erase(key);
    // Track uids differ between two runs just as the segment's does, so two equal MKVs would
    // compare as different.
    for (nlohmann::json& track : info["tracks"])
        track["properties"].erase("uid");
    return info;
}

TEST_F(MkvWindow, DemuxMakesTheMkvTheCommandLineMakes)
{
    // This test runs the real tools, not the fake, and is skipped where one of them is missing.
    for (const char* tool : {"ffmpeg", "mkvmerge"}) {
        if (!onPath(tool))
            GTEST_SKIP() << tool << " is not installed";
    }
    std::string why;
    const std::optional<Disc> disc = makeDisc(dir.file("disc"), why);
    ASSERT_TRUE(disc) << why;

    dropFile(window(), disc->evo1);
    // Matches `--no-continue` in the command line below; both runs need the same options for their
    // MKVs to be comparable.
    window().cbContinue->setChecked(false);
    window().cbMakeMkv->setChecked(true);
    window().bReadXPL->click();
    enableDemux();
    window().bDemux->click();

    const std::string mkv = dir.file("out/FEATURE_1.mkv");
    ASSERT_TRUE(fs::exists(mkv)) << log().join("\n").toStdString();
    // "MKV written: <file> (5 tracks, 2 chapters, <size> bytes)".
    EXPECT_EQ(log().filter(QString::fromStdString("MKV written: " + mkv + " (5 tracks, 2 chapters, "))
                  .size(),
              1);
    // The streams the user chose stay, LPCM as WAV.
    const std::vector<std::string> names = namesIn(dir.path() / "out");
    // Looks for each name instead of comparing the whole list, because the folder also holds the
    // MKV and may hold other files of the job.
    for (const char* name :
         {"FEATURE_1.DD.stream.0.English.mpa", "FEATURE_1.DD.stream.1.Deutsch.mpa",
          "FEATURE_1.LPCM.stream.2.Kommentar.wav", "FEATURE_1.MPEG-2.stream.0.mpv",
          "FEATURE_1.Stream 0_ English.8bitRLC.sup", "FEATURE_1.Stream 0_ English.8bitRLC.pgs.sup",
          "FEATURE_1.chapters.xml"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }

    const std::string cliMkv = dir.file("cli.mkv");
    std::string cliOut;
    // Writes beside `out` and not into it, so the two MKVs stay apart.
    const std::optional<std::string> said =
        programOutput(KORVALD_CLI_PATH, {"mkv", "--no-continue", "-o", cliMkv, disc->evo1});
    ASSERT_TRUE(said);
    const nlohmann::json fromWindow = description(mkv);
    EXPECT_EQ(fromWindow, description(cliMkv));
    // One video, three audio and one subtitle track make 5. The two `.sup` files are forms of the
    // same stream, and just the PGS one goes into the MKV.
    EXPECT_EQ(fromWindow["tracks"].size(), 5u) << "video, three audio tracks, the PGS subtitles";
    EXPECT_EQ(fromWindow["container"]["properties"]["title"], "Der Film");
}

} // namespace
} // namespace korvald::test
