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

class SilentDialogs : public win::DialogProvider {
public:
    int messageBox(const win::MessageBoxRequest& r) override {
        std::fprintf(stderr, "bench_reading: message: %s\n", qPrintable(r.prompt));
        return win::vbNo;
    }
    QString inputBox(const win::InputBoxRequest&) override { return {}; }
};

struct Ended : win::ProcessEnding {};

const char* const kCustomers[] = {"Acme", "Beta", "Gamma"};
const char* const kTasks[] = {"Design", "Build"};

void generateCalendar(const QString& folder) {
    QDir().mkpath(folder);
    QRandomGenerator rng(20240607);
    const QDate first(2010, 1, 1);
    const int days = int(first.daysTo(QDate(2029, 12, 31)));
    for (int i = 0; i < kAppointments; ++i) {
        const QDate day = first.addDays(rng.bounded(days));
        const QDateTime start(day, QTime(7 + rng.bounded(10), 15 * rng.bounded(4)));
        const int minutes = 15 * (1 + rng.bounded(16));
        QByteArray ev = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Horalind//Benchmark//EN\r\nBEGIN:VEVENT\r\nUID:bench-" +
                        QByteArray::number(i) + "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:" +
                        start.toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1() + "\r\nDTEND:" +
                        start.addSecs(minutes * 60).toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1() +
                        "\r\nSUMMARY:Work item " + QByteArray::number(i) + "\r\n";
        if (rng.bounded(10) != 0)
            ev += QByteArray("CATEGORIES:") + kCustomers[rng.bounded(3)] + "," + kTasks[rng.bounded(2)] + "\r\n";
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

// The personal settings in the registry store and the common ones in the file database.
bool writeSettings(const QString& folder) {
    hl::cPersonalSettings p;
    p.ReportChoice = 2;
    p.ReportValue = folder + QLatin1Char('/');
    p.FilterEvents = p.FilterPrivate = p.FilterRecurring = false;
    p.MetaDataLists.clear();
    const QList<QPair<QString, QStringList>> lists = {{QStringLiteral("Customer"), {"Acme", "Beta", "Gamma"}},
                                                      {QStringLiteral("Task"), {"Design", "Build"}}};
    for (const auto& [caption, values] : lists) {
        hl::cMetaDictionary d;
        d.Caption = caption;
        for (const QString& v : values) d.AddMeta(v, QString(), 0.0, 0, QString(), false);
        p.MetaDataLists << d;
    }
    p.SaveSettings();

    const QString path = folder + QStringLiteral("/Horalind3.mdb");
    hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
    hl::gDBFolder = folder;
    if (!hl::subCreateHLDatabase(path)) return false;
    hl::subCheckUpgrade(path);
    if (!hl::gConnection) return false;
    execute(hl::gConnection, QStringLiteral("insert into tblSettings (intCostCarrier, intReportTo, strReportToValue) values (?, ?, ?)"),
            {QVariant(1), QVariant(2), QVariant(folder + QLatin1Char('/'))});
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
    const std::pair<const char*, const char*> dirs[] = {{"HORALIND_REGISTRY_DIR", "/registry"},
                                                        {"HORALIND_DOCUMENTS_DIR", "/documents"},
                                                        {"HORALIND_PROGRAM_DIR", "/program"},
                                                        {"HORALIND_TEMP_DIR", "/temp"},
                                                        {"HORALIND_MAILBOX_DIR", "/mailbox"}};
    for (const auto& [name, sub] : dirs) {
        QDir().mkpath(base + QLatin1String(sub));
        qputenv(name, (base + QLatin1String(sub)).toUtf8());
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    win::setDialogProvider(std::make_shared<SilentDialogs>());
    win::setEndProcessHandler([](int) { throw Ended(); });
    const QString reports = base + QStringLiteral("/documents/My Horalinds");
    QDir().mkpath(reports);
    if (!writeSettings(reports)) {
        std::fprintf(stderr, "bench_reading: the settings could not be written\n");
        return 1;
    }
    std::fprintf(stderr, "bench_reading: generating %d appointments\n", kAppointments);
    generateCalendar(base + QStringLiteral("/mailbox/Calendar"));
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
