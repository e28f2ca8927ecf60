// Selecting an appointment in the calendar with three personal lists of 2,000 values, until
// the add-in's bar holds them in its combo boxes, against filling three plain combo boxes
// of a tool bar with the same texts, in the same run. The bar should take no more than three
// times as long. The calendar host runs in this program with the built HLAddin registered.
// The same selection with HLToolbar serving its bar from a process of its own, until the
// host's combo boxes show the appointment's values, should take no more than three times as
// long as the add-in inside the host.
#include "platform/outlook/addins.h"
#include "platform/outlook/application.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/host/calendarhost.h"
#include "platform/outlook/host/hostserver.h"
#include "platform/outlook/items.h"
#include "platform/outlook/namespace.h"
#include "platform/win/registry.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTest>
#include <QTemporaryDir>
#include <QToolBar>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

// Size of each personal list, and the ListCount every combo box of a bar must reach for an
// iteration to count as filled.
constexpr int kValues = 2000;
// The add-in's bar is found by this name among the explorer's command bars; the toolbar program's
// bar is matched by another name below.
const QString kBar = QStringLiteral("Horalind for Outlook Addin v4");
// The three lists' texts, filled once by writeSettings before any benchmark runs; the appointments
// and the plain combo boxes take their texts from here.
QStringList g_lists[3];
// Per-iteration nanosecond timings of the three benchmarks, gathered over all repetitions and
// compared by median in main.
std::vector<double> g_barTimes, g_plainTimes, g_toolbarTimes;

// Takes its copy by value, so sorting leaves the caller's vector alone. It returns 0 for an empty
// vector, which main reads as no result. For an even count it picks the upper middle: for 4
// values, the third smallest.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Builds the lists and writes them, with report choice 2 and the given folder, as settings under
// the current user's key. It must run only once: each call appends another kValues texts to
// g_lists.
void writeSettings(const QString& dbFolder) {
    const char* captions[3] = {"Customer", "Task", "Place"};
    QString lists;
    for (int l = 0; l < 3; ++l) {
        // Values are zero-padded to four digits, so value 7 ends in "0007" and the highest, 1999,
        // has the same length as the rest.
        for (int i = 0; i < kValues; ++i) g_lists[l] << QStringLiteral("%1 value %2").arg(QLatin1String(captions[l])).arg(i, 4, 10, QLatin1Char('0'));
        // Each list is stored as its caption, a colon, its values joined by semicolons, a trailing
        // semicolon and a CR LF.
        lists += QLatin1String(captions[l]) + QLatin1Char(':') + g_lists[l].join(QLatin1Char(';')) + QStringLiteral(";\r\n");
    }
    win::RegKey key;
    win::RegCreateKey(win::RegRoot::CurrentUser, QStringLiteral("Software\\Veltrani\\Horalind for Outlook\\Settings"), &key);
    const QList<QPair<QString, QString>> values = {{"ReportChoice", "2"}, {"ReportValue", dbFolder}, {"PersonalRate", "0"},
                                                   {"FilterEvents", "False"}, {"FilterPrivate", "False"},
                                                   {"FilterRecurring", "False"}, {"MetadataList", lists}};
    for (const auto& [name, value] : values) win::RegSetValue(key, name, {win::REG_SZ, value});
}

// Two appointments marked with values from the ends of the lists, so a selection switches
// every combo box to another value.
std::vector<outlook::ItemPtr> twoMarkedAppointments(const std::shared_ptr<outlook::Folder>& calendar) {
    std::vector<outlook::ItemPtr> items;
    for (int i = 0; i < 2; ++i) {
        auto item = calendar->Items()->Add();
        item->setSubject(QStringLiteral("Appointment %1").arg(i));
        item->setStart(QDateTime(QDate(2026, 12, 9), QTime(9 + i, 0)));
        item->setEnd(QDateTime(QDate(2026, 12, 9), QTime(10 + i, 0)));
        // Appointment 0 gets the last value of list 1 and the first of list 3, appointment 1 the
        // one before last and the second; list 2 stays empty.
        item->setCategories(g_lists[0][kValues - 1 - i] + QLatin1Char(',') + g_lists[2][i]);
        item->Save();
        items.push_back(item);
    }
    return items;
}

// Opens a fresh mailbox in a temporary folder, starts the host with the registered add-in and
// times selecting an appointment. The add-in runs in this process, so its combo boxes are checked
// as soon as setSelection returns.
void BM_SelectAppointmentIntoTheBar(benchmark::State& state) {
    QTemporaryDir mailbox;
    auto app = outlook::Application::open(mailbox.path());
    auto calendar = app->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(outlook::olFolderCalendar);
    const std::vector<outlook::ItemPtr> items = twoMarkedAppointments(calendar);
    auto host = std::make_unique<outlook::host::CalendarHost>(app);
    auto explorer = host->openExplorer(calendar);
    host->start();
    auto bars = explorer->CommandBars();
    std::shared_ptr<outlook::CommandBar> bar;
    // If several bars carry the name, the last one wins.
    for (int i = 1; i <= bars->Count(); ++i)
        if (bars->Item(i)->Name() == kBar) bar = bars->Item(i);
    if (!bar) {
        state.SkipWithError("the add-in's bar is missing");
        return;
    }
    std::shared_ptr<outlook::CommandBarComboBox> combos[3];
    // The bar's first three controls are taken as the three combo boxes; a control of another type
    // yields a null pointer here.
    for (int n = 0; n < 3; ++n) combos[n] = std::dynamic_pointer_cast<outlook::CommandBarComboBox>(bar->Controls().Item(n + 1));
    int i = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // Alternates between the two appointments, so each selection changes every shown value.
        explorer->setSelection({items[size_t(i++ % 2)]});
        g_barTimes.push_back(double(t.nsecsElapsed()));
        // Checked after the time is taken, so the check is not counted; a short list marks the run
        // as failed without ending the loop.
        for (const auto& c : combos)
            if (c->ListCount() != kValues) state.SkipWithError("the bar does not hold the lists");
    }
    // Ends the host before the explorer, bar and combo box handles taken from it are released.
    host.reset();
}

// The baseline: three editable Qt combo boxes in a shown window's tool bar, cleared and refilled
// with the same texts on every iteration.
void BM_FillPlainComboBoxes(benchmark::State& state) {
    QMainWindow window;
    auto* bar = window.addToolBar(QStringLiteral("plain"));
    QComboBox* combos[3];
    for (auto& c : combos) {
        c = new QComboBox;
        c->setEditable(true);
        bar->addWidget(c);
    }
    window.show();
    int i = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (int n = 0; n < 3; ++n) {
            combos[n]->clear();
            for (const QString& text : g_lists[n]) combos[n]->addItem(text);
            // Picks another value per iteration and list; (i + n) % kValues wraps, so i = 1999 and
            // n = 2 give index 1.
            combos[n]->setCurrentIndex(combos[n]->findText(g_lists[n][(i + n) % kValues]));
        }
        ++i;
        g_plainTimes.push_back(double(t.nsecsElapsed()));
    }
}

// The same selection, but with the bar served by the separate toolbar program through the host
// server, so the time runs until the host's combo boxes show the values rather than until
// setSelection returns.
void BM_SelectAppointmentIntoTheToolbarsBar(benchmark::State& state) {
    QTemporaryDir mailbox;
    // The child process inherits this variable, which points it at the same temporary mailbox.
    qputenv("HORALIND_MAILBOX_DIR", mailbox.path().toUtf8());
    auto app = outlook::Application::open(mailbox.path());
    auto calendar = app->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(outlook::olFolderCalendar);
    const std::vector<outlook::ItemPtr> items = twoMarkedAppointments(calendar);
    auto host = std::make_unique<outlook::host::CalendarHost>(app);
    outlook::host::HostServer server(*host);
    QString error;
    // Without a listening server the toolbar program has nothing to reach, so the benchmark is
    // skipped.
    if (!server.listen(&error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    auto explorer = host->openExplorer(calendar);
    QProcess toolbar;
    toolbar.start(QStringLiteral(HL_TOOLBAR_PROGRAM), {});
    auto bars = explorer->CommandBars();
    std::shared_ptr<outlook::CommandBar> bar;
    (void)QTest::qWaitFor([&] {
        for (int i = 1; i <= bars->Count(); ++i)
            if (bars->Item(i)->Name() == QLatin1String("Horalind for Outlook Toolbar") && bars->Item(i)->Controls().Count() >= 3) bar = bars->Item(i);
        return bar != nullptr;
    }, 20000);
    // The program is killed and reaped before returning, so it does not outlive the benchmark.
    if (!bar) {
        state.SkipWithError("the toolbar program's bar is missing");
        toolbar.kill();
        toolbar.waitForFinished();
        return;
    }
    std::shared_ptr<outlook::CommandBarComboBox> combos[3];
    for (int n = 0; n < 3; ++n) combos[n] = std::dynamic_pointer_cast<outlook::CommandBarComboBox>(bar->Controls().Item(n + 1));
    int i = 0;
    for (auto _ : state) {
        const int k = i++ % 2;
        QElapsedTimer t;
        t.start();
        explorer->setSelection({items[size_t(k)]});
        // Waits up to 10 seconds until each combo box holds all values and the first and third
        // show appointment k's values; a timeout still records the elapsed time.
        const bool shown = QTest::qWaitFor([&] {
            for (const auto& c : combos)
                if (c->ListCount() != kValues) return false;
            // Matches twoMarkedAppointments: for k = 1, index 1998 of list 1 and index 1 of list
            // 3.
            return combos[0]->Text() == g_lists[0][kValues - 1 - k] && combos[2]->Text() == g_lists[2][k];
        }, 10000);
        g_toolbarTimes.push_back(double(t.nsecsElapsed()));
        if (!shown) state.SkipWithError("the host's combo boxes do not show the appointment's values");
    }
    toolbar.kill();
    toolbar.waitForFinished();
    host.reset();
}

// Five repetitions each, reporting aggregates only; the per-iteration times also go to the global
// vectors for main's ratios.
BENCHMARK(BM_FillPlainComboBoxes)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SelectAppointmentIntoTheBar)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SelectAppointmentIntoTheToolbarsBar)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // Defaults to the offscreen platform so the windows need no display, unless the caller chose
    // one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir work;
    // Registry, documents and cache are redirected into the temporary work folder, so the run
    // touches none of the user's own settings.
    qputenv("HORALIND_REGISTRY_DIR", (work.path() + QStringLiteral("/registry")).toUtf8());
    qputenv("HORALIND_DOCUMENTS_DIR", (work.path() + QStringLiteral("/documents")).toUtf8());
    qputenv("XDG_CACHE_HOME", (work.path() + QStringLiteral("/cache")).toUtf8());
    QDir().mkpath(work.path() + QStringLiteral("/run"));
    // The runtime folder is limited to its owner before it becomes XDG_RUNTIME_DIR.
    QFile::setPermissions(work.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (work.path() + QStringLiteral("/run")).toUtf8());
    qunsetenv("HORALIND_PROGRAM_DIR");
    QApplication app(argc, argv);
    // The add-in's own folder holds nothing it could start.
    QFile::copy(QStringLiteral(HL_ADDIN_PLUGIN), work.path() + QStringLiteral("/HLAddin.so"));
    // The copy is registered from the work folder; a non-empty result is an error text, and the
    // program then exits with status 1.
    const QString problem = outlook::AddinManager::registerFile(work.path() + QStringLiteral("/HLAddin.so"), false);
    if (!problem.isEmpty()) {
        fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    // Written after the registry folder was redirected above, so the settings land in the
    // temporary registry.
    writeSettings(work.path() + QStringLiteral("/db/"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Printed only when both medians are positive, meaning both benchmarks recorded times; for
    // example 30 ms over 12 ms prints 2.50 against the target of 3.
    const double bar = median(g_barTimes), plain = median(g_plainTimes);
    if (bar > 0 && plain > 0)
        printf("selecting into the bar / plain combo boxes (medians): %.2f (target: at most 3)\n", bar / plain);
    // The toolbar program's median is compared with the add-in's, not with the plain baseline.
    if (const double toolbar = median(g_toolbarTimes); toolbar > 0 && bar > 0)
        printf("selecting into the toolbar program's bar / the add-in's bar (medians): %.2f (target: at most 3)\n", toolbar / bar);
    return 0;
}
