#pragma once
// One calendar file of a vdir folder: its parsed content lines, the time zones it names,
// its series and their changed or cancelled occurrences, and the recurrence expansion.
#include "platform/outlook/ical.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

typedef struct _icaltimezone icaltimezone;

namespace outlook {
struct ZoneRules;
}

namespace outlook {

// Time zones of one calendar: TZIDs resolve to the system's zone data when it knows them
// (IANA or Windows names), else to the file's own VTIMEZONE, else to local time.
class Zones {
public:
    // The file's VTIMEZONEs are read only when a TZID the system does not know is looked up:
    // root stays where it is, with its VTIMEZONEs, while the zones live.
    explicit Zones(const ical::Component& root) : m_root(root) {}
    ~Zones();
    Zones(const Zones&) = delete;
    Zones& operator=(const Zones&) = delete;

    // Seconds since the epoch of a value; dates and floating times are local time.
    qint64 toUtcSecs(const ical::DateTime& dt) const;
    // The value in local time (a date gives local midnight).
    QDateTime toLocal(const ical::DateTime& dt) const;
    // A local date and time written in the same form as style (UTC, a TZID, floating or a date).
    ical::DateTime fromLocal(const QDateTime& local, const ical::DateTime& style) const;
    // Where an event that starts at start (its DTSTART, or an occurrence's start in the same
    // form) ends: a DTEND gives every occurrence the event's exact length, but the days of a
    // date event and the days and weeks of a DURATION are whole days of the calendar (12:00 to
    // 12:00 is 25 hours on the day the clocks go back). day is the day after the last day of a
    // date event, as written (also a day the zone skipped), else invalid. None when the event
    // has no readable end.
    struct End {
        QDateTime at;
        QDate day;
    };
    End endOf(const ical::Component& event, const ical::DateTime& start) const;
    // Whether the TZID names a zone of the system or of the file (else it is read as local time).
    bool knows(const QString& tzid) const;
    // What was said about the zones looked up so far that are read as local time.
    QStringList unknownZones() const { return m_unknown; }

private:
    struct Zone {
        std::shared_ptr<const ZoneRules> rules;
        icaltimezone* ical = nullptr;
        bool local = false;
    };
    const Zone& zone(const QString& tzid) const;
    // The file's own definition of a zone (nullptr: none); refused tells of one too costly to
    // expand.
    icaltimezone* fileZone(const QString& tzid, bool* refused) const;
    const ical::Component& m_root;
    // By TZID; a file names a zone or two, and what zone() gives stays where it is.
    mutable std::list<std::pair<QString, Zone>> m_zones;
    mutable QStringList m_unknown;
};

// An occurrence of a series: its original start (the RECURRENCE-ID value) and that start
// in seconds since the epoch.
struct Occurrence {
    ical::DateTime recurrenceId;
    qint64 startUtc = 0;
};

// Whether two original starts of the same instant name the same occurrence: written in the
// same form, they must be of the same date too. The occurrence of a day the zone skipped
// whole (Pacific/Apia's 2011-12-30) starts at the instant of the next day's, and only its
// date tells them apart.
bool sameOccurrence(const ical::DateTime& a, const ical::DateTime& b);

constexpr qint64 kOpenEnd = std::numeric_limits<qint64>::max();
constexpr qint64 kOpenStart = std::numeric_limits<qint64>::min();

// One item of a calendar file: a single appointment or a series with its changed occurrences,
// the events of one UID. A file may hold several items (an exported calendar, a server that
// groups them): parse() gives the first, whose others() are the rest; all of them read the
// file's one content, and writing one of them back keeps the others as they are.
class CalendarFile {
public:
    struct Event {
        int index = -1;  // position among root.children
        bool isOverride = false;
        ical::DateTime recurrenceId;
        qint64 recurrenceUtc = 0;
        bool cancelled = false;
        // RANGE=THISANDFUTURE: the change holds for every later occurrence too, moved by as
        // much as this one was moved.
        bool thisAndFuture = false;
    };

    // Parses a file's bytes; none (with a message) for text that is no calendar with an event.
    // Where a file is read for its occurrences only (not for the index), `span` false spares
    // the walk through a counted rule to its last occurrence: lastStartUtc and lastEndUtc are
    // then kOpenEnd for such a series.
    // An item that cannot be read is left out with a note on the first that names it; the
    // file cannot be read when none of its items can.
    static std::shared_ptr<const CalendarFile> parse(const QByteArray& data, QString* error, bool span = true);
    explicit CalendarFile(std::shared_ptr<const ical::Component> content) : m_content(std::move(content)) {}
    CalendarFile(const CalendarFile&) = delete;
    CalendarFile& operator=(const CalendarFile&) = delete;

private:
    std::shared_ptr<const ical::Component> m_content;

public:
    const ical::Component& root = *m_content;  // the whole file, every item's events
    // The file's further items (of the first item; the others have none), in the file's order.
    const std::vector<std::shared_ptr<const CalendarFile>>& others() const { return m_others; }
    // The item of that UID among this one and its others (this one for an empty UID), or nullptr.
    std::shared_ptr<const CalendarFile> item(const QString& uid) const;
    // Where the item stands among the file's items: 0 for the first.
    int position = 0;
    std::unique_ptr<Zones> zones;  // over root, so a file stays where it was parsed
    int master = -1;                 // index into root.children of the item's event
    std::vector<Event> overrides;    // changed or cancelled occurrences of the series
    bool recurring = false;          // the master has RRULE or RDATE
    // The item is a changed occurrence of a series whose other events are in another file (a
    // RECURRENCE-ID without its series): its original start, in seconds since the epoch.
    std::optional<qint64> detachedFromUtc;
    bool meetingRequest = false;     // METHOD:REQUEST
    QString uid;
    QStringList subjects;            // of the master and its overrides
    qint64 firstStartUtc = 0;        // earliest start of any occurrence
    qint64 lastStartUtc = 0;         // latest start of any occurrence (kOpenEnd: no end)
    qint64 lastEndUtc = 0;           // no occurrence ends later (kOpenEnd: no end)
    qint64 longestSecs = 0;          // the length of its longest event
    qint64 rangeShiftSecs = 0;       // the most a change of this and future occurrences moves them
    QStringList notes;               // what was left aside while reading
    QStringList unreadItems;         // the file's items that cannot be read, with why (of the first)

    const ical::Component& masterEvent() const { return root.children[master]; }
    // The changed occurrence whose original start is at recurrenceUtc; with recurrenceId, the
    // one of that occurrence (see sameOccurrence).
    const Event* overrideFor(qint64 recurrenceUtc, const ical::DateTime* recurrenceId = nullptr) const;
    // The change of this and future occurrences that holds for the occurrence whose original
    // start is at recurrenceUtc and that has no change of its own: the latest one before it
    // (nullptr: none).
    const Event* rangeFor(qint64 recurrenceUtc) const;
    // Where such an occurrence starts: its original start moved by the wall time that change
    // moved its own occurrence (by the same instant where the two are written in other forms).
    ical::DateTime movedStart(const Event& range, const ical::DateTime& originalStart) const;

    // Occurrences of the series with a start in [fromUtc, toUtc], in time order, without
    // excluded ones; changed occurrences are included (the caller replaces them); at most
    // maxCount. A single appointment gives its one start. When a rule could not be expanded
    // through the whole period, stopped tells up to where.
    std::vector<Occurrence> occurrences(qint64 fromUtc, qint64 toUtc, int maxCount, QString* stopped = nullptr) const;

private:
    // A recurrence rule as read once: a fixed step of wall time (no BY parts) is expanded
    // by arithmetic, other rules by libical's iterator; a rule repeating more often than
    // daily with BY parts is not expanded.
    struct Rule {
        enum Kind { Stepped, Library, NotExpanded } kind = Library;
        QByteArray value;
        qint64 step = 0;       // seconds of wall time between occurrences (Stepped)
        qint64 count = 0;      // COUNT, 0 for none
        qint64 untilWall = 0;  // UNTIL as seconds of wall time (Stepped)
    };
    static Rule readRule(const QByteArray& value, const ical::DateTime& dtstart, const Zones& zones, bool* ok);
    std::vector<Occurrence> expand(qint64 fromUtc, qint64 toUtc, int maxCount, QString* stopped) const;
    static std::shared_ptr<CalendarFile> parseItem(std::shared_ptr<const ical::Component> content, const QString& uid,
                                                   bool span, QString* error);
    std::vector<std::shared_ptr<const CalendarFile>> m_others;
    std::weak_ptr<const CalendarFile> m_self;
    std::vector<Rule> m_rules;
    bool m_countedFromStart = false;  // a counted rule libical expands from its start
    // Occurrences expanded once per span of 32 days and kept: recurrence expansion is the
    // costly part of a period query, and periods are asked for again.
    mutable std::map<qint64, std::vector<Occurrence>> m_spans;
};

}  // namespace outlook
