// Input selection: the derivation after an EVO or playlist change, drops, and the two pickers.
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "tests/app/window_harness.h"

namespace korvald::test {
namespace {

// Drives the window through drops and file dialogs and checks the selection it derives from the
// path. selectionOf takes a snapshot of the shared state, checks the two path boxes against it and
// adds the state of the two reading buttons, so a test compares one Selection with another. The
// drop tests pass plain paths to files they don't create. PickerTest builds a disc folder on disk
// and queues each dialog answer before the click that opens the dialog. The entry helpers check
// that details read from one EVO go when another is chosen.
struct Selection {
    std::string EVOfile, EVOname, EVObase, EVOdir, XPLfile, XPLname, XPLdir;
    bool readEvo = false;
    bool readXpl = false;

    // The defaulted comparison covers each member, so a field added here joins the checks by
    // itself; PrintTo has to be extended by hand.
    bool operator==(const Selection&) const = default;
};

// GoogleTest finds this overload by the argument's namespace and uses it in failure messages, so
// it has to stay in the namespace of Selection.
void PrintTo(const Selection& s, std::ostream* os)
{
    *os << "{EVOfile=" << s.EVOfile << " EVOname=" << s.EVOname << " EVObase=" << s.EVObase
        << " EVOdir=" << s.EVOdir << " XPLfile=" << s.XPLfile << " XPLname=" << s.XPLname
        << " XPLdir=" << s.XPLdir << " readEvo=" << s.readEvo << " readXpl=" << s.readXpl << "}";
}

// The box checks are EXPECTs, so a mismatch is reported at each call and the snapshot is still
// returned.
Selection selectionOf(TfMain& window)
{
    const SharedState& state = window.state();
    // The boxes must show what the state holds.
    EXPECT_EQ(window.eEVOfile->text().toStdString(), state.selection.EVOfile);
    EXPECT_EQ(window.eXPLfile->text().toStdString(), state.selection.XPLfile);
    // The values are matched to Selection by position. Seven of them are strings, so a swapped
    // pair would compile and only show up as a failed comparison.
    return {state.selection.EVOfile, state.selection.EVOname,    state.selection.EVObase,
            state.selection.EVOdir,  state.selection.XPLfile,    state.selection.XPLname,
            state.selection.XPLdir,  window.bCheck->isEnabled(), window.bReadXPL->isEnabled()};
}

struct DerivationRow {
    const char* name;
    const char* dropped;
    Selection expected;
};

void PrintTo(const DerivationRow& row, std::ostream* os)
{
    *os << row.name;
}

class Derivation : public ::testing::TestWithParam<DerivationRow> {};

// Each row gets a new window, so a playlist folder left by one row can't leak into the next.
TEST_P(Derivation, DroppedEvoDerivesNamesFoldersAndPlaylist)
{
    WindowFixture fixture;
    dropFile(*fixture.window, GetParam().dropped);
    EXPECT_EQ(selectionOf(*fixture.window), GetParam().expected);
}

// For /media/Movie/HVDVD_TS/FEATURE_1.EVO the folder runs up to and including the last slash, the
// base is the name without its last four characters, and ADV_OBJ takes the place of HVDVD_TS for
// the playlist. A folder with any other name, even hvdvd_ts, leaves the bare VPLST000.XPL as
// XPLfile, an empty XPLname and XPLdir, and Read XPL disabled. The name .EVO has four characters,
// so its base is empty.
const DerivationRow kDerivations[] = {
    {"DiscFolderGivesThePlaylistBesideIt",
     "/media/Movie/HVDVD_TS/FEATURE_1.EVO",
     {"/media/Movie/HVDVD_TS/FEATURE_1.EVO", "FEATURE_1.EVO", "FEATURE_1", "/media/Movie/HVDVD_TS/",
      "/media/Movie/ADV_OBJ/VPLST000.XPL", "VPLST000.XPL", "/media/Movie/ADV_OBJ/", true, true}},
    {"LowerCaseDiscFolderDerivesNothing",
     "/media/Movie/hvdvd_ts/FEATURE_1.EVO",
     {"/media/Movie/hvdvd_ts/FEATURE_1.EVO", "FEATURE_1.EVO", "FEATURE_1", "/media/Movie/hvdvd_ts/",
      "VPLST000.XPL", "", "", true, false}},
    {"LowerCaseExtensionIsAnEvoFile",
     "/media/x/feature_1.evo",
     {"/media/x/feature_1.evo", "feature_1.evo", "feature_1", "/media/x/", "VPLST000.XPL", "", "",
      true, false}},
    {"NameOfFourCharactersHasAnEmptyBase",
     "/media/x/.EVO",
     {"/media/x/.EVO", ".EVO", "", "/media/x/", "VPLST000.XPL", "", "", true, false}},
    {"BackslashAndColonAreOrdinaryCharacters",
     "/media/D:\\Movie\\HVDVD_TS\\F.EVO",
     {"/media/D:\\Movie\\HVDVD_TS\\F.EVO", "D:\\Movie\\HVDVD_TS\\F.EVO", "D:\\Movie\\HVDVD_TS\\F",
      "/media/", "VPLST000.XPL", "", "", true, false}},
    {"DiscFolderAtTheRoot",
     "/HVDVD_TS/A.EVO",
     {"/HVDVD_TS/A.EVO", "A.EVO", "A", "/HVDVD_TS/", "/ADV_OBJ/VPLST000.XPL", "VPLST000.XPL",
      "/ADV_OBJ/", true, true}},
};
// The row names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Paths, Derivation, ::testing::ValuesIn(kDerivations),
                         [](const auto& info) { return std::string(info.param.name); });

// The window is built directly here because the test needs to see it before its first show().
TEST(Drop, WindowAcceptsDropsOnceShown)
{
    SharedState state;
    TfMain window(state);
    EXPECT_FALSE(window.acceptDrops());
    window.show();
    EXPECT_TRUE(window.acceptDrops());
    // No control keeps a drop to itself: a file dropped anywhere reaches the window.
    for (QWidget* child : window.findChildren<QWidget*>()) {
        // findChildren also descends into child windows such as the dialogs; their widgets report
        // another window() and are left out.
        if (child->window() == &window) {
            EXPECT_FALSE(child->acceptDrops()) << child->objectName().toStdString();
        }
    }
}

struct DropRow {
    const char* name;
    QList<QUrl> urls;
};

void PrintTo(const DropRow& row, std::ostream* os)
{
    *os << row.name;
}

class IgnoredDrop : public ::testing::TestWithParam<DropRow> {};

// A valid EVO is dropped first, so a refused drop that cleared the selection would be noticed as
// well as one that replaced it.
TEST_P(IgnoredDrop, ChangesNothing)
{
    WindowFixture fixture;
    dropFile(*fixture.window, "/media/Movie/HVDVD_TS/FEATURE_1.EVO");
    const Selection before = selectionOf(*fixture.window);
    dropUrls(*fixture.window, GetParam().urls);
    EXPECT_EQ(selectionOf(*fixture.window), before);
}

// The first row holds an EVO and a playlist that would be taken on their own, but a.txt comes
// first and decides for the whole drop. In the last row the dot belongs to the folder x.EVO, so
// the name "file" has no extension.
const DropRow kIgnoredDrops[] = {
    {"OnlyTheFirstFileIsExamined",
     {QUrl::fromLocalFile("/media/a.txt"), QUrl::fromLocalFile("/media/B.EVO"),
      QUrl::fromLocalFile("/media/C.XPL")}},
    {"FirstItemNotALocalFile",
     {QUrl("http://example.org/FEATURE_2.EVO"), QUrl::fromLocalFile("/media/B.EVO")}},
    {"OtherExtension", {QUrl::fromLocalFile("/media/FEATURE_1.EVO.bak")}},
    {"DotInTheFolderOnly", {QUrl::fromLocalFile("/media/x.EVO/file")}},
};
INSTANTIATE_TEST_SUITE_P(Urls, IgnoredDrop, ::testing::ValuesIn(kIgnoredDrops),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Drop, PlaylistDropSetsThePlaylistOnly)
{
    WindowFixture fixture;
    dropFile(*fixture.window, "/media/any/Playlist.xpl");
    // The EVO fields stay empty and Read EVO stays disabled; a playlist alone enables only Read
    // XPL.
    EXPECT_EQ(selectionOf(*fixture.window),
              (Selection{"", "", "", "", "/media/any/Playlist.xpl", "Playlist.xpl", "/media/any/",
                         false, true}));
}

TEST(Drop, LongPathIsTakenWhole)
{
    WindowFixture fixture;
    // The folder is 317 characters long and the whole path 330, so a fixed buffer of 255 or 260
    // characters would cut it.
    const std::string folder = "/media/" + std::string(300, 'd') + "/HVDVD_TS/";
    dropFile(*fixture.window, folder + "FEATURE_1.EVO");
    EXPECT_EQ(fixture.state.selection.EVOfile, folder + "FEATURE_1.EVO");
    EXPECT_EQ(fixture.state.selection.EVOname, "FEATURE_1.EVO");
}

TEST(Drop, NewEvoKeepsAHandChosenPlaylistButShowsTheBareName)
{
    WindowFixture fixture;
    dropFile(*fixture.window, "/media/lists/VPLST000.XPL");
    dropFile(*fixture.window, "/media/elsewhere/FEATURE_1.EVO");
    // Only XPLfile falls back to the bare name. XPLname and XPLdir still come from the playlist
    // drop, and Read XPL stays enabled, unlike after a first drop outside a disc folder.
    EXPECT_EQ(selectionOf(*fixture.window),
              (Selection{"/media/elsewhere/FEATURE_1.EVO", "FEATURE_1.EVO", "FEATURE_1",
                         "/media/elsewhere/", "VPLST000.XPL", "VPLST000.XPL", "/media/lists/", true,
                         true}));
}

// --- entry details ----------------------------------------------------------------------

// Gives every entry details, as Read EVO does for the streams it finds.
void describeEveryEntry(TfMain& window)
{
    // The entry number in the text makes each description distinct, so details stored under the
    // wrong entry are caught.
    for (int entry = 0; entry < kEntryCount; ++entry)
        window.jobContext().entries.setDetails(entry,
                                               "E-AC-3, 48 kHz, stream " + std::to_string(entry));
}

// The family hint of each entry, as the design gives it.
QString familyHint(int entry)
{
    // The two comparisons rely on the entry order: video entries first, then audio, then
    // subpictures.
    if (entry < kFirstAudioEntry)
        return "Check the desired video stream";
    if (entry < kFirstSubEntry)
        return "Check the desired audio streams";
    return "Check the desired subpicture streams";
}

// Checks the stored details and the tool tip separately, since clearing one doesn't prove that the
// other was cleared.
void expectEveryEntryPlain(TfMain& window)
{
    for (int entry = 0; entry < kEntryCount; ++entry) {
        EXPECT_EQ(window.jobContext().entries.details(entry), "") << entry;
        EXPECT_EQ(window.entryBox(entry)->toolTip(), familyHint(entry)) << entry;
    }
}

void expectEveryEntryDescribed(TfMain& window)
{
    for (int entry = 0; entry < kEntryCount; ++entry) {
        const std::string details = "E-AC-3, 48 kHz, stream " + std::to_string(entry);
        EXPECT_EQ(window.jobContext().entries.details(entry), details) << entry;
        EXPECT_EQ(window.entryBox(entry)->toolTip().toStdString(), details) << entry;
    }
}

TEST(EntryDetails, AnotherDroppedEvoClearsThemAndTheSameOneKeepsThem)
{
    WindowFixture fixture;
    TfMain& window = *fixture.window;
    dropFile(window, "/media/Movie/HVDVD_TS/FEATURE_1.EVO");
    describeEveryEntry(window);
    expectEveryEntryDescribed(window);

    // Dropping the same file again, or a playlist, leaves the streams as they were read.
    dropFile(window, "/media/Movie/HVDVD_TS/FEATURE_1.EVO");
    dropFile(window, "/media/Movie/ADV_OBJ/VPLST000.XPL");
    expectEveryEntryDescribed(window);

    // FEATURE_2 lies in the same folder, so the changed file name alone has to clear the details.
    dropFile(window, "/media/Movie/HVDVD_TS/FEATURE_2.EVO");
    expectEveryEntryPlain(window);
}

// --- pickers ----------------------------------------------------------------------------

TEST(Pickers, DialogsHaveTheirFixedSettings)
{
    WindowFixture fixture;
    QFileDialog* evo = fixture.window->odEVOfile;
    EXPECT_EQ(evo->windowTitle(), "Choose the EVO file to demux");
    EXPECT_EQ(evo->nameFilters(), QStringList{"EVO files (*.EVO *.evo)"});
    EXPECT_EQ(evo->defaultSuffix(), "EVO");
    EXPECT_EQ(evo->fileMode(), QFileDialog::ExistingFile);
    // EvoPickerReturnsTheLinkNotItsTarget depends on this option.
    EXPECT_TRUE(evo->testOption(QFileDialog::DontResolveSymlinks));
    QFileDialog* xpl = fixture.window->odXPL;
    EXPECT_EQ(xpl->nameFilters(), QStringList{"XPL (VPLST000.XPL vplst000.xpl)"});
    EXPECT_EQ(xpl->defaultSuffix(), "xpl");
    // AnyFile lets the playlist picker return a name that doesn't exist yet, while the EVO picker
    // insists on an existing file.
    EXPECT_EQ(xpl->fileMode(), QFileDialog::AnyFile);
}

// The EVO is a real file because its dialog accepts existing files only. It can be empty, as these
// tests never read it. dir is declared before the window and therefore outlives it.
class PickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir.path() / "Movie" / "HVDVD_TS");
        std::filesystem::create_directories(dir.path() / "Movie" / "ADV_OBJ");
        evo = dir.write("Movie/HVDVD_TS/FEATURE_1.EVO", Bytes{});
        // Both folders end in a slash, the form in which the selection holds EVOdir and XPLdir.
        evoFolder = dir.path().string() + "/Movie/HVDVD_TS/";
        xplFolder = dir.path().string() + "/Movie/ADV_OBJ/";
    }
    TempDir dir;
    std::string evo, evoFolder, xplFolder;
    WindowFixture fixture;
    ModalAnswerer answers;
};

TEST_F(PickerTest, ConfirmedEvoIsTakenAndOpensTheNextTimeInItsFolder)
{
    answers.answerFileDialog(QString::fromStdString(evo));
    fixture.window->bbEVO->click();
    EXPECT_EQ(fixture.state.selection.EVOfile, evo);
    EXPECT_EQ(fixture.state.selection.EVOdir, evoFolder);
    EXPECT_EQ(fixture.state.selection.XPLfile, xplFolder + "VPLST000.XPL");
    EXPECT_TRUE(fixture.window->bCheck->isEnabled());

    // A cancel keeps the file last confirmed.
    answers.answerFileDialog({});
    fixture.window->bbEVO->click();
    // The recorded dialog folder has no trailing slash, so one is added before the comparison.
    EXPECT_EQ(answers.dialogFolders.back().toStdString() + "/", evoFolder);
    EXPECT_EQ(fixture.state.selection.EVOfile, evo);
    // Nothing pending means that both clicks really opened a dialog and used up their answers.
    EXPECT_EQ(answers.pending(), 0);
}

TEST_F(PickerTest, AnotherEvoFromThePickerClearsTheDetailsAndACancelKeepsThem)
{
    const std::string second = dir.write("Movie/HVDVD_TS/FEATURE_2.EVO", Bytes{});
    dropFile(*fixture.window, evo);
    describeEveryEntry(*fixture.window);

    answers.answerFileDialog(QString::fromStdString(second));
    fixture.window->bbEVO->click();
    // Without the second EVO in place the detail checks below would say nothing, so the test stops
    // here.
    ASSERT_EQ(fixture.state.selection.EVOfile, second);
    expectEveryEntryPlain(*fixture.window);

    // A cancel keeps the file last confirmed, and with it what was read of it.
    describeEveryEntry(*fixture.window);
    answers.answerFileDialog({});
    fixture.window->bbEVO->click();
    ASSERT_EQ(fixture.state.selection.EVOfile, second);
    expectEveryEntryDescribed(*fixture.window);
    EXPECT_EQ(answers.pending(), 0);
}

// The EVO came from a drop, so the picker has no confirmed file to go back to, and a cancel leaves
// path and folder empty and Read EVO disabled.
TEST_F(PickerTest, FirstCancelEmptiesTheEvoPath)
{
    dropFile(*fixture.window, evo);
    answers.answerFileDialog({});
    fixture.window->bbEVO->click();
    EXPECT_EQ(fixture.state.selection.EVOfile, "");
    EXPECT_EQ(fixture.state.selection.EVOdir, "");
    EXPECT_FALSE(fixture.window->bCheck->isEnabled());
    EXPECT_EQ(answers.pending(), 0);
}

// After the drop the playlist has its full derived path. The cancel cuts it to the bare name and
// empties XPLdir, yet Read XPL stays enabled.
TEST_F(PickerTest, XplCancelAfterADerivationGivesTheBareName)
{
    dropFile(*fixture.window, evo);
    answers.answerFileDialog({});
    fixture.window->bbXPL->click();
    ASSERT_EQ(answers.dialogFolders.size(), 1u);
    // The picker opened in the derived folder with the name filled in.
    EXPECT_EQ(answers.dialogFolders[0].toStdString() + "/", xplFolder);
    ASSERT_EQ(answers.dialogPresets[0].size(), 1);
    EXPECT_TRUE(answers.dialogPresets[0][0].endsWith("VPLST000.XPL"));
    EXPECT_EQ(fixture.state.selection.XPLfile, "VPLST000.XPL");
    EXPECT_EQ(fixture.state.selection.XPLname, "VPLST000.XPL");
    EXPECT_EQ(fixture.state.selection.XPLdir, "");
    EXPECT_TRUE(fixture.window->bReadXPL->isEnabled());
}

// SetUp creates ADV_OBJ but writes no playlist into it, so the chosen path names nothing on disk.
TEST_F(PickerTest, XplPickerTakesAFileThatDoesNotExist)
{
    const QString wanted = QString::fromStdString(xplFolder + "VPLST000.XPL");
    answers.answerFileDialog(wanted);
    fixture.window->bbXPL->click();
    EXPECT_EQ(fixture.state.selection.XPLfile, xplFolder + "VPLST000.XPL");
    EXPECT_EQ(fixture.state.selection.XPLdir, xplFolder);
    EXPECT_TRUE(fixture.window->bReadXPL->isEnabled());
}

// The link points to FEATURE_1.EVO, so a resolved path would give that name instead of LINK_1.EVO.
TEST_F(PickerTest, EvoPickerReturnsTheLinkNotItsTarget)
{
    const std::string link = evoFolder + "LINK_1.EVO";
    std::filesystem::create_symlink(evo, link);
    answers.answerFileDialog(QString::fromStdString(link));
    fixture.window->bbEVO->click();
    EXPECT_EQ(fixture.state.selection.EVOfile, link);
    EXPECT_EQ(fixture.state.selection.EVOname, "LINK_1.EVO");
}

} // namespace
} // namespace korvald::test
