#include "app/command_line.h"

namespace korvald::app {

namespace {

const QString kEndOfOptions = QStringLiteral("--");

bool isOption(const QString& argument)
{
    return argument.size() > 1 && argument.startsWith(u'-');
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    const qsizetype end = arguments.indexOf(kEndOfOptions);
    const QStringList options = end < 0 ? arguments : arguments.first(end);
    CommandLine line;
    for (const QString& argument : options) {
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return {CommandLine::Action::Help, {}, {}};
        if (argument == QLatin1String("--version"))
            return {CommandLine::Action::Version, {}, {}};
    }
    for (const QString& argument : options) {
        if (isOption(argument)) {
            return {CommandLine::Action::Error,
                    {},
                    QStringLiteral("unknown option '%1'").arg(argument)};
        }
        line.files << argument;
    }
    if (end >= 0)
        line.files << arguments.mid(end + 1);
    return line;
}

QString helpText()
{
    return QStringLiteral(
        "Usage: korvald [OPTION] [FILE]\n"
        "Takes HD DVD video files (.EVO) apart into raw elementary streams.\n"
        "\n"
        "FILE is taken as if it were dropped on the window: a name ending in .EVO (any case) as\n"
        "the source file, a name ending in .XPL as the disc's playlist (VPLST000.XPL); a file of\n"
        "another kind changes nothing.\n"
        "\n"
        "Options:\n"
        "  -h, --help     show this text\n"
        "  --version      show the version\n"
        "  --             the arguments that follow are file names\n"
        "Qt's own options, such as -platform or -style, are taken as well.\n");
}

QString versionText()
{
    return QStringLiteral("korvald %1\n").arg(QStringLiteral(KORVALD_VERSION));
}

} // namespace korvald::app
