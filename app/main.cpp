#include <QApplication>
#include <QIcon>
#include <cstdio>

#include "app/command_line.h"
#include "app/error_box.h"
#include "app/main_window.h"
#include "app/settings/settings_store.h"
#include "app/stored_settings.h"
#include "jobs/shared_state.h"

namespace {

constexpr int kExitUsage = 2;

void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

int usageError(const QString& message)
{
    print(stderr, QStringLiteral("korvald: %1\n").arg(message) + korvald::app::helpText());
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv)
{
    using korvald::app::CommandLine;

    // Help, version and unknown options need no display, so they are answered before Qt opens
    // one (without a display, Qt's xcb platform aborts the program).
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine early = korvald::app::parseCommandLine(arguments);
    if (early.action == CommandLine::Action::Help) {
        print(stdout, korvald::app::helpText());
        return 0;
    }
    if (early.action == CommandLine::Action::Version) {
        print(stdout, korvald::app::versionText());
        return 0;
    }
    if (early.action == CommandLine::Action::Error)
        return usageError(early.message);

    QApplication application(argc, argv);
    // Qt has taken its own options out of the arguments by now.
    const CommandLine line = korvald::app::parseCommandLine(QCoreApplication::arguments().mid(1));
    // An option of Qt's that this platform does not take is left over.
    if (line.action == CommandLine::Action::Error)
        return usageError(line.message);
    // The application's name only: a display name would be appended to every window caption.
    QApplication::setApplicationName(korvald::app::kApplicationTitle);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/korvald/korvald.png")));

    korvald::SharedState state;
    korvald::app::StoredSettings settings(korvald::currentUserStore());
    TfMain fMain(state);
    fMain.setSettings(&settings);
    fMain.dropOnStart(line.files);
    QObject::connect(&fMain, &TfMain::programEnd, &application, [] { QCoreApplication::exit(0); });
    fMain.move(0, 0);
    fMain.show();
    return application.exec();
}
