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

class SilentDialogs : public win::DialogProvider {
public:
    int messageBox(const win::MessageBoxRequest& r) override {
        std::fprintf(stderr, "bench_personalsettings: message: %s\n", qPrintable(r.prompt));
        return win::vbNo;
    }
    QString inputBox(const win::InputBoxRequest&) override { return {}; }
};

struct Ended : win::ProcessEnding {};

void generateCalendar(const QString& folder, int count) {
    QDir().mkpath(folder);
    QRandomGenerator rng(20241213);
    const QDate first(2010, 1, 1);
    const int days = int(first.daysTo(QDate(2029, 12, 31)));
    for (int i = 0; i < count; ++i) {
        const QDateTime start(first.addDays(rng.bounded(days)), QTime(7 + rng.bounded(10), 15 * rng.bounded(4)));
        const int minutes = 15 * (1 + rng.bounded(16));
        QByteArray ev = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Horalind//Benchmark//EN\r\nBEGIN:VEVENT\r\nUID:bench-" +
                        QByteArray::number(i) + "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:" +
                        start.toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1() + "\r\nDTEND:" +
                        start.addSecs(minutes * 60).toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1() +
                        "\r\nSUMMARY:Work item " + QByteArray::number(i) + "\r\nCATEGORIES:Acme,Design\r\n";
        if (i % 50 == 0) ev += "RRULE:FREQ=WEEKLY;COUNT=10\r\n";
        ev += "END:VEVENT\r\nEND:VCALENDAR\r\n";
        QFile f(folder + QStringLiteral("/bench-%1.ics").arg(i));
        if (f.open(QIODevice::WriteOnly)) f.write(ev);
    }
}

void execute(const ado::ConnectionPtr& c, const QString& sql, const QVariantList& values) {
    auto cmd = ado::Command::create();
    cmd->setActiveConnection(c);
    cmd->setCommandText(sql);
    cmd->Execute(nullptr, values);
}

const QString kSettingsText = QStringLiteral("2\r\n%1\r\n0\r\nFalse\r\nFalse\r\nFalse\r\nCustomer:Acme;\r\nTask:Design;\r\n");

bool writeDatabase(const QString& folder) {
    const QString path = folder + QStringLiteral("/Horalind3.mdb");
    hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
    hl::gDBFolder = folder;
    if (!hl::subCreateHLDatabase(path)) return false;
    hl::subCheckUpgrade(path);
    if (!hl::gConnection) return false;
    execute(hl::gConnection, QStringLiteral("insert into tblSettings (intCostCarrier, intReportTo, strReportToValue) values (?, ?, ?)"),
            {QVariant(1), QVariant(2), QVariant(folder + QLatin1Char('/'))});
    const QList<QPair<QString, QStringList>> lists = {{QStringLiteral("Customer"), {"Acme", "Beta", "Gamma"}},
                                                      {QStringLiteral("Task"), {"Design", "Build"}}};
    for (int n = 1; n <= 3; ++n) {
        const QString caption = n <= lists.size() ? lists.at(n - 1).first : QString();
        execute(hl::gConnection, QStringLiteral("insert into tblMetaLists (strMetaListCaption) values (?)"), {QVariant(caption)});
        if (n <= lists.size())
            for (const QString& v : lists.at(n - 1).second)
                execute(hl::gConnection, QStringLiteral("insert into tblMeta%1 (strName, curRate, blnEnabled) values (?, ?, ?)").arg(n),
                        {QVariant(v), QVariant(0.0), QVariant(true)});
    }
    hl::subCloseConnection();
    hl::gGlobal.reset();
    hl::gDBFolder.clear();
    return true;
}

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
    const std::pair<const char*, const char*> dirs[] = {{"HORALIND_REGISTRY_DIR", "/registry"},
                                                        {"HORALIND_DOCUMENTS_DIR", "/documents"},
                                                        {"HORALIND_PROGRAM_DIR", "/program"},
                                                        {"HORALIND_TEMP_DIR", "/temp"},
                                                        {"HORALIND_DATABASE_DIR", "/db"}};
    for (const auto& [name, sub] : dirs) {
        QDir().mkpath(base + QLatin1String(sub));
        qputenv(name, (base + QLatin1String(sub)).toUtf8());
    }
    QApplication app(argc, argv);
    hl::setProgram(hl::profileFor(hl::Deliverable::PersonalSettings));
    hl::setEndProcedure(hl::ps::subReleaseProgram);
    win::setDialogProvider(std::make_shared<SilentDialogs>());
    win::setEndProcessHandler([](int) { throw Ended(); });
    hl::gListSeparator = QStringLiteral(",");
    const QString db = base + QStringLiteral("/db");
    if (!writeDatabase(db)) {
        std::fprintf(stderr, "bench_personalsettings: the database could not be written\n");
        return 1;
    }

    Mailbox large{base + QStringLiteral("/mailbox-large"), nullptr};
    Mailbox small{base + QStringLiteral("/mailbox-small"), nullptr};
    std::fprintf(stderr, "bench_personalsettings: generating the calendars\n");
    generateCalendar(large.root + QStringLiteral("/Calendar"), 25000);
    generateCalendar(small.root + QStringLiteral("/Calendar"), 25);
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
        std::printf("start to the window and OK: %.1f ms in 25,000 items, %.1f ms in 25, ratio %.2f (target at most 2)\n", largeMs,
                    smallMs, largeMs / smallMs);
    benchmark::Shutdown();
    hl::releaseOutlook();
    large.app.reset();
    small.app.reset();
    return 0;
}
