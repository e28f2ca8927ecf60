// Reports to a web server whose answer does not arrive as it should: a server that falls
// silent after the headers or in the middle of the answer, one that sends without end,
// answers cut short - each ends the report through the error report soon after the limit on
// silence, with no appointment stamped - and a whole answer followed by a broken connection,
// or one that trickles in over longer than that limit, which are answers like any other.
#include "common/settings/dbcode.h"
#include "common/settings/personalsettings.h"
#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/http/http.h"
#include "reporting/globals.h"
#include "reporting/reportform.h"
#include "reporting/reportops.h"
#include "reporting/tests/delivery_fixture.h"
#include "reporting/tests/fixture.h"
#include "tests/support/testwebserver.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace hl;
using rtest::TestWebServer;

namespace {

class WebTransferTest : public dtest::DeliveryTest {
protected:
    void SetUp() override {
        DeliveryTest::SetUp();
        gPersonal->ReportChoice = 1;
        gPersonal->ReportValue = server.baseUrl();
    }
    void TearDown() override {
        http::setDefaultSilenceLimit(-1);
        DeliveryTest::TearDown();
    }
    void listThree() {
        listRows({{.subject = QStringLiteral("Row 1")}, {.subject = QStringLiteral("Row 2")}, {.subject = QStringLiteral("Row 3")}});
    }
    TestWebServer server;
};

TEST_F(WebTransferTest, AnAnswerThatDoesNotArriveWholeEndsTheReportInTimeAndStampsNothing) {
    struct Case {
        TestWebServer::Delivery delivery;
        const char* name;
        int deadlineMs;
        const char* reason;  // in the error report
    };
    const std::vector<Case> cases = {
        {TestWebServer::Delivery::StopHalfway, "silent in the middle of the answer", 1000, "nothing came from the server for 1 seconds, after"},
        {TestWebServer::Delivery::HangAfterHeaders, "silent after the headers", 1000, "nothing came from the server for 1 seconds"},
        // An endless answer is stopped by its size, long before this deadline.
        {TestWebServer::Delivery::EndlessBody, "a body without end", 30000, "larger than 67108864 bytes"},
        {TestWebServer::Delivery::CutShort, "shorter than its length", 1000, "broke off after"},
        {TestWebServer::Delivery::ChunkedCutShort, "chunks without the last one", 1000, "before its last chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryTest::TearDown();
        DeliveryTest::SetUp();
        gPersonal->ReportChoice = 1;
        gPersonal->ReportValue = server.baseUrl();
        http::setDefaultSilenceLimit(c.deadlineMs);
        server.setDelivery(c.delivery);
        listThree();
        box.dialogs().shown.clear();
        box.dialogs().answers.push_back(win::vbNo);  // no mail of the error report

        QElapsedTimer clock;
        clock.start();
        EXPECT_THROW(subReportListedRows(listedRange(), 1), hltest::ProgramEnded);
        EXPECT_LT(clock.elapsed(), c.deadlineMs + 5000);
        EXPECT_TRUE(stampedSubjects().isEmpty()) << stampedSubjects().join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(resultTexts(), QStringList({"Not Posted", "Not Posted", "Not Posted"}));
        // The error report, the first box, names the page and what went wrong.
        ASSERT_FALSE(box.dialogs().shown.empty());
        const QString report = box.dialogs().shown.front().prompt;
        EXPECT_TRUE(report.contains(QString::fromLatin1(c.reason))) << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("HLReport.asp"))) << report.toStdString();
    }
}

TEST_F(WebTransferTest, AWholeAnswerFollowedByABrokenConnectionIsAnAnswer) {
    http::setDefaultSilenceLimit(2000);
    server.setDelivery(TestWebServer::Delivery::BreakAfterAnswer);
    listThree();
    subReportListedRows(listedRange(), 1);
    EXPECT_EQ(resultTexts(), QStringList({"OK", "OK", "OK"}));
    EXPECT_EQ(stampedSubjects(), QStringList({"Row 1", "Row 2", "Row 3"}));
}

// A slow server that keeps sending is waited for, however long its answer takes: the limit
// ends silence, not a transfer that goes on.
TEST_F(WebTransferTest, AnAnswerThatTricklesInLongerThanTheLimitIsAnAnswer) {
    http::setDefaultSilenceLimit(600);
    server.setDelivery(TestWebServer::Delivery::Trickle, 64);  // 640 bytes a second
    listThree();
    subReportListedRows(listedRange(), 1);
    EXPECT_EQ(resultTexts(), QStringList({"OK", "OK", "OK"}));
    EXPECT_EQ(stampedSubjects(), QStringList({"Row 1", "Row 2", "Row 3"}));
}

// The report window while the web server takes its time: it repaints, and the report
// ends within the deadline.
class WebTransferWindowTest : public rtest::ReportingTest {
protected:
    void SetUp() override {
        ReportingTest::SetUp();
        // The common settings as the web page publishes them.
        writeCommonSettings();
        auto c = ado::Connection::create();
        c->Open(hl::fncAccessConnectionString(databasePath()));
        server.setFile(QStringLiteral("HLSettings.xml"), c->Execute(QStringLiteral("select * from tblSettings"))->SaveToXml().toUtf8());
        server.setFile(QStringLiteral("HLMetaLists.xml"),
                       c->Execute(QStringLiteral("select * from tblMetaLists order by intMetaListID"))->SaveToXml().toUtf8());
        for (int n = 1; n <= 3; ++n)
            server.setFile(QStringLiteral("HLMeta%1.xml").arg(n),
                           c->Execute(QStringLiteral("Select strName from tblMeta%1 order by strName").arg(n))->SaveToXml().toUtf8());
        c->Close();
        rtest::PersonalSetup p;
        p.reportChoice = 1;
        p.reportValue = server.baseUrl();
        writePersonalSettings(p);
    }
    void TearDown() override {
        http::setDefaultSilenceLimit(-1);
        ReportingTest::TearDown();
    }
    TestWebServer server;
};

TEST_F(WebTransferWindowTest, TheWindowRepaintsWhileTheReportWaitsForTheServer) {
    addAppointment({.subject = QStringLiteral("Design review"), .start = rtest::at(2024, 1, 8, 9, 0), .minutes = 90,
                    .categories = {"Acme", "Design"}});
    ASSERT_TRUE(startProgram());
    showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));
    ASSERT_EQ(column(QStringLiteral("A")), QStringList({"Design review"}));

    // Paints of the window and its controls while the report waits for a silent server;
    // the window is asked to repaint now and then, as when it is uncovered.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    hl::ReportForm* window = form();
    window->installEventFilter(&counter);
    for (QWidget* child : window->findChildren<QWidget*>()) child->installEventFilter(&counter);
    QTimer uncover;
    QObject::connect(&uncover, &QTimer::timeout, window, [window] { window->update(); });

    http::setDefaultSilenceLimit(1200);
    server.setDelivery(TestWebServer::Delivery::HangAfterHeaders);
    box.dialogs().answers = {win::vbYes, win::vbNo};  // sure to report; no mail of the error report
    QElapsedTimer clock;
    clock.start();
    uncover.start(100);
    EXPECT_THROW(QTest::mouseClick(window->cmdOK, Qt::LeftButton), hltest::ProgramEnded);
    uncover.stop();
    EXPECT_LT(clock.elapsed(), 1200 + 3000);
    EXPECT_GE(counter.paints, 5);
    EXPECT_TRUE(findItem(QStringLiteral("Design review"), QDate(2024, 1, 8), QDate(2024, 1, 14))->BillingInformation().isEmpty());
}

}  // namespace
