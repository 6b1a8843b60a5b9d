#pragma once

#include <QByteArray>
#include <QImage>

namespace korvald::app {

// Decodes a baseline or progressive JPEG with libjpeg. Grey pictures come back as
// Format_Grayscale8, colour ones as Format_RGB888. Throws korvald::Error on a damaged picture.
QImage decodeJpeg(const QByteArray& data);

} // namespace korvald::app
