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
#include "tests/support/deliveryglobals.h"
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

constexpr int kRows = 200;

struct BenchEnded : win::ProcessEnding {};

// The question for another period is answered Yes; any other box is a failure of the run.
class BenchDialogs : public win::DialogProvider {
public:
    int messageBox(const win::MessageBoxRequest& r) override {
        if (r.prompt.contains(QStringLiteral("another period"))) return win::vbYes;
        if (r.prompt.contains(QStringLiteral("Appointment(s) sent to quickbooks"))) return win::vbOK;
        std::fprintf(stderr, "bench_quickbooks: message: %s\n", qPrintable(r.prompt));
        failed = true;
        return win::vbNo;
    }
    QString inputBox(const win::InputBoxRequest&) override { return {}; }
    bool failed = false;
};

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
    int base = 2;  // the database target of the settings when choice is 4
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
    t.serverDatabase = QStringLiteral("hl_bench_quickbooks_%1").arg(QCoreApplication::applicationPid());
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
    hl::gGlobal->ReportTo = t.choice == 4 ? t.base : t.choice;
    hl::gGlobal->ReportToValue = t.connection;
    hl::subSetupConnection();
    if (t.choice == 3) hl::subCheckSQLUpgrade();
}

void fillCompany(qb::Company& c) {
    for (int i = 0; i < 20; ++i) {
        c.addCustomer(QStringLiteral("Value %1").arg(i));
        c.addItem(QStringLiteral("Value %1").arg(i));
    }
    c.addEmployee(QStringLiteral("Anna Berg"), true);
}

// The partner settings of the file database: QuickBooks of the kind, as Anna Berg.
void useQuickBooks(const QString& kind, const QString& location) {
    hl::cOHLQDUploadUtility client;
    client.GetQZParameters();
    client.ServerName = kind;
    client.QZLocation = location;
    client.UserID = QStringLiteral("Anna Berg");
    if (!client.SetQZParameters()) throw vb::Error(5, QStringLiteral("the partner settings cannot be written"));
}

// 200 new, unreported appointments listed in a new sheet.
std::unique_ptr<owc::SheetModel> listRows(const std::shared_ptr<outlook::Folder>& calendar, int round) {
    auto sheet = std::make_unique<owc::SheetModel>(11);
    hl::colRowItems.clear();
    auto items = calendar->Items();
    const QDate monday(2024, 1, 8);
    for (int i = 0; i < kRows; ++i) {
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
    hl::intLastRow = qint16(kRows + 1);
    return sheet;
}

void reportRows(benchmark::State& state, const Target* target, const QString& calendarRoot, BenchDialogs* dialogs,
                std::function<void()> before = {}) {
    useTarget(*target);
    if (before) before();
    hltest::readCommonLists();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = calendarRoot + QStringLiteral("/%1-%2").arg(target->choice).arg(++round);
        QDir().mkpath(folder);
        auto calendar = outlook::Folder::openCalendar(folder);
        auto sheet = listRows(calendar, round);
        const owc::Range range = sheet->Range(QStringLiteral("A2:H%1").arg(hl::intLastRow));
        state.ResumeTiming();

        hl::subReportListedRows(range, target->choice);

        state.PauseTiming();
        if (dialogs->failed || !hl::gReportRows || hl::gReportRows->reportedCount() != kRows) {
            state.SkipWithError("not every row was reported");
            break;
        }
        hl::colRowItems.clear();
        hl::gReportRows.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    auto dialogs = std::make_shared<BenchDialogs>();
    win::setDialogProvider(dialogs);
    win::setEndProcessHandler([](int) { throw BenchEnded(); });

    QTemporaryDir root;
    for (const char* f : {"program", "temp", "registry", "documents", "reports", "calendars"}) QDir(root.path()).mkpath(QLatin1String(f));
    win::setProgramFolder(root.filePath(QStringLiteral("program")));
    win::setTempFolder(root.filePath(QStringLiteral("temp")));
    win::setRegistryFolder(root.filePath(QStringLiteral("registry")));
    win::setSpecialFolder(win::CSIDL_PERSONAL, root.filePath(QStringLiteral("documents")));
    win::setSpecialFolder(win::CSIDL_LOCAL_APPDATA, root.filePath(QStringLiteral("localdata")));

    hltest::setDeliveryGlobals();

    qputenv("HL_QUICKBOOKS_CONFIG", root.filePath(QStringLiteral("quickbooks.conf")).toUtf8());
    Target file, server;
    QString companyFile, companyKeywords;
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
        companyFile = root.filePath(QStringLiteral("Company.qbw"));
        auto c = qb::Company::file(companyFile, true);
        fillCompany(c);
        qb::setOpenCompanyFile(companyFile);
        if (!server.serverDatabase.isEmpty()) {
            const auto k = hltest::testServerKeywords();
            companyKeywords = QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
                                  .arg(k.value(QStringLiteral("host")), k.value(QStringLiteral("port")), k.value(QStringLiteral("user")),
                                       server.serverDatabase + QStringLiteral("_qb"));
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
    benchmark::RegisterBenchmark("Report200Rows/FileDatabase", [&](benchmark::State& s) { reportRows(s, &file, calendars, dialogs.get()); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true);
    Target company = file;
    company.choice = 4;
    benchmark::RegisterBenchmark("Report200Rows/CompanyFile", [&](benchmark::State& s) {
        reportRows(s, &company, calendars, dialogs.get(), [&] { useQuickBooks(QStringLiteral("1"), companyFile); });
    })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true);
    Target serverCompany = file;
    serverCompany.choice = 4;
    if (!server.serverDatabase.isEmpty()) {
        benchmark::RegisterBenchmark("Report200Rows/ServerDatabase", [&](benchmark::State& s) { reportRows(s, &server, calendars, dialogs.get()); })
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true);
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
        std::printf("median %s: %.1f ms per report of %d rows\n", name.c_str(), ms, kRows);
    auto ratio = [&](const char* a, const char* b) {
        const double x = reporter.medians[a], y = reporter.medians[b];
        if (x > 0 && y > 0) std::printf("%s / %s: %.2f (at most 2)\n", a, b, x / y);
    };
    ratio("Report200Rows/CompanyFile", "Report200Rows/FileDatabase");
    ratio("Report200Rows/ServerCompany", "Report200Rows/ServerDatabase");
    hl::resetReportingState();
    hl::subCloseConnection();
    hl::gGlobal.reset();
    hl::subReleaseQBSession();
    try {
        dropServer(server);
        if (!server.serverDatabase.isEmpty()) {
            auto admin = ado::Connection::create();
            admin->Open(hltest::testServerConnectionString(QStringLiteral("postgres")));
            admin->Execute(QStringLiteral("DROP DATABASE IF EXISTS %1_qb WITH (FORCE)").arg(server.serverDatabase));
        }
    } catch (const vb::Error&) {
    }
    return 0;
}
