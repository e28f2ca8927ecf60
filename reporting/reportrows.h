#pragma once
// The rows of one report and the report record set that every report target receives, the
// delivery to the targets and what follows it.
//
// The report record set holds, in this order: intRowCounter (the row's position in the
// reported range), dteStartDate, strSubject, intHours, strMeta1 to strMeta3,
// curPersonalRate, intResult (filled by the target), strPerson and strBody. Result codes:
// 1 reported, 4 failed (the web server gave no usable answer, or the partner service
// refused the row), 5 the reporting person was neither found nor added, 6 a meta value is
// not a value of the common meta list; no value: the target did not handle the row.
//
// A row's appointment gets its report date exactly when the target has accepted the row.
// The reports database and the calendar cannot share a transaction, so the delivery to the
// database keeps a journal of the row in flight (reportjournal.h): written before the row is
// stored, finished once the appointment carries its report date. Whatever ends the program
// in between, the next reading or report settles the journal: a stored row gets its report
// date, a row that was not stored stays to be reported, and nothing is stored twice.
//
// The report date is written as ISO 8601 with the offset from UTC (2024-01-08T14:30:00+01:00),
// the same text in every locale; older report dates in a locale's general date form are read
// too.
#include "common/runtime/dictionary.h"
#include "platform/outlook/outlookobject.h"
#include "platform/owc/spreadsheet.h"

#include <QDateTime>
#include <QDomDocument>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace ado {
class Recordset;
}

namespace hl {

class cRowInfo;

// Result codes of a report row.
namespace result {
inline constexpr qint64 Reported = 1;
inline constexpr qint64 Failed = 4;
inline constexpr qint64 PersonFailed = 5;
inline constexpr qint64 MissingValue = 6;
}  // namespace result

// The appointment of a listed row is no longer the one listed: deleted in the calendar, or
// moved there out of the period listed. why says so, in words for the user.
struct RowAppointmentGone {
    QString why;
};

// What a report target uses to stamp the rows it accepted (by their intRowCounter):
// appointment gives a row's appointment (nullptr when there is none); accept stamps it with
// the report date `when` and throws when it cannot: RowAppointmentGone when the appointment
// went from the calendar while the report ran (nothing is stamped then), else the error.
struct RowStamp {
    std::function<outlook::ItemPtr(qint64 rowCounter)> appointment;
    std::function<void(qint64 rowCounter, const QDateTime& when)> accept;
};

// Whether a row of the range is still to be reported (as ReadReportsFromRange takes it),
// without reading the rows' contents.
bool fncAnyRowWaiting(const owc::Range& range);

class cReportRows {
public:
    cReportRows();
    ~cReportRows();

    Dictionary<std::shared_ptr<cRowInfo>> Reports;  // key: the row's RowNumber as text
    std::optional<owc::Range> ReportsRange;

    // Fills Reports from ReportsRange: the rows whose report-date cell (column G) shows the
    // not-posted phrase and whose appointment carries no report date.
    void ReadReportsFromRange();
    // The subject of each row, each followed by CR LF.
    QString ToTabSep() const;
    // The report record set as an XML document.
    QDomDocument ToXML();
    // The report record set: one record per row whose marking is complete and whose hours
    // are a number.
    std::shared_ptr<ado::Recordset> ToRecordset();
    // Delivers the rows to the target (1 web server, 2 file database, 3 server database,
    // 4 partner service or QuickBooks), writes each row's outcome into the sheet, stamps
    // the accepted rows, refreshes the cube and, when every row was reported, asks for
    // another period (No ends the program). A row whose appointment was deleted in the
    // calendar, or moved there out of the period listed, is left out: found before the
    // delivery it goes to no target; found when its appointment is stamped, a database
    // takes its row out again (a target that cannot takes it as reported). The user is told
    // which rows and how many others were reported, no other period is asked for, and
    // ReadAgain is set.
    void Report(qint32 ReportTo);
    // Deletes the common cube beside the file database and starts the cube builder there.
    void subUpdateCommonCube();
    // The appointment's body as plain text with CR LF line breaks; empty when it cannot be
    // read.
    static QString fncGetPlainBody(const outlook::ItemPtr& appointment);

    // The row of a record's intRowCounter; nullptr when there is none.
    std::shared_ptr<cRowInfo> row(qint64 rowCounter) const;

    // The number of records of the last delivery that the target reported (result 1).
    int reportedCount() const { return m_okCount; }
    // Rows of the sheet that were held back from this report (and told to the user): the
    // period is not done while they wait, so no question for another period is asked.
    int HeldBack = 0;
    // The last Report left rows out because their appointment is gone: the period is to be
    // read again, which takes them out of the list.
    bool ReadAgain = false;

private:
    int m_okCount = 0;
};

// A new, empty return record set (intRowCounter, intResult).
std::shared_ptr<ado::Recordset> fncSetupReturRS();

// The hours of a sheet cell as a number: a number, or a text as fncParseHours reads it (the
// one reading of an hours text); nullopt when it is none.
std::optional<double> fncHoursValue(const QVariant& cell);

// Target 1: sends the record set to the report page of the web server in the personal
// report value and fills intResult from its answer.
void subSendXMLReport(ado::Recordset& rs);

// Targets 2 and 3: writes the record set into tblReports with the person from tblPersons.
// With blnInPlace the codes go into rs, which is returned; else into a new return record
// set. stamp (optional) is called for every stored row inside the row's transaction; a row
// whose appointment went from the calendar meanwhile (RowAppointmentGone) is taken out of
// tblReports again, keeps no result, and the next row follows.
std::shared_ptr<ado::Recordset> fncReportToAccess(const std::shared_ptr<ado::Recordset>& rs, bool blnInPlace,
                                                  const RowStamp* stamp = nullptr);
// The reporting person's intPersonID, added when missing; 0 on failure.
qint32 fncGetPersonID();
// Asks once for the user's department; empty when the user cancels.
QString fncAskDepartment();

// The report date as it is written into an appointment: ISO 8601 with the offset from UTC,
// to the second (2024-01-08T14:30:00+01:00).
QString fncReportDateText(const QDateTime& when);
// A report date read back from an appointment: the ISO form above (with or without offset,
// "T" or a blank between date and time), the user locale's own forms, and the general date
// forms that earlier versions wrote in other locales (12/10/2007 2:30:00 PM, 10.12.2007
// 14:30:00, 10/12/2007 14:30:00, ...). A date with an offset is given in local time;
// nullopt when the text is no date.
std::optional<QDateTime> fncReadReportDate(const QString& text);
// The report-date cell of a listed row: the report date in the user's short date format,
// the not-posted phrase when there is none, the text as it stands when it is no date.
QString fncPostedText(const QString& billing);

// The time written into dteReported of a stored row: now, to the millisecond, and at least
// 10 ms after the last one this program gave, so that each row of a person has its own.
QDateTime fncNextReportTime();

// Whether the cube builder stands in folder or in the program's own folder.
bool fncCubeBuilderPresent(const QString& folder);

}  // namespace hl
