#include "app/command_line.h"

namespace korvald::app {

namespace {

const QString kEndOfOptions = QStringLiteral("--");

bool isOption(const QString& argument)
{
    return argument.size() > 1 && argument.startsWith(u'-');
}

// The options Qt takes out of the arguments when the application is made (QGuiApplication,
// QApplication and the xcb platform), each with whether the next argument is its value. Qt
// reads "--name" as "-name" too.
struct QtOption {
    const char* name;
    bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"-platform", true},
    {"-platformpluginpath", true},
    {"-platformtheme", true},
    {"-plugin", true},
    {"-qwindowgeometry", true},
    {"-geometry", true},
    {"-qwindowtitle", true},
    {"-title", true},
    {"-qwindowicon", true},
    {"-icon", true},
    {"-session", true},
    {"-display", true},
    {"-name", true},
    {"-visual", true},
    {"-style", true},
    {"-stylesheet", true},
    {"-reverse", false},
    {"-testability", false},
    {"-sync", false},
    {"-nograb", false},
    {"-dograb", false},
    {"-widgetcount", false},
};
// Options Qt takes with their value after '='.
constexpr const char* kQtValueOptions[] = {"-style=", "-stylesheet=", "-qmljsdebugger="};

// How many arguments from `argument` on are one of Qt's options: 0 when it is none, 2 for an
// option followed by its value.
int qtOptionLength(const QString& argument)
{
    const QString name = argument.startsWith(QLatin1String("--")) ? argument.mid(1) : argument;
    for (const QtOption& option : kQtOptions) {
        if (name == QLatin1String(option.name))
            return option.takesValue ? 2 : 1;
    }
    for (const char* prefix : kQtValueOptions) {
        if (name.startsWith(QLatin1String(prefix)))
            return 1;
    }
    return 0;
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
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QString& argument = options[i];
        if (const int length = qtOptionLength(argument); length > 0) {
            i += length - 1;
            continue;
        }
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
