#include "platform/vb/conversions.h"
#include "platform/vb/error.h"

#include <gtest/gtest.h>

using namespace vb;

TEST(VbDates, DayNumbersAndWeekdays) {
    EXPECT_DOUBLE_EQ(DateToDouble(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    EXPECT_DOUBLE_EQ(DateToDouble(QDateTime(QDate(2050, 1, 1), QTime(12, 0))), 54789.5);
    EXPECT_EQ(DoubleToDate(54789.5), QDateTime(QDate(2050, 1, 1), QTime(12, 0)));
    EXPECT_EQ(Weekday(QDate(2026, 12, 13)), 1);           // a Sunday
    EXPECT_EQ(Weekday(QDate(2026, 12, 13), vbMonday), 7);
    EXPECT_EQ(Weekday(QDate(2026, 12, 14), vbMonday), 1);
    EXPECT_EQ(DateSerial(2024, 13, 1), QDate(2025, 1, 1));
    EXPECT_EQ(DateSerial(2024, 3, 0), QDate(2024, 2, 29));
    EXPECT_EQ(DateSerial(2024, 0, 1), QDate(2023, 12, 1));
}

TEST(VbNumbers, RoundingAndConversions) {
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    EXPECT_DOUBLE_EQ(Round(2.345, 2), 2.34);
    EXPECT_DOUBLE_EQ(Round(2.355, 2), 2.36);
    const QLocale de(QStringLiteral("de_DE")), en(QStringLiteral("en_US"));
    EXPECT_EQ(CStr(0.75, de), QStringLiteral("0,75"));
    EXPECT_EQ(CStr(1234.0, en), QStringLiteral("1234"));
    EXPECT_DOUBLE_EQ(CDbl(QStringLiteral("0,75"), de), 0.75);
    EXPECT_DOUBLE_EQ(CDbl(QStringLiteral("0.75"), en), 0.75);
    EXPECT_THROW(CDbl(QStringLiteral("abc"), en), vb::Error);
    EXPECT_DOUBLE_EQ(Val(QStringLiteral(" 12.5 kg")), 12.5);
    EXPECT_DOUBLE_EQ(Val(QStringLiteral("1 2 3")), 123.0);
    EXPECT_DOUBLE_EQ(Val(QStringLiteral("abc")), 0.0);
    EXPECT_DOUBLE_EQ(Val(QStringLiteral("-3e2x")), -300.0);
    EXPECT_TRUE(CBool(QStringLiteral("True")));
    EXPECT_FALSE(CBool(QStringLiteral("false")));
    EXPECT_TRUE(CBool(QStringLiteral("-1")));
    EXPECT_THROW(CBool(QStringLiteral("maybe")), vb::Error);
    EXPECT_EQ(Trim(QStringLiteral("  a b \t ")), QStringLiteral("a b \t"));
}

TEST(VbDates, GeneralDateFormat) {
    const QLocale de(QStringLiteral("de_DE"));
    EXPECT_EQ(FormatGeneralDate(QDateTime(QDate(2026, 12, 12), QTime(0, 0)), de), QStringLiteral("12.12.2026"));
    EXPECT_EQ(FormatGeneralDate(QDateTime(QDate(2026, 12, 12), QTime(9, 5, 7)), de), QStringLiteral("12.12.2026 09:05:07"));
    EXPECT_EQ(CDate(QStringLiteral("24.12.2026"), de).date(), QDate(2026, 12, 24));
    EXPECT_THROW(CDate(QStringLiteral("kein Datum"), de), vb::Error);
}
