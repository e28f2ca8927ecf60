/*
 * Keeps the named, typed user properties of a calendar item and moves them to and from the
 * X-HORALIND-USERPROPERTY lines of an iCalendar component. load builds one UserProperty per line
 * from its X-NAME and X-TYPE parameters and its value, and clears the record of changes. setValue,
 * Add, Remove and copyFrom record each changed name, case-folded, in m_touched through touch.
 * store rewrites every such line from m_items, while storeChanges replaces only the touched names
 * where they already stand. convert turns any assigned value into the property's type or throws
 * vb::Error.
 */
#include "platform/outlook/userproperties.h"

#include "platform/outlook/constants.h"
#include "platform/vb/conversions.h"
#include "platform/vb/error.h"
#include "platform/vb/localtime.h"
#include "platform/vb/variant.h"

#include <cmath>

namespace outlook {
namespace {

const QByteArray kPropertyName = "X-HORALIND-USERPROPERTY";
const QByteArray kEncodingParam = "X-HORALIND-ENCODING";

bool isTextType(int type) { return type == olText || type == olKeywords; }
bool isIntegerType(int type) { return type == olInteger || type == olDuration; }
bool isNumberType(int type) { return type == olNumber || type == olCurrency || type == olPercent; }

// A text goes into the file as an escaped TEXT value unless it holds characters that
// escaping cannot carry exactly (a carriage return...); then it is stored in base64, still as
// a TEXT value, with the parameter kEncodingParam saying so: CalDAV servers refuse an
// X- property whose value is BINARY.
bool needsBase64(const QString& s) {
    // Any control character below 0x20 other than newline and tab forces base64: "a\rb" is
    // encoded, while "a\nb" stays escaped text.
    for (const QChar c : s)
        if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t')) return true;
    return false;
}

// Stands for "no date" whenever a date/time property is empty or its stored text cannot be parsed.
QDateTime noneDate() { return vb::LocalDateTime(QDate(4501, 1, 1)); }

// A line without X-NAME gives an empty name, and both load and storeChanges skip such lines.
QString propertyNameOf(const ical::Property& p) { return p.param("X-NAME").value_or(QString()); }

}  // namespace

UserProperty::UserProperty(UserProperties* owner, QString name, int type, QVariant value)
    : m_owner(owner), m_name(std::move(name)), m_type(type), m_value(std::move(value)) {}

void UserProperty::setValue(const QVariant& value) {
    // The value is converted before touch runs, so a failed conversion leaves both the value and
    // the record of changes as they were.
    m_value = UserProperties::convert(value, m_type);
    if (m_owner) m_owner->touch(m_name);
}

void UserProperties::touch(const QString& name) {
    m_changed = true;
    // Keys are case-folded, so "Cost" and "COST" share one entry, and the list keeps the order in
    // which names were first touched.
    const QString key = name.toCaseFolded();
    if (!m_touched.contains(key)) m_touched << key;
}

QVariant UserProperties::emptyValue(int type) {
    if (isTextType(type)) return QString();
    if (isIntegerType(type)) return qint64(0);
    if (isNumberType(type)) return 0.0;
    if (type == olDateTime) return noneDate();
    if (type == olYesNo) return false;
    // Any type not handled above falls back to an empty string.
    return QString();
}

QVariant UserProperties::convert(const QVariant& value, int type) {
    // Empty and null values never reach the type checks; they become the target type's empty
    // value.
    if (vb::IsEmpty(value) || vb::IsNull(value)) return emptyValue(type);
    // Declared as returning QVariant so that "return mismatch();" compiles in the branches below,
    // but it always throws.
    auto mismatch = [&]() -> QVariant {
        throw vb::Error(err::TypeMismatch, QStringLiteral("Type mismatch: the value \"%1\" does not fit this property.")
                                              .arg(value.toString()));
    };
    const int id = value.typeId();
    const bool isText = id == QMetaType::QString;
    const bool isDate = id == QMetaType::QDateTime || id == QMetaType::QDate;
    if (isTextType(type)) {
        if (isDate) return vb::StoredDateTimeText(value.toDateTime());
        // A boolean stored in a text property becomes "True" or "False", not "1" or "0".
        if (id == QMetaType::Bool) return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        if (id == QMetaType::Double || id == QMetaType::Float) return vb::CStr(value.toDouble());
        return value.toString();
    }
    if (isNumberType(type) || isIntegerType(type)) {
        double d = 0;
        // Text goes through vb::CDbl, and a true Bool counts as -1.
        if (isText) d = vb::CDbl(value.toString());
        else if (id == QMetaType::Bool) d = value.toBool() ? -1 : 0;
        else if (isDate) d = vb::DateToDouble(value.toDateTime());
        else {
            bool ok = false;
            d = value.toDouble(&ok);
            if (!ok) return mismatch();
        }
        // Integer and duration types are rounded half to even: 2.5 becomes 2 and 3.5 becomes 4.
        if (isIntegerType(type)) return static_cast<qint64>(vb::RoundHalfEven(d));
        return d;
    }
    if (type == olDateTime) {
        // Date and text input both end up in local time.
        if (isDate) return value.toDateTime().toLocalTime();
        if (isText) return vb::CDate(value.toString()).toLocalTime();
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok) return mismatch();
        return vb::DoubleToDate(d);
    }
    if (type == olYesNo) return vb::CBool(value);
    return value.toString();
}

std::shared_ptr<UserProperty> UserProperties::Item(int index) const {
    // Indexes are 1-based: valid values run from 1 to Count(), and m_items is read at index - 1.
    if (index < 1 || index > Count())
        throw vb::Error(err::ArrayIndexOutOfBounds, QStringLiteral("Array index out of bounds: user property %1.").arg(index));
    return m_items[index - 1];
}

std::shared_ptr<UserProperty> UserProperties::Item(const QString& name) const {
    auto p = Find(name);
    if (!p)
        throw vb::Error(err::ObjectNotFound,
                        QStringLiteral("The operation failed. An object could not be found: user property \"%1\".").arg(name));
    return p;
}

// The bool argument is ignored, and the first case-insensitive name match is returned.
std::shared_ptr<UserProperty> UserProperties::Find(const QString& name, bool) const {
    for (const auto& p : m_items)
        if (p->m_name.compare(name, Qt::CaseInsensitive) == 0) return p;
    return nullptr;
}

std::shared_ptr<UserProperty> UserProperties::Add(const QString& name, int type, bool, int) {
    if (name.trimmed().isEmpty())
        throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("A user property needs a name."));
    // Adding a name that already exists returns the existing property with its own type and value,
    // and touches nothing.
    if (auto existing = Find(name)) return existing;
    auto p = std::shared_ptr<UserProperty>(new UserProperty(this, name, type, emptyValue(type)));
    m_items.push_back(p);
    touch(name);
    return p;
}

void UserProperties::Remove(int index) {
    // Item checks the index and throws before anything is erased, and the name is read first
    // because the element is gone after the erase.
    const QString name = Item(index)->m_name;
    m_items.erase(m_items.begin() + (index - 1));
    touch(name);
}

namespace {

// A stored line's type and value.
std::pair<int, QVariant> valueOf(const ical::Property& p) {
    bool ok = false;
    // A missing or non-numeric X-TYPE leaves ok false, so the line is read as text.
    const int type = p.param("X-TYPE").value_or(QString()).toInt(&ok);
    QString text;
    // base64 as written now (a TEXT value with kEncodingParam) or as written before
    // (ENCODING=BASE64;VALUE=BINARY)
    auto isBase64 = [&](const QByteArray& param) {
        const auto encoding = p.param(param);
        return encoding && encoding->compare(QLatin1String("BASE64"), Qt::CaseInsensitive) == 0;
    };
    // Either parameter marks base64, and the value is trimmed before it is decoded.
    if (isBase64(kEncodingParam) || isBase64("ENCODING"))
        text = QString::fromUtf8(QByteArray::fromBase64(p.value.trimmed()));
    else
        text = p.text();
    const int t = ok ? type : olText;
    QVariant value;
    if (isTextType(t)) value = text;
    else if (isIntegerType(t)) value = text.toLongLong();
    else if (isNumberType(t)) value = text.toDouble();
    else if (t == olYesNo) value = text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
    else if (t == olDateTime) {
        const auto dt = ical::parseDateTime(text.toLatin1(), std::nullopt, false);
        // A date-only value is given midnight, and text that does not parse becomes noneDate.
        value = dt ? vb::LocalDateTime(dt->date, dt->isDate ? QTime(0, 0) : dt->time) : noneDate();
    } else value = text;
    return {t, value};
}

// The form written before: a BINARY value with ENCODING, which CalDAV servers refuse.
bool isOldForm(const ical::Property& p) {
    // Either an ENCODING parameter or VALUE=BINARY marks the old form.
    return p.param("ENCODING").has_value() || p.param("VALUE").value_or(QString()).compare(QLatin1String("BINARY"), Qt::CaseInsensitive) == 0;
}

}  // namespace

void UserProperties::load(const ical::Component& event) {
    m_items.clear();
    for (const auto* p : event.all(kPropertyName)) {
        const QString name = propertyNameOf(*p);
        if (name.isEmpty()) continue;
        const auto [t, value] = valueOf(*p);
        m_items.push_back(std::shared_ptr<UserProperty>(new UserProperty(this, name, t, value)));
    }
    // Loading does not count as a change, so a freshly loaded set has nothing for storeChanges to
    // write.
    m_changed = false;
    m_touched.clear();
}

namespace {

ical::Property lineFor(const QString& name, int t, const QVariant& v) {
    // The name is quoted by ical::paramValue, and the type is written as its number.
    QByteArray params = ";X-NAME=" + ical::paramValue(name) + ";X-TYPE=" + QByteArray::number(t);
    QByteArray value;
    if (isIntegerType(t)) value = QByteArray::number(v.toLongLong());
    else if (isNumberType(t)) value = QByteArray::number(v.toDouble(), 'g', 17);
    else if (t == olYesNo) value = v.toBool() ? "TRUE" : "FALSE";
    else if (t == olDateTime) {
        const QDateTime d = v.toDateTime().toLocalTime();
        // Written as local time with no zone, which matches how valueOf reads it back through
        // vb::LocalDateTime.
        value = d.toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1();
    } else {
        const QString s = v.toString();
        if (needsBase64(s)) {
            params += ";" + kEncodingParam + "=BASE64";
            value = s.toUtf8().toBase64();
        } else {
            value = ical::escapeText(s);
        }
    }
    return ical::Property::make(kPropertyName, params, value);
}

}  // namespace

void UserProperties::store(ical::Component& event) const {
    event.removeAll(kPropertyName);
    // The new lines are appended in m_items order after all other properties, wherever the old
    // ones stood.
    for (const auto& p : m_items) event.properties.push_back(lineFor(p->m_name, p->m_type, p->m_value));
}

void UserProperties::storeChanges(ical::Component& event) const {
    // Lines of the old form are written anew, each with the value it holds in the file now.
    for (auto& line : event.properties) {
        // Old-form lines are rewritten whether or not they were touched, and their values come
        // from the file, not from m_items.
        if (line.name != kPropertyName || !isOldForm(line)) continue;
        const QString name = propertyNameOf(line);
        if (name.isEmpty()) continue;
        const auto [t, value] = valueOf(line);
        line = lineFor(name, t, value);
    }
    for (const QString& key : m_touched) {
        auto& lines = event.properties;
        std::ptrdiff_t at = -1;
        // Every line for this key is removed, and the position of the first one is kept, so
        // duplicate lines collapse into a single line at that spot.
        for (auto it = lines.begin(); it != lines.end();) {
            if (it->name == kPropertyName && propertyNameOf(*it).toCaseFolded() == key) {
                if (at < 0) at = it - lines.begin();
                it = lines.erase(it);
            } else {
                ++it;
            }
        }
        std::shared_ptr<UserProperty> p;
        for (const auto& q : m_items)
            if (q->m_name.toCaseFolded() == key) p = q;
        // A touched name that is no longer among the items stays deleted from the file.
        if (!p) continue;  // removed
        const ical::Property line = lineFor(p->m_name, p->m_type, p->m_value);
        if (at >= 0) lines.insert(lines.begin() + at, line);
        else lines.push_back(line);
    }
}

void UserProperties::copyFrom(const UserProperties& other) {
    m_items.clear();
    for (const auto& p : other.m_items)
        m_items.push_back(std::shared_ptr<UserProperty>(new UserProperty(this, p->m_name, p->m_type, p->m_value)));
    m_touched.clear();
    // Every copied name is touched, so a later storeChanges writes each of them.
    for (const auto& p : m_items) touch(p->m_name);
    m_changed = true;
}

}  // namespace outlook
