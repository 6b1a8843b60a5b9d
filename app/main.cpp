#include <QApplication>
#include <QIcon>

#include "app/error_box.h"
#include "app/main_window.h"
#include "engine/catalogue.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The application's name only: a display name would be appended to every window caption.
    QApplication::setApplicationName(korvald::app::kApplicationTitle);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/korvald/korvald.png")));

    korvald::SharedState state;
    TfMain fMain(state);
    QObject::connect(&fMain, &TfMain::programEnd, &application, [] { QCoreApplication::exit(0); });
    fMain.move(0, 0);
    fMain.show();
    return application.exec();
}
