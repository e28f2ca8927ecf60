/*
 * Exercises the chart space. A ChartSpace owns Charts, each Chart owns Series, and data reaches
 * them through SetData with a dimension and ch::DataLiteral. chartdraw::build turns a chart into a
 * QChart, and ChartSpace::render and ExportPicture draw the space to an image or to a GIF or PNG
 * file. The space's own QChartView must follow every change of data, type or legend. Bad input
 * raises vb::Error and keeps the previous state, and gif::write and gif::quantize are checked for
 * how closely colours survive.
 */
#include "platform/owc/chartdraw.h"
#include "platform/owc/chartspace.h"
#include "platform/owc/gifwriter.h"
#include "platform/vb/error.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <QtCharts/QAbstractBarSeries>
#include <QtCharts/QAbstractSeries>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QPolarChart>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace owc;

namespace {

// Every chart type the tests loop over; the radar and polar types come last, which the polar check
// in EveryChartTypeDrawsEverySeries relies on.
const int kAllTypes[] = {
    ch::ColumnClustered, ch::ColumnStacked, ch::ColumnStacked100, ch::BarClustered, ch::BarStacked,
    ch::BarStacked100, ch::Line, ch::LineMarkers, ch::LineStacked, ch::LineStackedMarkers,
    ch::LineStacked100, ch::LineStacked100Markers, ch::SmoothLine, ch::SmoothLineMarkers,
    ch::SmoothLineStacked, ch::SmoothLineStackedMarkers, ch::SmoothLineStacked100Markers, ch::SmoothLineStacked100, ch::Pie,
    ch::PieExploded, ch::PieStacked, ch::ScatterMarkers, ch::ScatterSmoothLineMarkers,
    ch::ScatterSmoothLine, ch::ScatterLineMarkers, ch::ScatterLine, ch::ScatterLineFilled, ch::Bubble,
    ch::BubbleLine, ch::Area, ch::AreaStacked, ch::AreaStacked100, ch::Doughnut, ch::DoughnutExploded,
    ch::RadarLine, ch::RadarLineMarkers, ch::RadarLineFilled, ch::RadarSmoothLine,
    ch::RadarSmoothLineMarkers, ch::PolarMarkers, ch::PolarLine, ch::PolarLineMarkers,
    ch::PolarSmoothLine, ch::PolarSmoothLineMarkers};

// The report window's way of filling a chart: one series name, the categories, then the
// values of every series.
void loadLikeTheReportWindow(Chart* chart, const QStringList& days, const QVariantList& hours)
{
    // The single name comes first so that exactly one series exists when the values are then given
    // to each series in turn.
    chart->SetData(ch::DimSeriesNames, ch::DataLiteral, QStringLiteral("Hours"));
    chart->SetData(ch::DimCategories, ch::DataLiteral, days);
    for (int i = 0; i < chart->SeriesCount(); ++i)
        chart->SeriesCollection(i)->SetData(ch::DimValues, ch::DataLiteral, hours);
}

// The data series a drawn chart shows: the sets of a bar series count one each.
int seriesDrawn(const QChart& qc)
{
    int n = 0;
    // A bar chart keeps all its sets in one QAbstractBarSeries, so counting QChart series alone
    // would see one where several are drawn; any other series counts as one.
    for (QAbstractSeries* s : qc.series())
        n += qobject_cast<QAbstractBarSeries*>(s) ? int(static_cast<QAbstractBarSeries*>(s)->count()) : 1;
    return n;
}

int seriesDrawn(const ChartSpace& space, const Chart* chart)
{
    // The built QChart is owned here and deleted on return.
    std::unique_ptr<QChart> qc(chartdraw::build(space, chart));
    return seriesDrawn(*qc);
}

}  // namespace

TEST(ChartSpace, SetDataGivesNamesCategoriesAndValuesForEveryFamily) {
    const QStringList days{"Mon 3.6.2024", "Tue 4.6.2024", "Wed 5.6.2024"};
    // The third value is text that reads as a number and must arrive as 6.25.
    const QVariantList hours{7.5, 8.0, QStringLiteral("6.25")};
    const int families[] = {ch::ColumnClustered, ch::BarStacked,       ch::LineMarkers, ch::AreaStacked,
                            ch::Pie,             ch::DoughnutExploded, ch::ScatterMarkers, ch::Bubble,
                            ch::RadarLineFilled, ch::PolarLine};
    for (int type : families) {
        // A fresh space for each type, so no series or categories carry over; Clear on an empty
        // space must leave ChartsAdd working.
        ChartSpace space(11);
        space.Clear();
        Chart* chart = space.ChartsAdd();
        chart->setType(type);
        loadLikeTheReportWindow(chart, days, hours);
        // One name gives exactly one series in every family, and the chart keeps the type it was
        // given after loading.
        ASSERT_EQ(chart->SeriesCount(), 1) << type;
        EXPECT_EQ(chart->SeriesCollection(0)->Caption(), "Hours") << type;
        EXPECT_EQ(chart->Categories(), days) << type;
        EXPECT_EQ(chart->SeriesCollection(0)->Values(), (QList<double>{7.5, 8.0, 6.25})) << type;
        EXPECT_EQ(chart->Type(), type);
        EXPECT_GE(seriesDrawn(space, chart), 1) << type;
    }
}

TEST(ChartSpace, LiteralDataForms) {
    ChartSpace space(9);
    Chart* chart = space.ChartsAdd();
    EXPECT_EQ(space.ChartsCount(), 1);

    // Values on the chart make the first series.
    chart->SetData(ch::DimValues, ch::DataLiteral, 4.5);
    ASSERT_EQ(chart->SeriesCount(), 1);
    EXPECT_EQ(chart->SeriesCollection(0)->Values(), QList<double>{4.5});

    // A list of names renames the first series and adds the others; a shorter list drops some.
    chart->SetData(ch::DimSeriesNames, ch::DataLiteral, QVariantList{"Hours", "Budget", 3});
    ASSERT_EQ(chart->SeriesCount(), 3);
    EXPECT_EQ(chart->SeriesCollection(0)->Values(), QList<double>{4.5});
    // The number 3 in the names list becomes the caption "3".
    EXPECT_EQ(chart->SeriesCollection(2)->Caption(), "3");
    chart->SetData(ch::DimSeriesNames, ch::DataLiteral, QStringList{"Hours", "Budget"});
    EXPECT_EQ(chart->SeriesCount(), 2);
    // An index past the end or below zero gives nullptr rather than raising.
    EXPECT_EQ(chart->SeriesCollection(2), nullptr);
    EXPECT_EQ(chart->SeriesCollection(-1), nullptr);

    chart->SetData(ch::DimCategories, ch::DataLiteral, QStringLiteral("Only"));
    EXPECT_EQ(chart->Categories(), QStringList{"Only"});
    // An empty category is kept as an empty string, not dropped.
    chart->SetData(ch::DimCategories, ch::DataLiteral, QVariantList{"", "Acme"});
    EXPECT_EQ(chart->Categories(), (QStringList{"", "Acme"}));

    Series* budget = chart->SeriesCollection(1);
    // Values may arrive as strings that read as numbers.
    budget->SetData(ch::DimValues, ch::DataLiteral, QStringList{"1", "2.5"});
    EXPECT_EQ(budget->Values(), (QList<double>{1.0, 2.5}));
    budget->SetData(ch::DimSeriesNames, ch::DataLiteral, QStringLiteral("Plan"));
    EXPECT_EQ(budget->Caption(), "Plan");

    // Bad data raises and keeps what was there.
    try {
        // The text "many" makes the whole list fail with TypeMismatch, so the values 1 and 2.5
        // remain, as checked after the catch.
        budget->SetData(ch::DimValues, ch::DataLiteral, QVariantList{1, "many"});
        FAIL() << "a text that is no number was taken";
    } catch (const vb::Error& e) {
        EXPECT_EQ(e.number(), vb::err::TypeMismatch);
        EXPECT_FALSE(e.description().isEmpty());
    }
    EXPECT_EQ(budget->Values(), (QList<double>{1.0, 2.5}));
    // A data source other than ch::DataLiteral, here 0, raises, and so does the dimension number
    // 7.
    EXPECT_THROW(chart->SetData(ch::DimValues, 0, QVariantList{1}), vb::Error);
    EXPECT_THROW(chart->SetData(7, ch::DataLiteral, QVariantList{1}), vb::Error);

    // Clear removes the charts.
    space.Clear();
    EXPECT_EQ(space.ChartsCount(), 0);
    EXPECT_EQ(space.Charts(0), nullptr);
}

TEST(ChartSpace, NumbersThatAreNoChartTypeRaise) {
    ChartSpace space(9);
    Chart* chart = space.ChartsAdd();
    chart->setType(ch::Pie);
    // Each of these numbers must raise InvalidProcedureCall with the number in its description,
    // and after each failure the type stays Pie.
    for (int bad : {-1, 39, 40, 46, 1000}) {
        try {
            chart->setType(bad);
            ADD_FAILURE() << bad << " was taken as a chart type";
        } catch (const vb::Error& e) {
            EXPECT_EQ(e.number(), vb::err::InvalidProcedureCall) << bad;
            EXPECT_TRUE(e.description().contains(QString::number(bad))) << e.description().toStdString();
        }
        EXPECT_EQ(chart->Type(), ch::Pie);
    }
}

TEST(ChartSpace, EveryChartTypeDrawsEverySeries) {
    ChartSpace space(9);
    Chart* chart = space.ChartsAdd();
    // The legend is switched on so that every type is also drawn with a legend.
    chart->setHasLegend(true);
    chart->SetData(ch::DimSeriesNames, ch::DataLiteral, QStringList{"Hours", "Plan"});
    chart->SetData(ch::DimCategories, ch::DataLiteral, QStringList{"Acme", "Borg", "", "Dyna"});
    // The two series have 4 and 3 values against four categories, one of them empty, and include
    // zero and a negative value; every type must still draw both series.
    chart->SeriesCollection(0)->SetData(ch::DimValues, ch::DataLiteral, QVariantList{3, 0, 2.5, 7});
    chart->SeriesCollection(1)->SetData(ch::DimValues, ch::DataLiteral, QVariantList{1, 4, -2});
    for (int type : kAllTypes) {
        chart->setType(type);
        std::unique_ptr<QChart> qc(chartdraw::build(space, chart));
        EXPECT_GE(seriesDrawn(*qc), 2) << type;
        // Types from ch::RadarLine onwards must give a polar QChart and all earlier ones a
        // cartesian one.
        const bool polar = type >= ch::RadarLine;
        EXPECT_EQ(qc->chartType() == QChart::ChartTypePolar, polar) << type;
        // render must return an image of exactly the asked size for each type.
        const QImage image = space.render(320, 200);
        EXPECT_EQ(image.size(), QSize(320, 200)) << type;
    }

    // An empty chart, and a space without charts, draw too.
    space.Clear();
    // A space with no charts still renders an image of the asked size.
    EXPECT_EQ(space.render(100, 80).size(), QSize(100, 80));
    Chart* empty = space.ChartsAdd();
    for (int type : kAllTypes) {
        empty->setType(type);
        EXPECT_EQ(space.render(100, 80).size(), QSize(100, 80)) << type;
    }
    // A zero width gives a null image instead of a picture.
    EXPECT_TRUE(space.render(0, 10).isNull());
}

TEST(ChartSpace, TheViewFollowsTheData) {
    ChartSpace space(10);
    // The space creates a QChartView among its children, and each change below must rebuild the
    // chart shown in it without any further call.
    auto* view = space.findChild<QChartView*>();
    ASSERT_NE(view, nullptr);
    Chart* chart = space.ChartsAdd();
    loadLikeTheReportWindow(chart, {"a", "b"}, {1, 2});
    ASSERT_NE(view->chart(), nullptr);
    EXPECT_EQ(view->chart()->series().size(), 1);
    chart->SetData(ch::DimSeriesNames, ch::DataLiteral, QStringList{"x", "y", "z"});
    EXPECT_EQ(view->chart()->series().size(), 1);  // one bar series holding three sets
    chart->setType(ch::Line);
    // Switching to a line type turns the three bar sets into three separate line series.
    EXPECT_EQ(view->chart()->series().size(), 3);
    chart->setType(ch::RadarLine);
    EXPECT_EQ(view->chart()->chartType(), QChart::ChartTypePolar);
    chart->setHasLegend(true);
    EXPECT_TRUE(view->chart()->legend()->isVisible());
    space.Clear();
    // After Clear the view shows a chart with no series, not a missing chart.
    EXPECT_TRUE(view->chart()->series().isEmpty());
}

TEST(ChartSpace, ColoursHaveRedInTheLowByte) {
    // Colour numbers hold red in the low byte and blue in the high byte: 255 is pure red, 0xff0000
    // pure blue, 16777215 white.
    EXPECT_EQ(chartdraw::toQColor(255), QColor(255, 0, 0));
    EXPECT_EQ(chartdraw::toQColor(0xff0000), QColor(0, 0, 255));
    EXPECT_EQ(chartdraw::toQColor(16777215), QColor(255, 255, 255));
    ChartSpace space(11);
    space.setInteriorColor(0x00ff00);
    EXPECT_EQ(space.InteriorColor(), 0x00ff00);
    Chart* chart = space.ChartsAdd();
    chart->setBorderColor(16777215);
    // A border weight of 0 must yield no background pen, and the interior colour 255 a red
    // background brush, as checked below.
    chart->setBorderWeight(0);
    chart->setInteriorColor(255);
    EXPECT_EQ(chart->BorderWeight(), 0);
    std::unique_ptr<QChart> qc(chartdraw::build(space, chart));
    EXPECT_EQ(qc->backgroundBrush().color(), QColor(255, 0, 0));
    EXPECT_EQ(qc->backgroundPen().style(), Qt::NoPen);
}

TEST(ChartSpace, ExportPictureWritesGifAndPng) {
    QTemporaryDir dir;
    ChartSpace space(11);
    Chart* chart = space.ChartsAdd();
    chart->setHasLegend(true);
    loadLikeTheReportWindow(chart, {"Mon 3.6.2024", "Tue 4.6.2024"}, {7.5, 8});

    // The filter is matched without regard to case, so "GIF" works like "gif"; format is what
    // QImageReader detects from the file's content, not from its name.
    struct Case { const char* filter; const char* name; QSize size; QByteArray format; };
    const Case cases[] = {
        {"gif", "chart.gif", {400, 300}, "gif"},
        {"GIF", "other.gif", {123, 45}, "gif"},
        {"png", "chart.png", {640, 480}, "png"},
    };
    for (const auto& c : cases) {
        const QString file = dir.filePath(c.name);
        // ExportPicture must write at exactly the requested size; the reader then checks both the
        // format and the pixel size.
        ASSERT_TRUE(space.ExportPicture(file, c.filter, c.size.width(), c.size.height())) << c.name;
        QImageReader reader(file);
        EXPECT_EQ(reader.format(), c.format) << c.name;
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), c.size) << c.name;
    }

    // A bmp filter, a zero width and a missing directory each make ExportPicture return false, and
    // the first two leave no file behind.
    EXPECT_FALSE(space.ExportPicture(dir.filePath("x.bmp"), "bmp", 100, 100));
    EXPECT_FALSE(space.ExportPicture(dir.filePath("x.gif"), "gif", 0, 100));
    EXPECT_FALSE(space.ExportPicture(dir.filePath("missing/x.gif"), "gif", 100, 100));
    EXPECT_FALSE(QFile::exists(dir.filePath("x.bmp")));
    EXPECT_FALSE(QFile::exists(dir.filePath("x.gif")));
}

TEST(Gif, ManyColoursComeBackClose) {
    // A picture of far more than 256 colours: the written GIF stays near the original.
    QImage image(256, 128, QImage::Format_RGB32);
    // Red follows x, green is twice y, and blue is x plus y wrapped at 256.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x, y * 2, (x + y) % 256));
    // And one of few colours keeps them exactly.
    QImage few(40, 20, QImage::Format_RGB32);
    few.fill(qRgb(10, 200, 30));
    // A diagonal of a second colour over the fill leaves exactly two colours in the image.
    for (int x = 0; x < 40; ++x)
        few.setPixel(x, x % 20, qRgb(250, 5, 128));

    QTemporaryDir dir;
    struct Case { const QImage* image; double allowed; };
    // The allowed value is the mean absolute difference per channel, on a 0 to 255 scale: 12.0 for
    // the many-colour image, and 0.0 so that the two-colour image must come back exactly.
    for (const Case& c : {Case{&image, 12.0}, Case{&few, 0.0}}) {
        const QString file = dir.filePath("t.gif");
        ASSERT_TRUE(gif::write(*c.image, file));
        const QImage back = QImage(file).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(back.size(), c.image->size());
        double error = 0;
        for (int y = 0; y < back.height(); ++y)
            for (int x = 0; x < back.width(); ++x) {
                const QRgb a = c.image->pixel(x, y), b = back.pixel(x, y);
                error += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                         std::abs(qBlue(a) - qBlue(b));
            }
        // The summed difference is divided by the pixel count times three channels.
        EXPECT_LE(error / (back.width() * back.height() * 3.0), c.allowed);
    }
    // quantize caps the palette at 256 entries and keeps exactly the two colours of the small
    // image.
    EXPECT_LE(gif::quantize(image).palette.size(), 256);
    EXPECT_EQ(gif::quantize(few).palette.size(), 2);
}
