#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace korvald::app {

// The window's fonts: the one of the window and every control but these two, the status bar's,
// and the tag lines'.
struct DesignFonts {
    QFont window;
    QFont statusBar;
    QFont tagLines;
};

// Where wine keeps its own fonts: wine/fonts below each of the system's data folders.
QStringList wineFontFolders();

// Loads the Tahoma-metric face that wine ships (tahoma.ttf in one of `folders`) as an
// application font, each file once per process; its family name, or empty when there is none.
QString loadTahomaMetricFace(const QStringList& folders = wineFontFolders());

// The tag lines' font: Courier New when it is fixed pitch here, else the first fixed-pitch face
// among the system's fixed font and the common monospaced families.
QFont tagLineFont();

// True when the face `font` resolves to is fixed pitch and its printable ASCII characters all
// have one advance.
bool isFixedPitch(const QFont& font);

// The window's and the status bar's font in `tahomaFamily`, or without it (empty) in the
// fallback face, sized so that every caption of the design fits its control at the design size
// and Read EVO's progress line fits the status bar; the tag lines' font.
DesignFonts designFonts(const QString& tahomaFamily);

// The design's fonts as this machine has them: in wine's Tahoma-metric face when it is there.
DesignFonts designFonts();

} // namespace korvald::app
