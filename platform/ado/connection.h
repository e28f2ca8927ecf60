#pragma once
// The data layer's connection: one open database (the file database, the server database or
// an ODBC data source), chosen by an old-style connection string (see connectionstring.h).
// Objects are shared (std::shared_ptr), as the old objects were reference counted; a record
// set keeps its connection alive.
#include "platform/ado/connectionstring.h"
#include "platform/ado/constants.h"

#include <QString>
#include <functional>
#include <memory>

namespace ado {

class Connection;
class Recordset;
class Command;
using ConnectionPtr = std::shared_ptr<Connection>;
using RecordsetPtr = std::shared_ptr<Recordset>;
using CommandPtr = std::shared_ptr<Command>;

namespace detail {
class Backend;
}

class Connection : public std::enable_shared_from_this<Connection> {
public:
    static ConnectionPtr create();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The string as given, password included: hand it to nothing that shows or logs it.
    QString ConnectionString() const { return m_connectionString; }
    void setConnectionString(const QString& text);  // not while open
    // The string with its password replaced by "****", for messages and logs.
    QString redactedConnectionString() const;

    int ConnectionTimeout() const { return m_connectionTimeout; }  // seconds; 15
    void setConnectionTimeout(int seconds) { m_connectionTimeout = seconds; }
    int CommandTimeout() const { return m_commandTimeout; }        // kept for the callers; statements are not cut off
    void setCommandTimeout(int seconds) { m_commandTimeout = seconds; }
    // adUseClient (the default): the record sets that Execute gives (here and through a Command)
    // hold all their rows. adUseServer: they are forward-only and read-only and read each row
    // as they move to it, for reading many rows once, front to back (see recordset.h).
    CursorLocationEnum CursorLocation() const { return m_cursorLocation; }
    void setCursorLocation(CursorLocationEnum location) { m_cursorLocation = location; }

    // Opens the database. A non-empty connection string replaces the one set before; a user
    // and password given here replace those of the string. Throws vb::Error naming the
    // database: Unspecified (0x80004005) when it cannot be opened or reached, AuthenticationFailed
    // when the server refuses the login, ProviderNotFound for an unknown provider, ObjectOpen
    // when already open.
    void Open(const QString& connectionString = {}, const QString& userId = {}, const QString& password = {},
              long options = adOptionUnspecified);
    // Closes the database; a transaction still open is rolled back. Record sets that came from
    // this connection stay readable.
    void Close();
    ObjectStateEnum State() const;

    // Runs a statement written by the program (rewritten for the database, see sqldialect.h).
    // Statements that give rows return an open read-only record set; others a closed one.
    RecordsetPtr Execute(const QString& commandText, long* recordsAffected = nullptr, long options = adOptionUnspecified);

    // One transaction at a time (level 1). CommitTrans and RollbackTrans without one are errors.
    long BeginTrans();
    void CommitTrans();
    void RollbackTrans();

    // The current database: the file, or the server database's name.
    QString DefaultDatabase() const;
    BackendKind backendKind() const;
    // The path of the file database; empty for other databases.
    QString databasePath() const;

    // Whether work that this program sent to the server on a connection it gave up (the
    // server fell silent) may still run there: its server process is still alive. Until it
    // is gone, whether that work was stored is not known.
    bool abandonedWorkMayRun() const;

    // For the other classes of the data layer.
    detail::Backend* backend() const { return m_backend.get(); }
    detail::Backend& openBackend(const char* operation) const;  // throws when not open

    // Runs fn so that its writes happen all or not at all, inside the caller's transaction too.
    void atomically(const std::function<void()>& fn);
    // Inside a transaction: waits until no other program holds the lock of this name and holds
    // it until the transaction ends (an advisory lock on the server database; the file
    // database's transactions hold its write lock already). What the connection knew of the
    // tables is read afresh afterwards, as another program may have changed them meanwhile.
    void lockExclusively(const QString& name);

private:
    Connection() = default;
    QString m_connectionString;
    int m_connectionTimeout = 15;
    int m_commandTimeout = 30;
    CursorLocationEnum m_cursorLocation = adUseClient;
    std::unique_ptr<detail::Backend> m_backend;
    int m_savepoints = 0;
};

}  // namespace ado
