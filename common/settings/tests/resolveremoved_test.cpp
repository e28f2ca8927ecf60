/*
 * Tests of the dialog that asks what to do with the reports of a removed meta value: delete them,
 * or move them to another value chosen from a drop-down. resolveRemovedItemDialog returns one
 * shared instance, and releaseResolveRemovedItemDialog discards it. fncAsk shows the dialog and
 * returns the answer, while a responder set by setResolveRemovedResponder acts as the user. The
 * fixture loads language column 4 and a three-value list, and TearDown clears the responder and
 * releases the dialog so that each test starts fresh.
 */
#include "settings_fixture.h"

#include "common/settings/metadata.h"
#include "common/settings/resolveremoved.h"
#include "tests/support/cuttexts.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

using namespace hl;

class ResolveRemoved : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // Language column 4 supplies the LNG captions that the first test compares against.
        LoadLanguages(4);
        list.AddMeta(QStringLiteral("Zeta"), {}, 0, 5, {}, true);
        list.AddMeta(QStringLiteral("Alpha"), {}, 0, 6, {}, true);
        list.AddMeta(QStringLiteral("O'Brien"), {}, 0, 7, {}, true);
    }
    void TearDown() override {
        setResolveRemovedResponder(nullptr);
        releaseResolveRemovedItemDialog();
        SettingsTest::TearDown();
    }
    cMetaDictionary list;
};

TEST_F(ResolveRemoved, LoadsWithCaptionsMoveOptionAndCancelAnswer) {
    frmResolveRemovedItem& d = resolveRemovedItemDialog();
    // A new dialog answers Cancel until a button changes it, and the move option is checked by
    // default.
    EXPECT_EQ(d.intReturnValue, frmResolveRemovedItem::Cancel);
    EXPECT_TRUE(d.optMoveReportsTo->isChecked());
    EXPECT_FALSE(d.optRemoveReports->isChecked());
    EXPECT_EQ(d.optRemoveReports->text(), LNGREMOVEREPORTS);
    EXPECT_EQ(d.optMoveReportsTo->text(), LNGADDTOANOTHER);
    EXPECT_EQ(d.cmdOK->text(), LNGOK);
    EXPECT_EQ(d.cmdCancel->text(), LNGCANCEL);
    EXPECT_FALSE(LNGREMOVEREPORTS.isEmpty());
    // The child widgets are looked up by these object names, so renaming one would fail here.
    for (const char* name : {"lblConflict", "lblValueToBeResolved", "optRemoveReports", "optMoveReportsTo", "cmbMoveChoice", "cmdOK", "cmdCancel"})
        EXPECT_TRUE(d.findChild<QWidget*>(QString::fromLatin1(name))) << name;
    EXPECT_EQ(&resolveRemovedItemDialog(), &d) << "one dialog for the program";
}

TEST_F(ResolveRemoved, DropDownHoldsTheListInOrderWithNothingChosen) {
    frmResolveRemovedItem& d = resolveRemovedItemDialog();
    // subFillDropDown removes any earlier items and adds the list in insertion order, not sorted.
    // It leaves no current text, and the combo cannot be edited.
    d.cmbMoveChoice->addItem(QStringLiteral("from an earlier question"));
    d.subFillDropDown(list);
    QStringList items;
    for (int i = 0; i < d.cmbMoveChoice->count(); ++i) items << d.cmbMoveChoice->itemText(i);
    EXPECT_EQ(items, (QStringList{QStringLiteral("Zeta"), QStringLiteral("Alpha"), QStringLiteral("O'Brien")}));
    EXPECT_EQ(d.cmbMoveChoice->currentText(), QString());
    EXPECT_FALSE(d.cmbMoveChoice->isEditable()) << "only a value of the list can take the reports";
}

TEST_F(ResolveRemoved, AnswersOfTheButtons) {
    struct Case {
        const char* name;
        std::function<void(frmResolveRemovedItem&)> user;
        qint16 answer;
        QString moveTo;
    };
    // The answers are 1 for delete, 2 for move and 3 for cancel. Closing the window and pressing
    // Escape (reject) also count as cancel.
    const Case cases[] = {
        {"delete", [](frmResolveRemovedItem& d) { d.optRemoveReports->setChecked(true); d.cmdOK->click(); }, 1, {}},
        {"move to a chosen value",
         [](frmResolveRemovedItem& d) { d.optMoveReportsTo->setChecked(true); d.cmbMoveChoice->setCurrentIndex(2); d.cmdOK->click(); },
         2, QStringLiteral("O'Brien")},
        {"cancel", [](frmResolveRemovedItem& d) { d.cmdCancel->click(); }, 3, {}},
        {"close box", [](frmResolveRemovedItem& d) { d.close(); }, 3, {}},
        {"escape", [](frmResolveRemovedItem& d) { d.reject(); }, 3, {}},
    };
    for (const Case& c : cases) {
        frmResolveRemovedItem& d = resolveRemovedItemDialog();
        d.subFillDropDown(list);
        // Clearing the answer first stops a value left from the previous case from passing as this
        // case's result.
        d.intReturnValue = 0;
        setResolveRemovedResponder(c.user);
        EXPECT_EQ(d.fncAsk(), c.answer) << c.name;
        // After fncAsk returns, the dialog is hidden, whatever button ended it.
        EXPECT_FALSE(d.isVisible()) << c.name;
        if (c.answer == 2) {
            EXPECT_EQ(d.cmbMoveChoice->currentText(), c.moveTo) << c.name;
        }
    }
}

// OK with the move option and no value chosen does not close the dialog. Only the second OK, after
// index 1 ("Alpha") is chosen, ends the question with MoveReports.
TEST_F(ResolveRemoved, OkWithoutAChoiceKeepsTheDialogOpen) {
    frmResolveRemovedItem& d = resolveRemovedItemDialog();
    d.subFillDropDown(list);
    bool openAfterOk = false;
    setResolveRemovedResponder([&](frmResolveRemovedItem& dlg) {
        dlg.optMoveReportsTo->setChecked(true);
        dlg.cmdOK->click();
        openAfterOk = dlg.isVisible();
        dlg.cmbMoveChoice->setCurrentIndex(1);  // the user then chooses and confirms
        dlg.cmdOK->click();
    });
    EXPECT_EQ(d.fncAsk(), frmResolveRemovedItem::MoveReports);
    EXPECT_TRUE(openAfterOk);
    EXPECT_EQ(d.cmbMoveChoice->currentText(), QStringLiteral("Alpha"));
}

// The option chosen in one question is still checked when the same instance is asked again, even
// after the drop-down is refilled.
TEST_F(ResolveRemoved, KeepsTheOptionBetweenQuestions) {
    frmResolveRemovedItem& d = resolveRemovedItemDialog();
    d.subFillDropDown(list);
    setResolveRemovedResponder([](frmResolveRemovedItem& dlg) { dlg.optRemoveReports->setChecked(true); dlg.cmdOK->click(); });
    ASSERT_EQ(d.fncAsk(), frmResolveRemovedItem::DeleteReports);
    bool removeStillChosen = false;
    setResolveRemovedResponder([&](frmResolveRemovedItem& dlg) {
        removeStillChosen = dlg.optRemoveReports->isChecked();
        dlg.cmdOK->click();
    });
    d.subFillDropDown(list);
    EXPECT_EQ(d.fncAsk(), frmResolveRemovedItem::DeleteReports);
    EXPECT_TRUE(removeStillChosen);
}

// Every caption of the dialog shows its whole text in each of the phrase table's sixteen
// languages.
TEST_F(ResolveRemoved, EveryTextShowsWholeInEveryLanguage) {
    // For each language column, the old dialog is released so that its captions are built anew. It
    // is then shown so the layout is applied before the texts are measured.
    hltest::expectWholeTextsInEveryLanguage([](short column) -> const QWidget* {
        releaseResolveRemovedItemDialog();
        LoadLanguages(column);
        frmResolveRemovedItem& d = resolveRemovedItemDialog();
        d.show();
        return &d;
    });
    // Afterwards, language column 4 and a fresh dialog are restored to match the fixture's state.
    releaseResolveRemovedItemDialog();
    LoadLanguages(4);
}
