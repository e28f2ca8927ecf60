// Reports to the reports database, on the file database and on the server database: the
// stored rows, the person, the results in the sheet, the report dates in the appointments,
// and what a failure half-way leaves behind.
#include "common/runtime/errorhandling.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/outlookcode.h"
#include "common/settings/personalsettings.h"
#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/vb/variant.h"
#include "platform/win/dialogs.h"
#include "platform/win/registry.h"
#include "reporting/globals.h"
#include "reporting/reportops.h"
#include "reporting/reportrows.h"
#include "reporting/tests/delivery_fixture.h"

#include <QDir>
#include <QFile>

using namespace hl;
using dtest::Db;
using dtest::Row;

namespace {

// Parameterized over Db, so each TEST_P runs once on the file database and once on the server
// database.
class DbReportTest : public dtest::DeliveryTest, public ::testing::WithParamInterface<Db> {
protected:
    // Opens the parameter's database before each test. The server run is skipped when no server is
    // configured, so every test body can assume an open connection.
    void SetUp() override {
        DeliveryTest::SetUp();
        if (!openDatabase(GetParam())) GTEST_SKIP() << "the test server is not configured (HORALIND_TEST_PG)";
    }
    // What OK does after the confirmation.
    void reportListed() { subReportListedRows(listedRange(), reportTarget()); }
    // Looks only at the last prompt shown, not at earlier ones.
    bool asked(const QString& text) { return box.dialogs().lastPrompt().contains(text); }
    // Counts every prompt that contains "another period", which is the question asked once a
    // report is done. For example, a report followed by a second OK that finds nothing gives 1.
    int questionsAsked() {
        int n = 0;
        for (const auto& r : box.dialogs().shown)
            if (r.prompt.contains(QStringLiteral("another period"))) ++n;
        return n;
    }
};

TEST_P(DbReportTest, AWeekIsStoredWithPersonValuesDatesAndNamesAndEveryAppointmentIsStamped) {
    // The expected costs are 50 times the hours. For example, 1.5 hours gives 75, 7.25 gives 362.5
    // and 2 gives 100.
    gGlobal->CostCarrier = 1;  // the person carries the cost: personal rate 50
    // Rows that leave meta1 or meta2 unset are expected to be stored as Acme and Design, as the
    // expected table shows.
    listRows({{.subject = QStringLiteral("Design review"), .hours = 1.5, .day = QDate(2024, 1, 8), .body = QStringLiteral("Agenda\nMinutes")},
              {.subject = QStringLiteral("Build"), .meta1 = QStringLiteral("Beta"), .meta2 = QStringLiteral("Build"), .hours = 7.25,
               .day = QDate(2024, 1, 10)},
              {.subject = QStringLiteral("Weekend fix"), .meta1 = QStringLiteral("Gamma"), .hours = 2, .day = QDate(2024, 1, 14)}});
    // Taken one second early so that the reported time of the stored rows compares as not earlier,
    // with a second of slack.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    reportListed();

    const auto stored = storedReports();
    ASSERT_EQ(stored.size(), 3);
    struct Expect {
        const char* subject;
        const char* meta1;
        const char* meta2;
        double hours;
        QDate day;
        const char* month;
        const char* weekday;
        const char* body;
    };
    // Expected in listed order and matched to the stored rows by index. A body's "\n" is expected
    // as "\r\n", and an empty body as a single space.
    const Expect expected[] = {
        {"Design review", "Acme", "Design", 1.5, QDate(2024, 1, 8), "January", "Monday", "Agenda\r\nMinutes"},
        {"Build", "Beta", "Build", 7.25, QDate(2024, 1, 10), "January", "Wednesday", " "},
        {"Weekend fix", "Gamma", "Design", 2, QDate(2024, 1, 14), "January", "Sunday", " "},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].subject);
        const QVariantMap& r = stored[i];
        EXPECT_EQ(r["strsubject"].toString(), expected[i].subject);
        EXPECT_EQ(r["strpersonname"].toString(), "Anna Berg");
        EXPECT_EQ(r["strmeta1name"].toString(), expected[i].meta1);
        EXPECT_EQ(r["strmeta2name"].toString(), expected[i].meta2);
        // A third list value is not set, so the field may be null or absent altogether.
        EXPECT_TRUE(vb::IsNull(r["intmeta3id"]) || !r["intmeta3id"].isValid());
        EXPECT_FLOAT_EQ(r["numhours"].toFloat(), float(expected[i].hours));
        EXPECT_EQ(r["dtmdate"].toDateTime().date(), expected[i].day);
        EXPECT_EQ(r["strmonthname"].toString(), expected[i].month);
        EXPECT_EQ(r["strweekdayname"].toString(), expected[i].weekday);
        EXPECT_EQ(r["strbody"].toString(), expected[i].body);
        EXPECT_DOUBLE_EQ(r["curcost"].toDouble(), 50 * expected[i].hours);
        EXPECT_GE(r["dtereported"].toDateTime(), before);
    }
    EXPECT_EQ(storedPersons().size(), 1);
    EXPECT_EQ(resultTexts(), QStringList({"OK", "OK", "OK"}));
    // The stamped subjects come back in alphabetical order, not in listed order.
    EXPECT_EQ(stampedSubjects(), QStringList({"Build", "Design review", "Weekend fix"}));
    EXPECT_EQ(questionsAsked(), 1);  // answered Yes: the window stays
    // Answering Yes keeps the report rows object alive for a second OK.
    EXPECT_TRUE(gReportRows);

    // A second OK finds nothing left to report.
    reportListed();
    // The second OK stores nothing more and asks no second question.
    EXPECT_EQ(storedReports().size(), 3);
    EXPECT_EQ(questionsAsked(), 1);
}

TEST_P(DbReportTest, AValueThatIsNotInTheCommonListGivesMissingValueAndNoQuestion) {
    // With list 1 carrying the cost, the Acme row of 2 hours costs 80 times 2, which is 160.
    gGlobal->CostCarrier = 2;  // list 1 carries the cost: Acme 80 an hour
    // Zeta is not in list 1, so its row gets "Missing value" and is neither stored nor stamped.
    // Because a row is left out, the period question is not asked.
    listRows({{.subject = QStringLiteral("Acme work"), .hours = 2},
              {.subject = QStringLiteral("Zeta work"), .meta1 = QStringLiteral("Zeta")},
              {.subject = QStringLiteral("Gamma work"), .meta1 = QStringLiteral("Gamma")}});
    reportListed();
    EXPECT_EQ(resultTexts(), QStringList({"OK", "Missing value", "OK"}));
    EXPECT_EQ(stampedSubjects(), QStringList({"Acme work", "Gamma work"}));
    const auto stored = storedReports();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_DOUBLE_EQ(stored[0]["curcost"].toDouble(), 160);
    EXPECT_DOUBLE_EQ(stored[1]["curcost"].toDouble(), 0);  // Gamma has no rate
    EXPECT_EQ(questionsAsked(), 0);
    // the row left out is named, as the rows that wait are
    ASSERT_EQ(box.dialogs().shown.size(), 1u);
    const QString told = box.dialogs().shown[0].prompt;
    for (const QString& part : {QStringLiteral("\"Zeta work\" of "), QStringLiteral("because the value \"Zeta\" is no longer in")})
        EXPECT_TRUE(told.contains(part)) << told.toStdString();
    // The message names only the rows left out, never the rows that went.
    EXPECT_FALSE(told.contains(QStringLiteral("Acme work"))) << told.toStdString();
}

// A value the administrator took out of its list after the settings were read: the
// database refuses its rows, which wait as rows with a value no longer in the list; the
// other rows are stored, and the user is told which rows wait and why.
TEST_P(DbReportTest, AValueTakenOutOfTheListDuringTheReportLetsItsRowsWaitAndTheOthersGo) {
    // Two rows use Gamma. One subject contains a quote and an ampersand, to check that it appears
    // verbatim in the message.
    listRows({{.subject = QStringLiteral("Acme work")},
              {.subject = QStringLiteral("Gamma one"), .meta1 = QStringLiteral("Gamma"), .day = QDate(2024, 1, 9)},
              {.subject = QStringLiteral("Beta work"), .meta1 = QStringLiteral("Beta")},
              {.subject = QStringLiteral("O'Neil & Co for Gamma"), .meta1 = QStringLiteral("Gamma"), .day = QDate(2024, 1, 10)}});
    // Gamma is removed after the rows are listed, so the report still offers Gamma rows and the
    // database refuses them.
    execute(QStringLiteral("DELETE FROM tblMeta1 WHERE strName = 'Gamma'"));
    reportListed();

    EXPECT_EQ(resultTexts(), QStringList({"OK", "Missing value", "OK", "Missing value"}));
    EXPECT_EQ(stampedSubjects(), QStringList({"Acme work", "Beta work"}));
    QStringList stored;
    for (const auto& r : storedReports()) stored << r["strsubject"].toString();
    EXPECT_EQ(stored, QStringList({"Acme work", "Beta work"}));
    EXPECT_EQ(questionsAsked(), 0) << "the period is not done";
    ASSERT_EQ(box.dialogs().shown.size(), 1u);
    const QString told = box.dialogs().shown[0].prompt;
    for (const QString& row : {QStringLiteral("\"Gamma one\" of "), QStringLiteral("\"O'Neil & Co for Gamma\" of "),
                               QStringLiteral("because the value \"Gamma\" was taken out of")})
        EXPECT_TRUE(told.contains(row)) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("Acme work"))) << told.toStdString();
}

// With StartGrid true, answering No to the period question ends the program. StartGrid is saved as
// false, and the row was already stamped before the question.
TEST_P(DbReportTest, NoAfterTheQuestionSavesTheGridChoiceAndEndsTheProgram) {
    gPersonal->StartGrid = true;
    listRows({{.subject = QStringLiteral("Only row")}});
    box.dialogs().answers.push_back(win::vbNo);
    EXPECT_THROW(reportListed(), hltest::ProgramEnded);
    EXPECT_EQ(questionsAsked(), 1);
    EXPECT_FALSE(gPersonal->StartGrid);  // the row view was shown
    EXPECT_EQ(stampedSubjects(), QStringList({"Only row"}));
}

// The database fails at Row 3, so Rows 1 and 2 are stored and stamped and nothing after them is.
// The file database ends the program; the server shows a message that Cancel answers without an
// error report.
TEST_P(DbReportTest, ADatabaseThatFailsHalfWayLeavesEveryStoredRowStampedAndNothingElse) {
    listRows({{.subject = QStringLiteral("Row 1")}, {.subject = QStringLiteral("Row 2")}, {.subject = QStringLiteral("Row 3")},
              {.subject = QStringLiteral("Row 4")}});
    failDatabaseAt(QStringLiteral("Row 3"));
    if (GetParam() == Db::File) {
        EXPECT_THROW(reportListed(), hltest::ProgramEnded);  // a refused row: the error report ends the program
    } else {
        // a lost connection is said plainly; Cancel keeps the window
        box.dialogs().answers.push_back(win::vbCancel);
        EXPECT_NO_THROW(reportListed());
        EXPECT_TRUE(asked(QStringLiteral("connection to the database server was lost"))) << box.dialogs().lastPrompt().toStdString();
        EXPECT_FALSE(fncRunFailed());
    }

    auto subjects = [&] {
        QStringList s;
        for (const auto& r : storedReports()) s << r["strsubject"].toString();
        return s;
    };
    EXPECT_EQ(subjects(), QStringList({"Row 1", "Row 2"}));
    EXPECT_EQ(stampedSubjects(), QStringList({"Row 1", "Row 2"}));

    // The next run lists the period again: only the two rows that were not stored go, once.
    repairDatabase();
    subCloseConnection();  // a new run of the program
    resetErrorState();
    relistFromCalendar();
    // Only the two unstored rows are offered again, so each subject ends up stored exactly once.
    EXPECT_EQ(resultTexts().count(QStringLiteral("Not Posted")), 2);
    reportListed();
    EXPECT_EQ(subjects(), QStringList({"Row 1", "Row 2", "Row 3", "Row 4"}));
    EXPECT_EQ(stampedSubjects(), QStringList({"Row 1", "Row 2", "Row 3", "Row 4"}));
}

// Saving Row 2's appointment fails. Its stored row is taken out again and the program ends, so Row
// 3 is never stored and only Row 1 remains.
TEST_P(DbReportTest, AnAppointmentThatCannotBeSavedTakesItsRowBackOut) {
    listRows({{.subject = QStringLiteral("Row 1")}, {.subject = QStringLiteral("Row 2")}, {.subject = QStringLiteral("Row 3")}});
    breakSaving(QStringLiteral("Row 2"));
    EXPECT_THROW(reportListed(), hltest::ProgramEnded);
    QStringList subjects;
    for (const auto& r : storedReports()) subjects << r["strsubject"].toString();
    EXPECT_EQ(subjects, QStringList({"Row 1"}));
    EXPECT_EQ(stampedSubjects(), QStringList({"Row 1"}));
}

TEST_P(DbReportTest, TheDepartmentIsAskedOnceAndCancelLeavesItOpenUntilTheNextReport) {
    // A department value of "1" turns on the question about the person's department.
    gGlobal->OtherSettings.SetValue(QStringLiteral("ADDepartment"), QStringLiteral("1"));
    listRows({{.subject = QStringLiteral("Row 1")}});
    // An empty input is taken as Cancel. The report still goes on, and the person's category stays
    // empty.
    box.dialogs().inputs.push_back(QString());  // Cancel
    reportListed();
    ASSERT_EQ(box.dialogs().asked.size(), 1u);
    EXPECT_EQ(box.dialogs().asked[0].prompt, "Please state which department you belong to");
    EXPECT_EQ(box.dialogs().asked[0].title, "Horalind for Outlook Reporting");
    ASSERT_EQ(storedReports().size(), 1);  // the report went on
    auto persons = storedPersons();
    ASSERT_EQ(persons.size(), 1);
    EXPECT_TRUE(persons[0]["strpersoncategory"].toString().isEmpty());

    // The next report asks again; the answer is kept, and nobody is asked after that.
    listRows({{.subject = QStringLiteral("Row 2")}, {.subject = QStringLiteral("Row 3")}});
    box.dialogs().inputs.push_back(QStringLiteral("Sales"));
    // The second report asks again and keeps "Sales". The third report does not ask, and a single
    // person row holds the category.
    reportListed();
    EXPECT_EQ(box.dialogs().asked.size(), 2u);
    listRows({{.subject = QStringLiteral("Row 4")}});
    reportListed();
    EXPECT_EQ(box.dialogs().asked.size(), 2u);
    persons = storedPersons();
    ASSERT_EQ(persons.size(), 1);
    EXPECT_EQ(persons[0]["strpersoncategory"].toString(), "Sales");
    EXPECT_EQ(storedReports().size(), 4);
}

// Three names, one with an accent and two with quotes, each report twice. That should give three
// person rows and six reports, each report pointing to its own person.
TEST_P(DbReportTest, NamesWithQuotesFindTheirOwnPersonRow) {
    for (const QString& name : {QStringLiteral("Se\u00e1n O'Neil"), QStringLiteral("Anna Berg"), QStringLiteral("O'Neil")}) {
        gUserName = name;
        listRows({{.subject = QStringLiteral("Work of ") + name}});
        reportListed();
        listRows({{.subject = QStringLiteral("More work of ") + name}});
        reportListed();
    }
    const auto persons = storedPersons();
    ASSERT_EQ(persons.size(), 3);
    const auto stored = storedReports();
    ASSERT_EQ(stored.size(), 6);
    // Each subject ends with the name it was written for, so a matching person name shows the row
    // found its own person.
    for (const auto& r : stored) EXPECT_TRUE(r["strsubject"].toString().endsWith(r["strpersonname"].toString())) << r["strsubject"].toString().toStdString();
    EXPECT_EQ(resultTexts().count(QStringLiteral("OK")), 6);
}

TEST_P(DbReportTest, PersonIdentifiersBeyondSixteenBitsAreKept) {
    // The id 40000 exceeds 32767, the largest signed 16-bit value. Storing it unchanged shows the
    // person's id is not cut down.
    execute(QStringLiteral("INSERT INTO tblPersons (intPersonID, strPersonName) VALUES (40000, 'Anna Berg')"));
    listRows({{.subject = QStringLiteral("Row 1")}});
    reportListed();
    const auto stored = storedReports();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0]["intpersonid"].toLongLong(), 40000);
    EXPECT_EQ(resultTexts(), QStringList({"OK"}));
}

TEST_P(DbReportTest, AReportOfRowsThatAllLackAValueStoresNothingAndAnnouncesNothing) {
    // An empty meta2 leaves the row without a value. Nothing is stored, the row stays "Not Posted"
    // and no question is asked.
    listRows({{.subject = QStringLiteral("No task"), .meta2 = QString()}});
    reportListed();
    EXPECT_EQ(storedReports().size(), 0);
    EXPECT_EQ(storedPersons().size(), 1);  // the person is still looked up
    EXPECT_EQ(resultTexts(), QStringList({"Not Posted"}));
    EXPECT_TRUE(stampedSubjects().isEmpty());
    EXPECT_EQ(questionsAsked(), 0);
}

// Called with false, fncReportToAccess returns a new record set of row counters and result codes,
// one record per reported row. The report record set keeps a null intResult, and only one report
// is stored.
TEST_P(DbReportTest, ResultsCanGoIntoASeparateReturnRecordSet) {
    listRows({{.subject = QStringLiteral("Row 1")}, {.subject = QStringLiteral("Row 2"), .meta1 = QStringLiteral("Zeta")}});
    cReportRows report;
    report.ReportsRange = listedRange();
    report.ReadReportsFromRange();
    auto rs = report.ToRecordset();
    auto results = fncReportToAccess(rs, false);
    ASSERT_TRUE(results);
    ASSERT_NE(results, rs);
    EXPECT_EQ(results->Fields().names(), QStringList({"intRowCounter", "intResult"}));
    ASSERT_EQ(results->RecordCount(), 2);
    results->MoveFirst();
    EXPECT_EQ(results->Fields(0).Value().toLongLong(), 1);
    EXPECT_EQ(results->Fields(1).Value().toLongLong(), 1);
    results->MoveNext();
    EXPECT_EQ(results->Fields(0).Value().toLongLong(), 2);
    EXPECT_EQ(results->Fields(1).Value().toLongLong(), 6);
    rs->MoveFirst();
    EXPECT_TRUE(vb::IsNull(rs->Fields(QStringLiteral("intResult")).Value()));  // the report record set is left as it was
    EXPECT_EQ(storedReports().size(), 1);
}

// Each test runs on both databases, named by dtest::dbName.
INSTANTIATE_TEST_SUITE_P(Databases, DbReportTest, ::testing::Values(Db::File, Db::Server), dtest::dbName);

}  // namespace
