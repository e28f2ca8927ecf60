// A database server that goes silent in the middle of the work: its process stopped (SIGSTOP),
// or a network path that stops passing bytes and keeps both sockets open. At each kind of
// wait (a read, a write on its own, a transaction's start, a write and its commit, a new
// statement, a record set's update), from the thread of the windows and from another thread:
// the wait ends within the limit on silence with a lost connection that names the server and
// the silence; the windows' events go on while it waits; once the server is back, a new
// connection finds the write stored at most once. A slow server that answers within the
// limit is waited for.
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/errors.h"
#include "platform/ado/recordset.h"
#include "platform/ado/serverwait.h"
#include "platform/ado/tests/dbtest.h"
#include "tests/support/misbehavingserver.h"
#include "tests/support/testserver.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <csignal>
#include <thread>

using namespace adotest;

namespace {

enum class Silence { BackendStopped, RelayStalled };
enum class Step { Read, Write, Begin, Commit, NewStatement, RecordsetUpdate };
enum class On { WindowThread, OtherThread };

struct Case {
    Silence silence;
    Step step;
    On on;
};

std::string caseName(const testing::TestParamInfo<Case>& info) {
    static const char* silences[] = {"BackendStopped", "RelayStalled"};
    static const char* steps[] = {"Read", "Write", "Begin", "Commit", "NewStatement", "RecordsetUpdate"};
    return std::string(silences[int(info.param.silence)]) + steps[int(info.param.step)] +
           (info.param.on == On::WindowThread ? "OnWindowThread" : "OnOtherThread");
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (Silence s : {Silence::BackendStopped, Silence::RelayStalled})
        for (Step st : {Step::Read, Step::Write, Step::Begin, Step::Commit, Step::NewStatement, Step::RecordsetUpdate})
            for (On on : {On::WindowThread, On::OtherThread}) cases.push_back({s, st, on});
    return cases;
}

// Posts events to the thread of the windows until stopped, and counts those it handled while
// a wait on the server was running.
class Pinger {
public:
    explicit Pinger(const std::atomic<bool>& waiting) : m_waiting(waiting) {
        m_thread = std::thread([this] {
            while (!m_stop) {
                QMetaObject::invokeMethod(qApp, [this] {
                    if (m_waiting) ++m_answered;
                }, Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~Pinger() {
        m_stop = true;
        m_thread.join();
    }
    int answered() const { return m_answered; }

private:
    const std::atomic<bool>& m_waiting;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
    std::thread m_thread;
};

class ServerSilenceTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        m_db = std::make_unique<TestDatabase>(Db::Server);
        if (m_db->skipped()) GTEST_SKIP() << m_db->problem().toStdString();
        ASSERT_TRUE(m_db->problem().isEmpty()) << m_db->problem().toStdString();
        auto setup = m_db->open();
        setup->Execute(QStringLiteral("CREATE TABLE tblRows (intID INTEGER PRIMARY KEY, strName VARCHAR(50))"));
        setup->Close();
        ado::setServerSilenceLimit(std::chrono::milliseconds(2000));
    }
    void TearDown() override {
        mend();
        m_connection.reset();
        m_relay.reset();
        m_db.reset();
        ado::setServerSilenceLimit(std::chrono::milliseconds(0));
    }

    // The connection string of the test database, through the relay where the case has one.
    QString connectionString() {
        if (GetParam().silence != Silence::RelayStalled) return m_db->connectionString();
        const auto kw = hltest::testServerKeywords();
        if (!m_relay) m_relay = std::make_unique<hltest::StallingRelay>(kw.value(QStringLiteral("host"), QStringLiteral("127.0.0.1")),
                                                                        kw.value(QStringLiteral("port"), QStringLiteral("5432")).toInt());
        QString cs = m_db->connectionString();
        cs.replace(QRegularExpression(QStringLiteral("Data Source=[^;]*")), QStringLiteral("Data Source=127.0.0.1,%1").arg(m_relay->port()));
        return cs;
    }

    void silence() {
        if (GetParam().silence == Silence::RelayStalled) {
            m_relay->stall();
        } else {
            m_backend = m_connection->Execute(QStringLiteral("SELECT pg_backend_pid()"))->Fields(0).Value().toInt();
            ASSERT_GT(m_backend, 0);
            ASSERT_EQ(::kill(m_backend, SIGSTOP), 0) << "the test stops the server's process for the connection (needs root or the server's user)";
        }
    }
    void mend() {
        if (m_backend > 0) ::kill(m_backend, SIGCONT);
        m_backend = 0;
        if (m_relay) {
            m_relay->dropConnections();
            m_relay->resume();
        }
    }

    long long rowsNamed(const QString& name) {
        auto c = ado::Connection::create();
        c->Open(connectionString());
        auto cmd = ado::Command::create();
        cmd->setActiveConnection(c);
        cmd->setCommandText(QStringLiteral("SELECT count(*) FROM tblRows WHERE strName = ?"));
        const long long n = cmd->Execute(nullptr, {name})->Fields(0).Value().toLongLong();
        c->Close();
        return n;
    }

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<hltest::StallingRelay> m_relay;
    ado::ConnectionPtr m_connection;
    int m_backend = 0;
};

TEST_P(ServerSilenceTest, EndsWithinTheLimitSaysSoAndStoresNothingTwice) {
    const Case& c = GetParam();
    const QString cs = connectionString();
    std::atomic<bool> waiting{false};
    Pinger pinger(waiting);
    ado::OpenFailure failure = ado::OpenFailure::None;
    QString told;
    // what the step writes, and the key it writes it under
    QString written;
    int key = 0;
    // The connection lives on the thread that runs the step, as in the programs.
    auto run = [&] {
        m_connection = ado::Connection::create();
        m_connection->Open(cs);
        auto insert = [&](int id, const QString& name) {
            auto cmd = ado::Command::create();
            cmd->setActiveConnection(m_connection);
            cmd->setCommandText(QStringLiteral("INSERT INTO tblRows (intID, strName) VALUES (?, ?)"));
            cmd->Execute(nullptr, {id, name});
        };
        insert(1, QStringLiteral("O'Neil & Co."));
        std::function<void()> work;
        switch (c.step) {
        case Step::Read:
            work = [&] { m_connection->Execute(QStringLiteral("SELECT count(*) FROM tblRows")); };
            break;
        case Step::Write:
            written = QStringLiteral("Zoë Østergård"), key = 2;
            work = [&] { insert(key, written); };
            break;
        case Step::Begin:
            work = [&] { m_connection->BeginTrans(); };
            break;
        case Step::Commit:
            written = QStringLiteral("Zoë Østergård"), key = 2;
            m_connection->BeginTrans();
            insert(key, written);
            work = [&] { m_connection->CommitTrans(); };
            break;
        case Step::NewStatement:
            work = [&] { m_connection->Execute(QStringLiteral("SELECT strName FROM tblRows WHERE intID = 1 ORDER BY strName")); };
            break;
        case Step::RecordsetUpdate: {
            written = QStringLiteral("Zoë Østergård"), key = 3;
            auto rs = ado::Recordset::create();
            rs->setCursorLocation(ado::adUseClient);
            rs->Open(QStringLiteral("SELECT * FROM tblRows WHERE intID = 0"), m_connection, ado::adOpenDynamic, ado::adLockOptimistic);
            work = [rs, &written, &key] {
                rs->AddNew();
                rs->Fields(QStringLiteral("intID")).setValue(key);
                rs->Fields(QStringLiteral("strName")).setValue(written);
                rs->Update();
            };
            break;
        }
        }
        silence();
        waiting = true;
        try {
            work();
        } catch (const vb::Error& e) {
            failure = ado::openFailureOf(e);
            told = e.description();
        }
        waiting = false;
        mend();
        m_connection->Close();
        m_connection.reset();
    };
    if (c.on == On::WindowThread) run();
    else std::thread(run).join();

    EXPECT_EQ(failure, ado::OpenFailure::ConnectionLost) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("did not answer for 2 seconds"))) << told.toStdString();
    const QString server = c.silence == Silence::RelayStalled ? QStringLiteral("127.0.0.1:%1").arg(m_relay->port())
                                                              : hltest::testServerKeywords().value(QStringLiteral("host"));
    EXPECT_TRUE(told.contains(server)) << told.toStdString();
    if (c.on == On::WindowThread) {
        EXPECT_GT(pinger.answered(), 0) << "the windows' events waited for the server";
    }

    // Back again: the write is there at most once; written again (Retry) under its key, it
    // is there exactly once.
    if (!written.isEmpty()) {
        EXPECT_LE(rowsNamed(written), 1);
        if (rowsNamed(written) == 0) {
            auto again = ado::Connection::create();
            again->Open(cs);
            auto cmd = ado::Command::create();
            cmd->setActiveConnection(again);
            cmd->setCommandText(QStringLiteral("INSERT INTO tblRows (intID, strName) VALUES (?, ?)"));
            cmd->Execute(nullptr, {key, written});
            again->Close();
        }
        EXPECT_EQ(rowsNamed(written), 1);
    }
    EXPECT_EQ(rowsNamed(QStringLiteral("O'Neil & Co.")), 1);
}

INSTANTIATE_TEST_SUITE_P(EveryWaitBothWays, ServerSilenceTest, ::testing::ValuesIn(allCases()), caseName);

// A server that is slow but answers, on both threads: the statement finishes.
TEST(ServerSlowTest, AStatementUnderTheLimitFinishes) {
    TestDatabase db(Db::Server);
    if (db.skipped()) GTEST_SKIP() << db.problem().toStdString();
    ado::setServerSilenceLimit(std::chrono::milliseconds(4000));
    for (bool windowThread : {true, false}) {
        QString value;
        auto run = [&] {
            try {
                auto c = db.open();
                value = c->Execute(QStringLiteral("SELECT 'slow' FROM pg_sleep(1)"))->Fields(0).Value().toString();
            } catch (const vb::Error& e) {
                value = e.description();
            }
        };
        if (windowThread) run();
        else std::thread(run).join();
        EXPECT_EQ(value, QStringLiteral("slow")) << (windowThread ? "window thread" : "other thread");
    }
    ado::setServerSilenceLimit(std::chrono::milliseconds(0));
}

}  // namespace
