/*
 * Converts between message sets and qbXML text in both directions, using Qt's stream writer and
 * reader. writeRequest and parseRequest handle the request side; writeResponse and parseResponse
 * handle the answer side. The writers emit only the fields that are set, in a fixed element order.
 * The readers walk nested elements with readNextStartElement and skip children they do not know.
 * Any text that cannot be read ends in bad(), which throws vb::Error with BadMessageSet. The
 * duration helpers convert between hours, minutes and seconds and the "PT…H…M…S" text, and
 * versionNumber reads the leading number of a version text.
 */
#include "platform/quickbooks/qbxml.h"

#include "platform/quickbooks/errors.h"
#include "platform/vb/error.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace qb {

namespace {

// A text element whose carriage returns survive the reader's line-end normalisation.
void text(QXmlStreamWriter& w, const QString& name, const QString& value) {
    w.writeStartElement(name);
    // Each carriage return becomes a "&#13;" reference between the parts. For example, "a\r\nb"
    // splits into "a" and "\nb" and is written as a, &#13;, then "\nb". Empty parts are skipped,
    // so "\r" alone writes only the reference and an empty value writes an empty element.
    const QStringList parts = value.split(QLatin1Char('\r'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) w.writeEntityReference(QStringLiteral("#13"));
        if (!parts[i].isEmpty()) w.writeCharacters(parts[i]);
    }
    w.writeEndElement();
}

// Writes a reference as an element holding one FullName child; text() keeps carriage returns in
// the name.
void ref(QXmlStreamWriter& w, const char* name, const QString& fullName) {
    w.writeStartElement(QLatin1String(name));
    text(w, QStringLiteral("FullName"), fullName);
    w.writeEndElement();
}

// Every parse failure in this file ends here, so callers see a single error number and the reason
// is appended to a fixed description.
[[noreturn]] void bad(const QString& why) {
    throw vb::Error(err::BadMessageSet, QStringLiteral("The message set cannot be read: ") + why);
}

// The FullName inside a reference element the reader stands on.
QString readRef(QXmlStreamReader& r) {
    // Reads the children up to the end of the reference element, so the caller's loop resumes
    // after it. A later FullName replaces an earlier one. With no FullName the result is empty.
    QString name;
    while (r.readNextStartElement()) {
        if (r.name() == QLatin1String("FullName")) name = r.readElementText();
        else r.skipCurrentElement();
    }
    return name;
}

}  // namespace

// The parts are written as given, without carrying over: (1, 30, 0) gives "PT1H30M0S", and (0, 90,
// 0) gives "PT0H90M0S".
QString durationText(int hours, int minutes, int seconds) {
    return QStringLiteral("PT%1H%2M%3S").arg(hours).arg(minutes).arg(seconds);
}

std::optional<int> durationMinutes(const QString& text, int* seconds) {
    static const QRegularExpression re(QStringLiteral("^PT(?:(\\d+)H)?(?:(\\d+)M)?(?:(\\d+)S)?$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch() || text.trimmed() == QLatin1String("PT")) return std::nullopt;
    // A missing part captures an empty string, whose toInt is 0.
    if (seconds) *seconds = m.captured(3).toInt();
    // Hours are folded into minutes: "PT1H30M15S" gives 90 with seconds 15, and "PT45S" gives 0
    // with seconds 45.
    return m.captured(1).toInt() * 60 + m.captured(2).toInt();
}

QString writeRequest(const MessageSet& set) {
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeStartDocument();
    // The version comes from set.version(); major 13 and minor 0 give version="13.0".
    w.writeProcessingInstruction(QStringLiteral("qbxml"), QStringLiteral("version=\"%1\"").arg(set.version()));
    w.writeStartElement(QStringLiteral("QBXML"));
    w.writeAttribute(QStringLiteral("country"), set.country);
    w.writeStartElement(QStringLiteral("QBXMLMsgsRq"));
    w.writeAttribute(QStringLiteral("onError"), QStringLiteral("stopOnError"));
    // One counter runs over the adds and then the queries. Two adds and one query get requestIDs
    // 0, 1 and 2, and the adds are always written first.
    int id = 0;
    for (const TimeTrackingAdd& t : set.timeTrackingAdds) {
        w.writeStartElement(QStringLiteral("TimeTrackingAddRq"));
        w.writeAttribute(QStringLiteral("requestID"), QString::number(id++));
        w.writeStartElement(QStringLiteral("TimeTrackingAdd"));
        // Each optional field is written only when it holds a value.
        if (t.TxnDate) w.writeTextElement(QStringLiteral("TxnDate"), t.TxnDate->toString(Qt::ISODate));
        if (t.EntityRef) ref(w, "EntityRef", *t.EntityRef);
        if (t.CustomerRef) ref(w, "CustomerRef", *t.CustomerRef);
        if (t.ItemServiceRef) ref(w, "ItemServiceRef", *t.ItemServiceRef);
        // hasDuration decides whether Duration is written, because zero hours, minutes and seconds
        // cannot tell an unset duration from a zero one.
        if (t.hasDuration) w.writeTextElement(QStringLiteral("Duration"), durationText(t.hours, t.minutes, t.seconds));
        // Notes goes through text() to keep carriage returns. The other text fields use
        // writeTextElement.
        if (t.Notes) text(w, QStringLiteral("Notes"), *t.Notes);
        if (t.IsBillable) w.writeTextElement(QStringLiteral("IsBillable"), *t.IsBillable ? QStringLiteral("true") : QStringLiteral("false"));
        if (t.ExternalGUID) w.writeTextElement(QStringLiteral("ExternalGUID"), *t.ExternalGUID);
        w.writeEndElement();
        w.writeEndElement();
    }
    for (const TimeTrackingQuery& q : set.timeTrackingQueries) {
        w.writeStartElement(QStringLiteral("TimeTrackingQueryRq"));
        w.writeAttribute(QStringLiteral("requestID"), QString::number(id++));
        // The range filter is written only when at least one bound is set, and a missing bound is
        // left out.
        if (q.FromTxnDate || q.ToTxnDate) {
            w.writeStartElement(QStringLiteral("TxnDateRangeFilter"));
            if (q.FromTxnDate) w.writeTextElement(QStringLiteral("FromTxnDate"), q.FromTxnDate->toString(Qt::ISODate));
            if (q.ToTxnDate) w.writeTextElement(QStringLiteral("ToTxnDate"), q.ToTxnDate->toString(Qt::ISODate));
            w.writeEndElement();
        }
        if (q.EntityFilter) ref(w, "EntityFilter", *q.EntityFilter);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// Builds a MessageSet from request text. Adds must come before queries, and unknown elements
// inside known ones are skipped.
MessageSet parseRequest(const QString& text) {
    MessageSet set;
    bool versioned = false;
    QXmlStreamReader r(text);
    // Scans the tokens before the first start element for the qbxml processing instruction. The
    // version must be digits, a point and digits: version="5.0" gives major 5 and minor 0, while
    // "5" fails.
    while (!r.atEnd() && !r.isStartElement()) {
        r.readNext();
        if (r.isProcessingInstruction() && r.processingInstructionTarget() == QLatin1String("qbxml")) {
            static const QRegularExpression re(QStringLiteral("version\\s*=\\s*\"(\\d+)\\.(\\d+)\""));
            const auto m = re.match(r.processingInstructionData().toString());
            if (!m.hasMatch()) bad(QStringLiteral("no qbXML version"));
            set.major = m.captured(1).toInt();
            set.minor = m.captured(2).toInt();
            versioned = true;
        }
    }
    // Catches malformed text in the prolog before the root is examined.
    if (r.hasError()) bad(r.errorString());
    if (!versioned) bad(QStringLiteral("no qbXML version"));
    // If no start element was reached, the name is empty and this check refuses the text as well.
    if (r.name() != QLatin1String("QBXML")) bad(QStringLiteral("no QBXML element"));
    // A missing country attribute gives an empty country, which replaces the default of "US".
    set.country = r.attributes().value(QLatin1String("country")).toString();
    // Other top-level children are skipped. Several QBXMLMsgsRq elements add to the same set.
    while (r.readNextStartElement()) {
        if (r.name() != QLatin1String("QBXMLMsgsRq")) {
            r.skipCurrentElement();
            continue;
        }
        while (r.readNextStartElement()) {
            // A query's children may come in any order. A date that is not ISO is refused, and
            // other children are skipped.
            if (r.name() == QLatin1String("TimeTrackingQueryRq")) {
                TimeTrackingQuery q;
                while (r.readNextStartElement()) {
                    if (r.name() == QLatin1String("TxnDateRangeFilter")) {
                        while (r.readNextStartElement()) {
                            const bool from = r.name() == QLatin1String("FromTxnDate");
                            if (!from && r.name() != QLatin1String("ToTxnDate")) {
                                r.skipCurrentElement();
                                continue;
                            }
                            const QDate d = QDate::fromString(r.readElementText(), Qt::ISODate);
                            if (!d.isValid()) bad(QStringLiteral("a date of TxnDateRangeFilter is no date"));
                            (from ? q.FromTxnDate : q.ToTxnDate) = d;
                        }
                    } else if (r.name() == QLatin1String("EntityFilter")) {
                        q.EntityFilter = readRef(r);
                    } else {
                        r.skipCurrentElement();
                    }
                }
                set.timeTrackingQueries.append(q);
                continue;
            }
            // Once a query has been read, any further request is refused, including another add.
            // Any element name other than the two request kinds is refused. The requestID
            // attributes are not read.
            if (!set.timeTrackingQueries.isEmpty() || r.name() != QLatin1String("TimeTrackingAddRq"))
                bad(QStringLiteral("an unknown request ") + r.name().toString());
            // Every TimeTrackingAdd inside one request element becomes its own entry, in document
            // order.
            while (r.readNextStartElement()) {
                if (r.name() != QLatin1String("TimeTrackingAdd")) {
                    r.skipCurrentElement();
                    continue;
                }
                TimeTrackingAdd t;
                while (r.readNextStartElement()) {
                    // IsBillable is true only for the exact text "true"; "1" or "True" gives
                    // false.
                    const auto n = r.name();
                    if (n == QLatin1String("TxnDate")) {
                        const QDate d = QDate::fromString(r.readElementText(), Qt::ISODate);
                        if (!d.isValid()) bad(QStringLiteral("TxnDate is no date"));
                        t.TxnDate = d;
                    } else if (n == QLatin1String("EntityRef")) t.EntityRef = readRef(r);
                    else if (n == QLatin1String("CustomerRef")) t.CustomerRef = readRef(r);
                    else if (n == QLatin1String("ItemServiceRef")) t.ItemServiceRef = readRef(r);
                    else if (n == QLatin1String("Notes")) t.Notes = r.readElementText();
                    else if (n == QLatin1String("IsBillable")) t.IsBillable = r.readElementText() == QLatin1String("true");
                    else if (n == QLatin1String("ExternalGUID")) t.ExternalGUID = r.readElementText();
                    else if (n == QLatin1String("Duration")) {
                        int seconds = 0;
                        // Duration is stored normalised: "PT0H90M0S" gives 90 minutes, so hours 1
                        // and minutes 30. Seconds are kept as written, so 75S stays 75.
                        const auto minutes = durationMinutes(r.readElementText(), &seconds);
                        if (!minutes) bad(QStringLiteral("Duration is no duration"));
                        t.hasDuration = true;
                        t.hours = *minutes / 60;
                        t.minutes = *minutes % 60;
                        t.seconds = seconds;
                    } else r.skipCurrentElement();
                }
                set.timeTrackingAdds.append(t);
            }
        }
    }
    // Catches reader errors in the body, such as an unclosed element.
    if (r.hasError()) bad(r.errorString());
    return set;
}

// Writes the answer for the given version text. No country attribute is written.
QString writeResponse(const QString& version, const QList<Response>& responses) {
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeStartDocument();
    w.writeProcessingInstruction(QStringLiteral("qbxml"), QStringLiteral("version=\"%1\"").arg(version));
    w.writeStartElement(QStringLiteral("QBXML"));
    w.writeStartElement(QStringLiteral("QBXMLMsgsRs"));
    for (const Response& x : responses) {
        // The element name follows the query flag; every other response is written as an add
        // response.
        w.writeStartElement(x.query ? QStringLiteral("TimeTrackingQueryRs") : QStringLiteral("TimeTrackingAddRs"));
        w.writeAttribute(QStringLiteral("requestID"), QString::number(x.requestID));
        w.writeAttribute(QStringLiteral("statusCode"), QString::number(x.StatusCode));
        w.writeAttribute(QStringLiteral("statusSeverity"), x.StatusSeverity);
        w.writeAttribute(QStringLiteral("statusMessage"), x.StatusMessage);
        // An add's TxnID is written as a TimeTrackingRet holding only TxnID, and is left out when
        // empty.
        if (!x.TxnID.isEmpty()) {
            w.writeStartElement(QStringLiteral("TimeTrackingRet"));
            w.writeTextElement(QStringLiteral("TxnID"), x.TxnID);
            w.writeEndElement();
        }
        for (const TimeTrackingRet& t : x.found) {
            w.writeStartElement(QStringLiteral("TimeTrackingRet"));
            w.writeTextElement(QStringLiteral("TxnID"), t.TxnID);
            w.writeTextElement(QStringLiteral("TxnDate"), t.TxnDate.toString(Qt::ISODate));
            // EntityRef is always written, even when empty, while ExternalGUID is left out when
            // empty.
            ref(w, "EntityRef", t.EntityRef);
            if (!t.ExternalGUID.isEmpty()) w.writeTextElement(QStringLiteral("ExternalGUID"), t.ExternalGUID);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// Reads an answer into one Response per child of QBXMLMsgsRs. The first start element must be
// QBXML, and the version instruction is not checked.
QList<Response> parseResponse(const QString& text) {
    QList<Response> out;
    QXmlStreamReader r(text);
    if (!r.readNextStartElement() || r.name() != QLatin1String("QBXML")) bad(QStringLiteral("no QBXML answer"));
    while (r.readNextStartElement()) {
        if (r.name() != QLatin1String("QBXMLMsgsRs")) {
            r.skipCurrentElement();
            continue;
        }
        // Every child is taken as a response whatever its name. Only TimeTrackingQueryRs marks it
        // as a query.
        while (r.readNextStartElement()) {
            Response x;
            const auto a = r.attributes();
            // Missing attributes give 0 or an empty string.
            x.requestID = a.value(QLatin1String("requestID")).toInt();
            x.StatusCode = a.value(QLatin1String("statusCode")).toInt();
            x.StatusSeverity = a.value(QLatin1String("statusSeverity")).toString();
            x.StatusMessage = a.value(QLatin1String("statusMessage")).toString();
            x.query = r.name() == QLatin1String("TimeTrackingQueryRs");
            while (r.readNextStartElement()) {
                if (r.name() == QLatin1String("TimeTrackingRet")) {
                    TimeTrackingRet t;
                    while (r.readNextStartElement()) {
                        if (r.name() == QLatin1String("TxnID")) t.TxnID = r.readElementText();
                        else if (r.name() == QLatin1String("TxnDate")) t.TxnDate = QDate::fromString(r.readElementText(), Qt::ISODate);
                        else if (r.name() == QLatin1String("EntityRef")) t.EntityRef = readRef(r);
                        else if (r.name() == QLatin1String("ExternalGUID")) t.ExternalGUID = r.readElementText();
                        else r.skipCurrentElement();
                    }
                    // A query collects every TimeTrackingRet. An add keeps the TxnID of the last
                    // one.
                    if (x.query) x.found << t;
                    else x.TxnID = t.TxnID;
                } else r.skipCurrentElement();
            }
            out.append(x);
        }
    }
    // Reader errors throw the same BadMessageSet as request parsing.
    if (r.hasError()) bad(r.errorString());
    return out;
}

// Only the first point counts: "1.2.3" stops before the second point and gives 1.2.
double versionNumber(const QString& text) {
    const QString t = text.trimmed();
    qsizetype end = 0;
    bool point = false;
    while (end < t.size() && (t[end].isDigit() || (!point && t[end] == QLatin1Char('.')))) {
        point = point || t[end] == QLatin1Char('.');
        ++end;
    }
    return t.left(end).toDouble();
}

}  // namespace qb
