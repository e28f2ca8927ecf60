/*
 * Sets up and tears down fixtures on the PostgreSQL server that hltest::testServerKeywords
 * describes. It runs SQL over a short-lived QPSQL connection, makes databases and roles, grants
 * read access, and runs the external olap-server tool to publish or drop cubes. Every SQL helper
 * goes through runStatements. That function opens a uniquely named connection for each call,
 * reports failures through gtest's ADD_FAILURE and stops at the first statement that fails. The
 * cube helpers build an MSOLAP connection string from the same keywords, so those keywords must
 * name a login allowed to create and drop objects.
 */
#include "olapviewer/tests/servercubes.h"

#include "tests/support/testserver.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#ifndef OLAP_SERVER_TOOL
// A bare program name, so QProcess looks it up on the search path unless the build defines a full
// path.
#define OLAP_SERVER_TOOL "olap-server"
#endif

namespace cvtest {

bool serverConfigured() { return hltest::testServerConfigured(); }

QString serverAddress() {
    const auto kw = hltest::testServerKeywords();
    QString address = kw.value(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    if (kw.contains(QStringLiteral("port"))) address += QLatin1Char(':') + kw.value(QStringLiteral("port"));
    return address;
}

QString osUserName() {
    // Uses the effective uid's passwd entry and falls back to $USER when getpwuid finds none.
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : qEnvironmentVariable("USER");
}

// Runs the statements; the first value the last one gives goes to `value` when asked for.
static bool runStatements(const QString& database, const QStringList& statements, QString* value) {
    const auto kw = hltest::testServerKeywords();
    // A fresh UUID name for each call means two calls never share or replace one registered
    // connection, even when tests run at the same time.
    const QString name = QStringLiteral("cvtest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(kw.value(QStringLiteral("host"), QStringLiteral("127.0.0.1")));
        if (kw.contains(QStringLiteral("port"))) db.setPort(kw.value(QStringLiteral("port")).toInt());
        // Without a user keyword the login is "postgres", the same default adminConnection uses.
        db.setUserName(kw.value(QStringLiteral("user"), QStringLiteral("postgres")));
        db.setPassword(kw.value(QStringLiteral("password")));
        db.setDatabaseName(database);
        // A failed open records a test failure and sets ok to false, so the loop below breaks
        // before running any statement.
        if (!db.open()) {
            ADD_FAILURE() << db.lastError().text().toStdString();
            ok = false;
        }
        for (const QString& sql : statements) {
            if (!ok) break;
            QSqlQuery q(db);
            // Statements run one by one without a transaction, so those before a failing one stay
            // applied. Every statement that returns a row overwrites *value, so it ends with the
            // first column of the last such statement.
            if (!q.exec(sql)) {
                ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
                ok = false;
            } else if (value && q.next()) {
                *value = q.value(0).toString();
            }
        }
        db.close();
    }
    // The QSqlDatabase handle lives in the block above so it is destroyed before removeDatabase.
    // Qt warns that a connection is still in use if a handle outlives the removal.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool runOnServer(const QString& database, const QStringList& statements) { return runStatements(database, statements, nullptr); }

// Returns an empty string when the query fails or yields no row. A failure is still recorded
// through ADD_FAILURE.
QString runOnServerValue(const QString& database, const QString& sql) {
    QString value;
    runStatements(database, {sql}, &value);
    return value;
}

// Connects to the "postgres" maintenance database because a database cannot be dropped from a
// session on itself. WITH (FORCE) ends other sessions that still hold it open.
bool makeDatabase(const QString& database) {
    return runOnServer(QStringLiteral("postgres"),
                       {QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(database),
                        QStringLiteral("CREATE DATABASE \"%1\"").arg(database)});
}

// Tests run side by side: a role another test makes at the same moment is no failure.
static QString createRoleOnce(const QString& name, const QString& options) {
    // The pg_roles check skips the common case. The exception handler absorbs the race in which
    // another process creates the same role between that check and CREATE ROLE.
    return QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '%1') THEN "
                          "CREATE ROLE \"%1\" %2; END IF; "
                          "EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $$")
        .arg(name, options);
}

// Gives the operating-system user a LOGIN role so a connection that names no user has a role to
// log in as.
bool ensureOsUserRole() { return runOnServer(QStringLiteral("postgres"), {createRoleOnce(osUserName(), QStringLiteral("LOGIN"))}); }

// Makes sure the shared NOLOGIN group hl_password_login exists, then drops and recreates the named
// role, so a password from an earlier run is replaced. Single quotes in the password are doubled,
// so it's becomes 'it''s'.
bool makePasswordRole(const QString& name, const QString& password) {
    return runOnServer(QStringLiteral("postgres"),
                       {createRoleOnce(QStringLiteral("hl_password_login"), QStringLiteral("NOLOGIN")),
                        QStringLiteral("DROP ROLE IF EXISTS \"%1\"").arg(name),
                        QStringLiteral("CREATE ROLE \"%1\" LOGIN PASSWORD '%2' IN ROLE hl_password_login")
                            .arg(name, QString(password).replace(QLatin1Char('\''), QLatin1String("''")))});
}

bool grantReading(const QString& database, const QString& role) {
    return runOnServer(database, {QStringLiteral(
        "DO $$ DECLARE s text; BEGIN FOR s IN SELECT nspname FROM pg_namespace WHERE nspname NOT LIKE 'pg\\_%' "
        "AND nspname <> 'information_schema' LOOP "
        "EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', s, '%1'); "
        "EXECUTE format('GRANT SELECT ON ALL TABLES IN SCHEMA %I TO %I', s, '%1'); END LOOP; END $$").arg(role)});
}

namespace {

// Example: host "db", port "5433", database "sales" and no user or password keyword give
// "Provider=MSOLAP;Data Source=db:5433;Initial Catalog=sales;User ID=postgres".
QString adminConnection(const QString& database) {
    const auto kw = hltest::testServerKeywords();
    QString s = QStringLiteral("Provider=MSOLAP;Data Source=%1;Initial Catalog=%2;User ID=%3")
                    .arg(serverAddress(), database, kw.value(QStringLiteral("user"), QStringLiteral("postgres")));
    if (kw.contains(QStringLiteral("password"))) s += QStringLiteral(";Password=") + kw.value(QStringLiteral("password"));
    return s;
}

bool runTool(const QStringList& args, QString* output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(OLAP_SERVER_TOOL), args);
    // Success needs all three: the tool finishes within 120 seconds, exits normally, and returns
    // code 0. A program that never starts fails the first test.
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    // stderr is merged into stdout above, so the output read here holds the tool's messages,
    // including on failure.
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    return ok;
}

}  // namespace

bool publishCube(const QString& cubeFile, const QString& database, const QString& cube, QString* output) {
    // Arguments in the tool's order: publish, cube file, connection string, cube name.
    return runTool({QStringLiteral("publish"), cubeFile, adminConnection(database), cube}, output);
}

bool dropCube(const QString& database, const QString& cube) {
    // Arguments in the tool's order: drop, connection string, cube name. The output is discarded.
    return runTool({QStringLiteral("drop"), adminConnection(database), cube}, nullptr);
}

}  // namespace cvtest
