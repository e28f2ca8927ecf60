/*
 * Models one grid row's week: cWeek builds seven cDay entries keyed by locale weekday name, each
 * with a cHours that keeps busy hours both as Boolean flags in DicHours and as appointment counts
 * in m_load. SetBusy writes both; FindFreeSlot reads them through runIsFree and load, so it sees
 * only appointments already marked.
 */
#include "reporting/week.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "common/settings/personalsettings.h"
#include "platform/win/locale.h"
#include "reporting/globals.h"
#include "reporting/gridview.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hl {

namespace {

QString hourKey(int hour) { return QStringLiteral("h") + QString::number(hour); }

// The whole hours an appointment of this length needs (at least one).
int neededHours(double hoursDuration) {
    if (!(hoursDuration > 0)) return 1;  // also NaN
    // Capping at 25 keeps every duration over a day too long for any start, so FindFreeSlot
    // returns 0, and keeps the int conversion in range; 2.5 gives 3.
    return int(std::ceil(std::min(hoursDuration, 25.0)));
}

std::shared_ptr<const cPersonalSettings> personalOrEmpty(std::shared_ptr<const cPersonalSettings> personal) {
    if (personal) return personal;
    // One shared default instance stands in for null, so Marking always has an object to refer to.
    static const auto empty = std::make_shared<const cPersonalSettings>();
    return empty;
}

}  // namespace

// Every hour starts free, so all keys h0 to h23 exist.
cHours::cHours() : DicHours(fncCreateDic<QVariant>()) {
    for (int h = 0; h < 24; ++h) DicHours.Add(hourKey(h), QVariant(false));
}

bool cHours::isBusy(int hour) const {
    const QString key = hourKey(hour);
    return DicHours.Exists(key) && DicHours.Item(key).toBool();
}

int cHours::load(int hour) const {
    // Hours outside 0 to 23 count 0; the max counts an hour flagged busy in DicHours but never
    // passed through SetBusy as one appointment.
    const int marked = hour >= 0 && hour < 24 ? m_load[std::size_t(hour)] : 0;
    return std::max(marked, isBusy(hour) ? 1 : 0);
}

bool cHours::runIsFree(int start, int count) const {
    if (start < 0 || start + count > 24) return false;
    for (int h = start; h < start + count; ++h)
        if (isBusy(h)) return false;
    return true;
}

qint16 cHours::FindFreeSlot(double HoursDuration) const {
    const int need = neededHours(HoursDuration);
    subLogStep(QStringLiteral("Trying to find a free time slot during the day"));
    for (int start = 8; start <= 23; ++start)
        if (runIsFree(start, need)) return qint16(start);
    subLogStep(QStringLiteral("Trying to find an early morning time slot"));
    for (int start = 7; start >= 0; --start)
        if (runIsFree(start, need)) return qint16(start);
    // No run of free hours is long enough: the start, in the same order, whose hours overlap
    // the fewest appointments; the appointment still ends by midnight.
    int best = 0;
    int fewest = std::numeric_limits<int>::max();
    const auto consider = [&](int start) {
        int overlap = 0;
        for (int h = start; h < start + need; ++h) overlap += load(h);
        // Strict less-than keeps the first start in search order among equal overlaps.
        if (overlap < fewest) {
            fewest = overlap;
            best = start;
        }
    };
    for (int start = 8; start + need <= 24; ++start) consider(start);
    // With need 20 this pass starts at 4 (min of 7 and 24 - 20), so the run still ends at 24.
    for (int start = std::min(7, 24 - need); start >= 0; --start) consider(start);
    return qint16(best);
}

void cHours::SetBusy(qint16 StartHour, qint16 Duration) {
    // StartHour 9 with Duration 2 marks 9, 10 and 11; hours past 23 add DicHours keys but no
    // m_load count.
    for (int h = StartHour; h <= StartHour + Duration; ++h) {
        DicHours.Set(hourKey(h), QVariant(true));
        if (h >= 0 && h < 24) ++m_load[std::size_t(h)];
    }
}

double cDay::total() const {
    if (!OutlookTotal.isValid() || OutlookTotal.isNull()) return 0.0;
    return OutlookTotal.toDouble();
}

QString fncWeekDayName(int dayOfWeek) { return win::timeLocale().dayName(dayOfWeek, QLocale::LongFormat); }

cWeek::cWeek() : cWeek(gGridView ? gGridView->dteGridStartDate : QDate(), gPersonal) {}

// m_personal is declared before Marking, so it is initialized first and *m_personal is valid when
// Marking is built from it.
cWeek::cWeek(const QDate& weekStart, std::shared_ptr<const cPersonalSettings> personal)
    : DicDays(fncCreateDic<std::shared_ptr<cDay>>()), m_personal(personalOrEmpty(std::move(personal))),
      Marking(*m_personal) {
    for (int d = 1; d <= 7; ++d) {
        auto day = std::make_shared<cDay>();
        day->WeekDayName = fncWeekDayName(d);
        day->ColumnName = QString(QChar(67 + d));
        day->DayDate = weekStart.isValid() ? weekStart.addDays(d - 1) : QDate();
        DicDays.Add(day->WeekDayName, day);
    }
}

cDay& cWeek::day(const QDate& date) { return *DicDays.Item(fncWeekDayName(date.dayOfWeek())); }

}  // namespace hl
