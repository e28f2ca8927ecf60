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
// A row's appointment gets its report date exactly when the target has accepted the row:
// the reports database stores the row and stamps the appointment in one transaction, so a
// failure in between leaves neither, and a later report cannot store the row twice.
#include "common/runtime/dictionary.h"
#include "platform/outlook/outlookobject.h"
#include "platform/owc/spreadsheet.h"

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

// What a report target calls when it accepts a row (by its intRowCounter): accept stamps the
// row's appointment and throws when it cannot; withdraw takes a stamp back when the target
// could not keep the row after all.
struct RowStamp {
    std::function<void(qint64 rowCounter)> accept;
    std::function<void(qint64 rowCounter)> withdraw;
};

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
    // another period (No ends the program).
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
// set. stamp (optional) is called for every stored row inside the row's transaction.
std::shared_ptr<ado::Recordset> fncReportToAccess(const std::shared_ptr<ado::Recordset>& rs, bool blnInPlace,
                                                  const RowStamp* stamp = nullptr);
// The reporting person's intPersonID, added when missing; 0 on failure.
qint32 fncGetPersonID();
// Asks once for the user's department; empty when the user cancels.
QString fncAskDepartment();

// Whether the cube builder stands in folder or in the program's own folder.
bool fncCubeBuilderPresent(const QString& folder);

}  // namespace hl
