// The report rows: which listed rows a report takes, the report record set made of them,
// and the appointment body that goes with each row.
#include "common/runtime/phrasevariables.h"
#include "common/settings/outlookcode.h"
#include "platform/ado/recordset.h"
#include "platform/vb/variant.h"
#include "platform/win/locale.h"
#include "reporting/globals.h"
#include "reporting/reportrows.h"
#include "reporting/rowinfo.h"
#include "reporting/tests/delivery_fixture.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"

#include <QDomDocument>

using namespace hl;

namespace {

// The same fixture under its own name. These tests list rows and read them back without opening a
// database.
class ReportRowsTest : public dtest::DeliveryTest {};

// Each case lists one row, so report key i+1 belongs to case i. Only the exact phrase with an
// empty report date is taken.
TEST_F(ReportRowsTest, OnlyRowsThatShowTheNotPostedPhraseAndCarryNoReportDateAreTaken) {
    struct Case {
        const char* posted;
        const char* billing;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"Not Posted", "", true},
        {"", "", false},              // an empty cell occurs inside the phrase, but is no phrase
        {"Posted", "", false},
        {"Not", "", false},
        {"Not Posted ", "", false},
        {"not posted", "", false},
        {"2007-12-10", "", false},
        {"OK", "", false},
        {"Missing value", "", false},
        {"Error!", "", false},
        {"Failed add person!", "", false},
        // the cell was typed over: the appointment knows it was reported
        {"Not Posted", "10.12.2007 09:00:00", false},
    };
    std::vector<dtest::Row> rows;
    for (size_t i = 0; i < cases.size(); ++i) {
        dtest::Row r;
        // Numbered subjects show in a failure which case it came from.
        r.subject = QStringLiteral("Row %1").arg(i + 1);
        r.posted = QString::fromLatin1(cases[i].posted);
        r.billing = QString::fromLatin1(cases[i].billing);
        rows.push_back(r);
    }
    listRows(rows);
    cReportRows report;
    report.ReportsRange = listedRange();
    report.ReadReportsFromRange();
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(report.Reports.Exists(QString::number(i + 1)), cases[i].taken) << "G = \"" << cases[i].posted << '"';
    EXPECT_EQ(report.Reports.Count(), 1);
}

TEST_F(ReportRowsTest, ATakenRowCarriesTheSheetValuesAndTheAppointmentsStartAndBody) {
    listRows({{.subject = QStringLiteral("Kick-off"), .meta1 = QStringLiteral("Beta"), .meta2 = QStringLiteral("Build"),
               .hours = 2.5, .day = QDate(2024, 1, 9), .body = QStringLiteral("Agenda\nMinutes")},
              {.subject = QStringLiteral("Review"), .hours = 1}});
    // Edits shown in the sheet but not written back are reported as shown.
    sheet->Range(QStringLiteral("A3")).setValue(QStringLiteral("Review (moved)"));
    // F3 holds the second row's hours. The text "0.75" is taken, although the appointment still
    // holds 60 minutes.
    sheet->Range(QStringLiteral("F3")).setValue(QStringLiteral("0.75"));

    cReportRows report;
    report.ReportsRange = listedRange();
    report.ReadReportsFromRange();
    ASSERT_EQ(report.Reports.Keys(), QStringList({"1", "2"}));
    const auto first = report.row(1);
    EXPECT_EQ(first->RowNumber, 1);
    EXPECT_EQ(first->Subject, "Kick-off");
    EXPECT_EQ(first->Marking.colMarkings[0].MetaName, "Beta");
    EXPECT_EQ(first->Marking.colMarkings[1].MetaName, "Build");
    EXPECT_EQ(first->StartTime, QDateTime(QDate(2024, 1, 9), QTime(9, 0)));
    // The body's \n comes back as \r\n.
    EXPECT_EQ(first->NotesField, "Agenda\r\nMinutes");
    EXPECT_EQ(fncHoursValue(first->Hours), 2.5);
    EXPECT_EQ(report.row(2)->Subject, "Review (moved)");
    EXPECT_EQ(fncHoursValue(report.row(2)->Hours), 0.75);
    // One \r\n-terminated line per taken row; here each line is just the subject.
    EXPECT_EQ(report.ToTabSep(), "Kick-off\r\nReview (moved)\r\n");
}

TEST_F(ReportRowsTest, TheBodyIsTheWholePlainTextWithItsLineBreaks) {
    struct Case {
        const char* body;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"line 1\nline 2\n", "line 1\r\nline 2\r\n"},
        {"no final line break", "no final line break"},  // kept whole
        {"a = b; caf\xc3\xa9 =C3=A9", "a = b; caf\xc3\xa9 =C3=A9"},
        {"cr\rlf\r\nboth", "cr\r\nlf\r\nboth"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Each case adds one more appointment with the same subject, and only the item just saved
        // is read.
        auto item = calendar->Items()->Add();
        item->setSubject(QStringLiteral("Body"));
        item->setStart(QDateTime(QDate(2024, 1, 8), QTime(9, 0)));
        item->setBody(QString::fromUtf8(c.body));
        item->Save();
        EXPECT_EQ(cReportRows::fncGetPlainBody(item), QString::fromUtf8(c.expected)) << c.body;
    }
    // A null item gives an empty string, just as an empty body does.
    EXPECT_EQ(cReportRows::fncGetPlainBody(nullptr), QString());
}

TEST_F(ReportRowsTest, TheRecordSetHoldsTheCompleteRowsWithTheirFieldsInOrder) {
    listRows({{.subject = QStringLiteral("Complete"), .hours = 1.5, .day = QDate(2024, 1, 10)},
              {.subject = QStringLiteral("No task"), .meta2 = QString()},
              {.subject = QStringLiteral("Typed hours"), .hours = 1},
              {.subject = QString(300, QLatin1Char('x')), .hours = 2}});
    // F4 belongs to the third listed row, "Typed hours". "two" is no number, so that row is left
    // out of the record set.
    sheet->Range(QStringLiteral("F4")).setValue(QStringLiteral("two"));  // no number
    cReportRows report;
    report.ReportsRange = listedRange();
    report.ReadReportsFromRange();
    // All four rows are still in Reports; only ToRecordset leaves rows out.
    EXPECT_EQ(report.Reports.Count(), 4);
    auto rs = report.ToRecordset();
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->Fields().names(),
              QStringList({"intRowCounter", "dteStartDate", "strSubject", "intHours", "strMeta1", "strMeta2", "strMeta3",
                           "curPersonalRate", "intResult", "strPerson", "strBody"}));
    const QList<ado::DataTypeEnum> types = {ado::adBigInt, ado::adDBDate, ado::adVarWChar, ado::adSingle,
                                            ado::adVarWChar, ado::adVarWChar, ado::adVarWChar, ado::adCurrency,
                                            ado::adBigInt, ado::adVarWChar, ado::adBSTR};
    for (int i = 0; i < types.size(); ++i) EXPECT_EQ(rs->Fields(i).Type(), types[i]) << i;
    ASSERT_EQ(rs->RecordCount(), 2);  // the row without task and the row of "two" hours stay out
    rs->MoveFirst();
    EXPECT_EQ(rs->Fields(QStringLiteral("intRowCounter")).Value().toLongLong(), 1);
    EXPECT_EQ(rs->Fields(QStringLiteral("dteStartDate")).Value().toDate(), QDate(2024, 1, 10));
    EXPECT_EQ(rs->Fields(QStringLiteral("strSubject")).Value(), "Complete");
    EXPECT_FLOAT_EQ(rs->Fields(QStringLiteral("intHours")).Value().toFloat(), 1.5f);
    EXPECT_EQ(rs->Fields(QStringLiteral("strMeta1")).Value(), "Acme");
    EXPECT_EQ(rs->Fields(QStringLiteral("strMeta2")).Value(), "Design");
    EXPECT_TRUE(vb::IsNull(rs->Fields(QStringLiteral("strMeta3")).Value()));  // two personal lists
    EXPECT_DOUBLE_EQ(rs->Fields(QStringLiteral("curPersonalRate")).Value().toDouble(), 50);
    EXPECT_TRUE(vb::IsNull(rs->Fields(QStringLiteral("intResult")).Value()));
    EXPECT_EQ(rs->Fields(QStringLiteral("strPerson")).Value(), "Anna Berg");
    rs->MoveNext();
    // The second record keeps its listed counter 4, so the gap shows which rows were skipped.
    EXPECT_EQ(rs->Fields(QStringLiteral("intRowCounter")).Value().toLongLong(), 4);
    // The 300-character subject is cut to 255 characters.
    EXPECT_EQ(rs->Fields(QStringLiteral("strSubject")).Value().toString().size(), 255);

    // The XML form is the saved record set.
    QDomDocument doc = report.ToXML();
    EXPECT_EQ(doc.documentElement().localName(), "xml");
    // One row element per record, in the #RowsetSchema namespace.
    EXPECT_EQ(doc.elementsByTagNameNS(QStringLiteral("#RowsetSchema"), QStringLiteral("row")).count(), 2);
}

TEST(ReportHours, NumbersAndTextsInEitherFormBecomeHours) {
    // Under a German locale, "1.5" and "2,25" are both read, surrounding spaces are ignored, and
    // text or empty input gives nullopt rather than 0.
    win::setUserLocaleName(QStringLiteral("de_DE.UTF-8"));
    EXPECT_EQ(fncHoursValue(QVariant(1.25)), 1.25);
    EXPECT_EQ(fncHoursValue(QStringLiteral("1.5")), 1.5);
    EXPECT_EQ(fncHoursValue(QStringLiteral("2,25")), 2.25);
    EXPECT_EQ(fncHoursValue(QStringLiteral(" 3 ")), 3.0);
    EXPECT_EQ(fncHoursValue(QStringLiteral("two")), std::nullopt);
    EXPECT_EQ(fncHoursValue(QString()), std::nullopt);
    EXPECT_EQ(fncHoursValue(QVariant()), std::nullopt);
    // The locale override is removed so later tests see the default.
    win::setUserLocaleName(std::nullopt);
}

TEST(ReturnRecordset, HasTheTwoFieldsAndNoRecord) {
    // The result record set starts with no record and two big-integer fields, the counter and the
    // result.
    auto rs = fncSetupReturRS();
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->Fields().names(), QStringList({"intRowCounter", "intResult"}));
    EXPECT_EQ(rs->Fields(0).Type(), ado::adBigInt);
    EXPECT_EQ(rs->Fields(1).Type(), ado::adBigInt);
    EXPECT_EQ(rs->RecordCount(), 0);
}

}  // namespace
