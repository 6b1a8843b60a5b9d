/*
 * Gives the current local time as a fractional day count and formats such a count as the locale's
 * long time. The zone fields are stripped from the format because the QTime built from the count
 * carries no zone.
 */
#include "app/locale_clock.h"

#include <QTime>
#include <cmath>

#include "app/text_bytes.h"
#include "engine/stream/progress.h"

namespace korvald::app {

namespace {
constexpr qint64 kMsecsPerDay = 24LL * 60 * 60 * 1000;
}

double toDays(const QDateTime& local)
{
    // Day 0 is 1899-12-30, so 1900-01-01 at 18:00 gives 2.75.
    const qint64 days = QDate(1899, 12, 30).daysTo(local.date());
    return static_cast<double>(days) +
           static_cast<double>(local.time().msecsSinceStartOfDay()) / kMsecsPerDay;
}

QString longTimeFormatWithoutZone(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // A doubled quote toggles twice, leaving the state as it was.
        if (c == u'\'') {
            quoted = !quoted;
            result += c;
            continue;
        }
        if (!quoted && c == u't') {
            // "HH:mm:ss tttt" loses the blank here and the whole run of 't' below, giving
            // "HH:mm:ss".
            while (!result.isEmpty() && result.back() == u' ')
                result.chop(1);
            while (i + 1 < format.size() && format[i + 1] == u't')
                ++i;
            continue;
        }
        result += c;
    }
    // Drops the blank left over when the zone came first.
    return result.trimmed();
}

double LocaleClock::now()
{
    return toDays(QDateTime::currentDateTime());
}

std::string LocaleClock::formatLongTime(double dateTime)
{
    const TimeOfDay parts = splitTimeOfDay(dateTime);
    const QTime time(parts.hours, parts.minutes, parts.seconds);
    const QLocale locale;
    return toBytes(locale.toString(time, longTimeFormatWithoutZone(locale)));
}

} // namespace korvald::app
