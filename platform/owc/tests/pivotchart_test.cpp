// The chart space bound to a pivot table, on the small test cube: the chart follows the
// pivot's view, the version 9 way of building it through SetData with pivot references, the
// chart-type list of the version 9 window and the context menu of versions 10 and 11, the
// fields dropped on the chart, the picture as bytes and the layout as XML.
#include "pivotcube.h"
#include "platform/owc/chartdraw.h"
#include "platform/owc/chartspace.h"
#include "platform/owc/pivottable.h"
#include "platform/vb/error.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QtCharts/QAbstractSeries>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QValueAxis>
#include <QtCharts/QXYSeries>
#include <gtest/gtest.h>

#include <cmath>

using namespace owc;
using namespace pivottest;

namespace {

// Fixture on the per-test cube that opens pivot tables bound to it and drives field drags with
// simulated mouse events.
class PivotChartTest : public CubeTest {
protected:
    // Builds an unshown pivot table of the given version on the fixture's cube file and its
    // WorkCube cube; the caller owns the returned table.
    std::unique_ptr<PivotTable> newPivot(int version) const
    {
        auto p = std::make_unique<PivotTable>(version);
        p->setConnectionString(QStringLiteral("Provider=MSOLAP.3;Data Source=") + cubePath);
        p->setDataMember(QStringLiteral("WorkCube"));
        return p;
    }
    // Presses at `at` in `from`, moves toward the centre of `to` in four equal steps and releases
    // there. Every event goes to `from`, so `to`'s centre is carried through global coordinates
    // into `from`'s own. For example, with at (10,10) and an end of (110,50), the moves land at
    // (35,20), (60,30), (85,40) and (110,50).
    void drag(QWidget* from, const QPoint& at, QWidget* to)
    {
        QTest::mousePress(from, Qt::LeftButton, {}, at);
        const QPoint end = from->mapFromGlobal(to->mapToGlobal(to->rect().center()));
        for (int step = 1; step <= 4; ++step) QTest::mouseMove(from, at + (end - at) * step / 4);
        QTest::mouseRelease(from, Qt::LeftButton, {}, end);
    }
    void dragFromList(QTreeWidget* list, const QString& field, QWidget* to)
    {
        // MatchRecursive also searches child items, so a field nested under a folder item is
        // found; a missing field fails the test with its name.
        const auto found = list->findItems(field, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_FALSE(found.isEmpty()) << field.toStdString();
        // Scrolling first keeps the item's rectangle inside the viewport, where the press must
        // land for the drag to start from it.
        list->scrollToItem(found.first());
        drag(list->viewport(), list->visualItemRect(found.first()).center(), to);
    }
};

// The chart-type list of the version 9 window: every entry's value and what it names.
struct GraphType {
    // The entry's label as the list shows it; used only to name a failing value in messages.
    const char* text;
    // The number passed to setType for that entry. The table is in the list's order, not in number
    // order.
    int value;
};
const GraphType kGraphTypes[] = {
    {"Area", 29}, {"Area Stacked", 30}, {"Area Stacked 100", 31}, {"Bar Clustered", 3}, {"Bar Stacked", 4},
    {"Bar Stacked 100", 5}, {"Column Clustered", 0}, {"Column Stacked", 1}, {"Column Stacked100", 2},
    {"Doughnut", 32}, {"Doughnut Exploded", 33}, {"Line", 6}, {"Line Markers", 7}, {"Line Stacked", 8},
    {"Line Stacked 100", 10}, {"Line Stacked 100 Markers", 11}, {"Line Stacked Markers", 9}, {"Pie", 18},
    {"Pie Exploded", 19}, {"Pie Stacked", 20}, {"RadarLine", 34}, {"Radar Line Filled", 36},
    {"Radar Line Markers", 35}, {"Radar Smooth Line", 37}, {"Radar Smooth Line Markers", 38}, {"Smooth Line", 12},
    {"Smooth Line Markers", 13}, {"Smooth Line Stacked", 14}, {"Smooth Line Stacked 100", 16},
    {"Smooth Line Stacked 100 Markers", 17}, {"Smooth LineStackedMarkers", 15},
};

// The version 11 pivot is shown with its field list so that Region and Hours can be dragged onto
// its drop areas. Year instead goes on through the model, so both routes feed the same chart.
TEST_F(PivotChartTest, ABoundChartHasOneSeriesPerColumnMemberAndFollowsThePivot)
{
    auto pivot = newPivot(11);
    pivot->setDisplayFieldList(true);
    pivot->resize(900, 500);
    pivot->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pivot.get()));
    ChartSpace chart(11);
    chart.setDataSource(pivot.get());
    // Binding one pivot gives one data source; setting null at the end removes it again.
    EXPECT_EQ(chart.ChartDataSourcesCount(), 1);
    pivot->model()->addField(PivotArea::Column, "Date", "Year");

    dragFromList(pivot->fieldListWidget(), "Region", pivot->dropArea(PivotArea::Row));
    dragFromList(pivot->fieldListWidget(), "Hours", pivot->dropArea(PivotArea::Data));
    // No ChartsAdd is called here: by this point the bound space holds exactly one chart.
    ASSERT_EQ(chart.ChartsCount(), 1);
    Chart* c = chart.Charts(0);
    EXPECT_EQ(c->Categories(), QStringList({"America", "Europe"}));
    ASSERT_EQ(c->SeriesCount(), 3);
    EXPECT_EQ(c->SeriesCollection(0)->Caption(), "2020");
    EXPECT_EQ(c->SeriesCollection(2)->Caption(), "2022");
    // For example, Europe's 2020 entries give 2.5 + 1 + 4 = 7.5 hours, while America has none that
    // year and its point reads 0. In 2021, America has 4.25 + 0.75 + 6 = 11 and Europe has 3.
    EXPECT_EQ(c->SeriesCollection(0)->Values(), QList<double>({0, 7.5})) << "America had no hours in 2020";
    EXPECT_EQ(c->SeriesCollection(1)->Values(), QList<double>({11, 3}));

    // the next change of the pivot's view reaches the chart
    pivot->model()->setFilter("Date", "Year", {"2021"});
    // Filtering to one year leaves one column member and so one series, read through the same
    // Chart pointer taken before the change.
    EXPECT_EQ(c->SeriesCount(), 1);
    chart.setDataSource(nullptr);
    EXPECT_EQ(chart.ChartDataSourcesCount(), 0);
}

// A field dropped on the chart's series area lands on the pivot's column axis, and one dropped on
// its category area lands on the row axis.
TEST_F(PivotChartTest, FieldsDroppedOnTheChartGoToThePivotsAxes)
{
    auto pivot = newPivot(10);
    pivot->model()->addTotal("Entries");
    ChartSpace chart(10);
    chart.resize(700, 500);
    chart.setDataSource(pivot.get());
    chart.setDisplayFieldList(true);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    // The chart's field list must be a QTreeWidget for dragFromList; the test stops here
    // otherwise.
    auto* list = qobject_cast<QTreeWidget*>(chart.fieldListWidget());
    ASSERT_NE(list, nullptr);
    dragFromList(list, "Department", chart.seriesDropArea());
    dragFromList(list, "Region", chart.categoryDropArea());
    EXPECT_EQ(pivot->model()->fieldNames(PivotArea::Column), QStringList{"Department"});
    EXPECT_EQ(pivot->model()->fieldNames(PivotArea::Row), QStringList{"Region"});
    // The two departments become two column members, so there are two series.
    EXPECT_EQ(chart.Charts(0)->SeriesCount(), 2) << "Sales and Support";
}

TEST_F(PivotChartTest, TheChartTypeIsChangedThroughTheContextMenu)
{
    auto pivot = newPivot(10);
    pivot->model()->addField(PivotArea::Row, "Region");
    pivot->model()->addTotal("Hours");
    ChartSpace chart(10);
    chart.resize(600, 400);
    chart.setDataSource(pivot.get());
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    // The context menu is raised by sending the event straight to the chart view's viewport at its
    // centre, the way a right click there would.
    QWidget* viewport = chart.findChild<QChartView*>()->viewport();
    const QPoint at = viewport->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    // The menu is found by its object name among the chart space's children.
    auto* menu = chart.findChild<QMenu*>("chartTypeMenu");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QAction* lineMarkers = nullptr;
    // Actions are matched by their visible text, so renaming the menu entry breaks this lookup.
    for (QAction* a : menu->actions())
        if (a->text() == QLatin1String("Line Markers")) lineMarkers = a;
    ASSERT_NE(lineMarkers, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(lineMarkers).center());
    EXPECT_EQ(chart.Charts(0)->Type(), ch::LineMarkers);

    // version 9 has no such menu: its window offers the chart-type list instead
    ChartSpace old(9);
    // A version 9 space offers no chart types in a menu; its types come from kGraphTypes instead.
    EXPECT_TRUE(old.menuChartTypes().isEmpty());
}

TEST_F(PivotChartTest, EveryValueOfTheChartTypeListDraws)
{
    auto pivot = newPivot(9);
    // Region's Area level on rows and Department on columns give two series, which the assertion
    // below relies on.
    pivot->model()->addField(PivotArea::Row, "Region", "Area");
    pivot->model()->addField(PivotArea::Column, "Department");
    pivot->model()->addTotal("Hours");
    ChartSpace space(9);
    space.setDataSource(pivot.get());
    Chart* c = space.ChartsAdd();
    // These pivot references take series names from the pivot's column members and categories from
    // its row members. Values come from total index 0, which is Hours, the only total here.
    c->SetData(ch::DimSeriesNames, 0, ch::PivotColumns);
    c->SetData(ch::DimCategories, 0, ch::PivotRows);
    c->SetData(ch::DimValues, 0, 0);
    ASSERT_EQ(c->SeriesCount(), 2);
    for (const GraphType& g : kGraphTypes) {
        // errorOf gives 0 only when setType raises no vb::Error; the entry's text names the value
        // that failed.
        ASSERT_EQ(errorOf([&] { c->setType(g.value); }), 0) << g.text;
        // The built QChart is owned here and is separate from the space's own view.
        std::unique_ptr<QChart> qc(chartdraw::build(space, c));
        EXPECT_GE(qc->series().size(), 1) << g.text;
        // Every type must render at exactly the size asked for.
        EXPECT_EQ(space.render(300, 200).size(), QSize(300, 200)) << g.text;
    }
}

TEST_F(PivotChartTest, SmoothLineTypesStackAsTheirNamesSay)
{
    // This test uses literal data and no pivot. Series A is 1, 3 and series B is 3, 1 over
    // categories x and y, so at x the upper series B can be told apart in every stacking mode.
    ChartSpace space(9);
    Chart* c = space.ChartsAdd();
    c->SetData(ch::DimSeriesNames, ch::DataLiteral, QStringList{"A", "B"});
    c->SetData(ch::DimCategories, ch::DataLiteral, QStringList{"x", "y"});
    c->SeriesCollection(0)->SetData(ch::DimValues, ch::DataLiteral, QVariantList{1, 3});
    c->SeriesCollection(1)->SetData(ch::DimValues, ch::DataLiteral, QVariantList{3, 1});
    struct Case {
        int type;
        const char* name;
        double top;  // the upper series' first point: 3 alone, 4 stacked, 100 stacked 100
        bool markers;
    };
    const Case cases[] = {
        {ch::SmoothLine, "smooth line", 3, false},
        {ch::SmoothLineMarkers, "smooth line with markers", 3, true},
        {ch::SmoothLineStacked, "stacked", 4, false},
        {ch::SmoothLineStackedMarkers, "stacked with markers", 4, true},
        {ch::SmoothLineStacked100, "stacked 100", 100, false},
        {ch::SmoothLineStacked100Markers, "stacked 100 with markers", 100, true},
    };
    for (const Case& k : cases) {
        c->setType(k.type);
        std::unique_ptr<QChart> qc(chartdraw::build(space, c));
        // Both series are drawn, and index 1 is the series stacked on top.
        ASSERT_EQ(qc->series().size(), 2) << k.name;
        auto* upper = qobject_cast<QXYSeries*>(qc->series()[1]);
        ASSERT_NE(upper, nullptr) << k.name;
        // At x, A is 1 and B is 3. Alone, B sits at 3; stacked, B sits at 1 + 3 = 4; stacked 100,
        // the top series always reaches 100.
        EXPECT_NEAR(upper->at(0).y(), k.top, 1e-9) << k.name;
        // The Markers variants differ from the plain ones only in visible points.
        EXPECT_EQ(upper->pointsVisible(), k.markers) << k.name;
    }
}

// The version 9 window's chart building: series and categories from the pivot, then by the
// number of totals one value, x and y, or x, y and bubble sizes, with the axes' settings.
TEST_F(PivotChartTest, SetDataWithPivotReferencesAndTheAxes)
{
    auto pivot = newPivot(9);
    pivot->model()->addField(PivotArea::Row, "Region", "Area");
    pivot->model()->addTotal("Hours");
    pivot->model()->addTotal("Cost");
    pivot->model()->addTotal("Entries");
    ChartSpace space(9);
    Chart* c = space.ChartsAdd();
    // With no data source bound yet, a pivot reference raises InvalidProcedureCall.
    EXPECT_EQ(errorOf([&] { c->SetData(ch::DimValues, 0, 0); }), vb::err::InvalidProcedureCall)
        << "no data source yet";
    space.setDataSource(pivot.get());
    // Constants gives the chart constants as fields; byName finds the same values by their text
    // names and gives no value for an unknown name.
    const ChartConstants& k = space.Constants();
    EXPECT_EQ(ChartConstants::byName("chChartTypeBubble"), k.chChartTypeBubble);
    EXPECT_EQ(ChartConstants::byName("chDimBubbleValues"), k.chDimBubbleValues);
    EXPECT_EQ(k.chChartTypeScatterMarkers, 21);
    EXPECT_EQ(k.chChartTypeBubble, 27);
    EXPECT_FALSE(ChartConstants::byName("chNothing").has_value());

    c->SetData(k.chDimSeriesNames, 0, k.chPivotColumns);
    c->SetData(k.chDimCategories, 0, k.chPivotRows);
    // The type is set before the three value dimensions, so a bubble chart takes Y, X and bubble
    // sizes from totals 0, 1 and 2. Those are Hours, Cost and Entries, in the order addTotal added
    // them.
    c->setType(k.chChartTypeBubble);
    c->SetData(k.chDimYValues, 0, 0);
    c->SetData(k.chDimXValues, 0, 1);
    c->SetData(k.chDimBubbleValues, 0, 2);
    // With no column field there is one series.
    ASSERT_EQ(c->SeriesCount(), 1);
    EXPECT_EQ(c->Categories(), QStringList({"East", "West", "Far", "North"}));
    const Series* s = c->SeriesCollection(0);
    // East is 6 + 5 = 11 hours and West is 4.25 + 0.75 + 7.5 = 12.5. West's cost is 425 + 750 =
    // 1175 because the NULL cost of its 0.75-hour entry adds nothing, and Entries counts rows, so
    // West has 3.
    EXPECT_EQ(s->Values(), QList<double>({11, 12.5, 4, 14.5}));          // hours
    EXPECT_EQ(s->XValues(), QList<double>({1100, 1175, 400, 1350}));     // cost
    EXPECT_EQ(s->BubbleValues(), QList<double>({2, 3, 1, 4}));           // entries

    // A bubble chart has a left and a bottom axis, reached by their position constants.
    ASSERT_EQ(c->AxesCount(), 2);
    ChartAxis* left = c->Axes(k.chAxisPositionLeft);
    ChartAxis* bottom = c->Axes(k.chAxisPositionBottom);
    ASSERT_TRUE(left && bottom);
    left->setNumberFormat("#,##0.00");
    left->setHasTitle(true);
    left->Title()->setCaption("Hours");
    // MaxMin orientation shows up below as a reversed vertical axis.
    left->Scaling()->setOrientation(k.chScaleOrientationMaxMin);
    bottom->setHasTitle(true);
    bottom->Title()->setCaption("Cost");
    c->setHasTitle(true);
    c->Title()->setCaption("Work  (Bubble Size Represents Entries)");
    space.setHasChartSpaceTitle(true);
    space.ChartSpaceTitle()->setCaption("By area");
    std::unique_ptr<QChart> qc(chartdraw::build(space, c));
    EXPECT_TRUE(qc->title().contains("By area"));
    EXPECT_TRUE(qc->title().contains("Bubble Size Represents Entries"));
    auto* y = qobject_cast<QValueAxis*>(qc->axes(Qt::Vertical).value(0));
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->titleText(), "Hours");
    EXPECT_TRUE(y->isReverse());
    // The number format "#,##0.00" becomes the printf-style label format "%.2f", which keeps the
    // two decimals.
    EXPECT_EQ(y->labelFormat(), "%.2f");
    auto* x = qobject_cast<QValueAxis*>(qc->axes(Qt::Horizontal).value(0));
    ASSERT_NE(x, nullptr) << "x values make the bottom axis a value axis";
    // Costs run from 400 (Far) to 1350 (North), so the bottom value axis must span at least that
    // range.
    EXPECT_LE(x->min(), 400);
    EXPECT_GE(x->max(), 1350);

    // Switching to a pie removes the axes, and looking one up by position then gives null.
    c->setType(ch::Pie);
    EXPECT_EQ(c->AxesCount(), 0);
    EXPECT_EQ(c->Axes(k.chAxisPositionLeft), nullptr);
}

TEST_F(PivotChartTest, GetPictureGivesGifBytesOfTheAskedSize)
{
    auto pivot = newPivot(11);
    pivot->model()->addField(PivotArea::Row, "Region");
    pivot->model()->addTotal("Hours");
    ChartSpace space(11);
    space.setDataSource(pivot.get());
    // The sizes include a tall one and a small odd one (37 by 11), and each must come back
    // exactly.
    for (const QSize size : {QSize(600, 400), QSize(600, 800), QSize(37, 11)}) {
        const QByteArray bytes = space.GetPicture("gif", size.width(), size.height());
        // Every GIF signature begins with these four bytes.
        EXPECT_TRUE(bytes.startsWith("GIF8"));
        const QImage image = QImage::fromData(bytes, "GIF");
        EXPECT_EQ(image.size(), size);
    }
    // A format other than "gif", or a zero width, raises InvalidProcedureCall.
    EXPECT_EQ(errorOf([&] { space.GetPicture("png", 10, 10); }), vb::err::InvalidProcedureCall);
    EXPECT_EQ(errorOf([&] { space.GetPicture("gif", 0, 10); }), vb::err::InvalidProcedureCall);
}

TEST_F(PivotChartTest, TheChartLayoutRoundTripsThroughXml)
{
    auto pivot = newPivot(11);
    pivot->model()->addField(PivotArea::Row, "Region");
    pivot->model()->addField(PivotArea::Column, "Department");
    pivot->model()->addTotal("Hours");
    ChartSpace a(11);
    a.setDataSource(pivot.get());
    // A bound version 11 space already holds chart 0 without ChartsAdd.
    Chart* c = a.Charts(0);
    ASSERT_NE(c, nullptr);
    c->setType(ch::SmoothLineStacked100Markers);
    c->setHasTitle(true);
    c->Title()->setCaption("XXX and *** in a title");
    c->Axes(ch::AxisPositionLeft)->setNumberFormat("0%");
    c->Axes(ch::AxisPositionLeft)->Scaling()->setOrientation(ch::ScaleOrientationMaxMin);
    a.setHasChartSpaceTitle(true);
    a.ChartSpaceTitle()->setCaption("Space");
    const QString xml = a.XMLData();
    // The caption's "XXX" and "***" must not appear as written in the XML, yet the read-back below
    // returns them unchanged.
    EXPECT_FALSE(xml.contains("XXX"));
    EXPECT_FALSE(xml.contains("***"));

    ChartSpace b(11);
    b.setDataSource(pivot.get());
    b.setXMLData(xml);
    // Reading the layout and writing it out again must give identical text.
    EXPECT_EQ(b.XMLData(), xml);
    ASSERT_EQ(b.ChartsCount(), 1);
    EXPECT_EQ(b.Charts(0)->Type(), ch::SmoothLineStacked100Markers);
    EXPECT_EQ(b.Charts(0)->Title()->Caption(), "XXX and *** in a title");
    // The layout carries no data: the two series come from the pivot that b is bound to.
    EXPECT_EQ(b.Charts(0)->SeriesCount(), 2) << "the data comes from the pivot";
    EXPECT_TRUE(b.HasChartSpaceTitle());

    // The rejected inputs are an empty string, an unknown type number, a non-numeric type, a
    // foreign root element and an unclosed document.
    for (const QString& bad : {QString(), QStringLiteral("<ChartLayout><Chart type=\"99\"/></ChartLayout>"),
                               QStringLiteral("<ChartLayout><Chart type=\"x\"/></ChartLayout>"), QStringLiteral("<Other/>"),
                               QStringLiteral("<ChartLayout><Chart type=\"1\">")})
        EXPECT_EQ(errorOf([&] { b.setXMLData(bad); }), static_cast<qint32>(0x80004002u)) << bad.toStdString();
    // Each failed load leaves the layout exactly as it was before.
    EXPECT_EQ(b.XMLData(), xml) << "unusable XML leaves the chart as it was";
}

}  // namespace

namespace {

// The series names the chart's legend shows (empty when it shows none).
QStringList legendNames(const ChartSpace& space)
{
    // Each call builds a fresh QChart from the space's first chart and reads that chart's legend.
    std::unique_ptr<QChart> qc(chartdraw::build(space, space.Charts(0)));
    QStringList out;
    // A hidden legend yields an empty list even though its markers exist.
    if (!qc->legend()->isVisible()) return out;
    for (QLegendMarker* m : qc->legend()->markers()) out << m->label();
    return out;
}

}  // namespace

TEST_F(PivotChartTest, TheChartsOfVersions10And11ShowALegendOfTheirSeries)
{
    for (int version : {10, 11}) {
        auto pivot = newPivot(version);
        pivot->model()->addField(PivotArea::Row, "Region");
        pivot->model()->addField(PivotArea::Column, "Department");
        pivot->model()->addTotal("Hours");
        ChartSpace chart(version);
        chart.resize(600, 400);
        chart.setDataSource(pivot.get());
        // A new bound chart in either version starts with its legend on, naming the two
        // departments.
        EXPECT_EQ(legendNames(chart), QStringList({"Sales", "Support"})) << version << ": a new chart with series";

        // the context menu switches it off and on
        chart.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
        QWidget* viewport = chart.findChild<QChartView*>()->viewport();
        // Raises the context menu at the viewport's centre and clicks the action whose object name
        // is "menuLegend"; each call toggles the legend.
        auto clickLegend = [&] {
            const QPoint at = viewport->rect().center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
            QApplication::sendEvent(viewport, &event);
            auto* menu = qobject_cast<QMenu*>(chart.contextMenu());
            ASSERT_NE(menu, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
            QAction* legend = nullptr;
            for (QAction* a : menu->actions())
                if (a->objectName() == QLatin1String("menuLegend")) legend = a;
            ASSERT_NE(legend, nullptr);
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(legend).center());
        };
        clickLegend();
        // After one toggle, both the model flag and the drawn legend are off.
        EXPECT_FALSE(chart.Charts(0)->HasLegend()) << version;
        EXPECT_TRUE(legendNames(chart).isEmpty()) << version;
        // a saved chart keeps what its layout says, either way
        const QString without = chart.XMLData();
        clickLegend();
        EXPECT_TRUE(chart.Charts(0)->HasLegend()) << version;
        const QString with = chart.XMLData();
        ChartSpace reopened(version);
        reopened.setDataSource(pivot.get());
        // Loading the layouts saved with the legend off and then on shows that the saved layout
        // decides the legend, not the reopened space's default.
        reopened.setXMLData(without);
        EXPECT_TRUE(legendNames(reopened).isEmpty()) << version;
        reopened.setXMLData(with);
        EXPECT_EQ(legendNames(reopened), QStringList({"Sales", "Support"})) << version;

        // the picture shows it too: switched off, the picture is another
        const QImage shown = chart.render(600, 400);
        chart.Charts(0)->setHasLegend(false);
        // Rendering with and without the legend must give different images.
        EXPECT_NE(chart.render(600, 400), shown) << version;
    }
}

TEST_F(PivotChartTest, AHiddenChartWaitsAndIsDrawnOncePerChangeWhenShown)
{
    auto pivot = newPivot(11);
    pivot->model()->addField(PivotArea::Row, "Region");
    pivot->model()->addTotal("Hours");
    ChartSpace chart(11);
    chart.resize(600, 400);
    chart.setDataSource(pivot.get());
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    // drawCount is read as a baseline after the first exposure, so only later drawings are
    // counted.
    int drawn = chart.drawCount();
    pivot->model()->addField(PivotArea::Column, "Department");
    // The series count updates as soon as the model changes, before any events run; only the
    // drawing waits.
    EXPECT_EQ(chart.Charts(0)->SeriesCount(), 2) << "the data at once";
    QCoreApplication::processEvents();
    // Processing events draws exactly once for the one change.
    EXPECT_EQ(chart.drawCount(), drawn + 1) << "one change, one drawing";
    // options of the pivot's window alone draw nothing
    pivot->setMaxWidth(500);
    pivot->setMaxHeight(300);
    pivot->setDisplayFieldList(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(chart.drawCount(), drawn + 1);

    chart.hide();
    // A new baseline is taken after hiding, because hiding itself may draw.
    drawn = chart.drawCount();
    pivot->model()->addField(PivotArea::Column, "Date", "Year");
    pivot->model()->setDisplayGrandTotals(false);
    QCoreApplication::processEvents();
    // Two view changes while hidden draw nothing.
    EXPECT_EQ(chart.drawCount(), drawn) << "nothing drawn while hidden";
    // a picture asked for meanwhile shows the pivot's view as it is now
    EXPECT_EQ(chart.Charts(0)->SeriesCount(), 2) << "not pulled yet";
    chart.render(300, 200);
    // Rendering pulls the current view: 2 departments × 3 years = 6 series, with no grand-total
    // series because grand totals are off.
    EXPECT_EQ(chart.Charts(0)->SeriesCount(), 6) << "two departments by three years";
    chart.show();
    // Showing the chart draws once for both pending changes.
    EXPECT_EQ(chart.drawCount(), drawn + 1) << "drawn once when shown";
}
