// The window's command line: what it asks for, files dropped on the window once it is up, and
// the program itself answering --help and --version without a display.
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/settings/file_settings_store.h"
#include "app/stored_settings.h"
#include "tests/app/window_harness.h"

namespace korvald::test {
namespace {

using app::CommandLine;

// `files` and `message` are compared in every row, so a row for help or an error also states that
// no file is passed on.
struct ParseRow {
    const char* name;
    QStringList arguments;
    CommandLine::Action action;
    QStringList files;
    const char* message;
};

void PrintTo(const ParseRow& row, std::ostream* os)
{
    *os << row.name;
}

class ParseCommandLine : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParseCommandLine, ActionFilesAndMessage)
{
    const ParseRow& row = GetParam();
    const CommandLine line = app::parseCommandLine(row.arguments);
    EXPECT_EQ(line.action, row.action);
    EXPECT_EQ(line.files, row.files);
    EXPECT_EQ(line.message.toStdString(), row.message);
}

// Qt's options differ in how they take values: "--style fusion" uses up the next argument,
// "-stylesheet=a.qss" carries its own and "-reverse" has none, so of the nine arguments in that
// row only x.EVO remains. Getting this wrong would turn a value such as "offscreen" into a dropped
// file.
const ParseRow kLines[] = {
    {"Nothing", {}, CommandLine::Action::Run, {}, ""},
    {"OneFile", {"FEATURE_1.EVO"}, CommandLine::Action::Run, {"FEATURE_1.EVO"}, ""},
    {"SeveralFilesAreOneDrop",
     {"a.txt", "b.EVO"},
     CommandLine::Action::Run,
     {"a.txt", "b.EVO"},
     ""},
    {"Help", {"--help"}, CommandLine::Action::Help, {}, ""},
    {"ShortHelp", {"-h"}, CommandLine::Action::Help, {}, ""},
    {"Version", {"--version"}, CommandLine::Action::Version, {}, ""},
    {"HelpAmongQtOptions", {"-platform", "offscreen", "--help"}, CommandLine::Action::Help, {}, ""},
    {"UnknownOption",
     {"--bogus", "x.EVO"},
     CommandLine::Action::Error,
     {},
     "unknown option '--bogus'"},
    {"QtOptionsAndTheirValuesArePassedOver",
     {"-platform", "offscreen", "--style", "fusion", "-stylesheet=a.qss", "-reverse", "x.EVO",
      "--display", ":1"},
     CommandLine::Action::Run,
     {"x.EVO"},
     ""},
    {"UnknownOptionAfterQtOptions",
     {"-platform", "offscreen", "--bogus"},
     CommandLine::Action::Error,
     {},
     "unknown option '--bogus'"},
    {"DashAloneIsAFile", {"-"}, CommandLine::Action::Run, {"-"}, ""},
    {"AfterTheEndOfOptionsAllAreFiles",
     {"x.EVO", "--", "--help", "-y.XPL"},
     CommandLine::Action::Run,
     {"x.EVO", "--help", "-y.XPL"},
     ""},
};
INSTANTIATE_TEST_SUITE_P(Lines, ParseCommandLine, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

// A start with stored settings and files on the command line: the drop comes after the load,
// so the folders it derives are not overwritten by the stored ones.
class DropOnStart : public ::testing::Test {
protected:
    // The settings file is written before the window exists, and the drop is handed over before
    // show(); both the load and the drop must have happened by the time processEvents() returns.
    // The stored folders differ from those the tests drop, so a value shows where it came from.
    void start(const QStringList& files)
    {
        const std::filesystem::path file = config.path() / "Brindlewick" / "Korvald.reg";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "REGEDIT4\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Brindlewick\\Korvald]\n"
                               "\"EVOdir\"=\"/stored/HVDVD_TS/\"\n"
                               "\"XPLdir\"=\"/stored/ADV_OBJ/\"\n";
        window = std::make_unique<TfMain>(state);
        window->setSettings(&settings);
        window->dropOnStart(files);
        window->show();
        QCoreApplication::processEvents();
        // This assertion ends only start(), not the calling test, whose own checks still run.
        ASSERT_TRUE(window->settingsLoaded());
    }

    // Members are destroyed in reverse order: the window first, then the state and the settings it
    // was given, then the stream passed to the store, and the folder last.
    TempDir config;
    std::ostringstream diagnostics;
    app::StoredSettings settings{
        std::make_unique<FileSettingsStore>(config.path().string(), diagnostics)};
    SharedState state;
    std::unique_ptr<TfMain> window;
};

TEST_F(DropOnStart, EvoFileIsTheSourceAndDerivesThePlaylist)
{
    start({"/media/disc/HVDVD_TS/FEATURE_1.EVO"});
    EXPECT_EQ(window->eEVOfile->text(), "/media/disc/HVDVD_TS/FEATURE_1.EVO");
    EXPECT_EQ(state.selection.EVOdir, "/media/disc/HVDVD_TS/");
    // The playlist folder is derived as the sibling of HVDVD_TS, and the name VPLST000.XPL is
    // filled in. Had the stored settings been loaded after the drop, this would read
    // /stored/ADV_OBJ/.
    EXPECT_EQ(state.selection.XPLdir, "/media/disc/ADV_OBJ/");
    EXPECT_EQ(window->eXPLfile->text(), "/media/disc/ADV_OBJ/VPLST000.XPL");
    EXPECT_TRUE(window->bCheck->isEnabled());
    EXPECT_TRUE(window->bReadXPL->isEnabled());
}

TEST_F(DropOnStart, PlaylistInAnyCaseGoesToThePlaylistBox)
{
    // The extension is matched without regard to case, yet the name is kept as given.
    start({"/media/disc/ADV_OBJ/vplst000.xpl"});
    EXPECT_EQ(window->eXPLfile->text(), "/media/disc/ADV_OBJ/vplst000.xpl");
    EXPECT_EQ(window->eEVOfile->text(), "");
    EXPECT_EQ(state.selection.XPLname, "vplst000.xpl");
    EXPECT_EQ(state.selection.XPLdir, "/media/disc/ADV_OBJ/");
    // A playlist drop leaves the EVO side alone, so the stored folder stays; with no EVO chosen,
    // bCheck remains disabled.
    EXPECT_EQ(state.selection.EVOdir, "/stored/HVDVD_TS/");
    EXPECT_TRUE(window->bReadXPL->isEnabled());
    EXPECT_FALSE(window->bCheck->isEnabled());
}

TEST_F(DropOnStart, RelativeNameIsTakenFromTheWorkingFolder)
{
    start({"HVDVD_TS/FEATURE_2.evo"});
    const std::string folder = QDir::currentPath().toStdString() + "/HVDVD_TS/";
    EXPECT_EQ(state.selection.EVOfile, folder + "FEATURE_2.evo");
    EXPECT_EQ(state.selection.EVObase, "FEATURE_2");
    EXPECT_EQ(state.selection.EVOdir, folder);
}

// The drop's rules: another kind of file changes nothing, and only the first file counts.
TEST_F(DropOnStart, OtherKindsChangeNothingAndOnlyTheFirstFileCounts)
{
    // The second file would be accepted on its own, as the first test of this group shows, so the
    // empty boxes prove that it is not tried once the first is refused.
    start({"/media/notes.txt", "/media/disc/HVDVD_TS/FEATURE_1.EVO"});
    EXPECT_EQ(window->eEVOfile->text(), "");
    EXPECT_EQ(window->eXPLfile->text(), "");
    EXPECT_EQ(state.selection.EVOdir, "/stored/HVDVD_TS/");
    EXPECT_EQ(state.selection.XPLdir, "/stored/ADV_OBJ/");
    EXPECT_FALSE(window->bCheck->isEnabled());
}

// The program itself, with no display to open: Qt would fail to start on the xcb platform.
struct ProgramRun {
    // This is -1 when the program crashed or was killed, which none of the expected codes matches.
    int exitCode;
    QString out;
    QString err;
};

ProgramRun runKorvald(const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With both variables gone and xcb forced, creating a QApplication would abort the child, so a
    // normal exit shows that the answer came first.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KORVALD_APP_PATH), arguments);
    // Ends the child's standard input, so that waiting for input cannot hold it up.
    process.closeWriteChannel();
    // This branch is also taken when the program cannot be started. Waiting again after kill()
    // lets the process end before the QProcess is destroyed.
    if (!process.waitForFinished(30000)) {
        ADD_FAILURE() << "korvald did not end";
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

TEST(KorvaldProgram, HelpAndVersionNeedNoDisplay)
{
    const ProgramRun help = runKorvald({"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_EQ(help.out, app::helpText());
    EXPECT_TRUE(help.out.startsWith("Usage: korvald ")) << help.out.toStdString();
    EXPECT_EQ(help.err, "");

    // Even with a platform named that cannot open here, the version must be answered.
    const ProgramRun version = runKorvald({"-platform", "xcb", "--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_EQ(version.out, QStringLiteral("korvald %1\n").arg(KORVALD_VERSION));
}

// An unknown option is a usage error before any display is needed: it aborted with exit 134 and
// a Qt plugin error when no display could be opened. Qt's own options stay Qt's.
TEST(KorvaldProgram, UnknownOptionIsAUsageErrorWithoutADisplay)
{
    const std::string expected =
        "korvald: unknown option '--bogus'\n" + app::helpText().toStdString();
    // The bad option stands alone, after a file, and after a Qt option with its value, since its
    // position must not matter.
    for (const QStringList& arguments : {QStringList{"--bogus"}, QStringList{"x.EVO", "--bogus"},
                                         QStringList{"-platform", "offscreen", "--bogus"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ProgramRun run = runKorvald(arguments);
        // A code of 2 sets a usage error apart from success and from the -1 of a crash; the
        // message and the help go to standard error, leaving standard output empty.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.toStdString(), expected);
    }
}

} // namespace
} // namespace korvald::test
