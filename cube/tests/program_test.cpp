// The cube builder run as a whole: settings, folders, source choice, messages, the cube made.
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/schema.h"
#include "cube/cubebuilder.h"
#include "dbtest.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/olap/connection.h"
#include "platform/olap/cube.h"
#include "platform/olap/server.h"
#include "tests/support/commonrows.h"
#include "tests/support/testserver.h"
#include "tests/support/seams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace hl;
using adotest::Db;

namespace {

// Runs once per database kind. SetUp points the database folder and both ODBC files into the
// sandbox, so the builder sees only what each test makes.
class CubeProgram : public testing::TestWithParam<Db> {
protected:
    void SetUp() override {
        setProgram(profileFor(Deliverable::Cube));
        saved = qgetenv("HORALIND_DATABASE_DIR");
        dbFolder = box.root() + QStringLiteral("/reports");
        QDir().mkpath(dbFolder);
        qputenv("HORALIND_DATABASE_DIR", dbFolder.toLocal8Bit());
        qputenv("ODBCINI", (box.root() + QStringLiteral("/odbc.ini")).toLocal8Bit());
        qputenv("ODBCSYSINI", box.root().toLocal8Bit());
        // The global database folder and connection outlive a single test, so both are reset
        // before the test builds its database.
        gDBFolder.clear();
        subCloseConnection();
    }
    void TearDown() override {
        subCloseConnection();
        gGlobal.reset();
        gDBFolder.clear();
        // The database-folder variable is restored to its earlier value, or unset if it had none;
        // the ODBC variables are always unset.
        if (saved.isNull()) qunsetenv("HORALIND_DATABASE_DIR");
        else qputenv("HORALIND_DATABASE_DIR", saved);
        qunsetenv("ODBCINI");
        qunsetenv("ODBCSYSINI");
    }

    // Folder for a person's cube; the tests find a cube built with a name argument here.
    QString cubesFolder() const { return box.documentsFolder() + QStringLiteral("/OLAP Cubes"); }
    // The environment the built program runs in: the test's folders and ODBC set-up, no display.
    QProcessEnvironment programEnvironment() {
        // Starts from the current environment and overrides every folder, so the child program
        // reads and writes only in the sandbox. The offscreen platform makes fncHaveDisplay answer
        // false, so the program's messages go to stderr.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HORALIND_DATABASE_DIR"), dbFolder);
        env.insert(QStringLiteral("HORALIND_DOCUMENTS_DIR"), box.documentsFolder());
        env.insert(QStringLiteral("HORALIND_REGISTRY_DIR"), box.registryFolder());
        env.insert(QStringLiteral("HORALIND_TEMP_DIR"), box.tempFolder());
        env.insert(QStringLiteral("ODBCINI"), box.root() + QStringLiteral("/odbc.ini"));
        env.insert(QStringLiteral("ODBCSYSINI"), box.root());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
    // A database placed here is used in place of the reports folder, as WorkingFolders checks
    // through gCubeRun.databaseFolder.
    QString ownFolder() const { return box.documentsFolder() + QStringLiteral("/My Horalinds"); }

    // A reports database in the folder (the file database) or on the test server (its
    // connection file in the folder), with the common settings and a few reports.
    // Returns false when the server is not there.
    bool makeDatabase(Db kind, const QString& folder, bool department = false, qint32 reportTo = 0) {
        QDir().mkpath(folder);
        QString settingsValue;
        if (kind == Db::File) {
            const QString path = folder + QStringLiteral("/Horalind3.mdb");
            // The created file is brought to the current schema. The global connection is then
            // closed before the test opens a connection of its own to fill the file.
            EXPECT_TRUE(subCreateHLDatabase(path));
            subCheckUpgrade(path);
            subCloseConnection();
            connection = ado::Connection::create();
            connection->Open(fncAccessConnectionString(path));
            settingsValue = path;
            // When no target is given, the settings point at the database just made: 2 for the
            // file and 3 for the server. MissingFileDatabaseIsNamed passes 2 while using the
            // server, so its settings name a file database that does not exist.
            if (!reportTo) reportTo = 2;
        } else {
            server = std::make_unique<adotest::TestDatabase>(Db::Server);
            // With no test server this returns false, and REQUIRE_DATABASE then skips the test.
            if (server->skipped()) return false;
            EXPECT_TRUE(server->problem().isEmpty()) << server->problem().toStdString();
            connection = server->open();
            adotest::createReportsSchema(connection);
            // writeFile takes a path relative to the sandbox root, hence relativeFilePath. The
            // connection file lets the builder find the server database through the folder.
            box.writeFile(QDir(box.root()).relativeFilePath(folder + QStringLiteral("/HoralindConnection.txt")), server->connectionString().toUtf8());
            settingsValue = server->connectionString();
            if (!reportTo) reportTo = 3;
        }
        auto run = [&](const QString& sql, const QVariantList& values = {}) { hltest::execute(connection, sql, values); };
        // The three settings tables are emptied first, so each holds exactly the rows inserted
        // below.
        run(QStringLiteral("DELETE FROM tblSettings"));
        run(QStringLiteral("DELETE FROM tblMetaLists"));
        run(QStringLiteral("DELETE FROM tblOtherSettings"));
        run(QStringLiteral("INSERT INTO tblSettings (intCostCarrier, intReportTo, strReportToValue) VALUES (1, ?, ?)"), {reportTo, settingsValue});
        // List 1 has a category caption, giving the "+Area" dimension with a Customer level. List
        // 2 has only a caption. List 3 is empty and gives no dimension.
        run(QStringLiteral("INSERT INTO tblMetaLists (strMetaListCaption, strMetaListCategoryCaption, strMetaListSuperCategoryCaption) VALUES ('Customer', '+Area', '')"));
        run(QStringLiteral("INSERT INTO tblMetaLists (strMetaListCaption, strMetaListCategoryCaption, strMetaListSuperCategoryCaption) VALUES ('Task', '', '')"));
        run(QStringLiteral("INSERT INTO tblMetaLists (strMetaListCaption, strMetaListCategoryCaption, strMetaListSuperCategoryCaption) VALUES ('', '', '')"));
        // Stored as "1" or "0". CommonCubeBesideTheDatabase passes true and expects a Department
        // dimension.
        run(QStringLiteral("INSERT INTO tblOtherSettings (strPropName, strPropValue) VALUES ('ADDepartment', ?)"), {department ? "1" : "0"});
        run(QStringLiteral("INSERT INTO tblPersons (strPersonName, strPersonCategory) VALUES ('Ann', 'Sales')"));
        // The doubled quote stores a name containing an apostrophe, which the personal-cube tests
        // bind as the person.
        run(QStringLiteral("INSERT INTO tblPersons (strPersonName, strPersonCategory) VALUES ('O''Brien', 'Support')"));
        run(QStringLiteral("INSERT INTO tblMeta1 (strName, strCategory) VALUES ('Acme', 'North')"));
        run(QStringLiteral("INSERT INTO tblMeta1 (strName, strCategory) VALUES ('Birch', 'South')"));
        run(QStringLiteral("INSERT INTO tblMeta2 (strName) VALUES ('Build')"));
        struct Row {
            const char* date;
            int person, customer;
            double hours;
        };
        // Person 1 has 2 hours for customer 1 and 4 for customer 2. Person 2 has 3.5 and 1. The
        // common cube therefore totals 5.5 for customer 1 and 5 for customer 2, and person 2's own
        // cube shows 3.5 and 1. Cost is always hours times 100.
        const Row rows[] = {{"2024-12-30", 1, 1, 2}, {"2025-01-02", 2, 1, 3.5}, {"2025-02-03", 2, 2, 1}, {"2025-03-04", 1, 2, 4}};
        for (const Row& r : rows)
            run(QStringLiteral("INSERT INTO tblReports (dtmDate, intPersonID, intMeta1ID, intMeta2ID, numHours, curCost, strSubject, "
                               "strMonthName, strWeekdayName) VALUES (?, ?, ?, 1, ?, ?, 'Work', 'January', 'Monday')"),
                {QDateTime(QDate::fromString(QLatin1String(r.date), Qt::ISODate), QTime(0, 0)), r.person, r.customer, r.hours, r.hours * 100});
        // Closed, so that when CubeMain opens the database it does so through its own connection.
        connection->Close();
        return true;
    }

    // Hours per customer member caption.
    QMap<QString, double> hoursByCustomer(const QString& cubeFile) { return hoursByCustomer(olap::Cube::open(cubeFile)); }
    // Puts the Customer level of the "+Area" dimension on the rows and totals Hours. Each row's
    // captions are joined with "/" as the key, and measure 0's row total is the value.
    QMap<QString, double> hoursByCustomer(const std::shared_ptr<const olap::Cube>& cube) {
        olap::Query q;
        q.rows << olap::FieldRef{QStringLiteral("+Area"), QStringLiteral("Customer")};
        q.measures << QStringLiteral("Hours");
        const olap::CrossTab t = cube->query(q);
        QMap<QString, double> out;
        for (int r = 0; r < t.rows.size(); ++r) out.insert(t.rows[r].captions.join(QLatin1Char('/')), t.rowTotal(r, 0).toDouble());
        return out;
    }

    hltest::Sandbox box;
    QString dbFolder;
    QByteArray saved;
    ado::ConnectionPtr connection;
    std::unique_ptr<adotest::TestDatabase> server;
};

// Wrapped in do/while so the macro acts as a single statement, e.g. after an unbraced if.
#define REQUIRE_DATABASE(...)                                            \
    do {                                                                 \
        if (!makeDatabase(__VA_ARGS__)) GTEST_SKIP() << "no test server"; \
    } while (0)

}  // namespace

TEST_P(CubeProgram, CommonCubeBesideTheDatabase) {
    // Departments are switched on. In the expected dimension list, Department therefore stands
    // where Person would be, and the empty third list gives no dimension.
    REQUIRE_DATABASE(GetParam(), dbFolder, true);
    EXPECT_EQ(CubeMain(QString()), 0);
    EXPECT_TRUE(box.dialogs().shown.empty()) << box.dialogs().lastPrompt().toStdString();
    const QString file = dbFolder + QStringLiteral("/OutlookHoralind.cub");
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(hoursByCustomer(file), (QMap<QString, double>{{QStringLiteral("Acme"), 5.5}, {QStringLiteral("Birch"), 5}}));
    const auto cube = olap::Cube::open(file);
    QStringList dims;
    for (const auto& d : cube->dimensions()) dims << d.name;
    EXPECT_EQ(dims, (QStringList{"+Area", "Task", "Department", "Subject", "Month", "Weekday", "Date", "Date - Week"}));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The cube file must not carry the source's connection text, which goes into the connection
    // string as Source_DSN.
    EXPECT_FALSE(f.readAll().contains("Source_DSN"));
}

TEST_P(CubeProgram, PersonalCubeOfOBrienInOlapCubes) {
    REQUIRE_DATABASE(GetParam(), dbFolder);
    // The name matches person 2, so only 3.5 and 1 hours are expected.
    EXPECT_EQ(CubeMain(QStringLiteral("O'Brien")), 0);
    EXPECT_TRUE(box.dialogs().shown.empty()) << box.dialogs().lastPrompt().toStdString();
    const QString file = cubesFolder() + QStringLiteral("/OutlookHoralind.cub");
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(hoursByCustomer(file), (QMap<QString, double>{{QStringLiteral("Acme"), 3.5}, {QStringLiteral("Birch"), 1}}));
    const auto cube = olap::Cube::open(file);
    ASSERT_TRUE(cube);
    // A person's cube has no Person dimension.
    for (const auto& d : cube->dimensions()) EXPECT_NE(d.name, QStringLiteral("Person"));
}

TEST_P(CubeProgram, NoRowsAndFailingSourceKeepTheOldCube) {
    REQUIRE_DATABASE(GetParam(), dbFolder);
    const QString file = cubesFolder() + QStringLiteral("/OutlookHoralind.cub");
    box.writeFile(QStringLiteral("documents/OLAP Cubes/OutlookHoralind.cub"), "old cube");
    // No person has this name. The run must end with status 1 after exactly one critical message,
    // and must leave the earlier cube file alone.
    EXPECT_EQ(CubeMain(QStringLiteral("Nobody")), 1);
    ASSERT_EQ(box.dialogs().shown.size(), 1u);
    EXPECT_EQ(box.dialogs().shown[0].prompt, QStringLiteral("Thers is no data in the database ...\r\nStatistics will not work, yet!"));
    EXPECT_EQ(box.dialogs().shown[0].title, QStringLiteral("Horalind for Outlook Create Cube"));
    EXPECT_EQ(box.dialogs().shown[0].style, win::vbCritical);

    // Opens a fresh connection of the right kind to break the source, so the next build fails
    // while reading.
    auto c = GetParam() == Db::File ? ado::Connection::create() : server->open();
    if (GetParam() == Db::File) c->Open(fncAccessConnectionString(dbFolder + QStringLiteral("/Horalind3.mdb")));
    // Dropping a column that the builder selects makes the build fail. The message must start with
    // the failure text and name the missing column; the old cube bytes remain.
    c->Execute(QStringLiteral("ALTER TABLE tblReports DROP COLUMN strWeekdayName"));
    c->Close();
    EXPECT_EQ(CubeMain(QStringLiteral("Ann")), 1);
    ASSERT_EQ(box.dialogs().shown.size(), 2u);
    const QString prompt = box.dialogs().shown[1].prompt;
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("Failed to create OLAP cube!\r\n"))) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(QStringLiteral("strWeekdayName"), Qt::CaseInsensitive)) << prompt.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old cube"));
}

// Instantiates every parameterised test once for the file database and once for the server, named
// by adotest::dbName.
INSTANTIATE_TEST_SUITE_P(Db, CubeProgram, testing::Values(Db::File, Db::Server), adotest::dbName);

// Plain fixture for tests that use the file database only.
class CubeProgramFile : public CubeProgram {};

TEST_F(CubeProgramFile, WorkingFolders) {
    struct Case {
        const char* name;
        bool ownDatabase;  // the database in My Horalinds
        const char* argument;
        QString cubeIn;
    };
    // A cube built without a name goes into the database's folder. A cube built with a name goes
    // into the person's folder, whether or not the database is the one in My Horalinds.
    const Case cases[] = {
        {"no argument", false, "", QStringLiteral("reports")},
        {"a name", false, "Ann", QStringLiteral("documents/OLAP Cubes")},
        {"no argument, the override", true, "", QStringLiteral("documents/My Horalinds")},
        {"a name, the override", true, "Ann", QStringLiteral("documents/OLAP Cubes")},
    };
    for (const Case& c : cases) {
        // Both folders are wiped and the connection closed, so each case finds only the database
        // it makes.
        QDir(dbFolder).removeRecursively();
        QDir(box.documentsFolder()).removeRecursively();
        subCloseConnection();
        makeDatabase(Db::File, c.ownDatabase ? ownFolder() : dbFolder);
        EXPECT_EQ(CubeMain(QString::fromUtf8(c.argument)), 0) << c.name << " " << box.dialogs().lastPrompt().toStdString();
        EXPECT_TRUE(QFileInfo::exists(box.root() + QLatin1Char('/') + c.cubeIn + QStringLiteral("/OutlookHoralind.cub"))) << c.name;
        EXPECT_EQ(gCubeRun.databaseFolder, c.ownDatabase ? ownFolder() : dbFolder) << c.name;
    }
}

// With no database and no settings, the run ends with status 1, shows no message in-process, and
// leaves the cube file's bytes as they were.
TEST_F(CubeProgramFile, NoSettingsEndsSilentlyAndKeepsTheCube) {
    box.writeFile(QStringLiteral("reports/OutlookHoralind.cub"), "old cube");
    EXPECT_EQ(CubeMain(QString()), 1);
    EXPECT_TRUE(box.dialogs().shown.empty());
    QFile f(dbFolder + QStringLiteral("/OutlookHoralind.cub"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old cube"));
}

TEST_F(CubeProgram, MissingFileDatabaseIsNamed) {
    // settings from the server, whose common target is the file database
    REQUIRE_DATABASE(Db::Server, dbFolder, false, 2);
    // The settings name a file database that is missing. The single critical message gives its
    // full path.
    EXPECT_EQ(CubeMain(QString()), 1);
    ASSERT_EQ(box.dialogs().shown.size(), 1u);
    EXPECT_EQ(box.dialogs().shown[0].prompt, QStringLiteral("Unable to find ") + dbFolder + QStringLiteral("/Horalind3.mdb"));
    EXPECT_EQ(box.dialogs().shown[0].style, win::vbCritical);
}

// Runs the built program with no display. The two arguments are joined into one unknown name, so
// the run fails with the no-data text on stderr. The second run, with no argument, writes the
// common cube.
TEST_F(CubeProgramFile, TheProgramWithoutDisplayWritesToStderr) {
    makeDatabase(Db::File, dbFolder);
    QProcess p;
    const QProcessEnvironment env = programEnvironment();
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(HLCUBE_PROGRAM), {QStringLiteral("Nobody"), QStringLiteral("Else")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardError().contains("Thers is no data in the database ..."));

    p.start(QStringLiteral(HLCUBE_PROGRAM), QStringList());
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    p.start(QStringLiteral(OLAP_CUBE_TOOL), {QStringLiteral("query"), dbFolder + QStringLiteral("/OutlookHoralind.cub"), QStringLiteral("--rows"),
                                             QStringLiteral("+Area.Customer"), QStringLiteral("--columns"), QStringLiteral("Date.Year"),
                                             QStringLiteral("--measure"), QStringLiteral("Hours")});
    ASSERT_TRUE(p.waitForFinished(60000));
    // The first row falls in an earlier year than the other three. That year shows only 2 hours,
    // for customer 1. The later year shows 3.5 for customer 1 and 1+4=5 for customer 2, which
    // makes 8.5. The grand total is 10.5.
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
              QStringLiteral("\t2024\t2025\tTotal\nAcme\t2\t3.5\t5.5\nBirch\t\t5\t5\nTotal\t2\t8.5\t10.5\n"));
}

TEST_F(CubeProgramFile, ANameGivenAsSeveralArgumentsIsJoinedWithSingleBlanks) {
    makeDatabase(Db::File, dbFolder);
    connection = ado::Connection::create();
    connection->Open(fncAccessConnectionString(dbFolder + QStringLiteral("/Horalind3.mdb")));
    auto run = [&](const QString& sql, const QVariantList& values = {}) { hltest::execute(connection, sql, values); };
    run(QStringLiteral("INSERT INTO tblPersons (strPersonName, strPersonCategory) VALUES (?, 'Sales')"), {QStringLiteral("Anna Maria O'Brien")});
    // The person was just inserted, so the highest person id is hers.
    const int anna = connection->Execute(QStringLiteral("SELECT MAX(intPersonID) FROM tblPersons"))->Fields(0).Value().toInt();
    run(QStringLiteral("INSERT INTO tblReports (dtmDate, intPersonID, intMeta1ID, intMeta2ID, numHours, curCost, strSubject, strMonthName, "
                       "strWeekdayName) VALUES (?, ?, 2, 1, 6, 600, 'Work', 'April', 'Tuesday')"),
        {QDateTime(QDate(2025, 4, 1), QTime(0, 0)), anna});
    connection->Close();

    const QProcessEnvironment env = programEnvironment();
    const QString cube = cubesFolder() + QStringLiteral("/OutlookHoralind.cub");
    // All three splittings must join to the same name with single blanks and give the same cube.
    const QStringList argumentLists[] = {
        {QStringLiteral("Anna"), QStringLiteral("Maria"), QStringLiteral("O'Brien")},  // as a shell splits the name
        {QStringLiteral("Anna Maria"), QStringLiteral("O'Brien")},
        {QStringLiteral("Anna Maria O'Brien")},
    };
    for (const QStringList& arguments : argumentLists) {
        SCOPED_TRACE(arguments.join(QLatin1Char('|')).toStdString());
        // Removing the cube first shows that each run wrote it anew.
        QFile::remove(cube);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(HLCUBE_PROGRAM), arguments);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        ASSERT_TRUE(QFileInfo::exists(cube));
        // Her only row is 6 hours for customer 2.
        EXPECT_EQ(hoursByCustomer(cube), (QMap<QString, double>{{QStringLiteral("Birch"), 6}}));  // her rows only
    }
}

// The common cube and a person's cube that the cube builder wrote, published to a database
// of the test server, are listed in the order published and answer as their files.
TEST_F(CubeProgramFile, BuiltCubesPublishedToTheServerAnswerAsTheirFiles) {
    // Builds both cubes with the file database, then publishes each to a server database named by
    // the OLAP connection text.
    REQUIRE_DATABASE(Db::File, dbFolder);
    ASSERT_EQ(CubeMain(QString()), 0);
    ASSERT_EQ(CubeMain(QStringLiteral("O'Brien")), 0);
    adotest::TestDatabase target(Db::Server);
    ADOTEST_REQUIRE(target);
    const auto kw = hltest::testServerKeywords();
    // The host and optional port come from the test server's keywords, with defaults when they are
    // absent.
    QString server = kw.value(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    if (kw.contains(QStringLiteral("port"))) server += QLatin1Char(':') + kw.value(QStringLiteral("port"));
    const QString cs = QStringLiteral("Provider=MSOLAP.3;Persist Security Info=True;User ID=%1;Data Source=%2;Initial Catalog=%3")
                           .arg(kw.value(QStringLiteral("user"), QStringLiteral("postgres")), server, target.serverDatabase());
    const QString team = dbFolder + QStringLiteral("/OutlookHoralind.cub"), own = cubesFolder() + QStringLiteral("/OutlookHoralind.cub");
    EXPECT_EQ(olap::publishCube(team, cs, QStringLiteral("Team")), QStringLiteral("Team"));
    EXPECT_EQ(olap::publishCube(own, cs, QStringLiteral("O'Brien")), QStringLiteral("O'Brien"));
    olap::Connection c;
    c.Open(cs);
    // Published cubes are listed in publishing order. Each must answer the customer query as its
    // file does.
    EXPECT_EQ(c.CubeDefs(), QStringList({"Team", "O'Brien"}));
    EXPECT_EQ(hoursByCustomer(c.cube(QStringLiteral("Team"))), hoursByCustomer(team));
    EXPECT_EQ(hoursByCustomer(c.cube(QStringLiteral("O'Brien"))), hoursByCustomer(own));
    EXPECT_EQ(hoursByCustomer(c.cube(QStringLiteral("O'Brien"))), (QMap<QString, double>{{QStringLiteral("Acme"), 3.5}, {QStringLiteral("Birch"), 1}}));
}

// Runs that write no cube end with a non-zero status and say why on stderr: a file under the
// database's name that is no reports database is refused and left as it was; no database at
// all; and an error report.
TEST_F(CubeProgramFile, RunsWithoutACubeSayWhyAndEndNonZero) {
    const QString database = dbFolder + QStringLiteral("/Horalind3.mdb");
    struct Case {
        const char* name;
        QByteArray content;  // of Horalind3.mdb; null: none
        const char* said;
    };
    // Each case places different content under the database file's name. Every one must end
    // normally with status 1, say why on stderr, and leave no cube.
    const Case cases[] = {
        {"an empty file", QByteArray(""), "is no Horalind reports database"},
        {"a text file", QByteArray("O'Neil & Co: hours\n"), "is no Horalind reports database"},
        {"no database", QByteArray(), "no reports database"},
        {"a reports table alone", QByteArray("tblReports"), "There has been an error in this application."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(database);
        // This case needs a real database that holds only a reports table, so SQLite creates it
        // instead of the bytes being written.
        if (c.content == "tblReports") {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(database).constData(), &db), SQLITE_OK);
            sqlite3_exec(db, "CREATE TABLE tblReports (intReportID INTEGER)", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        } else if (!c.content.isNull()) {
            box.writeFile(QStringLiteral("reports/Horalind3.mdb"), c.content);
        }
        QProcess p;
        p.setProcessEnvironment(programEnvironment());
        p.start(QStringLiteral(HLCUBE_PROGRAM), QStringList());
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains(QLatin1String(c.said))) << err.toStdString();
        // isEmpty is also true for the null content, so the no-database case must name the path as
        // well.
        if (c.content.startsWith("O'Neil") || c.content.isEmpty()) {
            EXPECT_TRUE(err.contains(database)) << err.toStdString();
        }
        // Files written by the test must keep exactly their bytes. The SQLite case is left out of
        // this check.
        if (!c.content.isNull() && c.content != "tblReports") {
            QFile f(database);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), c.content) << "nothing written";
        }
        EXPECT_FALSE(QFileInfo::exists(dbFolder + QStringLiteral("/OutlookHoralind.cub")));
    }
}
