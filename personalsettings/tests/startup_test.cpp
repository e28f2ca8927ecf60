// The start-up: online on each kind of database, offline with the browse, the calendar
// application missing, and the working calendar.
#include "personalsettings/tests/fixture.h"

#include "common/runtime/phrasevariables.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/personalsettings.h"
#include "common/settings/settingsappointment.h"
#include "personalsettings/settingsform.h"
#include "personalsettings/startup.h"
#include "platform/ado/tests/dbtest.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/namespace.h"
#include "tests/support/testwebserver.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>

using namespace pstest;
using hl::ps::frmHLPersSettings;

namespace {

// The exact text of the browse question; tests count how often it occurs in prompts() to learn how
// many times the browse was offered, so a change of wording in the program turns every such count
// into zero here.
const QString kQuestion = QStringLiteral(
    "Cannot find database settings!\r\nDo you want to browse the path to the Horalind database?\r\n\r\n"
    "NOTE: The file you should be browsing is either 'Horalind3.mdb' or 'HoralindConnection.txt'?");

// Adds nothing to PersonalSettingsTest; it only gives these tests their own suite name, and each
// test starts from the fixture's SetUp.
class Startup : public PersonalSettingsTest {};

TEST_F(Startup, OnlineOnTheFileDatabaseShowsTheCaptionedCommonListsWithTheUsersTicks) {
    // Both setups are written before startProgram because the start-up runs inside that call;
    // anything written afterwards is not part of this start.
    writeFileDatabase();
    writePersonalSettings();
    frmHLPersSettings* f = startProgram();
    // On failure the prompts the program showed are printed, since they are the usual reason no
    // window came up.
    ASSERT_TRUE(f) << prompts().join(QStringLiteral("\n")).toStdString();
    // An online start on a complete setup shows no message at all, so any prompt here is a fault
    // of the start-up.
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join(QStringLiteral("\n")).toStdString();
    EXPECT_FALSE(f->blnNoCommonSettings);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Horalind for Outlook Personal Settings"));
    EXPECT_TRUE(f->lblOffLine->isHidden());
    // entries() marks a ticked entry with a leading '+', so "+Acme" is ticked and "Beta" is
    // offered but not ticked.
    EXPECT_EQ(tabs(f), (QStringList{"Customer", "Task"}));
    EXPECT_EQ(entries(f), (QStringList{"+Acme", "Beta"})) << "the disabled Gamma is not offered";
    // Switching the tab refills the one list box with the second list's values and that list's
    // ticks.
    f->tbsLists->setCurrentIndex(1);
    EXPECT_EQ(entries(f), (QStringList{"+Build", "Design"}));
    // The combo index is the stored target choice minus one: the default setup stores choice 2
    // (the file database), which shows as index 1.
    EXPECT_EQ(f->cmbReportTo->currentIndex(), 1);
    // The value box shows the database folder with a trailing slash, the form in which the folder
    // is stored.
    EXPECT_EQ(f->txtReportToValue->text(), dbFolder() + QLatin1Char('/'));
    EXPECT_FALSE(f->txtPersonalRate->isHidden()) << "costs per person show the rate";
}

TEST_F(Startup, OnlineOnTheServerDatabaseOfChoiceThree) {
    // A server database is not available everywhere: when the helper reports it as skipped the
    // test is skipped with its reason; any other failure fails, with no text when no server object
    // was made.
    if (!writeServerDatabase()) {
        if (server && server->skipped()) GTEST_SKIP() << server->problem().toStdString();
        FAIL() << (server ? server->problem().toStdString() : std::string());
    }
    PersonalSetup p;
    // Choice 3 is the server target; its value is the whole connection text rather than a folder.
    p.reportChoice = 3;
    p.reportValue = server->connectionString();
    writePersonalSettings(p);
    frmHLPersSettings* f = startProgram();
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->blnNoCommonSettings) << prompts().join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(tabs(f), (QStringList{"Customer", "Task"}));
    EXPECT_EQ(entries(f), (QStringList{"+Acme", "Beta"}));
    // Choice 3 shows as index 2; for a server the value box is hidden and the edit button and
    // local-cube box take its place.
    EXPECT_EQ(f->cmbReportTo->currentIndex(), 2);
    EXPECT_TRUE(f->txtReportToValue->isHidden());
    EXPECT_FALSE(f->cmdEdit->isHidden());
    EXPECT_FALSE(f->chkLocalCube->isHidden());
}

TEST_F(Startup, OnlineOnTheWebCopiesOfTheCommonSettings) {
    // The copies the common settings program writes for the web target, served.
    writeFileDatabase();
    // The web copies are produced by the common settings code itself: the global settings are
    // read, pointed at a web target and saved, and an empty return from SaveGlobalSettings means
    // it succeeded.
    hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
    hl::gDBFolder = dbFolder();
    ASSERT_TRUE(hl::gGlobal->ReadGlobalSettings(2, QString()));
    hl::gGlobal->ReportTo = 1;
    hl::gGlobal->ReportToValue = QStringLiteral("http://intranet.example/hl");
    ASSERT_EQ(hl::gGlobal->SaveGlobalSettings(), QString());
    // The connection and globals used to write the copies are dropped so the start under test
    // builds its own state and does not reuse this one.
    hl::subCloseConnection();
    hl::gGlobal.reset();
    hl::gDBFolder.clear();
    rtest::TestWebServer web;
    // Each .xml file in the database folder is served under its own file name.
    for (const QString& name : QDir(dbFolder()).entryList({QStringLiteral("*.xml")}, QDir::Files)) {
        QFile file(dbFolder() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        web.setFile(name, file.readAll());
    }
    // With the database file gone, the lists can only come from the served copies.
    QFile::remove(databasePath());  // nothing but the web copies
    PersonalSetup p;
    p.reportChoice = 1;
    // The value is the test server's base URL with a trailing slash, matching the folder-like form
    // of the other targets.
    p.reportValue = web.baseUrl() + QLatin1Char('/');
    writePersonalSettings(p);
    frmHLPersSettings* f = startProgram();
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->blnNoCommonSettings) << prompts().join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(tabs(f), (QStringList{"Customer", "Task"}));
    // The copies carry the names only, so every value is offered.
    EXPECT_EQ(entries(f), (QStringList{"+Acme", "Beta", "Gamma"}));
    // Choice 1 shows as index 0.
    EXPECT_EQ(f->cmbReportTo->currentIndex(), 0);
    EXPECT_EQ(f->txtReportToValue->text(), p.reportValue);
}

TEST_F(Startup, ANewUserGoesOnlineOnTheNewDatabaseWithNothingTicked) {
    // No personal settings anywhere: the database folder's file database.
    writeFileDatabase();
    frmHLPersSettings* f = startProgram();
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->blnNoCommonSettings) << prompts().join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(tabs(f), (QStringList{"Customer", "Task"}));
    // With no personal settings, no entry carries the '+' mark.
    EXPECT_EQ(entries(f), (QStringList{"Acme", "Beta"}));
    // The registry reads "NULL" for a value never written, so the start-up alone wrote nothing.
    EXPECT_EQ(registry().value(QStringLiteral("ReportChoice")), QStringLiteral("NULL")) << "nothing written before OK";
}

// The browse from an offline start: what the user answers and chooses, and where it ends.
TEST_F(Startup, OfflineTheBrowseAsksUntilADatabaseIsFoundOrTheUserStops) {
    // A second folder with a valid file database, the one the successful cases browse to.
    const QString other = box.root() + QStringLiteral("/other");
    writeFileDatabase(CommonSetup(), other);
    // An empty connection file, which the program must reject with a message naming it empty.
    const QString emptyFile = box.writeFile(QStringLiteral("empty/HoralindConnection.txt"), QByteArray());
    // A file with the expected database name whose content is plain text, so opening it must fail.
    const QString notADatabase = box.writeFile(QStringLiteral("broken/Horalind3.mdb"), QByteArray("this is no database\n"));
    // A connection text whose server the case below treats as unreachable; it carries a Password
    // field so the test can check that no message shows it.
    const QString unreachable = box.writeFile(
        QStringLiteral("down/HoralindConnection.txt"),
        QByteArray("Provider=SQLOLEDB.1;Data Source=127.0.0.1,1;Initial Catalog=Horalind;User ID=sa;Password=secret\r\n"));
    const QString otherMdb = other + QStringLiteral("/Horalind3.mdb");
    // A folder holding only a differently named .mdb, so neither expected file is there.
    const QString lonely = box.writeFile(QStringLiteral("lonely/Reports.mdb"), QByteArray("x"));

    // One browse scenario: answers are taken in order by the question and by the messages between
    // questions, files in order by the file dialog, and questions is how many times the browse
    // question must appear.
    struct Case {
        const char* name;
        std::deque<int> answers;     // to the question (and the messages between)
        std::deque<QString> files;   // chosen in the dialog ("" cancels)
        bool online;
        int questions;
        QString valueBox;
        QString messagePart;          // a message shown besides the question
    };
    // Example: "an empty connection file, then No" answers Yes to the question, OK to the
    // empty-file message and No to the question asked again, so the question is counted twice and
    // the start stays offline.
    const std::vector<Case> cases = {
        {"No", {win::vbNo}, {}, false, 1, {}, {}},
        {"Yes, then Cancel", {win::vbYes}, {QString()}, false, 1, {}, {}},
        {"Yes, Horalind3.mdb in another folder", {win::vbYes}, {otherMdb}, true, 1, other + QLatin1Char('/'), {}},
        {"an empty connection file, then No", {win::vbYes, win::vbOK, win::vbNo}, {emptyFile}, false, 2, {}, QStringLiteral("is empty")},
        {"a .mdb that is no database, then No", {win::vbYes, win::vbOK, win::vbNo}, {notADatabase}, false, 2, {}, QStringLiteral("Unable to read the reports database")},
        {"an unreachable server, then No", {win::vbYes, win::vbOK, win::vbNo}, {unreachable}, false, 2, {}, QStringLiteral("Unable to read the reports database")},
        {"a folder without a database, then No", {win::vbYes, win::vbOK, win::vbNo}, {lonely}, false, 2, {}, QStringLiteral("holds neither Horalind3.mdb nor HoralindConnection.txt")},
        {"a wrong folder, then the right one", {win::vbYes, win::vbYes}, {emptyFile + QStringLiteral("x.txt"), otherMdb}, true, 2,
         other + QLatin1Char('/'), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown and SetUp by hand give each case a fresh fixture inside one test.
        TearDown();
        SetUp();
        PersonalSetup p;
        // The stored value points at a folder that does not exist, so each case starts offline and
        // asks the browse question.
        p.reportValue = box.root() + QStringLiteral("/nowhere/");
        writePersonalSettings(p);
        // Snapshot of the registry files, compared at the end to show the browse writes nothing
        // before OK.
        const auto before = registryFiles();
        // Old records are cleared and this case's answers and files queued, so each case sees only
        // its own dialogs.
        box.dialogs().shown.clear();
        box.dialogs().answers = c.answers;
        box.dialogs().chosenFiles = c.files;
        frmHLPersSettings* f = startProgram();
        ASSERT_TRUE(f);
        EXPECT_EQ(prompts().count(kQuestion), c.questions) << prompts().join(QStringLiteral("\n---\n")).toStdString();
        EXPECT_EQ(f->blnNoCommonSettings, !c.online);
        EXPECT_EQ(f->lblOffLine->isHidden(), c.online);
        if (!c.online) {
            // Offline, the tabs and ticks come from the user's own settings, where the default
            // setup ticks only Acme.
            EXPECT_EQ(tabs(f), (QStringList{"Customer", "Task"})) << "the user's own lists";
            EXPECT_EQ(entries(f), (QStringList{"+Acme"}));
        }
        if (!c.valueBox.isEmpty()) {
            EXPECT_EQ(f->txtReportToValue->text(), c.valueBox);
        }
        if (!c.messagePart.isEmpty()) {
            bool found = false;
            // The message may be any of the prompts, so every one is searched for the expected
            // part.
            for (const QString& m : prompts()) found = found || m.contains(c.messagePart);
            EXPECT_TRUE(found) << prompts().join(QStringLiteral("\n---\n")).toStdString();
            // No prompt may contain the password from the connection text.
            for (const QString& m : prompts()) EXPECT_FALSE(m.contains(QStringLiteral("secret"))) << "no password shown";
        }
        EXPECT_EQ(registryFiles(), before) << "nothing written before OK";
    }
}

// A damaged Horalind3.mdb where the settings point: the reason is said and the window opens
// offline with the browse question, as when there is no database there.
TEST_F(Startup, ADamagedDatabaseGoesOfflineSayingWhy) {
    PersonalSetup p;
    // QFileInfo::path gives the folder of the broken file; the trailing slash makes it the stored
    // folder form.
    p.reportValue = QFileInfo(box.writeFile(QStringLiteral("broken/Horalind3.mdb"), QByteArray("this is no database\n"))).path() +
                    QLatin1Char('/');
    writePersonalSettings(p);
    // OK dismisses the reason message and No declines the browse, keeping the window offline.
    box.dialogs().answers = {win::vbOK, win::vbNo};
    frmHLPersSettings* f = startProgram();
    ASSERT_TRUE(f) << prompts().join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_TRUE(f->blnNoCommonSettings);
    // Exactly two prompts, in this order: the reason, then the same browse question as for a
    // missing database.
    ASSERT_EQ(prompts().size(), 2) << prompts().join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_TRUE(prompts()[0].startsWith(QStringLiteral("The common settings cannot be read:"))) << prompts()[0].toStdString();
    EXPECT_TRUE(prompts()[0].contains(QStringLiteral("damaged"))) << prompts()[0].toStdString();
    EXPECT_EQ(prompts()[1], kQuestion);
}

TEST_F(Startup, TheBrowsedDatabaseFolderIsSavedByOKAsTheFileDatabase) {
    const QString other = box.root() + QStringLiteral("/other");
    writeFileDatabase(CommonSetup(), other);
    // A stored web target whose copies cannot be read: the folder found is the file
    // database from now on.
    PersonalSetup p;
    // Choice 1 is the web target; with no copies at the stored place the start goes offline and
    // browses.
    p.reportChoice = 1;
    p.reportValue = box.root() + QStringLiteral("/nowhere/");
    writePersonalSettings(p);
    box.dialogs().answers = {win::vbYes};
    box.dialogs().chosenFiles = {other + QStringLiteral("/Horalind3.mdb")};
    frmHLPersSettings* f = startProgram();
    ASSERT_TRUE(f);
    ASSERT_FALSE(f->blnNoCommonSettings) << prompts().join(QStringLiteral("\n")).toStdString();
    // Browsing to a .mdb switches the window to the file database, index 1, whatever target was
    // stored.
    EXPECT_EQ(f->cmbReportTo->currentIndex(), 1);
    // pressOK returns true only when the window accepted OK.
    ASSERT_TRUE(pressOK(f)) << prompts().join(QStringLiteral("\n")).toStdString();
    // Index 1 is stored as choice 2 with the browsed folder as its value.
    EXPECT_EQ(registry().value(QStringLiteral("ReportChoice")), QStringLiteral("2"));
    EXPECT_EQ(registry().value(QStringLiteral("ReportValue")), other + QLatin1Char('/'));
}

TEST_F(Startup, ABrowsedConnectionFileEndingInALineBreakTurnsOnlineOnTheServer) {
    if (!writeServerDatabase()) {
        if (server && server->skipped()) GTEST_SKIP() << server->problem().toStdString();
        FAIL() << (server ? server->problem().toStdString() : std::string());
    }
    // The connection file ends in CR LF, which the browse must strip before using the text.
    const QString file = box.writeFile(QStringLiteral("share/HoralindConnection.txt"), server->connectionString().toUtf8() + "\r\n");
    PersonalSetup p;
    p.reportValue = box.root() + QStringLiteral("/nowhere/");  // choice 2 stored
    writePersonalSettings(p);
    box.dialogs().answers = {win::vbYes};
    box.dialogs().chosenFiles = {file};
    frmHLPersSettings* f = startProgram();
    ASSERT_TRUE(f);
    ASSERT_FALSE(f->blnNoCommonSettings) << prompts().join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(tabs(f), (QStringList{"Customer", "Task"}));
    // A browsed connection file switches the target to the server, index 2.
    EXPECT_EQ(f->cmbReportTo->currentIndex(), 2);
    ASSERT_TRUE(pressOK(f));
    EXPECT_EQ(registry().value(QStringLiteral("ReportChoice")), QStringLiteral("3"));
    EXPECT_EQ(registry().value(QStringLiteral("ReportValue")), server->connectionString()) << "without its line end";
}

TEST_F(Startup, WithoutACalendarApplicationTheProgramSaysSoAndEndsWritingNothing) {
    // Without the calendar application the program must fall back on the mailbox, which the next
    // lines make unreadable.
    dropApplication();
    // The mailbox cannot be read: its place is taken by a file.
    const QString blocked = box.writeFile(QStringLiteral("blocked"), QByteArray("x"));
    // The mailbox folder is set beneath a plain file, so it can neither be read nor created.
    qputenv("HORALIND_MAILBOX_DIR", (blocked + QStringLiteral("/mailbox")).toUtf8());
    writeFileDatabase();
    const auto before = registryFiles();
    frmHLPersSettings* f = startProgram();
    // No window is returned and the program ends instead.
    EXPECT_FALSE(f);
    EXPECT_TRUE(programEnded());
    ASSERT_FALSE(prompts().isEmpty());
    // The first prompt is the request to start the calendar application by hand.
    EXPECT_EQ(prompts().constFirst(), QStringLiteral("Please start Outlook manually before you execute this application!"));
    EXPECT_EQ(registryFiles(), before);
}

// Which calendar is the working folder, and where the hidden appointment is looked for.
TEST_F(Startup, TheWorkingFolderIsTheCalendarOnShowElseTheDefaultCalendar) {
    // The three settings texts differ in their third line (42, 7, 9), which is what the rate box
    // shows, so the rate tells which appointment was read.
    const QString projectText = QStringLiteral("2\r\n/project/\r\n42\r\nFalse\r\nFalse\r\nFalse\r\nCustomer:Beta;\r\n");
    const QString defaultText = QStringLiteral("2\r\n/default/\r\n7\r\nFalse\r\nFalse\r\nFalse\r\nCustomer:Acme;\r\n");
    const QString storeText = QStringLiteral("2\r\n/store/\r\n9\r\nFalse\r\nFalse\r\nFalse\r\nCustomer:Gamma;\r\n");
    struct Case {
        const char* name;
        int shown;  // 0 none, 1 the Inbox, 2 the second calendar, 3 a calendar of another store
        QString rate;
    };
    // No window and the Inbox both fall back on the default calendar (rate 7); a shown calendar,
    // in this store or another, is used itself (42 or 9).
    for (const Case& c : {Case{"no window", 0, QStringLiteral("7")}, Case{"the Inbox", 1, QStringLiteral("7")},
                          Case{"a second calendar", 2, QStringLiteral("42")}, Case{"another store", 3, QStringLiteral("9")}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Each case gets its own mailbox folder, so folders and appointments from an earlier case
        // are not seen.
        useMailbox(box.root() + QStringLiteral("/mailbox-") + QString::number(c.shown));
        auto second = calendar()->Folders()->Add(QStringLiteral("Project"), 9);
        const QString storePath = box.root() + QStringLiteral("/store-") + QString::number(c.shown);
        QDir().mkpath(storePath);
        // A calendar in a separate store directory, used when a calendar from another store is on
        // show.
        auto store = outlook::Folder::openCalendar(storePath);
        // Each calendar holds its own settings appointment, so reading the wrong folder shows the
        // wrong rate.
        addSettingsAppointment(calendar(), defaultText);
        addSettingsAppointment(second, projectText);
        addSettingsAppointment(store, storeText);
        if (c.shown == 1) showFolder(inbox());
        if (c.shown == 2) showFolder(second);
        if (c.shown == 3) showFolder(store);
        frmHLPersSettings* f = startProgram();
        ASSERT_TRUE(f) << prompts().join(QStringLiteral("\n")).toStdString();
        EXPECT_EQ(f->txtPersonalRate->text(), c.rate) << "the settings of the working folder's appointment";
        // The folder expected to become the working folder, chosen by the same rule as the rate.
        const auto expected = c.shown == 2 ? second : c.shown == 3 ? store : calendar();
        ASSERT_TRUE(hl::ps::gWorkingFolder);
        // Canonical paths are compared so two spellings of the same directory count as equal.
        EXPECT_EQ(QDir(hl::ps::gWorkingFolder->path()).canonicalPath(), QDir(expected->path()).canonicalPath());
        // Reading the working folder's appointment must not lead to a connection failure message.
        for (const QString& m : prompts()) EXPECT_FALSE(m.contains(QStringLiteral("Unable to connect"))) << m.toStdString();
    }
}

}  // namespace
