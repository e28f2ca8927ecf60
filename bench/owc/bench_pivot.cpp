// The pivot table over the 1,000,000-row cube (the local cube benchmark's reports database:
// three lists with categories, 200 persons, five years, 5,000 subjects): the subjects on rows,
// the years on columns, the hours summed.
//   provider   the cube's cross-tab query alone (median of 15);
//   refresh    the window's refresh after a layout change: the query, the pivot's items, and
//              an offscreen repaint of the grid's visible cells (median of 15), against the
//              provider's query in the same run (target: within 2x).
//
//   bench_pivot [ROWS]              (database and cube kept in $TMPDIR/horalind-bench-pivot)
//   bench_pivot --shot FILE [ROWS]  a picture of a pivot table (regions by years) and its
//                                   chart over the same cube, as a user sees them
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/schema.h"
#include "platform/olap/cube.h"
#include "platform/owc/chartspace.h"
#include "platform/owc/pivottable.h"
#include "platform/vb/error.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString shot;
    int rows = 1000000;
    for (int i = 1; i < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) == QLatin1String("--shot") && i + 1 < argc) shot = QString::fromLocal8Bit(argv[++i]);
        else rows = std::atoi(argv[i]);
    }
    const QString folder = QDir::tempPath() + QStringLiteral("/horalind-bench-pivot");
    QDir().mkpath(folder);
    const QString dbPath = folder + QStringLiteral("/Horalind3-%1.mdb").arg(rows);
    const QString cubePath = folder + QStringLiteral("/OutlookHoralind-%1.cub").arg(rows);
    QElapsedTimer t;
    if (!QFileInfo::exists(dbPath)) {
        t.start();
        generate(dbPath, rows);
        std::printf("generated %d rows in %.1f s\n", rows, t.elapsed() / 1000.0);
    }
    if (!QFileInfo::exists(cubePath)) {
        t.start();
        olap::buildCubeFile(cubePath, QLatin1String(kCreate), insertText(), QStringLiteral("DSN=;DBQ=") + dbPath + QLatin1Char(';'));
        std::printf("cube built in %.1f s\n", t.elapsed() / 1000.0);
    }
    const QString connection = QStringLiteral("Provider=MSOLAP.3;Data Source=") + cubePath;

    if (!shot.isEmpty()) {
        QWidget window;
        window.setWindowTitle(QStringLiteral("Pivot table and chart"));
        auto* layout = new QVBoxLayout(&window);
        auto* splitter = new QSplitter(Qt::Vertical, &window);
        layout->addWidget(splitter);
        auto* pivot = new owc::PivotTable(11, splitter);
        auto* chart = new owc::ChartSpace(11, splitter);
        pivot->setConnectionString(connection);
        pivot->setDataMember(QStringLiteral("OutlookHoralindCube"));
        pivot->ActiveView()->TitleBar()->setCaption(QStringLiteral("Hours by region and year"));
        pivot->setDisplayFieldList(true);
        pivot->model()->addField(owc::PivotArea::Row, QStringLiteral("Region"));
        pivot->model()->setExpanded(QStringLiteral("Region"), QStringLiteral("Region"), QStringLiteral("[Region 1]"), true);
        pivot->model()->addField(owc::PivotArea::Column, QStringLiteral("Date"), QStringLiteral("Year"));
        pivot->model()->addField(owc::PivotArea::Filter, QStringLiteral("Department"));
        pivot->model()->addTotal(QStringLiteral("Hours"));
        chart->setDataSource(pivot);
        chart->Charts(0)->setHasLegend(true);
        window.resize(1100, 820);
        window.show();
        for (int i = 0; i < 20; ++i) {
            app.processEvents();
            QThread::msleep(20);
        }
        bool ok = window.grab().save(shot);
        // and the two pictures a print of the view is made of, beside it
        const QString base = QFileInfo(shot).path() + QLatin1Char('/') + QFileInfo(shot).completeBaseName();
        try {
            pivot->ExportPicture(base + QStringLiteral("-piv.gif"), QStringLiteral("gif"), 600, 400);
            QFile chartFile(base + QStringLiteral("-chart.gif"));
            ok = ok && chartFile.open(QIODevice::WriteOnly) && chartFile.write(chart->GetPicture(QStringLiteral("gif"), 600, 400)) > 0;
        } catch (const vb::Error& e) {
            std::printf("picture: %s\n", qPrintable(e.description()));
            ok = false;
        }
        // read back, as a check that they decode, and kept as PNG for a look
        for (const char* part : {"-piv", "-chart"}) {
            const QImage back(base + QLatin1String(part) + QStringLiteral(".gif"), "GIF");
            ok = ok && back.size() == QSize(600, 400) && back.save(base + QLatin1String(part) + QStringLiteral(".png"));
        }
        std::printf("%s %s and its pictures\n", ok ? "saved" : "could not save", qPrintable(shot));
        return ok ? 0 : 1;
    }

    auto cube = olap::Cube::open(cubePath);
    olap::Query q;
    q.rows << olap::FieldRef{QStringLiteral("Subject"), QStringLiteral("Subject")};
    q.columns << olap::FieldRef{QStringLiteral("Date"), QStringLiteral("Year")};
    q.measures << QStringLiteral("Hours");
    std::vector<double> times;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer qt;
        qt.start();
        const olap::CrossTab tab = cube->query(q);
        times.push_back(qt.nsecsElapsed() / 1e6);
        if (i == 0) std::printf("cross-tab: %lld rows x %lld columns\n", qlonglong(tab.rows.size()), qlonglong(tab.columns.size()));
    }
    const double provider = median(times);

    owc::PivotTable pivot(11);
    pivot.resize(1000, 700);
    pivot.setConnectionString(connection);
    pivot.setDataMember(QStringLiteral("OutlookHoralindCube"));
    pivot.model()->addField(owc::PivotArea::Row, QStringLiteral("Subject"));
    pivot.model()->addField(owc::PivotArea::Column, QStringLiteral("Date"), QStringLiteral("Year"));
    pivot.model()->addTotal(QStringLiteral("Hours"));
    pivot.show();
    app.processEvents();
    std::printf("pivot: %lld row items x %lld column items\n", qlonglong(pivot.model()->rowItems().size()),
                qlonglong(pivot.model()->columnItems().size()));
    times.clear();
    for (int i = 0; i < 15; ++i) {
        // a layout change: the grand totals switched, which queries and rebuilds the view
        QElapsedTimer qt;
        qt.start();
        pivot.model()->setDisplayGrandTotals(i % 2 == 0);
        pivot.grid()->viewport()->repaint();
        times.push_back(qt.nsecsElapsed() / 1e6);
    }
    const double refresh = median(times);
    // scrolling to the end paints other cells the same way
    QElapsedTimer st;
    st.start();
    pivot.grid()->verticalScrollBar()->setValue(pivot.grid()->verticalScrollBar()->maximum());
    pivot.grid()->viewport()->repaint();
    std::printf("provider query: %.1f ms median; widget refresh (query, model, repaint): %.1f ms median; ratio %.2f (target <= 2); "
                "scroll to the last subject and repaint: %.1f ms\n",
                provider, refresh, refresh / provider, st.nsecsElapsed() / 1e6);
    return 0;
}
