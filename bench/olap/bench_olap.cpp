// The local cube on a generated reports database of 1,000,000 rows (three lists with
// categories, 200 persons in 10 departments, five years, 5,000 subjects, times of day in steps
// of 15 minutes):
//   build    the cube made from the file database, against one run of the sqlite3 program
//            over the same SELECT grouped by its non-measure columns;
//   open     the cube file read into memory;
//   query    customers by months, one task kept, hours (median of 21), against the same
//            cross-tab as one SQLite GROUP BY over the raw rows (median of 5);
//   server   with HORALIND_TEST_PG (a libpq keyword string, as scripts/test-postgres.sh
//            prints it): the cube published into a fresh database of that server, opened
//            there beside the file's open, and the same cross-tab on it against the file's
//            (target: at most twice); the database is dropped afterwards.
//
//   bench_olap [ROWS]      (the database is kept in $TMPDIR/horalind-bench-olap and reused)
//
// The build against sqlite3 as whole processes, paired in turn by an outside timer (target: the
// build at most twice the sqlite3 run); the first call makes the database:
//   bench_olap --build-only [ROWS]                        the cube built, nothing else
//   sqlite3 "$(bench_olap --database [ROWS])" "$(bench_olap --grouped-sql)"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/olap/connection.h"
#include "platform/olap/cube.h"
#include "platform/olap/server.h"
#include "platform/vb/error.h"
#include "tests/support/benchcube.h"
#include "tests/support/testserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <vector>

using namespace hltest::benchcube;

namespace {

// A statement on the test server as its superuser; false (with the message) when it fails.
bool serverSql(const QString& database, const QString& sql) {
    const QString info = qEnvironmentVariable("HORALIND_TEST_PG") + QStringLiteral(" dbname=") + database;
    PGconn* c = PQconnectdb(info.toUtf8().constData());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
        PGresult* r = PQexec(c, sql.toUtf8().constData());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok) std::fprintf(stderr, "bench_olap: %s\n", PQresultErrorMessage(r));
        PQclear(r);
    } else {
        std::fprintf(stderr, "bench_olap: %s\n", PQerrorMessage(c));
    }
    PQfinish(c);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString mode = !args.isEmpty() && args.first().startsWith(QLatin1String("--")) ? args.takeFirst() : QString();
    const int rows = !args.isEmpty() ? args.first().toInt() : 1000000;
    const QString folder = QDir::tempPath() + QStringLiteral("/horalind-bench-olap");
    QDir().mkpath(folder);
    const QString dbPath = folder + QStringLiteral("/Horalind3-times-%1.mdb").arg(rows);
    const QString cubePath = folder + QStringLiteral("/OutlookHoralind.cub");
    // the reference: one sqlite3 run of the SELECT grouped by its non-measure columns
    const QString grouped = QStringLiteral("SELECT ") + QString::fromLatin1(kColumns) +
                            QStringLiteral(", COUNT(tblReports.intReportID), SUM(tblReports.numHours), SUM(tblReports.curCost)") +
                            QLatin1String(kFrom) + QStringLiteral(" GROUP BY ") +
                            QString::fromLatin1(kColumns).replace(QStringLiteral(", tblReports.dtmDate as 'WeekDate'"), QString()) +
                            QStringLiteral(";");
    if (mode == QLatin1String("--grouped-sql")) {
        std::printf("%s\n", grouped.toUtf8().constData());
        return 0;
    }
    QElapsedTimer t;
    if (!QFileInfo::exists(dbPath)) {
        t.start();
        generate(dbPath, rows, true);
        std::fprintf(stderr, "generated %d rows in %.1f s\n", rows, t.elapsed() / 1000.0);
    }
    if (mode == QLatin1String("--database")) {
        std::printf("%s\n", QFile::encodeName(dbPath).constData());
        return 0;
    }
    if (mode == QLatin1String("--build-only")) {
        olap::buildCubeFile(cubePath, QLatin1String(kCreate), insertText(), QStringLiteral("DSN=;DBQ=") + dbPath + QLatin1Char(';'));
        return 0;
    }
    if (!mode.isEmpty()) {
        std::fprintf(stderr, "usage: bench_olap [--build-only | --database | --grouped-sql] [ROWS]\n");
        return 2;
    }

    QProcess sqlite;
    sqlite.setStandardOutputFile(QProcess::nullDevice());
    t.start();
    sqlite.start(QStringLiteral("sqlite3"), {dbPath, grouped});
    sqlite.waitForFinished(-1);
    const double reference = t.elapsed() / 1000.0;

    t.start();
    olap::buildCubeFile(cubePath, QLatin1String(kCreate), insertText(), QStringLiteral("DSN=;DBQ=") + dbPath + QLatin1Char(';'));
    const double build = t.elapsed() / 1000.0;
    std::printf("build: %.2f s; sqlite3 grouped SELECT: %.2f s; ratio %.2f (target <= 2)\n", build, reference, build / reference);

    // how much of the build is the data layer's reading of the source rows
    {
        t.start();
        auto c = ado::Connection::create();
        c->setCursorLocation(ado::adUseServer);  // as the build reads them
        c->Open(QStringLiteral("DSN=;DBQ=") + dbPath + QLatin1Char(';'));
        auto cmd = ado::Command::create();
        cmd->setActiveConnection(c);
        QString select = insertText();
        select = select.mid(select.indexOf(QStringLiteral("SELECT ")));
        cmd->setCommandText(select);
        auto rs = cmd->Execute();
        const int columns = rs->Fields().Count();
        qint64 read = 0;
        for (; !rs->Eof(); rs->MoveNext())
            for (int i = 0; i < columns; ++i) read += rs->Fields(i).Value().isValid() ? 1 : 0;
        std::printf("of the build, the source rows read through the data layer: %.2f s (%lld values)\n", t.elapsed() / 1000.0, read);
        rs->Close();
        c->Close();
    }

    t.start();
    auto cube = olap::Cube::open(cubePath);
    const double fileOpen = t.elapsed();
    std::printf("open: %.0f ms (%lld facts, file %.1f MB)\n", fileOpen, qlonglong(cube->factCount()),
                QFileInfo(cubePath).size() / 1e6);

    olap::Query q;
    q.rows << olap::FieldRef{QStringLiteral("Region"), QStringLiteral("Customer")};
    q.columns << olap::FieldRef{QStringLiteral("Date"), QStringLiteral("Month")};
    q.filters << olap::FilterRef{QStringLiteral("Phase"), QStringLiteral("Task"), {QStringLiteral("[Phase 3].[Task 8]")}};
    q.measures << QStringLiteral("Hours");
    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer qt;
        qt.start();
        const olap::CrossTab tab = cube->query(q);
        times.push_back(qt.nsecsElapsed() / 1e6);
        if (i == 0) std::printf("cross-tab: %lld rows x %lld columns\n", qlonglong(tab.rows.size()), qlonglong(tab.columns.size()));
    }
    const double cubeQuery = median(times);

    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const char* raw =
        "SELECT tblMeta1.strName, substr(tblReports.dtmDate, 1, 7), SUM(tblReports.numHours) FROM tblReports "
        "JOIN tblMeta1 ON tblMeta1.intMeta1ID = tblReports.intMeta1ID JOIN tblMeta2 ON tblMeta2.intMeta2ID = tblReports.intMeta2ID "
        "JOIN tblMeta3 ON tblMeta3.intMeta3ID = tblReports.intMeta3ID JOIN tblPersons ON tblPersons.intPersonID = tblReports.intPersonID "
        "WHERE tblMeta2.strName = 'Task 8' GROUP BY 1, 2";
    times.clear();
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer qt;
        qt.start();
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, raw, -1, &st, nullptr);
        int n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) ++n;
        sqlite3_finalize(st);
        times.push_back(qt.nsecsElapsed() / 1e6);
    }
    sqlite3_close(db);
    const double sqlQuery = median(times);
    std::printf("cross-tab on the cube: %.1f ms median (target < 100); SQLite GROUP BY over the rows: %.1f ms; ratio %.3f (target <= 0.1)\n",
                cubeQuery, sqlQuery, cubeQuery / sqlQuery);

    if (!hltest::testServerConfigured()) {
        std::fprintf(stderr, "bench_olap: HORALIND_TEST_PG is not set; the cube on the server is not measured\n");
        return 0;
    }
    const QString database = QStringLiteral("hl_bench_olap_%1").arg(QCoreApplication::applicationPid());
    const QString maintenance = hltest::testServerKeywords().value(QStringLiteral("dbname"), QStringLiteral("postgres"));
    if (!serverSql(maintenance, QStringLiteral("CREATE DATABASE ") + database)) return 1;
    int status = 0;
    try {
        const auto kw = hltest::testServerKeywords();
        QString server = kw.value(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
        if (kw.contains(QStringLiteral("port"))) server += QLatin1Char(':') + kw.value(QStringLiteral("port"));
        const QString cs = QStringLiteral("Provider=MSOLAP.3;Persist Security Info=True;User ID=%1;Data Source=%2;Initial Catalog=%3")
                               .arg(kw.value(QStringLiteral("user"), QStringLiteral("postgres")), server, database);
        t.start();
        olap::publishCube(cubePath, cs);
        std::printf("published to the server: %.2f s\n", t.elapsed() / 1000.0);

        t.start();
        olap::Connection connection;
        connection.Open(cs);
        const auto onServer = connection.cube(QStringLiteral("OutlookHoralindCube"));
        const double serverOpen = t.elapsed();
        std::printf("open on the server: %.0f ms; open of the file: %.0f ms (%lld facts on both)\n", serverOpen, fileOpen,
                    qlonglong(onServer->factCount()));

        times.clear();
        for (int i = 0; i < 21; ++i) {
            QElapsedTimer qt;
            qt.start();
            const olap::CrossTab tab = onServer->query(q);
            times.push_back(qt.nsecsElapsed() / 1e6);
        }
        const double serverQuery = median(times);
        std::printf("cross-tab on the server's cube: %.1f ms median; on the file's: %.1f ms; ratio %.2f (target <= 2)\n",
                    serverQuery, cubeQuery, serverQuery / cubeQuery);
    } catch (const vb::Error& e) {
        std::fprintf(stderr, "bench_olap: %s\n", e.what());
        status = 1;
    }
    serverSql(maintenance, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
    return status;
}
