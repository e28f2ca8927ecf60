#pragma once
// The local cube provider's connection (its provider names begin with "MSOLAP").
//
// Opening with CreateCube, InsertInto and Source_DSN creates the cube file named by Data
// Source (see cube.h); opening with only the provider and Data Source opens an existing cube
// file for queries. Provider names that count as usable come from HORALIND_OLAP_PROVIDERS
// (comma-separated, newest first; default "MSOLAP.3,MSOLAP.2,MSOLAP"), so that callers'
// fallbacks between provider versions can be tried out.
//
// A Data Source that names a server (host or host:port) instead of a cube file opens a server
// connection (server.h): with an Initial Catalog to one database and its cubes, without one to
// the server alone, which answers only Catalogs. "OLEDB;" before the string is passed over.
#include "platform/olap/cube.h"
#include "platform/olap/server.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

namespace olap {

// The usable provider names, newest first.
QStringList usableProviders();

class Connection {
public:
    QString ConnectionString() const { return m_connectionString; }
    void setConnectionString(const QString& text) { m_connectionString = text; }

    // Values for the "?" marks of the INSERT INTO statement's SELECT, bound when it runs.
    void setSourceParameters(const QVariantList& values) { m_parameters = values; }

    // Opens (and for a creation string, first builds) the cube. Throws vb::Error with the
    // numbers of errors.h: ProviderNotFound at once for a provider name that is not usable,
    // NoData when the source statement gives no rows, and so on. A server connection fails
    // with LoginFailed when the server refuses the login (the message names the server and the
    // user), NoCatalog for a database that does not exist or serves no cubes, ServerFailed for
    // a server that cannot be reached. A user name given here replaces that of the string.
    void Open(const QString& connectionString = {}, const QString& userId = {}, const QString& password = {},
              long options = -1);
    void Close();
    bool isOpen() const { return m_cube != nullptr || m_server != nullptr; }
    bool isServer() const { return m_server != nullptr; }

    // The provider as opened: for "MSOLAP" the newest usable versioned name.
    QString Provider() const { return m_provider; }
    // The cube's name; on a server the database (Initial Catalog).
    QString DefaultDatabase() const;
    // The cube file's cube; none on a server, whose cubes are chosen by name.
    std::shared_ptr<const Cube> cube() const { return m_cube; }

    // The catalog schema's CATALOG_NAME column: on a server the databases that serve cubes and
    // that the login may enter, in the server's order; for a cube file its cube.
    QStringList Catalogs() const;
    // The names of the catalog's cube definitions, in catalog order (a cube file has one).
    // On a server without a database named, throws NoCatalog.
    QStringList CubeDefs() const;
    // A cube of the catalog by name (without regard to case), read for queries. Throws NoCube
    // (a cube file: OpenFailed) for a name that the catalog does not hold.
    std::shared_ptr<const Cube> cube(const QString& name) const;

private:
    QString m_connectionString;
    QVariantList m_parameters;
    QString m_provider;
    std::shared_ptr<const Cube> m_cube;
    std::shared_ptr<const ServerCatalog> m_server;
};

}  // namespace olap
