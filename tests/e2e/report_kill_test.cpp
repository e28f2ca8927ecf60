// A report of 300 rows to the file database and to the server database, the reporting
// program killed (SIGKILL) at 20 random moments and started again each time, then reporting
// to the end: afterwards every appointment carries its report date, each has exactly one row
// in tblReports, and no row is stored twice. Before the random kills, two chosen ones: right
// after a row was stored (before its appointment got the report date), and during the
// settling of that row by the next start. And the same report killed at each step of the
// delivery and of the settling in turn (e2e::killPoints), with the lock files an older
// program could leave beside its journal: nothing is held back, nothing stored twice.
//
// The program is tests/e2e/report_driver.cpp: the reading and the program's own delivery
// without window. HORALIND_E2E_SEED repeats a run's random moments (each run prints its seed).
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/schema.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/ado/tests/dbtest.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "reporting/reportrows.h"
#include "tests/e2e/driverrun.h"
#include "tests/e2e/reportsdatabase.h"
#include "tests/support/seams.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>
#include <map>
#include <set>

namespace {

constexpr int kRows = 300;
constexpr int kKills = 20;

QString driverPath() { return e2e::reportDriverPath(); }

class ReportKillTest : public ::testing::TestWithParam<adotest::Db> {
protected:
    void SetUp() override {
        db = std::make_unique<adotest::TestDatabase>(GetParam());
        if (db->skipped()) GTEST_SKIP() << "the test server is not configured (HORALIND_TEST_PG)";
        ASSERT_TRUE(db->problem().isEmpty()) << db->problem().toStdString();
        ASSERT_TRUE(QFileInfo(driverPath()).isExecutable()) << driverPath().toStdString();
        root = box.root() + QStringLiteral("/user");
        calendarDir = box.root() + QStringLiteral("/calendar");
        QDir().mkpath(calendarDir);
        hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));

        // The reports database with the common lists.
        const auto made = e2e::makeReportsDatabase(*db, GetParam());
        ASSERT_TRUE(made);
        dbValue = made->value;
        connection = made->connection;
        auto c = ado::Connection::create();
        c->Open(connection);
        for (int n = 1; n <= 2; ++n) {
            auto cmd = ado::Command::create();
            cmd->setActiveConnection(c);
            cmd->setCommandText(QStringLiteral("INSERT INTO tblMeta%1 (strName, curRate) VALUES (?, ?)").arg(n));
            for (int i = 0; i < 20; ++i) cmd->Execute(nullptr, {QStringLiteral("Value %1").arg(i), 40.0 + i});
        }
        c->Close();

        // 300 appointments over two weeks.
        auto calendar = outlook::Folder::openCalendar(calendarDir);
        auto items = calendar->Items();
        for (int i = 0; i < kRows; ++i) {
            auto item = items->Add();
            item->setSubject(QStringLiteral("Task %1").arg(i, 3, 10, QLatin1Char('0')));
            item->setStart(QDateTime(QDate(2024, 1, 8).addDays(i % 14), QTime(7 + i % 12, (i % 4) * 15)));
            item->setDuration(30 + 15 * (i % 8));
            item->setCategories(QStringLiteral("Value %1,Value %2").arg(i % 20).arg((i * 7) % 20));
            item->setBody(QStringLiteral("Notes of task %1\nsecond line").arg(i));
            item->Save();
        }
    }

    QStringList driverArguments(const QString& endAt = {}) const {
        QStringList args = {QStringLiteral("--root"), root, QStringLiteral("--calendar"), calendarDir,
                            QStringLiteral("--target"), GetParam() == adotest::Db::File ? QStringLiteral("2") : QStringLiteral("3"),
                            QStringLiteral("--db"), dbValue};
        if (!endAt.isEmpty()) args << QStringLiteral("--end-at") << endAt;
        return args;
    }

    struct Run {
        bool killed = false;
        int listed = -1;
        int reported = -1;
        QString errors;
        QString timing;
        QString lastStep;  // the journal step at which it ended
        QString messages;  // message boxes shown
    };

    // One start of the program; killed killAfterMs after it listed the rows (never when
    // negative). A run that ends by itself must end cleanly.
    Run run(int killAfterMs, const QString& endAt = {}) {
        Run r;
        const e2e::DriverRun d = e2e::runReportDriver(driverArguments(endAt), e2e::reportDriverEnvironment(root), killAfterMs);
        if (!d.started) {
            r.errors = QStringLiteral("the program did not start");
            return r;
        }
        r.killed = d.killed;
        r.lastStep = d.lastStep();
        r.messages = d.messages();
        const QByteArray& out = d.out;
        for (const QByteArray& line : out.split('\n')) {
            if (line.startsWith("listed ")) r.listed = line.mid(7).toInt();
            if (line.startsWith("reported ")) r.reported = line.mid(9).toInt();
        }
        const QString& err = d.err;
        r.timing = err;
        const bool meantToEnd = killAfterMs >= 0 || !endAt.isEmpty();
        if ((r.killed && !meantToEnd) || (!r.killed && (d.exitCode != 0 || r.reported < 0)))
            r.errors = QStringLiteral("%1 %2: %3")
                           .arg(r.killed ? QStringLiteral("crashed") : QStringLiteral("exit"))
                           .arg(d.exitCode)
                           .arg(err);
        return r;
    }

    // Subject -> number of rows in tblReports.
    std::map<QString, int> storedRows() const {
        std::map<QString, int> rows;
        auto c = ado::Connection::create();
        c->Open(connection);
        auto rs = c->Execute(QStringLiteral("SELECT strSubject FROM tblReports"));
        while (!rs->Eof()) {
            ++rows[rs->Fields(0).Value().toString()];
            rs->MoveNext();
        }
        c->Close();
        return rows;
    }
    // Subject -> report date of every appointment.
    std::map<QString, QString> stamps() const {
        std::map<QString, QString> out;
        auto items = outlook::Folder::openCalendar(calendarDir)->Items();
        for (int i = 1; i <= items->Count(); ++i) {
            auto item = items->Item(i);
            out[item->Subject()] = item->BillingInformation();
        }
        return out;
    }
    // What must hold after every start: a stamped appointment has one row (a row whose
    // appointment is not stamped yet can only be the one in flight at the kill).
    void expectNoStampWithoutRowAndNoRowTwice(const char* when) {
        SCOPED_TRACE(when);
        const auto rows = storedRows();
        for (const auto& [subject, n] : rows) EXPECT_EQ(n, 1) << subject.toStdString() << " stored " << n << " times";
        for (const auto& [subject, stamp] : stamps()) {
            if (!stamp.isEmpty()) {
                EXPECT_EQ(rows.count(subject), 1u) << subject.toStdString() << " is stamped without its row";
            }
        }
    }
    QString journalFolder() const { return root + QStringLiteral("/localdata/Horalind/ReportJournal"); }
    int journalFiles() const { return QDir(journalFolder()).entryList({QStringLiteral("*.journal")}, QDir::Files).size(); }

    // Every appointment carries its report date and has exactly one row.
    void expectAllReportedOnce(int count = kRows) {
        const auto rows = storedRows();
        const auto stamped = stamps();
        ASSERT_EQ(stamped.size(), size_t(count));
        EXPECT_EQ(rows.size(), size_t(count)) << "every appointment has its row";
        int doubled = 0, unstamped = 0;
        for (const auto& [subject, n] : rows) doubled += n > 1;
        for (const auto& [subject, stamp] : stamped) {
            if (stamp.isEmpty()) ++unstamped;
            EXPECT_TRUE(hl::fncReadReportDate(stamp)) << subject.toStdString() << ": " << stamp.toStdString();
        }
        EXPECT_EQ(doubled, 0);
        EXPECT_EQ(unstamped, 0);
        EXPECT_EQ(journalFiles(), 0);
    }

    hltest::Sandbox box;
    std::unique_ptr<adotest::TestDatabase> db;
    QString root, calendarDir, dbValue, connection;
};

TEST_P(ReportKillTest, KilledAtAnyMomentAReportLosesNothingAndDoublesNothing) {
    QRandomGenerator random(e2e::testSeed());

    // Killed right after the fifth row was stored, before its appointment got the report date.
    Run first = run(-1, QStringLiteral("stored:5"));
    ASSERT_TRUE(first.killed) << first.errors.toStdString();
    EXPECT_EQ(first.listed, kRows);
    EXPECT_EQ(storedRows().size(), 5u);
    EXPECT_EQ(journalFiles(), 1);
    // Killed again while the next start settles that row: just after its appointment was stamped.
    Run settling = run(-1, QStringLiteral("stamped:1"));
    ASSERT_TRUE(settling.killed) << settling.errors.toStdString();
    expectNoStampWithoutRowAndNoRowTwice("after the kill in the settling");

    // Twenty random moments. The delay after the listing spreads over about the time that
    // 30 rows take, so that the kills hit the settling, the rows and the steps between
    // the database and the calendar; the time per row is learnt from the runs.
    double msPerRow = 8;
    int killed = 0;
    for (int i = 0; i < kKills; ++i) {
        const int delay = int(random.bounded(30.0 * msPerRow));
        QElapsedTimer t;
        t.start();
        const Run r = run(delay);
        SCOPED_TRACE(QStringLiteral("kill %1 after %2 ms").arg(i + 1).arg(delay).toStdString());
        ASSERT_TRUE(r.killed || r.errors.isEmpty()) << r.errors.toStdString();
        std::printf("run %d: %d rows listed, killed %s after %d ms, %lld ms in all\n", i + 1, r.listed, r.killed ? "yes" : "no", delay,
                    t.elapsed());
        if (r.killed) ++killed;
        else if (r.listed > 0) msPerRow = std::max(1.0, double(t.elapsed()) / r.listed);
        expectNoStampWithoutRowAndNoRowTwice("after a random kill");
        if (r.listed == 0) break;  // everything was reported before the kill
    }
    std::printf("%d of %d runs killed half-way\n", killed, kKills);

    // Started again, reporting to the end.
    QElapsedTimer lastTime;
    lastTime.start();
    const Run last = run(-1);
    ASSERT_TRUE(last.errors.isEmpty()) << "[" << last.errors.toStdString() << "]";
    std::printf("the last run reported %d rows in %lld ms: %s\n", last.reported, lastTime.elapsed(), qPrintable(last.timing));
    expectAllReportedOnce();

    // And nothing is left to report.
    const Run again = run(-1);
    EXPECT_EQ(again.listed, 0);
    EXPECT_EQ(storedRows().size(), size_t(kRows));
}

TEST_P(ReportKillTest, KilledAtEachStepInTurnAReportLosesNothingAndHoldsNothingBack) {
    // Each point in turn, each start taking up what the one before left, with the lock
    // files an older program could leave: afterwards no row twice, no stamp without its row.
    // Twenty appointments are enough for the points; the rest go.
    constexpr int kKept = 20;
    {
        auto items = outlook::Folder::openCalendar(calendarDir)->Items();
        std::vector<outlook::ItemPtr> all;
        for (int i = 1; i <= items->Count(); ++i) all.push_back(items->Item(i));
        for (const auto& item : all)
            if (item->Subject().mid(5).toInt() >= kKept) item->Delete();
    }
    ASSERT_EQ(stamps().size(), size_t(kKept));
    std::set<QString> endedAt;
    QString messages;
    for (const QString& point : e2e::killPoints(false)) {
        SCOPED_TRACE(point.toStdString());
        const Run r = run(-1, point);
        ASSERT_TRUE(r.killed) << r.errors.toStdString();
        endedAt.insert(r.lastStep);
        messages += r.messages;
        std::printf("ended at %s (asked for %s)\n", qPrintable(r.lastStep), qPrintable(point));
        e2e::leaveLockLitter(journalFolder());
        expectNoStampWithoutRowAndNoRowTwice("after the kill");
    }
    // The last start reports to the end and is killed after its journal went, its lock held.
    const Run end = run(-1, QStringLiteral("cleared:%1").arg(journalFiles() + 1));
    ASSERT_TRUE(end.killed) << end.errors.toStdString();
    EXPECT_EQ(end.lastStep, QStringLiteral("cleared"));
    messages += end.messages;
    const Run last = run(-1);
    ASSERT_TRUE(last.errors.isEmpty()) << last.errors.toStdString();
    EXPECT_EQ(last.listed, 0);
    messages += last.messages;
    expectAllReportedOnce(kKept);
    for (const char* step : {"locked", "taken", "cleared", "begun", "dropped", "stored", "stamped", "accepted", "finished"})
        EXPECT_EQ(endedAt.count(QString::fromLatin1(step)), 1u) << "never ended at " << step;
    EXPECT_FALSE(messages.contains(QStringLiteral("not reported"))) << "a row was held back: " << messages.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Databases, ReportKillTest, ::testing::Values(adotest::Db::File, adotest::Db::Server), adotest::dbName);

}  // namespace
