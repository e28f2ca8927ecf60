// Several people report into one reports database while the administrator takes a value out
// of its list and moves its stored rows to another value. Each reporting program (the driver
// of tests/e2e/report_driver.cpp, one per person, each with a calendar of its own) stops
// after it stored its tenth row; then "Value 3" is taken out of list 1 and its rows are moved
// to "Value 4", as the common settings do, and the programs go on. Afterwards no program has
// ended on an error, every row is stored once or waits, the rows of "Value 3" that were
// stored before are moved, and every program named each row of it that waits and why.
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/schema.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/ado/tests/dbtest.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "tests/e2e/driverrun.h"
#include "tests/e2e/reportsdatabase.h"
#include "tests/support/seams.h"
#include "tests/e2e/eventwait.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kPeople = 4;
constexpr int kRows = 30;       // per person
constexpr int kPauseAfter = 10; // stored rows before the value goes

QString subject(int person, int row) { return QStringLiteral("P%1 Task %2").arg(person).arg(row, 2, 10, QLatin1Char('0')); }
// Row i of each person has "Value (i % 5)" of list 1: rows 3, 8, 13, ... have "Value 3".
int valueOf(int row) { return row % 5; }

class RemovedValueTest : public ::testing::TestWithParam<adotest::Db> {
protected:
    void SetUp() override {
        db = std::make_unique<adotest::TestDatabase>(GetParam());
        if (db->skipped()) GTEST_SKIP() << "the test server is not configured (HORALIND_TEST_PG)";
        ASSERT_TRUE(db->problem().isEmpty()) << db->problem().toStdString();
        ASSERT_TRUE(QFileInfo(e2e::reportDriverPath()).isExecutable()) << e2e::reportDriverPath().toStdString();
        hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
        const auto made = e2e::makeReportsDatabase(*db, GetParam());
        ASSERT_TRUE(made);
        dbValue = made->value;
        connection = made->connection;
        for (int n = 1; n <= 2; ++n)
            for (int i = 0; i < 5; ++i)
                execute(QStringLiteral("INSERT INTO tblMeta%1 (strName, curRate) VALUES (?, ?)").arg(n),
                        {QStringLiteral("Value %1").arg(i), 40.0 + i});
        for (int p = 1; p <= kPeople; ++p) {
            QDir().mkpath(calendarOf(p));
            auto items = outlook::Folder::openCalendar(calendarOf(p))->Items();
            for (int i = 0; i < kRows; ++i) {
                auto item = items->Add();
                item->setSubject(subject(p, i));
                item->setStart(QDateTime(QDate(2024, 1, 8).addDays(i % 5), QTime(8 + i % 9, 0)));
                item->setDuration(60);
                item->setCategories(QStringLiteral("Value %1,Value %2").arg(valueOf(i)).arg(i % 4));
                item->Save();
            }
        }
    }

    QString calendarOf(int person) const { return box.root() + QStringLiteral("/calendar%1").arg(person); }
    QString rootOf(int person) const { return box.root() + QStringLiteral("/user%1").arg(person); }

    void TearDown() override {
        if (m_connection) m_connection->Close();
        m_connection.reset();
    }

    // The test's own connection, as the administrator's.
    ado::ConnectionPtr admin() {
        if (!m_connection) {
            m_connection = ado::Connection::create();
            m_connection->Open(connection);
        }
        return m_connection;
    }
    ado::RecordsetPtr execute(const QString& sql, const QVariantList& parameters = {}) {
        auto cmd = ado::Command::create();
        cmd->setActiveConnection(admin());
        cmd->setCommandText(sql);
        return cmd->Execute(nullptr, parameters);
    }
    QVariant idOf(const QString& value) {
        auto rs = execute(QStringLiteral("SELECT intMeta1ID FROM tblMeta1 WHERE strName = ?"), {value});
        return rs->Eof() ? QVariant() : rs->Fields(0).Value();
    }

    hltest::Sandbox box;
    std::unique_ptr<adotest::TestDatabase> db;
    QString dbValue, connection;
    ado::ConnectionPtr m_connection;
};

TEST_P(RemovedValueTest, AValueTakenOutWhilePeopleReportEndsNoProgramAndEveryWaitingRowIsNamed) {
    const QString go = box.root() + QStringLiteral("/go");
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int p = 1; p <= kPeople; ++p) {
        auto proc = std::make_unique<QProcess>();
        proc->setProcessEnvironment(e2e::reportDriverEnvironment(rootOf(p)));
        proc->start(e2e::reportDriverPath(),
                    {QStringLiteral("--root"), rootOf(p), QStringLiteral("--calendar"), calendarOf(p), QStringLiteral("--target"),
                     GetParam() == adotest::Db::File ? QStringLiteral("2") : QStringLiteral("3"), QStringLiteral("--db"), dbValue,
                     QStringLiteral("--pause-at"), QStringLiteral("stored:%1").arg(kPauseAfter), QStringLiteral("--go"), go,
                     QStringLiteral("--user"), QStringLiteral("Person %1").arg(p)});
        ASSERT_TRUE(proc->waitForStarted(kEventWaitMs));
        programs.push_back(std::move(proc));
    }
    std::vector<QByteArray> out(kPeople);
    for (int p = 0; p < kPeople; ++p) {
        while (!out[p].contains("paused") && programs[p]->state() == QProcess::Running) {
            programs[p]->waitForReadyRead(100);
            out[p] += programs[p]->readAllStandardOutput();
        }
        ASSERT_TRUE(out[p].contains("paused")) << "person " << p + 1 << ": " << programs[p]->readAllStandardError().toStdString();
    }

    // The administrator's change, while every program is half-way through its report.
    const QVariant three = idOf(QStringLiteral("Value 3")), four = idOf(QStringLiteral("Value 4"));
    ASSERT_TRUE(three.isValid() && four.isValid());
    admin()->BeginTrans();
    execute(QStringLiteral("UPDATE tblReports SET intMeta1ID = ? WHERE intMeta1ID = ?"), {four, three});
    execute(QStringLiteral("DELETE FROM tblMeta1 WHERE intMeta1ID = ?"), {three});
    admin()->CommitTrans();
    QFile(go).open(QIODevice::WriteOnly);

    std::vector<QString> errors(kPeople);
    for (int p = 0; p < kPeople; ++p) {
        ASSERT_TRUE(programs[p]->waitForFinished(kEventWaitMs));
        out[p] += programs[p]->readAllStandardOutput();
        errors[p] = QString::fromLocal8Bit(programs[p]->readAllStandardError());
        EXPECT_EQ(programs[p]->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(programs[p]->exitCode(), 0) << "person " << p + 1 << ": " << errors[p].toStdString();
        EXPECT_FALSE(errors[p].contains(QStringLiteral("There has been an error"))) << errors[p].toStdString();
    }

    // Rows: each once, or waiting; the rows of "Value 3" stored before the change now have
    // "Value 4".
    std::map<QString, QVariant> stored;  // subject -> list 1 value
    int doubled = 0;
    for (auto rs = execute(QStringLiteral("SELECT strSubject, intMeta1ID FROM tblReports")); !rs->Eof(); rs->MoveNext())
        doubled += !stored.emplace(rs->Fields(0).Value().toString(), rs->Fields(1).Value()).second;
    EXPECT_EQ(doubled, 0);
    int waiting = 0;
    for (int p = 1; p <= kPeople; ++p) {
        SCOPED_TRACE(QStringLiteral("person %1").arg(p).toStdString());
        std::map<QString, QString> stamps;
        auto items = outlook::Folder::openCalendar(calendarOf(p))->Items();
        for (int i = 1; i <= items->Count(); ++i) stamps[items->Item(i)->Subject()] = items->Item(i)->BillingInformation();
        for (int i = 0; i < kRows; ++i) {
            const QString s = subject(p, i);
            const bool waits = valueOf(i) == 3 && i >= kPauseAfter;
            const auto row = stored.find(s);
            if (waits) {
                ++waiting;
                EXPECT_EQ(row, stored.end()) << s.toStdString() << " is stored with a value no longer in the list";
                EXPECT_TRUE(stamps[s].isEmpty()) << s.toStdString() << " is marked as reported";
                EXPECT_TRUE(errors[p - 1].contains(QStringLiteral("\"%1\" of ").arg(s))) << s.toStdString() << " is not named";
                continue;
            }
            ASSERT_NE(row, stored.end()) << s.toStdString() << " is lost";
            EXPECT_FALSE(stamps[s].isEmpty()) << s.toStdString() << " is not marked as reported";
            if (valueOf(i) == 3) {
                EXPECT_EQ(row->second.toLongLong(), four.toLongLong()) << s.toStdString() << " was not moved";
            }
        }
        EXPECT_TRUE(errors[p - 1].contains(QStringLiteral("because the value \"Value 3\" was taken out of"))) << errors[p - 1].toStdString();
    }
    EXPECT_EQ(stored.size(), size_t(kPeople * kRows - waiting));
    EXPECT_FALSE(idOf(QStringLiteral("Value 3")).isValid());
}

INSTANTIATE_TEST_SUITE_P(Databases, RemovedValueTest, ::testing::Values(adotest::Db::File, adotest::Db::Server), adotest::dbName);

}  // namespace
