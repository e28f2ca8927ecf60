// The save-report dialog on a real display:
//   savereport_driver FOLDER PNG   starts the viewer on the cube folder FOLDER, lays out the
//                                  customers and hours, opens the save dialog with the add-
//                                  report button, fills name, type, category and a formatted
//                                  description, saves a picture of the dialog and presses OK.
// Ends with 0 once the report's file lies in the cube's report folder.
#include "common/runtime/program.h"
#include "olapviewer/htmleditor.h"
#include "olapviewer/savereport.h"
#include "olapviewer/statsform.h"
#include "olapviewer/viewer.h"
#include "platform/owc/pivottable.h"
#include "tests/e2e/viewerstart.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: savereport_driver FOLDER PNG\n");
        return 64;
    }
    const QString folder = args[1];
    const QString png = args[2];
    hl::cv::frmStats* f = hltest::startViewerWindow(folder, 1100, 760);
    if (!f) return 2;
    int result = 3;
    QTimer::singleShot(800, [f] {
        owc::PivotModel* m = f->pivReports->model();
        m->addField(owc::PivotArea::Row, QStringLiteral("Customer"));
        m->addTotal(QStringLiteral("Hours"));
    });
    QTimer::singleShot(1200, [&] {
        // The dialog is modal: it is filled from the event loop it runs.
        QTimer::singleShot(600, [&] {
            auto* d = qobject_cast<hl::cv::frmSaveReport*>(QApplication::activeModalWidget());
            if (!d) {
                result = 5;
                QApplication::exit(result);
                return;
            }
            d->cmbReportName->setEditText(QStringLiteral("Hours per customer"));
            d->cmbReportType->setEditText(QStringLiteral("Month"));
            d->cmbSuperCategory->setEditText(QStringLiteral("Customers"));
            d->ctlReportDescription->setHTML(QStringLiteral(
                "<p><b>Hours per customer</b> for the month, with \"quoted\" notes.</p><p>Made by the team.</p>"));
            QTimer::singleShot(500, [&, d] {
                result = d->grab().save(png) ? 0 : 4;
                d->OKButton->click();
                const QString file = folder + QStringLiteral("/ReportsXP/OutlookHoralind/Hours per customer.txt");
                const QString file2K = folder + QStringLiteral("/Reports2K/OutlookHoralind/Hours per customer.txt");
                if (result == 0 && !QFileInfo::exists(file) && !QFileInfo::exists(file2K)) result = 6;
                QApplication::exit(result);
            });
        });
        f->cmdAddReport->click();
    });
    QApplication::exec();
    return result;
}
