#pragma once
// iCalendar text as content lines. Parsing keeps every line as it was read (folded, with
// its own line ends), so a file written by another program comes back byte for byte except
// for the lines this layer changes: unknown properties and parameters survive a save.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace outlook::ical {

struct Property {
    QByteArray name;    // upper case
    QByteArray params;  // raw text after the name, empty or starting with ';'
    QByteArray value;   // raw (escaped) value, UTF-8
    QByteArray raw;     // the original folded lines; empty for a line made or changed here

    static Property make(const QByteArray& name, const QByteArray& params, const QByteArray& value);
    // A parameter's value (quotes removed, ^-escapes decoded), or none.
    std::optional<QString> param(const QByteArray& name) const;
    // The unescaped text value.
    QString text() const;
};

struct Component {
    QByteArray name;  // upper case: VCALENDAR, VEVENT, VALARM ...
    QByteArray beginRaw, endRaw;
    std::vector<Property> properties;
    std::vector<Component> children;

    const Property* property(const QByteArray& name) const;
    Property* property(const QByteArray& name);
    std::vector<const Property*> all(const QByteArray& name) const;
    // Replaces the first property of that name (keeping its position) or appends it;
    // removes further properties of the name.
    void set(Property p);
    void removeAll(const QByteArray& name);
    // Children of a kind.
    int countChildren(const QByteArray& name) const;
    void removeChildren(const QByteArray& name);
};

// Parses one iCalendar object; on a syntax error gives none and a message. Components
// nested deeper than kMaxNesting are refused.
constexpr int kMaxNesting = 32;
std::optional<Component> parse(const QByteArray& data, QString* error);
QByteArray serialize(const Component& c);

// TEXT values. A TEXT value holds no control character but TAB (RFC 5545): a line break is
// escaped, every other control character is dropped. Old files holding them are still read.
QString unescapeText(const QByteArray& value);
QByteArray escapeText(const QString& text);
// The text without the control characters a TEXT value cannot hold (all but TAB, CR and LF).
QString withoutControls(const QString& text);
// Values of a multi-valued TEXT property (CATEGORIES), split at unescaped commas.
QStringList splitTextList(const QByteArray& value);
QByteArray joinTextList(const QStringList& values);
// A parameter value, quoted when it must be (RFC 6868 escapes for quotes and line breaks).
QByteArray paramValue(const QString& v);

// DATE and DATE-TIME values.
struct DateTime {
    QDate date;
    QTime time;
    bool isDate = false;
    bool utc = false;
    QString tzid;  // empty for UTC, floating and dates
    bool isValid() const { return date.isValid() && (isDate || time.isValid()); }
};
std::optional<DateTime> parseDateTime(const QByteArray& value, const std::optional<QString>& tzid,
                                      bool valueIsDate);
std::optional<DateTime> dateTimeOf(const Property& p);
// All values of a (possibly multi-valued) DATE/DATE-TIME property such as EXDATE or RDATE.
std::vector<DateTime> dateTimesOf(const Property& p);
QByteArray formatDateTime(const DateTime& dt);
// The property's parameters for the value: VALUE=DATE or TZID=..., empty for UTC and floating.
QByteArray dateTimeParams(const DateTime& dt);
Property dateTimeProperty(const QByteArray& name, const DateTime& dt);

// DURATION values in seconds ("PT1H30M", "-P1D"...); none for text that is no duration or
// one longer than kMaxDurationSecs (a thousand years).
constexpr qint64 kMaxDurationSecs = 1000LL * 366 * 86400;
std::optional<qint64> parseDuration(const QByteArray& value);
// A DURATION as written: its days (weeks are seven) are whole days of the calendar, as long
// as the day they fall on (23 or 25 hours on the days the clocks change); its hours, minutes
// and seconds are exact.
struct NominalDuration {
    qint64 days = 0;
    qint64 secs = 0;
    qint64 seconds() const { return days * 86400 + secs; }
};
std::optional<NominalDuration> parseNominalDuration(const QByteArray& value);
QByteArray formatDuration(qint64 seconds);

}  // namespace outlook::ical
