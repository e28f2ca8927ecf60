// The add-in's start in the calendar host: the bar that the personal settings ask for, the
// message when they cannot be read, and the start of the personal settings program when
// they hold no list.
#include "addin/tests/addinfixture.h"

#include "platform/outlook/application.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/host/appointmentwindow.h"
#include "platform/outlook/host/explorerwindow.h"
#include "platform/win/registry.h"

#include <QDockWidget>
#include <QToolBar>

using namespace atest;

namespace {

// Adds nothing to AddinTest: each case writes its own settings and starts and stops the host
// itself, so one case's bar never carries into the next.
class Startup : public AddinTest {};

// Three lists of two values each; the cases combine one to three of them, which decides how many
// combo boxes come before the buttons.
const MetaList kCustomer{"Customer", {"Acme", "Beta"}};
const MetaList kTask{"Task", {"Design", "Build"}};
const MetaList kPlace{"Place", {"Office", "Home"}};

}  // namespace

// The cases follow hasStatistics: choice 2, or choice 3 with a local cube, adds the Statistics
// button, while choice 3 without a cube and choice 4 give two buttons. For example, the third case
// expects 3 combos + 2 buttons = 5 controls.
TEST_F(Startup, TheBarHasAComboBoxPerListAndTheButtonsOfTheReportChoice) {
    struct Case {
        QList<MetaList> lists;
        int reportChoice;
        bool localCube;
        QStringList buttons;
    };
    const Case cases[] = {
        {{kCustomer}, 2, false, {"Report", "Configure", "Statistics"}},
        {{kCustomer, kTask}, 3, true, {"Report", "Configure", "Statistics"}},
        {{kCustomer, kTask, kPlace}, 3, false, {"Report", "Configure"}},
        {{kCustomer, kTask, kPlace}, 4, false, {"Report", "Configure"}},
    };
    // The same widths that subAddButtons gives: the first combo is 300 wide and the later ones
    // 175.
    const int widths[] = {300, 175, 175};
    for (const Case& c : cases) {
        // Lists times ten plus the choice, so a failure in the second case reads 23.
        SCOPED_TRACE(c.lists.size() * 10 + c.reportChoice);
        Settings s;
        s.lists = c.lists;
        s.reportChoice = c.reportChoice;
        // Only choice 3 gets a connection string; the other choices run with an empty report
        // value.
        s.reportValue = c.reportChoice == 3 ? QStringLiteral("Data Source=db;Initial Catalog=hl;Password=secret") : QString();
        s.createLocalCube = c.localCube;
        writeSettings(s);
        start();
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
        ASSERT_TRUE(barIn(window));
        EXPECT_TRUE(barIn(window)->isVisible());
        auto bar = commandBar(explorer);
        ASSERT_TRUE(bar);
        ASSERT_EQ(bar->Controls().Count(), c.lists.size() + c.buttons.size());
        for (int i = 0; i < c.lists.size(); ++i) {
            // Controls count from 1: the combos fill places 1 to the list count, in list order,
            // which is also the order barFits checks.
            auto combo = std::dynamic_pointer_cast<outlook::CommandBarComboBox>(bar->Controls().Item(i + 1));
            ASSERT_TRUE(combo);
            EXPECT_EQ(combo->Caption(), c.lists[i].caption);
            EXPECT_EQ(combo->Width(), widths[i]);
            EXPECT_EQ(combo->Style(), outlook::msoComboLabel);
        }
        QStringList buttons;
        // Starts at the place right after the last combo, so only the buttons are collected.
        for (int i = c.lists.size() + 1; i <= bar->Controls().Count(); ++i) {
            auto button = std::dynamic_pointer_cast<outlook::CommandBarButton>(bar->Controls().Item(i));
            ASSERT_TRUE(button);
            buttons << button->Caption();
            EXPECT_EQ(button->Style(), outlook::msoButtonIcon);
        }
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_TRUE(prompts().isEmpty()) << prompts().join('\n').toStdString();
        // Stopped before the next case, so the next start builds its bar from the settings just
        // written.
        stop();
    }
}

TEST_F(Startup, UnreadableSettingsGiveTheMessageAndLeaveTheCalendarWithoutBarOrPane) {
    writeSettings();
    // A non-numeric report choice makes reading the settings fail when the add-in starts.
    setSetting("ReportChoice", "two");
    addAppointment("plan", "Plan", at(2026, 12, 9, 10));
    // The one queued answer is No to the question the failure raises.
    box.dialogs().answers = {win::vbNo};  // the error report is not sent
    start();
    ASSERT_FALSE(prompts().isEmpty());
    EXPECT_EQ(prompts().last(), QStringLiteral("Failed to save settings appointment in current folder\r\n"
                                               "Check that you have the appropriate permissions!\r\n"));
    EXPECT_FALSE(barIn(window));
    // The calendar goes on: folders switch, an appointment opens, without the add-in.
    showFolder("Inbox");
    showFolder("Calendar");
    EXPECT_FALSE(barIn(window));
    select({"Plan"});
    auto* w = openSelected();
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->findChild<QDockWidget*>());
    EXPECT_FALSE(barIn(w));
}

// With an empty list set, the personal settings program is started once at start, and the explorer
// still gets its bar.
TEST_F(Startup, SettingsWithoutListsStartThePersonalSettingsProgramOnceAndStillHookTheWindows) {
    Settings s;
    s.lists.clear();
    writeSettings(s);
    const QString program = addProgram("HLPersonalSettings");
    start();
    ASSERT_EQ(box.shell().runs.size(), 1u);
    // The command line is the quoted program path, then the argument False; the run does not wait
    // for the program.
    EXPECT_EQ(box.shell().runs[0].commandLine, QLatin1Char('"') + program + QStringLiteral("\" False"));
    EXPECT_FALSE(box.shell().runs[0].wait);
    ASSERT_TRUE(barIn(window)) << "the calendar is hooked";
    showFolder("Inbox");
    EXPECT_FALSE(barIn(window));
    showFolder("Calendar");
    EXPECT_TRUE(barIn(window));
    // Switching folders hooks the calendar again but does not start the program a second time.
    EXPECT_EQ(box.shell().runs.size(), 1u);
}
