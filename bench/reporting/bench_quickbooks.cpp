// Report target 4 to QuickBooks measured beside what it is held to: the same 200 listed rows
//   Report200Rows/FileDatabase and Report200Rows/CompanyFile - to the file database (target 2)
//   and, one time entry per row, to a company file on this computer; at most twice the time;
//   Report200Rows/ServerDatabase and Report200Rows/ServerCompany - to the server database
//   (target 3) and to the server company on the same server (HORALIND_TEST_PG); at most twice.
//
//   bench_quickbooks                     (medians printed at the end, with the ratios)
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
#include "tests/support/benchtargets.h"
#include "reporting/reportops.h"
#include "reporting/reportrows.h"
#include "reporting/partner/qbdirect.h"
#include "reporting/partner/qdclient.h"
#include "platform/quickbooks/company.h"
#include "platform/quickbooks/settings.h"
#include "tests/support/testserver.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include "tests/support/benchmedian.h"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

// Twenty customers and twenty items named "Value 0" to "Value 19", plus the one employee that
// useQuickBooks names as the user, so the rows sent have names to match on both company kinds.
void fillCompany(qb::Company& c) {
    for (int i = 0; i < 20; ++i) {
        c.addCustomer(QStringLiteral("Value %1").arg(i));
        c.addItem(QStringLiteral("Value %1").arg(i));
    }
    c.addEmployee(QStringLiteral("Anna Berg"), true);
}

// The partner settings of the file database: QuickBooks of the kind, as Anna Berg.
void useQuickBooks(const QString& kind, const QString& location) {
    // The stored parameters are read first so that only the kind, location and user change. A
    // failed write becomes vb::Error 5, which ends the measurement.
    hl::cOHLQDUploadUtility client;
    client.GetQZParameters();
    client.ServerName = kind;
    client.QZLocation = location;
    client.UserID = QStringLiteral("Anna Berg");
    if (!client.SetQZParameters()) throw vb::Error(5, QStringLiteral("the partner settings cannot be written"));
}

// The order is fixed: the target is put in use, then before() writes the partner settings into
// that target, and only then are the common lists read again. This way the report sees the
// settings of the target being measured.
void reportRows(benchmark::State& state, const hltest::BenchTarget* target, const QString& calendarRoot,
                hltest::BenchDialogs* dialogs, std::function<void()> before = {}) {
    hltest::useBenchTarget(*target);
    if (before) before();
    hltest::readCommonLists();
    hltest::reportBenchRows(state, target->choice, calendarRoot, dialogs);
}

}  // namespace

int main(int argc, char** argv) {
    // Offscreen rendering lets the bench run without a display, unless the caller has chosen a
    // platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    auto dialogs = hltest::installBenchDialogs("bench_quickbooks");
    // The confirmation shown after each send is answered by the bench dialogs, so a repetition
    // does not wait on it.
    dialogs->acknowledged << QStringLiteral("Appointment(s) sent to quickbooks");

    QTemporaryDir root;
    hltest::setUpDeliveryFolders(root);

    // Keeps the partner configuration inside the temporary root, which is removed at exit with
    // everything else.
    qputenv("HL_QUICKBOOKS_CONFIG", root.filePath(QStringLiteral("quickbooks.conf")).toUtf8());
    hltest::BenchTarget file, server;
    QString companyFile, companyKeywords;
    try {
        file = hltest::makeBenchFile(root.filePath(QStringLiteral("reports")));
        hltest::useBenchTarget(file);
        hltest::fillBenchLists();
        if (!qEnvironmentVariableIsEmpty("HORALIND_TEST_PG")) {
            server = hltest::makeBenchServer(QStringLiteral("hl_bench_quickbooks"));
            hltest::useBenchTarget(server);
            hltest::fillBenchLists();
        }
        // The program's connection is closed before the company files are made, so the first
        // measured report opens its own.
        hl::subCloseConnection();
        companyFile = root.filePath(QStringLiteral("Company.qbw"));
        auto c = qb::Company::file(companyFile, true);
        fillCompany(c);
        qb::setOpenCompanyFile(companyFile);
        if (!server.serverDatabase.isEmpty()) {
            const auto k = hltest::testServerKeywords();
            // The server company shares host, port and user with the test server but uses its own
            // database. For example, a serverDatabase of hl_bench_quickbooks gives dbname
            // hl_bench_quickbooks_qb.
            companyKeywords = QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
                                  .arg(k.value(QStringLiteral("host")), k.value(QStringLiteral("port")), k.value(QStringLiteral("user")),
                                       server.serverDatabase + QStringLiteral("_qb"));
            // Run through the postgres database so that a leftover _qb database from an earlier
            // run can be dropped before it is made again.
            auto admin = ado::Connection::create();
            admin->Open(hltest::testServerConnectionString(QStringLiteral("postgres")));
            admin->Execute(QStringLiteral("DROP DATABASE IF EXISTS %1_qb").arg(server.serverDatabase));
            admin->Execute(QStringLiteral("CREATE DATABASE %1_qb").arg(server.serverDatabase));
            admin->Close();
            qb::setRemoteServer(companyKeywords);
            auto s = qb::Company::server(companyKeywords, true, QStringLiteral("Bench"));
            fillCompany(s);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_quickbooks: %s\n", e.what());
        return 1;
    } catch (const win::ProcessEnding&) {
        std::fprintf(stderr, "bench_quickbooks: the set-up ended through the error report\n");
        return 1;
    }

    const QString calendars = root.filePath(QStringLiteral("calendars"));
    // Each registration runs 2 real-time iterations over 5 repetitions and reports only the
    // aggregates. The lambdas capture main's locals by reference, so those locals must outlive
    // RunSpecifiedBenchmarks.
    benchmark::RegisterBenchmark("Report200Rows/FileDatabase", [&](benchmark::State& s) { reportRows(s, &file, calendars, dialogs.get()); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true);
    // The same file database, with report target 4 in place of target 2.
    hltest::BenchTarget company = file;
    company.choice = 4;
    benchmark::RegisterBenchmark("Report200Rows/CompanyFile", [&](benchmark::State& s) {
        reportRows(s, &company, calendars, dialogs.get(), [&] { useQuickBooks(QStringLiteral("1"), companyFile); });
    })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true);
    hltest::BenchTarget serverCompany = file;
    serverCompany.choice = 4;
    if (!server.serverDatabase.isEmpty()) {
        benchmark::RegisterBenchmark("Report200Rows/ServerDatabase", [&](benchmark::State& s) { reportRows(s, &server, calendars, dialogs.get()); })
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true);
        // Kind "2" with an empty location selects the server company set by qb::setRemoteServer,
        // where the file case passes kind "1" and the company file path.
        benchmark::RegisterBenchmark("Report200Rows/ServerCompany", [&](benchmark::State& s) {
            reportRows(s, &serverCompany, calendars, dialogs.get(), [&] { useQuickBooks(QStringLiteral("2"), QString()); });
        })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true);
    } else {
        std::fprintf(stderr, "bench_quickbooks: HORALIND_TEST_PG is not set; the server database is not measured\n");
    }
    hltest::MedianReporter reporter;
    try {
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } catch (const win::ProcessEnding&) {
        std::fprintf(stderr, "bench_quickbooks: a report ended through the error report\n");
        return 1;
    }
    benchmark::Shutdown();
    for (const auto& [name, ms] : reporter.medians)
        std::printf("median %s: %.1f ms per report of %d rows\n", name.c_str(), ms, hltest::kBenchRows);
    // A ratio is printed only when both medians are positive, so a pair missing its server side
    // prints nothing.
    auto ratio = [&](const char* a, const char* b) {
        const double x = reporter.medians[a], y = reporter.medians[b];
        if (x > 0 && y > 0) std::printf("%s / %s: %.2f (at most 2)\n", a, b, x / y);
    };
    ratio("Report200Rows/CompanyFile", "Report200Rows/FileDatabase");
    ratio("Report200Rows/ServerCompany", "Report200Rows/ServerDatabase");
    // Reporting state, the connection, the global settings and the partner session are all
    // released before the server databases are dropped.
    hl::resetReportingState();
    hl::subCloseConnection();
    hl::gGlobal.reset();
    hl::subReleaseQBSession();
    // Drop errors are ignored, so an unreachable server at the end does not change the exit code.
    try {
        hltest::dropBenchServer(server);
        if (!server.serverDatabase.isEmpty()) {
            auto admin = ado::Connection::create();
            admin->Open(hltest::testServerConnectionString(QStringLiteral("postgres")));
            admin->Execute(QStringLiteral("DROP DATABASE IF EXISTS %1_qb WITH (FORCE)").arg(server.serverDatabase));
        }
    } catch (const vb::Error&) {
    }
    return 0;
}
