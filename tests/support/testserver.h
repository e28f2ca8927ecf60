#pragma once
// The test PostgreSQL server named by HORALIND_TEST_PG (a libpq keyword string such as
// "host=127.0.0.1 port=5432 user=postgres dbname=postgres"), for tests and benchmarks.
#include <QHash>
#include <QString>

namespace hltest {

bool testServerConfigured();
// The keywords of HORALIND_TEST_PG, keys in lower case.
QHash<QString, QString> testServerKeywords();
// The old-style connection string of a database on that server.
QString testServerConnectionString(const QString& database);

}  // namespace hltest
