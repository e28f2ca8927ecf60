// The personal settings program from its start to the window on show, then OK with the hidden
// settings appointment written, on a calendar of 25,000 items and on one of 25, in the same
// run. The program is started as main.cpp starts it (hl::ps::Main on the default calendar of
// a temporary mailbox, the settings in a temporary registry store, the common settings in a
// file database); each calendar holds the hidden appointment, and its index is built before
// the timing starts.
//
//   bench_personalsettings     (five repetitions; the medians and their ratio are printed)
#include "common/runtime/errorhandling.h"
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/globals.h"
#include "common/settings/globalsettings.h"
#include "common/settings/outlookcode.h"
#include "common/settings/personalsettings.h"
#include "common/settings/schema.h"
#include "common/settings/settingsappointment.h"
#include "personalsettings/settingsform.h"
#include "personalsettings/startup.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/outlook/application.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/constants.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/outlook/namespace.h"
#include "platform/win/dialogs.h"
#include "platform/win/process.h"
#include "tests/support/benchmedian.h"
#include "tests/support/benchprogram.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

struct Ended : win::ProcessEnding {};

const QString kSettingsText = QStringLiteral("2\r\n%1\r\n0\r\nFalse\r\nFalse\r\nFalse\r\nCustomer:Acme;\r\nTask:Design;\r\n");

// One mailbox with its calendar application kept open, as the calendar runs beside the program.
struct Mailbox {
    QString root;
    std::shared_ptr<outlook::Application> app;
};

void useMailbox(Mailbox& m) {
    hl::releaseOutlook();
    qputenv("HORALIND_MAILBOX_DIR", m.root.toUtf8());
    if (!m.app) m.app = outlook::Application::attachOrStart();
}

void resetProgram() {
    if (hl::ps::frmHLPersSettings* f = hl::ps::gPersForm) {
        hl::ps::gPersForm = nullptr;
        delete f;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    hl::ps::subReleaseProgram();
    hl::gDBFolder.clear();
    hl::resetErrorState();
}

// Start to the window on show, then OK.
bool startAndSave() {
    try {
        hl::ps::Main();
    } catch (const Ended&) {
        return false;
    }
    hl::ps::frmHLPersSettings* f = hl::ps::gPersForm;
    if (!f || f->blnNoCommonSettings) return false;
    f->cmdOK->click();
    const bool saved = !hl::ps::gPersForm;
    resetProgram();
    return saved;
}

void startAndOK(benchmark::State& state, Mailbox* m) {
    useMailbox(*m);
    if (!startAndSave()) {  // the calendar's index and the database warmed up
        state.SkipWithError("the program did not start and save");
        return;
    }
    for (auto _ : state) {
        if (!startAndSave()) {
            state.SkipWithError("the program did not start and save");
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    if (!root.isValid()) return 1;
    const QString base = root.path();
    hltest::pointFoldersAt(base, {{"HORALIND_REGISTRY_DIR", "/registry"},
                                  {"HORALIND_DOCUMENTS_DIR", "/documents"},
                                  {"HORALIND_PROGRAM_DIR", "/program"},
                                  {"HORALIND_TEMP_DIR", "/temp"},
                                  {"HORALIND_DATABASE_DIR", "/db"}});
    QApplication app(argc, argv);
    hl::setProgram(hl::profileFor(hl::Deliverable::PersonalSettings));
    hl::setEndProcedure(hl::ps::subReleaseProgram);
    win::setDialogProvider(std::make_shared<hltest::SilentDialogs>("bench_personalsettings"));
    win::setEndProcessHandler([](int) { throw Ended(); });
    hl::gListSeparator = QStringLiteral(",");
    const QString db = base + QStringLiteral("/db");
    if (!hltest::writeCommonDatabase(db, hltest::benchMetaLists())) {
        std::fprintf(stderr, "bench_personalsettings: the database could not be written\n");
        return 1;
    }

    Mailbox large{base + QStringLiteral("/mailbox-large"), nullptr};
    Mailbox small{base + QStringLiteral("/mailbox-small"), nullptr};
    std::fprintf(stderr, "bench_personalsettings: generating the calendars\n");
    const auto categories = [](QRandomGenerator&) -> QByteArray { return QByteArray("CATEGORIES:Acme,Design\r\n"); };
    hltest::generateCalendar(large.root + QStringLiteral("/Calendar"), 25000, 20241213, categories);
    hltest::generateCalendar(small.root + QStringLiteral("/Calendar"), 25, 20241213, categories);
    for (Mailbox* m : {&large, &small}) {
        useMailbox(*m);
        auto calendar = m->app->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(outlook::olFolderCalendar);
        auto appointment = std::dynamic_pointer_cast<outlook::AppointmentItem>(calendar->Items()->Add());
        appointment->setSubject(hl::kSettingsSubject);
        appointment->setStart(QDateTime(QDate(2050, 1, 1), QTime(0, 0)));
        appointment->setEnd(QDateTime(QDate(2050, 1, 2), QTime(0, 0)));
        appointment->setAllDayEvent(true);
        appointment->setBody(kSettingsText.arg(db + QLatin1Char('/')));
        appointment->Save();
    }
    hl::releaseOutlook();

    benchmark::RegisterBenchmark("StartAndOK/25000", [&](benchmark::State& s) { startAndOK(s, &large); })
        ->Unit(benchmark::kMillisecond)->Repetitions(5);
    benchmark::RegisterBenchmark("StartAndOK/25", [&](benchmark::State& s) { startAndOK(s, &small); })
        ->Unit(benchmark::kMillisecond)->Repetitions(5);
    benchmark::Initialize(&argc, argv);
    hltest::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double largeMs = reporter.medians["StartAndOK/25000"];
    const double smallMs = reporter.medians["StartAndOK/25"];
    if (smallMs > 0)
        std::printf("start to the window and OK: %.1f ms in 25,000 items, %.1f ms in 25, ratio %.2f (target at most 1.5)\n", largeMs,
                    smallMs, largeMs / smallMs);
    benchmark::Shutdown();
    hl::releaseOutlook();
    large.app.reset();
    small.app.reset();
    return 0;
}
