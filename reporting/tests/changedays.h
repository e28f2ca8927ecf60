#pragma once
// The days on which the clocks of a zone change, read from the system's zone data through
// QTimeZone (not through the calendar code the tests check).
#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <vector>

namespace rtest {

// A day on which the clocks of a zone change.
struct ChangeDay {
    QDate day;         // the day that is longer or shorter (its local date after the change)
    int lostMinutes;   // minutes the clocks went forward (negative: back)
    QDate noonStart;   // a day whose noon and the next day's noon have the change between them
};

inline std::vector<ChangeDay> changeDays(const char* zone, int year) {
    const QTimeZone z(zone);
    std::vector<ChangeDay> out;
    const QDateTime from(QDate(year, 1, 1), QTime(0, 0), Qt::UTC), to(QDate(year + 1, 1, 1), QTime(0, 0), Qt::UTC);
    int before = z.offsetFromUtc(from);
    for (const auto& t : z.transitions(from, to)) {
        const int after = t.offsetFromUtc;
        if (after == before) continue;  // a change of name only
        const qint64 at = t.atUtc.toSecsSinceEpoch();
        const QDateTime wallBefore = QDateTime::fromSecsSinceEpoch(at + before, Qt::UTC);
        const QDateTime wallAfter = QDateTime::fromSecsSinceEpoch(at + after, Qt::UTC);
        ChangeDay c;
        c.day = wallAfter.date();
        c.lostMinutes = (after - before) / 60;
        c.noonStart = wallBefore.time() < QTime(12, 0) ? wallBefore.date().addDays(-1) : wallBefore.date();
        out.push_back(c);
        before = after;
    }
    return out;
}

}  // namespace rtest
