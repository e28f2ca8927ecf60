// Numbers as cells and pivot views show and print them: rounded half-up on their decimal
// value, in the number locale, while the value itself keeps every digit; dates in the time
// locale.
#include "platform/owc/pivotmodel.h"
#include "platform/owc/sheetstore.h"
#include "platform/vb/localtime.h"
#include "platform/win/locale.h"

#include <gtest/gtest.h>

using namespace owc;

namespace {

class Categories {
public:
    Categories(const char* numbers, const char* times) {
        win::setLocaleName(win::LocaleCategory::Numeric, QString::fromLatin1(numbers));
        win::setLocaleName(win::LocaleCategory::Time, QString::fromLatin1(times));
    }
    ~Categories() { win::setUserLocaleName(std::nullopt); }
};

}  // namespace

// At a rate of 87.35, three rows of half an hour cost 131.025, which as a double lies just
// below; a sheet cell, a pivot cell or total (and the printout, which prints the pivot's
// cells) show 131.03 as a spreadsheet does, and the stored value stays what it was.
TEST(ShownNumbers, AmountsAtHalfCentsShowRoundedHalfUpAndStayExact) {
    const double row = 87.35 * 0.5;
    struct Case {
        const char* numbers;
        double value;
        const char* format;
        const char* shown;
    };
    const Case cases[] = {
        {"en_US.UTF-8", row + row + row, "0.00", "131.03"},
        {"en_US.UTF-8", row, "0.00", "43.68"},
        {"en_US.UTF-8", 87.35 * 1.5, "#,##0.00", "131.03"},
        {"en_US.UTF-8", 982.685, "#,##0.00", "982.69"},
        {"en_US.UTF-8", 1234.005, "#,##0.00", "1,234.01"},
        {"en_US.UTF-8", 1.005, "0.00", "1.01"},
        {"en_US.UTF-8", 2.675, "0.00", "2.68"},
        {"en_US.UTF-8", -131.025, "0.00", "-131.03"},
        {"en_US.UTF-8", 0.125, "0.00", "0.13"},
        {"en_US.UTF-8", 0.124999, "0.00", "0.12"},
        {"en_US.UTF-8", 2.45, "0.0", "2.5"},
        {"en_US.UTF-8", 0.0125, "0.0%", "1.3%"},
        {"de_DE.UTF-8", row + row + row, "#,##0.00", "131,03"},
        {"de_DE.UTF-8", 1234.005, "#,##0.00", "1.234,01"},
        {"de_CH.UTF-8", 1234.005, "#,##0.00", "1’234.01"},
        {"ar_EG.UTF-8", 2.675, "0.00", "٢٫٦٨"},
    };
    for (const Case& c : cases) {
        const Categories categories(c.numbers, "en_US.UTF-8");
        const std::string at = std::string(c.numbers) + " " + c.format + " " + std::to_string(c.value);
        SheetModel sheet;
        auto cell = sheet.Range(QStringLiteral("B2"));
        cell.setNumberFormat(QString::fromLatin1(c.format));
        cell.setValue(c.value);
        EXPECT_EQ(cell.Text(), QString::fromUtf8(c.shown)) << "sheet cell " << at;
        EXPECT_EQ(cell.Value().toDouble(), c.value) << "the sheet keeps the value " << at;
        EXPECT_EQ(PivotModel::formatNumber(c.value, QString::fromLatin1(c.format)), QString::fromUtf8(c.shown)) << "pivot " << at;
    }
}

// A General cell too wide for its column is rounded half-up to the decimals that fit.
TEST(ShownNumbers, AGeneralNumberCutToItsColumnRoundsHalfUp) {
    const Categories categories("en_US.UTF-8", "en_US.UTF-8");
    const double value = 87.35 * 1.5;  // 131.025 written, a little less as a double
    const QString text = formatValue(value, QStringLiteral("General"));
    EXPECT_EQ(text, QStringLiteral("131.025"));
    EXPECT_EQ(fittedText(value, QStringLiteral("General"), text, [](const QString& t) { return t.size() <= 6; }),
              QStringLiteral("131.03"));
}

// Cells show numbers in the number locale and dates in the time locale, set apart.
TEST(ShownNumbers, CellsShowNumbersAndDatesEachInItsOwnLocale) {
    const QDateTime day = vb::LocalDateTime(QDate(2026, 12, 7), QTime(14, 45));
    struct Case {
        const char* numbers;
        const char* times;
        const char* number;
        const char* date;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "en_US.UTF-8", "1.234,50", "12/7/2026 2:45:00 PM"},
        {"en_US.UTF-8", "de_DE.UTF-8", "1,234.50", "07.12.2026 14:45:00"},
        {"fr_CA.UTF-8", "ja_JP.UTF-8", "1\u00A0234,50", "2026/12/07 14時45分00秒"},
    };
    for (const Case& c : cases) {
        const Categories categories(c.numbers, c.times);
        SheetModel sheet;
        sheet.Range(QStringLiteral("A1")).setNumberFormat(QStringLiteral("#,##0.00"));
        sheet.Range(QStringLiteral("A1")).setValue(1234.5);
        sheet.Range(QStringLiteral("A2")).setValue(day);
        EXPECT_EQ(sheet.Range(QStringLiteral("A1")).Text(), QString::fromUtf8(c.number)) << c.numbers << " " << c.times;
        EXPECT_EQ(sheet.Range(QStringLiteral("A2")).Text(), QString::fromUtf8(c.date)) << c.numbers << " " << c.times;
    }
}
