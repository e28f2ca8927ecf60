// The reporting program (the driver of tests/e2e/report_driver.cpp) reports a day of 8:30 to
// 17:15 and three short bookings of 0:30, 1:30 and 2:15 into the file and the server
// database; tblReports holds every quarter of an hour and its costs (the driver's personal
// rate, 45). Registered in the users'
// locales too, where the decimal separator is a comma.
#include "common/runtime/program.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/ado/tests/dbtest.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "tests/e2e/driverrun.h"
#include "tests/e2e/reportsdatabase.h"
#include "tests/support/seams.h"

#include <QDir>

#include <memory>

namespace {

// Runs one test once per database kind, file and server. SetUp builds a reports database, opens
// its own connection to it and seeds both meta tables. The test writes four appointments into a
// calendar folder and runs the reporting driver as a separate process against that database. It
// then reads tblReports back through the fixture's connection. SetUp skips the test when the
// server is not configured, and returns early on a failed assertion, so a test body only runs with
// an open connection.
class ReportHoursTest : public ::testing::TestWithParam<adotest::Db> {
protected:
    void SetUp() override {
        db = std::make_unique<adotest::TestDatabase>(GetParam());
        if (db->skipped()) GTEST_SKIP() << "the test server is not configured (HORALIND_TEST_PG)";
        ASSERT_TRUE(db->problem().isEmpty()) << db->problem().toStdString();
        hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
        const auto made = e2e::makeReportsDatabase(*db, GetParam());
        ASSERT_TRUE(made);
        dbValue = made->value;
        connection = ado::Connection::create();
        connection->Open(made->connection);
        // Seeds tblMeta1 and tblMeta2 with both values at rate 40; the costs checked below are
        // hours times 45, so they do not come from this rate.
        for (int n = 1; n <= 2; ++n)
            for (const char* value : {"Value 1", "Value 2"})
                execute(QStringLiteral("INSERT INTO tblMeta%1 (strName, curRate) VALUES (?, 40)").arg(n), {QString::fromLatin1(value)});
    }
    void TearDown() override {
        // Guards against a null connection when SetUp skipped or stopped before opening it.
        if (connection) connection->Close();
    }
    // Runs parameterized SQL on the fixture's connection, so it needs SetUp to have opened that
    // connection first.
    ado::RecordsetPtr execute(const QString& sql, const QVariantList& parameters = {}) {
        auto cmd = ado::Command::create();
        cmd->setActiveConnection(connection);
        cmd->setCommandText(sql);
        return cmd->Execute(nullptr, parameters);
    }

    hltest::Sandbox box;
    std::unique_ptr<adotest::TestDatabase> db;
    QString dbValue;
    ado::ConnectionPtr connection;
};

TEST_P(ReportHoursTest, EveryQuarterOfAnHourIsStoredWithItsCosts) {
    const QString calendar = box.root() + QStringLiteral("/calendar"), root = box.root() + QStringLiteral("/user");
    QDir().mkpath(calendar);
    struct Booking {
        const char* subject;
        QTime start;
        int minutes;
        const char* customer;
    };
    // Minutes become hours in the report: 525 min is 8:30 to 17:15, so 8.75 h, and 8.75 × 45 =
    // 393.75; 135 min is 2.25 h, so 101.25. The leading digits make the driver's subject sort and
    // ORDER BY strSubject give the same order.
    const Booking bookings[] = {{"1 Workshop", QTime(8, 30), 525, "Value 1"},
                                {"2 Call", QTime(13, 0), 30, "Value 2"},
                                {"3 Review", QTime(9, 0), 90, "Value 1"},
                                {"4 Fix", QTime(14, 0), 135, "Value 2"}};
    auto items = outlook::Folder::openCalendar(calendar)->Items();
    for (const Booking& b : bookings) {
        auto item = items->Add();
        item->setSubject(QString::fromLatin1(b.subject));
        item->setStart(QDateTime(QDate(2024, 1, 8), b.start));
        item->setDuration(b.minutes);
        // The driver splits this on the comma, putting the customer into column 2 and "Value 1"
        // into column 3.
        item->setCategories(QString::fromLatin1(b.customer) + QStringLiteral(",Value 1"));
        item->Save();
    }

    const e2e::DriverRun run = e2e::runReportDriver(
        {QStringLiteral("--root"), root, QStringLiteral("--calendar"), calendar, QStringLiteral("--target"),
         GetParam() == adotest::Db::File ? QStringLiteral("2") : QStringLiteral("3"), QStringLiteral("--db"), dbValue},
        e2e::reportDriverEnvironment(root), -1);
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // "reported 4" is the driver's count of reported rows, one per booking.
    EXPECT_TRUE(run.out.contains("reported 4")) << run.out.toStdString() << run.err.toStdString();

    QStringList stored;
    for (auto rs = execute(QStringLiteral("SELECT strSubject, numHours, curCost FROM tblReports ORDER BY strSubject")); !rs->Eof(); rs->MoveNext())
        stored << QStringLiteral("%1: %2 h %3").arg(rs->Fields(0).Value().toString()).arg(rs->Fields(1).Value().toDouble()).arg(rs->Fields(2).Value().toDouble());
    EXPECT_EQ(stored, QStringList({"1 Workshop: 8.75 h 393.75", "2 Call: 0.5 h 22.5", "3 Review: 1.5 h 67.5", "4 Fix: 2.25 h 101.25"}));
}

INSTANTIATE_TEST_SUITE_P(Databases, ReportHoursTest, ::testing::Values(adotest::Db::File, adotest::Db::Server), adotest::dbName);

}  // namespace
