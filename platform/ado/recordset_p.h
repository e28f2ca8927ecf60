#pragma once
// Internal: the rows and columns of a record set, shared by the record set, its fields and
// the XML persistence.
#include "platform/ado/backend.h"
#include "platform/ado/connection.h"
#include "platform/ado/constants.h"
#include "platform/ado/values.h"

#include <QHash>
#include <QVariant>
#include <QVector>
#include <memory>
#include <vector>

namespace ado::detail {

struct RsColumn : ColumnInfo {
    int attributes = adFldUnspecified;  // as appended; computed from the rest when unspecified
    bool updatable = true;
    int computedAttributes() const;
};

enum class RowState : quint8 {
    Clean,     // as in the database
    Inserted,  // added, not yet written (batch)
    Modified,  // changed, not yet written (batch)
    Deleted,   // deleted, not yet written (batch)
    Gone,      // deleted and written, or an added record dropped
};

struct Row {
    QVector<QVariant> values;
    QVector<QVariant> original;
    RowState state = RowState::Clean;
    bool visible() const { return state != RowState::Deleted && state != RowState::Gone; }
};

struct RecordsetData {
    ObjectStateEnum state = adStateClosed;
    ConnectionPtr connection;
    QString source;
    CursorTypeEnum cursorType = adOpenUnspecified;
    LockTypeEnum lockType = adLockUnspecified;
    QVector<RsColumn> columns;
    std::vector<Row> rows;
    long pos = -1;              // index into rows; -1 before the first, rows.size() after the last
    bool fabricated = false;    // made with Fields.Append, no database behind it
    // Forward-only (a server cursor): rows holds the current row only, read from the result
    // as the record set moves; the result is dropped at the end.
    bool forwardOnly = false;
    std::shared_ptr<OpenResult> result;
    StoredValueReader reader;
    QVector<int> expressionColumns;  // forward-only: the columns typed by each value
    long rowsRead = 0;
    QString baseTable;          // the one table the record set's columns come from
    QHash<QString, QString> insertStatements;  // by the fields a new record sets

    // editing
    EditModeEnum editMode = adEditNone;
    QVector<QVariant> editValues;
    QVector<bool> changed;
    long posBeforeAdd = -1;

    int indexOf(const QString& name) const;     // -1 when absent
    int require(const QString& name) const;     // throws ItemNotFound
    void requireOpen(const char* operation) const;
    bool hasVisibleRows() const;
    bool onRecord() const;                       // a current record that can be read
    const QVector<QVariant>& currentValues() const;  // the edit buffer or the current row
    bool writable() const { return lockType != adLockReadOnly; }
    bool batch() const { return lockType == adLockBatchOptimistic; }
};

// XML persistence
QString writeRowsetXml(const RecordsetData& d);
// Fills columns, rows and base table; throws BadPersistedData naming what is wrong.
void readRowsetXml(RecordsetData& d, const QString& xml);

}  // namespace ado::detail
