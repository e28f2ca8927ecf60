// Start-up of the reporting program: the window of the installed component version, and
// every way the start can end before a window is shown.
#include "reporting/tests/fixture.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/languages.h"
#include "common/runtime/phrasevariables.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/outlookcode.h"
#include "common/settings/personalsettings.h"
#include "platform/outlook/application.h"
#include "platform/outlook/constants.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/namespace.h"
#include "platform/owc/spreadsheet.h"
#include "platform/win/dialogs.h"
#include "platform/win/folders.h"
#include "platform/win/registry.h"
#include "reporting/globals.h"
#include "reporting/reportform.h"
#include "tests/support/misbehavingserver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace hl;
using rtest::Appt;
using rtest::at;

namespace {

// Adds nothing to ReportingTest; each test below relies on its helpers for writing settings,
// starting the program, the sandbox box and the prompts recorded there.
class Startup : public rtest::ReportingTest {};

}  // namespace

// Starts the program once for each set of installed component versions and checks which window it
// picks and what that window reads on its own.
TEST_F(Startup, TheWindowOfTheInstalledComponentVersionIsShownAndReadsTheLastWeek) {
    writeSettings();
    const QDate today = QDate::currentDate();
    // Starts today at 9:00 and runs 120 minutes, so it lies inside the default period and gives
    // the one row checked below.
    addAppointment({.subject = QStringLiteral("Today's work"), .start = QDateTime(today, QTime(9, 0)), .minutes = 120,
                    .categories = {QStringLiteral("Acme"), QStringLiteral("Design")}});
    struct Case {
        QList<int> installed;
        const char* window;
        int version;
    };
    // The cases give the order of choice: 10 whenever it is installed, else 9, else 11. For
    // example, {9, 11} gives the 9 window and {11} gives the 11 window.
    const Case cases[] = {
        {{9, 10, 11}, "frmXPReport", 10}, {{10, 11}, "frmXPReport", 10}, {{9, 11}, "frm2KReport", 9},
        {{11}, "frm2003Report", 11},      {{9}, "frm2KReport", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        ReportForm* f = startProgram(c.installed);
        ASSERT_TRUE(f) << prompts().join(QStringLiteral("\n")).toStdString();
        EXPECT_EQ(f->objectName(), QLatin1String(c.window));
        EXPECT_EQ(gOWCVersion, c.version);
        EXPECT_EQ(f->exsThisWeek->Version(), c.version);
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Horalind for Outlook Reporting Report"));
        // Only the version 9 window has a chart type box, so the pointer is set exactly when the
        // expected version is 9.
        EXPECT_EQ(bool(f->cmbChartType), c.version == 9) << "only the version 9 window has the chart type";
        ASSERT_TRUE(f->dtpStartDate && f->dtpEndDate);
        // The default period is the seven days back to today. For example, if today is 15 January,
        // it runs from 8 January to 15 January.
        EXPECT_EQ(f->dtpStartDate->date(), today.addDays(-7));
        EXPECT_EQ(f->dtpEndDate->date(), today);
        EXPECT_EQ(rows().size(), 1) << "the filter's first choice reads the period";
        EXPECT_EQ(cell("A2"), QStringLiteral("Today's work"));
        EXPECT_EQ(gCurrentFolder->EntryID(), calendar()->EntryID());
        EXPECT_FALSE(gUserName.isEmpty());
    }
    // None of the five starts may show a box; the failure message lists every prompt recorded.
    EXPECT_TRUE(box.dialogs().shown.empty()) << prompts().join(QStringLiteral("\n")).toStdString();
}

// Personal settings are written with onlyInAppointment set and startGrid cleared, then the common
// settings. The start must still read the meta lists and the database folder.
TEST_F(Startup, SettingsKeptOnlyInTheCalendarAreRead) {
    rtest::PersonalSetup p;
    p.onlyInAppointment = true;
    p.startGrid = false;
    writePersonalSettings(p);
    writeCommonSettings();
    ASSERT_TRUE(startProgram());
    ASSERT_EQ(gPersonal->MetaDataLists.size(), 2);
    EXPECT_EQ(gPersonal->MetaDataLists.at(0).Caption, QStringLiteral("Customer"));
    EXPECT_EQ(gPersonal->MetaDataLists.at(1).MetaDic.Keys(), (QStringList{"Design", "Build"}));
    EXPECT_EQ(QDir::cleanPath(gDBFolder), QDir::cleanPath(dbFolder()));
}

// Each case arranges a state, starts the program and checks how the start ends. ended tells
// whether it ended through the program end or Main returned. message is the start of the last
// box's prompt; a null string means no box at all.
TEST_F(Startup, EndingsBeforeTheWindow) {
    struct Case {
        const char* name;
        std::function<void(Startup&)> arrange;
        bool ended;         // through the program end (else Main returned)
        QString message;    // the one box shown; empty: none
    };
    const Case cases[] = {
        {"the active folder is the inbox",
         [](Startup& t) {
             t.writeSettings();
             // Switches to the inbox after the calendar was shown, so the start ends quietly with
             // Main returning.
             t.showFolder(t.application()->GetNamespace("MAPI")->GetDefaultFolder(outlook::olFolderInbox));
         },
         false, QString()},
        {"settings without a meta list",
         [](Startup& t) {
             rtest::PersonalSetup p;
             // A personal setup with no meta list at all; reading the settings then fails with the
             // message below.
             p.lists.clear();
             t.writePersonalSettings(p);
             t.writeCommonSettings();
         },
         false, QStringLiteral("Failed to read settings for the active Outlook folder!")},
        {"no personal settings at all",
         [](Startup& t) {
             t.writeCommonSettings();
         },
         false, QStringLiteral("Failed to read settings for the active Outlook folder!")},
        {"the database folder holds no database",
         [](Startup& t) {
             rtest::PersonalSetup p;
             // Points the database folder at a path under the sandbox root that was never made, so
             // the start ends through the program end.
             p.reportValue = t.box.root() + QStringLiteral("/nowhere/");
             t.writePersonalSettings(p);
         },
         true, QStringLiteral("Unable to reach \r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no recorded boxes, no settings key and the calendar shown, so
        // nothing from the case before changes its result.
        box.dialogs().shown.clear();
        win::RegDeleteTree(win::RegRoot::CurrentUser, QStringLiteral("Software\\Veltrani\\Horalind for Outlook\\Settings"));
        showFolder(calendar());
        c.arrange(*this);
        EXPECT_FALSE(startProgram());
        EXPECT_EQ(programEnded(), c.ended);
        EXPECT_FALSE(gReportForm);
        // isNull is checked rather than isEmpty, so a case given an empty but non-null message
        // would still demand a box.
        if (c.message.isNull()) {
            EXPECT_TRUE(box.dialogs().shown.empty()) << prompts().join(QStringLiteral("\n")).toStdString();
            continue;
        }
        ASSERT_FALSE(box.dialogs().shown.empty());
        const auto& last = box.dialogs().shown.back();
        // Compared with startsWith, because the prompt goes on after the fixed text; for the
        // missing database it goes on with the path.
        EXPECT_TRUE(last.prompt.startsWith(c.message)) << last.prompt.toStdString();
        EXPECT_EQ(last.title, QStringLiteral("Horalind for Outlook Reporting"));
        // The style is a set of flags, so the critical icon is tested as a bit.
        EXPECT_TRUE(last.style & win::vbCritical);
    }
}

TEST_F(Startup, UnreachableTargetsAreNamedWithoutAPassword) {
    // A server that does not answer: the program ends, and no box shows the password.
    rtest::PersonalSetup p;
    // Choice 3 is paired here with a connection string whose Data Source is expected not to
    // answer.
    p.reportChoice = 3;
    p.reportValue = QStringLiteral("Provider=SQLOLEDB;Data Source=127.0.0.1,1;Initial Catalog=Horalind;User ID=ann;Password=s3cret!");
    writePersonalSettings(p);
    // Eight No answers are queued so that each question the start asks, up to that many, is
    // answered No.
    box.dialogs().answers.assign(8, win::vbNo);
    EXPECT_FALSE(startProgram());
    EXPECT_TRUE(programEnded());
    ASSERT_FALSE(box.dialogs().shown.empty());
    // The password part of the connection string must not appear in any recorded prompt.
    EXPECT_FALSE(prompts().join(QStringLiteral("\n")).contains(QStringLiteral("s3cret!"))) << prompts().join(QStringLiteral("\n")).toStdString();

    // A web server that does not answer: its address is named, the database file behind it.
    box.dialogs().shown.clear();
    // Resets the setup to its defaults, so nothing from the connection string case carries over
    // into the web case.
    p = rtest::PersonalSetup();
    p.reportChoice = 1;
    p.reportValue = QStringLiteral("http://127.0.0.1:1/horalind/");
    writePersonalSettings(p);
    EXPECT_FALSE(startProgram());
    EXPECT_TRUE(programEnded());
    // The prompt names the configured address with the database file name added after it.
    EXPECT_EQ(box.dialogs().lastPrompt(), QStringLiteral("Unable to reach \r\nhttp://127.0.0.1:1/horalind/Horalind3.mdb"));
}

// A server whose connection slots are all taken is not said to be unreachable: the report
// says what the server said, so the user knows to try again later.
TEST_F(Startup, AFullServerIsNamedByWhatItSaid) {
    // The server's dataSource() goes into the connection string's Data Source, in place of an
    // address that does not answer.
    hltest::RefusingServer full("53300", "sorry, too many clients already");
    rtest::PersonalSetup p;
    p.reportChoice = 3;
    p.reportValue = QStringLiteral("Provider=SQLOLEDB;Data Source=%1;Initial Catalog=Horalind;User ID=ann;Password=s3cret!")
                        .arg(full.dataSource());
    writePersonalSettings(p);
    box.dialogs().answers.assign(8, win::vbNo);
    EXPECT_FALSE(startProgram());
    EXPECT_TRUE(programEnded());
    const QString shown = prompts().join(QStringLiteral("\n"));
    EXPECT_TRUE(shown.contains(QStringLiteral("takes no more connections"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("sorry, too many clients already"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Cannot reach"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("s3cret!"))) << shown.toStdString();
    // a plain message with Retry and Cancel, not the error report
    ASSERT_EQ(box.dialogs().shown.size(), 1u) << shown.toStdString();
    // Masking with 0x7 keeps only the button group of the message box style, which must be Retry
    // and Cancel.
    EXPECT_EQ(box.dialogs().shown[0].style & 0x7, win::vbRetryCancel);
    // The routine name would appear only in an error report, so its absence shows that no error
    // report was written into the box.
    EXPECT_FALSE(shown.contains(QStringLiteral("subSetupConnection"))) << shown.toStdString();
    EXPECT_FALSE(errorReported());
    EXPECT_TRUE(fncRunFailed()) << "Cancel ends the program failing";
}

// Closes the only explorer window before the start. The start must open one window of its own, on
// the calendar.
TEST_F(Startup, WithoutAnOpenWindowTheStartOpensTheCalendar) {
    writeSettings();
    application()->ActiveExplorer()->Close();
    ASSERT_FALSE(application()->ActiveExplorer());
    ASSERT_TRUE(startProgram());
    ASSERT_EQ(application()->Explorers()->Count(), 1);
    ASSERT_TRUE(application()->ActiveExplorer());
    EXPECT_EQ(application()->ActiveExplorer()->CurrentFolder()->EntryID(), calendar()->EntryID());
    EXPECT_EQ(gCurrentFolder->EntryID(), calendar()->EntryID());
}

// Closes the window and holds the application. The start then ends through the program end with
// the connection message.
TEST_F(Startup, AHeldApplicationWithoutWindowEndsWithTheConnectionMessage) {
    writeSettings();
    application()->ActiveExplorer()->Close();
    holdApplication();
    EXPECT_FALSE(startProgram());
    EXPECT_TRUE(programEnded());
    EXPECT_EQ(box.dialogs().lastPrompt(), QStringLiteral("Failed to connect to your current Outlook calendar folder"));
}

// Runs once without and once with the week grid. In grid mode the spreadsheet is hidden and
// blnGridMode is set.
TEST_F(Startup, StartGridOpensTheWeekGrid) {
    for (bool grid : {false, true}) {
        SCOPED_TRACE(grid);
        rtest::PersonalSetup p;
        p.startGrid = grid;
        writePersonalSettings(p);
        writeCommonSettings();
        ReportForm* f = startProgram();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->chkGrid->isChecked(), grid);
        EXPECT_EQ(blnGridMode, grid);
        EXPECT_EQ(f->exsThisWeek->isHidden(), grid);
    }
}

// An empty version list means no component is installed. The one No answer declines the download,
// so the shell opens nothing.
TEST_F(Startup, WithoutWebComponentsTheProgramOffersTheDownloadAndEnds) {
    writeSettings();
    box.dialogs().answers.push_back(win::vbNo);
    EXPECT_FALSE(startProgram(QList<int>{}));
    EXPECT_TRUE(programEnded());
    ASSERT_FALSE(box.dialogs().shown.empty());
    EXPECT_TRUE(box.dialogs().shown.front().prompt.startsWith(QStringLiteral("Unable to start the MS Office Web Components!")));
    EXPECT_TRUE(box.shell().opened.isEmpty()) << "answered No: no download page";
}

TEST_F(Startup, AFirstStartShowsItsMessagesWithTheirTexts) {
    // A fresh process: no phrase is loaded yet, no settings exist, and the documents folder
    // is not there (or cannot be made).
    struct Case {
        const char* name;
        QString documents;  // the documents folder; a path below a plain file cannot be made
        bool ended;
        QString starts;     // the box's text begins so
        QString holds;      // and holds this
    };
    // A plain file in the sandbox; any path below it cannot be made as a folder.
    const QString plainFile = box.writeFile(QStringLiteral("a file"), "not a folder");
    const Case cases[] = {
        {"no documents folder, no settings", box.root() + QStringLiteral("/home/new user/Documents"), false,
         QStringLiteral("Failed to read settings for the active Outlook folder!\r\n\r\n"),
         QStringLiteral("Run HLPersonalSettings to make them.")},
        {"a documents folder that cannot be made", plainFile + QStringLiteral("/Documents"), true,
         QStringLiteral("There has been an error in this application."),
         QStringLiteral("Would you like to send an e-mail with an error report?")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box.dialogs().shown.clear();
        // A single No answer, which the second case uses to decline the error report e-mail.
        box.dialogs().answers.assign(1, win::vbNo);
        // Clears the loaded phrases and the phrase collection, so the start has to load them again
        // as a fresh process would.
        clearPhraseVariables(mainPhraseKeys());
        colPhrases.clear();
        win::setSpecialFolder(win::CSIDL_PERSONAL, c.documents);

        EXPECT_FALSE(startProgram());
        EXPECT_EQ(programEnded(), c.ended);
        ASSERT_EQ(box.dialogs().shown.size(), 1u) << prompts().join(QStringLiteral("\n---\n")).toStdString();
        const QString text = box.dialogs().lastPrompt();
        EXPECT_TRUE(text.startsWith(c.starts)) << text.toStdString();
        EXPECT_TRUE(text.contains(c.holds)) << text.toStdString();
        // Even when the start fails, the phrases have been loaded by the time the box is shown.
        EXPECT_EQ(LNGOK, QStringLiteral("OK")) << "the phrases are loaded";
        if (!c.ended) {
            // When Main returns, the start has still made the OLAP Cubes folder below the new
            // documents folder.
            EXPECT_TRUE(QFileInfo(c.documents + QStringLiteral("/OLAP Cubes")).isDir());
        }
    }
}
