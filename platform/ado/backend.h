#pragma once
// Internal: one open database behind a Connection. The file database (SQLite), the server
// database (PostgreSQL) and ODBC data sources each have their own backend; they share the
// statement handling, the catalog cache and the value conversions.
#include "platform/ado/connectionstring.h"
#include "platform/ado/constants.h"
#include "platform/ado/errors.h"
#include "platform/ado/sqldialect.h"
#include "platform/vb/error.h"

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSqlError;
class QSqlField;

namespace ado::detail {

struct ColumnInfo {
    QString name;                 // as spelled in the database
    DataTypeEnum type = adVarWChar;
    qint32 definedSize = 255;
    int precision = 0;
    int scale = 0;
    bool nullable = true;
    bool key = false;             // part of the primary key (or the identity column of a table without one)
    bool primaryKey = false;      // part of the table's declared primary key
    bool autoIncrement = false;
    bool hasDefault = false;
    QString baseTable;            // the table the column comes from, when known
    QString baseColumn;
    // A server's result column read straight from a table: the table's object id and the
    // column's number in it (PostgreSQL's pg_attribute); 0 for a computed column.
    quint32 sourceTable = 0;
    int sourceColumn = 0;
};

struct TableInfo {
    QString name;                 // as spelled in the database
    QVector<ColumnInfo> columns;
    int indexOf(const QString& column) const;  // without regard to letter case; -1 when absent
    bool hasKey() const;
};

// A result that a forward-only record set is still reading, row by row. Closing the database
// ends it: the query is dropped and the record set learns that its rows were cut off.
struct OpenResult {
    std::optional<QSqlQuery> query;
    QString what;      // names the statement and the database, for errors while reading
    bool cut = false;  // the database was closed before the last row was read
};

class Backend {
public:
    virtual ~Backend();

    virtual BackendKind kind() const = 0;
    virtual SqlTarget sqlTarget() const = 0;
    // Throws vb::Error naming the database that cannot be opened.
    virtual void open(const ConnectionTarget& target) = 0;
    virtual void close();
    bool isOpen() const { return m_open; }
    QSqlDatabase database() const;
    // "the file database /x/Horalind3.mdb", "the server database reports on host:5432"
    QString describe() const { return m_description; }
    QString currentDatabase() const { return m_databaseName; }

    // Statements. rewrite() gives the statements to run for a text written by the program.
    SqlDialect::Result rewrite(const QString& sql);
    // SqlDialect::singleTableOf, remembered by the text (a program runs the same few texts).
    QString singleTableOf(const QString& sql);
    virtual void useDatabase(const QString& name);
    // A prepared statement from the cache (the cache is emptied when the schema changes).
    QSqlQuery& prepared(const QString& sql);
    // A prepared statement of its own, for a result that stays open while others run.
    QSqlQuery prepareOwn(const QString& sql);
    // Keeps a result being read by a forward-only record set, to end it when the database closes.
    std::shared_ptr<OpenResult> keepOpen(QSqlQuery query, const QString& what);
    // Runs a statement; binds the values (converted for the database). Throws a translated error.
    void run(QSqlQuery& q, const QVariantList& values, const QString& what);
    QSqlQuery runText(const QString& sql, const QString& what);
    void schemaChanged();
    // Drops what is known of one table (another program may have changed it).
    void forgetTable(const QString& table) { m_tables.remove(table.toLower()); m_booleans.reset(); }

    // Catalog
    virtual std::optional<TableInfo> tableInfo(const QString& table) = 0;
    virtual QStringList tableNames() = 0;
    virtual bool isBooleanColumn(const QString& lowerName) = 0;
    // The types of the columns of a result that has just been run (before fetching).
    virtual QVector<ColumnInfo> resultColumns(QSqlQuery& q);

    // A value as the database takes it for binding.
    virtual QVariant toStorage(const QVariant& v) const;
    virtual bool supportsReturning() const { return true; }
    // The expression that tests two values for equality, nulls included ("a IS ?").
    virtual QString nullSafeEquals(const QString& column) const;

    // Runs a call that waits on the database (a statement, a transaction's end, the opening):
    // for a server under the limit on silence, off the thread of the windows (serverwait.h).
    // False when the call failed or the server fell silent.
    bool answered(const std::function<bool()>& call);
    // Whether work sent on a connection given up for its silence may still run on this
    // server (see Connection::abandonedWorkMayRun).
    virtual bool abandonedWorkMayRun() { return false; }
    // The error of a call that answered() refused: the server's silence, or the database's error.
    OpenError failure(const QSqlError& e, const QString& what) const;

    // Errors: a database error as a vb::Error naming what failed, which tells its condition
    // (a full disk, a lost connection, ...) where the user can act on it.
    virtual OpenError translate(const QSqlError& e, const QString& what) const = 0;
    // Runs a statement that writes and gives rows (INSERT ... RETURNING): reads what is left of
    // its result, as the write of the file database is committed only when its statement ends,
    // and throws when that end fails (a full disk, the file gone).
    void finishWrite(QSqlQuery& q, const QString& what);

    // Transactions
    virtual void begin();
    // Inside a transaction: the lock of this name, held to the transaction's end (see
    // Connection::lockExclusively). Nothing where the transaction excludes other writers.
    virtual void lockExclusively(const QString& /*name*/) {}
    void commit();
    void rollback();
    bool inTransaction() const { return m_inTransaction; }

protected:
    QString m_connectionName;
    QString m_description;
    QString m_databaseName;
    bool m_open = false;
    bool m_inTransaction = false;
    QHash<QString, TableInfo> m_tables;      // by lower-case name
    std::optional<QSet<QString>> m_booleans; // lower-case names of yes/no columns
    bool m_nocase = false;
    QHash<QString, QSqlQuery> m_statements;
    // What was worked out for a statement text, kept by the text: a program runs the same few
    // texts, and a program that makes up many (values written into the text) stays small.
    template <typename T>
    class ByText {
    public:
        const T* find(const QString& sql) const {
            const auto it = m_values.constFind(sql);
            return it == m_values.constEnd() ? nullptr : &*it;
        }
        void keep(const QString& sql, const T& value) {
            if (m_values.size() > 256) m_values.clear();
            m_values.insert(sql, value);
        }
        void clear() { m_values.clear(); }

    private:
        QHash<QString, T> m_values;
    };
    ByText<SqlDialect::Result> m_rewrites;
    ByText<QString> m_singleTables;
    std::vector<std::weak_ptr<OpenResult>> m_openResults;

    QSqlDatabase addDatabase(const QString& driver);
    void removeDatabase();
    // The socket of the connection to a server given the driver's handle, -1 for none (a file
    // database, not connected yet). Called from the thread that watches a wait too.
    virtual int socketOf(const QVariant& handle) const { Q_UNUSED(handle); return -1; }
    // "host:port" of a server (for the message of its silence).
    virtual QString serverName() const { return describe(); }
    // Called when a call ended by the server's silence, before anything else runs on it.
    virtual void gaveUpConnection() {}
    bool m_silent = false;   // the last call ended by the server's silence
    bool m_calling = false;  // a call waits on the server
    // Runs before a statement text is rewritten (the server backend makes its collation here).
    virtual void beforeRewrite(const QString& sql) { Q_UNUSED(sql); }
};

std::unique_ptr<Backend> makeBackend(BackendKind kind);

// Helpers shared by the backends
DataTypeEnum typeFromMetaType(int metaTypeId);
// A column as the driver describes a field: its name, type and size.
ColumnInfo columnOf(const QSqlField& field);

}  // namespace ado::detail
