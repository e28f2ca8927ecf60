/*
 * Runs the outlook-store tool against folders of hand-made .ics files and checks its output, one
 * tab-separated line per item. Each test writes calendars through calendar() and writeFile() into
 * a temporary folder. It then calls runTool with a cache folder under the same root, so a second
 * run with that cache reads the index the first run left. The clock-change test runs each case in
 * the zone the case names. It compares sorted lines, because items with the same start come in no
 * set order.
 */
#include "testcalendar.h"
#include "tests/support/dstzones.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace outlooktest;

TEST(OutlookStoreTool, ListsThePeriodOfAHandMadeCalendar) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/vdir");
    QDir().mkpath(dir);
    // Berlin time 10:00 to 11:30 gives 90 minutes. In the output the tab in SUMMARY becomes a
    // space and the comma list of CATEGORIES becomes a semicolon list, as the expected line shows.
    writeFile(dir, "a.ics", calendar({"UID:a\nDTSTAMP:20240101T000000Z\nDTSTART;TZID=Europe/Berlin:20240305T100000\n"
                                      "DTEND;TZID=Europe/Berlin:20240305T113000\nSUMMARY:Review\tdraft\nCATEGORIES:Kunde A,Projekt B\n"
                                      "X-HORALIND-BILLING-INFORMATION:2024-03-06"}));
    // The series starts at 07:00Z, which is 08:00 in Berlin in early March, when the offset is +1
    // hour. With COUNT=3 it falls on 4, 11 and 18 March. The override moves the 11 March instance
    // to 09:00Z, which is 10:00 local, for 30 minutes.
    writeFile(dir, "s.ics", calendar({"UID:s\nDTSTAMP:20240101T000000Z\nDTSTART:20240304T070000Z\nDTEND:20240304T080000Z\n"
                                      "RRULE:FREQ=WEEKLY;COUNT=3\nSUMMARY:Weekly",
                                      "UID:s\nRECURRENCE-ID:20240311T070000Z\nDTSTART:20240311T090000Z\nDTEND:20240311T093000Z\n"
                                      "SUMMARY:Weekly moved"}));
    // This event has no DTEND and starts on 13 March, and no line for it is expected.
    writeFile(dir, "x.ics", calendar({"UID:x\nDTSTAMP:20240101T000000Z\nDTSTART:20240313T070000Z\nSUMMARY:Outside"}));
    // The calendar is cut off after BEGIN:VEVENT. The run still has to exit with 0, and it names
    // this file on standard error.
    writeFile(dir, "broken.ics", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n");
    const ToolRun r = runTool({"find", dir, "2024-03-04", "2024-03-10"}, tmp.path() + QStringLiteral("/cache"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The fields are local start, minutes, subject, categories, billing date, message class, and a
    // last flag that is True for the instances of the series.
    const QStringList expected = {
        "2024-03-04T08:00\t60\tWeekly\t\t\tIPM.Appointment\tTrue",
        "2024-03-05T10:00\t90\tReview draft\tKunde A;Projekt B\t2024-03-06\tIPM.Appointment\tFalse",
        "2024-03-11T10:00\t30\tWeekly moved\t\t\tIPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}\tTrue",
    };
    EXPECT_EQ(r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String("broken.ics"))) << r.err.toStdString();
    // A second run reads the index the first one left.
    EXPECT_EQ(runTool({"find", dir, "2024-03-04", "2024-03-10"}, tmp.path() + QStringLiteral("/cache")).out, r.out);
}

TEST(OutlookStoreTool, FailsClearlyOnAFolderItCannotRead) {
    QTemporaryDir tmp;
    // Each case has to end with a non-zero exit code, a message on standard error and nothing on
    // standard output: a missing folder, a date in d.m.yyyy form, and a bare list.
    struct Case { QStringList args; };
    const Case cases[] = {
        {{"find", tmp.path() + QStringLiteral("/missing"), "2024-03-04", "2024-03-10"}},
        {{"find", tmp.path(), "4.3.2024", "2024-03-10"}},
        {{"list"}},
    };
    for (const auto& c : cases) {
        const ToolRun r = runTool(c.args, tmp.path() + QStringLiteral("/cache"));
        EXPECT_NE(r.exitCode, 0) << c.args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

// The nights the clocks change, as a CalDAV sync tool writes them (times in a zone with its
// VTIMEZONE, under the zone's name and under a name only the file defines, and floating
// times): a repeated hour is the first of the two, a time the clocks skip takes the offset
// before the change, and the minutes are those that pass. Twice: the second run reads the
// index the first one left.
TEST(OutlookStoreTool, TheNightsTheClocksChangeGiveTheMinutesThatPass) {
    QTemporaryDir tmp;
    struct Run {
        const char* zone;
        const char* from;
        const char* to;
        QStringList events;
        QString extra;
        QStringList expected;
    };
    // Both blocks are built from hltest::kDstZones[0], one under the zone's own name and one under
    // a name that only the file defines.
    const QString stockholm = hltest::vtimezone(hltest::kDstZones[0], QStringLiteral("Europe/Stockholm")) +
                              hltest::vtimezone(hltest::kDstZones[0], QStringLiteral("Office time"));
    // On 25 October 2026 the clocks go back from 03:00 to 02:00, and 02:30 reads as the first one,
    // in summer time, which is 00:30Z. The end, 03:30 in winter time, is 02:30Z, so the event
    // lasts 120 minutes. On 29 March the skipped 02:30 takes the +1 offset, which is 01:30Z and
    // shows as 03:30. In New York, 01:00 EDT to 04:00 EST is 05:00Z to 09:00Z, which is 240
    // minutes.
    const Run runs[] = {
        {"Europe/Stockholm", "2026-10-25", "2026-10-25",
         {"UID:a\nDTSTART;TZID=Europe/Stockholm:20261025T023000\nDTEND;TZID=Europe/Stockholm:20261025T033000\nSUMMARY:Zone 0230",
          "UID:b\nDTSTART;TZID=Europe/Stockholm:20261025T013000\nDTEND;TZID=Europe/Stockholm:20261025T023000\nSUMMARY:Zone 0130",
          "UID:c\nDTSTART;TZID=Office time:20261025T023000\nDTEND;TZID=Office time:20261025T033000\nSUMMARY:Own zone 0230",
          "UID:d\nDTSTART:20261025T023000\nDTEND:20261025T033000\nSUMMARY:Floating 0230"},
         stockholm,
         {"2026-10-25T01:30\t60\tZone 0130\t\t\tIPM.Appointment\tFalse",
          "2026-10-25T02:30\t120\tZone 0230\t\t\tIPM.Appointment\tFalse",
          "2026-10-25T02:30\t120\tOwn zone 0230\t\t\tIPM.Appointment\tFalse",
          "2026-10-25T02:30\t120\tFloating 0230\t\t\tIPM.Appointment\tFalse"}},
        {"Europe/Stockholm", "2026-03-29", "2026-03-29",
         {"UID:e\nDTSTART:20260329T013000\nDTEND:20260329T023000\nSUMMARY:Floating into the gap",
          "UID:f\nDTSTART:20260329T023000\nDTEND:20260329T040000\nSUMMARY:Floating from the gap",
          "UID:g\nDTSTART;TZID=Office time:20260329T021000\nDTEND;TZID=Office time:20260329T024000\nSUMMARY:Both in the gap"},
         stockholm,
         {"2026-03-29T01:30\t60\tFloating into the gap\t\t\tIPM.Appointment\tFalse",
          "2026-03-29T03:10\t30\tBoth in the gap\t\t\tIPM.Appointment\tFalse",
          "2026-03-29T03:30\t30\tFloating from the gap\t\t\tIPM.Appointment\tFalse"}},
        {"America/New_York", "2026-11-01", "2026-11-01",
         {"UID:h\nDTSTART:20261101T010000\nDTEND:20261101T040000\nSUMMARY:Floating night"},
         QString(),
         {"2026-11-01T01:00\t240\tFloating night\t\t\tIPM.Appointment\tFalse"}},
    };
    int n = 0;
    for (const Run& run : runs) {
        SCOPED_TRACE(std::string(run.zone) + " " + run.from);
        // Each run gets a fresh folder, but all runs share one cache folder.
        const QString dir = tmp.path() + QStringLiteral("/vdir%1").arg(++n);
        QDir().mkpath(dir);
        int file = 0;
        for (const QString& e : run.events)
            writeFile(dir, QStringLiteral("%1.ics").arg(++file), calendar({e + QStringLiteral("\nDTSTAMP:20260101T000000Z")}, run.extra));
        // Pass 2 reads the index that pass 1 wrote, so the fresh path and the cached path have to
        // give the same lines.
        for (int pass = 1; pass <= 2; ++pass) {
            const ToolRun r = runTool({"find", dir, run.from, run.to}, tmp.path() + QStringLiteral("/cache"), run.zone);
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            // Items of the same start come in no set order.
            QStringList got = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected = run.expected;
            got.sort();
            expected.sort();
            EXPECT_EQ(got.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString()) << "pass " << pass;
        }
    }
}
