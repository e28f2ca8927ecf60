#pragma once
// Databases and roles on the test PostgreSQL server (HORALIND_TEST_PG) for the tests of the
// analysis server: made fresh for one test and removed at its end. Statements go through libpq
// as the server's superuser; names are made by the tests themselves.
#include "tests/support/testserver.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <libpq-fe.h>

#include <memory>

namespace olaptest {

// A literal for a libpq keyword string.
inline QString keywordValue(const QString& v) {
    QString s = v;
    s.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("'"), QLatin1String("\\'"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// A name in SQL.
inline QString sqlName(const QString& name) { return QLatin1Char('"') + QString(name).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"'); }

// Runs statements on a database of the test server as its superuser; empty when fine, else
// the server's message.
inline QString runSql(const QString& database, const QStringList& statements) {
    const QString info = qEnvironmentVariable("HORALIND_TEST_PG") + QStringLiteral(" dbname=") + keywordValue(database);
    PGconn* c = PQconnectdb(info.toUtf8().constData());
    std::unique_ptr<PGconn, void (*)(PGconn*)> guard(c, PQfinish);
    if (PQstatus(c) != CONNECTION_OK) return QString::fromUtf8(PQerrorMessage(c));
    for (const QString& sql : statements) {
        PGresult* r = PQexec(c, sql.toUtf8().constData());
        const ExecStatusType s = PQresultStatus(r);
        const QString msg = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
        if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) return sql + QStringLiteral(": ") + msg;
    }
    return QString();
}

// The first value of a query, or a null string.
inline QString sqlValue(const QString& database, const QString& sql) {
    const QString info = qEnvironmentVariable("HORALIND_TEST_PG") + QStringLiteral(" dbname=") + keywordValue(database);
    PGconn* c = PQconnectdb(info.toUtf8().constData());
    std::unique_ptr<PGconn, void (*)(PGconn*)> guard(c, PQfinish);
    if (PQstatus(c) != CONNECTION_OK) return QString();
    PGresult* r = PQexec(c, sql.toUtf8().constData());
    QString v;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0)) v = QString::fromUtf8(PQgetvalue(r, 0, 0));
    PQclear(r);
    return v;
}

inline QString maintenanceDatabase() { return hltest::testServerKeywords().value(QStringLiteral("dbname"), QStringLiteral("postgres")); }

// "host:port" of the test server, as a Data Source.
inline QString serverName() {
    const auto kw = hltest::testServerKeywords();
    QString s = kw.value(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    if (kw.contains(QStringLiteral("port"))) s += QLatin1Char(':') + kw.value(QStringLiteral("port"));
    return s;
}

// The superuser of the test server.
inline QString adminUser() { return hltest::testServerKeywords().value(QStringLiteral("user"), QStringLiteral("postgres")); }

// A name unique to this test process: prefix_<pid>_<n>suffix
inline QString uniqueName(const QString& prefix, const QString& suffix = {}) {
    static int counter = 0;
    return QStringLiteral("%1_%2_%3%4").arg(prefix).arg(QCoreApplication::applicationPid()).arg(++counter).arg(suffix);
}

// Databases and roles made for one test, removed at its end (databases first, so that the
// roles hold nothing any more).
class ServerScratch {
public:
    ~ServerScratch() {
        for (const QString& d : m_databases) runSql(maintenanceDatabase(), {QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(sqlName(d))});
        for (const QString& r : m_roles) runSql(maintenanceDatabase(), {QStringLiteral("DROP ROLE IF EXISTS %1").arg(sqlName(r))});
    }
    // Empty when made, else why not.
    QString database(const QString& name) {
        m_databases << name;
        return runSql(maintenanceDatabase(), {QStringLiteral("CREATE DATABASE %1").arg(sqlName(name))});
    }
    QString role(const QString& name, const QString& options = QStringLiteral("LOGIN")) {
        m_roles << name;
        return runSql(maintenanceDatabase(), {QStringLiteral("CREATE ROLE %1 %2").arg(sqlName(name), options)});
    }

private:
    QStringList m_databases, m_roles;
};

// Sets an environment variable for one scope.
class EnvScope {
public:
    EnvScope(const char* name, const QByteArray& value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        if (value.isNull()) qunsetenv(name);
        else qputenv(name, value);
    }
    ~EnvScope() {
        if (m_had) qputenv(m_name, m_old);
        else qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

}  // namespace olaptest
