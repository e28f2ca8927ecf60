// Report target 4 to QuickBooks, below the report window: each row becomes one time entry
// in a company file made by the test, read back from the file; refused rows, the session
// with the open company file, the message set versions and the set-up checks.
#include "common/settings/personalsettings.h"
#include "platform/quickbooks/company.h"
#include "platform/quickbooks/settings.h"
#include "platform/win/locale.h"
#include "reporting/globals.h"
#include "reporting/partner/qbdirect.h"
#include "reporting/partner/qdclient.h"
#include "reporting/partner/sendtoqd.h"
#include "reporting/reportjournal.h"
#include "reporting/reportops.h"
#include "reporting/tests/delivery_fixture.h"
#include "tests/support/testserver.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

using namespace hl;
using dtest::Row;

namespace {

// The one prompt expected whenever the company file named in the settings cannot be used: none is
// open, another is open, or the file is no company file.
const QString kClosed = QStringLiteral("Your Quickbooks file is not open, please open your Quickbooks file and try again.");

class QuickBooksDeliveryTest : public dtest::DeliveryTest {
protected:
    // The order matters: the config variable must point into the temporary directory before the
    // company is made, marked open and written into the partner settings. Connection "1" selects
    // the file road, with the employee who has the paycheck setting.
    void SetUp() override {
        DeliveryTest::SetUp();
        // The temporary directory holds both the config and every company file, so nothing can run
        // without it.
        ASSERT_TRUE(qbDir.isValid());
        qputenv("HL_QUICKBOOKS_CONFIG", (qbDir.path() + QStringLiteral("/qb.conf")).toUtf8());
        // Cleared so that a server chosen by an earlier test cannot redirect this one.
        qunsetenv("HL_QUICKBOOKS_SERVER");
        ASSERT_TRUE(openDatabase(dtest::Db::File));
        gPersonal->ReportChoice = 4;
        company = makeCompany(QStringLiteral("company.qbw"));
        qb::setOpenCompanyFile(company);
        setUpPartner(QStringLiteral("1"), company, QStringLiteral("Anna O'Neil"));
    }
    void TearDown() override {
        DeliveryTest::TearDown();
        qunsetenv("HL_QUICKBOOKS_CONFIG");
        qunsetenv("HL_QUICKBOOKS_SERVER");
    }
    // Each company made here is opened with true and then filled; reads later open the same path
    // without that argument.
    QString makeCompany(const QString& name) {
        const QString path = qbDir.path() + QLatin1Char('/') + name;
        auto c = qb::Company::file(path, true);
        fill(c);
        return path;
    }
    // Three customers and two items match the listed rows' defaults and overrides. The employee
    // with std::nullopt has no paycheck setting, which has its own refusal message.
    static void fill(qb::Company& c) {
        for (const char* n : {"Acme", "Beta", "Gamma"}) c.addCustomer(QString::fromLatin1(n));
        c.addItem(QStringLiteral("Design"));
        c.addItem(QStringLiteral("Build"));
        c.addEmployee(QStringLiteral("Anna O'Neil"), true);
        c.addEmployee(QStringLiteral("Ben Undefined"), std::nullopt);
    }
    // Stored parameters are read first, so only these three fields change. serverName picks the
    // connection: "1" the file, "2" the remote server, and "7" is unknown.
    void setUpPartner(const QString& serverName, const QString& location, const QString& user) {
        cOHLQDUploadUtility client;
        client.GetQZParameters();
        client.ServerName = serverName;
        client.QZLocation = location;
        client.UserID = user;
        ASSERT_TRUE(client.SetQZParameters());
    }
    // Reports every listed row with target 4, the same as the OK button's route.
    void report() { subReportListedRows(listedRange(), 4); }
    QList<qb::TimeEntry> entries() const { return qb::Company::file(company).entries(); }
    // Only the journal's request side, holding the qbxml text that was sent; answers are left out.
    QStringList requests() const {
        QStringList out;
        for (const auto& j : qb::Company::file(company).journal())
            if (j.direction == QLatin1String("request")) out << j.qbxml;
        return out;
    }
    // Prompts add up over a test, so checks after a second report take a count before it.
    QStringList prompts() {
        QStringList p;
        for (const auto& s : box.dialogs().shown) p << s.prompt;
        return p;
    }
    QTemporaryDir qbDir;
    QString company;
};

TEST_F(QuickBooksDeliveryTest, EachRowIsOneTimeEntryWithItsHoursInEveryLocale) {
    struct Case {
        double hours;
        int h, m;
    };
    // Minutes are rounded to the nearest whole: 0.999 h is 59.94 min, which becomes 1 h 0, and
    // 0.25 h becomes 15 min.
    const Case cases[] = {{1.5, 1, 30}, {2.0, 2, 0}, {0.999, 1, 0}, {0.25, 0, 15}};
    for (const char* locale : {"en_US.UTF-8", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        // Restarting the delivery state for each locale keeps the company file, so entries from
        // the first locale remain there.
        DeliveryTest::TearDown();
        DeliveryTest::SetUp();
        win::setUserLocaleName(QString::fromLatin1(locale));
        ASSERT_TRUE(openDatabase(dtest::Db::File));
        gPersonal->ReportChoice = 4;
        setUpPartner(QStringLiteral("1"), company, QStringLiteral("Anna O'Neil"));
        // Counted before this locale's rows, because the entries of the previous pass stay in the
        // file.
        const qsizetype before = entries().size();
        std::vector<Row> rows;
        for (const Case& c : cases)
            rows.push_back({.subject = QStringLiteral("%1 h %2").arg(c.hours).arg(QLatin1String(locale)), .hours = c.hours,
                            .day = QDate(2024, 1, 12)});
        listRows(rows);
        // The hours as the user types them in the locale ("0.999" is 999 in German).
        for (int i = 0; i < 4; ++i)
            sheet->Cells(2 + i, 6).setValue(win::numberLocale().toString(cases[i].hours, 'g', 6));
        report();
        const auto posted = entries().mid(before);
        ASSERT_EQ(posted.size(), 4);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(cases[i].hours);
            EXPECT_EQ(posted[i].hours, cases[i].h);
            EXPECT_EQ(posted[i].minutes, cases[i].m);
            EXPECT_EQ(posted[i].date, QDate(2024, 1, 12));
            EXPECT_EQ(posted[i].employee, QStringLiteral("Anna O'Neil"));
            EXPECT_EQ(posted[i].customer, QStringLiteral("Acme"));
            EXPECT_EQ(posted[i].item, QStringLiteral("Design"));
            EXPECT_EQ(posted[i].application, QStringLiteral("OHL QB Integration"));
        }
        EXPECT_TRUE(prompts().contains(QStringLiteral("4 Appointment(s) sent to quickbooks as timesheet entries")));
    }
    // Resets the user locale so that later tests are not read in German.
    win::setUserLocaleName(std::nullopt);
}

TEST_F(QuickBooksDeliveryTest, ARefusedRowShowsItsStatusAndTheOthersArePosted) {
    // The first row keeps its body as the entry's notes. "Zeta" is not among the company's
    // customers, so the middle row is refused while the rows on either side are posted.
    listRows({{.subject = QStringLiteral("Row 1"), .body = QStringLiteral("O'Neil's notes\r\nline two")},
              {.subject = QStringLiteral("Unknown"), .meta1 = QStringLiteral("Zeta")},
              {.subject = QStringLiteral("Row 3"), .meta1 = QStringLiteral("Beta"), .meta2 = QStringLiteral("Build")}});
    report();

    const auto posted = entries();
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0].notes, QStringLiteral("O'Neil's notes\r\nline two"));
    EXPECT_EQ(posted[0].billable, std::optional<bool>(true));
    EXPECT_EQ(posted[1].customer, QStringLiteral("Beta"));
    EXPECT_EQ(posted[1].item, QStringLiteral("Build"));
    EXPECT_EQ(resultTexts(), QStringList({"OK", "Not Posted", "OK"}));
    EXPECT_EQ(stampedSubjects(), QStringList({"Row 1", "Row 3"}));
    const QStringList shown = prompts();
    ASSERT_EQ(shown.size(), 2);
    // The refusal prompt carries the status code, the company's message and the severity, ending
    // in CRLF.
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Status: Code = 3140, Message = There is an invalid reference to QuickBooks Customer \"Zeta\"")));
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral(", Severity = Error\r\n")));
    EXPECT_EQ(shown[1], QStringLiteral("2 Appointment(s) sent to quickbooks as timesheet entries"));

    report();  // a second OK posts only the row that is left, which is refused again
    EXPECT_EQ(entries().size(), 2);
    // The session opened for this delivery stays open after a report that posts nothing.
    EXPECT_TRUE(fncQBSessionOpen());  // nothing posted: the session stays for the next delivery
}

// Calls the delivery functions directly. The status is empty before any post and holds the OK
// status afterwards. With no customer the item is dropped and billable is stored as false, even
// though true was passed.
TEST_F(QuickBooksDeliveryTest, AnEntryWithoutCustomerCarriesNoCustomerItemOrBillableMark) {
    subOpenQBSession(1, company);
    ASSERT_EQ(fncQBStatus(), QString());
    ASSERT_TRUE(fncPostTime(QString(), QStringLiteral("Design"), QStringLiteral("Anna O'Neil"), QStringLiteral("Notes"), true,
                            QDate(2024, 1, 9), 0, 45));
    EXPECT_EQ(fncQBStatus(), QStringLiteral("Status: Code = 0, Message = Status OK, Severity = Info\r\n"));
    subCloseQBSession();
    const auto posted = entries();
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].customer, QString());
    EXPECT_EQ(posted[0].item, QString());
    EXPECT_EQ(posted[0].billable, std::optional<bool>(false));
    EXPECT_EQ(posted[0].minutes, 45);
}

// The employee left with std::nullopt in fill gets no entry. The prompt names that employee and
// the missing setting.
TEST_F(QuickBooksDeliveryTest, AnEmployeeWithoutThePaycheckSettingGetsItsOwnMessage) {
    setUpPartner(QStringLiteral("1"), company, QStringLiteral("Ben Undefined"));
    listRows({{.subject = QStringLiteral("Row 1")}});
    report();
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(resultTexts(), QStringList({"Not Posted"}));
    EXPECT_EQ(prompts(), QStringList({"'Use time data to create paychecks' setting is undefined for Ben Undefined in quickbooks..\r\n"
                                      " Please correct that in quickbooks and try posting the time again"}));
}

// The newest version offered is picked by numeric value, so "2.0" and "2.00" both give 2.0.
// Anything above 5.0, such as 6.0 or 10.0, is sent as 5.0. Only 1.0 or an empty list brings the
// warning and a request at 1.0.
TEST_F(QuickBooksDeliveryTest, TheMessageSetFollowsTheNewestVersionAsANumber) {
    struct Case {
        QStringList versions;
        const char* used;
        bool warned;
    };
    const Case cases[] = {{{"1.0", "1.1", "2.0"}, "2.0", false}, {{"2.0", "2.00"}, "2.0", false}, {{"6.0"}, "5.0", false},
                          {{"10.0"}, "5.0", false}, {{"1.1"}, "1.1", false}, {{"1.0"}, "1.0", true}, {{}, "1.0", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.versions.join(QLatin1Char(' ')).toStdString());
        qb::Company::file(company).setVersions(c.versions);
        // Taken per case because prompts add up over the loop.
        const qsizetype shownBefore = box.dialogs().shown.size();
        listRows({{.subject = QStringLiteral("Row ") + c.versions.join(QLatin1Char(' '))}});
        report();
        const QStringList sent = requests();
        ASSERT_FALSE(sent.isEmpty());
        // Only the last request is checked, since each case's single row sends one more request.
        EXPECT_TRUE(sent.last().contains(QStringLiteral("<?qbxml version=\"%1\"?>").arg(QLatin1String(c.used)))) << qPrintable(sent.last());
        const QStringList shown = prompts().mid(shownBefore);
        EXPECT_EQ(shown.filter(QStringLiteral("QuickBooks 2002 Release 1")).size(), c.warned ? 1 : 0);
        EXPECT_EQ(shown.filter(QStringLiteral("1 Appointment(s) sent")).size(), 1);
    }
}

// Each failed set-up stops before the first row, so both rows stay Not Posted, nothing is stamped
// and no session is kept open. After the right file is opened, the same listed rows post, and a
// later report adds a third entry.
TEST_F(QuickBooksDeliveryTest, AClosedOrOtherCompanyFileStopsBeforeAnyRowAndTheNextDeliveryOpensAgain) {
    const QString other = makeCompany(QStringLiteral("other.qbw"));
    const QString junk = qbDir.path() + QStringLiteral("/junk.qbw");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no company here");
    }
    struct Case {
        const char* name;
        QString open;
        QString location;
    };
    const Case cases[] = {{"no file open", QString(), company},
                          {"another file open", other, company},
                          {"no company file", junk, junk}};
    listRows({{.subject = QStringLiteral("Row 1")}, {.subject = QStringLiteral("Row 2")}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qb::setOpenCompanyFile(c.open);
        setUpPartner(QStringLiteral("1"), c.location, QStringLiteral("Anna O'Neil"));
        const qsizetype before = box.dialogs().shown.size();
        report();
        // A single prompt for the whole delivery, not one per row.
        EXPECT_EQ(prompts().mid(before), QStringList({kClosed}));
        EXPECT_EQ(resultTexts(), QStringList({"Not Posted", "Not Posted"}));
        EXPECT_TRUE(stampedSubjects().isEmpty());
        EXPECT_FALSE(fncQBSessionOpen());
    }
    // The other open company must receive nothing, even while it is the open file.
    EXPECT_TRUE(qb::Company::file(other).entries().isEmpty());

    // The file opened afterwards: the next delivery of the same run posts, and so does a
    // second report after it.
    qb::setOpenCompanyFile(company);
    setUpPartner(QStringLiteral("1"), company, QStringLiteral("Anna O'Neil"));
    report();
    EXPECT_EQ(resultTexts(), QStringList({"OK", "OK"}));
    listRows({{.subject = QStringLiteral("Row 3")}});
    report();
    EXPECT_EQ(entries().size(), 3);
    EXPECT_EQ(prompts().filter(QStringLiteral("Appointment(s) sent to quickbooks")).size(), 2);
}

TEST_F(QuickBooksDeliveryTest, AnErrorThatEndsTheProgramLeavesTheRowsPostedBeforeItStamped) {
    // The company file fails while it stores the second row.
    {
        // The connection lives in its own scope so that it is gone before removeDatabase; Qt warns
        // when a named connection is removed while still in use.
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("qb-break"));
        d.setDatabaseName(company);
        ASSERT_TRUE(d.open());
        QSqlQuery q(d);
        // Entries with no body carry the row's subject as notes, so the trigger fires only on the
        // second insert.
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TRIGGER broken BEFORE INSERT ON time_entries WHEN NEW.notes = 'Row 2' "
                                          "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("qb-break"));
    listRows({{.subject = QStringLiteral("Row 1")}, {.subject = QStringLiteral("Row 2")}, {.subject = QStringLiteral("Row 3")}});
    // The failed store ends the program instead of marking the row. Row 1 stays posted and
    // stamped, and Row 3 is never tried.
    EXPECT_THROW(report(), hltest::ProgramEnded);
    EXPECT_EQ(stampedSubjects(), QStringList({"Row 1"}));
    ASSERT_EQ(entries().size(), 1);
    EXPECT_EQ(entries()[0].notes, QStringLiteral("Row 1"));
    // The journal holds only what was committed: the first request and its answer.
    EXPECT_EQ(requests().size(), 1);
}

// Each fault gives one prompt and marks the row Not Posted. No request reaches the company: an
// unknown connection name, or a location that is only blank.
TEST_F(QuickBooksDeliveryTest, SetUpFaultsTouchNoRow) {
    struct Case {
        const char* serverName;
        QString location;
        QString message;
    };
    const Case cases[] = {
        {"7", company, QStringLiteral("The partner settings name the connection \"7\", which this program does not know.")},
        {"1", QStringLiteral("  "), QStringLiteral("Please select your Quickbooks file to sync Customer:Project and Service Item data")},
    };
    listRows({{.subject = QStringLiteral("Row 1")}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serverName);
        setUpPartner(QString::fromLatin1(c.serverName), c.location, QStringLiteral("Anna O'Neil"));
        const qsizetype before = box.dialogs().shown.size();
        report();
        const QStringList shown = prompts().mid(before);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].startsWith(c.message)) << qPrintable(shown[0]);
        EXPECT_EQ(resultTexts(), QStringList({"Not Posted"}));
    }
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(requests().isEmpty());
}

// The remote road: the server company in a database of its own on the test server.
class QuickBooksServerTest : public QuickBooksDeliveryTest {
protected:
    // Skipped unless the test-server variable is set. The file setup runs first, then a fresh
    // database is made for this test. The server keywords are copied with dbname swapped for it,
    // and a server company is created there and filled. Connection "2" with no location selects
    // the remote road.
    void SetUp() override {
        if (!hltest::testServerConfigured()) GTEST_SKIP() << "HORALIND_TEST_PG is not set";
        QuickBooksDeliveryTest::SetUp();
        // Id128 gives plain lower-case hex, so "qb_" plus 12 of those digits needs no quoting in
        // CREATE DATABASE.
        database = QStringLiteral("qb_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        admin([&](QSqlQuery& q) { q.exec(QStringLiteral("CREATE DATABASE ") + database); });
        QString keywords = qEnvironmentVariable("HORALIND_TEST_PG");
        // Replaces only the dbname=value pair and keeps host, port and user as configured.
        keywords.replace(QRegularExpression(QStringLiteral("dbname=\\S+")), QStringLiteral("dbname=") + database);
        qb::setRemoteServer(keywords);
        auto c = qb::Company::server(keywords, true, QStringLiteral("Server company"));
        fill(c);
        setUpPartner(QStringLiteral("2"), QString(), QStringLiteral("Anna O'Neil"));
    }
    void TearDown() override {
        // database stays empty when SetUp skipped or failed early, so there is nothing to drop.
        // The session is released first so that it no longer holds a connection to the database,
        // and FORCE ends any connection that is still open.
        if (!database.isEmpty()) {
            hl::subReleaseQBSession();
            admin([&](QSqlQuery& q) { q.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + database + QStringLiteral(" WITH (FORCE)")); });
        }
        QuickBooksDeliveryTest::TearDown();
    }
    // Works through the test server's own dbname, not the test database, because a database cannot
    // be created or dropped from inside itself. The connection's scope closes before it is
    // removed.
    void admin(const std::function<void(QSqlQuery&)>& f) {
        const auto k = hltest::testServerKeywords();
        {
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("qb-admin"));
            d.setHostName(k.value(QStringLiteral("host")));
            d.setPort(k.value(QStringLiteral("port")).toInt());
            d.setUserName(k.value(QStringLiteral("user")));
            d.setDatabaseName(k.value(QStringLiteral("dbname")));
            ASSERT_TRUE(d.open());
            QSqlQuery q(d);
            f(q);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("qb-admin"));
    }
    QList<qb::TimeEntry> serverEntries() const { return qb::Company::server(qb::remoteServer()).entries(); }
    QString database;
};

TEST_F(QuickBooksServerTest, RowsReachTheServerCompany) {
    listRows({{.subject = QStringLiteral("Row 1"), .hours = 1.5}, {.subject = QStringLiteral("Row 2"), .meta1 = QStringLiteral("Beta")}});
    report();
    const auto posted = serverEntries();
    ASSERT_EQ(posted.size(), 2);
    // 1.5 hours are stored as 1 hour and 30 minutes, so the minutes read 30.
    EXPECT_EQ(posted[0].minutes, 30);
    EXPECT_EQ(posted[1].customer, QStringLiteral("Beta"));
    EXPECT_EQ(resultTexts(), QStringList({"OK", "OK"}));
    EXPECT_EQ(stampedSubjects(), QStringList({"Row 1", "Row 2"}));
}

TEST_F(QuickBooksServerTest, AServerThatDoesNotAnswerStopsBeforeAnyRow) {
    // Port 1 on the local host has no server, so the connection cannot be made before any row is
    // tried.
    qputenv("HL_QUICKBOOKS_SERVER", "host=127.0.0.1 port=1 dbname=none user=postgres");
    listRows({{.subject = QStringLiteral("Row 1")}});
    report();
    EXPECT_EQ(prompts(), QStringList({"Your Remote Quickbooks file is not open, please ask your administrator to open the Quickbooks "
                                      "file on server and try again."}));
    EXPECT_EQ(resultTexts(), QStringList({"Not Posted"}));
}

TEST_F(QuickBooksServerTest, AServerGoneMidDeliveryKeepsTheEarlierRowsStamped) {
    // The server ends the connection when the third row arrives.
    {
        auto c = qb::Company::server(qb::remoteServer());
        Q_UNUSED(c);
    }
    // Host, port and user come from the remote keywords; the database is this test's own.
    const auto k = qb::parseKeywords(qb::remoteServer());
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("qb-trigger"));
        d.setHostName(k.value(QStringLiteral("host")));
        d.setPort(k.value(QStringLiteral("port")).toInt());
        d.setUserName(k.value(QStringLiteral("user")));
        d.setDatabaseName(database);
        ASSERT_TRUE(d.open());
        QSqlQuery q(d);
        ASSERT_TRUE(q.exec(QStringLiteral(
            "CREATE FUNCTION go_away() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "IF NEW.notes = 'Row 3' THEN PERFORM pg_terminate_backend(pg_backend_pid()); END IF; RETURN NEW; END $$")));
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TRIGGER go_away BEFORE INSERT ON time_entries FOR EACH ROW EXECUTE FUNCTION go_away()")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("qb-trigger"));

    listRows({{.subject = QStringLiteral("Row 1")}, {.subject = QStringLiteral("Row 2")}, {.subject = QStringLiteral("Row 3")},
              {.subject = QStringLiteral("Row 4")}});
    report();
    // Rows 1 and 2 stay posted and stamped. Row 3 and everything after it are Not Posted, and one
    // communication prompt comes before the count.
    EXPECT_EQ(resultTexts(), QStringList({"OK", "OK", "Not Posted", "Not Posted"}));
    EXPECT_EQ(stampedSubjects(), QStringList({"Row 1", "Row 2"}));
    const QStringList shown = prompts();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Problems were encountered in communicating with quickbooks.")));
    EXPECT_EQ(shown[1], QStringLiteral("2 Appointment(s) sent to quickbooks as timesheet entries"));
    EXPECT_EQ(serverEntries().size(), 2);
}

}  // namespace

namespace {

// A program ended after the company took an entry and before its appointment got the date:
// the next report asks the company by the entry's reference, and holds the row back while
// the company cannot be asked.
TEST_F(QuickBooksDeliveryTest, AnEntryInFlightAtTheEndIsLookedUpInTheCompanyNotPostedAgain) {
    listRows({{.subject = QStringLiteral("Row 1")}, {.subject = QStringLiteral("Row 2")}, {.subject = QStringLiteral("Row 3")}});
    // A shared counter, so every copy of the lambda kept by the hook counts the same stored steps.
    auto seen = std::make_shared<int>(0);
    setJournalStepHook([seen](const char* s) {
        // The second stored step ends the program after Row 2's entry reached the company and
        // before its appointment was stamped.
        if (QByteArray(s) == "stored" && ++*seen == 2) throw hltest::ProgramEnded(1);
    });
    EXPECT_THROW(report(), hltest::ProgramEnded);
    // Cleared so that the later reports run to the end.
    setJournalStepHook(nullptr);
    // A new program: no session, no client.
    subReleaseQBSession();
    subReleaseQDClient();
    EXPECT_EQ(stampedSubjects(), QStringList({"Row 1"}));
    ASSERT_EQ(entries().size(), 2);
    // The stored entry carries its external GUID, which is the reference the next report asks for.
    EXPECT_FALSE(entries()[1].externalGUID.isEmpty());

    // The company file is not open: the row in flight is held back and nothing is posted.
    qb::setOpenCompanyFile(QString());
    box.dialogs().shown.clear();
    // Lists the rows again from the calendar, as a new program would, so the unstamped rows come
    // back.
    relistFromCalendar();
    report();
    // With the company closed, the entry cannot be looked up, so Row 2 is held back rather than
    // posted a second time.
    EXPECT_EQ(entries().size(), 2);
    EXPECT_EQ(stampedSubjects(), QStringList({"Row 1"}));
    // Released so that the next report opens a new session on the reopened file.
    subReleaseQBSession();

    // Open again: the entry is found and stamped, the last row posted, no question asked.
    qb::setOpenCompanyFile(company);
    box.dialogs().shown.clear();
    relistFromCalendar();
    report();
    QStringList notes;
    for (const auto& e : entries()) notes << e.notes;
    EXPECT_EQ(notes, QStringList({"Row 1", "Row 2", "Row 3"}));
    EXPECT_EQ(stampedSubjects(), QStringList({"Row 1", "Row 2", "Row 3"}));
    // The entry in flight is found by its reference, so no prompt about a missing answer is shown.
    for (const QString& p : prompts()) EXPECT_FALSE(p.contains(QStringLiteral("no answer came back"))) << p.toStdString();
}

}  // namespace
