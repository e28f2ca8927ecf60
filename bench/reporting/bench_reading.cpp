// Reading one month of a large calendar into the report window: the program is started as
// HLReporting starts (hl::Main on the calendar of a temporary mailbox, its settings in a
// temporary registry store and file database), then the month is shown in the date pickers
// and read with subGetData, the road of "Get values".
//
//   bench_reading [benchmark options]
//
// The calendar holds 25,000 appointments over twenty years (2010 to 2029), one in fifty a
// weekly series of ten; nine in ten carry meta values of both personal lists. The month read
// is March 2020 (about 110 rows). The figure to look at is the median of the repetitions.
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/outlookcode.h"
#include "common/settings/personalsettings.h"
#include "common/settings/schema.h"
#include "common/settings/settingsappointment.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/win/dialogs.h"
#include "platform/win/process.h"
#include "reporting/globals.h"
#include "reporting/reportform.h"
#include "reporting/reportops.h"
#include "tests/support/benchprogram.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kAppointments = 25000;

struct Ended : win::ProcessEnding {};

const char* const kCustomers[] = {"Acme", "Beta", "Gamma"};
const char* const kTasks[] = {"Design", "Build"};

// The personal settings in the registry store and the common ones in the file database.
bool writeSettings(const QString& folder) {
    hl::cPersonalSettings p;
    p.ReportChoice = 2;
    p.ReportValue = folder + QLatin1Char('/');
    p.FilterEvents = p.FilterPrivate = p.FilterRecurring = false;
    p.MetaDataLists.clear();
    const hltest::MetaLists lists = hltest::benchMetaLists();
    for (const auto& [caption, values] : lists) {
        hl::cMetaDictionary d;
        d.Caption = caption;
        for (const QString& v : values) d.AddMeta(v, QString(), 0.0, 0, QString(), false);
        p.MetaDataLists << d;
    }
    p.SaveSettings();

    return hltest::writeCommonDatabase(folder, lists);
}

void BM_ReadOneMonth(benchmark::State& state) {
    hl::ReportForm* f = hl::gReportForm;
    if (!f) {
        state.SkipWithError("the report window did not start");
        return;
    }
    for (auto _ : state) {
        f->dtpStartDate->setDate(QDate(2020, 3, 1));
        f->dtpEndDate->setDate(QDate(2020, 3, 31));
        hl::subGetData();
        benchmark::DoNotOptimize(hl::intLastRow);
    }
    state.counters["rows"] = hl::intLastRow - 1;
}
BENCHMARK(BM_ReadOneMonth)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    if (!root.isValid()) return 1;
    const QString base = root.path();
    hltest::pointFoldersAt(base, {{"HORALIND_REGISTRY_DIR", "/registry"},
                                  {"HORALIND_DOCUMENTS_DIR", "/documents"},
                                  {"HORALIND_PROGRAM_DIR", "/program"},
                                  {"HORALIND_TEMP_DIR", "/temp"},
                                  {"HORALIND_MAILBOX_DIR", "/mailbox"}});
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    win::setDialogProvider(std::make_shared<hltest::SilentDialogs>("bench_reading"));
    win::setEndProcessHandler([](int) { throw Ended(); });
    const QString reports = base + QStringLiteral("/documents/My Horalinds");
    QDir().mkpath(reports);
    if (!writeSettings(reports)) {
        std::fprintf(stderr, "bench_reading: the settings could not be written\n");
        return 1;
    }
    std::fprintf(stderr, "bench_reading: generating %d appointments\n", kAppointments);
    // nine in ten with a customer and a task
    hltest::generateCalendar(base + QStringLiteral("/mailbox/Calendar"), kAppointments, 20240607, [](QRandomGenerator& rng) -> QByteArray {
        if (rng.bounded(10) == 0) return QByteArray();
        return QByteArray("CATEGORIES:") + kCustomers[rng.bounded(3)] + "," + kTasks[rng.bounded(2)] + "\r\n";
    });
    hl::setSettingsAppointmentFinder([] { return hl::findSettingsAppointmentIn(hl::gCurrentFolder); });
    try {
        hl::Main();
    } catch (const Ended&) {
        std::fprintf(stderr, "bench_reading: the program ended at start-up\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (hl::gReportForm) delete hl::gReportForm;
    hl::resetReportingState();
    hl::releaseOutlook();
    return 0;
}
