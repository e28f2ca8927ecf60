/*
 * Implements a record set whose rows live in memory and whose edits go to a SQL database through a
 * backend, to a persisted XML rowset, or nowhere for a set built from appended fields. Recordset,
 * its Fields and each Field handle share one RecordsetData, so a Field reads the current row by
 * column index and sees every move and edit. Open picks the source: no source gives a fabricated
 * set, a file, a URL or a missing connection loads XML, and SQL is read either wholly by
 * openFromQuery or one row at a time by openStream. Field::setValue fills an edit buffer that
 * Update either writes at once or marks as a pending row state, which UpdateBatch writes inside
 * the connection's atomically call and CancelBatch undoes. The position pos runs from -1 (BOF) to
 * rows.size() (EOF), and moves skip rows that are not visible.
 */
#include "platform/ado/recordset.h"

#include "platform/ado/errors.h"
#include "platform/ado/recordset_p.h"
#include "platform/ado/sqldialect.h"
#include "platform/ado/stream.h"
#include "platform/ado/values.h"
#include "platform/http/http.h"
#include "platform/vb/conversions.h"
#include "platform/vb/variant.h"
#include "platform/win/filewrite.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringConverter>
#include <QUrl>

#include <cmath>
#include <limits>

namespace ado {

using detail::RecordsetData;
using detail::Row;
using detail::RowState;
using detail::RsColumn;

// ---------------------------------------------------------------------------------------------
// RecordsetData

namespace detail {

// Attributes given explicitly, as Fields::Append does, win over the column's flags. Otherwise they
// are built from the flags: an updatable, nullable key column of a fixed type gives Updatable |
// IsNullable | MayBeNull | Fixed | KeyColumn.
int RsColumn::computedAttributes() const {
    if (attributes != adFldUnspecified) return attributes;
    int a = 0;
    if (updatable) a |= adFldUpdatable;
    if (nullable) a |= adFldIsNullable | adFldMayBeNull;
    if (isFixedType(type)) a |= adFldFixed;
    if (isLongType(type)) a |= adFldLong;
    if (key) a |= adFldKeyColumn;
    return a;
}

// Linear search that ignores case. When a query yields two columns of the same name, the first one
// wins.
int RecordsetData::indexOf(const QString& name) const {
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Same lookup as indexOf, but a missing name raises ItemNotFound. The message names the source,
// cut to 200 characters so that a long SQL text stays readable.
int RecordsetData::require(const QString& name) const {
    const int i = indexOf(name);
    if (i < 0)
        raise(err::ItemNotFound, QStringLiteral("Item cannot be found in the collection: the record set has no field named \"%1\"%2")
                                     .arg(name, source.isEmpty() ? QString() : QStringLiteral(" (source: %1)").arg(source.left(200))));
    return i;
}

// The operation name goes into the message, so the caller learns which call needed the open set.
void RecordsetData::requireOpen(const char* operation) const {
    if (state != adStateOpen)
        raise(err::ObjectClosed, QStringLiteral("Operation is not allowed when the object is closed: %1 needs an open record set")
                                     .arg(QLatin1String(operation)));
}

// Bof and Eof both use this, so a set whose rows are all deleted reports both BOF and EOF.
bool RecordsetData::hasVisibleRows() const {
    for (const Row& r : rows)
        if (r.visible()) return true;
    return false;
}

// While a new record is being added, pos stands past the last row, yet there is still a current
// record: the edit buffer.
bool RecordsetData::onRecord() const {
    if (editMode == adEditAdd) return true;
    return pos >= 0 && pos < static_cast<long>(rows.size()) && rows[pos].visible();
}

// During any edit this returns the edit buffer, so Field::Value shows values that are not saved
// yet. Otherwise it returns the row at pos, and raises NoCurrentRecord at BOF, at EOF or on a row
// that is no longer visible.
const QVector<QVariant>& RecordsetData::currentValues() const {
    if (editMode != adEditNone) return editValues;
    if (pos < 0 || pos >= static_cast<long>(rows.size()) || !rows[pos].visible())
        raise(err::NoCurrentRecord, QStringLiteral("Either BOF or EOF is True, or the current record has been deleted; there is no current record%1")
                                        .arg(source.isEmpty() ? QString() : QStringLiteral(" in the record set of %1").arg(source.left(200))));
    return rows[pos].values;
}

}  // namespace detail

namespace {

// Raised by every write path when the set does not accept writes (d.writable() is false).
[[noreturn]] void notUpdatable(const RecordsetData& d) {
    raise(err::FeatureNotAvailable, QStringLiteral("Current Recordset does not support updating: the record set of %1 is read-only")
                                        .arg(d.source.isEmpty() ? QStringLiteral("no source") : d.source.left(200)));
}

// Quotes a table or column name in the syntax of the backend's SQL target.
QString quote(const detail::Backend& b, const QString& name) { return SqlDialect::identifier(name, b.sqlTarget()); }

// Values compared in the WHERE of an optimistic update: those that come back exactly as written.
bool comparable(DataTypeEnum t) {
    // Only these types join the WHERE of an optimistic update. Floating and long values are left
    // out even when text, because their stored form may not compare equal to what was read.
    return (detail::isIntegerType(t) || t == adBoolean || t == adCurrency || t == adNumeric || t == adDecimal || t == adGUID
            || detail::isTextType(t))
        && !detail::isLongType(t);
}

// Text for error messages. It shows up to three key columns from the values as read, else the
// first two columns cut to 40 characters. A row whose key ID was read as 7 gives "ID = 7".
QString describeRow(const RecordsetData& d, const Row& row) {
    QStringList parts;
    for (int i = 0; i < d.columns.size() && parts.size() < 3; ++i)
        if (d.columns[i].key) parts << QStringLiteral("%1 = %2").arg(d.columns[i].name, row.original.value(i).toString());
    if (parts.isEmpty())
        for (int i = 0; i < d.columns.size() && parts.size() < 2; ++i)
            parts << QStringLiteral("%1 = %2").arg(d.columns[i].name, row.original.value(i).toString().left(40));
    return parts.join(QStringLiteral(", "));
}

// Columns that identify a row of the base table: its key columns when all are in the record set,
// else every comparable column.
QVector<int> identifyingColumns(const RecordsetData& d, bool* byKey) {
    // Columns without a base column are computed and cannot appear in a WHERE. byKey becomes true
    // as soon as one key column is present. Without one, the fallback list also takes date
    // columns, which comparable() alone would reject.
    QVector<int> keys, all;
    for (int i = 0; i < d.columns.size(); ++i) {
        const RsColumn& c = d.columns[i];
        // Skipped here, so an expression or a column of another table never identifies a row.
        if (c.baseColumn.isEmpty()) continue;
        if (c.key) keys << i;
        if (comparable(c.type) || detail::isDateType(c.type)) all << i;
    }
    *byKey = !keys.isEmpty();
    return keys.isEmpty() ? all : keys;
}

// Insert, update and delete all need a single base table; describeColumns leaves baseTable empty
// for joins and expressions.
void requireBase(const RecordsetData& d) {
    if (d.baseTable.isEmpty())
        raise(err::FeatureNotAvailable, QStringLiteral("Insufficient base table information for updating: the record set of %1 does not come from one table")
                                            .arg(d.source.left(200)));
}

// Raised when identifyingColumns returns no column at all, so the WHERE would be empty.
[[noreturn]] void cannotIdentify(const RecordsetData& d) {
    raise(err::FeatureNotAvailable, QStringLiteral("Insufficient key column information for updating: the record set of %1 holds no column that identifies a record of %2")
                                        .arg(d.source.left(200), d.baseTable));
}

// Writes a new row; the row then holds what the database gave it (its new key, defaults).
void insertRow(RecordsetData& d, Row& row, const QVector<bool>& assigned) {
    // The signature in key holds one character per column: '-' for a computed column, '1' for a
    // value that is bound, '0' for one that the database fills. Columns ID (auto-increment, left
    // Null), Name (assigned) and an expression give "01-". Each signature caches its INSERT text
    // in d.insertStatements.
    requireBase(d);
    detail::Backend& b = d.connection->openBackend("Update");
    QString key;
    key.reserve(d.columns.size());
    QVector<int> bound, back;
    for (int i = 0; i < d.columns.size(); ++i) {
        const RsColumn& c = d.columns[i];
        if (c.baseColumn.isEmpty()) {
            key += QLatin1Char('-');
            continue;
        }
        // An auto-increment column left Null is not written, so the database assigns it. Columns
        // never assigned also go to back, to be read back when possible.
        const bool write = assigned.value(i) && !(c.autoIncrement && vb::IsNull(row.values[i]));
        (write ? bound : back) << i;
        key += write ? QLatin1Char('1') : QLatin1Char('0');
    }
    // RETURNING is used only when the backend has it and there is something to read back.
    const bool returning = b.supportsReturning() && !back.isEmpty();
    auto cached = d.insertStatements.constFind(key);
    if (cached == d.insertStatements.constEnd()) {
        QStringList names, marks, backNames;
        for (int i : bound) {
            names << quote(b, d.columns[i].baseColumn);
            marks << QStringLiteral("?");
        }
        for (int i : back) backNames << quote(b, d.columns[i].baseColumn);
        // With no bound column the statement inserts a row of defaults.
        QString sql = names.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quote(b, d.baseTable))
                                      : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(quote(b, d.baseTable), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        if (returning) sql += QStringLiteral(" RETURNING ") + backNames.join(QStringLiteral(", "));
        cached = d.insertStatements.insert(key, sql);
    }
    QVariantList values;
    values.reserve(bound.size());
    for (int i : bound) values << row.values[i];
    // The backend keeps the prepared statement, so the same signature reuses it.
    QSqlQuery& q = b.prepared(*cached);
    const QString what = QStringLiteral("The new record cannot be added to %1 in %2").arg(d.baseTable, b.describe());
    b.run(q, values, what);
    // The returned columns come in the order of back, so column k of the result belongs to
    // back[k].
    if (returning) {
        if (q.next())
            for (int k = 0; k < back.size(); ++k) row.values[back[k]] = detail::fromStorage(q.value(k), d.columns[back[k]].type);
        // the row counts once its statement has ended well (the file database commits it then)
        b.finishWrite(q, what);
    } else {
        // Without RETURNING only auto-increment columns are fetched, through SELECT @@IDENTITY.
        // Other columns filled by the database keep the value the row already had.
        for (int i : back) {
            if (!d.columns[i].autoIncrement) continue;
            QSqlQuery id(b.database());
            if (id.exec(QStringLiteral("SELECT @@IDENTITY")) && id.next()) row.values[i] = detail::fromStorage(id.value(0), d.columns[i].type);
        }
    }
    // Ends the prepared statement so that the next write can reuse it.
    q.finish();
    // The row now counts as read from the database, so a later update compares against these
    // values.
    row.original = row.values;
    row.state = RowState::Clean;
}

// Writes the changed columns of a row; the row must still be as it was read.
void updateRow(RecordsetData& d, Row& row, const QVector<QVariant>& newValues, const QVector<bool>& changedMask) {
    // Only changed columns of the base table go into SET, bound in column order ahead of the WHERE
    // values.
    requireBase(d);
    detail::Backend& b = d.connection->openBackend("Update");
    QStringList sets, where;
    QVariantList values;
    for (int i = 0; i < d.columns.size(); ++i) {
        if (!changedMask.value(i) || d.columns[i].baseColumn.isEmpty()) continue;
        sets << quote(b, d.columns[i].baseColumn) + QStringLiteral(" = ?");
        values << newValues[i];
    }
    // When no base column changed, for instance only a computed one, nothing is sent; the values
    // are kept, while original and state stay as they were.
    if (sets.isEmpty()) {
        row.values = newValues;
        return;
    }
    bool byKey = false;
    const QVector<int> ids = identifyingColumns(d, &byKey);
    QVariantList whereValues;
    // Each identifying column is compared with its value as read, and Null-safe equality lets a
    // Null match a Null.
    for (int i : ids) {
        where << b.nullSafeEquals(quote(b, d.columns[i].baseColumn));
        whereValues << row.original[i];
    }
    // optimistic: the changed values must still be what was read
    for (int i = 0; i < d.columns.size(); ++i) {
        // Each changed comparable column that does not identify the row is compared with its value
        // as read too. For a change of Name in a table keyed by ID, the WHERE compares ID and
        // Name, and the binds are the new Name, then the original ID and Name.
        if (!changedMask.value(i) || ids.contains(i) || d.columns[i].baseColumn.isEmpty() || !comparable(d.columns[i].type)) continue;
        where << b.nullSafeEquals(quote(b, d.columns[i].baseColumn));
        whereValues << row.original[i];
    }
    // Reached when the record set holds no base column usable to find the row.
    if (where.isEmpty()) cannotIdentify(d);
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(quote(b, d.baseTable), sets.join(QStringLiteral(", ")), where.join(QStringLiteral(" AND ")));
    // The statement text is built once; the lambda runs it either directly or inside the
    // connection's atomically call.
    auto write = [&] {
        QSqlQuery& q = b.prepared(sql);
        b.run(q, values + whereValues, QStringLiteral("The record (%1) of %2 cannot be updated in %3").arg(describeRow(d, row), d.baseTable, b.describe()));
        const int affected = q.numRowsAffected();
        q.finish();
        // Zero rows means the row changed or vanished since it was read. More than one can happen
        // when no key identifies it. Either way the raise leaves the lambda by exception.
        if (affected != 1)
            raise(err::RowNotFound, QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was last read (%1 in %2)")
                                        .arg(describeRow(d, row), d.baseTable));
    };
    // With a key the WHERE matches at most one row, so the write runs directly. Without one it
    // runs inside atomically.
    if (byKey) write();
    else d.connection->atomically(write);
    // The local copy changes only after the write succeeded. A raise above leaves the row as it
    // was, so the caller can retry or cancel.
    row.values = newValues;
    row.original = newValues;
    row.state = RowState::Clean;
}

void deleteRow(RecordsetData& d, Row& row) {
    // Identified like updateRow, but only by the identifying columns, since every column goes
    // away.
    requireBase(d);
    detail::Backend& b = d.connection->openBackend("Delete");
    bool byKey = false;
    const QVector<int> ids = identifyingColumns(d, &byKey);
    QStringList where;
    QVariantList values;
    for (int i : ids) {
        where << b.nullSafeEquals(quote(b, d.columns[i].baseColumn));
        values << row.original[i];
    }
    // Empty means no base column can pick out the row.
    if (where.isEmpty()) cannotIdentify(d);
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(quote(b, d.baseTable), where.join(QStringLiteral(" AND ")));
    auto write = [&] {
        QSqlQuery& q = b.prepared(sql);
        b.run(q, values, QStringLiteral("The record (%1) of %2 cannot be deleted in %3").arg(describeRow(d, row), d.baseTable, b.describe()));
        const int affected = q.numRowsAffected();
        q.finish();
        if (affected != 1)
            raise(err::RowNotFound, QStringLiteral("Row cannot be located for deleting. It may have been changed or deleted since it was last read (%1 in %2)")
                                        .arg(describeRow(d, row), d.baseTable));
    };
    // The same choice as in updateRow: a direct write with a key, the atomically call without one.
    if (byKey) write();
    else d.connection->atomically(write);
    // Gone, not Deleted: the row has left the database, so nothing stays pending for UpdateBatch.
    row.state = RowState::Gone;
}

// A record set of a database whose connection is open: changes go to the database (and fail
// there when the record set does not come from one table).
bool connectedForWrites(const RecordsetData& d) {
    // False for a fabricated set, a set without a connection, or one whose connection is closed.
    // Update and Delete then keep changes instead of writing them.
    return !d.fabricated && d.connection && d.connection->State() == adStateOpen;
}

// Types of columns that are expressions, from their values.
void typeExpressionColumns(RecordsetData& d) {
    // Columns typed adVariant, for which the database gave no type, get one from their non-Null
    // values. The values 1, 3000000000 and 2.5 give Integer, then BigInt, then Double. Text mixed
    // with numbers ends as VarWChar. A column of Nulls only ends as VarWChar.
    for (int c = 0; c < d.columns.size(); ++c) {
        RsColumn& col = d.columns[c];
        if (col.type != adVariant) continue;
        DataTypeEnum t = adEmpty;
        int longest = 0;
        for (const Row& r : d.rows) {
            const QVariant& v = r.values[c];
            if (!v.isValid() || v.isNull()) continue;
            DataTypeEnum vt = detail::typeFromMetaType(v.metaType().id());
            // A 64-bit value that fits in 32 bits counts as Integer, so a column of small numbers
            // is typed Integer rather than BigInt.
            if (vt == adBigInt) {
                const qlonglong n = v.toLongLong();
                vt = (n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max()) ? adInteger : adBigInt;
            }
            // The longest text decides between VarWChar and LongVarWChar: over 255 characters
            // gives the long type.
            if (vt == adVarWChar) longest = std::max<int>(longest, v.toString().size());
            if (t == adEmpty) t = vt;
            else if (t != vt) {
                // Integer and BigInt widen to BigInt; any integer mixed with Double widens to
                // Double; anything else falls back to text.
                if ((t == adInteger && vt == adBigInt) || (t == adBigInt && vt == adInteger)) t = adBigInt;
                else if ((detail::isIntegerType(t) || t == adDouble) && (detail::isIntegerType(vt) || vt == adDouble)) t = adDouble;
                else t = adVarWChar;
            }
        }
        if (t == adEmpty) t = adVarWChar;
        if (t == adVarWChar && longest > 255) t = adLongVarWChar;
        col.type = t;
        // Text columns report 255 characters; other types report their default size.
        col.definedSize = t == adVarWChar ? 255 : detail::defaultSize(t);
        // Expression columns are not updatable; every row's value is converted to the chosen type
        // and becomes its original too, so the row does not look changed.
        col.updatable = false;
        for (Row& r : d.rows) {
            r.values[c] = detail::fromStorage(r.values[c], t);
            r.original[c] = r.values[c];
        }
    }
}

}  // namespace

namespace {

// Declared here because openFromQuery and openStream use it before it is defined.
void describeColumns(RecordsetData& d, detail::Backend& b, const QVector<detail::ColumnInfo>& result, const QString& source);

// Raised for a move back on a forward-only set, whose rows are read once and not kept.
[[noreturn]] void notBackwards(const RecordsetData& d, const QString& operation) {
    raise(err::CantScrollBackwards, QStringLiteral("%1 is not possible: the record set of %2 is forward-only and reads each row once")
                                        .arg(operation, d.source.isEmpty() ? QStringLiteral("no source") : d.source.left(200)));
}

// Raised for operations that need all rows, which a forward-only set does not hold.
[[noreturn]] void notForwardOnly(const RecordsetData& d, const QString& operation) {
    raise(err::FeatureNotAvailable, QStringLiteral("%1 is not available: the record set of %2 is forward-only and holds only its current row")
                                        .arg(operation, d.source.isEmpty() ? QStringLiteral("no source") : d.source.left(200)));
}

// The value of an expression column of a forward-only record set, typed by itself.
QVariant valueTypedBySelf(detail::StoredValueReader& reader, const QVariant& v) {
    // Each value is typed on its own, since a forward-only set cannot look ahead at later rows. A
    // 64-bit integer that fits in 32 bits becomes Integer; a type with no mapping is returned
    // unchanged.
    if (!v.isValid() || v.isNull()) return vb::Null();
    DataTypeEnum t = detail::typeFromMetaType(v.metaType().id());
    if (t == adBigInt) {
        const qlonglong n = v.toLongLong();
        if (n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max()) t = adInteger;
    }
    return t == adVariant ? v : reader.fromStorage(v, t);
}

// Reads the next row of a forward-only record set into its one row: false at the end, where
// the result is let go. Throws when reading fails or the connection was closed meanwhile.
bool fetchRow(RecordsetData& d) {
    // The local shared pointer keeps the result alive after d.result is reset, so r->what stays
    // readable while the error is built.
    const std::shared_ptr<detail::OpenResult> r = d.result;
    if (!r) return false;
    // cut, or no query, means the connection closed the result before every row was read.
    if (r->cut || !r->query) {
        d.result.reset();
        raise(err::InvalidConnection, QStringLiteral("The record set of %1 cannot read further: its connection was closed before its last row was read")
                                          .arg(d.source.left(200)));
    }
    QSqlQuery& q = *r->query;
    // next() returns false both at the end and on a failure; lastError tells the two apart. Either
    // way the result is finished and let go.
    if (!q.next()) {
        const QSqlError e = q.lastError();
        q.finish();
        d.result.reset();
        // A backend that is still there turns the database error into its own error; otherwise a
        // generic one carries the text.
        if (e.isValid()) {
            if (d.connection && d.connection->backend()) throw d.connection->backend()->translate(e, r->what);
            raise(err::Unspecified, r->what + QStringLiteral(": ") + e.text());
        }
        return false;
    }
    Row& row = d.rows[0];
    row.original = QVector<QVariant>();  // lets go of the values, so that they are overwritten in place
    const int n = d.columns.size();
    // Every column is read with its described type; the set's reader keeps its own state across
    // rows.
    for (int i = 0; i < n; ++i) row.values[i] = d.reader.fromStorage(q.value(i), d.columns[i].type);
    // Expression columns are then read again, each value typed by itself.
    for (int i : std::as_const(d.expressionColumns)) row.values[i] = valueTypedBySelf(d.reader, q.value(i));
    row.original = row.values;
    // Counts rows read, so MoveFirst can tell whether it is still on the first row.
    ++d.rowsRead;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Field and Fields

namespace {

// A field handle kept after its record set closed (or its fields changed) refers to nothing.
const RsColumn& columnOf(const RecordsetData& d, int index) {
    // A Field holds only an index into the shared data, and Close clears the columns of a set from
    // a database. A stale handle thus raises ObjectClosed instead of reading out of range.
    if (index < 0 || index >= d.columns.size())
        raise(err::ObjectClosed, QStringLiteral("Operation is not allowed when the object is closed: the field number %1 is gone with its record set").arg(index));
    return d.columns[index];
}

}  // namespace

// Each getter checks the index again through columnOf, so a handle outliving its columns raises
// instead of reading freed data.
QString Field::Name() const { return columnOf(*m_d, m_index).name; }
DataTypeEnum Field::Type() const { return columnOf(*m_d, m_index).type; }
qint32 Field::DefinedSize() const { return columnOf(*m_d, m_index).definedSize; }
int Field::Attributes() const { return columnOf(*m_d, m_index).computedAttributes(); }
int Field::Precision() const { return columnOf(*m_d, m_index).precision; }
int Field::NumericScale() const { return columnOf(*m_d, m_index).scale; }
quint32 Field::SourceTable() const { return columnOf(*m_d, m_index).sourceTable; }
int Field::SourceColumn() const { return columnOf(*m_d, m_index).sourceColumn; }

// Null gives -1. Text gives its length in UTF-16 units, so "abc" gives 3; binary gives its byte
// count; other types give their fixed default size.
qint32 Field::ActualSize() const {
    const QVariant v = Value();
    if (vb::IsNull(v)) return -1;
    const DataTypeEnum t = Type();
    if (detail::isTextType(t)) return v.toString().size();
    if (detail::isBinaryType(t)) return v.toByteArray().size();
    return detail::defaultSize(t);
}

// The open check comes first, so a closed set reports that before a bad index; columnOf then
// guards the at() below.
QVariant Field::Value() const {
    m_d->requireOpen("Reading a field");
    columnOf(*m_d, m_index);
    return m_d->currentValues().at(m_index);
}

// A record being added has no original value, so Null comes back. In any other state the position
// is checked, then the value as read from the row at pos is returned, even during an edit of that
// row.
QVariant Field::OriginalValue() const {
    m_d->requireOpen("Reading a field");
    columnOf(*m_d, m_index);
    if (m_d->editMode == adEditAdd) return vb::Null();
    m_d->currentValues();  // checks the position
    // Taken from the row itself, not from the edit buffer, so it stays the value as last read or
    // written.
    return m_d->rows[m_d->pos].original.at(m_index);
}

// A fabricated set accepts a value for any column; otherwise only a column of the base table may
// change. The value is coerced to the column type first, so a bad value raises before any edit
// begins.
void Field::setValue(const QVariant& value) {
    RecordsetData& d = *m_d;
    d.requireOpen("Setting a field");
    if (!d.writable()) notUpdatable(d);
    const RsColumn& col = columnOf(d, m_index);
    if (!d.fabricated && !col.updatable)
        raise(err::FeatureNotAvailable, QStringLiteral("The field %1 cannot be updated: it is computed, not a column of a table").arg(col.name));
    const QVariant v = detail::coerce(value, col.type, col.name);
    // The first value set starts the edit with a copy of the current row; later values only
    // overwrite their slots, and changed records which columns were set.
    if (d.editMode == adEditNone) {
        d.editValues = d.currentValues();  // throws when there is no current record
        d.changed = QVector<bool>(d.columns.size(), false);
        d.editMode = adEditInProgress;
    }
    // The record is not written here: Update, a move, or AddNew writes it, and CancelUpdate drops
    // it.
    d.editValues[m_index] = v;
    d.changed[m_index] = true;
}

int Fields::Count() const { return m_d->columns.size(); }

// Numbers count from 0; the message gives the field count, so index 5 in a set of 3 fields names
// both.
Field Fields::Item(int index) const {
    if (index < 0 || index >= m_d->columns.size())
        raise(err::ItemNotFound, QStringLiteral("Item cannot be found in the collection: the record set has no field number %1 (it has %2)")
                                     .arg(index).arg(m_d->columns.size()));
    return Field(m_d, index);
}

// Unknown names raise ItemNotFound through require.
Field Fields::Item(const QString& name) const { return Field(m_d, m_d->require(name)); }

bool Fields::contains(const QString& name) const { return m_d->indexOf(name) >= 0; }

QStringList Fields::names() const {
    QStringList n;
    for (const RsColumn& c : m_d->columns) n << c.name;
    return n;
}

// Fields can change only while the set is closed, and names must be unique regardless of case.
void Fields::Append(const QString& name, DataTypeEnum type, qint32 definedSize, int attributes, const QVariant&) {
    if (m_d->state == adStateOpen)
        raise(err::IllegalOperation, QStringLiteral("The field %1 cannot be appended: the record set is open").arg(name));
    if (name.isEmpty()) raise(err::InvalidArgument, QStringLiteral("A field needs a name"));
    if (m_d->indexOf(name) >= 0) raise(err::InvalidArgument, QStringLiteral("The record set has a field named %1 already").arg(name));
    RsColumn c;
    c.name = name;
    c.type = type;
    // A size of 0 or less takes the type's default size.
    c.definedSize = definedSize > 0 ? definedSize : detail::defaultSize(type);
    c.attributes = attributes;
    // Nullable when no attributes are given or when either nullable flag is set.
    c.nullable = attributes == adFldUnspecified || (attributes & (adFldIsNullable | adFldMayBeNull));
    c.updatable = true;
    // Currency gets precision 19 and scale 4.
    if (type == adCurrency) c.precision = 19, c.scale = 4;
    m_d->columns.append(c);
    // A set with appended fields counts as fabricated: Open with no source uses these fields, and
    // Close keeps them.
    m_d->fabricated = true;
}

// Only while closed; an unknown name raises ItemNotFound before anything is removed.
void Fields::Delete(const QString& name) {
    if (m_d->state == adStateOpen)
        raise(err::IllegalOperation, QStringLiteral("The field %1 cannot be deleted: the record set is open").arg(name));
    m_d->columns.removeAt(m_d->require(name));
}

// ---------------------------------------------------------------------------------------------
// Recordset

Recordset::Recordset() : m_d(std::make_shared<RecordsetData>()), m_fields(m_d) {}
Recordset::~Recordset() = default;

// Returns a new set that is closed and has no fields.
RecordsetPtr Recordset::create() { return RecordsetPtr(new Recordset()); }

ConnectionPtr Recordset::ActiveConnection() const { return m_d->connection; }

// Reports server for a forward-only stream and client for every set held in memory.
CursorLocationEnum Recordset::CursorLocation() const { return m_d->forwardOnly ? adUseServer : adUseClient; }

// Unlike the setters below, this one works while the set is open; writes then go through the new
// connection.
void Recordset::setActiveConnection(ConnectionPtr connection) { m_d->connection = std::move(connection); }

CursorTypeEnum Recordset::CursorType() const { return m_d->cursorType; }
// Cursor type, lock type and source change only while closed, since Open has already acted on
// them.
void Recordset::setCursorType(CursorTypeEnum type) {
    if (m_d->state == adStateOpen) raise(err::ObjectOpen, QStringLiteral("The cursor type cannot change while the record set is open"));
    m_d->cursorType = type;
}
LockTypeEnum Recordset::LockType() const { return m_d->lockType; }
void Recordset::setLockType(LockTypeEnum type) {
    if (m_d->state == adStateOpen) raise(err::ObjectOpen, QStringLiteral("The lock type cannot change while the record set is open"));
    m_d->lockType = type;
}
QString Recordset::Source() const { return m_d->source; }
void Recordset::setSource(const QString& source) {
    if (m_d->state == adStateOpen) raise(err::ObjectOpen, QStringLiteral("The source cannot change while the record set is open"));
    m_d->source = source;
}
ObjectStateEnum Recordset::State() const { return m_d->state; }
EditModeEnum Recordset::EditMode() const { return m_d->editMode; }

// A record being added, or no current record, reports OK. Rows deleted locally (Deleted) and rows
// deleted in the database (Gone) both report deleted.
RecordStatusEnum Recordset::Status() const {
    if (m_d->editMode == adEditAdd || !m_d->onRecord()) return adRecOK;
    switch (m_d->rows[m_d->pos].state) {
    case RowState::Inserted: return adRecNew;
    case RowState::Modified: return adRecModified;
    case RowState::Deleted: case RowState::Gone: return adRecDeleted;
    default: return adRecUnmodified;
    }
}

namespace {

// Only http and https count, in any letter case; every other source is a file path.
bool isUrl(const QString& s) {
    return s.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) || s.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Reads the whole file. A missing file and one that cannot be opened raise different messages.
QString readPersistedFile(const QString& path) {
    QFile f(path);
    if (!f.exists()) raise(err::OpeningFile, QStringLiteral("File could not be opened: %1 does not exist").arg(path));
    if (!f.open(QIODevice::ReadOnly)) raise(err::OpeningFile, QStringLiteral("File could not be opened: %1 (%2)").arg(path, f.errorString()));
    const QByteArray bytes = f.readAll();
    // An encoding named in the XML declaration, a byte order mark, UTF-8, else ISO 8859-1.
    const int declEnd = bytes.indexOf("?>");
    if (bytes.startsWith("<?xml") && declEnd > 0) {
        const QByteArray decl = bytes.left(declEnd).toLower();
        const int at = decl.indexOf("encoding=");
        if (at > 0) {
            // The declaration is lowercased so that any spelling of "encoding=" is found; 9 skips
            // those characters.
            QByteArray name = decl.mid(at + 9).trimmed();
            if (!name.isEmpty()) {
                // The first character is the quote. For encoding="UTF-16" the lowercased text
                // after "encoding=" is "utf-16" in quotes; the closing quote stands at 7, so
                // mid(1, 6) gives utf-16.
                const char q = name[0];
                name = name.mid(1, name.indexOf(q, 1) - 1);
                // A name that Qt does not know falls through to the byte order mark and then
                // UTF-8.
                if (auto enc = QStringConverter::encodingForName(name.constData())) return QStringDecoder(*enc).decode(bytes);
            }
        }
    }
    if (auto bom = QStringConverter::encodingForData(bytes)) return QStringDecoder(*bom).decode(bytes);
    // Stateless lets hasError tell whether the whole file was valid UTF-8.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString s = utf8.decode(bytes);
    if (!utf8.hasError()) return s;
    // Latin-1 maps every byte to a character, so this fallback cannot fail.
    return QString::fromLatin1(bytes);
}

}  // namespace

// Arguments left unspecified keep the values set earlier through the setters.
void Recordset::Open(const QString& sourceArg, ConnectionPtr connection, CursorTypeEnum cursorType, LockTypeEnum lockType,
                     long options) {
    RecordsetData& d = *m_d;
    if (d.state == adStateOpen) raise(err::ObjectOpen, QStringLiteral("Operation is not allowed when the object is open: the record set is open already"));
    // A connection given here replaces the stored one; without one, the stored connection stays.
    if (connection) d.connection = connection;
    if (cursorType != adOpenUnspecified) d.cursorType = cursorType;
    if (lockType != adLockUnspecified) d.lockType = lockType;
    const QString source = sourceArg.isEmpty() ? d.source : sourceArg;
    // adExecuteNoRecords is masked off, so only the kind of source remains for the checks below.
    const long kind = options == adCmdUnspecified ? long(adCmdUnspecified) : (options & ~adExecuteNoRecords);

    // With no source the set is built from its appended fields and holds no rows.
    if (source.trimmed().isEmpty()) {
        if (d.columns.isEmpty())
            raise(err::InvalidArgument, QStringLiteral("The record set has no source and no fields to open with"));
        // made here: no database behind it, always updatable
        d.fabricated = true;
        d.connection.reset();
        d.rows.clear();
        d.pos = -1;
        d.source.clear();
        d.baseTable.clear();
        // A fabricated set accepts writes, so a read-only or unspecified lock becomes optimistic.
        if (d.lockType == adLockUnspecified || d.lockType == adLockReadOnly) d.lockType = adLockOptimistic;
        d.cursorType = adOpenStatic;
        d.state = adStateOpen;
        return;
    }
    // A file kind, a URL or a missing connection means a persisted XML rowset; SQL needs a
    // connection.
    const bool persisted = kind == adCmdFile || !d.connection || isUrl(source);
    if (persisted) {
        QString xml;
        if (isUrl(source)) {
            // A status outside 200 to 299 raises with the status and its text; otherwise the body
            // is the XML.
            const http::Response answer = http::get(QUrl(source));
            if (answer.status < 200 || answer.status >= 300)
                raise(err::OpeningFile, QStringLiteral("The record set at %1 could not be read: the server answered %2 %3")
                                            .arg(source).arg(answer.status).arg(answer.statusText));
            xml = answer.text();
        } else {
            xml = readPersistedFile(source);
        }
        d.source = source;
        // OpenXml loads the rows and applies the lock type; the source is kept so Source() and
        // messages name the file or URL.
        OpenXml(xml, d.lockType);
        d.source = source;
        return;
    }

    // The backend opens the connection, or raises when it cannot.
    detail::Backend& b = d.connection->openBackend("Opening a record set");
    QString sql = source;
    // A table kind, or an unspecified kind whose text is only a table name, becomes SELECT * over
    // that table. A missing table raises NoTable before any SQL runs.
    if (kind == adCmdTable || kind == adCmdTableDirect || ((kind == adCmdUnspecified || kind == adCmdUnknown) && SqlDialect::isBareTableName(source))) {
        const QString table = SqlDialect::singleTableOf(source);
        if (!b.tableInfo(table))
            raise(err::NoTable, QStringLiteral("The table '%1' cannot be found in %2").arg(table, b.describe()));
        sql = QStringLiteral("SELECT * FROM ") + SqlDialect::identifier(table, b.sqlTarget());
    }
    // The rewrite turns the text into the backend's dialect. It must give exactly one statement
    // and must not switch database.
    const SqlDialect::Result r = b.rewrite(sql);
    if (r.statements.size() != 1 || !r.useDatabase.isEmpty())
        raise(err::InvalidArgument, QStringLiteral("A record set opens on exactly one statement, not on \"%1\"").arg(source.left(300)));
    QSqlQuery q = b.runText(r.statements.first(), QStringLiteral("The record set cannot be opened on \"%1\" in %2").arg(source.left(300), b.describe()));
    // A statement that returns no rows, such as UPDATE, has already run when it is refused here.
    if (!q.isSelect())
        raise(err::InvalidArgument, QStringLiteral("The statement \"%1\" gives no rows to open a record set on").arg(source.left(300)));
    // This path reads all rows into memory; openStream is the one-row path.
    openFromQuery(d.connection, q, source, d.cursorType, d.lockType);
}

// Resets every part of the shared data that the last open left, so reopening on another query
// starts clean.
void Recordset::openFromQuery(const ConnectionPtr& connection, QSqlQuery& q, const QString& source, CursorTypeEnum cursorType,
                              LockTypeEnum lockType) {
    RecordsetData& d = *m_d;
    detail::Backend& b = connection->openBackend("Opening a record set");
    d.connection = connection;
    d.source = source;
    d.fabricated = false;
    // Unspecified cursor becomes static; unspecified lock becomes read-only, and pessimistic drops
    // to optimistic because no row lock is held.
    d.cursorType = cursorType == adOpenUnspecified ? adOpenStatic : cursorType;
    d.lockType = lockType == adLockUnspecified ? adLockReadOnly : (lockType == adLockPessimistic ? adLockOptimistic : lockType);
    d.forwardOnly = false;
    d.result.reset();
    d.columns.clear();
    d.rows.clear();
    d.baseTable.clear();
    d.editMode = adEditNone;

    // Column descriptions are taken from the live query, before its rows are read.
    const QVector<detail::ColumnInfo> result = b.resultColumns(q);
    // every row first: the server gives a result up when another statement runs meanwhile
    std::vector<QVector<QVariant>> raw;
    const int count = result.size();
    while (q.next()) {
        QVector<QVariant> values(count);
        for (int i = 0; i < count; ++i) values[i] = q.value(i);
        raw.push_back(std::move(values));
    }
    q.finish();
    // Runs only after the query finished, since describing columns may look up the table through
    // the same backend.
    describeColumns(d, b, result, source);

    const int n = d.columns.size();
    d.rows.reserve(raw.size());
    detail::StoredValueReader reader;
    for (QVector<QVariant>& values : raw) {
        Row row;
        row.values = std::move(values);
        for (int i = 0; i < n; ++i)
            if (d.columns[i].type != adVariant) row.values[i] = reader.fromStorage(row.values[i], d.columns[i].type);
        row.original = row.values;
        d.rows.push_back(std::move(row));
    }
    // Runs before pos is set, so every row already holds its final typed values.
    typeExpressionColumns(d);
    // The first row, or -1 when there is none, which makes both Bof and Eof true.
    d.pos = d.rows.empty() ? -1 : 0;
    d.state = adStateOpen;
}

// Opens a forward-only, read-only set that keeps the query open and reuses one row slot for each
// row read.
void Recordset::openStream(const ConnectionPtr& connection, QSqlQuery q, const QString& source, const QString& what) {
    RecordsetData& d = *m_d;
    detail::Backend& b = connection->openBackend("Opening a record set");
    d.connection = connection;
    d.source = source;
    d.fabricated = false;
    d.forwardOnly = true;
    d.cursorType = adOpenForwardOnly;
    d.lockType = adLockReadOnly;
    d.columns.clear();
    d.rows.clear();
    d.baseTable.clear();
    d.editMode = adEditNone;
    // A fresh reader drops any state left from an earlier stream.
    d.reader = detail::StoredValueReader();
    d.expressionColumns.clear();
    d.rowsRead = 0;
    const QVector<detail::ColumnInfo> result = b.resultColumns(q);
    // The backend keeps the query open; describeColumns runs after this, without a separate
    // finish.
    d.result = b.keepOpen(std::move(q), what);
    describeColumns(d, b, result, source);
    // Expression columns are listed so that fetchRow can type each of their values by itself.
    for (int i = 0; i < d.columns.size(); ++i)
        if (d.columns[i].type == adVariant) d.expressionColumns.append(i);
    Row row;
    // The single slot is sized once; fetchRow writes every row into it.
    row.values.resize(d.columns.size());
    d.rows.push_back(std::move(row));
    d.pos = 0;
    // The first row is read now. Without one the slot goes away and pos -1 makes the set both BOF
    // and EOF.
    if (!fetchRow(d)) {
        d.rows.clear();
        d.pos = -1;
    }
    // an expression column shows the type of its first value
    for (int i : std::as_const(d.expressionColumns)) {
        RsColumn& col = d.columns[i];
        const QVariant first = d.rows.empty() ? QVariant() : d.rows[0].values[i];
        // A first value that is Null, or missing, leaves the column VarWChar; later rows keep
        // their own types through valueTypedBySelf.
        col.type = first.isValid() && !vb::IsNull(first) ? detail::typeFromMetaType(first.metaType().id()) : adVarWChar;
        if (col.type == adVariant) col.type = adVarWChar;
        col.definedSize = col.type == adVarWChar ? 255 : detail::defaultSize(col.type);
        col.updatable = false;
    }
    d.state = adStateOpen;
}

namespace {

// The one table the columns come from, and the fields' descriptions.
void describeColumns(RecordsetData& d, detail::Backend& b, const QVector<detail::ColumnInfo>& result, const QString& source) {
    // the one table the columns come from
    QString base = b.singleTableOf(source);
    // The base table is looked up only when the source names a single table.
    std::optional<detail::TableInfo> table;
    if (!base.isEmpty()) table = b.tableInfo(base);
    // The table info may be cached. When a result column of that table is not in it, the cache is
    // dropped and read again once.
    if (table) {
        // a column the table did not have when it was last looked at: another program changed it
        for (const detail::ColumnInfo& ci : result) {
            const bool sameTable = ci.baseTable.isEmpty() || ci.baseTable.compare(table->name, Qt::CaseInsensitive) == 0;
            if (sameTable && !ci.baseColumn.isEmpty() && table->indexOf(ci.baseColumn) < 0) {
                b.forgetTable(base);
                table = b.tableInfo(base);
                break;
            }
        }
    }
    QSet<QString> tablesSeen;
    for (const detail::ColumnInfo& ci : result) {
        RsColumn c;
        // Starts from what the query reports, then assumes a computed column until the table says
        // otherwise.
        static_cast<detail::ColumnInfo&>(c) = ci;
        c.updatable = false;
        c.nullable = true;
        // A column counts as from the base table when the query names no table for it or names
        // that table, in any letter case.
        const bool sameTable = ci.baseTable.isEmpty() || (table && ci.baseTable.compare(table->name, Qt::CaseInsensitive) == 0);
        // Looked up by base column name, or by the shown name when the query gives no base column.
        const int at = table && sameTable ? table->indexOf(ci.baseColumn.isEmpty() ? ci.name : ci.baseColumn) : -1;
        if (at >= 0) {
            const detail::ColumnInfo& tc = table->columns[at];
            const QString shown = ci.name;
            // The table's description (type, key, auto-increment) replaces the query's, but the
            // source table and column numbers stay from the query.
            static_cast<detail::ColumnInfo&>(c) = tc;
            c.sourceTable = ci.sourceTable;
            c.sourceColumn = ci.sourceColumn;
            // the database may give the name folded to lower case; show it as spelled
            c.name = (shown == shown.toLower() && shown.compare(tc.name, Qt::CaseInsensitive) == 0) ? tc.name : shown;
            c.updatable = true;
        } else {
            // A column not found in the table loses its base identity, so insert, update and
            // identification all skip it.
            c.baseTable.clear();
            c.baseColumn.clear();
            c.key = false;
            c.autoIncrement = false;
        }
        // Distinct base tables are counted regardless of case.
        if (!ci.baseTable.isEmpty()) tablesSeen.insert(ci.baseTable.toLower());
        d.columns.append(c);
    }
    // A result drawing on more than one table leaves baseTable empty, and writes then raise in
    // requireBase.
    if (table && tablesSeen.size() <= 1) d.baseTable = table->name;
}

}  // namespace

// A text stream is read as text; a binary one is decoded by its byte order mark, else as UTF-8,
// with no Latin-1 fallback as for files.
void Recordset::Open(Stream& stream, LockTypeEnum lockType) {
    if (stream.State() != adStateOpen) raise(err::ObjectClosed, QStringLiteral("The stream to open the record set from is closed"));
    QString text;
    if (stream.Type() == adTypeText) {
        text = stream.ReadText();
    } else {
        const QByteArray bytes = stream.Read();
        if (auto bom = QStringConverter::encodingForData(bytes)) text = QStringDecoder(*bom).decode(bytes);
        else text = QString::fromUtf8(bytes);
    }
    OpenXml(text, lockType);
}

// Loads a persisted rowset; parsing goes into a separate RecordsetData, so a malformed text leaves
// this set closed and unchanged.
void Recordset::OpenXml(const QString& xmlText, LockTypeEnum lockType) {
    RecordsetData& d = *m_d;
    if (d.state == adStateOpen) raise(err::ObjectOpen, QStringLiteral("Operation is not allowed when the object is open: the record set is open already"));
    RecordsetData loaded;
    detail::readRowsetXml(loaded, xmlText);  // throws before anything changes here
    d.columns = loaded.columns;
    d.rows = std::move(loaded.rows);
    d.baseTable = loaded.baseTable;
    // A rowset that names no base table behaves like a fabricated set: edits stay local.
    d.fabricated = d.baseTable.isEmpty();
    if (lockType != adLockUnspecified) d.lockType = lockType;
    // A loaded rowset defaults to batch optimistic, so edits stay pending until UpdateBatch;
    // pessimistic is not kept.
    if (d.lockType == adLockUnspecified || d.lockType == adLockPessimistic) d.lockType = adLockBatchOptimistic;
    d.cursorType = adOpenStatic;
    d.editMode = adEditNone;
    d.pos = -1;
    // Starts on the first visible row.
    for (long i = 0; i < static_cast<long>(d.rows.size()); ++i)
        if (d.rows[i].visible()) { d.pos = i; break; }
    // When every row is deleted, pos stands at EOF: three deleted rows give pos 3. An empty rowset
    // gives -1.
    if (d.pos < 0) d.pos = d.rows.empty() ? -1 : static_cast<long>(d.rows.size());
    d.state = adStateOpen;
}

// An unsaved edit blocks Close unless the set is in batch mode, where the edit is simply dropped.
void Recordset::Close() {
    RecordsetData& d = *m_d;
    d.requireOpen("Close");
    if (d.editMode != adEditNone && !d.batch())
        raise(err::IllegalOperation, QStringLiteral("Operation is not allowed in this context: the record being edited must be saved (Update) or dropped (CancelUpdate) before the record set closes"));
    d.state = adStateClosed;
    // An open stream's query is finished so the connection can run other statements.
    if (d.result && d.result->query) d.result->query->finish();
    d.result.reset();
    d.rows.clear();
    d.editMode = adEditNone;
    d.editValues.clear();
    d.pos = -1;
    // A fabricated set keeps its fields, so it can be opened again with no source.
    if (!d.fabricated) d.columns.clear();
}

// ---- position

bool Recordset::Bof() const {
    // While adding, the new record is current, so neither BOF nor EOF holds.
    m_d->requireOpen("BOF");
    if (m_d->editMode == adEditAdd) return false;
    // No visible row makes BOF true wherever pos stands.
    return !m_d->hasVisibleRows() || m_d->pos < 0;
}

bool Recordset::Eof() const {
    m_d->requireOpen("EOF");
    if (m_d->editMode == adEditAdd) return false;
    return !m_d->hasVisibleRows() || m_d->pos >= static_cast<long>(m_d->rows.size());
}

// -1 for a closed or forward-only set, which does not know its count; otherwise deleted rows are
// not counted.
long Recordset::RecordCount() const {
    if (m_d->state != adStateOpen || m_d->forwardOnly) return -1;
    long n = 0;
    for (const Row& r : m_d->rows) n += r.visible() ? 1 : 0;
    return n;
}

// Counts from 1 among visible rows.
long Recordset::AbsolutePosition() const {
    m_d->requireOpen("AbsolutePosition");
    if (Bof()) return adPosBOF;
    if (Eof()) return adPosEOF;
    // Unknown while adding, on a forward-only set, or on a row that is no longer visible.
    if (m_d->editMode == adEditAdd || m_d->forwardOnly || !m_d->rows[m_d->pos].visible()) return adPosUnknown;
    long n = 0;
    // Rows [visible, deleted, visible] with pos 2 give position 2.
    for (long i = 0; i <= m_d->pos; ++i) n += m_d->rows[i].visible() ? 1 : 0;
    return n;
}

namespace {

// Moving saves a pending edit through Update first; when Update raises, the move does not happen.
void finishEditBeforeMove(Recordset& rs, RecordsetData& d) {
    if (d.editMode != adEditNone) rs.Update();
}

}  // namespace

// Positions count from 1 over visible rows. 0, a negative number or one past the count raises and
// names the count.
void Recordset::setAbsolutePosition(long position) {
    m_d->requireOpen("AbsolutePosition");
    if (m_d->forwardOnly) notForwardOnly(*m_d, QStringLiteral("Setting AbsolutePosition"));
    finishEditBeforeMove(*this, *m_d);
    long n = 0;
    for (long i = 0; i < static_cast<long>(m_d->rows.size()); ++i) {
        if (!m_d->rows[i].visible()) continue;
        if (++n == position) {
            m_d->pos = i;
            return;
        }
    }
    raise(err::InvalidArgument, QStringLiteral("There is no record number %1 (the record set has %2)").arg(position).arg(n));
}

void Recordset::MoveFirst() {
    m_d->requireOpen("MoveFirst");
    // A forward-only set may move to its first row only while nothing has been read beyond it:
    // rowsRead 1 at pos 0 passes, rowsRead 2 raises.
    if (m_d->forwardOnly && m_d->rowsRead > 0 && !(m_d->rowsRead == 1 && m_d->pos == 0)) notBackwards(*m_d, QStringLiteral("MoveFirst after the first row"));
    finishEditBeforeMove(*this, *m_d);
    for (long i = 0; i < static_cast<long>(m_d->rows.size()); ++i)
        if (m_d->rows[i].visible()) { m_d->pos = i; return; }
    raise(err::NoCurrentRecord, QStringLiteral("Either BOF or EOF is True: MoveFirst on a record set without records"));
}

// Needs every row in memory, so a forward-only set refuses it.
void Recordset::MoveLast() {
    m_d->requireOpen("MoveLast");
    if (m_d->forwardOnly) notForwardOnly(*m_d, QStringLiteral("MoveLast"));
    finishEditBeforeMove(*this, *m_d);
    for (long i = static_cast<long>(m_d->rows.size()) - 1; i >= 0; --i)
        if (m_d->rows[i].visible()) { m_d->pos = i; return; }
    raise(err::NoCurrentRecord, QStringLiteral("Either BOF or EOF is True: MoveLast on a record set without records"));
}

// Any pending edit is saved before the EOF check, so saving a new record at EOF still moves from
// the saved row.
void Recordset::MoveNext() {
    m_d->requireOpen("MoveNext");
    // When Update raises, the position stays where it was.
    finishEditBeforeMove(*this, *m_d);
    if (Eof()) raise(err::NoCurrentRecord, QStringLiteral("Either BOF or EOF is True: MoveNext at the end of the record set"));
    // A forward-only set reads the next row into its single slot. At the end pos becomes
    // rows.size(), which is EOF.
    if (m_d->forwardOnly) {
        if (!fetchRow(*m_d)) m_d->pos = static_cast<long>(m_d->rows.size());
        return;
    }
    // Rows that are no longer visible are skipped; running past the last one leaves pos at EOF.
    long i = m_d->pos + 1;
    while (i < static_cast<long>(m_d->rows.size()) && !m_d->rows[i].visible()) ++i;
    m_d->pos = i;
}

// Stepping back past the first visible row leaves pos at -1, which is BOF.
void Recordset::MovePrevious() {
    m_d->requireOpen("MovePrevious");
    if (m_d->forwardOnly) notBackwards(*m_d, QStringLiteral("MovePrevious"));
    finishEditBeforeMove(*this, *m_d);
    if (Bof()) raise(err::NoCurrentRecord, QStringLiteral("Either BOF or EOF is True: MovePrevious at the start of the record set"));
    long i = m_d->pos - 1;
    while (i >= 0 && !m_d->rows[i].visible()) --i;
    // Skipped rows are not visible ones, so pos lands on a visible row or at -1.
    m_d->pos = i;
}

// Each step is a full MoveNext or MovePrevious. A raise partway leaves the set moved by the steps
// already taken, and 0 does nothing.
void Recordset::Move(long records) {
    if (records > 0)
        for (long i = 0; i < records; ++i) MoveNext();
    else
        for (long i = 0; i < -records; ++i) MovePrevious();
}

// ---- Find

namespace {

// One parsed Find criterion: a column index, a comparison, and a value whose type decides how
// compareValues compares.
struct Criterion {
    int column = -1;
    QString op;          // = <> < > <= >= LIKE
    QVariant value;      // text, number, date, bool; Null for "= Null"
    // For LIKE: whether the pattern had a wildcard at the start and at the end, which is stripped
    // from the value.
    bool wildStart = false, wildEnd = false;
};

// Accepts exactly a field, a comparison and one value, with a sign allowed before the value. "A =
// 1 AND B = 2" is refused.
Criterion parseCriterion(const RecordsetData& d, const QString& text) {
    auto bad = [&](const QString& why) -> Criterion {
        raise(err::InvalidArgument, QStringLiteral("The criterion \"%1\" cannot be read: %2").arg(text.left(200), why));
    };
    QList<SqlToken> tokens;
    // Tokenizer errors become criterion errors that quote the text.
    try {
        tokens = tokenizeSql(text);
    } catch (const vb::Error& e) {
        return bad(e.description());
    }
    QList<SqlToken> t;
    // Spaces are dropped, so "Name='x'" and "Name = 'x'" read alike.
    for (const SqlToken& tok : tokens)
        if (tok.kind != SqlToken::Space) t.append(tok);
    Criterion c;
    if (t.size() < 3) return bad(QStringLiteral("it needs a field, a comparison and a value"));
    QString name;
    // The field may be a plain word, bracketed or quoted; an unknown name raises through require.
    if (t[0].kind == SqlToken::Word || t[0].kind == SqlToken::Bracketed || t[0].kind == SqlToken::Quoted) name = t[0].text;
    else return bad(QStringLiteral("it does not begin with a field name"));
    c.column = d.require(name);
    int i = 1;
    // != is kept as <>, so matches() knows one spelling of inequality.
    if (t[i].kind == SqlToken::Punct && QStringList{QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("<"), QStringLiteral(">"),
                                                    QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("!=")}.contains(t[i].text)) {
        c.op = t[i].text == QLatin1String("!=") ? QStringLiteral("<>") : t[i].text;
    } else if (t[i].kind == SqlToken::Word && t[i].text.compare(QLatin1String("like"), Qt::CaseInsensitive) == 0) {
        c.op = QStringLiteral("LIKE");
    } else {
        return bad(QStringLiteral("\"%1\" is no comparison").arg(t[i].text));
    }
    ++i;
    bool negative = false;
    // The sign is applied only to a number; before other values it is read and ignored.
    if (t[i].kind == SqlToken::Punct && (t[i].text == QLatin1String("-") || t[i].text == QLatin1String("+"))) {
        negative = t[i].text == QLatin1String("-");
        if (++i >= t.size()) return bad(QStringLiteral("the value is missing"));
    }
    const SqlToken& v = t[i];
    // Tokens after the value are refused, so there is no AND or OR.
    if (i + 1 != t.size()) return bad(QStringLiteral("only one field, comparison and value are allowed"));
    switch (v.kind) {
    case SqlToken::String: {
        // The quotes are cut and doubled quotes undone: 'O''Brien' gives O'Brien.
        QString s = v.text.mid(1, v.text.size() - 2);
        s.replace(QLatin1String("''"), QLatin1String("'"));
        c.value = s;
        break;
    }
    case SqlToken::DateLiteral: {
        bool ok = false;
        QDateTime dt = detail::parseStoredDate(QVariant(v.text), &ok);
        if (!ok) {
            try {
                dt = vb::CDate(v.text);
                ok = true;
            } catch (const vb::Error&) {
            }
        }
        // the old criteria wrote dates month first (#12/10/2007#)
        if (!ok) {
            // When neither earlier parse succeeds, the text is read month first: #12/10/2007#
            // gives December 10, 2007, and a time after a space is read as H:mm:ss.
            const QStringList parts = v.text.trimmed().split(QLatin1Char(' '));
            const QDate date = QDate::fromString(parts.value(0), QStringLiteral("M/d/yyyy"));
            if (date.isValid()) {
                // An unreadable time makes the date time invalid, so ok stays false.
                dt = QDateTime(date, parts.size() > 1 ? QTime::fromString(parts.mid(1).join(QLatin1Char(' ')), QStringLiteral("H:mm:ss")) : QTime(0, 0));
                ok = dt.isValid();
            }
        }
        // A date that cannot be read stays text and is compared as text.
        c.value = ok ? QVariant(dt) : QVariant(v.text);
        break;
    }
    // Numbers are read as double, so 1 and 1.0 match alike.
    case SqlToken::Number: {
        bool ok = false;
        const double n = v.text.toDouble(&ok);
        if (!ok) return bad(QStringLiteral("\"%1\" is no number").arg(v.text));
        c.value = negative ? -n : n;
        break;
    }
    // True, False and Null are the only bare words taken as values; any other word needs quotes.
    case SqlToken::Word:
        if (v.text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) c.value = true;
        else if (v.text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) c.value = false;
        else if (v.text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) c.value = vb::Null();
        else return bad(QStringLiteral("\"%1\" is no value; texts go between single quotes").arg(v.text));
        break;
    default:
        return bad(QStringLiteral("\"%1\" is no value").arg(v.text));
    }
    // One leading and one trailing * or % mark a wildcard. 'Sm*' matches text that begins with Sm,
    // and a wildcard inside the pattern is refused.
    if (c.op == QLatin1String("LIKE")) {
        QString pattern = c.value.toString();
        if (pattern.startsWith(QLatin1Char('*')) || pattern.startsWith(QLatin1Char('%'))) { c.wildStart = true; pattern.remove(0, 1); }
        if (pattern.endsWith(QLatin1Char('*')) || pattern.endsWith(QLatin1Char('%'))) { c.wildEnd = true; pattern.chop(1); }
        if (pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('%')))
            return bad(QStringLiteral("a wildcard may stand only at the start or end of the pattern"));
        c.value = pattern;
    }
    return c;
}

// <0, 0, >0, or nullopt when the two cannot be compared
std::optional<int> compareValues(const QVariant& field, const QVariant& value) {
    // Null on either side, or an empty field, cannot be compared, and the comparison then fails
    // for every operator.
    if (vb::IsNull(field) || vb::IsNull(value) || !field.isValid()) return std::nullopt;
    const int fid = field.metaType().id();
    // A text value is compared with text ignoring case, read as a date against a date field, or
    // read as a number against any other field.
    if (value.metaType().id() == QMetaType::QString) {
        if (fid == QMetaType::QString) return QString::compare(field.toString(), value.toString(), Qt::CaseInsensitive);
        if (fid == QMetaType::QDateTime) {
            bool ok = false;
            const QDateTime dt = detail::parseStoredDate(value, &ok);
            if (!ok) return std::nullopt;
            return field.toDateTime() < dt ? -1 : (field.toDateTime() == dt ? 0 : 1);
        }
        bool ok = false;
        const double n = value.toString().toDouble(&ok);
        if (!ok) return std::nullopt;
        const double f = field.toDouble();
        return f < n ? -1 : (f == n ? 0 : 1);
    }
    // A date value compares only with a date field.
    if (value.metaType().id() == QMetaType::QDateTime) {
        if (fid != QMetaType::QDateTime) return std::nullopt;
        return field.toDateTime() < value.toDateTime() ? -1 : (field.toDateTime() == value.toDateTime() ? 0 : 1);
    }
    // A Boolean value compares with a Boolean field, or with any nonzero number as true.
    if (value.metaType().id() == QMetaType::Bool) {
        bool ok = true;
        const bool f = fid == QMetaType::Bool ? field.toBool() : field.toDouble(&ok) != 0.0;
        if (!ok) return std::nullopt;
        return f == value.toBool() ? 0 : (f ? 1 : -1);
    }
    // a number
    bool ok = false;
    // A number compared with a Boolean field counts True as -1 and False as 0; a field that is no
    // number cannot be compared.
    const double f = fid == QMetaType::Bool ? (field.toBool() ? -1.0 : 0.0) : field.toDouble(&ok);
    if (fid != QMetaType::Bool && !ok) return std::nullopt;
    const double n = value.toDouble();
    return f < n ? -1 : (f == n ? 0 : 1);
}

// LIKE matches case-insensitively, by containment, prefix, suffix or whole text, and never matches
// Null.
bool matches(const Criterion& c, const QVariant& field) {
    if (c.op == QLatin1String("LIKE")) {
        if (vb::IsNull(field)) return false;
        const QString s = field.toString(), p = c.value.toString();
        if (c.wildStart && c.wildEnd) return s.contains(p, Qt::CaseInsensitive);
        if (c.wildEnd) return s.startsWith(p, Qt::CaseInsensitive);
        if (c.wildStart) return s.endsWith(p, Qt::CaseInsensitive);
        return s.compare(p, Qt::CaseInsensitive) == 0;
    }
    // "= Null" matches only Null and "<> Null" only non-Null; other comparisons with Null match
    // nothing.
    if (vb::IsNull(c.value)) {
        if (c.op == QLatin1String("=")) return vb::IsNull(field);
        if (c.op == QLatin1String("<>")) return !vb::IsNull(field);
        return false;
    }
    const auto r = compareValues(field, c.value);
    // A pair that cannot be compared does not match, not even with <>.
    if (!r) return false;
    if (c.op == QLatin1String("=")) return *r == 0;
    if (c.op == QLatin1String("<>")) return *r != 0;
    if (c.op == QLatin1String("<")) return *r < 0;
    if (c.op == QLatin1String(">")) return *r > 0;
    if (c.op == QLatin1String("<=")) return *r <= 0;
    return *r >= 0;
}

}  // namespace

// The criterion is parsed before any pending edit is saved, so a bad criterion raises with the
// edit intact.
void Recordset::Find(const QString& criteria, long skipRows, SearchDirectionEnum direction) {
    RecordsetData& d = *m_d;
    d.requireOpen("Find");
    const Criterion c = parseCriterion(d, criteria);
    finishEditBeforeMove(*this, d);
    // A forward-only set searches by moving forward, row by row, until a match or EOF.
    if (d.forwardOnly) {
        if (direction == adSearchBackward) notBackwards(d, QStringLiteral("Find backward"));
        // skipRows counts rows moved over before the search begins.
        for (long skipped = 0; skipped < skipRows && !Eof(); ++skipped) MoveNext();
        while (!Eof()) {
            if (matches(c, d.rows[d.pos].values[c.column])) return;
            MoveNext();
        }
        return;
    }
    const long size = static_cast<long>(d.rows.size());
    const long step = direction == adSearchBackward ? -1 : 1;
    long i = d.pos;
    // The search includes the current record; starting at BOF forward begins at row 0, and at EOF
    // backward at the last row.
    if (direction != adSearchBackward && i < 0) i = 0;             // from BOF forward: the first record
    if (direction == adSearchBackward && i >= size) i = size - 1;  // from EOF backward: the last record
    // Only visible rows count against skipRows. Skipping 1 forward from pos 0 counts row 0, then
    // searches from row 1.
    for (long skipped = 0; skipped < skipRows && i >= 0 && i < size; i += step)
        if (d.rows[i].visible()) ++skipped;
    for (; i >= 0 && i < size; i += step) {
        if (!d.rows[i].visible()) continue;
        if (matches(c, d.rows[i].values[c.column])) {
            d.pos = i;
            return;
        }
    }
    // No match leaves the set at EOF going forward or at BOF going back.
    d.pos = direction == adSearchBackward ? -1 : size;
}

// ---- changes

void Recordset::AddNew() {
    // A pending edit is saved first, so only one record is edited at a time. The old position is
    // kept for CancelUpdate; the new record starts as all Null, with pos past the last row.
    RecordsetData& d = *m_d;
    d.requireOpen("AddNew");
    if (!d.writable()) notUpdatable(d);
    if (d.editMode != adEditNone) Update();
    d.posBeforeAdd = d.pos;
    d.editValues = QVector<QVariant>(d.columns.size(), vb::Null());
    d.changed = QVector<bool>(d.columns.size(), false);
    d.editMode = adEditAdd;
    d.pos = static_cast<long>(d.rows.size());
}

// Saves the pending edit in one of three ways, explained below; without an edit it returns at
// once.
void Recordset::Update() {
    RecordsetData& d = *m_d;
    d.requireOpen("Update");
    if (d.editMode == adEditNone) return;
    if (!d.writable()) notUpdatable(d);
    // written now (optimistic, connected), kept pending (batch, or a record set of a database
    // that is disconnected), or simply kept (a record set made without database)
    const bool immediate = !d.batch() && connectedForWrites(d);
    // Pending covers batch mode and a database set whose connection is missing or closed; the rest
    // are fabricated sets, whose changes are simply kept.
    const bool pending = !immediate && (d.batch() || !d.fabricated);
    // Outside batch mode a database set with a closed connection refuses the change instead of
    // keeping it pending.
    if (!d.batch() && !d.fabricated && d.connection && d.connection->State() != adStateOpen)
        raise(err::InvalidConnection, QStringLiteral("The change cannot be written: the connection of the record set of %1 is closed").arg(d.source.left(200)));
    // A new row is built apart and joins the rows only after insertRow succeeded, so a failed
    // insert adds nothing.
    if (d.editMode == adEditAdd) {
        Row row;
        row.values = d.editValues;
        row.original = QVector<QVariant>(d.columns.size(), vb::Null());
        if (immediate) {
            insertRow(d, row, d.changed);
        } else if (pending) {
            row.state = RowState::Inserted;
        } else {
            row.state = RowState::Clean;
            row.original = row.values;
        }
        // The saved record becomes current.
        d.rows.push_back(std::move(row));
        d.pos = static_cast<long>(d.rows.size()) - 1;
    } else {
        // For an existing row, updateRow changes it only when the write succeeds.
        Row& row = d.rows[d.pos];
        if (immediate) {
            updateRow(d, row, d.editValues, d.changed);
        } else {
            row.values = d.editValues;
            if (pending) {
                // A row still pending insert stays Inserted, so UpdateBatch inserts its latest
                // values rather than updating a row that is not there.
                if (row.state == RowState::Clean) row.state = RowState::Modified;
            } else {
                row.original = row.values;
            }
        }
    }
    // The edit is cleared only when saving worked; after a raise it stays, so the caller can retry
    // or cancel.
    d.editMode = adEditNone;
    d.editValues.clear();
    d.changed.clear();
}

// Drops the pending edit without touching any row; a new record returns to the position held
// before AddNew.
void Recordset::CancelUpdate() {
    RecordsetData& d = *m_d;
    d.requireOpen("CancelUpdate");
    if (d.editMode == adEditAdd) d.pos = d.posBeforeAdd;
    d.editMode = adEditNone;
    d.editValues.clear();
    d.changed.clear();
}

// Deleting while adding cancels the new record.
void Recordset::Delete(AffectEnum affect) {
    RecordsetData& d = *m_d;
    d.requireOpen("Delete");
    if (affect != adAffectCurrent) raise(err::InvalidArgument, QStringLiteral("Delete removes the current record only"));
    if (!d.writable()) notUpdatable(d);
    if (d.editMode == adEditAdd) {
        CancelUpdate();
        return;
    }
    if (!d.onRecord())
        raise(err::NoCurrentRecord, QStringLiteral("Either BOF or EOF is True, or the current record has been deleted: there is no record to delete"));
    // An edit of this row is dropped, not saved.
    d.editMode = adEditNone;
    Row& row = d.rows[d.pos];
    if (!d.batch() && connectedForWrites(d)) {
        // A row never written to the database needs no DELETE.
        if (row.state == RowState::Inserted) row.state = RowState::Gone;
        else deleteRow(d, row);
    } else if (!d.batch() && !d.fabricated && d.connection && d.connection->State() != adStateOpen) {
        // Outside batch mode a database set with a closed connection refuses to delete.
        raise(err::InvalidConnection, QStringLiteral("The record cannot be deleted: the connection of the record set of %1 is closed").arg(d.source.left(200)));
    } else if (d.batch() || !d.fabricated) {
        // Pending deletes stay for UpdateBatch; a row that was pending insert is simply gone.
        row.state = row.state == RowState::Inserted ? RowState::Gone : RowState::Deleted;
    } else {
        // A fabricated set just hides the row.
        row.state = RowState::Gone;
    }
}

// Saves any edit first, which in batch mode only marks its row pending, then writes every pending
// row.
void Recordset::UpdateBatch(AffectEnum) {
    RecordsetData& d = *m_d;
    d.requireOpen("UpdateBatch");
    if (d.editMode != adEditNone) Update();
    bool pending = false;
    // With nothing pending, no connection is needed.
    for (const Row& r : d.rows) pending |= r.state == RowState::Inserted || r.state == RowState::Modified || r.state == RowState::Deleted;
    if (!pending) return;
    // Needs an open connection and a single base table.
    if (!d.connection || d.connection->State() != adStateOpen)
        raise(err::InvalidConnection, QStringLiteral("The pending changes cannot be written: the record set has no open connection"));
    requireBase(d);
    // A copy of the rows lets a failure restore every row state, since the write functions mark
    // rows Clean or Gone as they go.
    const std::vector<Row> before = d.rows;
    try {
        // All writes run in one atomically call, in row order; rows that are Clean or Gone are
        // skipped.
        d.connection->atomically([&] {
            for (Row& row : d.rows) {
                switch (row.state) {
                case RowState::Deleted:
                    deleteRow(d, row);
                    break;
                case RowState::Modified: {
                    QVector<bool> mask(d.columns.size(), false);
                    // Only columns whose value differs from the one read are set.
                    for (int i = 0; i < d.columns.size(); ++i) mask[i] = row.values[i] != row.original[i];
                    updateRow(d, row, row.values, mask);
                    break;
                }
                case RowState::Inserted: {
                    QVector<bool> mask(d.columns.size(), false);
                    // Every non-Null value is written; Null columns are left to the database and
                    // read back when possible.
                    for (int i = 0; i < d.columns.size(); ++i) mask[i] = !vb::IsNull(row.values[i]);
                    insertRow(d, row, mask);
                    break;
                }
                default:
                    break;
                }
            }
        });
    } catch (...) {
        d.rows = before;  // nothing was written; the changes stay pending
        throw;
    }
}

// Drops the current edit, then undoes pending row states: new rows go away, changed rows get their
// read values back, and deleted rows return.
void Recordset::CancelBatch(AffectEnum) {
    RecordsetData& d = *m_d;
    d.requireOpen("CancelBatch");
    CancelUpdate();
    for (Row& r : d.rows) {
        switch (r.state) {
        case RowState::Inserted: r.state = RowState::Gone; break;
        // Values go back to those last read or written.
        case RowState::Modified: r.values = r.original; r.state = RowState::Clean; break;
        case RowState::Deleted: r.state = RowState::Clean; break;
        default: break;
        }
    }
}

// ---- persistence

QString Recordset::SaveToXml() const {
    // Works only on a set that holds all its rows.
    m_d->requireOpen("Save");
    if (m_d->forwardOnly) notForwardOnly(*m_d, QStringLiteral("Saving"));
    return detail::writeRowsetXml(*m_d);
}

// Refuses to overwrite: an existing file raises before any edit is saved.
void Recordset::Save(const QString& path, PersistFormatEnum format) {
    m_d->requireOpen("Save");
    if (m_d->forwardOnly) notForwardOnly(*m_d, QStringLiteral("Saving"));
    if (format != adPersistXML)
        raise(err::FeatureNotAvailable, QStringLiteral("Record sets are saved in the XML format only (adPersistXML)"));
    if (QFileInfo::exists(path)) raise(err::FileExists, QStringLiteral("The file %1 already exists; the record set was not saved").arg(path));
    // A pending edit is saved first, so the file holds it.
    if (m_d->editMode != adEditNone) Update();
    const QByteArray bytes = SaveToXml().toUtf8();
    // The XML is written as UTF-8; a failed write raises with the reason given.
    if (const auto failed = win::tryWriteFile(path, bytes))
        raise(err::WriteFile, QStringLiteral("Write to file failed: %1 (%2)").arg(path, failed->reason));
}

// A closed stream is opened; any other format than XML raises first.
void Recordset::Save(Stream& stream, PersistFormatEnum format) {
    m_d->requireOpen("Save");
    if (m_d->forwardOnly) notForwardOnly(*m_d, QStringLiteral("Saving"));
    if (format != adPersistXML)
        raise(err::FeatureNotAvailable, QStringLiteral("Record sets are saved in the XML format only (adPersistXML)"));
    if (stream.State() != adStateOpen) stream.Open();
    if (m_d->editMode != adEditNone) Update();
    const QString xml = SaveToXml();
    // A text stream gets the text; a binary stream gets its UTF-8 bytes.
    if (stream.Type() == adTypeText) stream.WriteText(xml);
    else stream.Write(xml.toUtf8());
}

}  // namespace ado
