/*
 * Tests how the program finds, opens, creates and compacts its database, answering each modal
 * dialog through gRunModal and each message box through the test box's recorded dialogs. The
 * search checked takes Horalind3.mdb in gDBFolder first, then HoralindConnection.txt beside it,
 * and only with blnMayCreateDB the connection choice and the logon; a success sets
 * gGlobal->ReportTo and ReportToValue, and a file database found or made leaves gConnection open.
 * Failures must give plain messages without the password and without an error report. Tests that
 * need a real server check adotest::serverConfigured and skip or stop early without one.
 */
#include "dbfixture.h"
#include "dialoganswers.h"

#include "platform/ado/command.h"
#include "platform/ado/errors.h"
#include "tests/support/misbehavingserver.h"

#include <QApplication>
#include <QAtomicInt>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QRegularExpression>
#include <QThread>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <deque>
#include <sys/stat.h>

using namespace hl;
using adotest::Db;

namespace {

using dbtest::Answer;
using dbtest::choose;

// What the logon dialog is filled with, and whether it is then closed with OK or with Cancel.
struct Logon {
    QString server, database, user, password;
    bool ok = true;
};

// Empty boxes, closed with Cancel.
const Logon kCancel{QString(), QString(), QString(), QString(), false};

// The logon dialog filled in and closed with OK or Cancel.
Answer logon(const Logon& l) { return dbtest::logon(l.server, l.database, l.user, l.password, l.ok); }

class DbCode : public DbTest {
protected:
    // Answers the dialogs in the order given; one more dialog fails the test.
    void answer(std::deque<Answer> answers) {
        m_answers = std::move(answers);
        // Every modal run is counted in dialogsShown, an unexpected one too; that one is rejected
        // so the code under test still gets a result and the test reaches its other checks.
        gRunModal = [this](QDialog& d) {
            ++dialogsShown;
            if (m_answers.empty()) {
                ADD_FAILURE() << "an unexpected dialog: " << d.objectName().toStdString();
                d.reject();
                return d.result();
            }
            Answer a = m_answers.front();
            m_answers.pop_front();
            return a(d);
        };
    }
    QString makeDatabase(const QString& dir, bool upgraded = true) {
        const QString path = folder(dir) + QStringLiteral("/Horalind3.mdb");
        EXPECT_TRUE(subCreateHLDatabase(path));
        // subCheckUpgrade leaves its connection open, so it is closed and the test starts without
        // one; without the upgrade the file keeps the layout subCreateHLDatabase gave it.
        if (upgraded) {
            subCheckUpgrade(path);
            subCloseConnection();
        }
        return path;
    }
    QString connectionFile(const QString& dir) { return box.root() + QLatin1Char('/') + dir + QStringLiteral("/HoralindConnection.txt"); }
    void writeText(const QString& path, const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString readText(const QString& path) {
        QFile f(path);
        // An absent or unreadable file reads as <missing>, which no expected text equals.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
    }
    int dialogsShown = 0;

private:
    std::deque<Answer> m_answers;
};

}  // namespace

// ---- where the database is found

TEST_F(DbCode, TheFileDatabaseComesFirstAndSetsTheTargetUnlessItIsWebOrPartner) {
    // The connection file beside the database points elsewhere, so the checks below show it is
    // ignored while the file database exists.
    const QString path = makeDatabase(QStringLiteral("db"));
    writeText(connectionFile(QStringLiteral("db")), "Provider=SQLOLEDB.1;Data Source=elsewhere;Initial Catalog=x");
    const QString dir = box.root() + QStringLiteral("/db");
    struct Case {
        QString folder;
        qint32 reportTo;
        qint32 expectedReportTo;
        bool valueIsPath;
    };
    // A trailing slash or backslash on gDBFolder is cut off; a target of 2 or 3 becomes 2 with the
    // database path as its value, while 1 and 4 keep both target and value.
    const Case cases[] = {
        {dir, 2, 2, true}, {dir + QLatin1Char('/'), 3, 2, true}, {dir + QLatin1Char('\\'), 2, 2, true},
        {dir, 1, 1, false}, {dir, 4, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString() + " target " + std::to_string(c.reportTo));
        // Closed each time, so each case opens the database itself and the gConnection checked
        // below is its own.
        subCloseConnection();
        gDBFolder = c.folder;
        gGlobal->ReportTo = c.reportTo;
        gGlobal->ReportToValue = QStringLiteral("before");
        EXPECT_EQ(fncGetConnection(), fncAccessConnectionString(path));
        EXPECT_EQ(gDBFolder, dir);
        EXPECT_EQ(gGlobal->ReportTo, c.expectedReportTo);
        EXPECT_EQ(gGlobal->ReportToValue, c.valueIsPath ? path : QStringLiteral("before"));
        ASSERT_TRUE(gConnection);  // the upgrade check leaves the connection open
        EXPECT_EQ(gConnection->databasePath(), path);
    }
    EXPECT_FALSE(path.contains(QStringLiteral("//")));

    // a folder whose name would end or split a connection string
    const QString odd = makeDatabase(QStringLiteral("odd;name='x'=1"));
    subCloseConnection();
    gDBFolder = QFileInfo(odd).path();
    gGlobal->ReportTo = 2;
    // A folder name holding a semicolon, quotes and equals signs: fncReturnRecordset goes through
    // the same search and must open that exact path, with no message.
    EXPECT_TRUE(fncReturnRecordset(QStringLiteral("tblSettings"), true, true, false));
    ASSERT_TRUE(gConnection);
    EXPECT_EQ(gConnection->databasePath(), odd);
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join(QStringLiteral("\n")).toStdString();
}

TEST_F(DbCode, TheConnectionFileGivesTheConnectionAndItsDatabaseIsUpgraded) {
    // a connection file may lead to any database; here to a file database elsewhere, in the created layout
    const QString other = makeDatabase(QStringLiteral("other"), /*upgraded=*/false);
    // The connection file holds the access string of a database in another folder; the db folder
    // itself holds no database.
    const QString text = fncAccessConnectionString(other);
    folder(QStringLiteral("db"));
    writeText(connectionFile(QStringLiteral("db")), text.toUtf8());
    gDBFolder = box.root() + QStringLiteral("/db");
    EXPECT_EQ(fncGetConnection(), text);
    // A database reached through the connection file is target 3 with the file's text as its
    // value, even when that text leads to a file database.
    EXPECT_EQ(gGlobal->ReportTo, 3);
    EXPECT_EQ(gGlobal->ReportToValue, text);
    ASSERT_TRUE(gConnection);
    // Made without the upgrade, the database is current after the search, so the search upgraded
    // it.
    EXPECT_TRUE(fncIsCurrentLayout(gConnection));
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join(QStringLiteral("\n")).toStdString();
    // and the record-set helpers reach it
    subCloseConnection();
    EXPECT_TRUE(fncReturnRecordset(QStringLiteral("tblOtherSettings"), true, true, false));
}

TEST_F(DbCode, AnEmptyConnectionFileIsDeletedAndTheSearchStartsOver) {
    const QString txt = connectionFile(QStringLiteral("db"));
    folder(QStringLiteral("db"));
    gDBFolder = box.root() + QStringLiteral("/db");
    answer({});
    // Run twice: without the right to create, the empty file is only deleted; with it, the choice
    // follows and is closed, so neither run gives a connection.
    for (const bool mayCreate : {false, true}) {
        SCOPED_TRACE(mayCreate);
        writeText(txt, "");
        // Made read-only for the owner; the file must be gone all the same.
        QFile::setPermissions(txt, QFileDevice::ReadOwner);  // read-only too
        blnMayCreateDB = mayCreate;
        if (mayCreate) answer({choose(0)});
        dialogsShown = 0;
        EXPECT_EQ(fncGetConnection(), QString());
        EXPECT_FALSE(QFileInfo::exists(txt));
        EXPECT_EQ(dialogsShown, mayCreate ? 1 : 0);  // the choice only with the right to create
        EXPECT_FALSE(gConnection);
    }
    // Neither run left any file in the folder: no database was made and no connection file written
    // again.
    EXPECT_TRUE(QDir(gDBFolder).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(prompts().isEmpty());
}

TEST_F(DbCode, AnInvalidConnectionFileIsReportedNotFollowed) {
    const QString txt = connectionFile(QStringLiteral("db"));
    folder(QStringLiteral("db"));
    writeText(txt, "Data Source=server;Initial Catalog=reports");
    gDBFolder = box.root() + QStringLiteral("/db");
    blnMayCreateDB = true;
    // answer({}) makes any dialog fail the test: even with the right to create, the invalid file
    // leads to no choice and no logon, only one critical message naming its path.
    answer({});
    EXPECT_EQ(fncGetConnection(), QString());
    ASSERT_EQ(prompts().size(), 1);
    EXPECT_TRUE(prompts().front().contains(txt)) << prompts().front().toStdString();
    EXPECT_TRUE(prompts().front().contains(QStringLiteral("not valid")));
    EXPECT_EQ(box.dialogs().shown.front().style & win::vbCritical, win::vbCritical);
    EXPECT_EQ(readText(txt), QStringLiteral("Data Source=server;Initial Catalog=reports"));  // kept for the administrator

    // a server target whose value is a folder searches that folder: no connection, no loop
    gGlobal->ReportTo = 3;
    gGlobal->ReportToValue = gDBFolder;
    // The third argument false asks for no message, so dialogsShown stays 0 through the whole
    // test.
    EXPECT_FALSE(fncReturnRecordset(QStringLiteral("tblSettings"), true, false, false));
    EXPECT_FALSE(gConnection);
    EXPECT_EQ(dialogsShown, 0);
}

TEST_F(DbCode, TheChoiceDialogMakesTheChosenDatabase) {
    const QString dir = folder(QStringLiteral("db"));
    const QString txt = dir + QStringLiteral("/HoralindConnection.txt");
    const QString mdb = dir + QStringLiteral("/Horalind3.mdb");
    gDBFolder = dir;
    blnMayCreateDB = true;

    // closed without OK: nothing is made
    answer({choose(0)});
    // choose(0) closes the choice without OK: an empty string comes back and the folder stays
    // empty.
    EXPECT_EQ(fncGetConnection(), QString());
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty());

    // an existing server database: the logon's string goes into the connection file
    answer({choose(3), dbtest::opening(logon({QStringLiteral("srv;1"), QStringLiteral("reports"), QStringLiteral("ann"), QStringLiteral("p=w;\"x'")}))});
    // Choice 3 is an existing server database; the server box srv;1 and a password with =, ; and
    // both quote kinds must survive the writing, as resolveTarget shows below.
    const QString s = fncGetConnection();
    EXPECT_TRUE(s.startsWith(QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=True;Password="))) << s.toStdString();
    EXPECT_EQ(readText(txt), s);
    // The server string becomes target 3 and is written unchanged to the connection file.
    EXPECT_EQ(gGlobal->ReportTo, 3);
    EXPECT_EQ(gGlobal->ReportToValue, s);
    const ado::ConnectionTarget target = ado::resolveTarget(s);
    EXPECT_EQ(target.password, QStringLiteral("p=w;\"x'"));
    EXPECT_EQ(target.database, QStringLiteral("reports"));
    // Removed so the next part starts without a connection file.
    QFile::remove(txt);

    // the logon cancelled: no connection file, and the next search asks again
    answer({choose(3), logon(kCancel)});
    // A cancelled logon writes no file; the following search therefore shows the choice again, one
    // dialog in all.
    EXPECT_EQ(fncGetConnection(), QString());
    EXPECT_FALSE(QFileInfo::exists(txt));
    answer({choose(0)});
    dialogsShown = 0;
    EXPECT_EQ(fncGetConnection(), QString());
    EXPECT_EQ(dialogsShown, 1);

    // a new file database, current at once; the target follows it even from the web server
    gGlobal->ReportTo = 1;
    // Choice 1 makes Horalind3.mdb in the folder; target 1 becomes 2 with the new path as its
    // value, and no connection file is written for it.
    answer({choose(1)});
    EXPECT_EQ(fncGetConnection(), fncAccessConnectionString(mdb));
    EXPECT_EQ(gGlobal->ReportTo, 2);
    EXPECT_EQ(gGlobal->ReportToValue, mdb);
    ASSERT_TRUE(gConnection);
    EXPECT_TRUE(fncIsCurrentLayout(gConnection));
    EXPECT_FALSE(QFileInfo::exists(txt));
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join(QStringLiteral("\n")).toStdString();
}

// Choosing an existing server database tries the connection first: a server that does not
// answer and a refused login say why and bring the logon back with what was typed; only a
// connection that opened is written. The server box takes host:port as well as host,port.
TEST_F(DbCode, AnExistingServerIsTriedBeforeItsConnectionFileIsWritten) {
    const QString dir = folder(QStringLiteral("db"));
    const QString txt = dir + QStringLiteral("/HoralindConnection.txt");
    gDBFolder = dir;
    blnMayCreateDB = true;
    const bool server = adotest::serverConfigured();
    // Each failing case answers choice 3 and a logon, then a second logon that records what it
    // shows and cancels; the message shown in between is checked for its start, reason and lack of
    // the password.
    const struct {
        const char* name;
        QString server, user;
        QString reason;
    } failing[] = {
        {"a server that does not answer", QStringLiteral("127.0.0.1,1"), QStringLiteral("ann"), QStringLiteral("Cannot reach")},
        {"the same as host:port", QStringLiteral("127.0.0.1:1"), QStringLiteral("ann"), QStringLiteral("Cannot reach")},
        {"a refused login", server ? dbtest::serverSource() : QString(), QStringLiteral("nobody_here"), QStringLiteral("Login failed")},
    };
    for (const auto& c : failing) {
        // The refused login has an empty server when no test server is set, so it is skipped.
        if (c.server.isEmpty()) continue;  // needs the test server
        SCOPED_TRACE(c.name);
        box.dialogs().shown.clear();
        QStringList seen;
        answer({choose(3), logon({c.server, QStringLiteral("reports"), c.user, QStringLiteral("pa;ss")}), dbtest::seenAndCancelled(&seen)});
        EXPECT_EQ(fncGetConnection(), QString());
        EXPECT_FALSE(QFileInfo::exists(txt));
        EXPECT_EQ(seen, (QStringList{c.server, QStringLiteral("reports"), c.user, QStringLiteral("pa;ss")})) << "the logon keeps what was typed";
        ASSERT_EQ(prompts().size(), 1);
        EXPECT_TRUE(prompts()[0].startsWith(LNGCONNECTIONFAILED + QStringLiteral("\r\n"))) << prompts()[0].toStdString();
        EXPECT_TRUE(prompts()[0].contains(c.reason)) << prompts()[0].toStdString();
        EXPECT_FALSE(prompts()[0].contains(QStringLiteral("pa;ss")));
    }
    if (!server) GTEST_SKIP() << "HORALIND_TEST_PG is not set: the opening connection is not tried";

    // the test server typed as host:port opens, and only then is the file written
    box.dialogs().shown.clear();
    // The test server's host,port typed with a colon; the string written holds the comma form
    // again, as the Data Source check shows.
    const QString hostPort = dbtest::serverSource().replace(QLatin1Char(','), QLatin1Char(':'));
    answer({choose(3), logon({hostPort, QStringLiteral("postgres"), QStringLiteral("postgres"), QString()})});
    const QString s = fncGetConnection();
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(s.contains(QStringLiteral(";Data Source=") + dbtest::serverSource())) << s.toStdString();
    EXPECT_EQ(readText(txt), s);
    auto opened = ado::Connection::create();
    EXPECT_NO_THROW(opened->Open(s)) << "the written connection opens";
    subCloseConnection();
}

// A server named in the connection file that takes the connection and never answers: a
// window names it (host and port, with Cancel) within a second, it is tried once, and then
// the reason and the logon with the file's connection come, as for a server that refuses;
// Cancel there, or in the window, leaves the file as it was.
TEST_F(DbCode, AServerThatNeverAnswersIsNamedTriedOnceAndBringsTheLogon) {
    hltest::SilentServer silent;
    const QString dir = folder(QStringLiteral("db"));
    const QString txt = dir + QStringLiteral("/HoralindConnection.txt");
    // The reason expected when the wait runs out names the same 2 seconds as Connect Timeout here.
    const QByteArray text = QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=True;Password=s3cret;User ID=ann;Data Source=%1;"
                                           "Initial Catalog=reports;Connect Timeout=2")
                                .arg(silent.dataSource())
                                .toUtf8();
    writeText(txt, text);
    gDBFolder = dir;
    blnMayCreateDB = true;
    const QString where = QStringLiteral("127.0.0.1:%1").arg(silent.port());
    const struct {
        const char* name;
        bool cancelInWindow;
        QString reason;
    } cases[] = {
        {"waited for", false, QStringLiteral("did not answer within 2 seconds")},
        {"cancelled in the window", true, QStringLiteral("was cancelled")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        box.dialogs().shown.clear();
        // Read before each case so that the count checked after it belongs to this case alone.
        silent.takenConnections();
        // what the screen shows a second after the start
        QString shownAfterASecond;
        // The timer fires while fncGetConnection is still waiting on the server, so it runs only
        // if that wait keeps the event loop turning; otherwise shownAfterASecond stays empty and
        // the check fails.
        QTimer::singleShot(1000, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* f = qobject_cast<frmConnecting*>(w);
                if (!f || !f->isVisible()) continue;
                shownAfterASecond = f->lblServer->text();
                // Clicking Cancel in the window ends the wait early, and the reason then says the
                // attempt was cancelled.
                if (c.cancelInWindow) QTest::mouseClick(f->cmdCancel, Qt::LeftButton);
            }
        });
        QStringList seen;
        // Only a logon is expected: the connection file was found, so no choice comes before it.
        answer({dbtest::seenAndCancelled(&seen)});
        EXPECT_EQ(fncGetConnection(), QString());
        EXPECT_TRUE(shownAfterASecond.contains(where)) << shownAfterASecond.toStdString();
        EXPECT_EQ(silent.takenConnections(), 1) << "tried once";
        ASSERT_EQ(prompts().size(), 1) << prompts().join(QStringLiteral("\n")).toStdString();
        EXPECT_TRUE(prompts()[0].startsWith(LNGCONNECTIONFAILED + QStringLiteral("\r\n"))) << prompts()[0].toStdString();
        // The address must be followed by a space, so a longer port that merely starts with the
        // same digits would not match.
        EXPECT_TRUE(prompts()[0].contains(where + QLatin1Char(' ')) && prompts()[0].contains(c.reason)) << prompts()[0].toStdString();
        // The logon opens with the boxes taken from the file's connection, password included.
        EXPECT_EQ(seen, (QStringList{silent.dataSource(), QStringLiteral("reports"), QStringLiteral("ann"), QStringLiteral("s3cret")}))
            << "the logon shows the file's connection";
        EXPECT_EQ(readText(txt).toUtf8(), text) << "the file stays as it was";
        EXPECT_FALSE(gConnection);
    }
}

// ---- the connection, record sets and commands

TEST_F(DbCode, TheConnectionFileIsReadableByTheUserAlone) {
    const QString dir = folder(QStringLiteral("db"));
    const QString txt = dir + QStringLiteral("/HoralindConnection.txt");
    gDBFolder = dir;
    blnMayCreateDB = true;
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                               QFileDevice::WriteUser;
    const struct {
        mode_t umask;
        bool cancel;
    } cases[] = {{0, false}, {022, false}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "umask " << c.umask << (c.cancel ? ", logon cancelled" : ""));
        QFile::remove(txt);
        // umask sets the process mask and returns the previous one, which is put back right after
        // the search.
        const mode_t before = ::umask(c.umask);
        answer({choose(3), c.cancel ? logon(kCancel)
                                    : dbtest::opening(logon({QStringLiteral("srv"), QStringLiteral("reports"), QStringLiteral("ann"),
                                                             QStringLiteral("s3cret")}))});
        fncGetConnection();
        ::umask(before);
        if (c.cancel) {
            EXPECT_FALSE(QFileInfo::exists(txt)) << "a cancelled logon writes no file";
            continue;
        }
        ASSERT_TRUE(QFileInfo::exists(txt));
        EXPECT_EQ(QFile::permissions(txt), ownerOnly);
        EXPECT_EQ(readText(txt).contains(QStringLiteral("s3cret")), !c.cancel);
        subCloseConnection();
    }
}

TEST_F(DbCode, OpeningFailsWithoutShowingThePassword) {
    gGlobal->ReportTo = 3;
    gGlobal->ReportToValue = QStringLiteral(
        "Provider=SQLOLEDB.1;Persist Security Info=True;Password=s3cret;User ID=ann;Data Source=127.0.0.1,1;Initial Catalog=reports");
    box.dialogs().answers.push_back(win::vbCancel);
    EXPECT_THROW(subSetupConnection(), hltest::ProgramEnded);
    EXPECT_FALSE(gConnection);
    // a server nobody answers on is told plainly, with its address and without the password
    const QString shown = prompts().join(QStringLiteral("\n"));
    EXPECT_EQ(box.dialogs().shown.size(), 1u) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("127.0.0.1"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("subSetupConnection"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("s3cret"))) << shown.toStdString();
    // The last step recorded must not hold the password either.
    EXPECT_FALSE(fncGetLastStep().contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(errorReported());
}

// ---- a database that cannot be opened for a reason the user can act on

namespace {

// A login of the test server that takes one connection at a time, with every right on the
// tables of one database; dropped at the end.
class LimitedLogin {
public:
    // The role name carries the process id, so runs at the same time on one server use different
    // roles; a role of that name left over is dropped first.
    LimitedLogin(const adotest::TestDatabase& db) : m_admin(db.open()) {
        m_role = QStringLiteral("hl_one_slot_%1").arg(QCoreApplication::applicationPid());
        m_admin->Execute(QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_role));
        // CONNECTION LIMIT 1 lets the role hold one session at a time, which is what the
        // full-server tests depend on.
        m_admin->Execute(QStringLiteral("CREATE ROLE %1 LOGIN CONNECTION LIMIT 1").arg(m_role));
        static const QRegularExpression user(QStringLiteral("User ID=[^;]*"));
        connection = db.connectionString();
        // The test database's string with its User ID pair replaced by the role, or the pair added
        // when it had none.
        connection.replace(user, QStringLiteral("User ID=") + m_role);
        if (!connection.contains(QStringLiteral("User ID="))) connection += QStringLiteral(";User ID=") + m_role;
    }
    // DROP OWNED BY takes away what the role owns and was granted, so the role can then be
    // dropped; errors are swallowed because a destructor must not throw.
    ~LimitedLogin() {
        try {
            m_admin->Execute(QStringLiteral("DROP OWNED BY %1").arg(m_role));
            m_admin->Execute(QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_role));
        } catch (const vb::Error&) {
        }
    }
    // Waits until the server counts no session of the login (a closed session ends a moment
    // after its client closed it).
    bool waitUntilFree() {
        // Up to 600 polls 50 ms apart, about 30 seconds, each counting the role's sessions in
        // pg_stat_activity.
        for (int i = 0; i < 600; ++i) {
            auto rs = m_admin->Execute(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = '%1'").arg(m_role));
            if (rs->Fields(0).Value().toLongLong() == 0) return true;
            QThread::msleep(50);
        }
        return false;
    }
    QString connection;

private:
    ado::ConnectionPtr m_admin;
    QString m_role;
};

}  // namespace

// The server's connection slots for the program's login are taken: a plain message names the
// database and what to do, with Retry and Cancel; Retry once a slot is free opens it. No
// error report, nothing of the program's own lines.
TEST_F(DbCode, AFullServerIsToldPlainlyAndRetryOpensOnceASlotIsFree) {
    if (!adotest::serverConfigured()) GTEST_SKIP() << "HORALIND_TEST_PG is not set: the server database tests are skipped";
    adotest::TestDatabase db(Db::Server);
    ADOTEST_REQUIRE(db);
    LimitedLogin login(db);
    // holder takes the role's only slot, so the program's own opening is refused.
    auto holder = ado::Connection::create();
    holder->Open(login.connection);
    gGlobal->ReportTo = 3;
    gGlobal->ReportToValue = login.connection;
    bool freed = false;
    // At the first message the slot is freed and waited for, then Retry is answered; a holder
    // already closed means the message came again, and Cancel then ends the program.
    box.dialogs().chooser = [&](const win::MessageBoxRequest& r) {
        if (holder->State() != ado::adStateOpen) return int(win::vbCancel);  // shown again after the slot was freed
        holder->Close();
        freed = login.waitUntilFree();
        return (r.style & 0x7) == win::vbRetryCancel ? int(win::vbRetry) : int(win::vbOK);
    };
    // Returns normally because the retry opened the connection.
    subSetupConnection();
    ASSERT_TRUE(freed);
    ASSERT_TRUE(gConnection) << prompts().join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(gConnection->State(), ado::adStateOpen);
    ASSERT_EQ(box.dialogs().shown.size(), 1u) << prompts().join(QStringLiteral("\n")).toStdString();
    const win::MessageBoxRequest& shown = box.dialogs().shown.front();
    EXPECT_EQ(shown.style & 0x7, win::vbRetryCancel);
    EXPECT_TRUE(shown.prompt.contains(QStringLiteral("takes no more connections"))) << shown.prompt.toStdString();
    EXPECT_TRUE(shown.prompt.contains(db.serverDatabase())) << shown.prompt.toStdString();
    EXPECT_TRUE(shown.prompt.contains(QStringLiteral("Press Retry"))) << shown.prompt.toStdString();
    // None of these fragments of an error report may appear in the plain message.
    for (const char* fault : {"subSetupConnection", "Error on line", "e-mail", "#-2147467259"})
        EXPECT_FALSE(shown.prompt.contains(QLatin1String(fault))) << fault;
    EXPECT_FALSE(errorReported());
    // A retry that opened the connection leaves the run not marked as failed.
    EXPECT_FALSE(fncRunFailed());
}

// Cancel ends the program with the failure status, without the error report.
TEST_F(DbCode, CancelAtAFullServerEndsTheProgramFailing) {
    if (!adotest::serverConfigured()) GTEST_SKIP() << "HORALIND_TEST_PG is not set: the server database tests are skipped";
    adotest::TestDatabase db(Db::Server);
    ADOTEST_REQUIRE(db);
    LimitedLogin login(db);
    auto holder = ado::Connection::create();
    holder->Open(login.connection);
    gGlobal->ReportTo = 3;
    gGlobal->ReportToValue = login.connection;
    // The one message is answered Cancel; the program must end with kErrorExitStatus and nothing
    // else may be shown.
    box.dialogs().answers.push_back(win::vbCancel);
    try {
        subSetupConnection();
        ADD_FAILURE() << "the program went on";
    } catch (const hltest::ProgramEnded& e) {
        EXPECT_EQ(e.exitCode, kErrorExitStatus);
    }
    EXPECT_FALSE(gConnection);
    EXPECT_EQ(box.dialogs().shown.size(), 1u) << prompts().join(QStringLiteral("\n")).toStdString();
    EXPECT_FALSE(errorReported());
}

// A file database that cannot be used is named with what to do; where waiting cannot help
// there is only OK, and the program ends failing.
TEST_F(DbCode, ADamagedFileDatabaseIsToldPlainlyAndTheProgramEndsFailing) {
    const QString dir = folder(QStringLiteral("damaged"));
    // 4096 bytes of x under the database's name: the search finds it, but it cannot be opened as a
    // database.
    writeText(dir + QStringLiteral("/Horalind3.mdb"), QByteArray(4096, 'x'));
    gDBFolder = dir;
    gGlobal->ReportTo = 2;
    try {
        subSetupConnection();
        ADD_FAILURE() << "the program went on";
    } catch (const hltest::ProgramEnded& e) {
        EXPECT_EQ(e.exitCode, kErrorExitStatus);
    }
    ASSERT_EQ(box.dialogs().shown.size(), 1u) << prompts().join(QStringLiteral("\n")).toStdString();
    const win::MessageBoxRequest& shown = box.dialogs().shown.front();
    // The message names the full path and speaks of damage and a backup, without the name of the
    // upgrade routine.
    EXPECT_EQ(shown.style & 0x7, win::vbOKOnly);
    EXPECT_TRUE(shown.prompt.contains(dir + QStringLiteral("/Horalind3.mdb"))) << shown.prompt.toStdString();
    EXPECT_TRUE(shown.prompt.contains(QStringLiteral("damaged"))) << shown.prompt.toStdString();
    EXPECT_TRUE(shown.prompt.contains(QStringLiteral("backup"))) << shown.prompt.toStdString();
    EXPECT_FALSE(shown.prompt.contains(QStringLiteral("subCheckUpgrade"))) << shown.prompt.toStdString();
    EXPECT_FALSE(errorReported());
}

TEST_F(DbCode, RecordSetsAndCommandsOnTheProgramsConnection) {
    makeDatabase(QStringLiteral("db"));
    gDBFolder = box.root() + QStringLiteral("/db");
    struct Case {
        bool readOnly, batch;
        ado::LockTypeEnum lock;
    };
    // Read-only gives adLockReadOnly with or without batch; writable gives adLockOptimistic, or
    // adLockBatchOptimistic for a batch.
    for (const Case& c : {Case{true, false, ado::adLockReadOnly}, Case{true, true, ado::adLockReadOnly},
                          Case{false, false, ado::adLockOptimistic}, Case{false, true, ado::adLockBatchOptimistic}}) {
        auto rs = fncReturnRecordset(QStringLiteral("tblSettings"), c.readOnly, true, c.batch);
        ASSERT_TRUE(rs);
        EXPECT_EQ(rs->LockType(), c.lock) << c.readOnly << c.batch;
        // Each record set runs on the program's own connection object.
        EXPECT_EQ(rs->ActiveConnection(), gConnection);
    }
    // a missing table or column: nothing, and a message only when asked for
    EXPECT_FALSE(fncReturnRecordset(QStringLiteral("tblMissing"), true, false, false));
    EXPECT_FALSE(fncReturnRecordset(QStringLiteral("select strMissing from tblReports"), true, false, false));
    EXPECT_TRUE(prompts().isEmpty());

    auto cmd = fncCreateCommand();
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->ActiveConnection(), gConnection);
    EXPECT_EQ(cmd->CommandType(), ado::adCmdText);
    cmd->setCommandText(QStringLiteral("INSERT INTO tblPersons (strPersonName) VALUES (?)"));
    // The value goes in as a parameter, so the quote and the semicolon are stored as text and the
    // table stays.
    cmd->Execute(nullptr, {QStringLiteral("O'Neil; DROP TABLE tblPersons")});
    EXPECT_EQ(dbtest::column(gConnection, QStringLiteral("SELECT strPersonName FROM tblPersons")),
              QStringList{"O'Neil; DROP TABLE tblPersons"});

    // With the message asked for, answering No ends the program, and the prompt names
    // fncReturnRecordset.
    box.dialogs().answers.push_back(win::vbNo);
    EXPECT_THROW(fncReturnRecordset(QStringLiteral("tblMissing"), true, true, false), hltest::ProgramEnded);
    EXPECT_TRUE(prompts().join(QString()).contains(QStringLiteral("fncReturnRecordset")));
}

TEST_F(DbCode, NoDatabaseGivesNoRecordSetAndNoCommand) {
    gDBFolder = folder(QStringLiteral("empty"));
    // An empty folder, with no database and no connection file: both helpers return nothing and no
    // message is shown.
    EXPECT_FALSE(fncReturnRecordset(QStringLiteral("tblSettings"), true, true, false));
    EXPECT_FALSE(fncCreateCommand());
    EXPECT_FALSE(gConnection);
    EXPECT_TRUE(prompts().isEmpty());
}

// ---- compaction

TEST_F(DbCode, CompactionKeepsTheDataAndRefusesWhileTheDatabaseIsOpen) {
    const QString path = makeDatabase(QStringLiteral("db"));
    const QString dir = box.root() + QStringLiteral("/db");
    {
        // 300 rows of 2000 characters, then all but the first three deleted, so the file has grown
        // with free space that compaction can give back.
        auto c = ado::Connection::create();
        c->Open(fncAccessConnectionString(path));
        auto cmd = ado::Command::create();
        cmd->setActiveConnection(c);
        cmd->setCommandText(QStringLiteral("INSERT INTO tblPersons (strPersonName, strPersonCategory) VALUES (?, ?)"));
        const QString filler(2000, QLatin1Char('x'));
        for (int i = 0; i < 300; ++i) cmd->Execute(nullptr, {QStringLiteral("p%1").arg(i), filler});
        c->Execute(QStringLiteral("DELETE FROM tblPersons WHERE intPersonID > 3"));
        c->Close();
    }
    const qint64 grown = QFileInfo(path).size();
    // The folder, the folder with a trailing slash and the file path all lead to the same
    // database.
    const QString values[] = {dir, dir + QLatin1Char('/'), path};
    for (const QString& value : values) {
        gGlobal->ReportToValue = value;
        subCompactDatabase(false);
        EXPECT_TRUE(prompts().isEmpty()) << value.toStdString();
    }
    EXPECT_LT(QFileInfo(path).size(), grown);
    // no copy left beside it (the data layer's lock file aside)
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("compact")), QStringList());
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files).contains(QStringLiteral("Horalind3.mdb")));

    // with the program's connection open nothing happens to the file
    gGlobal->ReportToValue = path;
    gDBFolder = dir;
    // Opens the program's connection on the same file.
    subSetupConnection();
    ASSERT_TRUE(gConnection);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    // With the connection open, the silent call leaves the file alone and says nothing.
    subCompactDatabase(true);  // the reporting program's way: silently
    EXPECT_TRUE(prompts().isEmpty());
    box.dialogs().answers.push_back(win::vbNo);
    // The call that may speak reports the open database with a message naming subCompactDatabase,
    // and No ends the program.
    EXPECT_THROW(subCompactDatabase(false), hltest::ProgramEnded);
    EXPECT_TRUE(prompts().join(QString()).contains(QStringLiteral("subCompactDatabase")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is byte for byte what it was, and the three kept rows are still read through the
    // open connection.
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(dbtest::column(gConnection, QStringLiteral("SELECT strPersonName FROM tblPersons ORDER BY intPersonID")),
              (QStringList{"p0", "p1", "p2"}));
}

// ---- the server database's creation script

TEST(SqlBatches, SplitOnlyAtLinesThatHoldGoAlone) {
    struct Case {
        const char* script;
        QStringList batches;
    };
    // A line separates batches only when it holds GO alone, in any letter case, with spaces or
    // tabs around it; GOALS, GOGO, GO; and GO ON do not count, the line breaks around a batch are
    // dropped, and empty batches are left out, so a script of separators alone gives none.
    const Case cases[] = {
        {"CREATE TABLE a (x int)\nGO\nCREATE TABLE b (y int)", {"CREATE TABLE a (x int)", "CREATE TABLE b (y int)"}},
        {"one\r\n  go  \r\ntwo\r\nGo\r\n", {"one", "two"}},
        {"one\n\tGO\t\ntwo", {"one", "two"}},
        {"CREATE TABLE GOALS (GOAL int)\nGO", {"CREATE TABLE GOALS (GOAL int)"}},
        {"SELECT 'GO' AS GO\nGOGO\nGO;\nGO", {"SELECT 'GO' AS GO\nGOGO\nGO;"}},
        {"INSERT INTO t VALUES ('ALGO\nGO ON')", {"INSERT INTO t VALUES ('ALGO\nGO ON')"}},
        {"\nGO\n  \nGO\n", {}},
        {"", {}},
        {"only", {"only"}},
    };
    for (const Case& c : cases) EXPECT_EQ(fncSplitSqlBatches(QString::fromUtf8(c.script)), c.batches) << c.script;
}

TEST(SqlBatches, DatabaseNamesArePlainIdentifiers) {
    // A plain name starts with a letter or underscore, goes on with ASCII letters, digits or
    // underscores and has at most 63 characters; 64 a's, an empty name, a leading digit, a space,
    // a quote, a dash, a dot and an accented letter are all refused.
    const std::pair<QString, bool> cases[] = {
        {"Horalind3SQL", true},  {"_reports", true},      {"a", true},           {QString(63, QLatin1Char('a')), true},
        {QString(64, QLatin1Char('a')), false},            {"", false},           {"3reports", false},
        {"my reports", false},   {"x\";DROP DATABASE postgres;--", false},     {"a-b", false},
        {"r\u00e9ports", false}, {"a.b", false},
    };
    for (const auto& [name, ok] : cases) EXPECT_EQ(fncIsPlainDatabaseName(name), ok) << name.toStdString();
}

TEST_F(DbCode, CreatingAServerDatabaseExplainsWhatFailed) {
    // no script beside the program
    EXPECT_EQ(fncCreateSQLDB(kScriptDatabaseName), QString());
    // Without CreateDBHL.sql in the program folder the call returned an empty string and gave this
    // single message naming the missing file.
    ASSERT_EQ(prompts().size(), 1);
    EXPECT_EQ(prompts().front(), QStringLiteral("Failed to find file ") + box.programFolder() + QStringLiteral("/CreateDBHL.sql"));
    box.dialogs().shown.clear();

    QDir().mkpath(box.programFolder());
    ASSERT_TRUE(QFile::copy(dbtest::sourceScriptPath(), box.programFolder() + QStringLiteral("/CreateDBHL.sql")));
    // Three logons: a database name that is no plain name, refused with a message; an unreachable
    // server, reported with its connection string and the password shown as ****; and Cancel,
    // which ends the program.
    answer({logon({QStringLiteral("127.0.0.1,1"), QStringLiteral("x\";DROP DATABASE postgres;--"), QStringLiteral("ann"),
                   QStringLiteral("s3cret")}),
            logon({QStringLiteral("127.0.0.1,1"), QStringLiteral("reports"), QStringLiteral("ann"), QStringLiteral("s3cret")}),
            logon(kCancel)});
    EXPECT_THROW(fncCreateSQLDB(kScriptDatabaseName), hltest::ProgramEnded);  // Cancel ends the program
    EXPECT_EQ(dialogsShown, 3);
    ASSERT_EQ(prompts().size(), 2);
    EXPECT_TRUE(prompts()[0].contains(QStringLiteral("cannot be used"))) << prompts()[0].toStdString();
    EXPECT_TRUE(prompts()[1].startsWith(QStringLiteral("Connection failed with connection string "))) << prompts()[1].toStdString();
    EXPECT_TRUE(prompts()[1].contains(QStringLiteral("Password=****")));
    EXPECT_FALSE(prompts().join(QString()).contains(QStringLiteral("s3cret")));
    // Each message carries the program's title.
    for (const auto& r : box.dialogs().shown) EXPECT_EQ(r.title, program().title);
}

TEST_F(DbCode, TheCreationScriptMakesACurrentServerDatabase) {
    if (!adotest::serverConfigured()) GTEST_SKIP() << "HORALIND_TEST_PG is not set: the server database tests are skipped";
    static QAtomicInt counter;
    // Unique per process and call, and in mixed case, which the DefaultDatabase check below relies
    // on.
    const QString name = QStringLiteral("HlCreated_%1_%2").arg(QCoreApplication::applicationPid()).arg(counter.fetchAndAddRelaxed(1));
    // Dropped first in case a database of that name exists; Drop drops it again when the test
    // function returns, whether the checks passed or not.
    dbtest::dropServerDatabase(name);
    struct Drop {
        QString name;
        ~Drop() { dbtest::dropServerDatabase(name); }
    } drop{name};

    QDir().mkpath(box.programFolder());
    ASSERT_TRUE(QFile::copy(dbtest::sourceScriptPath(), box.programFolder() + QStringLiteral("/CreateDBHL.sql")));
    const QString dir = folder(QStringLiteral("db"));
    gDBFolder = dir;
    blnMayCreateDB = true;
    // Choice 2 creates a server database under the name typed in the logon's database box.
    answer({choose(2), logon({dbtest::serverSource(), name, QStringLiteral("postgres"), QString()})});
    const QString s = fncGetConnection();
    ASSERT_FALSE(s.isEmpty()) << prompts().join(QStringLiteral("\n")).toStdString();
    // The string ends with the new database as Initial Catalog, and the connection file holds it
    // unchanged.
    EXPECT_TRUE(s.endsWith(QStringLiteral(";Initial Catalog=") + name)) << s.toStdString();
    EXPECT_EQ(readText(dir + QStringLiteral("/HoralindConnection.txt")), s);
    EXPECT_EQ(gGlobal->ReportTo, 3);
    EXPECT_EQ(gGlobal->ReportToValue, s);
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join(QStringLiteral("\n")).toStdString();

    auto c = ado::Connection::create();
    c->Open(s);
    EXPECT_EQ(c->DefaultDatabase(), name);  // the name keeps its letter case
    EXPECT_TRUE(fncIsCurrentLayout(c));

    // the same tables, columns and column types as a new file database
    const QString mdb = makeDatabase(QStringLiteral("file"));
    auto file = ado::Connection::create();
    file->Open(fncAccessConnectionString(mdb));
    // The server database is compared with a new file database: the same tables, the same columns
    // of each table in the current layout and the same DAO field types.
    EXPECT_EQ(dbtest::tablesOf(c), dbtest::tablesOf(file));
    auto serverDb = ado::dao::OpenDatabase(c);
    auto fileDb = ado::dao::OpenDatabase(file);
    for (const auto& [table, columns] : dbtest::currentLayout()) {
        EXPECT_EQ(dbtest::columnsOf(c, table), columns) << table.toStdString();
        for (const QString& col : columns)
            EXPECT_EQ(serverDb->TableDef(table)->Field(col)->Type(), fileDb->TableDef(table)->Field(col)->Type())
                << table.toStdString() << "." << col.toStdString();
    }
    QStringList relations;
    for (const auto& r : serverDb->Relations()) relations << r->Name() + QLatin1Char(':') + r->Table();
    relations.sort();
    // Exactly these four relations, listed as name and table and sorted.
    EXPECT_EQ(relations, (QStringList{"Meta1Reports:tblMeta1", "Meta2Reports:tblMeta2", "Meta3Reports:tblMeta3",
                                      "PersonReports:tblPersons"}));

    // names compare and sort without regard to letter case, as on the file database
    for (const auto& conn : {c, file}) {
        for (const char* v : {"beta", "Alpha", "alpha2"})
            conn->Execute(QStringLiteral("INSERT INTO tblMeta1 (strName, blnEnabled) VALUES ('%1', True)").arg(QLatin1String(v)));
        // On both databases names sort and compare without regard to letter case: Alpha, alpha2,
        // beta in that order, and 'ALPHA' finds Alpha.
        EXPECT_EQ(dbtest::column(conn, QStringLiteral("select strName from tblMeta1 order by strName")),
                  (QStringList{"Alpha", "alpha2", "beta"}));
        EXPECT_EQ(dbtest::column(conn, QStringLiteral("select strName from tblMeta1 where strName = 'ALPHA'")), QStringList{"Alpha"});
        // and a value with reports cannot be deleted
        conn->Execute(QStringLiteral("INSERT INTO tblReports (numHours, intMeta1ID) VALUES (1, 1)"));
        // The report row refers to the tblMeta1 row with intMeta1ID 1, so deleting that row must
        // fail on both databases.
        EXPECT_THROW(conn->Execute(QStringLiteral("DELETE FROM tblMeta1 WHERE intMeta1ID = 1")), vb::Error);
    }
    c->Close();
    file->Close();

    // the next search takes the connection file; the database is current, so nothing changes
    subCloseConnection();
    // Target 2 points at the folder, which holds no Horalind3.mdb, so the search falls to the
    // connection file and returns its string unchanged.
    gGlobal->ReportTo = 2;
    EXPECT_EQ(fncGetConnection(), s);
    EXPECT_TRUE(fncReturnRecordset(QStringLiteral("tblOtherSettings"), true, true, false));
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join(QStringLiteral("\n")).toStdString();
    subCloseConnection();
}
