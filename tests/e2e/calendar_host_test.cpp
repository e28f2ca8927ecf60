// The calendar host hl-calendar as a real process under Xvfb, with the programs that attach
// to it: the user's folder switch seen through the socket, starting it from a program, the
// reporting program on the host's folder, the socket's safety, the error report's mail, and
// screenshots of an explorer week with the test add-in's bar and an appointment with its
// pane (written to HL_E2E_SHOTS, else the test's folder).
//
// Every process a test starts is ended by the test: those it started itself by their id,
// those started by a program (a host started on demand) through the id of their window on
// the test's own X display.
#include "common/runtime/errorhandling.h"
#include "common/settings/outlookcode.h"
#include "platform/outlook/application.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/hostlink.h"
#include "platform/outlook/namespace.h"
#include "platform/vb/error.h"
#include "platform/win/dialogs.h"
#include "platform/win/process.h"
#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "common/runtime/languages.h"
#include "common/runtime/phrasevariables.h"
#include "tests/support/commonrows.h"
#include "tests/e2e/eventwait.h"
#include "tests/support/seams.h"
#include "tests/support/settingsdatabase.h"
#include "tests/support/typeddates.h"

#include <QCoreApplication>
#include <QDate>
#include <QSet>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kBin = QStringLiteral(HL_BIN_DIR);
const QString kCalendar = kBin + QStringLiteral("/hl-calendar");

QJsonObject cmd(const char* name, const QJsonObject& more = {}) {
    QJsonObject o = more;
    o.insert(QStringLiteral("cmd"), QLatin1String(name));
    return o;
}

// Runs a tool to its end and gives its standard output.
QString run(const QString& program, const QStringList& args, int timeoutMs = kEventWaitMs) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// One calendar file with one appointment.
void writeEvent(const QString& folder, const QString& uid, const QString& subject, const QString& start, const QString& end) {
    QFile f(folder + QLatin1Char('/') + uid + QStringLiteral(".ics"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//e2e//EN\r\nBEGIN:VEVENT\r\nUID:%1\r\n"
                           "DTSTAMP:20260101T000000Z\r\nDTSTART:%2\r\nDTEND:%3\r\nSUMMARY:%4\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                .arg(uid, start, end, subject)
                .toUtf8());
}

// One calendar file with an appointment of today.
void writeAppointment(const QString& folder, const QString& uid, const QString& subject, const QString& categories) {
    QDir().mkpath(folder);
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    QFile f(folder + QLatin1Char('/') + uid + QStringLiteral(".ics"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//e2e//EN\r\nBEGIN:VEVENT\r\nUID:%1\r\n"
                           "DTSTAMP:20260101T000000Z\r\nDTSTART:%2T090000\r\nDTEND:%2T103000\r\nSUMMARY:%3\r\n"
                           "CATEGORIES:%4\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                .arg(uid, day, subject, categories)
                .toUtf8());
}

class CalendarHostE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Xvfb picks a free display itself and names it on its output, so tests that run at
        // the same time never share one. It never resets: a host that connects while the
        // server starts afresh after its last client left would be dropped.
        s_xvfb = new QProcess;
        s_xvfb->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-screen"), QStringLiteral("0"),
                                               QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        ASSERT_TRUE(s_xvfb->waitForStarted(kEventWaitMs)) << "Xvfb cannot be started";
        QElapsedTimer t;
        t.start();
        while (!s_xvfb->canReadLine() && t.elapsed() < kEventWaitMs) s_xvfb->waitForReadyRead(200);
        const QString number = QString::fromLatin1(s_xvfb->readLine()).trimmed();
        ASSERT_FALSE(number.isEmpty()) << "Xvfb names no display";
        s_display = QLatin1Char(':') + number;
        qputenv("DISPLAY", s_display.toUtf8());
        for (int i = 0; i < 100; ++i) {
            if (!run(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")}).isEmpty()) return;
            QThread::msleep(100);
        }
        FAIL() << "Xvfb does not answer";
    }
    static void TearDownTestSuite() {
        if (s_xvfb) {
            s_xvfb->terminate();
            if (!s_xvfb->waitForFinished(5000)) s_xvfb->kill();
            delete s_xvfb;
            s_xvfb = nullptr;
        }
    }

    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        m_root = m_tmp.path() + QStringLiteral("/mailbox");
        const QString runtime = m_tmp.path() + QStringLiteral("/run");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const std::pair<const char*, QString> vars[] = {
            {"HORALIND_MAILBOX_DIR", m_root},
            {"HORALIND_REGISTRY_DIR", m_tmp.path() + QStringLiteral("/registry")},
            {"HORALIND_DOCUMENTS_DIR", m_tmp.path() + QStringLiteral("/documents")},
            {"HORALIND_DATABASE_DIR", m_tmp.path() + QStringLiteral("/documents/My Horalinds")},
            {"HORALIND_PROGRAM_DIR", kBin},
            {"XDG_RUNTIME_DIR", runtime},
            {"QT_QPA_PLATFORM", QStringLiteral("xcb")},
        };
        for (const auto& [name, value] : vars) {
            m_saved.push_back({name, qgetenv(name)});
            qputenv(name, value.toUtf8());
        }
        QDir().mkpath(m_tmp.path() + QStringLiteral("/documents"));
        // A box of this process is recorded, and its end is an exception, never a wait or an exit.
        win::setDialogProvider(m_dialogs);
        win::setEndProcessHandler([](int code) { throw hltest::ProgramEnded(code); });
        outlook::Application::open(m_root);  // the mailbox with its default folders
    }

    void TearDown() override {
        hl::releaseOutlook();
        outlook::Application::setHostProgram({});
        // Whatever shows a window on the test's own display was started by this test.
        for (const QString& id : run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral(".")})
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const qint64 pid = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowpid"), id}).toLongLong();
            if (pid > 1 && pid != QCoreApplication::applicationPid()) m_pids.insert(pid);
        }
        for (auto& p : m_processes) {
            p->kill();
            p->waitForFinished(5000);
        }
        for (qint64 pid : m_pids) ::kill(pid_t(pid), SIGKILL);
        for (qint64 pid : m_pids)
            for (int i = 0; i < 50 && ::kill(pid_t(pid), 0) == 0; ++i) QThread::msleep(50);
        win::setDialogProvider(nullptr);
        win::setEndProcessHandler(nullptr);
        for (const auto& [name, value] : m_saved) {
            if (value.isNull()) qunsetenv(name);
            else qputenv(name, value);
        }
    }

    QProcess* start(const QString& program, const QStringList& args = {}) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(program, args);
        EXPECT_TRUE(p->waitForStarted(kEventWaitMs)) << program.toStdString();
        m_processes.push_back(std::move(p));
        return m_processes.back().get();
    }
    std::unique_ptr<outlook::HostClient> connectWithin(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (auto c = outlook::HostClient::connect(m_root, 200)) return c;
            QThread::msleep(50);
        }
        return nullptr;
    }
    // The visible window whose whole name matches pattern, waiting up to timeoutMs; empty
    // when none shows.
    QString findWindow(const QString& pattern, int timeoutMs = kEventWaitMs) {
        QElapsedTimer t;
        t.start();
        do {
            const QString ids = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                QStringLiteral("--name"), pattern});
            if (!ids.isEmpty()) return ids.section(QLatin1Char('\n'), 0, 0);
            QThread::msleep(100);
        } while (t.elapsed() < timeoutMs);
        return {};
    }
    qint64 windowPid(const QString& id) { return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowpid"), id}).toLongLong(); }
    void click(const QString& window, int x, int y, int count = 1) {
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
                                        QString::number(y), QStringLiteral("click"), QStringLiteral("--repeat"),
                                        QString::number(count), QStringLiteral("1")});
    }
    void key(const QString& window, const QString& keys) {
        run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window, QStringLiteral("key"),
                                        QStringLiteral("--clearmodifiers"), keys});
    }
    bool shown(const QString& window) {
        return run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}).contains(QLatin1String("IsViewable"));
    }
    // Keys for a message box, sent again until the box took them (it is gone): a key sent
    // before a loaded machine gave the box the focus goes nowhere. False when it stays.
    bool answer(const QString& box, const QString& keys) {
        QElapsedTimer t;
        t.start();
        for (int sent = 1; shown(box); ++sent) {
            if (t.elapsed() > kEventWaitMs) return false;
            key(box, keys);
            QElapsedTimer wait;
            wait.start();
            while (shown(box) && wait.elapsed() < 5000 * sent) QThread::msleep(100);
        }
        return true;
    }
    // The report window's listed rows reported: OK, then Yes to the question before the report.
    void reportListed(const QString& window, const QString& shotName) {
        QThread::msleep(1000);
        shot(window, shotName);
        click(window, 712, 432);
        const QString question = findWindow(QStringLiteral("^Horalind for Outlook Reporting$"));
        ASSERT_FALSE(question.isEmpty()) << "no question before the report";
        ASSERT_TRUE(answer(question, QStringLiteral("Return"))) << "the question did not take Yes";
    }
    // Text typed key by key into the focused widget of a window, as a keyboard gives it.
    void type(const QString& window, const QString& text) {
        run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window, QStringLiteral("type"),
                                        QStringLiteral("--delay"), QStringLiteral("15"), text});
    }
    QString shot(const QString& window, const QString& name) {
        const QString dir = qEnvironmentVariableIsEmpty("HL_E2E_SHOTS") ? QDir::currentPath() : qEnvironmentVariable("HL_E2E_SHOTS");
        QDir().mkpath(dir);
        const QString file = dir + QLatin1Char('/') + name;
        run(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), window});
        QThread::msleep(500);
        run(QStringLiteral("import"), {QStringLiteral("-window"), window, file});
        return file;
    }
    bool ended(qint64 pid, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (::kill(pid_t(pid), 0) != 0) return true;
            QThread::msleep(50);
        }
        return false;
    }

    QTemporaryDir m_tmp;
    QString m_root;
    std::shared_ptr<hltest::ScriptedDialogs> m_dialogs = std::make_shared<hltest::ScriptedDialogs>();
    std::vector<std::pair<const char*, QByteArray>> m_saved;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QSet<qint64> m_pids;
    static inline QProcess* s_xvfb = nullptr;
    static inline QString s_display;
};

TEST_F(CalendarHostE2E, TheHostAnswersItsVersionAndTheFolderTheUserSwitchedTo) {
    QSettings(m_root + QStringLiteral("/mailbox.ini"), QSettings::IniFormat).setValue(QStringLiteral("Host/Version"), QStringLiteral("11.0.0.8118"));
    start(kCalendar);
    const QString window = findWindow(QStringLiteral("^Calendar - Calendar$"));
    ASSERT_FALSE(window.isEmpty()) << "no calendar window";
    auto client = connectWithin(kEventWaitMs);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->request(cmd("version")).value("version").toString(), QStringLiteral("11.0.0.8118"));
    EXPECT_EQ(client->request(cmd("activeFolder")).value("folder").toString(), QStringLiteral("Calendar"));
    // The folder list: the mailbox, then Calendar, Drafts and Inbox a row each (Inbox's row
    // under the window's one tool bar).
    QThread::msleep(500);
    click(window, 60, 78);
    EXPECT_FALSE(findWindow(QStringLiteral("^Inbox - Calendar$"), kEventWaitMs).isEmpty()) << "the click did not reach Inbox";
    EXPECT_EQ(client->request(cmd("activeFolder")).value("folder").toString(), QStringLiteral("Inbox"));
    EXPECT_EQ(client->request(cmd("explorers")).value("count").toInt(), 1);
}

TEST_F(CalendarHostE2E, AProgramStartsTheHostOrAttachesAndTheAskedFolderIsShown) {
    outlook::Application::setHostProgram(kCalendar);
    struct Case {
        const char* what;
        QStringList running;  // the host started beforehand, and its arguments; empty: none runs
        int asked;            // the default folder the program asks for
        const char* window;   // the window shown afterwards
        const char* folder;   // the active folder afterwards
        int explorers;
    } cases[] = {
        {"no host: started, a calendar window opens", {}, outlook::olFolderCalendar, "^Calendar - Calendar$", "Calendar", 1},
        {"no host: started, the inbox asked for", {}, outlook::olFolderInbox, "^Inbox - Calendar$", "Inbox", 1},
        {"a host without window: the asked folder is added", {"--no-window"}, outlook::olFolderCalendar, "^Calendar - Calendar$",
         "Calendar", 1},
        {"a host showing the inbox: attached, no window added", {"Inbox"}, outlook::olFolderCalendar, "^Inbox - Calendar$", "Inbox", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qint64 hostPid = 0;
        std::unique_ptr<outlook::HostClient> holding;  // a host without window ends when nobody holds it
        if (!c.running.isEmpty()) {
            QProcess* host = start(kCalendar, c.running);
            hostPid = host->processId();
            holding = connectWithin(kEventWaitMs);
            ASSERT_TRUE(holding);
        }
        hl::subStartOutlook(qint16(c.asked));
        holding.reset();
        ASSERT_TRUE(hl::gOutlookApp);
        EXPECT_TRUE(m_dialogs->shown.empty()) << m_dialogs->lastPrompt().toStdString();
        if (!hostPid) hostPid = hl::gOutlookApp->startedHostProcessId();
        EXPECT_EQ(hl::gOutlookApp->startedHostProcessId() != 0, c.running.isEmpty());
        m_pids.insert(hostPid);
        const QString window = findWindow(QLatin1String(c.window));
        ASSERT_FALSE(window.isEmpty());
        EXPECT_EQ(windowPid(window), hostPid) << "the window is the host's";
        ASSERT_TRUE(hl::gOutlookApp->ActiveExplorer());
        EXPECT_EQ(hl::gOutlookApp->ActiveExplorer()->CurrentFolder()->Name(), QLatin1String(c.folder));
        EXPECT_EQ(hl::gOutlookApp->Explorers()->Count(), c.explorers);
        EXPECT_EQ(hl::fncGetOutlookVersion(), 12);
        // The next case starts with no host.
        hl::releaseOutlook();
        if (!m_processes.empty() && m_processes.back()->processId() == hostPid) {
            m_processes.back()->kill();
            m_processes.back()->waitForFinished(5000);
        }
        ::kill(pid_t(hostPid), SIGKILL);
        EXPECT_TRUE(ended(hostPid, kEventWaitMs));
    }
}

TEST_F(CalendarHostE2E, TheReportingProgramListsTheFolderTheHostShows) {
    // The first settings' lists hold Internal and Development.
    const QString project = m_root + QStringLiteral("/Calendar/Project");
    writeAppointment(project, QStringLiteral("p1"), QStringLiteral("Project work"), QStringLiteral("Internal,Development"));
    writeAppointment(m_root + QStringLiteral("/Calendar"), QStringLiteral("c1"), QStringLiteral("Other work"), QStringLiteral("Internal,Development"));
    ASSERT_FALSE(run(QStringLiteral(FIRST_SETTINGS), {}, kEventWaitMs).isEmpty());
    auto contents = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray otherBefore = contents(m_root + QStringLiteral("/Calendar/c1.ics"));
    const QByteArray projectBefore = contents(project + QStringLiteral("/p1.ics"));
    struct Case {
        const char* folder;
        bool window;  // the report window shows (else the program ends without one)
    } cases[] = {{"Inbox", false}, {"Calendar/Project", true}};
    QProcess* host = start(kCalendar, {QStringLiteral("Inbox")});
    auto client = connectWithin(kEventWaitMs);
    ASSERT_TRUE(client);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        client->request(cmd("addExplorer", {{"folder", QLatin1String(c.folder)}}));
        const int explorers = client->request(cmd("explorers")).value("count").toInt();
        QProcess* reporting = start(kBin + QStringLiteral("/HLReporting"));
        if (!c.window) {
            EXPECT_TRUE(reporting->waitForFinished(kEventWaitMs)) << "a mail folder ends the program";
            continue;
        }
        const QString window = findWindow(QStringLiteral("^Horalind for Outlook Reporting .+"), kEventWaitMs);
        ASSERT_FALSE(window.isEmpty()) << "no report window";
        EXPECT_EQ(windowPid(window), reporting->processId());
        EXPECT_EQ(client->request(cmd("explorers")).value("count").toInt(), explorers) << "the program opened no window of its own";
        // OK reports the listed row: the report date lands in the appointment of the host's
        // folder, and the default calendar's is left alone.
        ASSERT_NO_FATAL_FAILURE(reportListed(window, QStringLiteral("reporting-project.png")));
        QElapsedTimer t;
        t.start();
        while (contents(project + QStringLiteral("/p1.ics")) == projectBefore && t.elapsed() < kEventWaitMs) QThread::msleep(100);
        EXPECT_NE(contents(project + QStringLiteral("/p1.ics")), projectBefore) << "the host's folder was not reported";
        EXPECT_EQ(contents(m_root + QStringLiteral("/Calendar/c1.ics")), otherBefore);
    }
    EXPECT_EQ(host->state(), QProcess::Running);
}

TEST_F(CalendarHostE2E, TheSocketIsTheUsersOwnAndBadInputLeavesTheHostAnswering) {
    QProcess* host = start(kCalendar);
    auto client = connectWithin(kEventWaitMs);
    ASSERT_TRUE(client);
    const QString path = outlook::hostSocketPath(m_root);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
    EXPECT_EQ(st.st_uid, ::getuid());
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;

    if (::getuid() == 0) {
        // Another user does not reach it (a child that becomes "nobody" tries).
        // (The child only makes system calls: everything else is prepared before the fork.)
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(addr.sun_path, p.constData(), std::min<size_t>(p.size(), sizeof addr.sun_path - 1));
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ::_exit(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1) << "another user connected";
    }

    const QByteArray bad[] = {"hello\n", "{\"cmd\":\"showMail\",\"file\":\"../Calendar/x.ics\"}\n", "{\"cmd\":\"activate\",\"index\":-1}\n",
                              "\xff\xfe{}\n", QByteArray(outlook::kMaxHostMessage + 10, 'x')};
    for (const QByteArray& bytes : bad) {
        auto raw = connectWithin(kEventWaitMs);
        ASSERT_TRUE(raw);
        const QJsonObject answer = raw->rawRequest(bytes);
        EXPECT_FALSE(answer.value("ok").toBool()) << bytes.left(60).toStdString();
        EXPECT_FALSE(answer.value("error").toString().isEmpty());
    }
    EXPECT_EQ(client->request(cmd("activeFolder")).value("folder").toString(), QStringLiteral("Calendar"));
    EXPECT_EQ(host->state(), QProcess::Running);
    EXPECT_FALSE(findWindow(QStringLiteral("^Calendar - Calendar$"), kEventWaitMs).isEmpty());
}

TEST_F(CalendarHostE2E, ASecondStartEndsAtOnceAndAKilledHostDoesNotStopTheNext) {
    QProcess* first = start(kCalendar);
    ASSERT_FALSE(findWindow(QStringLiteral("^Calendar - Calendar$")).isEmpty());
    auto client = connectWithin(kEventWaitMs);
    ASSERT_TRUE(client);
    QElapsedTimer t;
    t.start();
    QProcess* second = start(kCalendar, {QStringLiteral("Inbox")});
    ASSERT_TRUE(second->waitForFinished(kEventWaitMs));
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(client->request(cmd("explorers")).value("count").toInt(), 2) << "its folder went to the running host";
    EXPECT_EQ(windowPid(findWindow(QStringLiteral("^Inbox - Calendar$"))), first->processId());

    first->kill();
    first->waitForFinished(5000);
    client.reset();
    ASSERT_TRUE(QFileInfo::exists(outlook::hostSocketPath(m_root))) << "the killed host's socket is left behind";
    QProcess* third = start(kCalendar, {QStringLiteral("Drafts")});
    const QString window = findWindow(QStringLiteral("^Drafts - Calendar$"));
    ASSERT_FALSE(window.isEmpty());
    EXPECT_EQ(windowPid(window), third->processId());
    auto again = connectWithin(kEventWaitMs);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->request(cmd("activeFolder")).value("folder").toString(), QStringLiteral("Drafts"));
}

TEST_F(CalendarHostE2E, AskedToEndTheHostEndsInOrderAndTheNextStartServes) {
    QProcess* host = start(kCalendar);
    ASSERT_FALSE(findWindow(QStringLiteral("^Calendar - Calendar$")).isEmpty());
    ASSERT_TRUE(connectWithin(kEventWaitMs));
    ::kill(pid_t(host->processId()), SIGTERM);
    ASSERT_TRUE(host->waitForFinished(kEventWaitMs));
    EXPECT_EQ(host->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host->exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(outlook::hostSocketPath(m_root))) << "an orderly end removes the socket";
    QProcess* next = start(kCalendar, {QStringLiteral("Inbox")});
    EXPECT_EQ(windowPid(findWindow(QStringLiteral("^Inbox - Calendar$"))), next->processId());
}

// A window the host is asked to bring forward is in front when the answer comes, before any
// event of the window system reaches the host: a program that shows its own window after the
// answer (the personal settings after the calendar they start) keeps it in front of the
// calendar's.
TEST_F(CalendarHostE2E, AWindowBroughtForwardIsInFrontWhenTheAnswerComes) {
    // Whether window a lies above window b on the display (the root's children, top first).
    auto above = [](const QString& a, const QString& b) {
        const QStringList lines = run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")}).split(QLatin1Char('\n'));
        auto at = [&](const QString& id) {
            const QString hex = QStringLiteral("0x%1 ").arg(id.toULongLong(), 0, 16);
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i].trimmed().startsWith(hex)) return i;
            return -1;
        };
        return at(a) >= 0 && at(b) >= 0 && at(a) < at(b);
    };
    start(kCalendar, {QStringLiteral("--no-window")});
    auto client = connectWithin(kEventWaitMs);
    ASSERT_TRUE(client);
    const int id = client->request(cmd("addExplorer", {{"folder", "Inbox"}})).value("id").toInt();
    const QString calendar = findWindow(QStringLiteral("^Inbox - Calendar$"));
    ASSERT_FALSE(calendar.isEmpty());
    const std::pair<const char*, QJsonObject> asks[] = {{"activate", {{"index", 1}}}, {"activateWindow", {{"id", id}}}};
    for (const auto& [name, args] : asks) {
        SCOPED_TRACE(name);
        // another program's window over the calendar's
        start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("500x300+0+0"), QStringLiteral("over the calendar")});
        const QString other = findWindow(QStringLiteral("^xmessage$"));
        ASSERT_FALSE(other.isEmpty());
        QElapsedTimer t;
        t.start();
        while (!above(other, calendar) && t.elapsed() < kEventWaitMs) QThread::msleep(50);
        ASSERT_TRUE(above(other, calendar)) << "the other window never lay over the calendar's";
        client->request(cmd(name, args));
        EXPECT_TRUE(above(calendar, other)) << "the calendar's window is behind the other when the host answers";
        m_processes.back()->kill();
        m_processes.back()->waitForFinished(kEventWaitMs);
        while (!findWindow(QStringLiteral("^xmessage$"), 0).isEmpty() && t.elapsed() < kEventWaitMs) QThread::msleep(50);
    }
}

TEST_F(CalendarHostE2E, TheErrorReportsMailOpensInTheHostAndStaysAfterTheProgramEnded) {
    QProcess* failing = start(QStringLiteral(ERROR_MAIL_DRIVER));
    const QString box = findWindow(QStringLiteral("^Horalind for Outlook Reporting$"));
    ASSERT_FALSE(box.isEmpty()) << "no error report";
    ASSERT_TRUE(answer(box, QStringLiteral("Return")));  // Yes, the default button
    const QString mail = findWindow(QStringLiteral("^Error in Horalind for Outlook Reporting .* - Message$"));
    ASSERT_FALSE(mail.isEmpty()) << "no mail window";
    ASSERT_TRUE(failing->waitForFinished(kEventWaitMs));
    EXPECT_EQ(failing->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(failing->exitCode(), hl::kErrorExitStatus) << "an end after the error report is no success";
    const qint64 hostPid = windowPid(mail);
    m_pids.insert(hostPid);
    EXPECT_NE(hostPid, failing->processId());
    QThread::msleep(1500);
    EXPECT_FALSE(findWindow(QStringLiteral("^Error in Horalind for Outlook Reporting .* - Message$"), kEventWaitMs).isEmpty())
        << "the mail window went with the program";
    EXPECT_EQ(::kill(pid_t(hostPid), 0), 0);
    shot(mail, QStringLiteral("error-mail.png"));
    // The mail lies in Drafts, with the report in its body.
    const QStringList drafts = QDir(m_root + QStringLiteral("/Drafts")).entryList(QDir::Files);
    ASSERT_EQ(drafts.size(), 1);
    QFile f(m_root + QStringLiteral("/Drafts/") + drafts.first());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("modTest.subFail"));
}

TEST_F(CalendarHostE2E, ScreenshotsOfAWeekWithTheTestBarAndAnAppointmentWithThePane) {
    ASSERT_EQ(QProcess::execute(kCalendar, {QStringLiteral("--register"), QStringLiteral(TEST_ADDIN)}), 0);
    writeAppointment(m_root + QStringLiteral("/Calendar"), QStringLiteral("w1"), QStringLiteral("Project meeting"), QStringLiteral("Acme"));
    start(kCalendar);
    const QString window = findWindow(QStringLiteral("^Calendar - Calendar$"));
    ASSERT_FALSE(window.isEmpty());
    QThread::msleep(500);
    const QString week = shot(window, QStringLiteral("explorer-week-test-bar.png"));
    EXPECT_TRUE(QFileInfo(week).size() > 0);
    // The appointment's row (below the test bar's own row), then Enter opens it.
    click(window, 400, 128);
    key(window, QStringLiteral("Return"));
    const QString appointment = findWindow(QStringLiteral("^Project meeting - Appointment$"));
    ASSERT_FALSE(appointment.isEmpty()) << "the appointment did not open";
    QThread::msleep(500);
    const QString pane = shot(appointment, QStringLiteral("appointment-with-pane.png"));
    EXPECT_TRUE(QFileInfo(pane).size() > 0);
}

// The locales of the table of typed dates, each once, in the table's order.
std::vector<std::string> typedDateLocales() {
    std::vector<std::string> out;
    for (const auto& c : hltest::typedDateCases())
        if (std::find(out.begin(), out.end(), c.locale) == out.end()) out.push_back(c.locale);
    return out;
}

// One locale of the table per test: each starts the host in its locale and types every
// text twice, which on a loaded machine takes a while.
class CalendarHostLocaleE2E : public CalendarHostE2E, public ::testing::WithParamInterface<std::string> {};

// The typed-date table through the running host, in one of its locales: each text typed
// into the explorer's date box (the day's list, opened, shows which day it took), then into
// the Start of an appointment: a click into the field, Ctrl+A, the whole text typed and Tab;
// Ctrl+S saves. What cannot be read brings a message and leaves the earlier value.
TEST_P(CalendarHostLocaleE2E, TypedDatesAreTakenAsMeantOrRefusedWithAMessage) {
    const QString locale = QString::fromStdString(GetParam());
    const QString calendar = m_root + QStringLiteral("/Calendar");
    const QString review = calendar + QStringLiteral("/review.ics");
    // A mark late on each day the table names; the appointment, on its day, is listed first.
    const std::pair<QDate, const char*> marks[] = {
        {QDate(2026, 12, 7), "Mark 7"}, {QDate(2026, 12, 8), "Mark 8"}, {QDate(2027, 3, 15), "Mark 15"}, {QDate(2026, 1, 5), "Mark 5"}};
    for (const auto& [day, subject] : marks)
        writeEvent(calendar, QString::fromLatin1(subject).remove(QLatin1Char(' ')), QLatin1String(subject),
                   day.toString(QStringLiteral("yyyyMMdd'T'230000")), day.toString(QStringLiteral("yyyyMMdd'T'233000")));
    auto contents = [&] {
        QFile f(review);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // A message box of the host shows (it is answered with Enter), or none within the time.
    auto message = [&](int ms) {
        const QString box = findWindow(QStringLiteral("^Calendar$"), ms);
        if (box.isEmpty()) return false;
        EXPECT_TRUE(answer(box, QStringLiteral("Return"))) << "the message stays";
        return true;
    };
    // The whole text typed into the date field at x, y of a window, as a person types it.
    auto typeInto = [&](const QString& window, int x, int y, const QString& text) {
        click(window, x, y);
        key(window, QStringLiteral("ctrl+a"));
        type(window, text);
        key(window, QStringLiteral("Tab"));
    };
    // The subject of the first appointment the explorer lists, opened (and closed again).
    auto firstListed = [&](const QString& explorer, bool close = true) -> QString {
        click(explorer, 400, 89);
        key(explorer, QStringLiteral("Return"));
        const QString window = findWindow(QStringLiteral(" - Appointment$"), kEventWaitMs);
        if (window.isEmpty()) {
            ADD_FAILURE() << "no appointment opened; the explorer as it was: "
                          << shot(explorer, QStringLiteral("typed-dates-%1-no-appointment.png").arg(locale)).toStdString();
            return {};
        }
        const QString title = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window});
        if (close) {
            click(window, 84, 14);  // Close
            for (int i = 0; i < 100 && !findWindow(QStringLiteral(" - Appointment$"), 50).isEmpty(); ++i) QThread::msleep(50);
        }
        return title.section(QStringLiteral(" - "), 0, 0);
    };
    const QDate reviewDay(2026, 12, 10);
    auto markOf = [&](const QDate& day) {
        for (const auto& [d, subject] : marks)
            if (d == day) return QString::fromLatin1(subject);
        return day == reviewDay ? QStringLiteral("Review") : QString();
    };
    auto stamp = [](const char* name, const QDateTime& t) { return t.toString(QStringLiteral("'%1:'yyyyMMdd'T'HHmmss")).arg(QLatin1String(name)); };

    const auto& table = hltest::typedDateCases();
    const auto from = std::find_if(table.begin(), table.end(), [&](const auto& c) { return locale == QLatin1String(c.locale); });
    const auto to = std::find_if(from, table.end(), [&](const auto& c) { return locale != QLatin1String(c.locale); });
    ASSERT_NE(from, to) << "no typed dates for " << locale.toStdString();
    writeEvent(calendar, QStringLiteral("review"), QStringLiteral("Review"), QStringLiteral("20261210T140000"),
               QStringLiteral("20261210T150000"));
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANG", "LC_ALL"}) env.insert(QLatin1String(name), locale + QStringLiteral(".UTF-8"));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(kCalendar, {});
    ASSERT_TRUE(p->waitForStarted(kEventWaitMs));
    QProcess* host = p.get();
    m_processes.push_back(std::move(p));
    const QString explorer = findWindow(QStringLiteral("^Calendar - Calendar$"));
    ASSERT_FALSE(explorer.isEmpty()) << locale.toStdString();
    // The host has started when it answers (its window then takes what it is sent).
    auto client = connectWithin(kEventWaitMs);
    ASSERT_TRUE(client) << "the host does not answer";
    EXPECT_EQ(client->request(cmd("activeFolder"), kEventWaitMs).value("folder").toString(), QStringLiteral("Calendar"));
    // The list of one day: from the date box back to the period box, Up picks the day (keys
    // alone, since a list opened by a click may come after the keys meant for it).
    click(explorer, 380, 42);
    key(explorer, QStringLiteral("shift+Tab"));
    key(explorer, QStringLiteral("Up"));

    // The explorer's date box: the day's list shows the day it took.
    for (auto c = from; c != to; ++c) {
        SCOPED_TRACE(std::string(c->locale) + " date box \"" + c->text + "\"");
        typeInto(explorer, 380, 42, QString::fromUtf8(c->text));
        EXPECT_EQ(message(c->day.isValid() ? 200 : kEventWaitMs), !c->day.isValid());
        if (c->day.isValid()) {
            EXPECT_EQ(firstListed(explorer), markOf(c->day));
        }
    }

    // Start of the appointment, opened from its day typed in ISO form.
    typeInto(explorer, 380, 42, QStringLiteral("2026-12-10"));
    ASSERT_EQ(firstListed(explorer, false), QStringLiteral("Review")) << locale.toStdString();
    const QString appointment = findWindow(QStringLiteral("^Review - Appointment$"), kEventWaitMs);
    ASSERT_FALSE(appointment.isEmpty());
    QDateTime start(reviewDay, QTime(14, 0));
    for (auto c = from; c != to; ++c) {
        SCOPED_TRACE(std::string(c->locale) + " Start \"" + c->text + "\"");
        typeInto(appointment, 200, 76, QString::fromUtf8(c->text));
        const bool refused = c->refused || (!c->date.isValid() && !c->time.isValid());
        EXPECT_EQ(message(refused ? kEventWaitMs : 200), refused);
        if (!refused) start = QDateTime(c->date.isValid() ? c->date : start.date(), c->time.isValid() ? c->time : start.time());
        key(appointment, QStringLiteral("ctrl+s"));
        QElapsedTimer t;
        t.start();
        while (!contents().contains(stamp("DTSTART", start)) && t.elapsed() < kEventWaitMs) QThread::msleep(100);
        EXPECT_TRUE(contents().contains(stamp("DTSTART", start))) << contents().toStdString();
        EXPECT_TRUE(contents().contains(stamp("DTEND", start.addSecs(3600)))) << contents().toStdString();
    }
    if (locale == QLatin1String("de_DE")) {
        typeInto(appointment, 200, 76, QStringLiteral("31.2.2026 9:00"));
        QThread::msleep(500);
        shot(findWindow(QStringLiteral("^Calendar$"), kEventWaitMs), QStringLiteral("typed-date-refused.png"));
        EXPECT_TRUE(message(kEventWaitMs));
    }
    EXPECT_FALSE(message(100)) << "a message after the last save";
    EXPECT_EQ(host->state(), QProcess::Running);
    host->kill();
    host->waitForFinished(5000);
}

INSTANTIATE_TEST_SUITE_P(EachLocale, CalendarHostLocaleE2E, ::testing::ValuesIn(typedDateLocales()),
                         [](const ::testing::TestParamInfo<std::string>& locale) { return locale.param; });

}  // namespace

namespace {

// The built calendar in Stockholm on the night the clocks go forward, typed with real keys:
// a start typed into the hour the clocks skip is taken without a message and shown as the
// time it became, and Up with the cursor on the day moves it a day, keeping the time.
TEST_F(CalendarHostE2E, AStartTypedIntoTheSkippedHourIsShownAsTheTimeItBecameAndUpStepsTheDay) {
    const QString calendar = m_root + QStringLiteral("/Calendar");
    const QString review = calendar + QStringLiteral("/review.ics");
    writeEvent(calendar, QStringLiteral("review"), QStringLiteral("Review"), QStringLiteral("20260328T090000"),
               QStringLiteral("20260328T100000"));
    auto contents = [&] {
        QFile f(review);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    auto savedWith = [&](const QString& text) {
        QElapsedTimer t;
        t.start();
        while (!contents().contains(text) && t.elapsed() < kEventWaitMs) QThread::msleep(100);
        return contents().contains(text);
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Stockholm"));
    for (const char* name : {"LANG", "LC_ALL"}) env.insert(QLatin1String(name), QStringLiteral("en_GB.UTF-8"));
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(kCalendar, {});
    ASSERT_TRUE(p->waitForStarted(kEventWaitMs));
    QProcess* host = p.get();
    m_processes.push_back(std::move(p));
    const QString explorer = findWindow(QStringLiteral("^Calendar - Calendar$"));
    ASSERT_FALSE(explorer.isEmpty());
    QThread::msleep(500);
    // The list of one day, the day typed into the date box, the appointment opened.
    click(explorer, 290, 42);
    QThread::msleep(300);
    key(explorer, QStringLiteral("Up"));
    key(explorer, QStringLiteral("Return"));
    click(explorer, 380, 42);
    key(explorer, QStringLiteral("ctrl+a"));
    type(explorer, QStringLiteral("28/03/2026"));
    key(explorer, QStringLiteral("Tab"));
    click(explorer, 400, 89);
    key(explorer, QStringLiteral("Return"));
    const QString appointment = findWindow(QStringLiteral("^Review - Appointment$"));
    ASSERT_FALSE(appointment.isEmpty());

    click(appointment, 200, 76);
    key(appointment, QStringLiteral("ctrl+a"));
    type(appointment, QStringLiteral("29/03/2026 02:30"));
    key(appointment, QStringLiteral("Tab"));
    EXPECT_TRUE(findWindow(QStringLiteral("^Calendar$"), 1000).isEmpty()) << "a message for a time the clocks skip";
    shot(appointment, QStringLiteral("typed-into-the-skipped-hour.png"));
    key(appointment, QStringLiteral("ctrl+s"));
    EXPECT_TRUE(savedWith(QStringLiteral("DTSTART:20260329T033000"))) << contents().toStdString();
    EXPECT_TRUE(contents().contains(QLatin1String("DTEND:20260329T043000"))) << contents().toStdString();

    // Up with the cursor in the day: the next day at the same time.
    click(appointment, 200, 76);
    key(appointment, QStringLiteral("Home"));
    key(appointment, QStringLiteral("Up"));
    key(appointment, QStringLiteral("ctrl+s"));
    EXPECT_TRUE(savedWith(QStringLiteral("DTSTART:20260330T033000"))) << contents().toStdString();
    EXPECT_TRUE(contents().contains(QLatin1String("DTEND:20260330T043000"))) << contents().toStdString();
    EXPECT_TRUE(findWindow(QStringLiteral("^Calendar$"), 200).isEmpty());
    EXPECT_EQ(host->state(), QProcess::Running);
}

}  // namespace

// ---- the reporting program on a server whose connection slots are all taken

namespace {

// A throw-away PostgreSQL server of its own with few connection slots, none kept back for
// the administrator, so that a test can take every one; HORALIND_TEST_PG names it while it
// runs.
class FewSlotsServer {
public:
    explicit FewSlotsServer(int slots) {
        m_dir = QDir::tempPath() + QStringLiteral("/hl-e2e-pg-%1-%2").arg(QCoreApplication::applicationPid()).arg(quintptr(this));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TEST_PG_OPTIONS"),
                   QStringLiteral("-c max_connections=%1 -c superuser_reserved_connections=0").arg(slots));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(HL_SOURCE_DIR "/scripts/test-postgres.sh"), {QStringLiteral("start"), m_dir});
        if (!p.waitForFinished(kEventWaitMs) || p.exitCode() != 0) {
            problem = QString::fromLocal8Bit(p.readAllStandardError());
            return;
        }
        static const QRegularExpression keywords(QStringLiteral("HORALIND_TEST_PG='([^']*)'"));
        const auto m = keywords.match(QString::fromLocal8Bit(p.readAllStandardOutput()));
        if (!m.hasMatch()) {
            problem = QStringLiteral("the server named no address");
            return;
        }
        m_saved = qgetenv("HORALIND_TEST_PG");
        m_hadSaved = qEnvironmentVariableIsSet("HORALIND_TEST_PG");
        qputenv("HORALIND_TEST_PG", m.captured(1).toUtf8());
        m_started = true;
    }
    ~FewSlotsServer() {
        if (!m_started) return;
        if (m_hadSaved) qputenv("HORALIND_TEST_PG", m_saved);
        else qunsetenv("HORALIND_TEST_PG");
        QProcess p;
        p.start(QStringLiteral(HL_SOURCE_DIR "/scripts/test-postgres.sh"), {QStringLiteral("stop"), m_dir});
        p.waitForFinished(60000);
    }
    // Takes every free slot with connections of its own.
    void takeEverySlot(const QString& connection) {
        for (int i = 0; i < 50; ++i) {
            auto c = ado::Connection::create();
            try {
                c->Open(connection);
            } catch (const vb::Error&) {
                return;
            }
            m_held.push_back(c);
        }
    }
    // Gives the slots back and waits until a connection opens again.
    bool freeSlots(const QString& connection) {
        m_held.clear();
        for (int i = 0; i < 200; ++i) {
            auto c = ado::Connection::create();
            try {
                c->Open(connection);
                c->Close();
                return true;
            } catch (const vb::Error&) {
                QThread::msleep(50);
            }
        }
        return false;
    }
    int held() const { return int(m_held.size()); }
    QString problem;

private:
    QString m_dir;
    QByteArray m_saved;
    bool m_hadSaved = false;
    bool m_started = false;
    std::vector<ado::ConnectionPtr> m_held;
};

int filesIn(const QString& folder) { return int(QDir(folder).entryList(QDir::Files).size()); }

}  // namespace

// HLReporting on a server that takes no more connections: a plain message over the start
// with Retry and Cancel. Cancel ends the program with a failure status; Retry once a slot is
// free goes on to the report window, and the report is stored. No error mail is made.
TEST_F(CalendarHostE2E, TheReportingProgramOnAFullServerOffersRetryAndReportsOnceASlotIsFree) {
    FewSlotsServer server(6);
    ASSERT_TRUE(server.problem.isEmpty()) << server.problem.toStdString();
    ASSERT_FALSE(run(QStringLiteral(FIRST_SETTINGS), {}).isEmpty());
    // the reports database on the server, with the lists of the first settings
    auto db = hltest::makeUpgradedServerDatabase();
    ASSERT_TRUE(db->problem().isEmpty()) << db->problem().toStdString();
    {
        auto c = db->open();
        hl::LoadLanguages(hl::fncGetlocalLanguage());  // the captions the first settings gave the lists
        hltest::CommonRows rows{1, 2, QString(), {}};
        rows.lists << hltest::CommonRowList{hl::LNGCUSTOMER, {}, {}, {hltest::CommonRowValue{QStringLiteral("Internal")}}};
        rows.lists << hltest::CommonRowList{hl::LNGTASK, {}, {}, {hltest::CommonRowValue{QStringLiteral("Administration")},
                                                                           hltest::CommonRowValue{QStringLiteral("Development")},
                                                                           hltest::CommonRowValue{QStringLiteral("Meeting")}}};
        c->atomically([&] { hltest::insertCommonRows(c, rows); });
        c->Close();
    }
    const QString folder = m_tmp.path() + QStringLiteral("/documents/My Horalinds");
    for (const QString& name : QDir(folder).entryList({QStringLiteral("Horalind3.mdb*")}, QDir::Files))
        QFile::remove(folder + QLatin1Char('/') + name);
    {
        QFile f(folder + QStringLiteral("/HoralindConnection.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(db->connectionString().toUtf8());
    }
    writeAppointment(m_root + QStringLiteral("/Calendar"), QStringLiteral("s1"), QStringLiteral("Server work"),
                     QStringLiteral("Internal,Development"));
    const QString drafts = m_root + QStringLiteral("/Drafts");
    const int draftsBefore = filesIn(drafts);
    start(kCalendar);
    ASSERT_TRUE(connectWithin(kEventWaitMs));

    // Cancel: the program ends, failing
    server.takeEverySlot(db->connectionString());
    ASSERT_GT(server.held(), 0);
    {
        QProcess* reporting = start(kBin + QStringLiteral("/HLReporting"));
        const QString message = findWindow(QStringLiteral("^Horalind for Outlook Reporting$"));
        ASSERT_FALSE(message.isEmpty()) << "no message";
        shot(message, QStringLiteral("reporting-full-server.png"));
        ASSERT_TRUE(answer(message, QStringLiteral("Escape")));
        ASSERT_TRUE(reporting->waitForFinished(kEventWaitMs));
        EXPECT_EQ(reporting->exitStatus(), QProcess::NormalExit);
        EXPECT_NE(reporting->exitCode(), 0);
    }
    EXPECT_EQ(filesIn(drafts), draftsBefore) << "an error mail was made";

    // Retry once a slot is free: the report window, and the report stored on the server
    {
        QProcess* reporting = start(kBin + QStringLiteral("/HLReporting"));
        const QString message = findWindow(QStringLiteral("^Horalind for Outlook Reporting$"));
        ASSERT_FALSE(message.isEmpty()) << "no message";
        ASSERT_TRUE(server.freeSlots(db->connectionString()));
        ASSERT_TRUE(answer(message, QStringLiteral("Return")));  // Retry
        const QString window = findWindow(QStringLiteral("^Horalind for Outlook Reporting .+"));
        ASSERT_FALSE(window.isEmpty()) << "no report window after Retry";
        EXPECT_EQ(windowPid(window), reporting->processId());
        ASSERT_NO_FATAL_FAILURE(reportListed(window, QStringLiteral("reporting-after-retry.png")));
        QStringList stored;
        QElapsedTimer t;
        t.start();
        auto c = db->open();
        while (stored.isEmpty() && t.elapsed() < kEventWaitMs) {
            auto rs = c->Execute(QStringLiteral("select strSubject from tblReports"));
            while (!rs->Eof()) {
                stored << rs->Fields(0).Value().toString();
                rs->MoveNext();
            }
            if (stored.isEmpty()) QThread::msleep(200);
        }
        c->Close();
        EXPECT_EQ(stored, QStringList{"Server work"});
    }
    EXPECT_EQ(filesIn(drafts), draftsBefore) << "an error mail was made";
}
