#include "platform/outlook/calendarfile.h"

#include <QMutex>
#include <QMutexLocker>
#include <libical/ical.h>
#include <algorithm>
#include <set>

namespace outlook {
namespace {

constexpr qint64 kDay = 86400;
constexpr int kMaxIterations = 2000000;

QTimeZone findZone(const QString& tzid) {
    auto tryId = [](const QByteArray& id) -> QTimeZone {
        if (id.isEmpty()) return {};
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

// Seconds of a wall-clock date and time counted as if it were UTC.
qint64 wallSecs(const QDate& d, const QTime& t) {
    return (d.toJulianDay() - 2440588) * 86400 + t.msecsSinceStartOfDay() / 1000;
}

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
        qint64 utc = wall - offsetAt(wall);
        utc = wall - offsetAt(utc);
        return utc;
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

Zones::Zones(const ical::Component& root) {
    for (const auto& c : root.children) {
        if (c.name != "VTIMEZONE") continue;
        if (const auto* id = c.property("TZID")) m_definitions.insert(id->text().trimmed(), ical::serialize(c));
    }
}

Zones::~Zones() {
    for (auto& z : m_zones)
        if (z.ical) icaltimezone_free(z.ical, 1);
}

const Zones::Zone& Zones::zone(const QString& tzid) const {
    auto it = m_zones.find(tzid);
    if (it != m_zones.end()) return *it;
    Zone z;
    z.rules = systemZone(tzid);
    if (!z.rules) {
        const auto def = m_definitions.constFind(tzid);
        if (def != m_definitions.constEnd()) {
            const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + *def + "END:VCALENDAR\r\n";
            if (icalcomponent* cal = icalparser_parse_string(text.constData())) {
                if (icalcomponent* vtz = icalcomponent_get_first_component(cal, ICAL_VTIMEZONE_COMPONENT)) {
                    z.ical = icaltimezone_new();
                    if (!icaltimezone_set_component(z.ical, icalcomponent_new_clone(vtz))) {
                        icaltimezone_free(z.ical, 1);
                        z.ical = nullptr;
                    }
                }
                icalcomponent_free(cal);
            }
        }
        if (!z.ical) z.local = true;
    }
    return *m_zones.insert(tzid, z);
}

qint64 Zones::toUtcSecs(const ical::DateTime& dt) const {
    if (dt.isDate) return QDateTime(dt.date, QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
    if (dt.utc) return wallSecs(dt.date, dt.time);
    if (dt.tzid.isEmpty()) return QDateTime(dt.date, dt.time, Qt::LocalTime).toSecsSinceEpoch();
    const Zone& z = zone(dt.tzid);
    if (z.rules) return z.rules->toUtc(wallSecs(dt.date, dt.time));
    if (z.ical) {
        icaltimetype t = toIcal(dt);
        t.zone = z.ical;
        return static_cast<qint64>(icaltime_as_timet_with_zone(t, z.ical));
    }
    return QDateTime(dt.date, dt.time, Qt::LocalTime).toSecsSinceEpoch();
}

QDateTime Zones::toLocal(const ical::DateTime& dt) const {
    if (dt.isDate) return QDateTime(dt.date, QTime(0, 0), Qt::LocalTime);
    if (dt.tzid.isEmpty() && !dt.utc) return QDateTime(dt.date, dt.time, Qt::LocalTime);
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

const CalendarFile::Event* CalendarFile::overrideFor(qint64 recurrenceUtc) const {
    for (const auto& e : overrides)
        if (e.recurrenceUtc == recurrenceUtc) return &e;
    return nullptr;
}

namespace {

struct Exclusions {
    std::set<qint64> instants;
    std::set<QDate> dates;
    bool contains(qint64 utc, const QDate& localDate) const {
        return instants.count(utc) || dates.count(localDate);
    }
};

Exclusions exclusionsOf(const ical::Component& ev, const Zones& zones) {
    Exclusions ex;
    for (const auto* p : ev.all("EXDATE")) {
        for (const auto& d : ical::dateTimesOf(*p)) {
            if (d.isDate) ex.dates.insert(d.date);
            else ex.instants.insert(zones.toUtcSecs(d));
        }
    }
    return ex;
}

// Prepares the iterator's rule: an UNTIL in UTC is turned into the wall time of the
// series, since the series is iterated in its own wall time.
icalrecurrencetype ruleFor(const QByteArray& value, const ical::DateTime& dtstart, const Zones& zones, bool* ok) {
    icalrecurrencetype r = icalrecurrencetype_from_string(value.constData());
    *ok = r.freq != ICAL_NO_RECURRENCE;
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

}  // namespace

std::vector<Occurrence> CalendarFile::occurrences(qint64 fromUtc, qint64 toUtc, int maxCount) const {
    constexpr qint64 kSpan = 32 * kDay;
    if (!recurring || fromUtc == kOpenStart || toUtc == kOpenEnd || toUtc - fromUtc > 24 * kSpan)
        return expand(fromUtc, toUtc, maxCount);
    auto spanOf = [](qint64 t) { return t >= 0 ? t / kSpan : -((-t + kSpan - 1) / kSpan); };
    std::vector<Occurrence> out;
    for (qint64 span = spanOf(fromUtc); span <= spanOf(toUtc); ++span) {
        auto it = m_spans.find(span);
        if (it == m_spans.end()) it = m_spans.emplace(span, expand(span * kSpan, span * kSpan + kSpan - 1, 1000000)).first;
        for (const Occurrence& o : it->second)
            if (o.startUtc >= fromUtc && o.startUtc <= toUtc && static_cast<int>(out.size()) < maxCount) out.push_back(o);
    }
    return out;
}

std::vector<Occurrence> CalendarFile::expand(qint64 fromUtc, qint64 toUtc, int maxCount) const {
    std::vector<Occurrence> out;
    const auto& ev = masterEvent();
    const auto dtstart = ical::dateTimeOf(*ev.property("DTSTART"));
    const qint64 firstUtc = zones->toUtcSecs(*dtstart);
    if (!recurring) {
        if (firstUtc >= fromUtc && firstUtc <= toUtc) out.push_back({*dtstart, firstUtc});
        return out;
    }
    const Exclusions ex = exclusionsOf(ev, *zones);
    std::set<qint64> seen;
    auto consider = [&](const ical::DateTime& d) {
        const qint64 utc = zones->toUtcSecs(d);
        if (utc < fromUtc || utc > toUtc) return;
        if (ex.instants.count(utc)) return;
        if (!ex.dates.empty() &&
            ex.dates.count(d.isDate ? d.date : QDateTime::fromSecsSinceEpoch(utc, Qt::LocalTime).date()))
            return;
        if (!seen.insert(utc).second) return;
        out.push_back({d, utc});
    };
    consider(*dtstart);
    for (const auto* rule : ev.all("RRULE")) {
        bool ok = false;
        const icalrecurrencetype r = ruleFor(rule->value, *dtstart, *zones, &ok);
        if (!ok) continue;
        icalrecur_iterator* it = icalrecur_iterator_new(r, toIcal(*dtstart));
        if (!it) continue;
        if (r.count == 0 && fromUtc != kOpenStart && fromUtc - 2 * kDay > firstUtc) {
            const ical::DateTime from =
                zones->fromLocal(QDateTime::fromSecsSinceEpoch(fromUtc - 2 * kDay, Qt::LocalTime), *dtstart);
            icaltimetype s = toIcal(from);
            s.zone = dtstart->utc ? icaltimezone_get_utc_timezone() : nullptr;
            icalrecur_iterator_set_start(it, s);
        }
        for (int i = 0; i < kMaxIterations && static_cast<int>(out.size()) < maxCount; ++i) {
            const icaltimetype t = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(t)) break;
            const ical::DateTime d = fromIcal(t, *dtstart);
            if (toUtc != kOpenEnd && zones->toUtcSecs(d) > toUtc + 2 * kDay) break;
            consider(d);
        }
        icalrecur_iterator_free(it);
    }
    for (const auto* p : ev.all("RDATE"))
        for (const auto& d : ical::dateTimesOf(*p)) consider(d);
    std::sort(out.begin(), out.end(), [](const Occurrence& a, const Occurrence& b) { return a.startUtc < b.startUtc; });
    if (static_cast<int>(out.size()) > maxCount) out.resize(maxCount);
    return out;
}

std::shared_ptr<const CalendarFile> CalendarFile::parse(const QByteArray& data, QString* error) {
    auto root = ical::parse(data, error);
    if (!root) return nullptr;
    auto file = std::make_shared<CalendarFile>();
    file->root = std::move(*root);
    file->zones = std::make_unique<Zones>(file->root);
    auto fail = [&](const QString& msg) -> std::shared_ptr<const CalendarFile> {
        if (error) *error = msg;
        return nullptr;
    };
    if (const auto* method = file->root.property("METHOD"))
        file->meetingRequest = method->value.trimmed().compare("REQUEST", Qt::CaseInsensitive) == 0;

    // The item is the first event without RECURRENCE-ID (the series, or a single appointment);
    // the changed occurrences of that series are the events of the same UID with one.
    int firstEvent = -1;
    for (int i = 0; i < static_cast<int>(file->root.children.size()); ++i) {
        const auto& c = file->root.children[i];
        if (c.name != "VEVENT") continue;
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
    if (const auto* uid = m.property("UID")) file->uid = uid->text().trimmed();
    if (const auto* summary = m.property("SUMMARY")) file->subjects << summary->text();
    file->recurring = (m.property("RRULE") || m.property("RDATE")) && !m.property("RECURRENCE-ID");
    const Zones& zones = *file->zones;
    const qint64 startUtc = zones.toUtcSecs(*dtstart);
    file->firstStartUtc = startUtc;
    file->lastStartUtc = startUtc;

    int ignored = 0;
    for (int i = 0; i < static_cast<int>(file->root.children.size()); ++i) {
        if (i == file->master) continue;
        const auto& c = file->root.children[i];
        if (c.name != "VEVENT") continue;
        const auto* rid = c.property("RECURRENCE-ID");
        const auto* uid = c.property("UID");
        if (!rid || !file->recurring || (uid && uid->text().trimmed() != file->uid)) {
            ++ignored;
            continue;
        }
        const auto ridValue = ical::dateTimeOf(*rid);
        if (!ridValue) return fail(QStringLiteral("a RECURRENCE-ID is no date"));
        Event e;
        e.index = i;
        e.isOverride = true;
        e.recurrenceId = *ridValue;
        e.recurrenceUtc = zones.toUtcSecs(*ridValue);
        if (const auto* status = c.property("STATUS"))
            e.cancelled = status->value.trimmed().compare("CANCELLED", Qt::CaseInsensitive) == 0;
        if (const auto* ds = c.property("DTSTART")) {
            const auto d = ical::dateTimeOf(*ds);
            if (!d) return fail(QStringLiteral("a changed occurrence's DTSTART is no date"));
            const qint64 utc = zones.toUtcSecs(*d);
            file->firstStartUtc = std::min(file->firstStartUtc, utc);
            file->lastStartUtc = std::max(file->lastStartUtc, utc);
        }
        if (const auto* summary = c.property("SUMMARY")) file->subjects << summary->text();
        file->overrides.push_back(e);
    }
    if (ignored) file->notes << QStringLiteral("%1 further event(s) in the file are not read").arg(ignored);

    if (file->recurring) {
        for (const auto* rule : m.all("RRULE")) {
            bool ok = false;
            const icalrecurrencetype r = ruleFor(rule->value, *dtstart, zones, &ok);
            if (!ok) return fail(QStringLiteral("the RRULE cannot be read: %1").arg(QString::fromUtf8(rule->value)));
            if (!icaltime_is_null_time(r.until)) {
                ical::DateTime until = fromIcal(r.until, *dtstart);
                until.isDate = r.until.is_date;
                if (!until.isDate) until.time = QTime(r.until.hour, r.until.minute, r.until.second);
                file->lastStartUtc = std::max(file->lastStartUtc, zones.toUtcSecs(until) + kDay);
            } else if (r.count > 0) {
                icalrecur_iterator* it = icalrecur_iterator_new(r, toIcal(*dtstart));
                qint64 last = startUtc;
                bool ended = false;
                for (int i = 0; it && i < 100000; ++i) {
                    const icaltimetype t = icalrecur_iterator_next(it);
                    if (icaltime_is_null_time(t)) { ended = true; break; }
                    last = zones.toUtcSecs(fromIcal(t, *dtstart));
                }
                if (it) icalrecur_iterator_free(it);
                file->lastStartUtc = ended ? std::max(file->lastStartUtc, last) : kOpenEnd;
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
    return file;
}

}  // namespace outlook
