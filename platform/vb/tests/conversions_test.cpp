/*
 * Checks the runtime's conversions: serial date numbers and weekdays, rounding, and numbers and
 * dates as stored, typed and shown text in many locales. Several tests switch the process-wide
 * user locale with win::setUserLocaleName and set it back to none at their end, so later tests see
 * the default again. Calls that take no locale argument run under whichever user locale is set at
 * that moment.
 */
#include "platform/vb/conversions.h"
#include "platform/vb/error.h"
#include "platform/win/locale.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vb;

TEST(VbDates, DayNumbersAndWeekdays) {
    // Day 0 is 30 December 1899, and the fraction is the time of day: 54789.5 is noon on the
    // 54789th day after it.
    EXPECT_DOUBLE_EQ(DateToDouble(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    EXPECT_DOUBLE_EQ(DateToDouble(QDateTime(QDate(2050, 1, 1), QTime(12, 0))), 54789.5);
    EXPECT_EQ(DoubleToDate(54789.5), QDateTime(QDate(2050, 1, 1), QTime(12, 0)));
    // By default Sunday counts as 1; with vbMonday as the first day, Sunday becomes 7 and the next
    // Monday 1.
    EXPECT_EQ(Weekday(QDate(2026, 12, 13)), 1);           // a Sunday
    EXPECT_EQ(Weekday(QDate(2026, 12, 13), vbMonday), 7);
    EXPECT_EQ(Weekday(QDate(2026, 12, 14), vbMonday), 1);
    // Out-of-range parts roll over: month 13 is January of the next year, day 0 is the last day of
    // the month before (29 February in the leap year 2024), and month 0 is December of the year
    // before.
    EXPECT_EQ(DateSerial(2024, 13, 1), QDate(2025, 1, 1));
    EXPECT_EQ(DateSerial(2024, 3, 0), QDate(2024, 2, 29));
    EXPECT_EQ(DateSerial(2024, 0, 1), QDate(2023, 12, 1));
}

TEST(VbNumbers, RoundingAndConversions) {
    // RoundHalfEven sends a half to the even neighbour, so 2.5 and -2.5 both lose their half,
    // while 3.5 goes up to 4.
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    // Round keeps the same tie rule at two decimals: 2.345 goes down to the even 4, and 2.355 goes
    // up to the even 6.
    EXPECT_DOUBLE_EQ(Round(2.345, 2), 2.34);
    EXPECT_DOUBLE_EQ(Round(2.355, 2), 2.36);
    const QLocale de(QStringLiteral("de_DE")), en(QStringLiteral("en_US"));
    EXPECT_EQ(CStr(0.75, de), QStringLiteral("0,75"));
    EXPECT_EQ(CStr(1234.0, en), QStringLiteral("1234"));
    EXPECT_DOUBLE_EQ(CDbl(QStringLiteral("0,75"), de), 0.75);
    EXPECT_DOUBLE_EQ(CDbl(QStringLiteral("0.75"), en), 0.75);
    EXPECT_THROW(CDbl(QStringLiteral("abc"), en), vb::Error);
    // Val reads the leading number and never throws: it skips blanks, also between digits ("1 2 3"
    // is 123), stops at the first other character, takes an exponent, and gives 0 when nothing is
    // a number.
    EXPECT_DOUBLE_EQ(Val(QStringLiteral(" 12.5 kg")), 12.5);
    EXPECT_DOUBLE_EQ(Val(QStringLiteral("1 2 3")), 123.0);
    EXPECT_DOUBLE_EQ(Val(QStringLiteral("abc")), 0.0);
    EXPECT_DOUBLE_EQ(Val(QStringLiteral("-3e2x")), -300.0);
    EXPECT_TRUE(CBool(QStringLiteral("True")));
    EXPECT_FALSE(CBool(QStringLiteral("false")));
    EXPECT_TRUE(CBool(QStringLiteral("-1")));
    EXPECT_THROW(CBool(QStringLiteral("maybe")), vb::Error);
    // Only spaces are trimmed, so the tab before the last space stays.
    EXPECT_EQ(Trim(QStringLiteral("  a b \t ")), QStringLiteral("a b \t"));
}

// A stored number is written one way in every locale and read back the same in every locale,
// also when an earlier version wrote it with the decimal comma of the user's locale then.
TEST(VbNumbers, StoredNumbersDoNotFollowTheLocale) {
    struct Case {
        const char* text;
        // An empty optional means the text must be refused.
        std::optional<double> value;
    };
    // A decimal comma is read as a decimal point, so "1,125" is 1.125 and not a thousand; more
    // than one separator, infinities, NaN and empty text are refused.
    const Case cases[] = {
        {"12.5", 12.5},      {"1.125", 1.125},   {"0.75", 0.75},    {" 8 ", 8.0},          {"-0.5", -0.5},
        {"12,5", 12.5},      {"1,125", 1.125},   {"0,75", 0.75},    {"1e3", 1000.0},       {"", std::nullopt},
        {"abc", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"1,2,3", std::nullopt},
    };
    // Each case must give the same result under every user locale, including those whose decimal
    // separator is a comma.
    for (const char* locale : {"en_US.UTF-8", "de_DE.UTF-8", "sv_SE.UTF-8", "ja_JP.UTF-8"}) {
        win::setUserLocaleName(QString::fromLatin1(locale));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(locale) + " \"" + c.text + "\"");
            const auto d = ReadStoredNumber(QString::fromLatin1(c.text));
            ASSERT_EQ(d.has_value(), c.value.has_value());
            if (d) {
                EXPECT_DOUBLE_EQ(*d, *c.value);
            }
        }
        // StoredNumberText writes a decimal point, no trailing zeros, and no point at all for a
        // whole number.
        EXPECT_EQ(StoredNumberText(12.5), QStringLiteral("12.5"));
        EXPECT_EQ(StoredNumberText(8), QStringLiteral("8"));
        EXPECT_EQ(StoredNumberText(1.125), QStringLiteral("1.125"));
        // The read-back must equal the double exactly, so 1/3 and 0.1 must be written with enough
        // digits to survive the round trip.
        for (double v : {0.1, 1.0 / 3, 1234567.891, -0.75, 0.0})
            EXPECT_EQ(ReadStoredNumber(StoredNumberText(v)), v) << "round trip of " << v;
    }
    win::setUserLocaleName(std::nullopt);
}

// A number read as the users of each locale write it, also with the group separators and the
// digits that their keyboards give; what is no number is refused, never read as 0.
TEST(VbNumbers, TypedNumbersAsEachLocaleWritesThem) {
    struct Case {
        const char* locale;
        const char* text;
        std::optional<double> value;
    };
    // Group separators are accepted only in groups of the locale's size and only before the
    // decimal part. So "12,34" and "1,5" in en_US, "1'23.5" and "1'234.5'0" in de_CH are refused.
    // A point followed by one digit is still read as a decimal point in de_DE, and hi_IN groups by
    // two after the first three digits. Numbers in the Arabic-Indic, Persian and Myanmar scripts
    // are read with their own separators and minus signs.
    const Case cases[] = {
        {"de_CH", "1'234.50", 1234.5},         {"de_CH", "1’234.50", 1234.5},       {"de_CH", "1234.5", 1234.5},
        {"de_CH", "12'345'678", 12345678.0},   {"de_DE", "1.234,5", 1234.5},         {"de_DE", "1234,5", 1234.5},
        {"de_DE", "1 234,5", 1234.5},          {"de_DE", "12.5", 12.5},              {"fr_FR", "1 234,5", 1234.5},
        {"fr_FR", "1 234,5", 1234.5},     {"fr_FR", "1 234,5", 1234.5},    {"en_US", "1,234.5", 1234.5},
        {"en_US", "1 234.5", 1234.5},          {"en_US", "-1,234.5", -1234.5},       {"sv_SE", "−1 234,5", -1234.5},
        {"hi_IN", "12,34,567.25", 1234567.25}, {"ar_EG", "١٬٢٣٤٫٥", 1234.5},         {"ar_EG", "12.5", 12.5},
        {"fa_IR", "۱۲٫۵", 12.5},               {"fa_IR", "‎−۳", -3.0},     {"my_MM", "၁၂.၅", 12.5},
        {"en_US", "1,5", std::nullopt},        {"en_US", "12,34", std::nullopt},     {"de_CH", "1'23.5", std::nullopt},
        {"de_CH", "1'234'5", std::nullopt},    {"de_CH", "12.5.3", std::nullopt},    {"de_CH", "1'234.5'0", std::nullopt},
        {"fr_FR", "1.234,5", std::nullopt},    {"de_DE", "abc", std::nullopt},       {"de_DE", "", std::nullopt},
        {"en_US", "12 5", std::nullopt},       {"en_US", "'1234", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " \"" + c.text + "\"");
        win::setUserLocaleName(QString::fromLatin1(c.locale));
        const auto d = ParseNumber(QString::fromUtf8(c.text));
        // On a mismatch, the number that was read is printed, or 0 when nothing was read.
        ASSERT_EQ(d.has_value(), c.value.has_value()) << (d ? *d : 0.0);
        if (d) { EXPECT_DOUBLE_EQ(*d, *c.value); }
        // CDbl reads the locale's form alone: the point of "12.5" is no decimal separator in
        // Germany or Egypt.
        const bool invariantOnly = QByteArray(c.text) == "12.5" && QByteArray(c.locale) != "de_CH";
        // Every other accepted text, grouped ones included, must give the same value through CDbl
        // with the case's locale.
        if (c.value && !invariantOnly) { EXPECT_DOUBLE_EQ(CDbl(QString::fromUtf8(c.text), QLocale(QLatin1String(c.locale))), *c.value); }
        if (invariantOnly) { EXPECT_THROW(CDbl(QString::fromUtf8(c.text), QLocale(QLatin1String(c.locale))), vb::Error); }
    }
    win::setUserLocaleName(std::nullopt);
}

// Shown numbers are rounded on the decimal value the double stands for, a half away from
// zero, at every number of decimals; what is not at a half keeps its nearest.
TEST(VbNumbers, ShownNumbersRoundHalfUpOnTheirDecimalValue) {
    struct Case {
        double value;
        int decimals;
        double shown;
    };
    // These cases include values whose binary double lies just below a half, such as 1.005, 2.675
    // and the product in the first case, which must still round away from zero. Values that are
    // truly just below a half, such as 0.0049999 and 982.6849, must round down. Unlike
    // RoundHalfEven, 2.5 goes to 3 and -2.5 to -3; 1e20 is unchanged, and 1e-20 becomes 0.
    const Case cases[] = {
        {87.35 * 0.5 * 3, 2, 131.03},  // 131.02499999999998 as a double
        {43.675 + 43.675 + 43.675, 2, 131.03},
        {1.005, 2, 1.01},             {2.675, 2, 2.68},     {1.015, 2, 1.02},   {0.125, 2, 0.13},
        {-131.025, 2, -131.03},       {-0.005, 2, -0.01},   {0.0049999, 2, 0},  {0.004, 2, 0},
        {982.685, 2, 982.69},         {982.6849, 2, 982.68}, {1234567.895, 2, 1234567.9},
        {0.5, 0, 1},                  {1.5, 0, 2},          {2.5, 0, 3},        {-2.5, 0, -3},
        {8.0, 2, 8.0},                {12.3456789, 4, 12.3457}, {0.00005, 4, 0.0001},
        {1e20, 2, 1e20},              {123.45, 1, 123.5},   {1.45, 1, 1.5},     {1e-20, 2, 0},
    };
    for (const Case& c : cases) {
        const double shown = RoundShown(c.value, c.decimals);
        EXPECT_EQ(shown, c.shown) << c.value << " at " << c.decimals;
        // Any zero result must carry a positive sign.
        EXPECT_FALSE(std::signbit(shown) && shown == 0) << c.value << " shows a negative zero";
    }
    // NaN passes through unrounded.
    EXPECT_TRUE(std::isnan(RoundShown(std::nan(""), 2)));
}

// A date and time in a stored text is one form in every locale, read back by CDate in each.
TEST(VbDates, StoredDateTimeTextsAreOneFormInEveryLocale) {
    struct Case {
        QDateTime value;
        const char* text;
    };
    // Midnight is stored as the date alone, and a value on day 0 (30 December 1899) as the time
    // alone; other values get both, with seconds.
    const Case cases[] = {
        {QDateTime(QDate(2026, 11, 3), QTime(14, 45, 0)), "2026-11-03 14:45:00"},
        {QDateTime(QDate(2026, 11, 3), QTime(0, 0)), "2026-11-03"},
        {QDateTime(QDate(1899, 12, 30), QTime(9, 5, 7)), "09:05:07"},
        {QDateTime(QDate(1999, 1, 7), QTime(23, 59, 59)), "1999-01-07 23:59:59"},
    };
    // The locales include non-Latin digits and other calendars, and the stored text must still be
    // the same ASCII form and must read back under each.
    for (const char* locale : {"en_US", "de_DE", "ar_EG", "fa_IR", "ko_KR", "fr_CA", "th_TH", "nn_NO", "zh_TW"}) {
        win::setUserLocaleName(QString::fromLatin1(locale));
        for (const Case& c : cases) {
            EXPECT_EQ(StoredDateTimeText(c.value), QString::fromLatin1(c.text)) << locale;
            EXPECT_EQ(CDate(QString::fromLatin1(c.text)), c.value) << locale << " " << c.text;
        }
    }
    win::setUserLocaleName(std::nullopt);
}

// Stored general dates of earlier versions kept the brackets or the separator of the time
// zone field; they read back to their moment, and the general date of today shows none.
TEST(VbDates, GeneralDatesWrittenWithTheZoneLeftoversOfEarlierVersionsReadBack) {
    const QDateTime moment(QDate(2026, 12, 7), QTime(14, 45));
    struct Case {
        const char* locale;
        const char* timeFormat;  // as earlier versions wrote the time
        const char* shownTime;   // as the general date shows it now
    };
    // Each time format carries literal leftovers in quotes, such as "()", "[]" or a trailing
    // comma, or words and an afternoon mark around the numbers.
    const Case cases[] = {
        {"es_ES", "HH:mm:ss '()'", "14:45:00"},        {"ca_ES", "H:mm:ss '()'", "14:45:00"},
        {"zh_TW", "APh:mm:ss '[]'", "下午2:45:00"},  {"be_BY", "HH:mm:ss','", "14:45:00"},
        {"sq_AL", "h:mm:ss AP','", "2:45:00 E PASDITES"},  {"fr_CA", "HH 'h' mm 'min' ss 's'", "14 h 45 min 00 s"},
        {"ko_KR", "AP h'시' m'분' s'초'", "오후 2시 45분 0초"}, {"ja_JP", "H'時'mm'分'ss'秒'", "14時45分00秒"},
        {"nn_NO", "'kl'. HH:mm:ss", "kl. 14:45:00"},
    };
    for (const Case& c : cases) {
        const QLocale locale{QString::fromLatin1(c.locale)};
        const QString date = FormatShortDate(moment.date(), locale);
        // Builds the text as earlier versions stored it: today's short date, a space, then the
        // time in the old format.
        const QString old = date + QLatin1Char(' ') + locale.toString(moment.time(), QString::fromUtf8(c.timeFormat));
        // CDate must read past the leftovers and return the exact moment.
        EXPECT_EQ(CDate(old, locale), moment) << c.locale << " " << old.toStdString();
        // The general date shown now is the short date and the locale's time with seconds, and
        // none of the leftovers.
        EXPECT_EQ(FormatGeneralDate(moment, locale), date + QLatin1Char(' ') + QString::fromUtf8(c.shownTime)) << c.locale;
        // A time alone, in the old form, must also read back to the same time of day.
        EXPECT_EQ(CDate(locale.toString(moment.time(), QString::fromUtf8(c.timeFormat)), locale).time(), moment.time()) << c.locale;
    }
}

TEST(VbDates, GeneralDateFormat) {
    const QLocale de(QStringLiteral("de_DE"));
    // A value at midnight shows only its date; otherwise the time follows with two-digit hours and
    // seconds.
    EXPECT_EQ(FormatGeneralDate(QDateTime(QDate(2026, 12, 12), QTime(0, 0)), de), QStringLiteral("12.12.2026"));
    EXPECT_EQ(FormatGeneralDate(QDateTime(QDate(2026, 12, 12), QTime(9, 5, 7)), de), QStringLiteral("12.12.2026 09:05:07"));
    EXPECT_EQ(CDate(QStringLiteral("24.12.2026"), de).date(), QDate(2026, 12, 24));
    EXPECT_THROW(CDate(QStringLiteral("kein Datum"), de), vb::Error);
}

// Dates and times as people type them, in the orders of their locales (year first in
// Japanese, Chinese, Korean, Hungarian, Lithuanian and Swedish), read on 13 December 2026.
TEST(VbDates, TypedDatesAndTimesInTheOrderOfEachLocale) {
    // A fixed today makes the two-digit years resolve the same way at every run.
    const QDate today(2026, 12, 13);
    const QDate dec7(2026, 12, 7);
    struct Case {
        const char* locale;
        const char* text;
        QDate date;  // invalid: no date typed
        QTime time;  // invalid: no time typed
        // Set only for "24:00": the time reads as midnight, and the flag marks it as the end of
        // the day.
        bool dayEnd = false;
    };
    // ISO and the dotted day-first form are read in every locale. Two-digit years follow the
    // window around 2026, so 80 is 1980 and 75 is 2075. Year-first locales read "26/12/07" as 7
    // December 2026, while en_GB takes "7.12.26" day first. A weekday name is accepted when it
    // matches the date.
    const Case read[] = {
        {"en_US", "12/7/2026", dec7, {}},
        {"en_US", "12/07/2026", dec7, {}},
        {"en_US", "2026-12-07", dec7, {}},
        {"en_US", "7.12.2026", dec7, {}},
        {"en_US", "3/15/27 9:00", QDate(2027, 3, 15), QTime(9, 0)},
        {"en_US", "12/7/80", QDate(1980, 12, 7), {}},
        {"en_US", "12/7/75", QDate(2075, 12, 7), {}},
        {"en_US", "13:30", {}, QTime(13, 30)},
        {"en_US", "24:00", {}, QTime(0, 0), true},
        {"en_US", "12/7/2026 1:30 PM", dec7, QTime(13, 30)},
        {"en_US", "12/7/2026 1:30\u202Fpm", dec7, QTime(13, 30)},
        {"en_US", "12/7/2026 12:15 AM", dec7, QTime(0, 15)},
        {"en_US", "12/7/2026 12:15 p.m.", dec7, QTime(12, 15)},
        {"en_US", "12/7/2026 9am", dec7, QTime(9, 0)},
        {"en_US", "12/7/2026 13:30", dec7, QTime(13, 30)},
        {"en_US", "7 Dec 2026 10:00:00", dec7, QTime(10, 0)},
        {"en_US", "December 7, 2026 10:00:30", dec7, QTime(10, 0, 30)},
        {"en_US", "Monday, December 7, 2026", dec7, {}},
        {"en_US", "2026-12-07T14:05", dec7, QTime(14, 5)},
        {"en_US", "  12/7/2026   2:00 PM  ", dec7, QTime(14, 0)},
        {"en_GB", "7/12/2026", dec7, {}},
        {"en_GB", "07/12/2026 14:00", dec7, QTime(14, 0)},
        {"en_GB", "7.12.26", dec7, {}},
        {"en_GB", "7 December 2026 2:00 pm", dec7, QTime(14, 0)},
        {"de_DE", "7.12.2026", dec7, {}},
        {"de_DE", "07.12.26 13:30", dec7, QTime(13, 30)},
        {"de_DE", "7/12/2026", dec7, {}},
        {"de_DE", "2026-12-07 24:00", dec7, QTime(0, 0), true},
        {"de_DE", "7. Dez. 2026", dec7, {}},
        {"de_DE", "Montag, 7. Dezember 2026 9:15", dec7, QTime(9, 15)},
        {"de_DE", "7.12.2026 1:30 PM", dec7, QTime(13, 30)},
        {"sv_SE", "2026-12-07", dec7, {}},
        {"sv_SE", "26-12-07 08:00", dec7, QTime(8, 0)},
        {"sv_SE", "7/12/2026", dec7, {}},
        {"sv_SE", "7.12.2026 13:30", dec7, QTime(13, 30)},
        {"sv_SE", "7 dec. 2026", dec7, {}},
        {"sv_SE", "2026-12-07 1:30 em", dec7, QTime(13, 30)},
        {"sv_SE", "26/12/07", dec7, {}},
        {"ja_JP", "2026/12/07", dec7, {}},
        {"ja_JP", "26/12/07 13:30", dec7, QTime(13, 30)},
        {"ja_JP", "26/1/5", QDate(2026, 1, 5), {}},
        {"ja_JP", "26.12.7", dec7, {}},
        {"ja_JP", "7/12/2026", dec7, {}},
        {"zh_CN", "2026/12/7", dec7, {}},
        {"zh_CN", "26/12/7 9:00", dec7, QTime(9, 0)},
        {"zh_CN", "26-1-5", QDate(2026, 1, 5), {}},
        {"ko_KR", "2026. 12. 7.", dec7, {}},
        {"ko_KR", "26. 12. 7. 13:30", dec7, QTime(13, 30)},
        {"ko_KR", "26/1/5", QDate(2026, 1, 5), {}},
        {"hu_HU", "2026. 12. 07.", dec7, {}},
        {"hu_HU", "26. 12. 07. 8:15", dec7, QTime(8, 15)},
        {"hu_HU", "2026.12.07", dec7, {}},
        {"lt_LT", "2026-12-07", dec7, {}},
        {"lt_LT", "26/12/07", dec7, {}},
        {"lt_LT", "26.1.5", QDate(2026, 1, 5), {}},
        {"de_DE", "7. 12. 2026", dec7, {}},
        // Each locale's own text of a date and time, as the date field shows it: the mark of
        // the afternoon before the time, a word between the hours and the minutes, words
        // after the date and the time, the digits and the direction marks of the script.
        {"ko_KR", "2026. 12. 7. 오후 2:45", dec7, QTime(14, 45)},
        {"zh_TW", "2026/12/7 下午2:45", dec7, QTime(14, 45)},
        {"fr_CA", "2026-12-07 14 h 45", dec7, QTime(14, 45)},
        {"bg_BG", "7.12.2026 г. 14:45 ч.", dec7, QTime(14, 45)},
        {"ar_EG", "٧‏/١٢‏/٢٠٢٦ ٢:٤٥ م", dec7, QTime(14, 45)},
        {"fa_IR", "۲۰۲۶/۱۲/۷ ۱۴:۴۵", dec7, QTime(14, 45)},
        {"my_MM", "၀၇-၁၂-၂၀၂၆", dec7, {}},
        {"th_TH", "7/12/2026", dec7, {}},
    };
    for (const Case& c : read) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.text);
        // Reads with the case's locale and today, in the typed forms.
        const auto typed = ReadDateTime(QString::fromUtf8(c.text), QLocale(QLatin1String(c.locale)), DateForms::Typed, today);
        ASSERT_TRUE(typed);
        // value_or turns a part that was not typed into an invalid value, so it compares equal to
        // the case's empty expectation.
        EXPECT_EQ(typed->date.value_or(QDate()), c.date);
        EXPECT_EQ(typed->time.value_or(QTime()), c.time);
        EXPECT_EQ(typed->dayEnd, c.dayEnd);
    }
    // The refused texts cover impossible days and months, extra or missing parts, years of three
    // digits or of ten digits, year 0, and hours past 24. They also cover an AM or PM mark with
    // hour 0 or 13, a bare number, a date without a year, words, a weekday that does not match the
    // date, and month-first text in en_GB.
    const std::pair<const char*, const char*> refused[] = {
        {"en_US", "7/12/2026/1"}, {"en_US", "13/7/2026"}, {"en_US", "2/30/2026"}, {"en_US", "12/7/202"},
        {"en_US", "12/7/9999999999"}, {"en_US", "13:30 PM"}, {"en_US", "0:30 AM"}, {"en_US", "24:30"},
        {"en_US", "9"}, {"en_US", "12/7/2026 9"}, {"en_US", "tomorrow"}, {"en_US", "Tuesday, December 7, 2026"},
        {"en_US", "7 Dec"}, {"en_US", "12/7"}, {"en_US", "0000-12-07"}, {"en_US", ""}, {"en_US", "12/7/2026 25:00"},
        {"en_GB", "12/31/2026"}, {"de_DE", "31.2.2026"}, {"de_DE", "7.12.2026 12:60"}, {"sv_SE", "2026-13-07"},
        {"ja_JP", "26/13/07"}, {"ja_JP", "26/2/30"}, {"zh_CN", "2026/12/7/1"}, {"ko_KR", "2026. 12. 32."}, {"hu_HU", "26. 13. 07."},
        // a year of the country's own calendar is no Gregorian year
        {"th_TH", "7/12/2569"}, {"fa_IR", "1405/9/16"}, {"fa_IR", "۱۴۰۵/۹/۱۶"}, {"ar_SA", "7/12/1448"},
    };
    for (const auto& [locale, text] : refused)
        EXPECT_FALSE(ReadDateTime(QString::fromUtf8(text), QLocale(QLatin1String(locale)), DateForms::Typed, today)) << locale << " " << text;
}

TEST(VbDates, TwoDigitYearsFallAroundThisYearAndCDateReadsLikeAField) {
    // With 2026, a two-digit year becomes the nearest year from 50 years before to 49 after: 75
    // gives 2075, but 76 gives 1976, since 2076 would be 50 years ahead. With 2049, 99 gives 1999;
    // with 2050, it gives 2099.
    EXPECT_EQ(TwoDigitYear(27, 2026), 2027);
    EXPECT_EQ(TwoDigitYear(76, 2026), 1976);
    EXPECT_EQ(TwoDigitYear(75, 2026), 2075);
    EXPECT_EQ(TwoDigitYear(0, 2026), 2000);
    EXPECT_EQ(TwoDigitYear(99, 2050), 2099);
    EXPECT_EQ(TwoDigitYear(0, 2050), 2000);
    EXPECT_EQ(TwoDigitYear(99, 2049), 1999);
    const QLocale en(QStringLiteral("en_US"));
    EXPECT_EQ(CDate(QStringLiteral("12/7/2026 2:00:00 PM"), en), QDateTime(QDate(2026, 12, 7), QTime(14, 0)));
    // A time alone lands on day 0, 30 December 1899.
    EXPECT_EQ(CDate(QStringLiteral("2:00 PM"), en), QDateTime(QDate(1899, 12, 30), QTime(14, 0)));
    // "24:00" becomes midnight at the start of the next day.
    EXPECT_EQ(CDate(QStringLiteral("12/7/2026 24:00"), en), QDateTime(QDate(2026, 12, 8), QTime(0, 0)));
    EXPECT_EQ(CDate(QStringLiteral("12/7/26"), en).date(), QDate(2026, 12, 7));
    // A plain decimal number is no date.
    EXPECT_THROW(CDate(QStringLiteral("1.5"), en), vb::Error);
    // Stored texts in another locale's separator are not read as a different day.
    const QLocale de(QStringLiteral("de_DE"));
    EXPECT_THROW(CDate(QStringLiteral("12/10/2007 2:30:15 PM"), de), vb::Error);
    EXPECT_THROW(CDate(QStringLiteral("7.12.2026"), en), vb::Error);
    EXPECT_EQ(CDate(QStringLiteral("10.12.2007 14:30"), de), QDateTime(QDate(2007, 12, 10), QTime(14, 30)));
    // The ISO date is read in de_DE, and so is a PM mark after the time.
    EXPECT_EQ(CDate(QStringLiteral("2007-12-10 2:30 PM"), de), QDateTime(QDate(2007, 12, 10), QTime(14, 30)));
}
