// The chart space's object model: charts, series and their literal data.
#include "chartspace.h"

#include "chartdraw.h"
#include "gifwriter.h"

#include "platform/vb/conversions.h"
#include "platform/vb/error.h"
#include "platform/win/filewrite.h"

#include <QBuffer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

#include <algorithm>
#include <cmath>

namespace owc {

namespace {

const QString kSource = QStringLiteral("ChartSpace");

// Every data setter calls this before it changes anything, so a data source other than -1 raises
// vb::Error 5 and leaves the series or chart as it was.
void requireLiteral(int dataSource)
{
    if (dataSource != ch::DataLiteral)
        throw vb::Error(vb::err::InvalidProcedureCall,
                        QStringLiteral("Only literal data (data source -1) can be given to the chart."),
                        kSource);
}

// A literal as a list of texts: one text, a list of texts or a list of values.
QStringList literalTexts(const QVariant& data)
{
    // An invalid or null variant gives an empty list. For Series::SetData this clears the caption,
    // and for Chart::SetData it removes every series.
    if (!data.isValid() || data.isNull())
        return {};
    if (data.typeId() == QMetaType::QStringList)
        return data.toStringList();
    if (data.typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant& v : data.toList())
            out << v.toString();
        return out;
    }
    // Any other type becomes a one-element list through toString. For example, the integer 5 gives
    // {"5"}.
    return {data.toString()};
}

double literalNumber(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return 0.0;
    switch (v.typeId()) {
    case QMetaType::QString: {
        const QString text = v.toString().trimmed();
        if (text.isEmpty())
            return 0.0;
        const std::optional<double> d = vb::ParseNumber(text);
        if (!d)
            throw vb::Error(vb::err::TypeMismatch,
                            QStringLiteral("The chart value \"%1\" is not a number.").arg(text), kSource);
        return *d;
    }
    default: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok)
            throw vb::Error(vb::err::TypeMismatch,
                            QStringLiteral("A chart value is not a number."), kSource);
        return d;
    }
    }
}

// A literal as a list of numbers: one value, a list of texts or a list of values.
QList<double> literalNumbers(const QVariant& data)
{
    // The whole list is converted before the caller assigns it, so an unreadable element throws
    // before any stored values are replaced.
    QList<double> out;
    if (!data.isValid() || data.isNull())
        return out;
    if (data.typeId() == QMetaType::QStringList) {
        for (const QString& s : data.toStringList())
            out << literalNumber(s);
    } else if (data.typeId() == QMetaType::QVariantList) {
        for (const QVariant& v : data.toList())
            out << literalNumber(v);
    } else {
        out << literalNumber(data);
    }
    return out;
}

// There are three ranges: 0–17, 18–38 and 41–45. The numbers 39 and 40 fall in the gap and are
// rejected, as are negative numbers and numbers above 45.
bool isChartType(int type)
{
    return (type >= ch::ColumnClustered && type <= ch::SmoothLineStacked100Markers) ||
           (type >= ch::Pie && type <= ch::RadarSmoothLineMarkers) ||
           (type >= ch::PolarMarkers && type <= ch::PolarSmoothLineMarkers);
}

}  // namespace

// ---- constants, titles and axes -------------------------------------------------------

void ChartTitle::setCaption(const QString& caption)
{
    // A title belongs either to a chart or axis (m_chart is set) or to the chart space's own title
    // (m_space is set by the ChartSpace constructor). Whichever owner is set is told to redraw. A
    // title with neither only stores the caption.
    m_caption = caption;
    if (m_chart)
        m_chart->changed();
    else if (m_space)
        m_space->refresh();
}

void ChartScaling::setOrientation(int orientation)
{
    // Only 0 (min to max) and 1 (max to min) are accepted. Any other number, such as 2, throws and
    // leaves the orientation unchanged.
    if (orientation != ch::ScaleOrientationMinMax && orientation != ch::ScaleOrientationMaxMin)
        throw vb::Error(vb::err::InvalidProcedureCall,
                        QStringLiteral("%1 is no scaling orientation.").arg(orientation), kSource);
    m_orientation = orientation;
    if (m_chart)
        m_chart->changed();
}

ChartAxis::ChartAxis(Chart* chart, int position) : m_chart(chart), m_position(position)
{
    // These back-pointers let edits of an axis title or its scaling redraw the owning chart.
    m_title.m_chart = chart;
    m_scaling.m_chart = chart;
}

void ChartAxis::setNumberFormat(const QString& format)
{
    m_numberFormat = format;
    m_chart->changed();
}

void ChartAxis::setHasTitle(bool on)
{
    m_hasTitle = on;
    m_chart->changed();
}

// ---- Series ---------------------------------------------------------------------------

void Series::SetData(int dimension, int dataSource, const QVariant& data)
{
    // Checked before the switch, so a bad data source changes nothing.
    requireLiteral(dataSource);
    switch (dimension) {
    case ch::DimSeriesNames: {
        const QStringList names = literalTexts(data);
        // Only the first name is used. A list {"A","B"} gives the caption "A".
        m_caption = names.isEmpty() ? QString() : names.first();
        break;
    }
    case ch::DimCategories:
        // The charts here share one category axis per chart.
        m_chart->m_categories = literalTexts(data);
        break;
    case ch::DimValues:
        m_values = literalNumbers(data);
        break;
    default:
        throw vb::Error(vb::err::InvalidProcedureCall,
                        QStringLiteral("%1 is no data dimension of a series.").arg(dimension), kSource);
    }
    // Reached only for the three known dimensions. The default case throws first, so a bad
    // dimension causes no redraw.
    m_chart->changed();
}

// ---- Chart ----------------------------------------------------------------------------

Chart::Chart(ChartSpace* space) : m_space(space)
{
    m_title.m_chart = this;
    // All four axes are always made, in this order. Axes() filters them by chart type, so an axis
    // that is hidden for one type keeps its settings when the type changes back.
    for (int position : {ch::AxisPositionBottom, ch::AxisPositionLeft, ch::AxisPositionTop, ch::AxisPositionRight})
        m_axes.push_back(std::make_unique<ChartAxis>(this, position));
}

void Chart::setHasTitle(bool on)
{
    m_hasTitle = on;
    changed();
}

int Chart::AxesCount() const
{
    switch (m_type) {
    case ch::Pie:
    case ch::PieExploded:
    case ch::PieStacked:
    case ch::Doughnut:
    case ch::DoughnutExploded:
        return 0;
    default:
        // Doughnuts (32 and 33) lie below RadarLine and are therefore listed explicitly. Radar
        // types (34–38) and polar types (41–45) get one axis. For example, Area (29) gives 2 and
        // PolarLine (42) gives 1.
        return m_type >= ch::RadarLine ? 1 : 2;
    }
}

const ChartAxis* Chart::Axes(int position) const
{
    const int count = AxesCount();
    // With two axes, only bottom and left are returned. With one axis, only left is returned. A
    // radar chart asked for bottom therefore gets nullptr, even though the axis object exists.
    const bool shown = (count == 2 && (position == ch::AxisPositionBottom || position == ch::AxisPositionLeft)) ||
                       (count == 1 && position == ch::AxisPositionLeft);
    if (!shown)
        return nullptr;
    for (const auto& a : m_axes)
        if (a->Position() == position)
            return a.get();
    return nullptr;
}

ChartAxis* Chart::Axes(int position)
{
    // Forwards to the const overload. The const_cast only removes a constness that this non-const
    // call added.
    return const_cast<ChartAxis*>(static_cast<const Chart*>(this)->Axes(position));
}

void Chart::setType(int type)
{
    if (!isChartType(type))
        throw vb::Error(vb::err::InvalidProcedureCall,
                        QStringLiteral("%1 is no chart type.").arg(type), kSource);
    m_type = type;
    changed();
}

void Chart::setHasLegend(bool on)
{
    m_hasLegend = on;
    changed();
}

void Chart::setBorderColor(long color)
{
    m_borderColor = color;
    changed();
}

void Chart::setBorderWeight(int weight)
{
    // Negative weights are clamped, so -3 is stored as 0.
    m_borderWeight = std::max(0, weight);
    changed();
}

void Chart::setInteriorColor(long color)
{
    m_interiorColor = color;
    changed();
}

void Chart::SetData(int dimension, int dataSource, const QVariant& data)
{
    if (dataSource == ch::DataSourceFirst) {
        if (!m_space || !m_space->DataSource())
            throw vb::Error(vb::err::InvalidProcedureCall,
                            QStringLiteral("The chart space has no data source."), kSource);
        // For names and categories, only PivotColumns and PivotRows turn the flag on; any other
        // number clears it. DimValues and DimYValues share m_refs.values. The function returns
        // before changed(), and redrawing is left to pullFromPivot.
        const int ref = data.toInt();
        switch (dimension) {
        case ch::DimSeriesNames: m_refs.seriesColumns = ref == ch::PivotColumns; break;
        case ch::DimCategories: m_refs.categoryRows = ref == ch::PivotRows; break;
        case ch::DimValues:
        case ch::DimYValues: m_refs.values = ref; break;
        case ch::DimXValues: m_refs.xValues = ref; break;
        case ch::DimBubbleValues: m_refs.bubbleValues = ref; break;
        default:
            throw vb::Error(vb::err::InvalidProcedureCall,
                            QStringLiteral("%1 is no data dimension of a chart.").arg(dimension), kSource);
        }
        m_space->pullFromPivot();
        return;
    }
    requireLiteral(dataSource);
    switch (dimension) {
    case ch::DimXValues:
    case ch::DimBubbleValues:
        // X values and bubble sizes go to the first series, which is made if none exists yet.
        if (m_series.empty())
            m_series.push_back(std::make_unique<Series>(this));
        (dimension == ch::DimXValues ? m_series.front()->m_xValues : m_series.front()->m_bubbleValues) =
            literalNumbers(data);
        break;
    case ch::DimSeriesNames: {
        const QStringList names = literalTexts(data);
        // Series beyond the number of names are dropped first. The remaining series are renamed in
        // order and any missing ones are made. For example, three series with the names {"A","B"}
        // lose the third series, while the first two keep their values and take the new captions.
        while (m_series.size() > size_t(names.size()))
            m_series.pop_back();
        for (int i = 0; i < names.size(); ++i) {
            if (size_t(i) >= m_series.size())
                m_series.push_back(std::make_unique<Series>(this));
            m_series[size_t(i)]->m_caption = names[i];
        }
        // A count of 0 marks data of the chart's own rather than a pivot view.
        m_seriesInView = 0;
        break;
    }
    case ch::DimCategories:
        m_categories = literalTexts(data);
        m_categoriesInView = 0;
        break;
    case ch::DimValues:
    case ch::DimYValues:
        if (m_series.empty())
            m_series.push_back(std::make_unique<Series>(this));
        // Only the first series receives the values; any other series keep theirs.
        m_series.front()->m_values = literalNumbers(data);
        break;
    default:
        throw vb::Error(vb::err::InvalidProcedureCall,
                        QStringLiteral("%1 is no data dimension of a chart.").arg(dimension), kSource);
    }
    changed();
}

Series* Chart::SeriesCollection(int index) const
{
    if (index < 0 || size_t(index) >= m_series.size())
        return nullptr;
    return m_series[size_t(index)].get();
}

void Chart::changed()
{
    // A chart without a chart space only stores its settings.
    if (m_space)
        m_space->refresh();
}

// ---- ChartSpace -----------------------------------------------------------------------

struct ChartSpace::View {
    // The QChartView is parented to the ChartSpace widget, so Qt deletes it with the widget. This
    // struct only points at it.
    QChartView* view = nullptr;
};

ChartSpace::ChartSpace(int version, QWidget* parent)
    : QWidget(parent), m_version(version), m_view(std::make_unique<View>())
{
    m_spaceTitle.m_space = this;
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(2);
    auto* layout = new QVBoxLayout;
    layout->setSpacing(2);
    outer->addLayout(layout, 1);
    m_view->view = new QChartView(this);
    m_view->view->setRenderHint(QPainter::Antialiasing);
    // Events on the chart's viewport pass through ChartSpace::eventFilter.
    m_view->view->viewport()->installEventFilter(this);
    layout->addWidget(m_view->view, 1);
    setUpBinding(layout, outer);
    // The first drawing happens even with no charts; build is then given nullptr.
    refresh();
}

ChartSpace::~ChartSpace() { tearDownBinding(); }

QAbstractScrollArea* ChartSpace::chartView() const { return m_view ? m_view->view : nullptr; }

void ChartSpace::Clear()
{
    // The charts, with their series and axes, are destroyed here. Pointers returned earlier by
    // Charts() or ChartsAdd() no longer point to live objects.
    m_charts.clear();
    refresh();
}

Chart* ChartSpace::ChartsAdd()
{
    m_charts.push_back(std::make_unique<Chart>(this));
    refresh();
    return m_charts.back().get();
}

Chart* ChartSpace::Charts(int index) const
{
    if (index < 0 || size_t(index) >= m_charts.size())
        return nullptr;
    return m_charts[size_t(index)].get();
}

void ChartSpace::setInteriorColor(long color)
{
    m_interiorColor = color;
    refresh();
}

void ChartSpace::refresh()
{
    // While a pull from the pivot runs, m_pulling suppresses drawing, so the intermediate states
    // are not drawn.
    if (!m_view || !m_view->view || m_pulling)
        return;
    // WA_WState_ExplicitShowHide limits this to widgets hidden by an explicit hide(). A widget
    // that has simply never been shown still draws.
    if (m_drawingHeld || (isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide))) {
        // drawn when released or shown again
        m_drawPending = true;
        return;
    }
    m_drawPending = false;
    // Read through drawCount().
    ++m_drawCount;
    QChart* old = m_view->view->chart();
    // Only the first chart is drawn.
    QChart* chart = chartdraw::build(*this, m_charts.empty() ? nullptr : m_charts.front().get());
    // The queued connection runs fit after the plot-area change has been processed. The chart is
    // the context object, so the connection ends when the chart is deleted.
    connect(chart, &QChart::plotAreaChanged, chart, [chart] { chartdraw::fit(chart); },
            Qt::QueuedConnection);
    m_view->view->setChart(chart);
    // setChart releases ownership of the previous chart without deleting it, so it is deleted
    // here. Deleting a null pointer on the first draw is harmless.
    delete old;
    m_view->view->setBackgroundBrush(chartdraw::toQColor(m_interiorColor));
}

void ChartSpace::holdDrawing(bool held)
{
    m_drawingHeld = held;
    // Any number of changes made while drawing is held produce one drawing on release. Releasing
    // with nothing pending draws nothing.
    if (!held && m_drawPending)
        refresh();
}

void ChartSpace::catchUp()
{
    // Only one branch runs: a pending pull is taken in place of a pending drawing.
    if (m_pullPending)
        pullFromPivot();
    else if (m_drawPending)
        refresh();
}

void ChartSpace::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    catchUp();
}

QImage ChartSpace::render(int width, int height) const
{
    // A pull put off while hidden is run first, so the picture shows the pivot's current data.
    if (m_pullPending)
        const_cast<ChartSpace*>(this)->pullFromPivot();
    return chartdraw::render(*this, m_charts.empty() ? nullptr : m_charts.front().get(), width, height);
}

bool ChartSpace::ExportPicture(const QString& fileName, const QString& filterName, int width, int height)
{
    // An empty file name or a size below 1 returns false without rendering.
    if (fileName.isEmpty() || width <= 0 || height <= 0)
        return false;
    // The filter is trimmed and lowercased, so " PNG " selects PNG.
    const QString filter = filterName.trimmed().toLower();
    const QImage image = render(width, height);
    if (image.isNull())
        return false;
    if (filter == QLatin1String("gif"))
        return gif::write(image, fileName);
    if (filter == QLatin1String("png")) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        // The PNG is encoded in memory first. A failed open or save returns false before anything
        // is written. The result of tryWriteFile is negated, so a zero or false result counts as
        // success.
        return buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG") && !win::tryWriteFile(fileName, bytes);
    }
    // Any other filter name returns false.
    return false;
}

}  // namespace owc
