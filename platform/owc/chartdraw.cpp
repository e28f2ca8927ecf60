// The chart types drawn with Qt Charts. Types that Qt Charts has no series for are put
// together here from its series: stacked and 100% lines from summed values, doughnuts from
// pie series with a hole, bubbles from scatter markers sized per point, radar charts on a
// polar chart with the categories round the circle.
#include "chartdraw.h"

#include "chartspace.h"
#include "platform/vb/conversions.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLocale>
#include <QSignalBlocker>
#include <QPainter>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QHorizontalPercentBarSeries>
#include <QtCharts/QHorizontalStackedBarSeries>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPercentBarSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <QtCharts/QPolarChart>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QSplineSeries>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <memory>

namespace owc::chartdraw {

namespace {

// The series colours, in the order the component gives them.
const QColor kPalette[] = {QColor(0x99, 0x99, 0xff), QColor(0x99, 0x33, 0x66), QColor(0xff, 0xcc, 0x66),
                           QColor(0x66, 0xcc, 0xcc), QColor(0x66, 0x00, 0x66), QColor(0xff, 0x80, 0x80),
                           QColor(0x00, 0x66, 0xcc), QColor(0x99, 0xcc, 0x33), QColor(0x00, 0x00, 0x80),
                           QColor(0xff, 0x00, 0xff), QColor(0xcc, 0x99, 0x00), QColor(0x00, 0x99, 0x99)};
QColor colorAt(int i)
{
    constexpr int n = int(sizeof(kPalette) / sizeof(kPalette[0]));
    return kPalette[((i % n) + n) % n];
}

// Pie series drawn next to each other carry their number and their largest size.
const char* const kSideBySide = "owcSideBySide";
// Legend entries hidden for want of room; the chart's title before it said so.
const char* const kCutFromLegend = "owcCutFromLegend";
const char* const kTitleBeforeLegend = "owcTitleBeforeLegend";

// Lays the chart out now rather than on the next turn of the event loop.
void layOut(QChart* qc)
{
    if (QGraphicsLayout* layout = qc->layout())
        layout->activate();
    QCoreApplication::sendPostedEvents(qc, QEvent::LayoutRequest);
    if (QGraphicsLayout* layout = qc->layout())
        layout->activate();
}

// The legend names every drawn entry where there is room, else the title says how many it
// names: entries below the legend's lower edge are hidden rather than cut in half. What an
// earlier fitting did is undone first, so a chart given more room names more again.
void fitLegend(QChart* qc)
{
    QLegend* legend = qc->legend();
    if (!legend->isVisible() || !(legend->alignment() & (Qt::AlignLeft | Qt::AlignRight)))
        return;
    const QSignalBlocker quiet(qc);
    QVariant title = qc->property(kTitleBeforeLegend);
    if (title.isValid())
        qc->setTitle(title.toString());
    else
        qc->setProperty(kTitleBeforeLegend, title = qc->title());
    QList<QLegendMarker*> shown;
    for (QLegendMarker* m : legend->markers()) {
        if (m->property(kCutFromLegend).toBool()) {
            m->setVisible(true);
            m->setProperty(kCutFromLegend, QVariant());
        }
        if (m->isVisible())
            shown << m;
    }
    // how many entries lie above the legend's lower edge (entries shown again are laid out anew)
    const auto fitting = [&] {
        if (QGraphicsLayout* entries = legend->layout())
            entries->invalidate();
        layOut(qc);
        if (QGraphicsLayout* entries = legend->layout())
            entries->activate();
        const double limit = legend->rect().bottom() + 0.5;
        qsizetype n = 0;
        for (QGraphicsItem* group : legend->childItems())
            for (QGraphicsItem* entry : group->childItems())
                if (entry->isVisible() && entry->type() >= QGraphicsItem::UserType &&
                    entry->mapRectToItem(legend, entry->boundingRect()).bottom() <= limit)
                    ++n;
        return n;
    };
    qsizetype named = fitting();
    if (named >= shown.size())
        return;
    // the title's line takes room from the legend in turn
    for (int round = 0; round < 3; ++round) {
        const QString note = QStringLiteral("The legend names %1 of %2 entries").arg(QLocale().toString(named), QLocale().toString(shown.size()));
        qc->setTitle(title.toString().isEmpty() ? note : title.toString() + QStringLiteral("<br>") + note);
        const qsizetype now = std::min(fitting(), named);
        if (now == named)
            break;
        named = now;
    }
    for (qsizetype i = named; i < shown.size(); ++i) {
        shown[i]->setVisible(false);
        shown[i]->setProperty(kCutFromLegend, true);
    }
    layOut(qc);
}

enum class Family { Columns, Bars, Lines, Areas, Pies, Scatter, Bubbles, Radar, Polar };

Family familyOf(int type)
{
    switch (type) {
    case ch::ColumnClustered:
    case ch::ColumnStacked:
    case ch::ColumnStacked100:
        return Family::Columns;
    case ch::BarClustered:
    case ch::BarStacked:
    case ch::BarStacked100:
        return Family::Bars;
    case ch::Pie:
    case ch::PieExploded:
    case ch::PieStacked:
    case ch::Doughnut:
    case ch::DoughnutExploded:
        return Family::Pies;
    case ch::ScatterMarkers:
    case ch::ScatterSmoothLineMarkers:
    case ch::ScatterSmoothLine:
    case ch::ScatterLineMarkers:
    case ch::ScatterLine:
    case ch::ScatterLineFilled:
        return Family::Scatter;
    case ch::Bubble:
    case ch::BubbleLine:
        return Family::Bubbles;
    case ch::Area:
    case ch::AreaStacked:
    case ch::AreaStacked100:
        return Family::Areas;
    case ch::RadarLine:
    case ch::RadarLineMarkers:
    case ch::RadarLineFilled:
    case ch::RadarSmoothLine:
    case ch::RadarSmoothLineMarkers:
        return Family::Radar;
    case ch::PolarMarkers:
    case ch::PolarLine:
    case ch::PolarLineMarkers:
    case ch::PolarSmoothLine:
    case ch::PolarSmoothLineMarkers:
        return Family::Polar;
    default:
        return Family::Lines;
    }
}

enum class Stacking { None, Stacked, Percent };

// The chart's data, every series padded to the same number of points.
struct Data {
    QStringList labels;  // one per point, unique (the axes need distinct texts)
    QStringList names;
    QList<QList<double>> values;
    QList<QList<double>> xs;     // scatter and bubble x values, when given
    QList<QList<double>> sizes;  // bubble sizes, when given
    int points = 0;
    bool hasX() const
    {
        for (const auto& x : xs)
            if (!x.isEmpty())
                return true;
        return false;
    }
};

// Distinct label texts that look like the given ones: an empty text becomes a blank, a
// repeated one gets invisible zero-width spaces.
QStringList distinctLabels(const QStringList& texts)
{
    QStringList out;
    for (QString t : texts) {
        if (t.isEmpty())
            t = QStringLiteral(" ");
        while (out.contains(t))
            t += QChar(0x200B);
        out << t;
    }
    return out;
}

Data dataOf(const Chart& chart)
{
    Data d;
    d.points = int(chart.Categories().size());
    for (int s = 0; s < chart.SeriesCount(); ++s)
        d.points = std::max(d.points, int(chart.SeriesCollection(s)->Values().size()));
    QStringList texts = chart.Categories();
    for (int i = int(texts.size()); i < d.points; ++i)
        texts << QString::number(i + 1);
    d.labels = distinctLabels(texts);
    for (int s = 0; s < chart.SeriesCount(); ++s) {
        const Series* series = chart.SeriesCollection(s);
        d.names << series->Caption();
        QList<double> v = series->Values();
        for (double& x : v)
            if (!std::isfinite(x))
                x = 0.0;
        v.resize(d.points, 0.0);
        d.values << v;
        QList<double> x = series->XValues();
        QList<double> size = series->BubbleValues();
        for (double& e : x)
            if (!std::isfinite(e))
                e = 0.0;
        for (double& e : size)
            if (!std::isfinite(e))
                e = 0.0;
        if (!x.isEmpty())
            x.resize(d.points, 0.0);
        if (!size.isEmpty())
            size.resize(d.points, 0.0);
        d.xs << x;
        d.sizes << size;
    }
    return d;
}


// Per series the top of its band: the values themselves, their running sums over the
// series, or those sums as percentages of each point's total.
QList<QList<double>> stacked(const Data& d, Stacking how)
{
    if (how == Stacking::None)
        return d.values;
    QList<QList<double>> out = d.values;
    for (int p = 0; p < d.points; ++p) {
        double total = 0.0;
        for (const auto& v : d.values)
            total += std::abs(v[p]);
        double running = 0.0;
        for (int s = 0; s < int(out.size()); ++s) {
            running += d.values[s][p];
            out[s][p] = how == Stacking::Percent ? (total > 0 ? running / total * 100.0 : 0.0) : running;
        }
    }
    return out;
}

// A value axis over lo..hi (always holding 0 when zeroBased), with round tick values.
QValueAxis* valueAxis(double lo, double hi, bool zeroBased)
{
    if (zeroBased) {
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
    }
    if (!(hi > lo))
        hi = lo + 1.0;
    auto* axis = new QValueAxis;
    axis->setRange(lo, hi);
    axis->applyNiceNumbers();
    return axis;
}

QValueAxis* percentAxis()
{
    auto* axis = new QValueAxis;
    axis->setRange(0, 100);
    axis->setTickCount(6);
    axis->setLabelFormat(QStringLiteral("%.0f%%"));
    return axis;
}

std::pair<double, double> extent(const QList<QList<double>>& values)
{
    double lo = 0.0, hi = 0.0;
    bool first = true;
    for (const auto& v : values)
        for (double x : v) {
            lo = first ? x : std::min(lo, x);
            hi = first ? x : std::max(hi, x);
            first = false;
        }
    return {lo, hi};
}

// The extent of stacked bars: positive values pile up, negative ones pile down.
std::pair<double, double> stackedExtent(const Data& d)
{
    double lo = 0.0, hi = 0.0;
    for (int p = 0; p < d.points; ++p) {
        double up = 0.0, down = 0.0;
        for (const auto& v : d.values)
            (v[p] >= 0 ? up : down) += v[p];
        lo = std::min(lo, down);
        hi = std::max(hi, up);
    }
    return {lo, hi};
}

void hideLegendMarkers(QChart* qc, QAbstractSeries* series)
{
    for (QLegendMarker* m : qc->legend()->markers(series))
        m->setVisible(false);
}

QBarCategoryAxis* categoryAxis(const Data& d)
{
    auto* axis = new QBarCategoryAxis;
    axis->append(d.labels);
    return axis;
}

// The categories as labels on a value axis: category i at the value first + i.
QCategoryAxis* labelledAxis(const Data& d, double first, double lo, double hi)
{
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(lo);
    for (int i = 0; i < d.points; ++i)
        axis->append(d.labels[i], first + i);
    axis->setRange(lo, hi);
    return axis;
}

void attach(QChart* qc, QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y)
{
    qc->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
}

void buildBars(QChart* qc, const Data& d, int type, bool horizontal)
{
    const int variant = horizontal ? type - ch::BarClustered : type - ch::ColumnClustered;
    QAbstractBarSeries* series = nullptr;
    if (horizontal)
        series = variant == 0   ? static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries)
                 : variant == 1 ? static_cast<QAbstractBarSeries*>(new QHorizontalStackedBarSeries)
                                : static_cast<QAbstractBarSeries*>(new QHorizontalPercentBarSeries);
    else
        series = variant == 0   ? static_cast<QAbstractBarSeries*>(new QBarSeries)
                 : variant == 1 ? static_cast<QAbstractBarSeries*>(new QStackedBarSeries)
                                : static_cast<QAbstractBarSeries*>(new QPercentBarSeries);
    for (int s = 0; s < int(d.values.size()); ++s) {
        auto* set = new QBarSet(d.names[s]);
        for (double v : d.values[s])
            set->append(v);
        set->setColor(colorAt(s));
        set->setBorderColor(colorAt(s).darker(150));
        series->append(set);
    }
    qc->addSeries(series);

    QAbstractAxis* categories = categoryAxis(d);
    QAbstractAxis* values = nullptr;
    if (variant == 2) {
        values = percentAxis();
    } else {
        const auto [lo, hi] = variant == 1 ? stackedExtent(d) : extent(d.values);
        values = valueAxis(lo, hi, true);
    }
    qc->addAxis(categories, horizontal ? Qt::AlignLeft : Qt::AlignBottom);
    qc->addAxis(values, horizontal ? Qt::AlignBottom : Qt::AlignLeft);
    series->attachAxis(categories);
    series->attachAxis(values);
}

// The category axis along the bottom and, on the left, a percent axis for 100% stacks or a
// value axis over the stacked tops.
std::pair<QAbstractAxis*, QAbstractAxis*> addStackAxes(QChart* qc, const Data& d, Stacking how,
                                                       const QList<QList<double>>& tops)
{
    QAbstractAxis* x = categoryAxis(d);
    QAbstractAxis* y = nullptr;
    if (how == Stacking::Percent) {
        y = percentAxis();
    } else {
        const auto [lo, hi] = extent(tops);
        y = valueAxis(lo, hi, true);
    }
    qc->addAxis(x, Qt::AlignBottom);
    qc->addAxis(y, Qt::AlignLeft);
    return {x, y};
}

QXYSeries* newLine(bool smooth)
{
    return smooth ? static_cast<QXYSeries*>(new QSplineSeries) : static_cast<QXYSeries*>(new QLineSeries);
}

void styleLine(QXYSeries* line, int index, bool markers)
{
    QPen pen(colorAt(index), 2);
    line->setPen(pen);
    line->setColor(colorAt(index));
    if (markers) {
        line->setPointsVisible(true);
        line->setMarkerSize(7);
    }
}

void buildLines(QChart* qc, const Data& d, int type)
{
    const bool smooth = type >= ch::SmoothLine;
    const bool markers = type == ch::LineMarkers || type == ch::LineStackedMarkers ||
                         type == ch::LineStacked100Markers || type == ch::SmoothLineMarkers ||
                         type == ch::SmoothLineStackedMarkers || type == ch::SmoothLineStacked100Markers;
    Stacking how = Stacking::None;
    if (type == ch::LineStacked || type == ch::LineStackedMarkers || type == ch::SmoothLineStacked ||
        type == ch::SmoothLineStackedMarkers)
        how = Stacking::Stacked;
    else if (type == ch::LineStacked100 || type == ch::LineStacked100Markers ||
             type == ch::SmoothLineStacked100 || type == ch::SmoothLineStacked100Markers)
        how = Stacking::Percent;
    const auto tops = stacked(d, how);

    const auto [x, y] = addStackAxes(qc, d, how, tops);
    for (int s = 0; s < int(tops.size()); ++s) {
        QXYSeries* line = newLine(smooth);
        line->setName(d.names[s]);
        for (int p = 0; p < d.points; ++p)
            line->append(p, tops[s][p]);
        styleLine(line, s, markers);
        attach(qc, line, x, y);
    }
}

void buildAreas(QChart* qc, const Data& d, int type)
{
    const Stacking how = type == ch::AreaStacked      ? Stacking::Stacked
                         : type == ch::AreaStacked100 ? Stacking::Percent
                                                      : Stacking::None;
    const auto tops = stacked(d, how);
    const auto [x, y] = addStackAxes(qc, d, how, tops);
    for (int s = 0; s < int(tops.size()); ++s) {
        auto* upper = new QLineSeries;
        QLineSeries* lower = nullptr;
        for (int p = 0; p < d.points; ++p)
            upper->append(p, tops[s][p]);
        if (how != Stacking::None && s > 0) {
            lower = new QLineSeries;
            for (int p = 0; p < d.points; ++p)
                lower->append(p, tops[s - 1][p]);
        }
        auto* area = new QAreaSeries(upper, lower);
        upper->setParent(area);
        if (lower)
            lower->setParent(area);
        area->setName(d.names[s]);
        QColor fill = colorAt(s);
        if (how == Stacking::None)
            fill.setAlpha(200);  // overlapping areas stay visible
        area->setBrush(fill);
        area->setPen(QPen(colorAt(s).darker(150), 1));
        attach(qc, area, x, y);
    }
}

void buildPies(QChart* qc, const Data& d, int type)
{
    const bool exploded = type == ch::PieExploded || type == ch::DoughnutExploded;
    const bool doughnut = type == ch::Doughnut || type == ch::DoughnutExploded;
    const bool rings = doughnut || type == ch::PieStacked;
    const int n = int(d.values.size());
    const double outer = exploded ? 0.8 : 0.9;
    const double hole = doughnut ? 0.35 * outer : 0.0;
    for (int s = 0; s < n; ++s) {
        auto* pie = new QPieSeries;
        pie->setName(d.names[s]);
        for (int p = 0; p < d.points; ++p) {
            auto* slice = pie->append(d.labels[p], std::abs(d.values[s][p]));
            slice->setColor(colorAt(p));
            slice->setBorderColor(Qt::white);
            if (exploded) {
                slice->setExploded(true);
                slice->setExplodeDistanceFactor(0.08);
            }
        }
        if (rings) {
            // Series one inside the other, the first innermost.
            const double band = (outer - hole) / n;
            pie->setHoleSize(hole + band * s);
            pie->setPieSize(hole + band * (s + 1));
        } else {
            // Series side by side.
            // Series side by side; fit() sizes them once the plot area is known.
            pie->setPieSize(outer / n);
            pie->setHorizontalPosition((s + 0.5) / n);
            pie->setProperty(kSideBySide, QVariant::fromValue(QPointF(n, outer)));
        }
        qc->addSeries(pie);
        if (s > 0)
            hideLegendMarkers(qc, pie);  // the legend names the categories once
    }
}

// Where point p of series s stands across: its x value when the chart has them, else its
// position (from 1).
double xOf(const Data& d, int s, int p)
{
    return d.hasX() && p < d.xs[s].size() ? d.xs[s][p] : p + 1;
}

// The bottom axis of scatter and bubble charts: a value axis over the x values, or the
// categories by position.
QAbstractAxis* acrossAxis(const Data& d, double padShare)
{
    if (!d.hasX())
        return labelledAxis(d, 1, 0, d.points + 1);
    const auto [lo, hi] = extent(d.xs);
    const double pad = (hi - lo) * padShare + (hi == lo ? 1.0 : 0.0);
    return valueAxis(lo - pad, hi + pad, false);
}

void buildScatter(QChart* qc, const Data& d, int type)
{
    const auto [lo, hi] = extent(d.values);
    QAbstractAxis* x = acrossAxis(d, 0.05);
    QAbstractAxis* y = valueAxis(lo, hi, type == ch::ScatterLineFilled);
    qc->addAxis(x, Qt::AlignBottom);
    qc->addAxis(y, Qt::AlignLeft);
    for (int s = 0; s < int(d.values.size()); ++s) {
        QAbstractSeries* added = nullptr;
        if (type == ch::ScatterMarkers) {
            auto* scatter = new QScatterSeries;
            scatter->setMarkerSize(9);
            scatter->setColor(colorAt(s));
            scatter->setBorderColor(colorAt(s).darker(150));
            for (int p = 0; p < d.points; ++p)
                scatter->append(xOf(d, s, p), d.values[s][p]);
            added = scatter;
        } else {
            const bool smooth = type == ch::ScatterSmoothLine || type == ch::ScatterSmoothLineMarkers;
            const bool markers = type == ch::ScatterSmoothLineMarkers || type == ch::ScatterLineMarkers;
            QXYSeries* line = newLine(smooth && type != ch::ScatterLineFilled);
            for (int p = 0; p < d.points; ++p)
                line->append(xOf(d, s, p), d.values[s][p]);
            styleLine(line, s, markers);
            if (type == ch::ScatterLineFilled) {
                auto* area = new QAreaSeries(static_cast<QLineSeries*>(line));
                line->setParent(area);
                QColor fill = colorAt(s);
                fill.setAlpha(200);
                area->setBrush(fill);
                area->setPen(QPen(colorAt(s).darker(150), 1));
                added = area;
            } else {
                added = line;
            }
        }
        added->setName(d.names[s]);
        attach(qc, added, x, y);
    }
}

void buildBubbles(QChart* qc, const Data& d, int type)
{
    // The bubble's area stands for the size of the value.
    constexpr double kLargest = 48.0;
    // the sizes: the bubble values when given, else the values themselves
    auto sizeOf = [&d](int s, int p) {
        return s < d.sizes.size() && p < d.sizes[s].size() && !d.sizes[s].isEmpty() ? d.sizes[s][p] : d.values[s][p];
    };
    double largest = 0.0;
    for (int s = 0; s < int(d.values.size()); ++s)
        for (int p = 0; p < d.points; ++p)
            largest = std::max(largest, std::abs(sizeOf(s, p)));
    const auto [lo, hi] = extent(d.values);
    const double pad = (hi - lo) * 0.15 + (hi == lo ? 1.0 : 0.0);
    QAbstractAxis* x = acrossAxis(d, 0.15);
    QAbstractAxis* y = valueAxis(lo - pad, hi + pad, false);
    qc->addAxis(x, Qt::AlignBottom);
    qc->addAxis(y, Qt::AlignLeft);
    for (int s = 0; s < int(d.values.size()); ++s) {
        QColor fill = colorAt(s);
        fill.setAlpha(210);
        if (type == ch::BubbleLine) {
            auto* line = new QLineSeries;
            for (int p = 0; p < d.points; ++p)
                line->append(xOf(d, s, p), d.values[s][p]);
            line->setPen(QPen(colorAt(s).darker(130), 2));
            attach(qc, line, x, y);
            hideLegendMarkers(qc, line);
        }
        // One marker series per bubble, as every bubble has its own size; the legend
        // names the series once.
        for (int p = 0; p < std::max(d.points, 1); ++p) {
            auto* bubble = new QScatterSeries;
            bubble->setName(d.names[s]);
            bubble->setMarkerShape(QScatterSeries::MarkerShapeCircle);
            bubble->setColor(fill);
            bubble->setBorderColor(colorAt(s).darker(150));
            if (p < d.points) {
                const double share = largest > 0 ? std::sqrt(std::abs(sizeOf(s, p)) / largest) : 0.0;
                bubble->setMarkerSize(std::max(4.0, kLargest * share));
                bubble->append(xOf(d, s, p), d.values[s][p]);
            }
            attach(qc, bubble, x, y);
            if (p > 0)
                hideLegendMarkers(qc, bubble);
        }
    }
}

void buildRadar(QPolarChart* qc, const Data& d, int type)
{
    // The categories go round the circle clockwise from the top: category i at the angle
    // value i, the first one also at the full turn so that every label is shown and each
    // series closes its ring there.
    const int n = std::max(d.points, 1);
    auto* angular = new QCategoryAxis;
    angular->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    angular->setStartValue(0);
    for (int i = 1; i < d.points; ++i)
        angular->append(d.labels[i], i);
    if (d.points > 0)
        angular->append(d.labels[0], n);
    angular->setRange(0, n);
    const auto [lo, hi] = extent(d.values);
    QAbstractAxis* radial = valueAxis(lo, hi, true);
    qc->addAxis(angular, QPolarChart::PolarOrientationAngular);
    qc->addAxis(radial, QPolarChart::PolarOrientationRadial);

    const bool smooth = type == ch::RadarSmoothLine || type == ch::RadarSmoothLineMarkers;
    const bool markers = type == ch::RadarLineMarkers || type == ch::RadarSmoothLineMarkers;
    for (int s = 0; s < int(d.values.size()); ++s) {
        QXYSeries* line = newLine(smooth && type != ch::RadarLineFilled);
        for (int p = 0; p < d.points; ++p)
            line->append(p, d.values[s][p]);
        if (d.points > 0)
            line->append(n, d.values[s][0]);
        styleLine(line, s, markers);
        QAbstractSeries* added = line;
        if (type == ch::RadarLineFilled) {
            auto* area = new QAreaSeries(static_cast<QLineSeries*>(line));
            line->setParent(area);
            QColor fill = colorAt(s);
            fill.setAlpha(160);
            area->setBrush(fill);
            area->setPen(QPen(colorAt(s).darker(150), 2));
            added = area;
        }
        added->setName(d.names[s]);
        attach(qc, added, angular, radial);
    }
}

void buildPolar(QPolarChart* qc, const Data& d, int type)
{
    // The points spread evenly round the circle, the value as the distance from the centre.
    auto* angular = new QValueAxis;
    angular->setRange(0, 360);
    angular->setTickCount(9);
    angular->setLabelFormat(QStringLiteral("%d"));
    double largest = 0.0;
    for (const auto& v : d.values)
        for (double x : v)
            largest = std::max(largest, std::abs(x));
    QAbstractAxis* radial = valueAxis(0, largest, true);
    qc->addAxis(angular, QPolarChart::PolarOrientationAngular);
    qc->addAxis(radial, QPolarChart::PolarOrientationRadial);
    const double step = 360.0 / std::max(d.points, 1);
    for (int s = 0; s < int(d.values.size()); ++s) {
        QXYSeries* series = nullptr;
        if (type == ch::PolarMarkers) {
            auto* scatter = new QScatterSeries;
            scatter->setMarkerSize(9);
            scatter->setColor(colorAt(s));
            scatter->setBorderColor(colorAt(s).darker(150));
            series = scatter;
        } else {
            series = newLine(type == ch::PolarSmoothLine || type == ch::PolarSmoothLineMarkers);
            styleLine(series, s, type == ch::PolarLineMarkers || type == ch::PolarSmoothLineMarkers);
        }
        for (int p = 0; p < d.points; ++p)
            series->append(p * step, std::abs(d.values[s][p]));
        series->setName(d.names[s]);
        attach(qc, series, angular, radial);
    }
}

}  // namespace

QColor toQColor(long color)
{
    return QColor(int(color & 0xff), int((color >> 8) & 0xff), int((color >> 16) & 0xff));
}

// A number format of the component as a printf format of the value axis' labels.
QString labelFormatOf(const QString& numberFormat)
{
    const QString f = numberFormat.trimmed();
    if (f.isEmpty() || f.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
        return {};
    int decimals = 0;
    const qsizetype dot = f.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        for (qsizetype i = dot + 1; i < f.size() && (f[i] == QLatin1Char('0') || f[i] == QLatin1Char('#')); ++i)
            ++decimals;
    return QStringLiteral("%.%1f").arg(decimals) + (f.endsWith(QLatin1Char('%')) ? QStringLiteral("%%") : QString());
}

// Titles of the chart space and the chart, and what the chart's axes ask for.
void decorate(QChart* qc, const ChartSpace& space, const Chart& chart)
{
    QStringList titles;
    if (space.HasChartSpaceTitle() && !space.ChartSpaceTitle()->Caption().isEmpty())
        titles << space.ChartSpaceTitle()->Caption();
    if (chart.HasTitle() && !chart.Title()->Caption().isEmpty())
        titles << chart.Title()->Caption();
    // what of a pivot's view the chart leaves out
    const QLocale locale;
    QStringList cut;
    if (chart.CategoriesInView() > chart.Categories().size())
        cut << QStringLiteral("%1 of %2 categories").arg(locale.toString(qsizetype(chart.Categories().size())), locale.toString(chart.CategoriesInView()));
    if (chart.SeriesInView() > chart.SeriesCount())
        cut << QStringLiteral("%1 of %2 series").arg(locale.toString(chart.SeriesCount()), locale.toString(chart.SeriesInView()));
    if (!cut.isEmpty())
        titles << cut.join(QStringLiteral(" and ")) + QStringLiteral(" shown");
    if (!titles.isEmpty()) {
        // a title is drawn as rich text: each one a line of its own, its text as it stands
        for (QString& t : titles)
            t = t.toHtmlEscaped();
        qc->setTitle(titles.join(QStringLiteral("<br>")));
        QFont f = qc->titleFont();
        f.setBold(true);
        qc->setTitleFont(f);
    }
    for (QAbstractAxis* axis : qc->axes()) {
        const Qt::Alignment a = axis->alignment();
        const int position = a == Qt::AlignBottom ? ch::AxisPositionBottom
                             : a == Qt::AlignLeft ? ch::AxisPositionLeft
                             : a == Qt::AlignTop  ? ch::AxisPositionTop
                                                  : ch::AxisPositionRight;
        const ChartAxis* s = chart.Axes(position);
        if (!s)
            continue;
        if (s->HasTitle())
            axis->setTitleText(s->Title()->Caption());
        if (s->Scaling()->Orientation() == ch::ScaleOrientationMaxMin)
            axis->setReverse(true);
        if (auto* values = qobject_cast<QValueAxis*>(axis)) {
            const QString format = labelFormatOf(s->NumberFormat());
            if (!format.isEmpty())
                values->setLabelFormat(format);
        }
    }
}

QChart* build(const ChartSpace& space, const Chart* chart)
{
    const Family family = chart ? familyOf(chart->Type()) : Family::Columns;
    QChart* qc = (family == Family::Radar || family == Family::Polar) ? new QPolarChart : new QChart;
    qc->setAnimationOptions(QChart::NoAnimation);
    // The axes' numbers in the user's number format ("10,0" in Germany), as the sheet shows them.
    qc->setLocale(vb::numberLocale());
    qc->setLocalizeNumbers(true);
    qc->setBackgroundRoundness(0);
    qc->setDropShadowEnabled(false);
    qc->legend()->setAlignment(Qt::AlignRight);
    if (!chart) {
        qc->setBackgroundBrush(toQColor(space.InteriorColor()));
        qc->setBackgroundPen(Qt::NoPen);
        qc->legend()->setVisible(false);
        return qc;
    }
    qc->setBackgroundBrush(toQColor(chart->InteriorColor()));
    if (chart->BorderWeight() > 0)
        qc->setBackgroundPen(QPen(toQColor(chart->BorderColor()), chart->BorderWeight()));
    else
        qc->setBackgroundPen(Qt::NoPen);

    const Data d = dataOf(*chart);
    const int type = chart->Type();
    switch (family) {
    case Family::Columns:
        buildBars(qc, d, type, false);
        break;
    case Family::Bars:
        buildBars(qc, d, type, true);
        break;
    case Family::Lines:
        buildLines(qc, d, type);
        break;
    case Family::Areas:
        buildAreas(qc, d, type);
        break;
    case Family::Pies:
        buildPies(qc, d, type);
        break;
    case Family::Scatter:
        buildScatter(qc, d, type);
        break;
    case Family::Bubbles:
        buildBubbles(qc, d, type);
        break;
    case Family::Radar:
        buildRadar(static_cast<QPolarChart*>(qc), d, type);
        break;
    case Family::Polar:
        buildPolar(static_cast<QPolarChart*>(qc), d, type);
        break;
    }
    qc->legend()->setVisible(chart->HasLegend());
    decorate(qc, space, *chart);
    return qc;
}

void fit(QChart* qc)
{
    fitLegend(qc);
    const QRectF plot = qc->plotArea();
    if (plot.width() <= 0 || plot.height() <= 0)
        return;
    if (qc->chartType() != QChart::ChartTypePolar) {
        // Category texts too long for their place along the bottom are turned upright.
        for (QAbstractAxis* axis : qc->axes(Qt::Horizontal)) {
            if (axis->alignment() != Qt::AlignBottom || axis->labelsAngle() != 0)
                continue;
            QStringList labels;
            double places = 0;
            if (auto* bars = qobject_cast<QBarCategoryAxis*>(axis)) {
                labels = bars->categories();
                places = labels.size();
            } else if (auto* cats = qobject_cast<QCategoryAxis*>(axis)) {
                labels = cats->categoriesLabels();
                places = cats->max() - cats->min();
            }
            if (labels.isEmpty() || places <= 0)
                continue;
            // A smaller font first (down to 7 points), upright only when even that is too wide.
            QFont font = axis->labelsFont();
            const auto fits = [&](const QFont& f) {
                const QFontMetricsF metrics(f);
                double widest = 0;
                for (const QString& label : labels)
                    widest = std::max(widest, metrics.horizontalAdvance(label));
                return widest + 8 <= plot.width() / places;
            };
            double size = font.pointSizeF() > 0 ? font.pointSizeF() : 9;
            while (!fits(font) && size > 7) {
                size = std::max(7.0, size - 0.5);
                font.setPointSizeF(size);
            }
            // Qt's own measure cuts such labels short although they fit, and upright ones
            // to the height it guesses: they are drawn whole.
            axis->setTruncateLabels(false);
            if (fits(font))
                axis->setLabelsFont(font);
            else
                axis->setLabelsAngle(-90);
        }
    }
    // Pies next to each other share the width.
    for (QAbstractSeries* series : qc->series()) {
        auto* pie = qobject_cast<QPieSeries*>(series);
        if (!pie || !pie->property(kSideBySide).isValid())
            continue;
        const QPointF info = pie->property(kSideBySide).toPointF();
        const double n = std::max(1.0, info.x()), outer = info.y();
        const double side = std::min(plot.width(), plot.height());
        pie->setPieSize(std::min(outer, outer * (plot.width() / n) / side));
    }
}

QImage render(const ChartSpace& space, const Chart* chart, int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(toQColor(space.InteriorColor()));

    std::unique_ptr<QChart> qc(build(space, chart));
    QGraphicsScene scene;
    scene.addItem(qc.get());
    qc->setGeometry(QRectF(0, 0, width, height));
    layOut(qc.get());
    fit(qc.get());
    layOut(qc.get());

    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    scene.render(&painter, QRectF(0, 0, width, height), QRectF(0, 0, width, height));
    painter.end();
    scene.removeItem(qc.get());
    return image;
}

}  // namespace owc::chartdraw
