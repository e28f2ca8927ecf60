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
#include <QLocale>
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
    // Starts the viewer on the database folder and lays the customers on the rows with the
    // sum of the measure; the grid's rows as the user reads them.
    QList<QStringList> customersByMeasure(const QString& measure);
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

// The first row that holds this caption, or none.
QStringList rowOf(const QList<QStringList>& rows, const QString& caption) {
    for (const QStringList& r : rows)
        if (r.contains(caption)) return r;
    return {};
}

QList<QStringList> ViewerAfterReport::customersByMeasure(const QString& measure) {
    hl::setProgram(hl::profileFor(hl::Deliverable::CubeViewer));
    box.dialogs().shown.clear();
    hl::cv::Main(dbFolder());
    hl::cv::frmStats* viewer = hl::cv::objMainForm;
    if (!viewer) {
        ADD_FAILURE() << "no viewer: " << prompts().join(QStringLiteral("\n")).toStdString();
        return {};
    }
    EXPECT_EQ(viewer->pivReports->DataMember(), QStringLiteral("OutlookHoralindCube"));
    QTest::qWait(400);  // the first fill

    // the user puts the customers on the rows and the measure into the data area
    owc::PivotModel* m = viewer->pivReports->model();
    m->addField(owc::PivotArea::Row, QStringLiteral("Customer"));
    m->addTotal(measure);
    QTest::qWait(50);
    return gridRows(viewer->pivReports->grid());
}

}  // namespace

TEST_F(ViewerAfterReport, TheReportedWeekShowsPerCustomerInThePivotCells) {
    e2e::EnvironmentScope env;
    ASSERT_NO_FATAL_FAILURE(reportWeekIntoCube(env));

    const QList<QStringList> rows = customersByMeasure(QStringLiteral("Hours"));
    EXPECT_EQ(rowOf(rows, QStringLiteral("Acme")), (QStringList{"Acme", "1.50"}));
    EXPECT_EQ(rowOf(rows, QStringLiteral("Beta")), (QStringList{"Beta", "7.25"}));
    EXPECT_EQ(rowOf(rows, QStringLiteral("Gamma")), (QStringList{"Gamma", "2.00"}));
    EXPECT_EQ(rowOf(rows, QStringLiteral("Grand Total")), (QStringList{"Grand Total", "10.75"}));
}

// Run in the users' locales too: the booked quarters of an hour reach the viewer's cells,
// shown as the user's locale writes numbers.
TEST_F(ViewerAfterReport, BookedHoursShowPerCustomerInTheUsersNumbers) {
    e2e::EnvironmentScope env;
    ASSERT_NO_FATAL_FAILURE(reportBookedHoursIntoCube(env));

    const QList<QStringList> rows = customersByMeasure(QString::fromUtf8(e2e::cubeNames().hours));
    // As the locale writes them: its decimal sign (a point in de_CH) and its digits (ar_EG, fa_IR).
    const QLocale user(hltest::testLocale());
    auto shown = [&user](double number) { return user.toString(number, 'f', 2); };
    EXPECT_EQ(rowOf(rows, QStringLiteral("Acme")), (QStringList{"Acme", shown(10.25)}));
    EXPECT_EQ(rowOf(rows, QStringLiteral("Beta")), (QStringList{"Beta", shown(2.75)}));
    EXPECT_EQ(rowOf(rows, QStringLiteral("Grand Total")), (QStringList{"Grand Total", shown(13.00)}));
}
