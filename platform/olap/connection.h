#pragma once
// The local cube provider's connection (its provider names begin with "MSOLAP").
//
// Opening with CreateCube, InsertInto and Source_DSN creates the cube file named by Data
// Source (see cube.h); opening with only the provider and Data Source opens an existing cube
// file for queries. Provider names that count as usable come from HORALIND_OLAP_PROVIDERS
// (comma-separated, newest first; default "MSOLAP.3,MSOLAP.2,MSOLAP"), so that callers'
// fallbacks between provider versions can be tried out.
#include "platform/olap/cube.h"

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
    // NoData when the source statement gives no rows, and so on.
    void Open(const QString& connectionString = {}, const QString& userId = {}, const QString& password = {},
              long options = -1);
    void Close();
    bool isOpen() const { return m_cube != nullptr; }

    // The provider as opened: for "MSOLAP" the newest usable versioned name.
    QString Provider() const { return m_provider; }
    // The cube's name.
    QString DefaultDatabase() const { return m_cube ? m_cube->name() : QString(); }
    std::shared_ptr<const Cube> cube() const { return m_cube; }

private:
    QString m_connectionString;
    QVariantList m_parameters;
    QString m_provider;
    std::shared_ptr<const Cube> m_cube;
};

}  // namespace olap
