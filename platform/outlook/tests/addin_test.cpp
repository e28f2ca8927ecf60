// Add-ins in the calendar host: registration, loading, the events a scripted run raises,
// the add-in's bar and pane as the user meets them. With HL_SCREENSHOT_DIR set, the
// explorer with the bar and the appointment window with the pane are saved there.
#include "platform/outlook/addins.h"
#include "platform/outlook/application.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/host/appointmentwindow.h"
#include "platform/outlook/host/calendarhost.h"
#include "platform/outlook/host/explorerwindow.h"
#include "platform/outlook/namespace.h"
#include "tests/support/seams.h"
#include "testcalendar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace outlook;

namespace {

// Each test gets a sandbox with a mailbox and two appointments on consecutive days of one week. It
// also gets the test add-in, registered to load at start, three more entries that are not loaded,
// and one explorer window showing that week.
class AddinTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log file's path is passed on through HL_TEST_ADDIN_LOG; takeLog reads the expected
        // event lines from that file.
        m_log = m_sandbox.root() + QStringLiteral("/addin.log");
        qputenv("HL_TEST_ADDIN_LOG", m_log.toUtf8());
        m_app = Application::open(m_sandbox.root() + QStringLiteral("/mailbox"));
        m_calendarPath = m_app->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(olFolderCalendar)->path();
        outlooktest::writeFile(m_calendarPath, QStringLiteral("review.ics"),
                               outlooktest::calendar({"UID:review\nDTSTART:20261210T140000\nDTEND:20261210T150000\nSUMMARY:Review"}));
        outlooktest::writeFile(m_calendarPath, QStringLiteral("plan.ics"),
                               outlooktest::calendar({"UID:plan\nDTSTART:20261209T100000\nDTEND:20261209T110000\nSUMMARY:Plan"}));

        // An empty text means the registration succeeded.
        ASSERT_EQ(AddinManager::registerFile(QStringLiteral(TEST_ADDIN), false), QString());
        // Registered but not to be loaded at start, a missing file, a file that is no plugin.
        registerAddin(QStringLiteral("HoralindTest.Later"), QStringLiteral("Later"), {}, 2, QStringLiteral(TEST_ADDIN));
        registerAddin(QStringLiteral("HoralindTest.Missing"), QStringLiteral("Missing"), {}, 3, m_sandbox.root() + QStringLiteral("/gone.so"));
        registerAddin(QStringLiteral("HoralindTest.Text"), QStringLiteral("Text"), {}, 3,
                      m_sandbox.writeFile(QStringLiteral("plain.so"), "no plugin"));

        // The host is made after the registrations, but its start is left to each test, so a test
        // can change the version first.
        m_host = std::make_unique<host::CalendarHost>(m_app);
        m_explorer = m_host->openExplorer(m_host->folderOf({}));
        m_window = qobject_cast<host::ExplorerWindow*>(m_explorer->window());
        ASSERT_TRUE(m_window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
        // A week view shows both appointments, so the item list has a Plan row and a Review row.
        m_window->showPeriod(host::ExplorerWindow::Week, QDate(2026, 12, 9));
    }
    void TearDown() override {
        // The host goes first. Then every explorer or appointment window still open is deleted
        // through a QPointer, so a window already deleted along with another one is skipped.
        m_host.reset();
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<host::ExplorerWindow*>(w) || qobject_cast<host::AppointmentWindow*>(w)) windows << w;
        for (auto& w : windows) delete w.data();
        qunsetenv("HL_TEST_ADDIN_LOG");
    }
    // Reading also removes the file, so each call returns only the lines logged since the previous
    // call, and an empty list when none were logged.
    QStringList takeLog() {
        QFile f(m_log);
        QStringList lines;
        // SkipEmptyParts drops the empty part after the final line break.
        if (f.open(QIODevice::ReadOnly)) lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        f.close();
        f.remove();
        return lines;
    }
    QTreeWidget* tree(QWidget* w, const char* name) { return w->findChild<QTreeWidget*>(QLatin1String(name)); }
    void clickRow(QTreeWidget* t, const QString& text, int column, bool ctrl = false) {
        // The search is recursive, so nested folders of the folder list are found. The first match
        // is clicked at its centre, with Ctrl held to add it to the selection.
        const auto rows = t->findItems(text, Qt::MatchExactly | Qt::MatchRecursive, column);
        ASSERT_FALSE(rows.isEmpty()) << text.toStdString();
        QTest::mouseClick(t->viewport(), Qt::LeftButton, ctrl ? Qt::ControlModifier : Qt::NoModifier, t->visualItemRect(rows[0]).center());
    }

    hltest::Sandbox m_sandbox;
    QString m_log;
    std::shared_ptr<Application> m_app;
    QString m_calendarPath;
    std::unique_ptr<host::CalendarHost> m_host;
    std::shared_ptr<Explorer> m_explorer;
    QPointer<host::ExplorerWindow> m_window;
};

TEST_F(AddinTest, AScriptedRunRaisesTheExpectedEvents) {
    const QStringList problems = m_host->start();
    // Missing and Text fail, in that order. Later is registered but not loaded at start, so it
    // gives no problem.
    ASSERT_EQ(problems.size(), 2) << problems.join('\n').toStdString();
    EXPECT_TRUE(problems[0].contains(QStringLiteral("HoralindTest.Missing")) && problems[0].contains(QStringLiteral("missing")));
    EXPECT_TRUE(problems[1].contains(QStringLiteral("HoralindTest.Text")) && problems[1].contains(QStringLiteral("no add-in")));

    std::shared_ptr<Inspector> inspector;
    host::ExplorerWindow* second = nullptr;
    struct Step {
        const char* what;
        std::function<void()> run;
        QStringList expected;
    };
    // Each step runs and its log is then taken, so every step is compared only with the events it
    // raised itself.
    const std::vector<Step> steps = {
        {"start", [] {}, {"OnConnection 1", "CTPFactoryAvailable", "Startup", "Explorer.Activate Calendar"}},
        {"select one", [&] { clickRow(tree(m_window, "itemList"), QStringLiteral("Plan"), 2); }, {"Explorer.SelectionChange 1"}},
        {"select two", [&] { clickRow(tree(m_window, "itemList"), QStringLiteral("Review"), 2, true); }, {"Explorer.SelectionChange 2"}},
        {"open an appointment", [&] {
             // Clicking Review alone narrows the selection back to one before the item is opened.
             clickRow(tree(m_window, "itemList"), QStringLiteral("Review"), 2);
             m_window->findChild<QAction*>(QStringLiteral("openItem"))->trigger();
             inspector = m_app->Inspectors()->Item(1);
         },
         {"Explorer.SelectionChange 1", "NewInspector Review", "Explorer.Deactivate", "Inspector.Activate"}},
        {"back to the explorer", [&] { m_explorer->Activate(); }, {"Inspector.Deactivate", "Explorer.Activate Calendar"}},
        {"Inbox", [&] { clickRow(tree(m_window, "folderList"), QStringLiteral("Inbox"), 0); },
         {"Explorer.BeforeFolderSwitch Inbox", "Explorer.FolderSwitch Inbox", "Explorer.SelectionChange 0"}},
        {"and back", [&] { clickRow(tree(m_window, "folderList"), QStringLiteral("Calendar"), 0); },
         {"Explorer.BeforeFolderSwitch Calendar", "Explorer.FolderSwitch Calendar", "Explorer.SelectionChange 0"}},
        {"second explorer", [&] {
             // The new explorer is the second in Explorers, which counts from 1.
             m_window->findChild<QAction*>(QStringLiteral("openFolderWindow"))->trigger();
             second = qobject_cast<host::ExplorerWindow*>(m_app->Explorers()->Item(2)->window());
         },
         {"NewExplorer Calendar", "Explorer.Deactivate", "Explorer.Activate Calendar"}},
        {"close the appointment", [&] { inspector->window()->close(); }, {"Inspector.Close"}},
        {"close the second explorer", [&] { second->close(); }, {"Explorer.Close", "Explorer.Activate Calendar"}},
        {"close the last explorer", [&] { m_window->close(); }, {"Explorer.Close"}},
        {"the end", [&] { m_host->end(); }, {"Quit", "OnBeginShutdown", "OnDisconnection 0"}},
    };
    // A step whose events differ fails with its name, and the following steps still run.
    for (const auto& step : steps) {
        step.run();
        EXPECT_EQ(takeLog(), step.expected) << step.what;
    }
}

TEST_F(AddinTest, TheAddinsBarAnswersTheUserAndLeavesOtherFolders) {
    m_host->start();
    // The start's events are discarded so that the log holds only what follows.
    takeLog();
    auto* bar = m_window->findChild<QToolBar*>(QStringLiteral("Horalind Test Bar"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    // Two key presses, a caption and a text set from code, and one click must leave exactly two
    // Change lines and one Click line in the log.
    auto* combo = bar->findChild<QComboBox*>();
    ASSERT_TRUE(combo);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClick(combo, Qt::Key_Down);
    m_explorer->CommandBars()->Item(QStringLiteral("Horalind Test Bar"))->Controls().Item(1)->setCaption(QStringLiteral("Firm"));
    auto control = std::static_pointer_cast<CommandBarComboBox>(m_explorer->CommandBars()->Item(QStringLiteral("Horalind Test Bar"))->Controls().Item(1));
    control->setText(QStringLiteral("Acme"));
    // widgetForAction gives the button the bar shows for the second control.
    QTest::mouseClick(bar->widgetForAction(m_explorer->CommandBars()->Item(QStringLiteral("Horalind Test Bar"))->Controls().Item(2)->action()),
                      Qt::LeftButton);
    EXPECT_EQ(takeLog(), (QStringList{"Bar.Change Acme 1", "Bar.Change Beta 2", "Bar.Click 790"}));

    // Pending events run before the window is grabbed.
    QTest::qWait(50);
    if (const QString dir = qEnvironmentVariable("HL_SCREENSHOT_DIR"); !dir.isEmpty())
        m_window->grab().save(dir + QStringLiteral("/explorer-with-bar.png"));
    // In the Inbox the bar is gone; back in the calendar it is there again.
    clickRow(tree(m_window, "folderList"), QStringLiteral("Inbox"), 0);
    EXPECT_FALSE(m_window->findChild<QToolBar*>(QStringLiteral("Horalind Test Bar"))) << "Delete takes the bar away";
    clickRow(tree(m_window, "folderList"), QStringLiteral("Calendar"), 0);
    EXPECT_TRUE(m_window->findChild<QToolBar*>(QStringLiteral("Horalind Test Bar")));
}

TEST_F(AddinTest, ThePanesChoiceShowsInTheWindowAndIsSavedWithIt) {
    m_host->start();
    clickRow(tree(m_window, "itemList"), QStringLiteral("Review"), 2);
    m_window->findChild<QAction*>(QStringLiteral("openItem"))->trigger();
    auto* w = qobject_cast<host::AppointmentWindow*>(m_app->Inspectors()->Item(1)->window());
    ASSERT_TRUE(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    auto* dock = w->findChild<QDockWidget*>();
    ASSERT_TRUE(dock);
    // A new pane docks at the right, within 2 pixels of 185 wide.
    EXPECT_EQ(w->dockWidgetArea(dock), Qt::RightDockWidgetArea);
    EXPECT_NEAR(dock->width(), 185, 2);
    auto* combo = dock->findChild<QComboBox*>(QStringLiteral("testPaneCombo"));
    ASSERT_TRUE(combo);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClick(combo, Qt::Key_Down);
    auto* categories = w->findChild<QLineEdit*>(QStringLiteral("categories"));
    // QTRY polls until the pick in the pane reaches the appointment window's categories field, for
    // up to two seconds.
    QTRY_COMPARE_WITH_TIMEOUT(categories->text(), QStringLiteral("Beta"), 2000);
    if (const QString dir = qEnvironmentVariable("HL_SCREENSHOT_DIR"); !dir.isEmpty())
        w->grab().save(dir + QStringLiteral("/appointment-with-pane.png"));
    EXPECT_FALSE(outlooktest::readFile(m_calendarPath + QStringLiteral("/review.ics")).contains("CATEGORIES")) << "not before the user saves";

    // The user re-docks the pane at the bottom.
    takeLog();
    // This move is not made through the pane's setters, so m_byCode is not set and it counts as
    // the user's move. Bottom is position 3.
    w->addDockWidget(Qt::BottomDockWidgetArea, dock);
    EXPECT_EQ(takeLog(), QStringList{"Pane.DockPositionStateChange 3"});

    // Only the window's save writes the pick to the file.
    w->findChild<QAction*>(QStringLiteral("save"))->trigger();
    EXPECT_TRUE(outlooktest::readFile(m_calendarPath + QStringLiteral("/review.ics")).contains("CATEGORIES:Beta"));
}

TEST_F(AddinTest, BelowVersion12NoPaneFactoryIsHanded) {
    // Below version 12 the add-in is still connected and started and start reports the same two
    // problems, but CTPFactoryAvailable is not among the first events.
    m_app->setVersion(QStringLiteral("11.0.0.8118"));
    EXPECT_TRUE(m_host->start().size() == 2);
    EXPECT_EQ(takeLog().mid(0, 2), (QStringList{"OnConnection 1", "Startup"}));
    clickRow(tree(m_window, "itemList"), QStringLiteral("Review"), 2);
    m_window->findChild<QAction*>(QStringLiteral("openItem"))->trigger();
    auto* w = qobject_cast<QMainWindow*>(m_app->Inspectors()->Item(1)->window());
    ASSERT_TRUE(w);
    // The inspector's window therefore holds no dock widget.
    EXPECT_FALSE(w->findChild<QDockWidget*>());
}

TEST_F(AddinTest, UnregisteringRemovesTheKeys) {
    // Passing true takes the registration away, so start loads no add-in and the log stays empty.
    EXPECT_EQ(AddinManager::registerFile(QStringLiteral(TEST_ADDIN), true), QString());
    m_host->start();
    EXPECT_TRUE(takeLog().isEmpty());
    // A file that is no plugin cannot be registered, and the error comes back as a non-empty text.
    EXPECT_FALSE(AddinManager::registerFile(m_sandbox.root() + QStringLiteral("/plain.so"), false).isEmpty());
}

}  // namespace
