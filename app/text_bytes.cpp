/*
 * Converts between UTF-8 bytes and QString, passing explicit lengths both ways so that embedded
 * zero bytes do not cut the text.
 */
#include "app/text_bytes.h"

namespace korvald::app {

QString fromBytes(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string toBytes(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

} // namespace korvald::app
