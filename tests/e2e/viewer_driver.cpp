// The viewer's window test helper:
//   viewer_driver cube FOLDER       makes a reports database in FOLDER with a month of reports
//                                   and has the cube builder make its cube beside it;
//   viewer_driver shot FOLDER PNG   starts the viewer on FOLDER, puts the customers on the
//                                   rows, the tasks on the columns and the hours into the
//                                   data area, and saves a picture of the window;
//   viewer_driver dialog SERVER PNG  opens the analysis server dialog, types SERVER, presses
//                                   Get databases and saves a picture of the dialog.
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/schema.h"
#include "cube/cubebuilder.h"
#include "olapviewer/analysisservices.h"
#include "olapviewer/phrases.h"
#include "olapviewer/statsform.h"
#include "olapviewer/viewer.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/owc/pivottable.h"
#include "tests/e2e/viewerstart.h"
#include "tests/support/bookings.h"

#include <QApplication>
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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() == 3 && args[1] == QLatin1String("cube")) return makeCube(args[2]);
    if (args.size() == 4 && args[1] == QLatin1String("shot")) return shot(args[2], args[3]);
    if (args.size() == 4 && args[1] == QLatin1String("dialog")) return dialogShot(args[2], args[3]);
    std::fprintf(stderr, "usage: viewer_driver cube FOLDER | shot FOLDER PNG | dialog SERVER PNG\n");
    return 64;
}
