// Reading the common settings as every program does at start-up: the settings row, the three
// caption rows, three meta lists of 2,000 values each and the other settings, through the
// program's connection search (which runs the upgrade check) and closing it again. On the
// file database and, when HORALIND_TEST_PG names a server, on the server database (reached
// through HoralindConnection.txt in the database folder, as the common settings program
// reaches it).
//
//   bench_settings                       (five repetitions; the median is printed at the end)
#include "tests/support/testserver.h"
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/schema.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/dao.h"
#include "platform/vb/error.h"
#include "platform/win/dialogs.h"
#include "tests/support/commonrows.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include "tests/support/benchmedian.h"
#include "tests/support/benchprogram.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// Per list, so a full read yields 3 × 2,000 = 6,000 values.
constexpr int kValues = 2000;

QString serverString(const QString& database) { return hltest::testServerConnectionString(database); }

// The tables the read touches, in the current layout (tblReports carries the upgrade's mark).
void createServerSchema(const ado::ConnectionPtr& c) {
    using namespace ado::dao;
    // The server starts empty, so these tables are built by hand here, while the file database
    // gets them from subCreateHLDatabase.
    DatabasePtr db = OpenDatabase(c);
    // The mark the upgrade check looks for sits on tblReports, so the connection search finds the
    // layout current and does not upgrade.
    TableDefPtr reports = hl::subDAOCreateTable(db, QStringLiteral("tblReports"), QStringLiteral("intReportID"), {});
    hl::subDAOAddField(reports, QStringLiteral("numHours"), {}, dbSingle, 0);
    for (int n = 1; n <= 3; ++n) hl::subDAOAddField(reports, QStringLiteral("intMeta%1ID").arg(n), {}, dbLong, 0);
    hl::subDAOAddField(reports, QStringLiteral("strBody"), {}, dbMemo, 0);
    for (int n = 1; n <= 3; ++n) {
        TableDefPtr meta = hl::subDAOCreateTable(db, QStringLiteral("tblMeta%1").arg(n), QStringLiteral("intMeta%1ID").arg(n), {});
        for (const char* f : {"strName", "strCategory", "strSuperCategory"}) hl::subDAOAddField(meta, QLatin1String(f), {}, dbText, 255);
        hl::subDAOAddField(meta, QStringLiteral("curRate"), {}, dbCurrency, 0);
        hl::subDAOAddField(meta, QStringLiteral("blnEnabled"), {}, dbBoolean, 0);
    }
    TableDefPtr settings = hl::subDAOCreateTable(db, QStringLiteral("tblSettings"), QStringLiteral("intSettingsID"), {});
    hl::subDAOAddField(settings, QStringLiteral("intCostCarrier"), {}, dbInteger, 0);
    hl::subDAOAddField(settings, QStringLiteral("intReportTo"), {}, dbInteger, 0);
    hl::subDAOAddField(settings, QStringLiteral("strReportToValue"), {}, dbText, 255);
    TableDefPtr lists = hl::subDAOCreateTable(db, QStringLiteral("tblMetaLists"), QStringLiteral("intMetaListID"), {});
    for (const char* f : {"strMetaListCaption", "strMetaListCategoryCaption", "strMetaListSuperCategoryCaption"})
        hl::subDAOAddField(lists, QLatin1String(f), {}, dbText, 255);
    TableDefPtr other = hl::subDAOCreateTable(db, QStringLiteral("tblOtherSettings"), QStringLiteral("intSettingID"), {});
    hl::subDAOAddField(other, QStringLiteral("strPropName"), {}, dbText, 255);
    hl::subDAOAddField(other, QStringLiteral("strPropValue"), {}, dbMemo, 0);
}

// One transaction holds every insert, so a failure leaves nothing behind, and the per-row cost is
// kept out of the set-up time.
void fill(const ado::ConnectionPtr& c) {
    c->BeginTrans();
    auto run = [&](const QString& sql, const QVariantList& values) { hltest::execute(c, sql, values); };
    // One settings row: cost carrier 2, report-to 2 and the value "reports".
    run(QStringLiteral("INSERT INTO tblSettings (intCostCarrier, intReportTo, strReportToValue) VALUES (?, ?, ?)"),
        {2, 2, QStringLiteral("reports")});
    for (const char* caption : {"Customer", "Task", "Phase"})
        run(QStringLiteral("INSERT INTO tblMetaLists (strMetaListCaption, strMetaListCategoryCaption, strMetaListSuperCategoryCaption) VALUES (?, ?, ?)"),
            {QLatin1String(caption), QStringLiteral("Category"), QStringLiteral("Group")});
    // One prepared command is reused per meta table. For i = 123 in list 2 the row is "Value 0123
    // of list 2", "Category 4", "Group 3", rate 73.0 and enabled. Every tenth value (i % 10 == 0)
    // is disabled.
    for (int n = 1; n <= 3; ++n) {
        auto cmd = ado::Command::create();
        cmd->setActiveConnection(c);
        cmd->setCommandText(QStringLiteral("INSERT INTO tblMeta%1 (strName, strCategory, strSuperCategory, curRate, blnEnabled) VALUES (?, ?, ?, ?, ?)").arg(n));
        for (int i = 0; i < kValues; ++i)
            cmd->Execute(nullptr, {QStringLiteral("Value %1 of list %2").arg(i, 4, 10, QLatin1Char('0')).arg(n), QStringLiteral("Category %1").arg(i % 17),
                                   QStringLiteral("Group %1").arg(i % 5), 50.0 + i % 100, i % 10 != 0});
    }
    // Three other settings, each with the value "1", so that part of the read is not empty.
    for (const char* name : {"ADDepartment", "EnableItems", "HidePersonalMore"})
        run(QStringLiteral("INSERT INTO tblOtherSettings (strPropName, strPropValue) VALUES (?, ?)"), {QLatin1String(name), QStringLiteral("1")});
    c->CommitTrans();
}

// The directory sits behind a unique_ptr so that a Target can be moved out of makeFile and
// makeServer, and its folder is removed when the Target dies. An empty serverDatabase marks the
// file target or an unused server target.
struct Target {
    std::unique_ptr<QTemporaryDir> dir;  // the database folder
    QString serverDatabase;
};

Target makeFile() {
    Target t;
    t.dir = std::make_unique<QTemporaryDir>();
    const QString path = t.dir->filePath(QStringLiteral("Horalind3.mdb"));
    // A database that cannot be created becomes vb::Error 5, which main reports before exiting
    // with 1.
    if (!hl::subCreateHLDatabase(path)) throw vb::Error(5, QStringLiteral("the file database cannot be created"));
    // The upgrade check runs once during set-up, and the program's connection is then closed so
    // that fill works on a connection of its own.
    hl::subCheckUpgrade(path);
    hl::subCloseConnection();
    auto c = ado::Connection::create();
    c->Open(hl::fncAccessConnectionString(path));
    fill(c);
    c->Close();
    return t;
}

Target makeServer() {
    Target t;
    t.dir = std::make_unique<QTemporaryDir>();
    // The process id keeps parallel runs apart. Process 4321 gives hl_bench_settings_4321.
    t.serverDatabase = QStringLiteral("hl_bench_settings_%1").arg(QCoreApplication::applicationPid());
    auto admin = ado::Connection::create();
    admin->Open(serverString(QStringLiteral("postgres")));
    admin->Execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(t.serverDatabase));
    admin->Execute(QStringLiteral("CREATE DATABASE %1").arg(t.serverDatabase));
    admin->Close();
    auto c = ado::Connection::create();
    c->Open(serverString(t.serverDatabase));
    createServerSchema(c);
    fill(c);
    c->Close();
    // The settings program finds the server through this file in the database folder, so
    // readCommonSettings only needs gDBFolder.
    QFile file(t.dir->filePath(QStringLiteral("HoralindConnection.txt")));
    if (!file.open(QIODevice::WriteOnly)) throw vb::Error(75, QStringLiteral("the connection file cannot be written"));
    file.write(serverString(t.serverDatabase).toUtf8());
    return t;
}

void dropServer(const Target& t) {
    // An empty serverDatabase means no server was made, so there is nothing to drop.
    if (t.serverDatabase.isEmpty()) return;
    auto admin = ado::Connection::create();
    admin->Open(serverString(QStringLiteral("postgres")));
    admin->Execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(t.serverDatabase));
}

void readCommonSettings(benchmark::State& state, const Target* target) {
    // Points the connection search at the target's folder. A file target finds Horalind3.mdb
    // there, and a server target finds HoralindConnection.txt.
    hl::gDBFolder = target->dir->path();
    for (auto _ : state) {
        // A fresh settings object in each iteration, so every pass reads the whole set again
        // rather than reusing the last one.
        hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
        const bool ok = hl::gGlobal->ReadGlobalSettings(2, QString());
        int values = 0;
        for (const hl::cMetaDictionary& list : hl::gGlobal->MetaDataLists.Items()) values += list.MetaDic.Count();
        // A failed read or a wrong count stops the run with an error instead of timing an
        // incomplete read.
        if (!ok || values != 3 * kValues) {
            state.SkipWithError("the read did not give three lists of 2,000 values");
            break;
        }
    }
    // Reports throughput as 6,000 values per iteration.
    state.SetItemsProcessed(state.iterations() * 3 * kValues);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    hl::setProgram(hl::profileFor(hl::Deliverable::CommonSettings));
    win::setDialogProvider(std::make_shared<hltest::SilentDialogs>("bench_settings"));

    Target file, server;
    // Only vb::Error is caught here, and it exits with 1 before any benchmark is registered.
    try {
        file = makeFile();
        if (!qEnvironmentVariableIsEmpty("HORALIND_TEST_PG")) server = makeServer();
    } catch (const vb::Error& e) {
        std::fprintf(stderr, "bench_settings: %s\n", e.what());
        return 1;
    }
    benchmark::RegisterBenchmark("ReadCommonSettings/FileDatabase", [&](benchmark::State& s) { readCommonSettings(s, &file); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
    // The server benchmark exists only when makeServer ran, which the non-empty database name
    // shows.
    if (!server.serverDatabase.isEmpty()) {
        benchmark::RegisterBenchmark("ReadCommonSettings/ServerDatabase", [&](benchmark::State& s) { readCommonSettings(s, &server); })
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
    } else {
        std::fprintf(stderr, "bench_settings: HORALIND_TEST_PG is not set; the server database is not measured\n");
    }
    hltest::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const auto& [name, ms] : reporter.medians)
        std::printf("median %s: %.1f ms per read of 3 x %d values\n", name.c_str(), ms, kValues);
    // The global settings are released and the connection closed before the drop, so the server
    // database has no session of this process left on it.
    hl::gGlobal.reset();
    hl::subCloseConnection();
    // Drop errors are swallowed, so cleanup trouble leaves the exit code at 0.
    try {
        dropServer(server);
    } catch (const vb::Error&) {
    }
    return 0;
}
