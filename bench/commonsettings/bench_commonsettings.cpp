// The common settings program's two costs of size.
//
// The settings window's sheet: filling it with a list of 1,999 values (the most it holds)
// and storing it back into the list, against setting and reading the same cells directly
// on a window-less sheet. Runs offscreen, without a database.
//
// OK: three lists of 1,999 values, one value renamed in the window (its removal answered
// with deleting its reports), saved by OK - against reading the same settings as every
// program does at start-up (ReadGlobalSettings), on the file database and, when
// HORALIND_TEST_PG names a server, on a database made there from the creation script. And
// OK alone on the widest values the database stores (255 characters in every name,
// category and super category): under a second.
//
//   bench_commonsettings     (five repetitions; the medians and their ratios are printed)
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/listhandler.h"
#include "common/settings/resolveremoved.h"
#include "common/settings/schema.h"
#include "commonsettings/phrases.h"
#include "commonsettings/settingsform.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/owc/spreadsheet.h"
#include "platform/vb/error.h"
#include "platform/win/dialogs.h"
#include "platform/win/process.h"
#include "tests/support/benchmedian.h"
#include "tests/support/benchprogram.h"
#include "tests/support/commonrows.h"
#include "tests/support/testserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kValues = 1999;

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

// ---- OK against the start-up read

struct ProgramEnd : win::ProcessEnding {};

QString valueName(int list, int i) { return QStringLiteral("Value %1 of list %2").arg(i, 4, 10, QLatin1Char('0')).arg(list); }

// A text as wide as a value's name, category or super category may be: 255 characters, the
// most the database stores there.
QString widest(const QString& text) { return text + QString(255 - text.size(), QChar(0x00E9)); }

// The settings of both kinds of database: three captioned lists with categories and
// groups, 1,999 values each; with wide, every name, category and super category as wide as
// the database allows (the worst sheet OK meets).
void fillSettings(const ado::ConnectionPtr& c, const QString& folder, bool wide = false) {
    auto text = [wide](const QString& t) { return wide ? widest(t) : t; };
    auto run = [&](const QString& sql, const QVariantList& values) { hltest::execute(c, sql, values); };
    c->BeginTrans();
    run(QStringLiteral("DELETE FROM tblSettings"), {});
    run(QStringLiteral("DELETE FROM tblMetaLists"), {});
    run(QStringLiteral("INSERT INTO tblSettings (intCostCarrier, intReportTo, strReportToValue) VALUES (?, ?, ?)"), {2, 2, folder});
    for (const char* caption : {"Customer", "Task", "Phase"})
        run(QStringLiteral("INSERT INTO tblMetaLists (strMetaListCaption, strMetaListCategoryCaption, strMetaListSuperCategoryCaption) VALUES (?, ?, ?)"),
            {QLatin1String(caption), QStringLiteral("Category"), QStringLiteral("Group")});
    for (int n = 1; n <= 3; ++n) {
        auto cmd = ado::Command::create();
        cmd->setActiveConnection(c);
        cmd->setCommandText(QStringLiteral("INSERT INTO tblMeta%1 (strName, strCategory, strSuperCategory, curRate, blnEnabled) VALUES (?, ?, ?, ?, ?)").arg(n));
        for (int i = 0; i < kValues; ++i)
            cmd->Execute(nullptr, {text(valueName(n, i)), text(QStringLiteral("Category %1").arg(i % 17)), text(QStringLiteral("Group %1").arg(i % 5)),
                                   50.0 + i % 100, i % 10 != 0});
    }
    c->CommitTrans();
}

struct Target {
    std::unique_ptr<QTemporaryDir> dir;  // the database folder
    QString serverDatabase;
};

Target makeFileDatabase(bool wide = false) {
    Target t;
    t.dir = std::make_unique<QTemporaryDir>();
    const QString path = t.dir->filePath(QStringLiteral("Horalind3.mdb"));
    hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
    if (!hl::subCreateHLDatabase(path)) throw vb::Error(5, QStringLiteral("the file database cannot be created"));
    hl::subCheckUpgrade(path);
    hl::subCloseConnection();
    hl::gGlobal.reset();
    auto c = ado::Connection::create();
    c->Open(hl::fncAccessConnectionString(path));
    fillSettings(c, t.dir->path(), wide);
    c->Close();
    return t;
}

// A database on the test server made from the creation script, batch by batch, as the
// program makes one, and named in the folder's connection file.
Target makeServerDatabase() {
    Target t;
    t.dir = std::make_unique<QTemporaryDir>();
    t.serverDatabase = QStringLiteral("hl_bench_commonsettings_%1").arg(QCoreApplication::applicationPid());
    QFile script(QStringLiteral(HL_SETTINGS_SQL_DIR "/CreateDBHL.sql"));
    if (!script.open(QIODevice::ReadOnly)) throw vb::Error(53, QStringLiteral("CreateDBHL.sql cannot be read"));
    const QString text = QString::fromUtf8(script.readAll()).replace(hl::kScriptDatabaseName, t.serverDatabase);
    auto admin = ado::Connection::create();
    admin->Open(hltest::testServerConnectionString(QStringLiteral("postgres")));
    admin->Execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(t.serverDatabase));
    for (const QString& batch : hl::fncSplitSqlBatches(text)) admin->Execute(batch);
    admin->Close();
    const QString connection = hltest::testServerConnectionString(t.serverDatabase);
    auto c = ado::Connection::create();
    c->Open(connection);
    fillSettings(c, t.dir->path());
    c->Close();
    QFile file(t.dir->filePath(QStringLiteral("HoralindConnection.txt")));
    if (!file.open(QIODevice::WriteOnly)) throw vb::Error(75, QStringLiteral("the connection file cannot be written"));
    file.write(connection.toUtf8());
    return t;
}

void dropServerDatabase(const Target& t) {
    if (t.serverDatabase.isEmpty()) return;
    hl::subCloseConnection();
    auto admin = ado::Connection::create();
    admin->Open(hltest::testServerConnectionString(QStringLiteral("postgres")));
    admin->Execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(t.serverDatabase));
}

void useTarget(const Target& t) {
    hl::subCloseConnection();
    qputenv("HORALIND_DATABASE_DIR", t.dir->path().toUtf8());
    hl::gDBFolder = t.dir->path();
}

bool readSettings() {
    hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
    if (!hl::gGlobal->ReadGlobalSettings(2, QString())) return false;
    int values = 0;
    for (const hl::cMetaDictionary& list : hl::gGlobal->MetaDataLists.Items()) values += list.MetaDic.Count();
    return values == 3 * kValues;
}

void readAtStartUp(benchmark::State& state, const Target* target) {
    useTarget(*target);
    for (auto _ : state) {
        if (!readSettings()) {
            state.SkipWithError("the read did not give three lists of 1,999 values");
            break;
        }
    }
    hl::gGlobal.reset();
    hl::subCloseConnection();
}

// Each round opens the window on the stored settings (not timed), renames the first value
// of the list on screen - a new name each round - and times OK until the program would end.
// The removed value's question comes only when reports use it (these settings have none).
void okWithOneRenamed(benchmark::State& state, const Target* target, const hltest::SilentDialogs* dialogs) {
    useTarget(*target);
    static int round = 0;
    for (auto _ : state) {
        if (!readSettings()) {
            state.SkipWithError("the settings cannot be read");
            break;
        }
        auto window = std::make_unique<hl::frmSettingsXP>();
    // This window only lends its sheet: it never starts, so nothing of it runs while OK of
    // another window waits for an answer.
    window->timStartup->stop();
        window->timStartup_Timer();
        owc::SheetModel* sheet = window->exsList->CurrSheet;
        const QString before = sheet->Cells(2, 1).Value().toString();
        const QString renamed = QStringLiteral("Renamed %1 %2").arg(QCoreApplication::applicationPid()).arg(++round);
        sheet->Cells(2, 1).setValue(renamed);
        int asked = 0;
        hl::setResolveRemovedResponder([&](hl::frmResolveRemovedItem& d) {
            ++asked;
            d.optRemoveReports->setChecked(true);
            d.cmdOK->click();
        });
        const int messagesBefore = dialogs->shown;
        bool ended = false;
        QElapsedTimer clock;
        clock.start();
        try {
            window->cmdOK->click();
        } catch (const ProgramEnd&) {
            ended = true;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        hl::setResolveRemovedResponder(nullptr);
        window.reset();
        if (!ended || asked > 1 || dialogs->shown != messagesBefore) {
            state.SkipWithError(qPrintable(QStringLiteral("OK did not save (renamed %1, asked %2 times)").arg(before).arg(asked)));
            break;
        }
    }
    hl::releaseResolveRemovedItemDialog();
    hl::gGlobal.reset();
    hl::subCloseConnection();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    hl::setProgram(hl::profileFor(hl::Deliverable::CommonSettings));
    const auto dialogs = std::make_shared<hltest::SilentDialogs>("bench_commonsettings");
    win::setDialogProvider(dialogs);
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
    const std::shared_ptr<hl::cGlobalSettings> sheetSettings = hl::gGlobal;
    auto window = std::make_unique<hl::frmSettingsXP>();
    // This window only lends its sheet: it never starts, so nothing of it runs while OK of
    // another window waits for an answer.
    window->timStartup->stop();

    benchmark::RegisterBenchmark("FillAndStore/SettingsWindow",
                                 [&](benchmark::State& s) {
                                     hl::gGlobal = sheetSettings;  // the databases' benchmarks set their own
                                     fillAndStore(s, window.get());
                                 })
        ->Unit(benchmark::kMillisecond)->Repetitions(5);
    benchmark::RegisterBenchmark("SameCells/SheetModel", sameCellsOnASheet)->Unit(benchmark::kMillisecond)->Repetitions(5);

    // OK on the databases; the end of the program is observed, not carried out.
    win::setEndProcessHandler([](int) { throw ProgramEnd(); });
    Target file, server, wide;
    try {
        file = makeFileDatabase();
        wide = makeFileDatabase(true);
        if (hltest::testServerConfigured()) server = makeServerDatabase();
    } catch (const vb::Error& e) {
        std::fprintf(stderr, "bench_commonsettings: %s\n", e.what());
        return 1;
    }
    if (!hltest::testServerConfigured())
        std::fprintf(stderr, "bench_commonsettings: HORALIND_TEST_PG is not set; the server database is not measured\n");
    std::vector<std::pair<std::string, const Target*>> targets{{"FileDatabase", &file}, {"WidestValues", &wide}};
    if (!server.serverDatabase.isEmpty()) targets.emplace_back("ServerDatabase", &server);
    for (const auto& [name, target] : targets) {
        const Target* t = target;
        benchmark::RegisterBenchmark(("ReadAtStartUp/" + name).c_str(), [t](benchmark::State& s) { readAtStartUp(s, t); })
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
        benchmark::RegisterBenchmark(("OKWithOneRenamed/" + name).c_str(), [t, d = dialogs.get()](benchmark::State& s) { okWithOneRenamed(s, t, d); })
            ->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5);
    }

    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("values", std::to_string(kValues));
    hltest::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* what, const std::string& measured, const std::string& against, const char* againstWhat) {
        const double a = reporter.medians[measured], b = reporter.medians[against];
        if (a > 0 && b > 0) std::printf("%s: %.1f ms, %s: %.1f ms, ratio %.2f (target at most 3)\n", what, a, againstWhat, b, a / b);
    };
    ratio("fill and store", "FillAndStore/SettingsWindow", "SameCells/SheetModel", "the same cells on the sheet");
    for (const auto& [name, target] : targets)
        ratio(("OK on the " + name).c_str(), "OKWithOneRenamed/" + name, "ReadAtStartUp/" + name, "the start-up read");
    // The worst sheet OK may meet: three lists of 1,999 values whose every text is as wide as
    // the database stores.
    if (const double ok = reporter.medians["OKWithOneRenamed/WidestValues"]; ok > 0)
        std::printf("OK with the widest values: %.1f ms (target under 1000 ms)\n", ok);
    window.reset();
    hl::gGlobal.reset();
    hl::subCloseConnection();
    try {
        dropServerDatabase(server);
    } catch (const vb::Error&) {
    }
    benchmark::Shutdown();
    return 0;
}
