// The totals of the listed hours: per day or per meta value (the tab of tbsViews), drawn as
// a chart, and the grand total.
#include "common/runtime/errorhandling.h"
#include "common/runtime/phrasevariables.h"
#include "platform/owc/chartspace.h"
#include "platform/owc/spreadsheet.h"
#include "platform/vb/conversions.h"
#include "reporting/globals.h"
#include "reporting/reportform.h"
#include "reporting/reportops.h"

#include <QComboBox>
#include <QLabel>
#include <QTabBar>

#include <algorithm>
#include <cmath>

namespace hl {
namespace {

// The last sheet row a reading fills.
constexpr int kLastDataRow = 200;

}  // namespace

// Maps a chart type name, as listed in cmbChartType, to its chart type number by exact,
// case-sensitive match; a name not in the table returns 0, the same number the table gives
// "ColumnClustered".
int fncChartTypeConstant(const QString& name) {
    static const std::pair<const char*, int> types[] = {
        {"Area", 29},
        {"AreaStacked", 30},
        {"AreaStacked100%", 31},
        {"BarClustered", 3},
        {"BarStacked", 4},
        {"BarStacked100%", 5},
        {"Bubble", 27},
        {"BubbleLine", 28},
        {"ColumnClustered", 0},
        {"ColumnStacked", 1},
        {"ColumnStacked100%", 2},
        {"Doughnut", 32},
        {"Doughnut Exploded", 33},
        {"Line", 6},
        {"Line Markers", 7},
        {"Line Stacked", 8},
        {"Line Stacked 100%", 10},
        {"Line Stacked 100% Markers", 11},
        {"Line Stacked Markers", 9},
        {"Smoothline", 12},
        {"Smoothline Stacked", 14},
        {"Smoothline Stacked 100% Markers", 15},
        {"Pie", 18},
        {"Pie Exploded", 19},
        {"Pie Stacked", 20},
        {"Polar Line", 42},
        {"Polar Line Markers", 43},
        {"Polar Markers", 41},
        {"Polar Smooth Line", 44},
        {"Polar Smooth Line Markers", 45},
        {"Radar Line", 34},
        {"Radar Line Filled", 36},
        {"Radar Line Markers", 35},
        {"Radar Smoothline", 37},
        {"Radar Smoothline Markers", 38},
        {"Scatter Line", 25},
        {"Scatter Line Filled", 26},
        {"Scatter Line Markers", 24},
        {"Scatter Markers", 21},
        {"Scatter Smoothline", 23},
        {"Scatter Smoothline Markers", 22},
        {"Smoothline Stacked 100%", 16},
        {"Smoothline Markers", 13},
    };
    // Linear search: the order of the entries does not matter, but a duplicate name would leave
    // its later entry unreachable.
    for (const auto& [n, number] : types)
        if (name == QLatin1String(n)) return number;
    return 0;
}

// Returns the entries of dic reordered and empties dic itself, so callers must use the returned
// dictionary. Column 2 orders by hours; any other column orders by key, read as dates when blnDate
// is set.
Dictionary<double> fncSortDictionary(Dictionary<double>& dic, int column, bool blnDate) {
    Dictionary<double> result;
    try {
        subLogStep(QStringLiteral("Sorting a Dictionary object"));
        struct Entry {
            QString key;
            QDate date;
            double item;
        };
        std::vector<Entry> table;
        for (int i = 0; i < dic.Count(); ++i) {
            Entry e{dic.KeyAt(i), QDate(), dic.ItemAt(i)};
            if (blnDate) e.date = fncDayKeyDate(e.key);
            table.push_back(e);
        }
        // stable_sort keeps equal entries in their input order. With blnDate, keys that read as
        // dates come first in date order and the rest follow by key ignoring case; without it,
        // keys "b", "A" come out as "A", "b".
        std::stable_sort(table.begin(), table.end(), [&](const Entry& a, const Entry& b) {
            if (column == 2) return a.item < b.item;
            if (blnDate && a.date.isValid() && b.date.isValid()) return a.date < b.date;
            if (blnDate && a.date.isValid() != b.date.isValid()) return a.date.isValid();
            return a.key.compare(b.key, Qt::CaseInsensitive) < 0;
        });
        // dic is cleared only after the table holds every entry; if anything throws, the handler
        // runs and whatever result holds so far is returned.
        dic.RemoveAll();
        for (const Entry& e : table) result.Set(e.key, e.item);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("fncSortDictionary"));
    }
    return result;
}

// Rebuilds the chart from nothing on each call, so no series or categories from an earlier reading
// remain.
void LoadChartWithLiteral(owc::ChartSpace* chartSpace, const Dictionary<double>& dic) {
    try {
        subLogStep(QStringLiteral("Fixing graph with %1 items").arg(dic.Count()));
        chartSpace->Clear();
        owc::Chart* chart = chartSpace->ChartsAdd();
        chart->setHasLegend(true);
        chartSpace->setInteriorColor(16777215);
        chart->setBorderColor(16777215);
        chart->setBorderWeight(0);
        chart->setInteriorColor(16777215);
        // The chart type comes from the combo box only when gOWCVersion is 9 and the form and box
        // exist; an empty box is set to ColumnClustered so the box and the chart agree.
        if (gOWCVersion == 9 && gReportForm && gReportForm->cmbChartType) {
            QComboBox* types = gReportForm->cmbChartType;
            if (types->currentText().isEmpty()) {
                chart->setType(owc::ch::ColumnClustered);
                types->setCurrentText(QStringLiteral("ColumnClustered"));
            } else {
                chart->setType(fncChartTypeConstant(types->currentText()));
            }
        } else {
            chart->setType(owc::ch::ColumnClustered);
        }
        chart->SetData(owc::ch::DimSeriesNames, owc::ch::DataLiteral, LNGHOURS);
        // The rows without a value of the grouping list are the not marked appointments:
        // their bar carries that choice of the calendar filter.
        QStringList categories = dic.Keys();
        for (QString& category : categories)
            if (category.isEmpty()) category = LNGFILTERS.split(QLatin1Char(',')).value(1);
        chart->SetData(owc::ch::DimCategories, owc::ch::DataLiteral, categories);
        QVariantList values;
        // Categories and values both come in the dictionary's order, so each value lines up with
        // its key.
        for (double v : dic.Items()) values << v;
        // Every series gets the same list of values.
        for (int i = 0; i < chart->SeriesCount(); ++i)
            chart->SeriesCollection(i)->SetData(owc::ch::DimValues, owc::ch::DataLiteral, values);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("LoadChartWithLiteral"));
    }
}

// Sums the column f hours of the sheet per value of the grouping column of the selected tab, then
// draws those sums and shows the total, rounded to two places, in lblHours.
void subCountSpreadSheet() {
    try {
        ReportForm* f = gReportForm;
        Dictionary<double> sums;
        double total = 0;
        // While the tabs are being rebuilt none is selected: the days are counted.
        const int tab = std::max(0, f->tbsViews->currentIndex());
        static const char* columns[] = {"e", "b", "c", "d"};
        // Tab 0 groups by column e, tab 1 by b, tab 2 by c, and any tab from 3 on by d.
        const QString groupColumn = QLatin1String(columns[std::min(tab, 3)]);
        subLogStep(QStringLiteral("Looping through values to build graph"));
        owc::Spreadsheet* sheet = f->exsThisWeek;
        // Rows are read from the bottom up, so keys enter sums in reverse sheet order; a row
        // counts only when its column e has text.
        for (int row = kLastDataRow; row >= 2; --row) {
            if (sheet->Range(QStringLiteral("e%1").arg(row)).Text().isEmpty()) continue;
            const QString key = sheet->Range(groupColumn + QString::number(row)).Text();
            // Hours that cannot be parsed add 0; for example "1.5" and "2" under one key sum to
            // 3.5.
            const double h = fncParseHours(sheet->Range(QStringLiteral("f%1").arg(row)).Text()).value_or(0.0);
            total += h;
            if (sums.Exists(key)) sums.Item(key) += h;
            else sums.Add(key, h);
        }
        // Sorts by key (column 1), as dates only on the days tab; a single key needs no sort and
        // keeps its order.
        if (sums.Count() > 1) sums = fncSortDictionary(sums, 1, tab == 0);
        LoadChartWithLiteral(f->excThisWeek, sums);
        f->lblHours->setText(vb::CStr(vb::RoundShown(total, 2)));
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subCountSpreadSheet"));
    }
}

}  // namespace hl
