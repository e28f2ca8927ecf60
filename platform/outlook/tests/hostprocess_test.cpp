// The calendar host as a process: attaching, handing over, bad messages, a dead host's socket.
#include "platform/outlook/application.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/hostlink.h"
#include "platform/outlook/mailitem.h"
#include "platform/outlook/namespace.h"
#include "platform/vb/error.h"
#include "tests/e2e/eventwait.h"

#include <QApplication>
#include <QDir>
#include <QWidget>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace outlook;

namespace {

// Builds a request by copying the extra fields and then setting "cmd", which replaces any "cmd"
// already in more; cmd("activate", {{"index", 1}}) gives {"cmd":"activate","index":1}.
QJsonObject cmd(const char* name, const QJsonObject& more = {}) {
    QJsonObject o = more;
    o.insert(QStringLiteral("cmd"), QLatin1String(name));
    return o;
}

// Gives each test its own mailbox and run folder under a fresh temporary directory, and on
// teardown kills every host the test started or learned of, so no host lingers to answer the next
// test's connections.
class HostProcessTest : public ::testing::Test {
protected:
    // The variables are set before any host starts because start() copies the system environment,
    // including these values, into each child.
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        m_root = m_tmp.path() + QStringLiteral("/mailbox");
        QDir().mkpath(m_tmp.path() + QStringLiteral("/run"));
        // Owner-only permissions leave the folder with no group or other bits.
        QFile::setPermissions(m_tmp.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_oldMailbox = qgetenv("HORALIND_MAILBOX_DIR");
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("HORALIND_MAILBOX_DIR", m_root.toUtf8());
        qputenv("XDG_RUNTIME_DIR", (m_tmp.path() + QStringLiteral("/run")).toUtf8());
        Application::open(m_root);  // the mailbox with its default folders
    }
    // Hosts started through QProcess are killed and waited for up to 5 s each; hosts started by
    // the library are known only by pid and get SIGKILL.
    void TearDown() override {
        for (auto& p : m_processes) {
            p->kill();
            p->waitForFinished(5000);
        }
        // Pids of 0 and 1 are skipped: kill with pid 0 would signal the whole process group, and 1
        // is init.
        for (qint64 pid : m_pids)
            if (pid > 1) ::kill(pid_t(pid), SIGKILL);
        // Cleared so a later test does not launch the host program implicitly.
        Application::setHostProgram({});
        qputenv("HORALIND_MAILBOX_DIR", m_oldMailbox);
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    }
    // The offscreen platform lets the host create windows without a display, and its stderr goes
    // to the test's own. A failed start is only flagged, not aborted. The returned pointer stays
    // valid until TearDown because m_processes owns the process.
    QProcess* start(const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(HL_CALENDAR), args);
        EXPECT_TRUE(p->waitForStarted(5000));
        m_processes.push_back(std::move(p));
        return m_processes.back().get();
    }
    // Retries because a freshly started host needs time before it listens. Each attempt calls
    // connect with 200 and then sleeps 50 ms. With ms of 0 or less it never tries and returns
    // nullptr.
    std::unique_ptr<HostClient> connectWithin(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (auto c = HostClient::connect(m_root, 200)) return c;
            QThread::msleep(50);
        }
        return nullptr;
    }

    QTemporaryDir m_tmp;
    QString m_root;
    QByteArray m_oldMailbox, m_oldRuntime;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    // Pids of hosts started by Application::attachOrStart rather than start(), which are therefore
    // not in m_processes.
    std::vector<qint64> m_pids;
};

// Started on "Calendar", the host has one explorer. addExplorer adds a second one and makes it
// active, so the count is 2, and index 1 brings back the first. A path leaving the mailbox throws,
// and so does index 7 past the two explorers.
TEST_F(HostProcessTest, AnswersVersionAndTheFolderTheUserLooksAt) {
    start({QStringLiteral("Calendar")});
    auto client = connectWithin(kEventWaitMs);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->request(cmd("version")).value("version").toString(), QStringLiteral("12.0.0.6423"));
    EXPECT_EQ(client->request(cmd("activeFolder")).value("folder").toString(), QStringLiteral("Calendar"));
    EXPECT_EQ(client->request(cmd("addExplorer", {{"folder", "Inbox"}})).value("name").toString(), QStringLiteral("Inbox"));
    EXPECT_EQ(client->request(cmd("activeFolder")).value("folder").toString(), QStringLiteral("Inbox"));
    EXPECT_EQ(client->request(cmd("explorers")).value("count").toInt(), 2);
    client->request(cmd("activate", {{"index", 1}}));
    EXPECT_EQ(client->request(cmd("activeFolder")).value("folder").toString(), QStringLiteral("Calendar"));
    EXPECT_THROW(client->request(cmd("addExplorer", {{"folder", "../../etc"}})), vb::Error);
    EXPECT_THROW(client->request(cmd("activate", {{"index", 7}})), vb::Error);

    // The socket and its folder are the user's own.
    const QString path = hostSocketPath(m_root);
    // Masking with 077 keeps only the group and other permission bits, so zero means only the
    // owner can reach the socket and its folder. A failure prints the mode in octal.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
}

// Every malformed line must get an answer on the same connection with ok false and the expected
// text in the error. A missing cmd counts as unknown, and a string index is reported as out of
// bounds.
TEST_F(HostProcessTest, BadMessagesGetAnErrorAndTheHostGoesOn) {
    start({});
    auto client = connectWithin(kEventWaitMs);
    ASSERT_TRUE(client);
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* error;
    } cases[] = {
        {"no JSON", "hello\n", "no request"},
        {"an array", "[1,2]\n", "no request"},
        {"unknown command", "{\"cmd\":\"format\"}\n", "Unknown request"},
        {"no command", "{}\n", "Unknown request"},
        {"a wrong type", "{\"cmd\":\"activate\",\"index\":\"x\"}\n", "out of bounds"},
    };
    for (const auto& c : cases) {
        const QJsonObject answer = client->rawRequest(c.bytes);
        EXPECT_FALSE(answer.value("ok").toBool()) << c.what;
        EXPECT_TRUE(answer.value("error").toString().contains(QLatin1String(c.error))) << c.what << ": "
                                                                                        << answer.value("error").toString().toStdString();
    }
    // A message 100 bytes over kMaxHostMessage, with no newline, must be refused as too long
    // rather than buffered without end.
    const QJsonObject tooLong = client->rawRequest(QByteArray(kMaxHostMessage + 100, 'x'));
    EXPECT_FALSE(tooLong.value("ok").toBool());
    EXPECT_TRUE(tooLong.value("error").toString().contains(QStringLiteral("too long")));

    // A new connection after all these errors shows that the host is still serving requests.
    auto again = connectWithin(5000);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->request(cmd("version")).value("ok").toBool());
}

// The host runs without a window, so only the mail it shows can keep it alive once the client
// disconnects. waitForFinished returning false after 1.5 s means the host is still running.
TEST_F(HostProcessTest, AMailShownByTheHostOutlivesTheProgramThatAsked) {
    QProcess* host = start({QStringLiteral("--no-window")});
    QString name;
    {
        // Scoped so that this Application and mail are released before the host is asked; only the
        // file name is kept.
        auto app = Application::open(m_root);
        auto mail = std::static_pointer_cast<MailItem>(app->CreateItem(olMailItem));
        mail->setSubject(QStringLiteral("Error report"));
        mail->Save();
        name = mail->fileName();
    }
    {
        auto client = connectWithin(kEventWaitMs);
        ASSERT_TRUE(client);
        EXPECT_TRUE(client->request(cmd("showMail", {{"file", name}})).value("ok").toBool());
        // A file path reaching outside the mail's folder is refused with an error.
        EXPECT_THROW(client->request(cmd("showMail", {{"file", "../Calendar/x.ics"}})), vb::Error);
    }
    // The program let go; the mail window keeps the host.
    EXPECT_FALSE(host->waitForFinished(1500));
    EXPECT_TRUE(connectWithin(2000));
}

TEST_F(HostProcessTest, AnAttachedProgramsSavedDraftOpensInTheHostAndOutlivesTheProgram) {
    Application::setHostProgram(QStringLiteral(HL_CALENDAR));
    // Counts the visible top-level mail windows in this process by their object name.
    auto localMailWindows = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("frmMailItem") && w->isVisible()) ++n;
        return n;
    };
    qint64 hostPid = 0;
    {
        auto app = Application::attachOrStart();
        hostPid = app->startedHostProcessId();
        ASSERT_NE(hostPid, 0);
        m_pids.push_back(hostPid);
        struct Case {
            const char* what;
            bool save;
            int localWindows;  // shown by this program
        } cases[] = {{"a saved mail of Drafts goes to the host", true, 0}, {"an unsaved mail has no file there", false, 1}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            auto mail = std::static_pointer_cast<MailItem>(app->CreateItem(olMailItem));
            mail->setSubject(QStringLiteral("Error in Reporting"));
            if (c.save) mail->Save();
            mail->Display(false);
            EXPECT_EQ(localMailWindows(), c.localWindows);
        }
        // Removes the local mail windows before the Application is released.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("frmMailItem")) delete w;
    }
    // The program let go of the host, which started without a window: only the mail window
    // keeps it running.
    QThread::msleep(1500);
    // Signal 0 sends nothing and only checks that the pid still exists, so a return of 0 means the
    // host is still alive.
    EXPECT_EQ(::kill(pid_t(hostPid), 0), 0) << "the host ended with the program";
    EXPECT_TRUE(connectWithin(2000));
}

// The second start finds the running host, passes it "Inbox" and exits with code 0. The first
// host, which had one explorer, then has two with Inbox active.
TEST_F(HostProcessTest, ASecondStartHandsOverAndEnds) {
    start({});
    auto client = connectWithin(kEventWaitMs);
    ASSERT_TRUE(client);
    QProcess* second = start({QStringLiteral("Inbox")});
    ASSERT_TRUE(second->waitForFinished(kEventWaitMs));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(client->request(cmd("explorers")).value("count").toInt(), 2);
    EXPECT_EQ(client->request(cmd("activeFolder")).value("folder").toString(), QStringLiteral("Inbox"));
}

// Killing the host leaves its socket file in place. A new start must still come up and serve on
// the same path.
TEST_F(HostProcessTest, AKilledHostsSocketDoesNotStopTheNextStart) {
    QProcess* first = start({});
    ASSERT_TRUE(connectWithin(kEventWaitMs));
    first->kill();
    first->waitForFinished(5000);
    EXPECT_TRUE(QFileInfo::exists(hostSocketPath(m_root))) << "the dead host's socket is left behind";
    start({QStringLiteral("Inbox")});
    auto client = connectWithin(kEventWaitMs);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->request(cmd("activeFolder")).value("folder").toString(), QStringLiteral("Inbox"));
}

// A host started by attachOrStart has no window and no explorers, so ActiveExplorer is null until
// Add. Item(1) is the first explorer added, Inbox, and Item(3) past the two explorers throws.
TEST_F(HostProcessTest, AttachOrStartStartsAHostWithoutWindowAndShowsTheAskedFolder) {
    Application::setHostProgram(QStringLiteral(HL_CALENDAR));
    {
        auto app = Application::attachOrStart();
        ASSERT_TRUE(app->host());
        ASSERT_NE(app->startedHostProcessId(), 0);
        m_pids.push_back(app->startedHostProcessId());
        EXPECT_EQ(app->Version(), QStringLiteral("12.0.0.6423"));
        EXPECT_EQ(app->ActiveExplorer(), nullptr) << "a host started without a window shows no folder";
        EXPECT_EQ(app->Explorers()->Count(), 0);
        // What a program does then: add an explorer on the folder it needs.
        auto nameSpace = app->GetNamespace(QStringLiteral("MAPI"));
        app->Explorers()->Add(nameSpace->GetDefaultFolder(olFolderInbox), 0);
        ASSERT_TRUE(app->ActiveExplorer());
        EXPECT_EQ(app->ActiveExplorer()->CurrentFolder()->Name(), QStringLiteral("Inbox"));
        EXPECT_EQ(app->Explorers()->Count(), 1);
        // While one attachment is held, attachOrStart returns the same object.
        EXPECT_EQ(Application::attachOrStart(), app) << "one attachment per process";
        // Activating the first explorer (after another was added) brings its folder back.
        app->Explorers()->Add(nameSpace->GetDefaultFolder(olFolderCalendar), 0);
        EXPECT_EQ(app->ActiveExplorer()->CurrentFolder()->Name(), QStringLiteral("Calendar"));
        app->Explorers()->Item(1)->Activate();
        EXPECT_EQ(app->ActiveExplorer()->CurrentFolder()->Name(), QStringLiteral("Inbox"));
        EXPECT_THROW(app->Explorers()->Item(3), vb::Error);
    }
    // A second program attaches to the same host.
    auto other = Application::attachOrStart();
    EXPECT_EQ(other->startedHostProcessId(), 0);
    EXPECT_EQ(other->ActiveExplorer()->CurrentFolder()->Name(), QStringLiteral("Inbox"));
}

// A host without windows ends once its only client disconnects.
TEST_F(HostProcessTest, AHostStartedForAProgramEndsWhenTheProgramLetsGo) {
    QProcess* host = start({QStringLiteral("--no-window")});
    {
        auto client = connectWithin(kEventWaitMs);
        ASSERT_TRUE(client);
        EXPECT_TRUE(client->request(cmd("version")).value("ok").toBool());
    }
    EXPECT_TRUE(host->waitForFinished(kEventWaitMs));
}

}  // namespace
