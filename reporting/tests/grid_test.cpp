// The week grid: the new-row dialog on a grid of its own, and the grid in the report window
// (reading a week, the sum row, the selection colours, saving increased day totals as new
// appointments).
#include "reporting/tests/fixture.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/settings/globals.h"
#include "common/settings/listhandler.h"
#include "common/settings/personalsettings.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/owc/installed.h"
#include "platform/owc/spreadsheet.h"
#include "platform/win/locale.h"
#include "reporting/choosemeta.h"
#include "reporting/globals.h"
#include "reporting/gridview.h"
#include "reporting/reportform.h"
#include "reporting/reportops.h"
#include "reporting/week.h"
#include "tests/support/cuttexts.h"

#include <QCheckBox>
#include <QComboBox>
#include "platform/vb/datefield.h"
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace hl;

// Dates and times in failure messages (found through the type's namespace).
static void PrintTo(const QDateTime& value, std::ostream* os) { *os << value.toString(Qt::ISODate).toStdString(); }

namespace {

struct ListDef {
    QString caption;
    QStringList values;
};

std::shared_ptr<cPersonalSettings> personalWith(const QList<ListDef>& lists) {
    auto p = std::make_shared<cPersonalSettings>();
    p->MetaDataLists.clear();
    for (const ListDef& l : lists) {
        cMetaDictionary d;
        d.Caption = l.caption;
        for (const QString& v : l.values) d.AddMeta(v, QString(), 0.0, 0, QString(), false);
        p->MetaDataLists << d;
    }
    return p;
}

rtest::Appt appt(const char* subject, const QDateTime& start, int minutes, const QStringList& categories) {
    rtest::Appt a;
    a.subject = QString::fromUtf8(subject);
    a.start = start;
    a.minutes = minutes;
    a.categories = categories;
    return a;
}

// Chooses an entry of a drop-down list by its text.
void choose(QComboBox* combo, const QString& text) {
    const int i = combo->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    combo->setCurrentIndex(i);
}

// Processes events until the condition holds (the grid watches its selection with a timer).
template <typename Condition>
bool waitFor(Condition condition, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < ms) QTest::qWait(20);
    return condition();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The new-row dialog, on a grid made without a report window.

class ChooseMetaDialog : public ::testing::Test {
protected:
    void SetUp() override {
        resetErrorState();
        setProgram(profileFor(Deliverable::Reporting));
        gListSeparator = QStringLiteral(",");
        owc::setInstalledVersions(QList<int>{10});
        win::setUserLocaleName(QStringLiteral("en_US.UTF-8"));
        LNGSUM = QStringLiteral("Sum");
        window = std::make_unique<QWidget>();
        gGridView = std::make_shared<cGridView>();
        gGridView->dteGridStartDate = QDate(2007, 12, 10);
        gGridView->objGrid = std::make_shared<cListHandler>();
        gGridView->objGrid->ListName = QStringLiteral("objGrid");
        gGridView->objGrid->AddToForm(window.get());
    }
    void TearDown() override {
        delete frmChooseMeta::loaded();
        gGridView.reset();
        gPersonal.reset();
        window.reset();
        LNGSUM.clear();
        owc::setInstalledVersions(std::nullopt);
        win::setUserLocaleName(std::nullopt);
        resetErrorState();
    }
    owc::SheetModel* sheet() const { return gGridView->objGrid->CurrSheet; }
    QString text(const QString& address) const { return sheet()->Range(address).Text(); }

    std::unique_ptr<QWidget> window;
    hltest::Sandbox box;
};

TEST_F(ChooseMetaDialog, OneListShowsOneChoiceAndItsValueIsTheRow) {
    gPersonal = personalWith({{"Customer", {"Acme", "Beta"}}});
    frmChooseMeta dialog(window.get());
    EXPECT_EQ(dialog.lblMeta1->text(), QStringLiteral("Customer"));
    EXPECT_EQ(dialog.cmbMeta1->count(), 2);
    EXPECT_EQ(dialog.cmbMeta1->currentIndex(), -1) << "nothing chosen when the dialog opens";
    for (const char* hidden : {"lblMeta2", "cmbMeta2", "lblMeta3", "cmbMeta3"})
        EXPECT_TRUE(dialog.findChild<QWidget*>(QLatin1String(hidden))->isHidden()) << hidden;

    dialog.OKButton_Click();
    EXPECT_EQ(gGridView->objWeekRows.Count(), 0) << "OK without a choice adds nothing";

    choose(dialog.cmbMeta1, QStringLiteral("Beta"));
    dialog.OKButton_Click();
    ASSERT_EQ(gGridView->objWeekRows.Keys(), QStringList{QStringLiteral("Beta")});
    EXPECT_EQ(gGridView->objWeekRows.Item(QStringLiteral("Beta"))->RowNumber, 2);
    EXPECT_EQ(gGridView->intVisibleRows, 1);
    EXPECT_EQ(text("A2"), QStringLiteral("Beta"));
    EXPECT_EQ(text("A3"), QStringLiteral("Sum"));
    EXPECT_EQ(sheet()->formula(3, 4), QStringLiteral("=SUM(D2:D2)"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(ChooseMetaDialog, ASecondListWithoutCaptionIsNotOffered) {
    gPersonal = personalWith({{"Customer", {"Acme", "Beta"}}, {"", {"Design"}}, {"Place", {"Home"}}});
    frmChooseMeta dialog(window.get());
    for (const char* hidden : {"lblMeta2", "cmbMeta2", "lblMeta3", "cmbMeta3"})
        EXPECT_TRUE(dialog.findChild<QWidget*>(QLatin1String(hidden))->isHidden()) << hidden;
    choose(dialog.cmbMeta1, QStringLiteral("Acme"));
    EXPECT_TRUE(dialog.fncFilledOut());
    dialog.OKButton_Click();
    EXPECT_EQ(gGridView->objWeekRows.Keys(), QStringList{QStringLiteral("Acme")}) << "the first value alone";
}

TEST_F(ChooseMetaDialog, ThreeListsNeedThreeChoicesAndACombinationHasOneRow) {
    gPersonal = personalWith({{"Customer", {"Acme", "Beta"}}, {"Task", {"Design", "Build"}}, {"Place", {"Home", "Office"}}});
    frmChooseMeta dialog(window.get());
    EXPECT_EQ(dialog.lblMeta2->text(), QStringLiteral("Task"));
    EXPECT_EQ(dialog.lblMeta3->text(), QStringLiteral("Place"));
    EXPECT_EQ(dialog.cmbMeta3->count(), 2);

    choose(dialog.cmbMeta1, QStringLiteral("Acme"));
    EXPECT_FALSE(dialog.fncFilledOut());
    choose(dialog.cmbMeta2, QStringLiteral("Build"));
    // A row without its third value could not be listed again once its hours are saved.
    EXPECT_FALSE(dialog.fncFilledOut());
    dialog.OKButton_Click();
    EXPECT_EQ(gGridView->objWeekRows.Count(), 0);

    choose(dialog.cmbMeta3, QStringLiteral("Office"));
    dialog.OKButton_Click();
    ASSERT_EQ(gGridView->objWeekRows.Keys(), QStringList{QStringLiteral("Acme,Build,Office")});
    EXPECT_EQ(QStringList({text("A2"), text("B2"), text("C2")}), QStringList({"Acme", "Build", "Office"}));
    EXPECT_TRUE(gGridView->objWeekRows.ItemAt(0)->Marking.IsComplete());

    // The same combination again: nothing is added, the dialog closes.
    dialog.setResult(QDialog::Rejected);
    dialog.OKButton_Click();
    EXPECT_EQ(gGridView->objWeekRows.Count(), 1);
    EXPECT_EQ(gGridView->intVisibleRows, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // Another one goes below, and the sum row moves down.
    choose(dialog.cmbMeta1, QStringLiteral("Beta"));
    dialog.OKButton_Click();
    EXPECT_EQ(gGridView->objWeekRows.Count(), 2);
    EXPECT_EQ(text("A3"), QStringLiteral("Beta"));
    EXPECT_EQ(text("A4"), QStringLiteral("Sum"));
    EXPECT_EQ(sheet()->formula(4, 4), QStringLiteral("=SUM(D2:D3)"));
    EXPECT_EQ(sheet()->formula(4, 10), QStringLiteral("=SUM(J2:J3)"));
    // The former sum row is an ordinary row again: not bold, its hours can be typed.
    EXPECT_TRUE(sheet()->formula(3, 4).isEmpty());
    EXPECT_FALSE(sheet()->format(3, 1).bold);
    EXPECT_FALSE(sheet()->format(3, 5).locked);
    EXPECT_TRUE(sheet()->format(4, 5).locked);
    EXPECT_TRUE(sheet()->format(4, 1).bold);
}

TEST_F(ChooseMetaDialog, OKKeepsTheDialogAndCancelUnloadsIt) {
    gPersonal = personalWith({{"Customer", {"Acme", "Beta"}}, {"Task", {"Design", "Build"}}});
    frmChooseMeta* first = nullptr;
    QTimer::singleShot(0, [&] {
        first = frmChooseMeta::loaded();
        ASSERT_TRUE(first && first->isVisible());
        choose(first->cmbMeta1, QStringLiteral("Beta"));
        choose(first->cmbMeta2, QStringLiteral("Design"));
        QTest::mouseClick(first->OKButton, Qt::LeftButton);
    });
    showChooseMeta(window.get());
    ASSERT_EQ(frmChooseMeta::loaded(), first) << "OK hides the dialog and keeps it";
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(gGridView->objWeekRows.Keys(), QStringList{QStringLiteral("Beta,Design")});

    QString shownChoice;
    QTimer::singleShot(0, [&] {
        shownChoice = frmChooseMeta::loaded()->cmbMeta1->currentText();
        QTest::mouseClick(frmChooseMeta::loaded()->CancelButton, Qt::LeftButton);
    });
    showChooseMeta(window.get());
    EXPECT_EQ(shownChoice, QStringLiteral("Beta")) << "shown again as it was left";
    EXPECT_EQ(frmChooseMeta::loaded(), nullptr) << "Cancel unloads the dialog";

    int indexWhenLoadedAgain = 99;
    QTimer::singleShot(0, [&] {
        indexWhenLoadedAgain = frmChooseMeta::loaded()->cmbMeta1->currentIndex();
        frmChooseMeta::loaded()->reject();  // closing the window
    });
    showChooseMeta(window.get());
    EXPECT_EQ(indexWhenLoadedAgain, -1);
    EXPECT_EQ(frmChooseMeta::loaded(), nullptr);
    EXPECT_EQ(gGridView->objWeekRows.Count(), 1);
}

// ---------------------------------------------------------------------------------------
// The grid in the report window.

class WeekGrid : public rtest::ReportingTest {
protected:
    // Customer (Cust A, Cust B) and Task (Design, Build), personal and common.
    void writeGridSettings(int lists = 2, rtest::PersonalSetup p = rtest::PersonalSetup()) {
        QList<rtest::MetaList> l = {{QStringLiteral("Customer"), {QStringLiteral("Cust A"), QStringLiteral("Cust B")}},
                                    {QStringLiteral("Task"), {QStringLiteral("Design"), QStringLiteral("Build")}}};
        l = l.mid(0, lists);
        p.lists = l;
        rtest::CommonSetup c;
        c.lists = l;
        writePersonalSettings(p);
        writeCommonSettings(c);
    }
    void addWeek(std::vector<rtest::Appt> extra = {}) {
        addAppointments({appt("A1", rtest::at(2007, 12, 10, 9), 120, {"Cust A", "Design"}),
                         appt("A2", rtest::at(2007, 12, 12, 14), 90, {"Cust A", "Design"}),
                         appt("B1", rtest::at(2007, 12, 10, 13), 60, {"Cust B", "Design"})});
        addAppointments(extra);
    }
    // Starts the program on the week of 10 December 2007 and switches to the grid.
    void openGrid(std::optional<QList<int>> versions = std::nullopt) {
        ASSERT_TRUE(startProgram(versions));
        showPeriod(QDate(2007, 12, 10), QDate(2007, 12, 16));
        form()->chkGrid->setChecked(true);
        ASSERT_TRUE(gGridView && gGridView->objGrid);
        ASSERT_EQ(gGridView->dteGridStartDate, QDate(2007, 12, 10));
    }
    owc::SheetModel* grid() const { return gGridView->objGrid->CurrSheet; }
    QString g(const QString& address) const { return grid()->Range(address).Text(); }
    QVariant gv(const QString& address) const { return grid()->Range(address).Value(); }
    bool typeIntoGrid(const QString& address, const QString& text) {
        const auto area = owc::parseAddress(address);
        grid()->userSelect(*area);
        return grid()->userEdit(area->row1, area->col1, text);
    }
    void save() { QTest::mouseClick(form()->cmdSaveChanges, Qt::LeftButton); }
    // New row: the new-row dialog answered with the two values.
    void addRowFromDialog(const QString& first, const QString& second) {
        QTimer::singleShot(0, [first, second] {
            frmChooseMeta* dialog = frmChooseMeta::loaded();
            if (!dialog) return;
            choose(dialog->cmbMeta1, first);
            choose(dialog->cmbMeta2, second);
            QTest::mouseClick(dialog->OKButton, Qt::LeftButton);
        });
        QTest::mouseClick(form()->cmdAddNew, Qt::LeftButton);
    }
    // The appointments of a day that the grid made (subject Cust A or Cust B), by start.
    std::vector<outlook::ItemPtr> made(const QDate& day) const {
        std::vector<outlook::ItemPtr> out;
        for (const auto& item : itemsBetween(day, day))
            if (item->Subject().startsWith(QLatin1String("Cust "))) out.push_back(item);
        return out;
    }
};

TEST_F(WeekGrid, ShowsOneRowPerCombinationAndASumRow) {
    writeGridSettings();
    addWeek();
    openGrid();

    EXPECT_EQ(QStringList({g("A1"), g("B1"), g("D1"), g("J1")}), QStringList({"Customer", "Task", "Mon", "Sun"}));
    EXPECT_EQ(gGridView->intVisibleRows, 2);
    EXPECT_EQ(QStringList({g("A2"), g("B2"), g("C2")}), QStringList({"Cust A", "Design", ""}));
    EXPECT_EQ(gv("D2").toDouble(), 2.0);
    EXPECT_EQ(gv("F2").toDouble(), 1.5);
    EXPECT_FALSE(gv("E2").isValid());
    EXPECT_EQ(QStringList({g("A3"), g("B3")}), QStringList({"Cust B", "Design"}));
    EXPECT_EQ(gv("D3").toDouble(), 1.0);
    EXPECT_EQ(g("A4"), QStringLiteral("Sum"));
    EXPECT_EQ(grid()->formula(4, 4), QStringLiteral("=SUM(D2:D3)"));
    EXPECT_EQ(gv("D4").toDouble(), 3.0);
    EXPECT_EQ(gv("F4").toDouble(), 1.5);
    EXPECT_TRUE(grid()->format(4, 1).bold);

    // Two captioned common lists: column C is hidden, A and B share the width.
    EXPECT_TRUE(grid()->columnHidden(3));
    EXPECT_FALSE(grid()->columnHidden(2));
    EXPECT_DOUBLE_EQ(grid()->columnWidth(1), grid()->columnWidth(2));

    // The grid's controls are shown, the row view's hidden; and back.
    EXPECT_TRUE(form()->exsThisWeek->isHidden());
    EXPECT_FALSE(form()->cmdSaveChanges->isHidden());
    EXPECT_FALSE(form()->cmdAddNew->isHidden());
    EXPECT_FALSE(form()->cmbWeek->isHidden());
    EXPECT_TRUE(form()->timCheckDateChange->isActive());
    form()->chkGrid->setChecked(false);
    EXPECT_FALSE(form()->exsThisWeek->isHidden());
    EXPECT_TRUE(form()->cmdSaveChanges->isHidden());
    EXPECT_TRUE(gGridView->objGrid->List->isHidden()) << "the grid does not cover the row list";
    EXPECT_FALSE(form()->timCheckDateChange->isActive());
}

// Meta values that begin with "'" or "=" are texts in the grid as in the row list: shown as
// they are and given, as they are, to the appointments that an increase makes.
TEST_F(WeekGrid, MetaValuesThatLookLikeAPrefixOrAFormulaStayTexts) {
    QList<rtest::MetaList> l = {{QStringLiteral("Customer"), {QStringLiteral("'Quote"), QStringLiteral("=1+1")}},
                                {QStringLiteral("Task"), {QStringLiteral("Design")}}};
    rtest::PersonalSetup p;
    p.lists = l;
    rtest::CommonSetup c;
    c.lists = l;
    writePersonalSettings(p);
    writeCommonSettings(c);
    addAppointments({appt("Q", rtest::at(2007, 12, 10, 9), 60, {"'Quote", "Design"}),
                     appt("F", rtest::at(2007, 12, 11, 9), 60, {"=1+1", "Design"})});
    openGrid();
    EXPECT_EQ(QStringList({g("A2"), g("A3")}), QStringList({"'Quote", "=1+1"}));
    EXPECT_TRUE(grid()->formula(3, 1).isEmpty()) << "a text, no formula";
    ASSERT_TRUE(typeIntoGrid(QStringLiteral("F3"), QStringLiteral("2")));
    save();
    std::vector<outlook::ItemPtr> formula;
    for (const auto& item : itemsBetween(QDate(2007, 12, 12), QDate(2007, 12, 12)))
        if (item->Subject() == QLatin1String("=1+1")) formula.push_back(item);
    ASSERT_EQ(formula.size(), 1u);
    EXPECT_EQ(formula.front()->Categories(), QStringLiteral("=1+1,Design"));
}

TEST_F(WeekGrid, SavesWithTheOtherComponentVersions) {
    writeGridSettings();
    addWeek();
    for (int version : {9, 11}) {
        SCOPED_TRACE(version);
        openGrid(QList<int>{version});
        ASSERT_EQ(gGridView->objGrid->XP, version != 9);
        EXPECT_EQ(QStringList({g("A2"), g("A3"), g("A4")}), QStringList({"Cust A", "Cust B", "Sum"}));
        EXPECT_EQ(gv("D4").toDouble(), 3.0);
        ASSERT_TRUE(typeIntoGrid(QStringLiteral("I3"), QString::number(version)));
        save();
        const auto created = made(QDate(2007, 12, 15));
        ASSERT_EQ(created.size(), version == 9 ? 1u : 2u);
        EXPECT_EQ(gv("I3").toDouble(), double(version));
    }
}

TEST_F(WeekGrid, AnIncompletelyMarkedAppointmentGivesNoRowButBlocksItsHours) {
    writeGridSettings();
    addWeek({appt("half", rtest::at(2007, 12, 11, 8), 180, {"Cust A"})});
    openGrid();
    EXPECT_EQ(gGridView->intVisibleRows, 2);
    EXPECT_FALSE(gv("E2").isValid());
    EXPECT_EQ(gv("E4").toDouble(), 0.0);

    ASSERT_TRUE(typeIntoGrid(QStringLiteral("E3"), QStringLiteral("1")));
    save();
    const auto created = made(QDate(2007, 12, 11));
    ASSERT_EQ(created.size(), 1u);
    // 8:00 to 11:00 is taken, counted as the hours 8 to 12.
    EXPECT_EQ(created[0]->Start(), rtest::at(2007, 12, 11, 13));
}

TEST_F(WeekGrid, AnIncreasedDayBecomesOneNewAppointment) {
    writeGridSettings();
    addWeek({appt("A3", rtest::at(2007, 12, 11, 10), 120, {"Cust A", "Design"})});
    openGrid();
    EXPECT_EQ(gv("E2").toDouble(), 2.0);

    ASSERT_TRUE(typeIntoGrid(QStringLiteral("E2"), QStringLiteral("5")));
    box.dialogs().shown.clear();
    save();

    const auto created = made(QDate(2007, 12, 11));
    ASSERT_EQ(created.size(), 1u);
    const auto& item = created[0];
    EXPECT_EQ(item->Duration(), 180);
    EXPECT_EQ(item->Subject(), QStringLiteral("Cust A"));
    EXPECT_EQ(item->Categories(), QStringLiteral("Cust A,Design"));
    EXPECT_FALSE(item->ReminderSet());
    // 10:00 to 12:00 is taken (and 12 as the grid counts it): the first free run of three.
    EXPECT_EQ(item->Start(), rtest::at(2007, 12, 11, 13));

    ASSERT_EQ(prompts(), QStringList{QStringLiteral("New appointments created: 1")});
    EXPECT_EQ(box.dialogs().shown.back().style & 0x70, 64) << "information icon";
    EXPECT_EQ(box.dialogs().shown.back().title, QStringLiteral("Horalind for Outlook Reporting"));
    // The week was read again.
    EXPECT_EQ(gv("E2").toDouble(), 5.0);
    EXPECT_EQ(gv("E4").toDouble(), 5.0);
}

TEST_F(WeekGrid, TwoIncreasesOnOneDayGetTheirOwnHours) {
    writeGridSettings();
    addWeek({appt("long", rtest::at(2007, 12, 13, 8), 12 * 60, {"Cust B", "Build"})});
    openGrid();
    // Thursday 8:00 to 20:00 is taken, counted as the hours 8 to 20: 21 to 23 are free.
    ASSERT_TRUE(typeIntoGrid(QStringLiteral("G2"), QStringLiteral("2")));
    ASSERT_TRUE(typeIntoGrid(QStringLiteral("G3"), QStringLiteral("2")));
    save();
    auto created = made(QDate(2007, 12, 13));
    ASSERT_EQ(created.size(), 2u);
    std::sort(created.begin(), created.end(), [](const auto& a, const auto& b) { return a->Start() < b->Start(); });
    const QDateTime firstEnd = created[0]->Start().addSecs(created[0]->Duration() * 60);
    EXPECT_LE(firstEnd, created[1]->Start()) << "the second does not overlap the first";
    for (const auto& item : created) {
        EXPECT_EQ(item->Duration(), 120);
        EXPECT_LE(item->Start().addSecs(item->Duration() * 60), QDateTime(QDate(2007, 12, 14), QTime(0, 0)))
            << "ends by midnight";
    }
    EXPECT_EQ(created[1]->Start(), rtest::at(2007, 12, 13, 21));
    EXPECT_EQ(created[0]->Start(), rtest::at(2007, 12, 13, 6)) << "the next free run, in the morning";
    EXPECT_EQ(prompts().back(), QStringLiteral("New appointments created: 2"));
}

TEST_F(WeekGrid, UnchangedDecreasedTextAndRoundedCellsCreateNothing) {
    writeGridSettings();
    addWeek({appt("forty", rtest::at(2007, 12, 14, 9), 40, {"Cust A", "Design"})});
    openGrid();
    const int before = int(itemsBetween(QDate(2007, 12, 10), QDate(2007, 12, 16)).size());

    ASSERT_TRUE(typeIntoGrid(QStringLiteral("D2"), QStringLiteral("1")));       // decreased from 2
    ASSERT_TRUE(typeIntoGrid(QStringLiteral("E2"), QStringLiteral("lots")));    // text counts as 0
    ASSERT_TRUE(typeIntoGrid(QStringLiteral("H2"), QStringLiteral("0.6667")));  // 40 minutes, rounded
    box.dialogs().shown.clear();
    save();

    EXPECT_EQ(int(itemsBetween(QDate(2007, 12, 10), QDate(2007, 12, 16)).size()), before);
    EXPECT_TRUE(prompts().isEmpty());
    EXPECT_EQ(gv("D2").toDouble(), 1.0) << "the typed value stays until the next reading";
}

TEST_F(WeekGrid, MoreThanADayIsRefusedWithAMessage) {
    writeGridSettings();
    addWeek();
    openGrid();
    const int before = int(itemsBetween(QDate(2007, 12, 10), QDate(2007, 12, 16)).size());
    ASSERT_TRUE(typeIntoGrid(QStringLiteral("E2"), QStringLiteral("30")));
    box.dialogs().shown.clear();
    save();
    EXPECT_EQ(int(itemsBetween(QDate(2007, 12, 10), QDate(2007, 12, 16)).size()), before);
    ASSERT_EQ(prompts().size(), 1);
    EXPECT_TRUE(prompts().at(0).contains(QLatin1String("E2")));
}

TEST_F(WeekGrid, SelectionColoursTheDataRowOnly) {
    writeGridSettings();
    addWeek();
    openGrid();
    constexpr long selected = 16764057;
    constexpr long grey = 14215660;
    const auto colour = [&](int r, int c) { return grid()->format(r, c).interiorColor.value_or(0xFFFFFF); };

    grid()->userSelect(*owc::parseAddress(QStringLiteral("E3")));
    ASSERT_TRUE(waitFor([&] { return colour(3, 5) == selected; }));
    EXPECT_EQ(colour(3, 1), selected);
    EXPECT_EQ(colour(2, 5), 0xFFFFFF);

    grid()->userSelect(*owc::parseAddress(QStringLiteral("E4")));
    ASSERT_TRUE(waitFor([&] { return colour(3, 5) != selected; }));
    EXPECT_EQ(colour(3, 5), 0xFFFFFF);
    EXPECT_EQ(colour(3, 1), grey);
    EXPECT_EQ(colour(4, 5), grey) << "the sum row keeps its colour";
}

TEST_F(WeekGrid, ANewWeekKeepsNoSumRowLookAmongItsRows) {
    writeGridSettings();
    // The week before has one row (sum row 3); the shown week has two.
    addWeek({appt("early", rtest::at(2007, 12, 3, 9), 60, {"Cust A", "Design"})});
    ASSERT_TRUE(startProgram());
    showPeriod(QDate(2007, 12, 3), QDate(2007, 12, 9));
    form()->chkGrid->setChecked(true);
    ASSERT_EQ(gGridView->intVisibleRows, 1);
    ASSERT_TRUE(grid()->format(3, 4).bold);

    showPeriod(QDate(2007, 12, 10), QDate(2007, 12, 16));
    ASSERT_EQ(gGridView->dteGridStartDate, QDate(2007, 12, 10));
    ASSERT_EQ(gGridView->intVisibleRows, 2);
    EXPECT_FALSE(grid()->format(3, 4).bold);
    EXPECT_FALSE(grid()->format(3, 4).locked);
    EXPECT_TRUE(typeIntoGrid(QStringLiteral("E3"), QStringLiteral("1")));
}

TEST_F(WeekGrid, AnEmptyWeekGetsRowsFromTheNewRowDialog) {
    writeGridSettings();
    openGrid();
    EXPECT_EQ(gGridView->intVisibleRows, 0);
    EXPECT_TRUE(g("A2").isEmpty()) << "header only, no sum row";

    addRowFromDialog(QStringLiteral("Cust B"), QStringLiteral("Build"));
    ASSERT_EQ(gGridView->intVisibleRows, 1);
    EXPECT_EQ(QStringList({g("A2"), g("B2"), g("A3")}), QStringList({"Cust B", "Build", "Sum"}));

    ASSERT_TRUE(typeIntoGrid(QStringLiteral("J2"), QStringLiteral("0.25")));
    save();
    const auto created = made(QDate(2007, 12, 16));
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]->Categories(), QStringLiteral("Cust B,Build"));
    EXPECT_EQ(created[0]->Subject(), QStringLiteral("Cust B"));
    EXPECT_EQ(created[0]->Duration(), 15);
    EXPECT_EQ(gv("J2").toDouble(), 0.25) << "read again from the calendar";
}

TEST_F(WeekGrid, OneListGivesEveryValueARow) {
    writeGridSettings(1);
    addAppointments({appt("B", rtest::at(2007, 12, 11, 9), 60, {"Cust B"})});
    openGrid();
    EXPECT_TRUE(form()->cmdAddNew->isHidden());
    ASSERT_EQ(gGridView->objWeekRows.Keys(), QStringList({"Cust B", "Cust A"}));
    EXPECT_EQ(QStringList({g("A2"), g("A3"), g("A4")}), QStringList({"Cust B", "Cust A", "Sum"}));
    EXPECT_TRUE(grid()->columnHidden(2));
    EXPECT_TRUE(grid()->columnHidden(3));

    // Hours typed into the empty row become an appointment of that value.
    ASSERT_TRUE(typeIntoGrid(QStringLiteral("F3"), QStringLiteral("1.5")));
    save();
    const auto created = made(QDate(2007, 12, 12));
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]->Categories(), QStringLiteral("Cust A"));
    EXPECT_EQ(created[0]->Duration(), 90);
    EXPECT_EQ(created[0]->Start(), rtest::at(2007, 12, 12, 8));
}

// Totals of a third of an hour in the narrow day columns: each cell shows its hours rounded to
// what fits, whole inside the cell (not the middle digits of 1.333333333 cut off on both
// sides), and keeps the exact hours as its value.
TEST_F(WeekGrid, ThirdsOfAnHourShowRoundedInsideTheirNarrowCells) {
    writeGridSettings();
    addAppointments({appt("Review", rtest::at(2007, 12, 12, 9), 80, {"Cust A", "Design"}),
                     appt("Call", rtest::at(2007, 12, 12, 13), 20, {"Cust B", "Design"})});
    openGrid();
    EXPECT_DOUBLE_EQ(gv("F2").toDouble(), 80 / 60.0);
    EXPECT_DOUBLE_EQ(gv("F3").toDouble(), 20 / 60.0);
    EXPECT_DOUBLE_EQ(gv("F4").toDouble(), 100 / 60.0);

    owc::Spreadsheet* sheet = gGridView->objGrid->List;
    ASSERT_TRUE(sheet);
    form()->resize(1000, 700);
    QApplication::processEvents();
    const QImage shot = sheet->cellView()->grab().toImage();
    const int column = 6;  // F, Wednesday
    for (int row : {2, 3, 4}) {
        SCOPED_TRACE(row);
        const auto centre = sheet->cellCenter(row, column);
        ASSERT_TRUE(centre);
        const int width = grid()->columnPixels(column);
        const int height = grid()->rowHeight(row);
        // The cell's text box (two pixels in from the cell's left edge, three from its right):
        // ink in it, and none in its first and last pixel columns, where the digits cut off at
        // its edges would show.
        const int left = centre->x() - (width - 1) / 2 + 2;
        const int right = left + width - 6;
        const int top = centre->y() - (height - 1) / 2;
        const auto inked = [&](int x) {
            for (int y = top; y < top + height - 1; ++y)
                if (qGray(shot.pixel(x, y)) < 128) return true;
            return false;
        };
        bool ink = false;
        for (int x = left; x <= right; ++x) ink = ink || inked(x);
        EXPECT_TRUE(ink) << "the cell shows nothing";
        EXPECT_FALSE(inked(left)) << "the number is cut on the left";
        EXPECT_FALSE(inked(right)) << "the number is cut on the right";
    }
    const QString dir = qEnvironmentVariable("HL_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        EXPECT_TRUE(sheet->grab().save(dir + QStringLiteral("/week-grid-thirds.png")));
    }
}

TEST_F(WeekGrid, ShowsTheWeekOfThePeriodsLastDay) {
    writeGridSettings();
    // On every Monday an appointment of a tenth of an hour per day of the month: the grid's
    // Monday cell tells which week is shown.
    for (const QDate& monday : {QDate(2007, 12, 3), QDate(2007, 12, 10), QDate(2007, 12, 17), QDate(2008, 12, 22),
                                QDate(2008, 12, 29), QDate(2009, 1, 5)})
        addAppointment(appt("Monday", QDateTime(monday, QTime(9, 0)), monday.day() * 6, {"Cust A", "Design"}));
    struct Case {
        QDate last;  // the period's last day
        QDate monday;
        int week;
    };
    const Case cases[] = {
        {QDate(2007, 12, 10), QDate(2007, 12, 10), 50}, {QDate(2007, 12, 11), QDate(2007, 12, 10), 50},
        {QDate(2007, 12, 12), QDate(2007, 12, 10), 50}, {QDate(2007, 12, 13), QDate(2007, 12, 10), 50},
        {QDate(2007, 12, 14), QDate(2007, 12, 10), 50}, {QDate(2007, 12, 15), QDate(2007, 12, 10), 50},
        {QDate(2007, 12, 16), QDate(2007, 12, 10), 50},
        // at the turn of the year: week 1 of 2009 begins on Monday 29 December 2008
        {QDate(2009, 1, 1), QDate(2008, 12, 29), 1},    {QDate(2009, 1, 4), QDate(2008, 12, 29), 1},
    };
    for (bool pickers : {true, false}) {
        SCOPED_TRACE(pickers ? "date pickers" : "year, month and day");
        ReportForm::setDatePickersAvailable(pickers);
        ASSERT_TRUE(startProgram());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.last.toString(Qt::ISODate).toStdString());
            const auto expectWeek = [&] {
                EXPECT_EQ(gGridView->dteGridStartDate, c.monday);
                EXPECT_EQ(fncGetStartDate(fncGetEndDate()), c.monday) << "the period controls show the Monday";
                EXPECT_EQ(form()->cmbWeek->currentText(), QString::number(c.week));
                EXPECT_DOUBLE_EQ(gv("D2").toDouble(), c.monday.day() / 10.0);
            };
            // Switching to the grid: the eight days up to the last day, as the window opens.
            form()->chkGrid->setChecked(false);
            showPeriod(c.last.addDays(-7), c.last);
            form()->chkGrid->setChecked(true);
            expectWeek();

            // In the grid: another day in the period controls, then the timer follows it.
            showPeriod(QDate(2007, 1, 1), QDate(2007, 1, 1));
            ASSERT_EQ(gGridView->dteGridStartDate, QDate(2007, 1, 1));
            if (pickers) form()->dtpStartDate->setDate(c.last.addDays(-6));  // the grid's last day is the start + 6
            else subSetDate(c.last);
            form()->timCheckDateChange_Timer();
            expectWeek();
        }
        ReportForm::setDatePickersAvailable(true);
    }
}

TEST_F(WeekGrid, AppointmentsTheFiltersHideKeepTheirHoursFree) {
    // Tuesday 11 December 2007: a private appointment at 8:00, an occurrence of a daily series
    // at 12:00 and an all-day event; hidden by the filters or shown, a grid increase of two
    // hours on that day is put beside the private and the recurring one, not over them.
    for (bool filtered : {false, true}) {
        SCOPED_TRACE(filtered ? "hidden by the filters" : "shown");
        clearCalendar();
        rtest::PersonalSetup p;
        p.filterPrivate = p.filterRecurring = p.filterEvents = filtered;
        writeGridSettings(2, p);
        addWeek();
        rtest::Appt privateOne = appt("doctor", rtest::at(2007, 12, 11, 8), 60, {});
        privateOne.sensitivity = 2;
        rtest::Appt series = appt("stand-up", rtest::at(2007, 12, 10, 12), 60, {});
        series.rrule = QStringLiteral("FREQ=DAILY;COUNT=5");
        rtest::Appt allDay = appt("holiday", rtest::at(2007, 12, 11, 0), 1440, {});
        allDay.allDay = true;
        addAppointments({privateOne, series, allDay});
        openGrid();

        ASSERT_TRUE(typeIntoGrid(QStringLiteral("E2"), QStringLiteral("2")));
        save();
        const auto created = made(QDate(2007, 12, 11));
        ASSERT_EQ(created.size(), 1u);
        const QDateTime from = created[0]->Start();
        const QDateTime to = from.addSecs(created[0]->Duration() * 60);
        const auto overlaps = [&](const QDateTime& start, int minutes) {
            return from < start.addSecs(minutes * 60) && start < to;
        };
        EXPECT_FALSE(overlaps(rtest::at(2007, 12, 11, 8), 60)) << "over the private appointment";
        EXPECT_FALSE(overlaps(rtest::at(2007, 12, 11, 12), 60)) << "over the recurring appointment";
        EXPECT_LE(to, QDateTime(QDate(2007, 12, 12), QTime(0, 0))) << "ends by midnight";
        // The hours counted busy: 8 to 10 and 12 to 14 (an hour is added to each).
        EXPECT_EQ(from, rtest::at(2007, 12, 11, 15));
    }
}

TEST_F(WeekGrid, LockedCellsAndTheSumsCannotBeTypedOverAfterEveryReading) {
    writeGridSettings();
    addWeek();
    openGrid();
    // header, meta values and the sums are locked; the hours of the data rows are not
    const auto expectLocks = [&](int sumRow) {
        const QString sum = QString::number(sumRow);
        const QStringList lockedCells = {"A1", "D1", "A2", "B3", "A" + sum, "D" + sum, "J" + sum};
        for (const QString& locked : lockedCells)
            EXPECT_FALSE(typeIntoGrid(locked, QStringLiteral("7"))) << locked.toStdString();
        EXPECT_EQ(grid()->formula(sumRow, 4), QStringLiteral("=SUM(D2:D%1)").arg(sumRow - 1));
        EXPECT_TRUE(typeIntoGrid(QStringLiteral("H2"), QStringLiteral("1")));
    };
    {
        SCOPED_TRACE("the first reading");
        expectLocks(4);
    }
    {
        SCOPED_TRACE("read again after a save");
        save();
        expectLocks(4);
    }
    {
        SCOPED_TRACE("another week");
        form()->cmbWeek->setCurrentText(QStringLiteral("49"));
        form()->cmbWeek->setCurrentText(QStringLiteral("50"));
        ASSERT_EQ(gGridView->dteGridStartDate, QDate(2007, 12, 10));
        expectLocks(4);
    }
    {
        SCOPED_TRACE("a row from the new-row dialog");
        addRowFromDialog(QStringLiteral("Cust B"), QStringLiteral("Build"));
        ASSERT_EQ(gGridView->intVisibleRows, 3);
        expectLocks(5);
    }
}

TEST_F(WeekGrid, ADefaultStartWithTheGridOpensOnThisWeek) {
    rtest::PersonalSetup p;
    p.startGrid = true;
    writeGridSettings(2, p);
    const QDate today = QDate::currentDate();
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    addAppointments({appt("this Monday", QDateTime(monday, QTime(9, 0)), 120, {"Cust A", "Design"}),
                     appt("today", QDateTime(today, QTime(14, 0)), 60, {"Cust B", "Build"}),
                     appt("last week", QDateTime(monday.addDays(-7), QTime(9, 0)), 180, {"Cust A", "Design"})});
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(blnGridMode && gGridView);
    EXPECT_EQ(gGridView->dteGridStartDate, monday);
    EXPECT_EQ(form()->cmbWeek->currentText(), QString::number(today.weekNumber()));
    EXPECT_EQ(QStringList({g("A2"), g("A3"), g("A4")}), QStringList({"Cust A", "Cust B", "Sum"}));
    double sum = 0;
    for (const char* column : {"D", "E", "F", "G", "H", "I", "J"}) sum += gv(QLatin1String(column) + QStringLiteral("4")).toDouble();
    EXPECT_EQ(sum, 3.0) << "this week's hours, not last week's";

    // HL_SCREENSHOT_DIR: where to put a picture of the window, to look at it.
    const QString dir = qEnvironmentVariable("HL_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QTest::qWait(200);  // the chart lays out its labels on the next turns of the event loop
    EXPECT_TRUE(form()->grab().save(dir + QStringLiteral("/report-window-grid.png")));
    // and the row view of all appointments by customer
    addAppointment(appt("not marked", QDateTime(monday, QTime(15, 0)), 30, {}));
    form()->chkGrid->setChecked(false);
    form()->cmbFilterCalendar->setCurrentIndex(2);
    form()->tbsViews->setCurrentIndex(1);
    QTest::qWait(200);
    EXPECT_TRUE(form()->grab().save(dir + QStringLiteral("/report-window-rows.png")));
}

// Every caption of the choice of meta values shows its whole text in each of the phrase
// table's sixteen languages.
TEST_F(ChooseMetaDialog, EveryTextShowsWholeInEveryLanguage) {
    gPersonal = personalWith({{"Customer", {"Acme"}}, {"Task", {"Design"}}, {"Place", {"Home"}}});
    std::unique_ptr<frmChooseMeta> dialog;
    hltest::expectWholeTextsInEveryLanguage([&](short column) -> const QWidget* {
        LoadLanguages(column);
        dialog = std::make_unique<frmChooseMeta>(window.get());
        dialog->show();
        return dialog.get();
    });
    LoadLanguages(4);
}

// The week grid's day headings are the user's locale's short day names: in every installed
// locale (one of each set of day names) each heading shows whole ("niedz." in Polish is wider
// than the grid's design width) and no day column is narrower than that design.
TEST(WeekGridHeadings, DayNamesShowWholeInEveryInstalledLocale) {
    resetErrorState();
    setProgram(profileFor(Deliverable::Reporting));
    owc::setInstalledVersions(QList<int>{10});
    QProcess list;
    list.start(QStringLiteral("locale"), {QStringLiteral("-a")});
    ASSERT_TRUE(list.waitForFinished(60000));
    const QStringList locales = QString::fromLocal8Bit(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GT(locales.size(), 0);
    QSet<QString> seen;
    double design = 0;
    for (const QString& name : locales) {
        win::setUserLocaleName(name);
        const QLocale locale = win::timeLocale();
        QStringList days;
        for (int d = 1; d <= 7; ++d) days << locale.dayName(d, QLocale::ShortFormat);
        if (seen.contains(days.join(QLatin1Char('|')))) continue;
        seen.insert(days.join(QLatin1Char('|')));
        QWidget window;
        window.resize(900, 300);
        cListHandler grid;
        grid.ListName = QStringLiteral("objGrid");
        grid.AddToForm(&window);
        grid.setEditMode(true);
        subSetDayHeadings(grid);
        grid.setEditMode(false);
        window.show();
        QCoreApplication::processEvents();
        const owc::SheetModel* sheet = grid.CurrSheet;
        ASSERT_TRUE(sheet) << name.toStdString();
        if (design == 0) design = sheet->columnWidth(4);
        for (int c = 4; c <= 10; ++c) {
            EXPECT_EQ(sheet->text(1, c), days[c - 4]) << name.toStdString();
            EXPECT_GE(sheet->columnWidth(c), design) << name.toStdString() << " column " << c;
        }
        for (const QString& cut : hltest::cutTexts(&window))
            if (std::any_of(days.begin(), days.end(), [&](const QString& d) { return cut.contains(d); }))
                ADD_FAILURE() << name.toStdString() << ": " << cut.toStdString();
    }
    EXPECT_GT(seen.size(), 50) << "sets of day names";
    win::setUserLocaleName(std::nullopt);
    owc::setInstalledVersions(std::nullopt);
}
