/*
 * Sorts field data types into kinds and converts values both ways between what a store holds and
 * what a field of each type holds. It also maps a column's declared type name to a type with its
 * size, precision and scale. Reading goes through fromStorage, which keeps a value it cannot read
 * as the value it was, while assigning goes through coerce, which raises a data-conversion error
 * instead. Both build dates with parseStoredDate and localDateTime on top of vb::LocalDateTime.
 * StoredValueReader caches the dates of one read by the digits of their stored text, and before
 * its first date it has the file-scope LocalZone, which fixes TZ during static initialisation,
 * reload the zone file if that file changed.
 */
#include "platform/ado/values.h"

#include <optional>

#include "platform/ado/errors.h"
#include "platform/vb/conversions.h"
#include "platform/vb/localtime.h"
#include "platform/vb/variant.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <limits>

#include <sys/stat.h>

namespace ado::detail {

bool isTextType(DataTypeEnum t) {
    switch (t) {
    // The seven string kinds, adBSTR included, all count as text; isFixedType builds on this list.
    case adBSTR: case adChar: case adWChar: case adVarChar: case adLongVarChar: case adVarWChar: case adLongVarWChar:
        return true;
    default:
        return false;
    }
}
// These are the types whose default size is the large value below, and they are the only long
// types.
bool isLongType(DataTypeEnum t) { return t == adLongVarChar || t == adLongVarWChar || t == adLongVarBinary; }
bool isIntegerType(DataTypeEnum t) {
    return t == adTinyInt || t == adUnsignedTinyInt || t == adSmallInt || t == adInteger || t == adBigInt;
}
bool isDateType(DataTypeEnum t) { return t == adDate || t == adDBDate || t == adDBTime || t == adDBTimeStamp; }
bool isBinaryType(DataTypeEnum t) { return t == adBinary || t == adVarBinary || t == adLongVarBinary; }
// Anything that is neither text nor binary counts as fixed except adVariant, so numbers, dates,
// booleans and adGUID all pass.
bool isFixedType(DataTypeEnum t) { return !isTextType(t) && !isBinaryType(t) && t != adVariant; }

// Sizes are in bytes for fixed types; 0 means no fixed size, and that includes adBSTR and every
// type not listed.
int defaultSize(DataTypeEnum t) {
    switch (t) {
    case adTinyInt: case adUnsignedTinyInt: return 1;
    case adSmallInt: case adBoolean: return 2;
    case adInteger: case adSingle: return 4;
    case adBigInt: case adDouble: case adCurrency: case adDate: return 8;
    case adDBDate: return 6;
    case adDBTime: return 6;
    case adDBTimeStamp: return 16;
    case adNumeric: case adDecimal: return 19;
    case adGUID: return 16;
    case adLongVarChar: case adLongVarWChar: case adLongVarBinary: return 536870910;
    case adBSTR: return 0;
    default: return 0;
    }
}

namespace {

// The C library makes local times by the zone of /etc/localtime while TZ is not set, and then
// looks at that file again (a system call) for every local time it makes: about three for each
// date read. Naming the file in TZ, before main, has it read once; the reads of rows look
// whether the file has changed since (LocalZone::followChange), so a new zone is still seen.
class LocalZone {
public:
    // Runs once, as localZone is built during static initialisation, which happens before main.
    LocalZone() {
        // A TZ that the environment already sets is left alone, and then followChange does nothing
        // for the rest of the process.
        if (std::getenv("TZ")) return;
        ::setenv("TZ", kFile, 0);
        m_pinned = true;
        m_stamp = stamp();
        ::tzset();
    }
    // Reloads the zone only when the file's device, inode or modification time differs from the
    // last stamp, so a swapped or edited file is noticed.
    void followChange() {
        if (!m_pinned) return;
        const char* tz = std::getenv("TZ");
        if (!tz || std::strcmp(tz, kFile) != 0) return;  // set otherwise since: not ours any more
        const Stamp now = stamp();
        // An unchanged stamp costs one stat call and no zone reload.
        if (now == m_stamp) return;
        m_stamp = now;
        // the same TZ text again is not read again: the file is read anew only after another
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        ::setenv("TZ", kFile, 1);
        ::tzset();
    }

private:
    // TZ takes this text with its leading colon, and stamp passes kFile + 1 to stat so that the
    // colon is skipped and the file itself is examined.
    static constexpr const char* kFile = ":/etc/localtime";
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        qint64 modified = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp stamp() {
        struct stat st {};
        // A failed stat gives an all-default stamp, so the zone is reloaded later only when stat
        // succeeds again or the file changes.
        if (::stat(kFile + 1, &st) != 0) return {};
        // The modification time is packed into nanoseconds, so a change within the same second
        // still counts as a change.
        return {st.st_dev, st.st_ino, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    bool m_pinned = false;
    Stamp m_stamp;
};
// The one instance lives at file scope so that its constructor runs before any date is read.
LocalZone localZone;

// A local date and time, by the one rule of local times (the first of a repeated hour, a
// skipped time read with the offset before the change), whatever the C library read before.
QDateTime localDateTime(const QDate& date, const QTime& time) {
    // An invalid part skips the zone rules, and the invalid QDateTime built here is what the
    // caller's isValid checks reject.
    if (!date.isValid() || !time.isValid()) return QDateTime(date, time);
    return vb::LocalDateTime(date, time);
}

}  // namespace

// Gives what storedTime documents: the wall time, or midnight when dt is the first instant of a
// day whose midnight was skipped.
QTime storedTime(const QDateTime& dt) {
    const QTime t = dt.time();
    // A day begins at the latest a few hours after midnight; most times are no first instant.
    if (dt.timeSpec() != Qt::LocalTime || t == QTime(0, 0) || t.hour() >= 4 || !dt.isValid()) return t;
    // For example, on a day whose clocks jump from 00:00 to 01:00, midnight read with the earlier
    // offset is the instant shown as 01:00, so a dt at 01:00 matches and 00:00 is returned.
    return vb::LocalDateTime(dt.date(), QTime(0, 0)) == dt ? QTime(0, 0) : t;
}

// Tries the variant's own type first, then fixed-width stored text, then ISO text with optional
// zone, then time-only text, then a day number; ok stays false when none of these fits.
QDateTime parseStoredDate(const QVariant& v, bool* ok) {
    *ok = false;
    const int id = v.metaType().id();
    if (id == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        *ok = dt.isValid();
        // A QDateTime that is not local, such as UTC, keeps its wall-clock fields and has them
        // reread as local time, not converted.
        if (dt.timeSpec() == Qt::LocalTime) return dt;
        return localDateTime(dt.date(), dt.time());
    }
    if (id == QMetaType::QDate) {
        *ok = v.toDate().isValid();
        return localDateTime(v.toDate(), QTime(0, 0));
    }
    if (id == QMetaType::QTime) {
        *ok = v.toTime().isValid();
        // A time alone is placed on the day that number 0 stands for in vb::DoubleToDate's day
        // count, and it is not put through localDateTime.
        return QDateTime(QDate(1899, 12, 30), v.toTime());
    }
    if (id == QMetaType::Double || id == QMetaType::Float || id == QMetaType::Int || id == QMetaType::LongLong) {
        *ok = true;
        // Whole and fractional numbers are taken as day counts in the sense vb::DoubleToDate gives
        // them.
        return vb::DoubleToDate(v.toDouble());
    }
    const QString s = v.toString().trimmed();
    // the stored form "yyyy-MM-dd HH:mm:ss" read without the general pattern
    if (s.size() == 19 && s[4] == QLatin1Char('-') && s[7] == QLatin1Char('-') && (s[10] == QLatin1Char(' ') || s[10] == QLatin1Char('T'))
        && s[13] == QLatin1Char(':') && s[16] == QLatin1Char(':')) {
        // Reads len digits from position at, giving -1 if any of them is not a digit, so that
        // QDate or QTime turns out invalid.
        auto num = [&](int at, int len) {
            int n = 0;
            for (int i = at; i < at + len; ++i) {
                if (!s[i].isDigit()) return -1;
                n = n * 10 + s[i].digitValue();
            }
            return n;
        };
        // If the quick parse finds an invalid date or time, the general pattern below gets its
        // turn.
        const QDate d(num(0, 4), num(5, 2), num(8, 2));
        const QTime t(num(11, 2), num(14, 2), num(17, 2));
        if (d.isValid() && t.isValid()) {
            *ok = true;
            return localDateTime(d, t);
        }
    }
    // A trailing Z or offset is matched but never used, so the wall-clock fields are read as local
    // time whatever offset the text names.
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?)?\s*(Z|[+-]\d{2}:?\d{2})?$)"));
    const auto m = re.match(s);
    if (m.hasMatch()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        QTime t(0, 0);
        if (!m.captured(4).isEmpty()) {
            int ms = 0;
            // Fractions are made three digits long, so "5" becomes 500 ms and "123456" becomes 123
            // ms; leftJustified pads but does not cut, and left(3) does the cutting.
            if (!m.captured(7).isEmpty()) ms = QStringLiteral("%1").arg(m.captured(7)).leftJustified(3, QLatin1Char('0')).left(3).toInt();
            t = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
        }
        if (d.isValid() && t.isValid()) {
            *ok = true;
            return localDateTime(d, t);
        }
        // Text shaped like a date but with impossible fields, such as month 13, fails here instead
        // of being tried as a number.
        return {};
    }
    static const QRegularExpression timeOnly(QStringLiteral(R"(^(\d{2}):(\d{2})(?::(\d{2}))?$)"));
    const auto tm = timeOnly.match(s);
    if (tm.hasMatch()) {
        const QTime t(tm.captured(1).toInt(), tm.captured(2).toInt(), tm.captured(3).toInt());
        *ok = t.isValid();
        return QDateTime(QDate(1899, 12, 30), t);
    }
    // The last fallback reads the text as a plain number in the C locale, taken as a day count.
    bool num = false;
    const double d = s.toDouble(&num);
    if (num) {
        *ok = true;
        return vb::DoubleToDate(d);
    }
    return {};
}

// Numbers of every width count as true when they are non-zero; for text only the listed English
// words, or a number, are understood, and ok is false for anything else.
static bool toBool(const QVariant& v, bool* ok) {
    *ok = true;
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Char: case QMetaType::UChar:
        return v.toLongLong() != 0;
    case QMetaType::Double: case QMetaType::Float: return v.toDouble() != 0.0;
    default: break;
    }
    const QString s = v.toString().trimmed().toLower();
    if (s == QLatin1String("true") || s == QLatin1String("t") || s == QLatin1String("yes") || s == QLatin1String("on")) return true;
    if (s == QLatin1String("false") || s == QLatin1String("f") || s == QLatin1String("no") || s == QLatin1String("off")) return false;
    bool num = false;
    const double d = s.toDouble(&num);
    if (num) return d != 0.0;
    *ok = false;
    return false;
}

static double roundCurrency(double v) { return vb::CCur(v); }

// What a 4-byte number holds, as the shortest decimal that reads back as it (0.1 stays 0.1).
double singlePrecision(double d) {
    // Infinities and NaN are returned unchanged and never put through the float conversion.
    if (!std::isfinite(d)) return d;
    // Both ways without the C library's locale, which would stop at the '.' where the
    // decimal separator is a comma.
    char buf[64];
    // For example, 1.0/3 becomes the float whose shortest form is "0.33333334", so 0.33333334 is
    // returned.
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(d));
    double back = d;
    // If parsing fails, back keeps its starting value d.
    std::from_chars(buf, r.ptr, back);
    return back;
}

// Null or invalid input gives vb::Null() for every type, and otherwise each type's case falls back
// to returning raw whenever conversion fails.
QVariant fromStorage(const QVariant& raw, DataTypeEnum type) {
    if (!raw.isValid() || raw.isNull()) return vb::Null();
    bool ok = true;
    switch (type) {
    case adBoolean: {
        const bool b = toBool(raw, &ok);
        return ok ? QVariant(b) : raw;
    }
    case adTinyInt: case adUnsignedTinyInt: case adSmallInt: case adInteger: {
        const qlonglong v = raw.toLongLong(&ok);
        // Any value in the qint32 range becomes a qint32 whichever of the four narrow types the
        // field has; no narrower range is checked when reading.
        if (ok && v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max())
            return QVariant(static_cast<qint32>(v));
        // Text such as "2.5" fails the integer read and is rounded half to even, so "2.5" gives 2
        // and "3.5" gives 4.
        if (!ok) {
            const double d = raw.toDouble(&ok);
            if (ok && std::isfinite(d) && std::abs(d) < 2147483648.0) return QVariant(static_cast<qint32>(vb::RoundHalfEven(d)));
        }
        return ok ? QVariant(v) : raw;
    }
    case adBigInt: {
        const qlonglong v = raw.toLongLong(&ok);
        return ok ? QVariant(v) : raw;
    }
    case adSingle: case adDouble: case adNumeric: case adDecimal: {
        const double d = raw.toDouble(&ok);
        return ok ? QVariant(d) : raw;
    }
    case adCurrency: {
        const double d = raw.toDouble(&ok);
        return ok ? QVariant(roundCurrency(d)) : raw;
    }
    case adDate: case adDBTimeStamp: case adDBTime: {
        const QDateTime dt = parseStoredDate(raw, &ok);
        return ok ? QVariant(dt) : raw;
    }
    case adDBDate: {
        const QDateTime dt = parseStoredDate(raw, &ok);
        return ok ? QVariant(localDateTime(dt.date(), QTime(0, 0))) : raw;
    }
    case adGUID:
        // A QUuid turns into upper-case text with braces, while any other value is passed through
        // toString unchanged.
        return raw.metaType().id() == QMetaType::QUuid ? QVariant(raw.toUuid().toString(QUuid::WithBraces).toUpper()) : QVariant(raw.toString());
    case adBinary: case adVarBinary: case adLongVarBinary:
        return raw.toByteArray();
    case adVariant: case adEmpty:
        return raw;
    default:
        // Text types are the one kind of type that falls to default, and their values are always
        // made into a QString.
        if (isTextType(type)) return raw.typeId() == QMetaType::QString ? raw : QVariant(raw.toString());
        return raw;
    }
}

namespace {

// The fields of a date stored as "yyyy-MM-dd HH:mm:ss" (or with "T"), packed into one number;
// -1 for any other text.
qint64 storedDateKey(const QString& s) {
    // The stored form is exactly 19 characters long, so any other length is sent straight to the
    // general path.
    if (s.size() != 19) return -1;
    const QChar* c = s.constData();
    if (c[4] != u'-' || c[7] != u'-' || (c[10] != u' ' && c[10] != u'T') || c[13] != u':' || c[16] != u':') return -1;
    qint64 key = 0;
    // The fourteen digits are read with the separators skipped, so "0001-01-01 00:00:00" gives the
    // key 10101000000, and each distinct text gives a distinct key.
    for (int i = 0; i < 19; ++i) {
        if (i == 4 || i == 7 || i == 10 || i == 13 || i == 16) continue;
        const char16_t u = c[i].unicode();
        if (u < u'0' || u > u'9') return -1;
        key = key * 10 + (u - u'0');
    }
    return key;
}

}  // namespace

// The cache only applies to the four date types; every other type goes straight to
// detail::fromStorage.
QVariant StoredValueReader::fromStorage(const QVariant& raw, DataTypeEnum type) {
    if (type != adDate && type != adDBTimeStamp && type != adDBTime && type != adDBDate) return detail::fromStorage(raw, type);
    // The zone is checked once per reader, at its first date value, and not on every row.
    if (!m_zoneFollowed) {
        localZone.followChange();
        m_zoneFollowed = true;
    }
    // Values that are not text, and text not in the stored form, skip the cache, because only the
    // fixed form has a key.
    if (raw.typeId() != QMetaType::QString) return detail::fromStorage(raw, type);
    const QString text = raw.toString();
    const qint64 key = storedDateKey(text);
    if (key < 0) return detail::fromStorage(raw, type);
    // The key is doubled so that adDBDate, whose value is cut to midnight, is kept apart from the
    // other date types, which share their results: for the key above that makes slot 20202000000
    // or 20202000001.
    const qint64 slot = key * 2 + (type == adDBDate ? 1 : 0);
    auto it = m_dates.constFind(slot);
    if (it != m_dates.constEnd()) return QVariant(*it);
    const QVariant v = detail::fromStorage(raw, type);
    if (v.typeId() != QMetaType::QDateTime) return v;  // not a date after all: kept as read
    // Once the cache reaches 65536 entries it is emptied and starts again, which keeps a read with
    // many distinct dates bounded in memory.
    if (m_dates.size() >= 65536) m_dates.clear();
    m_dates.insert(slot, v.toDateTime());
    return v;
}

// Unlike fromStorage, a value that cannot be converted raises a DataConversion error through fail,
// and an integer outside the field's range raises too.
QVariant coerce(const QVariant& value, DataTypeEnum type, const QString& fieldName) {
    if (!value.isValid() || value.isNull()) return vb::Null();
    // raise throws, which is why this lambda, though it is declared to return QVariant, ends
    // without a return statement.
    auto fail = [&]() -> QVariant {
        raise(err::DataConversion, QStringLiteral("The value \"%1\" cannot be put into the field %2: it is not of the field's type")
                                       .arg(value.toString().left(100), fieldName));
    };
    bool ok = true;
    const int id = value.metaType().id();
    const bool isString = id == QMetaType::QString;
    // The value as a number: a Boolean counts -1 or 0, a text is read in the user locale.
    auto asNumber = [&]() -> std::optional<double> {
        // This gives True the value -1, so True put into an integer field stores -1.
        if (id == QMetaType::Bool) return value.toBool() ? -1.0 : 0.0;
        if (isString) {
            try {
                return vb::CDbl(value.toString());
            } catch (const vb::Error&) {
                return std::nullopt;
            }
        }
        bool converted = false;
        const double d = value.toDouble(&converted);
        return converted ? std::optional<double>(d) : std::nullopt;
    };
    switch (type) {
    case adBoolean: {
        if (isString) {
            try {
                return QVariant(vb::CBool(value));
            } catch (const vb::Error&) {
                return fail();
            }
        }
        const bool b = toBool(value, &ok);
        return ok ? QVariant(b) : fail();
    }
    case adTinyInt: case adUnsignedTinyInt: case adSmallInt: case adInteger: case adBigInt: {
        const auto number = asNumber();
        if (!number) return fail();
        const double d = *number;
        if (!std::isfinite(d)) return fail();
        // Values that are already integers are taken exactly as they are, so a large qint64 is not
        // rounded by the pass through double; every other value is rounded half to even.
        const qint64 v = (id == QMetaType::LongLong || id == QMetaType::Int) ? value.toLongLong() : vb::RoundHalfEven(d);
        qint64 lo = std::numeric_limits<qint32>::min(), hi = std::numeric_limits<qint32>::max();
        if (type == adSmallInt) { lo = -32768; hi = 32767; }
        if (type == adTinyInt) { lo = -128; hi = 127; }
        if (type == adUnsignedTinyInt) { lo = 0; hi = 255; }
        // adBigInt has no range check and keeps the qint64.
        if (type == adBigInt) return QVariant(v);
        // For example, 40000 put into an adSmallInt field exceeds 32767 and raises, while 200 fits
        // in an adUnsignedTinyInt field.
        if (v < lo || v > hi)
            raise(err::DataConversion, QStringLiteral("The value %1 is too large for the field %2").arg(v).arg(fieldName));
        return QVariant(static_cast<qint32>(v));
    }
    case adSingle: case adDouble: case adNumeric: case adDecimal: case adCurrency: {
        const auto number = asNumber();
        if (!number) return fail();
        double d = *number;
        // Narrowing to float precision happens on assignment, so an adSingle field gives back the
        // same value that a store would read back.
        if (type == adSingle) d = singlePrecision(d);
        return QVariant(type == adCurrency ? roundCurrency(d) : d);
    }
    case adDate: case adDBTimeStamp: case adDBTime: case adDBDate: {
        QDateTime dt;
        if (isString) {
            try {
                // Text is first read as a user-locale date by vb::CDate, and only when that throws
                // is it tried in the stored forms.
                dt = vb::CDate(value.toString());
            } catch (const vb::Error&) {
                dt = parseStoredDate(value, &ok);
                if (!ok) return fail();
            }
        } else {
            dt = parseStoredDate(value, &ok);
            if (!ok) return fail();
        }
        // adDBDate keeps only the date, at local midnight, matching what fromStorage gives for
        // that type.
        if (type == adDBDate) dt = localDateTime(dt.date(), QTime(0, 0));
        return QVariant(dt);
    }
    case adBinary: case adVarBinary: case adLongVarBinary:
        return QVariant(value.toByteArray());
    case adGUID:
        return QVariant(value.toString());
    case adVariant: case adEmpty:
        return value;
    default:
        if (isTextType(type)) {
            // Numbers are turned into text with vb::CStr, and dates with the stored date format,
            // so that the text reads back through parseStoredDate.
            if (id == QMetaType::Double || id == QMetaType::Float) return QVariant(vb::CStr(value.toDouble()));
            if (id == QMetaType::Bool) return QVariant(value.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
            if (id == QMetaType::QDateTime) return QVariant(vb::StoredDateTimeText(value.toDateTime()));
            return QVariant(value.toString());
        }
        return value;
    }
}

// The name is matched in upper case after the bracketed arguments and anything after the first
// space are removed, and an empty or unknown name gives adVariant.
DataTypeEnum typeFromDeclaration(const QString& declared, int* size, int* precision, int* scale) {
    *size = 0;
    *precision = 0;
    *scale = 0;
    QString d = declared.trimmed().toUpper();
    int a1 = -1, a2 = -1;
    const int open = d.indexOf(QLatin1Char('('));
    if (open >= 0) {
        const int close = d.indexOf(QLatin1Char(')'), open);
        // The bracket's contents split at commas: "DECIMAL(10,2)" gives a1 = 10 and a2 = 2.
        const QStringList args = d.mid(open + 1, close - open - 1).split(QLatin1Char(','));
        bool ok = false;
        a1 = args.value(0).trimmed().toInt(&ok);
        if (!ok) a1 = -1;
        // A second argument that is not a number converts to 0, which means scale 0.
        if (args.size() > 1) a2 = args.value(1).trimmed().toInt();
        d = d.left(open).trimmed();
    }
    // drop what follows the type name (COLLATE ..., constraints)
    const int space = d.indexOf(QLatin1Char(' '));
    // "INTEGER NOT NULL" is cut down to "INTEGER", while the two-word names are kept whole so that
    // they can be matched below.
    if (space > 0 && d != QLatin1String("DOUBLE PRECISION") && d != QLatin1String("CHARACTER VARYING")) d = d.left(space);
    if (d.isEmpty()) return adVariant;
    if (d == QLatin1String("INTEGER") || d == QLatin1String("INT") || d == QLatin1String("LONG") || d == QLatin1String("INT4")
        || d == QLatin1String("MEDIUMINT") || d == QLatin1String("COUNTER") || d == QLatin1String("AUTOINCREMENT"))
        return adInteger;
    if (d == QLatin1String("SMALLINT") || d == QLatin1String("SHORT") || d == QLatin1String("INT2")) return adSmallInt;
    if (d == QLatin1String("TINYINT") || d == QLatin1String("BYTE")) return adUnsignedTinyInt;
    if (d == QLatin1String("BIGINT") || d == QLatin1String("INT8")) return adBigInt;
    if (d == QLatin1String("REAL") || d == QLatin1String("SINGLE") || d == QLatin1String("FLOAT4")) return adSingle;
    if (d == QLatin1String("DOUBLE") || d == QLatin1String("FLOAT") || d == QLatin1String("FLOAT8")
        || d == QLatin1String("DOUBLE PRECISION") || d == QLatin1String("NUMBER"))
        return adDouble;
    if (d == QLatin1String("CURRENCY") || d == QLatin1String("MONEY")) return adCurrency;
    // If no precision is given it defaults to 18, and scale defaults to 0.
    if (d == QLatin1String("DECIMAL") || d == QLatin1String("NUMERIC")) {
        *precision = a1 > 0 ? a1 : 18;
        *scale = a2 > 0 ? a2 : 0;
        return adNumeric;
    }
    if (d == QLatin1String("DATETIME") || d == QLatin1String("TIMESTAMP") || d == QLatin1String("SMALLDATETIME")
        || d == QLatin1String("DATE") || d == QLatin1String("TIME"))
        return adDate;
    if (d == QLatin1String("BOOLEAN") || d == QLatin1String("BOOL") || d == QLatin1String("BIT")
        || d == QLatin1String("YESNO") || d == QLatin1String("LOGICAL"))
        return adBoolean;
    if (d == QLatin1String("GUID") || d == QLatin1String("UNIQUEIDENTIFIER") || d == QLatin1String("UUID")) return adGUID;
    if (d == QLatin1String("BLOB") || d == QLatin1String("LONGBINARY") || d == QLatin1String("IMAGE")
        || d == QLatin1String("BYTEA"))
        return adLongVarBinary;
    if (d == QLatin1String("VARBINARY") || d == QLatin1String("BINARY")) {
        *size = a1 > 0 ? a1 : 510;
        return adVarBinary;
    }
    // Any name that contains CHAR matches, NVARCHAR included; TEXT with a size counts as sized
    // text, and TEXT without one falls through to the long text type.
    if (d.contains(QLatin1String("CHAR")) || d == QLatin1String("STRING") || (d == QLatin1String("TEXT") && a1 > 0)) {
        if (a1 > 0) {
            *size = a1;
            return adVarWChar;
        }
        *size = 255;
        return adVarWChar;
    }
    // TEXT variants such as MEDIUMTEXT also become long text, because contains matches them.
    if (d.contains(QLatin1String("TEXT")) || d == QLatin1String("MEMO") || d == QLatin1String("CLOB") || d == QLatin1String("NOTE"))
        return adLongVarWChar;
    return adVariant;
}

}  // namespace ado::detail
