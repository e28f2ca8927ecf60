#pragma once
// The week grid's model: one row (cWeek) per combination of meta values, seven days (cDay)
// per row, and the busy hours of a day (cHours) with the search for free hours in which the
// grid's save places new appointments.
#include "common/runtime/dictionary.h"
#include "common/settings/marking.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <array>
#include <memory>

namespace hl {

class cPersonalSettings;

// The 24 hours of one day, busy or free.
class cHours {
public:
    cHours();

    // Key "h" + hour (h0 to h23), item a Boolean: true when the hour is busy.
    Dictionary<QVariant> DicHours;

    // The hour (0 to 23) at which an appointment of HoursDuration hours can start on this
    // day. A fraction needs the next whole hour (2.5 hours need three); 0 or less needs one.
    // The day pass looks for a run of free hours starting at 8 to 23 (the earliest one
    // wins); the early pass for a run starting at 7 down to 0 (the latest one wins). A run
    // never reaches past midnight. When no run fits, the result is the start (searched in the
    // same order) whose hours overlap the fewest appointments, still ending by midnight (so on
    // a day that an all-day event fills, the timed appointments are still kept clear); 0 for
    // more than 24 hours.
    qint16 FindFreeSlot(double HoursDuration) const;
    // Marks the hours StartHour to StartHour + Duration busy, both ends included.
    void SetBusy(qint16 StartHour, qint16 Duration);

    // Whether an hour (0 to 23) is busy.
    bool isBusy(int hour) const;

private:
    bool runIsFree(int start, int count) const;
    // How many appointments take an hour (at least 1 for a busy one).
    int load(int hour) const;

    // Appointments marked busy per hour 0 to 23, by SetBusy.
    std::array<int, 24> m_load{};
};

// One weekday of the grid's week.
class cDay {
public:
    cHours Hours;
    QVariant OutlookTotal;  // the hours of the row's appointments that day; empty until the first
    QString WeekDayName;    // the full weekday name of the user locale
    QString ColumnName;     // "D" (Monday) to "J" (Sunday)
    QDate DayDate;

    // OutlookTotal as a number (0 while empty).
    double total() const;
};

// One grid row: its combination of meta values and its seven days.
class cWeek {
public:
    // Days dated from the grid's week start (gGridView), marking of the personal lists
    // (gPersonal).
    cWeek();
    cWeek(const QDate& weekStart, std::shared_ptr<const cPersonalSettings> personal);

    Dictionary<std::shared_ptr<cDay>> DicDays;  // keyed by WeekDayName, Monday to Sunday
    qint16 RowNumber = 0;

private:
    std::shared_ptr<const cPersonalSettings> m_personal;  // kept alive for Marking

public:
    cMarking Marking;

    // The day of a date's weekday.
    cDay& day(const QDate& date);
};

// The full name of a weekday of the user locale, Monday = 1 to Sunday = 7.
QString fncWeekDayName(int dayOfWeek);

}  // namespace hl
