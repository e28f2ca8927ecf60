// Report choice 4 to QuickBooks as the user meets it: the report window lists a week, OK
// posts it into a company file made here, the sheet and the calendar show the outcome.
#include "platform/quickbooks/company.h"
#include "platform/quickbooks/settings.h"
#include "reporting/partner/qdclient.h"
#include "reporting/reportform.h"
#include "reporting/tests/fixture.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace rtest;

namespace {

// The week from Monday 8 to Sunday 14 January 2024 that both showPeriod calls list; the three
// appointments below fall on its Monday, Wednesday and Sunday.
const QDate kMonday(2024, 1, 8);
const QDate kSunday(2024, 1, 14);

// Each test gets a fresh qbDir, so the QuickBooks settings file and the company file it writes are
// gone when the fixture ends.
class QuickBooksWindowTest : public ReportingTest {
protected:
    void SetUp() override {
        ReportingTest::SetUp();
        // The QuickBooks settings file is pointed into qbDir before setOpenCompanyFile and
        // setUpPartner write to it, so neither touches the settings of the user running the tests.
        qputenv("HL_QUICKBOOKS_CONFIG", (qbDir.path() + QStringLiteral("/qb.conf")).toUtf8());
        company = qbDir.path() + QStringLiteral("/Berg Consulting.qbw");
        // The company knows customers Acme and Beta but not Gamma, and items Design and Build; the
        // Gamma row is therefore the one QuickBooks refuses in the test.
        auto c = qb::Company::file(company, true);
        c.addCustomer(QStringLiteral("Acme"));
        c.addCustomer(QStringLiteral("Beta"));
        c.addItem(QStringLiteral("Design"));
        c.addItem(QStringLiteral("Build"));
        c.addEmployee(QStringLiteral("Anna O'Neil"), true);
        qb::setOpenCompanyFile(company);
    }
    void TearDown() override {
        // The variable is unset only after the base fixture has torn down.
        ReportingTest::TearDown();
        qunsetenv("HL_QUICKBOOKS_CONFIG");
    }
    // The same Customer, Task and Billing lists go into both the personal and the common settings;
    // Gamma is offered here although the company lacks it.
    QList<MetaList> lists() {
        return {{QStringLiteral("Customer"), {"Acme", "Beta", "Gamma"}},
                {QStringLiteral("Task"), {"Design", "Build"}},
                {QStringLiteral("Billing"), {"Billable", "Non-Billable"}}};
    }
    // Reads the partner parameters, replaces the server, company file and employee, and writes
    // them back; the ASSERT in this void helper ends only the helper, so the test goes on after a
    // failed write.
    void setUpPartner() {
        hl::cOHLQDUploadUtility client;
        client.GetQZParameters();
        client.ServerName = QStringLiteral("1");
        client.QZLocation = company;
        client.UserID = QStringLiteral("Anna O'Neil");
        ASSERT_TRUE(client.SetQZParameters());
    }
    QTemporaryDir qbDir;
    QString company;
};

TEST_F(QuickBooksWindowTest, AWeekBecomesTimeEntriesAndASecondOKPostsNothing) {
    PersonalSetup p;
    p.lists = lists();
    p.reportChoice = 4;
    writePersonalSettings(p);
    CommonSetup c;
    c.lists = lists();
    writeCommonSettings(c);
    auto review = addAppointment({.subject = QStringLiteral("Design review"), .start = at(2024, 1, 8, 9, 0), .minutes = 90,
                                  .categories = {"Acme", "Design", "Billable"}});
    // This body becomes the notes of the first time entry, line break and non-ASCII letter kept,
    // while the second appointment, which has no body, gives its subject as notes.
    review->setBody(QStringLiteral("Anna's notes\r\nfor Müller"));
    review->Save();
    addAppointments({{.subject = QStringLiteral("Build server"), .start = at(2024, 1, 10, 8, 0), .minutes = 435,
                      .categories = {"Beta", "Build", "Non-Billable"}},
                     {.subject = QStringLiteral("Weekend fix"), .start = at(2024, 1, 14, 10, 0), .minutes = 120,
                      .categories = {"Gamma", "Build", "Billable"}}});
    ASSERT_TRUE(startProgram());
    setUpPartner();
    showPeriod(kMonday, kSunday);
    pressOK();

    // Entries come back in date order: 90 minutes give 1 h 30, 435 minutes give 7 h 15.
    const auto entries = qb::Company::file(company).entries();
    ASSERT_EQ(entries.size(), 2);
    struct Expect {
        QDate date;
        const char* customer;
        const char* item;
        int hours, minutes;
        const char* notes;
        bool billable;
    };
    const Expect expected[] = {{QDate(2024, 1, 8), "Acme", "Design", 1, 30, "Anna's notes\r\nfor Müller", true},
                               {QDate(2024, 1, 10), "Beta", "Build", 7, 15, "Build server", false}};
    for (int i = 0; i < 2; ++i) {
        // Labels each failure with the notes of the entry being checked.
        SCOPED_TRACE(expected[i].notes);
        EXPECT_EQ(entries[i].date, expected[i].date);
        EXPECT_EQ(entries[i].employee, QStringLiteral("Anna O'Neil"));
        EXPECT_EQ(entries[i].customer, QString::fromUtf8(expected[i].customer));
        EXPECT_EQ(entries[i].item, QString::fromUtf8(expected[i].item));
        EXPECT_EQ(entries[i].hours, expected[i].hours);
        EXPECT_EQ(entries[i].minutes, expected[i].minutes);
        EXPECT_EQ(entries[i].notes, QString::fromUtf8(expected[i].notes));
        // Compared as an engaged optional, so an entry without a billable flag fails too.
        EXPECT_EQ(entries[i].billable, std::optional<bool>(expected[i].billable));
    }
    // Gamma is no customer of the company: its row is refused and stays offered.
    EXPECT_EQ(column(QStringLiteral("G")), QStringList({"OK", "OK", "Not Posted"}));
    EXPECT_EQ(promptsContaining(QStringLiteral("invalid reference to QuickBooks Customer \"Gamma\"")), 1);
    EXPECT_EQ(promptsContaining(QStringLiteral("2 Appointment(s) sent to quickbooks as timesheet entries")), 1);

    // HL_SHOTS_DIR: where to put a picture of the window, to look at it.
    const QString shots = qEnvironmentVariable("HL_SHOTS_DIR");
    // The picture is taken only when the variable is set.
    if (!shots.isEmpty()) {
        EXPECT_TRUE(form()->grab().save(shots + QStringLiteral("/report-window-quickbooks.png")));
    }

    pressOK();  // only the refused row is offered; it is refused again
    // Still 2: the second OK adds nothing to the company file.
    EXPECT_EQ(qb::Company::file(company).entries().size(), 2);
    EXPECT_EQ(promptsContaining(QStringLiteral("invalid reference to QuickBooks Customer \"Gamma\"")), 2);

    showPeriod(kMonday, kSunday);
    // After a new reading the posted rows show the posting day in M/d/yyyy, here today's date,
    // while the refused row still says Not Posted.
    const QString today = QDate::currentDate().toString(QStringLiteral("M/d/yyyy"));
    EXPECT_EQ(column(QStringLiteral("G")), QStringList({today, today, "Not Posted"}));
}

}  // namespace
