#pragma once
// Local time and UTC, by one rule for every road (RFC 5545 section 3.3.5): a wall-clock time
// that occurs twice, in the hour the clocks go back, is the first of the two; a wall-clock
// time that does not occur, in the hour the clocks go forward, is read with the offset from
// UTC in force before the change (02:30 on that night is 03:30 summer time).
//
// The offsets come from the zone's own data, never from the C library's reading of a wall
// time, which picks either of the repeated hours depending on what it read before: the same
// wall time gives the same instant at every call.
#include <QDate>
#include <QDateTime>
#include <QTime>

namespace vb {

// Seconds of a wall-clock date and time counted as if it were UTC.
qint64 WallSecs(const QDate& date, const QTime& time);

// The instant (seconds since the epoch) of wall-clock seconds in a zone whose offset from
// UTC at an instant offsetAt tells.
template <typename OffsetAt>
qint64 WallToUtc(qint64 wall, OffsetAt offsetAt) {
    constexpr qint64 kDay = 86400;
    const int before = offsetAt(wall - kDay);
    if (offsetAt(wall - before) == before) return wall - before;  // also the first of a repeated hour
    const int after = offsetAt(wall + kDay);
    if (offsetAt(wall - after) == after) return wall - after;
    // Neither offset of the day holds: a missing time, or a zone that changed twice within a
    // day or two.
    const int near = offsetAt(wall - before);
    if (near != before && near != after && offsetAt(wall - near) == near) return wall - near;
    return wall - before;
}

// The offset from UTC of the local zone (the environment's TZ) at an instant.
int LocalOffsetAt(qint64 utcSecs);

// The instant of a local date and time, in milliseconds since the epoch.
qint64 LocalToUtcMSecs(const QDate& date, const QTime& time);
inline qint64 LocalToUtcSecs(const QDate& date, const QTime& time) {
    const qint64 ms = LocalToUtcMSecs(date, time);
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

// A local date and time as a QDateTime in local time; invalid only for an invalid date.
// A missing time becomes the time it is read as (02:30 gives 03:30).
QDateTime LocalDateTime(const QDate& date, const QTime& time = QTime(0, 0));
// The same local instant taken from a value's date and time as shown (whatever its time
// spec says), by the rule above.
inline QDateTime LocalDateTime(const QDateTime& wall) { return LocalDateTime(wall.date(), wall.time()); }

}  // namespace vb
