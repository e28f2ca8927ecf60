/*
 * Builds a SQLite reports database of random but repeatable rows for the cube benchmarks, and
 * supplies the text that defines the cube and loads it from that database. generate first lets the
 * program's own schema code create and upgrade the file and closes that connection. It then
 * reopens the file with raw sqlite3 and inserts the lookup tables and the reports in one
 * transaction. insertText joins kColumns, kMeasures and kFrom into one INSERT INTO ... SELECT
 * whose select list lines up with the cube's target list.
 */
#include "tests/support/benchcube.h"

#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/schema.h"

#include <QDate>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QTime>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace hltest::benchcube {

// Nine dimensions and three measures; Date and Date - Week differ only in their third level, Month
// or Week.
const char* const kCreate =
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

// Fourteen columns in the same order as the first fourteen INSERT targets; dtmDate is selected
// twice so that each time dimension gets its own copy.
const char* const kColumns =
    "tblMeta1.strName , tblMeta1.strCategory, tblMeta1.strSuperCategory, tblMeta2.strName , tblMeta2.strCategory, "
    "tblMeta3.strName , tblMeta3.strCategory, tblPersons.strPersonName, tblPersons.strPersonCategory, "
    "tblReports.strSubject, tblReports.strMonthName, tblReports.strWeekdayName, tblReports.dtmDate, tblReports.dtmDate as 'WeekDate'";
// By position these feed Appointments (a COUNT of report ids), Hours and Rate.
const char* const kMeasures = "tblReports.intReportID,tblReports.numHours,tblReports.curCost";
// The joins are WHERE equalities, so a report is loaded only when all four of its ids match a row.
const char* const kFrom =
    " FROM  tblMeta1 tblMeta1, tblMeta2 tblMeta2, tblMeta3 tblMeta3, tblPersons tblPersons, tblReports tblReports WHERE "
    "tblMeta1.intMeta1ID = tblReports.intMeta1ID AND tblPersons.intPersonID = tblReports.intPersonID AND "
    "tblMeta2.intMeta2ID = tblReports.intMeta2ID AND tblMeta3.intMeta3ID = tblReports.intMeta3ID";

QString insertText() {
    return QStringLiteral("INSERT INTO OutlookHoralindCube([Customer], [Area], [Region].[Region],[Task], [Phase].[Phase],"
                          "[Project], [Kind].[Kind],[Person], [Department].[Department],[Subject].[Subject], [Month].[Month], "
                          "[Weekday].[Weekday], [Date], [Date - Week], [Appointments], [Hours] , [Rate] )  OPTIONS ATTEMPT_ANALYSIS SELECT ") +
           QLatin1String(kColumns) + QStringLiteral(", ") + QLatin1String(kMeasures) + QLatin1String(kFrom);
}

namespace {

// Any failure prints the statement and SQLite's message and ends the process with status 1, so
// callers never check a result.
void exec(sqlite3* db, const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, msg);
        std::exit(1);
    }
}

}  // namespace

void generate(const QString& path, int rows, bool timesOfDay) {
    // The Cube profile is set before the program's schema code creates and upgrades the file, and
    // its connection is closed before the raw handle opens the same file.
    hl::setProgram(hl::profileFor(hl::Deliverable::Cube));
    if (!hl::subCreateHLDatabase(path)) std::exit(1);
    hl::subCheckUpgrade(path);
    hl::subCloseConnection();
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    // Synchronous writes are off and every insert runs in one transaction, committed only at the
    // end.
    exec(db, "PRAGMA synchronous=OFF; BEGIN");
    // Each report draws the same number of values in a fixed order, so for the same timesOfDay a
    // smaller row count yields a prefix of a larger one.
    QRandomGenerator rng(42);
    // Prepares once, then binds, steps and resets per row; each bind callback sets every column
    // again.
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
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because b is destroyed when the lambda
        // returns.
        sqlite3_bind_text(st, col, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    };
    insertAll("INSERT INTO tblPersons (strPersonName, strPersonCategory) VALUES (?, ?)", 200, [&](sqlite3_stmt* st, int i) {
        text(st, 1, QStringLiteral("Person %1").arg(i + 1));
        text(st, 2, QStringLiteral("Department %1").arg(i % 10 + 1));
    });
    insertAll("INSERT INTO tblMeta1 (strName, strCategory, strSuperCategory) VALUES (?, ?, ?)", 400, [&](sqlite3_stmt* st, int i) {
        text(st, 1, QStringLiteral("Customer %1").arg(i + 1));
        text(st, 2, QStringLiteral("Area %1").arg(i % 20 + 1));
        // Region comes from the area number, so each area sits in one region: i=25 gives Area 6
        // and 5%4+1, Region 2.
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
    // Inclusive day count: 2020-01-01 to 2024-12-31 is 1826 days apart, plus 1 gives 1827, so
    // bounded() can reach the last day.
    const int days = static_cast<int>(first.daysTo(QDate(2024, 12, 31))) + 1;
    insertAll("INSERT INTO tblReports (dtmDate, intPersonID, intMeta1ID, intMeta2ID, intMeta3ID, numHours, curCost, strSubject, "
              "strMonthName, strWeekdayName) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              rows, [&](sqlite3_stmt* st, int) {
                  const QDate d = first.addDays(rng.bounded(days));
                  // The step k is 0..47, so the latest time is 07:00 plus 705 minutes, which is
                  // 18:45.
                  const QTime time = timesOfDay ? QTime(7, 0).addSecs(rng.bounded(48) * 15 * 60) : QTime(0, 0);
                  text(st, 1, d.toString(QStringLiteral("yyyy-MM-dd")) + time.toString(QStringLiteral(" HH:mm:ss")));
                  // Foreign ids run from 1 to the row counts inserted above.
                  sqlite3_bind_int(st, 2, rng.bounded(200) + 1);
                  sqlite3_bind_int(st, 3, rng.bounded(400) + 1);
                  sqlite3_bind_int(st, 4, rng.bounded(30) + 1);
                  sqlite3_bind_int(st, 5, rng.bounded(60) + 1);
                  // Hours from 0.25 to 8.0 in quarter steps.
                  const double hours = (rng.bounded(32) + 1) * 0.25;
                  sqlite3_bind_double(st, 6, hours);
                  // One report in ten has no cost; the rest cost 80 per hour.
                  if (rng.bounded(10) == 0) sqlite3_bind_null(st, 7);
                  else sqlite3_bind_double(st, 7, hours * 80);
                  text(st, 8, QStringLiteral("Subject %1").arg(rng.bounded(5000) + 1));
                  // C locale names stay English whatever the system locale is.
                  text(st, 9, QLocale::c().monthName(d.month()));
                  text(st, 10, QLocale::c().dayName(d.dayOfWeek()));
              });
    exec(db, "COMMIT");
    sqlite3_close(db);
}

// Takes a copy, so sorting leaves the caller's vector alone; for an even count it returns the
// upper middle value, e.g. {1,2,3,4} gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace hltest::benchcube
