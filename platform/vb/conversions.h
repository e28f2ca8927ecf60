#pragma once
// The language's conversions and formats, in one tested place: dates as day numbers,
// weekdays, banker's rounding, number and date texts in the user locale, Val, Trim.
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QVariant>
#include <optional>

namespace vb {

// Days since 30 December 1899, the fraction being the time of day.
double DateToDouble(const QDateTime& dt);
QDateTime DoubleToDate(double d);

enum FirstDay { vbUseSystemDayOfWeek = 0, vbSunday = 1, vbMonday = 2 };
// Weekday counted from firstDay = 1 (Sunday = 1 by default).
int Weekday(const QDate& d, int firstDay = vbSunday);

// The date of year, month and day; months and days out of range roll over as the old
// DateSerial did (month 13 is January of the next year, day 0 the last of the month before).
QDate DateSerial(int year, int month, int day);

// Rounds to the nearest whole number, a half to the even one (CInt, CLng, Round).
qint64 RoundHalfEven(double v);
// Round to a number of decimals, halves to even.
double Round(double v, int decimals = 0);

// A number as it is shown or printed with a number of decimals: the decimal value that the
// binary one stands for (its fifteen significant digits, as a spreadsheet keeps them) rounded
// half-up, a half away from zero: 131.025, which as a double lies just below, shows 131.03.
// Every shown amount and hour goes through it; stored values keep all their digits.
double RoundShown(double v, int decimals);

// Text of a number as CStr gives it in the number locale (no grouping, the shortest exact digits).
QString CStr(double v, const QLocale& locale);
QString CStr(double v);
// A number from text in the number locale; throws vb::Error 13 (type mismatch) when it is none.
double CDbl(const QString& text, const QLocale& locale);
double CDbl(const QString& text);
// Currency: four decimals, halves to even.
double CCur(double v);
// "True"/"False" (any case) or a number (non-zero is true); throws 13 otherwise.
bool CBool(const QVariant& v);
// A date and time read from text as people type them, in a locale:
//  - dates: the locale's short form with a four- or two-digit year ("12/7/2026" in the
//    United States, "07/12/2026" in Britain, "7.12.2026" in Germany, "2026-12-07" in
//    Sweden), ISO "2026-12-07", and month names or their abbreviations in the locale's
//    language or in English, with or without a weekday ("7 Dec 2026", "December 7, 2026",
//    "Montag, 7. Dezember 2026"). Two-digit years fall in the window of TwoDigitYear; a
//    weekday that is not the date's is refused. What people type (DateForms::Typed) may also
//    use the other separators: dots are read day first in every locale, slashes and dashes
//    in the order of the locale (a locale that writes the year first reads "7/12/2026" day
//    first). Stored texts (DateForms::Locale) are read in the locale's own separator only, so
//    that another locale's date is not taken for a different day.
//  - times after the date, or alone: "9:30", "13:30:15", "24:00" (the midnight that ends the
//    day), in every locale; an AM/PM mark after the time ("1:30 PM", "9am", "9 a.m.", the
//    locale's own marks such as "em") takes hours 1 to 12.
// Blanks of any kind around and between the parts are allowed. std::nullopt when the text is
// none of these or names a day that does not exist (31/2/2026).
enum class DateForms { Locale, Typed };
struct TypedDateTime {
    std::optional<QDate> date;
    std::optional<QTime> time;
    bool dayEnd = false;  // "24:00": the time is the midnight after the date
};
std::optional<TypedDateTime> ReadDateTime(const QString& text, const QLocale& locale, DateForms forms = DateForms::Typed,
                                          const QDate& today = QDate::currentDate());
// The year that a two-digit year stands for: the one of the hundred years from fifty before
// thisYear to forty-nine after it ("27" is 2027 and "80" is 1980 in 2026).
int TwoDigitYear(int yy, int thisYear);

// A date from text as ReadDateTime reads the locale's forms (a date alone is at midnight, a
// time alone on 30 December 1899); throws 13 when the text is none.
QDateTime CDate(const QString& text, const QLocale& locale);
QDateTime CDate(const QString& text);

// A text that is a number in the number locale, or in the invariant form (IsNumeric); blanks
// around it are allowed. The locale's number is read as its users write it: in its own digits
// or ASCII ones, with its decimal separator, and with its group separator or an apostrophe,
// a blank, a no-break or a narrow no-break space between the groups of the whole part.
// std::nullopt when it is none.
std::optional<double> ParseNumber(const QString& text);
// The same reading in a given locale, without the invariant form.
std::optional<double> ParseLocaleNumber(const QString& text, const QLocale& locale);

// A text with every decimal digit of another script as its ASCII digit, and without the
// invisible marks of writing direction and joining that some locales put into numbers and
// dates; what the program reads is read from this form.
QString PlainDigits(const QString& text);

// The calendar in which the locale's country counts its years, where that is not the
// Gregorian one (Thailand, Iran, Afghanistan, Saudi Arabia): its name and the year of a date
// in it. Dates are shown and read in the Gregorian calendar in every locale; a date typed
// with the year of the country's own calendar is refused, not taken as a Gregorian year.
struct OwnCalendar {
    QString name;  // "Buddhist", "Persian", "Islamic"
    int (*yearOf)(const QDate& date);
};
std::optional<OwnCalendar> OwnCalendarOf(const QLocale& locale);

// A number as settings and files keep it: the shortest text that reads back to the same
// value, with a point for the decimals, whatever the user's locale ("12.5", "0.75", "8").
QString StoredNumberText(double v);
// A stored number read back. The stored form comes first; a text with one comma and no
// point is read with the comma as the decimal separator, as earlier versions wrote it under
// a comma locale; anything else is read as the user locale reads it. std::nullopt when the
// text is no finite number.
std::optional<double> ReadStoredNumber(const QString& text);

// The leading number of a text, with "." as decimal separator, blanks ignored; 0 when none.
double Val(const QString& text);

// Removes leading and trailing blanks (U+0020 only), as the language's Trim.
QString Trim(const QString& s);
QString LTrim(const QString& s);
QString RTrim(const QString& s);

// The general date format of the time locale: the short date, and the long time when the
// value has a time of day (a date alone shows no time, a time alone no date). The long time
// is shown without its time zone field and what stood around it ("14:45:00", not
// "14:45:00 ()"); ReadDateTime and CDate read it back in every locale, also as earlier
// versions wrote it with the brackets or separator of the zone left in.
QString FormatGeneralDate(const QDateTime& dt, const QLocale& locale);
QString FormatGeneralDate(const QDateTime& dt);
QString FormatShortDate(const QDate& d, const QLocale& locale);
// A date and time as a stored or exchanged text holds it, in one form whatever the locale:
// "2026-11-03 14:45:00"; a date alone "2026-11-03", a time alone (on 30 December 1899)
// "14:45:00". CDate reads it back in every locale, as it reads the general date texts that
// earlier versions stored in the user's locale.
QString StoredDateTimeText(const QDateTime& dt);
// The locale's time format as Qt writes it (a day period "B" as the AM/PM mark "AP").
QString TimeFormat(const QLocale& locale, QLocale::FormatType type);
QString FormatShortDate(const QDate& d);

// The user's locales (platform::win): numbers follow the one, dates and times the other.
QLocale numberLocale();
QLocale timeLocale();

}  // namespace vb
