// A week reported through the report window to the file database starts the built cube
// builder beside the database; the new cube's hours per customer, as the built olap-cube
// prints them, are the week's.
#include "tests/e2e/weekintocube.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

class CubeAfterReport : public e2e::WeekIntoCubeTest {};

// What the built olap-cube prints for a query of the cube, with what it said on failure.
QString queryCube(const QString& cube, const QStringList& arguments) {
    QProcess q;
    q.start(QStringLiteral(OLAP_CUBE_TOOL), QStringList{QStringLiteral("query"), cube} + arguments);
    if (!q.waitForFinished(30000)) return QStringLiteral("olap-cube did not end");
    return QString::fromUtf8(q.readAllStandardOutput()) + QString::fromUtf8(q.readAllStandardError());
}

}  // namespace

TEST_F(CubeAfterReport, AWeekReportedThroughTheReportWindowEndsInAFreshCube) {
    e2e::EnvironmentScope env;
    ASSERT_NO_FATAL_FAILURE(reportWeekIntoCube(env));
    EXPECT_EQ(queryCube(cubePath(), {"--rows", "Customer.Customer", "--columns", "Date.Year", "--measure", "Hours"}),
              QStringLiteral("\t2024\tTotal\nAcme\t1.5\t1.5\nBeta\t7.25\t7.25\nGamma\t2\t2\nTotal\t10.75\t10.75\n"));
}

// Run in the users' locales too (the decimal comma of de_DE and sv_SE): every quarter of an
// hour is stored, costed and summed.
TEST_F(CubeAfterReport, BookedHoursAreStoredCostedAndSummedExactly) {
    e2e::EnvironmentScope env;
    ASSERT_NO_FATAL_FAILURE(reportBookedHoursIntoCube(env));

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("booked-hours"));
        db.setDatabaseName(databasePath());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT strSubject, numHours, curCost FROM tblReports ORDER BY dtmDate")));
        QStringList stored;
        while (q.next())
            stored << QStringLiteral("%1 %2 %3").arg(q.value(0).toString()).arg(q.value(1).toDouble()).arg(q.value(2).toDouble());
        EXPECT_EQ(stored, QStringList({"Workshop 8.75 700", "Call 0.5 46.25", "Review 1.5 120", "Fix 2.25 208.125"}));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("booked-hours"));

    const e2e::CubeNames n = e2e::cubeNames();
    const QString year = QString::fromUtf8(n.date) + QLatin1Char('.') + QString::fromUtf8(n.year);
    EXPECT_EQ(queryCube(cubePath(), {"--rows", "Customer.Customer", "--columns", year, "--measure", QString::fromUtf8(n.hours)}),
              QStringLiteral("\t2024\tTotal\nAcme\t10.25\t10.25\nBeta\t2.75\t2.75\nTotal\t13\t13\n"));
    EXPECT_EQ(queryCube(cubePath(), {"--rows", "Customer.Customer", "--columns", year, "--measure", QString::fromUtf8(n.costs)}),
              QStringLiteral("\t2024\tTotal\nAcme\t820\t820\nBeta\t254.375\t254.375\nTotal\t1074.375\t1074.375\n"));
}
