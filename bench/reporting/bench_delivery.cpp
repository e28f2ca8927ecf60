// Reporting 200 listed rows as OK does after the confirmation: the rows read from the sheet,
// the report record set, one stored row of tblReports and one stamped appointment per row,
// each with its entry in the report journal, and for the file database its compaction. On the file
// database and, when HORALIND_TEST_PG names a server, on the server database.
//
//   bench_delivery                       (five repetitions; the median is printed at the end)
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/outlookcode.h"
#include "common/settings/personalsettings.h"
#include "common/settings/schema.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/dao.h"
#include "platform/ado/recordset.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/owc/spreadsheet.h"
#include "platform/vb/error.h"
#include "platform/win/dialogs.h"
#include "platform/win/folders.h"
#include "platform/win/process.h"
#include "reporting/globals.h"
#include "tests/support/benchdelivery.h"
#include "reporting/reportops.h"
#include "reporting/reportrows.h"
#include "tests/support/testserver.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include "tests/support/benchmedian.h"

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

void createServerSchema(const ado::ConnectionPtr& c) {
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

struct Target {
    int choice = 2;
    QString connection;
    QString serverDatabase;
};

void fillLists() {
    for (int n = 1; n <= 2; ++n) {
        auto cmd = hl::fncCreateCommand();
        cmd->setCommandText(QStringLiteral("INSERT INTO tblMeta%1 (strName, curRate) VALUES (?, ?)").arg(n));
        for (int i = 0; i < 20; ++i) cmd->Execute(nullptr, {QStringLiteral("Value %1").arg(i), 40.0 + i});
    }
}

Target makeFile(const QString& folder) {
    Target t;
    const QString path = folder + QStringLiteral("/Horalind3.mdb");
    if (!hl::subCreateHLDatabase(path)) throw vb::Error(5, QStringLiteral("the file database cannot be created"));
    hl::gDBFolder = folder;
    t.choice = 2;
    t.connection = path;
    return t;
}

Target makeServer() {
    Target t;
    t.choice = 3;
    t.serverDatabase = QStringLiteral("hl_bench_delivery_%1").arg(QCoreApplication::applicationPid());
    auto admin = ado::Connection::create();
    admin->Open(hltest::testServerConnectionString(QStringLiteral("postgres")));
    admin->Execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(t.serverDatabase));
    admin->Execute(QStringLiteral("CREATE DATABASE %1").arg(t.serverDatabase));
    admin->Close();
    t.connection = hltest::testServerConnectionString(t.serverDatabase);
    auto c = ado::Connection::create();
    c->Open(t.connection);
    createServerSchema(c);
    c->Close();
    return t;
}

void dropServer(const Target& t) {
    if (t.serverDatabase.isEmpty()) return;
    auto admin = ado::Connection::create();
    admin->Open(hltest::testServerConnectionString(QStringLiteral("postgres")));
    admin->Execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(t.serverDatabase));
}

void useTarget(const Target& t) {
    hl::subCloseConnection();
    hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
    hl::gGlobal->ReportTo = t.choice;
    hl::gGlobal->ReportToValue = t.connection;
    hl::subSetupConnection();
    if (t.choice == 3) hl::subCheckSQLUpgrade();
}

void reportRows(benchmark::State& state, const Target* target, const QString& calendarRoot, hltest::BenchDialogs* dialogs) {
    useTarget(*target);
    hltest::readCommonLists();
    hltest::reportBenchRows(state, target->choice, calendarRoot, dialogs);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    auto dialogs = hltest::installBenchDialogs("bench_delivery");

    QTemporaryDir root;
    hltest::setUpDeliveryFolders(root);

    Target file, server;
    try {
        file = makeFile(root.filePath(QStringLiteral("reports")));
        useTarget(file);
        fillLists();
        if (!qEnvironmentVariableIsEmpty("HORALIND_TEST_PG")) {
            server = makeServer();
            useTarget(server);
            fillLists();
        }
        hl::subCloseConnection();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_delivery: %s\n", e.what());
        return 1;
    } catch (const win::ProcessEnding&) {
        std::fprintf(stderr, "bench_delivery: the set-up ended through the error report\n");
        return 1;
    }

    const QString calendars = root.filePath(QStringLiteral("calendars"));
    benchmark::RegisterBenchmark("Report200Rows/FileDatabase", [&](benchmark::State& s) { reportRows(s, &file, calendars, dialogs.get()); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true);
    if (!server.serverDatabase.isEmpty()) {
        benchmark::RegisterBenchmark("Report200Rows/ServerDatabase", [&](benchmark::State& s) { reportRows(s, &server, calendars, dialogs.get()); })
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true);
    } else {
        std::fprintf(stderr, "bench_delivery: HORALIND_TEST_PG is not set; the server database is not measured\n");
    }
    hltest::MedianReporter reporter;
    try {
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } catch (const win::ProcessEnding&) {
        std::fprintf(stderr, "bench_delivery: a report ended through the error report\n");
        return 1;
    }
    benchmark::Shutdown();
    for (const auto& [name, ms] : reporter.medians)
        std::printf("median %s: %.1f ms per report of %d rows\n", name.c_str(), ms, hltest::kBenchRows);
    hl::resetReportingState();
    hl::subCloseConnection();
    hl::gGlobal.reset();
    try {
        dropServer(server);
    } catch (const vb::Error&) {
    }
    return 0;
}
