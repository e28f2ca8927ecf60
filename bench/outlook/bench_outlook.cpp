// The one-week period query of the report window on large calendars.
//
//   bench_outlook [benchmark options]        runs the benchmarks
//   bench_outlook --generate DIR COUNT [YEARS [FIRST]] writes the benchmark calendar into DIR
//
// The calendar spans YEARS years from FIRST (ten from 2015 unless told) in Europe/Berlin: COUNT
// appointments, one in
// fifty of them a series (daily or weekly, ended by UNTIL or COUNT, a few without end) with
// an excluded date, a moved and a cancelled occurrence. The query is the report window's:
// Sort "[Start]", IncludeRecurrences, Find/FindNext with the [Start] filter of one week.
#include "platform/outlook/calendarstore.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/win/locale.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>

namespace {

const char* kTimezone =
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\n"
    "DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\n"
    "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

QByteArray local(const QDateTime& dt) { return dt.toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1(); }

QByteArray event(const QByteArray& uid, const QDateTime& start, int minutes, const QByteArray& subject,
                 const QByteArray& extra) {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;TZID=Europe/Berlin:" + local(start) +
           "\r\nDTEND;TZID=Europe/Berlin:" + local(start.addSecs(minutes * 60)) + "\r\nSUMMARY:" + subject +
           "\r\nCATEGORIES:Customer " + QByteArray::number(qHash(subject) % 40) + ",Task " +
           QByteArray::number(qHash(uid) % 12) + "\r\n" + extra + "END:VEVENT\r\n";
}

void writeCalendar(const QString& path, const QByteArray& events) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Horalind//Benchmark//EN\r\n");
    f.write(kTimezone);
    f.write(events);
    f.write("END:VCALENDAR\r\n");
}

void generate(const QString& dir, int count, int years, int firstYear = 2015) {
    QDir().mkpath(dir);
    QRandomGenerator rng(20240607);
    const QDate first(firstYear, 1, 1);
    const int days = static_cast<int>(first.daysTo(QDate(firstYear + years - 1, 12, 31)));
    for (int i = 0; i < count; ++i) {
        QDate day = first.addDays(rng.bounded(days));
        while (day.dayOfWeek() > 5) day = day.addDays(1);
        const QDateTime start(day, QTime(8 + rng.bounded(9), rng.bounded(4) * 15), Qt::LocalTime);
        const QByteArray uid = "bench-" + QByteArray::number(i);
        const QByteArray subject = "Work item " + QByteArray::number(i);
        const int minutes = 30 + rng.bounded(6) * 30;
        if (i % 50 != 0) {
            writeCalendar(dir + QStringLiteral("/%1.ics").arg(QString::fromLatin1(uid)), event(uid, start, minutes, subject, {}));
            continue;
        }
        const bool daily = rng.bounded(2) == 0;
        const int occurrences = daily ? 20 + rng.bounded(200) : 10 + rng.bounded(150);
        QByteArray rule = daily ? "RRULE:FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR" : "RRULE:FREQ=WEEKLY";
        const int kind = rng.bounded(10);
        const int step = daily ? 1 : 7;
        if (kind == 0) rule += "";  // no end
        else if (kind < 5) rule += ";COUNT=" + QByteArray::number(occurrences);
        else rule += ";UNTIL=" + start.addDays(occurrences * step).toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
        const QDateTime excluded = start.addDays(2 * step);
        const QDateTime moved = start.addDays(3 * step);
        const QDateTime cancelled = start.addDays(4 * step);
        QByteArray events = event(uid, start, minutes, "Series " + QByteArray::number(i),
                                  rule + "\r\nEXDATE;TZID=Europe/Berlin:" + local(excluded) + "\r\n");
        events += event(uid, moved.addSecs(3600), minutes, "Series " + QByteArray::number(i) + " moved",
                        "RECURRENCE-ID;TZID=Europe/Berlin:" + local(moved) + "\r\n");
        events += event(uid, cancelled, minutes, "Series " + QByteArray::number(i),
                        "RECURRENCE-ID;TZID=Europe/Berlin:" + local(cancelled) + "\r\nSTATUS:CANCELLED\r\n");
        writeCalendar(dir + QStringLiteral("/%1.ics").arg(QString::fromLatin1(uid)), events);
    }
}

struct Calendar {
    std::unique_ptr<QTemporaryDir> tmp;
    QString dir;
    double indexSeconds = 0;
};

Calendar& calendarOf(int count, int years) {
    static std::map<std::pair<int, int>, Calendar> calendars;
    auto it = calendars.find({count, years});
    if (it != calendars.end()) return it->second;
    Calendar c;
    c.tmp = std::make_unique<QTemporaryDir>();
    c.dir = c.tmp->path() + QStringLiteral("/calendar");
    generate(c.dir, count, years);
    timespec a{}, b{};
    clock_gettime(CLOCK_MONOTONIC, &a);
    outlook::CalendarStore::open(c.dir)->refresh();
    clock_gettime(CLOCK_MONOTONIC, &b);
    c.indexSeconds = double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
    return calendars.emplace(std::make_pair(count, years), std::move(c)).first->second;
}

int weekQuery(outlook::Folder& folder, const QDate& monday) {
    auto items = folder.Items();
    const QString format = win::shortDateFormat(win::timeLocale());
    const QString filter = QStringLiteral("[Start] >=\"#%1 00:00#\" and [Start]<= \"#%2 23:59#\"")
                               .arg(monday.toString(format), monday.addDays(7).toString(format));
    items->Sort(QStringLiteral("[Start]"));
    items->setIncludeRecurrences(true);
    int n = 0;
    for (auto item = items->Find(filter); item; item = items->FindNext()) {
        benchmark::DoNotOptimize(item->Subject());
        ++n;
    }
    return n;
}

// Mondays spread over the calendar's years, so the query does not look at one week only.
QDate mondayOf(int i, int years) {
    QDate d = QDate(2015, 1, 12).addDays(7 * ((i * 37) % (years * 52 - 3)));
    return d.addDays(1 - d.dayOfWeek());
}

void BM_WeekQuery(benchmark::State& state) {
    const int years = static_cast<int>(state.range(1));
    Calendar& c = calendarOf(static_cast<int>(state.range(0)), years);
    auto folder = outlook::Folder::openCalendar(c.dir);
    auto store = folder->calendarStore();
    int i = 0, found = 0;
    for (auto _ : state) found += weekQuery(*folder, mondayOf(i++, years));
    state.counters["items_per_query"] = double(found) / double(i);
    state.counters["index_build_s"] = c.indexSeconds;
}

// The same without the parsed files kept in memory: every query reads its files again.
void BM_WeekQueryReadingFiles(benchmark::State& state) {
    const int years = static_cast<int>(state.range(1));
    Calendar& c = calendarOf(static_cast<int>(state.range(0)), years);
    auto folder = outlook::Folder::openCalendar(c.dir);
    auto store = folder->calendarStore();
    int i = 0, found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store->clearParseCache();
        state.ResumeTiming();
        found += weekQuery(*folder, mondayOf(i++, years));
    }
    state.counters["items_per_query"] = double(found) / double(i);
}

// {appointments, years}: the large calendar, a small one over the same years, and a small
// one as dense as the large (so a week holds as many items).
BENCHMARK(BM_WeekQuery)->Args({25000, 10})->Args({2500, 10})->Args({2500, 1})->ArgNames({"items", "years"})
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_WeekQueryReadingFiles)->Args({25000, 10})->Args({2500, 10})->Args({2500, 1})->ArgNames({"items", "years"})
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A program's whole use of an indexed calendar when it looks at one item: the store opened
// (the folder's times compared with the index, and the folder listed where they changed) and
// closed again, without a change and with one item written in between, as a program that
// saves one appointment does (the next open lists the folder again).
// {appointments, items written}.
void BM_OpenAndClose(benchmark::State& state) {
    Calendar& c = calendarOf(static_cast<int>(state.range(0)), 10);
    const bool writes = state.range(1) != 0;
    const QByteArray item =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Horalind//Benchmark//EN\r\n" +
        event("bench-written", QDateTime(QDate(2020, 6, 1), QTime(9, 0), Qt::LocalTime), 60, "Written", {}) +
        "END:VCALENDAR\r\n";
    outlook::CalendarStore::open(c.dir)->write(QStringLiteral("bench-written.ics"), item);
    for (auto _ : state) {
        auto store = outlook::CalendarStore::open(c.dir);
        store->refresh();
        if (writes) store->write(QStringLiteral("bench-written.ics"), item);
        benchmark::DoNotOptimize(store->readableCount());
    }
}
BENCHMARK(BM_OpenAndClose)->Args({25000, 0})->Args({25, 0})->Args({25000, 1})->Args({25, 1})
    ->ArgNames({"items", "writes"})->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The look-up of one item by its subject in an open store, as a program finds its hidden
// settings appointment. {appointments}
void BM_SubjectLookUp(benchmark::State& state) {
    Calendar& c = calendarOf(static_cast<int>(state.range(0)), 10);
    auto store = outlook::CalendarStore::open(c.dir);
    store->refresh();
    const QString subject = QStringLiteral("work item 7");
    size_t found = 0;
    for (auto _ : state) found += store->candidates(outlook::kOpenStart, outlook::kOpenEnd, &subject).size();
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_SubjectLookUp)->Arg(25000)->Arg(25)->ArgNames({"items"})->Unit(benchmark::kMillisecond);

// A period of a calendar holding series that repeat every second or every minute (one of
// them a hundred million times) since 2020, besides a few appointments: the query's cost must
// follow the occurrences in the period, not those before it. {period days}: a week and two
// years; each series gives its first 5000 occurrences of the period and a warning.
void BM_FastRulesPeriodQuery(benchmark::State& state) {
    static QTemporaryDir tmp;
    static const QString dir = [] {
        const QString d = tmp.path() + QStringLiteral("/fast");
        QDir().mkpath(d);
        writeCalendar(d + QStringLiteral("/secondly.ics"),
                      "BEGIN:VEVENT\r\nUID:secondly\r\nDTSTAMP:20200101T000000Z\r\nDTSTART:20200101T000000Z\r\n"
                      "DURATION:PT1S\r\nRRULE:FREQ=SECONDLY\r\nSUMMARY:secondly\r\nEND:VEVENT\r\n");
        writeCalendar(d + QStringLiteral("/minutely.ics"),
                      "BEGIN:VEVENT\r\nUID:minutely\r\nDTSTAMP:20200101T000000Z\r\nDTSTART;TZID=Europe/Berlin:20200101T000000\r\n"
                      "DURATION:PT1M\r\nRRULE:FREQ=MINUTELY;COUNT=100000000\r\nSUMMARY:minutely\r\nEND:VEVENT\r\n");
        for (int i = 0; i < 20; ++i) {
            const QDateTime start(QDate(2024, 6, 3).addDays(i), QTime(9, 0), Qt::LocalTime);
            const QByteArray uid = "item-" + QByteArray::number(i);
            writeCalendar(d + QStringLiteral("/%1.ics").arg(QString::fromLatin1(uid)), event(uid, start, 60, "Item " + uid, {}));
        }
        return d;
    }();
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    auto folder = outlook::Folder::openCalendar(dir);
    const QDate monday(2024, 6, 3);
    const QDate last = monday.addDays(static_cast<int>(state.range(0)) - 1);
    const QString format = win::shortDateFormat(win::timeLocale());
    const QString filter = QStringLiteral("[Start] >=\"#%1 00:00#\" and [Start]<= \"#%2 23:59#\"")
                               .arg(monday.toString(format), last.addDays(1).toString(format));
    int found = 0, queries = 0;
    for (auto _ : state) {
        auto items = folder->Items();
        items->Sort(QStringLiteral("[Start]"));
        items->setIncludeRecurrences(true);
        for (auto item = items->Find(filter); item; item = items->FindNext()) ++found;
        ++queries;
    }
    qInstallMessageHandler(previous);
    state.counters["items_per_query"] = double(found) / double(queries);
}
BENCHMARK(BM_FastRulesPeriodQuery)->Arg(7)->Arg(731)->ArgNames({"days"})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    QTemporaryDir cache;
    if (qEnvironmentVariableIsEmpty("XDG_CACHE_HOME")) qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    QCoreApplication app(argc, argv);
    if (argc >= 4 && argc <= 6 && QByteArray(argv[1]) == "--generate") {
        generate(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), argc >= 5 ? QByteArray(argv[4]).toInt() : 10,
                 argc == 6 ? QByteArray(argv[5]).toInt() : 2015);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
