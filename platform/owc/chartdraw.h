#pragma once
// Drawing of the chart space: turns a chart's type and data into a Qt Charts chart.
#include <QColor>
#include <QImage>

QT_BEGIN_NAMESPACE
class QChart;
QT_END_NAMESPACE

namespace owc {
class ChartSpace;
class Chart;

namespace chartdraw {

// The component's colour number (red in the low byte) as a colour.
QColor toQColor(long color);

// A new chart drawing the given chart of the space (an empty chart for nullptr); the
// caller owns it.
QChart* build(const ChartSpace& space, const Chart* chart);

// Adjusts a built chart to the plot area it was laid out in: category texts that do not fit
// side by side are turned upright, pies next to each other share the width.
void fit(QChart* qc);

// The space with its chart drawn into an image of the given size.
QImage render(const ChartSpace& space, const Chart* chart, int width, int height);

}  // namespace chartdraw
}  // namespace owc
