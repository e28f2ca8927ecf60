#include "platform/vb/conversions.h"
#include "platform/vb/localtime.h"

#include "platform/vb/error.h"
#include "platform/win/locale.h"

#include <QCalendar>
#include <QRegularExpression>
#include <QTimeZone>
#include <charconv>
#include <string>
#include <string_view>
#include <cmath>

namespace vb {
namespace {
const QDate kEpoch(1899, 12, 30);

[[noreturn]] void typeMismatch(const QString& what) {
    throw Error(err::TypeMismatch, QStringLiteral("Type mismatch: ") + what);
}
}  // namespace

QLocale numberLocale() { return win::numberLocale(); }
QLocale timeLocale() { return win::timeLocale(); }

double DateToDouble(const QDateTime& dt) {
    const qint64 days = kEpoch.daysTo(dt.date());
    const double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
    // Before the epoch the fraction counts away from zero, as it always did.
    return days >= 0 ? days + frac : days - frac;
}

QDateTime DoubleToDate(double d) {
    const double whole = std::trunc(d);
    const double frac = std::fabs(d - whole);
    const QDate date = kEpoch.addDays(static_cast<qint64>(whole));
    const int ms = static_cast<int>(std::llround(frac * 86400000.0));
    return LocalDateTime(date, QTime(0, 0).addMSecs(std::min(ms, 86399999)));
}

int Weekday(const QDate& d, int firstDay) {
    if (firstDay == vbUseSystemDayOfWeek) firstDay = vbSunday;
    const int sundayBased = d.dayOfWeek() % 7 + 1;  // Sunday 1 .. Saturday 7
    return (sundayBased - firstDay + 7) % 7 + 1;
}

QDate DateSerial(int year, int month, int day) {
    const int m0 = month - 1;
    const int y = year + (m0 >= 0 ? m0 / 12 : (m0 - 11) / 12);
    const int m = ((m0 % 12) + 12) % 12 + 1;
    return QDate(y, m, 1).addDays(day - 1);
}

qint64 RoundHalfEven(double v) {
    return static_cast<qint64>(std::nearbyint(v));  // default rounding mode: to nearest, ties to even
}

double Round(double v, int decimals) {
    const double f = std::pow(10.0, decimals);
    const double scaled = v * f;
    // Remove binary noise so that 2.675 counts as a half where its text says so.
    const double cleaned = std::round(scaled * 1e6) / 1e6;
    return std::nearbyint(cleaned) / f;
}

double RoundShown(double v, int decimals) {
    if (!std::isfinite(v) || v == 0 || decimals < 0 || decimals > 15) return v;
    // "d.dddddddddddddde+XX": the fifteen significant digits and the power of ten of the first.
    char text[40];
    const auto written = std::to_chars(text, text + sizeof text, std::fabs(v), std::chars_format::scientific, 14);
    const std::string_view all(text, written.ptr - text);
    const size_t e = all.find('e');
    std::string digits = std::string(all.substr(0, 1)) + std::string(all.substr(2, e - 2));
    int power = 0;
    std::from_chars(all.data() + e + (all[e + 1] == '+' ? 2 : 1), all.data() + all.size(), power);
    // The digits before the cut: the whole ones and the decimals kept.
    const int kept = power + 1 + decimals;
    if (kept >= int(digits.size())) return v;
    if (kept < 0) return 0.0;
    qint64 whole = 0;
    for (int i = 0; i < kept; ++i) whole = whole * 10 + (digits[size_t(i)] - '0');
    if (digits[size_t(kept)] >= '5') ++whole;
    if (whole == 0) return 0.0;
    const std::string rounded = std::to_string(whole) + 'e' + std::to_string(-decimals);
    double out = 0;
    std::from_chars(rounded.data(), rounded.data() + rounded.size(), out);
    return v < 0 ? -out : out;
}

QString CStr(double v, const QLocale& locale) {
    QLocale l = locale;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    if (v == std::trunc(v) && std::fabs(v) < 1e15) return l.toString(static_cast<qint64>(v));
    return l.toString(v, 'g', 15);
}
QString CStr(double v) { return CStr(v, numberLocale()); }

double CDbl(const QString& text, const QLocale& locale) {
    if (const auto d = ParseLocaleNumber(text, locale)) return *d;
    typeMismatch(QStringLiteral("\"%1\" is not a number").arg(text));
}
double CDbl(const QString& text) { return CDbl(text, numberLocale()); }

double CCur(double v) { return Round(v, 4); }

bool CBool(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
        if (const auto d = ParseNumber(s)) return *d != 0.0;
        typeMismatch(QStringLiteral("\"%1\" is not a Boolean").arg(s));
    }
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (ok) return d != 0.0;
    typeMismatch(QStringLiteral("value is not a Boolean"));
}

namespace {

// A word compared without letter case and without the dots of abbreviations ("Dez." "dez").
QString bareWord(const QString& word) { return word.toCaseFolded().remove(QLatin1Char('.')); }

// Blanks of every kind (newer locale data puts a narrow no-break space before AM/PM) as one
// space, none at the ends.
QString plainBlanks(const QString& text) {
    QString t = PlainDigits(text);
    for (QChar& c : t)
        if (c.isSpace() || c.category() == QChar::Separator_Space) c = QLatin1Char(' ');
    return t.simplified();
}

// The literal words of a date or time format: its quoted words ("г" of "d.MM.yy 'г'.", "h"
// of "HH 'h' mm") and the words of other scripts that stand unquoted between its fields
// ("नि" of "AP नि h:mm", "ཆུ་ཚོད་" of "ཆུ་ཚོད་ h སྐར་མ་ mm AP").
QStringList formatWords(const QString& format) {
    QStringList words;
    const QStringList parts = format.split(QLatin1Char('\''));
    for (qsizetype i = 0; i < parts.size(); ++i)
        for (const QString& word : parts.at(i).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (i % 2 == 1) {
                words << word;
                continue;
            }
            bool letters = false, latin = false;
            for (const QChar c : word) {
                letters = letters || c.isLetter();
                latin = latin || (c.unicode() < 128 && c.isLetter());
            }
            if (letters && !latin) words << word;
        }
    return words;
}

// The text between the hours and the minutes of the locale's time format, quotes taken out
// (":" in most locales, "h" in "HH 'h' mm").
QString timeSeparator(const QLocale& locale) {
    const QString f = TimeFormat(locale, QLocale::ShortFormat);
    static const QRegularExpression between(QStringLiteral("[Hh]+(.*?)m"));
    const QRegularExpressionMatch m = between.match(f);
    return m.hasMatch() ? m.captured(1).remove(QLatin1Char('\'')).trimmed() : QStringLiteral(":");
}

// A typed date and time in plain blanks and ASCII digits, with the locale's own time
// separator as ":" ("14 h 45" in Canadian French) and the literal words of its short formats
// left out ("3.11.2026 г. 14:45 ч." in Bulgarian).
QString plainDateText(const QString& text, const QLocale& locale) {
    QString t = plainBlanks(text);
    const QString sep = timeSeparator(locale);
    if (!sep.isEmpty() && sep != QLatin1String(":") && sep != QLatin1String(".")) {
        const QRegularExpression hoursMinutes(QStringLiteral("(?<=\\d) ?%1 ?(?=\\d)").arg(QRegularExpression::escape(sep)));
        t.replace(hoursMinutes, QStringLiteral(":"));
    }
    const QStringList words = formatWords(locale.dateFormat(QLocale::ShortFormat)) + formatWords(TimeFormat(locale, QLocale::ShortFormat));
    if (words.isEmpty()) return t;
    QStringList kept;
    for (const QString& token : t.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool literal = false;
        for (const QString& w : words) literal = literal || bareWord(token) == bareWord(w);
        if (!literal) kept << token;
    }
    return kept.join(QLatin1Char(' '));
}

// 1 to 12 for a month name or abbreviation of the locale or of English, else 0.
int monthOfName(const QString& word, const QLocale& locale) {
    const QString w = bareWord(word);
    for (const QLocale& l : {locale, QLocale::c()})
        for (int m = 1; m <= 12; ++m)
            for (QLocale::FormatType f : {QLocale::LongFormat, QLocale::ShortFormat})
                if (w == bareWord(l.monthName(m, f)) || w == bareWord(l.standaloneMonthName(m, f))) return m;
    return 0;
}

// 1 (Monday) to 7 for a weekday name or abbreviation of the locale or of English, else 0.
int weekdayOfName(const QString& word, const QLocale& locale) {
    const QString w = bareWord(word);
    for (const QLocale& l : {locale, QLocale::c()})
        for (int d = 1; d <= 7; ++d)
            for (QLocale::FormatType f : {QLocale::LongFormat, QLocale::ShortFormat})
                if (w == bareWord(l.dayName(d, f)) || w == bareWord(l.standaloneDayName(d, f))) return d;
    return 0;
}

// The quoted words of the locale's long date format ("de" in "d 'de' MMMM 'de' yyyy").
bool isFormatWord(const QString& word, const QLocale& locale) {
    const QStringList parts = locale.dateFormat(QLocale::LongFormat).split(QLatin1Char('\''));
    for (qsizetype i = 1; i < parts.size(); i += 2)
        for (const QString& literal : parts.at(i).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (bareWord(literal) == bareWord(word)) return true;
    return false;
}

// A year of one, two or four digits; 0 when it is none.
int yearOf(const QString& digits, const QDate& today) {
    if (digits.size() <= 2) return TwoDigitYear(digits.toInt(), today.year());
    return digits.size() == 4 ? digits.toInt() : 0;
}

std::optional<QDate> validDate(int y, int m, int d) {
    if (y < 1) return std::nullopt;
    const QDate date(y, m, d);
    if (!date.isValid()) return std::nullopt;
    return date;
}

// Three numbers with one separator, a blank allowed after it ("2026. 12. 7."): year
// first when it has four digits, in the locale's order when the last has one or two (a
// locale that puts the year first reads "26/12/07" year first whatever the separator), else
// the year last, day first with dots and in the locale's order of day and month otherwise.
std::optional<QDate> numericDate(const QString& text, const QLocale& locale, DateForms forms, const QDate& today) {
    static const QRegularExpression form(QStringLiteral("^(\\d{1,4})([./-]) ?(\\d{1,2})\\2 ?(\\d{1,4})\\.?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QString a = m.captured(1), b = m.captured(3), c = m.captured(4);
    const QChar sep = m.captured(2).at(0);
    const QString order = PlainDigits(win::shortDateFormat(locale));
    if (forms == DateForms::Locale) {
        // The locale's own separator, or ISO.
        const qsizetype first = order.indexOf(QRegularExpression(QStringLiteral("[^dMy]")));
        const bool iso = a.size() == 4 && sep == QLatin1Char('-');
        if (!iso && (first < 0 || order.at(first) != sep)) return std::nullopt;
    }
    if (a.size() == 4) return validDate(a.toInt(), b.toInt(), c.toInt());
    if (a.size() == 3) return std::nullopt;
    const qsizetype dayAt = order.indexOf(QLatin1Char('d')), monthAt = order.indexOf(QLatin1Char('M')),
                    yearAt = order.indexOf(QLatin1Char('y'));
    const bool yearFirst = yearAt >= 0 && yearAt < dayAt && yearAt < monthAt;
    if (yearFirst && c.size() <= 2) return validDate(yearOf(a, today), b.toInt(), c.toInt());
    const bool monthFirst = sep != QLatin1Char('.') && !yearFirst && monthAt >= 0 && monthAt < dayAt;
    const int year = yearOf(c, today);
    return monthFirst ? validDate(year, a.toInt(), b.toInt()) : validDate(year, b.toInt(), a.toInt());
}

// A month by its name with a day and a year, in any order that people write them, with or
// without the weekday: "7 Dec 2026", "December 7, 2026", "Montag, 7. Dezember 2026".
std::optional<QDate> namedMonthDate(const QString& text, const QLocale& locale, const QDate& today) {
    int month = 0, weekday = 0;
    QStringList numbers;
    static const QRegularExpression gaps(QStringLiteral("[ ,]+"));
    for (const QString& token : text.split(gaps, Qt::SkipEmptyParts)) {
        QString t = token;
        while (t.endsWith(QLatin1Char('.'))) t.chop(1);
        if (t.isEmpty()) continue;
        bool digits = true;
        for (QChar c : t) digits = digits && c.isDigit() && c.unicode() < 128;
        if (digits) {
            numbers << t;
        } else if (const int m = monthOfName(token, locale); m && !month) {
            month = m;
        } else if (const int d = weekdayOfName(token, locale); d && !weekday) {
            weekday = d;
        } else if (!isFormatWord(token, locale)) {
            return std::nullopt;
        }
    }
    if (!month || numbers.size() != 2) return std::nullopt;
    // The year is the four-digit number, else the second.
    const bool yearFirst = numbers.at(0).size() == 4;
    const QString day = numbers.at(yearFirst ? 1 : 0), year = numbers.at(yearFirst ? 0 : 1);
    if (day.size() > 2) return std::nullopt;
    const auto date = validDate(yearOf(year, today), month, day.toInt());
    if (date && weekday && date->dayOfWeek() != weekday) return std::nullopt;
    return date;
}

std::optional<QDate> typedDate(const QString& text, const QLocale& locale, DateForms forms, const QDate& today) {
    if (text.isEmpty()) return std::nullopt;
    auto date = numericDate(text, locale, forms, today);
    if (!date) date = namedMonthDate(text, locale, today);
    // A year of the country's own calendar ("7/12/2569" in Thailand) is no Gregorian year.
    if (date && forms == DateForms::Typed)
        if (const auto own = OwnCalendarOf(locale); own && std::abs(date->year() - own->yearOf(today)) <= 1 &&
                                                    std::abs(date->year() - today.year()) > 50)
            return std::nullopt;
    return date;
}

// The AM or PM mark at the end of a text after a digit or a blank: 0 none, 1 AM, 2 PM; the
// mark is taken off the text.
int takeDayHalf(QString& text, const QLocale& locale) {
    const QString marks[2][4] = {{plainBlanks(locale.amText()), QStringLiteral("AM"), QStringLiteral("A.M."), QStringLiteral("A")},
                                 {plainBlanks(locale.pmText()), QStringLiteral("PM"), QStringLiteral("P.M."), QStringLiteral("P")}};
    qsizetype best = 0;
    int half = 0;
    for (int h = 0; h < 2; ++h)
        for (const QString& mark : marks[h]) {
            const qsizetype n = mark.size();
            if (n == 0 || n <= best || text.size() <= n || !text.endsWith(mark, Qt::CaseInsensitive)) continue;
            const QChar before = text.at(text.size() - n - 1);
            if (before != QLatin1Char(' ') && !before.isDigit()) continue;
            best = n;
            half = h + 1;
        }
    if (half) text = text.left(text.size() - best).trimmed();
    return half;
}

// The locale's AM or PM mark before the time, as Korean and Chinese write it ("오후 2:45",
// "下午2:45"): 0 none, 1 AM, 2 PM; the mark is taken off the text.
int takeLeadingDayHalf(QString& text, const QLocale& locale) {
    const QString marks[2] = {plainBlanks(locale.amText()), plainBlanks(locale.pmText())};
    for (int h = 0; h < 2; ++h) {
        const QString& mark = marks[h];
        if (mark.isEmpty()) continue;
        for (qsizetype at = text.indexOf(mark, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(mark, at + 1, Qt::CaseInsensitive)) {
            if (at > 0 && text.at(at - 1) != QLatin1Char(' ')) continue;
            qsizetype after = at + mark.size();
            if (after < text.size() && text.at(after) == QLatin1Char(' ')) ++after;
            if (after >= text.size() || !text.at(after).isDigit()) continue;
            text = QString(text.left(at) + text.mid(after)).trimmed();
            return h + 1;
        }
    }
    return 0;
}

// The locale's long time format without its time zone field ("t"), and without the brackets,
// comma and blanks that stood around the field: "HH:mm:ss (t)", "APh:mm:ss [t]",
// "h:mm:ss AP, t" and "t HH:mm:ss" keep their hours, minutes, seconds and marks alone.
QString generalTimeFormat(const QLocale& locale) {
    const QStringList parts = TimeFormat(locale, QLocale::LongFormat).split(QLatin1Char('\''));
    static const QRegularExpression zone(QStringLiteral("[ ,]*[(\\[]? *t+ *[)\\]]?"));
    QStringList kept;
    for (qsizetype i = 0; i < parts.size(); ++i) kept << (i % 2 == 0 ? QString(parts.at(i)).remove(zone) : parts.at(i));
    return kept.join(QLatin1Char('\'')).trimmed();
}

// A time in the form of the locale's general date (generalTimeFormat) at the end of a text,
// after its date: "14 h 45 min 00 s" in Canadian French, "오후 2시 45분 0초" in Korean,
// "14時45分00秒" in Japanese, "kl. 14:45:00" in Nynorsk.
std::optional<TypedDateTime> ownTimeForm(const QString& text, const QLocale& locale, DateForms forms, const QDate& today) {
    const QString format = generalTimeFormat(locale);
    const QString marks = QStringList{QRegularExpression::escape(plainBlanks(locale.amText())),
                                      QRegularExpression::escape(plainBlanks(locale.pmText())), QStringLiteral("AM"),
                                      QStringLiteral("PM")}
                              .join(QLatin1Char('|'));
    QString pattern;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            ++i;
            continue;
        }
        qsizetype n = 1;
        while (!quoted && c.isLetter() && c.unicode() < 128 && i + n < format.size() && format.at(i + n) == c) ++n;
        if (!quoted && (c == u'H' || c == u'h')) pattern += QStringLiteral("(?<hour>\\d{1,2})");
        else if (!quoted && c == u'm') pattern += QStringLiteral("(?<minute>\\d{1,2})");
        else if (!quoted && c == u's') pattern += QStringLiteral("(?<second>\\d{1,2})");
        else if (!quoted && (c == u'A' || c == u'a')) {
            if (i + 1 < format.size() && (format.at(i + 1) == u'P' || format.at(i + 1) == u'p')) n = 2;
            pattern += QStringLiteral("(?<half>%1)").arg(marks);
        } else if (c.isSpace() || c.category() == QChar::Separator_Space) pattern += QStringLiteral(" ?");
        else if (c.category() != QChar::Other_Format) pattern += QRegularExpression::escape(PlainDigits(QString(c)));
        i += n;
    }
    const QRegularExpression form(QStringLiteral("(?:^|(?<=[ ,T]))") + pattern + QStringLiteral("$"),
                                  QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch() || !m.hasCaptured(QStringLiteral("hour"))) return std::nullopt;
    int hour = m.captured(QStringLiteral("hour")).toInt();
    const int minute = m.captured(QStringLiteral("minute")).toInt(), second = m.captured(QStringLiteral("second")).toInt();
    if (m.hasCaptured(QStringLiteral("half"))) {
        const QString half = m.captured(QStringLiteral("half"));
        const bool pm = half.compare(plainBlanks(locale.pmText()), Qt::CaseInsensitive) == 0 ||
                        half.compare(QLatin1String("PM"), Qt::CaseInsensitive) == 0;
        if (hour < 1 || hour > 12) return std::nullopt;
        hour = hour % 12 + (pm ? 12 : 0);
    }
    const QTime time(hour, minute, second);
    if (!time.isValid()) return std::nullopt;
    QString datePart = text.left(m.capturedStart(0));
    while (!datePart.isEmpty() && QStringLiteral(" ,Tt").contains(datePart.back())) datePart.chop(1);
    if (datePart.isEmpty()) return TypedDateTime{std::nullopt, time, false};
    const auto date = typedDate(plainDateText(datePart, locale), locale, forms, today);
    if (!date) return std::nullopt;
    return TypedDateTime{date, time, false};
}

std::optional<TypedDateTime> readDateTime(const QString& input, const QLocale& locale, DateForms forms, const QDate& today);

}  // namespace

int TwoDigitYear(int yy, int thisYear) {
    const int first = thisYear - 50;
    int year = first - ((first % 100) + 100) % 100 + yy;
    if (year < first) year += 100;
    return year;
}

std::optional<TypedDateTime> ReadDateTime(const QString& input, const QLocale& locale, DateForms forms, const QDate& today) {
    if (auto read = readDateTime(input, locale, forms, today)) return read;
    // The general date as this and earlier versions wrote it: the locale's long time, once
    // with the empty brackets or the separator of the time zone field left in.
    static const QRegularExpression leftovers(QStringLiteral("\\( *\\)|\\[ *\\]|[ ,]+$"));
    const QString plain = plainBlanks(input);
    const QString cleaned = QString(plain).remove(leftovers).remove(leftovers).trimmed();
    if (cleaned != plain)
        if (auto read = readDateTime(cleaned, locale, forms, today)) return read;
    return ownTimeForm(cleaned, locale, forms, today);
}

namespace {
std::optional<TypedDateTime> readDateTime(const QString& input, const QLocale& locale, DateForms forms, const QDate& today) {
    QString text = plainDateText(input, locale);
    if (text.isEmpty()) return std::nullopt;
    if (auto d = typedDate(text, locale, forms, today)) return TypedDateTime{d, std::nullopt, false};

    // A time at the end: hours and minutes (and seconds), or hours alone before AM/PM.
    int half = takeDayHalf(text, locale);
    if (!half) half = takeLeadingDayHalf(text, locale);
    const QString sep = QRegularExpression::escape(locale.timeFormat(QLocale::ShortFormat).contains(QLatin1Char('.'))
                                                 ? QStringLiteral(":.") : QStringLiteral(":"));
    // Minutes and seconds of two digits, or of one where the locale writes them so ("9:5").
    const QRegularExpression timeForm(QStringLiteral("(?:^|(?<=[ ,Tt]))(\\d{1,2})(?:[%1](\\d{1,2})(?:[%1](\\d{1,2}))?)?$").arg(sep));
    const QRegularExpressionMatch m = timeForm.match(text);
    if (!m.hasMatch() || (!half && !m.hasCaptured(2))) return std::nullopt;
    int hour = m.captured(1).toInt();
    const int minute = m.hasCaptured(2) ? m.captured(2).toInt() : 0;
    const int second = m.hasCaptured(3) ? m.captured(3).toInt() : 0;
    bool dayEnd = false;
    if (half) {
        if (hour < 1 || hour > 12) return std::nullopt;
        hour = hour % 12 + (half == 2 ? 12 : 0);
    } else if (hour == 24 && minute == 0 && second == 0) {
        hour = 0;
        dayEnd = true;
    }
    const QTime time(hour, minute, second);
    if (!time.isValid()) return std::nullopt;

    QString datePart = text.left(m.capturedStart(0));
    while (!datePart.isEmpty() && QStringLiteral(" ,Tt").contains(datePart.back())) datePart.chop(1);
    if (datePart.isEmpty()) return TypedDateTime{std::nullopt, time, dayEnd};
    const auto date = typedDate(datePart, locale, forms, today);
    if (!date) return std::nullopt;
    return TypedDateTime{date, time, dayEnd};
}
}  // namespace

QDateTime CDate(const QString& text, const QLocale& locale) {
    const auto typed = ReadDateTime(text, locale, DateForms::Locale);
    if (!typed) typeMismatch(QStringLiteral("\"%1\" is not a date").arg(text));
    QDate date = typed->date.value_or(kEpoch);
    if (typed->dayEnd) date = date.addDays(1);
    return LocalDateTime(date, typed->time.value_or(QTime(0, 0)));
}
QDateTime CDate(const QString& text) { return CDate(text, timeLocale()); }

QString PlainDigits(const QString& text) {
    QString plain;
    plain.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Format) continue;  // direction marks, joiners
        if (c.unicode() >= 128 && c.isDigit()) plain += QLatin1Char(char('0' + c.digitValue()));
        else plain += c;
    }
    return plain;
}

std::optional<double> ParseLocaleNumber(const QString& text, const QLocale& locale) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    if (const double d = locale.toDouble(t, &ok); ok) return d;
    // The locale's number as people write it, in ASCII digits: the separators as "." and
    // "G", a minus sign as "-".
    const QString plain = PlainDigits(t);
    const QString decimal = PlainDigits(locale.decimalPoint());
    const QString group = PlainDigits(locale.groupSeparator());
    const QString minus = PlainDigits(locale.negativeSign());
    QString n;
    qsizetype i = 0;
    if (plain.startsWith(minus) || plain.startsWith(QLatin1Char('-')) || plain.startsWith(QChar(0x2212))) {
        n += QLatin1Char('-');
        i = plain.startsWith(minus) ? minus.size() : 1;
    } else if (plain.startsWith(QLatin1Char('+'))) {
        i = 1;
    }
    static const QString typedGroups = QStringLiteral("' \u00A0\u202F\u2019");
    bool exponent = false;
    for (; i < plain.size(); ++i) {
        const QChar c = plain.at(i);
        if (c >= u'0' && c <= u'9') n += c;
        else if (!exponent && plain.mid(i, decimal.size()) == decimal) { n += QLatin1Char('.'); i += decimal.size() - 1; }
        else if (!exponent && plain.mid(i, group.size()) == group) { n += QLatin1Char('G'); i += group.size() - 1; }
        else if (!exponent && typedGroups.contains(c)) n += QLatin1Char('G');
        else if (!exponent && (c == u'e' || c == u'E')) { exponent = true; n += QLatin1Char('e'); }
        else if (exponent && (c == u'-' || c == u'+') && n.endsWith(QLatin1Char('e'))) n += c;
        else return std::nullopt;
    }
    // Groups only in the whole part, between digits: the first of one to three digits, the
    // last of three, those between of two or three (the Indian grouping).
    const qsizetype end = std::min(n.indexOf(QLatin1Char('.')) < 0 ? n.size() : n.indexOf(QLatin1Char('.')),
                                   n.indexOf(QLatin1Char('e')) < 0 ? n.size() : n.indexOf(QLatin1Char('e')));
    if (n.lastIndexOf(QLatin1Char('G')) >= end) return std::nullopt;
    const QStringList groups = n.mid(n.startsWith(QLatin1Char('-')) ? 1 : 0, end - (n.startsWith(QLatin1Char('-')) ? 1 : 0))
                                   .split(QLatin1Char('G'));
    if (groups.size() > 1) {
        for (qsizetype g = 0; g < groups.size(); ++g) {
            const qsizetype size = groups.at(g).size();
            const bool fits = g == 0 ? size >= 1 && size <= 3 : g == groups.size() - 1 ? size == 3 : size == 2 || size == 3;
            if (!fits) return std::nullopt;
        }
        n.remove(QLatin1Char('G'));
    }
    const double d = QLocale::c().toDouble(n, &ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<double> ParseNumber(const QString& text) {
    if (const auto d = ParseLocaleNumber(text, numberLocale())) return d;
    bool ok = false;
    const double d = QLocale::c().toDouble(PlainDigits(text.trimmed()), &ok);
    if (!ok) return std::nullopt;
    return d;
}

namespace {
int buddhistYear(const QDate& date) { return date.year() + 543; }
int persianYear(const QDate& date) { return QCalendar(QCalendar::System::Jalali).partsFromDate(date).year; }
int islamicYear(const QDate& date) { return QCalendar(QCalendar::System::IslamicCivil).partsFromDate(date).year; }
}  // namespace

std::optional<OwnCalendar> OwnCalendarOf(const QLocale& locale) {
    switch (locale.territory()) {
    case QLocale::Thailand: return OwnCalendar{QStringLiteral("Buddhist"), buddhistYear};
    case QLocale::Iran:
    case QLocale::Afghanistan: return OwnCalendar{QStringLiteral("Persian"), persianYear};
    case QLocale::SaudiArabia: return OwnCalendar{QStringLiteral("Islamic"), islamicYear};
    default: return std::nullopt;
    }
}

QString StoredNumberText(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, r.ptr - buf);
}

namespace {
std::optional<double> invariantNumber(const QByteArray& text) {
    double d = 0;
    const char* end = text.constData() + text.size();
    const auto r = std::from_chars(text.constData(), end, d, std::chars_format::general);
    if (text.isEmpty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(d)) return std::nullopt;
    return d;
}
}  // namespace

std::optional<double> ReadStoredNumber(const QString& text) {
    const QString t = text.trimmed();
    if (const auto d = invariantNumber(t.toLatin1())) return d;
    if (t.count(QLatin1Char(',')) == 1 && !t.contains(QLatin1Char('.'))) {
        QString pointed = t;
        pointed.replace(QLatin1Char(','), QLatin1Char('.'));
        if (const auto d = invariantNumber(pointed.toLatin1())) return d;
    }
    const auto d = ParseNumber(t);
    if (d && std::isfinite(*d)) return d;
    return std::nullopt;
}

double Val(const QString& text) {
    QString digits;
    bool seenDot = false, seenDigit = false, seenExp = false;
    for (QChar c : text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            continue;
        if (c.isDigit() && c.unicode() < 128) {
            digits += c;
            seenDigit = true;
        } else if ((c == QLatin1Char('-') || c == QLatin1Char('+')) &&
                   (digits.isEmpty() || digits.endsWith(QLatin1Char('e')))) {
            digits += c;
        } else if (c == QLatin1Char('.') && !seenDot && !seenExp) {
            digits += c;
            seenDot = true;
        } else if ((c == QLatin1Char('e') || c == QLatin1Char('E')) && seenDigit && !seenExp) {
            digits += QLatin1Char('e');
            seenExp = true;
        } else {
            break;
        }
    }
    while (!digits.isEmpty() && !digits.back().isDigit() && digits.back() != QLatin1Char('.')) digits.chop(1);
    bool ok = false;
    const double d = QLocale::c().toDouble(digits, &ok);
    return ok ? d : 0.0;
}

QString LTrim(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && s.at(i) == QLatin1Char(' ')) ++i;
    return s.mid(i);
}
QString RTrim(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' ')) --n;
    return s.left(n);
}
QString Trim(const QString& s) { return LTrim(RTrim(s)); }

QString FormatShortDate(const QDate& d, const QLocale& locale) {
    return locale.toString(d, win::shortDateFormat(locale));
}
QString FormatShortDate(const QDate& d) { return FormatShortDate(d, timeLocale()); }

QString TimeFormat(const QLocale& locale, QLocale::FormatType type) {
    // The day period of newer locale data ("Bh:mm" in Taiwan) is written as the AM/PM mark,
    // the one Qt writes.
    QString f = locale.timeFormat(type);
    bool quoted = false;
    QString out;
    for (const QChar c : f) {
        if (c == QLatin1Char('\'')) quoted = !quoted;
        if (!quoted && (c == QLatin1Char('B') || c == QLatin1Char('b'))) {
            if (!out.endsWith(QLatin1String("AP"))) out += QStringLiteral("AP");
        } else {
            out += c;
        }
    }
    return out;
}

QString FormatGeneralDate(const QDateTime& dt, const QLocale& locale) {
    const bool hasTime = dt.time().msecsSinceStartOfDay() != 0;
    const bool hasDate = dt.date() != kEpoch;
    const QString time = locale.toString(dt.time(), generalTimeFormat(locale));
    if (!hasDate && hasTime) return time;
    if (!hasTime) return FormatShortDate(dt.date(), locale);
    return FormatShortDate(dt.date(), locale) + QLatin1Char(' ') + time;
}

QString StoredDateTimeText(const QDateTime& dt) {
    const bool hasTime = dt.time().msecsSinceStartOfDay() != 0;
    const bool hasDate = dt.date() != kEpoch;
    const QString time = dt.time().toString(QStringLiteral("HH:mm:ss"));
    const QString date = dt.date().toString(QStringLiteral("yyyy-MM-dd"));
    if (!hasDate && hasTime) return time;
    if (!hasTime) return date;
    return date + QLatin1Char(' ') + time;
}
QString FormatGeneralDate(const QDateTime& dt) { return FormatGeneralDate(dt, timeLocale()); }

}  // namespace vb
