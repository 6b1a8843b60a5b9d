#pragma once

#include <QString>
#include <QStringList>

namespace korvald::app {

// What the window's command line asks for.
struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    // The files named, in order: dropped on the window together once it is up.
    QStringList files;
    // For Error: what is wrong.
    QString message;
};

// Reads the arguments after the program's name. --help (-h) and --version anywhere before "--"
// win over everything else, so they work before Qt has taken its own options (-platform,
// -style ...) and without a display. Qt's own options (with their values) are passed over, so
// the arguments can be checked before Qt opens a display; any other argument starting with '-'
// is an error. "--" makes the rest file names.
CommandLine parseCommandLine(const QStringList& arguments);

QString helpText();
QString versionText();

} // namespace korvald::app
