#include "app/design_fonts.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QStandardPaths>

namespace korvald::app {

namespace {

const QString kTahomaFile = QStringLiteral("tahoma.ttf");

// At 8 point (11 pixels) wine's Tahoma is a pixel or two wider than the design's Tahoma: the
// labels on the Options page and "Continue on second  EVO" no longer fit. One pixel less fits
// them, in it and in the fallback; Read EVO's progress line fits the status bar one less again.
constexpr int kWindowPixelSize = 10;
constexpr int kStatusBarPixelSize = 9;
// Narrow enough for the design's captions where Tahoma is missing.
const QString kFallbackFamily = QStringLiteral("DejaVu Sans Condensed");

constexpr int kTagLinePointSize = 8;
const QString kTagLineFamily = QStringLiteral("Courier New");

} // namespace

QStringList wineFontFolders()
{
    QStringList folders;
    const QStringList dataFolders =
        QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString& data : dataFolders)
        folders << QDir(data).filePath(QStringLiteral("wine/fonts"));
    return folders;
}

QString loadTahomaMetricFace(const QStringList& folders)
{
    // Qt would add a file it has added before once more; each file is added once.
    static QHash<QString, QString> loaded;
    for (const QString& folder : folders) {
        const QString file = QDir(folder).filePath(kTahomaFile);
        if (!loaded.contains(file) && QFile::exists(file)) {
            const QStringList families =
                QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(file));
            loaded.insert(file, families.isEmpty() ? QString() : families.first());
        }
        const QString family = loaded.value(file);
        if (!family.isEmpty())
            return family;
    }
    return {};
}

QFont windowFont(const QString& tahomaFamily)
{
    QFont font(tahomaFamily.isEmpty() ? kFallbackFamily : tahomaFamily);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

bool isFixedPitch(const QFont& font)
{
    if (!QFontInfo(font).fixedPitch())
        return false;
    const QFontMetrics metrics(font);
    const int advance = metrics.horizontalAdvance(u' ');
    for (char16_t c = u'!'; c <= u'~'; ++c)
        if (metrics.horizontalAdvance(QChar(c)) != advance)
            return false;
    return true;
}

QFont tagLineFont()
{
    QFont font(kTagLineFamily, kTagLinePointSize);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    if (isFixedPitch(font))
        return font;
    // fontconfig may stand a face in for Courier New that Qt does not take as fixed pitch.
    QStringList families{QFontDatabase::systemFont(QFontDatabase::FixedFont).family()};
    families << QStringLiteral("DejaVu Sans Mono") << QStringLiteral("Liberation Mono")
             << QStringLiteral("Noto Mono") << QStringLiteral("Nimbus Mono PS")
             << QStringLiteral("Courier");
    for (const QString& family : families) {
        QFont candidate = font;
        candidate.setFamily(family);
        if (isFixedPitch(candidate))
            return candidate;
    }
    return font;
}

DesignFonts designFonts(const QString& tahomaFamily)
{
    QFont window(tahomaFamily.isEmpty() ? kFallbackFamily : tahomaFamily);
    window.setStyleHint(QFont::SansSerif);
    window.setPixelSize(kWindowPixelSize);
    QFont statusBar = window;
    statusBar.setPixelSize(kStatusBarPixelSize);
    return {window, statusBar, tagLineFont()};
}

DesignFonts designFonts()
{
    return designFonts(loadTahomaMetricFace());
}

} // namespace korvald::app
