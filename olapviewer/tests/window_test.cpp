// The main window as the user meets it: the view options and the layout behind them, the
// zero values, the deferred first fill, the chart of the version 9 window and its chart-type
// list, the buttons' entry points.
#include "olapviewer/tests/fixture.h"

#include "olapviewer/hooks.h"
#include "olapviewer/layout.h"
#include "olapviewer/phrases.h"
#include "platform/win/windows.h"
#include "platform/owc/chartspace.h"
#include "platform/owc/pivottable.h"
#include "tests/support/cuttexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace hl::cv;
using cvtest::ViewerTest;

namespace {

// The fixture adds a start on one cube with a chosen set of component versions, and a short way to
// reach the pivot table's model. pivot() needs a window, so it is only valid after open.
class Window : public ViewerTest {
protected:
    // Starts the viewer on one cube with the given components installed and lets the first
    // fill run.
    frmStats* open(const char* versions) { return openOnCubes(versions); }
    owc::PivotModel* pivot() { return window()->pivReports->model(); }
};

// The layout acts only when the free height h is above 2500 twips and the free width w is above
// 400; at or below either threshold nothing but the web link moves. The inputs are built so that h
// and w come out exactly at the case values. Example: h = 2501 and w = 5000 give a pivot 2501/2 -
// 60 = 1190 twips high (integer division) and 5000 - 80 = 4920 wide.
TEST(Layout, TheWindowIsLaidOutOnlyAboveTheThresholds) {
    struct Case {
        int h, w;
        bool laidOut;
    };
    // h = H - pivot top - 20, w = W - pivot left - 80
    const Case cases[] = {{2500, 5000, false}, {2501, 5000, true}, {5000, 400, false}, {5000, 401, true}};
    for (const Case& c : cases) {
        LayoutInput in;
        in.pivotTop = 480;
        in.pivotLeft = 3300;
        // The inner height is chosen as h plus the pivot top and the 20 twips the formula takes
        // off, so h is exactly the case value.
        in.innerHeight = c.h + 480 + 20;
        in.innerWidth = c.w + 3300 + 80;
        in.outerHeight = in.innerHeight + 450;
        in.webLinkWidth = 3000;
        in.pivotWidth = 1111;
        in.pivotHeight = 2222;
        in.treeTop = 480;
        in.logoHeight = 375;
        const LayoutResult r = subResizeForm(in);
        EXPECT_EQ(r.laidOut, c.laidOut) << c.h << " " << c.w;
        // The web link's left edge sits 120 twips plus its 3000 width in from the inner right
        // edge, laid out or not.
        EXPECT_EQ(r.webLinkLeft, in.innerWidth - 3000 - 120) << "the web link moves in every case";
        if (!c.laidOut) {
            EXPECT_FALSE(r.pivotHeight.has_value());
            EXPECT_FALSE(r.chartTop.has_value());
        } else {
            EXPECT_EQ(*r.pivotHeight, c.h / 2 - 60);
            EXPECT_EQ(*r.pivotWidth, c.w - 80);
        }
    }
}

// Here h = 8500 and w = 8620. Both gives a pivot 4190 high and 8540 wide and puts the chart at 480
// + 4190 + 80 = 4750 with a height of 4250 - 600 = 3650. Pivot gives a pivot 8490 by 8620 and
// hides the chart without moving it. Graph leaves the hidden pivot at its size and gives the chart
// the pivot's top, 480, and a height of 7900. Each view is checked in the XP and the 2K layout.
TEST(Layout, EachViewChoicePlacesPivotChartAndButtons) {
    LayoutInput in;
    in.innerWidth = 12000;
    in.innerHeight = 9000;
    in.outerHeight = 9450;
    in.pivotTop = 480;
    in.pivotLeft = 3300;
    in.pivotWidth = 3000;
    in.pivotHeight = 3000;
    in.treeTop = 480;
    in.logoHeight = 375;
    const int h = 9000 - 480 - 20, w = 12000 - 3300 - 80;
    struct Case {
        ViewChoice view;
        bool xp;
        int pivotHeight, pivotWidth;  // 0: unchanged
        bool pivotVisible;
        int chartTop, chartHeight;  // 0: unchanged
        bool chartVisible;
    };
    const Case cases[] = {
        {ViewChoice::Both, true, h / 2 - 60, w - 80, true, 480 + h / 2 - 60 + 80, h / 2 - 600, true},
        {ViewChoice::Pivot, true, h - 10, w, true, 0, 0, false},
        {ViewChoice::Graph, true, 0, 0, false, 480, h - 600, true},
        {ViewChoice::Graph, false, 0, 0, false, 480, h - 600, true},
        {ViewChoice::Pivot, false, h - 10, w, true, 0, 0, false},
    };
    for (const Case& c : cases) {
        in.view = c.view;
        in.xpLayout = c.xp;
        const LayoutResult r = subResizeForm(in);
        // The label combines the view's value, times ten, with one for the XP layout, so a failure
        // message tells the cases apart.
        const int name = int(c.view) * 10 + c.xp;
        ASSERT_TRUE(r.laidOut);
        EXPECT_EQ(r.pivotHeight.value_or(0), c.pivotHeight) << name;
        EXPECT_EQ(r.pivotWidth.value_or(0), c.pivotWidth) << name;
        EXPECT_EQ(r.pivotVisible, c.pivotVisible) << name;
        // the largest size in pixels follows the height, also the unchanged one of a hidden pivot
        EXPECT_EQ(r.pivotMaxHeight, std::lround((c.pivotHeight ? c.pivotHeight : 3000) / 15.0)) << name;
        EXPECT_EQ(r.pivotMaxWidth, std::lround((c.pivotWidth ? c.pivotWidth : 3000) / 15.0)) << name;
        EXPECT_EQ(r.chartTop.value_or(0), c.chartTop) << name;
        EXPECT_EQ(r.chartHeight.value_or(0), c.chartHeight) << name;
        if (c.chartHeight) {
            EXPECT_EQ(*r.chartWidth, w) << name;
        }
        EXPECT_EQ(r.chartVisible, c.chartVisible) << name;
        EXPECT_EQ(r.saveGraphVisible, c.chartVisible) << name;
        // The tree column does not depend on the view: its height is 9000 - 960 - 2000 = 6040, the
        // remove button sits at 480 + 6040 + 50 = 6570, the save button at 9450 - 950 = 8500 and
        // the logo at 9450 - 375 - 550 = 8525.
        EXPECT_EQ(r.treeHeight, 9000 - 960 - 2000) << name;
        EXPECT_EQ(r.removeTop, 480 + 9000 - 960 - 2000 + 50) << name;
        EXPECT_EQ(r.saveGraphTop, 9450 - 950) << name;
        EXPECT_EQ(r.logoTop, 9450 - 375 - 550) << name;
        // the chart-type list rides with the save button in the version 9 window only
        EXPECT_EQ(r.graphTypeTop.has_value(), !c.xp) << name;
        if (!c.xp) {
            EXPECT_EQ(*r.graphTypeVisible, c.chartVisible) << name;
        }
    }
}

// Each component version's window carries every named control with its English default caption.
// The version 11 and 10 windows show the zero-values check box and have no chart-type list; the
// version 9 window hides the box and has the list. Every window starts with Both selected, the box
// unchecked and an empty information caption, and its chart component reports the window's own
// version.
TEST_F(Window, EveryControlUnderItsNameWithItsCaption) {
    struct Case {
        const char* versions;
        bool zeroOption;
        bool graphTypes;
    };
    for (const Case& c : {Case{"11", true, false}, Case{"10", true, false}, Case{"9", false, true}}) {
        frmStats* f = open(c.versions);
        ASSERT_TRUE(f) << c.versions;
        for (const char* name : {"treReports", "pivReports", "excChart", "optBoth", "optPivot", "optGraph",
                                 "chkDisplayZeroValues", "cmdAddReport", "cmdRemoveReport", "cmdSaveGraph", "cmdPrint",
                                 "cmdInfo", "lblReports", "lblWebLink", "imgLogo", "imgBG"})
            EXPECT_TRUE(f->findChild<QWidget*>(name)) << c.versions << " " << name;
        EXPECT_EQ(f->findChild<QComboBox*>("cmbGraphType") != nullptr, c.graphTypes) << c.versions;
        EXPECT_EQ(f->chkDisplayZeroValues->isVisible(), c.zeroOption) << c.versions;
        EXPECT_EQ(f->chkDisplayZeroValues->text(), "0");
        EXPECT_FALSE(f->chkDisplayZeroValues->isChecked());
        EXPECT_TRUE(f->optBoth->isChecked());
        EXPECT_EQ(f->lblReports->text(), "Reports");
        EXPECT_EQ(f->cmdAddReport->text(), "Save report");
        EXPECT_EQ(f->cmdAddReport->toolTip(), "Saves the current report as a new report");
        EXPECT_EQ(f->cmdRemoveReport->text(), "Remove report");
        EXPECT_EQ(f->optPivot->text(), "Pivot");
        EXPECT_EQ(f->optGraph->text(), "Graph");
        EXPECT_EQ(f->cmdSaveGraph->text(), "Save picture");
        EXPECT_EQ(f->cmdPrint->text(), "Print");
        EXPECT_TRUE(f->cmdInfo->text().isEmpty());
        EXPECT_EQ(f->windowTitle(), "Cubrano for Excel");
        EXPECT_EQ(f->excChart->Version(), f->version());
    }
}

// In the version 9 window, Pivot hides the chart, the save button and the chart-type list. Graph
// hides the pivot, moves the chart up to the pivot's top and puts the list on the save button's
// line. Both puts the chart wholly below the pivot.
TEST_F(Window, TheViewOptionsShowPivotChartOrBoth) {
    frmStats* f = open("9");
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->isVisible());
    QTest::mouseClick(f->optPivot, Qt::LeftButton);
    EXPECT_TRUE(f->pivReports->isVisible());
    EXPECT_FALSE(f->excChart->isVisible());
    EXPECT_FALSE(f->cmdSaveGraph->isVisible());
    EXPECT_FALSE(f->cmbGraphType->isVisible());
    QTest::mouseClick(f->optGraph, Qt::LeftButton);
    EXPECT_FALSE(f->pivReports->isVisible());
    EXPECT_TRUE(f->excChart->isVisible());
    EXPECT_EQ(f->excChart->y(), f->pivReports->y()) << "the chart takes the pivot's place";
    EXPECT_TRUE(f->cmdSaveGraph->isVisible());
    EXPECT_TRUE(f->cmbGraphType->isVisible());
    EXPECT_EQ(f->cmbGraphType->y(), f->cmdSaveGraph->y());
    QTest::mouseClick(f->optBoth, Qt::LeftButton);
    EXPECT_TRUE(f->pivReports->isVisible());
    EXPECT_TRUE(f->excChart->isVisible());
    EXPECT_GT(f->excChart->y(), f->pivReports->y() + f->pivReports->height());
    // controls of the left column do not overlap
    EXPECT_LE(f->cmdRemoveReport->y() + f->cmdRemoveReport->height(), f->optBoth->y());
    EXPECT_LE(f->optBoth->y() + f->optBoth->height(), f->cmdSaveGraph->y());
}

// Each click on the check box sets or clears empty-member display on both the row and the column
// axis of the active view. Once the only column field is removed the view has no column axis, and
// the click sets the row axis alone without raising a message.
TEST_F(Window, ZeroValuesFollowTheCheckBoxOnBothAxes) {
    frmStats* f = open("11");
    ASSERT_TRUE(f);
    pivot()->addField(owc::PivotArea::Row, "Customer");
    pivot()->addField(owc::PivotArea::Column, "Task");
    pivot()->addTotal("Hours");
    owc::PivotView* view = pivot()->ActiveView();
    QTest::mouseClick(f->chkDisplayZeroValues, Qt::LeftButton);
    EXPECT_TRUE(view->RowAxis()->DisplayEmptyMembers());
    EXPECT_TRUE(view->ColumnAxis()->DisplayEmptyMembers());
    QTest::mouseClick(f->chkDisplayZeroValues, Qt::LeftButton);
    EXPECT_FALSE(view->RowAxis()->DisplayEmptyMembers());
    EXPECT_FALSE(view->ColumnAxis()->DisplayEmptyMembers());

    // a view without a column axis: only the row axis is set, without a message
    pivot()->removeField("Task");
    // The column axis is null, not empty, once the view has no column field.
    ASSERT_EQ(view->ColumnAxis(), nullptr);
    QTest::mouseClick(f->chkDisplayZeroValues, Qt::LeftButton);
    EXPECT_TRUE(view->RowAxis()->DisplayEmptyMembers());
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
}

// The four facts give Acme only Build hours. With the customers filtered to Acme, the rows show
// only Build. Turning zero values on brings back the task Design as an empty row but none of the
// filtered-out customers as columns; turning them off removes Design again.
TEST_F(Window, ZeroShowsEmptyMembersButNeverFilteredOnes) {
    buildCube({{QDate(2025, 1, 6), "Acme", "Build", 2}, {QDate(2025, 1, 7), "Birch", "Design", 3},
               {QDate(2025, 1, 8), "Cobalt", "Build", 1}, {QDate(2025, 1, 9), "Dune", "Design", 4}});
    frmStats* f = open("11");
    ASSERT_TRUE(f);
    pivot()->addField(owc::PivotArea::Row, "Task");
    pivot()->addField(owc::PivotArea::Column, "Customer");
    pivot()->addTotal("Hours");
    QString acme;
    // The filter takes a member key, not a caption, so the key of Acme is looked up among the
    // members of the customer dimension's first level.
    for (const olap::Dimension& d : pivot()->cube()->dimensions())
        if (d.name == "Customer")
            for (const olap::Member& m : d.levels.first().members)
                if (m.caption == "Acme") acme = m.key;
    ASSERT_FALSE(acme.isEmpty());
    pivot()->setFilter("Customer", "", {acme});
    auto shown = [](const QList<owc::PivotItem>& items) {
        QStringList out;
        for (const owc::PivotItem& i : items) out << i.text();
        return out;
    };
    EXPECT_EQ(shown(pivot()->rowItems()), QStringList({"Build", "Grand Total"}));
    QTest::mouseClick(f->chkDisplayZeroValues, Qt::LeftButton);
    EXPECT_EQ(shown(pivot()->columnItems()), QStringList({"Acme", "Grand Total"})) << "no filtered customer returns";
    EXPECT_EQ(shown(pivot()->rowItems()), QStringList({"Build", "Design", "Grand Total"})) << "the empty task shows";
    QTest::mouseClick(f->chkDisplayZeroValues, Qt::LeftButton);
    EXPECT_EQ(shown(pivot()->rowItems()), QStringList({"Build", "Grand Total"}));
}

// For each version the chart is drawn once after events run when the view changes, and not when
// the window is resized. Under Pivot, changes only wait; switching back to Both draws once and
// shows both waiting changes, so the chart has a series for each task of the new column field.
TEST_F(Window, TheChartIsDrawnOncePerChangeOfTheViewAndOnlyWhileShown) {
    for (const char* versions : {"11", "10", "9"}) {
        frmStats* f = open(versions);
        ASSERT_TRUE(f) << versions;
        QCoreApplication::processEvents();
        const int before = f->excChart->drawCount();
        pivot()->addField(owc::PivotArea::Row, "Customer");
        QCoreApplication::processEvents();
        EXPECT_EQ(f->excChart->drawCount(), before + 1) << versions;
        // the layout's own steps, a resize, draw nothing anew
        f->resize(f->width() + 40, f->height() + 30);
        QCoreApplication::processEvents();
        EXPECT_EQ(f->excChart->drawCount(), before + 1) << versions;
        // under Pivot the chart waits; Both draws it once
        QTest::mouseClick(f->optPivot, Qt::LeftButton);
        pivot()->addTotal("Hours");
        pivot()->addField(owc::PivotArea::Column, "Task");
        QCoreApplication::processEvents();
        EXPECT_EQ(f->excChart->drawCount(), before + 1) << versions;
        QTest::mouseClick(f->optBoth, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(f->excChart->drawCount(), before + 2) << versions;
        EXPECT_EQ(f->excChart->Charts(0)->SeriesCount(), 2) << versions << ": the tasks";
    }
}

// Each hook records the pivot's data member and the chart's data source count when it is called.
// Nothing runs inside the start: a 200 ms timer is running and the chart has no data source. When
// the fill runs, the tree is filled while the chart has no source, then the default selection is
// made once the chart has one, so the binding happens between the two calls. The timer has stopped
// after that one run.
TEST_F(Window, TheFirstFillRunsOnceAfterTheBindingInEveryVariant) {
    for (const char* versions : {"11", "10", "9"}) {
        // The cube and the cube folder are made only on the first pass and reused by the later
        // versions.
        if (cubeFile.isEmpty()) buildCube();
        resetViewer();
        QStringList seen;
        entryPoints().fillReportTree = [&](frmStats* f) {
            seen << "tree:" + f->pivReports->DataMember() + ":" + QString::number(f->excChart->ChartDataSourcesCount());
        };
        entryPoints().setDefaultSelection = [&](frmStats* f) {
            seen << "default:" + f->pivReports->DataMember() + ":" + QString::number(f->excChart->ChartDataSourcesCount());
        };
        qputenv("HORALIND_OWC_VERSIONS", versions);
        if (!QFileInfo::exists(box.root() + "/cubes/Work.cub")) cubeFolder({"Work.cub"});
        ASSERT_TRUE(start(box.root() + "/cubes"));
        // The variable is cleared right after the start so it cannot leak into other tests, even
        // when an assertion below stops this one.
        qunsetenv("HORALIND_OWC_VERSIONS");
        ASSERT_TRUE(window());
        EXPECT_TRUE(seen.isEmpty()) << versions << ": nothing is filled inside the start-up";
        EXPECT_TRUE(window()->timGetData->isActive()) << versions;
        EXPECT_EQ(window()->timGetData->interval(), 200) << versions;
        EXPECT_EQ(window()->excChart->ChartDataSourcesCount(), 0) << versions;
        waitForFirstFill();
        EXPECT_EQ(seen, (QStringList{"tree:OutlookHoralindCube:0", "default:OutlookHoralindCube:1"})) << versions;
        EXPECT_FALSE(window()->timGetData->isActive()) << versions;
        EXPECT_EQ(window()->excChart->DataSource(), window()->pivReports) << versions;
        if (QString(versions) == "9") {
            // The version 9 chart space holds exactly one chart after the fill.
            EXPECT_EQ(window()->excChart->ChartsCount(), 1) << "one chart, built by LoadChart";
        }
    }
}

// Clicking the five buttons in order reaches save, remove, picture and print in every window. Only
// the version 11 window connects the information button, so "info" is expected for that version
// alone.
TEST_F(Window, TheButtonsReachTheirEntryPointsAndInformationOnlyInTheNewestWindow) {
    for (const char* versions : {"11", "10", "9"}) {
        frmStats* f = open(versions);
        ASSERT_TRUE(f);
        QStringList calls;
        entryPoints().saveReport = [&](frmStats*) { calls << "save"; };
        entryPoints().removeReport = [&](frmStats*) { calls << "remove"; };
        entryPoints().savePicture = [&](frmStats*) { calls << "picture"; };
        entryPoints().printOut = [&] { calls << "print"; };
        entryPoints().showDescription = [&] { calls << "info"; };
        // The information button is made visible in every window, so that the window's own wiring,
        // and not the button's visibility, decides whether the click reaches its entry point.
        f->cmdInfo->setVisible(true);
        for (QPushButton* b : {f->cmdAddReport, f->cmdRemoveReport, f->cmdSaveGraph, f->cmdPrint, f->cmdInfo})
            QTest::mouseClick(b, Qt::LeftButton);
        QStringList expected{"save", "remove", "picture", "print"};
        if (QString(versions) == "11") expected << "info";
        EXPECT_EQ(calls, expected) << versions;
    }
}

TEST_F(Window, TheWebLinkOpensTheMakersPage) {
    frmStats* f = open("10");
    ASSERT_TRUE(f);
    // The link shows the home-page constant as its text, and one click hands that same text to the
    // shell exactly once.
    EXPECT_EQ(f->lblWebLink->text(), kMakerHomePage);
    QTest::mouseClick(f->lblWebLink, Qt::LeftButton);
    EXPECT_EQ(box.shell().opened, QStringList{kMakerHomePage});
}

// The version 9 list holds 31 chart types, each with a distinct value; the sampled positions fix
// both the caption and the value. Choosing an entry sets the chart's type at once, and a view with
// two totals brings the scatter type back with the next notification. Without a chart, a choice
// shows exactly one dialog.
TEST_F(Window, TheChartTypeListOfTheOldestWindow) {
    frmStats* f = open("9");
    ASSERT_TRUE(f);
    ASSERT_EQ(f->cmbGraphType->count(), 31);
    const std::pair<int, std::pair<const char*, int>> spots[] = {
        {0, {"Area", 29}}, {3, {"Bar Clustered", 3}}, {8, {"Column Stacked100", 2}}, {14, {"Line Stacked 100", 10}},
        {16, {"Line Stacked Markers", 9}}, {20, {"RadarLine", 34}}, {21, {"Radar Line Filled", 36}},
        {30, {"Smooth LineStackedMarkers", 15}}};
    for (const auto& [i, entry] : spots) {
        EXPECT_EQ(f->cmbGraphType->itemText(i), QLatin1String(entry.first)) << i;
        EXPECT_EQ(f->cmbGraphType->itemData(i).toInt(), entry.second) << i;
    }
    QSet<int> values;
    for (int i = 0; i < 31; ++i) values.insert(f->cmbGraphType->itemData(i).toInt());
    // A set of the item values has 31 members only if no value is repeated.
    EXPECT_EQ(values.size(), 31) << "every type once";

    // a choice sets the chart's type; the next notification of a view of two totals turns it
    // back into a scatter chart
    f->cmbGraphType->setCurrentIndex(11);
    EXPECT_EQ(f->excChart->Charts(0)->Type(), owc::ch::Line);
    pivot()->addField(owc::PivotArea::Row, "Customer");
    pivot()->addTotal("Hours");
    pivot()->addTotal("Rate");
    EXPECT_EQ(f->excChart->Charts(0)->Type(), owc::ch::ScatterMarkers);

    // without a chart a choice changes nothing and says why
    f->excChart->Clear();
    f->cmbGraphType->setCurrentIndex(12);
    EXPECT_EQ(box.dialogs().shown.size(), 1u);
}

// With no totals, LoadChart keeps the type and leaves the series empty. One total keeps the
// starting type, and a bar type turns the left axis from max down to min. Two totals give a
// scatter chart whose bottom axis is titled with the second total and whose left axis is titled
// with the first. Three give a bubble chart whose title names the third total. Every case gives a
// legend and a title and uses the customers Acme and Birch as categories.
TEST_F(Window, LoadChartBuildsTheChartByTheNumberOfTotals) {
    frmStats* f = open("9");
    ASSERT_TRUE(f);
    owc::ChartSpace* space = f->excChart;
    owc::Chart* chart = space->Charts(0);
    ASSERT_TRUE(chart);
    pivot()->addField(owc::PivotArea::Row, "Customer");
    pivot()->ActiveView()->TitleBar()->setCaption("Hours per customer");
    struct Case {
        QStringList totals;
        int startType;
        int type;
        int leftOrientation;
        QString title;
    };
    const Case cases[] = {
        {{}, owc::ch::ColumnClustered, owc::ch::ColumnClustered, owc::ch::ScaleOrientationMinMax, "Hours per customer"},
        {{"Hours"}, owc::ch::ColumnClustered, owc::ch::ColumnClustered, owc::ch::ScaleOrientationMinMax, "Hours per customer"},
        {{"Hours"}, owc::ch::Line, owc::ch::Line, owc::ch::ScaleOrientationMinMax, "Hours per customer"},
        {{"Hours"}, owc::ch::BarClustered, owc::ch::BarClustered, owc::ch::ScaleOrientationMaxMin, "Hours per customer"},
        {{"Hours", "Rate"}, owc::ch::Area, owc::ch::ScatterMarkers, owc::ch::ScaleOrientationMinMax, "Hours per customer"},
        {{"Hours", "Rate", "Appointments", "Hours"}, owc::ch::ColumnClustered, owc::ch::Bubble,
         owc::ch::ScaleOrientationMinMax, "Hours per customer  (Bubble Size Represents Appointments)"},
    };
    for (const Case& c : cases) {
        const std::string name = c.totals.join(",").toStdString() + " from type " + std::to_string(c.startType);
        // Every case starts from a pivot without totals, whatever the previous case added.
        for (const QString& t : QStringList{"Appointments", "Hours", "Rate"}) pivot()->removeField(t);
        for (const QString& t : c.totals)
            if (pivot()->totalCount() < 3 || t != "Hours") pivot()->addTotal(t);
        chart->setType(c.startType);
        f->LoadChart(f->pivReports, space);
        f->LoadChart(f->pivReports, space);  // a second rebuild: the title is set afresh
        EXPECT_EQ(chart->Type(), c.type) << name;
        EXPECT_TRUE(chart->HasLegend()) << name;
        EXPECT_TRUE(chart->HasTitle()) << name;
        EXPECT_EQ(chart->Title()->Caption(), c.title) << name;
        EXPECT_EQ(chart->Categories(), (QStringList{"Acme", "Birch"})) << name;
        ASSERT_GE(chart->SeriesCount(), 1) << name;
        const owc::Series* s = chart->SeriesCollection(0);
        if (c.totals.isEmpty()) {
            EXPECT_TRUE(s->Values().isEmpty()) << name;
            continue;
        }
        // The first series carries the first total per customer: 5.5 hours for Acme and 5 for
        // Birch.
        EXPECT_EQ(s->Values(), (QList<double>{5.5, 5})) << name << " the first total";
        // Some chart types may have no left axis, so the orientation is checked only where one
        // exists.
        if (owc::ChartAxis* left = chart->Axes(owc::ch::AxisPositionLeft)) {
            EXPECT_EQ(left->Scaling()->Orientation(), c.leftOrientation) << name;
        }
        owc::ChartAxis* bottom = chart->Axes(owc::ch::AxisPositionBottom);
        ASSERT_TRUE(bottom) << name;
        EXPECT_TRUE(bottom->HasTitle()) << name;
        if (c.totals.size() == 1) {
            EXPECT_EQ(bottom->Title()->Caption(), "Hours") << name;
        }
        if (c.totals.size() >= 2) {
            EXPECT_EQ(bottom->Title()->Caption(), "Rate") << name;
            EXPECT_EQ(chart->Axes(owc::ch::AxisPositionLeft)->Title()->Caption(), "Hours") << name;
            EXPECT_EQ(s->XValues().size(), 2) << name;
        }
        if (c.totals.size() >= 3) {
            // The bubble sizes are the third total, the appointments: two for each customer.
            EXPECT_EQ(s->BubbleValues(), (QList<double>{2, 2})) << name << " appointments per customer";
        }
    }
}

// A chart space that has been cleared and unbound gets one chart from LoadChart, is bound to the
// pivot table, and shows its customers.
TEST_F(Window, LoadChartGivesAChartSpaceWithoutChartsItsChart) {
    frmStats* f = open("9");
    ASSERT_TRUE(f);
    f->excChart->Clear();
    f->excChart->setDataSource(nullptr);
    pivot()->addField(owc::PivotArea::Row, "Customer");
    pivot()->addTotal("Hours");
    f->LoadChart(f->pivReports, f->excChart);
    EXPECT_EQ(f->excChart->ChartsCount(), 1);
    EXPECT_EQ(f->excChart->DataSource(), f->pivReports);
    EXPECT_EQ(f->excChart->Charts(0)->Categories(), (QStringList{"Acme", "Birch"}));
}

}  // namespace

namespace {

// Where the layout's formulas put pivot table and chart, in pixels, for the window's size and
// view choice (the design top of both is 480 twips, the left 3300).
struct Expected {
    // Hidden controls still get a rectangle, but the caller compares geometry only for controls
    // that are shown.
    QRect pivot, chart;
    bool pivotShown, chartShown;
};

// The window's pixel size is turned into twips and put through the same formulas as subResizeForm,
// then each result is turned back into pixels. Example: a 900-pixel-high window at 15 twips per
// pixel gives H = 13500 and h = 13000, so under Both the pivot is 6440 twips high.
Expected expectedLayout(const frmStats* f, ViewChoice view) {
    const int H = f->height() * win::twipsPerPixelY(), W = f->width() * win::twipsPerPixelX();
    const int h = H - 480 - 20, w = W - 3300 - 80;
    auto x = [](int twips) { return win::twipsToPixelsX(twips); };
    auto y = [](int twips) { return win::twipsToPixelsY(twips); };
    Expected e;
    e.pivotShown = view != ViewChoice::Graph;
    e.chartShown = view != ViewChoice::Pivot;
    // Only Both halves the height; Pivot and Graph take the full free height, less 10 for the
    // pivot.
    const int pivotHeight = view == ViewChoice::Both ? h / 2 - 60 : h - 10;
    const int pivotWidth = view == ViewChoice::Both ? w - 80 : w;
    e.pivot = QRect(x(3300), y(480), x(pivotWidth), y(pivotHeight));
    // In Both the chart starts 80 twips below the pivot's bottom; otherwise it takes the pivot's
    // top. Its width is always the full free width.
    if (view == ViewChoice::Both) e.chart = QRect(x(3300), y(480 + pivotHeight + 80), x(w), y(h / 2 - 600));
    else e.chart = QRect(x(3300), y(480), x(w), y(h - 600));
    return e;
}

}  // namespace

// For the version 11 and version 9 windows, the test walks the five sizes and the three views so
// that each step changes either the view or the size. After each, pivot and chart must already
// fill the areas the formulas give, which proves that one event lays them out without a second
// pass.
TEST_F(Window, PivotAndChartFillTheirAreasAfterOneResizeOrOneChoice) {
    // window sizes x view choices, taken in an order where each step changes one of them
    const QSize sizes[] = {{900, 640}, {1280, 900}, {760, 560}, {1600, 1000}, {1000, 700}};
    const ViewChoice views[] = {ViewChoice::Both, ViewChoice::Pivot, ViewChoice::Graph};
    for (const char* versions : {"11", "9"}) {
        frmStats* f = open(versions);
        ASSERT_TRUE(f) << versions;
        pivot()->addField(owc::PivotArea::Row, "Customer");
        pivot()->addTotal("Hours");
        QRadioButton* options[] = {f->optBoth, f->optPivot, f->optGraph};
        for (const QSize& size : sizes)
            for (int v = 0; v < 3; ++v) {
                // one choice, then one resize to the next size and back: each lays out at once
                QTest::mouseClick(options[v], Qt::LeftButton);
                for (int step = 0; step < 2; ++step) {
                    const Expected e = expectedLayout(f, views[v]);
                    const std::string at = std::string(versions) + " " + std::to_string(f->width()) + "x" +
                                           std::to_string(f->height()) + " view " + std::to_string(v);
                    EXPECT_EQ(f->pivReports->isVisible(), e.pivotShown) << at;
                    EXPECT_EQ(f->excChart->isVisible(), e.chartShown) << at;
                    if (e.pivotShown) {
                        EXPECT_EQ(f->pivReports->geometry(), e.pivot) << at;
                    }
                    if (e.chartShown) {
                        EXPECT_EQ(f->excChart->geometry(), e.chart) << at;
                    }
                    // the pivot's largest size never cuts the size the layout gave it
                    EXPECT_LE(f->pivReports->width(), f->pivReports->MaxWidth()) << at;
                    EXPECT_LE(f->pivReports->height(), f->pivReports->MaxHeight()) << at;
                    // The odd offsets of 37 and 23 pixels give a size that is not in the list, so
                    // the second check follows a true resize.
                    if (step == 0) f->resize(size.width() + 37, size.height() + 23);
                }
                // Back at the listed size, the next view is chosen and checked there.
                f->resize(size);
            }
    }
}

// For each of the sixteen language columns, every left-column control is at least as wide as its
// size hint, ends within 120 + 3030 twips (with one pixel for rounding) and keeps a font of at
// least 6 points. No two controls overlap, and all three view options end above the save button.
// Screenshots are saved only when the shots variable names a folder. Afterwards the window at rest
// may ask for at most one more layout.
TEST_F(Window, TheCaptionsOfEveryLanguageFitTheirButtons) {
    for (const char* versions : {"11", "9"}) {
        frmStats* f = open(versions);
        ASSERT_TRUE(f) << versions;
        for (qint16 column = 1; column <= 16; ++column) {
            LoadLanguages(column);
            f->subSetCaptions();
            QCoreApplication::processEvents();
            const int right = win::twipsToPixelsX(120 + 3030);
            std::vector<QWidget*> controls = {f->lblReports, f->cmdPrint,   f->cmdRemoveReport, f->cmdAddReport,
                                              f->optBoth,    f->optPivot,   f->optGraph,        f->cmdSaveGraph};
            // The zero-values box is checked only in the XP layout, the only one where it is
            // shown.
            if (f->isXPLayout()) controls.push_back(f->chkDisplayZeroValues);
            for (QWidget* c : controls) {
                const std::string at = std::string(versions) + " language " + std::to_string(column) + " " +
                                       c->objectName().toStdString() + " \"" +
                                       (qobject_cast<QAbstractButton*>(c) ? qobject_cast<QAbstractButton*>(c)->text()
                                                                          : qobject_cast<QLabel*>(c)->text())
                                           .toStdString() +
                                       "\"";
                // the caption measured in the control's own font against the control's width
                EXPECT_GE(c->width(), c->sizeHint().width()) << at;
                EXPECT_LE(c->x() + c->width(), right + 1) << at << ": within the left column";
                EXPECT_GE(c->font().pointSizeF(), 6.0) << at;
            }
            // no two overlap, and the view options (on one line or two) stay above the save button
            controls.push_back(f->cmdInfo);
            // The chart-type list exists only in the version 9 window, so it joins the overlap
            // check only there.
            if (f->cmbGraphType) controls.push_back(f->cmbGraphType);
            for (size_t a = 0; a < controls.size(); ++a)
                for (size_t b = a + 1; b < controls.size(); ++b)
                    EXPECT_FALSE(controls[a]->geometry().intersects(controls[b]->geometry()))
                        << versions << " language " << column << " " << controls[a]->objectName().toStdString() << " and "
                        << controls[b]->objectName().toStdString();
            for (QWidget* option : {f->optBoth, f->optPivot, f->optGraph})
                EXPECT_LE(option->geometry().bottom(), f->cmdSaveGraph->y()) << column;
            if (const char* shots = getenv("HORALIND_SHOTS"))
                f->grab(QRect(0, 0, win::twipsToPixelsX(3300), f->height()))
                    .save(QStringLiteral("%1/captions-%2-%3.png").arg(QString::fromLocal8Bit(shots), versions).arg(column));
        }
        // settled: the window at rest asks for no more fitting
        struct Counter : QObject {
            int requests = 0;
            // The filter counts layout requests and returns false, so every event still reaches
            // the window.
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::LayoutRequest) ++requests;
                return false;
            }
        } counter;
        f->installEventFilter(&counter);
        QTest::qWait(200);
        f->removeEventFilter(&counter);
        EXPECT_LE(counter.requests, 1) << versions;
        // Column 4 is loaded back, so later tests start with that column's captions.
        LoadLanguages(4);
    }
}

// Every caption, check box, option and pivot heading of the window of each component version
// shows its whole text in each of the phrase table's sixteen languages, with customers by
// tasks and their hours and costs in the pivot table.
TEST_F(Window, EveryTextShowsWholeInEveryLanguage) {
    // For the version 11 and version 9 windows, a pivot of customers by tasks with two totals is
    // built so that the headings exist. The helper then switches through every language with the
    // callback and checks each text.
    for (const char* versions : {"11", "9"}) {
        frmStats* f = open(versions);
        ASSERT_TRUE(f) << versions;
        pivot()->addField(owc::PivotArea::Row, QStringLiteral("Customer"));
        pivot()->addField(owc::PivotArea::Column, QStringLiteral("Task"));
        pivot()->addTotal(QStringLiteral("Hours"));
        pivot()->addTotal(QStringLiteral("Rate"));
        hltest::expectWholeTextsInEveryLanguage(
            f,
            [f](short column) {
                // Loading a column alone does not change what the window shows; subSetCaptions
                // must follow to apply the new phrases to the controls.
                LoadLanguages(column);
                f->subSetCaptions();
            },
            {}, versions);
        // The window is put back to column 4 and its captions applied again, so later tests see
        // that column's texts.
        LoadLanguages(4);
        f->subSetCaptions();
    }
}
