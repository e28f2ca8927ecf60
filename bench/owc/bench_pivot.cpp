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
#include "platform/olap/cube.h"
#include "platform/owc/chartspace.h"
#include "platform/owc/pivottable.h"
#include "platform/vb/error.h"
#include "tests/support/benchcube.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>

#include <sqlite3.h>

#include <cstdio>
#include <vector>

using namespace hltest::benchcube;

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
