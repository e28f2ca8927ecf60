#include "platform/outlook/calendarfile.h"

#include "platform/vb/localtime.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>
#include <libical/ical.h>
#include <algorithm>
#include <cstdlib>
#include <set>

namespace outlook {
namespace {

constexpr qint64 kDay = 86400;
// Steps of libical's iterator, and milliseconds, one expansion of a rule may take; the
// rest is cut off with a message.
constexpr int kMaxSteps = 50000;
constexpr qint64 kMaxStepMs = 250;
// Steps (and milliseconds) taken to find the last start of a counted series for the index.
constexpr int kMaxIndexSteps = 20000;
constexpr qint64 kMaxIndexMs = 100;
// Occurrences of one cached span; a denser series is expanded for each query instead.
constexpr int kSpanCap = 20000;

// A TZID is a zone's name, never a path: only names of the system's zone data are looked up
// there (a name of letters, digits, "_", "+" and "-" parts joined by "/"), so a TZID
// can neither open another file nor be read as a POSIX zone rule.
bool isSystemZoneName(const QByteArray& id) {
    if (id.isEmpty() || id.size() > 64) return false;
    bool partStart = true;
    for (const char c : id) {
        if (c == '/') {
            if (partStart) return false;  // empty part or leading "/"
            partStart = true;
            continue;
        }
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '+' || (c == '-' && !partStart);
        if (!ok) return false;
        partStart = false;
    }
    if (partStart) return false;  // trailing "/"
    // A file of the zone data, also for older names (US/Eastern, Etc/GMT+5) that are not
    // listed; the list, read at most once, only where the data has no file of the name.
    if (QFileInfo(QStringLiteral("/usr/share/zoneinfo/") + QString::fromLatin1(id)).isFile()) return true;
    static const QList<QByteArray> listed = QTimeZone::availableTimeZoneIds();
    return listed.contains(id);
}

QTimeZone findZone(const QString& tzid) {
    auto tryId = [](const QByteArray& id) -> QTimeZone {
        if (!isSystemZoneName(id)) return {};
        QTimeZone z(id);
        return z.isValid() ? z : QTimeZone();
    };
    QTimeZone z = tryId(tzid.toUtf8());
    if (!z.isValid()) z = tryId(QTimeZone::windowsIdToDefaultIanaId(tzid.toUtf8()));
    if (!z.isValid() && tzid.contains(QLatin1Char('/'))) {
        // Prefixed names such as "/mozilla.org/20050126_1/Europe/Berlin".
        const QStringList parts = tzid.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (int take = std::min<int>(3, parts.size()); take >= 1 && !z.isValid(); --take)
            z = tryId(parts.mid(parts.size() - take).join(QLatin1Char('/')).toUtf8());
    }
    return z;
}

// The wall-clock date and time of such seconds.
void fromWallSecs(qint64 secs, QDate* d, QTime* t) {
    qint64 days = secs / 86400, rest = secs % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    *d = QDate::fromJulianDay(days + 2440588);
    *t = QTime::fromMSecsSinceStartOfDay(static_cast<int>(rest) * 1000);
}

// The last wall-clock second a series may reach: the end of the year 9999.
const qint64 kLastWall = vb::WallSecs(QDate(9999, 12, 31), QTime(23, 59, 59));

}  // namespace

// A zone of the system's zone data as a table of its offset changes, so that conversions
// do not go through the zone backend each time.
struct ZoneRules {
    std::vector<qint64> at;   // UTC seconds of each change
    std::vector<int> offset;  // offset from UTC after it
    int initial = 0;

    int offsetAt(qint64 utc) const {
        const auto it = std::upper_bound(at.begin(), at.end(), utc);
        return it == at.begin() ? initial : offset[it - at.begin() - 1];
    }
    qint64 toUtc(qint64 wall) const {
        return vb::WallToUtc(wall, [this](qint64 utc) { return offsetAt(utc); });
    }
};

namespace {

std::shared_ptr<const ZoneRules> systemZone(const QString& tzid) {
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<const ZoneRules>> cache;
    QMutexLocker lock(&mutex);
    const auto it = cache.constFind(tzid);
    if (it != cache.constEnd()) return *it;
    std::shared_ptr<ZoneRules> rules;
    const QTimeZone z = findZone(tzid);
    if (z.isValid()) {
        rules = std::make_shared<ZoneRules>();
        const QDateTime from(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC);
        const QDateTime to(QDate(2200, 1, 1), QTime(0, 0), Qt::UTC);
        rules->initial = z.offsetFromUtc(from);
        for (const auto& t : z.transitions(from, to)) {
            rules->at.push_back(t.atUtc.toSecsSinceEpoch());
            rules->offset.push_back(t.offsetFromUtc);
        }
    }
    cache.insert(tzid, rules);
    return rules;
}

icaltimetype toIcal(const ical::DateTime& d) {
    icaltimetype t = icaltime_null_time();
    t.year = d.date.year();
    t.month = d.date.month();
    t.day = d.date.day();
    t.is_date = d.isDate ? 1 : 0;
    if (!d.isDate) {
        t.hour = d.time.hour();
        t.minute = d.time.minute();
        t.second = d.time.second();
    }
    if (d.utc) t.zone = icaltimezone_get_utc_timezone();
    return t;
}

ical::DateTime fromIcal(const icaltimetype& t, const ical::DateTime& style) {
    ical::DateTime d = style;
    d.date = QDate(t.year, t.month, t.day);
    if (!style.isDate) d.time = QTime(t.hour, t.minute, t.second);
    return d;
}

}  // namespace

namespace {

// A VTIMEZONE libical can expand in little time: observances changing at most once a year
// (what zones do), not thousands of them.
bool isPlainZoneDefinition(const ical::Component& vtz) {
    int rdates = 0;
    if (vtz.children.size() > 1000) return false;
    for (const auto& obs : vtz.children) {
        for (const auto* rule : obs.all("RRULE")) {
            const icalrecurrencetype r = icalrecurrencetype_from_string(rule->value.constData());
            auto count = [](const short* a, int size) {
                int n = 0;
                while (n < size && a[n] != ICAL_RECURRENCE_ARRAY_MAX) ++n;
                return n;
            };
            if (r.freq != ICAL_YEARLY_RECURRENCE || r.interval < 1) return false;
            if (count(r.by_month, ICAL_BY_MONTH_SIZE) != 1 || count(r.by_hour, ICAL_BY_HOUR_SIZE) ||
                count(r.by_minute, ICAL_BY_MINUTE_SIZE) || count(r.by_second, ICAL_BY_SECOND_SIZE) ||
                count(r.by_year_day, ICAL_BY_YEARDAY_SIZE) || count(r.by_week_no, ICAL_BY_WEEKNO_SIZE))
                return false;
        }
        for (const auto* p : obs.all("RDATE")) rdates += static_cast<int>(p->value.count(',')) + 1;
    }
    return rdates <= 10000;
}

}  // namespace

Zones::~Zones() {
    for (auto& [tzid, z] : m_zones)
        if (z.ical) icaltimezone_free(z.ical, 1);
}

icaltimezone* Zones::fileZone(const QString& tzid, bool* refused) const {
    // The last plain definition of the TZID counts.
    const ical::Component* definition = nullptr;
    for (const auto& c : m_root.children) {
        if (c.name != "VTIMEZONE") continue;
        const auto* id = c.property("TZID");
        if (!id || id->text().trimmed() != tzid) continue;
        if (isPlainZoneDefinition(c)) definition = &c;
        else *refused = true;
    }
    if (!definition) return nullptr;
    icaltimezone* zone = nullptr;
    const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + ical::serialize(*definition) + "END:VCALENDAR\r\n";
    if (icalcomponent* cal = icalparser_parse_string(text.constData())) {
        if (icalcomponent* vtz = icalcomponent_get_first_component(cal, ICAL_VTIMEZONE_COMPONENT)) {
            zone = icaltimezone_new();
            if (!icaltimezone_set_component(zone, icalcomponent_new_clone(vtz))) {
                icaltimezone_free(zone, 1);
                zone = nullptr;
            }
        }
        icalcomponent_free(cal);
    }
    return zone;
}

const Zones::Zone& Zones::zone(const QString& tzid) const {
    for (const auto& [id, known] : m_zones)
        if (id == tzid) return known;
    Zone z;
    z.rules = systemZone(tzid);
    if (!z.rules) {
        bool refused = false;
        z.ical = fileZone(tzid, &refused);
        if (!z.ical) {
            z.local = true;
            m_unknown << (refused
                              ? QStringLiteral("the time zone \"%1\" of the file cannot be used; its times are read as local time").arg(tzid)
                              : QStringLiteral("the time zone \"%1\" is unknown; its times are read as local time").arg(tzid));
        }
    }
    return m_zones.emplace_back(tzid, z).second;
}

bool Zones::knows(const QString& tzid) const { return !zone(tzid).local; }

qint64 Zones::toUtcSecs(const ical::DateTime& dt) const {
    if (dt.isDate) return vb::LocalToUtcSecs(dt.date, QTime(0, 0));
    if (dt.utc) return vb::WallSecs(dt.date, dt.time);
    if (dt.tzid.isEmpty()) return vb::LocalToUtcSecs(dt.date, dt.time);
    const Zone& z = zone(dt.tzid);
    if (z.rules) return z.rules->toUtc(vb::WallSecs(dt.date, dt.time));
    if (z.ical) {
        // The file's own zone, read by the same rule as the others.
        icaltimezone* zone = z.ical;
        return vb::WallToUtc(vb::WallSecs(dt.date, dt.time), [zone](qint64 utc) {
            icaltimetype at = icaltime_from_timet_with_zone(static_cast<time_t>(utc), 0, icaltimezone_get_utc_timezone());
            return icaltimezone_get_utc_offset_of_utc_time(zone, &at, nullptr);
        });
    }
    return vb::LocalToUtcSecs(dt.date, dt.time);
}

QDateTime Zones::toLocal(const ical::DateTime& dt) const {
    return QDateTime::fromSecsSinceEpoch(toUtcSecs(dt), Qt::LocalTime);
}

ical::DateTime Zones::fromLocal(const QDateTime& local, const ical::DateTime& style) const {
    ical::DateTime d;
    d.isDate = style.isDate;
    d.utc = style.utc;
    d.tzid = style.tzid;
    if (style.isDate) {
        d.date = local.toLocalTime().date();
        return d;
    }
    QDateTime wall;
    if (style.utc) {
        wall = local.toUTC();
    } else if (style.tzid.isEmpty()) {
        wall = local.toLocalTime();
    } else {
        const Zone& z = zone(style.tzid);
        if (z.rules) {
            const qint64 utc = local.toSecsSinceEpoch();
            wall = QDateTime::fromSecsSinceEpoch(utc + z.rules->offsetAt(utc), Qt::UTC);
        } else if (z.ical) {
            const icaltimetype t = icaltime_from_timet_with_zone(static_cast<time_t>(local.toSecsSinceEpoch()), 0, z.ical);
            d.date = QDate(t.year, t.month, t.day);
            d.time = QTime(t.hour, t.minute, t.second);
            return d;
        } else {
            wall = local.toLocalTime();
        }
    }
    d.date = wall.date();
    d.time = QTime(wall.time().hour(), wall.time().minute(), wall.time().second());
    return d;
}

Zones::End Zones::endOf(const ical::Component& ev, const ical::DateTime& start) const {
    End out;
    const QDateTime startAt = toLocal(start);
    out.at = startAt;
    const auto* ds = ev.property("DTSTART");
    const auto dtstart = ds ? ical::dateTimeOf(*ds) : std::nullopt;
    const auto* de = ev.property("DTEND");
    const auto* du = de ? nullptr : ev.property("DURATION");
    if (start.isDate) {
        // A date event covers whole dates however its length is written: a DTEND date, days
        // or weeks, an end time (the dates up to it), or hours (whole days of 24 hours, so
        // PT24H is one date also when the clocks go back that night). A length that covers
        // no date is the one day a date event has without one.
        qint64 days = 1;
        if (de) {
            const auto dtend = ical::dateTimeOf(*de);
            if (!dtend || !dtstart) return out;
            if (dtend->isDate && dtstart->isDate) {
                days = dtstart->date.daysTo(dtend->date);
            } else {
                const QDateTime endAt = toLocal(*dtend);
                const QDate first = dtstart->date;
                days = first.daysTo(endAt.date()) + (endAt.time() > QTime(0, 0) ? 1 : 0);
            }
        } else if (du) {
            const auto d = ical::parseNominalDuration(du->value);
            if (!d) return out;
            days = d->days + (d->secs > 0 ? (d->secs + kDay - 1) / kDay : 0);
        }
        out.day = start.date.addDays(std::max<qint64>(days, 1));
        out.at = toLocal(ical::DateTime{out.day, QTime(), true, false, {}});
        return out;
    }
    if (de) {
        const auto dtend = ical::dateTimeOf(*de);
        if (!dtend || !dtstart) return out;
        out.at = startAt.addSecs(toUtcSecs(*dtend) - toUtcSecs(*dtstart));
    } else if (du) {
        const auto d = ical::parseNominalDuration(du->value);
        if (!d) return out;
        ical::DateTime last = start;
        last.date = start.date.addDays(d->days);
        out.at = toLocal(last).addSecs(d->secs);
    }
    return out;
}

bool sameOccurrence(const ical::DateTime& a, const ical::DateTime& b) {
    const bool sameForm = a.isDate == b.isDate && a.utc == b.utc && a.tzid == b.tzid;
    return !sameForm || a.date == b.date;
}

const CalendarFile::Event* CalendarFile::overrideFor(qint64 recurrenceUtc, const ical::DateTime* recurrenceId) const {
    for (const auto& e : overrides)
        if (e.recurrenceUtc == recurrenceUtc && (!recurrenceId || sameOccurrence(e.recurrenceId, *recurrenceId))) return &e;
    return nullptr;
}

const CalendarFile::Event* CalendarFile::rangeFor(qint64 recurrenceUtc) const {
    const Event* best = nullptr;
    for (const auto& e : overrides)
        if (e.thisAndFuture && e.recurrenceUtc < recurrenceUtc && (!best || e.recurrenceUtc > best->recurrenceUtc)) best = &e;
    return best;
}

ical::DateTime CalendarFile::movedStart(const Event& range, const ical::DateTime& originalStart) const {
    const auto* ds = root.children[range.index].property("DTSTART");
    const auto moved = ds ? ical::dateTimeOf(*ds) : std::nullopt;
    if (!moved) return originalStart;
    const ical::DateTime& from = range.recurrenceId;
    auto sameForm = [](const ical::DateTime& a, const ical::DateTime& b) {
        return a.isDate == b.isDate && a.utc == b.utc && a.tzid == b.tzid;
    };
    if (sameForm(*moved, from) && sameForm(originalStart, from)) {
        ical::DateTime out = *moved;
        qint64 wall = vb::WallSecs(originalStart.date, originalStart.isDate ? QTime(0, 0) : originalStart.time) +
                      vb::WallSecs(moved->date, moved->isDate ? QTime(0, 0) : moved->time) -
                      vb::WallSecs(from.date, from.isDate ? QTime(0, 0) : from.time);
        fromWallSecs(wall, &out.date, &out.time);
        if (out.isDate) out.time = QTime();
        return out;
    }
    const qint64 utc = zones->toUtcSecs(originalStart) + zones->toUtcSecs(*moved) - range.recurrenceUtc;
    return zones->fromLocal(QDateTime::fromSecsSinceEpoch(utc, Qt::LocalTime), *moved);
}

namespace {

struct Exclusions {
    std::multimap<qint64, ical::DateTime> instants;  // by the instant they name
    std::set<QDate> dates;
    // Whether the start d at utc is excluded by a time (of that occurrence: see sameOccurrence).
    bool excludesInstant(qint64 utc, const ical::DateTime& d) const {
        const auto [from, to] = instants.equal_range(utc);
        for (auto it = from; it != to; ++it)
            if (sameOccurrence(it->second, d)) return true;
        return false;
    }
};

Exclusions exclusionsOf(const ical::Component& ev, const Zones& zones) {
    Exclusions ex;
    for (const auto* p : ev.all("EXDATE")) {
        for (const auto& d : ical::dateTimesOf(*p)) {
            if (d.isDate) ex.dates.insert(d.date);
            else ex.instants.emplace(zones.toUtcSecs(d), d);
        }
    }
    return ex;
}

bool isValidIcalTime(const icaltimetype& t) {
    if (!QDate(t.year, t.month, t.day).isValid() || t.year > 9999) return false;
    return t.is_date || QTime(t.hour, t.minute, t.second == 60 ? 59 : t.second).isValid();
}

int countOf(const short* values, int size) {
    int n = 0;
    while (n < size && values[n] != ICAL_RECURRENCE_ARRAY_MAX) ++n;
    return n;
}

bool hasByParts(const icalrecurrencetype& r) {
    return countOf(r.by_second, ICAL_BY_SECOND_SIZE) || countOf(r.by_minute, ICAL_BY_MINUTE_SIZE) ||
           countOf(r.by_hour, ICAL_BY_HOUR_SIZE) || countOf(r.by_day, ICAL_BY_DAY_SIZE) ||
           countOf(r.by_month_day, ICAL_BY_MONTHDAY_SIZE) || countOf(r.by_year_day, ICAL_BY_YEARDAY_SIZE) ||
           countOf(r.by_week_no, ICAL_BY_WEEKNO_SIZE) || countOf(r.by_month, ICAL_BY_MONTH_SIZE) ||
           countOf(r.by_set_pos, ICAL_BY_SETPOS_SIZE);
}

// Prepares the iterator's rule: an UNTIL in UTC is turned into the wall time of the
// series, since the series is iterated in its own wall time. A rule libical cannot read,
// or whose UNTIL is no date, is refused.
icalrecurrencetype ruleFor(const QByteArray& value, const ical::DateTime& dtstart, const Zones& zones, bool* ok) {
    icalrecurrencetype r = icalrecurrencetype_from_string(value.constData());
    *ok = r.freq != ICAL_NO_RECURRENCE && r.interval >= 1 && r.count >= 0 &&
          (icaltime_is_null_time(r.until) || isValidIcalTime(r.until));
    if (*ok && !icaltime_is_null_time(r.until) && !r.until.is_date && !dtstart.utc && !dtstart.isDate) {
        ical::DateTime until = fromIcal(r.until, ical::DateTime{});
        until.utc = icaltime_is_utc(r.until);
        if (until.utc) {
            const ical::DateTime wall =
                zones.fromLocal(QDateTime::fromSecsSinceEpoch(zones.toUtcSecs(until), Qt::LocalTime), dtstart);
            r.until = toIcal(wall);
            r.until.zone = nullptr;
        }
    }
    return r;
}

qint64 unitSecs(icalrecurrencetype_frequency freq) {
    switch (freq) {
    case ICAL_SECONDLY_RECURRENCE: return 1;
    case ICAL_MINUTELY_RECURRENCE: return 60;
    case ICAL_HOURLY_RECURRENCE: return 3600;
    case ICAL_DAILY_RECURRENCE: return kDay;
    case ICAL_WEEKLY_RECURRENCE: return 7 * kDay;
    default: return 0;
    }
}

qint64 wallOf(const ical::DateTime& d) { return vb::WallSecs(d.date, d.isDate ? QTime(0, 0) : d.time); }

ical::DateTime atWall(qint64 wall, const ical::DateTime& style) {
    ical::DateTime d = style;
    fromWallSecs(wall, &d.date, &d.time);
    if (style.isDate) d.time = QTime();
    return d;
}

// Bounds of a query widened by two days (a wall time lies within a day of its UTC time), or
// open.
bool openStart(qint64 fromUtc) { return fromUtc < kOpenStart + 4 * kDay; }
bool openEnd(qint64 toUtc) { return toUtc > kOpenEnd - 4 * kDay; }

}  // namespace

CalendarFile::Rule CalendarFile::readRule(const QByteArray& value, const ical::DateTime& dtstart, const Zones& zones,
                                          bool* ok) {
    Rule rule;
    rule.value = value;
    const icalrecurrencetype r = ruleFor(value, dtstart, zones, ok);
    if (!*ok) return rule;
    const qint64 unit = unitSecs(r.freq);
    if (unit && !hasByParts(r) && (!dtstart.isDate || unit >= kDay)) {
        // A fixed step: the n-th occurrence is DTSTART plus n steps of wall time.
        rule.kind = Rule::Stepped;
        rule.step = unit * r.interval;
        rule.count = r.count;
        rule.untilWall = kLastWall;
        if (!icaltime_is_null_time(r.until)) {
            const QDate d(r.until.year, r.until.month, r.until.day);
            if (r.until.is_date) rule.untilWall = vb::WallSecs(d, dtstart.isDate ? QTime(0, 0) : QTime(23, 59, 59));
            else rule.untilWall = vb::WallSecs(d, QTime(r.until.hour, r.until.minute, r.until.second == 60 ? 59 : r.until.second));
        }
    } else if (unit && unit < kDay) {
        // libical steps through every second, minute or hour to test the BY parts, and a
        // rule none of them matches keeps one call busy for minutes.
        rule.kind = Rule::NotExpanded;
    } else {
        rule.kind = Rule::Library;
        rule.count = r.count;
    }
    return rule;
}

std::vector<Occurrence> CalendarFile::occurrences(qint64 fromUtc, qint64 toUtc, int maxCount, QString* stopped) const {
    constexpr qint64 kSpan = 32 * kDay;
    // Spans are kept only for counted library rules, which are expanded from their start.
    if (!recurring || !m_countedFromStart || openStart(fromUtc) || openEnd(toUtc) || toUtc - fromUtc > 24 * kSpan)
        return expand(fromUtc, toUtc, maxCount, stopped);
    auto spanOf = [](qint64 t) { return t >= 0 ? t / kSpan : -((-t + kSpan - 1) / kSpan); };
    std::vector<Occurrence> out;
    for (qint64 span = spanOf(fromUtc); span <= spanOf(toUtc); ++span) {
        auto it = m_spans.find(span);
        if (it == m_spans.end()) {
            QString spanStopped;
            auto list = expand(span * kSpan, span * kSpan + kSpan - 1, kSpanCap + 1, &spanStopped);
            if (!spanStopped.isEmpty()) {
                // The rule stopped short of this span; a longer expansion would stop at the
                // same step.
                if (stopped) *stopped = spanStopped;
                for (const Occurrence& o : list)
                    if (o.startUtc >= fromUtc && o.startUtc <= toUtc && static_cast<int>(out.size()) < maxCount) out.push_back(o);
                return out;
            }
            if (static_cast<int>(list.size()) > kSpanCap) return expand(fromUtc, toUtc, maxCount, stopped);  // too dense to keep
            it = m_spans.emplace(span, std::move(list)).first;
        }
        for (const Occurrence& o : it->second)
            if (o.startUtc >= fromUtc && o.startUtc <= toUtc && static_cast<int>(out.size()) < maxCount) out.push_back(o);
    }
    return out;
}

std::vector<Occurrence> CalendarFile::expand(qint64 fromUtc, qint64 toUtc, int maxCount, QString* stopped) const {
    std::vector<Occurrence> out;
    const auto& ev = masterEvent();
    const auto dtstart = ical::dateTimeOf(*ev.property("DTSTART"));
    const qint64 firstUtc = zones->toUtcSecs(*dtstart);
    if (!recurring) {
        if (firstUtc >= fromUtc && firstUtc <= toUtc) out.push_back({*dtstart, firstUtc});
        return out;
    }
    const Exclusions ex = exclusionsOf(ev, *zones);
    // One occurrence per start. An occurrence on a day the zone skipped starts when the next
    // day's does (a time that does not exist is read with the offset before the gap) and
    // still is one of the series: starts in the series' own form are told apart by their
    // wall time.
    std::set<qint64> seen;
    std::set<std::pair<qint64, qint64>> seenWall;
    auto inFormOfSeries = [&](const ical::DateTime& d) {
        return d.isDate == dtstart->isDate && d.utc == dtstart->utc && d.tzid == dtstart->tzid;
    };
    auto consider = [&](const ical::DateTime& d) {
        const qint64 utc = zones->toUtcSecs(d);
        if (utc < fromUtc || utc > toUtc) return false;
        if (ex.excludesInstant(utc, d)) return false;
        if (!ex.dates.empty() &&
            ex.dates.count(d.isDate ? d.date : QDateTime::fromSecsSinceEpoch(utc, Qt::LocalTime).date()))
            return false;
        const bool newStart = seen.insert(utc).second;
        if (!seenWall.insert({utc, wallOf(d)}).second || (!newStart && !inFormOfSeries(d))) return false;
        out.push_back({d, utc});
        return true;
    };
    consider(*dtstart);
    const qint64 wall0 = wallOf(*dtstart);
    for (const Rule& rule : m_rules) {
        int added = 0;
        if (rule.kind == Rule::NotExpanded) continue;
        if (rule.kind == Rule::Stepped) {
            // Straight to the first step near the period: the cost is that of the steps in it.
            qint64 k = 0;
            if (!openStart(fromUtc) && fromUtc - 2 * kDay > wall0) k = (fromUtc - 2 * kDay - wall0) / rule.step;
            qint64 lastK = (std::min(rule.untilWall, kLastWall) - wall0) / rule.step;
            if (rule.untilWall < wall0) lastK = -1;
            if (rule.count > 0) lastK = std::min<qint64>(lastK, rule.count - 1);
            for (; k <= lastK && added < maxCount; ++k) {
                const qint64 wall = wall0 + k * rule.step;
                if (!openEnd(toUtc) && wall > toUtc + 2 * kDay) break;
                if (consider(atWall(wall, *dtstart))) ++added;
            }
            continue;
        }
        bool ok = false;
        const icalrecurrencetype r = ruleFor(rule.value, *dtstart, *zones, &ok);
        if (!ok) continue;
        icalrecur_iterator* it = icalrecur_iterator_new(r, toIcal(*dtstart));
        if (!it) continue;
        if (r.count == 0 && !openStart(fromUtc) && fromUtc - 2 * kDay > firstUtc) {
            const ical::DateTime from =
                zones->fromLocal(QDateTime::fromSecsSinceEpoch(fromUtc - 2 * kDay, Qt::LocalTime), *dtstart);
            icaltimetype s = toIcal(from);
            s.zone = dtstart->utc ? icaltimezone_get_utc_timezone() : nullptr;
            icalrecur_iterator_set_start(it, s);
        }
        int steps = 0;
        bool reached = false;
        ical::DateTime last = *dtstart;
        QElapsedTimer clock;
        clock.start();
        for (; steps < kMaxSteps && added < maxCount; ++steps) {
            // One step may try many days (a rule that matches seldom): the time is bounded too.
            if ((steps & 63) == 63 && clock.elapsed() > kMaxStepMs) break;
            const icaltimetype t = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(t)) {
                reached = true;
                break;
            }
            if (!isValidIcalTime(t)) continue;  // libical's days before the Gregorian calendar
            last = fromIcal(t, *dtstart);
            if (!openEnd(toUtc) && zones->toUtcSecs(last) > toUtc + 2 * kDay) {
                reached = true;
                break;
            }
            if (consider(last)) ++added;
        }
        icalrecur_iterator_free(it);
        if (!reached && added < maxCount && stopped)
            *stopped = QStringLiteral("the rule %1 is expanded only up to %2; its later occurrences are not listed")
                           .arg(QString::fromUtf8(rule.value), last.date.toString(Qt::ISODate));
    }
    for (const auto* p : ev.all("RDATE"))
        for (const auto& d : ical::dateTimesOf(*p)) consider(d);
    std::sort(out.begin(), out.end(), [](const Occurrence& a, const Occurrence& b) { return a.startUtc < b.startUtc; });
    if (static_cast<int>(out.size()) > maxCount) out.resize(maxCount);
    return out;
}

namespace {

// The start and the length of an event as read; a message when they cannot be read. The
// length is the time the event takes (a day for a date without an end).
QString checkTimes(const ical::Component& ev, const Zones& zones, const char* what, qint64* lengthOut) {
    const auto* ds = ev.property("DTSTART");
    if (!ds) ds = ev.property("RECURRENCE-ID");
    const auto start = ds ? ical::dateTimeOf(*ds) : std::nullopt;
    if (!start) return QString();  // checked by the caller where it matters
    qint64 length = 0;
    qint64 margin = 0;
    if (const auto* de = ev.property("DTEND")) {
        const auto end = ical::dateTimeOf(*de);
        if (!end) return QStringLiteral("%1's DTEND is no date: %2").arg(QLatin1String(what), QString::fromUtf8(de->value));
        length = zones.toUtcSecs(*end) - zones.toUtcSecs(*start);
    } else if (const auto* du = ev.property("DURATION")) {
        const auto d = ical::parseNominalDuration(du->value);
        if (!d) return QStringLiteral("%1's DURATION cannot be read: %2").arg(QLatin1String(what), QString::fromUtf8(du->value));
        length = d->seconds();
        // Its days are days of the calendar, a day longer or shorter over a skipped or
        // repeated day.
        if (d->days) margin = kDay;
    } else if (start->isDate) {
        length = kDay;
    }
    if (length > ical::kMaxDurationSecs || length < -ical::kMaxDurationSecs)
        return QStringLiteral("%1 lasts more than a thousand years").arg(QLatin1String(what));
    if (start->isDate) {
        // Whole dates (Zones::endOf): at least one, each as long as the calendar makes it.
        length = std::max(length, kDay);
        margin = kDay;
    }
    *lengthOut = std::max(*lengthOut, length + margin);
    return QString();
}

}  // namespace

namespace {

QString uidOf(const ical::Component& ev) {
    const auto* uid = ev.property("UID");
    return uid ? uid->text().trimmed() : QString();
}

}  // namespace

std::shared_ptr<const CalendarFile> CalendarFile::item(const QString& uid) const {
    if (uid.isEmpty() || uid == this->uid) return m_self.lock();
    for (const auto& other : m_others)
        if (other->uid == uid) return other;
    return nullptr;
}

std::shared_ptr<const CalendarFile> CalendarFile::parse(const QByteArray& data, QString* error, bool span) {
    auto parsed = ical::parse(data, error);
    if (!parsed) return nullptr;
    auto content = std::make_shared<const ical::Component>(std::move(*parsed));
    // The items by UID in the order of their first event; events without a UID belong to the
    // first item.
    QStringList uids;
    for (const auto& c : content->children) {
        if (c.name != "VEVENT") continue;
        const QString uid = uidOf(c);
        if (uids.isEmpty() || (!uid.isEmpty() && !uids.contains(uid))) uids << uid;
    }
    if (uids.isEmpty()) {
        if (error) *error = QStringLiteral("the file holds no event");
        return nullptr;
    }
    std::shared_ptr<CalendarFile> first;
    std::vector<std::shared_ptr<const CalendarFile>> others;
    QStringList unread;
    QString firstError;
    for (const QString& uid : uids) {
        QString problem;
        auto item = parseItem(content, uid, span, &problem);
        if (!item) {
            if (firstError.isEmpty()) firstError = problem;
            unread << QStringLiteral("the item %1 cannot be read: %2").arg(uid.isEmpty() ? QStringLiteral("without UID") : uid, problem);
            continue;
        }
        item->m_self = item;
        if (!first) first = item;
        else others.push_back(item);
    }
    if (!first) {
        if (error) *error = uids.size() == 1 ? firstError : unread.join(QStringLiteral("; "));
        return nullptr;
    }
    {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8(data);
        if (utf8.hasError())
            first->notes.prepend(QStringLiteral("the file is not UTF-8 text; characters that cannot be read are shown as %1")
                                     .arg(QChar(0xFFFD)));
    }
    first->notes << unread;
    first->unreadItems = unread;
    for (size_t i = 0; i < others.size(); ++i) {
        auto* other = const_cast<CalendarFile*>(others[i].get());
        other->position = static_cast<int>(i) + 1;
        for (const QString& note : other->notes) first->notes << QStringLiteral("the item %1: %2").arg(other->uid, note);
    }
    first->m_others = std::move(others);
    return first;
}

std::shared_ptr<CalendarFile> CalendarFile::parseItem(std::shared_ptr<const ical::Component> content, const QString& itemUid,
                                                     bool span, QString* error) {
    auto file = std::make_shared<CalendarFile>(std::move(content));
    file->zones = std::make_unique<Zones>(file->root);
    auto fail = [&](const QString& msg) -> std::shared_ptr<CalendarFile> {
        if (error) *error = msg;
        return nullptr;
    };
    if (const auto* method = file->root.property("METHOD"))
        file->meetingRequest = method->value.trimmed().compare("REQUEST", Qt::CaseInsensitive) == 0;
    // The first item also takes the events without a UID.
    bool firstItem = true;
    for (const auto& c : file->root.children) {
        if (c.name != "VEVENT") continue;
        firstItem = uidOf(c).isEmpty() || uidOf(c) == itemUid;
        break;
    }
    auto ofItem = [&](const ical::Component& c) {
        const QString uid = uidOf(c);
        return uid == itemUid || (firstItem && uid.isEmpty());
    };

    // The item is the first event without RECURRENCE-ID (the series, or a single appointment);
    // the changed occurrences of that series are the events of the same UID with one.
    int firstEvent = -1;
    for (int i = 0; i < static_cast<int>(file->root.children.size()); ++i) {
        const auto& c = file->root.children[i];
        if (c.name != "VEVENT" || !ofItem(c)) continue;
        if (firstEvent < 0) firstEvent = i;
        if (file->master < 0 && !c.property("RECURRENCE-ID")) file->master = i;
    }
    if (firstEvent < 0) return fail(QStringLiteral("the file holds no event"));
    if (file->master < 0) file->master = firstEvent;  // changed occurrences without their series
    const auto& m = file->masterEvent();
    const auto* dtstartProp = m.property("DTSTART");
    if (!dtstartProp) return fail(QStringLiteral("the event has no DTSTART"));
    const auto dtstart = ical::dateTimeOf(*dtstartProp);
    if (!dtstart || !dtstart->isValid()) return fail(QStringLiteral("the event's DTSTART is no date"));
    const Zones& zones = *file->zones;
    qint64 longest = 0;
    if (const QString problem = checkTimes(m, zones, "the event", &longest); !problem.isEmpty()) return fail(problem);
    if (const auto* uid = m.property("UID")) file->uid = uid->text().trimmed();
    if (const auto* summary = m.property("SUMMARY")) file->subjects << summary->text();
    file->recurring = (m.property("RRULE") || m.property("RDATE")) && !m.property("RECURRENCE-ID");
    const qint64 startUtc = zones.toUtcSecs(*dtstart);
    file->firstStartUtc = startUtc;
    file->lastStartUtc = startUtc;
    if (const auto* rid = m.property("RECURRENCE-ID"); rid && !file->recurring) {
        // Its series is asked for where the occurrence was, and it must be found there too, so
        // that the series leaves that occurrence to it.
        if (const auto original = ical::dateTimeOf(*rid)) {
            file->detachedFromUtc = zones.toUtcSecs(*original);
            file->firstStartUtc = std::min(file->firstStartUtc, *file->detachedFromUtc);
            file->lastStartUtc = std::max(file->lastStartUtc, *file->detachedFromUtc);
        }
    }

    int ignored = 0;
    for (int i = 0; i < static_cast<int>(file->root.children.size()); ++i) {
        if (i == file->master) continue;
        const auto& c = file->root.children[i];
        if (c.name != "VEVENT" || !ofItem(c)) continue;
        const auto* rid = c.property("RECURRENCE-ID");
        if (!rid || !file->recurring) {
            ++ignored;
            continue;
        }
        const auto ridValue = ical::dateTimeOf(*rid);
        if (!ridValue) return fail(QStringLiteral("a RECURRENCE-ID is no date"));
        if (const QString problem = checkTimes(c, zones, "a changed occurrence", &longest); !problem.isEmpty())
            return fail(problem);
        Event e;
        e.index = i;
        e.isOverride = true;
        e.recurrenceId = *ridValue;
        e.recurrenceUtc = zones.toUtcSecs(*ridValue);
        if (const auto* status = c.property("STATUS"))
            e.cancelled = status->value.trimmed().compare("CANCELLED", Qt::CaseInsensitive) == 0;
        if (const auto range = rid->param("RANGE"))
            e.thisAndFuture = range->trimmed().compare(QLatin1String("THISANDFUTURE"), Qt::CaseInsensitive) == 0;
        if (const auto* ds = c.property("DTSTART")) {
            const auto d = ical::dateTimeOf(*ds);
            if (!d) return fail(QStringLiteral("a changed occurrence's DTSTART is no date"));
            const qint64 utc = zones.toUtcSecs(*d);
            file->firstStartUtc = std::min(file->firstStartUtc, utc);
            file->lastStartUtc = std::max(file->lastStartUtc, utc);
            if (e.thisAndFuture) file->rangeShiftSecs = std::max(file->rangeShiftSecs, std::abs(utc - e.recurrenceUtc));
        }
        if (const auto* summary = c.property("SUMMARY")) file->subjects << summary->text();
        file->overrides.push_back(e);
    }
    if (ignored) file->notes << QStringLiteral("%1 further event(s) of the item are not read").arg(ignored);

    if (file->recurring) {
        const qint64 wall0 = wallOf(*dtstart);
        for (const auto* ruleProp : m.all("RRULE")) {
            bool ok = false;
            const Rule rule = readRule(ruleProp->value, *dtstart, zones, &ok);
            if (!ok) return fail(QStringLiteral("the RRULE cannot be read: %1").arg(QString::fromUtf8(ruleProp->value)));
            file->m_rules.push_back(rule);
            if (rule.kind == Rule::NotExpanded) {
                file->notes << QStringLiteral("the rule %1 is not expanded (a rule repeating more often than daily is "
                                              "expanded only without BY parts); only its first occurrence is listed")
                                   .arg(QString::fromUtf8(ruleProp->value));
                continue;
            }
            if (rule.kind == Rule::Stepped) {
                if (rule.count == 0 && rule.untilWall >= kLastWall) {
                    file->lastStartUtc = kOpenEnd;
                    continue;
                }
                qint64 lastK = rule.untilWall < wall0 ? 0 : (std::min(rule.untilWall, kLastWall) - wall0) / rule.step;
                if (rule.count > 0) lastK = std::min<qint64>(lastK, rule.count - 1);
                const qint64 last = zones.toUtcSecs(atWall(wall0 + lastK * rule.step, *dtstart));
                if (file->lastStartUtc != kOpenEnd) file->lastStartUtc = std::max(file->lastStartUtc, last);
                continue;
            }
            const icalrecurrencetype r = ruleFor(ruleProp->value, *dtstart, zones, &ok);
            if (!icaltime_is_null_time(r.until)) {
                ical::DateTime until = fromIcal(r.until, *dtstart);
                until.isDate = r.until.is_date;
                if (!until.isDate) until.time = QTime(r.until.hour, r.until.minute, r.until.second == 60 ? 59 : r.until.second);
                if (file->lastStartUtc != kOpenEnd)
                    file->lastStartUtc = std::max(file->lastStartUtc, zones.toUtcSecs(until) + kDay);
            } else if (r.count > 0 && !span) {
                file->m_countedFromStart = true;
                file->lastStartUtc = kOpenEnd;
            } else if (r.count > 0) {
                file->m_countedFromStart = true;
                icalrecur_iterator* it = icalrecur_iterator_new(r, toIcal(*dtstart));
                qint64 last = startUtc;
                bool ended = false;
                QElapsedTimer clock;
                clock.start();
                for (int i = 0; it && i < kMaxIndexSteps; ++i) {
                    if ((i & 63) == 63 && clock.elapsed() > kMaxIndexMs) break;
                    const icaltimetype t = icalrecur_iterator_next(it);
                    if (icaltime_is_null_time(t)) { ended = true; break; }
                    if (isValidIcalTime(t)) last = zones.toUtcSecs(fromIcal(t, *dtstart));
                }
                if (it) icalrecur_iterator_free(it);
                if (!ended) file->lastStartUtc = kOpenEnd;
                else if (file->lastStartUtc != kOpenEnd) file->lastStartUtc = std::max(file->lastStartUtc, last);
            } else {
                file->lastStartUtc = kOpenEnd;
            }
        }
        for (const auto* p : m.all("RDATE")) {
            for (const auto& d : ical::dateTimesOf(*p)) {
                const qint64 utc = zones.toUtcSecs(d);
                file->firstStartUtc = std::min(file->firstStartUtc, utc);
                if (file->lastStartUtc != kOpenEnd) file->lastStartUtc = std::max(file->lastStartUtc, utc);
            }
        }
    }
    // An occurrence of a series in a zone with daylight saving may last an hour more or less
    // than its first one.
    file->longestSecs = longest;
    if (file->lastStartUtc == kOpenEnd) file->lastEndUtc = kOpenEnd;
    else file->lastEndUtc = file->lastStartUtc + longest + file->rangeShiftSecs + (file->recurring ? 3600 : 0);
    // Every zone the events name, so that one read as local time is told about.
    auto lookUpZones = [&](const ical::Component& ev) {
        for (const auto& p : ev.properties)
            if (p.params.toUpper().contains("TZID"))
                if (const auto tzid = p.param("TZID"); tzid && !tzid->isEmpty()) zones.knows(*tzid);
    };
    lookUpZones(m);
    for (const auto& e : file->overrides) lookUpZones(file->root.children[e.index]);
    file->notes << zones.unknownZones();
    return file;
}

}  // namespace outlook
