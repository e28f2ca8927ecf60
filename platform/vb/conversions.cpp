#include "platform/vb/conversions.h"

#include "platform/vb/error.h"
#include "platform/win/locale.h"

#include <QTimeZone>
#include <cmath>

namespace vb {
namespace {
const QDate kEpoch(1899, 12, 30);

[[noreturn]] void typeMismatch(const QString& what) {
    throw Error(err::TypeMismatch, QStringLiteral("Type mismatch: ") + what);
}
}  // namespace

QLocale userLocale() { return win::userLocale(); }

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
    return QDateTime(date, QTime(0, 0).addMSecs(std::min(ms, 86399999)));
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

QString CStr(double v, const QLocale& locale) {
    QLocale l = locale;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    if (v == std::trunc(v) && std::fabs(v) < 1e15) return l.toString(static_cast<qint64>(v));
    return l.toString(v, 'g', 15);
}
QString CStr(double v) { return CStr(v, userLocale()); }

double CDbl(const QString& text, const QLocale& locale) {
    const QString t = text.trimmed();
    bool ok = false;
    double d = locale.toDouble(t, &ok);
    if (ok) return d;
    QLocale noGroup = locale;
    noGroup.setNumberOptions(QLocale::RejectGroupSeparator);
    d = noGroup.toDouble(t, &ok);
    if (ok) return d;
    typeMismatch(QStringLiteral("\"%1\" is not a number").arg(text));
}
double CDbl(const QString& text) { return CDbl(text, userLocale()); }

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

QDateTime CDate(const QString& text, const QLocale& locale) {
    const QString t = text.trimmed();
    const QString shortDate = win::shortDateFormat(locale);
    const QStringList dateFormats = {shortDate, locale.dateFormat(QLocale::ShortFormat),
                                     locale.dateFormat(QLocale::LongFormat), QStringLiteral("yyyy-MM-dd")};
    const QStringList timeFormats = {QString(), QStringLiteral(" HH:mm:ss"), QStringLiteral(" HH:mm"),
                                     QStringLiteral(" h:mm AP"), QStringLiteral(" h:mm:ss AP"),
                                     QStringLiteral("THH:mm:ss"), QStringLiteral("THH:mm")};
    for (const QString& df : dateFormats)
        for (const QString& tf : timeFormats) {
            const QDateTime dt = locale.toDateTime(t, df + tf);
            if (dt.isValid()) return dt;
        }
    const QTime time = locale.toTime(t, QLocale::ShortFormat);
    if (time.isValid()) return QDateTime(kEpoch, time);
    typeMismatch(QStringLiteral("\"%1\" is not a date").arg(text));
}
QDateTime CDate(const QString& text) { return CDate(text, userLocale()); }

std::optional<double> ParseNumber(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    double d = userLocale().toDouble(t, &ok);
    if (!ok) d = QLocale::c().toDouble(t, &ok);
    if (!ok) return std::nullopt;
    return d;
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
QString FormatShortDate(const QDate& d) { return FormatShortDate(d, userLocale()); }

QString FormatGeneralDate(const QDateTime& dt, const QLocale& locale) {
    const bool hasTime = dt.time().msecsSinceStartOfDay() != 0;
    const bool hasDate = dt.date() != kEpoch;
    const QString time = locale.toString(dt.time(), locale.timeFormat(QLocale::LongFormat)
                                                         .remove(QStringLiteral(" t"))
                                                         .remove(QStringLiteral("t")).trimmed());
    if (!hasDate && hasTime) return time;
    if (!hasTime) return FormatShortDate(dt.date(), locale);
    return FormatShortDate(dt.date(), locale) + QLatin1Char(' ') + time;
}
QString FormatGeneralDate(const QDateTime& dt) { return FormatGeneralDate(dt, userLocale()); }

}  // namespace vb
