#include "testcalendar.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace outlooktest;

TEST(OutlookStoreTool, ListsThePeriodOfAHandMadeCalendar) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/vdir");
    QDir().mkpath(dir);
    writeFile(dir, "a.ics", calendar({"UID:a\nDTSTAMP:20240101T000000Z\nDTSTART;TZID=Europe/Berlin:20240305T100000\n"
                                      "DTEND;TZID=Europe/Berlin:20240305T113000\nSUMMARY:Review\tdraft\nCATEGORIES:Kunde A,Projekt B\n"
                                      "X-HORALIND-BILLING-INFORMATION:2024-03-06"}));
    writeFile(dir, "s.ics", calendar({"UID:s\nDTSTAMP:20240101T000000Z\nDTSTART:20240304T070000Z\nDTEND:20240304T080000Z\n"
                                      "RRULE:FREQ=WEEKLY;COUNT=3\nSUMMARY:Weekly",
                                      "UID:s\nRECURRENCE-ID:20240311T070000Z\nDTSTART:20240311T090000Z\nDTEND:20240311T093000Z\n"
                                      "SUMMARY:Weekly moved"}));
    writeFile(dir, "x.ics", calendar({"UID:x\nDTSTAMP:20240101T000000Z\nDTSTART:20240313T070000Z\nSUMMARY:Outside"}));
    writeFile(dir, "broken.ics", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n");
    const ToolRun r = runTool({"find", dir, "2024-03-04", "2024-03-10"}, tmp.path() + QStringLiteral("/cache"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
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
