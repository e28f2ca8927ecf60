// The chart space bound to a pivot table: the pivot's view as chart data, the constants
// object, titles of the chart space, the field list, the chart-type menu, pictures as bytes
// and the layout as XML.
#include "chartspace.h"

#include "gifwriter.h"
#include "pivottable.h"

#include "platform/vb/error.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QtCharts/QChartView>

#include <algorithm>

namespace owc {

namespace {

// Source name given to each vb::Error this file throws, from both GetPicture and setXMLData.
const QString kSource = QStringLiteral("ChartSpace");

// Every chart type: its constant's name after "chChartType", and the text the chart-type
// menu shows.
struct TypeName {
    // The chart-type constant; byName, isType, the context menu and the layout XML all key on this
    // value.
    int type;
    const char* name;
    const char* text;
};
// The menu lists types in this order, byName builds its "chChartType…" names from the name column,
// and setXMLData accepts only the types listed here.
const TypeName kTypes[] = {
    {ch::ColumnClustered, "ColumnClustered", "Column Clustered"},
    {ch::ColumnStacked, "ColumnStacked", "Column Stacked"},
    {ch::ColumnStacked100, "ColumnStacked100", "Column Stacked 100"},
    {ch::BarClustered, "BarClustered", "Bar Clustered"},
    {ch::BarStacked, "BarStacked", "Bar Stacked"},
    {ch::BarStacked100, "BarStacked100", "Bar Stacked 100"},
    {ch::Line, "Line", "Line"},
    {ch::LineMarkers, "LineMarkers", "Line Markers"},
    {ch::LineStacked, "LineStacked", "Line Stacked"},
    {ch::LineStackedMarkers, "LineStackedMarkers", "Line Stacked Markers"},
    {ch::LineStacked100, "LineStacked100", "Line Stacked 100"},
    {ch::LineStacked100Markers, "LineStacked100Markers", "Line Stacked 100 Markers"},
    {ch::SmoothLine, "SmoothLine", "Smooth Line"},
    {ch::SmoothLineMarkers, "SmoothLineMarkers", "Smooth Line Markers"},
    {ch::SmoothLineStacked, "SmoothLineStacked", "Smooth Line Stacked"},
    {ch::SmoothLineStackedMarkers, "SmoothLineStackedMarkers", "Smooth Line Stacked Markers"},
    {ch::SmoothLineStacked100, "SmoothLineStacked100", "Smooth Line Stacked 100"},
    {ch::SmoothLineStacked100Markers, "SmoothLineStacked100Markers", "Smooth Line Stacked 100 Markers"},
    {ch::Pie, "Pie", "Pie"},
    {ch::PieExploded, "PieExploded", "Pie Exploded"},
    {ch::PieStacked, "PieStacked", "Pie Stacked"},
    {ch::ScatterMarkers, "ScatterMarkers", "Scatter Markers"},
    {ch::ScatterSmoothLineMarkers, "ScatterSmoothLineMarkers", "Scatter Smooth Line Markers"},
    {ch::ScatterSmoothLine, "ScatterSmoothLine", "Scatter Smooth Line"},
    {ch::ScatterLineMarkers, "ScatterLineMarkers", "Scatter Line Markers"},
    {ch::ScatterLine, "ScatterLine", "Scatter Line"},
    {ch::ScatterLineFilled, "ScatterLineFilled", "Scatter Line Filled"},
    {ch::Bubble, "Bubble", "Bubble"},
    {ch::BubbleLine, "BubbleLine", "Bubble Line"},
    {ch::Area, "Area", "Area"},
    {ch::AreaStacked, "AreaStacked", "Area Stacked"},
    {ch::AreaStacked100, "AreaStacked100", "Area Stacked 100"},
    {ch::Doughnut, "Doughnut", "Doughnut"},
    {ch::DoughnutExploded, "DoughnutExploded", "Doughnut Exploded"},
    {ch::RadarLine, "RadarLine", "Radar Line"},
    {ch::RadarLineMarkers, "RadarLineMarkers", "Radar Line Markers"},
    {ch::RadarLineFilled, "RadarLineFilled", "Radar Line Filled"},
    {ch::RadarSmoothLine, "RadarSmoothLine", "Radar Smooth Line"},
    {ch::RadarSmoothLineMarkers, "RadarSmoothLineMarkers", "Radar Smooth Line Markers"},
    {ch::PolarMarkers, "PolarMarkers", "Polar Markers"},
    {ch::PolarLine, "PolarLine", "Polar Line"},
    {ch::PolarLineMarkers, "PolarLineMarkers", "Polar Line Markers"},
    {ch::PolarSmoothLine, "PolarSmoothLine", "Polar Smooth Line"},
    {ch::PolarSmoothLineMarkers, "PolarSmoothLineMarkers", "Polar Smooth Line Markers"},
};

// A pivot reference meaning "none": valuesOf returns an empty list for it, so a series without x
// or bubble totals gets no such values.
constexpr int kNoRef = -100;
// The error number setXMLData throws for any layout it cannot read.
constexpr qint32 kNoInterface = static_cast<qint32>(0x80004002u);

// Only these four positions are accepted for an axis read from layout XML; any other aborts the
// whole read.
bool isPosition(int position)
{
    return position == ch::AxisPositionTop || position == ch::AxisPositionBottom || position == ch::AxisPositionLeft ||
           position == ch::AxisPositionRight;
}


// True only for a type listed in kTypes; setXMLData rejects a chart with any other type before
// changing anything.
bool isType(int type)
{
    return std::any_of(std::begin(kTypes), std::end(kTypes), [type](const TypeName& t) { return t.type == type; });
}

}  // namespace

// Looks a constant up by its VB name, e.g. "chChartTypePie" gives the value of ch::Pie; an unknown
// name gives nullopt rather than an error.
std::optional<int> ChartConstants::byName(const QString& name)
{
    // Built once on the first call; the dimension, axis and scale values are read from the fields
    // of a default ChartConstants.
    static const QHash<QString, int> names = [] {
        const ChartConstants c;
        QHash<QString, int> h = {
            {"chDimSeriesNames", c.chDimSeriesNames},
            {"chDimCategories", c.chDimCategories},
            {"chDimValues", c.chDimValues},
            {"chDimXValues", c.chDimXValues},
            {"chDimYValues", c.chDimYValues},
            {"chDimBubbleValues", c.chDimBubbleValues},
            {"chDataLiteral", c.chDataLiteral},
            {"chPivotColumns", c.chPivotColumns},
            {"chPivotRows", c.chPivotRows},
            {"chAxisPositionTop", c.chAxisPositionTop},
            {"chAxisPositionBottom", c.chAxisPositionBottom},
            {"chAxisPositionLeft", c.chAxisPositionLeft},
            {"chAxisPositionRight", c.chAxisPositionRight},
            {"chScaleOrientationMinMax", c.chScaleOrientationMinMax},
            {"chScaleOrientationMaxMin", c.chScaleOrientationMaxMin},
        };
        // Each chart type gets the prefix, so "ColumnClustered" is found as
        // "chChartTypeColumnClustered".
        for (const TypeName& t : kTypes)
            h.insert(QStringLiteral("chChartType") + QLatin1String(t.name), t.type);
        return h;
    }();
    const auto it = names.constFind(name);
    if (it == names.constEnd())
        return std::nullopt;
    return it.value();
}

// What a chart space bound to a pivot table adds: the pivot, its field list and the drop
// areas for series and categories.
struct ChartSpace::Bound {
    // Turns null if the pivot is destroyed, so DataSource gives nullptr rather than a dangling
    // pointer.
    QPointer<PivotTable> pivot;
    // The link to the pivot's changed signal, kept so setDataSource and tearDownBinding can cut
    // it.
    QMetaObject::Connection connection;
    // Connection string, a newline and the data member; pivotFieldsChanged rebuilds the list only
    // when this key changes.
    QString fieldsOf;  // the cube whose fields the list shows
    QTreeWidget* fieldList = nullptr;
    QFrame* seriesArea = nullptr;
    QFrame* categoryArea = nullptr;
    // the field being dragged from the list
    QString name, level;
    // True for an item under "Totals": such a drop adds a total, not a row or column field.
    bool measure = false;
    // pressed is set by a left press on a named item; moving once the pointer has travelled the
    // drag distance; a release drops only when both hold.
    bool pressed = false, moving = false;
    // Global position of the press, measured against to decide when a drag starts.
    QPoint start;
};

namespace {

// A hidden panel with a disabled hint label; setDisplayFieldList shows it, and its object name
// lets it be found by name.
QFrame* dropFrame(QWidget* parent, const QString& name, const QString& hint)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(4, 2, 4, 2);
    auto* label = new QLabel(hint, frame);
    label->setEnabled(false);
    layout->addWidget(label);
    frame->hide();
    return frame;
}

}  // namespace

// Creates the binding state: the series area goes above the chart column's content (index 0), the
// category area below it, the field list to the right in the outer layout. All start hidden, and
// the list's viewport is filtered so eventFilter handles drags from it.
void ChartSpace::setUpBinding(QVBoxLayout* column, QHBoxLayout* outer)
{
    m_bound = new Bound;
    m_bound->seriesArea = dropFrame(this, QStringLiteral("seriesArea"), QStringLiteral("Drop Series Fields Here"));
    m_bound->categoryArea = dropFrame(this, QStringLiteral("categoryArea"), QStringLiteral("Drop Category Fields Here"));
    column->insertWidget(0, m_bound->seriesArea);
    column->addWidget(m_bound->categoryArea);
    m_bound->fieldList = new QTreeWidget(this);
    m_bound->fieldList->setObjectName(QStringLiteral("chartFieldList"));
    m_bound->fieldList->setHeaderLabel(QStringLiteral("Chart Field List"));
    m_bound->fieldList->setMaximumWidth(200);
    m_bound->fieldList->viewport()->installEventFilter(this);
    m_bound->fieldList->hide();
    outer->addWidget(m_bound->fieldList);
}

// Cuts the pivot link before deleting, so later pivot changes no longer reach this space;
// resetting m_bound to nullptr makes DataSource and eventFilter see no binding.
void ChartSpace::tearDownBinding()
{
    if (m_bound && m_bound->connection)
        disconnect(m_bound->connection);
    delete m_bound;
    m_bound = nullptr;
}

// ---- the chart of a pivot table ------------------------------------------------------

PivotTable* ChartSpace::DataSource() const { return m_bound ? m_bound->pivot.data() : nullptr; }

// One instance shared by every chart space, created on the first call.
const ChartConstants& ChartSpace::Constants() const
{
    static const ChartConstants constants;
    return constants;
}

// Needs setUpBinding to have run, since m_bound is used unchecked. The old link is dropped so only
// one pivot drives the chart; with nullptr the field list is cleared and pullFromPivot returns at
// once, leaving the chart data as it was.
void ChartSpace::setDataSource(PivotTable* pivot)
{
    if (m_bound->connection)
        disconnect(m_bound->connection);
    m_bound->pivot = pivot;
    if (pivot)
        m_bound->connection = connect(pivot, &PivotTable::changed, this, [this] {
            pivotFieldsChanged();
            pullWhenShown();
        });
    pivotFieldsChanged();
    pullFromPivot();
}

void ChartSpace::pullWhenShown()
{
    // A chart space its window hid takes the pivot's view when it is shown again (or when
    // a picture of it is asked for).
    if (isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide)) {
        // Only a flag here; pullFromPivot clears it when the pull is made.
        m_pullPending = true;
        return;
    }
    // soon=true so several changes in one event-loop pass are drawn with a single refresh.
    pullFromPivot(true);
}

// For each chart with pivot references, categories are rebuilt from the row members and series
// from the column members, with values from the referenced totals; then the space is redrawn now,
// or once from a queued call when soon is set. Returns at once without a pivot or while a pull is
// running.
void ChartSpace::pullFromPivot(bool soon)
{
    PivotTable* pivot = DataSource();
    // Cleared before any early return, so a pending pull is dropped even when there is no pivot.
    m_pullPending = false;
    if (!pivot || m_pulling)
        return;
    // Versions 10 and 11 draw the pivot's view by themselves, with a legend once they have
    // series.
    if (m_version >= 10) {
        // A first chart with no references takes series from the columns, categories from the rows
        // and values from total 0.
        if (m_charts.empty()) {
            m_charts.push_back(std::make_unique<Chart>(this));
            m_charts.front()->m_hasLegend = true;
        }
        Chart* first = m_charts.front().get();
        if (!first->m_refs.any()) {
            first->m_refs.seriesColumns = true;
            first->m_refs.categoryRows = true;
            first->m_refs.values = 0;
        }
    }
    const PivotModel* model = pivot->model();
    // the members of the axes (the grand total where an axis has none)
    // At most so many categories and series are drawn: a chart of thousands has no room for
    // more, and each bar costs time and memory.
    auto members = [](const QList<PivotItem>& items, int most) {
        // Indices of Member items up to most; with none, the last item's index alone, e.g.
        // [GrandTotal] gives [0], while an empty list gives [].
        QList<int> out;
        for (int i = 0; i < items.size() && out.size() < most; ++i)
            if (items[i].kind == PivotItem::Member)
                out << i;
        if (out.isEmpty() && !items.isEmpty())
            out << int(items.size()) - 1;
        return out;
    };
    // A grand total is named by whole; other items join their non-empty captions with spaces, e.g.
    // {"East", "", "North"} gives "East North".
    auto label = [](const PivotItem& item, const QString& whole) {
        if (item.kind == PivotItem::GrandTotal)
            return whole;
        QStringList parts;
        for (const QString& c : item.captions)
            if (!c.isEmpty())
                parts << c;
        return parts.join(QLatin1Char(' '));
    };
    const QList<int> rows = members(model->rowItems(), kMostCategories);
    const QList<int> columns = members(model->columnItems(), kMostSeries);
    // Counts every member without the cap, so m_categoriesInView and m_seriesInView report the
    // view's full size even when fewer are drawn.
    auto memberCount = [](const QList<PivotItem>& items) {
        return int(std::count_if(items.begin(), items.end(), [](const PivotItem& i) { return i.kind == PivotItem::Member; }));
    };
    const int rowMembers = memberCount(model->rowItems()), columnMembers = memberCount(model->columnItems());
    // One value per drawn row for the given column and total; invalid or null cells become 0. A
    // total that is kNoRef, negative or past totalCount gives an empty list, e.g. total 2 when
    // totalCount is 2.
    auto valuesOf = [&](int column, int total) {
        QList<double> out;
        if (total == kNoRef || total < 0 || total >= model->totalCount())
            return out;
        for (int r : rows) {
            const QVariant v = model->value(r, column, total);
            out << (v.isValid() && !v.isNull() ? v.toDouble() : 0.0);
        }
        return out;
    };
    // While set, a nested pullFromPivot returns at once.
    m_pulling = true;
    for (const auto& chart : m_charts) {
        const Chart::PivotRefs& refs = chart->m_refs;
        if (!refs.any())
            continue;
        // Counted only for the axes this chart takes from the pivot; otherwise 0.
        chart->m_categoriesInView = refs.categoryRows ? rowMembers : 0;
        chart->m_seriesInView = refs.seriesColumns ? columnMembers : 0;
        // Without row references the chart keeps its own categories.
        if (refs.categoryRows) {
            chart->m_categories.clear();
            for (int r : rows)
                chart->m_categories << label(model->rowItems()[r], QStringLiteral("Total"));
        }
        // Caption of the referenced total, a negative reference clamped to 0; empty when there are
        // no totals or total() gives null. It names the grand-total series and the single series
        // when there are no column items.
        const QString totalName = model->totalCount() > 0 ? model->total(std::max(0, refs.values))
                                                                ? model->total(std::max(0, refs.values))->Caption()
                                                                : QString()
                                                          : QString();
        // Without column references a single series is taken from the last column item, or column
        // 0 when there are none.
        const QList<int> seriesColumns =
            refs.seriesColumns ? columns : QList<int>{model->columnItems().isEmpty() ? 0 : int(model->columnItems().size()) - 1};
        // Rebuilt on every pull: the previous Series objects are destroyed here.
        chart->m_series.clear();
        for (int c : seriesColumns) {
            auto series = std::make_unique<Series>(chart.get());
            series->m_caption = model->columnItems().isEmpty() ? totalName : label(model->columnItems()[c], totalName);
            series->m_values = valuesOf(c, refs.values);
            // x and bubble values stay empty unless the references name a valid total.
            series->m_xValues = valuesOf(c, refs.xValues);
            series->m_bubbleValues = valuesOf(c, refs.bubbleValues);
            chart->m_series.push_back(std::move(series));
        }
    }
    m_pulling = false;
    if (!soon) {
        // Not deferred: redraw now.
        refresh();
        return;
    }
    // Coalesces redraws: any number of deferred pulls before the event loop runs queue one call,
    // e.g. three pivot changes give one refresh, made only if m_drawPending is still set when the
    // call arrives.
    m_drawPending = true;
    if (m_drawQueued)
        return;
    m_drawQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_drawQueued = false;
            if (m_drawPending)
                refresh();
        },
        Qt::QueuedConnection);
}

void ChartSpace::setHasChartSpaceTitle(bool on)
{
    // Stored and drawn at once.
    m_hasSpaceTitle = on;
    refresh();
}

void ChartSpace::setDisplayFieldList(bool on)
{
    // Needs the binding; the list and both drop areas are shown or hidden together.
    m_displayFieldList = on;
    m_bound->fieldList->setVisible(on);
    m_bound->seriesArea->setVisible(on);
    m_bound->categoryArea->setVisible(on);
}

// Only stored; it round-trips through the layout XML.
void ChartSpace::setDisplayPropertyToolbox(bool on) { m_displayToolbox = on; }

// These three need the binding, as m_bound is used unchecked.
QWidget* ChartSpace::fieldListWidget() const { return m_bound->fieldList; }
QWidget* ChartSpace::seriesDropArea() const { return m_bound->seriesArea; }
QWidget* ChartSpace::categoryDropArea() const { return m_bound->categoryArea; }

void ChartSpace::pivotFieldsChanged()
{
    PivotTable* pivot = DataSource();
    const PivotModel* model = pivot ? pivot->model() : nullptr;
    // Without a pivot, model or binding the key is empty, which clears the list; an unchanged key
    // keeps the list and its expanded state.
    const QString key = model && model->isBound() ? model->ConnectionString() + QLatin1Char('\n') + model->DataMember() : QString();
    if (key == m_bound->fieldsOf)
        return;
    m_bound->fieldsOf = key;
    QTreeWidget* list = m_bound->fieldList;
    list->clear();
    if (key.isEmpty())
        return;
    for (const olap::Dimension& d : model->cube()->dimensions()) {
        // A dimension's top item carries only its name, so dragging it passes an empty level to
        // addField.
        auto* top = new QTreeWidgetItem(list, {d.name});
        top->setData(0, Qt::UserRole, d.name);
        for (const olap::Level& l : d.levels) {
            // Role layout read by eventFilter: UserRole holds the dimension or measure name,
            // UserRole+1 the level, UserRole+2 the measure flag.
            auto* item = new QTreeWidgetItem(top, {l.name});
            item->setData(0, Qt::UserRole, d.name);
            item->setData(0, Qt::UserRole + 1, l.name);
        }
    }
    // This node has no name in UserRole, so pressing it never starts a drag.
    auto* totals = new QTreeWidgetItem(list, {QStringLiteral("Totals")});
    for (const olap::MeasureDef& m : model->cube()->measures()) {
        auto* item = new QTreeWidgetItem(totals, {m.name});
        item->setData(0, Qt::UserRole, m.name);
        item->setData(0, Qt::UserRole + 2, true);
    }
    totals->setExpanded(true);
}

QList<int> ChartSpace::menuChartTypes() const
{
    QList<int> out;
    // Empty below version 10, which makes contextMenuEvent fall back to the default handling.
    if (m_version < 10)
        return out;
    for (const TypeName& t : kTypes)
        out << t.type;
    return out;
}

// A new menu is built for each request and deleted on close; its legend and type actions act only
// on the first chart.
void ChartSpace::contextMenuEvent(QContextMenuEvent* event)
{
    if (menuChartTypes().isEmpty() || m_charts.empty()) {
        QWidget::contextMenuEvent(event);
        return;
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("chartTypeMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* legend = menu->addAction(QStringLiteral("Legend"));
    legend->setObjectName(QStringLiteral("menuLegend"));
    legend->setCheckable(true);
    legend->setChecked(m_charts.front()->HasLegend());
    // The actions check for charts again, as setXMLData may have left none by the time an action
    // is chosen.
    connect(legend, &QAction::triggered, this, [this](bool on) {
        if (!m_charts.empty())
            m_charts.front()->setHasLegend(on);
    });
    menu->addSeparator();
    const int current = m_charts.front()->Type();
    for (const TypeName& t : kTypes) {
        QAction* action = menu->addAction(QString::fromLatin1(t.text));
        action->setCheckable(true);
        action->setChecked(t.type == current);
        const int type = t.type;
        connect(action, &QAction::triggered, this, [this, type] {
            if (!m_charts.empty())
                m_charts.front()->setType(type);
        });
    }
    // Kept so contextMenu() can hand out the menu last popped up.
    m_menu = menu;
    menu->popup(event->globalPos());
    event->accept();
}

QWidget* ChartSpace::contextMenu() const { return m_menu; }

// Two jobs: a context menu on the chart view's viewport opens the chart-type menu, and mouse
// events on the field list's viewport drag fields onto the pivot.
bool ChartSpace::eventFilter(QObject* watched, QEvent* event)
{
    if (chartView() && watched == chartView()->viewport() && event->type() == QEvent::ContextMenu) {
        contextMenuEvent(static_cast<QContextMenuEvent*>(event));
        return true;
    }
    if (!m_bound || watched != m_bound->fieldList->viewport())
        return QWidget::eventFilter(watched, event);
    Bound& b = *m_bound;
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        QTreeWidgetItem* item = b.fieldList->itemAt(me->position().toPoint());
        // Only a left press on an item with a name can start a drag.
        b.pressed = item && me->button() == Qt::LeftButton && !item->data(0, Qt::UserRole).toString().isEmpty();
        b.moving = false;
        if (b.pressed) {
            b.name = item->data(0, Qt::UserRole).toString();
            b.level = item->data(0, Qt::UserRole + 1).toString();
            b.measure = item->data(0, Qt::UserRole + 2).toBool();
            b.start = me->globalPosition().toPoint();
        }
    } else if (type == QEvent::MouseMove && b.pressed) {
        auto* me = static_cast<QMouseEvent*>(event);
        // Once moving, move events are consumed so the tree no longer sees them.
        if ((me->globalPosition().toPoint() - b.start).manhattanLength() >= QApplication::startDragDistance())
            b.moving = true;
        return b.moving;
    } else if (type == QEvent::MouseButtonRelease && b.pressed) {
        auto* me = static_cast<QMouseEvent*>(event);
        b.pressed = false;
        // A press and release without a drag passes through to the tree as a plain click.
        if (!b.moving)
            return false;
        const QPoint at = me->globalPosition().toPoint();
        // Tests a visible widget for the release point in its own coordinates.
        auto over = [&at](QWidget* w) { return w->isVisible() && w->rect().contains(w->mapFromGlobal(at)); };
        PivotTable* pivot = DataSource();
        if (!pivot)
            return true;
        try {
            // A measure dropped on the chart or either area becomes a total; a dimension or level
            // on the series area becomes a column field, on the category area a row field;
            // anywhere else nothing happens.
            if (b.measure) {
                if (over(chartView()) || over(b.seriesArea) || over(b.categoryArea))
                    pivot->model()->addTotal(b.name);
            } else if (over(b.seriesArea)) {
                pivot->model()->addField(PivotArea::Column, b.name, b.level);
            } else if (over(b.categoryArea)) {
                pivot->model()->addField(PivotArea::Row, b.name, b.level);
            }
        } catch (const vb::Error&) {
            // a field the pivot cannot take: nothing changes
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QByteArray ChartSpace::GetPicture(const QString& filterName, int width, int height) const
{
    // Only "gif", compared without case and surrounding spaces, with both sizes at least 1: " GIF
    // " at 100×50 passes, "png" or a width of 0 throws.
    if (filterName.trimmed().compare(QLatin1String("gif"), Qt::CaseInsensitive) != 0 || width < 1 || height < 1)
        throw vb::Error(vb::err::InvalidProcedureCall,
                        QStringLiteral("Pictures are given as \"gif\" with a width and height of at least one pixel."),
                        kSource);
    const QByteArray bytes = gif::encode(render(width, height));
    // Empty encoder output is reported as an error rather than returned.
    if (bytes.isEmpty())
        throw vb::Error(vb::err::PathFileAccess, QStringLiteral("The chart picture cannot be made."), kSource);
    return bytes;
}

// ---- the layout as XML ----------------------------------------------------------------

QString ChartSpace::XMLData() const
{
    // Builds ` name="value"` with the value escaped by layoutXmlText.
    auto attr = [](const char* name, const QString& value) -> QString {
        return QLatin1Char(' ') + QLatin1String(name) + QLatin1String("=\"") + layoutXmlText(value) + QLatin1Char('"');
    };
    // "1" or "0"; setXMLData reads anything but "1" as false.
    auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ChartLayout version=\"1\">\n");
    x += QLatin1String("<Space") + attr("hasTitle", flag(m_hasSpaceTitle)) + attr("title", m_spaceTitle.Caption()) +
         attr("interiorColor", QString::number(m_interiorColor)) + attr("fieldList", flag(m_displayFieldList)) +
         attr("toolbox", flag(m_displayToolbox)) + QLatin1String("/>\n");
    // One Chart element per chart with its Axis elements; pivot references, categories and series
    // are not written.
    for (const auto& c : m_charts) {
        x += QLatin1String("<Chart") + attr("type", QString::number(c->m_type)) + attr("hasLegend", flag(c->m_hasLegend)) +
             attr("hasTitle", flag(c->m_hasTitle)) + attr("title", c->m_title.Caption()) + QLatin1String(">\n");
        for (const auto& a : c->m_axes)
            x += QLatin1String("<Axis") + attr("position", QString::number(a->Position())) +
                 attr("numberFormat", a->NumberFormat()) + attr("hasTitle", flag(a->HasTitle())) +
                 attr("title", a->Title()->Caption()) + attr("orientation", QString::number(a->Scaling()->Orientation())) +
                 QLatin1String("/>\n");
        x += QLatin1String("</Chart>\n");
    }
    x += QLatin1String("</ChartLayout>\n");
    return x;
}

// Two phases: the whole text is parsed into local structs, any fault throwing before anything
// changes; only then are the charts replaced. A Chart whose type is not in kTypes aborts with the
// space untouched.
void ChartSpace::setXMLData(const QString& xml)
{
    struct AxisLayout {
        int position;
        QString numberFormat, title;
        bool hasTitle;
        int orientation;
    };
    struct ChartLayout {
        int type;
        bool hasLegend, hasTitle;
        QString title;
        QList<AxisLayout> axes;
    };
    auto unusable = [](const QString& why) {
        throw vb::Error(kNoInterface, QStringLiteral("The chart layout cannot be read: %1").arg(why), kSource);
    };
    QXmlStreamReader r(xml);
    if (!r.readNextStartElement() || r.name() != QLatin1String("ChartLayout"))
        unusable(QStringLiteral("no chart layout"));
    bool hasSpaceTitle = false, fieldList = false, toolbox = false;
    QString spaceTitle;
    // Kept at the current colour when the attribute is missing or not a number.
    long interior = m_interiorColor;
    QList<ChartLayout> charts;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        const auto a = r.attributes();
        auto text = [&a](const char* n) { return a.value(QLatin1String(n)).toString(); };
        auto on = [&a](const char* n) { return a.value(QLatin1String(n)) == QLatin1String("1"); };
        // Throws when the attribute is missing or not an integer.
        auto number = [&a, &unusable](const char* n) {
            bool ok = false;
            const int v = a.value(QLatin1String(n)).toInt(&ok);
            if (!ok)
                unusable(QStringLiteral("%1 is no number").arg(QLatin1String(n)));
            return v;
        };
        if (r.name() == QLatin1String("Space")) {
            hasSpaceTitle = on("hasTitle");
            spaceTitle = text("title");
            fieldList = on("fieldList");
            toolbox = on("toolbox");
            bool ok = false;
            const long c = a.value(QLatin1String("interiorColor")).toLong(&ok);
            if (ok)
                interior = c;
        } else if (r.name() == QLatin1String("Chart")) {
            const int type = number("type");
            if (!isType(type))
                unusable(QStringLiteral("%1 is no chart type").arg(type));
            charts.append({type, on("hasLegend"), on("hasTitle"), text("title"), {}});
        } else if (r.name() == QLatin1String("Axis") && !charts.isEmpty()) {
            const int position = number("position");
            const int orientation = number("orientation");
            if (!isPosition(position) ||
                (orientation != ch::ScaleOrientationMinMax && orientation != ch::ScaleOrientationMaxMin))
                unusable(QStringLiteral("an axis cannot be read"));
            charts.last().axes.append({position, text("numberFormat"), text("title"), on("hasTitle"), orientation});
        }
    }
    if (r.hasError())
        unusable(r.errorString());

    // Read whole: now take it over. The pivot references stay with the first chart.
    Chart::PivotRefs refs = m_charts.empty() ? Chart::PivotRefs() : m_charts.front()->m_refs;
    // A pullFromPivot reached while the charts are replaced returns at once.
    m_pulling = true;
    m_charts.clear();
    for (const ChartLayout& cl : charts) {
        auto chart = std::make_unique<Chart>(this);
        chart->m_type = cl.type;
        chart->m_hasLegend = cl.hasLegend;
        chart->m_hasTitle = cl.hasTitle;
        chart->m_title.m_caption = cl.title;
        // Each axis layout updates the new chart's axes of the same position; a position the chart
        // lacks is dropped.
        for (const AxisLayout& al : cl.axes)
            for (auto& axis : chart->m_axes)
                if (axis->Position() == al.position) {
                    axis->m_numberFormat = al.numberFormat;
                    axis->m_hasTitle = al.hasTitle;
                    axis->m_title.m_caption = al.title;
                    axis->m_scaling.m_orientation = al.orientation;
                }
        m_charts.push_back(std::move(chart));
    }
    if (!m_charts.empty())
        m_charts.front()->m_refs = refs;
    m_hasSpaceTitle = hasSpaceTitle;
    m_spaceTitle.m_caption = spaceTitle;
    m_interiorColor = interior;
    m_displayToolbox = toolbox;
    m_pulling = false;
    // Called after m_pulling is cleared; it also shows or hides the field list and drop areas,
    // then the chart is pulled from the pivot, which redraws, or just redrawn.
    setDisplayFieldList(fieldList);
    if (DataSource())
        pullFromPivot();
    else
        refresh();
}

}  // namespace owc
