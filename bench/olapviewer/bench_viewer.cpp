// The viewer's start-up over the 1,000,000-row cube of the pivot benchmark (bench_pivot
// builds it in $TMPDIR/horalind-bench-pivot): from Main on the cube's folder until the
// window with the bound pivot table has been painted, against the provider's open of the same
// cube file in the same run (medians of 9; target: within 1.5x).
//
//   bench_viewer [CUBE_FILE]
#include "common/runtime/program.h"
#include "olapviewer/statsform.h"
#include "olapviewer/viewer.h"
#include "platform/olap/connection.h"
#include "platform/owc/pivottable.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString cube = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : QDir::tempPath() + QStringLiteral("/horalind-bench-pivot/OutlookHoralind-1000000.cub");
    if (!QFileInfo::exists(cube)) {
        std::fprintf(stderr, "no cube at %s: run bench_pivot once, which builds it\n", qPrintable(cube));
        return 1;
    }
    QTemporaryDir folder;
    if (!QFile::link(QFileInfo(cube).absoluteFilePath(), folder.path() + QStringLiteral("/OutlookHoralind.cub"))) return 1;
    hl::setProgram(hl::profileFor(hl::Deliverable::CubeViewer));
    hl::setEndProcedure(hl::cv::subReleaseProgram);

    const int runs = 9;
    std::vector<double> provider, startup;
    for (int i = 0; i < runs; ++i) {
        hl::cv::resetViewer();  // nothing holds the cube between the measurements
        QElapsedTimer t;
        t.start();
        olap::Connection c;
        c.Open(QStringLiteral("provider=msolap;data source=") + folder.path() + QStringLiteral("/OutlookHoralind.cub"));
        provider.push_back(t.nsecsElapsed() / 1e6);
        c.Close();

        t.start();
        hl::cv::Main(folder.path());
        if (!hl::cv::objMainForm) {
            std::fprintf(stderr, "the viewer did not start\n");
            return 1;
        }
        hl::cv::objMainForm->repaint();
        QApplication::processEvents();
        startup.push_back(t.nsecsElapsed() / 1e6);
        if (hl::cv::objMainForm->pivReports->DataMember().isEmpty()) {
            std::fprintf(stderr, "the pivot table is not bound\n");
            return 1;
        }
    }
    hl::cv::resetViewer();
    const double p = median(provider), s = median(startup);
    std::printf("provider open: %.1f ms median; viewer start-up to the first view: %.1f ms median; ratio %.2f (target <= 1.5)\n",
                p, s, s / p);
    return s <= 1.5 * p ? 0 : 2;
}
