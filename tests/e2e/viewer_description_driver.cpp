// The viewer's description window as a process: viewer_description_driver FOLDER starts the
// viewer on the cube folder in the version 11 window, lays the customers and tasks out,
// and presses the information button for a report whose description is a formatted page;
// the description window then stays open beside the main window until the process is
// ended.
#include "common/runtime/program.h"
#include "olapviewer/description.h"
#include "olapviewer/hooks.h"
#include "olapviewer/statsform.h"
#include "olapviewer/viewer.h"
#include "platform/owc/pivottable.h"
#include "tests/e2e/viewerstart.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: viewer_description_driver FOLDER\n");
        return 64;
    }
    hl::cv::frmStats* f = hltest::startViewerWindow(args[1], 1000, 700);
    if (!f) return 2;
    QTimer::singleShot(600, [f] {
        owc::PivotModel* m = f->pivReports->model();
        m->addField(owc::PivotArea::Row, QStringLiteral("Customer"));
        m->addField(owc::PivotArea::Column, QStringLiteral("Task"));
        m->addTotal(QStringLiteral("Hours"));
        hl::cv::entryPoints().showDescription = [] {
            hl::cv::subShowReportDescription(QStringLiteral(
                "<html><head><style>p {  line-height: 0;font-family: Arial;font-size: 9pt;}</style></head><body>"
                "<h3 style=\"color: #1a4fa0\">Hours per customer, March</h3>"
                "<p>Every customer's hours by task, <b>billable work only</b>, as <i>booked</i> in the month.</p>"
                "<ol><li>Acme and Birch: <font color=\"#c00000\">design and build</font></li>"
                "<li>Cobalt and Dune: support</li></ol>"
                "<p align=\"center\"><u>Checked by the office</u></p></body></html>"));
        };
        f->cmdInfo->setVisible(true);
        f->cmdInfo->click();
    });
    return QApplication::exec();
}
