#include <QApplication>
#include <QIcon>

#include "app/error_box.h"
#include "app/main_window.h"
#include "app/settings/settings_store.h"
#include "app/stored_settings.h"
#include "engine/catalogue.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The application's name only: a display name would be appended to every window caption.
    QApplication::setApplicationName(korvald::app::kApplicationTitle);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/korvald/korvald.png")));

    korvald::SharedState state;
    korvald::app::StoredSettings settings(korvald::currentUserStore());
    TfMain fMain(state);
    fMain.setSettings(&settings);
    QObject::connect(&fMain, &TfMain::programEnd, &application, [] { QCoreApplication::exit(0); });
    fMain.move(0, 0);
    fMain.show();
    return application.exec();
}
