// The pivot table's window driven offscreen with mouse events: fields dragged from the field
// list onto the areas and off them, members expanded in the grid, the member filter, the
// title bar and the exported picture, the toolbar and the context menu.
#include "pivotcube.h"
#include "platform/owc/pivottable.h"
#include "platform/vb/error.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QToolBar>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace owc;
using namespace pivottest;

namespace {

class PivotTableTest : public CubeTest {
protected:
    void SetUp() override
    {
        CubeTest::SetUp();
        // If the base fixture failed fatally, the pivot table is not built, because the connection
        // string below depends on the cube path that CubeTest prepares.
        if (HasFatalFailure()) return;
        pivot = std::make_unique<PivotTable>(11);
        pivot->resize(1000, 640);
        // The connection string is the fixed provider prefix with cubePath from CubeTest appended,
        // so every test reads the same cube.
        pivot->setConnectionString(QStringLiteral("OLEDB;Provider=MSOLAP;Data Source=") + cubePath);
        pivot->setDataMember(QStringLiteral("WorkCube"));
        pivot->setDisplayFieldList(true);
        // The window is shown and exposed before any test runs, because the item rectangles used
        // for clicks and drags and the isVisible checks only hold for a laid-out, visible window.
        pivot->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pivot.get()));
    }
    // setPictureExportUnavailable is class-wide, not per instance, so it is switched back off
    // after every test; otherwise a value left by the export test would carry into the tests that
    // follow.
    void TearDown() override { PivotTable::setPictureExportUnavailable(false); }

    QTreeWidgetItem* fieldListItem(const QString& text) const
    {
        // The match is exact and recursive, so nested items such as "Year" are found under their
        // parent. With duplicates the first wins, and with no match the result is null.
        const auto found = pivot->fieldListWidget()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    // Presses on a widget, moves in steps to the target point and releases there, as a user
    // drags.
    void drag(QWidget* from, const QPoint& at, QWidget* to, const QPoint& target)
    {
        QTest::mousePress(from, Qt::LeftButton, {}, at);
        // The target point is mapped through global coordinates into the source widget's
        // coordinates, because all the events go to the widget that took the press.
        const QPoint end = from->mapFromGlobal(to->mapToGlobal(target));
        // Four moves split the way in integer quarters. For example, from (10,10) to (90,50) the
        // moves go to (30,20), (50,30), (70,40) and (90,50), so the last move lands exactly where
        // the release happens.
        for (int step = 1; step <= 4; ++step) QTest::mouseMove(from, at + (end - at) * step / 4);
        QTest::mouseRelease(from, Qt::LeftButton, {}, end);
    }
    void dragFromFieldList(const QString& field, QWidget* to)
    {
        QTreeWidgetItem* item = fieldListItem(field);
        ASSERT_NE(item, nullptr) << field.toStdString();
        // The item is scrolled into view first, because visualItemRect of an item scrolled out of
        // sight gives a point outside the viewport, and the press would miss it.
        pivot->fieldListWidget()->scrollToItem(item);
        const QPoint at = pivot->fieldListWidget()->visualItemRect(item).center();
        // The field is dropped at the centre of the target widget.
        drag(pivot->fieldListWidget()->viewport(), at, to, to->rect().center());
    }
    // The grid cell showing a text (or beginning with it), invalid if none.
    QModelIndex gridCell(const QString& text) const
    {
        // Cells are scanned row by row, left to right, and the first cell whose text compares
        // equal is returned. Header texts such as "+ Europe" are found this way because the grid's
        // model carries them as cells.
        QAbstractItemModel* m = pivot->grid()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            for (int c = 0; c < m->columnCount(); ++c)
                if (m->index(r, c).data().toString() == text) return m->index(r, c);
        return {};
    }

    std::unique_ptr<PivotTable> pivot;
};

TEST_F(PivotTableTest, FieldsDraggedFromTheFieldListBuildTheView)
{
    // The spy counts the changed signal. The three drops below must each emit it once, and the
    // count is checked before the refused drop at the end.
    QSignalSpy notified(pivot.get(), &PivotTable::changed);
    dragFromFieldList("Region", pivot->dropArea(PivotArea::Row));
    EXPECT_EQ(pivot->model()->fieldNames(PivotArea::Row), QStringList{"Region"});
    dragFromFieldList("Year", pivot->dropArea(PivotArea::Column));
    // The "Year" item was dragged, but the column area lists the field as "Date".
    EXPECT_EQ(pivot->model()->fieldNames(PivotArea::Column), QStringList{"Date"});
    dragFromFieldList("Hours", pivot->dropArea(PivotArea::Data));
    EXPECT_EQ(pivot->model()->fieldNames(PivotArea::Data), QStringList{"Hours"});
    EXPECT_EQ(notified.count(), 3);

    // the grid shows the regions down, the years across and the hours summed
    ASSERT_TRUE(gridCell("+ Europe").isValid());
    ASSERT_TRUE(gridCell("+ 2020").isValid());
    // The value cell is read at the row of the Europe header and the column of the 2020 header.
    const int row = gridCell("+ Europe").row(), column = gridCell("+ 2020").column();
    // The expected text is 2.5 + 1 + 4 = 7.5, formatted with the first total's own NumberFormat.
    // The comparison therefore tests the summing, not the number formatting.
    EXPECT_EQ(pivot->grid()->model()->index(row, column).data().toString(),
              PivotModel::formatNumber(2.5 + 1 + 4, pivot->model()->total(0)->NumberFormat()));
    EXPECT_TRUE(gridCell("Grand Total").isValid());

    // a dimension is no total: dropped on the data area nothing changes
    dragFromFieldList("Department", pivot->dropArea(PivotArea::Data));
    // The refused drop leaves Department on no area at all, which areaOf reports as None.
    EXPECT_EQ(pivot->model()->areaOf("Department"), PivotArea::None);
}

TEST_F(PivotTableTest, AFieldDraggedToAnotherAreaMovesAndDraggedOffLeaves)
{
    pivot->model()->addField(PivotArea::Row, "Region");
    pivot->model()->addField(PivotArea::Row, "Department");
    pivot->model()->addTotal("Entries");
    // The drag starts on the field's button in its drop area, not on the field list.
    QWidget* button = pivot->fieldButton("Department");
    ASSERT_NE(button, nullptr);
    drag(button, button->rect().center(), pivot->dropArea(PivotArea::Column), pivot->dropArea(PivotArea::Column)->rect().center());
    EXPECT_EQ(pivot->model()->fieldNames(PivotArea::Row), QStringList{"Region"});
    EXPECT_EQ(pivot->model()->fieldNames(PivotArea::Column), QStringList{"Department"});

    button = pivot->fieldButton("Department");
    ASSERT_NE(button, nullptr);
    // The title bar is not a drop area, so releasing the field there takes it off the view.
    drag(button, button->rect().center(), pivot->titleBar(), pivot->titleBar()->rect().center());
    EXPECT_EQ(pivot->model()->areaOf("Department"), PivotArea::None);
    // Once the column area is empty, the view has no column axis and reports null.
    EXPECT_EQ(pivot->ActiveView()->ColumnAxis(), nullptr);

    // a total dragged off the view leaves the data axis
    button = pivot->fieldButton("Entries");
    ASSERT_NE(button, nullptr);
    // A total's button dragged off the view in the same way empties the data axis's totals.
    drag(button, button->rect().center(), pivot->titleBar(), pivot->titleBar()->rect().center());
    EXPECT_EQ(pivot->ActiveView()->DataAxis()->Totals()->Count(), 0);
}

TEST_F(PivotTableTest, ClickingAMemberExpandsAndCollapsesIt)
{
    pivot->model()->addField(PivotArea::Row, "Region");
    pivot->model()->addTotal("Hours");
    QModelIndex europe = gridCell("+ Europe");
    ASSERT_TRUE(europe.isValid());
    // A click at the centre of the member's cell toggles it. isExpanded takes the field, the level
    // and the member's bracketed unique name.
    QTest::mouseClick(pivot->grid()->viewport(), Qt::LeftButton, {}, pivot->grid()->visualRect(europe).center());
    EXPECT_TRUE(pivot->model()->isExpanded("Region", "Region", "[Europe]"));
    // Expanded, Europe shows its child members and a subtotal row named "Europe Total".
    EXPECT_TRUE(gridCell("+ North").isValid());
    EXPECT_TRUE(gridCell("Europe Total").isValid());
    // An expanded member's label starts with U+2212, the minus sign, not an ASCII hyphen, so the
    // lookup must use that character.
    europe = gridCell(QStringLiteral("\u2212 Europe"));
    ASSERT_TRUE(europe.isValid());
    QTest::mouseClick(pivot->grid()->viewport(), Qt::LeftButton, {}, pivot->grid()->visualRect(europe).center());
    EXPECT_FALSE(pivot->model()->isExpanded("Region", "Region", "[Europe]"));
    EXPECT_FALSE(gridCell("+ North").isValid());
}

TEST_F(PivotTableTest, TheMemberFilterKeepsTheCheckedMembers)
{
    pivot->model()->addField(PivotArea::Row, "Region");
    pivot->model()->addTotal("Hours");
    QWidget* filter = pivot->filterButton("Region");
    ASSERT_NE(filter, nullptr);
    QTest::mouseClick(filter, Qt::LeftButton);
    // The dialog and its list are found by object name. The list holds "(All)" first and then one
    // row per member, three rows here.
    auto* dialog = pivot->findChild<QDialog*>("memberFilter");
    ASSERT_NE(dialog, nullptr);
    auto* list = dialog->findChild<QListWidget*>("members");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "(All)");
    // Unticking row 1 leaves only Europe, so after OK the filter holds Europe's unique name alone.
    list->item(1)->setCheckState(Qt::Unchecked);  // America
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(pivot->model()->filter("Region", "Region"), QStringList{"[Europe]"});
    EXPECT_FALSE(gridCell("+ America").isValid());
    EXPECT_TRUE(gridCell("+ Europe").isValid());
}

// "(All)" at the top of the member list: clicked, it unticks or ticks every member, so that
// keeping one member of many takes two clicks; it shows whether some members are unticked.
TEST_F(PivotTableTest, TheAllTickOfTheMemberFilter)
{
    pivot->model()->addField(PivotArea::Row, "Region");
    pivot->model()->addTotal("Hours");
    // Each call clicks the filter button again. It returns null when no dialog named memberFilter
    // exists, so the test stops at its ASSERT instead of dereferencing.
    auto openList = [&] {
        QTest::mouseClick(pivot->filterButton("Region"), Qt::LeftButton);
        auto* dialog = pivot->findChild<QDialog*>("memberFilter");
        return dialog ? dialog->findChild<QListWidget*>("members") : nullptr;
    };
    // a click on an item's tick box, as the user makes it
    auto click = [](QListWidget* list, int row) {
        // The tick box's rectangle is computed the way the list's style lays out a checkable item,
        // so the click lands on the indicator rather than on the item's text.
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.rect = list->visualItemRect(list->item(row));
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
    };
    auto states = [](QListWidget* list) {
        QList<Qt::CheckState> out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->checkState();
        return out;
    };
    QListWidget* list = openList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(states(list), (QList<Qt::CheckState>{Qt::Checked, Qt::Checked, Qt::Checked}));
    click(list, 0);
    // Clicking "(All)" while everything is ticked unticks all three rows.
    EXPECT_EQ(states(list), (QList<Qt::CheckState>{Qt::Unchecked, Qt::Unchecked, Qt::Unchecked}));
    click(list, 2);  // Europe
    // Ticking Europe alone leaves some members unticked, so "(All)" shows partly ticked.
    EXPECT_EQ(states(list), (QList<Qt::CheckState>{Qt::PartiallyChecked, Qt::Unchecked, Qt::Checked}));
    QTest::mouseClick(list->window()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(pivot->model()->filter("Region", "Region"), QStringList{"[Europe]"});
    // Running the event loop once lets events queued by closing the dialog be handled before it is
    // searched for again.
    QTest::qWait(0);

    // opened again: partly ticked; a click on "(All)" ticks everything and drops the filter
    list = openList();
    ASSERT_NE(list, nullptr);
    // Reopened, the list shows the saved filter: America unticked, Europe ticked and "(All)"
    // partly ticked.
    EXPECT_EQ(states(list), (QList<Qt::CheckState>{Qt::PartiallyChecked, Qt::Unchecked, Qt::Checked}));
    click(list, 0);
    EXPECT_EQ(states(list), (QList<Qt::CheckState>{Qt::Checked, Qt::Checked, Qt::Checked}));
    click(list, 1);
    click(list, 2);
    // Unticking both members by hand turns "(All)" to unticked, and ticking both again turns it
    // back to ticked.
    EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
    click(list, 1);
    click(list, 2);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    QTest::mouseClick(list->window()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    // With every member ticked, the filter is stored empty and America returns to the grid.
    EXPECT_EQ(pivot->model()->filter("Region", "Region"), QStringList{});
    EXPECT_TRUE(gridCell("+ America").isValid());
}

TEST_F(PivotTableTest, TitleBarFieldListAndToolboxFollowTheirProperties)
{
    pivot->ActiveView()->TitleBar()->setCaption("Hours by region");
    EXPECT_EQ(pivot->titleBar()->text(), "Hours by region");
    EXPECT_TRUE(pivot->fieldListWidget()->isVisible());
    pivot->setDisplayFieldList(false);
    EXPECT_FALSE(pivot->fieldListWidget()->isVisible());
    pivot->setDisplayPropertyToolbox(true);
    // The first QCheckBox under the pivot table is taken to be the toolbox's subtotals box.
    auto* subtotals = pivot->findChild<QCheckBox*>();
    ASSERT_NE(subtotals, nullptr);
    EXPECT_TRUE(subtotals->isVisible());
    pivot->setMaxWidth(400);
    pivot->setMaxHeight(300);
    // setMaxWidth and setMaxHeight together set the widget's maximum size.
    EXPECT_EQ(pivot->maximumSize(), QSize(400, 300));
}

TEST_F(PivotTableTest, ExportPictureWritesAGifOfTheAskedSize)
{
    pivot->model()->addField(PivotArea::Row, "Region");
    pivot->model()->addTotal("Hours");
    const QString file = dir.filePath("piv.gif");
    // ExportPicture takes the file, the filter name, the width and the height. QImageReader then
    // checks the format and size of the written file.
    pivot->ExportPicture(file, "gif", 600, 400);
    QImageReader reader(file);
    EXPECT_EQ(reader.format(), "gif");
    EXPECT_EQ(reader.size(), QSize(600, 400));

    struct Case {
        const char* name;
        QString file;
        QString filter;
        int width;
        bool unavailable;
        qint32 error;
    };
    // Each case must throw a vb::Error with the given number and leave no file behind.
    const Case cases[] = {
        {"components without picture export", dir.filePath("a.gif"), "gif", 600, true, pivot::CannotExport},
        {"another filter", dir.filePath("b.png"), "png", 600, false, vb::err::InvalidProcedureCall},
        {"no width", dir.filePath("c.gif"), "gif", 0, false, vb::err::InvalidProcedureCall},
        {"a folder that does not exist", dir.filePath("none/d.gif"), "gif", 600, false, vb::err::PathFileAccess},
    };
    for (const Case& c : cases) {
        PivotTable::setPictureExportUnavailable(c.unavailable);
        // got stays 0 when nothing is thrown, so a case that exports anyway fails its comparison.
        qint32 got = 0;
        try {
            pivot->ExportPicture(c.file, c.filter, c.width, 400);
        } catch (const vb::Error& e) {
            got = e.number();
        }
        EXPECT_EQ(got, c.error) << c.name;
        EXPECT_FALSE(QFile::exists(c.file)) << c.name;
    }
}

}  // namespace

namespace {

// Clicks an action of a menu the pivot table or the chart opened, as the user does.
void clickMenuItem(QMenu* menu, const char* name)
{
    // These ASSERTs end only this helper, not the calling test, so the test's next steps run even
    // when the menu or action is missing.
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // findChild only finds actions parented to the menu, so the menu's action list is searched
    // next for actions owned elsewhere.
    QAction* action = menu->findChild<QAction*>(QLatin1String(name));
    if (!action)
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String(name)) action = a;
    ASSERT_NE(action, nullptr) << name;
    // A disabled action would ignore the click, so it is caught here by name instead of showing up
    // later as a wrong state.
    ASSERT_TRUE(action->isEnabled()) << name;
    // The click goes to the centre of the action's geometry, as a user's click would.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

}  // namespace

TEST_F(PivotTableTest, TheToolbarAndTheContextMenuReachFieldListFieldsMembersAndSubtotals)
{
    // the field list hidden, as a program leaves it: the toolbar brings it back
    pivot->setDisplayFieldList(false);
    EXPECT_FALSE(pivot->fieldListWidget()->isVisible());
    QToolBar* bar = pivot->toolBar();
    ASSERT_TRUE(bar && bar->isVisible());
    // The lambda returns the toolbar's button for the named action, or null when the toolbar has
    // no such action.
    auto button = [bar](const char* name) {
        QAction* a = bar->findChild<QAction*>(QLatin1String(name));
        return a ? bar->widgetForAction(a) : nullptr;
    };
    ASSERT_NE(button("actionFieldList"), nullptr);
    QTest::mouseClick(button("actionFieldList"), Qt::LeftButton);
    // The toolbar button turns the field list property back on as well as showing the list.
    EXPECT_TRUE(pivot->DisplayFieldList());
    EXPECT_TRUE(pivot->fieldListWidget()->isVisible());
    dragFromFieldList("Region", pivot->dropArea(PivotArea::Row));
    dragFromFieldList("Year", pivot->dropArea(PivotArea::Column));
    dragFromFieldList("Hours", pivot->dropArea(PivotArea::Data));
    ASSERT_TRUE(gridCell("+ Europe").isValid());

    // the context menu on a member: expand it, then collapse it
    auto menuAt = [&](const QModelIndex& cell) {
        const QRect r = pivot->grid()->visualRect(cell);
        // The context-menu event is sent straight to the grid's viewport at the cell's centre. The
        // menu it opens is then read back through contextMenu().
        QContextMenuEvent event(QContextMenuEvent::Mouse, r.center(), pivot->grid()->viewport()->mapToGlobal(r.center()));
        QApplication::sendEvent(pivot->grid()->viewport(), &event);
        return pivot->contextMenu();
    };
    clickMenuItem(menuAt(gridCell("+ Europe")), "menuExpand");
    EXPECT_TRUE(pivot->model()->isExpanded("Region", "Region", "[Europe]"));
    ASSERT_TRUE(gridCell("+ North").isValid()) << "the areas of Europe show";
    clickMenuItem(menuAt(gridCell("\u2212 Europe")), "menuCollapse");
    EXPECT_FALSE(pivot->model()->isExpanded("Region", "Region", "[Europe]"));

    // the toolbar: subtotals off and on, every member expanded and collapsed
    QTest::mouseClick(button("actionSubtotals"), Qt::LeftButton);
    EXPECT_FALSE(pivot->model()->DisplaySubtotals());
    QTest::mouseClick(button("actionSubtotals"), Qt::LeftButton);
    EXPECT_TRUE(pivot->model()->DisplaySubtotals());
    // With no current cell, the Expand and Collapse buttons act on every member, as the checks on
    // America and on 2021 under Date show.
    pivot->grid()->setCurrentIndex({});
    QTest::mouseClick(button("actionExpand"), Qt::LeftButton);
    EXPECT_TRUE(pivot->model()->isExpanded("Region", "Region", "[America]"));
    EXPECT_TRUE(pivot->model()->isExpanded("Date", "Year", "2021"));
    QTest::mouseClick(button("actionCollapse"), Qt::LeftButton);
    EXPECT_FALSE(pivot->model()->isExpanded("Region", "Region", "[America]"));

    // the menu's subtotals switch and field list switch
    clickMenuItem(menuAt(gridCell("+ Europe")), "menuSubtotals");
    EXPECT_FALSE(pivot->model()->DisplaySubtotals());
    clickMenuItem(menuAt(gridCell("+ Europe")), "menuFieldList");
    EXPECT_FALSE(pivot->fieldListWidget()->isVisible());
    // Hiding the field list from the menu also unchecks the toolbar's field list action.
    EXPECT_FALSE(bar->findChild<QAction*>("actionFieldList")->isChecked()) << "the toolbar follows";

    // remove field: from a member's cell, from a field's button, and a total from a value cell
    clickMenuItem(menuAt(gridCell("+ 2020")), "menuRemoveField");
    EXPECT_EQ(pivot->model()->areaOf("Date"), PivotArea::None);
    QWidget* region = pivot->fieldButton("Region");
    ASSERT_NE(region, nullptr);
    QContextMenuEvent onButton(QContextMenuEvent::Mouse, region->rect().center(), region->mapToGlobal(region->rect().center()));
    // The context menu can also be opened on a field's button, and its Remove Field takes that
    // field off.
    QApplication::sendEvent(region, &onButton);
    clickMenuItem(pivot->contextMenu(), "menuRemoveField");
    EXPECT_EQ(pivot->model()->areaOf("Region"), PivotArea::None);
    // With Region and Date both gone, cell (1,1) is taken as a value cell. Remove Field there
    // drops the total, leaving no totals.
    const QModelIndex value = pivot->grid()->model()->index(1, 1);
    ASSERT_TRUE(value.isValid());
    clickMenuItem(menuAt(value), "menuRemoveField");
    EXPECT_EQ(pivot->model()->totalCount(), 0);
}
