#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace korvald::app {

// The core keeps texts and paths as bytes, UTF-8 on Linux (Qt 6 takes file names as UTF-8
// there too); widgets show decoded copies. A zero byte inside the text is kept.
QString fromBytes(std::string_view bytes);
std::string toBytes(const QString& text);

} // namespace korvald::app
