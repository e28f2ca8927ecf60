// A week reported through the report window to the file database starts the built cube
// builder beside the database; the new cube's hours per customer, as the built olap-cube
// prints them, are the week's.
#include "tests/e2e/weekintocube.h"

#include <QProcess>

#include <gtest/gtest.h>

class CubeAfterReport : public e2e::WeekIntoCubeTest {};

TEST_F(CubeAfterReport, AWeekReportedThroughTheReportWindowEndsInAFreshCube) {
    e2e::EnvironmentScope env;
    ASSERT_NO_FATAL_FAILURE(reportWeekIntoCube(env));
    const QString cube = cubePath();
    QProcess q;
    q.start(QStringLiteral(OLAP_CUBE_TOOL), {QStringLiteral("query"), cube, QStringLiteral("--rows"), QStringLiteral("Customer.Customer"),
                                              QStringLiteral("--columns"), QStringLiteral("Date.Year"), QStringLiteral("--measure"),
                                              QStringLiteral("Hours")});
    ASSERT_TRUE(q.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(q.readAllStandardOutput()),
              QStringLiteral("\t2024\tTotal\nAcme\t1.5\t1.5\nBeta\t7.25\t7.25\nGamma\t2\t2\nTotal\t10.75\t10.75\n"))
        << q.readAllStandardError().toStdString();
}
