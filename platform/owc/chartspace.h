#pragma once
// The chart component on Qt Charts: a chart space holding charts, each with a type (the
// component's chart-type constants), series set from literal data, a legend and colours,
// exported as a GIF or PNG picture. Chart types that Qt Charts has no series for (radar,
// polar, doughnut, bubble, stacked lines, ...) are drawn by our own series code.
// Colours are the component's 32-bit numbers, red in the low byte (owc::RGB).
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <vector>

namespace owc {

namespace ch {
// SetData dimensions and data source.
inline constexpr int DimSeriesNames = 0;
inline constexpr int DimCategories = 1;
inline constexpr int DimValues = 2;
inline constexpr int DataLiteral = -1;
// Chart types (ChartChartTypeEnum).
inline constexpr int ColumnClustered = 0;
inline constexpr int ColumnStacked = 1;
inline constexpr int ColumnStacked100 = 2;
inline constexpr int BarClustered = 3;
inline constexpr int BarStacked = 4;
inline constexpr int BarStacked100 = 5;
inline constexpr int Line = 6;
inline constexpr int LineMarkers = 7;
inline constexpr int LineStacked = 8;
inline constexpr int LineStackedMarkers = 9;
inline constexpr int LineStacked100 = 10;
inline constexpr int LineStacked100Markers = 11;
inline constexpr int SmoothLine = 12;
inline constexpr int SmoothLineMarkers = 13;
inline constexpr int SmoothLineStacked = 14;
inline constexpr int SmoothLineStacked100Markers = 15;
inline constexpr int SmoothLineStacked100 = 16;
inline constexpr int Pie = 18;
inline constexpr int PieExploded = 19;
inline constexpr int PieStacked = 20;
inline constexpr int ScatterMarkers = 21;
inline constexpr int ScatterSmoothLineMarkers = 22;
inline constexpr int ScatterSmoothLine = 23;
inline constexpr int ScatterLineMarkers = 24;
inline constexpr int ScatterLine = 25;
inline constexpr int ScatterLineFilled = 26;
inline constexpr int Bubble = 27;
inline constexpr int BubbleLine = 28;
inline constexpr int Area = 29;
inline constexpr int AreaStacked = 30;
inline constexpr int AreaStacked100 = 31;
inline constexpr int Doughnut = 32;
inline constexpr int DoughnutExploded = 33;
inline constexpr int RadarLine = 34;
inline constexpr int RadarLineMarkers = 35;
inline constexpr int RadarLineFilled = 36;
inline constexpr int RadarSmoothLine = 37;
inline constexpr int RadarSmoothLineMarkers = 38;
inline constexpr int PolarMarkers = 41;
inline constexpr int PolarLine = 42;
inline constexpr int PolarLineMarkers = 43;
inline constexpr int PolarSmoothLine = 44;
inline constexpr int PolarSmoothLineMarkers = 45;
}  // namespace ch

class ChartSpace;
class Chart;

class Series {
public:
    explicit Series(Chart* chart) : m_chart(chart) {}
    // DimSeriesNames: the caption; DimValues: the values (a list, or one value; texts must
    // read as numbers, else vb::Error 13 and the old values stay); DimCategories: the
    // categories, which the series of a chart share. A data source other than -1 (literal)
    // raises vb::Error 5.
    void SetData(int dimension, int dataSource, const QVariant& data);
    QString Caption() const { return m_caption; }
    QList<double> Values() const { return m_values; }
    Chart* chart() const { return m_chart; }

private:
    friend class Chart;
    Chart* m_chart;
    QString m_caption;
    QList<double> m_values;
};

class Chart {
public:
    explicit Chart(ChartSpace* space);

    int Type() const { return m_type; }
    // vb::Error for a number that is no chart type.
    void setType(int type);
    bool HasLegend() const { return m_hasLegend; }
    void setHasLegend(bool on);
    long BorderColor() const { return m_borderColor; }
    void setBorderColor(long color);
    int BorderWeight() const { return m_borderWeight; }
    void setBorderWeight(int weight);
    long InteriorColor() const { return m_interiorColor; }
    void setInteriorColor(long color);

    // On the chart: DimSeriesNames with a text or a list makes (or renames) one series per
    // name; DimCategories sets the categories of every series; DimValues sets the values
    // of the first series (making it when there is none).
    void SetData(int dimension, int dataSource, const QVariant& data);
    QStringList Categories() const { return m_categories; }
    int SeriesCount() const { return int(m_series.size()); }
    Series* SeriesCollection(int index) const;  // from 0; nullptr outside

private:
    friend class Series;
    friend class ChartSpace;
    void changed();
    ChartSpace* m_space;
    int m_type = ch::ColumnClustered;
    bool m_hasLegend = false;
    long m_borderColor = 0;
    int m_borderWeight = 1;
    long m_interiorColor = 16777215;
    QStringList m_categories;
    std::vector<std::unique_ptr<Series>> m_series;
};

class ChartSpace : public QWidget {
    Q_OBJECT
public:
    explicit ChartSpace(int version, QWidget* parent = nullptr);
    ~ChartSpace() override;

    int Version() const { return m_version; }
    // Removes every chart.
    void Clear();
    Chart* ChartsAdd();  // Charts.Add
    int ChartsCount() const { return int(m_charts.size()); }
    Chart* Charts(int index) const;  // from 0; nullptr outside
    long InteriorColor() const { return m_interiorColor; }
    void setInteriorColor(long color);

    // ExportPicture(file, "gif" or "png", width, height); false when the picture could not
    // be written.
    bool ExportPicture(const QString& fileName, const QString& filterName, int width, int height);
    // The chart space drawn into an image of the given size.
    QImage render(int width, int height) const;

    // Redraws from the charts' data (called by the charts when they change).
    void refresh();

private:
    int m_version;
    long m_interiorColor = 16777215;
    std::vector<std::unique_ptr<Chart>> m_charts;
    struct View;
    std::unique_ptr<View> m_view;
};

}  // namespace owc
