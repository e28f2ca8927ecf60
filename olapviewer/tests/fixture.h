#pragma once
// The viewer's tests: a sandbox with a reports database made in the test, the cube the cube
// builder makes from it, and the viewer's start-up on folders of copies of that cube.
#include "olapviewer/statsform.h"
#include "olapviewer/viewer.h"
#include "platform/owc/pivotmodel.h"
#include "tests/support/bookings.h"
#include "tests/support/seams.h"

#include <QDate>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace hl::cv {
class frmSaveReport;
}

namespace cvtest {

using hltest::Booking;

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the reports database with the bookings and has the cube builder make its cube
    // beside it; returns the cube file's path.
    QString buildCube(const std::vector<Booking>& bookings);
    // The default bookings: Acme 5.5 hours, Birch 5 hours.
    QString buildCube();
    // A folder under the sandbox holding copies of the cube under the given names.
    QString cubeFolder(const QStringList& names, const QString& relative = QStringLiteral("cubes"));
    // Runs the start-up; true when it returned, false when it ended the program.
    bool start(const QString& commandLine);
    // Starts the viewer with the given components on a folder, sizes and shows the window and
    // (with fill) waits until its first fill has run; the window, or null when there is none
    // (startEnded tells whether the start-up ended the program).
    hl::cv::frmStats* openOnFolder(const QString& folder, const char* versions = "11", const QSize& size = QSize(1000, 700),
                                   bool fill = true);
    // The same on the folder "cubes" holding copies of the default cube under the given names.
    hl::cv::frmStats* openOnCubes(const char* versions, const QStringList& cubes = {QStringLiteral("Work.cub")},
                                  const QSize& size = QSize(900, 640), bool fill = true);
    // Waits until the window's first fill (the tree, the chart, the default selection, left by
    // the start-up to the window's data timer) has run, or the program has given it up; false,
    // with a failure saying what was seen, when it has not within the generous limit.
    bool waitForFirstFill();
    // Runs what the last steps left to the event loop (the chart's drawing and fitting, the
    // layout), also what that posts in turn: a number of turns, however long each takes.
    static void settle();
    hl::cv::frmStats* window() const { return hl::cv::objMainForm.data(); }
    // Clicks the add-report button and runs `act` on the dialog it opens; true when the
    // dialog was still open afterwards (it is then cancelled).
    bool withSaveDialog(const std::function<void(hl::cv::frmSaveReport*)>& act);
    // Drags a field from the pivot table's field list onto one of its areas, as the user does.
    void dragField(const QString& field, owc::PivotArea area);
    // Every cell of the pivot table's grid as the user reads it.
    QStringList cells();
    QStringList prompts() const;
    // The hours per row member of the window's pivot, with the customers on the rows.
    QMap<QString, double> hoursPerCustomer();

    bool startEnded = false;
    hltest::Sandbox box;
    QString dbFolder;
    QString cubeFile;
    QByteArray savedDatabaseDir;
};

}  // namespace cvtest
