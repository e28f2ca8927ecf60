/*
 * Implements the connection over a detail::Backend that detail::makeBackend builds for the kind
 * resolveTarget reads from the connection string, plus the error helpers the data layer throws
 * with. The connection counts as open only while m_backend exists and reports itself open, and
 * each database operation reaches the backend through openBackend, which throws InvalidConnection
 * otherwise. Open must come before Execute, the transaction calls, lockExclusively and atomically,
 * and BeginTrans before CommitTrans or RollbackTrans. m_savepoints numbers the savepoints that
 * atomically sets inside a caller's transaction and restarts at each Open.
 */
#include "platform/ado/connection.h"

#include "platform/ado/backend.h"
#include "platform/ado/errors.h"
#include "platform/ado/recordset.h"

#include <QSqlError>
#include <QSqlQuery>

namespace ado {

// Never returns: it always throws, and raiseOpen relies on that.
void raise(qint32 number, const QString& description) { throw vb::Error(number, description, QStringLiteral("ado")); }

// Only an OpenError carries a failure kind; any other vb::Error gives None, so callers can test
// every error the same way.
OpenFailure openFailureOf(const vb::Error& e) {
    const auto* open = dynamic_cast<const OpenError*>(&e);
    return open ? open->failure() : OpenFailure::None;
}

// True only for the listed kinds: a busy, starting or unreachable server, a locked file, a full
// disk, a lost connection and the two timeouts. Every other kind, None included, gives false.
bool retryMayHelp(OpenFailure failure) {
    switch (failure) {
    case OpenFailure::ServerFull:
    case OpenFailure::ServerStarting:
    case OpenFailure::ServerUnreachable:
    case OpenFailure::FileLocked:
    case OpenFailure::DiskFull:
    case OpenFailure::ConnectionLost:
    case OpenFailure::LockTimeout:
    case OpenFailure::StatementTimeout: return true;
    default: return false;
    }
}

// With no failure kind a plain vb::Error is thrown, because raise does not return; otherwise an
// OpenError that openFailureOf reads back.
void raiseOpen(OpenFailure failure, qint32 number, const QString& description) {
    if (failure == OpenFailure::None) raise(number, description);
    throw OpenError(failure, number, description);
}

// The constructor is private, so a connection lives only inside a shared_ptr, which
// shared_from_this in Execute needs.
ConnectionPtr Connection::create() { return ConnectionPtr(new Connection()); }

Connection::~Connection() {
    if (m_backend) m_backend->close();
}

void Connection::setConnectionString(const QString& text) {
    if (State() == adStateOpen)
        raise(err::ObjectOpen, QStringLiteral("The connection string cannot be changed while the connection is open"));
    m_connectionString = text;
}

QString Connection::redactedConnectionString() const { return ConnectionString::redact(m_connectionString); }

bool Connection::abandonedWorkMayRun() const { return m_backend && m_backend->isOpen() && m_backend->abandonedWorkMayRun(); }

// The options argument is not read.
void Connection::Open(const QString& connectionString, const QString& userId, const QString& password, long) {
    if (State() == adStateOpen)
        raise(err::ObjectOpen, QStringLiteral("The connection to %1 is open already").arg(m_backend->describe()));
    // An empty argument keeps the string set before.
    if (!connectionString.isEmpty()) m_connectionString = connectionString;
    ConnectionTarget target = resolveTarget(m_connectionString);
    if (!userId.isEmpty()) target.user = userId;
    if (!password.isEmpty()) target.password = password;
    // ConnectionTimeout counts only when it is above zero and the string has no "Connect Timeout"
    // key; otherwise the timeout readTimeout took from the string stays.
    if (m_connectionTimeout > 0 && !ConnectionString::parse(m_connectionString).contains(QStringLiteral("Connect Timeout")))
        target.connectTimeoutSeconds = m_connectionTimeout;
    auto backend = detail::makeBackend(target.kind);
    backend->open(target);
    // m_backend changes only after open has succeeded, so an Open that throws leaves the
    // connection as it was.
    m_backend = std::move(backend);
    m_savepoints = 0;
}

void Connection::Close() {
    // Only a missing backend is refused; a backend that is no longer open is still closed and
    // dropped.
    if (!m_backend) raise(err::ObjectClosed, QStringLiteral("Operation is not allowed when the object is closed: the connection is not open"));
    m_backend->close();
    m_backend.reset();
}

ObjectStateEnum Connection::State() const { return m_backend && m_backend->isOpen() ? adStateOpen : adStateClosed; }

detail::Backend& Connection::openBackend(const char* operation) const {
    if (!m_backend || !m_backend->isOpen())
        raise(err::InvalidConnection, QStringLiteral("%1 needs an open connection; the connection is closed").arg(QLatin1String(operation)));
    return *m_backend;
}

RecordsetPtr Connection::Execute(const QString& commandText, long* recordsAffected, long) {
    detail::Backend& b = openBackend("Execute");
    // The rewrite may give several statements, and a database to switch to before they run.
    const SqlDialect::Result r = b.rewrite(commandText);
    if (!r.useDatabase.isEmpty()) b.useDatabase(r.useDatabase);
    RecordsetPtr result = Recordset::create();
    long affected = 0;
    auto self = shared_from_this();
    // Statements run in order. The result is the record set of the last one that gave rows, and
    // affected adds up the positive counts of the others: an UPDATE of 3 rows followed by a DELETE
    // of 2 gives 5 and a closed record set.
    for (const QString& statement : r.statements) {
        const QString what = QStringLiteral("The statement \"%1\" failed on %2").arg(commandText.left(300), b.describe());
        QSqlQuery q = b.runText(statement, what);
        if (q.isSelect()) {
            result = Recordset::create();
            // A server cursor takes the query over and reads it row by row; a client cursor copies
            // all rows into a static, read-only set.
            if (m_cursorLocation == adUseServer) result->openStream(self, std::move(q), commandText, what);
            else result->openFromQuery(self, q, commandText, adOpenStatic, adLockReadOnly);
        } else if (q.numRowsAffected() > 0) {
            affected += q.numRowsAffected();
        }
    }
    // Lets the backend read afresh what it knew of the tables after the statements changed them.
    if (r.schemaChange) b.schemaChanged();
    if (recordsAffected) *recordsAffected = affected;
    return result;
}

long Connection::BeginTrans() {
    detail::Backend& b = openBackend("BeginTrans");
    if (b.inTransaction())
        raise(err::IllegalOperation, QStringLiteral("A transaction is open already on %1; transactions do not nest here").arg(b.describe()));
    b.begin();
    // The level is always 1, as transactions do not nest.
    return 1;
}

void Connection::CommitTrans() {
    detail::Backend& b = openBackend("CommitTrans");
    if (!b.inTransaction()) raise(err::IllegalOperation, QStringLiteral("No transaction is open on %1").arg(b.describe()));
    b.commit();
}

void Connection::RollbackTrans() {
    detail::Backend& b = openBackend("RollbackTrans");
    if (!b.inTransaction()) raise(err::IllegalOperation, QStringLiteral("No transaction is open on %1").arg(b.describe()));
    b.rollback();
}

QString Connection::DefaultDatabase() const { return m_backend ? m_backend->currentDatabase() : QString(); }

BackendKind Connection::backendKind() const {
    if (m_backend) return m_backend->kind();
    try {
        return resolveTarget(m_connectionString).kind;
    } catch (const vb::Error&) {
        // When the string cannot be resolved, FileDatabase is reported instead of an error.
        return BackendKind::FileDatabase;
    }
}

QString Connection::databasePath() const {
    return m_backend && m_backend->kind() == BackendKind::FileDatabase ? m_backend->currentDatabase() : QString();
}

void Connection::lockExclusively(const QString& name) {
    detail::Backend& b = openBackend("Locking");
    if (!b.inTransaction())
        raise(err::IllegalOperation, QStringLiteral("The lock %1 on %2 needs a transaction").arg(name, b.describe()));
    b.lockExclusively(name);
    // Called after the lock is held, so the tables are read afresh only once no other program can
    // still change them.
    b.schemaChanged();
}

void Connection::atomically(const std::function<void()>& fn) {
    detail::Backend& b = openBackend("Writing changes");
    // Without a caller's transaction fn gets one of its own; an error in the rollback is swallowed
    // so that fn's own exception reaches the caller.
    if (!b.inTransaction()) {
        b.begin();
        try {
            fn();
            b.commit();
        } catch (...) {
            try {
                b.rollback();
            } catch (...) {
            }
            throw;
        }
        return;
    }
    // Inside a transaction on ODBC, fn runs with no savepoint, so writes fn made before failing
    // are undone only if the caller rolls back.
    if (b.kind() == BackendKind::Odbc) {  // no savepoints promised there
        fn();
        return;
    }
    // The counter keeps names distinct on this connection, nested calls included: the first gives
    // hl_atomic_1, the next hl_atomic_2.
    const QString name = QStringLiteral("hl_atomic_%1").arg(++m_savepoints);
    b.runText(QStringLiteral("SAVEPOINT ") + name, QStringLiteral("A savepoint cannot be set on %1").arg(b.describe()));
    try {
        fn();
        b.runText(QStringLiteral("RELEASE SAVEPOINT ") + name, QStringLiteral("A savepoint cannot be released on %1").arg(b.describe()));
    } catch (...) {
        try {
            // Undoes fn's writes and then drops the savepoint; errors here are swallowed so that
            // fn's exception is the one rethrown.
            b.runText(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name, QStringLiteral("Rolling back"));
            b.runText(QStringLiteral("RELEASE SAVEPOINT ") + name, QStringLiteral("Rolling back"));
        } catch (...) {
        }
        throw;
    }
}

}  // namespace ado
