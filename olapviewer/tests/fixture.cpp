/*
 * Gives each viewer test a sandbox: SetUp points the database folder and the ODBC configuration at
 * it and resets the viewer, the installed components and the error state, and TearDown undoes all
 * of that and restores the saved database variable. buildCube writes bookings into a reports
 * database and runs the cube builder under the Cube profile before switching back to the viewer's
 * profile. cubeFile stays empty until buildCube runs, and cubeFolder copies that file into a
 * folder on which the start-up is run. The version variable is set only around the start-up.
 * Helpers then wait for the window's first fill, run posted events and drive the save dialog and
 * the pivot table.
 */
#include "olapviewer/tests/fixture.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/schema.h"
#include "cube/cubebuilder.h"
#include "olapviewer/analysisservices.h"
#include "olapviewer/savereport.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/owc/chartspace.h"
#include "platform/owc/installed.h"
#include "platform/owc/pivottable.h"
#include "tests/e2e/eventwait.h"
#include "tests/support/bookings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAbstractItemModel>
#include <QTableView>
#include <QApplication>
#include <QPushButton>
#include <QToolBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace cvtest {

void ViewerTest::SetUp() {
    // qgetenv gives a null array for an unset variable, which TearDown uses to decide between
    // unsetting the variable and restoring its value.
    savedDatabaseDir = qgetenv("HORALIND_DATABASE_DIR");
    dbFolder = box.root() + QStringLiteral("/reports");
    QDir().mkpath(dbFolder);
    qputenv("HORALIND_DATABASE_DIR", dbFolder.toLocal8Bit());
    // Both ODBC configuration files are looked for in the sandbox.
    qputenv("ODBCINI", (box.root() + QStringLiteral("/odbc.ini")).toLocal8Bit());
    qputenv("ODBCSYSINI", box.root().toLocal8Bit());
    qunsetenv("HORALIND_OWC_VERSIONS");
    owc::setInstalledVersions(std::nullopt);
    hl::cv::resetViewer();
    hl::setProgram(hl::profileFor(hl::Deliverable::CubeViewer));
    hl::resetErrorState();
    // A test that does not expect the analysis server dialog sees it fail and closed.
    hl::cv::gRunAnalysisServices = [](QDialog& dialog) {
        ADD_FAILURE() << "the analysis server dialog opened";
        dialog.reject();
        return dialog.result();
    };
}

void ViewerTest::TearDown() {
    // The runner is cleared before the viewer is reset.
    hl::cv::gRunAnalysisServices = nullptr;
    hl::cv::resetViewer();
    owc::setInstalledVersions(std::nullopt);
    hl::subCloseConnection();
    hl::gGlobal.reset();
    hl::gDBFolder.clear();
    if (savedDatabaseDir.isNull()) qunsetenv("HORALIND_DATABASE_DIR");
    else qputenv("HORALIND_DATABASE_DIR", savedDatabaseDir);
    qunsetenv("ODBCINI");
    qunsetenv("ODBCSYSINI");
}

QString ViewerTest::buildCube() {
    // Acme books 2 + 3.5 = 5.5 hours and Birch 1 + 4 = 5, three bookings in January and one in
    // February.
    return buildCube({{QDate(2025, 1, 6), QStringLiteral("Acme"), QStringLiteral("Build"), 2},
                      {QDate(2025, 1, 7), QStringLiteral("Acme"), QStringLiteral("Design"), 3.5},
                      {QDate(2025, 1, 8), QStringLiteral("Birch"), QStringLiteral("Build"), 1},
                      {QDate(2025, 2, 3), QStringLiteral("Birch"), QStringLiteral("Design"), 4}});
}

QString ViewerTest::buildCube(const std::vector<Booking>& bookings) {
    hl::setProgram(hl::profileFor(hl::Deliverable::Cube));
    EXPECT_TRUE(hltest::writeBookings(dbFolder + QStringLiteral("/Horalind3.mdb"), bookings, 100));
    // A non-zero result fails with the last prompt the builder showed.
    EXPECT_EQ(hl::CubeMain(QString()), 0) << box.dialogs().lastPrompt().toStdString();
    hl::subCloseConnection();
    // Prompts from the build are cleared so prompts() starts empty for the test.
    box.dialogs().shown.clear();
    hl::setProgram(hl::profileFor(hl::Deliverable::CubeViewer));
    hl::resetErrorState();
    // The builder writes its cube beside the database, in dbFolder.
    cubeFile = dbFolder + QStringLiteral("/OutlookHoralind.cub");
    return cubeFile;
}

QString ViewerTest::cubeFolder(const QStringList& names, const QString& relative) {
    const QString folder = box.root() + QLatin1Char('/') + relative;
    QDir().mkpath(folder);
    // QFile::copy does not overwrite, so copying a name that is already in the folder fails this
    // expectation.
    for (const QString& name : names) EXPECT_TRUE(QFile::copy(cubeFile, folder + QLatin1Char('/') + name)) << name.toStdString();
    return folder;
}

hl::cv::frmStats* ViewerTest::openOnCubes(const char* versions, const QStringList& cubes, const QSize& size, bool fill) {
    if (cubeFile.isEmpty()) buildCube();
    const QString folder = box.root() + QStringLiteral("/cubes");
    for (const QString& c : cubes)
        if (!QFileInfo::exists(folder + QLatin1Char('/') + c)) cubeFolder({c});
    hl::cv::frmStats* shown = openOnFolder(folder, versions, size, fill);
    EXPECT_FALSE(startEnded) << "the start-up ended the program";
    return shown;
}

hl::cv::frmStats* ViewerTest::openOnFolder(const QString& folder, const char* versions, const QSize& size, bool fill) {
    hl::cv::resetViewer();
    qputenv("HORALIND_OWC_VERSIONS", versions);
    startEnded = !start(folder);
    qunsetenv("HORALIND_OWC_VERSIONS");
    // Null when the start-up ended the program or left no main window.
    if (startEnded || !window()) return nullptr;
    window()->resize(size);
    window()->show();
    if (fill) waitForFirstFill();
    return window();
}

bool ViewerTest::waitForFirstFill() {
    // The data timer runs once: stopped, it has filled the window, or the program stopped it
    // for good (a cube that cannot be bound).
    const bool filled = QTest::qWaitFor([this] { return !window() || !window()->timGetData->isActive(); }, kEventWaitMs);
    EXPECT_TRUE(filled) << "the window's first fill has not run within " << kEventWaitMs << " ms; the tree has "
                        << window()->treReports->topLevelItemCount() << " items, the chart "
                        << window()->excChart->ChartDataSourcesCount() << " data sources";
    settle();
    return filled;
}

void ViewerTest::settle() {
    // each turn runs what was posted before it; what that posts runs on the next
    for (int turn = 0; turn < 10; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

bool ViewerTest::withSaveDialog(const std::function<void(hl::cv::frmSaveReport*)>& act) {
    bool ran = false, stillOpen = false;
    QTimer poll;
    poll.setInterval(20);
    // The click runs the dialog modally, so this timer fires inside the dialog's own event loop;
    // ran keeps act from running twice.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<hl::cv::frmSaveReport*>(QApplication::activeModalWidget());
        if (!d || ran) return;
        ran = true;
        act(d);
        // the dialog closes inside the click on OK; what it posted runs before it is looked at
        QCoreApplication::processEvents();
        if (d->isVisible()) {
            stillOpen = true;
            // A dialog left open is rejected so the modal loop, and with it the click, returns.
            d->reject();
        }
    });
    poll.start();
    QTest::mouseClick(window()->cmdAddReport, Qt::LeftButton);
    poll.stop();
    EXPECT_TRUE(ran) << "no save dialog";
    return stillOpen;
}

void ViewerTest::dragField(const QString& field, owc::PivotArea area) {
    owc::PivotTable* pivot = window()->pivReports;
    // The field list is opened only when it is hidden, so a second drag does not toggle it closed.
    if (!pivot->fieldListWidget()->isVisible()) {
        // opened from the pivot table's toolbar, as the user does
        QToolBar* bar = pivot->toolBar();
        QAction* action = bar->findChild<QAction*>(QStringLiteral("actionFieldList"));
        ASSERT_TRUE(action);
        QTest::mouseClick(bar->widgetForAction(action), Qt::LeftButton);
        ASSERT_TRUE(pivot->fieldListWidget()->isVisible());
    }
    QTreeWidget* list = pivot->fieldListWidget();
    const auto found = list->findItems(field, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_FALSE(found.isEmpty()) << field.toStdString();
    list->scrollToItem(found.first());
    QWidget* from = list->viewport();
    const QPoint at = list->visualItemRect(found.first()).center();
    QWidget* to = pivot->dropArea(area);
    QTest::mousePress(from, Qt::LeftButton, {}, at);
    // The drop target's centre is mapped through global coordinates into the source widget's,
    // because every mouse event goes to the source.
    const QPoint end = from->mapFromGlobal(to->mapToGlobal(to->rect().center()));
    // Four moves pass the drag distance: from (10,10) to (50,90) they go through (20,30), (30,50),
    // (40,70) and (50,90).
    for (int step = 1; step <= 4; ++step) QTest::mouseMove(from, at + (end - at) * step / 4);
    QTest::mouseRelease(from, Qt::LeftButton, {}, end);
}

QStringList ViewerTest::cells() {
    QAbstractItemModel* m = window()->pivReports->grid()->model();
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c) out << m->index(r, c).data().toString();
    return out;
}

bool ViewerTest::start(const QString& commandLine) {
    try {
        hl::cv::Main(commandLine);
        return true;
    } catch (const hltest::ProgramEnded&) {
        return false;
    }
}

QStringList ViewerTest::prompts() const {
    QStringList out;
    for (const auto& r : const_cast<ViewerTest*>(this)->box.dialogs().shown) out << r.prompt;
    return out;
}

QMap<QString, double> ViewerTest::hoursPerCustomer() {
    QMap<QString, double> out;
    owc::PivotModel* m = window()->pivReports->model();
    // The layout is cleared first so the result depends only on Customer on the rows and the Hours
    // total.
    m->clearLayout();
    m->addField(owc::PivotArea::Row, QStringLiteral("Customer"));
    m->addTotal(QStringLiteral("Hours"));
    for (int r = 0; r < m->rowItems().size(); ++r)
        if (m->rowItems()[r].kind == owc::PivotItem::Member) out.insert(m->rowItems()[r].text(), m->value(r, 0, 0).toDouble());
    return out;
}

}  // namespace cvtest
