// A program that follows the calendar host's windows from another process: the host runs in
// this test with its real windows, the program (remote-probe) as a process of its own.
#include "platform/outlook/addins.h"
#include "platform/outlook/application.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/host/appointmentwindow.h"
#include "platform/outlook/host/calendarhost.h"
#include "platform/outlook/host/hostserver.h"
#include "platform/outlook/items.h"
#include "platform/outlook/namespace.h"
#include "platform/vb/error.h"
#include "testcalendar.h"
#include "tests/e2e/eventwait.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

#include <csignal>

using namespace outlook;

namespace {

// Runs a CalendarHost with real windows, plus its HostServer, inside this process, and
// remote-probe as a child process that follows those windows. The tests observe the probe only
// through the lines it prints, which are collected in m_lines.
class RemoteWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        m_root = m_tmp.path() + QStringLiteral("/mailbox");
        // A private runtime directory, owner-only as the XDG base directory rules require of
        // XDG_RUNTIME_DIR. The variable is set in this process before any probe starts, so the
        // probe inherits it through systemEnvironment and finds the same server.
        const QString run = m_tmp.path() + QStringLiteral("/run");
        QDir().mkpath(run);
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The previous values are kept so TearDown can restore them.
        m_oldMailbox = qgetenv("HORALIND_MAILBOX_DIR");
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("HORALIND_MAILBOX_DIR", m_root.toUtf8());
        qputenv("XDG_RUNTIME_DIR", run.toUtf8());
        m_app = Application::open(m_root);
        m_calendar = m_app->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(olFolderCalendar);
        // One appointment, Review, from 14:00 to 15:00 with category Acme, stored as review.ics in
        // the calendar folder; the selection and category tests use it.
        m_reviewFile = outlooktest::writeFile(m_calendar->path(), QStringLiteral("review.ics"),
                                              outlooktest::calendar({"UID:review\nDTSTART:20261210T140000\nDTEND:20261210T150000\n"
                                                                     "SUMMARY:Review\nCATEGORIES:Acme"}));
        // The server wraps the host and must be listening before any probe starts.
        m_host = std::make_unique<host::CalendarHost>(m_app);
        m_server = std::make_unique<host::HostServer>(*m_host);
        QString error;
        ASSERT_TRUE(m_server->listen(&error)) << error.toStdString();
        // A single explorer on the calendar, which the probe reports as attached 1 Calendar.
        m_explorer = m_host->openExplorer(m_calendar);
    }
    void TearDown() override {
        // A probe left stopped is resumed before it is killed, then waited for so it does not
        // outlive the test.
        if (m_probe) {
            ::kill(pid_t(m_probe->processId()), SIGCONT);
            m_probe->kill();
            m_probe->waitForFinished(5000);
        }
        // The server is destroyed first. Then every window is closed and deferred deletions are
        // run, so windows released through deleteLater are gone before the host is destroyed.
        m_server.reset();
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_host.reset();
        qputenv("HORALIND_MAILBOX_DIR", m_oldMailbox);
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    }

    // Starts remote-probe with the given number of entries per combo box.
    void startProbe(int values = 3) {
        m_probe = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the probe's QApplication start without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_probe->setProcessEnvironment(env);
        // Separate channels keep stderr out of the collected lines; stderr is read only for one
        // failure message.
        m_probe->setProcessChannelMode(QProcess::SeparateChannels);
        // Only whole lines are taken, and a partial line waits for the next readyRead.
        QObject::connect(m_probe.get(), &QProcess::readyReadStandardOutput, [this] {
            while (m_probe->canReadLine()) m_lines << QString::fromUtf8(m_probe->readLine()).trimmed();
        });
        // REMOTE_PROBE names the probe program's path, fixed at build time.
        m_probe->start(QStringLiteral(REMOTE_PROBE), {QString::number(values)});
        ASSERT_TRUE(m_probe->waitForStarted(kEventWaitMs));
    }
    // Waits (serving the host's events) until the probe printed line; true when it did.
    bool waitFor(const QString& line, int ms = kEventWaitMs) {
        // qWaitFor runs the event loop while it waits, which is what lets the host and server
        // serve the probe.
        return QTest::qWaitFor([&] { return m_lines.contains(line); }, ms);
    }
    // The lines the probe printed after the line "after", in their order.
    QStringList linesAfter(const QString& after) const { return m_lines.mid(m_lines.lastIndexOf(after) + 1); }
    // Returns null until the probe's bar has reached this window.
    std::shared_ptr<CommandBar> probeBar(const std::shared_ptr<Window>& window) {
        auto bars = window->CommandBars();
        for (int i = 1; i <= bars->Count(); ++i)
            if (bars->Item(i)->Name() == QLatin1String("Probe")) return bars->Item(i);
        return nullptr;
    }
    std::shared_ptr<CommandBarComboBox> probeCombo(const std::shared_ptr<Window>& window) {
        auto bar = probeBar(window);
        // The combo box is the bar's first control, in the order the probe adds them.
        return bar ? std::dynamic_pointer_cast<CommandBarComboBox>(bar->Controls().Item(1)) : nullptr;
    }
    // The user picks an entry of a combo box of the host's window.
    static void pick(const std::shared_ptr<CommandBarComboBox>& combo, const QString& text) {
        QComboBox* box = combo->comboBox();
        const int index = box->findText(text);
        ASSERT_GE(index, 0);
        box->setCurrentIndex(index);
        // Qt emits activated only on user interaction, not on setCurrentIndex, so the signal is
        // emitted by hand just as a real pick would emit it.
        Q_EMIT box->activated(index);
    }
    // Finds the stored appointment by its subject.
    ItemPtr review() { return m_calendar->Items()->Item(QStringLiteral("Review")); }

    QTemporaryDir m_tmp;
    QString m_root, m_reviewFile;
    QByteArray m_oldMailbox, m_oldRuntime;
    std::shared_ptr<Application> m_app;
    std::shared_ptr<Folder> m_calendar;
    std::unique_ptr<host::CalendarHost> m_host;
    std::unique_ptr<host::HostServer> m_server;
    std::shared_ptr<Explorer> m_explorer;
    std::unique_ptr<QProcess> m_probe;
    QStringList m_lines;
};

TEST_F(RemoteWindowsTest, TheProgramsBarShowsInTheHostAndTheUsersPickComesBack) {
    // 2000 entries check that a long list arrives in full.
    startProbe(2000);
    ASSERT_TRUE(waitFor(QStringLiteral("attached 1 Calendar")));
    m_explorer->Activate();
    ASSERT_TRUE(waitFor(QStringLiteral("activate Calendar")));
    // The whole list arrives in the host's window.
    ASSERT_TRUE(QTest::qWaitFor([&] { auto c = probeCombo(m_explorer); return c && c->ListCount() == 2000; }, kEventWaitMs));
    auto combo = probeCombo(m_explorer);
    EXPECT_EQ(combo->List(2000), QStringLiteral("Value 2000"));
    EXPECT_TRUE(probeBar(m_explorer)->Visible());
    // The server counts exactly one bar registered by the program.
    EXPECT_EQ(m_server->programBarCount(), 1);

    pick(combo, QStringLiteral("Value 1500"));
    // The probe prints index 1500 for Value 1500, so ListIndex counts from 1.
    EXPECT_TRUE(waitFor(QStringLiteral("change 1500 Value 1500")));
    // The program's state after the pick comes back without its lists, which the host keeps.
    QTest::qWait(500);
    EXPECT_EQ(combo->ListCount(), 2000);
    EXPECT_EQ(combo->Text(), QStringLiteral("Value 1500"));
    auto button = std::dynamic_pointer_cast<CommandBarButton>(probeBar(m_explorer)->Controls().Item(2));
    ASSERT_TRUE(button);
    // Triggering the button's action counts as a click, which the probe reports.
    button->action()->trigger();
    EXPECT_TRUE(waitFor(QStringLiteral("click")));
}

TEST_F(RemoteWindowsTest, EventsArriveInTheHostsOrderWithTheSelectedItemFromTheStore) {
    startProbe();
    ASSERT_TRUE(waitFor(QStringLiteral("attached 1 Calendar")));
    // Lines printed before this mark are left out of the comparison below.
    m_lines << QStringLiteral("-- mark");
    auto inbox = m_app->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(olFolderInbox);
    // Showing a second explorer deactivates the first; closing it activates the first again, which
    // is on Inbox by then.
    auto second = m_app->Explorers()->Add(m_calendar, 0);
    second->Display();
    m_explorer->setSelection({review()});
    ASSERT_TRUE(m_explorer->setCurrentFolder(inbox));
    second->Close();
    ASSERT_TRUE(waitFor(QStringLiteral("close")));
    (void)QTest::qWaitFor([&] { return linesAfter(QStringLiteral("-- mark")).size() >= 9; }, kEventWaitMs);
    // The nine lines follow the host's own order: the new explorer, the change of active window,
    // the selection, the folder switch with its emptied selection, the close, and the first
    // explorer active again.
    EXPECT_EQ(linesAfter(QStringLiteral("-- mark")),
              (QStringList{QStringLiteral("newExplorer Calendar"), QStringLiteral("deactivate Calendar"), QStringLiteral("activate Calendar"),
                           QStringLiteral("selection 1 Review"), QStringLiteral("beforeFolderSwitch Inbox"),
                           QStringLiteral("folderSwitch Inbox"), QStringLiteral("selection 0"), QStringLiteral("close"),
                           QStringLiteral("activate Inbox")}));
}

TEST_F(RemoteWindowsTest, AGoneProgramsBarsAreRemovedAndAStoppedOneHoldsNothingUp) {
    struct Case {
        const char* name;
        int signal;
    };
    // A killed program's bar must disappear, and a stopped program must not hold up the host.
    for (const Case& c : {Case{"killed", SIGKILL}, Case{"stopped", SIGSTOP}}) {
        SCOPED_TRACE(c.name);
        m_lines.clear();
        startProbe(500);
        ASSERT_TRUE(waitFor(QStringLiteral("attached 1 Calendar")));
        m_explorer->Activate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return probeBar(m_explorer) != nullptr; }, kEventWaitMs));
        ::kill(pid_t(m_probe->processId()), c.signal);
        if (c.signal == SIGKILL) {
            // Once the process is gone, its bar leaves the window and the server counts no bars.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !probeBar(m_explorer) && m_server->programBarCount() == 0; }, kEventWaitMs));
            m_probe->waitForFinished(kEventWaitMs);
            // Reset so that TearDown does not signal a process that has already finished.
            m_probe.reset();
            continue;
        }
        // The host goes on serving its user while the program reads nothing.
        auto item = review();
        // 3000 selections alternating between nothing and the item are made while the program
        // reads nothing; the host must keep going without waiting on it.
        for (int i = 0; i < 3000; ++i) m_explorer->setSelection({i % 2 ? item : nullptr});
        m_explorer->setSelection({item});
        ::kill(pid_t(m_probe->processId()), SIGCONT);
        // Nothing was lost on the way: the last selection arrives last.
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_lines.size() > 3000 && m_lines.last() == QStringLiteral("selection 1 Review"); }, kEventWaitMs))
            << m_lines.size() << " " << m_lines.mid(0, 5).join(QLatin1Char('|')).toStdString() << " ... " << m_lines.mid(m_lines.size() - 3).join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(RemoteWindowsTest, APickInAnAppointmentWindowChangesTheOpenItemUntilTheUserSaves) {
    startProbe();
    ASSERT_TRUE(waitFor(QStringLiteral("attached 1 Calendar")));
    // The stored bytes are read first, to show that the pick alone does not write the file.
    QFile file(m_reviewFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    file.close();
    auto item = review();
    auto inspector = m_app->Inspectors()->Add(item);
    inspector->Display();
    ASSERT_TRUE(waitFor(QStringLiteral("newInspector Review")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return probeCombo(inspector) != nullptr; }, kEventWaitMs));
    // The probe puts Value 2 in front of Acme in the open item.
    pick(probeCombo(inspector), QStringLiteral("Value 2"));
    ASSERT_TRUE(waitFor(QStringLiteral("categories Value 2,Acme"))) << m_lines.join(QLatin1Char('|')).toStdString()
                                                                      << m_probe->readAllStandardError().toStdString();
    // The item in memory carries the change.
    EXPECT_EQ(item->Categories(), QStringLiteral("Value 2,Acme"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file itself is unchanged until Save.
    EXPECT_EQ(file.readAll(), stored);
    file.close();
    item->Save();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // After Save the file holds the new categories.
    EXPECT_TRUE(file.readAll().contains("CATEGORIES:Value 2,Acme"));
}

TEST_F(RemoteWindowsTest, ACalendarWithoutARegisteredAddinIsAskedToEndUnlessAWindowHoldsChanges) {
    const QByteArray oldRegistry = qgetenv("HORALIND_REGISTRY_DIR");
    // A registry of this test's own, empty at first.
    qputenv("HORALIND_REGISTRY_DIR", (m_tmp.path() + QStringLiteral("/registry")).toUtf8());
    bool endAsked = false;
    // Records whether the calendar program's run asked the host to end.
    QObject::connect(m_server.get(), &host::HostServer::endRequested, [&] { endAsked = true; });
    // What the calendar's own program says, run as run-calendar.sh runs it.
    auto ask = [&](QString* out) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // HL_CALENDAR is the calendar program's path, fixed at build time.
        p.start(QStringLiteral(HL_CALENDAR), {QStringLiteral("--end-if-addins-missing")});
        // The host answers from this test's event loop; once asked to end, it stops listening.
        (void)QTest::qWaitFor([&] {
            // Once an end has been asked, the server is dropped so the host stops listening.
            // Meanwhile qWaitFor keeps serving events until the process has finished.
            if (endAsked && m_server) m_server.reset();
            return p.state() == QProcess::NotRunning;
        }, kEventWaitMs);
        *out = QString::fromUtf8(p.readAll()).trimmed();
        return p.exitCode();
    };
    QString said;
    // With no add-in registered, none is missing: exit code 0, no output, and no end asked.
    EXPECT_EQ(ask(&said), 0) << "every registered add-in runs (none)";
    EXPECT_EQ(said, QString());
    EXPECT_FALSE(endAsked);

    // From here on, one add-in, Test, is registered.
    ASSERT_EQ(registerAddin(QStringLiteral("Test.Addin"), QStringLiteral("Test"), QString(), 3, QStringLiteral(HL_CALENDAR)), 0);
    auto inspector = m_app->Inspectors()->Add(review());
    inspector->Display();
    auto* window = qobject_cast<host::AppointmentWindow*>(inspector->window());
    ASSERT_TRUE(window);
    // Typing into the subject field leaves the window with unsaved changes.
    QTest::keyClicks(window->findChild<QLineEdit*>(QStringLiteral("subject")), QStringLiteral(" & O'Neil"));
    // While a window holds changes, the program refuses with exit code 1 and a one-line message
    // that names the window by its subject field as typed; the host is not asked to end.
    EXPECT_EQ(ask(&said), 1);
    EXPECT_TRUE(said.contains(QStringLiteral("unsaved changes"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("\"Review & O'Neil\""))) << "named by its subject field: " << said.toStdString();
    EXPECT_EQ(said.count(QLatin1Char('\n')), 0) << "one line";
    EXPECT_FALSE(endAsked);

    // Once the window is saved, nothing holds the program back: exit code 0, the host is asked to
    // end, and the message names the add-in as it was registered.
    ASSERT_TRUE(window->save());
    EXPECT_EQ(ask(&said), 0) << said.toStdString();
    EXPECT_TRUE(endAsked);
    EXPECT_TRUE(said.contains(QStringLiteral("without Test and"))) << "named as registered: " << said.toStdString();
    // The registry variable is put back as it was, and unset if it was unset before.
    if (oldRegistry.isNull()) qunsetenv("HORALIND_REGISTRY_DIR");
    else qputenv("HORALIND_REGISTRY_DIR", oldRegistry);
}

TEST_F(RemoteWindowsTest, TheHostsQuitReachesTheProgram) {
    startProbe();
    ASSERT_TRUE(waitFor(QStringLiteral("attached 1 Calendar")));
    // The host is started and then ended; its quit must reach the probe, which then exits with 0.
    m_host->start();
    m_host->end();
    EXPECT_TRUE(waitFor(QStringLiteral("quit")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_probe->state() == QProcess::NotRunning; }, kEventWaitMs));
    EXPECT_EQ(m_probe->exitCode(), 0);
}

}  // namespace
