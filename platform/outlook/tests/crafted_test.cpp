// Crafted and broken calendar files: the reading skips them (or reads what it can) with a
// warning naming the file, lists the rest, never hangs and never writes them; and the
// recurrence expansion that starts near the period gives what libical gives from the start.
#include "craftedfiles.h"
#include "tests/support/unprivileged.h"
#include "platform/outlook/calendarfile.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/win/locale.h"
#include "testcalendar.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <libical/ical.h>

using namespace outlook;
using namespace outlooktest;

namespace {

// The good items beside each crafted file, in the week of Monday 8 January 2024 (Berlin).
void writeGoodItems(const QString& dir) {
    writeFile(dir, "good.ics", calendar({"UID:good\nDTSTAMP:20240101T000000Z\nDTSTART;TZID=Europe/Berlin:20240110T090000\n"
                                         "DTEND;TZID=Europe/Berlin:20240110T100000\nSUMMARY:Good single"}));
    writeFile(dir, "weekly.ics", calendar({"UID:weekly\nDTSTAMP:20230101T000000Z\nDTSTART;TZID=Europe/Berlin:20230104T100000\n"
                                           "DTEND;TZID=Europe/Berlin:20230104T103000\nRRULE:FREQ=WEEKLY\nSUMMARY:Good weekly"}));
}
const QStringList kGoodLines = {"2024-01-10T09:00\t60\tGood single\t\t\tIPM.Appointment\tFalse",
                                "2024-01-10T10:00\t30\tGood weekly\t\t\tIPM.Appointment\tTrue"};

struct Placed {
    QString path;
    QByteArray content;
    QDateTime modified;
};

// Puts the case into the folder; none when it cannot be made here (a file root can read).
std::optional<Placed> place(const CraftedFile& c, const QString& dir) {
    const QString path = dir + QLatin1Char('/') + c.fileName;
    if (!c.regularFile()) {
        if (!c.make(dir)) return std::nullopt;
        return Placed{path, {}, {}};
    }
    writeFile(dir, c.fileName, c.content);
    return Placed{path, c.content, QFileInfo(path).lastModified()};
}

// Collects the warnings of the process while it lives.
class WarningCatcher {
public:
    WarningCatcher() {
        s_texts.clear();
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg) s_texts << text;
        });
    }
    ~WarningCatcher() { qInstallMessageHandler(m_previous); }
    QString all() const { return s_texts.join(QLatin1Char('\n')); }

private:
    static inline QStringList s_texts;
    QtMessageHandler m_previous;
};

}  // namespace

TEST(CraftedFiles, TheToolSkipsEachWithAWarningAndListsTheRest) {
    HL_RUN_AS_NOBODY_WHEN_ROOT();  // a file root may not read
    for (const CraftedFile& c : craftedFiles()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString dir = tmp.path() + QStringLiteral("/vdir");
        QDir().mkpath(dir);
        writeGoodItems(dir);
        const auto placed = place(c, dir);
        if (!placed) continue;
        const ToolRun r = runTool({"find", dir, "2024-01-08", "2024-01-14"}, tmp.path() + QStringLiteral("/cache"));
        ASSERT_TRUE(r.finished) << "hangs";
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QStringList out = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& good : kGoodLines) EXPECT_TRUE(out.contains(good)) << good.toStdString();
        const QString warning = r.err.split(QLatin1Char('\n')).filter(c.fileName).join(QLatin1Char('\n'));
        EXPECT_TRUE(warning.contains(c.warning)) << r.err.left(2000).toStdString();
        // the tool runs as a German user (runTool): the system's text in German
        if (c.error) {
            EXPECT_TRUE(warning.contains(systemText(c.error, "de_DE.UTF-8"))) << warning.toStdString();
        }
        if (c.regularFile()) {
            EXPECT_EQ(readFile(placed->path), placed->content) << "the file was changed";
            EXPECT_EQ(QFileInfo(placed->path).lastModified(), placed->modified);
        }
        // A second run reads the index the first left, and says it again.
        const ToolRun again = runTool({"find", dir, "2024-01-08", "2024-01-14"}, tmp.path() + QStringLiteral("/cache"));
        EXPECT_EQ(again.out, r.out);
        EXPECT_TRUE(again.err.contains(c.fileName)) << again.err.left(2000).toStdString();
    }
}

TEST(CraftedFiles, WhatCanBeReadOfThemIsListed) {
    HL_RUN_AS_NOBODY_WHEN_ROOT();  // a file root may not read
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/vdir");
    QDir().mkpath(dir);
    writeGoodItems(dir);
    for (const CraftedFile& c : craftedFiles()) place(c, dir);
    // A TZID that is a path names the file's own zone here: it is read as that zone says.
    writeFile(dir, "ownzone.ics",
              craftedEvent("ownzone", "DTSTART;TZID=../../../../etc/passwd:20240110T200000\r\nDURATION:PT1H\r\nSUMMARY:own zone\r\n",
                           "BEGIN:VTIMEZONE\r\nTZID:../../../../etc/passwd\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\n"
                           "TZOFFSETFROM:+0300\r\nTZOFFSETTO:+0300\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"));
    const ToolRun r = runTool({"find", dir, "2024-01-08", "2024-01-14"}, tmp.path() + QStringLiteral("/cache"));
    ASSERT_TRUE(r.finished);
    const QStringList out = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList expected = {
        "2024-01-10T15:00\t60\ttz path\t\t\tIPM.Appointment\tFalse",        // an unknown zone: local time
        "2024-01-10T16:00\t60\ttz stdin\t\t\tIPM.Appointment\tFalse",
        "2024-01-10T17:00\t60\ttz secondly\t\t\tIPM.Appointment\tFalse",    // a zone too costly to expand
        "2024-01-10T19:00\t60\tBesprechung M\uFFFDller\t\t\tIPM.Appointment\tFalse",
        "2024-01-10T18:00\t60\town zone\t\t\tIPM.Appointment\tFalse",       // 20:00 at +03:00
        "2024-01-08T00:00\t1\tminutely\t\t\tIPM.Appointment\tTrue",         // the period's first minute
        "2024-01-08T00:00\t0\tsecondly\t\t\tIPM.Appointment\tTrue",
    };
    for (const QString& line : expected) EXPECT_TRUE(out.contains(line)) << line.toStdString() << "\n" << out.filter("2024-01-10").join("\n").toStdString();
    EXPECT_FALSE(r.err.contains(QLatin1String("ownzone.ics"))) << r.err.toStdString();
    // Each fast series gives its first 5000 occurrences of the period, one per step.
    EXPECT_EQ(out.filter(QStringLiteral("\tminutely\t")).size(), 5000);
    EXPECT_TRUE(out.contains("2024-01-11T11:19\t1\tminutely\t\t\tIPM.Appointment\tTrue")) << "the 5000th minute";
    EXPECT_EQ(out.filter(QStringLiteral("\tsecondly\t")).size(), 5000);
}

TEST(CraftedFiles, TheObjectModelReadsThemInTheProcess) {
    HL_RUN_AS_NOBODY_WHEN_ROOT();  // a file root may not read
    LocaleScope locale{"en_US.UTF-8"};
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/vdir");
    QDir().mkpath(dir);
    writeGoodItems(dir);
    std::vector<std::pair<CraftedFile, Placed>> placed;
    for (const CraftedFile& c : craftedFiles())
        if (auto p = place(c, dir)) placed.emplace_back(c, *p);
    WarningCatcher warnings;
    auto items = Folder::openCalendar(dir)->Items();
    items->Sort(QStringLiteral("[Start]"));
    items->setIncludeRecurrences(true);
    QStringList subjects;
    for (auto item = items->Find(QStringLiteral("[Start] >= \"#1/8/2024 00:00#\" and [Start] <= \"#1/15/2024 23:59#\""));
         item; item = items->FindNext())
        subjects << item->Subject();
    EXPECT_TRUE(subjects.contains(QStringLiteral("Good single")));
    EXPECT_TRUE(subjects.contains(QStringLiteral("Good weekly")));
    for (const auto& [c, p] : placed) {
        SCOPED_TRACE(c.name);
        const QString said = warnings.all().split(QLatin1Char('\n')).filter(c.fileName).join(QLatin1Char('\n'));
        EXPECT_TRUE(said.contains(c.warning)) << said.toStdString();
        if (c.error) {
            EXPECT_TRUE(said.contains(systemText(c.error))) << said.toStdString();
        }
        if (c.regularFile()) {
            EXPECT_EQ(readFile(p.path), p.content);
        }
    }
}

// The expansion near the period against libical's iteration from the start, for rules of
// a fixed step (expanded by arithmetic) and rules with BY parts (by libical).
TEST(CraftedFiles, ExpansionNearThePeriodMatchesTheExpansionFromTheStart) {
    struct Case {
        const char* start;  // DTSTART with its parameters
        const char* rule;
    };
    const Case cases[] = {
        {"DTSTART:20240325T000003Z", "FREQ=SECONDLY;INTERVAL=7;COUNT=200000"},
        {"DTSTART;TZID=Europe/Berlin:20230101T001500", "FREQ=MINUTELY;INTERVAL=7"},
        {"DTSTART;TZID=Europe/Berlin:20230101T001500", "FREQ=HOURLY;INTERVAL=5;UNTIL=20250101T000000Z"},
        {"DTSTART:20230101T083000", "FREQ=HOURLY;INTERVAL=13;COUNT=1500"},
        {"DTSTART;TZID=Europe/Berlin:20230102T083000", "FREQ=DAILY;INTERVAL=3"},
        {"DTSTART;VALUE=DATE:20230102", "FREQ=WEEKLY;INTERVAL=2;COUNT=40"},
        {"DTSTART;TZID=Europe/Berlin:20230102T083000", "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=400"},
        {"DTSTART;TZID=Europe/Berlin:20230102T083000", "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH"},
        {"DTSTART;TZID=Europe/Berlin:20230131T083000", "FREQ=MONTHLY;UNTIL=20260101T000000Z"},
    };
    // Periods around the changes of summer time and across a year's end.
    const std::pair<QDateTime, QDateTime> periods[] = {
        {QDateTime(QDate(2024, 3, 30), QTime(0, 0)), QDateTime(QDate(2024, 4, 2), QTime(0, 0))},
        {QDateTime(QDate(2024, 10, 26), QTime(12, 0)), QDateTime(QDate(2024, 10, 28), QTime(0, 0))},
        {QDateTime(QDate(2023, 12, 30), QTime(0, 0)), QDateTime(QDate(2024, 1, 2), QTime(0, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + c.rule);
        QString error;
        const auto file = CalendarFile::parse(
            craftedEvent("x", QByteArray(c.start) + "\r\nRRULE:" + c.rule + "\r\nSUMMARY:x\r\n"), &error);
        ASSERT_TRUE(file) << error.toStdString();
        // Every start libical gives from DTSTART up to the last period.
        const auto dtstart = ical::dateTimeOf(*file->masterEvent().property("DTSTART"));
        icalrecurrencetype r = icalrecurrencetype_from_string(c.rule);
        if (!icaltime_is_null_time(r.until) && !dtstart->utc && !dtstart->isDate) {
            // UNTIL in UTC, the series in wall time: compare in UTC below instead.
            r.until = icaltime_null_time();
        }
        icaltimetype first = icaltime_null_time();
        first.year = dtstart->date.year();
        first.month = dtstart->date.month();
        first.day = dtstart->date.day();
        first.is_date = dtstart->isDate;
        if (!dtstart->isDate) {
            first.hour = dtstart->time.hour();
            first.minute = dtstart->time.minute();
            first.second = dtstart->time.second();
        }
        const qint64 untilUtc = [&] {
            const auto u = icalrecurrencetype_from_string(c.rule).until;
            return icaltime_is_null_time(u) ? kOpenEnd : QDateTime(QDate(u.year, u.month, u.day), QTime(u.hour, u.minute), Qt::UTC).toSecsSinceEpoch();
        }();
        std::vector<qint64> all;
        icalrecur_iterator* it = icalrecur_iterator_new(r, first);
        const qint64 end = periods[1].second.toSecsSinceEpoch();
        for (;;) {
            const icaltimetype t = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(t)) break;
            ical::DateTime d = *dtstart;
            d.date = QDate(t.year, t.month, t.day);
            if (!d.isDate) d.time = QTime(t.hour, t.minute, t.second);
            const qint64 utc = file->zones->toUtcSecs(d);
            if (utc > end) break;
            if (utc <= untilUtc) all.push_back(utc);
        }
        icalrecur_iterator_free(it);
        // Wall times in the gap of a change to summer time meet later ones: one start each.
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        for (const auto& [from, to] : periods) {
            std::vector<qint64> expected;
            for (qint64 t : all)
                if (t >= from.toSecsSinceEpoch() && t <= to.toSecsSinceEpoch()) expected.push_back(t);
            std::vector<qint64> got;
            for (const Occurrence& o : file->occurrences(from.toSecsSinceEpoch(), to.toSecsSinceEpoch(), 100000))
                got.push_back(o.startUtc);
            EXPECT_EQ(got.size(), expected.size()) << from.toString(Qt::ISODate).toStdString();
            for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i)
                if (got[i] != expected[i]) {
                    ADD_FAILURE() << from.toString(Qt::ISODate).toStdString() << ": at " << i << " got "
                                  << QDateTime::fromSecsSinceEpoch(got[i], Qt::UTC).toString(Qt::ISODate).toStdString() << " expected "
                                  << QDateTime::fromSecsSinceEpoch(expected[i], Qt::UTC).toString(Qt::ISODate).toStdString();
                    break;
                }
        }
    }
}
