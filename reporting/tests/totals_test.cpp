// The totals of the listed rows: per day or per meta value, drawn as the chart's one series,
// and the grand total.
#include "reporting/tests/fixture.h"

#include "common/runtime/phrasevariables.h"
#include "platform/owc/chartspace.h"
#include "reporting/globals.h"
#include "reporting/reportform.h"
#include "reporting/reportops.h"

#include <QComboBox>
#include <QLabel>
#include <QTabBar>

using namespace hl;
using rtest::Appt;
using rtest::at;

namespace {

class Totals : public rtest::ReportingTest {
public:
    ReportForm* start(int version = 10) {
        writeSettings();
        return startProgram(QList<int>{version});
    }
    // The chart as "category=value" pairs.
    QStringList chart() const {
        // Charts(0) is read afresh on every call, so the pairs always come from the chart that was
        // drawn last.
        owc::Chart* c = form()->excThisWeek->Charts(0);
        // A missing chart or a series count other than one returns a single marker entry, so the
        // comparison fails and prints it instead of a list of pairs.
        if (!c || c->SeriesCount() != 1) return {QStringLiteral("<no single series>")};
        QStringList out;
        const QStringList categories = c->Categories();
        const QList<double> values = c->SeriesCollection(0)->Values();
        // A category with no value at its index prints "?" rather than reading past the end of the
        // values.
        for (int i = 0; i < categories.size(); ++i)
            out << categories.at(i) + QLatin1Char('=') + (i < values.size() ? QString::number(values.at(i)) : QStringLiteral("?"));
        return out;
    }
};

}  // namespace

TEST_F(Totals, PerDayAndPerMetaValueInTheChartAndTheTotal) {
    // Rows are added out of date order, and each has two categories: the first counts under "By
    // Customer", the second under "By Task". 60+120+90+15 = 285 minutes, which is 4.75 hours.
    addAppointments({{.subject = "a", .start = at(2024, 1, 9, 9), .minutes = 60, .categories = {"Acme", "Build"}},
                     {.subject = "b", .start = at(2024, 1, 8, 9), .minutes = 120, .categories = {"Beta", "Design"}},
                     {.subject = "c", .start = at(2024, 1, 8, 13), .minutes = 90, .categories = {"Acme", "Build"}},
                     {.subject = "d", .start = at(2024, 1, 12, 13), .minutes = 15, .categories = {"Gamma", "Design"}}});
    ReportForm* f = start();
    ASSERT_TRUE(f);
    showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));
    ASSERT_EQ(f->tbsViews->count(), 3);
    EXPECT_EQ(f->tbsViews->tabText(0), "By weekday");
    EXPECT_EQ(f->tbsViews->tabText(1), "By Customer");
    EXPECT_EQ(f->tbsViews->tabText(2), "By Task");
    EXPECT_EQ(f->lblHours->text(), "4.75");
    owc::Chart* c = f->excThisWeek->Charts(0);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Type(), owc::ch::ColumnClustered);
    EXPECT_TRUE(c->HasLegend());
    EXPECT_EQ(c->SeriesCollection(0)->Caption(), "Hours");
    // Monday holds b and c, 120+90 = 210 minutes = 3.5. The days come in date order, not in the
    // order the rows were added.
    EXPECT_EQ(chart(), (QStringList{"Mon 1/8/2024=3.5", "Tue 1/9/2024=1", "Fri 1/12/2024=0.25"}));

    f->tbsViews->setCurrentIndex(1);
    // Acme adds a and c, 60+90 = 150 minutes = 2.5. Each tab change redraws the chart with that
    // tab's grouping.
    EXPECT_EQ(chart(), (QStringList{"Acme=2.5", "Beta=2", "Gamma=0.25"}));
    f->tbsViews->setCurrentIndex(2);
    // Design adds b and d, 120+15 = 135 minutes = 2.25.
    EXPECT_EQ(chart(), (QStringList{"Build=2.5", "Design=2.25"}));
    EXPECT_EQ(f->excThisWeek->ChartsCount(), 1) << "each count draws the chart anew";
    // The grand total stays the same whichever grouping the chart shows.
    EXPECT_EQ(f->lblHours->text(), "4.75");
}

TEST_F(Totals, DaysComeInCalendarOrderAcrossTheYear) {
    addAppointments({{.subject = "x", .start = at(2024, 1, 2, 9), .categories = {"Acme", "Build"}},
                     {.subject = "y", .start = at(2023, 12, 29, 9), .categories = {"Acme", "Build"}},
                     {.subject = "z", .start = at(2023, 12, 31, 9), .minutes = 30, .categories = {"Acme", "Build"}},
                     {.subject = "w", .start = at(2023, 12, 31, 11), .minutes = 30, .categories = {"Acme", "Build"}}});
    ASSERT_TRUE(start());
    showPeriod(QDate(2023, 12, 28), QDate(2024, 1, 3));
    // The December rows sort before January across the change of year. The two half-hour rows on
    // the 31st add up to 1.
    EXPECT_EQ(chart(), (QStringList{"Fri 12/29/2023=1", "Sun 12/31/2023=1", "Tue 1/2/2024=1"}));
    form()->tbsViews->setCurrentIndex(1);
    EXPECT_EQ(chart(), (QStringList{"Acme=3"})) << "one customer: one category";
}

TEST_F(Totals, RowsWithoutAValueCountUnderTheNotMarkedBar) {
    addAppointments({{.subject = "x", .start = at(2024, 1, 8, 9), .categories = {"Acme", "Build"}},
                     {.subject = "y", .start = at(2024, 1, 8, 10), .minutes = 30},
                     {.subject = "z", .start = at(2024, 1, 9, 10), .minutes = 15, .categories = {"Beta"}}});
    ReportForm* f = start();
    ASSERT_TRUE(f);
    showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));
    f->cmbFilterCalendar->setCurrentIndex(2);
    f->tbsViews->setCurrentIndex(1);
    // Row y has no categories and counts 0.5 in the not-marked bar, which comes before the named
    // values. Row z has only "Beta", so it counts under a customer.
    EXPECT_EQ(chart(), (QStringList{"Not marked appointments=0.5", "Acme=1", "Beta=0.25"}));
    f->tbsViews->setCurrentIndex(2);
    // On this tab z lacks the second value and joins y: 30+15 = 45 minutes = 0.75.
    EXPECT_EQ(chart(), (QStringList{"Not marked appointments=0.75", "Build=1"})) << "a value of the other list missing";
    EXPECT_EQ(f->lblHours->text(), "1.75");
    // In the user's language: German.
    LoadLanguages(7);
    // The labels change only when the counting runs again after the language switch.
    subCountSpreadSheet();
    EXPECT_EQ(chart(), (QStringList{"Nicht markierte Termine=0.75", "Build=1"}));
    LoadLanguages(4);
}

TEST_F(Totals, NoRowsDrawAnEmptyChart) {
    ReportForm* f = start();
    ASSERT_TRUE(f);
    showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));
    // With no rows the total reads "0". A chart object is still created, with no categories.
    EXPECT_EQ(f->lblHours->text(), "0");
    ASSERT_TRUE(f->excThisWeek->Charts(0));
    EXPECT_TRUE(f->excThisWeek->Charts(0)->Categories().isEmpty());
}

TEST_F(Totals, ChartTypesByName) {
    struct Case {
        const char* name;
        int number;
    };
    // The names are matched exactly. "area" in lower case, an unknown name and the empty text all
    // give 0, the same number that "ColumnClustered" gives.
    const Case cases[] = {{"Area", 29},         {"ColumnClustered", 0}, {"Pie Exploded", 19}, {"Radar Smoothline Markers", 38},
                          {"Doughnut", 32},     {"Line Stacked 100% Markers", 11},         {"Smoothline Stacked 100%", 16},
                          {"area", 0},          {"Nothing", 0},         {"", 0}};
    for (const Case& c : cases) EXPECT_EQ(fncChartTypeConstant(QString::fromUtf8(c.name)), c.number) << c.name;
}

TEST_F(Totals, TheVersion9WindowDrawsTheChosenChartType) {
    addAppointment({.subject = "x", .start = at(2024, 1, 8, 9), .categories = {"Acme", "Build"}});
    ReportForm* f = start(9);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->cmbChartType);
    // The type combo is checked in the version 9 window, which offers 17 types.
    EXPECT_EQ(f->cmbChartType->count(), 17);
    EXPECT_EQ(f->cmbChartType->currentText(), "ColumnClustered") << "the first drawing names its type";
    f->cmbChartType->setCurrentIndex(f->cmbChartType->findText("Pie"));
    // setCurrentIndex does not emit activated, because Qt emits that only on user interaction. The
    // signal is emitted by hand so the form's handler runs.
    Q_EMIT f->cmbChartType->activated(f->cmbChartType->currentIndex());
    EXPECT_EQ(f->excThisWeek->Charts(0)->Type(), owc::ch::Pie);
    showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));
    EXPECT_EQ(f->excThisWeek->Charts(0)->Type(), owc::ch::Pie) << "kept when the chart is drawn again";
}
