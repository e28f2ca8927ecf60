#pragma once
// The chart component on Qt Charts: a chart space holding charts, each with a type (the
// component's chart-type constants), series set from literal data, a legend and colours,
// exported as a GIF or PNG picture. Chart types that Qt Charts has no series for (radar,
// polar, doughnut, bubble, stacked lines, ...) are drawn by our own series code.
// Colours are the component's 32-bit numbers, red in the low byte (owc::RGB).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QAbstractScrollArea;
class QContextMenuEvent;
class QHBoxLayout;
class QVBoxLayout;

namespace owc {

namespace ch {
// SetData dimensions and data source.
inline constexpr int DimSeriesNames = 0;
inline constexpr int DimCategories = 1;
inline constexpr int DimValues = 2;
inline constexpr int DimYValues = 3;
inline constexpr int DimXValues = 4;
inline constexpr int DimBubbleValues = 5;
inline constexpr int DataLiteral = -1;
// Data source 0: the chart space's data source (a pivot table); the data is then a reference
// into the pivot's view: its row or column members, or the index of a total.
inline constexpr int DataSourceFirst = 0;
inline constexpr int PivotColumns = -2;
inline constexpr int PivotRows = -3;
// Axis positions and scaling.
inline constexpr int AxisPositionTop = -1;
inline constexpr int AxisPositionBottom = -2;
inline constexpr int AxisPositionLeft = -3;
inline constexpr int AxisPositionRight = -4;
inline constexpr int ScaleOrientationMinMax = 0;
inline constexpr int ScaleOrientationMaxMin = 1;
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
inline constexpr int SmoothLineStackedMarkers = 15;
inline constexpr int SmoothLineStacked100 = 16;
inline constexpr int SmoothLineStacked100Markers = 17;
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
class PivotTable;

// The Constants object: the ch... names by which programs reach the numbers above.
class ChartConstants {
public:
    const int chDimSeriesNames = ch::DimSeriesNames;
    const int chDimCategories = ch::DimCategories;
    const int chDimValues = ch::DimValues;
    const int chDimXValues = ch::DimXValues;
    const int chDimYValues = ch::DimYValues;
    const int chDimBubbleValues = ch::DimBubbleValues;
    const int chDataLiteral = ch::DataLiteral;
    const int chPivotColumns = ch::PivotColumns;
    const int chPivotRows = ch::PivotRows;
    const int chAxisPositionTop = ch::AxisPositionTop;
    const int chAxisPositionBottom = ch::AxisPositionBottom;
    const int chAxisPositionLeft = ch::AxisPositionLeft;
    const int chAxisPositionRight = ch::AxisPositionRight;
    const int chScaleOrientationMinMax = ch::ScaleOrientationMinMax;
    const int chScaleOrientationMaxMin = ch::ScaleOrientationMaxMin;
    const int chChartTypeScatterMarkers = ch::ScatterMarkers;
    const int chChartTypeBubble = ch::Bubble;
    // Any of the names, the chart types as "chChartType" and their name ("chChartTypeLine").
    static std::optional<int> byName(const QString& name);
};

class ChartTitle {
public:
    QString Caption() const { return m_caption; }
    void setCaption(const QString& caption);

private:
    friend class Chart;
    friend class ChartSpace;
    friend class ChartAxis;
    Chart* m_chart = nullptr;
    ChartSpace* m_space = nullptr;
    QString m_caption;
};

class ChartScaling {
public:
    int Orientation() const { return m_orientation; }
    void setOrientation(int orientation);  // vb::Error 5 for another number

private:
    friend class ChartAxis;
    friend class ChartSpace;
    Chart* m_chart = nullptr;
    int m_orientation = ch::ScaleOrientationMinMax;
};

class ChartAxis {
public:
    ChartAxis(Chart* chart, int position);
    int Position() const { return m_position; }
    QString NumberFormat() const { return m_numberFormat; }
    void setNumberFormat(const QString& format);
    bool HasTitle() const { return m_hasTitle; }
    void setHasTitle(bool on);
    ChartTitle* Title() { return &m_title; }
    const ChartTitle* Title() const { return &m_title; }
    ChartScaling* Scaling() { return &m_scaling; }
    const ChartScaling* Scaling() const { return &m_scaling; }

private:
    friend class ChartSpace;
    Chart* m_chart;
    int m_position;
    QString m_numberFormat;
    bool m_hasTitle = false;
    ChartTitle m_title;
    ChartScaling m_scaling;
};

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
    // Scatter and bubble charts: the x values and the bubble sizes (empty: by position, and
    // by value).
    QList<double> XValues() const { return m_xValues; }
    QList<double> BubbleValues() const { return m_bubbleValues; }
    Chart* chart() const { return m_chart; }

private:
    friend class Chart;
    friend class ChartSpace;
    Chart* m_chart;
    QString m_caption;
    QList<double> m_values;
    QList<double> m_xValues;
    QList<double> m_bubbleValues;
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
    // With data source 0 the data is a reference into the chart space's pivot table:
    // DimSeriesNames with PivotColumns (a series per column member), DimCategories with
    // PivotRows, DimValues, DimYValues, DimXValues and DimBubbleValues with the index of a
    // total. The chart then follows the pivot's view. vb::Error 5 without a pivot table.
    QStringList Categories() const { return m_categories; }
    int SeriesCount() const { return int(m_series.size()); }
    // Of a chart drawn from a pivot table: how many row and column members its view has, of
    // which the first ChartSpace::kMostCategories and kMostSeries are drawn (0 for data of
    // the chart's own).
    int CategoriesInView() const { return m_categoriesInView; }
    int SeriesInView() const { return m_seriesInView; }
    Series* SeriesCollection(int index) const;  // from 0; nullptr outside

    bool HasTitle() const { return m_hasTitle; }
    void setHasTitle(bool on);
    ChartTitle* Title() { return &m_title; }
    const ChartTitle* Title() const { return &m_title; }
    // The axes the chart type has (none for pies and doughnuts, one value axis for radar
    // charts, two for the others); Axes(position) gives nullptr for another position.
    int AxesCount() const;
    ChartAxis* Axes(int position);
    const ChartAxis* Axes(int position) const;

private:
    friend class Series;
    friend class ChartSpace;
    friend class ChartAxis;
    friend class ChartTitle;
    friend class ChartScaling;
    void changed();
    bool m_hasTitle = false;
    ChartTitle m_title;
    std::vector<std::unique_ptr<ChartAxis>> m_axes;
    // references into the pivot table (unset: -100)
    struct PivotRefs {
        bool seriesColumns = false;
        bool categoryRows = false;
        int values = -100, xValues = -100, bubbleValues = -100;
        bool any() const { return seriesColumns || categoryRows || values != -100 || xValues != -100 || bubbleValues != -100; }
    } m_refs;
    ChartSpace* m_space;
    int m_type = ch::ColumnClustered;
    bool m_hasLegend = false;
    long m_borderColor = 0;
    int m_borderWeight = 1;
    long m_interiorColor = 16777215;
    QStringList m_categories;
    std::vector<std::unique_ptr<Series>> m_series;
    int m_categoriesInView = 0;
    int m_seriesInView = 0;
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
    // GetPicture("gif", width, height): the GIF file's bytes of the chart at exactly that
    // size. vb::Error 5 for another filter or a size below 1.
    QByteArray GetPicture(const QString& filterName, int width, int height) const;
    // The chart space drawn into an image of the given size.
    QImage render(int width, int height) const;

    // Redraws from the charts' data (called by the charts when they change).
    void refresh();
    // While held, changes of the charts are drawn once, when released.
    void holdDrawing(bool held);

    // ---- bound to a pivot table
    // DataSource = a pivot table: the chart follows the pivot's notification. Versions 10
    // and 11 draw the pivot's current view on their own (categories the row members, series
    // the column members, values the first total); version 9 charts take what SetData with
    // data source 0 asks for. nullptr unbinds.
    void setDataSource(PivotTable* pivot);
    PivotTable* DataSource() const;
    int ChartDataSourcesCount() const { return DataSource() ? 1 : 0; }
    const ChartConstants& Constants() const;

    bool HasChartSpaceTitle() const { return m_hasSpaceTitle; }
    void setHasChartSpaceTitle(bool on);
    ChartTitle* ChartSpaceTitle() { return &m_spaceTitle; }
    const ChartTitle* ChartSpaceTitle() const { return &m_spaceTitle; }

    // The field list shows the bound pivot's fields: one dropped on the chart's series area
    // goes to the pivot's column axis, on its category area to the row axis.
    bool DisplayFieldList() const { return m_displayFieldList; }
    void setDisplayFieldList(bool on);
    bool DisplayPropertyToolbox() const { return m_displayToolbox; }
    void setDisplayPropertyToolbox(bool on);
    QWidget* fieldListWidget() const;
    QWidget* seriesDropArea() const;
    QWidget* categoryDropArea() const;

    // The chart's layout as XML (types, titles, axes; the data comes from the pivot table).
    // vb::Error 0x80004002 for XML that cannot be read, leaving the charts as they were.
    QString XMLData() const;
    void setXMLData(const QString& xml);

    // The types offered by the context menu of versions 10 and 11 (empty for version 9).
    QList<int> menuChartTypes() const;
    // The context menu last opened (nullptr once closed): the chart types and the legend.
    QWidget* contextMenu() const;

    // A chart drawn from a pivot table takes at most so many of its row members as categories
    // and column members as series.
    static constexpr int kMostCategories = 250;
    static constexpr int kMostSeries = 25;
    // How often the chart was drawn on screen (for the tests and benchmarks).
    int drawCount() const { return m_drawCount; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class Chart;
    void setUpBinding(QVBoxLayout* column, QHBoxLayout* outer);
    QAbstractScrollArea* chartView() const;
    void tearDownBinding();
    // soon: the drawing waits for the events at hand, so that whoever else follows the same
    // change of the pivot (a program's own chart code) is drawn with it once.
    void pullFromPivot(bool soon = false);
    void pullWhenShown();
    // Takes a pull or a drawing put off while hidden.
    void catchUp();
    void pivotFieldsChanged();
    bool m_pullPending = false;
    bool m_drawPending = false;
    bool m_drawingHeld = false;
    bool m_drawQueued = false;
    int m_drawCount = 0;
    QPointer<QWidget> m_menu;
    bool m_hasSpaceTitle = false;
    ChartTitle m_spaceTitle;
    bool m_displayFieldList = false;
    bool m_displayToolbox = false;
    bool m_pulling = false;
    struct Bound;
    Bound* m_bound = nullptr;  // owned; made and deleted by setUpBinding and tearDownBinding

    int m_version;
    long m_interiorColor = 16777215;
    std::vector<std::unique_ptr<Chart>> m_charts;
    struct View;
    std::unique_ptr<View> m_view;
};

}  // namespace owc
