// The settings wired into the real window: RegRead after the first show and RegWrite at the
// close, through the file store, as a run and the next run of the program see them.
#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTreeWidget>
#include <QValidator>
#include <bit>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>

#include "app/locale_clock.h"
#include "app/settings/file_settings_store.h"
#include "app/settings/regedit_format.h"
#include "app/settings/settings.h"
#include "app/stored_settings.h"
#include "app/xpl_splitter.h"
#include "tests/app/window_harness.h"

namespace korvald::test {
namespace {

const std::string kHeader = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brindlewick\\Korvald]\n";
const std::string kKeyName = "HKEY_CURRENT_USER\\Software\\Brindlewick\\Korvald";

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The Options page's later boxes as a test expects them.
struct LaterBoxes {
    bool delayNames;
    bool writeChapters;
    bool codecExt;
    bool lpcmWav;
    bool makeMkv = false;
    bool subPgs = true;
};

// The boxes, and the extension fields disabled exactly while files are named by codec.
void expectLaterBoxes(const TfMain& window, const LaterBoxes& boxes)
{
    EXPECT_EQ(window.cbDelayNames->isChecked(), boxes.delayNames);
    EXPECT_EQ(window.cbWriteChapters->isChecked(), boxes.writeChapters);
    EXPECT_EQ(window.cbCodecExt->isChecked(), boxes.codecExt);
    EXPECT_EQ(window.cbLpcmWav->isChecked(), boxes.lpcmWav);
    EXPECT_EQ(window.cbMakeMkv->isChecked(), boxes.makeMkv);
    EXPECT_EQ(window.cbSubPgs->isChecked(), boxes.subPgs);
    EXPECT_EQ(window.eVideoExt->isEnabled(), !boxes.codecExt);
    EXPECT_EQ(window.eAudioExt->isEnabled(), !boxes.codecExt);
}

// One run of the program: a fresh shared state and window over the settings folder, shown
// as main() shows it, with the load after the first show done.
struct ProgramRun {
    ProgramRun(const std::filesystem::path& configFolder, std::ostream& diagnostics)
        : settings(std::make_unique<FileSettingsStore>(configFolder.string(), diagnostics)),
          window(std::make_unique<TfMain>(state))
    {
        window->setSettings(&settings);
        window->move(0, 0);
        window->show();
        QCoreApplication::processEvents();
    }

    // Shows the XPL page, so the tree and the memo get their widths on screen.
    void showXplPage()
    {
        window->PageControl->setCurrentIndex(4);
        QCoreApplication::processEvents();
    }

    SharedState state;
    app::StoredSettings settings;
    std::unique_ptr<TfMain> window;
};

class StoredSettingsTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return config.path() / "Brindlewick" / "Korvald.reg"; }

    // The values of the settings file, in the order they stand in it.
    std::vector<RegValue> storedValues() const { return parseRegFile(fileText(file()), kKeyName); }

    std::unique_ptr<SettingsKey> storedKey()
    {
        std::unique_ptr<SettingsKey> key = reader.openKey(kKorvaldKey, false);
        EXPECT_NE(key, nullptr) << "no settings file " << file();
        return key;
    }

    std::vector<std::string> diagnosticLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(diagnostics.str());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    TempDir config;
    std::ostringstream diagnostics;
    std::ostringstream readerDiagnostics;
    FileSettingsStore reader{config.path().string(), readerDiagnostics};
    // Fails the test on any box nobody expected, rather than waiting on it.
    ModalAnswerer answers;
};

TEST_F(StoredSettingsTest, FirstRunShowsTheDesignValuesAndTheFirstCloseWritesAllEighteen)
{
    ProgramRun run(config.path(), diagnostics);
    TfMain& window = *run.window;
    EXPECT_EQ(window.geometry().size(), QSize(362, 346));
    EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(window.treeWidth(), 96);
    EXPECT_EQ(window.eAudioExt->text(), "mpa");
    EXPECT_EQ(window.eVideoExt->text(), "mpv");
    EXPECT_EQ(window.eWorkdir->text(), "");
    EXPECT_TRUE(window.cbContinue->isChecked());
    EXPECT_TRUE(window.cbFastCheck->isChecked());
    expectLaterBoxes(window, {false, true, false, false});
    const QRect frame = window.frameGeometry();

    app::LocaleClock clock;
    const double before = clock.now();
    EXPECT_TRUE(window.close());
    const double after = clock.now();
    EXPECT_FALSE(window.isVisible());

    std::vector<std::string> names;
    for (const RegValue& value : storedValues())
        names.push_back(value.name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "WindowState", "Top",      "Left",      "Width",      "Height",
                         "TreeWidth",   "AudioExt", "VideoExt",  "Workdir",    "EVOdir",
                         "XPLdir",      "Continue", "FastCheck", "DelayNames", "WriteChapters",
                         "CodecExt",    "LpcmWav",  "MakeMkv",   "SubPgs",     "Install"}));
    auto key = storedKey();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->readInteger("WindowState"), 0u);
    EXPECT_EQ(key->readInteger("Top"), 0u);
    EXPECT_EQ(key->readInteger("Left"), 0u);
    EXPECT_EQ(key->readInteger("Width"), static_cast<std::uint32_t>(frame.width()));
    EXPECT_EQ(key->readInteger("Height"), static_cast<std::uint32_t>(frame.height()));
    EXPECT_EQ(key->readInteger("TreeWidth"), 96u);
    EXPECT_EQ(key->readString("AudioExt"), "mpa");
    EXPECT_EQ(key->readString("VideoExt"), "mpv");
    EXPECT_EQ(key->readString("Workdir"), "");
    EXPECT_EQ(key->readString("EVOdir"), "");
    EXPECT_EQ(key->readString("XPLdir"), "");
    EXPECT_EQ(key->readInteger("Continue"), 1u);
    EXPECT_EQ(key->readInteger("FastCheck"), 1u);
    EXPECT_EQ(key->readInteger("DelayNames"), 0u);
    EXPECT_EQ(key->readInteger("WriteChapters"), 1u);
    EXPECT_EQ(key->readInteger("CodecExt"), 0u);
    EXPECT_EQ(key->readInteger("LpcmWav"), 0u);
    EXPECT_EQ(key->readInteger("MakeMkv"), 0u);
    EXPECT_EQ(key->readInteger("SubPgs"), 1u);
    // The window's clock, in days since 1899-12-30, kept to the millisecond.
    const std::vector<std::uint8_t> install = key->readBytes("Install");
    ASSERT_EQ(install.size(), 8u);
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | install[i];
    const double halfMillisecond = 0.5 / 86400000.0;
    EXPECT_GE(std::bit_cast<double>(bits), before - halfMillisecond);
    EXPECT_LE(std::bit_cast<double>(bits), after + halfMillisecond);
    EXPECT_TRUE(diagnostics.str().empty()) << diagnostics.str();
}

TEST_F(StoredSettingsTest, RestartBringsBackOptionsFoldersTreeWidthAndGeometry)
{
    const QString workdir = QString::fromUtf8("/srv/Fïlme \"neu\"\\out");
    QRect frame;
    {
        ProgramRun first(config.path(), diagnostics);
        TfMain& window = *first.window;
        dropFile(window, "/media/disc/HVDVD_TS/FEATURE_1.EVO");
        ASSERT_EQ(first.state.selection.XPLdir, "/media/disc/ADV_OBJ/");
        window.eAudioExt->setText("ac3");
        window.eVideoExt->setText("m2v");
        window.eWorkdir->setText(workdir);
        window.cbContinue->click();
        window.cbFastCheck->click();
        window.cbDelayNames->click();
        window.cbWriteChapters->click();
        window.cbCodecExt->click();
        window.cbLpcmWav->click();
        window.cbMakeMkv->setChecked(true);
        window.cbSubPgs->click();
        // Wider than the XPL page was when it was last laid out.
        window.resize(696, 476);
        window.move(40, 30);
        first.showXplPage();
        window.setTreeWidth(420);
        ASSERT_EQ(window.treeWidth(), 420);
        frame = window.frameGeometry();
        ASSERT_TRUE(window.close());
    }

    ProgramRun second(config.path(), diagnostics);
    TfMain& window = *second.window;
    EXPECT_EQ(window.frameGeometry(), frame);
    EXPECT_EQ(window.windowState(), Qt::WindowNoState);
    EXPECT_EQ(second.state.selection.EVOdir, "/media/disc/HVDVD_TS/");
    EXPECT_EQ(second.state.selection.XPLdir, "/media/disc/ADV_OBJ/");
    EXPECT_EQ(window.eAudioExt->text(), "ac3");
    EXPECT_EQ(window.eVideoExt->text(), "m2v");
    EXPECT_EQ(window.eWorkdir->text(), workdir);
    EXPECT_FALSE(window.cbContinue->isChecked());
    EXPECT_FALSE(window.cbFastCheck->isChecked());
    // Files named by codec: the extension fields stay disabled.
    expectLaterBoxes(window, {true, false, true, true, true, false});
    EXPECT_TRUE(window.eWorkdir->isEnabled());
    // Loaded while another page was shown: a close now saves the tree as it was, and it
    // keeps its width when its page comes up.
    EXPECT_EQ(window.treeWidth(), 420);
    second.showXplPage();
    EXPECT_EQ(window.treeWidth(), 420);
    EXPECT_EQ(window.tvXPL->width(), 420);
    EXPECT_EQ(window.mXPL->width(), window.splXPL->width() - 420 - 3);
    EXPECT_TRUE(diagnostics.str().empty()) << diagnostics.str();
}

TEST_F(StoredSettingsTest, CollapsedTreeStaysCollapsed)
{
    {
        ProgramRun first(config.path(), diagnostics);
        first.showXplPage();
        first.window->setTreeWidth(0);
        ASSERT_TRUE(first.window->close());
    }
    ASSERT_EQ(storedKey()->readInteger("TreeWidth"), 0u);

    ProgramRun second(config.path(), diagnostics);
    second.showXplPage();
    EXPECT_EQ(second.window->treeWidth(), 0);
    EXPECT_EQ(second.window->mXPL->width(), second.window->splXPL->width() - 3);
}

// Read XPL hides the tag lines while it writes them, and after an error they stay hidden; the
// tree keeps its width meanwhile, and that width is what the close stores.
TEST_F(StoredSettingsTest, HiddenTagLinesLeaveTheTreeWidthAsItIs)
{
    {
        ProgramRun first(config.path(), diagnostics);
        first.showXplPage();
        first.window->setTreeWidth(120);
        first.window->mXPL->hide();
        QCoreApplication::processEvents();
        EXPECT_EQ(first.window->treeWidth(), 120);
        EXPECT_EQ(first.window->tvXPL->width(), 120);
        ASSERT_TRUE(first.window->close());
    }
    ASSERT_EQ(storedKey()->readInteger("TreeWidth"), 120u);

    ProgramRun second(config.path(), diagnostics);
    second.showXplPage();
    EXPECT_EQ(second.window->tvXPL->width(), 120);
    EXPECT_EQ(second.window->mXPL->width(), second.window->splXPL->width() - 120 - 3);
}

struct StateRow {
    const char* name;
    Qt::WindowState state;
    std::uint32_t stored;
    bool keepsEarlierFrame;
};

void PrintTo(const StateRow& row, std::ostream* os)
{
    *os << row.name;
}

class ClosedInState : public StoredSettingsTest, public ::testing::WithParamInterface<StateRow> {};

// The first run stores frame A; the second moves to frame B, takes the state and closes; the
// third comes up in that state and restores to the frame stored.
TEST_P(ClosedInState, StoresTheStateAndTheNormalFrame)
{
    const StateRow& row = GetParam();
    QRect earlier;
    QRect later;
    {
        ProgramRun first(config.path(), diagnostics);
        first.window->resize(500, 400);
        first.window->move(60, 40);
        earlier = first.window->frameGeometry();
        ASSERT_TRUE(first.window->close());
    }
    {
        ProgramRun second(config.path(), diagnostics);
        ASSERT_EQ(second.window->frameGeometry(), earlier);
        second.window->resize(560, 420);
        second.window->move(30, 20);
        later = second.window->frameGeometry();
        second.window->setWindowState(row.state);
        QCoreApplication::processEvents();
        ASSERT_TRUE(second.window->close());
    }
    const QRect stored = row.keepsEarlierFrame ? earlier : later;
    auto key = storedKey();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->readInteger("WindowState"), row.stored);
    EXPECT_EQ(static_cast<int>(key->readInteger("Left")), stored.left());
    EXPECT_EQ(static_cast<int>(key->readInteger("Top")), stored.top());
    EXPECT_EQ(static_cast<int>(key->readInteger("Width")), stored.width());
    EXPECT_EQ(static_cast<int>(key->readInteger("Height")), stored.height());

    ProgramRun third(config.path(), diagnostics);
    EXPECT_EQ(third.window->windowState(), row.state);
    third.window->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(third.window->frameGeometry(), stored);
}

const StateRow kStates[] = {
    {"Normal", Qt::WindowNoState, 0, false},
    {"Minimised", Qt::WindowMinimized, 1, false},
    {"MaximisedKeepsTheEarlierFrame", Qt::WindowMaximized, 2, true},
};
INSTANTIATE_TEST_SUITE_P(States, ClosedInState, ::testing::ValuesIn(kStates),
                         [](const auto& info) { return std::string(info.param.name); });

// Width and Height 0x7fffffff made a 32767 x 32767 window whose memory grew and which ignored
// close; Top 0x80000000 put its title bar off the screen.
TEST_F(StoredSettingsTest, StoredFrameBeyondTheScreenIsFittedToIt)
{
    writeText(file(), kHeader + "\"Top\"=dword:80000000\n\"Left\"=dword:00000000\n"
                                "\"Width\"=dword:7fffffff\n\"Height\"=dword:7fffffff\n");
    QRect fitted;
    {
        ProgramRun run(config.path(), diagnostics);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        fitted = run.window->frameGeometry();
        EXPECT_EQ(fitted, available);
        ASSERT_TRUE(run.window->close());
    }
    auto key = storedKey();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(static_cast<int>(key->readInteger("Top")), fitted.top());
    EXPECT_EQ(static_cast<int>(key->readInteger("Width")), fitted.width());
    EXPECT_EQ(static_cast<int>(key->readInteger("Height")), fitted.height());
}

TEST_F(StoredSettingsTest, WrongKindShowsTheErrorBoxAndStopsTheLoadThere)
{
    writeText(file(), kHeader + "\"Width\"=dword:000001f4\n"
                                "\"TreeWidth\"=dword:00000078\n"
                                "\"AudioExt\"=\"ac3\"\n"
                                "\"VideoExt\"=dword:00000001\n"
                                "\"Workdir\"=\"/srv/out\"\n"
                                "\"Continue\"=dword:00000000\n");
    answers.answerBox(QMessageBox::Ok);
    ProgramRun run(config.path(), diagnostics);
    TfMain& window = *run.window;

    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "HD DVD Korvald");
    EXPECT_EQ(answers.boxes[0].icon, QMessageBox::Critical);
    // The message ends in a quote, which sorts before the full stop: none is added.
    EXPECT_EQ(answers.boxes[0].text, "Invalid data type for 'VideoExt'");
    EXPECT_EQ(window.frameGeometry().width(), 500);
    EXPECT_EQ(window.treeWidth(), 120);
    EXPECT_EQ(window.eAudioExt->text(), "ac3");
    EXPECT_EQ(window.eVideoExt->text(), "mpv");
    EXPECT_EQ(window.eWorkdir->text(), "");
    EXPECT_TRUE(window.cbContinue->isChecked());

    // The load has run, so the close saves, and the value is a string again.
    ASSERT_TRUE(window.close());
    EXPECT_EQ(storedKey()->readString("VideoExt"), "mpv");
}

// A VideoExt of "x/victim" edited into the file named every video file as a path out of the
// output folder: the field keeps its default and the log says why.
TEST_F(StoredSettingsTest, StoredExtensionThatIsAPathIsNotLoaded)
{
    writeText(file(), kHeader + "\"AudioExt\"=\"ac3\"\n"
                                "\"VideoExt\"=\"x/victim\"\n"
                                "\"Workdir\"=\"/srv/out\"\n");
    ProgramRun run(config.path(), diagnostics);
    TfMain& window = *run.window;

    EXPECT_EQ(window.eAudioExt->text(), "ac3");
    EXPECT_EQ(window.eVideoExt->text(), "mpv");
    EXPECT_EQ(window.eWorkdir->text(), "/srv/out");
    EXPECT_TRUE(window.mMessage->toPlainText().contains(
        "The stored VideoExt \"x/victim\" is not a file extension (it holds '/'); \"mpv\" is "
        "used"));
}

// The extension fields never take a text that makes a path, typed or pasted; names stay.
TEST_F(StoredSettingsTest, ExtensionFieldsRefuseTextThatIsAPath)
{
    ProgramRun run(config.path(), diagnostics);
    TfMain& window = *run.window;
    struct Typed {
        const char* text;
        bool taken;
    };
    for (QLineEdit* field : {window.eVideoExt, window.eAudioExt}) {
        for (const Typed& typed : {Typed{"x/y", false}, Typed{"x\\y", false}, Typed{"..", false},
                                   Typed{"a..", false}, Typed{"m.2v", true}, Typed{"ac3", true}}) {
            SCOPED_TRACE(typed.text);
            field->clear();
            QString text = QString::fromUtf8(typed.text);
            int position = 0;
            EXPECT_EQ(field->validator()->validate(text, position) == QValidator::Acceptable,
                      typed.taken);
            // Typed character by character, the field keeps what it may take.
            for (const QChar c : QString::fromUtf8(typed.text)) {
                field->insert(QString(c));
            }
            EXPECT_EQ(field->text() == QString::fromUtf8(typed.text), typed.taken);
            EXPECT_FALSE(field->text().contains('/') || field->text().contains('\\') ||
                         field->text().contains(".."));
        }
    }
}

TEST_F(StoredSettingsTest, WrongKindAmongTheLaterBoxesStopsTheLoadThere)
{
    writeText(file(), kHeader + "\"DelayNames\"=dword:00000001\n"
                                "\"WriteChapters\"=dword:00000000\n"
                                "\"CodecExt\"=\"1\"\n"
                                "\"LpcmWav\"=dword:00000001\n");
    answers.answerBox(QMessageBox::Ok);
    ProgramRun run(config.path(), diagnostics);
    TfMain& window = *run.window;

    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].text, "Invalid data type for 'CodecExt'");
    expectLaterBoxes(window, {true, false, false, false});

    ASSERT_TRUE(window.close());
    EXPECT_EQ(storedKey()->readInteger("CodecExt"), 0u);
}

// A file saved before the later boxes existed: they keep their design values, and the next
// close adds them.
TEST_F(StoredSettingsTest, OlderFileLeavesTheLaterBoxesAtTheirDefaults)
{
    writeText(file(), kHeader + "\"AudioExt\"=\"ac3\"\n"
                                "\"VideoExt\"=\"vc1\"\n"
                                "\"Continue\"=dword:00000000\n"
                                "\"FastCheck\"=dword:00000000\n"
                                "\"Install\"=hex:00,00,00,00,d0,76,e6,40\n");
    ProgramRun run(config.path(), diagnostics);
    TfMain& window = *run.window;
    EXPECT_FALSE(window.cbFastCheck->isChecked());
    expectLaterBoxes(window, {false, true, false, false});

    ASSERT_TRUE(window.close());
    auto key = storedKey();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->readString("AudioExt"), "ac3");
    EXPECT_EQ(key->readInteger("DelayNames"), 0u);
    EXPECT_EQ(key->readInteger("WriteChapters"), 1u);
    EXPECT_EQ(key->readInteger("CodecExt"), 0u);
    EXPECT_EQ(key->readInteger("LpcmWav"), 0u);
    EXPECT_EQ(key->readInteger("MakeMkv"), 0u);
    EXPECT_EQ(key->readInteger("SubPgs"), 1u);
    EXPECT_EQ(storedValues().size(), 20u);
}

TEST_F(StoredSettingsTest, StoredCodecExtDisablesTheExtensionFieldsOnStart)
{
    writeText(file(), kHeader + "\"AudioExt\"=\"ac3\"\n"
                                "\"CodecExt\"=dword:00000001\n");
    ProgramRun run(config.path(), diagnostics);
    TfMain& window = *run.window;
    EXPECT_TRUE(window.cbCodecExt->isChecked());
    EXPECT_FALSE(window.eVideoExt->isEnabled());
    EXPECT_FALSE(window.eAudioExt->isEnabled());
    EXPECT_EQ(window.eAudioExt->text(), "ac3");
    EXPECT_TRUE(window.jobContext().options.codecExt());

    window.cbCodecExt->click();
    EXPECT_TRUE(window.eVideoExt->isEnabled());
    EXPECT_TRUE(window.eAudioExt->isEnabled());
}

TEST_F(StoredSettingsTest, StoredAudioExtLongerThanTheTypingLimitStaysWhole)
{
    writeText(file(), kHeader + "\"AudioExt\"=\"thd+ac3\"\n");
    ProgramRun run(config.path(), diagnostics);
    EXPECT_EQ(run.window->eAudioExt->text(), "thd+ac3");
}

TEST_F(StoredSettingsTest, CorruptFileLoadsNothingAndIsKeptAsBadAtTheNextSave)
{
    const std::string corrupt = kHeader + "\"Width\"=dword:1f4\"\n\"AudioExt\"=\"ac3\"\n";
    writeText(file(), corrupt);
    ProgramRun run(config.path(), diagnostics);
    TfMain& window = *run.window;
    EXPECT_EQ(window.geometry().size(), QSize(362, 346));
    EXPECT_EQ(window.eAudioExt->text(), "mpa");
    EXPECT_EQ(diagnosticLines().size(), 1u) << diagnostics.str();

    ASSERT_TRUE(window.close());
    EXPECT_EQ(fileText(file().string() + ".bad"), corrupt);
    EXPECT_EQ(storedValues().size(), 20u);
    EXPECT_EQ(diagnosticLines().size(), 2u) << diagnostics.str();
}

TEST_F(StoredSettingsTest, FailedSaveSavesNothingSaysWhyOnceAndTheWindowCloses)
{
    // A file where the settings folder belongs: the folder cannot be made.
    writeText(config.path() / "Brindlewick", "not a folder");
    ProgramRun run(config.path(), diagnostics);
    run.window->eAudioExt->setText("ac3");

    EXPECT_TRUE(run.window->close());
    EXPECT_FALSE(run.window->isVisible());
    EXPECT_TRUE(answers.boxes.empty());
    const std::vector<std::string> lines = diagnosticLines();
    ASSERT_EQ(lines.size(), 1u) << diagnostics.str();
    EXPECT_NE(lines[0].find(file().string()), std::string::npos) << lines[0];
    EXPECT_EQ(fileText(config.path() / "Brindlewick"), "not a folder");
}

} // namespace
} // namespace korvald::test
