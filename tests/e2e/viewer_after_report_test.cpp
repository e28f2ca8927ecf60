// A week reported through the report window to the file database starts the built cube
// builder beside the database; the viewer started on the database folder then shows the
// week's hours per customer in its pivot table's cells.
#include "common/runtime/program.h"
#include "olapviewer/statsform.h"
#include "olapviewer/viewer.h"
#include "platform/owc/pivottable.h"
#include "platform/win/shell.h"
#include "reporting/reportform.h"
#include "reporting/tests/fixture.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

class EnvironmentScope {
public:
    void set(const char* name, const QString& value) {
        m_old.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        qputenv(name, value.toLocal8Bit());
    }
    ~EnvironmentScope() {
        for (auto it = m_old.rbegin(); it != m_old.rend(); ++it) {
            if (it->second.isNull()) qunsetenv(it->first);
            else qputenv(it->first, it->second);
        }
    }

private:
    std::vector<std::pair<const char*, QByteArray>> m_old;
};

class ViewerAfterReport : public rtest::ReportingTest {
protected:
    void TearDown() override {
        hl::cv::resetViewer();
        rtest::ReportingTest::TearDown();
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
    writeSettings();
    ASSERT_TRUE(QFile::link(QStringLiteral(HLCUBE_PROGRAM), dbFolder() + QStringLiteral("/HLCube")));
    addAppointments({{.subject = QStringLiteral("Design review"), .start = rtest::at(2024, 1, 8, 9, 0), .minutes = 90,
                      .categories = {"Acme", "Design"}},
                     {.subject = QStringLiteral("Build server"), .start = rtest::at(2024, 1, 10, 8, 0), .minutes = 435,
                      .categories = {"Beta", "Build"}},
                     {.subject = QStringLiteral("Weekend fix"), .start = rtest::at(2024, 1, 14, 10, 0), .minutes = 120,
                      .categories = {"Gamma", "Build"}}});
    EnvironmentScope env;
    env.set("HORALIND_DATABASE_DIR", dbFolder());
    env.set("HORALIND_DOCUMENTS_DIR", box.documentsFolder());
    env.set("HORALIND_REGISTRY_DIR", box.registryFolder());
    env.set("HORALIND_TEMP_DIR", box.tempFolder());
    env.set("ODBCINI", box.root() + QStringLiteral("/odbc.ini"));
    env.set("ODBCSYSINI", box.root());
    env.set("XDG_CACHE_HOME", box.root() + QStringLiteral("/cache"));
    env.set("XDG_DATA_HOME", box.root() + QStringLiteral("/data"));
    env.set("XDG_CONFIG_HOME", box.root() + QStringLiteral("/config"));
    env.set("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
    win::setShellProvider(nullptr);  // the cube builder is really started

    ASSERT_TRUE(startProgram());
    showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));
    QTest::mouseClick(form()->cmdOK, Qt::LeftButton);
    ASSERT_EQ(column(QStringLiteral("G")), QStringList({"OK", "OK", "OK"}));

    // the cube builder writes its file in one go at its end; wait for it to be there and whole
    const QString cube = dbFolder() + QStringLiteral("/OutlookHoralind.cub");
    QElapsedTimer waited;
    waited.start();
    qint64 lastSize = -1;
    while (waited.elapsed() < 60000) {
        const qint64 size = QFileInfo(cube).size();
        if (size > 0 && size == lastSize) break;
        lastSize = size;
        QThread::msleep(300);
    }
    ASSERT_TRUE(QFileInfo::exists(cube)) << "no cube after 60 s";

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
