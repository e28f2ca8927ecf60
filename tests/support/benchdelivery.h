#pragma once
// What the delivery benchmarks share: the dialogs that answer a run, the folders a report
// works in, and 200 new appointments listed in a sheet and reported the way OK does.
#include "common/settings/outlookcode.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/owc/spreadsheet.h"
#include "platform/win/dialogs.h"
#include "platform/win/folders.h"
#include "platform/win/process.h"
#include "reporting/globals.h"
#include "reporting/reportops.h"
#include "reporting/reportrows.h"
#include "tests/support/deliveryglobals.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace hltest {

constexpr int kBenchRows = 200;

// The question for another period is answered Yes and a box holding one of `acknowledged`
// OK; any other box is a failure of the run.
class BenchDialogs : public win::DialogProvider {
public:
    explicit BenchDialogs(std::string program) : program_(std::move(program)) {}
    int messageBox(const win::MessageBoxRequest& r) override {
        if (r.prompt.contains(QStringLiteral("another period"))) return win::vbYes;
        for (const QString& text : acknowledged)
            if (r.prompt.contains(text)) return win::vbOK;
        std::fprintf(stderr, "%s: message: %s\n", program_.c_str(), qPrintable(r.prompt));
        failed = true;
        return win::vbNo;
    }
    QString inputBox(const win::InputBoxRequest&) override { return {}; }
    QStringList acknowledged;
    bool failed = false;

private:
    std::string program_;
};

struct BenchEnded : win::ProcessEnding {};

// The benchmark's dialogs, and an end of the program turned into a BenchEnded throw.
inline std::shared_ptr<BenchDialogs> installBenchDialogs(const std::string& program) {
    auto dialogs = std::make_shared<BenchDialogs>(program);
    win::setDialogProvider(dialogs);
    win::setEndProcessHandler([](int) { throw BenchEnded(); });
    return dialogs;
}

// The program, temp, registry, documents, reports and calendars folders under `root`, and the
// program state a report needs.
inline void setUpDeliveryFolders(const QTemporaryDir& root) {
    for (const char* f : {"program", "temp", "registry", "documents", "reports", "calendars"}) QDir(root.path()).mkpath(QLatin1String(f));
    win::setProgramFolder(root.filePath(QStringLiteral("program")));
    win::setTempFolder(root.filePath(QStringLiteral("temp")));
    win::setRegistryFolder(root.filePath(QStringLiteral("registry")));
    win::setSpecialFolder(win::CSIDL_PERSONAL, root.filePath(QStringLiteral("documents")));
    win::setSpecialFolder(win::CSIDL_LOCAL_APPDATA, root.filePath(QStringLiteral("localdata")));
    setDeliveryGlobals();
}

// 200 new, unreported appointments listed in a new sheet.
inline std::unique_ptr<owc::SheetModel> listBenchRows(const std::shared_ptr<outlook::Folder>& calendar, int round) {
    auto sheet = std::make_unique<owc::SheetModel>(11);
    hl::colRowItems.clear();
    auto items = calendar->Items();
    const QDate monday(2024, 1, 8);
    for (int i = 0; i < kBenchRows; ++i) {
        const QDate day = monday.addDays(i % 7);
        const QString subject = QStringLiteral("Round %1 task %2").arg(round).arg(i);
        const QString m1 = QStringLiteral("Value %1").arg(i % 20);
        const QString m2 = QStringLiteral("Value %1").arg((i * 7) % 20);
        auto item = items->Add();
        item->setSubject(subject);
        item->setStart(QDateTime(day, QTime(8 + i % 9, 0)));
        item->setDuration(30 + 15 * (i % 8));
        item->setCategories(m1 + QLatin1Char(',') + m2);
        item->setBody(QStringLiteral("Notes of task %1\nsecond line").arg(i));
        item->Save();
        const int r = i + 2;
        sheet->Cells(r, 1).setValue(subject);
        sheet->Cells(r, 2).setValue(m1);
        sheet->Cells(r, 3).setValue(m2);
        sheet->Cells(r, 5).setValue(day.toString(QStringLiteral("ddd M/d/yyyy")));
        sheet->Cells(r, 6).setValue(QString::number((30 + 15 * (i % 8)) / 60.0));
        sheet->Cells(r, 7).setValue(hl::LNGNOTPOSTED);
        sheet->Cells(r, 8).setValue(4.0);
        hl::colRowItems.push_back(item);
    }
    hl::intLastRow = qint16(kBenchRows + 1);
    return sheet;
}

// Each iteration lists 200 new rows in a new calendar folder under `calendarRoot` and times
// their report to `choice`; a row left unreported or a message box ends the run with an error.
inline void reportBenchRows(benchmark::State& state, int choice, const QString& calendarRoot, BenchDialogs* dialogs) {
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = calendarRoot + QStringLiteral("/%1-%2").arg(choice).arg(++round);
        QDir().mkpath(folder);
        auto calendar = outlook::Folder::openCalendar(folder);
        auto sheet = listBenchRows(calendar, round);
        const owc::Range range = sheet->Range(QStringLiteral("A2:H%1").arg(hl::intLastRow));
        state.ResumeTiming();

        hl::subReportListedRows(range, choice);

        state.PauseTiming();
        if (dialogs->failed || !hl::gReportRows || hl::gReportRows->reportedCount() != kBenchRows) {
            state.SkipWithError("not every row was reported");
            break;
        }
        hl::colRowItems.clear();
        hl::gReportRows.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBenchRows);
}

}  // namespace hltest
