// HLToolbar beside the calendar host: its start on calendars and other folders, its settings,
// its buttons and its bar in the explorers and appointment windows of every version.
#include "toolbar/tests/toolbarfixture.h"

#include <QDockWidget>
#include <QPointer>
#include <QTest>
#include <QToolBar>

using namespace outlook;

namespace {

using ttest::ToolbarProgram;
using ttest::kReport;
using ttest::kLists;

TEST_F(ToolbarProgram, StartedOnACalendarBeforeTheInboxItChangesNothing) {
    writeSettings();
    startHost();
    auto calendar = m_host->openExplorer(m_calendar);
    auto inbox = m_host->openExplorer(m_inbox);
    // The calendar is activated after the Inbox explorer opened, so the program starts with a
    // calendar in front although the Inbox window is the newer one.
    activate(calendar);
    QProcess* program = startToolbar();
    // A second combo box exists only once the bar was built from the two lists of kLists, so this
    // waits for the whole bar, not just its buttons.
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo(calendar, 2) != nullptr; }, kEventWaitMs));
    // Held in a QPointer: if the program rebuilt the bar, the pointer comparison below fails, and
    // if it deleted the old QToolBar the pointer turns null.
    QPointer<QToolBar> shown = bar(calendar)->toolBar();
    // Over two ticks of the keep-alive check: the program runs, the calendar window keeps
    // the same bar and the Inbox gets none.
    EXPECT_FALSE(ended(program, 2500));
    EXPECT_EQ(program->state(), QProcess::Running);
    ASSERT_TRUE(bar(calendar));
    EXPECT_EQ(bar(calendar)->toolBar(), shown.data());
    EXPECT_TRUE(shown);
    EXPECT_FALSE(bar(inbox));
    // Selecting the booking lets filled() see the second combo enabled with the three values of
    // the Task list in kLists.
    calendar->setSelection({m_calendar->Items()->Item(QStringLiteral("Booking"))});
    EXPECT_TRUE(QTest::qWaitFor([&] { return filled(calendar); }, kEventWaitMs));
    EXPECT_TRUE(said(QStringLiteral("message")).isEmpty()) << said(QStringLiteral("message")).join('\n').toStdString();
    // Closing both explorers leaves no calendar in view, and the program must then end by itself.
    inbox->Close();
    calendar->Close();
    EXPECT_TRUE(ended(program, kEventWaitMs));
}

TEST_F(ToolbarProgram, UnreadableSettingsGiveTheErrorReportAndTheEnd) {
    writeSettings();
    // A value that is no number makes the settings read fail.
    setSetting(QStringLiteral("ReportChoice"), QStringLiteral("two"));
    startHost();
    auto explorer = m_host->openExplorer(m_calendar);
    QProcess* program = startToolbar();
    // An end after the error report is a failure to whoever started the program.
    ASSERT_TRUE(QTest::qWaitFor([&] { return program->state() == QProcess::NotRunning; }, kEventWaitMs));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    // A normal exit with a non-zero code means the program returned by itself after the report
    // rather than crashing.
    EXPECT_NE(program->exitCode(), 0);
    // The settings read reports its error; the report (not sent) ends the program before
    // it could say more.
    const QStringList messages = said(QStringLiteral("message"));
    // PrintingDialogs answers the report's question with No, so the report's own prompt is the
    // only message before the end.
    ASSERT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Horalind for Outlook Toolbar"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("GetValuesFromSettings"))) << messages[0].toStdString();
    EXPECT_FALSE(bar(explorer));
    // The host server counts no bar made by the program, not only none in this window.
    EXPECT_EQ(m_server->programBarCount(), 0);
    EXPECT_TRUE(said(QStringLiteral("run")).isEmpty());
}

TEST_F(ToolbarProgram, SettingsWithoutAListSetUpTheBarAndStartThePersonalSettingsOnce) {
    // An empty list of lists writes an empty MetadataList value; the other settings stay readable.
    writeSettings({});
    startHost();
    auto calendar = m_host->openExplorer(m_calendar);
    QProcess* program = startToolbar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar(calendar) != nullptr; }, kEventWaitMs));
    // Over two ticks, with a second calendar window opened and the first activated again.
    EXPECT_FALSE(ended(program, 2500));
    auto project = m_host->openExplorer(m_project);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar(project) != nullptr; }, kEventWaitMs));
    activate(calendar);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar(calendar) != nullptr; }, kEventWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !said(QStringLiteral("run")).isEmpty(); }, kEventWaitMs));
    // The run line has come once; this pause gives a second start the time to show in the output
    // before the check.
    QTest::qWait(1500);  // time for a second start, which must not come
    // The personal settings program is started quoted from the program folder with the single
    // argument False.
    EXPECT_EQ(said(QStringLiteral("run")), QStringList{QLatin1Char('"') + programFolder() + QStringLiteral("/HLPersonalSettings\" False")});
    // The bar holds the buttons alone.
    auto b = bar(calendar);
    ASSERT_TRUE(b);
    // Three controls and no first combo: only the buttons, no list boxes.
    EXPECT_EQ(b->Controls().Count(), 3);
    EXPECT_FALSE(combo(calendar, 1));
    EXPECT_EQ(program->state(), QProcess::Running);
    EXPECT_TRUE(said(QStringLiteral("message")).isEmpty()) << said(QStringLiteral("message")).join('\n').toStdString();
}

// writeSettings is not called, so the registry holds no settings for this test.
TEST_F(ToolbarProgram, TheSettingsAppointmentIsMadeOnceInTheSecondCalendarItWorksOn) {
    // No settings in the registry: they are read from the settings appointment of the
    // working folder, made there when it has none.
    startHost();
    // The first run makes the settings appointment and the second must find it instead of adding
    // another.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto explorer = m_host->openExplorer(m_project);
        QProcess* program = startToolbar();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar(explorer) != nullptr; }, kEventWaitMs));
        // Only the Project folder, where the explorer works, gets the appointment; the default
        // calendar gets none.
        EXPECT_EQ(settingsFiles(m_project).size(), 1);
        EXPECT_TRUE(settingsFiles(m_calendar).isEmpty());
        explorer->Close();
        EXPECT_TRUE(ended(program, kEventWaitMs));
        // The ended process is dropped, so TearDown does not kill it and the next run starts
        // fresh.
        m_programs.clear();
    }
    ASSERT_EQ(settingsFiles(m_project).size(), 1);
    // settingsFiles found the file by its summary line; its contents are read to check the times
    // written.
    QFile f(m_project->path() + QLatin1Char('/') + settingsFiles(m_project)[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("DTSTART:20500101T000100")) << text.toStdString();
    EXPECT_TRUE(text.contains("DTEND:20500101T000200")) << text.toStdString();
}

TEST_F(ToolbarProgram, AnAppointmentWindowClosedBeforeTheProgramSawItOpenIsNoError) {
    writeSettings();
    startHost();
    auto explorer = m_host->openExplorer(m_calendar);
    QProcess* program = startToolbar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo(explorer, 2) != nullptr; }, kEventWaitMs));
    auto item = m_calendar->Items()->Item(QStringLiteral("Booking"));
    // Opened and closed again in one go: the program hears of each window only after it is
    // gone, and asks the calendar about a window it no longer has.
    for (int i = 0; i < 5; ++i) {
        // Add, Display and Close run without the event loop turning, so the program hears of each
        // window only after it is gone.
        auto inspector = m_app->Inspectors()->Add(item);
        inspector->Display();
        inspector->Close(olDiscard);
    }
    // Nothing signals success here; a fixed wait leaves time for any error message or end to show.
    QTest::qWait(3000);
    EXPECT_TRUE(said(QStringLiteral("message")).isEmpty()) << said(QStringLiteral("message")).join('\n').toStdString();
    EXPECT_EQ(program->state(), QProcess::Running);
    explorer->Close();
    EXPECT_TRUE(ended(program, kEventWaitMs));
}

TEST_F(ToolbarProgram, ReportStartsTheReportingProgramOfTheRightFolder) {
    struct Case {
        const char* what;
        int reportChoice;
        bool inDatabase;  // HLReporting also in the database folder
        bool fromDatabase;
    };
    const Case cases[] = {
        {"web server", 1, true, false},
        {"file database, copy there", 2, true, true},
        {"file database, no copy there", 2, false, false},
        {"server database", 3, true, false},
        {"partner service", 4, true, false},
    };
    startHost();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Choice 2 gives the database folder with a trailing slash, 3 a connection string, and 1
        // and 4 an address.
        const QString value = c.reportChoice == 2 ? dbFolder() + QLatin1Char('/')
                              : c.reportChoice == 3 ? QStringLiteral("Data Source=db;Initial Catalog=hl")
                                                    : QStringLiteral("http://reports/");
        writeSettings(kLists, c.reportChoice, value);
        // The copy of the last case is removed, and addProgram makes a new one only where the case
        // wants it.
        QFile::remove(dbFolder() + QStringLiteral("/HLReporting"));
        if (c.inDatabase) addProgram(dbFolder(), QStringLiteral("HLReporting"));
        auto explorer = m_host->openExplorer(m_project);
        QProcess* program = startToolbar();
        ASSERT_TRUE(QTest::qWaitFor([&] { return combo(explorer, 2) != nullptr; }, kEventWaitMs));
        // Earlier output is cleared, so said("run") sees only the start caused by the Report
        // click.
        m_lines.clear();
        click(explorer, kReport);
        // Only the file database with its copy present runs HLReporting from the database folder;
        // every other case, the file database without a copy among them, uses the program folder.
        const QString folder = c.fromDatabase ? dbFolder() : programFolder();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !said(QStringLiteral("run")).isEmpty(); }, kEventWaitMs));
        // The command line is the quoted path alone, with no arguments.
        EXPECT_EQ(said(QStringLiteral("run")), QStringList{QLatin1Char('"') + folder + QStringLiteral("/HLReporting\"")});
        explorer->Close();
        EXPECT_TRUE(ended(program, kEventWaitMs));
        m_programs.clear();
    }
}

TEST_F(ToolbarProgram, AppointmentWindowsGetTheBarInEveryVersion) {
    struct Case {
        const char* version;
        const char* value;  // picked in the window's bar
    };
    const Case cases[] = {{"11.0.0.8312", "Design"}, {"12.0.0.6423", "Meeting"}};
    writeSettings();
    const QString file = m_project->path() + QStringLiteral("/booking.ics");
    // The appointment file's bytes, or empty when it cannot be opened.
    auto stored = [&file] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Each version gets a host of its own; stopHost at the end of the loop closes its windows
        // before the next.
        startHost(QString::fromLatin1(c.version));
        auto explorer = m_host->openExplorer(m_project);
        QProcess* program = startToolbar();
        ASSERT_TRUE(QTest::qWaitFor([&] { return combo(explorer, 2) != nullptr; }, kEventWaitMs));
        auto item = m_project->Items()->Item(QStringLiteral("Booking"));
        explorer->setSelection({item});
        auto inspector = m_app->Inspectors()->Add(item);
        inspector->Display();
        ASSERT_TRUE(QTest::qWaitFor([&] { return filled(inspector); }, kEventWaitMs));
        EXPECT_TRUE(bar(inspector)->toolBar()->isVisible());
        // The bar is in the window's toolbar, with no docked pane.
        EXPECT_FALSE(inspector->window()->findChild<QDockWidget*>()) << "no task pane";
        const QByteArray before = stored();
        // The second combo holds the Task list, where both case values are found.
        pick(combo(inspector, 2), QString::fromLatin1(c.value));
        ASSERT_TRUE(QTest::qWaitFor([&] { return item->Categories().contains(QString::fromLatin1(c.value)); }, kEventWaitMs))
            << item->Categories().toStdString();
        EXPECT_TRUE(item->Categories().contains(QStringLiteral("Private")));
        // A picked value changes the item in memory; the file stays the same until Save.
        EXPECT_EQ(stored(), before) << "the file changes only when the user saves";
        item->Save();
        EXPECT_TRUE(stored().contains(c.value)) << stored().toStdString();
        inspector->Close(olDiscard);
        explorer->Close();
        EXPECT_TRUE(ended(program, kEventWaitMs));
        m_programs.clear();
        // The host is stopped here because the next case starts a host with another version.
        stopHost();
    }
}

}  // namespace
