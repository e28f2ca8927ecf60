#pragma once
// Test databases for the data layer: a fresh file database in a temporary folder, or a fresh
// database on the test PostgreSQL server named by HORALIND_TEST_PG (a libpq keyword string
// such as "host=127.0.0.1 port=5432 user=postgres dbname=postgres"). Without that variable the
// server tests are skipped; with it, a server that cannot be reached fails them.
#include "platform/ado/connection.h"
#include "platform/vb/error.h"
#include "tests/support/qt_printers.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace adotest {

// The number of the error that fn raises, 0 when it raises none.
inline qint32 errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const vb::Error& e) {
        return e.number();
    }
    return 0;
}

enum class Db { File, Server };

inline std::string dbName(const testing::TestParamInfo<Db>& info) { return info.param == Db::File ? "File" : "Server"; }

// The server's keywords, in the old connection-string form, for a given database.
QString serverConnectionString(const QString& database);
bool serverConfigured();

// One fresh database for one test; dropped (server) or deleted (file) at the end.
class TestDatabase {
public:
    explicit TestDatabase(Db kind);
    ~TestDatabase();
    // Empty when the database could be made; else why not (the test then fails or skips).
    QString problem() const { return m_problem; }
    bool skipped() const { return m_skipped; }

    QString connectionString() const { return m_connectionString; }
    ado::ConnectionPtr open() const;  // a new open connection
    Db kind() const { return m_kind; }
    QString filePath() const { return m_filePath; }
    QString serverDatabase() const { return m_serverDatabase; }
    QString folder() const { return m_dir.path(); }

private:
    Db m_kind;
    QTemporaryDir m_dir;
    QString m_filePath;
    QString m_serverDatabase;
    QString m_connectionString;
    QString m_problem;
    bool m_skipped = false;
};

// Makes the test database or ends the test: skip when the server is not configured, fail when
// it is configured but cannot be used.
#define ADOTEST_REQUIRE(db)                                                        \
    do {                                                                           \
        if ((db).skipped()) GTEST_SKIP() << (db).problem().toStdString();          \
        if (!(db).problem().isEmpty()) FAIL() << (db).problem().toStdString();     \
    } while (0)

// Creates the tables of the reports database (the layout the reporting programs use) through
// the schema builder, with relations, as the settings code will.
void createReportsSchema(const ado::ConnectionPtr& connection);

}  // namespace adotest
