// The window as the user meets it: the edge cases of the settings window, each checked in
// the registry after OK; Cancel and the close box; what OK writes.
#include "personalsettings/tests/fixture.h"
#include "tests/support/cuttexts.h"

#include "common/runtime/phrasevariables.h"
#include "common/settings/connectiondialogs.h"
#include "common/settings/settingsappointment.h"
#include "personalsettings/settingsform.h"
#include "personalsettings/startup.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/folder.h"
#include "platform/owc/installed.h"
#include "platform/win/locale.h"
#include "reporting/globals.h"
#include "reporting/reportform.h"
#include "reporting/reportops.h"
#include "common/runtime/program.h"
#include "common/settings/personalsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <functional>

using namespace pstest;
using hl::ps::frmHLPersSettings;

namespace {

// Ticks or clears an entry as the user does: a click on its tick box.
void toggle(frmHLPersSettings* f, const QString& text) {
    // Exactly one exact match is required; an absent or duplicate entry fails, and an ASSERT in a
    // helper returns only from the helper, so the test goes on.
    const auto found = f->lstMeta->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    QListWidgetItem* item = found.constFirst();
    // Flipping the state on the item itself works as a click on its tick box would, and the form
    // reacts to the changed state.
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void openMore(frmHLPersSettings* f) {
    // The More button is clicked only while visible; after it is opened, or when the common
    // settings hide it, the call does nothing.
    if (!f->cmdAdvanced->isHidden()) QTest::mouseClick(f->cmdAdvanced, Qt::LeftButton);
}

void typeInto(QLineEdit* e, const QString& text) {
    // Selecting all and deleting empties the box, then key clicks type the text so the box's own
    // input handling runs as for a user.
    e->selectAll();
    e->del();
    QTest::keyClicks(e, text);
}

class Window : public PersonalSettingsTest {
protected:
    // Online writes the common file database; offline writes none and queues No for the browse
    // question, so the window opens offline. The window is shown so visibility checks mean what
    // the user sees.
    frmHLPersSettings* start(const CommonSetup& c, const PersonalSetup& p, bool online = true) {
        if (online) writeFileDatabase(c);
        writePersonalSettings(p);
        if (!online) box.dialogs().answers = {win::vbNo};
        frmHLPersSettings* f = startProgram();
        if (f) f->show();
        return f;
    }
};

// The edge cases of the window, each a start, what the user does, and the registry after OK.
TEST_F(Window, EdgeCasesStoreWhatTheUserSees) {
    // One edge case: the common and personal setup, whether the start is online, an optional
    // action, and the registry values that must read so after OK; keys not listed are not checked.
    struct Case {
        const char* name;
        CommonSetup common;
        PersonalSetup personal;
        bool online;
        std::function<void(frmHLPersSettings*)> act;
        Registry expected;  // the values that must read so after OK
    };
    CommonSetup twoLists;
    PersonalSetup threeLists;
    // A third personal list beyond the two common ones, which must be dropped.
    threeLists.lists << PersonalList{QStringLiteral("Project"), {QStringLiteral("Alpha")}};
    PersonalSetup renamed;
    // The first personal caption is one the common lists do not have.
    renamed.lists = {{QStringLiteral("Clients"), {QStringLiteral("Acme")}}, {QStringLiteral("Task"), {QStringLiteral("Build")}}};
    CommonSetup threeCommon;
    // A third common list, giving a third tab.
    threeCommon.lists << CommonList{QStringLiteral("Project"), {{QStringLiteral("Alpha")}, {QStringLiteral("Omega")}}};
    PersonalSetup oneList;
    oneList.lists = {{QStringLiteral("Customer"), {QStringLiteral("Acme")}}};
    PersonalSetup noLists;
    noLists.lists = {};
    PersonalSetup eventsAnd24;
    eventsAnd24.filterEvents = true;
    eventsAnd24.convert24 = true;
    CommonSetup listCosts;
    // A cost carrier under which the case below expects the rate box hidden but the stored rate
    // kept.
    listCosts.costCarrier = 2;
    PersonalSetup withRate;
    withRate.rate = 12.5;
    CommonSetup hideMore;
    // A common setting that hides the More button and with it the lower half.
    hideMore.other = {{QStringLiteral("HidePersonalMore"), QStringLiteral("1")}};
    PersonalSetup lowerHalf;
    lowerHalf.filterPrivate = true;
    lowerHalf.removeLunch = true;
    lowerHalf.removeLunchHours = QStringLiteral("1");
    PersonalSetup target4;
    target4.reportChoice = 4;
    target4.reportValue = QStringLiteral("partner-account-17");
    CommonSetup uncaptionedFirst;
    // The first common list has no caption and so gets no tab; the Task list must still show its
    // own values.
    uncaptionedFirst.lists = {{QString(), {{QStringLiteral("Hidden")}}}, {QStringLiteral("Task"), {{QStringLiteral("Design")}, {QStringLiteral("Build")}}}};
    PersonalSetup taskOnly;
    taskOnly.lists = {{QStringLiteral("Task"), {QStringLiteral("Design")}}};

    const std::vector<Case> cases = {
        {"offline without a personal list: no tabs, the rest is stored", twoLists, noLists, false,
         [](frmHLPersSettings* f) {
             // Offline with no personal list there is nothing to show, so both the tabs and the
             // list are hidden.
             EXPECT_TRUE(f->tbsLists->isHidden());
             EXPECT_TRUE(f->lstMeta->isHidden());
             openMore(f);
             f->chkPrivate->click();
         },
         {{"MetadataList", ""}, {"FilterPrivate", "True"}}},
        {"offline, a cleared tick is gone from its list", twoLists, PersonalSetup{{{QStringLiteral("Customer"), {QStringLiteral("Acme"), QStringLiteral("Beta")}}, {QStringLiteral("Task"), {QStringLiteral("Build")}}}}, false,
         [](frmHLPersSettings* f) {
             EXPECT_EQ(entries(f), (QStringList{"+Acme", "+Beta"}));
             toggle(f, QStringLiteral("Beta"));
             // Going to another tab and back refills the list, so the cleared tick must have been
             // kept, not just shown.
             f->tbsLists->setCurrentIndex(1);
             f->tbsLists->setCurrentIndex(0);
             EXPECT_EQ(entries(f), (QStringList{"+Acme"}));
         },
         {{"MetadataList", "Customer:Acme;\r\nTask:Build;\r\n"}}},
        {"a personal caption the common list no longer has takes the common one", twoLists, renamed, true, {},
         {{"MetadataList", "Customer:Acme;\r\nTask:Build;\r\n"}}},
        {"two common lists and three personal ones: the third goes", twoLists, threeLists, true, {},
         {{"MetadataList", "Customer:Acme;\r\nTask:Build;\r\n"}}},
        {"the third tab first with one personal list: each tab keeps its ticks", threeCommon, oneList, true,
         [](frmHLPersSettings* f) {
             // The window is started with one personal list, so the Project tab starts with
             // nothing ticked; ticks made on two tabs must each stay with their own list.
             f->tbsLists->setCurrentIndex(2);
             EXPECT_EQ(entries(f), (QStringList{"Alpha", "Omega"}));
             toggle(f, QStringLiteral("Omega"));
             f->tbsLists->setCurrentIndex(1);
             toggle(f, QStringLiteral("Design"));
             f->tbsLists->setCurrentIndex(2);
             EXPECT_EQ(entries(f), (QStringList{"Alpha", "+Omega"}));
             f->tbsLists->setCurrentIndex(0);
             EXPECT_EQ(entries(f), (QStringList{"+Acme", "Beta"}));
         },
         {{"MetadataList", "Customer:Acme;\r\nTask:Design;\r\nProject:Omega;\r\n"}}},
        {"whole days as hours and the events filter: the filter is cleared", twoLists, eventsAnd24, true,
         [](frmHLPersSettings* f) { EXPECT_FALSE(f->chkEvents->isChecked()); },
         {{"FilterEvents", "False"}, {"Convert24", "True"}}},
        {"costs by a list: the rate is hidden and kept", listCosts, withRate, true,
         [](frmHLPersSettings* f) { EXPECT_TRUE(f->txtPersonalRate->isHidden()); },
         {{"PersonalRate", "12.5"}}},
        {"More hidden: the lower half stays as stored", hideMore, lowerHalf, true,
         [](frmHLPersSettings* f) {
             // With More hidden the user still edits the lists, and the lower-half values are
             // stored as they were read.
             EXPECT_TRUE(f->cmdAdvanced->isHidden());
             toggle(f, QStringLiteral("Beta"));
         },
         {{"FilterPrivate", "True"}, {"RemoveLunch", "True"}, {"RemoveLunchHours", "1"}, {"MetadataList", "Customer:Acme;Beta;\r\nTask:Build;\r\n"}}},
        {"a stored target without an entry is kept with its value", twoLists, target4, false,
         [](frmHLPersSettings* f) {
             // Choice 4 has no entry in the combo, so no index is selected, yet OK stores the
             // choice and value unchanged.
             EXPECT_EQ(f->cmbReportTo->currentIndex(), -1);
             openMore(f);
             f->chkPrivate->click();
         },
         {{"ReportChoice", "4"}, {"ReportValue", "partner-account-17"}, {"FilterPrivate", "True"}}},
        {"after an uncaptioned common list each tab shows and stores its own list", uncaptionedFirst, taskOnly, true,
         [](frmHLPersSettings* f) {
             // Only the captioned list has a tab, and it shows the Task values with Design ticked.
             EXPECT_EQ(tabs(f), (QStringList{"Task"}));
             EXPECT_EQ(entries(f), (QStringList{"Build", "+Design"}));
             toggle(f, QStringLiteral("Build"));
         },
         {{"MetadataList", "Task:Build;Design;\r\n"}}},
        {"hours typed in the user's format", twoLists, PersonalSetup{}, true,
         [](frmHLPersSettings* f) {
             // The typed numbers use surrounding spaces and a thousands separator; OK stores " 0.5
             // " as 0.5 and "1,234.5" as 1234.5.
             openMore(f);
             f->chkConvertFullDayToHours->click();
             typeInto(f->txtFullDayHours, QStringLiteral("7.5"));
             f->chkRemoveLunch->click();
             typeInto(f->txtLunchHours, QStringLiteral(" 0.5 "));
             typeInto(f->txtPersonalRate, QStringLiteral("1,234.5"));
         },
         {{"Convert24", "True"}, {"Convert24Hours", "7.5"}, {"RemoveLunch", "True"}, {"RemoveLunchHours", "0.5"},
          {"PersonalRate", "1234.5"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case, as a test of its own would get.
        TearDown();
        SetUp();
        frmHLPersSettings* f = start(c.common, c.personal, c.online);
        ASSERT_TRUE(f);
        // Whether the window opened online must match the case, else the expected values mean
        // nothing.
        ASSERT_EQ(f->blnNoCommonSettings, !c.online);
        if (c.act) c.act(f);
        ASSERT_TRUE(pressOK(f)) << prompts().join(QStringLiteral("\n")).toStdString();
        const Registry r = registry();
        // Only the keys the case lists are compared.
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
            EXPECT_EQ(r.value(it.key()), it.value()) << it.key().toStdString();
    }
}

// A German user sees the stored numbers with a decimal comma and types them so; the registry
// keeps them with a point, so that they read the same in any other locale.
TEST_F(Window, AGermanUsersNumbersAreShownWithACommaAndStoredWithAPoint) {
    // The user's locale is set to German for this test and cleared at the end.
    win::setUserLocaleName(QStringLiteral("de_DE.UTF-8"));
    PersonalSetup p;
    p.rate = 12.5;
    p.convert24 = true;
    p.convert24Hours = QStringLiteral("7.5");
    p.removeLunch = true;
    frmHLPersSettings* f = start(CommonSetup(), p);
    ASSERT_TRUE(f);
    openMore(f);
    EXPECT_EQ(f->txtPersonalRate->text(), QStringLiteral("12,5"));
    EXPECT_EQ(f->txtFullDayHours->text(), QStringLiteral("7,5"));
    // The lunch hours come from the setup's default and are shown with a decimal comma as well.
    EXPECT_EQ(f->txtLunchHours->text(), QStringLiteral("0,75"));
    typeInto(f->txtFullDayHours, QStringLiteral("6,5"));
    typeInto(f->txtPersonalRate, QStringLiteral("99,25"));
    ASSERT_TRUE(pressOK(f)) << prompts().join(QStringLiteral("\n")).toStdString();
    const Registry r = registry();
    // Typed with commas, the values are stored with points: "6,5" as 6.5 and "99,25" as 99.25.
    EXPECT_EQ(r.value(QStringLiteral("Convert24Hours")), QStringLiteral("6.5"));
    EXPECT_EQ(r.value(QStringLiteral("RemoveLunchHours")), QStringLiteral("0.75"));
    EXPECT_EQ(r.value(QStringLiteral("PersonalRate")), QStringLiteral("99.25"));
    win::setUserLocaleName(std::nullopt);
}

// What OK refuses: the window stays, with a message that names the box, and nothing is written.
TEST_F(Window, OKRefusesWhatCannotBeStored) {
    // One refused input: the action puts a bad value in one box, and the message must contain that
    // box's caption.
    struct Case {
        const char* name;
        PersonalSetup personal;
        std::function<void(frmHLPersSettings*)> act;
        QString messagePart;
    };
    // Target 3 with a folder: the folder is searched, so the window opens online on the file
    // database and shows the edit button.
    PersonalSetup server;
    // Choice 3 keeps the setup's default folder value, which the comment above explains.
    server.reportChoice = 3;
    // Among the cases, "12,5" fails in the default en_US locale because the comma is not its
    // decimal sign there.
    const std::vector<Case> cases = {
        {"rate abc", PersonalSetup{}, [](frmHLPersSettings* f) { typeInto(f->txtPersonalRate, QStringLiteral("abc")); }, hl::LNGRATE},
        {"rate 12,5 in en_US", PersonalSetup{}, [](frmHLPersSettings* f) { typeInto(f->txtPersonalRate, QStringLiteral("12,5")); }, hl::LNGRATE},
        {"an empty rate", PersonalSetup{}, [](frmHLPersSettings* f) { typeInto(f->txtPersonalRate, QString()); }, hl::LNGRATE},
        {"whole-day hours x",
         PersonalSetup{},
         [](frmHLPersSettings* f) {
             f->chkConvertFullDayToHours->click();
             typeInto(f->txtFullDayHours, QStringLiteral("x"));
         },
         hl::LNGCONVERTFULLDAYSTOHOURS},
        {"lunch hours x",
         PersonalSetup{},
         [](frmHLPersSettings* f) {
             f->chkRemoveLunch->click();
             typeInto(f->txtLunchHours, QStringLiteral("x"));
         },
         hl::LNGREMOVELUNCH},
        {"the server target switched to the file database with an empty box", server,
         [](frmHLPersSettings* f) {
             EXPECT_EQ(f->txtReportToValue->text(), QString()) << "the connection text is not copied into the box";
             // Index 1 switches to the file database, leaving the value box empty, which OK
             // refuses.
             f->cmbReportTo->setCurrentIndex(1);
         },
         hl::LNGREPORT},
        {"an emptied folder", PersonalSetup{}, [](frmHLPersSettings* f) { typeInto(f->txtReportToValue, QStringLiteral("  ")); }, hl::LNGREPORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        frmHLPersSettings* f = start(CommonSetup(), c.personal);
        ASSERT_TRUE(f);
        ASSERT_FALSE(f->blnNoCommonSettings);
        // The lower half is opened so its boxes are visible for typing.
        openMore(f);
        // The snapshot is taken after the start, so only what OK might write is compared.
        const auto before = registryFiles();
        c.act(f);
        // Records are cleared after the action, so the single prompt counted is OK's message.
        box.dialogs().shown.clear();
        EXPECT_FALSE(pressOK(f)) << "refused";
        ASSERT_EQ(prompts().size(), 1);
        EXPECT_TRUE(prompts().constFirst().contains(c.messagePart)) << prompts().constFirst().toStdString();
        EXPECT_EQ(registryFiles(), before);
        // gPersForm still pointing at this form shows the window was not closed.
        EXPECT_EQ(hl::ps::gPersForm, f) << "the window stays";
    }
}

TEST_F(Window, TheServerTargetKeepsItsConnectionWhenTheLogonIsCancelled) {
    PersonalSetup p;
    p.reportChoice = 3;
    frmHLPersSettings* f = start(CommonSetup(), p);
    ASSERT_TRUE(f);
    ASSERT_FALSE(f->blnNoCommonSettings);
    openMore(f);
    int shown = 0;
    // Every modal dialog is counted and rejected at once, standing in for a user cancelling the
    // logon.
    hl::gRunModal = [&](QDialog& d) {
        ++shown;
        d.reject();
        return int(QDialog::Rejected);
    };
    // The edit button opens the logon dialog, exactly once.
    QTest::mouseClick(f->cmdEdit, Qt::LeftButton);
    EXPECT_EQ(shown, 1);
    ASSERT_TRUE(pressOK(f));
    EXPECT_EQ(registry().value(QStringLiteral("ReportChoice")), QStringLiteral("3"));
    // After the cancelled logon the target keeps its choice and its earlier value, the database
    // folder.
    EXPECT_EQ(registry().value(QStringLiteral("ReportValue")), dbFolder() + QLatin1Char('/'));
}

TEST_F(Window, CancelAndTheCloseBoxLeaveTheRegistryAsItWas) {
    // The same edits end once by Cancel and once by the close box; each must leave the registry as
    // it was.
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel");
        TearDown();
        SetUp();
        frmHLPersSettings* f = start(CommonSetup(), PersonalSetup());
        ASSERT_TRUE(f);
        const auto before = registryFiles();
        toggle(f, QStringLiteral("Beta"));
        openMore(f);
        f->chkPrivate->click();
        // Both ways out end the program, which here shows as the ProgramEnded exception.
        if (closeBox) EXPECT_THROW(f->close(), hltest::ProgramEnded);
        else EXPECT_THROW(f->cmdCancel->click(), hltest::ProgramEnded);
        EXPECT_EQ(registryFiles(), before);
        // The global form pointer is cleared once the window ends.
        EXPECT_FALSE(hl::ps::gPersForm);
    }
}

TEST_F(Window, OKWritesTheSeventeenValuesAndTheHiddenAppointmentWithoutThePassword) {
    // The appointment the add-in made in the working calendar, and target 3 set up through
    // the logon with a password.
    addSettingsAppointment(calendar(), QStringLiteral("2\r\n/old/\r\n0\r\nFalse\r\nFalse\r\nFalse\r\nCustomer:Acme;\r\n"));
    PersonalSetup p;
    p.reportChoice = 3;
    frmHLPersSettings* f = start(CommonSetup(), p);
    ASSERT_TRUE(f);
    ASSERT_FALSE(f->blnNoCommonSettings) << prompts().join(QStringLiteral("\n")).toStdString();
    openMore(f);
    // The logon is filled in as a user would, with SQL authentication and a password, and its
    // connection test is replaced by one that returns no text.
    hl::gRunModal = [](QDialog& d) {
        auto* l = qobject_cast<hl::frmSQLLogon*>(&d);
        if (!l) {
            ADD_FAILURE() << "expected the logon";
            d.reject();
            return d.result();
        }
        l->testConnection = [](const QString&) { return std::optional<QString>(); };
        l->txtServer->setText(QStringLiteral("db.example"));
        l->txtDatabase->setText(QStringLiteral("Horalind"));
        // Integrated security is turned off only if on, so the user name and password fields are
        // used.
        if (l->chkIntegratedSecurity->isChecked()) l->chkIntegratedSecurity->click();
        l->txtUserName->setText(QStringLiteral("anna"));
        l->txtPassword->setText(QStringLiteral("s3cret"));
        l->cmdOK->click();
        return d.result();
    };
    QTest::mouseClick(f->cmdEdit, Qt::LeftButton);
    f->chkRecurring->click();
    toggle(f, QStringLiteral("Beta"));
    ASSERT_TRUE(pressOK(f)) << prompts().join(QStringLiteral("\n")).toStdString();
    const Registry r = registry();
    // Every name in kRegistryNames must have been written, so none reads "NULL".
    for (const QString& name : kRegistryNames) EXPECT_NE(r.value(name), QStringLiteral("NULL")) << name.toStdString();
    EXPECT_EQ(r.value(QStringLiteral("ReportChoice")), QStringLiteral("3"));
    EXPECT_TRUE(r.value(QStringLiteral("ReportValue")).contains(QStringLiteral("s3cret"))) << "this computer's registry keeps it";
    EXPECT_EQ(r.value(QStringLiteral("FilterRecurring")), QStringLiteral("True"));
    EXPECT_EQ(r.value(QStringLiteral("MetadataList")), QStringLiteral("Customer:Acme;Beta;\r\nTask:Build;\r\n"));
    const auto stored = hl::readSettingsAppointment();
    ASSERT_TRUE(stored);
    // The appointment text starts with the choice, 3, and holds the server name but not the
    // password.
    EXPECT_TRUE(stored->settingsText.startsWith(QStringLiteral("3\r\n"))) << stored->settingsText.toStdString();
    EXPECT_TRUE(stored->settingsText.contains(QStringLiteral("db.example")));
    EXPECT_FALSE(stored->settingsText.contains(QStringLiteral("s3cret")));
    EXPECT_TRUE(stored->settingsText.contains(QStringLiteral("Customer:Acme;Beta;")));
    // Read back from the calendar, the body lacks the password and the categories hold the ticked
    // lists.
    auto reread = hl::ps::fncGetSettingsAppointment();
    ASSERT_TRUE(reread);
    EXPECT_FALSE(reread->Body().contains(QStringLiteral("s3cret")));
    EXPECT_TRUE(reread->Categories().contains(QStringLiteral("Customer:Acme;Beta;"))) << reread->Categories().toStdString();
}

}  // namespace

namespace {

// What the add-in relies on: the reporting program started after OK, on the same registry
// and calendar, offers the values just chosen.
TEST_F(Window, TheReportingProgramStartedAfterwardsTakesTheNewChoices) {
    frmHLPersSettings* f = start(CommonSetup(), PersonalSetup());
    ASSERT_TRUE(f);
    toggle(f, QStringLiteral("Beta"));
    f->tbsLists->setCurrentIndex(1);
    toggle(f, QStringLiteral("Design"));
    ASSERT_TRUE(pressOK(f));
    // The settings program is released before the reporting program is set up in the same process.
    hl::ps::subReleaseProgram();

    // The reporting program is started on the same registry and calendar, with the calendar on
    // show and its settings appointment found there.
    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    owc::setInstalledVersions(QList<int>{9, 10, 11});
    showFolder(calendar());
    hl::setSettingsAppointmentFinder([this] { return hl::findSettingsAppointmentIn(calendar()); });
    hl::Main();
    ASSERT_TRUE(hl::gReportForm) << prompts().join(QStringLiteral("\n")).toStdString();
    ASSERT_TRUE(hl::gPersonal);
    // The reporting program offers the lists ticked in the settings window just before.
    EXPECT_EQ(hl::gPersonal->fncMetadataList(), QStringLiteral("Customer:Acme;Beta;\r\nTask:Build;Design;\r\n"));
    // The report form and reporting state are cleared so later tests start without them.
    delete hl::gReportForm;
    hl::gReportForm = nullptr;
    hl::resetReportingState();
    owc::setInstalledVersions(std::nullopt);
}

}  // namespace

namespace {

// Each control is found under its own name, with the captions of the user's language.
TEST_F(Window, EachControlGoesByItsOwnNameWithItsCaption) {
    frmHLPersSettings* f = start(CommonSetup(), PersonalSetup());
    ASSERT_TRUE(f);
    // Each control's object name with its caption; an empty caption means only that the control
    // exists is checked.
    const std::vector<std::pair<const char*, QString>> controls = {
        {"tbsLists", {}},
        {"lstMeta", {}},
        {"cmdAll", hl::LNGALL},
        {"cmdNone", hl::LNGNONE},
        {"lblOffLine", {}},
        {"cmdAdvanced", hl::LNGMORE},
        {"cmdLess", hl::LNGLESS},
        {"cmdOK", hl::LNGOK},
        {"cmdCancel", hl::LNGCANCEL},
        {"chkWriteSubject", hl::LNGWRITESUBJECT},
        {"lblReportToChoice", hl::LNGREPORT},
        {"cmbReportTo", {}},
        {"txtReportToValue", {}},
        {"cmdEdit", hl::LNGSETTINGS + QStringLiteral("...")},
        {"lblPersonalRate", hl::LNGRATE},
        {"txtPersonalRate", {}},
        {"chkLocalCube", {}},
        {"fraFilters", {}},
        {"chkPrivate", hl::LNGPRIVATE},
        {"chkRecurring", hl::LNGRECURRING},
        {"chkEvents", hl::LNGEVENTS},
        {"fraTimeManipulation", {}},
        {"chkConvertFullDayToHours", hl::LNGCONVERTFULLDAYSTOHOURS},
        {"txtFullDayHours", {}},
        {"chkRemoveLunch", hl::LNGREMOVELUNCH},
        {"txtLunchHours", {}},
        {"Image1", {}},
    };
    for (const auto& [name, caption] : controls) {
        QWidget* w = f->findChild<QWidget*>(QLatin1String(name));
        ASSERT_TRUE(w) << name;
        if (caption.isEmpty()) continue;
        QString text;
        // The caption is read from a button or a label; any other widget gives an empty text and
        // fails the check.
        if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        else if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        EXPECT_EQ(text, caption) << name;
    }
    auto* targets = f->findChild<QComboBox*>(QStringLiteral("cmbReportTo"));
    // Three targets in this order: web, file database, server, so the index is the stored choice
    // minus one.
    ASSERT_EQ(targets->count(), 3);
    EXPECT_EQ(targets->itemText(0), hl::LNGREPORTTOASP);
    EXPECT_EQ(targets->itemText(1), hl::LNGREPORTTOACCESS);
    EXPECT_EQ(targets->itemText(2), hl::LNGREPORTTOSQL);
    EXPECT_EQ(f->findChild<QGroupBox*>(QStringLiteral("fraFilters"))->title(), hl::LNGFILTEROPTIONS);
    EXPECT_EQ(f->findChild<QGroupBox*>(QStringLiteral("fraTimeManipulation"))->title(), hl::LNGTIMEMANIPULATION);
    // The logo is a 200 by 50 pixmap.
    EXPECT_EQ(f->findChild<QLabel*>(QStringLiteral("Image1"))->pixmap().size(), QSize(200, 50));
    // More and Less switch the window between its two heights.
    const int closed = f->height();
    QTest::mouseClick(f->findChild<QPushButton*>(QStringLiteral("cmdAdvanced")), Qt::LeftButton);
    EXPECT_GT(f->height(), closed);
    EXPECT_TRUE(f->cmdAdvanced->isHidden());
    QTest::mouseClick(f->findChild<QPushButton*>(QStringLiteral("cmdLess")), Qt::LeftButton);
    EXPECT_EQ(f->height(), closed);
    // All and None tick and clear the whole tab.
    QTest::mouseClick(f->findChild<QPushButton*>(QStringLiteral("cmdAll")), Qt::LeftButton);
    EXPECT_EQ(entries(f), (QStringList{"+Acme", "+Beta"}));
    QTest::mouseClick(f->findChild<QPushButton*>(QStringLiteral("cmdNone")), Qt::LeftButton);
    EXPECT_EQ(entries(f), (QStringList{"Acme", "Beta"}));
}

}  // namespace

// Every caption, tab and check box of the window shows its whole text in each of the phrase
// table's sixteen languages, with the lower part shut and open.
TEST_F(Window, EveryTextShowsWholeInEveryLanguage) {
    frmHLPersSettings* f = start(CommonSetup(), PersonalSetup());
    ASSERT_TRUE(f);
    // The helper receives a function that loads a phrase column and reapplies the captions, and
    // two actions that shut and open the lower part, so each language is checked in both states.
    hltest::expectWholeTextsInEveryLanguage(
        f,
        [f](short column) {
            hl::LoadLanguages(column);
            f->subSetCaptions();
        },
        {[f] { QTest::mouseClick(f->cmdLess, Qt::LeftButton); }, [f] { QTest::mouseClick(f->cmdAdvanced, Qt::LeftButton); }});
    // Column 4 is loaded again and the captions reapplied, so the phrase table does not stay on
    // the last language tried.
    hl::LoadLanguages(4);
    f->subSetCaptions();
}
