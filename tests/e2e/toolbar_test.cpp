// HLToolbar as a process beside the calendar host, whose windows this test shows offscreen
// and drives as the user does; the first settings are made by the test tool.
#include "platform/outlook/application.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/host/calendarhost.h"
#include "platform/outlook/host/hostserver.h"
#include "platform/outlook/hostlink.h"
#include "platform/outlook/items.h"
#include "platform/outlook/mailbox.h"
#include "platform/vb/error.h"
#include "platform/outlook/namespace.h"
#include "platform/outlook/userproperties.h"

#include "tests/support/calendarhome.h"
#include "tests/support/commandbarprobe.h"
#include "tests/e2e/eventwait.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

#include <csignal>
#include <sys/socket.h>

using namespace outlook;

namespace {

const QString kBarName = QStringLiteral("Horalind for Outlook Toolbar");

// Each test gets its own temporary folder holding a calendar home, the first settings, a mailbox
// with its calendar and Inbox, one booking file and a listening calendar host. TearDown kills
// every toolbar process started by the test, and also any host that the program started.
class ToolbarE2E : public ::testing::Test {
protected:
    // The calendar home is set up on the temporary folder before the settings tool runs and before
    // the mailbox is opened under it. If the tool exits with anything but 0, the test stops before
    // any host exists.
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        const QString w = m_tmp.path();
        m_home.emplace(w);
        ASSERT_EQ(QProcess::execute(QStringLiteral(FIRST_SETTINGS), {}), 0);

        m_app = Application::open(w + QStringLiteral("/mailbox"));
        auto nameSpace = m_app->GetNamespace(QStringLiteral("MAPI"));
        m_calendar = nameSpace->GetDefaultFolder(olFolderCalendar);
        m_inbox = nameSpace->GetDefaultFolder(olFolderInbox);
        // An empty path means the booking could not be written. stored() later reads whatever file
        // m_file names.
        m_file = hltest::writeBooking(m_calendar->path());
        ASSERT_FALSE(m_file.isEmpty());
        m_host = std::make_unique<host::CalendarHost>(m_app);
        // The server holds the host by reference, so it is made after the host and reset before it
        // in TearDown.
        m_server = std::make_unique<host::HostServer>(*m_host);
        QString error;
        ASSERT_TRUE(m_server->listen(&error)) << error.toStdString();
    }
    void TearDown() override {
        // m_hostPid is set only by the test that finds a host started by the program. The check
        // for more than 1 matters because kill with pid 0 would signal the whole process group,
        // and pid 1 is init.
        if (m_hostPid > 1) ::kill(m_hostPid, SIGKILL);
        // Each program still running is killed and awaited for up to 5 s, so that none outlives
        // the temporary folder.
        for (auto& p : m_programs) {
            p->kill();
            p->waitForFinished(5000);
        }
        m_server.reset();
        // Windows are closed and their deferred deletions are run while the host still exists.
        // Only then is the host reset, and the home after it.
        for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_host.reset();
        m_home.reset();
    }

    // The toolbar runs offscreen, with its output forwarded into the test's own. The QProcess
    // belongs to m_programs, so the returned pointer is valid only until m_programs is cleared or
    // TearDown runs.
    QProcess* startToolbar() {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QStringLiteral(HL_BIN_DIR "/HLToolbar"), {});
        EXPECT_TRUE(p->waitForStarted(kEventWaitMs));
        m_programs.push_back(std::move(p));
        return m_programs.back().get();
    }
    static bool ended(QProcess* p, int ms) { return hltest::endedCleanly(p, ms); }
    static std::shared_ptr<CommandBar> bar(const std::shared_ptr<Window>& window) { return hltest::barNamed(window, kBarName); }
    static std::shared_ptr<CommandBarComboBox> combo(const std::shared_ptr<Window>& window, int n) {
        return hltest::comboOf(window, kBarName, n);
    }
    // Explorers are numbered from 1. The count covers only the windows that show the bar at the
    // moment of the call.
    int barsInHost() const {
        int count = 0;
        for (int i = 1; i <= m_app->Explorers()->Count(); ++i) count += bar(m_app->Explorers()->Item(i)) ? 1 : 0;
        return count;
    }
    // Returns empty when the file cannot be opened, so every contains() check on it then fails.
    QByteArray stored() const {
        QFile f(m_file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_tmp;
    std::optional<hltest::CalendarHome> m_home;
    std::shared_ptr<Application> m_app;
    std::shared_ptr<Folder> m_calendar, m_inbox;
    QString m_file;
    std::unique_ptr<host::CalendarHost> m_host;
    std::unique_ptr<host::HostServer> m_server;
    std::vector<std::unique_ptr<QProcess>> m_programs;
    pid_t m_hostPid = 0;  // a host started by the program
};

TEST_F(ToolbarE2E, TheStartFollowsWhatTheWindowsShow) {
    struct Case {
        const char* name;
        QStringList windows;  // the host's explorers, the last one active
        bool runs;
        int barWindow;  // 1-based; 0: no bar anywhere
    };
    // For example, "the Inbox before a calendar" opens Inbox, then Calendar, which is active. The
    // program must keep running, and the bar must appear in window 2 only.
    const Case cases[] = {
        {"the Inbox", {"Inbox"}, false, 0},
        {"the calendar", {"Calendar"}, true, 1},
        {"a second calendar", {"Calendar/Project"}, true, 1},
        {"the Inbox before a calendar", {"Inbox", "Calendar"}, true, 2},
    };
    // "a second calendar" looks up "Calendar/Project", so that subfolder has to exist before the
    // cases run.
    m_calendar->Folders()->Add(QStringLiteral("Project"), olFolderCalendar);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<std::shared_ptr<Explorer>> explorers;
        for (const QString& folder : c.windows) explorers << m_host->openExplorer(m_host->folderOf(folder));
        QProcess* program = startToolbar();
        // Over two ticks of the keep-alive check it runs on; otherwise it ends.
        if (c.runs) EXPECT_FALSE(ended(program, 2500));
        else EXPECT_TRUE(ended(program, kEventWaitMs));
        // A run that ends must end with exit code 0.
        if (c.runs) EXPECT_EQ(program->state(), QProcess::Running);
        else EXPECT_EQ(program->exitCode(), 0);
        for (int i = 0; i < explorers.size(); ++i) {
            // wanted is true only at index barWindow - 1. A barWindow of 0 matches no window, so
            // no bar may appear anywhere.
            const bool wanted = i + 1 == c.barWindow;
            EXPECT_EQ(QTest::qWaitFor([&] { return (bar(explorers[i]) != nullptr) == wanted; }, kEventWaitMs), true) << "window " << i + 1;
        }
        // Closing the last explorer must end even a program that kept running. Clearing m_programs
        // destroys the QProcess objects before the next case starts.
        for (auto& explorer : explorers) explorer->Close();
        EXPECT_TRUE(ended(program, kEventWaitMs)) << "the last explorer closed";
        m_programs.clear();
    }
}

TEST_F(ToolbarE2E, APickInTheHostMarksTheAppointmentsFile) {
    auto explorer = m_host->openExplorer(m_calendar);
    startToolbar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo(explorer, 2) != nullptr; }, kEventWaitMs));
    // The bar fills its second combo only after a selection. The wait therefore asks for it to be
    // enabled with its 3 entries before picking.
    explorer->setSelection({m_calendar->Items()->Item(QStringLiteral("Booking"))});
    ASSERT_TRUE(QTest::qWaitFor([&] { auto c = combo(explorer, 2); return c && c->Enabled() && c->ListCount() == 3; }, kEventWaitMs));
    QComboBox* box = combo(explorer, 2)->comboBox();
    const int index = box->findText(QStringLiteral("Development"));
    ASSERT_GE(index, 0);
    box->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, because Qt emits that only on user interaction. The
    // signal is raised by hand so the bar reacts as it would to a pick.
    Q_EMIT box->activated(index);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored().contains("Development"); }, kEventWaitMs)) << stored().toStdString();
    // The pick replaces one value only: the other category stays in the file beside Development.
    EXPECT_TRUE(stored().contains("Private")) << stored().toStdString();
}

TEST_F(ToolbarE2E, APickOnOneOccurrenceMarksExactlyThatOccurrence) {
    QFile series(m_calendar->path() + QStringLiteral("/series.ics"));
    ASSERT_TRUE(series.open(QIODevice::WriteOnly));
    // A daily series from Monday to Friday; Wednesday's occurrence was moved and marked apart.
    series.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
                 "BEGIN:VEVENT\r\nUID:series\r\nDTSTART:20261207T080000\r\nDTEND:20261207T083000\r\nRRULE:FREQ=DAILY;COUNT=5\r\n"
                 "SUMMARY:Standup\r\nCATEGORIES:Internal,Meeting\r\nEND:VEVENT\r\n"
                 "BEGIN:VEVENT\r\nUID:series\r\nRECURRENCE-ID:20261209T080000\r\nDTSTART:20261209T083000\r\nDTEND:20261209T090000\r\n"
                 "SUMMARY:Standup\r\nCATEGORIES:Internal,Administration\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    // The file is closed, so the whole series is on disk before the calendar reads it.
    series.close();
    // Every item of the week by its day and subject, as the reports read it.
    auto weekItems = [&] {
        QMap<QString, ItemPtr> out;
        auto items = m_calendar->Items();
        items->setIncludeRecurrences(true);
        for (auto item = items->Find(QStringLiteral(R"([Start] >= "#2026-12-07T00:00:00#" and [Start] < "#2026-12-14T00:00:00#")")); item;
             item = items->FindNext())
            out.insert(item->Start().date().toString(Qt::ISODate) + QLatin1Char(' ') + item->Subject(), item);
        return out;
    };
    auto week = [&] {
        QStringList out;
        const auto items = weekItems();
        for (auto it = items.begin(); it != items.end(); ++it) out << it.key() + QLatin1Char('=') + it.value()->Categories();
        return out.join(QLatin1Char('\n')).toStdString();
    };
    auto explorer = m_host->openExplorer(m_calendar);
    startToolbar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo(explorer, 2) != nullptr; }, kEventWaitMs));
    QMap<QString, QString> expected;
    for (const auto& [key, item] : weekItems().asKeyValueRange()) expected.insert(key, item->Categories());
    // Six items: the five Standup occurrences from COUNT=5 and the single Booking the last case
    // picks.
    ASSERT_EQ(expected.size(), 6);
    auto text = [](const QMap<QString, QString>& map) {
        QStringList out;
        for (const auto& [key, value] : map.asKeyValueRange()) out << key + QLatin1Char('=') + value;
        return out.join(QLatin1Char('\n')).toStdString();
    };
    struct Case {
        const char* name;
        const char* key;
        const char* shown;   // the bar's Task before the pick
        const char* marked;  // the item's categories after picking Development
    };
    // Only the Task value changes. The plain occurrence, for instance, goes from
    // "Internal,Meeting" to "Internal,Development", while the single appointment keeps Private
    // after Development.
    const Case cases[] = {
        {"a plain occurrence", "2026-12-08 Standup", "Meeting", "Internal,Development"},
        {"a changed occurrence", "2026-12-09 Standup", "Administration", "Internal,Development"},
        {"the series' first occurrence", "2026-12-07 Standup", "Meeting", "Internal,Development"},
        {"a single appointment", "2026-12-10 Booking", "", "Development,Private"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The selection is emptied first, and the test waits for the combo to be disabled. Without
        // that, the next "enabled with 3 entries" state could still belong to the previous
        // selection.
        explorer->setSelection({});
        ASSERT_TRUE(QTest::qWaitFor([&] { auto b = combo(explorer, 2); return b && !b->Enabled(); }, kEventWaitMs));
        explorer->setSelection({weekItems().value(QLatin1String(c.key))});
        ASSERT_TRUE(QTest::qWaitFor([&] { auto b = combo(explorer, 2); return b && b->Enabled() && b->ListCount() == 3; }, kEventWaitMs));
        EXPECT_EQ(combo(explorer, 2)->Text(), QLatin1String(c.shown));
        QComboBox* box = combo(explorer, 2)->comboBox();
        const int index = box->findText(QStringLiteral("Development"));
        ASSERT_GE(index, 0);
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
        // expected accumulates case by case, and each case changes only its own key. Comparing the
        // whole week therefore also proves that no other occurrence changed.
        expected[QLatin1String(c.key)] = QLatin1String(c.marked);
        (void)QTest::qWaitFor([&] { return week() == text(expected); }, kEventWaitMs);
        EXPECT_EQ(week(), text(expected));
        // The bar shows what was saved.
        EXPECT_TRUE(QTest::qWaitFor([&] { return combo(explorer, 2)->Text() == QStringLiteral("Development"); }, kEventWaitMs));
    }
    // After every pick, including the one on the first occurrence, the series' own text must still
    // read Meeting. The picks are stored per occurrence, not in the series rule.
    series.open(QIODevice::ReadOnly);
    const QByteArray seriesText = series.readAll();
    EXPECT_TRUE(seriesText.contains("RRULE:FREQ=DAILY;COUNT=5\r\nSUMMARY:Standup\r\nCATEGORIES:Internal,Meeting\r\n")) << seriesText.toStdString();
}

TEST_F(ToolbarE2E, APickInAnAppointmentWindowChangesTheOpenItemUntilTheUserSaves) {
    // A second calendar, which the add-in does not serve, with the bar in both windows.
    auto project = m_calendar->Folders()->Add(QStringLiteral("Project"), olFolderCalendar);
    // The booking is copied into Project, and m_file is repointed so that stored() reads the copy
    // shown in that window.
    QFile::copy(m_file, project->path() + QStringLiteral("/booking.ics"));
    m_file = project->path() + QStringLiteral("/booking.ics");
    auto explorer = m_host->openExplorer(project);
    startToolbar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo(explorer, 2) != nullptr; }, kEventWaitMs));
    auto item = project->Items()->Item(QStringLiteral("Booking"));
    explorer->setSelection({item});
    // The pick is made in the appointment window's own bar, not in the explorer's.
    auto inspector = m_app->Inspectors()->Add(item);
    inspector->Display();
    ASSERT_TRUE(QTest::qWaitFor([&] { auto c = combo(inspector, 2); return c && c->Enabled() && c->ListCount() == 3; }, kEventWaitMs));
    const QByteArray before = stored();
    QComboBox* box = combo(inspector, 2)->comboBox();
    const int index = box->findText(QStringLiteral("Meeting"));
    ASSERT_GE(index, 0);
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->Categories().contains(QStringLiteral("Meeting")); }, kEventWaitMs)) << item->Categories().toStdString();
    EXPECT_TRUE(item->Categories().contains(QStringLiteral("Private")));
    // Until the user saves, the pick changes only the open item and leaves the file on disk as it
    // was.
    EXPECT_EQ(stored(), before);
    // Pictures are saved only when HL_SHOT_DIR names a folder, after a 300 ms wait.
    if (const QString shots = qEnvironmentVariable("HL_SHOT_DIR"); !shots.isEmpty()) {
        QTest::qWait(300);
        explorer->window()->grab().save(shots + QStringLiteral("/toolbar-second-calendar.png"));
        inspector->window()->grab().save(shots + QStringLiteral("/toolbar-appointment-window.png"));
    }
    // Saving writes the picked category to the file.
    item->Save();
    EXPECT_TRUE(stored().contains("Meeting")) << stored().toStdString();
}

TEST_F(ToolbarE2E, TheProgramEndsAsTheCalendarGoesAndOneInstanceRuns) {
    struct Case {
        const char* name;
        std::function<void(host::CalendarHost&, const std::shared_ptr<Explorer>&)> act;
    };
    // The Inbox is copied into a local so that the case's lambda can capture it by value.
    auto inbox = m_inbox;
    const Case cases[] = {
        {"the only window switched to the Inbox", [inbox](host::CalendarHost&, const std::shared_ptr<Explorer>& e) { e->setCurrentFolder(inbox); }},
        {"the host quits", [](host::CalendarHost& h, const std::shared_ptr<Explorer>&) { h.start(); h.end(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto explorer = m_host->openExplorer(m_calendar);
        QProcess* program = startToolbar();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar(explorer) != nullptr; }, kEventWaitMs));
        // A second start ends at once and leaves the first running.
        QProcess* second = startToolbar();
        EXPECT_TRUE(ended(second, kEventWaitMs));
        EXPECT_EQ(program->state(), QProcess::Running);
        c.act(*m_host, explorer);
        EXPECT_TRUE(ended(program, kEventWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return bar(explorer) == nullptr; }, kEventWaitMs));
        explorer->Close();
        // Clearing the list between cases lets each case start its toolbar from nothing.
        m_programs.clear();
    }
}

TEST_F(ToolbarE2E, WithNoHostRunningItStartsOneOnTheCalendarAndEndsWhenThatHostIsKilled) {
    // No host runs for the mailbox.
    m_server.reset();
    QProcess* program = startToolbar();
    std::unique_ptr<HostClient> client;
    // connect returns null while nothing listens, so it is retried with 200 ms per attempt until
    // the program's host is up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (client = HostClient::connect(m_app->mailbox()->root(), 200)) != nullptr; }, kEventWaitMs));
    // The host it started: the process at the other end of the socket.
    QLocalSocket probe;
    probe.connectToServer(hostSocketPath(m_app->mailbox()->root()));
    ASSERT_TRUE(probe.waitForConnected(kEventWaitMs));
    // On a local socket, SO_PEERCRED gives the process id of the other end, here the host that the
    // program started.
    struct ucred cred {};
    socklen_t len = sizeof cred;
    ASSERT_EQ(::getsockopt(int(probe.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len), 0);
    const pid_t hostPid = cred.pid;
    ASSERT_GT(hostPid, 1);
    // The pid is kept so that TearDown kills this host even if an assertion below stops the test.
    m_hostPid = hostPid;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        try {
            // request may throw vb::Error while the host is not yet ready. That counts as "not
            // yet", and the wait goes on.
            return client->request({{QStringLiteral("cmd"), QStringLiteral("activeFolder")}}).value(QStringLiteral("folder")).toString() ==
                   QStringLiteral("Calendar");
        } catch (const vb::Error&) {
            return false;
        }
    }, kEventWaitMs));
    // Two ticks later it still runs: a calendar is shown.
    EXPECT_FALSE(ended(program, 2500));
    ::kill(hostPid, SIGKILL);
    EXPECT_TRUE(ended(program, kEventWaitMs));
}

TEST_F(ToolbarE2E, AFileCopiedIntoTheWorkingCalendarLosesItsReportMark) {
    auto project = m_calendar->Folders()->Add(QStringLiteral("Project"), olFolderCalendar);
    auto elsewhere = m_calendar->Folders()->Add(QStringLiteral("Elsewhere"), olFolderCalendar);
    auto reported = elsewhere->Items()->Add();
    reported->setSubject(QStringLiteral("Reported"));
    reported->setStart(QDateTime(QDate(2026, 12, 8), QTime(9, 0)));
    reported->setEnd(QDateTime(QDate(2026, 12, 8), QTime(10, 0)));
    // The original is marked with strPosted; the test later checks that its copy loses this mark.
    reported->UserProperties().Add(QStringLiteral("strPosted"), olDateTime, false)->setValue(QDateTime(QDate(2026, 12, 9), QTime(8, 0)));
    reported->Save();
    auto explorer = m_host->openExplorer(project);
    startToolbar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar(explorer) != nullptr; }, kEventWaitMs));
    // The files are copied straight into Project's folder, past the host, as a user copying files
    // would do.
    for (const QString& name : QDir(elsewhere->path()).entryList({QStringLiteral("*.ics")}, QDir::Files))
        ASSERT_TRUE(QFile::copy(elsewhere->path() + QLatin1Char('/') + name, project->path() + QLatin1Char('/') + name));
    // This is the value the copy's strPosted has to reach.
    const QDateTime notPosted(QDate(4501, 1, 1), QTime(0, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        auto copy = project->Items()->Item(QStringLiteral("Reported"));
        auto posted = copy ? copy->UserProperties().Find(QStringLiteral("strPosted")) : nullptr;
        return posted && posted->Value().toDateTime() == notPosted;
    }, kEventWaitMs));
    // The original stays as it was.
    auto original = elsewhere->Items()->Item(QStringLiteral("Reported"));
    // Only the copy changes: the original in Elsewhere keeps its mark.
    EXPECT_EQ(original->UserProperties().Find(QStringLiteral("strPosted"))->Value().toDateTime(), QDateTime(QDate(2026, 12, 9), QTime(8, 0)));
}

TEST_F(ToolbarE2E, AKilledProgramsBarIsRemovedFromTheHost) {
    auto explorer = m_host->openExplorer(m_calendar);
    QProcess* program = startToolbar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar(explorer) != nullptr; }, kEventWaitMs));
    ::kill(pid_t(program->processId()), SIGKILL);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar(explorer) == nullptr; }, kEventWaitMs));
    // Besides the bar leaving the window, the server must count no bar of any program.
    EXPECT_EQ(m_server->programBarCount(), 0);
}

}  // namespace
