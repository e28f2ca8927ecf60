/*
 * Builds the world a delivery test runs in. SetUp selects the reporting profile, fixes the phrases
 * and user name the assertions compare with, installs two personal lists, opens a calendar in a
 * temporary folder and creates an empty sheet. listRows and relistFromCalendar fill the sheet from
 * row 2 on, append each appointment to colRowItems and move intLastRow, so listedRange and
 * resultTexts span the listed rows. openDatabase creates the file or server database and reads
 * back the ids it gave the common values. The query, trigger and breakSaving helpers then inspect
 * or disturb that state, and TearDown resets the globals that SetUp and openDatabase set.
 */
#include "reporting/tests/delivery_fixture.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/outlookcode.h"
#include "common/settings/personalsettings.h"
#include "common/settings/schema.h"
#include "platform/ado/command.h"
#include "platform/ado/recordset.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/ado/tests/dbtest.h"
#include "reporting/globals.h"
#include "common/runtime/printtarget.h"
#include "tests/support/testserver.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>

namespace dtest {

namespace {

// One value of a common list as the database is seeded with it: its name and the rate stored in
// curRate.
struct CommonValue {
    const char* name;
    double rate;
};
// Gamma has rate 0, and the personal Customer list adds Zeta, which has no row here.
const std::vector<CommonValue> kCustomers = {{"Acme", 80}, {"Beta", 60}, {"Gamma", 0}};
const std::vector<CommonValue> kTasks = {{"Design", 0}, {"Build", 0}};

// Builds a personal list whose values get ids 1, 2, 3 and so on in the given order, each with rate
// 0. For example, Customer gives Acme 1, Beta 2, Gamma 3 and Zeta 4. These ids belong to the list
// and need not match the ids the database assigns.
hl::cMetaDictionary personalList(const QString& caption, const QStringList& values, int index) {
    hl::cMetaDictionary list;
    list.Caption = caption;
    list.Index = qint16(index);
    int id = 1;
    for (const QString& v : values) list.AddMeta(v, QString(), 0, id++, QString(), true);
    return list;
}

// A direct connection to the test database, for what the data layer does not offer
// (triggers).
QSqlDatabase rawDatabase(Db kind, const QString& file, const QString& serverDb, const QString& name) {
    // The file database is opened straight by its path under the given connection name. The name
    // has to be unique so that removeDatabase can drop exactly this connection.
    if (kind == Db::File) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        return db;
    }
    const auto kw = hltest::testServerKeywords();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(kw.value(QStringLiteral("host"), QStringLiteral("127.0.0.1")));
    if (kw.contains(QStringLiteral("port"))) db.setPort(kw.value(QStringLiteral("port")).toInt());
    db.setUserName(kw.value(QStringLiteral("user"), QStringLiteral("postgres")));
    db.setPassword(kw.value(QStringLiteral("password")));
    db.setDatabaseName(serverDb);
    return db;
}

// Runs the statements in order on a throwaway connection. A failing statement is recorded and the
// rest still run, while a failed open ends the function through ASSERT_TRUE.
void rawExecute(Db kind, const QString& file, const QString& serverDb, const QStringList& statements) {
    // The UUID keeps this connection name from clashing with any other registered Qt connection.
    const QString name = QStringLiteral("dtest-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase db = rawDatabase(kind, file, serverDb, name);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        for (const QString& s : statements) {
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(s)) << s.toStdString() << ": " << q.lastError().text().toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace

void DeliveryTest::SetUp() {
    // The profile, error state and reporting state are reset first so nothing from an earlier test
    // leaks in.
    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    hl::resetErrorState();
    hl::resetReportingState();
    // The phrases are fixed English texts because tests compare sheet cells with them literally,
    // for example the Row default "Not Posted".
    hl::LNGNOTPOSTED = QStringLiteral("Not Posted");
    hl::LNGOK = QStringLiteral("OK");
    hl::LNGMISSINGVALUE = QStringLiteral("Missing value");
    hl::LNGREPORTINGDONE = QStringLiteral("Reporting for this period done!");
    hl::LNGANOTHERWEEK = QStringLiteral("Would you like to report for another period?");
    hl::LNGWHICHDEPARTMENT = QStringLiteral("Please state which department you belong to");
    // This name is what the record set carries in strPerson.
    hl::gUserName = QStringLiteral("Anna Berg");
    // The cube builder a report starts is installed (the sandbox's shell only notes the start).
    QDir().mkpath(box.programFolder());
    // The file only has to exist for a report to start.
    box.writeFile(box.programFolder() + QStringLiteral("/HLCube"), "#!/bin/sh\n");

    // With only two personal lists, Customer at index 1 and Task at index 2, the strMeta3 field of
    // the record set stays null.
    hl::gPersonal = std::make_shared<hl::cPersonalSettings>();
    hl::gPersonal->MetaDataLists = {personalList(QStringLiteral("Customer"), {"Acme", "Beta", "Gamma", "Zeta"}, 1),
                                    personalList(QStringLiteral("Task"), {"Design", "Build"}, 2)};
    // 50 is the value curPersonalRate carries.
    hl::gPersonal->PersonalRate = 50;
    // Global settings start empty; openDatabase sets the target and the common lists.
    hl::gGlobal = std::make_shared<hl::cGlobalSettings>();

    // Each test gets its own calendar folder, removed together with the QTemporaryDir.
    m_calendarDir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_calendarDir->isValid());
    calendar = outlook::Folder::openCalendar(calendarPath());
    sheet = std::make_unique<owc::SheetModel>(11);
    // Listing starts below the header row. intLastRow 1 means nothing is listed yet, so
    // resultTexts is empty.
    m_nextRow = 2;
    hl::intLastRow = 1;
}

void DeliveryTest::TearDown() {
    // The program's connection is closed before m_server, the server test database, is released at
    // the end.
    hl::subCloseConnection();
    // A test may install a print target chooser; it must not outlive that test.
    hl::setPrintTargetChooser(nullptr);
    hl::resetReportingState();
    hl::gGlobal.reset();
    hl::gDBFolder.clear();
    hl::gUserName.clear();
    hl::clearPhraseVariables(hl::mainPhraseKeys());
    hl::resetErrorState();
    sheet.reset();
    calendar.reset();
    m_server.reset();
}

// Each Row becomes a saved appointment at 9:00 on its day, plus a sheet row at m_nextRow. The item
// is appended to colRowItems in the same order as the sheet rows.
void DeliveryTest::listRows(const std::vector<Row>& rows) {
    auto items = calendar->Items();
    for (const Row& r : rows) {
        outlook::ItemPtr item = items->Add();
        item->setSubject(r.subject);
        item->setStart(QDateTime(r.day, QTime(9, 0)));
        // Duration is in whole minutes: 2.5 hours gives 150, and any fraction of a minute is cut
        // off.
        item->setDuration(int(r.hours * 60));
        // Both meta values are stored comma-joined, and relistFromCalendar splits them again. An
        // empty meta2 gives "Acme,".
        item->setCategories(r.meta1 + QLatin1Char(',') + r.meta2);
        if (!r.body.isEmpty()) item->setBody(r.body);
        if (!r.billing.isEmpty()) item->setBillingInformation(r.billing);
        item->Save();
        const int n = m_nextRow++;
        sheet->Cells(n, 1).setValue(r.subject);
        // Empty meta values leave B or C blank, which is how a row without a task is listed.
        if (!r.meta1.isEmpty()) sheet->Cells(n, 2).setValue(r.meta1);
        if (!r.meta2.isEmpty()) sheet->Cells(n, 3).setValue(r.meta2);
        sheet->Cells(n, 5).setValue(r.day.toString(QStringLiteral("ddd M/d/yyyy")));
        // Hours are written as text, such as "2.5", the way a typed cell holds them.
        sheet->Cells(n, 6).setValue(QString::number(r.hours));
        // An empty posted value leaves G blank, which is not the not-posted phrase.
        if (!r.posted.isEmpty()) sheet->Cells(n, 7).setValue(r.posted);
        sheet->Cells(n, 8).setValue(4.0);
        hl::colRowItems.push_back(item);
        // intLastRow follows the last written row so that listedRange reaches it; qint16 caps it
        // at 32767.
        hl::intLastRow = qint16(n);
    }
}

// Rebuilds the sheet from the saved calendar files alone. colRowItems and the row counters start
// over, and the folder is opened afresh instead of reusing calendar.
void DeliveryTest::relistFromCalendar() {
    hl::colRowItems.clear();
    sheet = std::make_unique<owc::SheetModel>(11);
    m_nextRow = 2;
    hl::intLastRow = 1;
    auto folder = outlook::Folder::openCalendar(calendarPath());
    auto items = folder->Items();
    std::vector<outlook::ItemPtr> all;
    for (int i = 1; i <= items->Count(); ++i) all.push_back(items->Item(i));
    // Sorting by subject makes the row order independent of file order. The comparison is by
    // string, so "Row 10" comes before "Row 2".
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a->Subject() < b->Subject(); });
    for (const auto& item : all) {
        const int n = m_nextRow++;
        // values.value(1) gives an empty string when there is no comma, so C is then blank.
        const QStringList values = item->Categories().split(QLatin1Char(','));
        sheet->Cells(n, 1).setValue(item->Subject());
        sheet->Cells(n, 2).setValue(values.value(0));
        sheet->Cells(n, 3).setValue(values.value(1));
        sheet->Cells(n, 5).setValue(item->Start().date().toString(QStringLiteral("ddd M/d/yyyy")));
        // Minutes are turned back into hours: 150 gives "2.5".
        sheet->Cells(n, 6).setValue(QString::number(item->Duration() / 60.0));
        // G shows the report date the appointment carries, or the not-posted phrase when it
        // carries none.
        sheet->Cells(n, 7).setValue(item->BillingInformation().isEmpty() ? hl::LNGNOTPOSTED : item->BillingInformation());
        sheet->Cells(n, 8).setValue(4.0);
        hl::colRowItems.push_back(item);
        hl::intLastRow = qint16(n);
    }
}

// After three listed rows this is "A2:H4"; with none it is "A2:H1".
owc::Range DeliveryTest::listedRange() { return sheet->Range(QStringLiteral("A2:H%1").arg(hl::intLastRow)); }

QString DeliveryTest::cell(const QString& address) const { return sheet->Range(address).Text(); }

QStringList DeliveryTest::resultTexts() const {
    QStringList texts;
    // Reads column G of rows 2 to intLastRow, top to bottom.
    for (int r = 2; r <= hl::intLastRow; ++r) texts << sheet->Cells(r, 7).Text();
    return texts;
}

// Opens the calendar again so the value comes from the saved file, not from an item held in
// colRowItems. A missing subject gives a marker text, which keeps it apart from an empty report
// date.
QString DeliveryTest::billingOf(const QString& subject) const {
    auto folder = outlook::Folder::openCalendar(calendarPath());
    auto item = folder->Items()->Item(subject);
    return item ? item->BillingInformation() : QStringLiteral("<no appointment>");
}

// Every appointment in the freshly opened folder is checked. The result is sorted so comparisons
// do not depend on file order.
QStringList DeliveryTest::stampedSubjects() const {
    QStringList subjects;
    auto folder = outlook::Folder::openCalendar(calendarPath());
    auto items = folder->Items();
    for (int i = 1; i <= items->Count(); ++i) {
        auto item = items->Item(i);
        if (!item->BillingInformation().isEmpty()) subjects << item->Subject();
    }
    subjects.sort();
    return subjects;
}

// Searches only the listed appointments. The item must be an AppointmentItem to expose its file
// name.
void DeliveryTest::breakSaving(const QString& subject) {
    for (const auto& item : hl::colRowItems) {
        if (item->Subject() != subject) continue;
        auto appointment = std::dynamic_pointer_cast<outlook::AppointmentItem>(item);
        ASSERT_TRUE(appointment);
        // The file becomes a folder with something in it: nothing can replace it.
        const QString path = calendarPath() + QLatin1Char('/') + appointment->fileName();
        ASSERT_TRUE(QFile::remove(path));
        // The inner "blocked" folder makes the directory non-empty, so it can neither be
        // overwritten nor simply removed.
        ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/blocked")));
        return;
    }
    // Reached only when no listed appointment has this subject.
    FAIL() << "no listed appointment " << subject.toStdString();
}

bool DeliveryTest::openDatabase(Db kind) {
    m_db = kind;
    // Any earlier connection is closed so the new target is set up from scratch.
    hl::subCloseConnection();
    if (kind == Db::File) {
        const QString folder = databaseFolder();
        QDir().mkpath(folder);
        m_filePath = folder + QStringLiteral("/Horalind3.mdb");
        // EXPECT rather than ASSERT: a failure is recorded, and the gConnection check below
        // decides whether to go on.
        EXPECT_TRUE(hl::subCreateHLDatabase(m_filePath));
        hl::gDBFolder = folder;
        // Target 2 is the file database and 3 the server, matching reportTarget().
        hl::gGlobal->ReportTo = 2;
        hl::gGlobal->ReportToValue = m_filePath;
        hl::subSetupConnection();
    } else {
        m_server = std::make_unique<adotest::TestDatabase>(adotest::Db::Server);
        // An unconfigured server returns false so the test can skip. A configured server that
        // reports a problem also returns false, but fails the test.
        if (m_server->skipped()) return false;
        EXPECT_TRUE(m_server->problem().isEmpty()) << m_server->problem().toStdString();
        if (!m_server->problem().isEmpty()) return false;
        adotest::createReportsSchema(m_server->open());
        hl::gGlobal->ReportTo = 3;
        hl::gGlobal->ReportToValue = m_server->connectionString();
        hl::subSetupConnection();
        hl::subCheckSQLUpgrade();
    }
    EXPECT_TRUE(hl::gConnection);
    if (!hl::gConnection) return false;

    // The common lists with the identifiers the database gave their values.
    hl::gGlobal->CostCarrier = 1;
    // The common lists are emptied before they are rebuilt, so calling openDatabase again does not
    // add them twice.
    hl::gGlobal->MetaDataLists.RemoveAll();
    const std::vector<CommonValue>* lists[] = {&kCustomers, &kTasks};
    const char* captions[] = {"Customer", "Task"};
    // n selects both the table (tblMeta1 or tblMeta2) and the entry n-1 of lists and captions.
    for (int n = 1; n <= 2; ++n) {
        auto insert = hl::fncCreateCommand();
        insert->setCommandText(QStringLiteral("INSERT INTO tblMeta%1 (strName, curRate) VALUES (?, ?)").arg(n));
        // The ids are whatever the database assigns, which is why they are read back below rather
        // than assumed.
        for (const CommonValue& v : *lists[n - 1]) insert->Execute(nullptr, {QString::fromLatin1(v.name), v.rate});
        hl::cMetaDictionary list;
        list.Caption = QString::fromLatin1(captions[n - 1]);
        list.Index = qint16(n);
        auto rows = hl::fncReturnRecordset(QStringLiteral("SELECT intMeta%1ID, strName, curRate FROM tblMeta%1").arg(n), true, true, false);
        // If no recordset comes back, the list stays empty but is still added.
        while (rows && !rows->Eof()) {
            // Fields follow the SELECT: 1 is the name, 2 the rate, 0 the id. Acme thus becomes a
            // value with rate 80 and its database id.
            list.AddMeta(rows->Fields(1).Value().toString(), QString(), rows->Fields(2).Value().toDouble(),
                         rows->Fields(0).Value().toInt(), QString(), true);
            rows->MoveNext();
        }
        // Each list is stored under the key "Meta1" or "Meta2".
        hl::gGlobal->MetaDataLists.Add(QStringLiteral("Meta%1").arg(n), list);
    }
    return true;
}

QString DeliveryTest::connectionString() const {
    // Only meaningful after openDatabase has set m_filePath or m_server.
    return m_db == Db::File ? hl::fncAccessConnectionString(m_filePath) : m_server->connectionString();
}

void DeliveryTest::execute(const QString& sql) const {
    // Each call opens and closes its own connection, separate from gConnection.
    auto c = ado::Connection::create();
    c->Open(connectionString());
    c->Execute(sql);
    c->Close();
}

void DeliveryTest::executeRaw(const QStringList& statements) const {
    // The server database name is passed only when a server database exists; otherwise the file
    // path is used.
    rawExecute(m_db, m_filePath, m_server ? m_server->serverDatabase() : QString(), statements);
}

QList<QVariantMap> selectRows(const QString& connection, const QString& sql) {
    QList<QVariantMap> rows;
    auto c = ado::Connection::create();
    c->Open(connection);
    auto rs = c->Execute(sql);
    while (!rs->Eof()) {
        QVariantMap row;
        // Names are lower-cased, so tests look up "strpersonname" whatever case the driver
        // reports.
        for (int i = 0; i < rs->Fields().Count(); ++i) row.insert(rs->Fields(i).Name().toLower(), rs->Fields(i).Value());
        rows << row;
        rs->MoveNext();
    }
    c->Close();
    return rows;
}

QList<QVariantMap> DeliveryTest::storedReports() const {
    // The LEFT JOINs keep a report whose person or meta id has no match, with null names. Rows
    // come back ordered by intReportID.
    return selectRows(connectionString(), QStringLiteral(
        "SELECT r.intReportID, r.numHours, r.strSubject, r.strMonthName, r.strWeekdayName, r.dtmDate, r.curCost, "
        "r.dteReported, r.intPersonID, r.intMeta1ID, r.intMeta2ID, r.intMeta3ID, r.strBody, p.strPersonName, "
        "p.strPersonCategory, m1.strName AS strMeta1Name, m2.strName AS strMeta2Name "
        "FROM ((tblReports r LEFT JOIN tblPersons p ON r.intPersonID = p.intPersonID) "
        "LEFT JOIN tblMeta1 m1 ON r.intMeta1ID = m1.intMeta1ID) LEFT JOIN tblMeta2 m2 ON r.intMeta2ID = m2.intMeta2ID "
        "ORDER BY r.intReportID"));
}

QList<QVariantMap> DeliveryTest::storedPersons() const {
    return selectRows(connectionString(), QStringLiteral("SELECT intPersonID, strPersonName, strPersonCategory FROM tblPersons ORDER BY intPersonID"));
}

void DeliveryTest::failDatabaseAt(const QString& subject) {
    QString quoted = subject;
    // Single quotes are doubled so a subject such as O'Brien stays inside the SQL literal.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    if (m_db == Db::File) {
        // The BEFORE INSERT trigger aborts only the insert of this subject, so rows stored before
        // it remain.
        rawExecute(m_db, m_filePath, QString(),
                   {QStringLiteral("CREATE TRIGGER hl_fail BEFORE INSERT ON tblReports WHEN NEW.strSubject = '%1' "
                                   "BEGIN SELECT RAISE(ABORT, 'the database refused the row'); END")
                        .arg(quoted)});
    } else {
        // On the server, the trigger function ends the inserting session itself, so the program
        // loses its connection in the middle of delivery. Other subjects pass unchanged through
        // RETURN NEW.
        rawExecute(m_db, QString(), m_server->serverDatabase(),
                   {QStringLiteral("CREATE FUNCTION hl_fail() RETURNS trigger AS $$ BEGIN "
                                   "IF NEW.strSubject = '%1' THEN PERFORM pg_terminate_backend(pg_backend_pid()); END IF; "
                                   "RETURN NEW; END $$ LANGUAGE plpgsql")
                        .arg(quoted),
                    QStringLiteral("CREATE TRIGGER hl_fail BEFORE INSERT ON tblReports FOR EACH ROW EXECUTE FUNCTION hl_fail()")});
    }
}

void DeliveryTest::repairDatabase() {
    // PostgreSQL's DROP TRIGGER needs the table name, while SQLite's does not.
    if (m_db == Db::File) rawExecute(m_db, m_filePath, QString(), {QStringLiteral("DROP TRIGGER hl_fail")});
    else rawExecute(m_db, QString(), m_server->serverDatabase(), {QStringLiteral("DROP TRIGGER hl_fail ON tblReports")});
}

}  // namespace dtest
