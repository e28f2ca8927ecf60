#pragma once
// qbXML text of the message sets that travel between the session manager and the company:
// a request message set carries time-tracking add requests, an answer carries one response
// per request with its status. The texts are what the company's journal keeps.
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <?qbxml version="5.0"?>
//   <QBXML country="US">
//     <QBXMLMsgsRq onError="stopOnError">
//       <TimeTrackingAddRq requestID="0">
//         <TimeTrackingAdd>
//           <TxnDate>2024-01-08</TxnDate>
//           <EntityRef><FullName>Anna Berg</FullName></EntityRef>
//           <CustomerRef><FullName>Acme:Website</FullName></CustomerRef>
//           <ItemServiceRef><FullName>Design</FullName></ItemServiceRef>
//           <Duration>PT1H30M0S</Duration>
//           <Notes>...</Notes>
//           <IsBillable>true</IsBillable>
//           <ExternalGUID>{6b1c...}</ExternalGUID>
//         </TimeTrackingAdd>
//       </TimeTrackingAddRq>
//       <TimeTrackingQueryRq requestID="1">
//         <TxnDateRangeFilter><FromTxnDate>2024-01-08</FromTxnDate><ToTxnDate>2024-01-08</ToTxnDate></TxnDateRangeFilter>
//         <EntityFilter><FullName>Anna Berg</FullName></EntityFilter>
//       </TimeTrackingQueryRq>
//     </QBXMLMsgsRq>
//   </QBXML>
//
// The answer has QBXMLMsgsRs with TimeTrackingAddRs elements whose attributes statusCode,
// statusSeverity and statusMessage give the outcome, and a TimeTrackingRet with the new
// entry's TxnID when it was added; TimeTrackingQueryRs elements carry one TimeTrackingRet
// (TxnID, TxnDate, EntityRef, ExternalGUID) per entry found. ExternalGUID is the caller's own
// reference of an entry ("{" a GUID "}"), by which it can ask later whether the entry arrived.
#include <QDate>
#include <QList>
#include <QString>
#include <optional>

namespace qb {

struct TimeTrackingAdd {
    std::optional<QDate> TxnDate;
    std::optional<QString> EntityRef;       // FullName
    std::optional<QString> CustomerRef;     // FullName
    std::optional<QString> ItemServiceRef;  // FullName
    std::optional<bool> IsBillable;
    std::optional<QString> Notes;
    std::optional<QString> ExternalGUID;
    // Duration: hours, minutes, seconds (not negative).
    int hours = 0, minutes = 0, seconds = 0;
    bool hasDuration = false;
};

// The time entries of an employee on the days of a range.
struct TimeTrackingQuery {
    std::optional<QDate> FromTxnDate, ToTxnDate;
    std::optional<QString> EntityFilter;  // FullName
};

struct TimeTrackingRet {
    QString TxnID;
    QDate TxnDate;
    QString EntityRef;
    QString ExternalGUID;
};

// The adds come first in a message set, the queries after them.
struct MessageSet {
    QString country = QStringLiteral("US");
    int major = 1, minor = 0;
    QList<TimeTrackingAdd> timeTrackingAdds;
    QList<TimeTrackingQuery> timeTrackingQueries;
    QString version() const { return QStringLiteral("%1.%2").arg(major).arg(minor); }
};

struct Response {
    int requestID = 0;
    int StatusCode = 0;
    QString StatusSeverity;
    QString StatusMessage;
    QString TxnID;  // of the added entry, when there is one
    bool query = false;            // a TimeTrackingQueryRs
    QList<TimeTrackingRet> found;  // the entries a query found
};

QString writeRequest(const MessageSet& set);
// Throws vb::Error (err::BadMessageSet) when the text is no request message set.
MessageSet parseRequest(const QString& text);

QString writeResponse(const QString& version, const QList<Response>& responses);
QList<Response> parseResponse(const QString& text);

// "PT1H30M0S" and back (nullopt when the text is no duration).
QString durationText(int hours, int minutes, int seconds);
std::optional<int> durationMinutes(const QString& text, int* seconds = nullptr);

// The leading number of a version text: digits and one point after blanks are trimmed
// ("2.00" is 2, "13.0 " is 13, "CA3.0" is 0).
double versionNumber(const QString& text);

}  // namespace qb
