// Report choice 4 as the user meets it: the report window lists a week, OK sends it to the
// partner service's peer, the sheet and the calendar show the outcome.
#include "common/settings/dbcode.h"
#include "platform/ado/connection.h"
#include "reporting/partner/qdclient.h"
#include "reporting/reportform.h"
#include "reporting/tests/delivery_fixture.h"
#include "reporting/tests/fixture.h"
#include "tests/support/partnerpeer.h"

#include <QPushButton>
#include <QTest>

using namespace rtest;

namespace {

// The Monday to Sunday span that showPeriod lists; the last appointment falls on its Sunday, so it
// also shows that the end day is included in the period.
const QDate kMonday(2024, 1, 8);
const QDate kSunday(2024, 1, 14);

class PartnerWindowTest : public ReportingTest {
protected:
    // The same three lists go into the personal and the common settings. The expected project and
    // task ids assume their entries are numbered from 1 in this order: Acme 101 to Gamma 103,
    // Design 201 and Build 202.
    QList<MetaList> lists() {
        return {{QStringLiteral("Customer"), {"Acme", "Beta", "Gamma"}},
                {QStringLiteral("Task"), {"Design", "Build"}},
                {QStringLiteral("Billing"), {"Billable", "Non-Billable"}}};
    }
    // Reads the stored partner parameters first, so fields not set here keep their values, then
    // points the location at the peer. Afterwards each first-list row gets project id 100 + its id
    // and each second-list row gets item id 200 + its id; the expected rows check those numbers.
    void setUpPartner() {
        hl::cOHLQDUploadUtility client;
        client.GetQZParameters();
        client.QZLocation = peer.location();
        client.UserID = QStringLiteral("anna");
        client.PassWord = QStringLiteral("secret");
        // A failed ASSERT inside a void helper only leaves the helper, and the test goes on
        // without the partner settings.
        ASSERT_TRUE(client.SetQZParameters());
        const QString c = hl::fncAccessConnectionString(databasePath());
        auto cn = ado::Connection::create();
        cn->Open(c);
        cn->Execute(QStringLiteral("UPDATE tblMeta1 SET lngProjId = 100 + intMeta1ID"));
        cn->Execute(QStringLiteral("UPDATE tblMeta2 SET lngItemId = 200 + intMeta2ID"));
        cn->Close();
    }
    // Records the requests and rows it receives; its location is what setUpPartner writes into the
    // partner parameters.
    hltest::PartnerPeer peer;
};

TEST_F(PartnerWindowTest, AWeekReachesTheServiceAndASecondOKSendsNothing) {
    PersonalSetup p;
    p.lists = lists();
    p.reportChoice = 4;
    writePersonalSettings(p);
    CommonSetup c;
    c.lists = lists();
    writeCommonSettings(c);
    auto review = addAppointment({.subject = QStringLiteral("Design review"), .start = at(2024, 1, 8, 9, 0), .minutes = 90,
                                  .categories = {"Acme", "Design", "Billable"}});
    // The expected Description for this row is this body, CRLF and non-ASCII included. The other
    // two rows have no body and send their subjects.
    review->setBody(QStringLiteral("Anna's notes\r\nfor Müller"));
    review->Save();
    addAppointments({{.subject = QStringLiteral("Build server"), .start = at(2024, 1, 10, 8, 0), .minutes = 435,
                      .categories = {"Beta", "Build", "Non-Billable"}},
                     {.subject = QStringLiteral("Weekend fix"), .start = at(2024, 1, 14, 10, 0), .minutes = 120,
                      .categories = {"Gamma", "Build", "Billable"}}});
    ASSERT_TRUE(startProgram());
    setUpPartner();
    showPeriod(kMonday, kSunday);
    pressOK();  // confirmed; every row reported: Yes, another period

    const auto rows = peer.rows();
    ASSERT_EQ(rows.size(), 3);
    struct Expect {
        const char* description;
        int project, task;
        double hours;
        int billable;
        const char* date;
    };
    // Hours are minutes / 60: 90 gives 1.5, 435 gives 7.25 and 120 gives 2. Billable gives
    // BillCustomer -1 and Non-Billable gives 0. Dates are sent as MM-dd-yyyy.
    const Expect expected[] = {{"Anna's notes\r\nfor Müller", 101, 201, 1.5, -1, "01-08-2024"},
                               {"Build server", 102, 202, 7.25, 0, "01-10-2024"},
                               {"Weekend fix", 103, 202, 2, -1, "01-14-2024"}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].description);
        // fromUtf8 because the expected literal holds a non-ASCII character.
        EXPECT_EQ(rows[i]["Description"].toString(), QString::fromUtf8(expected[i].description));
        EXPECT_EQ(rows[i]["ProjAssignID"].toInt(), expected[i].project);
        EXPECT_EQ(rows[i]["TaskID"].toInt(), expected[i].task);
        EXPECT_DOUBLE_EQ(rows[i]["BillableHours"].toDouble(), expected[i].hours);
        EXPECT_EQ(rows[i]["BillCustomer"].toInt(), expected[i].billable);
        EXPECT_EQ(rows[i]["ActivityDate"].toString(), expected[i].date);
    }
    EXPECT_EQ(column(QStringLiteral("G")), QStringList({"OK", "OK", "OK"}));
    EXPECT_EQ(promptsContaining(QStringLiteral("another period")), 1);

    // A second OK finds every row reported, and the request count stays at the three sent by the
    // first OK.
    pressOK();
    EXPECT_EQ(promptsContaining(QStringLiteral("There is nothing left to report")), 1);
    EXPECT_EQ(peer.requests().size(), 3);

    // Listed again, column G shows the day each appointment was reported, in M/d/yyyy form,
    // instead of OK.
    showPeriod(kMonday, kSunday);
    const QString today = QDate::currentDate().toString(QStringLiteral("M/d/yyyy"));
    EXPECT_EQ(column(QStringLiteral("G")), QStringList({today, today, today}));
}

}  // namespace
