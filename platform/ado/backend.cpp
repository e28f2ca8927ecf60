/*
 * Keeps one named Qt database connection per backend and layers shared statement handling over it.
 * Rewritten texts, single-table lookups and prepared statements are cached by their text. Results
 * still being read row by row are tracked through weak pointers so that removing the connection
 * can end them. Every call that waits on the database goes through answered(), and a refused call
 * becomes an error through failure(). addDatabase() must run before database() returns a usable
 * connection, and close() rolls back an open transaction before the connection is removed.
 */
#include "platform/ado/backend.h"

#include "platform/ado/errors.h"
#include "platform/ado/serverwait.h"
#include "platform/ado/values.h"
#include "platform/vb/variant.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QUuid>

namespace ado::detail {

// Compares names without regard to letter case and returns the first match, so "ID" finds a column
// spelled "id".
int TableInfo::indexOf(const QString& column) const {
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(column, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool TableInfo::hasKey() const {
    for (const ColumnInfo& c : columns)
        if (c.key) return true;
    return false;
}

// A connection exists only after addDatabase() has set its name.
Backend::~Backend() {
    if (!m_connectionName.isEmpty()) removeDatabase();
}

QSqlDatabase Backend::database() const { return QSqlDatabase::database(m_connectionName, false); }

// The counter is shared by every backend, and fetchAndAddRelaxed returns the value before adding,
// so the first name made is hl_ado_0, the next hl_ado_1.
QSqlDatabase Backend::addDatabase(const QString& driver) {
    static QAtomicInt counter;
    m_connectionName = QStringLiteral("hl_ado_%1").arg(counter.fetchAndAddRelaxed(1));
    return QSqlDatabase::addDatabase(driver, m_connectionName);
}

void Backend::removeDatabase() {
    // Cached statements and open results are dropped before the connection is removed, so no query
    // still uses it. A result cut off here is marked so that its record set knows rows are
    // missing.
    m_statements.clear();
    for (const std::weak_ptr<OpenResult>& w : m_openResults) {
        if (const std::shared_ptr<OpenResult> r = w.lock(); r && r->query) {
            r->query->finish();
            r->query.reset();
            r->cut = true;
        }
    }
    m_openResults.clear();
    if (m_connectionName.isEmpty()) return;
    {
        QSqlDatabase db = database();
        if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
}

void Backend::close() {
    if (m_inTransaction && m_open) {
        QSqlDatabase db = database();
        // The rollback is skipped while another call waits on the server, because answered() would
        // refuse it. Its outcome is ignored, and the state is cleared either way.
        if (db.isValid() && db.isOpen() && !m_calling) answered([&] { return db.rollback(); });
    }
    m_inTransaction = false;
    m_open = false;
    m_tables.clear();
    m_booleans.reset();
    m_rewrites.clear();
    removeDatabase();
}

SqlDialect::Result Backend::rewrite(const QString& sql) {
    // beforeRewrite() runs only when the text is not already cached.
    if (const auto* cached = m_rewrites.find(sql)) return *cached;
    beforeRewrite(sql);
    SqlDialect dialect(sqlTarget());
    dialect.isBooleanColumn = [this](const QString& name) { return isBooleanColumn(name); };
    dialect.nocaseCollation = m_nocase;
    const SqlDialect::Result r = dialect.rewrite(sql);
    // statements that change the schema are rewritten afresh each time (they change what the rewriting knows)
    if (!r.schemaChange && r.useDatabase.isEmpty()) m_rewrites.keep(sql, r);
    return r;
}

QString Backend::singleTableOf(const QString& sql) {
    if (const auto* cached = m_singleTables.find(sql)) return *cached;
    const QString table = SqlDialect::singleTableOf(sql);
    // An empty result is cached as well, so a text with no single table is not parsed again.
    m_singleTables.keep(sql, table);
    return table;
}

void Backend::useDatabase(const QString& name) {
    // The base backend has no way to switch databases, so every USE raises here unless a backend
    // overrides this.
    raise(err::ErrorsInCommand, QStringLiteral("USE %1 is not possible on %2").arg(name, describe()));
}

void Backend::schemaChanged() {
    m_statements.clear();
    m_rewrites.clear();
    m_tables.clear();
    m_booleans.reset();
}

// The returned reference points into the cache and stays valid only until prepared() is called
// with an uncached text or schemaChanged() runs.
QSqlQuery& Backend::prepared(const QString& sql) {
    auto it = m_statements.find(sql);
    if (it != m_statements.end()) return *it;
    // Once the cache holds more than 64 statements, it is emptied completely before the next one
    // is added.
    if (m_statements.size() > 64) m_statements.clear();
    return *m_statements.insert(sql, prepareOwn(sql));
}

QSqlQuery Backend::prepareOwn(const QString& sql) {
    QSqlQuery q(database());
    // the server driver fetches a forward-only result row by row and drops it when another
    // statement runs; the whole result is read at once instead
    q.setForwardOnly(kind() != BackendKind::PostgreSql);
    if (!answered([&] { return q.prepare(sql); }))
        throw failure(q.lastError(), QStringLiteral("The statement \"%1\" failed on %2").arg(sql.left(300), describe()));
    return q;
}

std::shared_ptr<OpenResult> Backend::keepOpen(QSqlQuery query, const QString& what) {
    auto r = std::make_shared<OpenResult>();
    r->query = std::move(query);
    r->what = what;
    // Expired entries are pruned on every call, so the list grows only with results that are still
    // alive. The record set owns the result, and the backend holds only a weak pointer.
    std::erase_if(m_openResults, [](const std::weak_ptr<OpenResult>& w) { return w.expired(); });
    m_openResults.push_back(r);
    return r;
}

void Backend::run(QSqlQuery& q, const QVariantList& values, const QString& what) {
    // Values are bound by position from 0, each one converted by toStorage().
    for (int i = 0; i < values.size(); ++i) q.bindValue(i, toStorage(values[i]));
    if (!answered([&] { return q.exec(); })) {
        // The error is copied before finish() releases the query.
        const QSqlError e = q.lastError();
        q.finish();
        throw failure(e, what);
    }
}

void Backend::finishWrite(QSqlQuery& q, const QString& what) {
    // Reads the remaining rows only to make the statement end. An error at that end shows up in
    // lastError() after the loop.
    while (q.next()) {
    }
    if (q.lastError().isValid()) {
        const QSqlError e = q.lastError();
        q.finish();
        throw translate(e, what);
    }
}

QSqlQuery Backend::runText(const QString& sql, const QString& what) {
    QSqlQuery q(database());
    q.setForwardOnly(kind() != BackendKind::PostgreSql);
    if (!answered([&] { return q.exec(sql); })) throw failure(q.lastError(), what);
    return q;
}

void Backend::begin() {
    QSqlDatabase db = database();
    if (!answered([&] { return db.transaction(); })) throw failure(db.lastError(), QStringLiteral("A transaction cannot be started on %1").arg(describe()));
    // The flag is set only once the transaction has really begun.
    m_inTransaction = true;
}

void Backend::commit() {
    QSqlDatabase db = database();
    if (!answered([&] { return db.commit(); })) {
        const QSqlError e = db.lastError();
        throw failure(e, QStringLiteral("The transaction on %1 cannot be committed").arg(describe()));
    }
    // After a failed commit the flag stays set, so close() still tries a rollback.
    m_inTransaction = false;
}

void Backend::rollback() {
    QSqlDatabase db = database();
    // The flag is cleared before the call, so a failed rollback still leaves the backend outside a
    // transaction.
    m_inTransaction = false;
    if (!answered([&] { return db.rollback(); })) throw failure(db.lastError(), QStringLiteral("The transaction on %1 cannot be rolled back").arg(describe()));
}

bool Backend::answered(const std::function<bool()>& call) {
    // m_silent is reset for every call, so it only ever describes the latest one.
    m_silent = false;
    // Backends other than PostgreSQL run the call directly on the calling thread, with no guard
    // against nesting.
    if (kind() != BackendKind::PostgreSql) return call();
    // a window's event during a wait never starts a second statement on the same connection
    // (input and timers wait); anything else that tries is refused
    if (m_calling)
        raise(err::IllegalOperation, QStringLiteral("A statement cannot start on %1 while another one waits for its answer").arg(describe()));
    m_calling = true;
    bool ok = false;
    try {
        // the socket is looked up while the wait runs: an opening has none before it connects
        const QSqlDatabase db = database();
        // The driver pointer is captured so that the watching thread can ask for the socket on
        // each look.
        const QSqlDriver* driver = db.isValid() ? db.driver() : nullptr;
        m_silent = waitOnServer([this, driver] { return driver ? socketOf(driver->handle()) : -1; }, [&] { ok = call(); });
    } catch (...) {
        m_calling = false;
        throw;
    }
    m_calling = false;
    if (m_silent) gaveUpConnection();
    // A call counts as successful only when it returned true and the server did not fall silent.
    return ok && !m_silent;
}

OpenError Backend::failure(const QSqlError& e, const QString& what) const {
    // The server's silence takes precedence over whatever error the driver reported.
    if (m_silent)
        return OpenError(OpenFailure::ConnectionLost, err::Unspecified, what + QStringLiteral(": ") + serverSilenceText(serverName()));
    return translate(e, what);
}

ColumnInfo columnOf(const QSqlField& f) {
    ColumnInfo c;
    c.name = f.name();
    c.type = typeFromMetaType(f.metaType().id());
    // A text field whose driver reports no length, such as -1, gets 255. A field of type QString
    // with length 40 becomes adVarWChar of size 40.
    c.definedSize = isTextType(c.type) ? (f.length() > 0 ? f.length() : 255) : defaultSize(c.type);
    return c;
}

QVector<ColumnInfo> Backend::resultColumns(QSqlQuery& q) {
    QVector<ColumnInfo> cols;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i) {
        const QSqlField f = rec.field(i);
        ColumnInfo c = columnOf(f);
        // The table name is empty when the driver does not know it.
        c.baseTable = f.tableName();
        cols.append(c);
    }
    return cols;
}

QVariant Backend::toStorage(const QVariant& v) const {
    // A null or invalid value is bound as a typed null string, not as an untyped variant.
    if (!v.isValid() || v.isNull()) return QVariant(QMetaType::fromType<QString>());
    switch (v.metaType().id()) {
    case QMetaType::Float: return QVariant(static_cast<double>(v.toFloat()));
    // A QUuid is bound as upper-case text in braces.
    case QMetaType::QUuid: return QVariant(v.toUuid().toString(QUuid::WithBraces).toUpper());
    default: return v;
    }
}

// The base form gives text such as "name = ?". In SQL an equality against null is never true, so
// backends that need nulls to match override this.
QString Backend::nullSafeEquals(const QString& column) const { return column + QStringLiteral(" = ?"); }

DataTypeEnum typeFromMetaType(int id) {
    switch (id) {
    case QMetaType::Bool: return adBoolean;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Char: case QMetaType::UChar: case QMetaType::SChar:
        return adInteger;
    // Long and unsigned long map to adBigInt, while 32-bit and smaller integers, signed or not,
    // map to adInteger. Any type not listed becomes adVariant.
    case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Long: case QMetaType::ULong:
        return adBigInt;
    case QMetaType::Double: return adDouble;
    case QMetaType::Float: return adSingle;
    case QMetaType::QString: return adVarWChar;
    case QMetaType::QByteArray: return adLongVarBinary;
    case QMetaType::QDateTime: return adDBTimeStamp;
    case QMetaType::QDate: return adDBDate;
    case QMetaType::QTime: return adDBTime;
    case QMetaType::QUuid: return adGUID;
    default: return adVariant;
    }
}

std::unique_ptr<Backend> makeSqliteBackend();
std::unique_ptr<Backend> makePostgresBackend();
std::unique_ptr<Backend> makeOdbcBackend();

std::unique_ptr<Backend> makeBackend(BackendKind kind) {
    switch (kind) {
    case BackendKind::FileDatabase: return makeSqliteBackend();
    case BackendKind::PostgreSql: return makePostgresBackend();
    case BackendKind::Odbc: return makeOdbcBackend();
    }
    // Reached only for a kind outside the three handled above, which yields no backend.
    return nullptr;
}

}  // namespace ado::detail
