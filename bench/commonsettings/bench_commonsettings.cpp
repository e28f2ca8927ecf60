// The settings window's sheet: filling it with a list of 1,999 values (the most it holds)
// and storing it back into the list, against setting and reading the same cells directly
// on a window-less sheet. Runs offscreen, without a database.
//
//   bench_commonsettings     (five repetitions; the medians and their ratio are printed)
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/listhandler.h"
#include "commonsettings/phrases.h"
#include "commonsettings/settingsform.h"
#include "platform/owc/spreadsheet.h"
#include "platform/win/dialogs.h"
#include "tests/support/benchmedian.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kValues = 1999;

class PrintingDialogs : public win::DialogProvider {
public:
    int messageBox(const win::MessageBoxRequest& r) override {
        std::fprintf(stderr, "bench_commonsettings: message: %s\n", qPrintable(r.prompt));
        return win::vbNo;
    }
    QString inputBox(const win::InputBoxRequest&) override { return {}; }
};

QString nameOf(int i) { return QStringLiteral("Customer %1").arg(i, 4, 10, QLatin1Char('0')); }

void fillAndStore(benchmark::State& state, hl::frmSettingsXP* window) {
    for (auto _ : state) {
        window->subFillMeta(1);
        window->subSaveMetaList(1);
    }
    if (hl::gGlobal->MetaDataLists.ItemAt(0).MetaDic.Count() != kValues) state.SkipWithError("values lost");
}

void sameCellsOnASheet(benchmark::State& state) {
    owc::SheetModel sheet(10);
    for (auto _ : state) {
        for (int r = 2; r <= kValues + 1; ++r) {
            sheet.Cells(r, 1).setValue(nameOf(r));
            sheet.Cells(r, 4).setValue(12.5);
            sheet.Cells(r, 5).setValue(r);
            sheet.Cells(r, 7).setValue(QStringLiteral("\u00FE"));
        }
        int count = 0;
        for (int r = 2; r <= kValues + 1; ++r) {
            count += !sheet.Cells(r, 1).Value().toString().isEmpty();
            benchmark::DoNotOptimize(sheet.Cells(r, 2).Value());
            benchmark::DoNotOptimize(sheet.Cells(r, 3).Value());
            benchmark::DoNotOptimize(sheet.Cells(r, 4).Value());
            benchmark::DoNotOptimize(sheet.Cells(r, 7).Value());
        }
        benchmark::DoNotOptimize(count);
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    hl::setProgram(hl::profileFor(hl::Deliverable::CommonSettings));
    win::setDialogProvider(std::make_shared<PrintingDialogs>());
    hl::cs::LoadLanguages(4);
    hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
    hl::gGlobal->MetaDataLists.RemoveAll();
    for (int n = 1; n <= 3; ++n) {
        hl::cMetaDictionary list;
        list.Caption = n == 1 ? QStringLiteral("Customer") : n == 2 ? QStringLiteral("Task") : QString();
        list.Index = static_cast<qint16>(n);
        if (n == 1)
            for (int i = 0; i < kValues; ++i) list.AddMeta(nameOf(i), QString(), 12.5, i + 1, QString(), true);
        hl::gGlobal->MetaDataLists.Add(QStringLiteral("Meta%1").arg(n), list);
    }
    hl::gGlobal->CostCarrier = 2;
    auto window = std::make_unique<hl::frmSettingsXP>();

    benchmark::RegisterBenchmark("FillAndStore/SettingsWindow", [&](benchmark::State& s) { fillAndStore(s, window.get()); })
        ->Unit(benchmark::kMillisecond)->Repetitions(5);
    benchmark::RegisterBenchmark("SameCells/SheetModel", sameCellsOnASheet)->Unit(benchmark::kMillisecond)->Repetitions(5);
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("values", std::to_string(kValues));
    hltest::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double window_ms = reporter.medians["FillAndStore/SettingsWindow"];
    const double sheet_ms = reporter.medians["SameCells/SheetModel"];
    if (sheet_ms > 0) std::printf("fill and store: %.1f ms, the same cells on the sheet: %.1f ms, ratio %.2f (target at most 3)\n",
                                  window_ms, sheet_ms, window_ms / sheet_ms);
    window.reset();
    benchmark::Shutdown();
    return 0;
}
