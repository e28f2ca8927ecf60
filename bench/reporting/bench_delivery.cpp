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
#include "tests/support/benchtargets.h"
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

// Points the program at the given target, rereads the common lists from it, then lets
// reportBenchRows time the reports with that target's report choice, so each benchmark begins on
// its own database even when another ran before it.
void reportRows(benchmark::State& state, const hltest::BenchTarget* target, const QString& calendarRoot, hltest::BenchDialogs* dialogs) {
    hltest::useBenchTarget(*target);
    hltest::readCommonLists();
    hltest::reportBenchRows(state, target->choice, calendarRoot, dialogs);
}

}  // namespace

int main(int argc, char** argv) {
    // An offscreen platform is set only when none is given, so a caller can still choose a visible
    // one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // benchmark::Initialize runs before the set-up so that the benchmark library's own flags are
    // taken out of argc and argv first.
    benchmark::Initialize(&argc, argv);
    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    auto dialogs = hltest::installBenchDialogs("bench_delivery");

    // The temporary folder lives until main returns, and it holds the databases and calendars the
    // benchmarks use.
    QTemporaryDir root;
    hltest::setUpDeliveryFolders(root);

    hltest::BenchTarget file, server;
    try {
        // Each target is made current before fillBenchLists, so the lists go into that target's
        // database.
        file = hltest::makeBenchFile(root.filePath(QStringLiteral("reports")));
        hltest::useBenchTarget(file);
        hltest::fillBenchLists();
        // The server target is made only when HORALIND_TEST_PG is set; otherwise it keeps an empty
        // serverDatabase, which the check at registration relies on.
        if (!qEnvironmentVariableIsEmpty("HORALIND_TEST_PG")) {
            server = hltest::makeBenchServer(QStringLiteral("hl_bench_delivery"));
            hltest::useBenchTarget(server);
            hltest::fillBenchLists();
        }
        // The set-up's connection is closed here; each benchmark chooses and opens its target
        // again in reportRows.
        hl::subCloseConnection();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_delivery: %s\n", e.what());
        return 1;
    } catch (const win::ProcessEnding&) {
        std::fprintf(stderr, "bench_delivery: the set-up ended through the error report\n");
        return 1;
    }

    const QString calendars = root.filePath(QStringLiteral("calendars"));
    // Two iterations in each of five repetitions give ten timed reports per target, and only their
    // aggregates are reported; the lambda captures by reference, so file, calendars and dialogs
    // must outlive the run.
    benchmark::RegisterBenchmark("Report200Rows/FileDatabase", [&](benchmark::State& s) { reportRows(s, &file, calendars, dialogs.get()); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true);
    if (!server.serverDatabase.isEmpty()) {
        benchmark::RegisterBenchmark("Report200Rows/ServerDatabase", [&](benchmark::State& s) { reportRows(s, &server, calendars, dialogs.get()); })
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true);
    } else {
        std::fprintf(stderr, "bench_delivery: HORALIND_TEST_PG is not set; the server database is not measured\n");
    }
    hltest::MedianReporter reporter;
    // A report that ends through the error report stops the whole run with exit status 1.
    try {
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } catch (const win::ProcessEnding&) {
        std::fprintf(stderr, "bench_delivery: a report ended through the error report\n");
        return 1;
    }
    benchmark::Shutdown();
    for (const auto& [name, ms] : reporter.medians)
        std::printf("median %s: %.1f ms per report of %d rows\n", name.c_str(), ms, hltest::kBenchRows);
    // The program state is released in order: the reporting state, then the connection, then the
    // global settings.
    hl::resetReportingState();
    hl::subCloseConnection();
    hl::gGlobal.reset();
    // Any vb::Error from dropping the server database is ignored, so the exit status reflects only
    // the measurements.
    try {
        hltest::dropBenchServer(server);
    } catch (const vb::Error&) {
    }
    return 0;
}
