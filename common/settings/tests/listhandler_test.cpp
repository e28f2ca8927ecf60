/*
 * Tests of cListHandler, the list control that places a spreadsheet component on a window. The
 * ListHandler fixture builds a fresh window and list for each case, with a chosen set of installed
 * component versions, and then reads the result back through the sheet model. Its helpers reach
 * that sheet, make the selection timer tick quickly, and find a pixel inside a grid cell so that
 * real mouse clicks can be sent. make() must succeed before sheet(), watch(), speedUpTimer() or
 * click() are used, because they all dereference the list or its control. The cases cover version
 * choice, the path that ends the program, look and protection, values, widths, readers, sorting,
 * selection events, check boxes, formats, printing, error reports and frmTimer.
 */
#include "settings_fixture.h"

#include "common/runtime/assistant.h"
#include "common/settings/listhandler.h"
#include "platform/owc/installed.h"
#include "platform/owc/spreadsheet.h"
#include "platform/win/printing.h"
#include "platform/win/shell.h"
#include "platform/win/windows.h"

#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <functional>
#include <optional>

using namespace hl;

namespace {

// The text a checked cell holds and the text an unchecked cell holds. The tests compare cell
// values against these two constants, and the check-box test expects the column that holds them to
// use the Wingdings font.
const QString kChecked(QChar(0x00FE));
const QString kUnchecked(QChar(0x00A8));

// Converts twips to whole pixels, rounding to the nearest pixel rather than truncating. For
// example, 13000 twips at 15 twips per pixel is 866.67, which becomes 867. The geometry
// expectations are computed the same way, so they match whatever twips-per-pixel values the
// platform layer reports.
int px(double twips, int twipsPerPixel) { return static_cast<int>(std::lround(twips / twipsPerPixel)); }

}  // namespace

class ListHandler : public SettingsTest {
protected:
    // Tears down in a fixed order. The handler goes first, while the window that its control was
    // placed on still exists. The installed versions are then cleared, so that no later test
    // inherits the list given to make().
    void TearDown() override {
        list.reset();
        window.reset();
        owc::setInstalledVersions(std::nullopt);
        SettingsTest::TearDown();
    }

    // A list on the window, made as the programs make theirs.
    cListHandler& make(QList<int> versions = {9, 10, 11}, bool noXP = false) {
        // A new window each time, so that no earlier control stays on it.
        list.reset();
        // A shown window of a fixed size, so that the visibility checks can pass and clicks can
        // land on the control.
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->show();
        // This must come before AddToForm, because AddToForm chooses the component version from
        // the installed list.
        owc::setInstalledVersions(versions);
        // The list is assigned before AddToForm runs. If AddToForm throws ProgramEnded, list stays
        // non-null with a null ObjectList, and the missing-component test relies on this.
        list = std::make_unique<cListHandler>();
        list->ListName = QStringLiteral("exsList");
        list->NoXP = noXP;
        // The width is set before the control exists. The geometry test expects exactly this
        // width, 13000 twips, converted to pixels.
        list->setWidth(13000);
        list->AddToForm(window.get());
        return *list;
    }
    // Valid only after make() succeeded, since CurrSheet is dereferenced without a check.
    owc::SheetModel& sheet() { return *list->CurrSheet; }
    QVariant value(const QString& address) { return sheet().Range(address).Value(); }

    // Selection watching with a quick timer, so that the tests need not wait half a second.
    QSignalSpy watch() {
        // Turning events on gives the list one frmTimer child, and speedUpTimer then finds it. The
        // spy is created after that, so it records only selections that happen from then on.
        list->setRaiseEventsEnabled(true);
        speedUpTimer();
        return QSignalSpy(list.get(), &cListHandler::SelectionChange);
    }
    // Kept as a separate void function because gtest's ASSERT macros can only return from void
    // functions, which watch() is not. A failed assertion here returns only from this helper, not
    // from the test.
    void speedUpTimer() {
        const auto timers = list->findChildren<frmTimer*>();
        ASSERT_EQ(timers.size(), 1);
        // A 20 ms interval means ticks() waits through roughly seven ticks.
        timers.front()->setTimerInterval(20);
    }
    // Several ticks of the quick timer.
    static void ticks() { QTest::qWait(150); }

    // A point inside a cell of the visible grid.
    QPoint cellPoint(int row, int column) {
        // Scans the grid view every third pixel from (1,1) and asks the control which cell each
        // point falls in. It returns the first hit moved two pixels inward, so the click lands
        // inside the cell rather than on its edge. If the cell is hidden or outside the viewable
        // range, this records a non-fatal failure and returns a null point.
        QWidget* view = list->ObjectList->cellView();
        for (int y = 1; y < view->height(); y += 3)
            for (int x = 1; x < view->width(); x += 3)
                if (auto r = list->ObjectList->RangeFromPoint(x, y); r && r->Row() == row && r->Column() == column)
                    return QPoint(x + 2, y + 2);
        ADD_FAILURE() << "cell " << row << "," << column << " not in sight";
        return {};
    }
    void click(int row, int column) {
        // A left click with no modifier keys, sent to the cell view itself so that it goes through
        // the control's own mouse handling.
        QTest::mouseClick(list->ObjectList->cellView(), Qt::LeftButton, {}, cellPoint(row, column));
    }

    // Declared before list, so that even without TearDown the members are destroyed in reverse
    // order, list first.
    std::unique_ptr<QWidget> window;
    std::unique_ptr<cListHandler> list;
};

// Each case pairs the installed versions and the NoXP flag with the version that should be chosen
// and the expected XP flag. With all three versions installed, 10 is chosen. With 9 and 11, the
// choice is 11. With only 9, the choice is 9 and XP is off. NoXP forces version 9 even when 10 and
// 11 are present.
TEST_F(ListHandler, AddToFormTriesTenElevenThenNine) {
    struct Case {
        QList<int> installed;
        bool noXP;
        int version;
        bool xp;
    };
    const Case cases[] = {
        {{9, 10, 11}, false, 10, true}, {{9, 11}, false, 11, true}, {{9}, false, 9, false},
        {{9, 10, 11}, true, 9, false},
    };
    for (const Case& c : cases) {
        // Each make() replaces the previous window, so no control from an earlier case stays on
        // the window being checked.
        cListHandler& l = make(c.installed, c.noXP);
        SCOPED_TRACE(c.version);
        ASSERT_NE(l.ObjectList, nullptr);
        EXPECT_EQ(l.ObjectList->Version(), c.version);
        EXPECT_EQ(l.XP, c.xp);
        EXPECT_EQ(l.List.data(), l.ObjectList);
        EXPECT_EQ(l.CurrSheet, l.ObjectList->ActiveSheet());
        EXPECT_EQ(l.ObjectList->parentWidget(), window.get());
        EXPECT_EQ(l.ObjectList->objectName(), QStringLiteral("exsList"));
        // The control sits at 310 and 250 twips from the window's left and top edges. Its width is
        // the 13000 twips set in make(), and its height is 6500 twips, all converted with px().
        EXPECT_EQ(l.ObjectList->geometry(),
                  QRect(px(310, win::twipsPerPixelX()), px(250, win::twipsPerPixelY()), px(13000, win::twipsPerPixelX()),
                        px(6500, win::twipsPerPixelY())));
        EXPECT_TRUE(l.ObjectList->isVisible());
        // No dialog appears when a usable version is found.
        EXPECT_TRUE(box.dialogs().shown.empty());
        list.reset();
    }
}

// In these cases no usable version exists: nothing is installed, or only 10 and 11 are installed
// while NoXP excludes them. The user is asked about a download. A Yes answer opens the download
// address and shows just that one dialog. A No answer opens nothing and shows a second dialog
// saying the program will shut down.
TEST_F(ListHandler, WithoutComponentsAsksForTheDownloadAndEnds) {
    struct Case {
        QList<int> installed;
        bool noXP;
        int answer;
        Deliverable program;
    };
    const Case cases[] = {
        {{}, false, win::vbYes, Deliverable::Reporting},
        {{10, 11}, true, win::vbNo, Deliverable::Reporting},
        {{}, false, win::vbNo, Deliverable::CommonSettings},
    };
    for (const Case& c : cases) {
        // The program is set before make(), so the shutdown message carries that program's title.
        setProgram(profileFor(c.program));
        box.dialogs().shown.clear();
        box.shell().opened.clear();
        // The queued answer is what the download question receives.
        box.dialogs().answers = {c.answer};
        EXPECT_THROW(make(c.installed, c.noXP), hltest::ProgramEnded);
        ASSERT_FALSE(box.dialogs().shown.empty());
        EXPECT_TRUE(box.dialogs().shown.front().prompt.startsWith(QStringLiteral("Unable to start the MS Office Web Components!\r\n")));
        // list was assigned before AddToForm threw, so only the control pointer is null here.
        EXPECT_EQ(list->ObjectList, nullptr);
        if (c.answer == win::vbYes) {
            EXPECT_EQ(box.shell().opened, QStringList{owcDownloadAddress()});
            EXPECT_EQ(box.dialogs().shown.size(), 1u);
        } else {
            EXPECT_TRUE(box.shell().opened.isEmpty());
            ASSERT_EQ(box.dialogs().shown.size(), 2u);
            EXPECT_EQ(box.dialogs().shown.back().prompt, profileFor(c.program).title + QStringLiteral(" will now shut down!"));
        }
        // A failed start leaves no spreadsheet widget behind on the window.
        EXPECT_TRUE(window->findChildren<owc::Spreadsheet*>().isEmpty());
    }
}

// Runs for versions 10 and 9. The header row is bold, Tahoma at size 8, filled and locked. Cells
// in column F are unlocked and cells in column G are locked. The formatting reaches row 1999 but
// not row 2000. F1 counts the filled cells of A1:A10000.
TEST_F(ListHandler, DefaultLookAndProtection) {
    for (int version : {10, 9}) {
        SCOPED_TRACE(version);
        make({version});
        const owc::CellFormat header = sheet().format(1, 3);
        EXPECT_TRUE(header.bold);
        EXPECT_EQ(header.interiorColor.value_or(-1), owc::RGB(236, 233, 216));
        EXPECT_EQ(header.fontName, QStringLiteral("Tahoma"));
        EXPECT_EQ(header.fontSize, 8);
        EXPECT_TRUE(header.locked);
        EXPECT_FALSE(sheet().format(2, 1).bold);
        EXPECT_FALSE(sheet().format(2, 6).locked);
        EXPECT_TRUE(sheet().format(2, 7).locked);
        EXPECT_EQ(sheet().format(1999, 1).fontName, QStringLiteral("Tahoma"));
        EXPECT_NE(sheet().format(2000, 1).fontName, QStringLiteral("Tahoma"));
        EXPECT_EQ(sheet().formula(1, 6).toUpper(), QStringLiteral("=COUNTA(A1:A10000)"));

        const owc::Protection& p = sheet().protection();
        EXPECT_TRUE(p.Enabled);
        EXPECT_FALSE(p.AllowDeletingColumns);
        EXPECT_FALSE(p.AllowInsertingColumns);
        EXPECT_FALSE(p.AllowInsertingRows);
        EXPECT_TRUE(p.AllowFiltering);
        EXPECT_TRUE(p.AllowSorting);
        // Only the header row is protected from the user.
        EXPECT_FALSE(sheet().userEdit(1, 1, QStringLiteral("typed")));
        EXPECT_TRUE(sheet().userEdit(2, 1, QStringLiteral("typed")));
        EXPECT_TRUE(sheet().userEdit(3, 1, QStringLiteral("more")));
        // The sheet is recalculated so the count in F1 reflects the two typed cells.
        sheet().Calculate();
        EXPECT_EQ(value(QStringLiteral("F1")).toDouble(), 2.0);
        // F1 holds 2 here, while UsedRows reads it as 1.
        EXPECT_EQ(list->UsedRows(QStringLiteral("F1")), 1);

        // The bare list shows no toolbar, headings, scroll bars or title bar. It keeps one frozen
        // row, the header.
        EXPECT_FALSE(list->ObjectList->DisplayToolbar());
        EXPECT_FALSE(list->ObjectList->DisplayColumnHeadings());
        EXPECT_FALSE(list->ObjectList->DisplayRowHeadings());
        EXPECT_FALSE(list->ObjectList->DisplayVerticalScrollBar());
        EXPECT_FALSE(list->ObjectList->DisplayHorizontalScrollBar());
        EXPECT_FALSE(list->ObjectList->DisplayTitleBar());
        EXPECT_EQ(list->ObjectList->frozenRows(), 1);
        list.reset();
    }
}

TEST_F(ListHandler, SetValueAndGetValue) {
    make();
    list->setEditMode(true);
    // Each write states what the cell should then hold. A text of spaces only clears the cell. A
    // padded text keeps its spaces. The text "12" stays text rather than becoming a number.
    struct Write {
        const char* address;
        QVariant value;
        QVariant stored;  // invalid: the cell is empty
    };
    const Write writes[] = {
        {"B2", QStringLiteral("word"), QStringLiteral("word")},
        {"B2", QStringLiteral("   "), QVariant()},
        {"B3", QStringLiteral(" padded "), QStringLiteral(" padded ")},
        {"B4", 0, 0.0},
        {"B5", 1.23456, 1.23456},
        {"B6", QStringLiteral("12"), QStringLiteral("12")},
    };
    for (const Write& w : writes) {
        list->SetValue(QString::fromLatin1(w.address), w.value);
        const QVariant v = value(QString::fromLatin1(w.address));
        // An empty cell may read back as an invalid variant or as an empty string, so both are
        // accepted.
        if (!w.stored.isValid()) EXPECT_TRUE(!v.isValid() || v.toString().isEmpty()) << w.address;
        else EXPECT_EQ(v.toString(), w.stored.toString()) << w.address;
    }
    // The step log keeps only the last write: its address and the type name of the value written.
    EXPECT_EQ(fncGetLastStep(), QStringLiteral("Setting value of cells: B6 to a value of type String"));
    list->SetValue(QStringLiteral("C5"), 2.5);
    EXPECT_EQ(fncGetLastStep(), QStringLiteral("Setting value of cells: C5 to a value of type Double"));
    // A text written to a range fills each cell in it, and an empty QString then clears them all
    // again.
    list->SetValue(QStringLiteral("C2:C4"), QStringLiteral("x"));
    list->SetValue(QStringLiteral("C2:C4"), QString());
    EXPECT_FALSE(value(QStringLiteral("C3")).isValid() && !value(QStringLiteral("C3")).toString().isEmpty());

    struct Read {
        const char* address;
        int type;
        QVariant expected;
    };
    // Reads with a numeric type code. An empty B2 gives 0 for codes 14 and 2 and an empty text for
    // code 8. With code 14, B5's 1.23456 comes back as 1.2346. With code 2, the text "12" in B6
    // becomes 12.0. The unknown code 99 gives an invalid variant.
    const Read reads[] = {
        {"B2", 14, 0},     {"B2", 2, 0},    {"B2", 8, QString()},
        {"B3", 14, 0},     {"B3", 8, QStringLiteral(" padded ")},
        {"B4", 6, 0.0},    {"B4", 8, QStringLiteral("0")},
        {"B5", 14, 1.2346}, {"B6", 2, 12.0}, {"B6", 99, QVariant()},
    };
    for (const Read& r : reads) {
        const QVariant got = list->GetValue(QString::fromLatin1(r.address), r.type);
        // Code 8 results are compared as text and all other codes as doubles, so a number stored
        // as text can still match.
        if (!r.expected.isValid()) EXPECT_FALSE(got.isValid()) << r.address << " " << r.type;
        else if (r.type == 8) EXPECT_EQ(got.toString(), r.expected.toString()) << r.address << " " << r.type;
        else EXPECT_DOUBLE_EQ(got.toDouble(), r.expected.toDouble()) << r.address << " " << r.type;
    }
}

// Runs for versions 11 and 9. A width of 0 hides the column, either one column or a whole range.
// Version 9 takes widths as given, while version 11 is compared against the width times 0.1384.
// For example, 420 becomes 58.128 and 33 becomes 4.5672.
TEST_F(ListHandler, ColumnWidthsHideAndScale) {
    for (int version : {11, 9}) {
        SCOPED_TRACE(version);
        make({version});
        list->SetColumnWidth(QStringLiteral("C"), 0);
        EXPECT_TRUE(sheet().columnHidden(3));
        EXPECT_FALSE(sheet().columnHidden(2));
        EXPECT_FALSE(sheet().columnHidden(4));
        list->SetColumnWidth(QStringLiteral("B:C"), 0);
        EXPECT_TRUE(sheet().columnHidden(2));
        // The sheet keeps widths in whole pixels: compare with the width given to it directly.
        list->SetColumnWidth(QStringLiteral("A"), 420);
        // Column K receives the expected width directly, so the comparison does not depend on how
        // the sheet rounds widths to pixels.
        sheet().Range(QStringLiteral("K:K")).setColumnWidth(version == 9 ? 420.0 : 58.128);
        EXPECT_EQ(sheet().columnWidth(1), sheet().columnWidth(11));
        // Column L still has its default width at this point, so it must differ from A. This shows
        // that the equality above is not trivial.
        EXPECT_NE(sheet().columnWidth(1), sheet().columnWidth(12));
        list->SetColumnWidth(QStringLiteral("D:J"), 33);
        sheet().Range(QStringLiteral("L:L")).setColumnWidth(version == 9 ? 33.0 : 33 * 0.1384);
        // Both ends of the D:J range got the width.
        EXPECT_EQ(sheet().columnWidth(4), sheet().columnWidth(12));
        EXPECT_EQ(sheet().columnWidth(10), sheet().columnWidth(12));
        EXPECT_NE(sheet().columnWidth(11), sheet().columnWidth(12));
        // Edit mode stays on until the caller ends it.
        EXPECT_FALSE(sheet().protection().Enabled);
        list->setEditMode(false);
        EXPECT_TRUE(sheet().protection().Enabled);
        list.reset();
    }
}

// Reads rows under a count cell. With only the header present, F1 counts 1 and both readers give
// nothing back.
TEST_F(ListHandler, RangeArrayAndDictionary) {
    make();
    list->setEditMode(true);
    list->SetValue(QStringLiteral("A1"), QStringLiteral("Name"));
    list->setEditMode(false);
    // Header only: the count cell says 1.
    EXPECT_TRUE(list->fncGetRangeArray(QStringLiteral("F1"), QStringLiteral("B")).isEmpty());
    EXPECT_EQ(list->fncGetRangeDic(QStringLiteral("F1"), QStringLiteral("A")).Count(), 0);

    list->setEditMode(true);
    // Three kinds of name: a text with a trailing minus, the number -5 and the text "+7". The
    // array reader returns the number and the sign-led text with a leading apostrophe, but leaves
    // "5-" as it is.
    list->SetValue(QStringLiteral("A2"), QStringLiteral("5-"));
    list->SetValue(QStringLiteral("B2"), QStringLiteral("suffix"));
    list->SetValue(QStringLiteral("A3"), -5.0);
    list->SetValue(QStringLiteral("B3"), QStringLiteral("number"));
    list->SetValue(QStringLiteral("A4"), QStringLiteral("+7"));
    list->SetValue(QStringLiteral("B4"), QStringLiteral("plus"));
    list->setEditMode(false);
    const auto rows = list->fncGetRangeArray(QStringLiteral("F1"), QStringLiteral("B"));
    ASSERT_EQ(rows.size(), 3);
    QMap<QString, QString> byName;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 2);
        byName.insert(row[0], row[1]);
    }
    EXPECT_EQ(byName.value(QStringLiteral("'-5")), QStringLiteral("number"));
    EXPECT_EQ(byName.value(QStringLiteral("5-")), QStringLiteral("suffix"));
    EXPECT_EQ(byName.value(QStringLiteral("'+7")), QStringLiteral("plus"));
    EXPECT_EQ(rows.front()[0], QStringLiteral("'-5"));  // numbers sort before texts
    // The readers leave the sheet protected afterwards.
    EXPECT_TRUE(sheet().protection().Enabled);

    list->setEditMode(true);
    // An empty text over A2:B4 clears the earlier rows before the dictionary case is filled.
    list->SetValue(QStringLiteral("A2:B4"), QString());
    list->SetValue(QStringLiteral("A2"), QStringLiteral("b"));
    list->SetValue(QStringLiteral("A3"), QStringLiteral("a"));
    list->SetValue(QStringLiteral("A4"), QStringLiteral("B"));
    list->setEditMode(false);
    // "b" and "B" collapse into one key, so two keys remain. The second key may keep either
    // spelling, so only its lower-case form is checked.
    const Dictionary<QString> dic = list->fncGetRangeDic(QStringLiteral("F1"), QStringLiteral("A"));
    ASSERT_EQ(dic.Count(), 2);
    EXPECT_EQ(dic.KeyAt(0), QStringLiteral("a"));
    EXPECT_EQ(dic.KeyAt(1).toLower(), QStringLiteral("b"));
}

// Fills whole rows in an order other than alphabetical, then expects alpha, Beta, Gamma, so the
// name order ignores case. Every other column must move with its name. Columns C and F are left
// alone, and F1 holds the count formula.
TEST_F(ListHandler, SortingKeepsRowsWhole) {
    make();
    struct Row {
        const char* name;
        const char* category;
        double rate;
        double id;
        bool enabled;
    };
    const Row rows[] = {{"Gamma", "g", 3, 30, false}, {"alpha", "a", 1, 10, true}, {"Beta", "b", 2, 20, false}};
    // Rewrites the unsorted rows each time, so each sorting call starts from the same state.
    auto fill = [&] {
        list->setEditMode(true);
        list->SetValue(QStringLiteral("A1"), QStringLiteral("Name"));
        int r = 2;
        for (const Row& row : rows) {
            const QString n = QString::number(r++);
            list->SetValue(QStringLiteral("A") + n, QString::fromLatin1(row.name));
            list->SetValue(QStringLiteral("B") + n, QString::fromLatin1(row.category));
            list->SetValue(QStringLiteral("D") + n, row.rate);
            list->SetValue(QStringLiteral("E") + n, row.id);
            // Column G is written through SetChecked, so it is read back through GetChecked rather
            // than as a raw value.
            list->SetChecked(QStringLiteral("G") + n, row.enabled);
        }
        list->setEditMode(false);
    };
    auto check = [&](const char* how) {
        // Indexes into rows, giving the expected order from the top row down.
        const int order[] = {1, 2, 0};  // alpha, Beta, Gamma
        for (int i = 0; i < 3; ++i) {
            const Row& row = rows[order[i]];
            const QString n = QString::number(i + 2);
            EXPECT_EQ(value(QStringLiteral("A") + n).toString(), QString::fromLatin1(row.name)) << how;
            EXPECT_EQ(value(QStringLiteral("B") + n).toString(), QString::fromLatin1(row.category)) << how;
            EXPECT_EQ(value(QStringLiteral("D") + n).toDouble(), row.rate) << how;
            EXPECT_EQ(value(QStringLiteral("E") + n).toDouble(), row.id) << how;
            EXPECT_EQ(list->GetChecked(QStringLiteral("G") + n), row.enabled) << how;
        }
    };
    fill();
    list->SortRange();
    check("SortRange");
    // The readers sort too, and must not part the columns beyond the block they read.
    fill();
    const auto names = list->fncGetRangeArray(QStringLiteral("F1"), QStringLiteral("A"));
    ASSERT_EQ(names.size(), 3);
    // Reading up to column A gives one-element rows, and the middle row after sorting is Beta.
    EXPECT_EQ(names[1], QVector<QString>{QStringLiteral("Beta")});
    check("fncGetRangeArray");
    fill();
    EXPECT_EQ(list->fncGetRangeDic(QStringLiteral("F1"), QStringLiteral("A")).Keys(),
              (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")}));
    check("fncGetRangeDic");
}

// The view covers ten rows, so rows below the header can be selected. Edit mode is switched off
// before watch(), so the watch is live. Each user selection is reported once, on a timer tick, as
// an absolute address. Row, Column and SelectedCell follow the report.
TEST_F(ListHandler, SelectionEventsThroughTheTimer) {
    make();
    list->SetVisibleRange(QStringLiteral("A1:J10"));
    list->setEditMode(false);
    QSignalSpy spy = watch();

    sheet().userSelect(*owc::parseAddress(QStringLiteral("B3")));
    // Waits up to 2 s for the tick that reports the selection, rather than sleeping a fixed time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() == 1; }, 2000));
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("$B$3"));
    EXPECT_EQ(list->Row, 3);
    EXPECT_EQ(list->Column, 2);
    EXPECT_EQ(list->SelectedCell, QStringLiteral("$B$3"));

    // The same cell again is no change.
    sheet().userSelect(*owc::parseAddress(QStringLiteral("B3")));
    ticks();
    EXPECT_EQ(spy.size(), 1);

    // A block reports its first cell.
    sheet().userSelect(*owc::parseAddress(QStringLiteral("C4:D6")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() == 2; }, 2000));
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("$C$4"));

    // The header row never stays selected.
    sheet().userSelect(*owc::parseAddress(QStringLiteral("E1")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() == 3; }, 2000));
    // A header cell is replaced by the cell below it, and that cell is what gets reported.
    EXPECT_EQ(spy.at(2).at(0).toString(), QStringLiteral("$E$2"));
    EXPECT_EQ(sheet().Selection().Address(), QStringLiteral("$E$2"));
    EXPECT_EQ(list->Row, 2);
    EXPECT_TRUE(sheet().protection().Enabled);
}

// With only the header row in view, selecting B1 raises nothing and the selection is not moved to
// row 2.
TEST_F(ListHandler, OneRowViewRaisesNothing) {
    make();
    list->SetVisibleRange(QStringLiteral("A1:J1"));
    list->setEditMode(false);
    QSignalSpy spy = watch();
    sheet().userSelect(*owc::parseAddress(QStringLiteral("B1")));
    ticks();
    EXPECT_EQ(spy.size(), 0);
    EXPECT_EQ(sheet().Selection().Address(), QStringLiteral("$B$1"));
}

// Edit mode turns protection and screen updating off, and no selection is reported while it lasts.
// When edit mode ends, the selection made during it is reported on the next tick.
TEST_F(ListHandler, EditModePausesTheWatch) {
    make();
    list->SetVisibleRange(QStringLiteral("A1:J10"));
    list->setEditMode(false);
    QSignalSpy spy = watch();

    list->setEditMode(true);
    EXPECT_FALSE(sheet().protection().Enabled);
    EXPECT_FALSE(list->ObjectList->ScreenUpdating());
    sheet().userSelect(*owc::parseAddress(QStringLiteral("C5")));
    ticks();
    EXPECT_EQ(spy.size(), 0);

    list->setEditMode(false);
    EXPECT_TRUE(sheet().protection().Enabled);
    EXPECT_TRUE(list->ObjectList->ScreenUpdating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() == 1; }, 2000));
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("$C$5"));

    // A cell selected by the program is recorded and not reported.
    list->SelectCell(QStringLiteral("D7"));
    EXPECT_EQ(list->SelectedCell, QStringLiteral("$D$7"));
    ticks();
    EXPECT_EQ(spy.size(), 1);
}

// A second enabling call must not add a second timer. speedUpTimer asserts exactly one timer
// again, and the count is checked as well.
TEST_F(ListHandler, SwitchingEventsOnTwiceKeepsOneTimer) {
    make();
    list->SetVisibleRange(QStringLiteral("A1:J10"));
    list->setEditMode(false);
    QSignalSpy spy = watch();
    list->setRaiseEventsEnabled(true);
    speedUpTimer();
    EXPECT_EQ(list->findChildren<frmTimer*>().size(), 1);

    sheet().userSelect(*owc::parseAddress(QStringLiteral("B4")));
    // The wait accepts one or more reports, and the extra ticks then confirm that no duplicate
    // follows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() >= 1; }, 2000));
    ticks();
    EXPECT_EQ(spy.size(), 1);

    list->setRaiseEventsEnabled(false);
    // Turning events off removes the timer entirely, not just pauses it.
    EXPECT_TRUE(list->findChildren<frmTimer*>().isEmpty());
    sheet().userSelect(*owc::parseAddress(QStringLiteral("B6")));
    QTest::qWait(700);  // longer than the timer's own interval
    EXPECT_EQ(spy.size(), 1);
}

// G2 is checked, G3 is unchecked, and G4 and G5 stay empty. setRaiseEventsEnabled is not called
// here, yet speedUpTimer finds one timer and the spy receives a report. The test therefore expects
// the check-box setup to start the watch itself.
TEST_F(ListHandler, CheckMarksToggleOnClicksOnly) {
    make();
    list->setEditMode(true);
    for (int r = 2; r <= 5; ++r) list->SetValue(QStringLiteral("A") + QString::number(r), QStringLiteral("v%1").arg(r));
    list->SetChecked(QStringLiteral("G2"), true);
    list->SetChecked(QStringLiteral("G3"), false);
    list->SetVisibleRange(QStringLiteral("A1:G2000"));
    list->SetCheckedColumn(QStringLiteral("G2:G2000"));
    list->setEditMode(false);
    speedUpTimer();
    QSignalSpy spy(list.get(), &cListHandler::SelectionChange);

    EXPECT_TRUE(list->Checkboxes);
    EXPECT_EQ(list->CheckBoxCol, QStringLiteral("G"));
    EXPECT_EQ(sheet().format(2, 7).fontName, QStringLiteral("Wingdings"));
    EXPECT_EQ(value(QStringLiteral("G2")).toString(), kChecked);
    EXPECT_EQ(value(QStringLiteral("G3")).toString(), kUnchecked);
    EXPECT_TRUE(list->GetChecked(QStringLiteral("G4")));  // an empty cell counts as checked
    EXPECT_FALSE(list->GetChecked(QStringLiteral("G3")));

    // Arrow keys passing over the column change nothing.
    click(2, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() == 1; }, 2000));
    for (int step = 0; step < 6; ++step) {
        QTest::keyClick(list->ObjectList->cellView(), Qt::Key_Right);
        ticks();
    }
    QTest::keyClick(list->ObjectList->cellView(), Qt::Key_Down);
    ticks();
    QTest::keyClick(list->ObjectList->cellView(), Qt::Key_Down);
    ticks();
    EXPECT_EQ(sheet().Selection().Address(), QStringLiteral("$G$4"));
    EXPECT_EQ(value(QStringLiteral("G2")).toString(), kChecked);
    EXPECT_EQ(value(QStringLiteral("G3")).toString(), kUnchecked);
    // Moving over G4 with the keyboard leaves it empty.
    EXPECT_FALSE(value(QStringLiteral("G4")).isValid() && !value(QStringLiteral("G4")).toString().isEmpty());

    // A click toggles once; the watch, seeing the cell selected still, leaves it.
    click(3, 7);
    EXPECT_EQ(value(QStringLiteral("G3")).toString(), kChecked);
    ticks();
    EXPECT_EQ(value(QStringLiteral("G3")).toString(), kChecked);
    sheet().userSelect(*owc::parseAddress(QStringLiteral("G3")));
    ticks();
    EXPECT_EQ(value(QStringLiteral("G3")).toString(), kChecked);

    // An empty cell reads as checked, so its first click writes an empty box.
    click(4, 7);
    EXPECT_EQ(value(QStringLiteral("G4")).toString(), kUnchecked);
    EXPECT_FALSE(list->GetChecked(QStringLiteral("G4")));

    // Clicks in the header row or other columns toggle nothing; no column G selection was
    // reported to the owner.
    click(1, 7);
    // B5 is outside the check column, so this click only selects it and writes nothing.
    click(5, 2);
    ticks();
    EXPECT_EQ(value(QStringLiteral("G2")).toString(), kChecked);
    EXPECT_EQ(value(QStringLiteral("B5")).toString(), QString());
    // Selections inside the check column are never passed on through SelectionChange.
    for (const auto& event : spy) EXPECT_FALSE(event.at(0).toString().startsWith(QStringLiteral("$G")));
    EXPECT_TRUE(sheet().protection().Enabled);
}

// SetVisibleRange changes the control's viewable range and leaves protection off. SetInteriorColor
// also switches protection off, even though edit mode was ended just before it. The colored cells
// get thin right borders in 0xC0C0C0.
TEST_F(ListHandler, VisibleRangeAndFormats) {
    make();
    list->SetVisibleRange(QStringLiteral("A1:J5"));
    EXPECT_EQ(owc::parseAddress(list->ObjectList->ViewableRange()), owc::parseAddress(QStringLiteral("A1:J5")));
    EXPECT_FALSE(sheet().protection().Enabled);  // left off for the caller's next changes
    list->setEditMode(false);

    list->SetInteriorColor(QStringLiteral("A2:C3"), 14215660);
    EXPECT_FALSE(sheet().protection().Enabled);
    EXPECT_EQ(list->GetInteriorColor(QStringLiteral("B3")), 14215660);
    EXPECT_EQ(sheet().format(3, 2).right.color, 0xC0C0C0);
    EXPECT_EQ(sheet().format(3, 2).right.weight, owc::owcLineWeight::Thin);

    list->SetDateFormat(QStringLiteral("D2"));
    list->SetTextFormat(QStringLiteral("A2:C2000"));
    EXPECT_EQ(sheet().format(2, 4).numberFormat, QStringLiteral("General Date"));
    EXPECT_EQ(sheet().format(9, 3).numberFormat, QStringLiteral("Text"));
    // The formula written to D4:J4 is adjusted per column, so E4 sums E2:E3. An empty formula
    // clears the range.
    list->SetFormula(QStringLiteral("D4:J4"), QStringLiteral("=SUM(D2:D3)"));
    EXPECT_EQ(sheet().formula(4, 5).toUpper(), QStringLiteral("=SUM(E2:E3)"));
    list->SetFormula(QStringLiteral("D4:J4"), QString());
    EXPECT_TRUE(sheet().formula(4, 5).isEmpty());
}

// Version 10 is checked through HorizontalAlignment with the xl constants, and version 9 through
// HAlignment with the ss9 constants. Alignment code 1 gives left, which is General on version 9.
// Code 3 gives right, and CenterAlign gives center.
TEST_F(ListHandler, VersionSpecificSettings) {
    struct Case {
        int version;
        int left, centre, right, direction;
    };
    const Case cases[] = {
        {10, owc::xl::HAlignLeft, owc::xl::HAlignCenter, owc::xl::HAlignRight, owc::xl::DirectionToRight},
        {9, owc::ss9::HAlignGeneral, owc::ss9::HAlignCenter, owc::ss9::HAlignRight, owc::ss9::DirectionToRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        make({c.version});
        list->FixHorizontalAlign(sheet().Range(QStringLiteral("A2")), 1);
        list->CenterAlign(QStringLiteral("B2"));
        list->FixHorizontalAlign(sheet().Range(QStringLiteral("C2")), 3);
        if (c.version == 9) {
            EXPECT_EQ(sheet().Range(QStringLiteral("A2")).HAlignment(), c.left);
            EXPECT_EQ(sheet().Range(QStringLiteral("B2")).HAlignment(), c.centre);
            EXPECT_EQ(sheet().Range(QStringLiteral("C2")).HAlignment(), c.right);
        } else {
            EXPECT_EQ(sheet().Range(QStringLiteral("A2")).HorizontalAlignment(), c.left);
            EXPECT_EQ(sheet().Range(QStringLiteral("B2")).HorizontalAlignment(), c.centre);
            EXPECT_EQ(sheet().Range(QStringLiteral("C2")).HorizontalAlignment(), c.right);
        }
        // Moving right after Return sets the direction constant that belongs to the version in
        // use.
        list->setMoveRight(true);
        EXPECT_TRUE(list->ObjectList->MoveAfterReturn());
        EXPECT_EQ(list->ObjectList->MoveAfterReturnDirection(), c.direction);
        list->SetExcelVisible(true);
        EXPECT_TRUE(list->ObjectList->DisplayColumnHeadings());
        EXPECT_TRUE(list->ObjectList->DisplayRowHeadings());
        EXPECT_TRUE(list->ObjectList->DisplayToolbar());
        // Changing the width after AddToForm resizes the control at once, in pixels.
        list->setWidth(9000);
        EXPECT_EQ(list->Width(), 9000);
        EXPECT_EQ(list->ObjectList->width(), px(9000, win::twipsPerPixelX()));
        list->setVisible(false);
        EXPECT_FALSE(list->ObjectList->isVisible());
        list.reset();
    }
}

// Five old rows are filled before the dictionary is written. The dictionary's values, not its
// keys, go down column A from row 2. Any old rows beyond the dictionary's length are cleared, and
// protection is restored.
TEST_F(ListHandler, DicListAndClearAll) {
    make();
    list->setEditMode(true);
    for (int r = 2; r <= 6; ++r) list->SetValue(QStringLiteral("A") + QString::number(r), QStringLiteral("old"));
    list->setEditMode(false);
    Dictionary<QString> items;
    items.Add(QStringLiteral("k1"), QStringLiteral("First"));
    items.Add(QStringLiteral("k2"), QStringLiteral("Second"));
    list->SetDicList(items);
    EXPECT_EQ(value(QStringLiteral("A2")).toString(), QStringLiteral("First"));
    EXPECT_EQ(value(QStringLiteral("A3")).toString(), QStringLiteral("Second"));
    EXPECT_TRUE(value(QStringLiteral("A4")).toString().isEmpty());
    EXPECT_TRUE(sheet().protection().Enabled);

    // ClearAll removes the values, the count formula and the header's bold. The Tahoma font stays,
    // A1 is selected, gridlines are on and the sheet stays protected.
    list->ClearAll();
    EXPECT_TRUE(value(QStringLiteral("A2")).toString().isEmpty());
    EXPECT_TRUE(sheet().formula(1, 6).isEmpty());
    EXPECT_FALSE(sheet().format(1, 1).bold);
    EXPECT_EQ(sheet().format(5, 5).fontName, QStringLiteral("Tahoma"));
    EXPECT_EQ(sheet().Selection().Address(), QStringLiteral("$A$1"));
    EXPECT_TRUE(list->ObjectList->DisplayGridlines());
    EXPECT_TRUE(sheet().protection().Enabled);
}

// An empty sheet is not printed at all. With data present, the used range's HTML is written to
// OWCPrint.htm. The test shell then receives exactly one Print verb on that file.
TEST_F(ListHandler, PrintSheetPrintsTheUsedRangeAsItIs) {
    make();
    list->ClearAll();
    list->PrintSheet();
    EXPECT_TRUE(box.shell().verbs.empty());

    list->setEditMode(true);
    list->SetValue(QStringLiteral("A1"), QStringLiteral("Say \"hi\""));
    list->SetValue(QStringLiteral("B2"), 4.5);
    list->setEditMode(false);
    const QString html = sheet().UsedRange().HTMLData();
    list->PrintSheet();
    ASSERT_EQ(box.shell().verbs.size(), 1u);
    EXPECT_EQ(box.shell().verbs.front().second, QStringLiteral("Print"));
    const QString path = box.shell().verbs.front().first;
    EXPECT_TRUE(path.endsWith(QStringLiteral("/OWCPrint.htm")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(f.readAll());
    // The written file holds the sheet's HTML, and the quotes in the text survive.
    EXPECT_TRUE(written.contains(html.trimmed()) || written == html);
    EXPECT_TRUE(written.contains(QLatin1Char('"')));
}

TEST_F(ListHandler, PrintSheetPrintsTheRenderedSheetToAPdfFile) {
    // The desktop's shell, with a PDF file chosen as the printer.
    make();
    list->setEditMode(true);
    list->SetValue(QStringLiteral("A1"), QStringLiteral("Customer"));
    list->SetValue(QStringLiteral("B1"), QStringLiteral("Rate"));
    list->SetValue(QStringLiteral("A2"), QStringLiteral("Tom & Jerry <Ltd>"));
    list->SetValue(QStringLiteral("B2"), 4.5);
    list->SetValue(QStringLiteral("A3"), QStringLiteral("Beta"));
    list->SetValue(QStringLiteral("B3"), 120);
    list->setEditMode(false);

    const QString pdf = box.root() + QStringLiteral("/sheet.pdf");
    win::setShellProvider(std::make_shared<win::DesktopShell>());
    win::setPrintTargetChooser([pdf](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    list->PrintSheet();
    // The chooser is cleared so that later tests do not print to this file.
    win::setPrintTargetChooser(nullptr);
    EXPECT_TRUE(box.dialogs().shown.empty()) << box.dialogs().lastPrompt().toStdString();

    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no PDF written";
    EXPECT_TRUE(file.read(5).startsWith("%PDF-"));
    // HL_KEEP_SHEET_PDF=path keeps a copy to look at.
    if (qEnvironmentVariableIsSet("HL_KEEP_SHEET_PDF")) {
        QFile::remove(qEnvironmentVariable("HL_KEEP_SHEET_PDF"));
        QFile::copy(pdf, qEnvironmentVariable("HL_KEEP_SHEET_PDF"));
    }
    QProcess toText;
    // pdftotext writes the extracted text to standard output because of the "-" argument. It has
    // 30 s to finish.
    toText.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(toText.waitForFinished(30000)) << "pdftotext (poppler-utils) is needed: scripts/install-deps.sh installs it";
    ASSERT_EQ(toText.exitCode(), 0) << toText.readAllStandardError().toStdString();
    const QString text = QString::fromUtf8(toText.readAllStandardOutput()).simplified();
    for (const char* v : {"Customer", "Rate", "Tom & Jerry <Ltd>", "4.5", "Beta", "120"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(v))) << v << " in: " << text.toStdString();
    // The text must show no HTML tags, style attributes or entities. Together with finding "Tom &
    // Jerry <Ltd>" intact, this shows the page was rendered rather than printed as source.
    static const QRegularExpression tag(QStringLiteral("</?(html|head|meta|body|table|colgroup|col|tr|td)\\b|style=|&nbsp;|&amp;"),
                                        QRegularExpression::CaseInsensitiveOption);
    EXPECT_FALSE(text.contains(tag)) << "the page is printed as rendered, not as markup: " << text.toStdString();
}

// A chooser returning false cancels printing quietly. The chooser was still asked, and no dialog
// appears.
TEST_F(ListHandler, PrintSheetThatIsCancelledPrintsNothing) {
    make();
    list->setEditMode(true);
    list->SetValue(QStringLiteral("A1"), QStringLiteral("Customer"));
    list->setEditMode(false);
    win::setShellProvider(std::make_shared<win::DesktopShell>());
    bool asked = false;
    win::setPrintTargetChooser([&asked](QPrinter&, QWidget*) {
        asked = true;
        return false;
    });
    list->PrintSheet();
    win::setPrintTargetChooser(nullptr);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(box.dialogs().shown.empty()) << box.dialogs().lastPrompt().toStdString();
}

// Each call gets an address it cannot parse. It must show an error report whose prompt contains ":
// ", the method name and a space. Answering No then ends the program. The error state is reset
// before each case so that an earlier report does not carry over.
TEST_F(ListHandler, FailuresGoToTheErrorReport) {
    make();
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const QString bad = QStringLiteral("not an address");
    const Case cases[] = {
        {"cListHandler.SetValue", [&] { list->SetValue(bad, 1); }},
        {"cListHandler.SetFormula", [&] { list->SetFormula(bad, QStringLiteral("=1")); }},
        {"cListHandler.SetChecked", [&] { list->SetChecked(bad, true); }},
        {"cListHandler.GetChecked", [&] { list->GetChecked(bad); }},
        {"cListHandler.GetInteriorColor", [&] { list->GetInteriorColor(bad); }},
        {"fncGetRangeArray", [&] { list->fncGetRangeArray(bad, QStringLiteral("A")); }},
        {"fncGetRangeDic", [&] { list->fncGetRangeDic(bad, QStringLiteral("A")); }},
    };
    for (const Case& c : cases) {
        resetErrorState();
        box.dialogs().shown.clear();
        box.dialogs().answers = {win::vbNo};
        EXPECT_THROW(c.call(), hltest::ProgramEnded) << c.name;
        ASSERT_FALSE(box.dialogs().shown.empty()) << c.name;
        EXPECT_TRUE(box.dialogs().shown.front().prompt.contains(QStringLiteral(": ") + QString::fromLatin1(c.name) + QLatin1Char(' ')))
            << c.name;
    }
}

// With the timer enabled but its interval at 0, no ticks are emitted. An interval of 10 ms
// produces ticks, and disabling the timer stops them.
TEST(frmTimerTest, TicksOnlyWithAnInterval) {
    frmTimer t;
    QSignalSpy spy(&t, &frmTimer::Timer);
    t.setTimerEnabled(true);
    EXPECT_TRUE(t.TimerEnabled());
    QTest::qWait(60);
    EXPECT_EQ(spy.size(), 0);  // interval 0: no ticks
    t.setTimerInterval(10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.size() >= 2; }, 1000));
    t.setTimerEnabled(false);
    const auto seen = spy.size();
    QTest::qWait(60);
    EXPECT_EQ(spy.size(), seen);
}
