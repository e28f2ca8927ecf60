#pragma once
// Record sets with a client cursor: every row is read when the record set opens, then it
// moves, finds, edits, adds and deletes in memory and writes the changes to its connection's
// database - at once (optimistic locking, written at Update and Delete) or together
// (batch-optimistic locking, written at UpdateBatch). Read-only record sets refuse changes.
//
// Record sets with a server cursor (what Execute gives on a connection whose CursorLocation is
// adUseServer) are forward-only and read-only: they read one row at a time as they move, so
// a large result is read once, front to back, without holding it. They move forward only
// (MoveNext, Move with a positive count, Find forward); moving back, MoveLast, positions,
// RecordCount (-1) and Save are not available. A column that is an expression takes the type
// of each value as the database gives it. Closing the connection before the last row ends the
// reading with an error.
//
// A record set can also be made without any database (Fields.Append, then Open without
// source), be disconnected (setActiveConnection(nullptr)) and reconnected, and be saved to
// and opened from the XML rowset format that other programs read (files, text, streams,
// and addresses on a web server).
#include "platform/ado/connection.h"
#include "platform/ado/constants.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class QSqlQuery;

namespace ado {

class Stream;

namespace detail {
struct RecordsetData;
}

// One field of the current record. A light handle: copies refer to the same field.
class Field {
public:
    QString Name() const;
    DataTypeEnum Type() const;
    qint32 DefinedSize() const;
    qint32 ActualSize() const;
    int Attributes() const;
    int Precision() const;
    int NumericScale() const;
    // Where a server's result column comes from: its table's object id and its number in that
    // table, as the server's catalog keeps them (0, 0 for a computed column).
    quint32 SourceTable() const;
    int SourceColumn() const;

    // The value in the current record (Null for a field without value). Throws NoCurrentRecord
    // at BOF or EOF or on a deleted record.
    QVariant Value() const;
    // Sets the value in the current record, converted to the field's type. Throws
    // FeatureNotAvailable on a read-only record set, DataConversion for a value of the wrong kind.
    void setValue(const QVariant& value);
    QVariant OriginalValue() const;  // as read from the database (or last written to it)

    Field(std::shared_ptr<detail::RecordsetData> d, int index) : m_d(std::move(d)), m_index(index) {}

private:
    std::shared_ptr<detail::RecordsetData> m_d;
    int m_index;
};

class Fields {
public:
    int Count() const;
    Field Item(int index) const;            // throws ItemNotFound when out of range
    Field Item(const QString& name) const;  // without regard to letter case; throws ItemNotFound
    Field operator[](int index) const { return Item(index); }
    Field operator[](const QString& name) const { return Item(name); }
    bool contains(const QString& name) const;
    QStringList names() const;

    // Defines a field of a record set that is not open (a record set made without database).
    void Append(const QString& name, DataTypeEnum type, qint32 definedSize = 0, int attributes = adFldUnspecified,
                const QVariant& value = QVariant());
    void Delete(const QString& name);

    explicit Fields(std::shared_ptr<detail::RecordsetData> d) : m_d(std::move(d)) {}

private:
    std::shared_ptr<detail::RecordsetData> m_d;
};

class Recordset : public std::enable_shared_from_this<Recordset> {
public:
    static RecordsetPtr create();
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // ---- properties
    ConnectionPtr ActiveConnection() const;
    // nullptr disconnects an open record set (its rows stay); a connection (re)connects it.
    void setActiveConnection(ConnectionPtr connection);
    // adUseServer for a forward-only record set given by Execute, else adUseClient.
    CursorLocationEnum CursorLocation() const;
    void setCursorLocation(CursorLocationEnum) {}  // record sets opened here use the client's cursor
    CursorTypeEnum CursorType() const;
    void setCursorType(CursorTypeEnum type);
    LockTypeEnum LockType() const;
    void setLockType(LockTypeEnum type);
    QString Source() const;
    void setSource(const QString& source);
    ObjectStateEnum State() const;
    EditModeEnum EditMode() const;
    RecordStatusEnum Status() const;

    // ---- opening and closing
    // source: a table name, a statement, a file path or an http(s) address of a saved record set,
    // or empty for a record set made with Fields.Append. Without connection (nullptr, and no
    // ActiveConnection set before) a non-empty source is a saved record set.
    // Throws: NoTable for a missing table, ErrorsInCommand for a wrong statement, ObjectOpen when
    // open, InvalidConnection without connection for a table or statement, BadPersistedData for
    // a file or answer that is no saved record set, OpeningFile for a missing file.
    void Open(const QString& source = {}, ConnectionPtr connection = nullptr, CursorTypeEnum cursorType = adOpenUnspecified,
              LockTypeEnum lockType = adLockUnspecified, long options = adCmdUnspecified);
    // Opens the record set saved in a stream (from its current position).
    void Open(Stream& stream, LockTypeEnum lockType = adLockUnspecified);
    // Opens the record set saved as text (the text of a file or of a web server's answer).
    void OpenXml(const QString& xmlText, LockTypeEnum lockType = adLockUnspecified);
    void Close();

    // ---- fields
    ado::Fields& Fields() { return m_fields; }
    Field Fields(int index) const { return m_fields.Item(index); }
    Field Fields(const QString& name) const { return m_fields.Item(name); }

    // ---- position
    bool Bof() const;
    bool Eof() const;
    long RecordCount() const;          // -1 when closed
    long AbsolutePosition() const;     // 1-based, or adPosBOF / adPosEOF / adPosUnknown
    void setAbsolutePosition(long position);
    void MoveFirst();                  // throws NoCurrentRecord when there is no record
    void MoveLast();
    void MoveNext();                   // throws NoCurrentRecord at EOF
    void MovePrevious();               // throws NoCurrentRecord at BOF
    void Move(long records);

    // Searches from the current record (skipRows further) for the first record that meets a
    // criterion of the form "field op value": op one of = <> < > <= >= LIKE; value 'text' (a
    // quote inside doubled), #date#, a number, True or False. Text compares without letter case.
    // Not found: the position is EOF (forward) or BOF (backward). The criterion is read, never
    // run as SQL. Throws InvalidArgument for a criterion that cannot be read, ItemNotFound for an
    // unknown field.
    void Find(const QString& criteria, long skipRows = 0, SearchDirectionEnum direction = adSearchForward);

    // ---- changes
    void AddNew();
    // Saves the record being edited or added: at once with optimistic locking (the new record
    // gets the values the database gave it, its autoincrement key included), or as a pending
    // change with batch-optimistic locking. Throws RowNotFound when the record was changed or
    // deleted meanwhile by someone else; the edit stays so that it can be dropped.
    void Update();
    void CancelUpdate();
    void Delete(AffectEnum affect = adAffectCurrent);
    // Writes every pending change in one go (all or nothing).
    void UpdateBatch(AffectEnum affect = adAffectAll);
    void CancelBatch(AffectEnum affect = adAffectAll);

    // ---- persistence (only adPersistXML)
    // Refuses to overwrite an existing file (FileExists).
    void Save(const QString& path, PersistFormatEnum format = adPersistXML);
    void Save(Stream& stream, PersistFormatEnum format = adPersistXML);
    QString SaveToXml() const;  // the text that Save writes

private:
    Recordset();
    friend class Connection;
    friend class Command;
    // Fills the record set from a statement that has just run on the connection.
    void openFromQuery(const ConnectionPtr& connection, QSqlQuery& query, const QString& source,
                       CursorTypeEnum cursorType, LockTypeEnum lockType);
    // Opens forward-only and read-only on a statement that has just run, reading its first row.
    // what names the statement and its database in errors while reading.
    void openStream(const ConnectionPtr& connection, QSqlQuery query, const QString& source, const QString& what);

    std::shared_ptr<detail::RecordsetData> m_d;
    ado::Fields m_fields;
};

}  // namespace ado
