/*
 * A BenchTarget names where a report goes: makeBenchFile and makeBenchServer create one,
 * useBenchTarget turns it into global settings and opens its connection, and dropBenchServer
 * removes a server database afterwards. fillBenchLists writes through whatever connection is open,
 * so it belongs after useBenchTarget.
 */
#pragma once
// The report targets the delivery benchmarks measure: the file database in a folder and,
// with HORALIND_TEST_PG, a server database of their own with the tables a report writes,
// each holding two lists of 20 values.
#include "common/settings/dbcode.h"
#include "common/settings/globals.h"
#include "common/settings/globalsettings.h"
#include "common/settings/schema.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/dao.h"
#include "platform/vb/error.h"
#include "tests/support/testserver.h"

#include <QCoreApplication>
#include <memory>

namespace hltest {

// choice 2 is set by makeBenchFile and 3 by makeBenchServer; connection holds the file path or the
// server connection string.
struct BenchTarget {
    int choice = 2;
    int base = 2;  // the database target of the settings when choice is 4
    QString connection;
    QString serverDatabase;
};

// Creates tblReports, tblMeta1 to tblMeta3 and tblPersons through the DAO helpers, each with the
// key column named in its create call.
inline void createBenchServerSchema(const ado::ConnectionPtr& c) {
    using namespace ado::dao;
    DatabasePtr db = OpenDatabase(c);
    TableDefPtr reports = hl::subDAOCreateTable(db, QStringLiteral("tblReports"), QStringLiteral("intReportID"), {});
    hl::subDAOAddField(reports, QStringLiteral("numHours"), {}, dbSingle, 0);
    for (const char* f : {"strSubject", "strMonthName", "strWeekdayName"}) hl::subDAOAddField(reports, QLatin1String(f), {}, dbText, 255);
    hl::subDAOAddField(reports, QStringLiteral("dtmDate"), {}, dbDate, 0);
    hl::subDAOAddField(reports, QStringLiteral("curCost"), {}, dbCurrency, 0);
    hl::subDAOAddField(reports, QStringLiteral("dteReported"), {}, dbDate, 0);
    hl::subDAOAddField(reports, QStringLiteral("intPersonID"), {}, dbLong, 0);
    for (int n = 1; n <= 3; ++n) hl::subDAOAddField(reports, QStringLiteral("intMeta%1ID").arg(n), {}, dbLong, 0);
    hl::subDAOAddField(reports, QStringLiteral("strBody"), {}, dbMemo, 0);
    for (int n = 1; n <= 3; ++n) {
        TableDefPtr meta = hl::subDAOCreateTable(db, QStringLiteral("tblMeta%1").arg(n), QStringLiteral("intMeta%1ID").arg(n), {});
        for (const char* f : {"strName", "strCategory", "strSuperCategory"}) hl::subDAOAddField(meta, QLatin1String(f), {}, dbText, 255);
        hl::subDAOAddField(meta, QStringLiteral("curRate"), {}, dbCurrency, 0);
        hl::subDAOAddField(meta, QStringLiteral("blnEnabled"), {}, dbBoolean, 0);
    }
    TableDefPtr persons = hl::subDAOCreateTable(db, QStringLiteral("tblPersons"), QStringLiteral("intPersonID"), {});
    hl::subDAOAddField(persons, QStringLiteral("strPersonName"), {}, dbText, 255);
    hl::subDAOAddField(persons, QStringLiteral("strPersonCategory"), {}, dbText, 255);
}

// The two lists of the connection in use: "Value 0" to "Value 19".
inline void fillBenchLists() {
    for (int n = 1; n <= 2; ++n) {
        auto cmd = hl::fncCreateCommand();
        cmd->setCommandText(QStringLiteral("INSERT INTO tblMeta%1 (strName, curRate) VALUES (?, ?)").arg(n));
        // Twenty values per list, rated 40 to 59; blnEnabled is not given.
        for (int i = 0; i < 20; ++i) cmd->Execute(nullptr, {QStringLiteral("Value %1").arg(i), 40.0 + i});
    }
}

inline BenchTarget makeBenchFile(const QString& folder) {
    BenchTarget t;
    const QString path = folder + QStringLiteral("/Horalind3.mdb");
    // Throws vb::Error 5 when creation fails; on success gDBFolder points at the folder as a side
    // effect.
    if (!hl::subCreateHLDatabase(path)) throw vb::Error(5, QStringLiteral("the file database cannot be created"));
    hl::gDBFolder = folder;
    t.choice = 2;
    t.connection = path;
    return t;
}

// A new server database named after `prefix` and this process.
inline BenchTarget makeBenchServer(const QString& prefix) {
    BenchTarget t;
    t.choice = 3;
    // The process id in the name keeps concurrent benchmark processes on separate databases, and
    // the DROP first clears any leftover under the same name.
    t.serverDatabase = prefix + QStringLiteral("_%1").arg(QCoreApplication::applicationPid());
    auto admin = ado::Connection::create();
    // CREATE and DROP DATABASE go through the postgres database, since PostgreSQL cannot drop the
    // database a session is connected to.
    admin->Open(testServerConnectionString(QStringLiteral("postgres")));
    admin->Execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(t.serverDatabase));
    admin->Execute(QStringLiteral("CREATE DATABASE %1").arg(t.serverDatabase));
    admin->Close();
    t.connection = testServerConnectionString(t.serverDatabase);
    auto c = ado::Connection::create();
    c->Open(t.connection);
    createBenchServerSchema(c);
    c->Close();
    return t;
}

inline void dropBenchServer(const BenchTarget& t) {
    // File targets have no server database, so this does nothing for them.
    if (t.serverDatabase.isEmpty()) return;
    auto admin = ado::Connection::create();
    admin->Open(testServerConnectionString(QStringLiteral("postgres")));
    // FORCE ends sessions still connected to the database, such as the program's own.
    admin->Execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(t.serverDatabase));
}

// The global settings and the connection of `t`.
inline void useBenchTarget(const BenchTarget& t) {
    // The previous connection is closed before the settings it came from are replaced.
    hl::subCloseConnection();
    hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
    // Choice 4 reports into the database of its base target.
    hl::gGlobal->ReportTo = t.choice == 4 ? t.base : t.choice;
    hl::gGlobal->ReportToValue = t.connection;
    hl::subSetupConnection();
    // Only a server target runs the SQL schema upgrade.
    if (t.choice == 3) hl::subCheckSQLUpgrade();
}

}  // namespace hltest
