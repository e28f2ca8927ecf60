/*
 * Represents one calendar appointment kept in an iCalendar file of a calendar store: a single
 * event, one generated occurrence of a recurring series, or an exception that overrides one
 * occurrence. Items are built by fromFile, at or createNew. reload and readFrom copy the event
 * into a Values record, the setters change that record and set dirty field bits, and Save uses
 * apply and withChanges to write only the dirty fields onto the file as the store holds it at that
 * moment. While listeners are registered through onChange, store notices run fileChanged and
 * followFile, which merge the new file with unsaved edits and mark fields changed on both sides as
 * clashes. Listeners are told later, from the event loop, through changed.
 */
#include "platform/outlook/appointmentitem.h"

#include "platform/outlook/calendarstore.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/ical.h"
#include "platform/vb/conversions.h"
#include "platform/vb/error.h"
#include "platform/vb/localtime.h"
#include "platform/win/locale.h"

#include <QFileInfo>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <cmath>

namespace outlook {
namespace {

// An occurrence's original start written the way the series writes its DTSTART (a date,
// UTC, or a time in its zone), as RECURRENCE-ID and EXDATE must be.
ical::DateTime inFormOfStart(const ical::Component& event, ical::DateTime occurrenceStart) {
    // Only the form is taken from the series: date or time, UTC flag and zone. The occurrence
    // keeps its own date and time. Without a readable DTSTART the value comes back unchanged.
    const auto* ds = event.property("DTSTART");
    if (const auto dtstart = ds ? ical::dateTimeOf(*ds) : std::nullopt) {
        occurrenceStart.isDate = dtstart->isDate;
        occurrenceStart.utc = dtstart->utc;
        occurrenceStart.tzid = dtstart->tzid;
    }
    return occurrenceStart;
}

// Non-standard property names under which the billing text and the message class are kept in the
// event; readFrom and apply must use the same names for a value to survive a round trip.
const QByteArray kBilling = "X-HORALIND-BILLING-INFORMATION";
const QByteArray kMessageClass = "X-HORALIND-MESSAGE-CLASS";

// The user's locale list separator, or a comma when the lookup gives nothing. Categories are
// joined and split with the same separator, so a round trip holds under one locale.
QString listSeparator() {
    return win::GetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_SLIST).value_or(QStringLiteral(","));
}

// CRLF is first folded to LF so existing pairs are not doubled, then every LF becomes CRLF:
// "a\r\nb\nc" becomes "a\nb\nc" and then "a\r\nb\r\nc". A lone CR is left as it is.
QString toCrLf(const QString& text) {
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return s;
}

// The parameters of a property already on the event (a language, for instance) are kept and only
// the value is replaced; a new property gets none.
ical::Property textProperty(const ical::Component& ev, const QByteArray& name, const QString& text) {
    QByteArray params;
    if (const auto* old = ev.property(name)) params = old->params;
    return ical::Property::make(name, params, ical::escapeText(text));
}

// Milliseconds are dropped so the stamp is written to the whole second.
ical::Property nowUtc(const QByteArray& name) {
    ical::DateTime now;
    const QDateTime u = QDateTime::currentDateTimeUtc();
    now.date = u.date();
    now.time = QTime(u.time().hour(), u.time().minute(), u.time().second());
    now.utc = true;
    return ical::dateTimeProperty(name, now);
}

// A calendar file of its own for an event of another file: the file's time zones and the
// event, without the file's method (a request).
std::unique_ptr<ical::Component> standAlone(const CalendarFile& file, ical::Component event) {
    // The copied root keeps every property of the file's root. Its children are replaced by the
    // VTIMEZONE components followed by the given event, so the file's other events and exceptions
    // are left out.
    auto root = std::make_unique<ical::Component>(file.root);
    root->removeAll("METHOD");
    std::vector<ical::Component> kept;
    for (const auto& c : file.root.children)
        if (c.name == "VTIMEZONE") kept.push_back(c);
    kept.push_back(std::move(event));
    root->children = std::move(kept);
    return root;
}

// A time as the item keeps it: in local time, to the second. A valid value keeps its instant
// (the second of two repeated hours stays the second); a local time that Qt could not place
// (one in the hour the clocks go forward) is read by the one rule of local times.
QDateTime localMinute(const QDateTime& dt) {
    // An invalid value whose date and time are each valid is rebuilt through vb::LocalDateTime
    // after cutting it to the second. Anything else invalid comes back unchanged.
    if (!dt.isValid()) {
        if (!dt.date().isValid() || !dt.time().isValid()) return dt;
        const QTime t = dt.time();
        return vb::LocalDateTime(dt.date(), QTime(t.hour(), t.minute(), t.second()));
    }
    // The division rounds toward earlier times, also before the epoch: -1500 ms gives -((1500 +
    // 999) / 1000) = -2 s, where plain division would give -1; 2500 ms gives 2 s.
    const qint64 ms = dt.toMSecsSinceEpoch();
    return QDateTime::fromSecsSinceEpoch(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000), Qt::LocalTime);
}

}  // namespace

namespace {
// The written day is used only while its local midnight is still exactly t. After the time has
// been moved, for example by setStart, the day is taken from t itself.
QDate dayOf(const QDateTime& t, const QDate& written) {
    return written.isValid() && vb::LocalDateTime(written) == t ? written : t.date();
}
}  // namespace

// The first and last day of an all-day span; last is the exclusive end day, as DTEND holds it.
QDate AppointmentItem::Values::first() const { return dayOf(start, firstDay); }
QDate AppointmentItem::Values::last() const { return dayOf(end, endDay); }

std::shared_ptr<AppointmentItem> AppointmentItem::fromFile(std::shared_ptr<Folder> folder, const QString& fileName,
                                                           std::shared_ptr<const CalendarFile> file, Kind kind,
                                                           const outlook::Occurrence* occurrence,
                                                           const CalendarFile::Event* exception) {
    // For an Exception the occurrence is the one named by the override's recurrence id. A Single
    // keeps the default occurrence. reload fills the values at once, so the returned item already
    // shows the file.
    std::shared_ptr<AppointmentItem> item(new AppointmentItem());
    item->m_folder = std::move(folder);
    item->m_fileName = fileName;
    item->m_file = std::move(file);
    item->m_kind = kind;
    if (kind == Exception && exception) {
        item->m_occurrence = {exception->recurrenceId, exception->recurrenceUtc};
    } else if (kind == Occurrence && occurrence) {
        item->m_occurrence = *occurrence;
    }
    item->reload();
    return item;
}

std::optional<qint64> AppointmentItem::occurrenceStart() const {
    // A single item has no occurrence; at() treats a missing start as a request for the whole
    // file.
    if (m_kind == Single) return std::nullopt;
    return m_occurrence.startUtc;
}

QDate AppointmentItem::occurrenceDay() const {
    if (m_kind == Single) return {};
    return m_occurrence.recurrenceId.date;
}

std::shared_ptr<AppointmentItem> AppointmentItem::at(std::shared_ptr<Folder> folder, const QString& fileName,
                                                     std::shared_ptr<const CalendarFile> file, std::optional<qint64> occurrenceStart,
                                                     const QDate& occurrenceDay) {
    // With no start the item stands for the whole file, recurring or not.
    if (!file) return nullptr;
    if (!occurrenceStart) return fromFile(std::move(folder), fileName, std::move(file), Single, nullptr, nullptr);
    // The original start in the series' form on that day.
    std::optional<ical::DateTime> id;
    // The series DTSTART is moved to the requested day while keeping its form. This gives a
    // recurrence id that tells apart occurrences whose instants coincide, and matches overrides
    // written in the series' form.
    if (const auto* dtstart = file->masterEvent().property("DTSTART"); dtstart && occurrenceDay.isValid()) {
        id = ical::dateTimeOf(*dtstart);
        if (id) id->date = occurrenceDay;
    }
    // An override is searched for first. A cancelled one means the occurrence no longer exists, so
    // no item is made.
    if (const auto* ex = file->overrideFor(*occurrenceStart, id ? &*id : nullptr)) {
        if (ex->cancelled) return nullptr;
        return fromFile(std::move(folder), fileName, std::move(file), Exception, nullptr, ex);
    }
    // A file without recurrence has only its overrides to offer; one that did not match above
    // gives no item.
    if (!file->recurring) return nullptr;
    // The occurrences are asked for in a window of exactly that instant, at most three. One
    // matches on its start and, when a day was given, also on its recurrence id.
    for (const outlook::Occurrence& occ : file->occurrences(*occurrenceStart, *occurrenceStart, 3))
        if (occ.startUtc == *occurrenceStart && (!id || sameOccurrence(occ.recurrenceId, *id)))
            return fromFile(std::move(folder), fileName, std::move(file), Occurrence, &occ, nullptr);
    return nullptr;
}

std::shared_ptr<AppointmentItem> AppointmentItem::createNew(std::shared_ptr<Folder> folder, const QString& messageClass) {
    std::shared_ptr<AppointmentItem> item(new AppointmentItem());
    item->m_folder = std::move(folder);
    // An empty class gives the plain appointment class.
    item->m_values.messageClass = messageClass.isEmpty() ? QString::fromLatin1(kClassAppointment) : messageClass;
    // A new appointment starts at the next half hour and lasts half an hour.
    const QDateTime now = QDateTime::currentDateTime();
    // At 10:17 the slot is 10:30 and becomes the start. At 10:45 the slot is 10:00 and an hour is
    // added, giving 11:00. The end is always half an hour later. An hour added at 23:45 gives
    // midnight of the next day.
    const QDateTime slot = vb::LocalDateTime(now.date(), QTime(now.time().hour(), now.time().minute() < 30 ? 30 : 0));
    item->m_values.start = now.time().minute() < 30 ? slot : slot.addSecs(3600);
    item->m_values.end = item->m_values.start.addSecs(1800);
    // Every field is dirty and there is no file name, so the first Save writes a new file with all
    // values.
    item->m_dirty = FAll;
    return item;
}

std::shared_ptr<CalendarStore> AppointmentItem::store() const {
    auto s = m_folder ? m_folder->calendarStore() : nullptr;
    // Fails both when the item has no folder and when its folder has no calendar store.
    if (!s) throw vb::Error(err::OperationFailed, QStringLiteral("The appointment belongs to no calendar folder."));
    return s;
}

void AppointmentItem::reload() {
    // Clearing the dirty bits drops every unsaved edit. An item without a file, such as a new one,
    // keeps its values.
    m_dirty = 0;
    if (!m_file) return;
    const Zones& zones = *m_file->zones;
    if (m_kind == Exception) {
        // An exception is found again by its start and recurrence id. If the override has been
        // removed, the item becomes an occurrence and reads the series below.
        const CalendarFile::Event* ev = m_file->overrideFor(m_occurrence.startUtc, &m_occurrence.recurrenceId);
        if (ev) {
            readFrom(m_file->root.children[ev->index], zones);
            return;
        }
        m_kind = Occurrence;  // its change was undone elsewhere
    } else if (m_kind == Occurrence) {
        // Changed elsewhere since it was read: it shows as the series now holds it.
        if (const CalendarFile::Event* ev = m_file->overrideFor(m_occurrence.startUtc, &m_occurrence.recurrenceId); ev && !ev->cancelled) {
            m_kind = Exception;
            readFrom(m_file->root.children[ev->index], zones);
            return;
        }
    }
    readFrom(m_file->masterEvent(), zones);
    if (m_kind == Occurrence) {
        // An occurrence lasts as the series says from its own start: whole days stay whole
        // days on the days the clocks change.
        const ical::DateTime& id = m_occurrence.recurrenceId;
        // A date-based occurrence starts at local midnight of its recurrence date. A timed one
        // starts at its UTC instant shown in local time.
        m_values.start = id.isDate ? vb::LocalDateTime(id.date) : QDateTime::fromSecsSinceEpoch(m_occurrence.startUtc, Qt::LocalTime);
        m_values.firstDay = id.isDate ? id.date : QDate();
        const Zones::End end = zones.endOf(m_file->masterEvent(), id);
        // An end the zones cannot give falls back to the start, and an end before the start is
        // raised to it, so the length is never negative.
        m_values.end = end.at.isValid() ? end.at : m_values.start;
        m_values.endDay = end.day;
        if (m_values.end < m_values.start) m_values.end = m_values.start;
    }
}

void AppointmentItem::readFrom(const ical::Component& ev, const Zones& zones) {
    // A fresh record is filled, so any property missing from the event resets its field to the
    // default.
    Values v;
    if (const auto* p = ev.property("SUMMARY")) v.subject = p->text();
    if (const auto* p = ev.property("DESCRIPTION")) v.body = toCrLf(p->text());
    if (const auto* p = ev.property(kBilling)) v.billing = p->text();
    if (const auto* p = ev.property(kMessageClass)) v.messageClass = p->text().trimmed();
    // Without a stored class, a file that is a meeting request reads as one and any other as a
    // plain appointment.
    if (v.messageClass.isEmpty())
        v.messageClass = QString::fromLatin1(m_file && m_file->meetingRequest ? kClassMeetingRequest : kClassAppointment);
    // Every CATEGORIES property is read and each is split into its list; entries are trimmed and
    // empty ones dropped.
    for (const auto* p : ev.all("CATEGORIES"))
        for (const QString& c : ical::splitTextList(p->value))
            if (!c.trimmed().isEmpty()) v.categories << c.trimmed();
    if (const auto* p = ev.property("DTSTART")) {
        if (const auto d = ical::dateTimeOf(*p)) {
            v.start = zones.toLocal(*d);
            // All-day follows the DTSTART form alone: a date value means all day.
            v.allDay = d->isDate;
            if (d->isDate) v.firstDay = d->date;
            const Zones::End end = zones.endOf(ev, *d);
            v.end = end.at;
            v.endDay = end.day;
        }
    }
    if (!v.end.isValid() || v.end < v.start) v.end = v.start;
    // PRIVATE, CONFIDENTIAL and X-PERSONAL are matched without regard to case; any other value,
    // PUBLIC included, reads as normal. Without CLASS the default of Values stays.
    if (const auto* p = ev.property("CLASS")) {
        const QByteArray c = p->value.trimmed().toUpper();
        v.sensitivity = c == "PRIVATE" ? olPrivate : c == "CONFIDENTIAL" ? olConfidential : c == "X-PERSONAL" ? olPersonal : olNormal;
    }
    // Only whether an alarm exists is read; its trigger and action are not.
    v.reminderSet = ev.countChildren("VALARM") > 0;
    m_values = v;
    // User properties are read from the same event, so they always match the values read above.
    m_userProperties.load(ev);
}

void AppointmentItem::apply(ical::Component& ev, const Zones& zones, int fields) const {
    // Only fields whose bit is set are written; the event's other properties are left as they are.
    const Values& v = m_values;
    if (fields & FSubject) {
        // An empty text removes the property rather than writing an empty one.
        if (v.subject.isEmpty()) ev.removeAll("SUMMARY");
        else ev.set(textProperty(ev, "SUMMARY", v.subject));
    }
    if (fields & FBody) {
        if (v.body.isEmpty()) ev.removeAll("DESCRIPTION");
        else ev.set(ical::Property::make("DESCRIPTION", {}, ical::escapeText(v.body)));
    }
    if (fields & FTimes) {
        // A timed value keeps the form of the existing DTSTART (its zone, UTC or floating).
        // Without one it is written in UTC.
        ical::DateTime style;
        style.utc = true;
        if (const auto* p = ev.property("DTSTART"))
            if (const auto d = ical::dateTimeOf(*p)) style = *d;
        ical::DateTime s, e;
        if (v.allDay) {
            s.isDate = e.isDate = true;
            s.date = v.first();
            // DTEND of a date span is exclusive. When the last day is not after the first, one day
            // is written: first and last both on day D give DTEND D+1.
            e.date = v.last() > s.date ? v.last() : s.date.addDays(1);
        } else {
            // A date-style DTSTART cannot carry a time, so an event turned from all day to timed
            // is written in UTC.
            if (style.isDate) {
                style = ical::DateTime();
                style.utc = true;
            }
            s = zones.fromLocal(v.start, style);
            e = zones.fromLocal(v.end, style);
        }
        ev.set(ical::dateTimeProperty("DTSTART", s));
        // DURATION is removed because iCalendar does not allow it next to DTEND.
        ev.removeAll("DURATION");
        ev.set(ical::dateTimeProperty("DTEND", e));
    }
    if (fields & FCategories) {
        // Every CATEGORIES property is replaced by one property holding the whole list.
        ev.removeAll("CATEGORIES");
        if (!v.categories.isEmpty()) ev.properties.push_back(ical::Property::make("CATEGORIES", {}, ical::joinTextList(v.categories)));
    }
    if (fields & FBilling) {
        if (v.billing.isEmpty()) ev.removeAll(kBilling);
        else ev.set(ical::Property::make(kBilling, {}, ical::escapeText(v.billing)));
    }
    if (fields & FClass) {
        // The plain appointment class is the default readFrom falls back to, so it is not written;
        // the property is removed.
        if (v.messageClass == QLatin1String(kClassAppointment) || v.messageClass.isEmpty()) ev.removeAll(kMessageClass);
        else ev.set(ical::Property::make(kMessageClass, {}, ical::escapeText(v.messageClass)));
    }
    if (fields & FSensitivity) {
        const char* value = v.sensitivity == olPrivate ? "PRIVATE"
                            : v.sensitivity == olConfidential ? "CONFIDENTIAL"
                            : v.sensitivity == olPersonal ? "X-PERSONAL" : "PUBLIC";
        // A normal sensitivity is not written onto an event without CLASS. An event that has one
        // gets PUBLIC, so an earlier private value does not linger.
        if (v.sensitivity == olNormal && !ev.property("CLASS")) {
        } else {
            ev.set(ical::Property::make("CLASS", {}, value));
        }
    }
    if (fields & FReminder) {
        // Turning the reminder on leaves existing alarms as they are and adds a display alarm
        // fifteen minutes before the start only when there are none.
        if (!v.reminderSet) {
            ev.removeChildren("VALARM");
        } else if (ev.countChildren("VALARM") == 0) {
            ical::Component alarm;
            alarm.name = "VALARM";
            alarm.properties.push_back(ical::Property::make("ACTION", {}, "DISPLAY"));
            alarm.properties.push_back(ical::Property::make("DESCRIPTION", {}, "Reminder"));
            alarm.properties.push_back(ical::Property::make("TRIGGER", {}, "-PT15M"));
            ev.children.push_back(alarm);
        }
    }
}

OlObjectClass AppointmentItem::Class() const {
    // Compared without regard to case, so any casing of the meeting request class counts as one.
    return MessageClass().compare(QLatin1String(kClassMeetingRequest), Qt::CaseInsensitive) == 0 ? olMeetingRequest
                                                                                                 : olAppointment;
}

QString AppointmentItem::MessageClass() const {
    // An exception always reports the exception class, whatever its event stores.
    if (m_kind == Exception) return QString::fromLatin1(kClassException);
    return m_values.messageClass;
}

void AppointmentItem::setMessageClass(const QString& messageClass) {
    // Control characters are removed as for the text fields below, and the field is marked for the
    // next Save.
    m_values.messageClass = ical::withoutControls(messageClass);
    m_dirty |= FClass;
    changed();
}

// A text field takes no control character but TAB and line breaks: the calendar file could
// not hold them (pasted NUL and the like are dropped here, so the item holds what is written).
void AppointmentItem::setSubject(const QString& subject) {
    m_values.subject = ical::withoutControls(subject);
    m_dirty |= FSubject;
    changed();
}

void AppointmentItem::setBody(const QString& body) {
    m_values.body = ical::withoutControls(body);
    m_dirty |= FBody;
    changed();
}

// The upper-case hex of the UTF-8 text "item:" followed by folder path, slash and file name.
// Unsaved items have none, and occurrences and exceptions of one file share the file's value.
QString AppointmentItem::EntryID() const {
    if (m_fileName.isEmpty() || !m_folder) return {};
    return QString::fromLatin1(QByteArray("item:" + (m_folder->path() + QLatin1Char('/') + m_fileName).toUtf8()).toHex().toUpper());
}

std::shared_ptr<OutlookObject> AppointmentItem::Parent() const {
    // An exception's parent is a new single item over the same file; every other item answers with
    // its folder.
    if (m_kind == Exception && m_file) return fromFile(m_folder, m_fileName, m_file, Single, nullptr, nullptr);
    return m_folder;
}

QString AppointmentItem::Categories() const { return m_values.categories.join(listSeparator()); }

void AppointmentItem::setCategories(const QString& categories) {
    QStringList list;
    // Entries are split on the locale separator, trimmed and stripped of empty ones: with a comma,
    // " A, ,B " gives A and B.
    for (const QString& part : ical::withoutControls(categories).split(listSeparator())) {
        const QString t = part.trimmed();
        if (!t.isEmpty()) list << t;
    }
    // The same categories again are no change: the field keeps following its file.
    if (list == m_values.categories) return;
    m_values.categories = list;
    m_dirty |= FCategories;
    changed();
}

void AppointmentItem::setBillingInformation(const QVariant& value) {
    const int id = value.typeId();
    // Date values are stored as text through vb::StoredDateTimeText; anything else through its
    // string form, without control characters.
    if (id == QMetaType::QDateTime || id == QMetaType::QDate) m_values.billing = vb::StoredDateTimeText(value.toDateTime());
    else m_values.billing = ical::withoutControls(value.toString());
    m_dirty |= FBilling;
    changed();
}

void AppointmentItem::setSensitivity(int sensitivity) {
    // Only olNormal through olConfidential are accepted; anything else throws and leaves the item
    // unchanged.
    if (sensitivity < olNormal || sensitivity > olConfidential)
        throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("Sensitivity %1 is not one of 0 to 3.").arg(sensitivity));
    m_values.sensitivity = sensitivity;
    m_dirty |= FSensitivity;
    changed();
}

// A new item is never saved until it has a file name; unsaved user properties also count as a
// change.
bool AppointmentItem::Saved() const { return !m_fileName.isEmpty() && m_dirty == 0 && !m_userProperties.changed(); }

void AppointmentItem::setStart(const QDateTime& start) {
    // The length is taken before the start changes, so the end moves with it: 10:00 to 10:30 moved
    // to 14:00 ends at 14:30.
    const qint64 length = m_values.start.secsTo(m_values.end);
    m_values.start = localMinute(start);
    m_values.end = m_values.start.addSecs(length);
    m_dirty |= FTimes;
    changed();
}

void AppointmentItem::setEnd(const QDateTime& end) {
    m_values.end = localMinute(end);
    // An end before the start is raised to the start rather than refused.
    if (m_values.end < m_values.start) m_values.end = m_values.start;
    m_dirty |= FTimes;
    changed();
}

int AppointmentItem::Duration() const {
    // An all-day event lasts whole days, also across a change of summer time.
    if (m_values.allDay) return static_cast<int>(m_values.first().daysTo(m_values.last()) * 1440);
    // Rounded to the nearest minute, halves away from zero: 90 seconds give 2 minutes.
    return static_cast<int>(std::llround(m_values.start.secsTo(m_values.end) / 60.0));
}

void AppointmentItem::setDuration(int minutes) {
    if (minutes < 0) throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("A duration cannot be negative."));
    // Whole days on an all-day event move the end day: 2880 minutes end at local midnight two days
    // after the first. Any other value is counted from the start in seconds, so 1500 minutes on an
    // all-day event end 25 hours after its start.
    if (m_values.allDay && minutes % 1440 == 0) {
        m_values.endDay = m_values.first().addDays(minutes / 1440);
        m_values.end = vb::LocalDateTime(m_values.endDay);
    } else {
        m_values.end = m_values.start.addSecs(qint64(minutes) * 60);
    }
    m_dirty |= FTimes;
    changed();
}

void AppointmentItem::setAllDayEvent(bool allDay) {
    if (allDay) {
        // The span is widened to whole days. 10:00 to 11:00 on day D becomes D to D+1. An end at
        // midnight of D+1 keeps D+1, and an end earlier than the start day still gives at least
        // one day. Turning all-day off leaves the times as they are.
        const QDate first = m_values.start.date();
        QDate last = m_values.end.date();
        if (m_values.end.time() != QTime(0, 0) || last <= first) last = last.addDays(1);
        if (last <= first) last = first.addDays(1);
        m_values.start = vb::LocalDateTime(first);
        m_values.end = vb::LocalDateTime(last);
    }
    m_values.allDay = allDay;
    m_dirty |= FTimes;
    changed();
}

// Occurrences and exceptions always count, as does a single item over a recurring file.
bool AppointmentItem::IsRecurring() const { return m_kind != Single || (m_file && m_file->recurring); }

void AppointmentItem::setReminderSet(bool set) {
    m_values.reminderSet = set;
    m_dirty |= FReminder;
    changed();
}

void AppointmentItem::Save() {
    // The limits are checked before the store is touched, so a refused Save writes nothing and
    // leaves the item dirty.
    if (m_deleted) throw vb::Error(err::OperationFailed, QStringLiteral("The item was deleted and cannot be saved."));
    // The calendar skips an event this long when it reads it: it is not written.
    if (m_values.start.secsTo(m_values.end) > ical::kMaxDurationSecs)
        throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("An appointment cannot last more than a thousand years."));
    // Nor can the calendar hold a date beyond the four digits of its years (an end pushed past
    // the year 9999 by a start moved with the duration kept).
    auto writable = [](const QDateTime& t) {
        // Both the local and the UTC date must fit, since a start near a year boundary may cross
        // it in either form.
        for (const QDate d : {t.date(), t.toUTC().date()})
            if (d.year() < 1 || d.year() > 9999) return false;
        return true;
    };
    if (!writable(m_values.start) || !writable(m_values.end))
        throw vb::Error(vb::err::InvalidProcedureCall,
                        QStringLiteral("An appointment must start and end between the years 1 and 9999."));
    auto st = store();
    // The event is copied from the override if there is one, otherwise from the series. Its
    // identity and recurrence properties are stripped, and it becomes the template of a new file
    // through the branch below.
    if (m_gone && cutFromSeries()) {
        // Taken out of its series by another program while it was open: it cannot go back
        // into the series, so it is written as an appointment of its own, with a UID of its own.
        const CalendarFile::Event* ex = m_kind == Exception ? m_file->overrideFor(m_occurrence.startUtc, &m_occurrence.recurrenceId) : nullptr;
        ical::Component ev = ex ? m_file->root.children[ex->index] : m_file->masterEvent();
        for (const char* n : {"UID", "CREATED", "RRULE", "RDATE", "EXDATE", "EXRULE", "RECURRENCE-ID"}) ev.removeAll(n);
        m_template = standAlone(*m_file, std::move(ev));
        m_fileName.clear();
        m_kind = Single;
        m_gone = false;
        m_dirty = FAll;
    }
    // A new file is built on the template when there is one, otherwise on a bare calendar root.
    // The first VEVENT of the root is used, or one is added.
    if (m_fileName.isEmpty()) {
        ical::Component root;
        if (m_template) {
            root = *m_template;
        } else {
            root.name = "VCALENDAR";
            root.properties.push_back(ical::Property::make("VERSION", {}, "2.0"));
            root.properties.push_back(ical::Property::make("PRODID", {}, "-//Horalind//Calendar 4//EN"));
        }
        int index = -1;
        for (int i = 0; i < static_cast<int>(root.children.size()); ++i)
            if (root.children[i].name == "VEVENT") { index = i; break; }
        if (index < 0) {
            ical::Component ev;
            ev.name = "VEVENT";
            root.children.push_back(ev);
            index = static_cast<int>(root.children.size()) - 1;
        }
        // The zones come from the root being written, so a template's time zones are used for the
        // times.
        const Zones zones(root);
        ical::Component& ev = root.children[index];
        QString uid = ev.property("UID") ? ev.property("UID")->text().trimmed() : QString();
        // A template's UID is kept; only a missing or blank one is replaced by a new UUID.
        if (uid.isEmpty()) {
            uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            ev.set(ical::Property::make("UID", {}, ical::escapeText(uid)));
        }
        ev.set(nowUtc("DTSTAMP"));
        // CREATED is kept when the template has it, while DTSTAMP is always renewed.
        if (!ev.property("CREATED")) ev.set(nowUtc("CREATED"));
        apply(ev, zones, FAll);
        m_userProperties.store(ev);
        // The item takes the name the store returns, then reads the file back. Its values are not
        // reloaded on this path.
        const QString name = st->add(uid, ical::serialize(root));
        m_fileName = name;
        m_kind = Single;
        m_template.reset();
        m_userProperties.setChanged(false);
        m_file = st->load(name);
        m_dirty = 0;
        st->notifyAdded(name);
        return;
    }
    // A single item writes all fields, so the copy read earlier carries the item's values
    // throughout; others write only their dirty fields.
    if (m_gone) {
        // Deleted by another program while it was open: written back as the file was, with
        // this item's values, under a name no file has now.
        const QString uid = m_file->uid.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : m_file->uid;
        const QString name = st->add(uid, withChanges(*m_file, m_kind == Single ? FAll : m_dirty));
        m_fileName = name;
        m_gone = false;
        if (auto written = st->load(name)) m_file = written;
        st->notifyAdded(name);
    } else {
        // The changed fields go onto the file as it is now, not onto the copy read earlier, so
        // what another program or a sync tool changed meanwhile stays.
        const int dirty = m_dirty;
        // The dirty bits are copied for the callback, which may run against whatever the store
        // holds when it changes the file.
        m_file = st->change(m_fileName, [&](const CalendarFile& file) { return withChanges(file, dirty); });
    }
    // An occurrence that has been written now has an override of its own.
    if (m_kind == Occurrence) m_kind = Exception;
    m_userProperties.setChanged(false);
    // The item holds what its file holds now, also what others wrote into it meanwhile.
    reload();
    // The clashes are cleared after reload, since the item now matches its file.
    m_clashes = 0;
    changed();
}

QByteArray AppointmentItem::withChanges(const CalendarFile& file, int dirty) const {
    // The file's own root is copied, so the file passed in stays as it was.
    ical::Component root = file.root;
    int fields = dirty;
    int index = -1;
    if (m_kind == Single) {
        index = file.master;
    } else if (const auto* ex = file.overrideFor(m_occurrence.startUtc, &m_occurrence.recurrenceId)) {
        index = ex->index;
    }
    // No event was found: an occurrence without an override, or an exception whose override is
    // gone. A new override is built from a copy of the series without its recurrence rules and
    // placed right after the series.
    if (index < 0) {
        // The first change of an occurrence: it becomes an exception of the series, with
        // its own start and end and everything else as the series has it.
        ical::Component ev = file.masterEvent();
        for (const char* n : {"RRULE", "RDATE", "EXDATE", "EXRULE", "RECURRENCE-ID"}) ev.removeAll(n);
        // The copy keeps the series UID; the RECURRENCE-ID in the series' form ties it to its
        // occurrence.
        ev.set(ical::dateTimeProperty("RECURRENCE-ID", inFormOfStart(ev, m_occurrence.recurrenceId)));
        index = file.master + 1;
        root.children.insert(root.children.begin() + index, ev);
        // FTimes is forced so the override gets this occurrence's start and end instead of those
        // copied from the series.
        fields |= FTimes;
    }
    ical::Component& ev = root.children[index];
    apply(ev, *file.zones, fields);
    // Only user properties changed on the item are written, so others in the file stay.
    m_userProperties.storeChanges(ev);
    ev.set(nowUtc("DTSTAMP"));
    ev.set(nowUtc("LAST-MODIFIED"));
    return ical::serialize(root);
}

int AppointmentItem::fieldOf(const QString& property) {
    // Names are matched without regard to case; a name not in the table gives 0, which callers
    // take as no field.
    static const std::pair<const char*, int> fields[] = {
        {"Subject", FSubject}, {"Body", FBody}, {"Start", FTimes}, {"Categories", FCategories},
        {"BillingInformation", FBilling}, {"MessageClass", FClass}, {"Sensitivity", FSensitivity}, {"ReminderSet", FReminder}};
    for (const auto& [name, field] : fields)
        if (property.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return field;
    return 0;
}

template <typename F>
void AppointmentItem::eachField(F&& f) {
    // Each field bit is paired with the members that make it up. FTimes covers five, so taking or
    // clashing on times is all or nothing across start, end, all-day and both days.
    f(FSubject, &Values::subject);
    f(FBody, &Values::body);
    f(FTimes, &Values::start, &Values::end, &Values::allDay, &Values::firstDay, &Values::endDay);
    f(FCategories, &Values::categories);
    f(FBilling, &Values::billing);
    f(FClass, &Values::messageClass);
    f(FSensitivity, &Values::sensitivity);
    f(FReminder, &Values::reminderSet);
}

QStringList AppointmentItem::changedBothWays() const {
    // A name is listed only while its field both clashed and is still unsaved; the list keeps this
    // fixed order.
    static const char* const names[] = {"Subject", "Body", "Start", "Categories", "BillingInformation", "MessageClass", "Sensitivity",
                                        "ReminderSet"};
    QStringList out;
    for (const char* name : names)
        if (m_clashes & m_dirty & fieldOf(QLatin1String(name))) out << QLatin1String(name);
    return out;
}

QVariant AppointmentItem::fileValue(const QString& property) const {
    // A new item is built over the file last read, at the same occurrence, so the answer ignores
    // unsaved edits. When the occurrence is no longer in that file, the answer is an empty
    // QVariant.
    auto file = m_file ? at(m_folder, m_fileName, m_file, occurrenceStart(), occurrenceDay()) : nullptr;
    return file ? file->filterValue(property) : QVariant();
}

void AppointmentItem::takeFileValue(const QString& property) {
    const int field = fieldOf(property);
    // A field that is unknown or not edited leaves the item as it is.
    if (!field || !(m_dirty & field)) return;
    const Values mine = m_values;
    const int dirty = m_dirty & ~field;
    // The file's values are reached through reload, which also clears every dirty bit and may
    // change the kind. The edits are then put back except the one field, which takes the file's
    // value: with Subject and Body edited, taking Subject leaves only Body dirty.
    reload();
    const Values file = m_values;
    m_values = mine;
    eachField([&](int f, auto... members) {
        if (f == field) ((m_values.*members = file.*members), ...);
    });
    m_dirty = dirty;
    m_clashes &= ~field;
    changed();
}

AppointmentItem::~AppointmentItem() {
    // The store keeps the listener until it is removed here.
    if (m_noticeStore) m_noticeStore->removeChangeListener(m_storeListener);
}

AppointmentItem::Notice AppointmentItem::onChange(std::function<void()> changed) {
    const int id = m_nextNotice++;
    m_noticed.emplace_back(id, std::move(changed));
    // Only the first listener registers with the store, and only when the store follows its
    // folder. Otherwise no store is kept, and a later onChange tries again.
    if (!m_noticeStore && m_folder) {
        // The file is followed through the store's notice of the folder.
        if ((m_noticeStore = m_folder->calendarStore()) && m_noticeStore->follow()) {
            // The store callback holds a weak pointer so it never keeps the item alive. An empty
            // name stands for any file.
            std::weak_ptr<OutlookObject> weak = weak_from_this();
            m_storeListener = m_noticeStore->addChangeListener([weak](const QString& name) {
                auto self = std::static_pointer_cast<AppointmentItem>(weak.lock());
                if (self && !self->m_fileName.isEmpty() && (name.isEmpty() || name == self->m_fileName)) self->fileChanged();
            });
        } else {
            m_noticeStore.reset();
        }
    }
    std::weak_ptr<OutlookObject> weak = weak_from_this();
    // The file may have changed since the item was read: followed at once, and told when so.
    QTimer::singleShot(0, [weak] {
        if (auto self = std::static_pointer_cast<AppointmentItem>(weak.lock()); self && !self->m_noticed.empty()) self->fileChanged();
    });
    // The handle carries a deleter that drops this listener by id, through a weak pointer, so an
    // item already destroyed is left alone.
    return Notice(nullptr, [weak, id](void*) {
        if (auto self = std::static_pointer_cast<AppointmentItem>(weak.lock())) self->dropNotice(id);
    });
}

void AppointmentItem::dropNotice(int id) {
    // When the last listener goes, the store listener is removed too, and the next onChange
    // registers it again.
    std::erase_if(m_noticed, [id](const auto& n) { return n.first == id; });
    if (!m_noticed.empty() || !m_noticeStore) return;
    m_noticeStore->removeChangeListener(m_storeListener);
    m_noticeStore.reset();
}

void AppointmentItem::changed() {
    // Notices are coalesced: any number of changes before the event loop runs give each listener
    // one call.
    if (m_noticed.empty() || m_tellQueued) return;
    m_tellQueued = true;
    std::weak_ptr<OutlookObject> weak = weak_from_this();
    QTimer::singleShot(0, [weak] {
        auto self = std::static_pointer_cast<AppointmentItem>(weak.lock());
        if (!self) return;
        self->m_tellQueued = false;
        // The listeners are copied so one may drop itself or another during the round.
        const auto noticed = self->m_noticed;
        for (const auto& [id, fn] : noticed)
            // One told before may have let its notice go.
            if (std::any_of(self->m_noticed.begin(), self->m_noticed.end(), [id = id](const auto& n) { return n.first == id; })) fn();
    });
}

void AppointmentItem::fileChanged() {
    const bool wasGone = m_gone;
    try {
        // The listeners are told when followFile reports a change or when the item has just been
        // found gone.
        if (!followFile() && m_gone == wasGone) return;
    } catch (const vb::Error&) {
        return;  // a folder that cannot be read now: its next change tells again
    }
    changed();
}

bool AppointmentItem::followFile() {
    // Unsaved user properties stop following: they could not be merged and would be lost by
    // reload.
    if (m_fileName.isEmpty() || m_deleted || m_gone || !m_file || m_userProperties.changed()) return false;
    auto st = store();
    st->refresh();
    auto fresh = st->load(m_fileName);
    if (!fresh) {
        // A file still present but unreadable is left for the next notice rather than marked gone.
        if (QFileInfo::exists(st->path() + QLatin1Char('/') + m_fileName)) return false;  // cannot be read now
        m_gone = true;
        return true;
    }
    // The same object from the store means the file is unchanged.
    if (fresh == m_file) return false;
    // An occurrence or exception no longer found in the new file is gone even though the file
    // remains.
    if (m_kind != Single && !at(m_folder, m_fileName, fresh, m_occurrence.startUtc, occurrenceDay())) {
        m_gone = true;
        return true;
    }
    const Values mine = m_values;
    const int dirty = m_dirty;
    const Kind kind = m_kind;
    // reload changes the kind and the values, so both are saved first and the kind is restored
    // before the second read. The first read gives the file as it was, the second as it is now.
    reload();  // the file as it was read
    const Values before = m_values;
    m_file = fresh;
    m_kind = kind;
    reload();  // the file as it is now
    const Values after = m_values;
    // What was set on the item and not saved stays; the file changed it too is a clash.
    bool changed = kind != m_kind;
    // For an edited field the item's value stays. It is a clash when the file changed it and to a
    // value other than the item's: a subject edited to A while the file went from X to Y clashes,
    // one the file also set to A does not.
    eachField([&](int field, auto... members) {
        if (dirty & field) {
            ((m_values.*members = mine.*members), ...);
            const bool theirs = ((before.*members != after.*members) || ...);
            const bool differ = ((mine.*members != after.*members) || ...);
            if (theirs && differ) m_clashes |= field;
        }
        // A change is what a listener would see: a value differing from before, or a change of
        // kind.
        changed = changed || ((mine.*members != m_values.*members) || ...);
    });
    // The dirty bits cleared by reload are put back.
    m_dirty = dirty;
    return changed;
}

bool AppointmentItem::cutFromSeries() const {
    // True when an occurrence or exception is gone while its file still exists, that is, it was
    // taken out of its series.
    if (!m_gone || m_kind == Single || m_fileName.isEmpty() || !m_folder) return false;
    auto st = m_folder->calendarStore();
    return st && QFileInfo::exists(st->path() + QLatin1Char('/') + m_fileName);
}

void AppointmentItem::Close(int saveMode) {
    if (saveMode == olSave) {
        Save();
        return;
    }
    if (!m_fileName.isEmpty()) {
        // Without saving, the edits are dropped by reloading the file as the store holds it, or
        // the copy held when it cannot be read. A never-saved item keeps its values.
        if (auto st = store(); auto fresh = st->load(m_fileName)) m_file = fresh;
        reload();
        changed();
    }
}

void AppointmentItem::Delete() {
    if (m_deleted) return;
    // An unsaved item only records that it is deleted, so a later Save throws.
    if (m_fileName.isEmpty()) {
        m_deleted = true;
        return;
    }
    auto st = store();
    if (m_kind == Single) {
        st->remove(m_fileName);
        m_deleted = true;
        return;
    }
    // An occurrence or exception is removed by dropping its override, if any, and adding an EXDATE
    // in the series' form. The series index moves down when the override came before it.
    st->change(m_fileName, [&](const CalendarFile& file) {
        ical::Component root = file.root;
        int master = file.master;
        if (const auto* ex = file.overrideFor(m_occurrence.startUtc, &m_occurrence.recurrenceId)) {
            root.children.erase(root.children.begin() + ex->index);
            if (ex->index < master) --master;
        }
        ical::Component& series = root.children[master];
        series.properties.push_back(ical::dateTimeProperty("EXDATE", inFormOfStart(series, m_occurrence.recurrenceId)));
        return ical::serialize(root);
    });
    m_deleted = true;
}

std::shared_ptr<AppointmentItem> AppointmentItem::GetAssociatedAppointment(bool addToCalendar) {
    // Only a meeting request has an associated appointment; any other class is refused.
    if (MessageClass().compare(QLatin1String(kClassMeetingRequest), Qt::CaseInsensitive) != 0)
        notSupported("GetAssociatedAppointment");
    auto st = store();
    st->refresh();
    const QString uid = m_file ? m_file->uid : QString();
    if (!uid.isEmpty()) {
        // An appointment is another file of the store with the same UID that is not a meeting
        // request, either in the file or in its message class.
        for (const auto* e : st->candidates(kOpenStart, kOpenEnd)) {
            if (e->uid != uid || e->name == m_fileName) continue;
            auto file = st->load(e->name);
            if (!file || file->meetingRequest) continue;
            auto item = fromFile(m_folder, e->name, file, Single, nullptr, nullptr);
            if (item->MessageClass().compare(QLatin1String(kClassMeetingRequest), Qt::CaseInsensitive) != 0) return item;
        }
    }
    // When none is found, a new item is made over the request's event without its message class,
    // so its file keeps the UID and time zones. The request's values and user properties are
    // copied and saved only when asked.
    auto item = createNew(m_folder, QString::fromLatin1(kClassAppointment));
    if (m_file) {
        ical::Component ev = m_file->masterEvent();
        ev.removeAll(kMessageClass);
        item->m_template = standAlone(*m_file, std::move(ev));
    }
    item->m_values = m_values;
    item->m_values.messageClass = QString::fromLatin1(kClassAppointment);
    item->m_userProperties.copyFrom(m_userProperties);
    item->m_dirty = FAll;
    if (addToCalendar) item->Save();
    return item;
}

QVariant AppointmentItem::filterValue(const QString& property) const {
    // Names are trimmed and matched without regard to case. Numbers come back as double,
    // categories as a list rather than joined text, and an unknown name as an empty QVariant.
    const QString p = property.trimmed();
    auto is = [&](const char* n) { return p.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
    if (is("Subject")) return Subject();
    if (is("Start")) return Start();
    if (is("End")) return End();
    if (is("Duration")) return double(Duration());
    if (is("AllDayEvent")) return AllDayEvent();
    if (is("Categories")) return m_values.categories;
    if (is("BillingInformation")) return BillingInformation();
    if (is("MessageClass")) return MessageClass();
    if (is("Sensitivity")) return double(Sensitivity());
    if (is("IsRecurring")) return IsRecurring();
    if (is("ReminderSet")) return ReminderSet();
    if (is("Body")) return Body();
    if (is("EntryID")) return EntryID();
    if (auto up = m_userProperties.Find(p)) {
        const QVariant v = up->Value();
        // A 64-bit integer user property comes back as a double, like the built-in numbers above.
        if (v.typeId() == QMetaType::LongLong) return v.toDouble();
        return v;
    }
    return {};
}

}  // namespace outlook
