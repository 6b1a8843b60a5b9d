#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include "engine/stream/host.h"

namespace korvald::app {

// Days since 1899-12-30 of a local date-time, the fraction being the time of day.
double toDays(const QDateTime& local);

// The locale's long time format without its time-zone fields ('t' outside quotes) and the
// blanks that stood next to them.
QString longTimeFormatWithoutZone(const QLocale& locale);

class LocaleClock : public Clock {
public:
    double now() override;
    std::string formatLongTime(double dateTime) override;
};

} // namespace korvald::app
