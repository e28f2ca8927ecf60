// The add-in's bar and pane across the calendar's windows: folder switches, a second
// calendar, appointment windows below and from version 12, the pane's geometry, and the
// close-down when the last explorer closes.
#include "addin/tests/addinfixture.h"

#include "platform/outlook/application.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/host/appointmentwindow.h"
#include "platform/outlook/host/explorerwindow.h"
#include "platform/outlook/items.h"
#include "platform/outlook/namespace.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>

using namespace atest;

namespace {

// Window-level tests on top of AddinTest: each starts the host, selects or opens appointments, and
// reads the bar, the pane and the appointment files.
class Windows : public AddinTest {
protected:
    // Finds a pane combo by its object name, cmbMeta0, cmbMeta1 and so on, anywhere below the
    // given widget.
    static QComboBox* paneCombo(QWidget* w, int i) { return w->findChild<QComboBox*>(QStringLiteral("cmbMeta%1").arg(i)); }
    // The settings appointment's file, or empty.
    QByteArray settingsFile() const {
        // Scans the calendar folder's .ics files and returns the first one that holds the settings
        // appointment's summary. A file that fails to open reads as empty and is skipped.
        const QDir dir(calendarPath());
        for (const QString& name : dir.entryList({"*.ics"}, QDir::Files)) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::ReadOnly);
            const QByteArray text = f.readAll();
            if (text.contains("SUMMARY:Outlook Horalind 3 Personal Settings")) return text;
        }
        return {};
    }
};

}  // namespace

// A QPointer turns null when its bar is deleted, which shows that leaving the calendar deletes the
// bar rather than hiding it.
TEST_F(Windows, TheInboxLosesTheBarAndTheCalendarGetsANewOne) {
    writeSettings();
    start();
    QPointer<QToolBar> first = barIn(window);
    ASSERT_TRUE(first);
    showFolder("Inbox");
    EXPECT_FALSE(first) << "the bar was deleted";
    EXPECT_FALSE(barIn(window));
    showFolder("Calendar");
    ASSERT_TRUE(barIn(window));
    EXPECT_TRUE(barIn(window)->isVisible());
    // The rebuilt bar carries the full set of controls for the settings written here, five in all.
    EXPECT_EQ(commandBar(explorer)->Controls().Count(), 5);
}

// Only the default calendar's explorer is hooked; an explorer on a subfolder calendar stays bare.
TEST_F(Windows, AnExplorerOfASecondCalendarGetsNoBar) {
    writeSettings();
    auto calendar = app->GetNamespace("MAPI")->GetDefaultFolder(outlook::olFolderCalendar);
    calendar->Folders()->Add("Project", outlook::olFolderCalendar);
    start();
    auto project = host->openExplorer(host->folderOf("Calendar/Project"));
    auto* w = qobject_cast<outlook::host::ExplorerWindow*>(project->window());
    ASSERT_TRUE(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_FALSE(barIn(w));
    EXPECT_TRUE(barIn(window));
}

// Below version 12 the window gets a bar instead of a pane. Because SaveValues skips Save for an
// inspector's bar, a pick changes only the window's item until the user saves.
TEST_F(Windows, BelowVersion12AnAppointmentWindowGetsTheBarAndAPickWaitsForTheUsersSave) {
    writeSettings();
    addAppointment("plan", "Plan", at(2026, 12, 9, 10), {"Holiday"});
    start("11.0.0.8118");
    select({"Plan"});
    auto* w = openSelected();
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->findChild<QDockWidget*>());
    QToolBar* bar = barIn(w);
    ASSERT_TRUE(bar);
    QComboBox* combo = bar->findChildren<QComboBox*>().value(0);
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->count(), 3);
    pick(combo, "Alpha");
    auto* categories = w->findChild<QLineEdit*>("categories");
    // The field updates after the pick, so QTRY polls it for up to two seconds; the picked value
    // comes first, then the Holiday the item already held.
    QTRY_COMPARE_WITH_TIMEOUT(categories->text(), QStringLiteral("Alpha,Holiday"), 2000);
    EXPECT_FALSE(fileText("plan").contains("Alpha")) << "saved only when the user saves";
    w->findChild<QAction*>("save")->trigger();
    EXPECT_TRUE(fileText("plan").contains("CATEGORIES:Alpha,Holiday"));
    w->close();
    // Closing the window removes its bar as well.
    EXPECT_FALSE(barIn(w));
}

TEST_F(Windows, FromVersion12TheAppointmentWindowGetsThePaneWhereTheSettingsPutIt) {
    struct Case {
        int dock;
        Qt::DockWidgetArea area;  // NoDockWidgetArea: floating
        int width;
        int height;
    };
    // subAddCTP sets a width for positions 0, 2 and 4 and a height for 1, 3 and 4. So 2 is checked
    // for width, 3 for height and the floating 4 for both; the dimension a case does not check is
    // stored as 185 or 600.
    const Case cases[] = {
        {2, Qt::RightDockWidgetArea, 230, 0},
        {3, Qt::BottomDockWidgetArea, 0, 150},
        {4, Qt::NoDockWidgetArea, 260, 320},
    };
    addAppointment("plan", "Plan", at(2026, 12, 9, 10), {"Beta", "Build", "Holiday"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dock);
        writeSettings();
        setSetting("PaneDockPos", QString::number(c.dock));
        setSetting("PaneWidth", QString::number(c.width ? c.width : 185));
        setSetting("PaneHeight", QString::number(c.height ? c.height : 600));
        start();
        select({"Plan"});
        auto* w = openSelected();
        ASSERT_TRUE(w);
        EXPECT_FALSE(barIn(w));
        auto* dock = w->findChild<QDockWidget*>();
        ASSERT_TRUE(dock);
        // A short wait lets the dock settle into its area and size before it is measured.
        QTest::qWait(20);
        EXPECT_EQ(dock->windowTitle(), "Horalind for Outlook (4.1.9)");
        if (c.area == Qt::NoDockWidgetArea) {
            EXPECT_TRUE(dock->isFloating());
        } else {
            EXPECT_FALSE(dock->isFloating());
            EXPECT_EQ(w->dockWidgetArea(dock), c.area);
        }
        if (c.width) {
            // Within two pixels, to allow for the dock's frame.
            EXPECT_NEAR(dock->width(), c.width, 2);
        }
        if (c.height) {
            EXPECT_NEAR(dock->height(), c.height, 2);
        }
        ASSERT_TRUE(paneCombo(dock, 0) && paneCombo(dock, 1));
        // The combos show the item's marks, Beta and Build; Holiday belongs to no list and appears
        // in neither.
        EXPECT_EQ(paneCombo(dock, 0)->currentText(), "Beta");
        EXPECT_EQ(paneCombo(dock, 1)->currentText(), "Build");
        EXPECT_EQ(dock->findChild<QLabel*>("lblMeta0")->text(), "Customer");
        EXPECT_TRUE(dock->findChild<QLabel*>("imgLogo"));
        // The third pair exists but is hidden, because only two lists are set.
        EXPECT_FALSE(paneCombo(dock, 2)->isVisible()) << "two lists, two pairs";
        w->close();
        stop();
    }
}

// The pane acts like the bar of a version-11 window: the pick goes into the window's item, and
// reaches the file only through the window's own save.
TEST_F(Windows, ThePanesPickChangesTheWindowsItemAndTheFileOnlyWithTheWindowsSave) {
    writeSettings();
    addAppointment("plan", "Plan", at(2026, 12, 9, 10), {"Holiday"});
    start();
    select({"Plan"});
    auto* w = openSelected();
    ASSERT_TRUE(w);
    auto* dock = w->findChild<QDockWidget*>();
    ASSERT_TRUE(dock);
    pick(paneCombo(dock, 0), "Acme");
    auto* categories = w->findChild<QLineEdit*>("categories");
    QTRY_COMPARE_WITH_TIMEOUT(categories->text(), QStringLiteral("Acme,Holiday"), 2000);
    EXPECT_FALSE(fileText("plan").contains("Acme"));
    w->findChild<QAction*>("save")->trigger();
    EXPECT_TRUE(fileText("plan").contains("CATEGORIES:Acme,Holiday"));
}

TEST_F(Windows, TypedCategoriesAndAPanePickBothReachTheFileInEitherOrder) {
    writeSettings();
    struct Case {
        const char* uid;
        const char* subject;
        bool typeFirst;
        const char* typed;  // the whole field's new text, or text added at its end
        const char* shown;  // the field after both
    };
    // Typed first: the whole field becomes "Acme,Build,Urgent", then Design is picked from the
    // Task list and replaces Build. Picked first: Design joins Holiday, then ",O'Neil & Co" is
    // typed at the end.
    const Case cases[] = {
        {"typed-first", "Typed first", true, "Acme,Build,Urgent", "Acme,Design,Urgent"},
        {"picked-first", "Picked first", false, ",O'Neil & Co", "Design,Holiday,O'Neil & Co"},
    };
    // Each appointment gets its own hour, so the two never share a start.
    int hour = 9;
    for (const Case& c : cases) addAppointment(c.uid, c.subject, at(2026, 12, 9, hour++), {"Holiday"});
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        select({c.subject});
        auto* w = openSelected();
        ASSERT_TRUE(w);
        auto* dock = w->findChild<QDockWidget*>();
        ASSERT_TRUE(dock);
        auto* categories = w->findChild<QLineEdit*>("categories");
        auto typeIn = [&] {
            categories->setFocus();
            // Typing first replaces the whole field; typing second moves the cursor to the end so
            // the text is appended.
            if (c.typeFirst) categories->selectAll();
            else categories->end(false);
            QTest::keyClicks(categories, QString::fromUtf8(c.typed));
        };
        if (c.typeFirst) typeIn();
        pick(paneCombo(dock, 1), "Design");
        if (!c.typeFirst) {
            // Waits until the pick has reached the field, so the typed text lands after it.
            QTRY_COMPARE_WITH_TIMEOUT(categories->text(), QStringLiteral("Design,Holiday"), 2000);
            typeIn();
        }
        QTRY_COMPARE_WITH_TIMEOUT(categories->text(), QString::fromUtf8(c.shown), 2000);
        // After 300 ms the field must be unchanged: no late refresh from the item may overwrite
        // what the user typed.
        QTest::qWait(300);  // a look at the item more
        EXPECT_EQ(categories->text(), QString::fromUtf8(c.shown));
        w->findChild<QAction*>("save")->trigger();
        // The trailing CRLF makes this match the whole CATEGORIES line, not just its start.
        EXPECT_TRUE(fileText(c.uid).contains(QByteArray(QByteArray("CATEGORIES:") + c.shown + "\r\n"))) << fileText(c.uid).toStdString();
        EXPECT_EQ(categories->text(), QString::fromUtf8(c.shown));
        w->close();
    }
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join('\n').toStdString();
}

// objCTP_DockPositionStateChange rereads the stored settings and changes only the pane's three
// values, so a report choice that another program wrote meanwhile survives the redock.
TEST_F(Windows, ARedockStoresTheGeometryAndKeepsWhatAnotherProgramSavedMeanwhile) {
    writeSettings();
    addAppointment("plan", "Plan", at(2026, 12, 9, 10));
    start();
    select({"Plan"});
    auto* w = openSelected();
    ASSERT_TRUE(w);
    auto* dock = w->findChild<QDockWidget*>();
    ASSERT_TRUE(dock);
    // Another program saves a new report choice while the window is open.
    setSetting("ReportChoice", "1");
    setSetting("ReportValue", "http://reports.example.org/");
    // Moving the dock to the bottom fires the dock position change that stores position 3.
    w->addDockWidget(Qt::BottomDockWidgetArea, dock);
    QTest::qWait(20);
    EXPECT_EQ(setting("PaneDockPos"), "3");
    EXPECT_GT(setting("PaneHeight").toInt(), 0);
    EXPECT_GT(setting("PaneWidth").toInt(), 0);
    EXPECT_EQ(setting("ReportChoice"), "1");
    EXPECT_EQ(setting("ReportValue"), "http://reports.example.org/");
    // The same settings must reach the settings appointment's file, new report value included.
    const QByteArray stored = settingsFile();
    ASSERT_FALSE(stored.isEmpty()) << "the settings appointment is written too";
    EXPECT_TRUE(stored.contains("http://reports.example.org/"));

    // The next window's pane opens where this one was left.
    w->close();
    select({"Plan"});
    auto* again = openSelected();
    ASSERT_TRUE(again);
    auto* next = again->findChild<QDockWidget*>();
    ASSERT_TRUE(next);
    // The next pane opens at the bottom, because subAddCTP uses the PaneDockPos the handler just
    // updated.
    EXPECT_EQ(again->dockWidgetArea(next), Qt::BottomDockWidgetArea);
}

TEST_F(Windows, ClosingTheLastExplorerRemovesEveryBarAndTheAddinHoldsNothingOfTheCalendar) {
    writeSettings();
    addAppointment("plan", "Plan", at(2026, 12, 9, 10), {"Acme"});
    start("11.0.0.8118");
    select({"Plan"});
    auto* w = openSelected();
    ASSERT_TRUE(w);
    QPointer<QToolBar> inspectorBar = barIn(w);
    QPointer<QToolBar> explorerBar = barIn(window);
    ASSERT_TRUE(inspectorBar && explorerBar);
    // Weak pointers only, so these checks do not themselves keep the calendar's objects alive.
    std::weak_ptr<outlook::Explorer> weakExplorer = explorer;
    std::weak_ptr<outlook::Inspector> weakInspector = app->Inspectors()->Item(1);
    std::weak_ptr<outlook::OutlookItem> weakItem = app->Inspectors()->Item(1)->CurrentItem();
    std::weak_ptr<outlook::Application> weakApp = app;

    // Closing the last explorer removes the inspector's bar too, although its window is still
    // open.
    window->close();
    EXPECT_FALSE(inspectorBar) << "every bar is removed";
    EXPECT_FALSE(explorerBar);
    // The calendar ends: once the host and this test let go, nothing of it is left alive.
    w->close();
    explorer.reset();
    stop();
    app.reset();
    // Delivers pending deferred deletions, so objects handed to deleteLater are gone before expiry
    // is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(weakInspector.expired());
    EXPECT_TRUE(weakItem.expired());
    EXPECT_TRUE(weakExplorer.expired());
    EXPECT_TRUE(weakApp.expired());
}

TEST_F(Windows, TheLastOfSeveralExplorersRunsTheCloseDownWhicheverClosedBefore) {
    // Each list is the order in which the three explorers close, where 0 is the first explorer,
    // the one that opens the appointment.
    const QList<QList<int>> orders = {{1, 2, 0}, {2, 1, 0}, {0, 1, 2}, {0, 2, 1}};
    for (const QList<int>& order : orders) {
        // The order as three digits, for example 210 for {2, 1, 0}.
        SCOPED_TRACE(order[0] * 100 + order[1] * 10 + order[2]);
        writeSettings();
        addAppointment("plan", "Plan", at(2026, 12, 9, 10));
        start("11.0.0.8118");
        QList<QPointer<outlook::host::ExplorerWindow>> windows{window};
        for (int i = 0; i < 2; ++i) {
            // Opens another explorer; it is the last in Explorers, which is how the new window is
            // found.
            window->findChild<QAction*>("openFolderWindow")->trigger();
            windows << qobject_cast<outlook::host::ExplorerWindow*>(app->Explorers()->Item(app->Explorers()->Count())->window());
        }
        // An appointment window keeps the host's inspector open, so only the add-in's
        // close-down takes its bar away.
        select({"Plan"}, windows[0]);
        auto* w = openSelected(windows[0]);
        ASSERT_TRUE(w);
        QPointer<QToolBar> inspectorBar = barIn(w);
        ASSERT_TRUE(inspectorBar);
        windows[order[0]]->close();
        windows[order[1]]->close();
        EXPECT_TRUE(inspectorBar) << "two explorers closed, one open";
        windows[order[2]]->close();
        EXPECT_FALSE(inspectorBar) << "the last explorer's close ran the close-down";
        w->close();
        stop();
    }
}

// After the personal settings program has run, the bar no longer fits the new lists and report
// choice, so subAddButtons empties it and builds it again when its explorer is activated.
TEST_F(Windows, ABarBuiltForOtherListsIsBuiltAnewWhenItsExplorerComesBack) {
    Settings s;
    s.lists = {{"Customer", {"Acme", "Beta"}}, {"Task", {"Design"}}, {"Place", {"Office"}}};
    writeSettings(s);
    addAppointment("plan", "Plan", at(2026, 12, 9, 10));
    addProgram("HLPersonalSettings");
    addProgram("HLReporting");
    start();
    select({"Plan"});
    // 1556 is the face id subAddButtons gives the settings button, so this click runs the personal
    // settings program through the shell.
    clickButton(explorer, 1556);  // Settings: the personal settings program changes the lists
    ASSERT_EQ(box.shell().runs.size(), 1u);
    s.lists = {{"Customer", {"Acme", "Beta"}}};
    s.reportChoice = 3;
    s.reportValue = "Data Source=db;Initial Catalog=hl";
    writeSettings(s);
    // A pick reads the new settings before the bar is built again.
    pick(barCombo(1)->comboBox(), "Beta");
    // Opening a second explorer and activating the first again makes subAddButtons check the first
    // explorer's bar. Its five controls against one combo plus two buttons fail barFits, so the
    // bar is rebuilt with three controls.
    window->findChild<QAction*>("openFolderWindow")->trigger();
    explorer->Activate();
    auto bar = commandBar(explorer);
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->Controls().Count(), 3);
    EXPECT_EQ(bar->Controls().Item(1)->Type(), outlook::msoControlComboBox);
    EXPECT_EQ(bar->Controls().Item(2)->Caption(), "Report");
    EXPECT_EQ(bar->Controls().Item(3)->Caption(), "Configure");
    box.shell().runs.clear();
    // 790 is the report button's face id. With choice 3, cmdReport_Click runs HLReporting with
    // empty arguments, so the command line ends with the quoted path and a space.
    clickButton(explorer, 790);
    ASSERT_EQ(box.shell().runs.size(), 1u);
    EXPECT_TRUE(box.shell().runs[0].commandLine.endsWith("/HLReporting\" "));
}

// Once the window has closed, a pick in the explorer's bar falls back to the selected appointment
// through selectedAppointment, so Review is marked and Plan is left untouched.
TEST_F(Windows, AfterAnAppointmentWindowClosedTheExplorersPickStillMarksTheSelectedAppointment) {
    writeSettings();
    addAppointment("plan", "Plan", at(2026, 12, 9, 10));
    addAppointment("review", "Review", at(2026, 12, 10, 14));
    start("11.0.0.8118");
    select({"Plan"});
    auto* w = openSelected();
    ASSERT_TRUE(w);
    w->close();
    explorer->Activate();
    select({"Review"});
    // Gives what the closed window leaves behind time to go before the pick.
    QTest::qWait(50);  // what the closed window leaves behind goes
    pick(barCombo(1)->comboBox(), "Beta");
    EXPECT_TRUE(fileText("review").contains("CATEGORIES:Beta"));
    EXPECT_FALSE(fileText("plan").contains("CATEGORIES"));
}

// The explorer's bar is not an inspector's bar, so SaveValues saves at once, even while the
// appointment is also open in a window.
TEST_F(Windows, BackInTheExplorerAPickOnTheAppointmentOfAnOpenWindowIsSavedAtOnce) {
    writeSettings();
    addAppointment("plan", "Plan", at(2026, 12, 9, 10));
    start("11.0.0.8118");
    select({"Plan"});
    auto* w = openSelected();
    ASSERT_TRUE(w);
    explorer->Activate();  // the user goes back to the calendar; the window stays open
    pick(barCombo(1)->comboBox(), "Alpha");
    EXPECT_TRUE(fileText("plan").contains("CATEGORIES:Alpha")) << "the explorer's pick is saved, not left in the window's item";
}
