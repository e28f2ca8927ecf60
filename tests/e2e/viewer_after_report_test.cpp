// A week reported through the report window to the file database starts the built cube
// builder beside the database; the viewer started on the database folder then shows the
// week's hours per customer in its pivot table's cells.
#include "common/runtime/program.h"
#include "olapviewer/statsform.h"
#include "olapviewer/viewer.h"
#include "platform/owc/pivottable.h"
#include "tests/e2e/weekintocube.h"

#include <QAbstractItemModel>
#include <QFileInfo>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>


namespace {

class ViewerAfterReport : public e2e::WeekIntoCubeTest {
protected:
    void TearDown() override {
        hl::cv::resetViewer();
        e2e::WeekIntoCubeTest::TearDown();
    }
};

// Every row of the grid as the user reads it: the texts of its cells.
QList<QStringList> gridRows(QTableView* grid) {
    QList<QStringList> rows;
    const QAbstractItemModel* m = grid->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c) cells << m->index(r, c).data(Qt::DisplayRole).toString();
        rows << cells;
    }
    return rows;
}

}  // namespace

TEST_F(ViewerAfterReport, TheReportedWeekShowsPerCustomerInThePivotCells) {
    e2e::EnvironmentScope env;
    ASSERT_NO_FATAL_FAILURE(reportWeekIntoCube(env));

    hl::setProgram(hl::profileFor(hl::Deliverable::CubeViewer));
    box.dialogs().shown.clear();
    hl::cv::Main(dbFolder());
    ASSERT_TRUE(hl::cv::objMainForm) << prompts().join(QStringLiteral("\n")).toStdString();
    hl::cv::frmStats* viewer = hl::cv::objMainForm;
    EXPECT_EQ(viewer->pivReports->DataMember(), QStringLiteral("OutlookHoralindCube"));
    QTest::qWait(400);  // the first fill

    // the user puts the customers on the rows and the hours into the data area
    owc::PivotModel* m = viewer->pivReports->model();
    m->addField(owc::PivotArea::Row, QStringLiteral("Customer"));
    m->addTotal(QStringLiteral("Hours"));
    QTest::qWait(50);
    const QList<QStringList> rows = gridRows(viewer->pivReports->grid());
    auto rowOf = [&](const QString& caption) {
        for (const QStringList& r : rows)
            if (r.contains(caption)) return r;
        return QStringList();
    };
    EXPECT_EQ(rowOf(QStringLiteral("Acme")), (QStringList{"Acme", "1.50"}));
    EXPECT_EQ(rowOf(QStringLiteral("Beta")), (QStringList{"Beta", "7.25"}));
    EXPECT_EQ(rowOf(QStringLiteral("Gamma")), (QStringList{"Gamma", "2.00"}));
    EXPECT_EQ(rowOf(QStringLiteral("Grand Total")), (QStringList{"Grand Total", "10.75"}));
}
