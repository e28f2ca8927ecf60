/*
 * Turns a local wall-clock date and time into an instant. The wall time is counted in whole
 * seconds as if it were UTC, WallToUtc picks the offset from the zone's per-instant data in
 * LocalOffsetAt, and the milliseconds are added back afterwards.
 */
#include "platform/vb/localtime.h"

#include <ctime>

namespace vb {

qint64 WallSecs(const QDate& date, const QTime& time) {
    if (!date.isValid()) return 0;
    // Days times 86400 plus the seconds of the day; an invalid time counts as midnight, and
    // milliseconds below a second are dropped here.
    return (date.toJulianDay() - 2440588) * 86400 + (time.isValid() ? time.msecsSinceStartOfDay() / 1000 : 0);
}

int LocalOffsetAt(qint64 utcSecs) {
    const time_t t = static_cast<time_t>(utcSecs);
    tm out{};
    // If localtime_r fails, the offset is 0, so the wall time is read as UTC.
    if (!localtime_r(&t, &out)) return 0;
    return static_cast<int>(out.tm_gmtoff);
}

qint64 LocalToUtcMSecs(const QDate& date, const QTime& time) {
    // The environment's zone as it is now (tests and programs may set TZ while running).
    tzset();
    const QTime t = time.isValid() ? time : QTime(0, 0);
    const qint64 wall = WallSecs(date, QTime(t.hour(), t.minute(), t.second()));
    return WallToUtc(wall, LocalOffsetAt) * 1000 + t.msec();
}

QDateTime LocalDateTime(const QDate& date, const QTime& time) {
    if (!date.isValid()) return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(LocalToUtcMSecs(date, time), Qt::LocalTime);
}

}  // namespace vb
