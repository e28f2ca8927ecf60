// The settings window as the administrator meets it, offscreen, on a file database and on
// a server database: typing values into the sheet, switching tabs, captions, cost carrier,
// report target, check boxes and OK; each refusal of OK keeps window and database as they
// were.
#include "common/runtime/errorhandling.h"
#include "commonsettings/tests/fixture.h"
#include "common/settings/resolveremoved.h"
#include "tests/support/testserver.h"

#include "common/runtime/phrasevariables.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/listhandler.h"
#include "commonsettings/phrases.h"
#include "commonsettings/settingsform.h"
#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/ado/tests/dbtest.h"
#include "platform/owc/address.h"
#include "platform/owc/spreadsheet.h"
#include "platform/win/locale.h"
#include "tests/support/cuttexts.h"
#include "tests/support/typing.h"
#include "tests/support/unprivileged.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace hl;
using adotest::Db;
using cstest::CommonSetup;
using cstest::MetaList;
using cstest::Value;

namespace {

class Window : public cstest::CommonSettingsTest, public ::testing::WithParamInterface<Db> {
protected:
    // Makes the database of the test's kind and starts the program on it.
    frmSettingsXP* startOn(const CommonSetup& c = CommonSetup()) {
        if (GetParam() == Db::Server) {
            if (!adotest::serverConfigured()) return nullptr;
            if (!writeServerDatabase(c)) return nullptr;
        } else {
            writeFileDatabase(c);
        }
        return startAndShow();
    }
    QString connection() const {
        return GetParam() == Db::Server ? server->connectionString() : fncAccessConnectionString(databasePath());
    }
    // What the database holds, as one text per table (to see that nothing changed).
    QStringList stored() const {
        auto c = ado::Connection::create();
        c->Open(connection());
        QStringList out;
        for (const QString& sql :
             {QStringLiteral("select intCostCarrier, intReportTo, strReportToValue from tblSettings"),
              QStringLiteral("select strMetaListCaption, strMetaListCategoryCaption, strMetaListSuperCategoryCaption from tblMetaLists "
                             "order by intMetaListID"),
              QStringLiteral("select strName, strCategory, strSuperCategory, curRate, blnEnabled from tblMeta1 order by strName"),
              QStringLiteral("select strName, strCategory, strSuperCategory, curRate, blnEnabled from tblMeta2 order by strName"),
              QStringLiteral("select strName from tblMeta3 order by strName"),
              QStringLiteral("select strPropName, strPropValue from tblOtherSettings order by strPropName")}) {
            auto rs = c->Execute(sql);
            QStringList rows;
            while (!rs->Eof()) {
                QStringList cells;
                for (int i = 0; i < rs->Fields().Count(); ++i) cells << rs->Fields(i).Value().toString();
                rows << cells.join(QLatin1Char('|'));
                rs->MoveNext();
            }
            out << rows.join(QLatin1Char(';'));
        }
        c->Close();
        return out;
    }
    bool type(frmSettingsXP* f, const QString& address, const QString& text, bool captions = false) {
        owc::SheetModel* sheet = (captions ? f->exsCategories : f->exsList)->CurrSheet;
        const auto area = owc::parseAddress(address);
        sheet->userSelect(*area);
        return sheet->userEdit(area->row1, area->col1, text);
    }
    QString cell(frmSettingsXP* f, const QString& address) { return f->exsList->GetValue(address, 8).toString(); }
    // OK, expected to save and end the program.
    void okEnds(frmSettingsXP* f) {
        EXPECT_THROW(f->cmdOK->click(), hltest::ProgramEnded) << prompts().join(QStringLiteral("\n")).toStdString();
    }
    // A fresh read of what was saved.
    std::shared_ptr<cGlobalSettings> readBack() {
        subCloseConnection();
        gGlobal = std::make_shared<cGlobalSettings>();
        EXPECT_TRUE(gGlobal->ReadGlobalSettings(2, QString()));
        subCloseConnection();
        return gGlobal;
    }
    static QStringList names(const cMetaDictionary& l) { return l.MetaDic.Keys(); }
    // Makes the database of the test's kind without starting; false when the server is not there.
    bool writeOn(const CommonSetup& c = CommonSetup()) {
        if (GetParam() == Db::File) {
            writeFileDatabase(c);
            return true;
        }
        return adotest::serverConfigured() && writeServerDatabase(c);
    }
    // Runs a statement on the database of the test.
    void run(const QString& sql) const {
        auto c = ado::Connection::create();
        c->Open(connection());
        c->Execute(sql);
        c->Close();
    }
    // Runs a statement on the test server's own database (for what a server database cannot do to itself).
    static void onServer(const QString& sql) {
        auto c = ado::Connection::create();
        c->Open(hltest::testServerConnectionString(QStringLiteral("postgres")));
        c->Execute(sql);
        c->Close();
    }
    // Another window's OK while this one stays open: the settings read afresh, changed and saved.
    void saveAsAnotherWindow(const std::function<void(cGlobalSettings&)>& change) {
        const auto mine = gGlobal;
        subCloseConnection();
        gGlobal = std::make_shared<cGlobalSettings>();
        ASSERT_TRUE(gGlobal->ReadGlobalSettings(2, QString()));
        change(*gGlobal);
        EXPECT_EQ(gGlobal->SaveGlobalSettings(), QString());
        subCloseConnection();
        gGlobal = mine;
    }
    // OK refused: one message holding each part, the window open with the watch running, the
    // database as it was, and the typed value still in the sheet.
    void refusedKeeping(frmSettingsXP* f, const QStringList& parts, const QString& address, const QString& typed,
                        const QStringList& storedBefore) {
        box.dialogs().shown.clear();
        f->cmdOK->click();
        ASSERT_EQ(prompts().size(), 1) << prompts().join(QStringLiteral("\n")).toStdString();
        for (const QString& part : parts) EXPECT_TRUE(prompts().front().contains(part)) << prompts().front().toStdString();
        EXPECT_TRUE(f->isVisible());
        EXPECT_TRUE(f->timCheckCategories->isActive());
        EXPECT_EQ(cell(f, address), typed) << "what was typed stays";
        EXPECT_EQ(stored(), storedBefore);
    }
};

#define START_OR_SKIP(f, setup)                                                                                   \
    frmSettingsXP* f = startOn(setup);                                                                            \
    if (GetParam() == Db::Server && !adotest::serverConfigured()) GTEST_SKIP() << "HORALIND_TEST_PG is not set"; \
    ASSERT_TRUE(f) << prompts().join(QStringLiteral("\n")).toStdString()

TEST_P(Window, WhatIsTypedIsSavedByOKAndReadBack) {
    START_OR_SKIP(f, CommonSetup());
    // list 1, the cost carrier: values with rates and marks
    EXPECT_TRUE(type(f, QStringLiteral("A4"), QStringLiteral("Gamma")));
    EXPECT_TRUE(type(f, QStringLiteral("D4"), QStringLiteral("12.5")));
    EXPECT_TRUE(type(f, QStringLiteral("D2"), QStringLiteral("80")));
    f->exsList->SetChecked(QStringLiteral("G3"), false);
    // a category caption for list 2, taken over by the watch
    EXPECT_TRUE(type(f, QStringLiteral("B3"), QStringLiteral("Phase"), true));
    f->timCheckCategories_Timer();
    ASSERT_EQ(f->tbsLists->count(), 2);
    f->tbsLists->setCurrentIndex(1);
    EXPECT_EQ(cell(f, QStringLiteral("A2")), QStringLiteral("Build")) << "by name";
    EXPECT_EQ(cell(f, QStringLiteral("B1")), QStringLiteral("Phase"));
    EXPECT_GT(f->exsList->CurrSheet->Range(QStringLiteral("B1")).ColumnWidth(), 0) << "column B shown";
    EXPECT_TRUE(type(f, QStringLiteral("A4"), QStringLiteral("Test")));
    EXPECT_TRUE(type(f, QStringLiteral("B4"), QStringLiteral("Quality")));
    // cost carrier, check boxes, report target
    f->cmbCostCarrier->setCurrentIndex(2);
    EXPECT_EQ(gGlobal->CostCarrier, 3);
    f->cmdAdvanced->click();
    EXPECT_TRUE(f->cmdLess->isVisible());
    f->chkADDepertment->click();
    f->chkHidePersonalMore->click();
    f->cmbReportTo->setCurrentIndex(0);
    f->txtReportToValue->setText(QStringLiteral("http://intranet.example/hl"));
    f->cmbReportTo->setCurrentIndex(1);
    EXPECT_EQ(f->txtReportToValue->text(), gGlobal->ReportToValue) << "what was typed is not kept by switching";
    okEnds(f);

    const auto g = readBack();
    EXPECT_EQ(g->CostCarrier, 3);
    EXPECT_EQ(g->ReportTo, 2);
    const cMetaDictionary& customers = g->MetaDataLists.ItemAt(0);
    EXPECT_EQ(names(customers), (QStringList{"Acme", "Beta", "Gamma"}));
    EXPECT_DOUBLE_EQ(customers.MetaDic.Item(QStringLiteral("Gamma")).HourlyRate, 12.5);
    EXPECT_DOUBLE_EQ(customers.MetaDic.Item(QStringLiteral("Acme")).HourlyRate, 80);
    EXPECT_FALSE(customers.MetaDic.Item(QStringLiteral("Beta")).Enabled);
    EXPECT_TRUE(customers.MetaDic.Item(QStringLiteral("Acme")).Enabled);
    const cMetaDictionary& tasks = g->MetaDataLists.ItemAt(1);
    EXPECT_EQ(tasks.CategoryCaption, QStringLiteral("Phase"));
    EXPECT_EQ(names(tasks), (QStringList{"Build", "Design", "Test"}));
    EXPECT_EQ(tasks.MetaDic.Item(QStringLiteral("Test")).Category, QStringLiteral("Quality"));
    EXPECT_EQ(g->OtherSettings.GetValue(QStringLiteral("ADDepartment"), 2).toInt(), 1);
    EXPECT_EQ(g->OtherSettings.GetValue(QStringLiteral("HidePersonalMore"), 2).toInt(), 1);
    EXPECT_EQ(g->OtherSettings.GetValue(QStringLiteral("EnableItems"), 2).toInt(), 0);
}

TEST_P(Window, EditsOfStoredValuesAreSavedToEmptyZeroAndBack) {
    CommonSetup setup;
    setup.lists[0].categoryCaption = QStringLiteral("Group");
    setup.lists[0].values = {{QStringLiteral("Acme"), QStringLiteral("Big"), {}, 80, false},
                             {QStringLiteral("Beta")},
                             {QStringLiteral("Gamma"), QStringLiteral("Big"), {}, 12.5, true}};
    START_OR_SKIP(f, setup);
    ASSERT_EQ(cell(f, QStringLiteral("A2")), QStringLiteral("Acme"));
    EXPECT_TRUE(type(f, QStringLiteral("B2"), QString()));
    EXPECT_TRUE(type(f, QStringLiteral("D2"), QStringLiteral("0")));
    f->exsList->SetChecked(QStringLiteral("G2"), true);
    EXPECT_TRUE(type(f, QStringLiteral("B3"), QStringLiteral("Small")));
    EXPECT_TRUE(type(f, QStringLiteral("D3"), QStringLiteral("12.5")));
    f->exsList->SetChecked(QStringLiteral("G3"), false);
    okEnds(f);
    // name|category|super category|rate|enabled; Gamma, unchanged, keeps its row as it was
    EXPECT_EQ(stored().at(2), QStringLiteral("Acme|||0|true;Beta|Small||12.5|false;Gamma|Big||12.5|true"));
}

TEST_P(Window, EachRefusalOfOKKeepsWindowAndDatabase) {
    CommonSetup c;
    c.other = {{QStringLiteral("EnableItems"), QStringLiteral("2")}};
    START_OR_SKIP(f, c);
    const QStringList before = stored();
    struct Case {
        const char* name;
        std::function<void()> edit;
        QString message;  // the start of the message
    };
    const QString notFilled = LNGALLVALUESNOTFILLEDOUT;
    const Case cases[] = {
        {"a captioned list without values",
         [&] {
             f->tbsLists->setCurrentIndex(1);
             for (int r = 2; r <= 3; ++r) f->exsList->CurrSheet->Range(QStringLiteral("A%1").arg(r)).setValue(QString());
         },
         notFilled},
        {"a caption of 300 characters",
         [&] {
             type(f, QStringLiteral("A2"), QStringLiteral("Design"));  // the list has a value again
             type(f, QStringLiteral("A3"), QString(300, QLatin1Char('x')), true);
             f->timCheckCategories_Timer();
         },
         LNGFAILEDSAVESETTINGS + QStringLiteral("\r\nThe caption of list 2 \"xxxx")},
        {"lists changed by another editor",
         [&] {
             // what the cases above refused is put right first
             type(f, QStringLiteral("A3"), QStringLiteral("Task"), true);
             f->timCheckCategories_Timer();
             f->tbsLists->setCurrentIndex(1);
             type(f, QStringLiteral("A2"), QStringLiteral("Design"));
             auto conn = ado::Connection::create();
             conn->Open(connection());
             conn->Execute(QStringLiteral("update tblMeta1 set strName = 'Acme Ltd' where strName = 'Acme'"));
             conn->Close();
         },
         LNGFAILEDSAVESETTINGS},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        box.dialogs().shown.clear();
        k.edit();
        const QStringList expected = stored();
        f->cmdOK->click();
        ASSERT_EQ(prompts().size(), 1);
        EXPECT_TRUE(prompts().front().startsWith(k.message)) << prompts().join(QStringLiteral("\n")).toStdString();
        EXPECT_TRUE(f->isVisible());
        EXPECT_TRUE(f->timCheckCategories->isActive()) << "the watch runs again";
        EXPECT_EQ(stored(), expected);
    }
    EXPECT_EQ(f->chkDisableItems->checkState(), Qt::PartiallyChecked) << "a stored 2 shows greyed";
    (void)before;
}

// OK takes the list from the sheet; when OK is refused, the sheet and the tree show the list
// as it was taken: blank rows closed up, separators gone.
TEST_P(Window, ARefusedOKShowsTheListAsItWasTaken) {
    CommonSetup c;
    c.lists[0].categoryCaption = QStringLiteral("Group");
    START_OR_SKIP(f, c);
    EXPECT_TRUE(type(f, QStringLiteral("A4"), QStringLiteral("Gam,ma")));
    EXPECT_TRUE(type(f, QStringLiteral("A6"), QStringLiteral("Del;ta")));  // row 5 stays blank
    auto conn = ado::Connection::create();
    conn->Open(connection());
    conn->Execute(QStringLiteral("update tblMeta2 set strName = 'Design 2' where strName = 'Design'"));
    conn->Close();
    f->cmdOK->click();
    ASSERT_EQ(prompts().size(), 1);
    EXPECT_TRUE(prompts().front().startsWith(LNGFAILEDSAVESETTINGS));
    QStringList shown;
    for (int r = 2; r <= 6; ++r) shown << cell(f, QStringLiteral("A%1").arg(r));
    EXPECT_EQ(shown, (QStringList{"Acme", "Beta", "Gamma", "Delta", ""}));
    EXPECT_EQ(f->treMetaView->findItems(QStringLiteral("Gamma"), Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
    EXPECT_EQ(f->treMetaView->findItems(QStringLiteral("Delta"), Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
}

// A value that the sheet shows otherwise once taken ("Ends ," shows as "Ends") is saved as the
// sheet shows it, with categories as without.
TEST_P(Window, OKSavesAValueAsTheSheetShowsItOnceTaken) {
    CommonSetup c;
    c.lists[0].categoryCaption = QStringLiteral("Group");
    START_OR_SKIP(f, c);
    EXPECT_TRUE(type(f, QStringLiteral("A4"), QStringLiteral("Ends ,")));
    EXPECT_TRUE(type(f, QStringLiteral("A5"), QStringLiteral("Plain")));
    okEnds(f);
    EXPECT_EQ(names(readBack()->MetaDataLists.ItemAt(0)), (QStringList{"Acme", "Beta", "Ends", "Plain"}));
}

TEST_P(Window, ACaptionLosesItsColonsAndAPartnerTargetIsKept) {
    CommonSetup c;
    c.reportTo = 4;
    c.reportToValue = QStringLiteral("partner account 17");
    START_OR_SKIP(f, c);
    EXPECT_EQ(f->cmbReportTo->currentIndex(), -1);
    type(f, QStringLiteral("A2"), QStringLiteral("Cust:omer:"), true);
    f->timCheckCategories_Timer();
    EXPECT_EQ(f->tbsLists->tabText(0), QStringLiteral("Customer"));
    okEnds(f);
    const auto g = readBack();
    EXPECT_EQ(g->MetaDataLists.ItemAt(0).Caption, QStringLiteral("Customer"));
    EXPECT_EQ(g->ReportTo, 4);
    EXPECT_EQ(g->ReportToValue, QStringLiteral("partner account 17"));
}

// Found by random input: captions typed and OK pressed before the five-second watch looked
// at them were lost, the window showing one caption and the database keeping another.
TEST_P(Window, CaptionsTypedJustBeforeOKAreSavedAsShown) {
    START_OR_SKIP(f, CommonSetup());
    type(f, QStringLiteral("A2"), QStringLiteral("Client"), true);
    type(f, QStringLiteral("B3"), QStringLiteral("Phase"), true);
    okEnds(f);
    const auto g = readBack();
    EXPECT_EQ(g->MetaDataLists.ItemAt(0).Caption, QStringLiteral("Client"));
    EXPECT_EQ(g->MetaDataLists.ItemAt(1).CategoryCaption, QStringLiteral("Phase"));
    EXPECT_EQ(names(g->MetaDataLists.ItemAt(0)), (QStringList{"Acme", "Beta"}));
}

// Found by random input: a category typed as "=..." into its text cell was kept as text,
// but the next fill of the sheet (a caption change, a change of tab) wrote it back as a
// formula, which the sheet refused, and the program ended. Stored texts that a sheet would
// read as a formula or whose quote it would drop are shown and saved as they are.
TEST_P(Window, TextsLikeFormulasOrQuotedStayTextsThroughFillsAndOK) {
    CommonSetup c;
    c.lists = {{QStringLiteral("=Client"), {{QStringLiteral("=1+2"), QStringLiteral("'Quote")}, {QStringLiteral("Acme")}}},
               {QStringLiteral("Task"), {{QStringLiteral("Design")}}}};
    START_OR_SKIP(f, c);
    EXPECT_EQ(cell(f, QStringLiteral("A2")), QStringLiteral("=1+2"));
    EXPECT_EQ(cell(f, QStringLiteral("B2")), QStringLiteral("'Quote"));
    EXPECT_TRUE(type(f, QStringLiteral("B3"), QStringLiteral("=êA3.5")));
    f->tbsLists->setCurrentIndex(1);
    f->tbsLists->setCurrentIndex(0);
    EXPECT_FALSE(programEnded()) << prompts().join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(cell(f, QStringLiteral("B3")), QStringLiteral("=êA3.5"));
    okEnds(f);
    const auto g = readBack();
    const cMetaDictionary& l = g->MetaDataLists.ItemAt(0);
    EXPECT_EQ(l.Caption, QStringLiteral("=Client"));
    EXPECT_EQ(names(l), (QStringList{"=1+2", "Acme"}));
    EXPECT_EQ(l.MetaDic.Item(QStringLiteral("=1+2")).Category, QStringLiteral("'Quote"));
    EXPECT_EQ(l.MetaDic.Item(QStringLiteral("Acme")).Category, QStringLiteral("=êA3.5"));
}

TEST_P(Window, EachTabAndCostCarrierEntryStandsForItsOwnList) {
    CommonSetup c;
    c.lists = {{QStringLiteral("Customer"), {{QStringLiteral("Acme")}}},
               {QString(), {}},
               {QStringLiteral("Phase"), {{QStringLiteral("Plan")}, {QStringLiteral("Run")}}}};
    c.costCarrier = 4;  // list 3
    START_OR_SKIP(f, c);
    ASSERT_EQ(f->tbsLists->count(), 2);
    EXPECT_EQ(f->cmbCostCarrier->currentText(), QStringLiteral("Phase"));
    f->tbsLists->setCurrentIndex(1);
    EXPECT_EQ(cell(f, QStringLiteral("A1")).trimmed(), QStringLiteral("Phase"));
    EXPECT_EQ(cell(f, QStringLiteral("A3")), QStringLiteral("Run"));
    type(f, QStringLiteral("A4"), QStringLiteral("Review"));
    okEnds(f);
    const auto g = readBack();
    EXPECT_EQ(g->CostCarrier, 4);
    EXPECT_EQ(names(g->MetaDataLists.ItemAt(2)), (QStringList{"Plan", "Review", "Run"}));
    EXPECT_TRUE(g->MetaDataLists.ItemAt(1).MetaDic.Count() == 0);
}

TEST_P(Window, ACostCarrierWithoutAnyCaptionedListSwitchesNothing) {
    CommonSetup c;
    c.lists = {{QString(), {}}, {QString(), {}}};
    c.costCarrier = 0;
    START_OR_SKIP(f, c);
    EXPECT_EQ(f->tbsLists->count(), 0);
    f->cmbCostCarrier->setCurrentIndex(0);
    EXPECT_EQ(gGlobal->CostCarrier, 1);
    f->cmdOK->click();
    ASSERT_EQ(prompts().size(), 1);
    EXPECT_EQ(prompts().front(), LNGALLVALUESNOTFILLEDOUT);
}

TEST_P(Window, AListOfMoreThan1999ValuesIsReadBackWhole) {
    CommonSetup c;
    c.lists[0].values.clear();
    for (int i = 0; i < 2500; ++i) c.lists[0].values << Value{QStringLiteral("Value %1").arg(i, 4, 10, QLatin1Char('0'))};
    START_OR_SKIP(f, c);
    EXPECT_EQ(cell(f, QStringLiteral("A2501")), QStringLiteral("Value 2499"));
    f->subSaveMetaList(1);
    EXPECT_EQ(gGlobal->MetaDataLists.ItemAt(0).MetaDic.Count(), 2500);
    EXPECT_TRUE(prompts().isEmpty());
}

// Two windows on one database saving in turn: whatever the first saved (a value, the cost
// carrier, an other setting, an enabled mark) the second's OK does not put back silently. It
// is refused naming the change, the second window keeps its edits, and its next OK saves them
// over the change it was told of.
TEST_P(Window, TwoWindowsSavingInTurnLoseNothingWithoutAMessage) {
    if (GetParam() == Db::Server && !adotest::serverConfigured()) GTEST_SKIP() << "HORALIND_TEST_PG is not set";
    const struct {
        const char* name;
        std::function<void(cGlobalSettings&)> change;
        QString named;
    } cases[] = {
        {"a value added to the lists", [](cGlobalSettings& g) { g.MetaDataLists.Item(QStringLiteral("Meta2")).AddMeta(QStringLiteral("Test"), {}, 0, 0, {}, true); },
         QStringLiteral("the values of list 2 (Task): added \"Test\"")},
        {"the cost carrier", [](cGlobalSettings& g) { g.CostCarrier = 1; }, QStringLiteral("the cost carrier")},
        {"an other setting", [](cGlobalSettings& g) { g.OtherSettings.SetValue(QStringLiteral("HidePersonalMore"), QStringLiteral("1")); },
         QStringLiteral("the other settings \"HidePersonalMore\"")},
        {"an enabled mark", [](cGlobalSettings& g) { g.MetaDataLists.Item(QStringLiteral("Meta1")).MetaDic.Item(QStringLiteral("Beta")).Enabled = false; },
         QStringLiteral("the values of list 1 (Customer): changed \"Beta\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_TRUE(writeOn());
        frmSettingsXP* b = startAndShow();
        ASSERT_TRUE(b);
        saveAsAnotherWindow(c.change);
        const QStringList first = stored();
        ASSERT_TRUE(type(b, QStringLiteral("A4"), QStringLiteral("O'Neil & Co")));
        refusedKeeping(b, {QStringLiteral("Someone else saved"), c.named, QStringLiteral("Press OK again")}, QStringLiteral("A4"),
                       QStringLiteral("O'Neil & Co"), first);
        // told, the second OK saves what this window holds; a value only the other window has
        // is a removed value, which goes without a question while no report uses it
        int asked = 0;
        setResolveRemovedResponder([&](frmResolveRemovedItem&) { ++asked; });
        okEnds(b);
        setResolveRemovedResponder(nullptr);
        EXPECT_EQ(asked, 0);
        const auto g = readBack();
        EXPECT_TRUE(names(g->MetaDataLists.ItemAt(0)).contains(QStringLiteral("O'Neil & Co")));
        EXPECT_FALSE(names(g->MetaDataLists.ItemAt(1)).contains(QStringLiteral("Test")));
    }
}

// A text longer than its column holds is refused naming it, before anything is written.
TEST_P(Window, AValueLongerThanTheDatabaseHoldsIsRefusedWithTheEditsKept) {
    START_OR_SKIP(f, CommonSetup());
    const QStringList before = stored();
    const QString longName = QString::fromUtf8("Ärztekammer ") + QString(288, QLatin1Char('y'));
    ASSERT_TRUE(type(f, QStringLiteral("A4"), longName));
    refusedKeeping(f,
                   {QStringLiteral("The value of the list \"Customer\" \"") + longName.left(40), QStringLiteral("has 300 characters"),
                    QStringLiteral("at most 255")},
                   QStringLiteral("A4"), longName, before);
    ASSERT_TRUE(type(f, QStringLiteral("A4"), longName.left(255)));
    okEnds(f);
    EXPECT_TRUE(names(readBack()->MetaDataLists.ItemAt(0)).contains(longName.left(255)));
}

// A database that cannot be written is said so at start, and OK keeps the edits.
TEST_P(Window, AReadOnlyDatabaseIsSaidAtStartAndOKKeepsTheEdits) {
    if (!writeOn()) GTEST_SKIP() << "HORALIND_TEST_PG is not set";
    if (GetParam() == Db::File)
        ASSERT_TRUE(QFile::setPermissions(databasePath(), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    else
        onServer(QStringLiteral("ALTER DATABASE %1 SET default_transaction_read_only = on").arg(server->serverDatabase()));
    frmSettingsXP* f = startAndShow();
    ASSERT_TRUE(f) << prompts().join(QStringLiteral("\n")).toStdString();
    ASSERT_EQ(prompts().size(), 1);
    EXPECT_TRUE(prompts().front().contains(QStringLiteral("cannot be written"))) << prompts().front().toStdString();
    const QStringList before = stored();
    ASSERT_TRUE(type(f, QStringLiteral("A4"), QStringLiteral("Gamma")));
    refusedKeeping(f, {QStringLiteral("cannot be written"), QStringLiteral("stays in this window")}, QStringLiteral("A4"),
                   QStringLiteral("Gamma"), before);
    if (GetParam() == Db::Server)
        onServer(QStringLiteral("ALTER DATABASE %1 SET default_transaction_read_only = off").arg(server->serverDatabase()));
}

// The database moved away while the window is open: OK says it is gone, makes no database and
// keeps the edits; put back, the next OK saves them.
TEST_P(Window, ADatabaseMovedAwayBeforeOKIsSaidGoneAndNoneIsMade) {
    START_OR_SKIP(f, CommonSetup());
    const QStringList before = stored();
    const QString moved = box.root() + QStringLiteral("/moved.mdb");
    auto moveAway = [&](bool away) {
        if (GetParam() == Db::File) {
            ASSERT_TRUE(away ? QFile::rename(databasePath(), moved) : QFile::rename(moved, databasePath()));
        } else {
            const QString name = server->serverDatabase();
            onServer(away ? QStringLiteral("ALTER DATABASE %1 RENAME TO %1_moved").arg(name)
                          : QStringLiteral("ALTER DATABASE %1_moved RENAME TO %1").arg(name));
        }
    };
    ASSERT_TRUE(type(f, QStringLiteral("A4"), QStringLiteral("Gamma")));
    moveAway(true);
    box.dialogs().shown.clear();
    dialogsShown = 0;
    f->cmdOK->click();
    ASSERT_EQ(prompts().size(), 1);
    EXPECT_TRUE(prompts().front().contains(QStringLiteral("cannot be reached"))) << prompts().front().toStdString();
    EXPECT_TRUE(prompts().front().contains(QStringLiteral("no database was made")));
    EXPECT_EQ(dialogsShown, 0) << "no database choice";
    EXPECT_FALSE(filesIn(dbFolder()).contains(QStringLiteral("Horalind3.mdb")));
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(cell(f, QStringLiteral("A4")), QStringLiteral("Gamma"));
    moveAway(false);
    EXPECT_EQ(stored(), before);
    okEnds(f);
    EXPECT_TRUE(names(readBack()->MetaDataLists.ItemAt(0)).contains(QStringLiteral("Gamma")));
}

// A database damaged while the window is open (4 KB of the file overwritten, a table the save
// reads gone): OK refuses naming the database and the reason, the program goes on with what
// was typed, and once the database is whole again the next OK saves it.
TEST_P(Window, ADatabaseDamagedWhileTheWindowIsOpenIsNamedAtOKAndLosesNothing) {
    if (GetParam() == Db::Server && !adotest::serverConfigured()) GTEST_SKIP() << "HORALIND_TEST_PG is not set";
    // Damages the database; gives the repair and the reason the refusal must name.
    using Damage = std::function<std::pair<std::function<void()>, QString>()>;
    auto tableGone = [this](const QString& table) -> Damage {
        return [this, table] {
            run(QStringLiteral("ALTER TABLE %1 RENAME TO %1_damaged").arg(table));
            return std::make_pair(std::function<void()>([this, table] { run(QStringLiteral("ALTER TABLE %1_damaged RENAME TO %1").arg(table)); }),
                                  table);
        };
    };
    const Damage overwritten = [this] {
        QFile file(databasePath());
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 at = file.size() / 2 / 4096 * 4096;
        file.seek(at);
        const QByteArray original = file.read(4096);
        file.seek(at);
        EXPECT_EQ(file.write(QByteArray(4096, '\xa5')), 4096);
        return std::make_pair(std::function<void()>([this, at, original] {
                                  QFile back(databasePath());
                                  ASSERT_TRUE(back.open(QIODevice::ReadWrite) && back.seek(at));
                                  back.write(original);
                              }),
                              QStringLiteral("damaged"));
    };
    const struct {
        const char* name;
        bool fileOnly;
        bool removeBeta;  // a removed value makes the save count its reports
        Damage damage;
    } cases[] = {
        {"4 KB in the middle of the file overwritten", true, false, overwritten},
        {"a list table gone", false, false, tableGone(QStringLiteral("tblMeta1"))},
        {"the reports table gone while a value is removed", false, true, tableGone(QStringLiteral("tblReports"))},
    };
    for (const auto& c : cases) {
        if (c.fileOnly && GetParam() != Db::File) continue;
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (GetParam() == Db::File) QFile::remove(databasePath());
        frmSettingsXP* f = startOn();
        ASSERT_TRUE(f) << prompts().join(QStringLiteral("\n")).toStdString();
        if (c.removeBeta) {
            ASSERT_TRUE(type(f, QStringLiteral("A3"), QString()));
        }
        ASSERT_TRUE(type(f, QStringLiteral("A4"), QStringLiteral("Dmg")));
        const QStringList before = stored();
        const auto [repair, reason] = c.damage();
        const QString named = GetParam() == Db::File ? databasePath() : server->serverDatabase();
        box.dialogs().shown.clear();
        f->cmdOK->click();
        ASSERT_EQ(prompts().size(), 1) << prompts().join(QStringLiteral("\n")).toStdString();
        const QString said = prompts().front();
        EXPECT_TRUE(said.startsWith(LNGFAILEDSAVESETTINGS)) << said.toStdString();
        for (const QString& part : {named, reason, QStringLiteral("typed stays in this window")})
            EXPECT_TRUE(said.contains(part, Qt::CaseInsensitive)) << part.toStdString() << " in: " << said.toStdString();
        EXPECT_TRUE(f->isVisible());
        EXPECT_TRUE(f->timCheckCategories->isActive());
        QStringList shown;
        for (int r = 2; r <= 4; ++r) shown << cell(f, QStringLiteral("A%1").arg(r));
        EXPECT_TRUE(shown.contains(QStringLiteral("Dmg"))) << shown.join(QLatin1Char('|')).toStdString();
        repair();
        EXPECT_EQ(stored(), before);
        okEnds(f);
        const QStringList saved = names(readBack()->MetaDataLists.ItemAt(0));
        EXPECT_TRUE(saved.contains(QStringLiteral("Dmg")));
        EXPECT_EQ(saved.contains(QStringLiteral("Beta")), !c.removeBeta);
    }
}

// The program's status tells a script whether the settings were saved: after a failed save,
// Cancel (or closing the window) ends failing; a later save that succeeds ends well.
TEST_P(Window, AFailedSaveEndsTheProgramFailingUnlessALaterSaveSucceeds) {
    for (const bool saveLater : {false, true}) {
        SCOPED_TRACE(saveLater ? "saved later" : "cancelled");
        TearDown();
        SetUp();
        START_OR_SKIP(f, CommonSetup());
        ASSERT_TRUE(type(f, QStringLiteral("A4"), QStringLiteral("Dmg")));
        run(QStringLiteral("ALTER TABLE tblMeta1 RENAME TO tblMeta1_damaged"));
        box.dialogs().shown.clear();
        f->cmdOK->click();
        ASSERT_EQ(prompts().size(), 1) << prompts().join(QStringLiteral("\n")).toStdString();
        EXPECT_TRUE(prompts().front().startsWith(LNGFAILEDSAVESETTINGS));
        int status = -1;
        if (saveLater) {
            run(QStringLiteral("ALTER TABLE tblMeta1_damaged RENAME TO tblMeta1"));
            try {
                f->cmdOK->click();
            } catch (const hltest::ProgramEnded& e) {
                status = e.exitCode;
            }
            EXPECT_EQ(status, 0);
        } else {
            try {
                f->cmdCancel->click();
            } catch (const hltest::ProgramEnded& e) {
                status = e.exitCode;
            }
            EXPECT_EQ(status, hl::kErrorExitStatus);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Db, Window, ::testing::Values(Db::File, Db::Server), adotest::dbName);

// ---- faults that belong to one kind of database

class ServerWindow : public Window {};

// The server drops the window's connection while the administrator answers the question about
// a removed value: OK refuses naming the database, nothing is written, and the next OK saves.
TEST_P(ServerWindow, AConnectionLostDuringTheSaveIsNamedAndLosesNothing) {
    START_OR_SKIP(f, CommonSetup());
    run(QStringLiteral("delete from tblReports"));
    run(QStringLiteral("insert into tblReports (numHours, strSubject, intMeta1ID) select 2, 'work', intMeta1ID from tblMeta1 "
                       "where strName = 'Beta'"));
    ASSERT_TRUE(type(f, QStringLiteral("A3"), QString()));  // Beta taken out
    ASSERT_TRUE(type(f, QStringLiteral("A4"), QStringLiteral("Lost")));
    const QStringList before = stored();
    bool dropConnection = true;
    setResolveRemovedResponder([&](frmResolveRemovedItem& d) {
        if (dropConnection)
            onServer(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where datname = '%1' and "
                                    "pid <> pg_backend_pid()")
                         .arg(server->serverDatabase()));
        d.optMoveReportsTo->setChecked(true);
        d.cmbMoveChoice->setCurrentText(QStringLiteral("Acme"));
        d.cmdOK->click();
    });
    box.dialogs().shown.clear();
    f->cmdOK->click();
    ASSERT_EQ(prompts().size(), 1) << prompts().join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(prompts().front().contains(server->serverDatabase())) << prompts().front().toStdString();
    EXPECT_TRUE(prompts().front().contains(QStringLiteral("typed stays in this window"))) << prompts().front().toStdString();
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(cell(f, QStringLiteral("A3")), QStringLiteral("Lost")) << "the list as it was taken";
    EXPECT_EQ(stored(), before);
    dropConnection = false;
    okEnds(f);
    setResolveRemovedResponder(nullptr);
    EXPECT_EQ(names(readBack()->MetaDataLists.ItemAt(0)), (QStringList{"Acme", "Lost"}));
    auto c = ado::Connection::create();
    c->Open(connection());
    auto rs = c->Execute(QStringLiteral("select m.strName from tblReports r inner join tblMeta1 m on r.intMeta1ID = m.intMeta1ID"));
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Fields(0).Value().toString(), QStringLiteral("Acme")) << "the report moved, not lost";
    c->Close();
}

INSTANTIATE_TEST_SUITE_P(Db, ServerWindow, ::testing::Values(Db::Server), adotest::dbName);

class FileWindow : public Window {};

// The file may be written but its folder not (a save writes its journal beside the file): the
// window says so at start, as for a read-only file, and OK keeps the edits and the file as it
// was. Root may write any folder, so as root the test runs as an ordinary user.
TEST_P(FileWindow, AReadOnlyFolderIsSaidAtStartAndOKKeepsTheEdits) {
    HL_RUN_AS_NOBODY_WHEN_ROOT();
    writeFileDatabase();
    ASSERT_TRUE(QFile::setPermissions(dbFolder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    struct Reopen {
        QString folder;
        ~Reopen() { QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); }
    } reopen{dbFolder()};
    const auto bytes = [this] {
        QFile f(databasePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray file = bytes();
    frmSettingsXP* f = startAndShow();
    ASSERT_TRUE(f) << prompts().join(QStringLiteral("\n")).toStdString();
    ASSERT_EQ(prompts().size(), 1) << prompts().join(QStringLiteral("\n")).toStdString();
    for (const QString& part : {QStringLiteral("cannot be written"), dbFolder(), QStringLiteral("journal")})
        EXPECT_TRUE(prompts().front().contains(part)) << part.toStdString() << " in: " << prompts().front().toStdString();
    box.dialogs().shown.clear();
    ASSERT_TRUE(type(f, QStringLiteral("A4"), QStringLiteral("Gamma")));
    f->cmdOK->click();
    ASSERT_EQ(prompts().size(), 1) << prompts().join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(prompts().front().contains(QStringLiteral("cannot be written"))) << prompts().front().toStdString();
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(cell(f, QStringLiteral("A4")), QStringLiteral("Gamma"));
    EXPECT_TRUE(bytes() == file) << "the database as it was";
    EXPECT_FALSE(filesIn(dbFolder()).contains(QStringLiteral("Horalind3.mdb-journal")));
}

INSTANTIATE_TEST_SUITE_P(Db, FileWindow, ::testing::Values(Db::File), adotest::dbName);

// ---- the sheet to the list, without a database of its own

class Sheet : public cstest::CommonSettingsTest {};

TEST_F(Sheet, RowsBecomeValuesAsTheEdgeCasesSay) {
    writeFileDatabase();
    frmSettingsXP* f = startAndShow();
    ASSERT_TRUE(f);
    struct Row {
        QString a, b, d, g;  // g: "x" ticked, "o" not, "" empty
    };
    const QList<Row> rows = {
        {QStringLiteral("Acme"), {}, QStringLiteral("12.5"), QStringLiteral("x")},
        {QString(), {}, {}, {}},  // a blank row
        {QStringLiteral("Below blank"), {}, QStringLiteral("12,5"), QStringLiteral("")},
        {QStringLiteral(",;,"), {}, {}, {}},
        {QStringLiteral("ACME"), {}, QStringLiteral("99"), {}},
        {QStringLiteral("A, b; c"), QStringLiteral("Cat;"), QStringLiteral("1.234,5"), QStringLiteral("o")},
        {QStringLiteral("Ends ,"), {}, QStringLiteral("abc"), {}},
        {QStringLiteral("  Padded  "), {}, QStringLiteral(" 7 "), {}},
    };
    struct Expect {
        QString name;
        double rateEn, rateDe;
        bool enabled;
        QString category;
    };
    const QList<Expect> expected = {
        {QStringLiteral("Acme"), 12.5, 12.5, true, {}},
        // "12,5" is no number in en_US (its groups hold three digits); "12.5" in de_AT is
        // one in the invariant form; de_AT groups with a blank, so "1.234,5" is none there
        {QStringLiteral("Below blank"), 0, 12.5, true, {}},
        {QStringLiteral("A b c"), 0, 0, false, QStringLiteral("Cat")},
        {QStringLiteral("Ends "), 0, 0, true, {}},
        {QStringLiteral("Padded"), 7, 7, true, {}},
    };
    for (const char* locale : {"en_US.UTF-8", "de_AT.UTF-8"}) {
        SCOPED_TRACE(locale);
        win::setUserLocaleName(QString::fromLatin1(locale));
        const bool de = QByteArray(locale).startsWith("de");
        owc::SheetModel* sheet = f->exsList->CurrSheet;
        f->subClearList();
        for (int i = 0; i < rows.size(); ++i) {
            const int r = i + 2;
            sheet->Cells(r, 1).setValue(rows[i].a);
            sheet->Cells(r, 2).setValue(rows[i].b);
            sheet->Cells(r, 4).setValue(rows[i].d);
            if (!rows[i].g.isEmpty()) f->exsList->SetChecked(QStringLiteral("G%1").arg(r), rows[i].g == QLatin1String("x"));
        }
        // Each row not taken as typed is said, naming the row, and for a name the list holds
        // already, the first.
        const QStringList refused = f->subSaveMetaList(1);
        QStringList refusedRows;
        for (const QString& line : refused) refusedRows << line.section(QLatin1Char(':'), 0, 0);
        EXPECT_EQ(refusedRows, de ? QStringList({"Row 6", "Row 7", "Row 8"}) : QStringList({"Row 4", "Row 6", "Row 7", "Row 8"}))
            << refused.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(refused.filter(QStringLiteral("Row 6")).value(0).contains(QStringLiteral("“ACME” is the value “Acme”")));
        EXPECT_TRUE(refused.filter(QStringLiteral("Row 8")).value(0).contains(QStringLiteral("“abc”")));
        const cMetaDictionary& l = gGlobal->MetaDataLists.ItemAt(0);
        QStringList got;
        for (const cMetaData& v : l.MetaDic.Items()) got << v.MetaName;
        QStringList want;
        for (const Expect& e : expected) want << e.name;
        ASSERT_EQ(got, want);
        for (const Expect& e : expected) {
            SCOPED_TRACE(e.name.toStdString());
            const cMetaData& v = l.MetaDic.Item(e.name);
            EXPECT_DOUBLE_EQ(v.HourlyRate, de ? e.rateDe : e.rateEn);
            EXPECT_EQ(v.Enabled, e.enabled);
            EXPECT_EQ(v.Category, e.category);
        }
    }
    win::setUserLocaleName(QStringLiteral("en_US.UTF-8"));
}

// Two values that the list takes as one (they differ in letter case alone, also as Turkish
// writes them) are not saved as one silently: OK and a change of list refuse them naming
// the first, the sheet keeps both as typed, and OK saves once one is changed.
TEST_F(Sheet, EqualValuesAreRefusedNamingTheFirst) {
    writeFileDatabase();
    frmSettingsXP* f = startAndShow();
    ASSERT_TRUE(f);
    owc::SheetModel* sheet = f->exsList->CurrSheet;
    f->subClearList();
    sheet->Cells(2, 1).setValue(QStringLiteral("ırmak"));
    sheet->Cells(3, 1).setValue(QStringLiteral("Beta"));
    sheet->Cells(4, 1).setValue(QStringLiteral("IRMAK"));
    sheet->Cells(4, 4).setValue(QStringLiteral("1'234.50x"));
    box.dialogs().shown.clear();
    f->cmdOK->click();  // refused: the program goes on
    ASSERT_EQ(prompts().size(), 1);
    EXPECT_TRUE(prompts().front().contains(QStringLiteral("Row 4: “IRMAK” is the value “ırmak” of an earlier row")))
        << prompts().front().toStdString();
    EXPECT_TRUE(prompts().front().contains(QStringLiteral("“1'234.50x”"))) << prompts().front().toStdString();
    if (f->tbsLists->count() > 1) {
        box.dialogs().shown.clear();
        const int shown = f->tbsLists->currentIndex();
        f->tbsLists->setCurrentIndex(shown == 0 ? 1 : 0);
        EXPECT_EQ(prompts().size(), 1);
        EXPECT_EQ(f->tbsLists->currentIndex(), shown) << "the list typed into stays";
    }
    EXPECT_EQ(sheet->Cells(4, 1).Value().toString(), QStringLiteral("IRMAK")) << "the sheet keeps what was typed";
    sheet->Cells(4, 1).setValue(QStringLiteral("IRMAK 2"));
    sheet->Cells(4, 4).setValue(QStringLiteral("1'234.50"));
    box.dialogs().shown.clear();
    EXPECT_THROW(f->cmdOK->click(), hltest::ProgramEnded) << prompts().join(QStringLiteral("\n")).toStdString();
    subCloseConnection();
    gGlobal = std::make_shared<cGlobalSettings>();
    ASSERT_TRUE(gGlobal->ReadGlobalSettings(2, QString()));
    const cMetaDictionary& saved = gGlobal->MetaDataLists.ItemAt(0);
    QStringList keys = saved.MetaDic.Keys();
    keys.sort();
    EXPECT_EQ(keys, QStringList({"Beta", "IRMAK 2", "ırmak"}));
    EXPECT_DOUBLE_EQ(saved.MetaDic.Item(QStringLiteral("IRMAK 2")).HourlyRate, 1234.5);
}

TEST_F(Sheet, ColumnsShowAsTheListAndTheCostCarrierSay) {
    writeFileDatabase();
    frmSettingsXP* f = startAndShow();
    ASSERT_TRUE(f);
    struct Case {
        bool costCarrier, category, superCategory, enable;
        bool b, c, d, g;
    };
    const Case cases[] = {
        {false, false, false, false, false, false, false, false}, {false, false, true, false, false, false, false, false},
        {false, true, false, false, true, false, false, false},   {false, true, true, false, true, true, false, false},
        {true, false, false, true, false, false, true, true},     {true, false, true, true, false, false, true, true},
        {true, true, false, false, true, false, true, false},     {true, true, true, true, true, true, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.costCarrier << k.category << k.superCategory << k.enable);
        cMetaDictionary& l = gGlobal->MetaDataLists.ItemAt(0);
        l.CategoryCaption = k.category ? QStringLiteral("Branch") : QString();
        l.SuperCategoryCaption = k.superCategory ? QStringLiteral("Region") : QString();
        gGlobal->CostCarrier = k.costCarrier ? 2 : 3;
        gGlobal->OtherSettings.SetValue(QStringLiteral("EnableItems"), k.enable ? QStringLiteral("1") : QStringLiteral("0"));
        f->subFillMeta(1);
        auto shown = [&](const char* col) { return f->exsList->CurrSheet->Range(QLatin1String(col) + QStringLiteral("1")).ColumnWidth() > 0; };
        EXPECT_EQ(shown("B"), k.b);
        EXPECT_EQ(shown("C"), k.c);
        EXPECT_EQ(shown("D"), k.d);
        EXPECT_EQ(shown("G"), k.g);
        EXPECT_FALSE(shown("E"));
        EXPECT_FALSE(shown("F"));
    }
}

// A paste is taken into the columns on screen only: texts meant for a hidden column (the
// category of a list without a category caption) are not stored where nobody sees them, and
// the administrator is told which were left out.
TEST_F(Sheet, APasteTakesOnlyTheColumnsOnScreenAndSaysWhatItLeftOut) {
    const struct {
        const char* name;
        QString categoryCaption;
        QStringList categories;  // stored for "Tab" and "Two words"
        bool told;
    } cases[] = {
        {"category hidden", QString(), {QString(), QString()}, true},
        {"category shown", QStringLiteral("Group"), {QStringLiteral("here"), QStringLiteral("O'Neil & Co")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        QFile::remove(databasePath());
        CommonSetup setup;
        setup.lists[0].categoryCaption = c.categoryCaption;
        writeFileDatabase(setup);
        frmSettingsXP* f = startAndShow();
        ASSERT_TRUE(f);
        hltest::activate(f);
        owc::Spreadsheet* sheet = f->exsList->ObjectList;
        const auto point = sheet->cellCenter(4, 1);
        ASSERT_TRUE(point);
        QTest::mouseClick(sheet->cellView(), Qt::LeftButton, {}, *point);
        box.dialogs().shown.clear();
        hltest::pasteText(QStringLiteral("Tab\there\r\nTwo words\tO'Neil & Co\r\n"));
        EXPECT_EQ(f->exsList->GetValue(QStringLiteral("A4"), 8).toString(), QStringLiteral("Tab"));
        EXPECT_EQ(f->exsList->GetValue(QStringLiteral("A5"), 8).toString(), QStringLiteral("Two words"));
        EXPECT_EQ(f->exsList->GetValue(QStringLiteral("B4"), 8).toString(), c.categories.at(0));
        if (c.told) {
            ASSERT_EQ(prompts().size(), 1) << prompts().join(QStringLiteral("\n")).toStdString();
            EXPECT_TRUE(prompts().front().contains(QStringLiteral("\"here\", \"O'Neil & Co\""))) << prompts().front().toStdString();
        } else {
            EXPECT_EQ(prompts(), QStringList());
        }
        EXPECT_THROW(f->cmdOK->click(), hltest::ProgramEnded) << prompts().join(QStringLiteral("\n")).toStdString();
        subCloseConnection();
        gGlobal = std::make_shared<cGlobalSettings>();
        ASSERT_TRUE(gGlobal->ReadGlobalSettings(2, QString()));
        const cMetaDictionary& l = gGlobal->MetaDataLists.ItemAt(0);
        EXPECT_EQ(l.MetaDic.Item(QStringLiteral("Tab")).Category, c.categories.at(0));
        EXPECT_EQ(l.MetaDic.Item(QStringLiteral("Two words")).Category, c.categories.at(1));
    }
}

// A pasted name or category longer than the database holds is not taken at the paste, and the
// message names its row; a text at the limit is taken and saved.
TEST_F(Sheet, APasteLongerThanAValueHoldsIsRefusedNamingTheRow) {
    QFile::remove(databasePath());
    CommonSetup setup;
    setup.lists[0].categoryCaption = QStringLiteral("Group");
    writeFileDatabase(setup);
    frmSettingsXP* f = startAndShow();
    ASSERT_TRUE(f);
    hltest::activate(f);
    owc::Spreadsheet* sheet = f->exsList->ObjectList;
    const auto point = sheet->cellCenter(4, 1);
    ASSERT_TRUE(point);
    QTest::mouseClick(sheet->cellView(), Qt::LeftButton, {}, *point);
    const QString wide = QString::fromUtf8("Ärztekammer O'Neil & Co ") + QString(276, QLatin1Char('y'));  // 300 characters
    box.dialogs().shown.clear();
    hltest::pasteText(QStringLiteral("Short\t") + wide + QStringLiteral("\r\n") + wide + QStringLiteral("\tGroup 2\r\n"));
    ASSERT_EQ(prompts().size(), 1) << prompts().join(QStringLiteral("\n")).toStdString();
    for (const char* part : {"at most 255", "row 4: the category has 300 characters", "row 5: the name has 300 characters"})
        EXPECT_TRUE(prompts().front().contains(QLatin1String(part))) << prompts().front().toStdString();
    EXPECT_EQ(f->exsList->GetValue(QStringLiteral("A4"), 8).toString(), QStringLiteral("Short"));
    EXPECT_TRUE(f->exsList->GetValue(QStringLiteral("B4"), 8).toString().isEmpty());
    EXPECT_NE(f->exsList->GetValue(QStringLiteral("A5"), 8).toString(), wide);

    box.dialogs().shown.clear();
    QTest::mouseClick(sheet->cellView(), Qt::LeftButton, {}, *point);
    hltest::pasteText(wide.left(255));
    EXPECT_EQ(prompts(), QStringList());
    EXPECT_EQ(f->exsList->GetValue(QStringLiteral("A4"), 8).toString(), wide.left(255));
    EXPECT_THROW(f->cmdOK->click(), hltest::ProgramEnded) << prompts().join(QStringLiteral("\n")).toStdString();
    subCloseConnection();
    gGlobal = std::make_shared<cGlobalSettings>();
    ASSERT_TRUE(gGlobal->ReadGlobalSettings(2, QString()));
    EXPECT_TRUE(gGlobal->MetaDataLists.ItemAt(0).MetaDic.Exists(wide.left(255)));
}

// ---- the tree

QStringList treeLines(const QTreeWidget* t) {
    QStringList out;
    std::function<void(const QTreeWidgetItem*, const QString&)> walk = [&](const QTreeWidgetItem* i, const QString& path) {
        const QString p = path.isEmpty() ? i->text(0) : path + QLatin1Char('/') + i->text(0);
        if (i->childCount() == 0) out << p;
        for (int c = 0; c < i->childCount(); ++c) walk(i->child(c), p);
    };
    for (int i = 0; i < t->topLevelItemCount(); ++i) walk(t->topLevelItem(i), QString());
    return out;
}

TEST_F(Sheet, TheTreeShowsEveryValueUnderItsCategories) {
    writeFileDatabase();
    frmSettingsXP* f = startAndShow();
    ASSERT_TRUE(f);
    struct Case {
        const char* name;
        bool threeLevels;
        QList<Value> values;
        QStringList lines;
    };
    const Case cases[] = {
        {"two levels, no categories", false, {{"A"}, {"B"}}, {"None/A", "None/B"}},
        {"two levels, some categories",
         false,
         {{"A", "X"}, {"B"}, {"C", "Y"}, {"D", "x"}},
         {"X/A", "X/D", "None/B", "Y/C"}},
        {"three levels",
         true,
         {{"A", "Cat", "North"}, {"B", "Cat", "South"}, {"C", "Other", "North"}, {"D", "Z"}},
         {"North/Cat/A", "North/Other/C", "South/Cat/B", "None/Z/D"}},
        {"three levels, no category", true, {{"A", "", "North"}, {"B", "Cat", "North"}}, {"North/Cat/B", "None/None/A"}},
        {"a super category named None", true, {{"A", "Cat", "None"}, {"B", "Cat2"}}, {"None/Cat/A", "None/Cat2/B"}},
        {"no values", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cMetaDictionary l;
        l.CategoryCaption = QStringLiteral("Category");
        if (c.threeLevels) l.SuperCategoryCaption = QStringLiteral("Region");
        for (const Value& v : c.values) l.AddMeta(v.name, v.category, 0, 0, v.superCategory, true);
        f->subFillTreeView(l);
        EXPECT_TRUE(f->treMetaView->isVisibleTo(f));
        EXPECT_EQ(treeLines(f->treMetaView), c.lines);
    }
}

}  // namespace

// Every caption, tab, check box and heading of the window shows its whole text in each of the
// phrase table's sixteen languages, with the lower part shut and open.
TEST_F(Sheet, EveryTextShowsWholeInEveryLanguage) {
    writeFileDatabase();
    frmSettingsXP* f = startAndShow();
    ASSERT_TRUE(f);
    hltest::expectWholeTextsInEveryLanguage(
        f,
        [f](short column) {
            cs::LoadLanguages(column);
            f->subSetCaptions();
        },
        {[f] { QTest::mouseClick(f->cmdLess, Qt::LeftButton); }, [f] { QTest::mouseClick(f->cmdAdvanced, Qt::LeftButton); }});
    cs::LoadLanguages(4);
    f->subSetCaptions();
}
