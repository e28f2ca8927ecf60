// The local cube on a generated reports database of 1,000,000 rows (three lists with
// categories, 200 persons in 10 departments, five years, 5,000 subjects):
//   build    the cube made from the file database, against one run of the sqlite3 program
//            over the same SELECT grouped by its non-measure columns;
//   open     the cube file read into memory;
//   query    customers by months, one task kept, hours (median of 21), against the same
//            cross-tab as one SQLite GROUP BY over the raw rows (median of 5).
//
//   bench_olap [ROWS]      (the database is kept in $TMPDIR/horalind-bench-olap and reused)
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/schema.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/olap/cube.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char* kCreate =
    "CREATE CUBE [OutlookHoralindCube] ( "
    "DIMENSION [Region], LEVEL [All] TYPE ALL, LEVEL [Region],LEVEL [Area], LEVEL [Customer],"
    "DIMENSION [Phase], LEVEL [All] TYPE ALL, LEVEL [Phase],LEVEL [Task],"
    "DIMENSION [Kind], LEVEL [All] TYPE ALL, LEVEL [Kind],LEVEL [Project],"
    "DIMENSION [Department], LEVEL [All] TYPE ALL, LEVEL [Department],LEVEL [Person],"
    "DIMENSION [Subject], LEVEL [All] TYPE ALL, LEVEL [Subject],"
    "DIMENSION [Month], LEVEL [All] TYPE ALL, LEVEL [Month],"
    "DIMENSION [Weekday], LEVEL [All] TYPE ALL, LEVEL [Weekday],"
    "DIMENSION [Date] TYPE TIME, LEVEL [All] TYPE ALL, LEVEL [Year] TYPE YEAR, LEVEL [Quarter] TYPE QUARTER, "
    "LEVEL [Month] TYPE MONTH, LEVEL [Day] TYPE DAY, "
    "DIMENSION [Date - Week] TYPE TIME, LEVEL [All] TYPE ALL, LEVEL [Year] TYPE YEAR, LEVEL [Quarter] TYPE QUARTER, "
    "LEVEL [Week] TYPE WEEK, LEVEL [Day] TYPE DAY, "
    "MEASURE [Appointments] FUNCTION COUNT,MEASURE [Hours] FUNCTION SUM,MEASURE [Rate] FUNCTION SUM )";

const char* kColumns =
    "tblMeta1.strName , tblMeta1.strCategory, tblMeta1.strSuperCategory, tblMeta2.strName , tblMeta2.strCategory, "
    "tblMeta3.strName , tblMeta3.strCategory, tblPersons.strPersonName, tblPersons.strPersonCategory, "
    "tblReports.strSubject, tblReports.strMonthName, tblReports.strWeekdayName, tblReports.dtmDate, tblReports.dtmDate as 'WeekDate'";
const char* kMeasures = "tblReports.intReportID,tblReports.numHours,tblReports.curCost";
const char* kFrom =
    " FROM  tblMeta1 tblMeta1, tblMeta2 tblMeta2, tblMeta3 tblMeta3, tblPersons tblPersons, tblReports tblReports WHERE "
    "tblMeta1.intMeta1ID = tblReports.intMeta1ID AND tblPersons.intPersonID = tblReports.intPersonID AND "
    "tblMeta2.intMeta2ID = tblReports.intMeta2ID AND tblMeta3.intMeta3ID = tblReports.intMeta3ID";

QString insertText() {
    return QStringLiteral("INSERT INTO OutlookHoralindCube([Customer], [Area], [Region].[Region],[Task], [Phase].[Phase],"
                          "[Project], [Kind].[Kind],[Person], [Department].[Department],[Subject].[Subject], [Month].[Month], "
                          "[Weekday].[Weekday], [Date], [Date - Week], [Appointments], [Hours] , [Rate] )  OPTIONS ATTEMPT_ANALYSIS SELECT ") +
           QLatin1String(kColumns) + QStringLiteral(", ") + QLatin1String(kMeasures) + QLatin1String(kFrom);
}

void exec(sqlite3* db, const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, msg);
        std::exit(1);
    }
}

void generate(const QString& path, int rows) {
    hl::setProgram(hl::profileFor(hl::Deliverable::Cube));
    if (!hl::subCreateHLDatabase(path)) std::exit(1);
    hl::subCheckUpgrade(path);
    hl::subCloseConnection();
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    exec(db, "PRAGMA synchronous=OFF; BEGIN");
    QRandomGenerator rng(42);
    auto insertAll = [&](const char* sql, int count, const std::function<void(sqlite3_stmt*, int)>& bind) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        for (int i = 0; i < count; ++i) {
            bind(st, i);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    };
    auto text = [](sqlite3_stmt* st, int col, const QString& s) {
        const QByteArray b = s.toUtf8();
        sqlite3_bind_text(st, col, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    };
    insertAll("INSERT INTO tblPersons (strPersonName, strPersonCategory) VALUES (?, ?)", 200, [&](sqlite3_stmt* st, int i) {
        text(st, 1, QStringLiteral("Person %1").arg(i + 1));
        text(st, 2, QStringLiteral("Department %1").arg(i % 10 + 1));
    });
    insertAll("INSERT INTO tblMeta1 (strName, strCategory, strSuperCategory) VALUES (?, ?, ?)", 400, [&](sqlite3_stmt* st, int i) {
        text(st, 1, QStringLiteral("Customer %1").arg(i + 1));
        text(st, 2, QStringLiteral("Area %1").arg(i % 20 + 1));
        text(st, 3, QStringLiteral("Region %1").arg(i % 20 % 4 + 1));
    });
    insertAll("INSERT INTO tblMeta2 (strName, strCategory) VALUES (?, ?)", 30, [&](sqlite3_stmt* st, int i) {
        text(st, 1, QStringLiteral("Task %1").arg(i + 1));
        text(st, 2, QStringLiteral("Phase %1").arg(i % 5 + 1));
    });
    insertAll("INSERT INTO tblMeta3 (strName, strCategory) VALUES (?, ?)", 60, [&](sqlite3_stmt* st, int i) {
        text(st, 1, QStringLiteral("Project %1").arg(i + 1));
        text(st, 2, QStringLiteral("Kind %1").arg(i % 6 + 1));
    });
    const QDate first(2020, 1, 1);
    const int days = static_cast<int>(first.daysTo(QDate(2024, 12, 31))) + 1;
    insertAll("INSERT INTO tblReports (dtmDate, intPersonID, intMeta1ID, intMeta2ID, intMeta3ID, numHours, curCost, strSubject, "
              "strMonthName, strWeekdayName) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              rows, [&](sqlite3_stmt* st, int) {
                  const QDate d = first.addDays(rng.bounded(days));
                  text(st, 1, d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"));
                  sqlite3_bind_int(st, 2, rng.bounded(200) + 1);
                  sqlite3_bind_int(st, 3, rng.bounded(400) + 1);
                  sqlite3_bind_int(st, 4, rng.bounded(30) + 1);
                  sqlite3_bind_int(st, 5, rng.bounded(60) + 1);
                  const double hours = (rng.bounded(32) + 1) * 0.25;
                  sqlite3_bind_double(st, 6, hours);
                  if (rng.bounded(10) == 0) sqlite3_bind_null(st, 7);
                  else sqlite3_bind_double(st, 7, hours * 80);
                  text(st, 8, QStringLiteral("Subject %1").arg(rng.bounded(5000) + 1));
                  text(st, 9, QLocale::c().monthName(d.month()));
                  text(st, 10, QLocale::c().dayName(d.dayOfWeek()));
              });
    exec(db, "COMMIT");
    sqlite3_close(db);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QString folder = QDir::tempPath() + QStringLiteral("/horalind-bench-olap");
    QDir().mkpath(folder);
    const QString dbPath = folder + QStringLiteral("/Horalind3-%1.mdb").arg(rows);
    const QString cubePath = folder + QStringLiteral("/OutlookHoralind.cub");
    QElapsedTimer t;
    if (!QFileInfo::exists(dbPath)) {
        t.start();
        generate(dbPath, rows);
        std::printf("generated %d rows in %.1f s\n", rows, t.elapsed() / 1000.0);
    }

    // the reference: one sqlite3 run of the SELECT grouped by its non-measure columns
    const QString grouped = QStringLiteral("SELECT ") + QString::fromLatin1(kColumns) +
                            QStringLiteral(", COUNT(tblReports.intReportID), SUM(tblReports.numHours), SUM(tblReports.curCost)") +
                            QLatin1String(kFrom) + QStringLiteral(" GROUP BY ") +
                            QString::fromLatin1(kColumns).replace(QStringLiteral(", tblReports.dtmDate as 'WeekDate'"), QString()) +
                            QStringLiteral(";");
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
    std::printf("open: %.0f ms (%lld facts, file %.1f MB)\n", double(t.elapsed()), qlonglong(cube->factCount()),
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
    return 0;
}
