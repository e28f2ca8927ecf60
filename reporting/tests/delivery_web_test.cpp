// Reports to the report page of a web server, against the test web server: what is sent,
// how the answer's results reach the sheet and the appointments, and what every wrong
// answer leaves behind.
#include "common/settings/personalsettings.h"
#include "platform/ado/recordset.h"
#include "reporting/globals.h"
#include "reporting/reportops.h"
#include "reporting/reportrows.h"
#include "reporting/tests/delivery_fixture.h"
#include "tests/support/testwebserver.h"

using namespace hl;
using dtest::Row;
using rtest::TestWebServer;

namespace {

class WebReportTest : public dtest::DeliveryTest {
protected:
    void SetUp() override {
        DeliveryTest::SetUp();
        gPersonal->ReportChoice = 1;
        // The fixture's address ends in one slash; the first test shows that the request path
        // still comes out as /horalind/HLReport.asp, so exactly one trailing slash is dropped
        // before the page name is added.
        gPersonal->ReportValue = server.baseUrl() + QStringLiteral("/");
    }
    // Reports every row in the listed range. The second argument 1 is passed unchanged.
    void reportListed() { subReportListedRows(listedRange(), 1); }
    // Three rows, each with its own case for the result rules. Row 1 carries hours and a body, so
    // the sent fields can be checked. Row 2 carries "Zeta", which the rules answer with 6. Row 3
    // carries "Beta", which the rules answer with 1.
    void listThree() {
        listRows({{.subject = QStringLiteral("Row 1"), .hours = 1.5, .body = QStringLiteral("Notes")},
                  {.subject = QStringLiteral("Row 2"), .meta1 = QStringLiteral("Zeta")},
                  {.subject = QStringLiteral("Row 3"), .meta1 = QStringLiteral("Beta")}});
    }
    // Gives the subjects the test server kept, in the order it stored them. Only rows it answered
    // with 1 appear here.
    QStringList storedSubjects() const {
        QStringList s;
        for (const auto& r : server.storedRows()) s << r.value(QStringLiteral("strSubject")).toString();
        return s;
    }
    TestWebServer server;
};

TEST_F(WebReportTest, TheRecordSetGoesToTheReportPageAndTheAnswerDecidesEachRow) {
    // The answer is decided per row: 6 for "Zeta" and 1 otherwise. With listThree this gives 1, 6,
    // 1, which the sheet shows as "OK", "Missing value", "OK".
    server.setResultRule([](const QVariantMap& row) { return row.value(QStringLiteral("strMeta1")) == "Zeta" ? 6 : 1; });
    listThree();
    reportListed();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/horalind/HLReport.asp");  // one trailing slash of the value dropped
    auto sent = ado::Recordset::create();
    // The record set goes in the body of the GET request as XML. Reading it back proves that the
    // whole list went out in one request, with the person's name added to each row.
    sent->OpenXml(QString::fromUtf8(requests[0].body));
    ASSERT_EQ(sent->RecordCount(), 3);
    sent->MoveFirst();
    EXPECT_EQ(sent->Fields(QStringLiteral("strSubject")).Value(), "Row 1");
    EXPECT_EQ(sent->Fields(QStringLiteral("strPerson")).Value(), "Anna Berg");
    EXPECT_EQ(sent->Fields(QStringLiteral("strBody")).Value(), "Notes");
    EXPECT_FLOAT_EQ(sent->Fields(QStringLiteral("intHours")).Value().toFloat(), 1.5f);

    EXPECT_EQ(storedSubjects(), QStringList({"Row 1", "Row 3"}));
    EXPECT_EQ(resultTexts(), QStringList({"OK", "Missing value", "OK"}));
    EXPECT_EQ(stampedSubjects(), QStringList({"Row 1", "Row 3"}));
    // The question about another period comes only when every row succeeded. Row 2 failed here, so
    // no dialog is shown at all.
    EXPECT_TRUE(box.dialogs().shown.empty());  // not every row succeeded: no question

    // A second OK in the same window sends nothing again.
    reportListed();
    // Rows already reported in this window are not offered again, so the server still has only its
    // first request.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(WebReportTest, EveryRowReportedAsksForAnotherPeriod) {
    listRows({{.subject = QStringLiteral("Row 1")}, {.subject = QStringLiteral("Row 2")}});
    // Without the trailing slash the value produces the same request path.
    gPersonal->ReportValue = server.baseUrl();  // without the trailing slash: the same page
    reportListed();
    EXPECT_EQ(server.requests().value(0).path, "/horalind/HLReport.asp");
    EXPECT_EQ(resultTexts(), QStringList({"OK", "OK"}));
    EXPECT_EQ(stampedSubjects(), QStringList({"Row 1", "Row 2"}));
    ASSERT_EQ(box.dialogs().shown.size(), 1u);
    EXPECT_EQ(box.dialogs().shown[0].prompt, "Reporting for this period done!\r\nWould you like to report for another period?");
}

TEST_F(WebReportTest, AFileLeftInTheTemporaryFolderBlocksNoReport) {
    // A stale HLReport.xml in the temporary folder must not make the report fail. The report still
    // succeeds and the row is stored.
    box.writeFile(box.tempFolder() + QStringLiteral("/HLReport.xml"), "left over by an earlier run");
    listRows({{.subject = QStringLiteral("Row 1")}});
    reportListed();
    EXPECT_EQ(resultTexts(), QStringList({"OK"}));
    EXPECT_EQ(storedSubjects(), QStringList({"Row 1"}));
}

TEST_F(WebReportTest, AnswersCarryingRowCountersAreMatchedByThemInAnyOrder) {
    // The server answers in reversed order and tags each result with the row's counter. The
    // results must still land on their own rows: Row 2 alone gets "Missing value".
    server.setAnswerByCounter(true);  // reversed order
    server.setResultRule([](const QVariantMap& row) { return row.value(QStringLiteral("strMeta1")) == "Zeta" ? 6 : 1; });
    listThree();
    reportListed();
    EXPECT_EQ(resultTexts(), QStringList({"OK", "Missing value", "OK"}));
    EXPECT_EQ(stampedSubjects(), QStringList({"Row 1", "Row 3"}));
}

TEST_F(WebReportTest, AWrongAnswerStampsNoRowThatTheServerDidNotAccept) {
    struct Case {
        TestWebServer::Answer answer;
        const char* name;
        QStringList texts;
        QStringList stamped;
        const char* message;
    };
    // Only TooFewRows lets some rows through. The server answered for the first two rows, so those
    // two are stamped, and the third shows "Error!".
    const std::vector<Case> cases = {
        {TestWebServer::Answer::ErrorStatus, "error status", {"Error!", "Error!", "Error!"}, {}, "answered with the error 500"},
        {TestWebServer::Answer::EmptyBody, "empty body", {"Error!", "Error!", "Error!"}, {}, "gave an empty answer"},
        {TestWebServer::Answer::NoRecordset, "no record set", {"Error!", "Error!", "Error!"}, {}, "is no record set"},
        {TestWebServer::Answer::TooFewRows, "too few rows", {"OK", "OK", "Error!"}, {"Row 1", "Row 2"}, "answered for 2 of 3 rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh delivery fixture. The server member is not recreated, so
        // setAnswer below is what changes its behaviour between cases.
        DeliveryTest::TearDown();
        DeliveryTest::SetUp();
        gPersonal->ReportValue = server.baseUrl();
        box.dialogs().shown.clear();
        server.setAnswer(c.answer);
        listThree();
        // A wrong answer is reported in one message box, and the report returns normally instead
        // of ending the program.
        EXPECT_NO_THROW(reportListed());  // the window stays
        EXPECT_EQ(resultTexts(), c.texts);
        EXPECT_EQ(stampedSubjects(), c.stamped);
        ASSERT_EQ(box.dialogs().shown.size(), 1u);
        EXPECT_TRUE(box.dialogs().shown[0].prompt.contains(QString::fromLatin1(c.message))) << box.dialogs().shown[0].prompt.toStdString();

        // Reading the period again offers exactly the rows not stamped; a good answer then
        // takes them.
        server.setAnswer(TestWebServer::Answer::Results);
        // Reading the calendar again lists only the rows that are still unstamped. The good answer
        // then stamps them, which brings the total to all three rows.
        relistFromCalendar();
        reportListed();
        EXPECT_EQ(stampedSubjects(), QStringList({"Row 1", "Row 2", "Row 3"}));
    }
}

TEST_F(WebReportTest, AServerThatCannotBeReachedEndsThroughTheErrorReportWithNothingStamped) {
    // An address that nothing answers on. This is the failure that goes through the error report,
    // unlike the wrong answers above.
    gPersonal->ReportValue = QStringLiteral("http://127.0.0.1:1/horalind");
    listThree();
    EXPECT_THROW(reportListed(), hltest::ProgramEnded);
    EXPECT_TRUE(stampedSubjects().isEmpty());
    // Because no answer came, no row gets a result text; all three stay "Not Posted".
    EXPECT_EQ(resultTexts(), QStringList({"Not Posted", "Not Posted", "Not Posted"}));
}

}  // namespace
