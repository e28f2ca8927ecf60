// A report to the reports database that meets a failure half-way: each condition the user can
// act on (a full disk, a read-only database, the file moved away, the server stopped or gone
// silent, a lock or a statement past its time limit, the disk of the report journal's folder or
// of the calendar folder full, the reports table renamed by an administrator), put in place at each step of a report (before the
// first row, when a row is written, between a row's commit and the stamp of its appointment,
// after a row). The user is told the condition in a message with Retry and Cancel, not the
// error report. Retry after the condition is mended reports the rest; Cancel keeps the rest
// for a later report. Either way every stamped appointment has its row exactly once, and no
// row is stored whose appointment stays unstamped.
//
// The full disk of the file database is a real one: the database folder is a small tmpfs in a
// private mount namespace of the test thread (root only). Its read-only folder is a read-only
// bind mount there. The server's full disk cannot be made in such a namespace (the server does
// not live in it), so a trigger raises the server's own disk-full error (SQLSTATE 53100). The
// journal's and the calendar's full disks are small tmpfs mounts over their folders. The
// silent server is the program's server process stopped (SIGSTOP), with a short limit on
// silence.
#include "common/runtime/errorhandling.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "platform/ado/connection.h"
#include "platform/ado/serverwait.h"
#include "platform/ado/recordset.h"
#include "platform/outlook/folder.h"
#include "platform/win/dialogs.h"
#include "reporting/globals.h"
#include "reporting/reportjournal.h"
#include "reporting/reportops.h"
#include "reporting/reportrows.h"
#include "reporting/tests/delivery_fixture.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <map>

using namespace hl;
using dtest::Db;
using dtest::Row;

namespace {

enum class Fault { DiskFull, ReadOnly, FileMoved, ServerStopped, LockTimeout, StatementTimeout, JournalFull, CalendarFull, TableRenamed, ServerSilent };
enum class Step { BeforeFirstRow, AtCommit, AtStamp, AfterRow };

const char* faultName(Fault f) {
    switch (f) {
    case Fault::DiskFull: return "DiskFull";
    case Fault::ReadOnly: return "ReadOnly";
    case Fault::FileMoved: return "FileMoved";
    case Fault::ServerStopped: return "ServerStopped";
    case Fault::LockTimeout: return "LockTimeout";
    case Fault::StatementTimeout: return "StatementTimeout";
    case Fault::JournalFull: return "JournalFull";
    case Fault::CalendarFull: return "CalendarFull";
    case Fault::TableRenamed: return "TableRenamed";
    case Fault::ServerSilent: return "ServerSilent";
    }
    return "";
}
const char* stepName(Step s) {
    switch (s) {
    case Step::BeforeFirstRow: return "BeforeFirstRow";
    case Step::AtCommit: return "AtCommit";
    case Step::AtStamp: return "AtStamp";
    case Step::AfterRow: return "AfterRow";
    }
    return "";
}

// What the message names for each condition.
QString namedCondition(Fault f, Db db) {
    switch (f) {
    case Fault::DiskFull: return QStringLiteral("disk of the reports database is full");
    case Fault::ReadOnly: return db == Db::File ? QStringLiteral("file or its folder is read-only") : QStringLiteral("may only be read");
    case Fault::FileMoved: return QStringLiteral("deleted, moved or replaced");
    case Fault::ServerStopped: return QStringLiteral("connection to the database server was lost");
    case Fault::LockTimeout: return QStringLiteral("(lock timeout)");
    case Fault::StatementTimeout: return QStringLiteral("(statement timeout)");
    case Fault::JournalFull: return QStringLiteral("The disk of the report journal's folder");
    case Fault::CalendarFull: return QStringLiteral("The disk of the calendar folder");
    case Fault::TableRenamed: return QStringLiteral("(tblReports) is missing from the reports database");
    case Fault::ServerSilent: return QStringLiteral("did not answer for 2 seconds");
    }
    return {};
}

struct Case {
    Db db;
    Fault fault;
    Step step;
    bool retry;  // Retry once mended; else Cancel, mend, and report again
};

std::string caseName(const testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    return std::string(c.db == Db::File ? "File" : "Server") + faultName(c.fault) + stepName(c.step) + (c.retry ? "Retry" : "Cancel");
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    const Fault fileFaults[] = {Fault::DiskFull, Fault::ReadOnly, Fault::FileMoved, Fault::LockTimeout,
                                Fault::JournalFull, Fault::CalendarFull, Fault::TableRenamed};
    const Fault serverFaults[] = {Fault::DiskFull, Fault::ReadOnly, Fault::ServerStopped, Fault::LockTimeout, Fault::StatementTimeout,
                                  Fault::JournalFull, Fault::CalendarFull, Fault::TableRenamed, Fault::ServerSilent};
    const Step steps[] = {Step::BeforeFirstRow, Step::AtCommit, Step::AtStamp, Step::AfterRow};
    for (bool retry : {true, false}) {
        for (Step s : steps) {
            for (Fault f : fileFaults) cases.push_back({Db::File, f, s, retry});
            for (Fault f : serverFaults)
                if (retry || f != Fault::ServerSilent) cases.push_back({Db::Server, f, s, retry});
        }
    }
    return cases;
}

class ReportFaultTest : public dtest::DeliveryTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        DeliveryTest::SetUp();
        const Case& c = GetParam();
        const bool smallDisk = c.fault == Fault::JournalFull || c.fault == Fault::CalendarFull;
        if (c.db == Db::File || smallDisk) {
            if (::geteuid() != 0) GTEST_SKIP() << "a real full disk needs a tmpfs mount (root)";
            ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
            ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
        }
        if (c.db == Db::File) {
            QDir().mkpath(databaseFolder());
            m_folder = QFile::encodeName(databaseFolder());
            ASSERT_EQ(::mount("tmpfs", m_folder.constData(), "tmpfs", 0, "size=2m"), 0) << std::strerror(errno);
            m_mounted = true;
        }
        if (smallDisk) {
            const QString folder = c.fault == Fault::JournalFull ? ReportJournal::folder() : calendarPath();
            QDir().mkpath(folder);
            m_smallDisk = QFile::encodeName(folder);
            ASSERT_EQ(::mount("tmpfs", m_smallDisk.constData(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
            if (c.fault == Fault::CalendarFull) calendar = outlook::Folder::openCalendar(calendarPath());
        }
        if (c.fault == Fault::ServerSilent) ado::setServerSilenceLimit(std::chrono::milliseconds(2000));
        if (!openDatabase(c.db)) GTEST_SKIP() << "the test server is not configured (HORALIND_TEST_PG)";
        if (c.db == Db::Server) {
            auto rs = gConnection->Execute(QStringLiteral("SELECT pg_backend_pid()"));
            m_backendPid = rs->Fields(0).Value().toLongLong();
            // the time limits as an administrator sets them: for every session of the database
            const char* limit = c.fault == Fault::LockTimeout ? "lock_timeout" : c.fault == Fault::StatementTimeout ? "statement_timeout" : nullptr;
            if (limit) {
                executeRaw({QStringLiteral("DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET %s = %L', current_database(), '%1', "
                                           "'300ms'); END $$").arg(QLatin1String(limit))});
                gConnection->Execute(QStringLiteral("SET %1 = '300ms'").arg(QLatin1String(limit)));
            }
            if (c.fault == Fault::DiskFull)
                executeRaw({QStringLiteral(
                    "CREATE FUNCTION hl_full() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'could not extend file: No "
                    "space left on device' USING ERRCODE = 'disk_full'; END $$ LANGUAGE plpgsql")});
        }
    }

    void TearDown() override {
        setJournalStepHook(nullptr);
        mend();
        subCloseConnection();
        ado::setServerSilenceLimit(std::chrono::milliseconds(0));
        if (m_mounted) ::umount2(m_folder.constData(), MNT_DETACH);
        calendar.reset();
        if (!m_smallDisk.isEmpty()) ::umount2(m_smallDisk.constData(), MNT_DETACH);
        DeliveryTest::TearDown();
    }

    // Fills the small disk to its last byte.
    void fillSmallDisk() {
        const int fd = ::open(QByteArray(m_smallDisk + "/filler").constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        std::vector<char> block(65536, 'x');
        for (size_t size = block.size(); size > 0;)
            if (::write(fd, block.data(), size) < 0) size /= 2;
        ::close(fd);
        // A journal being written has room left in its last page: empty lines (which its
        // reader passes over) take it, so its next line finds the disk full.
        for (const QFileInfo& f : QDir(QFile::decodeName(m_smallDisk)).entryInfoList({QStringLiteral("*.journal")}, QDir::Files)) {
            const int j = ::open(QFile::encodeName(f.absoluteFilePath()).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (j < 0) continue;
            while (::write(j, "\n", 1) == 1) {}
            ::close(j);
        }
    }

    void breakDatabase() {
        const Case& c = GetParam();
        m_broken = true;
        switch (c.fault) {
        case Fault::JournalFull:
        case Fault::CalendarFull:
            fillSmallDisk();
            break;
        case Fault::TableRenamed:
            executeRaw({QStringLiteral("ALTER TABLE tblReports RENAME TO tblReportsAway")});
            break;
        case Fault::ServerSilent:
            ASSERT_EQ(::kill(pid_t(m_backendPid), SIGSTOP), 0) << std::strerror(errno);
            m_stopped = true;
            break;
        case Fault::DiskFull:
            if (c.db == Db::File) {
                const QByteArray filler = m_folder + "/filler";
                const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                ASSERT_GE(fd, 0);
                std::vector<char> block(65536, 'x');
                for (size_t size = block.size(); size > 0;)
                    if (::write(fd, block.data(), size) < 0) size /= 2;
                ::close(fd);
            } else {
                execute(QStringLiteral("CREATE TRIGGER hl_full BEFORE INSERT OR UPDATE ON tblReports FOR EACH ROW EXECUTE FUNCTION hl_full()"));
                execute(QStringLiteral("CREATE TRIGGER hl_full BEFORE INSERT OR UPDATE ON tblPersons FOR EACH ROW EXECUTE FUNCTION hl_full()"));
            }
            break;
        case Fault::ReadOnly:
            if (c.db == Db::File) {
                ASSERT_EQ(::mount(m_folder.constData(), m_folder.constData(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
                m_readOnlyMount = true;
                ASSERT_EQ(::mount(nullptr, m_folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0) << std::strerror(errno);
            } else {
                gConnection->Execute(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
            }
            break;
        case Fault::FileMoved:
            ASSERT_TRUE(QFile::rename(databaseFile(), databaseFile() + QStringLiteral(".away")));
            break;
        case Fault::ServerStopped: {
            auto other = ado::Connection::create();
            other->Open(connectionString());
            other->Execute(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(m_backendPid));
            other->Close();
            break;
        }
        case Fault::LockTimeout:
        case Fault::StatementTimeout:
            m_locker = ado::Connection::create();
            m_locker->Open(connectionString());
            m_locker->BeginTrans();
            if (c.db == Db::Server) {
                m_locker->Execute(QStringLiteral("LOCK TABLE tblReports, tblPersons IN ACCESS EXCLUSIVE MODE"));
            } else {
                // the write lock of the file, held by another user
                m_locker->Execute(QStringLiteral("UPDATE tblSettings SET intCostCarrier = intCostCarrier"));
            }
            break;
        }
    }

    void mend() {
        if (!m_broken) return;
        m_broken = false;
        const Case& c = GetParam();
        switch (c.fault) {
        case Fault::JournalFull:
        case Fault::CalendarFull:
            QFile::remove(QFile::decodeName(m_smallDisk + "/filler"));
            break;
        case Fault::TableRenamed:
            executeRaw({QStringLiteral("ALTER TABLE tblReportsAway RENAME TO tblReports")});
            break;
        case Fault::ServerSilent:
            if (m_stopped) {
                ::kill(pid_t(m_backendPid), SIGCONT);
                // it ends once it runs (its connection was given up)
                auto other = ado::Connection::create();
                other->Open(connectionString());
                for (int i = 0; i < 100; ++i) {
                    auto rs = other->Execute(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1 AND pg_sleep(0.05) IS NOT NULL").arg(m_backendPid));
                    if (rs->Fields(0).Value().toLongLong() == 0) break;
                }
                other->Close();
            }
            m_stopped = false;
            break;
        case Fault::DiskFull:
            if (c.db == Db::File) QFile::remove(QFile::decodeName(m_folder + "/filler"));
            else {
                execute(QStringLiteral("DROP TRIGGER hl_full ON tblReports"));
                execute(QStringLiteral("DROP TRIGGER hl_full ON tblPersons"));
            }
            break;
        case Fault::ReadOnly:
            if (m_readOnlyMount) ::umount2(m_folder.constData(), MNT_DETACH);
            m_readOnlyMount = false;
            break;
        case Fault::FileMoved: QFile::rename(databaseFile() + QStringLiteral(".away"), databaseFile()); break;
        case Fault::ServerStopped: break;  // the server is there again
        case Fault::LockTimeout:
        case Fault::StatementTimeout:
            if (m_locker) {
                m_locker->RollbackTrans();
                m_locker->Close();
                m_locker.reset();
            }
            break;
        }
    }

    // What OK does after the confirmation.
    void reportListed() { subReportListedRows(listedRange(), reportTarget()); }

    QStringList storedSubjects() const {
        QStringList s;
        for (const auto& r : storedReports()) s << r["strsubject"].toString();
        s.sort();
        return s;
    }

    QByteArray m_folder;
    QByteArray m_smallDisk;
    bool m_stopped = false;
    bool m_mounted = false;
    bool m_readOnlyMount = false;
    bool m_broken = false;
    qint64 m_backendPid = 0;
    ado::ConnectionPtr m_locker;
};

TEST_P(ReportFaultTest, IsSaidPlainlyAndEveryStampedAppointmentHasItsRowOnce) {
    const Case& c = GetParam();
    const QStringList all = {"Row 1", "Row 2", "Row 3", "Row 4"};
    listRows({{.subject = all[0]}, {.subject = all[1]}, {.subject = all[2]}, {.subject = all[3]}});

    // The fault comes at its step of row 2.
    const char* hookStep = c.step == Step::AtCommit ? "begun" : c.step == Step::AtStamp ? "stored" : "accepted";
    std::map<std::string, int> seen;
    if (c.step == Step::BeforeFirstRow) breakDatabase();
    else
        setJournalStepHook([&](const char* step) {
            if (++seen[step] == 2 && std::string(step) == hookStep && !m_broken) breakDatabase();
        });

    QStringList conditionMessages;
    box.dialogs().chooser = [&](const win::MessageBoxRequest& r) {
        if ((r.style & 0x7) == win::vbRetryCancel) {
            conditionMessages << r.prompt;
            // Retry only once the condition is mended; Cancel leaves it as it is
            if (c.retry) mend();
            return c.retry ? int(win::vbRetry) : int(win::vbCancel);
        }
        return (r.style & 0x7) == win::vbYesNo ? int(win::vbYes) : int(win::vbOK);
    };

    ASSERT_NO_THROW(reportListed()) << "the program ended";
    setJournalStepHook(nullptr);
    EXPECT_FALSE(fncRunFailed()) << "no error report";

    ASSERT_EQ(conditionMessages.size(), 1) << conditionMessages.join("\n---\n").toStdString();
    const QString told = conditionMessages.first();
    EXPECT_TRUE(told.contains(namedCondition(c.fault, c.db))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("Press Retry"))) << told.toStdString();

    // Nothing stored twice, and every stamp stands for a stored row. A server process that
    // was stopped may run what it was sent once it goes on: that row waits for the settling.
    mend();
    const bool runsLater = c.fault == Fault::ServerSilent && !c.retry;
    QStringList stamped = stampedSubjects();
    if (runsLater) {
        for (const QString& s : stamped) EXPECT_TRUE(storedSubjects().contains(s)) << s.toStdString();
    } else {
        EXPECT_EQ(storedSubjects(), stamped);
    }
    if (c.retry) {
        EXPECT_EQ(stamped, all);
        EXPECT_EQ(resultTexts(), QStringList({"OK", "OK", "OK", "OK"}));
    } else {
        EXPECT_LT(stamped.size(), all.size());
        // what got no result is offered again: reported once, with the rest
        EXPECT_EQ(resultTexts().count(QStringLiteral("OK")), stamped.size());
        subCloseConnection();
        relistFromCalendar();
        if (runsLater) {
            stamped = stampedSubjects();
            EXPECT_EQ(storedSubjects(), stamped);
        }
        EXPECT_EQ(resultTexts().count(QStringLiteral("Not Posted")), all.size() - stamped.size());
        reportListed();
        EXPECT_EQ(storedSubjects(), all);
        EXPECT_EQ(stampedSubjects(), all);
    }
    EXPECT_EQ(storedPersons().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(EveryConditionAtEveryStep, ReportFaultTest, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
