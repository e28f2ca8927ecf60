// How cells show their values: number formats, the check-box glyphs, pixel sizes.
#include "platform/owc/sheetstore.h"
#include "platform/vb/conversions.h"

#include <QRegularExpression>
#include <cmath>

namespace owc {

// Holds the two locales a LocaleScope makes current: the one for numbers (decimal point, grouping)
// and the one for dates and times (day and month names).
struct SheetLocales {
    QLocale numbers;
    QLocale times;
};

namespace {

// Points to the locales of the innermost live LocaleScope on this thread, or is null when there is
// none. The accessors then fall back to the vb locales, and each thread keeps its own chain.
thread_local const SheetLocales* tScopedLocales = nullptr;

// Shows a number in the General format. A value that is not finite gives "#NUM!", and a whole
// number below 1e15 is written as an integer (42.0 gives "42"). A decimal of up to four places
// takes the exact path below, and anything else is shown with ten significant digits.
QString generalNumber(double d) {
    if (!std::isfinite(d)) return QStringLiteral("#NUM!");
    if (d == std::floor(d) && std::fabs(d) < 1e15) return QString::number((long long)d);
    // Most numbers in cells are amounts of a few decimals: when the number is the nearest
    // double to a decimal of at most four places and ten digits, that decimal is what ten
    // significant digits show, written without converting the double digit by digit.
    if (std::fabs(d) < 1e6) {
        // For example, 12.5 scales to 125000, and 125000 / 10000.0 equals 12.5 again, so the
        // number is taken as that decimal. A number with more places, such as 0.12345, fails the
        // test and falls through to the 'g' path.
        const long long scaled = std::llround(d * 10000.0);
        if (double(scaled) / 10000.0 == d) {
            // Splits the magnitude, so that integer division and remainder are never negative, and
            // puts the sign back afterwards. For -0.25, the parts are "0" and "2500", the places
            // trim to "25", and the result is "-0.25".
            const long long a = scaled < 0 ? -scaled : scaled;
            QString s = QString::number(a / 10000);
            QString places = QStringLiteral("%1").arg(a % 10000, 4, 10, QLatin1Char('0'));
            while (places.endsWith(u'0')) places.chop(1);
            if (scaled < 0) s.prepend(u'-');
            return s + sheetNumberLocale().decimalPoint() + places;
        }
    }
    // Numbers of 1e15 or more also land here: 1e20 gives "1e+20", which is upper-cased to "1E+20".
    // Qt writes '.' as the point, so it is swapped for the locale's.
    QString s = QString::number(d, 'g', 10);
    const QLocale locale = sheetNumberLocale();
    if (s.contains(u'e')) return s.toUpper().replace(u'.', locale.decimalPoint());
    return s.replace(u'.', locale.decimalPoint());
}

// Returns the number behind a cell value: a date becomes its serial through vb::DateToDouble.
// Texts, truth values and empty values give nullopt, so formatValue shows them unchanged.
std::optional<double> numberOf(const QVariant& v) {
    if (v.typeId() == QMetaType::QDateTime) return vb::DateToDouble(v.toDateTime());
    if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::Bool || !v.isValid()) return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// "0.00", "#,##0.0", "0.##", "0%": digits before and after the decimal point.
std::optional<QString> patternNumber(double d, const QString& pattern) {
    // Group 1 is the integer part (#, 0, commas), group 2 the digits after the point, and group 3
    // a percent sign. A pattern with neither integer nor decimal digits, such as "%", is rejected.
    static const QRegularExpression re(QStringLiteral("^([#0,]*)(?:\\.([0#]*))?(%?)$"));
    const auto m = re.match(pattern);
    if (!m.hasMatch() || (m.capturedLength(1) == 0 && m.capturedLength(2) == 0)) return std::nullopt;
    const QString intPart = m.captured(1);
    const QString decPart = m.captured(2);
    // For "0%" on 0.256, the value becomes 25.6 before it is rounded to no decimals.
    if (m.capturedLength(3)) d *= 100;
    // A '0' after the point always shows its place, while a '#' shows it only when it is not zero.
    // "0.0#" gives at least one and at most two decimals.
    const int minDecimals = int(decPart.count(u'0'));
    const int maxDecimals = int(decPart.size());
    QLocale locale = sheetNumberLocale();
    // Group separators appear only when the integer part holds a comma, as in "#,##0".
    locale.setNumberOptions(intPart.contains(u',') ? QLocale::NumberOptions() : QLocale::OmitGroupSeparator);
    QString s = locale.toString(vb::RoundShown(d, maxDecimals), 'f', maxDecimals);
    // Chops only zeros beyond the required places. With "0.##", 2.5 gives "2.50" and then "2.5",
    // while 3 gives "3.00", then "3.", and the bare point is removed to leave "3".
    if (maxDecimals > minDecimals) {
        int cut = 0;
        while (cut < maxDecimals - minDecimals && s.endsWith(u'0')) {
            s.chop(1);
            ++cut;
        }
        // The decimal point is a QString and may be longer than one character, so its full size is
        // chopped.
        if (s.endsWith(locale.decimalPoint())) s.chop(locale.decimalPoint().size());
    }
    if (m.capturedLength(3)) s += u'%';
    return s;
}

// Date and time patterns ("yyyy-mm-dd", "dd.mm.yyyy hh:mm", "ddd"): "m" next to "h" or
// before "s" are minutes, otherwise months.
std::optional<QString> patternDate(const QDateTime& dt, const QString& pattern) {
    // The pattern must be made only of date letters, AM/PM letters and separators, and must hold
    // at least one y, d, h or s. Otherwise nullopt is returned and the caller falls back to
    // General.
    static const QRegularExpression dateish(QStringLiteral("^[ydmhsAMPampm/\\-.,: ]+$"));
    if (!dateish.match(pattern).hasMatch() || !pattern.contains(QRegularExpression(QStringLiteral("[ydhs]"), QRegularExpression::CaseInsensitiveOption)))
        return std::nullopt;
    QString out;
    // AM/PM becomes a one-character marker, so that its 'M' and 'P' are not read as a month. With
    // AM/PM present, hours use Qt's 'h', which becomes 12-hour when 'AP' is in the format.
    bool ampm = pattern.contains(QStringLiteral("AM/PM"), Qt::CaseInsensitive);
    QString p = pattern;
    p.replace(QStringLiteral("AM/PM"), QStringLiteral("\x01"), Qt::CaseInsensitive);
    bool lastWasHour = false;
    // Works through runs of one letter, ignoring case. "dd.mm.yyyy hh:mm" becomes "dd.MM.yyyy
    // HH:mm": the first mm is followed by y and comes after no hour, so it is read as months,
    // while the last mm follows hh and is read as minutes.
    for (qsizetype i = 0; i < p.size();) {
        const QChar c = p[i].toLower();
        qsizetype n = 1;
        while (i + n < p.size() && p[i + n].toLower() == c) ++n;
        if (c == u'm') {
            // Minutes after an hour or before seconds.
            qsizetype j = i + n;
            while (j < p.size() && !p[j].isLetter()) ++j;
            // Looks past separators, so the mm in "mm:ss" is read as minutes.
            const bool minutes = lastWasHour || (j < p.size() && p[j].toLower() == u's');
            out += QString(n, minutes ? u'm' : u'M');
            lastWasHour = false;
        } else if (c == u'h') {
            out += QString(n, ampm ? u'h' : u'H');
            lastWasHour = true;
        } else if (c == u'y' || c == u'd' || c == u's') {
            // Qt writes year, day and second with lower-case letters, so these runs are copied
            // unchanged.
            out += QString(n, c);
            lastWasHour = false;
        } else if (p[i] == u'\x01') {
            out += QStringLiteral("AP");
        } else {
            // Separators are copied without resetting lastWasHour, which is what lets the ':' in
            // "hh:mm" keep the minutes reading.
            out += QString(n, p[i]);
        }
        i += n;
    }
    return sheetTimeLocale().toString(dt, out);
}

// A General number with at most `decimals` decimals, trailing zeros left off.
QString generalNumberRounded(double d, int decimals) {
    // QString::number with 'f' always writes '.', so zeros and the point are trimmed first and the
    // point is swapped for the locale's last. A small negative that rounds to "-0.0" trims to "-0"
    // and is then shown as "0".
    QString s = QString::number(vb::RoundShown(d, decimals), 'f', decimals);
    if (decimals > 0) {
        while (s.endsWith(u'0')) s.chop(1);
        if (s.endsWith(u'.')) s.chop(1);
    }
    if (s == QLatin1String("-0")) s = QStringLiteral("0");
    return s.replace(u'.', sheetNumberLocale().decimalPoint());
}

}  // namespace

QLocale sheetNumberLocale() { return tScopedLocales ? tScopedLocales->numbers : vb::numberLocale(); }
QLocale sheetTimeLocale() { return tScopedLocales ? tScopedLocales->times : vb::timeLocale(); }

// Copies the locales current at construction (those of the outer scope, or vb's) and makes the
// copy current. The destructor restores m_outer, so scopes must end in reverse order on the thread
// that made them.
LocaleScope::LocaleScope()
    : m_locales(std::make_unique<SheetLocales>(SheetLocales{sheetNumberLocale(), sheetTimeLocale()})), m_outer(tScopedLocales) {
    tScopedLocales = m_locales.get();
}
LocaleScope::~LocaleScope() { tScopedLocales = m_outer; }

// Converts a width in characters to pixels as characters × kDigitPixels plus 5. widthForPixels
// undoes this to two decimals, so a width survives the round trip up to that rounding.
int pixelsForWidth(double characters) {
    if (characters <= 0) return 0;
    return int(std::lround(characters * kDigitPixels + 5));
}

double widthForPixels(int pixels) {
    if (pixels <= 5) return 0;
    return std::round((pixels - 5) * 100.0 / kDigitPixels) / 100.0;
}

// Converts points to pixels (× 4/3), plus 4 for padding: 10pt gives 13 + 4 = 17. A size of zero or
// less counts as 10pt.
int rowPixelsForFont(double pointSize) {
    if (pointSize <= 0) pointSize = 10;
    return int(std::lround(pointSize * 4.0 / 3.0)) + 4;
}

bool isCheckGlyphFont(const CellFormat& format) {
    return format.fontName.compare(u"Wingdings", Qt::CaseInsensitive) == 0;
}

// Only text in Wingdings changes: its checked and empty box characters become Unicode ballot boxes
// that any font can draw.
QString displayText(const QString& text, const CellFormat& format) {
    if (!isCheckGlyphFont(format) || text.isEmpty()) return text;
    QString out = text;
    out.replace(QChar(0x00FE), QChar(0x2611));  // box with a check mark
    out.replace(QChar(0x00A8), QChar(0x2610));  // empty box
    return out;
}

// Values are handled in a fixed order: an empty value gives "", a text is shown as written, and a
// truth value gives TRUE or FALSE. After that come the named formats, then a numeric pattern, then
// a date pattern, and finally General.
QString formatValue(const QVariant& value, const QString& numberFormat) {
    if (!value.isValid()) return {};
    if (value.typeId() == QMetaType::QString) return value.toString();
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    const QString nf = numberFormat.trimmed();
    const auto number = numberOf(value);
    if (!number) return value.toString();
    // A date under General stays a date rather than its serial number, while a number under a date
    // format is first turned into a date with vb::DoubleToDate.
    const bool isDate = value.typeId() == QMetaType::QDateTime;
    if (nf.isEmpty() || nf.compare(u"General", Qt::CaseInsensitive) == 0 ||
        nf.compare(u"Text", Qt::CaseInsensitive) == 0 || nf == u"@") {
        return isDate ? vb::FormatGeneralDate(value.toDateTime(), sheetTimeLocale()) : generalNumber(*number);
    }
    if (nf.compare(u"General Date", Qt::CaseInsensitive) == 0)
        return vb::FormatGeneralDate(isDate ? value.toDateTime() : vb::DoubleToDate(*number), sheetTimeLocale());
    if (nf.compare(u"Short Date", Qt::CaseInsensitive) == 0)
        return vb::FormatShortDate((isDate ? value.toDateTime() : vb::DoubleToDate(*number)).date(), sheetTimeLocale());
    if (nf.compare(u"General Number", Qt::CaseInsensitive) == 0) return generalNumber(*number);
    // "0.00" and "0.00%" always match the pattern, so the optional is never empty here.
    if (nf.compare(u"Fixed", Qt::CaseInsensitive) == 0) return *patternNumber(*number, QStringLiteral("0.00"));
    if (nf.compare(u"Percent", Qt::CaseInsensitive) == 0) return *patternNumber(*number, QStringLiteral("0.00%"));
    if (const auto s = patternNumber(*number, nf)) return *s;
    if (const auto s = patternDate(isDate ? value.toDateTime() : vb::DoubleToDate(*number), nf)) return *s;
    // A format that is neither numeric nor date-like, such as "abc", falls back to General.
    return isDate ? vb::FormatGeneralDate(value.toDateTime(), sheetTimeLocale()) : generalNumber(*number);
}

// Returns the shown text when it fits. If it does not, a General number loses decimals one at a
// time until it fits, and anything else becomes as many '#' as fit. The fits function must turn
// down some length of '#', or the fill below never stops.
QString fittedText(const QVariant& value, const QString& numberFormat, const QString& shown,
                   const std::function<bool(const QString&)>& fits) {
    if (fits(shown) || !value.isValid() || value.typeId() == QMetaType::QString || value.typeId() == QMetaType::Bool)
        return shown;
    const auto number = numberOf(value);
    if (!number) return shown;
    const QString nf = numberFormat.trimmed();
    const bool general = value.typeId() != QMetaType::QDateTime &&
                         (nf.isEmpty() || nf.compare(u"General", Qt::CaseInsensitive) == 0 ||
                          nf.compare(u"General Number", Qt::CaseInsensitive) == 0);
    if (general && std::isfinite(*number) && std::fabs(*number) < 1e15) {
        const QString point = sheetNumberLocale().decimalPoint();
        const qsizetype at = shown.indexOf(point);
        // Starts one decimal below what is shown. "3.14159" has its point at 1, which gives 7 - 1
        // - 1 - 1 = 4, so the tries run "3.1416" and onward down to "3". Text with no point tries
        // only 0 decimals.
        for (int decimals = at < 0 ? 0 : int(shown.size() - at - point.size()) - 1; decimals >= 0; --decimals) {
            const QString rounded = generalNumberRounded(*number, decimals);
            if (fits(rounded)) return rounded;
        }
    }
    QString mark;
    while (fits(mark + u'#')) mark += u'#';
    return mark;
}

}  // namespace owc
