// Writing reported time: 10,000 rows of the reports table added through a record set in one
// transaction (AddNew, the fields, Update, as the report to the database does), on the file
// database and, when HORALIND_TEST_PG names a server, on the server database. For comparison
// the same rows through a prepared command with bound parameters.
//
//   bench_ado [--benchmark_repetitions=5]      (see reference.sh for the command-line clients)
#include "tests/support/testserver.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/dao.h"
#include "platform/ado/recordset.h"
#include "platform/vb/error.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// Rows written in each timed iteration. It is also multiplied by the iteration count for items
// processed, so the reported rate is in rows per second.
constexpr int kRows = 10000;

// Builds the schema through the DAO layer on an open connection: a persons table, three lookup
// tables and the reports table, each with an autoincrement key. It adds relations from each lookup
// table to the reports table and a few seed rows. Both targets run it, so the two databases
// measure the same tables.
void createSchema(const ado::ConnectionPtr& c) {
    using namespace ado::dao;
    DatabasePtr db = OpenDatabase(c);
    // Each table gets its long autoincrement id first, then the listed fields in order. A primary
    // index named PrimaryKey on that id is appended after the table itself.
    auto table = [&](const QString& name, const QString& id, const QList<QPair<QString, int>>& fields) {
        TableDefPtr t = db->CreateTableDef(name);
        FieldPtr f = t->CreateField(id, dbLong);
        f->setAttributes(dbAutoIncrField);
        t->appendField(f);
        // Only text fields get a size, 255; every other type is created with size 0.
        for (const auto& field : fields) t->appendField(t->CreateField(field.first, field.second, field.second == dbText ? 255 : 0));
        db->appendTableDef(t);
        IndexPtr pk = t->CreateIndex(QStringLiteral("PrimaryKey"));
        pk->setPrimary(true);
        pk->appendField(pk->CreateField(id));
        t->appendIndex(pk);
    };
    table(QStringLiteral("tblPersons"), QStringLiteral("intPersonID"), {{QStringLiteral("strPersonName"), dbText}});
    for (int n = 1; n <= 3; ++n)
        table(QStringLiteral("tblMeta%1").arg(n), QStringLiteral("intMeta%1ID").arg(n), {{QStringLiteral("strName"), dbText}, {QStringLiteral("curRate"), dbCurrency}});
    table(QStringLiteral("tblReports"), QStringLiteral("intReportID"),
          {{QStringLiteral("numHours"), dbSingle}, {QStringLiteral("strSubject"), dbText}, {QStringLiteral("strMonthName"), dbText},
           {QStringLiteral("strWeekdayName"), dbText}, {QStringLiteral("dtmDate"), dbDate}, {QStringLiteral("curCost"), dbCurrency},
           {QStringLiteral("dteReported"), dbDate}, {QStringLiteral("intPersonID"), dbLong}, {QStringLiteral("intMeta1ID"), dbLong},
           {QStringLiteral("intMeta2ID"), dbLong}, {QStringLiteral("intMeta3ID"), dbLong}, {QStringLiteral("strBody"), dbMemo}});
    // Relates a lookup table to tblReports through one column whose name is the same on both
    // sides.
    auto relation = [&](const QString& name, const QString& primary, const QString& column) {
        RelationPtr r = db->CreateRelation(name, primary, QStringLiteral("tblReports"));
        r->appendField(r->CreateField(column));
        db->appendRelation(r);
    };
    relation(QStringLiteral("PersonReports"), QStringLiteral("tblPersons"), QStringLiteral("intPersonID"));
    for (int n = 1; n <= 3; ++n) relation(QStringLiteral("Meta%1Reports").arg(n), QStringLiteral("tblMeta%1").arg(n), QStringLiteral("intMeta%1ID").arg(n));
    // The benchmark rows point at id 1 of tblPersons, tblMeta1 and tblMeta2. tblMeta3 gets no row,
    // and intMeta3ID is never set by the inserts.
    c->Execute(QStringLiteral("INSERT INTO tblPersons (strPersonName) VALUES ('Anna')"));
    c->Execute(QStringLiteral("INSERT INTO tblMeta1 (strName, curRate) VALUES ('Acme', 80)"));
    c->Execute(QStringLiteral("INSERT INTO tblMeta2 (strName) VALUES ('Design')"));
}

// One database for the whole run.
struct Target {
    // Connection the benchmarks write through; it stays open for the whole run.
    ado::ConnectionPtr connection;
    // Owns the temporary folder of the file database, so the folder lives as long as the Target.
    // It is empty for the server target.
    std::unique_ptr<QTemporaryDir> dir;
    // serverDatabase stays empty for the file target, and dropServer returns early on that.
    // adminString opens the maintenance database used to create and drop it.
    QString serverDatabase, adminString;
    QString error;
};

// Makes an empty database file in a fresh temporary folder and closes the DAO handle. It then
// opens it through the Jet provider and builds the schema. Any vb::Error reaches main, which exits
// with 1.
Target makeFile() {
    Target t;
    t.dir = std::make_unique<QTemporaryDir>();
    const QString path = t.dir->filePath(QStringLiteral("Horalind3.mdb"));
    ado::dao::CreateDatabase(path)->Close();
    t.connection = ado::Connection::create();
    t.connection->Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path);
    createSchema(t.connection);
    return t;
}

QString serverString(const QString& database) { return hltest::testServerConnectionString(database); }

// The database name carries the process id, so runs at the same time get separate databases. A
// leftover of the same name is dropped before it is created, and then the benchmark connection
// opens the new database.
Target makeServer() {
    Target t;
    t.serverDatabase = QStringLiteral("hl_bench_ado_%1").arg(QCoreApplication::applicationPid());
    t.adminString = serverString(QStringLiteral("postgres"));
    auto admin = ado::Connection::create();
    admin->Open(t.adminString);
    admin->Execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(t.serverDatabase));
    admin->Execute(QStringLiteral("CREATE DATABASE %1").arg(t.serverDatabase));
    t.connection = ado::Connection::create();
    t.connection->Open(serverString(t.serverDatabase));
    createSchema(t.connection);
    return t;
}

// Closes the benchmark's own connection first. WITH (FORCE) then ends any other session still on
// the database so the drop can go through.
void dropServer(Target& t) {
    if (t.serverDatabase.isEmpty()) return;
    t.connection->Close();
    auto admin = ado::Connection::create();
    admin->Open(t.adminString);
    admin->Execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(t.serverDatabase));
}

// Globals because the registered lambdas capture nothing. They are set only after their target is
// built, and g_server stays null when no server is configured.
Target* g_file = nullptr;
Target* g_server = nullptr;

// Each iteration is one transaction. It opens a dynamic, optimistically locked record set on
// tblReports filtered to intReportID = 0, then adds kRows rows with AddNew, the field values and
// Update. It commits before the table is cleared.
void insertThroughRecordset(benchmark::State& state, Target* target) {
    const ado::ConnectionPtr& c = target->connection;
    const QDateTime reported = QDateTime::currentDateTime();
    for (auto _ : state) {
        c->BeginTrans();
        ado::RecordsetPtr rs = ado::Recordset::create();
        rs->Open(QStringLiteral("Select* from tblReports where intReportID = 0"), c, ado::adOpenDynamic, ado::adLockOptimistic);
        // Fields are taken once and reused for every new row.
        ado::Fields& f = rs->Fields();
        for (int i = 0; i < kRows; ++i) {
            rs->AddNew();
            f[QStringLiteral("numHours")].setValue(1.5);
            // Dates cycle through 365 days from 10 December 2007. For example i = 400 gives 400 %
            // 365 = 35 days on, which is 14 January 2008.
            f[QStringLiteral("dtmDate")].setValue(QDateTime(QDate(2007, 12, 10).addDays(i % 365), QTime(0, 0)));
            f[QStringLiteral("strSubject")].setValue(QStringLiteral("Meeting %1").arg(i));
            f[QStringLiteral("strMonthName")].setValue(QStringLiteral("December"));
            f[QStringLiteral("strWeekdayName")].setValue(QStringLiteral("Monday"));
            f[QStringLiteral("strBody")].setValue(QStringLiteral("Notes of the meeting\r\nsecond line"));
            f[QStringLiteral("intPersonID")].setValue(1);
            f[QStringLiteral("curCost")].setValue(120.0);
            // Read once before the loop, so every row shares one reported time and no clock call
            // falls inside the timing.
            f[QStringLiteral("dteReported")].setValue(reported);
            f[QStringLiteral("intMeta1ID")].setValue(1);
            f[QStringLiteral("intMeta2ID")].setValue(1);
            rs->Update();
        }
        c->CommitTrans();
        // The delete runs untimed, so each iteration starts from an empty table.
        state.PauseTiming();
        c->Execute(QStringLiteral("DELETE FROM tblReports"));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The same eleven values go through one INSERT with positional parameters. Their order must match
// the column list. The command is created inside the iteration, so its setup is part of the timed
// cost.
void insertThroughCommand(benchmark::State& state, Target* target) {
    const ado::ConnectionPtr& c = target->connection;
    const QDateTime reported = QDateTime::currentDateTime();
    for (auto _ : state) {
        c->BeginTrans();
        ado::CommandPtr cmd = ado::Command::create();
        cmd->setActiveConnection(c);
        cmd->setCommandText(QStringLiteral(
            "INSERT INTO tblReports (numHours, dtmDate, strSubject, strMonthName, strWeekdayName, strBody, intPersonID, curCost, "
            "dteReported, intMeta1ID, intMeta2ID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (int i = 0; i < kRows; ++i)
            cmd->Execute(nullptr, {1.5, QDateTime(QDate(2007, 12, 10).addDays(i % 365), QTime(0, 0)), QStringLiteral("Meeting %1").arg(i),
                                   QStringLiteral("December"), QStringLiteral("Monday"), QStringLiteral("Notes of the meeting\r\nsecond line"),
                                   1, 120.0, reported, 1, 1});
        c->CommitTrans();
        state.PauseTiming();
        c->Execute(QStringLiteral("DELETE FROM tblReports"));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

// file and server live on main's stack, so the global pointers stay valid through
// RunSpecifiedBenchmarks. benchmark::Initialize takes its own flags from argv first.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Target file, server;
    try {
        file = makeFile();
        g_file = &file;
        // The server target is built only when HORALIND_TEST_PG is not empty. A failure in either
        // build ends the program before any benchmark is registered.
        if (!qEnvironmentVariableIsEmpty("HORALIND_TEST_PG")) {
            server = makeServer();
            g_server = &server;
        }
    } catch (const vb::Error& e) {
        std::fprintf(stderr, "bench_ado: %s\n", e.what());
        return 1;
    }
    // Real time is measured, so waiting on the database counts and not only this process's CPU
    // time.
    benchmark::RegisterBenchmark("InsertReports/FileDatabase/Recordset", [](benchmark::State& s) { insertThroughRecordset(s, g_file); })
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("InsertReports/FileDatabase/Command", [](benchmark::State& s) { insertThroughCommand(s, g_file); })
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    if (g_server) {
        benchmark::RegisterBenchmark("InsertReports/ServerDatabase/Recordset", [](benchmark::State& s) { insertThroughRecordset(s, g_server); })
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark("InsertReports/ServerDatabase/Command", [](benchmark::State& s) { insertThroughCommand(s, g_server); })
            ->Unit(benchmark::kMillisecond)->UseRealTime();
    } else {
        std::fprintf(stderr, "bench_ado: HORALIND_TEST_PG is not set; the server database is not measured\n");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A failed drop is ignored and the exit code stays 0. For a server that was never made,
    // serverDatabase is empty and dropServer does nothing.
    try {
        dropServer(server);
    } catch (const vb::Error&) {
    }
    return 0;
}
