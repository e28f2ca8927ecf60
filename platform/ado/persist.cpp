// The XML rowset format in which record sets are saved and exchanged with other programs:
// a schema section (s:Schema with one s:AttributeType per field and its s:datatype) and a data
// section (rs:data with one z:row per record, a field without value being an absent attribute;
// pending changes in rs:insert, rs:update with rs:original, and rs:delete).
#include "platform/ado/errors.h"
#include "platform/ado/recordset_p.h"
#include "platform/ado/values.h"
#include "platform/vb/variant.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <charconv>
#include <map>

namespace ado::detail {

namespace {

// The four namespaces are bound to the prefixes s, dt, rs and z by writeRowsetXml. The reader
// compares rs elements and dt and rs attributes against these constants exactly, but recognises
// schema elements by a namespace prefix of its own in isSchema.
const QString nsSchema = QStringLiteral("uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882");
const QString nsDataTypes = QStringLiteral("uuid:C2F41010-65B3-11d1-A29F-00AA00C14882");
const QString nsRowset = QStringLiteral("urn:schemas-microsoft-com:rowset");
const QString nsRow = QStringLiteral("#RowsetSchema");

// ---- writing

struct TypeText {
    // typeText fills these fields by position in its brace lists, so their order here is the order
    // of the values there. dtType becomes dt:type, and dbType, when not empty, becomes rs:dbtype.
    QString dtType, dbType;
    // Written as dt:maxLength only when above zero.
    int maxLength = 0;
    // A value of -1 leaves the attribute out: precision and scale are written only when zero or
    // more.
    int precision = -1;
    int scale = -1;
    bool fixed = false;
    // fixed becomes rs:fixedlength and isLong becomes rs:long. The reader's typeFromText uses both
    // to choose between the fixed, variable and long form of a type.
    bool isLong = false;
};

// A shorter brace list leaves the remaining fields at their defaults. For example, adVarChar gives
// maxLength definedSize, precision -1, scale -1 and fixed false, so only dt:type, rs:dbtype and
// dt:maxLength are written. adNumeric and adDecimal take precision and scale from the column:
// precision 10 and scale 2 write rs:precision 10 and rs:scale 2.
TypeText typeText(const RsColumn& c) {
    TypeText t;
    switch (c.type) {
    case adTinyInt: t = {QStringLiteral("i1"), {}, 1, 3, -1, true}; break;
    case adUnsignedTinyInt: t = {QStringLiteral("ui1"), {}, 1, 3, -1, true}; break;
    case adSmallInt: t = {QStringLiteral("i2"), {}, 2, 5, -1, true}; break;
    case adInteger: t = {QStringLiteral("int"), {}, 4, 10, -1, true}; break;
    case adBigInt: t = {QStringLiteral("i8"), {}, 8, 19, -1, true}; break;
    case adSingle: t = {QStringLiteral("r4"), {}, 4, 7, -1, true}; break;
    case adDouble: t = {QStringLiteral("float"), {}, 8, 15, -1, true}; break;
    case adCurrency: t = {QStringLiteral("number"), QStringLiteral("currency"), 8, 19, -1, true}; break;
    case adNumeric: t = {QStringLiteral("number"), QStringLiteral("numeric"), 19, c.precision, c.scale, true}; break;
    case adDecimal: t = {QStringLiteral("number"), QStringLiteral("decimal"), 19, c.precision, c.scale, true}; break;
    case adDate: t = {QStringLiteral("dateTime"), QStringLiteral("variantdate"), 16, -1, -1, true}; break;
    case adDBTimeStamp: t = {QStringLiteral("dateTime"), QStringLiteral("timestamp"), 16, 19, 0, true}; break;
    case adDBDate: t = {QStringLiteral("date"), {}, 6, -1, -1, true}; break;
    case adDBTime: t = {QStringLiteral("time"), {}, 6, -1, -1, true}; break;
    case adBoolean: t = {QStringLiteral("boolean"), {}, 2, -1, -1, true}; break;
    case adGUID: t = {QStringLiteral("uuid"), {}, 16, -1, -1, true}; break;
    case adBSTR: t = {QStringLiteral("string"), QStringLiteral("bstr"), 0}; break;
    case adVarChar: t = {QStringLiteral("string"), QStringLiteral("str"), c.definedSize}; break;
    case adChar: t = {QStringLiteral("string"), QStringLiteral("str"), c.definedSize, -1, -1, true}; break;
    case adWChar: t = {QStringLiteral("string"), {}, c.definedSize, -1, -1, true}; break;
    // Long types advertise the largest length, 2147483647 for this text and 1073741823 for wide
    // text. They set isLong, so the reader gives back the long type and a default size instead of
    // this length.
    case adLongVarChar: t = {QStringLiteral("string"), QStringLiteral("str"), 2147483647, -1, -1, false, true}; break;
    case adLongVarWChar: t = {QStringLiteral("string"), {}, 1073741823, -1, -1, false, true}; break;
    case adBinary: t = {QStringLiteral("bin.hex"), {}, c.definedSize, -1, -1, true}; break;
    case adVarBinary: t = {QStringLiteral("bin.hex"), {}, c.definedSize}; break;
    case adLongVarBinary: t = {QStringLiteral("bin.hex"), {}, 2147483647, -1, -1, false, true}; break;
    case adVariant: t = {QStringLiteral("string"), QStringLiteral("variant"), 0}; break;
    // Any other type, adVarWChar among them, is saved as plain string with length definedSize, or
    // 255 when that is zero or less. Without dbtype or fixedlength, typeFromText reads such a
    // column back as adVarWChar.
    default: t = {QStringLiteral("string"), {}, c.definedSize > 0 ? c.definedSize : 255}; break;
    }
    return t;
}

// std::to_chars without a format gives the shortest text that reads back to the same double,
// independent of locale: 0.1 writes as 0.1, not 0.10000000000000001. 64 bytes hold any such text.
QString shortest(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
}

// Converting to float first prints the digits of the single-precision value, so 0.1 held as a
// single writes as 0.1 and not 0.10000000149011612.
QString shortestSingle(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v));
    return QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
}

// The column type picks the text form. The reader's parseValue accepts each of these forms for the
// same type, for example True and False for yes/no fields.
QString valueText(const QVariant& v, DataTypeEnum type) {
    switch (type) {
    case adBoolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case adSingle: return shortestSingle(v.toDouble());
    case adDouble: case adNumeric: case adDecimal: return shortest(v.toDouble());
    case adCurrency: {
        // The currency value is printed with four decimals, then trailing zeros and a bare point
        // are chopped while a point remains. 12.5 gives 12.5000 and then 12.5; 3 gives 3.0000 and
        // then 3; 10 stops at 10 because the point is already gone. A tiny negative such as
        // -0.00001 becomes -0.0000 and then -0, which is written as 0.
        QString s = QString::number(v.toDouble(), 'f', 4);
        while (s.contains(QLatin1Char('.')) && (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.')))) s.chop(1);
        return s == QLatin1String("-0") ? QStringLiteral("0") : s;
    }
    case adDate: case adDBTimeStamp: {
        // No time zone is written. Milliseconds are added only when not zero: 14:05:09.007 gives
        // 2024-01-02T14:05:09.007, while a whole second ends at :09.
        const QDateTime dt = v.toDateTime();
        QString s = dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        if (dt.time().msec() != 0) s += QStringLiteral(".%1").arg(dt.time().msec(), 3, 10, QLatin1Char('0'));
        return s;
    }
    case adDBDate: return v.toDateTime().date().toString(QStringLiteral("yyyy-MM-dd"));
    case adDBTime: return v.toDateTime().time().toString(QStringLiteral("HH:mm:ss"));
    // Binary is always lowercase hex, matching the bin.hex that typeText puts in the schema, so
    // the reader decodes it as hex.
    case adBinary: case adVarBinary: case adLongVarBinary: return QString::fromLatin1(v.toByteArray().toHex());
    // For untyped or text columns the variant's own type decides, so a date or flag in a variant
    // column gets the same text as in a typed column.
    default:
        if (v.metaType().id() == QMetaType::QDateTime) return valueText(v, adDate);
        if (v.metaType().id() == QMetaType::Bool) return valueText(v, adBoolean);
        if (v.metaType().id() == QMetaType::Double) return shortest(v.toDouble());
        return v.toString();
    }
}

// Only an ASCII subset of XML names passes. Names with spaces, non-ASCII letters or a leading
// digit fail and are written as c<n> instead.
bool isXmlName(const QString& s) {
    static const QRegularExpression re(QStringLiteral(R"(^[A-Za-z_][A-Za-z0-9_.\-]*$)"));
    return re.match(s).hasMatch();
}

// Characters XML 1.0 cannot carry at all are left out rather than making the file unreadable.
QString xmlSafe(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        const ushort u = c.unicode();
        if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) continue;
        if (u == 0xFFFE || u == 0xFFFF) continue;
        out += c;
    }
    return out;
}

}  // namespace

// The whole document is built in one string: the root xml element with the four namespace
// declarations, the schema, then rs:data. Rows are written in stored order, and pending changes
// are wrapped in their own elements.
QString writeRowsetXml(const RecordsetData& d) {
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(-1);  // one tab, as the old writer did
    // attribute names in the rows: the field name, or c<n> for a name XML cannot carry
    QStringList attr;
    for (int i = 0; i < d.columns.size(); ++i)
        attr << (isXmlName(d.columns[i].name) && !d.columns[i].name.contains(QLatin1Char(':')) ? d.columns[i].name : QStringLiteral("c%1").arg(i));

    w.writeStartElement(QStringLiteral("xml"));
    w.writeNamespace(nsSchema, QStringLiteral("s"));
    w.writeNamespace(nsDataTypes, QStringLiteral("dt"));
    w.writeNamespace(nsRowset, QStringLiteral("rs"));
    w.writeNamespace(nsRow, QStringLiteral("z"));
    w.writeStartElement(nsSchema, QStringLiteral("Schema"));
    w.writeAttribute(QStringLiteral("id"), QStringLiteral("RowsetSchema"));
    w.writeStartElement(nsSchema, QStringLiteral("ElementType"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("row"));
    w.writeAttribute(QStringLiteral("content"), QStringLiteral("eltOnly"));
    // rs:updatable is written only when the record set names a base table and is not read-only.
    const bool updatable = !d.baseTable.isEmpty() && d.lockType != adLockReadOnly;
    if (updatable) w.writeAttribute(nsRowset, QStringLiteral("updatable"), QStringLiteral("true"));
    for (int i = 0; i < d.columns.size(); ++i) {
        const RsColumn& c = d.columns[i];
        w.writeStartElement(nsSchema, QStringLiteral("AttributeType"));
        w.writeAttribute(QStringLiteral("name"), attr[i]);
        if (attr[i] != c.name) w.writeAttribute(nsRowset, QStringLiteral("name"), c.name);
        // rs:number is the 1-based position. The reader sorts the columns by it, so the fields
        // come back in this order.
        w.writeAttribute(nsRowset, QStringLiteral("number"), QString::number(i + 1));
        if (c.nullable) w.writeAttribute(nsRowset, QStringLiteral("nullable"), QStringLiteral("true"));
        w.writeAttribute(nsRowset, QStringLiteral("writeunknown"), QStringLiteral("true"));
        if (!c.baseTable.isEmpty() && !c.baseColumn.isEmpty()) {
            w.writeAttribute(nsRowset, QStringLiteral("basetable"), c.baseTable);
            w.writeAttribute(nsRowset, QStringLiteral("basecolumn"), c.baseColumn);
        }
        if (c.key) w.writeAttribute(nsRowset, QStringLiteral("keycolumn"), QStringLiteral("true"));
        if (c.autoIncrement) w.writeAttribute(nsRowset, QStringLiteral("autoincrement"), QStringLiteral("true"));
        const TypeText t = typeText(c);
        w.writeStartElement(nsSchema, QStringLiteral("datatype"));
        w.writeAttribute(nsDataTypes, QStringLiteral("type"), t.dtType);
        if (!t.dbType.isEmpty()) w.writeAttribute(nsRowset, QStringLiteral("dbtype"), t.dbType);
        if (t.maxLength > 0) w.writeAttribute(nsDataTypes, QStringLiteral("maxLength"), QString::number(t.maxLength));
        if (t.scale >= 0) w.writeAttribute(nsRowset, QStringLiteral("scale"), QString::number(t.scale));
        if (t.precision >= 0) w.writeAttribute(nsRowset, QStringLiteral("precision"), QString::number(t.precision));
        if (t.fixed) w.writeAttribute(nsRowset, QStringLiteral("fixedlength"), QStringLiteral("true"));
        if (t.isLong) w.writeAttribute(nsRowset, QStringLiteral("long"), QStringLiteral("true"));
        // maybenull false is written only for non-nullable fields. On reading it overrides
        // whatever rs:nullable said.
        if (!c.nullable) w.writeAttribute(nsRowset, QStringLiteral("maybenull"), QStringLiteral("false"));
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeEmptyElement(nsSchema, QStringLiteral("extends"));
    w.writeAttribute(QStringLiteral("type"), QStringLiteral("rs:rowbase"));
    w.writeEndElement();  // ElementType
    w.writeEndElement();  // Schema

    // Each call writes one empty z:row element with an attribute per field that has a value.
    // `only`, when given, restricts the row to the flagged columns. values.value(i) yields an
    // invalid variant past the end of a short vector, so such fields are simply left out, like
    // Null ones. The reader turns a missing attribute back into Null.
    auto writeRow = [&](const QVector<QVariant>& values, const QVector<bool>* only) {
        w.writeEmptyElement(nsRow, QStringLiteral("row"));
        for (int i = 0; i < d.columns.size(); ++i) {
            if (only && !only->value(i)) continue;
            const QVariant& v = values.value(i);
            if (!v.isValid() || v.isNull()) continue;  // no value: no attribute
            w.writeAttribute(attr[i], xmlSafe(valueText(v, d.columns[i].type)));
        }
    };
    w.writeStartElement(nsRowset, QStringLiteral("data"));
    for (const Row& r : d.rows) {
        switch (r.state) {
        case RowState::Clean:
            writeRow(r.values, nullptr);
            break;
        case RowState::Inserted:
            w.writeStartElement(nsRowset, QStringLiteral("insert"));
            writeRow(r.values, nullptr);
            w.writeEndElement();
            break;
        // An update writes the whole original row inside rs:original and then a second row with
        // only the fields whose value differs. The reader lays that second row over the original.
        case RowState::Modified: {
            QVector<bool> changed(d.columns.size());
            // r.values and r.original are indexed directly here, so a Modified row needs both
            // vectors at least as long as the column list.
            for (int i = 0; i < d.columns.size(); ++i) changed[i] = r.values[i] != r.original[i];
            w.writeStartElement(nsRowset, QStringLiteral("update"));
            w.writeStartElement(nsRowset, QStringLiteral("original"));
            writeRow(r.original, nullptr);
            w.writeEndElement();
            writeRow(r.values, &changed);
            w.writeEndElement();
            break;
        }
        case RowState::Deleted:
            w.writeStartElement(nsRowset, QStringLiteral("delete"));
            // A deleted row is saved with its original values.
            writeRow(r.original, nullptr);
            w.writeEndElement();
            break;
        // Gone rows leave no trace in the file.
        case RowState::Gone:
            break;
        }
    }
    w.writeEndElement();  // data
    w.writeEndElement();  // xml
    // Auto-formatting can leave surrounding whitespace. Trimming and adding one newline makes the
    // text end in exactly one line break.
    return out.trimmed() + QLatin1Char('\n');
}

// ---- reading

namespace {

// Every read error goes through here as err::BadPersistedData. Because it never returns, callers
// such as typeFromText and parseValue's fail may end without returning a value.
[[noreturn]] void bad(const QString& why) {
    raise(err::BadPersistedData, QStringLiteral("The text is no saved record set: %1").arg(why));
}

// Both texts are compared without letter case, and a missing dt:type counts as string. For
// example, string with dbtype str and fixedlength gives adChar; string with no dbtype and rs:long
// gives adLongVarWChar.
DataTypeEnum typeFromText(QString dt, const QString& db, bool fixed, bool isLong) {
    dt = dt.toLower();
    const QString dbt = db.toLower();
    if (dt.isEmpty() || dt == QLatin1String("string") || dt == QLatin1String("char")) {
        if (dbt == QLatin1String("bstr")) return adBSTR;
        if (dbt == QLatin1String("variant")) return adVariant;
        if (dbt == QLatin1String("str")) return isLong ? adLongVarChar : (fixed ? adChar : adVarChar);
        return isLong ? adLongVarWChar : (fixed ? adWChar : adVarWChar);
    }
    if (dt == QLatin1String("int") || dt == QLatin1String("i4")) return adInteger;
    if (dt == QLatin1String("i2")) return adSmallInt;
    if (dt == QLatin1String("i1")) return adTinyInt;
    if (dt == QLatin1String("ui1")) return adUnsignedTinyInt;
    // ui2 values do not fit adSmallInt and are widened to adInteger; ui4 and ui8 go to adBigInt
    // below.
    if (dt == QLatin1String("ui2")) return adInteger;
    // A currency column may come as an eight-byte integer type marked as currency.
    if (dt == QLatin1String("i8") && dbt == QLatin1String("currency")) return adCurrency;
    if (dt == QLatin1String("i8") || dt == QLatin1String("ui4") || dt == QLatin1String("ui8")) return adBigInt;
    if (dt == QLatin1String("r4")) return adSingle;
    if (dt == QLatin1String("r8") || dt == QLatin1String("float")) return adDouble;
    if (dt == QLatin1String("fixed.14.4")) return adCurrency;
    if (dt == QLatin1String("number")) {
        if (dbt == QLatin1String("currency")) return adCurrency;
        if (dbt == QLatin1String("decimal")) return adDecimal;
        return adNumeric;
    }
    if (dt == QLatin1String("boolean")) return adBoolean;
    if (dt == QLatin1String("datetime") || dt == QLatin1String("datetime.tz")) {
        if (dbt == QLatin1String("timestamp")) return adDBTimeStamp;
        return adDate;
    }
    if (dt == QLatin1String("date")) return adDBDate;
    if (dt == QLatin1String("time") || dt == QLatin1String("time.tz")) return adDBTime;
    if (dt == QLatin1String("uuid")) return adGUID;
    if (dt == QLatin1String("bin.hex") || dt == QLatin1String("bin.base64")) return isLong ? adLongVarBinary : (fixed ? adBinary : adVarBinary);
    // The remaining name-like XML types are all read as wide variable text.
    if (dt == QLatin1String("uri") || dt == QLatin1String("id") || dt == QLatin1String("idref") || dt == QLatin1String("nmtoken")
        || dt == QLatin1String("entity") || dt == QLatin1String("enumeration") || dt == QLatin1String("notation"))
        return adVarWChar;
    // A type not known here ends the whole read.
    bad(QStringLiteral("the data type \"%1\" is not known").arg(dt));
}

// The column's type decides how the text is parsed. rowNumber serves only the error message, which
// shows at most 60 characters of the text. fail is declared to return QVariant so it fits in the
// conditional expressions below, but bad never returns.
QVariant parseValue(const QString& text, const RsColumn& c, bool base64, int rowNumber) {
    auto fail = [&](const char* what) -> QVariant {
        bad(QStringLiteral("the value \"%1\" of the field %2 in record %3 is not %4")
                .arg(text.left(60), c.name).arg(rowNumber).arg(QLatin1String(what)));
    };
    bool ok = true;
    switch (c.type) {
    case adBoolean: {
        const QString s = text.trimmed().toLower();
        // Accepts True or False in any letter case, as valueText writes them, as well as 1, -1 and
        // 0.
        if (s == QLatin1String("true") || s == QLatin1String("1") || s == QLatin1String("-1")) return true;
        if (s == QLatin1String("false") || s == QLatin1String("0")) return false;
        return fail("a yes/no value");
    }
    case adTinyInt: case adUnsignedTinyInt: case adSmallInt: case adInteger: {
        // toInt fails on decimals and on values beyond int: "12" reads, "12.5" ends the read.
        const int v = text.trimmed().toInt(&ok);
        return ok ? QVariant(v) : fail("a whole number");
    }
    case adBigInt: {
        const qlonglong v = text.trimmed().toLongLong(&ok);
        return ok ? QVariant(v) : fail("a whole number");
    }
    case adSingle: case adDouble: case adNumeric: case adDecimal: case adCurrency: {
        const double v = text.trimmed().toDouble(&ok);
        if (!ok) return fail("a number");
        if (c.type == adCurrency) return fromStorage(v, adCurrency);
        if (c.type == adSingle) return singlePrecision(v);
        return v;
    }
    case adDate: case adDBTimeStamp: case adDBTime: case adDBDate: {
        const QDateTime dt = parseStoredDate(QVariant(text), &ok);
        if (!ok) return fail("a date");
        // A date-only field keeps just the date, at midnight.
        return c.type == adDBDate ? QDateTime(dt.date(), QTime(0, 0)) : dt;
    }
    case adBinary: case adVarBinary: case adLongVarBinary:
        // The schema's dt:type, through SchemaColumn::base64, chooses between base64 and hex
        // decoding.
        return base64 ? QByteArray::fromBase64(text.toLatin1()) : QByteArray::fromHex(text.toLatin1());
    default:
        // All other types, GUID and variant among them, keep the attribute text as it is.
        return text;
    }
}

// number is rs:number, 0 when absent. order is the position of the field in the document, used for
// fields without a number. base64 is set when dt:type is bin.base64.
struct SchemaColumn {
    RsColumn column;
    QString attributeName;  // the name used in the rows
    int number = 0;
    int order = 0;
    bool base64 = false;
};

}  // namespace

// One pass of the XML reader collects AttributeType and datatype elements into schema until
// rs:data. There finishSchema fixes the columns and an inner loop reads the rows. d is assigned
// only after every check has passed, so any error leaves it unchanged.
void readRowsetXml(RecordsetData& d, const QString& xml) {
    if (xml.trimmed().isEmpty()) bad(QStringLiteral("the text is empty"));
    QXmlStreamReader r(xml);
    std::vector<SchemaColumn> schema;
    // The key is the attribute name used in the rows; the value is the column index after sorting.
    std::map<QString, int> byAttribute;  // attribute name -> column
    bool sawSchema = false, sawRoot = false;
    std::vector<Row> rows;
    QVector<RsColumn> columns;

    // The schema namespace is matched by its prefix and without letter case, not against nsSchema
    // exactly.
    auto isSchema = [&](const char* local) {
        return r.name() == QLatin1String(local) && r.namespaceUri().startsWith(QLatin1String("uuid:BDC6E3F0-6DA3-11d1-A2A3-"), Qt::CaseInsensitive);
    };
    auto isRowset = [&](const char* local) { return r.name() == QLatin1String(local) && r.namespaceUri() == nsRowset; };
    // An empty ns matches only unqualified attributes. An absent attribute and an empty one both
    // give an empty string here; `has` tells them apart.
    auto attr = [&](const QXmlStreamAttributes& a, const QString& ns, const char* local) -> QString {
        for (const QXmlStreamAttribute& x : a)
            if (x.name() == QLatin1String(local) && (ns.isEmpty() ? x.namespaceUri().isEmpty() : x.namespaceUri() == ns)) return x.value().toString();
        return {};
    };
    auto has = [&](const QXmlStreamAttributes& a, const QString& ns, const char* local) {
        for (const QXmlStreamAttribute& x : a)
            if (x.name() == QLatin1String(local) && x.namespaceUri() == ns) return true;
        return false;
    };
    // Only true in any letter case, or 1, counts as true; an empty or absent value is false.
    auto truthy = [](const QString& s) { return s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1"); };

    // Fields are sorted by rs:number. Fields without one get 100000 plus their document position,
    // so they follow the numbered ones in document order; for example, numbers 2, 1 and none give
    // the order 1, 2, none. stable_sort keeps fields with equal numbers in document order. If two
    // fields share an attribute name, the later index wins in byAttribute.
    auto finishSchema = [&]() {
        std::stable_sort(schema.begin(), schema.end(), [](const SchemaColumn& a, const SchemaColumn& b) {
            const int na = a.number > 0 ? a.number : 100000 + a.order, nb = b.number > 0 ? b.number : 100000 + b.order;
            return na < nb;
        });
        for (size_t i = 0; i < schema.size(); ++i) {
            columns.append(schema[i].column);
            byAttribute[schema[i].attributeName] = static_cast<int>(i);
        }
    };
    // Every row starts with all fields Null. Each attribute is looked up by its qualified name
    // first, then by its local name, and attributes not in the schema are skipped. schema[c] and
    // columns[c] match because both follow the sorted order. present records which fields the row
    // actually gave, for the overlay of updates.
    auto readRow = [&](int rowNumber) {
        QVector<QVariant> values(columns.size(), vb::Null());
        QVector<bool> present(columns.size(), false);
        for (const QXmlStreamAttribute& a : r.attributes()) {
            const auto it = byAttribute.find(a.qualifiedName().toString());
            const auto it2 = it == byAttribute.end() ? byAttribute.find(a.name().toString()) : it;
            if (it2 == byAttribute.end()) continue;  // not in the schema: ignored
            const int c = it2->second;
            values[c] = parseValue(a.value().toString(), columns[c], schema[c].base64, rowNumber);
            present[c] = true;
        }
        return std::make_pair(values, present);
    };

    int order = 0;
    SchemaColumn* current = nullptr;
    int rowNumber = 0;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        if (token != QXmlStreamReader::StartElement) continue;
        // The first start element must have the local name xml, in any namespace.
        if (!sawRoot) {
            sawRoot = true;
            if (r.name() != QLatin1String("xml")) bad(QStringLiteral("it begins with <%1> instead of <xml>").arg(r.qualifiedName().toString()));
            continue;
        }
        if (isSchema("Schema")) {
            sawSchema = true;
            continue;
        }
        // Attributes on the AttributeType itself set the first values. A following s:datatype
        // overrides type, size, precision, scale and nullability. nullable is true unless
        // rs:nullable is present and not true.
        if (isSchema("AttributeType")) {
            const QXmlStreamAttributes a = r.attributes();
            SchemaColumn sc;
            sc.attributeName = attr(a, {}, "name");
            if (sc.attributeName.isEmpty()) bad(QStringLiteral("a field of the schema has no name"));
            const QString shown = attr(a, nsRowset, "name");
            sc.column.name = shown.isEmpty() ? sc.attributeName : shown;
            sc.number = attr(a, nsRowset, "number").toInt();
            sc.order = order++;
            sc.column.nullable = !has(a, nsRowset, "nullable") || truthy(attr(a, nsRowset, "nullable"));
            sc.column.baseTable = attr(a, nsRowset, "basetable");
            sc.column.baseColumn = attr(a, nsRowset, "basecolumn");
            sc.column.key = truthy(attr(a, nsRowset, "keycolumn"));
            sc.column.autoIncrement = truthy(attr(a, nsRowset, "autoincrement"));
            sc.column.updatable = true;
            // the type may sit on the AttributeType itself
            const QString dtType = attr(a, nsDataTypes, "type");
            sc.column.type = typeFromText(dtType, attr(a, nsRowset, "dbtype"), false, false);
            sc.base64 = dtType.compare(QLatin1String("bin.base64"), Qt::CaseInsensitive) == 0;
            const int maxLength = attr(a, nsDataTypes, "maxLength").toInt();
            // When no maxLength is given, text types get 255 and other types their defaultSize.
            sc.column.definedSize = maxLength > 0 ? maxLength : (isTextType(sc.column.type) ? 255 : defaultSize(sc.column.type));
            schema.push_back(sc);
            current = &schema.back();
            continue;
        }
        if (isSchema("datatype")) {
            // A datatype element seen before any AttributeType is ignored.
            if (!current) continue;
            const QXmlStreamAttributes a = r.attributes();
            const QString dtType = attr(a, nsDataTypes, "type");
            const bool fixed = truthy(attr(a, nsRowset, "fixedlength"));
            const bool isLong = truthy(attr(a, nsRowset, "long"));
            current->column.type = typeFromText(dtType, attr(a, nsRowset, "dbtype"), fixed, isLong);
            current->base64 = dtType.compare(QLatin1String("bin.base64"), Qt::CaseInsensitive) == 0;
            const int maxLength = attr(a, nsDataTypes, "maxLength").toInt();
            // Long types always take their defaultSize, so the 2147483647 that typeText writes is
            // not kept as definedSize.
            current->column.definedSize = isLongType(current->column.type) ? defaultSize(current->column.type)
                : maxLength > 0 ? maxLength
                : (isTextType(current->column.type) ? 255 : defaultSize(current->column.type));
            // Missing precision or scale read as 0.
            current->column.precision = attr(a, nsRowset, "precision").toInt();
            current->column.scale = attr(a, nsRowset, "scale").toInt();
            if (has(a, nsRowset, "maybenull")) current->column.nullable = truthy(attr(a, nsRowset, "maybenull"));
            continue;
        }
        // rs:data is valid only after s:Schema. Here finishSchema fixes the column list that every
        // row below is read against.
        if (isRowset("data")) {
            if (!sawSchema) bad(QStringLiteral("the data section comes without a schema section"));
            finishSchema();
            // the rows, and the pending changes
            int depth = 0;
            RowState pendingKind = RowState::Clean;
            bool inOriginal = false;
            Row updateRow;
            while (!r.atEnd()) {
                const auto t = r.readNext();
                if (t == QXmlStreamReader::EndElement) {
                    if (depth == 0) break;  // </rs:data>
                    --depth;
                    // Closing rs:original leaves update mode on, so the next z:row inside
                    // rs:update is taken as the changed values. Closing insert, delete or update
                    // returns to clean rows.
                    if (isRowset("original")) inOriginal = false;
                    else if (isRowset("insert") || isRowset("delete") || isRowset("update")) pendingKind = RowState::Clean;
                    continue;
                }
                if (t != QXmlStreamReader::StartElement) continue;
                ++depth;
                if (isRowset("insert")) { pendingKind = RowState::Inserted; continue; }
                if (isRowset("delete")) { pendingKind = RowState::Deleted; continue; }
                if (isRowset("update")) { pendingKind = RowState::Modified; updateRow = Row(); continue; }
                if (isRowset("original")) { inOriginal = true; continue; }
                // Other elements still count toward depth but are otherwise skipped; rows match by
                // local name alone.
                if (r.name() != QLatin1String("row")) continue;
                // rowNumber counts every z:row from 1, including those in rs:original, and is used
                // only in messages.
                ++rowNumber;
                auto [values, present] = readRow(rowNumber);
                // The row inside rs:original fills both original and values. The next row
                // overwrites only the fields it carries: an original a=1, b=2 followed by b=5
                // gives the values a=1, b=5 with state Modified.
                if (pendingKind == RowState::Modified) {
                    if (inOriginal) {
                        updateRow.original = values;
                        updateRow.values = values;
                    } else {
                        if (updateRow.original.isEmpty()) bad(QStringLiteral("a changed record comes without its original values"));
                        for (int i = 0; i < values.size(); ++i)
                            if (present[i]) updateRow.values[i] = values[i];
                        updateRow.state = RowState::Modified;
                        rows.push_back(updateRow);
                    }
                    continue;
                }
                Row row;
                row.values = values;
                // An inserted row gets an all-Null original. Clean and deleted rows start with
                // original equal to their values.
                row.original = pendingKind == RowState::Inserted ? QVector<QVariant>(columns.size(), vb::Null()) : values;
                row.state = pendingKind;
                rows.push_back(std::move(row));
            }
            continue;
        }
    }
    // The reader's error also covers text that ends too early.
    if (r.hasError())
        bad(QStringLiteral("the XML is broken at line %1, column %2 (%3)").arg(r.lineNumber()).arg(r.columnNumber()).arg(r.errorString()));
    if (!sawRoot) bad(QStringLiteral("there is no XML in it"));
    if (!sawSchema) bad(QStringLiteral("it has no schema section (s:Schema)"));
    // A document with a schema but no rs:data still gets its columns, and then no rows.
    if (columns.isEmpty()) finishSchema();
    if (columns.isEmpty()) bad(QStringLiteral("its schema defines no fields"));

    // the one table the fields come from, when they name one
    QString base;
    // Base table names are compared without letter case, and fields without one are ignored.
    // Orders and orders give Orders; Orders and Lines give no single table.
    bool single = true;
    for (const RsColumn& c : columns) {
        if (c.baseTable.isEmpty()) continue;
        if (base.isEmpty()) base = c.baseTable;
        else if (base.compare(c.baseTable, Qt::CaseInsensitive) != 0) single = false;
    }
    d.columns = columns;
    d.rows = std::move(rows);
    d.baseTable = single ? base : QString();
    // With no single base table, every field loses its base column while keeping its own base
    // table.
    if (d.baseTable.isEmpty())
        for (RsColumn& c : d.columns) c.baseColumn.clear();
}

}  // namespace ado::detail
