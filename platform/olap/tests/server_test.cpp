// Cubes shared through databases of the test PostgreSQL server: published with olap-server
// and the publishing functions, listed, read by the provider's server connections with the
// administrator's, a reader's and the operating-system login, replaced while read, dropped.
// Skipped without HORALIND_TEST_PG, like the data layer's server tests.
#include "platform/ado/connectionstring.h"
#include "platform/olap/connection.h"
#include "platform/olap/errors.h"
#include "platform/olap/server.h"
#include "platform/olap/tests/servertest.h"
#include "platform/owc/tests/pivotcube.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace olaptest;
using pivottest::errorOf;

namespace {

// A server connection string as the viewer writes it, with optional credentials.
QString serverString(const QString& database, const QString& credentials = QStringLiteral("admin"),
                     const QString& provider = QStringLiteral("MSOLAP.3")) {
    // Each part becomes a key=value pair, and the pairs are joined with ';'. The credentials value
    // "admin" is a marker that writes a User ID for the server's administrator. An empty value
    // writes no User ID, so the login comes from the environment; the tests set it through PGUSER.
    // Any other value is inserted as it stands, so it may carry both User ID and Password.
    QStringList parts{QStringLiteral("Provider=") + provider, QStringLiteral("Persist Security Info=True")};
    if (credentials == QLatin1String("admin")) parts << QStringLiteral("User ID=") + adminUser();
    else if (!credentials.isEmpty()) parts << credentials;
    parts << QStringLiteral("Data Source=") + serverName();
    // Only a null database leaves out Initial Catalog, which gives a connection to the server
    // alone. quoteValue keeps names containing ';', quotes or spaces as one value; the database
    // "_x'y;z \"q\"" further down relies on this.
    if (!database.isNull()) parts << QStringLiteral("Initial Catalog=") + ado::ConnectionString::quoteValue(database);
    return parts.join(QLatin1Char(';'));
}

// The exit code stays at -1 when the tool timed out or crashed, so such a run never matches the
// codes 0, 1 or 2 that the tests expect.
struct ToolRun {
    int exitCode = -1;
    QString out, err;
};

// OLAP_SERVER_TOOL is a path fixed at build time. Each call starts a fresh process and waits at
// most 120 s. On a timeout it returns the default ToolRun with empty output and exit code -1.
ToolRun tool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(OLAP_SERVER_TOOL), args);
    ToolRun r;
    if (!p.waitForFinished(120000)) return r;
    // An abnormal exit such as a crash is folded into -1, so it is never taken for the tool's own
    // exit code 1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The names of the list lines (first column).
QStringList listedNames(const QString& out) {
    QStringList names;
    // Each non-empty line gives the text before its first tab, or the whole line if it has no tab.
    // For example, "Sales\t…\nWorkCube\t…\n" gives {"Sales", "WorkCube"}. Names that contain a tab
    // or a newline would be split, which is why the name-limit test lists through listCubes
    // instead.
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) names << line.section(QLatin1Char('\t'), 0, 0);
    return names;
}

// Only the names this test made, in the order given.
QStringList ours(const QStringList& names, const QString& prefix) {
    // The test server is shared with other tests and runs, so its catalog list is filtered to this
    // test's unique prefix while keeping the server's order.
    QStringList kept;
    for (const QString& n : names)
        if (n.startsWith(prefix)) kept << n;
    return kept;
}

// Every tuple, cell, subtotal and total of two cross-tabs agree.
void expectSameCrossTab(const olap::CrossTab& a, const olap::CrossTab& b) {
    // These ASSERTs return only from this helper, so a shape mismatch stops the cell comparison
    // without ending the calling test.
    ASSERT_EQ(a.measures, b.measures);
    ASSERT_EQ(a.rows.size(), b.rows.size());
    ASSERT_EQ(a.columns.size(), b.columns.size());
    for (int r = 0; r < a.rows.size(); ++r) {
        EXPECT_EQ(a.rows[r].keys, b.rows[r].keys);
        EXPECT_EQ(a.rows[r].captions, b.rows[r].captions);
    }
    for (int c = 0; c < a.columns.size(); ++c) EXPECT_EQ(a.columns[c].keys, b.columns[c].keys);
    for (int m = 0; m < a.measures.size(); ++m) {
        // Index -1 on an axis stands for an empty key list, meaning the total over that axis. With
        // 2 rows and 3 columns, each measure compares (2+1)*(3+1) = 12 values: 6 cells, 3 row
        // subtotals, 2 column subtotals and the grand total at (-1, -1).
        for (int r = -1; r < a.rows.size(); ++r)
            for (int c = -1; c < a.columns.size(); ++c) {
                const QStringList rk = r < 0 ? QStringList() : a.rows[r].keys, ck = c < 0 ? QStringList() : a.columns[c].keys;
                EXPECT_EQ(a.value(rk, ck, m), b.value(rk, ck, m)) << "measure " << m << " row " << r << " column " << c;
            }
    }
}

// The Hours grand total over Region by Year serves as a fingerprint of a cube. The work cube and
// the sales cube differ in it, because the sales cube lacks the Support rows. grandTotal(0) is the
// first and only measure of the query.
double grandHours(const olap::Cube& cube) {
    olap::Query q;
    q.rows << olap::FieldRef{QStringLiteral("Region"), QStringLiteral("Region")};
    q.columns << olap::FieldRef{QStringLiteral("Date"), QStringLiteral("Year")};
    q.measures << QStringLiteral("Hours");
    return cube.query(q).grandTotal(0).toDouble();
}

// Where a connection string leads, without a server: a cube file or a server, and which.
TEST(ServerTarget, DataSourceNamesACubeFileOrAServer) {
    // a file without folder or ending, in the working folder
    QTemporaryDir dir;
    // The file "plainfile" is created in a temporary working folder. This lets the case "Data
    // Source=plainfile" reach an existing file with no folder and no ending, and that file must be
    // taken as a cube file, not as a host.
    ASSERT_TRUE(dir.isValid());
    const QString before = QDir::currentPath();
    // setCurrent changes the working folder of the whole process. The old folder is kept in before
    // and set again at the end of the test.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    QFile f(QStringLiteral("plainfile"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Each case says whether namesServer sees a server. Host, port, database, user and password
    // are checked only for server cases that expect no error. Port 0 means that no port was
    // written. The cases cover a spaced host:port, a bracketed IPv6 address with a port, a bare
    // "::1", a quoted catalog holding ';', and a single-quoted password holding ; " and =. Strings
    // with CreateCube keys, with a .cub ending in any case, or with no Data Source at all name no
    // server.
    const struct {
        const char* text;
        bool server;
        const char* host;
        int port;
        const char* database;
        const char* user;
        const char* password;
        qint32 error;  // of serverTarget
    } cases[] = {
        {"Provider=MSOLAP;Data Source=db1;Initial Catalog=cubes", true, "db1", 0, "cubes", "", "", 0},
        {"Provider=MSOLAP;Data Source= db1:5433 ;Initial Catalog=cubes", true, "db1", 5433, "cubes", "", "", 0},
        {"OLEDB;Provider=MSOLAP;Data Source=[::1]:5433;Initial Catalog=\"a;b\"", true, "::1", 5433, "a;b", "", "", 0},
        {"Provider=MSOLAP;Data Source=::1", true, "::1", 0, "", "", "", 0},
        {"Provider=MSOLAP.3;User ID=\"\";Data Source=db1;Location=db1;Safety Options=2", true, "db1", 0, "", "", "", 0},
        {"Provider=MSOLAP;User ID=ann;Password='p;w\"=';Data Source=10.0.0.7", true, "10.0.0.7", 0, "", "ann", "p;w\"=", 0},
        {"Provider=MSOLAP;Data Source=db1,5433", true, "", 0, "", "", "", olap::err::BadConnectionString},
        {"Provider=MSOLAP;Data Source=db1:", true, "", 0, "", "", "", olap::err::BadConnectionString},
        {"Provider=MSOLAP;Data Source=db1:70000", true, "", 0, "", "", "", olap::err::BadConnectionString},
        {"Provider=MSOLAP;Data Source=:5432", true, "", 0, "", "", "", olap::err::BadConnectionString},
        {"Provider=MSOLAP;Data Source=/tmp/cubes/Work.cub", false, "", 0, "", "", "", 0},
        {"provider=msolap;data source=C:\\Cubes\\Work.cub", false, "", 0, "", "", "", 0},
        {"Provider=MSOLAP;Data Source=Work.CUB", false, "", 0, "", "", "", 0},
        {"Provider=MSOLAP;Data Source=plainfile", false, "", 0, "", "", "", 0},
        {"Provider=MSOLAP;Data Source=db1;CreateCube=CREATE CUBE [x] ();InsertInto=x;Source_DSN=y", false, "", 0, "", "", "", 0},
        {"Provider=MSOLAP;Initial Catalog=cubes", false, "", 0, "", "", "", 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        // namesServer is checked for every case, including the ones that later fail in
        // serverTarget. The comma form, a trailing colon, port 70000 and an empty host all still
        // name a server.
        EXPECT_EQ(olap::namesServer(QString::fromUtf8(k.text)), k.server);
        if (!k.server) continue;
        olap::ServerTarget t;
        // errorOf runs the call and yields the vb error number it threw, or 0 when nothing was
        // thrown. A wrong error ends the loop, because the later fields would be meaningless.
        ASSERT_EQ(errorOf([&] { t = olap::serverTarget(QString::fromUtf8(k.text)); }), k.error);
        if (k.error) continue;
        EXPECT_EQ(t.host, QLatin1String(k.host));
        EXPECT_EQ(t.port, k.port);
        EXPECT_EQ(t.database, QLatin1String(k.database));
        EXPECT_EQ(t.user, QLatin1String(k.user));
        EXPECT_EQ(t.password, QString::fromUtf8(k.password));
    }
    QDir::setCurrent(before);
}

// Fixture for the tests that need the test server. Each test gets its own name prefix, two cube
// files built in a temporary folder, and a ServerScratch through which its databases and roles are
// made.
class ServerCubes : public testing::Test {
protected:
    // Without HORALIND_TEST_PG the test is skipped before any cube is built. Both cubes come from
    // one source, so they differ only in the Support department's rows.
    void SetUp() override {
        if (!hltest::testServerConfigured()) GTEST_SKIP() << "HORALIND_TEST_PG is not set";
        ASSERT_TRUE(dir.isValid());
        prefix = uniqueName(QStringLiteral("hl_olap"));
        // the whole work, and the same without the support department
        auto source = pivottest::makeSource(dir.path());
        workCube = pivottest::buildCube(dir.filePath(QStringLiteral("work")), source, QStringLiteral("Work.cub"));
        // The delete runs between the two builds. Moving it before the first build would make both
        // cubes equal, and then the tests could not tell which cube a name serves.
        source.connection->Execute(QStringLiteral("DELETE FROM tblWork WHERE strDepartment = 'Support'"));
        salesCube = pivottest::buildCube(dir.filePath(QStringLiteral("sales")), source, QStringLiteral("Sales.cub"));
        source.connection->Close();
    }
    // A fresh database of this test.
    QString database(const QString& suffix) {
        // A failure to create the database is recorded with EXPECT, not ASSERT. The name is
        // returned anyway, so the test goes on and fails at its first use of the database.
        const QString name = prefix + suffix;
        const QString problem = scratch.database(name);
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        return name;
    }
    QTemporaryDir dir;
    QString prefix;
    QString workCube, salesCube;
    ServerScratch scratch;
};

// The connection string with the administrator's login is shared by the tool and the provider, so
// both reach the same database.
TEST_F(ServerCubes, PublishedCubesAreListedInCatalogOrderAndDropped) {
    const QString db = database(QStringLiteral("_cubes"));
    const QString plain = database(QStringLiteral("_plain"));  // a database without cubes
    const QString cs = serverString(db);

    // The second argument after "publish" chooses the name stored on the server. Without it, the
    // tool takes the cube's name from the file, which is "WorkCube" here.
    ToolRun r = tool({QStringLiteral("publish"), salesCube, cs, QStringLiteral("Sales")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = tool({QStringLiteral("publish"), workCube, cs});  // under the name in the file
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("Published cube WorkCube\n"));
    // Publishing the work cube under the existing name "Sales" replaces the sales cube. The list
    // below still shows Sales first, so a replaced cube keeps its catalog position.
    r = tool({QStringLiteral("publish"), workCube, cs, QStringLiteral("Sales")});  // replaced, keeps its place
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    r = tool({QStringLiteral("list"), cs});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(listedNames(r.out), QStringList({"Sales", "WorkCube"}));
    // Exactly two lines are printed, one per cube, with no header or trailing text.
    EXPECT_EQ(r.out.count(QLatin1Char('\n')), 2);

    olap::Connection c;
    c.Open(cs);
    EXPECT_TRUE(c.isServer());
    EXPECT_EQ(c.CubeDefs(), QStringList({"Sales", "WorkCube"}));
    EXPECT_EQ(c.DefaultDatabase(), db);
    EXPECT_EQ(c.Provider(), QStringLiteral("MSOLAP.3"));
    // The plain database has no cubes and so is not listed among the catalogs, even though the
    // administrator may enter it.
    EXPECT_EQ(ours(c.Catalogs(), prefix), QStringList({db}));  // the plain database serves no cubes
    // "Sales" is now the whole work
    EXPECT_EQ(grandHours(*c.cube(QStringLiteral("sales"))), grandHours(*olap::Cube::open(workCube)));
    EXPECT_EQ(c.cube(QStringLiteral("[Sales]"))->name(), QStringLiteral("Sales"));

    // The drop is seen by the connection that was already open, without opening it again.
    r = tool({QStringLiteral("drop"), cs, QStringLiteral("Sales")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(c.CubeDefs(), QStringList({"WorkCube"}));
    EXPECT_EQ(errorOf([&] { c.cube(QStringLiteral("Sales")); }), olap::err::NoCube);
    // A second drop of the same name fails with exit code 1, and the message names the missing
    // cube.
    r = tool({QStringLiteral("drop"), cs, QStringLiteral("Sales")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("no cube Sales"))) << r.err.toStdString();
    // the dropped cube's schema is gone with it
    EXPECT_EQ(sqlValue(db, QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'olap_cube_%'")), QStringLiteral("1"));

    // a database without cubes: nothing listed, no catalog, nothing to drop
    r = tool({QStringLiteral("list"), serverString(plain)});
    // Listing a database without cubes succeeds and prints nothing, while opening it as a catalog
    // fails with NoCatalog.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, QString());
    EXPECT_EQ(errorOf([&] { olap::Connection p; p.Open(serverString(plain)); }), olap::err::NoCatalog);
    EXPECT_EQ(tool({QStringLiteral("drop"), serverString(plain), QStringLiteral("Sales")}).exitCode, 1);
    // bad calls of the tool
    EXPECT_EQ(tool({QStringLiteral("publish"), workCube}).exitCode, 2);
    EXPECT_EQ(tool({QStringLiteral("publish"), dir.filePath(QStringLiteral("none.cub")), cs}).exitCode, 1);
    EXPECT_EQ(tool({QStringLiteral("list"), QStringLiteral("Data Source=") + serverName()}).exitCode, 1);  // no database
}

TEST_F(ServerCubes, ServerCubesAnswerEveryQueryAsTheirFiles) {
    const QString db = database(QStringLiteral("_q"));
    // publishCube returns the name under which the cube was stored.
    EXPECT_EQ(olap::publishCube(workCube, serverString(db), QStringLiteral("Work")), QStringLiteral("Work"));
    olap::publishCube(salesCube, serverString(db), QStringLiteral("Sales"));
    olap::Connection c;
    c.Open(serverString(db));

    // Each Query is built in order from row fields, column fields, filters with their members,
    // measures and a final flag. The flag is set only in the case with empty members. An empty
    // measure list stands for every measure, as the first case's name says.
    const struct {
        const char* name;
        olap::Query query;
    } cases[] = {
        {"customers by years, all measures",
         {{{"Region", "Customer"}}, {{"Date", "Year"}}, {}, {}, false}},
        {"two row fields, quarters, one region, hours",
         {{{"Department", "Person"}, {"Region", "Region"}}, {{"Date", "Quarter"}}, {{"Region", "Region", {"[Europe]"}}}, {"Hours"}, false}},
        {"months by departments with empty members",
         {{{"Date", "Month"}}, {{"Department", "Department"}}, {}, {"Cost", "Entries"}, true}},
        {"days filtered to one area",
         {{{"Date", "Day"}}, {{"Region", "Area"}}, {{"Region", "Area", {"[Europe].[North]"}}}, {}, false}},
    };
    // Both cubes are published into the same database, so each server cube is compared with its
    // own file: fact count, definition, and every query cell by cell.
    for (const auto& [file, name] : {std::pair{workCube, QStringLiteral("Work")}, std::pair{salesCube, QStringLiteral("Sales")}}) {
        const auto local = olap::Cube::open(file);
        const auto server = c.cube(name);
        EXPECT_EQ(server->factCount(), local->factCount());
        EXPECT_EQ(server->definition(), local->definition());
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.name) + " on " + name.toStdString());
            expectSameCrossTab(server->query(k.query), local->query(k.query));
        }
    }
    // a cube that is open is handed out again until it is published anew
    const auto first = c.cube(QStringLiteral("Work"));
    EXPECT_EQ(c.cube(QStringLiteral("WORK")).get(), first.get());
    // After a new publish of the same name, the connection hands out a different object, even
    // though the file is the same.
    olap::publishCube(workCube, serverString(db), QStringLiteral("Work"));
    EXPECT_NE(c.cube(QStringLiteral("Work")).get(), first.get());
}

TEST_F(ServerCubes, CatalogsAreTheDatabasesTheLoginMayRead) {
    const QString reader = prefix + QStringLiteral("_reader");
    // The SQL literal below doubles the single quote: 'p;w="x''1' stores p;w="x'1, which matches
    // password.
    const QString password = QStringLiteral("p;w=\"x'1");  // every character a connection string treats specially
    ASSERT_EQ(scratch.role(reader, QStringLiteral("LOGIN PASSWORD %1").arg(QStringLiteral("'p;w=\"x''1'"))), QString());
    // Databases a, b and d get cubes, while _c stays empty so that it drops out of every catalog
    // list.
    const QString a = database(QStringLiteral("_a")), b = database(QStringLiteral("_b")), d = database(QStringLiteral("_d"));
    database(QStringLiteral("_c"));  // no cubes
    // the reader may use the schema olap of a and d (and so read their cubes), but not enter
    // d; b is not granted to it
    for (const QString& db : {a, d})
        ASSERT_EQ(runSql(db, {QStringLiteral("CREATE SCHEMA olap"), QStringLiteral("GRANT USAGE ON SCHEMA olap TO %1").arg(sqlName(reader))}),
                  QString());
    // Revoking CONNECT from PUBLIC shuts the reader out of d, while the administrator still lists
    // d.
    ASSERT_EQ(runSql(maintenanceDatabase(), {QStringLiteral("REVOKE CONNECT ON DATABASE %1 FROM PUBLIC").arg(sqlName(d))}), QString());
    for (const QString& db : {a, b, d}) {
        olap::publishCube(salesCube, serverString(db), QStringLiteral("Sales"));
        olap::publishCube(workCube, serverString(db), QStringLiteral("Work"));
    }

    // The password is quoted as a value so that its ;, = and quotes stay inside it.
    const QString readerLogin = QStringLiteral("User ID=%1;Password=%2").arg(reader, ado::ConnectionString::quoteValue(password));
    const struct {
        const char* login;
        QString credentials;  // "" = the operating-system user (PGUSER below)
        QByteArray osUser;
        QStringList catalogs;
    } cases[] = {
        {"the administrator", QStringLiteral("admin"), {}, {a, b, d}},
        {"the reader by name and password", readerLogin, {}, {a}},
        {"the reader as operating-system login", QString(), reader.toUtf8(), {a}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.login);
        // EnvScope sets PGUSER for one loop pass. Cases without an osUser put back the current
        // value, and the third case logs in as the reader through PGUSER alone.
        EnvScope os("PGUSER", k.osUser.isEmpty() ? qgetenv("PGUSER") : k.osUser);
        olap::Connection server;  // the server alone, as the dialog asks it
        // Without Initial Catalog, the connection reaches the server alone and lists the catalogs
        // this login may read.
        server.Open(serverString(QString(), k.credentials));
        // The reader sees only a: b has no schema grant for it, and d refuses its connection.
        EXPECT_EQ(ours(server.Catalogs(), prefix), k.catalogs);
        // every catalog listed gives its cubes in catalog order, readable with this login
        for (const QString& db : k.catalogs) {
            olap::Connection c;
            c.Open(serverString(db, k.credentials));
            EXPECT_EQ(c.CubeDefs(), QStringList({"Sales", "Work"}));
            EXPECT_EQ(grandHours(*c.cube(QStringLiteral("Work"))), grandHours(*olap::Cube::open(workCube)));
        }
    }
    // readers keep their right when a cube is published again; they cannot publish
    olap::publishCube(salesCube, serverString(a), QStringLiteral("Work"));
    olap::Connection c;
    c.Open(serverString(a, readerLogin));
    EXPECT_EQ(grandHours(*c.cube(QStringLiteral("Work"))), grandHours(*olap::Cube::open(salesCube)));
    // A reader's publish must fail with ServerFailed, and its message must not echo the password.
    try {
        olap::publishCube(workCube, serverString(a, readerLogin), QStringLiteral("Mine"));
        ADD_FAILURE() << "a reader published a cube";
    } catch (const vb::Error& e) {
        EXPECT_EQ(e.number(), olap::err::ServerFailed);
        EXPECT_FALSE(e.description().contains(password));
    }
    // The failed publish leaves the catalog as it was, and no "Mine" cube appears.
    EXPECT_EQ(c.CubeDefs(), QStringList({"Sales", "Work"}));
    // the database that the reader may not enter, and the one not granted to it
    EXPECT_EQ(errorOf([&] { olap::Connection x; x.Open(serverString(d, readerLogin)); }), olap::err::LoginFailed);
    EXPECT_EQ(errorOf([&] { olap::Connection x; x.Open(serverString(b, readerLogin)); }), olap::err::NoCatalog);
}

TEST_F(ServerCubes, RefusedLoginsAreToldApartAndNeverShowThePassword) {
    const QString db = database(QStringLiteral("_login"));
    olap::publishCube(workCube, serverString(db), QStringLiteral("Work"));
    // The ';' inside the password tests quoting. The check below looks only for the part "s3cret".
    const QString password = QStringLiteral("s3cret;pw");
    const QString locked = prefix + QStringLiteral("_locked"), nologin = prefix + QStringLiteral("_nologin"),
                  outsider = prefix + QStringLiteral("_outsider");
    // The roles are: locked, with a real password, used for the wrong-password case; nologin,
    // which may not log in; and outsider, which may log in but is shut out of db by the revoke
    // that follows.
    ASSERT_EQ(scratch.role(locked, QStringLiteral("LOGIN PASSWORD 'right'")), QString());
    ASSERT_EQ(scratch.role(nologin, QStringLiteral("NOLOGIN")), QString());
    ASSERT_EQ(scratch.role(outsider, QStringLiteral("LOGIN")), QString());
    ASSERT_EQ(runSql(maintenanceDatabase(), {QStringLiteral("REVOKE CONNECT ON DATABASE %1 FROM PUBLIC").arg(sqlName(db))}), QString());

    // The test server trusts every login; a password is asked of one role only, for the case
    // of the wrong password (the rule goes first in the server's rules and is taken out again).
    const QString hbaPath = sqlValue(maintenanceDatabase(), QStringLiteral("SHOW hba_file"));
    QFile hba(hbaPath);
    QByteArray oldRules;
    bool passwordAsked = false;
    if (hba.open(QIODevice::ReadOnly)) {
        oldRules = hba.readAll();
        hba.close();
        if (hba.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // PostgreSQL uses the first rule that matches, so the rule for locked is placed ahead
            // of the old trusting rules.
            hba.write("host all " + locked.toUtf8() + " 127.0.0.1/32 scram-sha-256\n" + oldRules);
            hba.close();
            // A reload makes the server reread its rules. The pause gives it time to apply them
            // before the first login.
            passwordAsked = runSql(maintenanceDatabase(), {QStringLiteral("SELECT pg_reload_conf()")}).isEmpty();
            QThread::msleep(500);
        }
    }
    // The destructor writes the old rules back and reloads them, even when an ASSERT leaves the
    // test early. It does this only when the rules were changed. hba and oldRules are declared
    // before it, so they still exist when it runs.
    struct Restore {
        QFile& f;
        const QByteArray& rules;
        bool on;
        ~Restore() {
            if (!on || !f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
            f.write(rules);
            f.close();
            runSql(maintenanceDatabase(), {QStringLiteral("SELECT pg_reload_conf()")});
        }
    } restore{hba, oldRules, passwordAsked};

    // Every refused login must give LoginFailed. A missing database reached with a valid login
    // must give NoCatalog.
    const struct {
        const char* name;
        QString user;
        QString database;
        qint32 error;
    } cases[] = {
        {"unknown user", prefix + QStringLiteral("_nobody"), db, olap::err::LoginFailed},
        {"role without login", nologin, db, olap::err::LoginFailed},
        {"no right to enter the database", outsider, db, olap::err::LoginFailed},
        {"wrong password", locked, db, olap::err::LoginFailed},
        {"database that does not exist", adminUser(), prefix + QStringLiteral("_none"), olap::err::NoCatalog},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        if (QLatin1String(k.name) == QLatin1String("wrong password") && !passwordAsked) {
            std::printf("the server's rules cannot be changed here; the wrong password is not tried\n");
            continue;
        }
        try {
            olap::Connection c;
            // Every case sends the same quoted password, so the check for "s3cret" covers each
            // path.
            c.Open(serverString(k.database, QStringLiteral("User ID=%1;Password=%2").arg(k.user, ado::ConnectionString::quoteValue(password))));
            ADD_FAILURE() << "the login was taken";
        } catch (const vb::Error& e) {
            EXPECT_EQ(e.number(), k.error) << e.description().toStdString();
            // Login failures must name both the server and the user, so the message tells which
            // login was refused where.
            if (k.error == olap::err::LoginFailed) {
                EXPECT_TRUE(e.description().contains(serverName())) << e.description().toStdString();
                EXPECT_TRUE(e.description().contains(k.user)) << e.description().toStdString();
            }
            EXPECT_FALSE(e.description().contains(QStringLiteral("s3cret"))) << e.description().toStdString();
        }
    }
    if (passwordAsked) {
        // the right password enters the server (the database is closed to the role)
        olap::Connection c;
        // The right password is accepted. Because CONNECT on db is revoked from PUBLIC, none of
        // this test's databases are listed for locked.
        c.Open(serverString(QString(), QStringLiteral("User ID=%1;Password=right").arg(locked)));
        EXPECT_EQ(ours(c.Catalogs(), prefix), QStringList());
    }
    // nobody answers on this port
    olap::Connection c;
    // Nothing listens on port 1 here, so opening fails before any login. The message must name
    // host:port but not the password in the string.
    const QString closed = QStringLiteral("Provider=MSOLAP;Data Source=127.0.0.1:1;Initial Catalog=x;User ID=u;Password=s3cret");
    try {
        c.Open(closed);
        ADD_FAILURE() << "a closed port was entered";
    } catch (const vb::Error& e) {
        EXPECT_EQ(e.number(), olap::err::ServerFailed);
        EXPECT_TRUE(e.description().contains(QStringLiteral("127.0.0.1:1")));
        EXPECT_FALSE(e.description().contains(QStringLiteral("s3cret")));
    }
}

TEST_F(ServerCubes, TheViewersConnectionStringsReachTheServer) {
    const QString db = database(QStringLiteral("_strings"));
    olap::publishCube(workCube, serverString(db), QStringLiteral("Work"));
    // the viewer's strings carry no user: the operating-system login (here the administrator)
    EnvScope os("PGUSER", adminUser().toUtf8());
    const QString server = serverName();
    const QString catalog = ado::ConnectionString::quoteValue(db);
    const struct {
        const char* name;
        // The provider cases: step 1 takes MSOLAP.3. Step 2 names MSOLAP.2 when
        // HORALIND_OLAP_PROVIDERS offers it. Step 3 names plain MSOLAP and reports MSOLAP.2.
        // Asking for MSOLAP.3 when only version 2 is usable, or asking for another provider, gives
        // ProviderNotFound.
        QByteArray providers;  // HORALIND_OLAP_PROVIDERS; null: the default
        QString text;
        qint32 error;
        const char* provider;
    } cases[] = {
        {"cube list, step 1", {}, "Provider=MSOLAP.3;Persist Security Info=True;Data Source=" + server + ";Initial Catalog=" + catalog, 0, "MSOLAP.3"},
        {"pivot, step 1", {},
         "Provider=MSOLAP.3;Persist Security Info=True;User ID=\"\";Safety Options=2;Data Source=" + server + ";Initial Catalog=" +
             catalog + ";Location=" + server,
         0, "MSOLAP.3"},
        {"pivot, step 2", "MSOLAP.2", "Provider=MSOLAP.2;Persist Security Info=True;Data Source=" + server + ";Initial Catalog=" + catalog, 0,
         "MSOLAP.2"},
        {"pivot, step 3", "MSOLAP.2",
         "OLEDB;Provider=MSOLAP;Persist Security Info=True;Data Source=" + server + ";Initial Catalog=" + catalog + ";Safety Options=2", 0,
         "MSOLAP.2"},
        {"step 1 where only version 2 is usable", "MSOLAP.2",
         "Provider=MSOLAP.3;Persist Security Info=True;Data Source=" + server + ";Initial Catalog=" + catalog, olap::err::ProviderNotFound, ""},
        {"the data layer's host,port", {}, "Provider=MSOLAP;Data Source=" + QString(server).replace(':', ',') + ";Initial Catalog=" + catalog,
         olap::err::BadConnectionString, ""},
        {"a port that is no number", {}, "Provider=MSOLAP;Data Source=127.0.0.1:x;Initial Catalog=" + catalog, olap::err::BadConnectionString, ""},
        {"another provider", {}, "Provider=SQLOLEDB;Data Source=" + server + ";Initial Catalog=" + catalog, olap::err::ProviderNotFound, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EnvScope providers("HORALIND_OLAP_PROVIDERS", k.providers);
        olap::Connection c;
        // A wrong error ends the test, since the checks that follow depend on an open connection.
        ASSERT_EQ(errorOf([&] { c.Open(k.text); }), k.error);
        if (k.error) continue;
        EXPECT_EQ(c.Provider(), QLatin1String(k.provider));
        EXPECT_EQ(c.CubeDefs(), QStringList({"Work"}));
        EXPECT_EQ(c.cube(QStringLiteral("Work"))->factCount(), olap::Cube::open(workCube)->factCount());
        // Close must leave the connection not open, so the next case starts from a fresh state.
        c.Close();
        EXPECT_FALSE(c.isOpen());
    }
}

TEST_F(ServerCubes, ACubePublishedAgainWhileReadLeavesItsReadersWorking) {
    const QString db = database(QStringLiteral("_busy"));
    const QString cs = serverString(db);
    olap::publishCube(workCube, cs, QStringLiteral("Work"));
    // The two totals must differ; otherwise no check below could tell which cube a reader got.
    const double work = grandHours(*olap::Cube::open(workCube)), sales = grandHours(*olap::Cube::open(salesCube));
    ASSERT_NE(work, sales);

    // a viewer showing the cube keeps it
    olap::Connection shown;
    shown.Open(cs);
    // This cube object is kept across all the publishes below and is checked again at the end.
    const auto cube = shown.cube(QStringLiteral("Work"));

    // A reader in the middle of reading the cube holds its tables: publishing waits for it,
    // and the reader meanwhile sees the old cube whole.
    const QString info = qEnvironmentVariable("HORALIND_TEST_PG") + QStringLiteral(" dbname=") + keywordValue(db);
    PGconn* midway = PQconnectdb(info.toUtf8().constData());
    ASSERT_EQ(PQstatus(midway), CONNECTION_OK);
    // The database holds one cube, so olap.cubes gives one row: the schema that Work uses before
    // any republish.
    const QString oldSchema = sqlValue(db, QStringLiteral("SELECT schema_name FROM olap.cubes"));
    // Returns the first cell of a row-returning statement. Empty means no rows, or any status
    // other than tuples.
    auto run = [&](const QString& sql) {
        PGresult* r = PQexec(midway, sql.toUtf8().constData());
        const QString v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) ? QString::fromUtf8(PQgetvalue(r, 0, 0)) : QString();
        PQclear(r);
        return v;
    };
    // Inside a transaction, the lock taken by reading a table is held until COMMIT. The publish
    // must drop this schema, so it must wait for that lock.
    run(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ"));
    EXPECT_EQ(run(QStringLiteral("SELECT cube_name FROM %1.cube_header").arg(oldSchema)), QStringLiteral("Work"));
    std::atomic<bool> published{false};
    std::thread publisher([&] {
        olap::publishCube(salesCube, cs, QStringLiteral("Work"));
        published = true;
    });
    QThread::msleep(1000);
    // For one second the publish is expected to be still waiting, since the transaction has not
    // ended.
    EXPECT_FALSE(published.load());
    // The test takes the sum of column m1 in the old facts to equal the work cube's Hours total.
    // The waiting reader still sees the old cube whole.
    EXPECT_EQ(run(QStringLiteral("SELECT sum(m1) FROM %1.cube_facts").arg(oldSchema)).toDouble(), work);
    // COMMIT releases the lock, so the publish can finish and the thread can be joined.
    run(QStringLiteral("COMMIT"));
    publisher.join();
    PQfinish(midway);
    EXPECT_TRUE(published.load());

    // Readers opening the cube again and again while it is published back and forth each get
    // one of the two cubes whole.
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, wrong{0}, failures{0};
    std::thread reader([&] {
        // The reader keeps going until publishing is done and it has made at least 3 reads. This
        // way it still reads several times even when the six publishes finish quickly.
        while (!done.load() || reads.load() < 3) {
            try {
                olap::Connection c;
                c.Open(cs);
                const double h = grandHours(*c.cube(QStringLiteral("Work")));
                // A total that matches neither cube would mean a reader saw parts of two cubes.
                if (h != work && h != sales) ++wrong;
                ++reads;
            } catch (const vb::Error& e) {
                std::printf("reader: %s\n", e.what());
                ++failures;
            }
        }
    });
    // The publishes alternate, starting from the work cube: i = 0 gives work, 1 gives sales, … 5
    // gives sales. The last one leaves the sales cube under "Work", which the checks at the end
    // expect.
    for (int i = 0; i < 6; ++i) olap::publishCube(i % 2 ? salesCube : workCube, cs, QStringLiteral("Work"));
    done = true;
    reader.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(reads.load(), 3);

    // the viewer's cube answers as before; the connection reads the new one
    EXPECT_EQ(grandHours(*cube), work);
    EXPECT_EQ(grandHours(*shown.cube(QStringLiteral("Work"))), sales);
    EXPECT_EQ(shown.CubeDefs(), QStringList({"Work"}));
    // After seven publishes of one name, only one cube schema is left, so every replaced schema
    // was removed.
    EXPECT_EQ(sqlValue(db, QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'olap_cube_%'")), QStringLiteral("1"));
}

TEST_F(ServerCubes, NamesWithQuotesAndSemicolonsAreOnlyNames) {
    // The database name itself carries a quote, a semicolon, a space and double quotes. It must
    // work both in the connection string and in the server's catalog list.
    const QString db = database(QStringLiteral("_x'y;z \"q\""));
    const QString cs = serverString(db);
    // These names look like SQL statements. They must be stored and listed as they stand, without
    // running anything.
    const QStringList names{QStringLiteral("O'Brien \"Q\"; DROP SCHEMA olap CASCADE; --"), QStringLiteral("a\\b;c=d"),
                            QStringLiteral("Robert'); DROP TABLE olap.cubes;--")};
    for (const QString& name : names) {
        const ToolRun r = tool({QStringLiteral("publish"), workCube, cs, name});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    // The list keeps the order of publishing and gives each name back exactly.
    EXPECT_EQ(listedNames(tool({QStringLiteral("list"), cs}).out), names);
    olap::Connection server;
    server.Open(serverString(QString()));
    EXPECT_TRUE(server.Catalogs().contains(db));
    olap::Connection c;
    c.Open(cs);
    EXPECT_EQ(c.CubeDefs(), names);
    for (const QString& name : names) EXPECT_EQ(c.cube(name)->name(), name);
    // Dropping the first name leaves the other two cubes, so the schema olap and olap.cubes, which
    // the names mention, are still there.
    ASSERT_EQ(tool({QStringLiteral("drop"), cs, names[0]}).exitCode, 0);
    EXPECT_EQ(c.CubeDefs(), names.mid(1));
}

// The rights the README names: a second and a third publisher, each with nothing but those
// rights, publish and replace their own cubes (never another's), a role with CREATE on the
// database alone is told which rights it lacks, and a viewer reads every cube.
TEST_F(ServerCubes, PublishersWithTheReadmesRightsPublishAndReplaceTheirOwnCubes) {
    const QString db = database(QStringLiteral("_pub"));
    // viewers and publishers are group roles without login. anna and bert log in as members of
    // publishers, and vera as a member of viewers. carl is made with scratch's default settings
    // and is granted below only CREATE on the database.
    const QString viewers = prefix + QStringLiteral("_viewers"), publishers = prefix + QStringLiteral("_publishers");
    const QString anna = prefix + QStringLiteral("_anna"), bert = prefix + QStringLiteral("_bert"), carl = prefix + QStringLiteral("_carl"),
                  vera = prefix + QStringLiteral("_vera");
    ASSERT_EQ(scratch.role(viewers, QStringLiteral("NOLOGIN")), QString());
    ASSERT_EQ(scratch.role(publishers, QStringLiteral("NOLOGIN")), QString());
    for (const QString& r : {anna, bert}) ASSERT_EQ(scratch.role(r, QStringLiteral("LOGIN IN ROLE ") + sqlName(publishers)), QString());
    ASSERT_EQ(scratch.role(carl), QString());
    ASSERT_EQ(scratch.role(vera, QStringLiteral("LOGIN IN ROLE ") + sqlName(viewers)), QString());
    // Logins are sent by User ID alone; no password is given.
    const auto as = [&](const QString& role) { return serverString(db, QStringLiteral("User ID=") + role); };

    // the administrator's steps: the schema and the viewers' grant, the first cube, then the
    // publishers' rights
    ASSERT_EQ(runSql(db, {QStringLiteral("CREATE SCHEMA IF NOT EXISTS olap"),
                          QStringLiteral("GRANT USAGE ON SCHEMA olap TO %1").arg(sqlName(viewers))}),
              QString());
    // This first publish by the administrator creates olap.cubes and the sequence
    // olap.cube_schemas. The grants that follow name those objects, so they have to come after
    // this publish.
    ASSERT_EQ(tool({QStringLiteral("publish"), workCube, serverString(db), QStringLiteral("Team")}).exitCode, 0);
    ASSERT_EQ(runSql(db, {QStringLiteral("GRANT CREATE ON DATABASE %1 TO %2").arg(sqlName(db), sqlName(publishers)),
                          QStringLiteral("GRANT USAGE ON SCHEMA olap TO %1").arg(sqlName(publishers)),
                          QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON olap.cubes TO %1").arg(sqlName(publishers)),
                          QStringLiteral("GRANT USAGE ON SEQUENCE olap.cube_schemas TO %1").arg(sqlName(publishers)),
                          QStringLiteral("GRANT CREATE ON DATABASE %1 TO %2").arg(sqlName(db), sqlName(carl))}),
              QString());

    // each publisher publishes and replaces its own cube, in turns
    for (int round = 0; round < 2; ++round) {
        for (const auto& [role, cube] : {std::pair{anna, QStringLiteral("Anna")}, std::pair{bert, QStringLiteral("Bert")}}) {
            const ToolRun r = tool({QStringLiteral("publish"), round ? salesCube : workCube, as(role), cube});
            EXPECT_EQ(r.exitCode, 0) << role.toStdString() << ": " << r.err.toStdString();
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        }
    }
    // never another's: the message names who published it, and no statement
    ToolRun r = tool({QStringLiteral("publish"), workCube, as(bert), QStringLiteral("anna")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("published by ") + anna)) << r.err.toStdString();
    r = tool({QStringLiteral("drop"), as(bert), QStringLiteral("Anna")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("published by ") + anna)) << r.err.toStdString();
    // CREATE on the database alone: told which rights are missing
    r = tool({QStringLiteral("publish"), workCube, as(carl), QStringLiteral("Carl")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("USAGE on the schema olap"))) << r.err.toStdString();
    // Neither carl's refusal nor the listing of a missing database may show the server's statement
    // position lines ("LINE n:" and the '^' marker).
    for (const ToolRun& k : {r, tool({QStringLiteral("list"), serverString(db + QStringLiteral("_none"))})}) {
        EXPECT_FALSE(k.err.contains(QStringLiteral("LINE "))) << k.err.toStdString();
        EXPECT_FALSE(k.err.contains(QLatin1Char('^'))) << k.err.toStdString();
    }

    // a viewer reads every cube, in the order they were first published
    olap::Connection c;
    c.Open(as(vera));
    // Anna and Bert were both replaced in round 1, yet they keep the order in which they were
    // first published.
    EXPECT_EQ(c.CubeDefs(), QStringList({"Team", "Anna", "Bert"}));
    // Round 1 left the sales cube under Anna and Bert, while Team still holds the work cube from
    // the administrator.
    EXPECT_EQ(grandHours(*c.cube(QStringLiteral("Anna"))), grandHours(*olap::Cube::open(salesCube)));
    EXPECT_EQ(grandHours(*c.cube(QStringLiteral("Bert"))), grandHours(*olap::Cube::open(salesCube)));
    EXPECT_EQ(grandHours(*c.cube(QStringLiteral("Team"))), grandHours(*olap::Cube::open(workCube)));
    // a publisher drops its own cube
    r = tool({QStringLiteral("drop"), as(anna), QStringLiteral("Anna")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(c.CubeDefs(), QStringList({"Team", "Bert"}));
}

// Names the server stores as they stand, and those it cannot: NUL, or more characters than
// the limit, are refused with a message that says so before anything is written.
TEST_F(ServerCubes, CubeNamesAreStoredAsTheyStandOrRefusedWithTheLimit) {
    const QString db = database(QStringLiteral("_names"));
    const QString cs = serverString(db);
    // The names include path steps, slashes and backslashes, a tab and a newline, exactly
    // kMostCubeNameLength characters, and a leading right-to-left override (U+202E). Each must be
    // stored unchanged.
    const QStringList names{QStringLiteral("../../../escaped_by_cube_name"), QStringLiteral(".."), QStringLiteral("a/b"),
                            QStringLiteral("a\\b"), QStringLiteral("tab\tnew\nline"), QString(olap::kMostCubeNameLength, QLatin1Char('x')),
                            QString(QChar(0x202E)) + QStringLiteral("txt.exe")};
    for (const QString& name : names) EXPECT_EQ(olap::publishCube(workCube, cs, name), name);
    QStringList listed;
    // listCubes is used instead of the tool's list because listedNames would split
    // "tab\tnew\nline" at its tab and newline.
    for (const olap::PublishedCube& p : olap::listCubes(cs)) listed << p.name;
    EXPECT_EQ(listed, names);
    const struct {
        QString name;
        const char* says;
    } refused[] = {{QStringLiteral("nul") + QChar(0) + QStringLiteral("x"), "NUL"},
                   {QString(10000, QLatin1Char('y')), "at most 500"},
                   {QString(olap::kMostCubeNameLength + 1, QLatin1Char('z')), "at most 500"}};
    // Each refusal must give BadDefinition with its reason. The message names 500 while the test's
    // lengths come from kMostCubeNameLength, so the two are expected to agree.
    for (const auto& k : refused) {
        try {
            olap::publishCube(workCube, cs, k.name);
            ADD_FAILURE() << "published";
        } catch (const vb::Error& e) {
            EXPECT_EQ(e.number(), olap::err::BadDefinition);
            EXPECT_TRUE(e.description().contains(QLatin1String(k.says))) << e.description().toStdString();
        }
    }
    // The tool gives the same length message with exit code 1.
    const ToolRun r = tool({QStringLiteral("publish"), workCube, cs, QString(10000, QLatin1Char('y'))});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("at most 500"))) << r.err.toStdString();
    // The list is unchanged after all the refusals, so none of the refused names wrote anything.
    listed.clear();
    for (const olap::PublishedCube& p : olap::listCubes(cs)) listed << p.name;
    EXPECT_EQ(listed, names);
}

}  // namespace

namespace {

// A server of the test's own login rules, from the suite's script with a pg_hba.conf of the
// test; stopped and removed with the object. The superuser enters over the socket folder.
class OwnRulesServer {
public:
    // On any failure to prepare the folder or the rules file, the constructor returns with no data
    // folder and no port. running() is then false, and the destructor does nothing.
    explicit OwnRulesServer(const QByteArray& rules) {
        // in the system's temporary folder, which the server's own user may pass through
        if (!m_dir.isValid() || !m_rules.open() || m_rules.write(rules) != rules.size() || !m_rules.flush()) return;
        // m_data is set before the start script runs, so a server that failed partway is still
        // stopped by the destructor.
        m_data = m_dir.path();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The suite's script reads the rules file from TEST_PG_HBA. Start-up may take up to 300 s.
        env.insert(QStringLiteral("TEST_PG_HBA"), m_rules.fileName());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("bash"), {QStringLiteral(TEST_POSTGRES_SCRIPT), QStringLiteral("start"), m_data});
        if (!p.waitForFinished(300000) || p.exitCode() != 0) {
            m_problem = QString::fromUtf8(p.readAllStandardError());
            return;
        }
        // The script leaves the chosen port in a file named port in the data folder. running()
        // depends on reading that file.
        QFile port(m_data + QStringLiteral("/port"));
        if (port.open(QIODevice::ReadOnly)) m_port = QString::fromLatin1(port.readAll().trimmed());
    }
    // The destructor stops the server before m_rules and m_dir are destroyed, since members are
    // destroyed after the destructor body runs. The folder is therefore removed only after the
    // server has stopped.
    ~OwnRulesServer() {
        if (m_data.isEmpty()) return;
        QProcess p;
        p.start(QStringLiteral("bash"), {QStringLiteral(TEST_POSTGRES_SCRIPT), QStringLiteral("stop"), m_data});
        p.waitForFinished(120000);
    }
    bool running() const { return !m_port.isEmpty(); }
    QString problem() const { return m_problem; }
    QString address() const { return QStringLiteral("127.0.0.1:") + m_port; }
    // Statements as the superuser, over the socket; empty when fine.
    QString run(const QStringList& statements) const {
        // libpq takes a host that starts with '/' as a socket folder. Statements therefore reach
        // the server by the "local" rule, not by any host rule.
        const QString info = QStringLiteral("host=%1 port=%2 user=postgres dbname=postgres").arg(keywordValue(m_data), m_port);
        PGconn* c = PQconnectdb(info.toUtf8().constData());
        // The guard calls PQfinish on every return path, including the early returns for errors.
        std::unique_ptr<PGconn, void (*)(PGconn*)> guard(c, PQfinish);
        if (PQstatus(c) != CONNECTION_OK) return QString::fromUtf8(PQerrorMessage(c));
        for (const QString& sql : statements) {
            PGresult* r = PQexec(c, sql.toUtf8().constData());
            // Statements run in order on one connection, and the first failure stops them. Its
            // text and the server's message are returned.
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
            const QString msg = QString::fromUtf8(PQresultErrorMessage(r));
            PQclear(r);
            if (!ok) return sql + QStringLiteral(": ") + msg;
        }
        return {};
    }

private:
    // The folder lies under /tmp so that the server's own user can pass through it.
    QTemporaryDir m_dir{QStringLiteral("/tmp/hl-own-rules-XXXXXX")};
    QTemporaryFile m_rules;
    QString m_data, m_port, m_problem;
};

}  // namespace

// A login the server refuses by a reject rule, by a wrong password, or because its only rule
// is for encrypted connections (the server has none), and a server nobody listens on: each
// message says which, with the server's own words, and never the password.
TEST(ServerLogins, RefusedUnencryptedAndUnreachableAreToldApart) {
    if (!hltest::testServerConfigured()) GTEST_SKIP() << "HORALIND_TEST_PG is not set";
    // The only plain-host rule for hl_ssl is hostssl, so an unencrypted login of hl_ssl matches no
    // rule. hl_reject is turned away by its rule, and hl_pw is asked for a password.
    const OwnRulesServer server(
        "local   all all                    trust\n"
        "host    all postgres  127.0.0.1/32 trust\n"
        "host    all hl_reject 127.0.0.1/32 reject\n"
        "host    all hl_pw     127.0.0.1/32 scram-sha-256\n"
        "hostssl all hl_ssl    127.0.0.1/32 scram-sha-256\n");
    ASSERT_TRUE(server.running()) << server.problem().toStdString();
    // The password carries ;, both quotes, =, a backslash, a space and a non-ASCII letter. No part
    // of it, checked through "Qz", may appear in a message.
    const QString password = QStringLiteral("Qz;'\" =\\ ü Pw");
    // SET applies for the rest of this one connection, so the passwords of all three CREATE ROLEs
    // are stored in the form that the scram-sha-256 rules check.
    ASSERT_EQ(server.run({QStringLiteral("SET password_encryption = 'scram-sha-256'"),
                          QStringLiteral("CREATE ROLE hl_reject LOGIN PASSWORD 'right'"),
                          QStringLiteral("CREATE ROLE hl_pw LOGIN PASSWORD 'right'"),
                          QStringLiteral("CREATE ROLE hl_ssl LOGIN PASSWORD 'right'")}),
              QString());
    const QString unused = QStringLiteral("1");  // nobody answers on port 1, as above
    const struct {
        const char* what;
        QString server, user;
        const char* says;
        qint32 error;
    } cases[] = {
        {"reject rule", server.address(), QStringLiteral("hl_reject"), "refused the login of user hl_reject", olap::err::LoginFailed},
        {"wrong password", server.address(), QStringLiteral("hl_pw"), "refused the login of user hl_pw", olap::err::LoginFailed},
        {"encrypted connections only", server.address(), QStringLiteral("hl_ssl"), "requires an encrypted connection",
         olap::err::LoginFailed},
        {"nobody listening", QStringLiteral("127.0.0.1:") + unused, QStringLiteral("hl_pw"), "cannot be reached",
         olap::err::ServerFailed},
    };
    // A message must not contain the phrase of any other case. A phrase that the expected one
    // starts with, such as "refused the login" within "refused the login of user …", is exempt.
    const QStringList others{QStringLiteral("refused the login"), QStringLiteral("requires an encrypted connection"),
                             QStringLiteral("cannot be reached")};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case is tried twice: with the credentials written in the string, and with them
        // passed to Open as separate arguments.
        for (const bool inString : {true, false}) {
            QString cs = QStringLiteral("Provider=MSOLAP.3;Data Source=%1;Initial Catalog=postgres").arg(k.server);
            if (inString) cs += QStringLiteral(";User ID=%1;Password=%2").arg(k.user, ado::ConnectionString::quoteValue(password));
            olap::Connection c;
            try {
                if (inString) c.Open(cs);
                else c.Open(cs, k.user, password);
                ADD_FAILURE() << "the login was taken";
                // After a login that was wrongly accepted, the message checks are skipped.
                continue;
            } catch (const vb::Error& e) {
                const QString d = e.description();
                EXPECT_EQ(e.number(), k.error) << d.toStdString();
                EXPECT_TRUE(d.contains(QLatin1String(k.says))) << d.toStdString();
                for (const QString& other : others)
                    if (other != QLatin1String(k.says) && !QLatin1String(k.says).startsWith(other)) {
                        EXPECT_FALSE(d.contains(other)) << d.toStdString();
                    }
                EXPECT_TRUE(d.contains(k.server)) << d.toStdString();
                EXPECT_FALSE(d.contains(QStringLiteral("Qz"))) << d.toStdString();
                // the server's own words follow
                if (k.error == olap::err::LoginFailed) {
                    // For refused logins, the server's own message follows, and it includes
                    // PostgreSQL's severity word FATAL.
                    EXPECT_TRUE(d.contains(QStringLiteral("FATAL"))) << d.toStdString();
                }
            }
        }
    }
    // the right password enters
    olap::Connection c;
    // The right password given as an argument, with no Initial Catalog, gives a server-only
    // connection.
    c.Open(QStringLiteral("Provider=MSOLAP.3;Data Source=%1").arg(server.address()), QStringLiteral("hl_pw"), QStringLiteral("right"));
    EXPECT_TRUE(c.isServer());
}

// A role lacking any combination of the rights a publisher or dropper needs is told every
// missing one at once, and only those.
TEST_F(ServerCubes, EveryMissingRightIsNamedAtOnce) {
    const QString db = database(QStringLiteral("_rights"));
    // The administrator's first publish creates the schema olap and its catalog objects, which the
    // grants below name.
    ASSERT_EQ(tool({QStringLiteral("publish"), workCube, serverString(db), QStringLiteral("Team")}).exitCode, 0);
    const QString owner = prefix + QStringLiteral("_owner");
    ASSERT_EQ(scratch.role(owner), QString());
    // the dropper's cube: published by a role that then loses rights
    ASSERT_EQ(runSql(db, {QStringLiteral("GRANT CREATE ON DATABASE %1 TO %2").arg(sqlName(db), sqlName(owner)),
                          QStringLiteral("GRANT USAGE ON SCHEMA olap TO %1").arg(sqlName(owner)),
                          QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON olap.cubes TO %1").arg(sqlName(owner)),
                          QStringLiteral("GRANT USAGE ON SEQUENCE olap.cube_schemas TO %1").arg(sqlName(owner))}),
              QString());
    const auto as = [&](const QString& role) { return serverString(db, QStringLiteral("User ID=") + role); };
    // The cube "Owned" belongs to owner. The droppers are members of owner, but NOINHERIT gives
    // them none of owner's rights.
    ASSERT_EQ(tool({QStringLiteral("publish"), workCube, as(owner), QStringLiteral("Owned")}).exitCode, 0);

    struct Right {
        const char* named;
        QString grant;
    };
    // Bit i of granted grants rights[i], so the loop tries each of the 64 publishing combinations
    // and each of the 8 dropping ones.
    const std::vector<Right> publishing{
        {"CREATE on the database", QStringLiteral("GRANT CREATE ON DATABASE %1 TO %2")},
        {"USAGE on the schema olap", QStringLiteral("GRANT USAGE ON SCHEMA olap TO %2")},
        {"SELECT on olap.cubes", QStringLiteral("GRANT SELECT ON olap.cubes TO %2")},
        {"INSERT on olap.cubes", QStringLiteral("GRANT INSERT ON olap.cubes TO %2")},
        {"UPDATE on olap.cubes", QStringLiteral("GRANT UPDATE ON olap.cubes TO %2")},
        {"USAGE on the sequence olap.cube_schemas", QStringLiteral("GRANT USAGE ON SEQUENCE olap.cube_schemas TO %2")},
    };
    const std::vector<Right> dropping{
        {"USAGE on the schema olap", QStringLiteral("GRANT USAGE ON SCHEMA olap TO %2")},
        {"SELECT on olap.cubes", QStringLiteral("GRANT SELECT ON olap.cubes TO %2")},
        {"DELETE on olap.cubes", QStringLiteral("GRANT DELETE ON olap.cubes TO %2")},
    };
    // "CREATE on the schema olap" appears in neither table. The last check therefore makes sure
    // that it is never named either.
    const QStringList all{QStringLiteral("CREATE on the database"), QStringLiteral("USAGE on the schema olap"),
                          QStringLiteral("CREATE on the schema olap"), QStringLiteral("SELECT on olap.cubes"),
                          QStringLiteral("INSERT on olap.cubes"), QStringLiteral("UPDATE on olap.cubes"),
                          QStringLiteral("DELETE on olap.cubes"), QStringLiteral("USAGE on the sequence olap.cube_schemas")};
    // The rights a message names, in its order.
    const auto named = [&](const QString& message) {
        // The rights are read from the text after "the role needs ", split at ", ". For example,
        // "… the role needs SELECT on olap.cubes, DELETE on olap.cubes" gives those two rights in
        // that order.
        const QString needs = message.section(QStringLiteral("the role needs "), 1);
        QStringList out;
        for (const QString& part : needs.split(QStringLiteral(", "), Qt::SkipEmptyParts)) out << part.trimmed();
        return out;
    };
    for (const bool drop : {false, true}) {
        const std::vector<Right>& rights = drop ? dropping : publishing;
        for (unsigned granted = 0; granted < (1u << rights.size()); ++granted) {
            SCOPED_TRACE((drop ? "drop, granted " : "publish, granted ") + std::to_string(granted));
            // The role name is unique per action and combination. Dropping with granted 5 gives
            // "_r1_5".
            const QString role = prefix + QStringLiteral("_r%1_%2").arg(drop ? 1 : 0).arg(granted);
            // the dropper is a member of the cube's owner, as a publisher of the team would be,
            // without the owner's rights
            ASSERT_EQ(scratch.role(role, drop ? QStringLiteral("LOGIN NOINHERIT IN ROLE ") + sqlName(owner) : QStringLiteral("LOGIN")),
                      QString());
            QStringList grants, missing;
            for (size_t i = 0; i < rights.size(); ++i) {
                // replace fills %1 with the database and %2 with the role by name. In dropping,
                // granted 5 (binary 101) grants USAGE on the schema and DELETE, and leaves SELECT
                // on olap.cubes missing.
                if (granted & (1u << i))
                    grants << QString(rights[i].grant).replace(QLatin1String("%1"), sqlName(db)).replace(QLatin1String("%2"), sqlName(role));
                else missing << QLatin1String(rights[i].named);
            }
            // runSql is not called when the combination grants nothing.
            if (!grants.isEmpty()) {
                ASSERT_EQ(runSql(db, grants), QString());
            }
            // A publisher names its cube after its own role, so no two combinations publish the
            // same name.
            const ToolRun r = drop ? tool({QStringLiteral("drop"), as(role), QStringLiteral("Owned")})
                                   : tool({QStringLiteral("publish"), workCube, as(role), role});
            // With every right granted, the check is only that the missing-rights message is
            // absent; the exit code is not checked.
            if (missing.isEmpty()) {
                EXPECT_FALSE(r.err.contains(QStringLiteral("the role needs"))) << r.err.toStdString();
                continue;
            }
            EXPECT_EQ(r.exitCode, 1);
            // The message must name exactly the missing rights, in the same order as the table.
            EXPECT_EQ(named(r.err.trimmed()), missing) << r.err.toStdString();
            for (const QString& right : all)
                if (!missing.contains(right)) {
                    EXPECT_FALSE(r.err.contains(right)) << r.err.toStdString();
                }
        }
    }
}

// A publish whose server goes away in the middle of the copy (its session killed at the
// first row, as a server stopped at once ends it, on a server of this test's own): the
// message says what was lost, with none of the lines libpq adds for each call after the loss,
// and the list keeps no part of the cube.
TEST_F(ServerCubes, APublishCutOffByTheServerSaysSoPlainlyAndLeavesNoHalfCube) {
    const struct {
        const char* how;
        const char* program;  // run by the server at the first row
        const char* says;
    } ways[] = {
        {"session killed", "kill -9 $PPID", "server closed the connection"},
    };
    // Each way gets a fresh server of its own, because the trigger below ends that server's
    // session.
    for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    const OwnRulesServer server("local all all trust\nhost all all 127.0.0.1/32 trust\n");
    ASSERT_TRUE(server.running()) << server.problem().toStdString();
    ASSERT_EQ(server.run({QStringLiteral("CREATE DATABASE cubes")}), QString());
    const QString cs = QStringLiteral("Provider=MSOLAP.3;Data Source=%1;Initial Catalog=cubes;User ID=postgres").arg(server.address());
    // "Kept" is published before the trigger is armed, so its tables are created without the
    // insert trigger. It must survive the cut.
    ASSERT_EQ(tool({QStringLiteral("publish"), salesCube, cs, QStringLiteral("Kept")}).exitCode, 0);
    // After each CREATE TABLE, the event trigger adds a row trigger that runs before every insert.
    // That trigger runs the program through COPY TO PROGRAM, from the server process of the
    // publishing session. The program is quoted as an SQL literal by doubling its quotes, and any
    // @DATA@ in it becomes the server's data directory.
    const QString armed = QStringLiteral("CREATE FUNCTION public.hl_end_me() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                         "EXECUTE format('COPY (SELECT 1) TO PROGRAM %L', replace(%1, '@DATA@', current_setting('data_directory'))); "
                                         "RETURN NEW; END $$; "
                                         "CREATE FUNCTION public.hl_arm() RETURNS event_trigger LANGUAGE plpgsql AS $$ "
                                         "DECLARE r record; BEGIN "
                                         "FOR r IN SELECT * FROM pg_event_trigger_ddl_commands() WHERE command_tag = 'CREATE TABLE' LOOP "
                                         "EXECUTE format('CREATE TRIGGER hl_end BEFORE INSERT ON %s FOR EACH ROW "
                                         "EXECUTE FUNCTION public.hl_end_me()', r.object_identity); END LOOP; END $$; "
                                         "CREATE EVENT TRIGGER hl_arm ON ddl_command_end WHEN TAG IN ('CREATE TABLE') "
                                         "EXECUTE FUNCTION public.hl_arm()")
                              .arg(QLatin1Char('\'') + QString::fromUtf8(way.program).replace(QLatin1Char('\''), QLatin1String("''")) +
                                   QLatin1Char('\''));
    // libpq takes host and port as separate keywords, so the address is split at its colon.
    const QString info = QStringLiteral("host=%1 port=%2 user=postgres dbname=cubes")
                             .arg(server.address().section(QLatin1Char(':'), 0, 0), server.address().section(QLatin1Char(':'), 1));
    PGconn* c = PQconnectdb(info.toUtf8().constData());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    PGresult* res = PQexec(c, armed.toUtf8().constData());
    EXPECT_EQ(PQresultStatus(res), PGRES_COMMAND_OK) << PQresultErrorMessage(res);
    PQclear(res);
    PQfinish(c);

    // The publish of "Cut" is the first to create tables after arming, so its first inserted row
    // ends the session.
    const ToolRun r = tool({QStringLiteral("publish"), workCube, cs, QStringLiteral("Cut")});
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(way.says))) << r.err.toStdString();
    for (const char* added : {"invalid socket", "no connection to the server"})
        EXPECT_FALSE(r.err.contains(QLatin1String(added))) << r.err.toStdString();
    // A single newline means the message is one line, without the lines libpq adds for each call
    // after the loss.
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
    // the server back after its recovery: the list holds the old cube alone
    ToolRun list;
    // A killed server process makes PostgreSQL restart and recover. The list is tried for up to 60
    // × 500 ms = 30 s. The exit code starts at -1, so the loop always runs at least once.
    for (int attempt = 0; attempt < 60 && list.exitCode != 0; ++attempt) {
        list = tool({QStringLiteral("list"), cs});
        if (list.exitCode != 0) QThread::msleep(500);
    }
    // Only "Kept" is listed, so the cut-off publish left no entry behind.
    EXPECT_EQ(listedNames(list.out), QStringList{QStringLiteral("Kept")}) << list.err.toStdString();
    }
}
