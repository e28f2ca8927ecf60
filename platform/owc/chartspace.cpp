// The chart space's object model: charts, series and their literal data.
#include "chartspace.h"

#include "chartdraw.h"
#include "gifwriter.h"

#include "platform/vb/conversions.h"
#include "platform/vb/error.h"

#include <QFileInfo>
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

bool isChartType(int type)
{
    return (type >= ch::ColumnClustered && type <= ch::SmoothLineStacked100) ||
           (type >= ch::Pie && type <= ch::RadarSmoothLineMarkers) ||
           (type >= ch::PolarMarkers && type <= ch::PolarSmoothLineMarkers);
}

}  // namespace

// ---- Series ---------------------------------------------------------------------------

void Series::SetData(int dimension, int dataSource, const QVariant& data)
{
    requireLiteral(dataSource);
    switch (dimension) {
    case ch::DimSeriesNames: {
        const QStringList names = literalTexts(data);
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
    m_chart->changed();
}

// ---- Chart ----------------------------------------------------------------------------

Chart::Chart(ChartSpace* space) : m_space(space) {}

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
    requireLiteral(dataSource);
    switch (dimension) {
    case ch::DimSeriesNames: {
        const QStringList names = literalTexts(data);
        while (m_series.size() > size_t(names.size()))
            m_series.pop_back();
        for (int i = 0; i < names.size(); ++i) {
            if (size_t(i) >= m_series.size())
                m_series.push_back(std::make_unique<Series>(this));
            m_series[size_t(i)]->m_caption = names[i];
        }
        break;
    }
    case ch::DimCategories:
        m_categories = literalTexts(data);
        break;
    case ch::DimValues:
        if (m_series.empty())
            m_series.push_back(std::make_unique<Series>(this));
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
    if (m_space)
        m_space->refresh();
}

// ---- ChartSpace -----------------------------------------------------------------------

struct ChartSpace::View {
    QChartView* view = nullptr;
};

ChartSpace::ChartSpace(int version, QWidget* parent)
    : QWidget(parent), m_version(version), m_view(std::make_unique<View>())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view->view = new QChartView(this);
    m_view->view->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(m_view->view);
    refresh();
}

ChartSpace::~ChartSpace() = default;

void ChartSpace::Clear()
{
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
    if (!m_view || !m_view->view)
        return;
    QChart* old = m_view->view->chart();
    QChart* chart = chartdraw::build(*this, m_charts.empty() ? nullptr : m_charts.front().get());
    connect(chart, &QChart::plotAreaChanged, chart, [chart] { chartdraw::fit(chart); },
            Qt::QueuedConnection);
    m_view->view->setChart(chart);
    delete old;
    m_view->view->setBackgroundBrush(chartdraw::toQColor(m_interiorColor));
}

QImage ChartSpace::render(int width, int height) const
{
    return chartdraw::render(*this, m_charts.empty() ? nullptr : m_charts.front().get(), width, height);
}

bool ChartSpace::ExportPicture(const QString& fileName, const QString& filterName, int width, int height)
{
    if (fileName.isEmpty() || width <= 0 || height <= 0)
        return false;
    const QString filter = filterName.trimmed().toLower();
    const QImage image = render(width, height);
    if (image.isNull())
        return false;
    if (filter == QLatin1String("gif"))
        return gif::write(image, fileName);
    if (filter == QLatin1String("png"))
        return image.save(fileName, "PNG");
    return false;
}

}  // namespace owc
