// Reports made through the report window, as the user makes them: a week listed, OK
// confirmed, the rows delivered to the file database, the server database or the report
// page of a web server; then what the database, the calendar, the sheet and the questions
// show. And the report page printed to a PDF file.
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/outlookcode.h"
#include "common/settings/schema.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/ado/tests/dbtest.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/folder.h"
#include "common/runtime/errorhandling.h"
#include "platform/win/dialogs.h"
#include "reporting/globals.h"
#include "reporting/gridview.h"
#include "reporting/reportjournal.h"
#include "common/settings/listhandler.h"
#include "common/runtime/printtarget.h"
#include "reporting/reportform.h"
#include "reporting/tests/fixture.h"
#include "reporting/tests/delivery_fixture.h"
#include "tests/support/commonrows.h"
#include "tests/support/testwebserver.h"
#include "tests/support/testserver.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include <functional>

using namespace rtest;

namespace {

// The week every test lists. 8 January 2024 is a Monday, so kMonday to kSunday is a full
// Monday-to-Sunday period.
const QDate kMonday(2024, 1, 8);
const QDate kSunday(2024, 1, 14);

QVariantList values(std::initializer_list<QVariant> list) { return QVariantList(list); }

// Runs one statement with positional parameters on an open connection. It is used for setup rows
// and clean-up.
void run(const ado::ConnectionPtr& c, const QString& sql, const QVariantList& parameters = {}) {
    hltest::execute(c, sql, parameters);
}


// The stored reports, with person and list names joined back in. LEFT JOINs keep a row even when
// an id matches nothing. The ordering by date and then id makes row order follow the appointments'
// days, which the index-based checks below depend on.
const QString kStoredRows = QStringLiteral(
    "SELECT r.strSubject, r.numHours, r.dtmDate, r.strMonthName, r.strWeekdayName, r.curCost, r.strBody, "
    "p.strPersonName, m1.strName AS strMeta1Name, m2.strName AS strMeta2Name "
    "FROM ((tblReports r LEFT JOIN tblPersons p ON r.intPersonID = p.intPersonID) "
    "LEFT JOIN tblMeta1 m1 ON r.intMeta1ID = m1.intMeta1ID) LEFT JOIN tblMeta2 m2 ON r.intMeta2ID = m2.intMeta2ID "
    "ORDER BY r.dtmDate, r.intReportID");

class ReportWindowTest : public ReportingTest {
protected:
    // The cube builder a report starts is there (the sandbox's shell only notes the start):
    // without it, a report says that the cube was not made.
    void SetUp() override {
        // The cube builder must exist in the program folder. Otherwise every report ends with the
        // message that the cube was not made, which would add a prompt to each test.
        ReportingTest::SetUp();
        QDir().mkpath(box.programFolder());
        box.writeFile(box.programFolder() + QStringLiteral("/HLCube"), "#!/bin/sh\n");
    }
    // The folder of the last printed page: each print has a new one in the temporary folder.
    QString printedFolder() {
        // Exactly one OHLReport-* folder is expected. A second folder would mean an earlier print
        // left its own behind, and the EXPECT reports that.
        const QStringList folders = QDir(box.tempFolder()).entryList({QStringLiteral("OHLReport-*")}, QDir::Dirs);
        EXPECT_EQ(folders.size(), 1) << folders.join(QLatin1Char(' ')).toStdString();
        return box.tempFolder() + QLatin1Char('/') + folders.value(0);
    }
    // The user's lists know "Delta", which the common list does not.
    PersonalSetup personal() {
        PersonalSetup p;
        // "Delta" is in the personal list but, per the comment above, not in the common list.
        // Reports check rows against the common list, which is why a Delta row ends as "Missing
        // value".
        p.lists = {{QStringLiteral("Customer"), {"Acme", "Beta", "Gamma", "Delta"}},
                   {QStringLiteral("Task"), {"Design", "Build"}}};
        // A rate of 40 per hour. expectWeekReported checks cost as 40 times the hours.
        p.personalRate = 40;
        return p;
    }
    void addWeek(bool withDelta) {
        // Minutes become hours: 90 is 1.5 hours, 435 is 7.25 and 120 is 2. "Next week" starts on
        // 15 January, outside the listed week, so it never shows in the sheet.
        addAppointments({{.subject = QStringLiteral("Design review"), .start = at(2024, 1, 8, 9, 0), .minutes = 90,
                          .categories = {"Acme", "Design"}},
                         {.subject = QStringLiteral("Build server"), .start = at(2024, 1, 10, 8, 0), .minutes = 435,
                          .categories = {"Beta", "Build"}},
                         {.subject = QStringLiteral("Weekend fix"), .start = at(2024, 1, 14, 10, 0), .minutes = 120,
                          .categories = {"Gamma", "Build"}},
                         {.subject = QStringLiteral("Next week"), .start = at(2024, 1, 15, 9, 0), .minutes = 60,
                          .categories = {"Acme", "Design"}}});
        // When withDelta is set, the Thursday row uses "Delta" and fails. This keeps the run from
        // succeeding for every row, so no question about another period is asked.
        if (withDelta)
            addAppointment({.subject = QStringLiteral("Delta call"), .start = at(2024, 1, 11, 14, 0), .minutes = 60,
                            .categories = {"Delta", "Design"}});
    }
    // Print, with a PDF file chosen as the printer.
    void pressPrintChoosingPdf(const QString& pdf) {
        // Every print dialog is replaced by a chooser that sends the output to the given PDF file
        // and accepts. The chooser is cleared afterwards so later prints in the same test ask
        // again.
        hl::setPrintTargetChooser([pdf](QPrinter& printer, QWidget*) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return true;
        });
        QTest::mouseClick(form()->cmdPrint, Qt::LeftButton);
        hl::setPrintTargetChooser(nullptr);
    }
    QString billing(const QString& subject) {
        auto item = findItem(subject, kMonday, kSunday);
        return item ? item->BillingInformation() : QStringLiteral("<none>");
    }
    // The stored week and the calendar after a report of the week with the Delta row.
    void expectWeekReported(const QString& connection) {
        // Only three rows are stored: the Delta row is refused and the next-week row is not
        // listed.
        const auto stored = dtest::selectRows(connection, kStoredRows);
        ASSERT_EQ(stored.size(), 3);
        struct Expect {
            const char* subject;
            const char* meta1;
            const char* meta2;
            double hours;
            QDate day;
            const char* weekday;
        };
        const Expect expected[] = {{"Design review", "Acme", "Design", 1.5, kMonday, "Monday"},
                                   {"Build server", "Beta", "Build", 7.25, QDate(2024, 1, 10), "Wednesday"},
                                   {"Weekend fix", "Gamma", "Build", 2, kSunday, "Sunday"}};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(expected[i].subject);
            EXPECT_EQ(stored[i]["strsubject"].toString(), expected[i].subject);
            EXPECT_EQ(stored[i]["strpersonname"].toString(), hl::gUserName);
            EXPECT_EQ(stored[i]["strmeta1name"].toString(), expected[i].meta1);
            EXPECT_EQ(stored[i]["strmeta2name"].toString(), expected[i].meta2);
            EXPECT_FLOAT_EQ(stored[i]["numhours"].toFloat(), float(expected[i].hours));
            EXPECT_EQ(stored[i]["dtmdate"].toDateTime().date(), expected[i].day);
            EXPECT_EQ(stored[i]["strmonthname"].toString(), "January");
            EXPECT_EQ(stored[i]["strweekdayname"].toString(), expected[i].weekday);
            // Cost is 40 times the hours: 60 for 1.5 h, 290 for 7.25 h and 80 for 2 h.
            EXPECT_DOUBLE_EQ(stored[i]["curcost"].toDouble(), 40 * expected[i].hours);  // the person carries the cost
            // An empty body is stored as a single space.
            EXPECT_EQ(stored[i]["strbody"].toString(), " ");
        }
        // The sheet is in start order: Monday, Wednesday, Thursday (Delta), Sunday. Column G holds
        // each row's report result.
        EXPECT_EQ(column(QStringLiteral("A")), QStringList({"Design review", "Build server", "Delta call", "Weekend fix"}));
        EXPECT_EQ(column(QStringLiteral("G")), QStringList({"OK", "OK", "Missing value", "OK"}));
        // A stamp in BillingInformation marks an appointment as reported. Delta, which was
        // refused, keeps an empty one.
        EXPECT_FALSE(billing(QStringLiteral("Design review")).isEmpty());
        EXPECT_FALSE(billing(QStringLiteral("Build server")).isEmpty());
        EXPECT_FALSE(billing(QStringLiteral("Weekend fix")).isEmpty());
        EXPECT_TRUE(billing(QStringLiteral("Delta call")).isEmpty());
        EXPECT_EQ(promptsContaining(QStringLiteral("another period")), 0);  // not every row succeeded

        // A second OK reports nothing twice: nothing is left, so nothing is asked.
        pressOK();
        EXPECT_EQ(promptsContaining(QStringLiteral("Are you sure")), 1);
        EXPECT_EQ(promptsContaining(QStringLiteral("There is nothing left to report")), 1);
        EXPECT_EQ(dtest::selectRows(connection, kStoredRows).size(), 3);
        EXPECT_EQ(column(QStringLiteral("G")), QStringList({"OK", "OK", "Missing value", "OK"}));

        // Reading the week again shows the report dates.
        showPeriod(kMonday, kSunday);
        // The report date is shown as an en_US short date, for example 1/8/2024 with no leading
        // zeros. That is the format this comparison uses.
        const QString today = QDate::currentDate().toString(QStringLiteral("M/d/yyyy"));  // the short date of en_US
        EXPECT_EQ(column(QStringLiteral("G")), QStringList({today, today, "Not Posted", today}));
    }

    // Another program deletes or moves the appointment of a subject.
    void deleteInCalendar(const QString& subject) {
        // The lookup is bound to the listed week, so the appointment must still be inside it when
        // it is deleted or moved.
        auto item = findItem(subject, kMonday, kSunday);
        ASSERT_TRUE(item) << subject.toStdString();
        item->Delete();
    }
    void moveInCalendar(const QString& subject, const QDateTime& to) {
        auto item = findItem(subject, kMonday, kSunday);
        ASSERT_TRUE(item) << subject.toStdString();
        // Moving is done by setting the start and saving, as another program would. The report
        // must notice the changed date, not just a missing item.
        item->setStart(to);
        item->Save();
    }

    // The week listed (Design review, Build server, Weekend fix in rows 2 to 4), then some of
    // its appointments deleted or moved in the calendar, before OK or while the rows are
    // stored (at a journal step), and OK pressed: the rows whose appointment is gone are left
    // out with one message that names them and says how many others were reported; the
    // others are stored and stamped exactly as it says; the week is read again; the reports
    // database and the journal agree, and the program goes on.
    void reportWithAppointmentsGone(const QString& connection) {
        // All four cases share this text for the end of the message. "2 other rows" matches the
        // cases where exactly one of the three rows is lost.
        const QString today = QDate::currentDate().toString(QStringLiteral("M/d/yyyy"));  // the short date of en_US
        const QString after2 = QStringLiteral("\r\n\r\n2 other rows were reported. The period is read again, which takes the row out of the list.");
        struct Case {
            const char* name;
            std::function<void()> beforeOK;
            // Called with the journal step and how many entries were begun so far.
            std::function<void(const QString& step, int begun)> whileStored;
            QString said;
            QStringList stored;  // also the rows listed after OK, each with its report date
            QStringList unstamped;  // appointments still there that must carry no report date
        };
        const Case cases[] = {
            {"deleted before OK", [&] { deleteInCalendar(QStringLiteral("Build server")); }, nullptr,
             QStringLiteral("The appointment of row 3 (“Build server”) was deleted in the calendar. Its row was not reported.") + after2,
             {"Design review", "Weekend fix"}, {}},
            {"moved out of the period before OK", [&] { moveInCalendar(QStringLiteral("Weekend fix"), at(2024, 1, 17, 10, 0)); }, nullptr,
             QStringLiteral("The appointment of row 4 (“Weekend fix”) was moved in the calendar to 1/17/2024, out of the period "
                            "listed. Its row was not reported.") + after2,
             {"Design review", "Build server"}, {"Weekend fix"}},
            {"deleted while its row was stored", nullptr,
             [&](const QString& step, int begun) {
                 // The hook's count reaches 2 when the second entry, Build server, is begun.
                 // Deleting its appointment at that moment is the case of a row whose appointment
                 // vanished while the report ran.
                 if (step == QLatin1String("begun") && begun == 2) deleteInCalendar(QStringLiteral("Build server"));
             },
             QStringLiteral("The appointment of row 3 (“Build server”) was deleted in the calendar. This happened while the report "
                            "ran. Its row was not reported.") + after2,
             {"Design review", "Weekend fix"}, {}},
            {"every row gone",
             [&] {
                 deleteInCalendar(QStringLiteral("Design review"));
                 moveInCalendar(QStringLiteral("Build server"), at(2024, 1, 3, 8, 0));
                 deleteInCalendar(QStringLiteral("Weekend fix"));
             },
             nullptr,
             QStringLiteral("The appointment of row 2 (“Design review”) was deleted in the calendar. Its row was not reported.\r\n"
                            "The appointment of row 3 (“Build server”) was moved in the calendar to 1/3/2024, out of the period listed. "
                            "Its row was not reported.\r\n"
                            "The appointment of row 4 (“Weekend fix”) was deleted in the calendar. Its row was not reported.\r\n\r\n"
                            "No other row was reported. The period is read again, which takes these rows out of the list."),
             {}, {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Each case starts with an empty calendar and an empty tblReports. Otherwise rows
            // stored by the previous case would be counted in this case's stored list.
            clearCalendar();
            {
                auto db = ado::Connection::create();
                db->Open(connection);
                run(db, QStringLiteral("DELETE FROM tblReports"));
                db->Close();
            }
            addWeek(false);
            showPeriod(kMonday, kSunday);
            ASSERT_EQ(column(QStringLiteral("A")), QStringList({"Design review", "Build server", "Weekend fix"}));
            if (c.beforeOK) c.beforeOK();
            int begun = 0;
            if (c.whileStored)
                hl::setJournalStepHook([&](const char* step) {
                    begun += QLatin1String(step) == QLatin1String("begun");
                    c.whileStored(QString::fromLatin1(step), begun);
                });
            box.dialogs().shown.clear();
            pressOK();
            // The hook is cleared before any assertion can return early. A hook left in place
            // would fire on later reports.
            hl::setJournalStepHook(nullptr);
            ASSERT_FALSE(programEnded());
            ASSERT_TRUE(form()) << "the window stays open";
            // The confirmation, then the one message.
            ASSERT_EQ(prompts().size(), 2) << prompts().join(QStringLiteral("\n---\n")).toStdString();
            EXPECT_EQ(prompts()[1], c.said);
            // Masks the style down to its icon bits, which must be the exclamation icon.
            EXPECT_EQ(box.dialogs().shown.back().style & 0x70, win::vbExclamation);
            QStringList stored;
            for (const auto& r : dtest::selectRows(connection, kStoredRows)) stored << r["strsubject"].toString();
            EXPECT_EQ(stored, c.stored);
            for (const QString& s : c.stored) EXPECT_FALSE(billing(s).isEmpty()) << s.toStdString();
            // findItem is called without a period here, because the moved appointment now lies
            // outside the week and must still exist without a stamp.
            for (const QString& s : c.unstamped) EXPECT_TRUE(findItem(s) && findItem(s)->BillingInformation().isEmpty()) << s.toStdString();
            // The week read again: the rows left, reported; nothing deleted came back.
            EXPECT_EQ(column(QStringLiteral("A")), c.stored);
            EXPECT_EQ(column(QStringLiteral("G")), QStringList(c.stored.size(), today));
            // Reading again shows only the stored rows. Items deleted or moved out do not return,
            // so the calendar's count for the week equals the stored count.
            EXPECT_EQ(itemsBetween(kMonday, kSunday).size(), size_t(c.stored.size()));
            // Nothing is left in flight for a settling.
            EXPECT_TRUE(QDir(hl::ReportJournal::folder()).entryList({QStringLiteral("*.journal")}, QDir::Files).isEmpty());
        }
    }
};

TEST_F(ReportWindowTest, AWeekReportedToTheFileDatabase) {
    writePersonalSettings(personal());
    writeCommonSettings();
    addWeek(true);
    ASSERT_TRUE(startProgram());
    showPeriod(kMonday, kSunday);
    // Before the report, every row, including Delta, is "Not Posted".
    EXPECT_EQ(column(QStringLiteral("G")), QStringList({"Not Posted", "Not Posted", "Not Posted", "Not Posted"}));
    pressOK();
    EXPECT_EQ(promptsContaining(QStringLiteral("Are you sure")), 1);
    expectWeekReported(hl::fncAccessConnectionString(databasePath()));
}

TEST_F(ReportWindowTest, RowsWhoseAppointmentIsGoneAreLeftOutOfAReportToTheFileDatabase) {
    writePersonalSettings(personal());
    writeCommonSettings();
    ASSERT_TRUE(startProgram());
    reportWithAppointmentsGone(hl::fncAccessConnectionString(databasePath()));
}

TEST_F(ReportWindowTest, EveryRowReportedAsksForAnotherPeriodAndNoEndsTheProgram) {
    writePersonalSettings(personal());
    writeCommonSettings();
    addWeek(false);
    ASSERT_TRUE(startProgram());
    showPeriod(kMonday, kSunday);
    // The dialog stub's default answers accept both the confirmation and the question about
    // another period, so the window stays.
    pressOK();  // confirmed, reported; Yes: another period
    EXPECT_EQ(promptsContaining(QStringLiteral("Reporting for this period done!\r\nWould you like to report for another period?")), 1);
    ASSERT_TRUE(form());
    EXPECT_EQ(column(QStringLiteral("G")), QStringList({"OK", "OK", "OK"}));

    addAppointment({.subject = QStringLiteral("Late entry"), .start = at(2024, 1, 12, 9, 0), .minutes = 30,
                    .categories = {"Acme", "Build"}});
    showPeriod(kMonday, kSunday);
    // Yes to the confirmation, then No to "another period", which ends the program and raises
    // ProgramEnded.
    box.dialogs().answers = {win::vbYes, win::vbNo};
    EXPECT_THROW(pressOK(), hltest::ProgramEnded);
    EXPECT_EQ(promptsContaining(QStringLiteral("another period")), 2);
    // Four rows are stored: the three from the first OK plus "Late entry". No earlier row was
    // stored twice.
    EXPECT_EQ(dtest::selectRows(hl::fncAccessConnectionString(databasePath()), kStoredRows).size(), 4);
}

TEST_F(ReportWindowTest, OKWithNothingLeftToReportSaysSoAndAsksNothing) {
    writePersonalSettings(personal());
    writeCommonSettings();
    addWeek(false);
    ASSERT_TRUE(startProgram());
    const QString stored = hl::fncAccessConnectionString(databasePath());
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"a period without appointments", [&] { showPeriod(QDate(2023, 6, 5), QDate(2023, 6, 11)); }},
        {"a week whose rows are all reported",
         [&] {
             showPeriod(kMonday, kSunday);
             pressOK();  // confirmed and reported; Yes: another period
             ASSERT_EQ(dtest::selectRows(stored, kStoredRows).size(), 3);
             // Reading the week again after reporting turns column G into dates. Those rows no
             // longer count as waiting.
             showPeriod(kMonday, kSunday);  // the report dates are shown now
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        box.dialogs().shown.clear();
        pressOK();
        // Only one box is shown: no confirmation comes before the "nothing left" notice.
        ASSERT_EQ(box.dialogs().shown.size(), 1u) << prompts().join(QStringLiteral("\n---\n")).toStdString();
        const auto& shown = box.dialogs().shown.front();
        EXPECT_EQ(shown.prompt,
                  QStringLiteral("There is nothing left to report: no listed appointment of this period is waiting to be reported."));
        EXPECT_EQ(shown.style & 0x70, win::vbInformation);
        // The lowest style bits select the buttons. OK alone means no choice is offered.
        EXPECT_EQ(shown.style & 0x7, win::vbOKOnly) << "nothing is asked";
        EXPECT_EQ(shown.title, QStringLiteral("Horalind for Outlook Reporting"));
        ASSERT_TRUE(form()) << "the window stays open";
    }
    EXPECT_EQ(dtest::selectRows(stored, kStoredRows).size(), 3) << "nothing was reported twice";
}

class ServerWindowTest : public ReportWindowTest {
protected:
    void SetUp() override {
        ReportWindowTest::SetUp();
        db = std::make_unique<adotest::TestDatabase>(adotest::Db::Server);
        // Without a configured test server the test is skipped rather than failed.
        if (db->skipped()) GTEST_SKIP() << "the test server is not configured (HORALIND_TEST_PG)";
        ASSERT_TRUE(db->problem().isEmpty()) << db->problem().toStdString();
        adotest::createReportsSchema(db->open());
        // The current layout and the common settings, as the common settings program leaves them.
        hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
        // ReportTo 3 with the server's connection string makes subSetupConnection connect to it.
        // subCheckSQLUpgrade then brings its tables to the current layout before rows are added.
        hl::gGlobal->ReportTo = 3;
        hl::gGlobal->ReportToValue = db->connectionString();
        hl::subSetupConnection();
        hl::subCheckSQLUpgrade();
        auto c = hl::gConnection;
        ASSERT_TRUE(c);
        // The common settings row that a server-backed program reads. Its report target matches
        // gGlobal.
        run(c, QStringLiteral("insert into tblSettings (intCostCarrier, intReportTo, strReportToValue) values (?, ?, ?)"),
            values({1, 3, db->connectionString()}));
        const QList<MetaList> lists = defaultLists();
        for (int n = 1; n <= 3; ++n) {
            run(c, QStringLiteral("insert into tblMetaLists (strMetaListCaption, strMetaListCategoryCaption, strMetaListSuperCategoryCaption) values (?, ?, ?)"),
                values({n <= lists.size() ? lists[n - 1].caption : QString(), QString(), QString()}));
            if (n > lists.size()) continue;
            for (const QString& v : lists[n - 1].values)
                run(c, QStringLiteral("insert into tblMeta%1 (strName, strCategory, strSuperCategory, curRate, blnEnabled) values (?, ?, ?, ?, ?)").arg(n),
                    values({v, QString(), QString(), 0.0, true}));
        }
        // The connection and the global settings are dropped so the started program loads its own
        // copy from the database.
        hl::subCloseConnection();
        hl::gGlobal.reset();
        PersonalSetup p = personal();
        p.reportChoice = 3;
        p.reportValue = db->connectionString();
        writePersonalSettings(p);
    }
    void TearDown() override {
        ReportWindowTest::TearDown();
        db.reset();
    }
    // Runs statements on the server database past the data layer (triggers).
    void raw(const QStringList& statements) {
        // A unique connection name keeps this connection apart from any other registered in Qt.
        const QString name = QStringLiteral("window-") + QUuid::createUuid().toString(QUuid::Id128);
        {
            const auto kw = hltest::testServerKeywords();
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            d.setHostName(kw.value(QStringLiteral("host"), QStringLiteral("127.0.0.1")));
            if (kw.contains(QStringLiteral("port"))) d.setPort(kw.value(QStringLiteral("port")).toInt());
            d.setUserName(kw.value(QStringLiteral("user"), QStringLiteral("postgres")));
            d.setPassword(kw.value(QStringLiteral("password")));
            d.setDatabaseName(db->serverDatabase());
            ASSERT_TRUE(d.open()) << d.lastError().text().toStdString();
            for (const QString& s : statements) {
                QSqlQuery q(d);
                EXPECT_TRUE(q.exec(s)) << q.lastError().text().toStdString();
            }
        }
        QSqlDatabase::removeDatabase(name);
    }
    std::unique_ptr<adotest::TestDatabase> db;
};

TEST_F(ServerWindowTest, AWeekReportedToTheServerDatabase) {
    addWeek(true);
    ASSERT_TRUE(startProgram());
    showPeriod(kMonday, kSunday);
    pressOK();
    expectWeekReported(db->connectionString());
}

TEST_F(ServerWindowTest, RowsWhoseAppointmentIsGoneAreLeftOutOfAReportToTheServerDatabase) {
    ASSERT_TRUE(startProgram());
    reportWithAppointmentsGone(db->connectionString());
}

TEST_F(ServerWindowTest, AServerThatGoesAwayHalfWayLosesNothingAndDuplicatesNothing) {
    addWeek(false);
    // The server ends the program's connection when the Wednesday row comes.
    raw({QStringLiteral("CREATE FUNCTION hl_fail() RETURNS trigger AS $$ BEGIN IF NEW.strSubject = 'Build server' THEN "
                        "PERFORM pg_terminate_backend(pg_backend_pid()); END IF; RETURN NEW; END $$ LANGUAGE plpgsql"),
         QStringLiteral("CREATE TRIGGER hl_fail BEFORE INSERT ON tblReports FOR EACH ROW EXECUTE FUNCTION hl_fail()")});
    ASSERT_TRUE(startProgram());
    showPeriod(kMonday, kSunday);
    // The lost connection is said plainly, with Retry and Cancel; Cancel keeps the window.
    QStringList told;
    // Retry/Cancel boxes are recorded and cancelled. Yes/No boxes get Yes, and any other box gets
    // OK, so the confirmation passes.
    box.dialogs().chooser = [&](const win::MessageBoxRequest& r) {
        if ((r.style & 0x7) == win::vbRetryCancel) {
            told << r.prompt;
            return int(win::vbCancel);
        }
        return (r.style & 0x7) == win::vbYesNo ? int(win::vbYes) : int(win::vbOK);
    };
    EXPECT_NO_THROW(pressOK());
    box.dialogs().chooser = nullptr;
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("connection to the database server was lost"))) << told[0].toStdString();
    // The lost connection must not count as a failed run; it is a told condition and the window
    // stays.
    EXPECT_FALSE(hl::fncRunFailed());
    auto subjects = [&] {
        QStringList s;
        for (const auto& r : dtest::selectRows(db->connectionString(), kStoredRows)) s << r["strsubject"].toString();
        return s;
    };
    // Only the row stored before the connection dropped is in the database, and only that row is
    // stamped, so the database and calendar agree.
    EXPECT_EQ(subjects(), QStringList({"Design review"}));
    EXPECT_FALSE(billing(QStringLiteral("Design review")).isEmpty());
    EXPECT_TRUE(billing(QStringLiteral("Build server")).isEmpty());
    EXPECT_TRUE(billing(QStringLiteral("Weekend fix")).isEmpty());

    // The server is back; the next run reports the two rows left, once.
    raw({QStringLiteral("DROP TRIGGER hl_fail ON tblReports")});
    box.dialogs().answers.clear();
    // A new start reads the week fresh. The stamped row shows its date, and the two unstamped rows
    // are reported once each.
    ASSERT_TRUE(startProgram());
    showPeriod(kMonday, kSunday);
    const QString today = QDate::currentDate().toString(QStringLiteral("M/d/yyyy"));  // the short date of en_US
    EXPECT_EQ(column(QStringLiteral("G")), QStringList({today, "Not Posted", "Not Posted"}));
    pressOK();
    EXPECT_EQ(subjects(), QStringList({"Design review", "Build server", "Weekend fix"}));
    EXPECT_EQ(column(QStringLiteral("G")), QStringList({today, "OK", "OK"}));
    EXPECT_FALSE(billing(QStringLiteral("Weekend fix")).isEmpty());
}

class WebWindowTest : public ReportWindowTest {
protected:
    void SetUp() override {
        ReportWindowTest::SetUp();
        // The common settings as the web page publishes them: the XML copies of the database's
        // tables.
        writeCommonSettings();
        const QString connection = hl::fncAccessConnectionString(databasePath());
        auto c = ado::Connection::create();
        c->Open(connection);
        server.setFile(QStringLiteral("HLSettings.xml"), c->Execute(QStringLiteral("select * from tblSettings"))->SaveToXml().toUtf8());
        server.setFile(QStringLiteral("HLMetaLists.xml"),
                       c->Execute(QStringLiteral("select * from tblMetaLists order by intMetaListID"))->SaveToXml().toUtf8());
        for (int n = 1; n <= 3; ++n)
            server.setFile(QStringLiteral("HLMeta%1.xml").arg(n),
                           c->Execute(QStringLiteral("Select strName from tblMeta%1 order by strName").arg(n))->SaveToXml().toUtf8());
        c->Close();
        PersonalSetup p = personal();
        p.reportChoice = 1;
        p.reportValue = server.baseUrl();
        writePersonalSettings(p);
        // The page stores what is in the common lists and answers 6 for the rest.
        server.setResultRule([](const QVariantMap& row) { return row.value(QStringLiteral("strMeta1")) == "Delta" ? 6 : 1; });
    }
    QStringList storedSubjects() const {
        QStringList s;
        for (const auto& r : server.storedRows()) s << r.value(QStringLiteral("strSubject")).toString();
        return s;
    }
    rtest::TestWebServer server;
};

TEST_F(WebWindowTest, AWeekReportedToTheWebServer) {
    addWeek(true);
    ASSERT_TRUE(startProgram());
    showPeriod(kMonday, kSunday);
    pressOK();
    EXPECT_EQ(storedSubjects(), QStringList({"Design review", "Build server", "Weekend fix"}));
    for (const auto& r : server.storedRows()) EXPECT_EQ(r.value(QStringLiteral("strPerson")).toString(), hl::gUserName);
    EXPECT_EQ(column(QStringLiteral("G")), QStringList({"OK", "OK", "Missing value", "OK"}));
    EXPECT_FALSE(billing(QStringLiteral("Weekend fix")).isEmpty());
    EXPECT_TRUE(billing(QStringLiteral("Delta call")).isEmpty());
    // A second OK with nothing unreported sends no request, so the server still holds three rows.
    pressOK();  // nothing left: nothing sent
    EXPECT_EQ(storedSubjects().size(), 3);
}

// The appointment of a row deleted while the web server takes the row: the server keeps it
// (it cannot be taken back), nothing is written back into the calendar, the message says so,
// and the week is read again.
TEST_F(WebWindowTest, AnAppointmentDeletedWhileTheServerTakesItsRowIsNotWrittenBack) {
    addWeek(false);
    ASSERT_TRUE(startProgram());
    showPeriod(kMonday, kSunday);
    auto build = std::dynamic_pointer_cast<outlook::AppointmentItem>(findItem(QStringLiteral("Build server")));
    ASSERT_TRUE(build);
    const QString file = calendar()->path() + QLatin1Char('/') + build->fileName();
    // The rule runs as the server handles each row. For Build server it deletes the appointment's
    // file from the calendar folder, so the appointment is gone before the result would be written
    // back.
    server.setResultRule([file](const QVariantMap& row) {
        if (row.value(QStringLiteral("strSubject")) == "Build server") QFile::remove(file);
        return 1;
    });
    box.dialogs().shown.clear();
    pressOK();
    ASSERT_FALSE(programEnded());
    ASSERT_EQ(prompts().size(), 2) << prompts().join(QStringLiteral("\n---\n")).toStdString();
    // The server kept the row, so the message says the target took it. No appointment carries the
    // report date.
    EXPECT_EQ(prompts()[1], QStringLiteral("The appointment of row 3 (“Build server”) was deleted in the calendar. This happened while the "
                                           "report ran. The report target took its row, but no appointment carries its report date.\r\n\r\n"
                                           "2 other rows were reported. The period is read again, which takes the row out of the list."));
    // The server's store still has all three rows, including Build server, whose appointment is
    // gone.
    EXPECT_EQ(storedSubjects(), QStringList({"Design review", "Build server", "Weekend fix"}));
    const QString today = QDate::currentDate().toString(QStringLiteral("M/d/yyyy"));  // the short date of en_US
    EXPECT_EQ(column(QStringLiteral("A")), QStringList({"Design review", "Weekend fix"}));
    EXPECT_EQ(column(QStringLiteral("G")), QStringList({today, today}));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(itemsBetween(kMonday, kSunday).size(), 2u);
}

TEST_F(WebWindowTest, EveryWrongAnswerLeavesTheRowsItDidNotAcceptForTheNextReport) {
    addWeek(false);
    ASSERT_TRUE(startProgram());
    const QString today = QDate::currentDate().toString(QStringLiteral("M/d/yyyy"));  // the short date of en_US
    struct Case {
        rtest::TestWebServer::Answer answer;
        const char* name;
        QStringList after;   // column G after OK
        QStringList reread;  // column G after reading the week again
    };
    // The cases run one after another with no reset, so each starts from what the previous left.
    // The first three leave every row unreported. TooFewRows reports the first two. Results then
    // finds those two already dated and reports only Weekend fix.
    const std::vector<Case> cases = {
        {rtest::TestWebServer::Answer::ErrorStatus, "error status", {"Error!", "Error!", "Error!"}, {"Not Posted", "Not Posted", "Not Posted"}},
        {rtest::TestWebServer::Answer::EmptyBody, "empty body", {"Error!", "Error!", "Error!"}, {"Not Posted", "Not Posted", "Not Posted"}},
        {rtest::TestWebServer::Answer::NoRecordset, "no record set", {"Error!", "Error!", "Error!"}, {"Not Posted", "Not Posted", "Not Posted"}},
        {rtest::TestWebServer::Answer::TooFewRows, "too few rows", {"OK", "OK", "Error!"}, {today, today, "Not Posted"}},
        {rtest::TestWebServer::Answer::Results, "results", {today, today, "OK"}, {today, today, today}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setAnswer(c.answer);
        showPeriod(kMonday, kSunday);
        pressOK();
        ASSERT_TRUE(form());
        EXPECT_EQ(column(QStringLiteral("G")), c.after);
        showPeriod(kMonday, kSunday);
        EXPECT_EQ(column(QStringLiteral("G")), c.reread);
    }
    // Each row reached the page's store exactly once.
    EXPECT_EQ(storedSubjects(), QStringList({"Design review", "Build server", "Weekend fix"}));
}

TEST_F(ReportWindowTest, TheReportPageOfAWeekPrintsToAPdfFile) {
    writePersonalSettings(personal());
    writeCommonSettings();
    addWeek(true);
    // A subject with markup and quotes checks that the printed page escapes it.
    addAppointment({.subject = QStringLiteral("<b>Tags</b> & \"quotes\""), .start = at(2024, 1, 9, 13, 0), .minutes = 45,
                    .categories = {"Acme", "Design"}});
    ASSERT_TRUE(startProgram());
    showPeriod(kMonday, kSunday);
    const QString pdf = box.root() + QStringLiteral("/week.pdf");
    pressPrintChoosingPdf(pdf);

    // HL_KEEP_REPORT_PDF=path keeps a copy to look at.
    if (qEnvironmentVariableIsSet("HL_KEEP_REPORT_PDF")) {
        QFile::remove(qEnvironmentVariable("HL_KEEP_REPORT_PDF"));
        QFile::copy(pdf, qEnvironmentVariable("HL_KEEP_REPORT_PDF"));
    }
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    // A few thousand bytes at least, so the file is more than an empty PDF header.
    EXPECT_GT(bytes.size(), 5000);

    // The page beside it, in a new folder of its own in the temporary folder: the rows
    // (escaped), the period, the total and the chart picture.
    const QString printed = printedFolder();
    QFile page(printed + QStringLiteral("/OHLReport.htm"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromLocal8Bit(page.readAll());
    EXPECT_TRUE(html.contains(QStringLiteral("<td>Design review</td>")));
    // The subject appears only escaped; the raw tags must not reach the page.
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;Tags&lt;/b&gt; &amp;")));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>Tags</b>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<td>Not Posted</td>")));
    EXPECT_TRUE(html.contains(QStringLiteral("src='OHLReport.gif'")));
    // Total for the listed week: 1.5 + 7.25 + 1 (Delta) + 0.75 (Tags) + 2 = 12.5. Next week is not
    // included.
    EXPECT_TRUE(html.contains(QStringLiteral("12.5")));  // the week's total
    EXPECT_TRUE(QFile::exists(printed + QStringLiteral("/OHLReport.gif")));
    EXPECT_TRUE(box.dialogs().shown.empty());
}

TEST_F(ReportWindowTest, TheReportPageOfTheWeekGridPrintsTheGridWithItsSumRow) {
    writePersonalSettings(personal());
    writeCommonSettings();
    addWeek(false);
    ASSERT_TRUE(startProgram());
    showPeriod(kMonday, kSunday);
    // Checking the grid box must create the global grid view. The print then uses the grid instead
    // of the row list.
    form()->chkGrid->setChecked(true);
    ASSERT_TRUE(hl::gGridView && hl::gGridView->objGrid);
    const QString pdf = box.root() + QStringLiteral("/grid.pdf");
    pressPrintChoosingPdf(pdf);
    EXPECT_TRUE(QFile::exists(pdf));

    QFile page(printedFolder() + QStringLiteral("/OHLReport.htm"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromLocal8Bit(page.readAll());
    // 8 January 2024 falls in ISO week 2.
    EXPECT_TRUE(html.contains(QStringLiteral("<h3>Week 2</h3>"))) << html.toStdString();
    // Header: the two lists, then Monday to Sunday; a row per combination; the sum row.
    EXPECT_TRUE(html.contains(QStringLiteral("<tr><td><b>Customer</b></td><td><b>Task</b></td><td width=5%><b>Mon</b></td>")));
    // The Monday cell of the first customer's Design row holds the 1.5 hours of Design review.
    EXPECT_TRUE(html.contains(QStringLiteral("<tr><td>Acme</td><td>Design</td><td>1.5</td>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<td><b>Sum</b></td>")));
    EXPECT_TRUE(box.dialogs().shown.empty());
}

TEST_F(ReportWindowTest, CancellingThePrintChoicePrintsNothing) {
    writePersonalSettings(personal());
    writeCommonSettings();
    addWeek(false);
    ASSERT_TRUE(startProgram());
    showPeriod(kMonday, kSunday);
    bool asked = false;
    // The chooser records that it was asked and returns false, as a cancelled dialog would. No
    // page is printed, and no message follows.
    hl::setPrintTargetChooser([&asked](QPrinter&, QWidget*) {
        asked = true;
        return false;
    });
    QTest::mouseClick(form()->cmdPrint, Qt::LeftButton);
    hl::setPrintTargetChooser(nullptr);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(form());
    EXPECT_TRUE(box.dialogs().shown.empty());
}

}  // namespace
