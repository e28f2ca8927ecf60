#pragma once
// Databases that share cubes on the throw-away PostgreSQL server (HORALIND_TEST_PG), made
// and filled by the tests: cubes published with the olap-server tool, roles that log in as
// the operating-system user or with a password.
#include <QString>
#include <QStringList>

namespace cvtest {

bool serverConfigured();
// The server as a user names it in the dialog: "host:port".
QString serverAddress();
// The operating-system user's name, as which a trusted connection logs in.
QString osUserName();
// Runs statements on a database of the server as its administrator; false (and a test
// failure) when one fails.
bool runOnServer(const QString& database, const QStringList& statements);
// The first value of a query on a database of the server as its administrator.
QString runOnServerValue(const QString& database, const QString& sql);
// A new, empty database (one of the same name is dropped first).
bool makeDatabase(const QString& database);
// A role that logs in as the operating-system user does (when it is missing).
bool ensureOsUserRole();
// A role that logs in only with its password.
bool makePasswordRole(const QString& name, const QString& password);
// olap-server publish FILE CONNECTION CUBE against the database; its output on failure.
bool publishCube(const QString& cubeFile, const QString& database, const QString& cube, QString* output = nullptr);
// Lets a role read the cubes of a database (what an administrator grants readers).
bool grantReading(const QString& database, const QString& role);
// olap-server drop.
bool dropCube(const QString& database, const QString& cube);

}  // namespace cvtest
