#pragma once

#include <QString>

class QWidget;

namespace korvald::app {

// The caption of the error box and of the confirmation; also the application's name.
inline const QString kApplicationTitle = QStringLiteral("HD DVD Korvald");

// The message as the error box shows it: a full stop is added when the last character sorts
// after '.' (a letter or a digit, say), so "... directory" ends in "directory." while a
// message ending in '.', '!' or ')' stays as it is.
QString errorBoxText(const QString& message);

// The error box: caption, error icon, OK, the message as plain text. Modal.
void showErrorBox(QWidget* parent, const QString& message);

// The Yes/No confirmation with No as the default button; true for Yes.
bool askYesNoBox(QWidget* parent, const QString& text);

} // namespace korvald::app
