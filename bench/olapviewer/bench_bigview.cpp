// The viewer's window on a big view: the 100,000-row cube of the pivot benchmark's reports
// database (built in $TMPDIR/horalind-bench-pivot when missing) with Subject and Person on the
// rows and Date - Week at its weeks on the columns, the hours summed. In one run:
//   pivot      the bare pivot table's refresh of that view after a layout change (the grand
//              totals switched: the query, the items and a repaint of the grid), as bench_pivot
//              measures it;
//   layout     the same layout change in the viewer's window with its chart shown, until the
//              window is repainted;
//   switch     one click on Pivot and one on Both, each until the window is repainted, and
//              one on Both after a layout change made while the chart was hidden;
//   resize     the window made larger and smaller;
// each a median of 5, against the bare refresh (target: within 3x), and the process's peak
// memory (target: under 500 MB).
//
//   bench_bigview [ROWS [VERSION]]   (the window of the version 11 components, or 10 or 9)
#include "common/runtime/program.h"
#include "olapviewer/statsform.h"
#include "olapviewer/viewer.h"
#include "platform/olap/cube.h"
#include "platform/owc/chartspace.h"
#include "platform/owc/pivottable.h"
#include "tests/support/benchcube.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace hltest::benchcube;

namespace {

void layOut(owc::PivotModel* m) {
    m->addField(owc::PivotArea::Row, QStringLiteral("Subject"));
    m->addField(owc::PivotArea::Row, QStringLiteral("Department"), QStringLiteral("Person"));
    m->addField(owc::PivotArea::Column, QStringLiteral("Date - Week"), QStringLiteral("Week"));
    m->addTotal(QStringLiteral("Hours"));
}

// The median time of a step run 5 times, in milliseconds.
double timed(const std::function<void(int)>& step) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        step(i);
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const QString folder = QDir::tempPath() + QStringLiteral("/horalind-bench-pivot");
    QDir().mkpath(folder);
    const QString dbPath = folder + QStringLiteral("/Horalind3-%1.mdb").arg(rows);
    const QString cubePath = folder + QStringLiteral("/OutlookHoralind-%1.cub").arg(rows);
    if (!QFileInfo::exists(dbPath)) generate(dbPath, rows);
    if (!QFileInfo::exists(cubePath))
        olap::buildCubeFile(cubePath, QLatin1String(kCreate), insertText(), QStringLiteral("DSN=;DBQ=") + dbPath + QLatin1Char(';'));

    // the bare pivot table
    double bare = 0;
    {
        owc::PivotTable pivot(11);
        pivot.resize(1000, 700);
        pivot.setConnectionString(QStringLiteral("Provider=MSOLAP.3;Data Source=") + cubePath);
        pivot.setDataMember(QStringLiteral("OutlookHoralindCube"));
        layOut(pivot.model());
        pivot.show();
        app.processEvents();
        std::printf("view: %lld row items x %lld column items\n", qlonglong(pivot.model()->rowItems().size()),
                    qlonglong(pivot.model()->columnItems().size()));
        bare = timed([&](int i) {
            pivot.model()->setDisplayGrandTotals(i % 2 == 0);
            pivot.grid()->viewport()->repaint();
        });
    }

    // the viewer's window on the same cube
    QTemporaryDir cubes;
    if (!QFile::link(QFileInfo(cubePath).absoluteFilePath(), cubes.path() + QStringLiteral("/OutlookHoralind.cub"))) return 1;
    qputenv("HORALIND_OWC_VERSIONS", argc > 2 ? argv[2] : "11");
    hl::setProgram(hl::profileFor(hl::Deliverable::CubeViewer));
    hl::setEndProcedure(hl::cv::subReleaseProgram);
    hl::cv::Main(cubes.path());
    hl::cv::frmStats* f = hl::cv::objMainForm;
    if (!f) {
        std::fprintf(stderr, "the viewer did not start\n");
        return 1;
    }
    f->resize(1200, 800);
    f->show();
    for (int i = 0; i < 5; ++i) app.processEvents();
    QElapsedTimer first;
    first.start();
    layOut(f->pivReports->model());
    app.processEvents();
    f->repaint();
    std::printf("viewer: the view laid out field by field in %.1f ms\n", first.nsecsElapsed() / 1e6);
    auto settle = [&] {
        app.processEvents();
        f->repaint();
    };
    const double layout = timed([&](int i) {
        f->pivReports->model()->setDisplayGrandTotals(i % 2 == 0);
        settle();
    });
    std::vector<double> pivotClicks, bothClicks;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        f->optPivot->click();
        settle();
        pivotClicks.push_back(t.nsecsElapsed() / 1e6);
        t.start();
        f->optBoth->click();
        settle();
        bothClicks.push_back(t.nsecsElapsed() / 1e6);
    }
    // a layout change while the chart is hidden, then Both: the chart catches up once
    std::vector<double> catchUp;
    for (int i = 0; i < 5; ++i) {
        f->optPivot->click();
        settle();
        f->pivReports->model()->setDisplayGrandTotals(i % 2 == 0);
        settle();
        QElapsedTimer t;
        t.start();
        f->optBoth->click();
        settle();
        catchUp.push_back(t.nsecsElapsed() / 1e6);
    }
    const double resize = timed([&](int i) {
        f->resize(i % 2 == 0 ? QSize(1400, 900) : QSize(1200, 800));
        settle();
    });
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double peakMb = usage.ru_maxrss / 1024.0;
    const double pivotClick = median(pivotClicks), bothClick = median(bothClicks), caughtUp = median(catchUp);
    std::printf("bare pivot refresh %.1f ms; viewer: layout change %.1f ms (%.2fx), click on Pivot %.1f ms (%.2fx), "
                "click on Both %.1f ms (%.2fx), click on Both after a change made under Pivot %.1f ms (%.2fx), "
                "resize %.1f ms (%.2fx); chart drawn %d times; peak memory %.0f MB (targets: 3x, 500 MB)\n",
                bare, layout, layout / bare, pivotClick, pivotClick / bare, bothClick, bothClick / bare, caughtUp,
                caughtUp / bare, resize, resize / bare,
                f->excChart->drawCount(), peakMb);
    const double worst = std::max({layout, pivotClick, bothClick, caughtUp, resize});
    hl::cv::resetViewer();
    return worst <= 3 * bare && peakMb < 500 ? 0 : 2;
}
