/*
 * Opens a connection either to a database server or to a local cube file, building the file first
 * when the string asks for creation. Open drops an "OLEDB;" prefix, checks the requested provider
 * against usableProviders, and then sets m_server or m_cube. isOpen, the catalog queries and cube
 * lookup test m_server before m_cube. A second Open before Close throws ObjectOpen.
 */
#include "platform/olap/connection.h"

#include "platform/ado/connectionstring.h"
#include "platform/olap/errors.h"

#include <QRegularExpression>

namespace olap {

namespace {

// Every error from this file carries the source "MSOLAP" and a number from errors.h.
[[noreturn]] void fail(qint32 number, const QString& text) { throw vb::Error(number, text, QStringLiteral("MSOLAP")); }

// "MSOLAP.3" -> 3, "MSOLAP" -> 0
int versionOf(const QString& name) {
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    // A suffix that is not a number also gives 0, because toInt fails.
    return dot < 0 ? 0 : name.mid(dot + 1).toInt();
}

QString chooseProvider(const QString& asked) {
    const QStringList usable = usableProviders();
    const QString name = asked.trimmed();
    // An empty name, as when the string has no Provider key, fails here too.
    if (!name.startsWith(QLatin1String("MSOLAP"), Qt::CaseInsensitive))
        fail(err::ProviderNotFound, QStringLiteral("Provider %1 is not the local cube provider").arg(name));
    if (name.compare(QLatin1String("MSOLAP"), Qt::CaseInsensitive) == 0) {
        QString best;
        for (const QString& u : usable)
            if (best.isEmpty() || versionOf(u) > versionOf(best)) best = u;
        if (best.isEmpty()) fail(err::ProviderNotFound, QStringLiteral("No version of provider MSOLAP can be used"));
        return best;
    }
    // A versioned name must match a list entry ignoring case, and the entry's own spelling is
    // returned.
    for (const QString& u : usable)
        if (u.compare(name, Qt::CaseInsensitive) == 0) return u;
    fail(err::ProviderNotFound, QStringLiteral("Provider %1 cannot be used").arg(name));
}

}  // namespace

QStringList usableProviders() {
    const QByteArray env = qgetenv("HORALIND_OLAP_PROVIDERS");
    // isNull tells an unset variable from an empty one: set but empty, it lists no providers, so
    // every Open throws ProviderNotFound.
    const QString text = env.isNull() ? QStringLiteral("MSOLAP.3,MSOLAP.2,MSOLAP") : QString::fromUtf8(env);
    QStringList names;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty()) names << part.trimmed();
    return names;
}

void Connection::Open(const QString& connectionString, const QString& userId, const QString& password, long) {
    if (isOpen()) fail(err::ObjectOpen, QStringLiteral("The cube connection is already open"));
    // An empty argument reuses the string stored by setConnectionString.
    if (!connectionString.isEmpty()) m_connectionString = connectionString;
    QString text = m_connectionString.trimmed();
    if (text.startsWith(QLatin1String("OLEDB;"), Qt::CaseInsensitive)) text = text.mid(6);
    if (namesServer(text)) {
        ServerTarget target = serverTarget(text);
        const QString provider = chooseProvider(ado::ConnectionString::parse(text).value(QStringLiteral("Provider")));
        // A given user replaces the string's user and password together, even when the password is
        // empty.
        if (!userId.isEmpty()) {
            target.user = userId;
            target.password = password;
        }
        m_server = std::make_shared<const ServerCatalog>(target);
        m_provider = provider;
        return;
    }
    const ado::ConnectionString ps = parseProviderString(text);
    const QString provider = chooseProvider(ps.value(QStringLiteral("Provider")));
    const QString path = ps.value(QStringLiteral("Data Source"));
    if (path.isEmpty()) fail(err::BadConnectionString, QStringLiteral("The connection string names no cube file (Data Source)"));
    const QString catalog = ps.value(QStringLiteral("Initial Catalog"));
    QString wanted = catalog;
    // Brackets are stripped, so "[Sales]" matches a cube named Sales.
    if (wanted.startsWith(QLatin1Char('[')) && wanted.endsWith(QLatin1Char(']'))) wanted = wanted.mid(1, wanted.size() - 2);
    // Either creation key starts a build, and the build needs all three keys.
    if (ps.contains(QStringLiteral("CreateCube")) || ps.contains(QStringLiteral("InsertInto"))) {
        if (!ps.contains(QStringLiteral("CreateCube")) || !ps.contains(QStringLiteral("InsertInto")) || !ps.contains(QStringLiteral("Source_DSN")))
            fail(err::BadConnectionString, QStringLiteral("Making a cube needs CreateCube, InsertInto and Source_DSN in the connection string"));
        // The cube's name in the file is the Initial Catalog when it is given.
        buildCubeFile(path, ps.value(QStringLiteral("CreateCube")), ps.value(QStringLiteral("InsertInto")),
                      ps.value(QStringLiteral("Source_DSN")), m_parameters, wanted);
    }
    auto cube = Cube::open(path);
    // With no Initial Catalog, whatever cube the file holds is accepted.
    if (!wanted.isEmpty() && wanted.compare(cube->name(), Qt::CaseInsensitive) != 0)
        fail(err::OpenFailed, QStringLiteral("The cube file %1 holds no cube %2").arg(path, catalog));
    // State is set only after the file opens and its name matches, so a failed Open leaves the
    // connection closed.
    m_provider = provider;
    m_cube = cube;
}

void Connection::Close() {
    // Closing a connection that is already closed throws instead of doing nothing.
    if (!isOpen()) fail(err::ObjectClosed, QStringLiteral("The cube connection is not open"));
    m_cube.reset();
    m_server.reset();
}

QString Connection::DefaultDatabase() const {
    if (m_server) return m_server->target().database;
    return m_cube ? m_cube->name() : QString();
}

QStringList Connection::Catalogs() const {
    if (m_server) return m_server->catalogs();
    if (!m_cube) fail(err::ObjectClosed, QStringLiteral("The cube connection is not open"));
    return {m_cube->name()};
}

QStringList Connection::CubeDefs() const {
    if (m_server) return m_server->cubeNames();
    if (!m_cube) fail(err::ObjectClosed, QStringLiteral("The cube connection is not open"));
    return {m_cube->name()};
}

std::shared_ptr<const Cube> Connection::cube(const QString& name) const {
    QString wanted = name.trimmed();
    if (wanted.startsWith(QLatin1Char('[')) && wanted.endsWith(QLatin1Char(']'))) wanted = wanted.mid(1, wanted.size() - 2);
    // The server receives the unbracketed name and raises its own errors for unknown cubes.
    if (m_server) return m_server->cube(wanted);
    if (!m_cube) fail(err::ObjectClosed, QStringLiteral("The cube connection is not open"));
    if (wanted.compare(m_cube->name(), Qt::CaseInsensitive) != 0)
        fail(err::OpenFailed, QStringLiteral("The cube file holds no cube %1").arg(name));
    return m_cube;
}

}  // namespace olap
