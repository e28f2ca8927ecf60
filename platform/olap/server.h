#pragma once
// The analysis server: cubes shared through databases of the PostgreSQL server.
//
// A database serves cubes when it holds the schema `olap` with the table `olap.cubes`, the list
// of its cubes in catalog order (the order in which they were first published). Each cube lies
// in a schema of its own that holds the tables of its cube file (cube.h); publishing a cube
// again fills a new schema and switches the list to it in one transaction, so that readers see
// either the old cube or the new one, never a part.
//
// Server connection strings use the provider's keys:
//   Provider=MSOLAP[.n];Data Source=host[:port];Initial Catalog=database[;User ID=u;Password=p]
// Without a user name the server is entered with the login of the operating-system user, as
// the data layer does for integrated security (libpq's default user, PGUSER where set).
// Persist Security Info, Safety Options and Location are accepted and play no part here.
//
// Every failure is a vb::Error with a number of errors.h; descriptions name the server, the
// database and the user, never the password.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

namespace olap {

class Cube;

// Where a server connection string leads.
struct ServerTarget {
    QString host;      // name or address
    int port = 0;      // 0: the server's default port
    QString database;  // Initial Catalog; empty: none named
    QString user;      // empty: the operating-system user's login
    QString password;
    // "host" or "host:port", for messages.
    QString server() const;
};

// True when the string's Data Source names a server rather than a cube file (a path holds a
// folder separator or ends in ".cub").
bool namesServer(const QString& connectionString);
// Throws BadConnectionString for a string that names no usable server.
ServerTarget serverTarget(const QString& connectionString);

// An open login to one database of the server.
class ServerSession;

// A server database that serves cubes (or the server itself, before a database is chosen).
class ServerCatalog {
public:
    // Enters the target's database, or without one the server's maintenance database. Throws
    // LoginFailed when the server refuses the login, NoCatalog when the named database does
    // not exist or serves no cubes to this login, ServerFailed when the server cannot be reached.
    explicit ServerCatalog(const ServerTarget& target);
    ~ServerCatalog();

    const ServerTarget& target() const { return m_target; }
    // The databases of the server that serve cubes and that this login may enter, in the order
    // of the server's database list (by name).
    QStringList catalogs() const;
    // The cubes of the database, in catalog order. Throws NoCatalog without a database.
    QStringList cubeNames() const;
    // The cube of that name (compared without regard to case), read into memory; a cube that is
    // open already and has not been published again since is handed out again. Throws NoCube.
    std::shared_ptr<const Cube> cube(const QString& name) const;

private:
    ServerTarget m_target;
    std::unique_ptr<ServerSession> m_session;
};

// The administrator's side (olap-server). All three need a database named in the string.

// The longest cube name, in characters; a longer one, or one holding NUL, is refused.
constexpr qsizetype kMostCubeNameLength = 500;
// The name, or BadDefinition saying why it cannot name a cube.
QString checkedCubeName(const QString& name);

// Copies a cube file into the database under its own name or the name given, in one
// transaction: creates `olap` when it is missing, fills a new schema, and only then replaces a
// cube of the same name. The new schema's readers are those of the cube it replaces, or for a
// new cube those who may use the schema `olap`; these may also read the list of cubes.
// Answers the name published.
QString publishCube(const QString& cubeFile, const QString& connectionString, const QString& cubeName = {});

struct PublishedCube {
    QString name;
    QString schema;
    QDateTime published;
};
// The cubes of the database in catalog order; empty when it serves none.
QList<PublishedCube> listCubes(const QString& connectionString);

// Removes a cube from the database. Throws NoCube when it has none of that name.
void dropCube(const QString& connectionString, const QString& cubeName);

}  // namespace olap
