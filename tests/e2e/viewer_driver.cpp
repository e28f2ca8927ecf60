// The viewer's window test helper:
//   viewer_driver cube FOLDER       makes a reports database in FOLDER with a month of reports
//                                   and has the cube builder make its cube beside it;
//   viewer_driver shot FOLDER PNG   starts the viewer on FOLDER, puts the customers on the
//                                   rows, the tasks on the columns and the hours into the
//                                   data area, and saves a picture of the window;
//   viewer_driver dialog SERVER PNG  opens the analysis server dialog, types SERVER, presses
//                                   Get databases and saves a picture of the dialog;
//   viewer_driver save FOLDER NAME  starts the viewer on FOLDER, puts the first two fields on
//                                   the rows and columns and the hours and costs (found by
//                                   their sources, whatever the cube's language calls them) in
//                                   the data area, saves it as the report NAME and prints the
//                                   measures' names and grand totals;
//   viewer_driver totals FOLDER     starts the viewer on FOLDER, which opens its first report,
//                                   and prints the measures' names and grand totals shown, the
//                                   fields the report lacks and every message box (answered).
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/schema.h"
#include "cube/cubebuilder.h"
#include "olapviewer/analysisservices.h"
#include "olapviewer/olapreport.h"
#include "olapviewer/phrases.h"
#include "olapviewer/reporttree.h"
#include "olapviewer/statsform.h"
#include "olapviewer/viewer.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/owc/chartspace.h"
#include "platform/owc/pivottable.h"
#include "tests/e2e/viewerstart.h"
#include "tests/support/bookings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTimer>
#include <cstdio>

namespace {

int makeCube(const QString& folder) {
    hl::setProgram(hl::profileFor(hl::Deliverable::Cube));
    qputenv("HORALIND_DATABASE_DIR", folder.toLocal8Bit());
    const QStringList customers{"Acme", "Birch", "Cobalt", "Dune"};
    const QStringList tasks{"Design", "Build", "Support"};
    // A month of working days: two or three bookings a day.
    std::vector<hltest::Booking> bookings;
    int n = 0;
    for (QDate d(2025, 3, 3); d <= QDate(2025, 3, 31); d = d.addDays(1)) {
        if (d.dayOfWeek() > 5) continue;
        for (int k = 0; k < 2 + d.day() % 2; ++k, ++n)
            bookings.push_back({d, customers[(n * 7 + d.day()) % customers.size()], tasks[(n + k) % tasks.size()],
                                1 + (n * 5 % 9) * 0.5});
    }
    if (!hltest::writeBookings(folder + QStringLiteral("/Horalind3.mdb"), bookings, 90, customers, tasks)) return 1;
    hl::subCloseConnection();
    return hl::CubeMain(QString());
}

int shot(const QString& folder, const QString& png) {
    hl::cv::frmStats* f = hltest::startViewerWindow(folder, 1100, 760);
    if (!f) return 2;
    QTimer::singleShot(600, [f] {
        owc::PivotModel* m = f->pivReports->model();
        m->addField(owc::PivotArea::Row, QStringLiteral("Customer"));
        m->addField(owc::PivotArea::Column, QStringLiteral("Task"));
        m->addTotal(QStringLiteral("Hours"));
    });
    int result = 3;
    QTimer::singleShot(1800, [f, png, &result] {
        result = f->grab().save(png) ? 0 : 4;
        QApplication::exit(result);
    });
    QApplication::exec();
    return result;
}

int dialogShot(const QString& server, const QString& png) {
    hl::setProgram(hl::profileFor(hl::Deliverable::CubeViewer));
    hl::cv::strAppTitle = QStringLiteral("Cubrano for Excel");
    hl::cv::LoadLanguages(4);
    hl::cv::frmAnalysisServices d;
    d.Form_Load();
    d.show();
    d.txtServer->setFocus();
    d.txtServer->setText(server);
    int result = 3;
    QTimer::singleShot(300, &d, [&d] { d.cmdGetDatabases->click(); });
    QTimer::singleShot(1500, &d, [&d, png, &result] {
        result = d.cmbDatabase->count() > 0 && d.grab().save(png) ? 0 : 4;
        std::printf("%d databases\n", int(d.cmbDatabase->count()));
        QApplication::exit(result);
    });
    QApplication::exec();
    return result;
}

// The measures of the data area and their grand totals, as "measures: A|B" and
// "totals: 12.5|1250" lines.
void printTotals(const owc::PivotModel& m) {
    QStringList names, totals;
    int row = -1, column = -1;
    for (int i = 0; i < m.rowItems().size(); ++i)
        if (m.rowItems()[i].kind == owc::PivotItem::GrandTotal) row = i;
    for (int i = 0; i < m.columnItems().size(); ++i)
        if (m.columnItems()[i].kind == owc::PivotItem::GrandTotal) column = i;
    for (int t = 0; t < m.totalCount(); ++t) {
        names << m.total(t)->measure();
        totals << (row < 0 || column < 0 ? QStringLiteral("none") : QString::number(m.value(row, column, t).toDouble(), 'f', 2));
    }
    std::printf("measures: %s\ntotals: %s\nmissing: %s\n", qPrintable(names.join(QLatin1Char('|'))),
                qPrintable(totals.join(QLatin1Char('|'))), qPrintable(m.missingFields().join(QLatin1Char('|'))));
    std::fflush(stdout);
}

int saveReport(const QString& folder, const QString& name) {
    hl::cv::frmStats* f = hltest::startViewerWindow(folder, 1100, 760);
    if (!f) return 2;
    owc::PivotModel* m = f->pivReports->model();
    const auto cube = m->cube();
    if (!cube || cube->dimensions().size() < 2) return 3;
    m->addField(owc::PivotArea::Row, cube->dimensions()[0].name);
    m->addField(owc::PivotArea::Column, cube->dimensions()[1].name);
    for (const char* source : {"tblReports.numHours", "tblReports.curCost"}) {
        const int measure = cube->measureIndex(QLatin1String(source), {});
        if (measure < 0) return 4;
        m->addTotal(cube->measures()[measure].name);
    }
    hl::cv::cOLAPReport report;
    report.ViewName = name;
    report.CubeName = hl::cv::strCurrentCubeName;
    report.ViewType = 2;
    report.PivotXML = f->pivReports->XMLData();
    report.GraphXML = f->excChart->XMLData();
    report.SaveReport();
    printTotals(*m);
    return 0;
}

int openedTotals(const QString& folder) {
    const qint64 limit = qEnvironmentVariableIntValue("HL_WAIT_LIMIT") > 0 ? qEnvironmentVariableIntValue("HL_WAIT_LIMIT") * 1000LL : 120000;
    QElapsedTimer quiet;
    quiet.start();
    int result = 5;
    // every message box is printed and answered; the totals once the first report is open
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::printf("message: %s\n", qPrintable(QString(box->text()).replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '))));
            std::fflush(stdout);
            box->accept();
            quiet.restart();
            return;
        }
        if (hl::cv::objCurrentReport && hl::cv::objMainForm) {
            printTotals(*hl::cv::objMainForm->pivReports->model());
            result = 0;
            QApplication::exit(0);
        } else if (quiet.elapsed() > limit) {
            std::printf("no report was opened\n");
            QApplication::exit(result);
        }
    });
    poll.start(100);
    if (!hltest::startViewerWindow(folder, 1100, 760)) return 2;
    if (result != 0) QApplication::exec();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() == 3 && args[1] == QLatin1String("cube")) return makeCube(args[2]);
    if (args.size() == 4 && args[1] == QLatin1String("shot")) return shot(args[2], args[3]);
    if (args.size() == 4 && args[1] == QLatin1String("dialog")) return dialogShot(args[2], args[3]);
    if (args.size() == 4 && args[1] == QLatin1String("save")) return saveReport(args[2], args[3]);
    if (args.size() == 3 && args[1] == QLatin1String("totals")) return openedTotals(args[2]);
    std::fprintf(stderr, "usage: viewer_driver cube FOLDER | shot FOLDER PNG | dialog SERVER PNG | save FOLDER NAME | totals FOLDER\n");
    return 64;
}
