// Reading the period into the sheet: which appointments of the calendar are listed, with
// which texts and hours, under the personal filters and hour conversions.
#include "reporting/tests/fixture.h"

#include "common/runtime/phrasevariables.h"
#include "common/settings/personalsettings.h"
#include "platform/owc/spreadsheet.h"
#include "reporting/globals.h"
#include "reporting/reportform.h"
#include "reporting/reportops.h"

#include "platform/outlook/folder.h"
#include "platform/outlook/tests/craftedfiles.h"
#include "tests/support/unprivileged.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>

#include <functional>

using namespace hl;
using rtest::Appt;
using rtest::at;

namespace {

// Each test writes its settings, starts the program and reads the same fixed week into the sheet.
class Reading : public rtest::ReportingTest {
public:
    // Monday 8 to Sunday 14 January 2024.
    const QDate first = QDate(2024, 1, 8);
    const QDate last = QDate(2024, 1, 14);

    // Returns null when the program fails to start; the period is then not shown and the caller's
    // ASSERT stops the test.
    ReportForm* start(const rtest::PersonalSetup& p = rtest::PersonalSetup()) {
        writePersonalSettings(p);
        writeCommonSettings();
        ReportForm* f = startProgram();
        if (f) showPeriod(first, last);
        return f;
    }
    // The index picks the calendar filter: 0 marked, 1 not marked, 2 all.
    void setFilter(int index) {
        form()->cmbFilterCalendar->setCurrentIndex(index);
    }
    // Subject and hours of every listed row.
    QStringList listed() const {
        // Pairs column A with column F, so a row with subject "one" and 1 hour reads "one=1".
        QStringList out;
        for (const QStringList& r : rows()) out << r.at(0) + QLatin1Char('=') + r.at(5);
        return out;
    }
};

// Both a customer and a task value; the cases below show that a single value, or the same names in
// lower case, does not count as marked.
const QStringList marked{QStringLiteral("Acme"), QStringLiteral("Design")};

}  // namespace

TEST_F(Reading, ARowCarriesSubjectMetaValuesDayHoursAndReportDate) {
    // Elsewhere, on 20 January, lies outside the week; Reported has its values in a different
    // order, along with Holiday, which no list holds, and a billing text.
    addAppointments({
        {.subject = QStringLiteral("Reported"), .start = at(2024, 1, 9, 8), .minutes = 90,
         .categories = {QStringLiteral("Holiday"), QStringLiteral("Build"), QStringLiteral("Beta")},
         .billing = QStringLiteral("1/20/2024 10:15:00 AM")},
        {.subject = QStringLiteral("Open, with comma"), .start = at(2024, 1, 10, 14), .minutes = 100, .categories = marked},
        {.subject = QStringLiteral("Elsewhere"), .start = at(2024, 1, 20, 9), .minutes = 60, .categories = marked},
    });
    ASSERT_TRUE(start());
    // The header row plus two appointments.
    ASSERT_EQ(intLastRow, 3);
    // The meta columns come out in list order whatever the category order, and column G shows only
    // the date part of the billing text.
    EXPECT_EQ(row(2), (QStringList{"Reported", "Beta", "Build", "", "Tue 1/9/2024", "1.5", "1/20/2024"}));
    // 100 minutes are shown as 1.67 hours; an unreported row says Not Posted in G.
    EXPECT_EQ(row(3), (QStringList{"Open, with comma", "Acme", "Design", "", "Wed 1/10/2024", "1.67", "Not Posted"}));
    EXPECT_EQ(form()->exsThisWeek->Range(QStringLiteral("H2")).Value().toDouble(), 4.0) << "the column after the meta columns";
    // One item per listed row, sheet row 2 being the first, so rowItem(3) is the second
    // appointment.
    ASSERT_EQ(colRowItems.size(), 2u);
    EXPECT_EQ(rowItem(3)->Subject(), QStringLiteral("Open, with comma"));
    EXPECT_EQ(form()->exsThisWeek->ViewableRange(), QStringLiteral("$A$1:$G$3"));
    // the listed cells can be edited, the day and the header cannot
    owc::SheetModel* sheet = form()->exsThisWeek->ActiveSheet();
    // The sheet is protected, with only the editable listed cells unlocked.
    EXPECT_TRUE(sheet->protection().Enabled);
    for (const char* address : {"A2", "B2", "D2", "F2", "G2"}) EXPECT_FALSE(sheet->Range(QLatin1String(address)).Locked()) << address;
    for (const char* address : {"A1", "E2", "H2"}) EXPECT_TRUE(sheet->Range(QLatin1String(address)).Locked()) << address;
}

TEST_F(Reading, PeriodEdgesFiltersAndConversions) {
    struct Case {
        const char* name;
        std::function<void(rtest::PersonalSetup&)> settings;
        std::vector<Appt> appointments;
        int filter;  // cmbFilterCalendar: 0 marked, 1 not marked, 2 all
        QStringList expected;  // subject=hours, in start order
    };
    auto none = [](rtest::PersonalSetup&) {};
    // Each case starts from an empty calendar; rows are expected in start order, with hours as the
    // sheet shows them.
    const Case cases[] = {
        {"the last day at 23:30 is listed, the day after is not", none,
         {{.subject = "late", .start = at(2024, 1, 14, 23, 30), .minutes = 30, .categories = marked},
          {.subject = "after", .start = at(2024, 1, 15, 10), .minutes = 60, .categories = marked},
          {.subject = "before", .start = at(2024, 1, 7, 23, 30), .minutes = 60, .categories = marked},
          {.subject = "first", .start = at(2024, 1, 8, 0, 0), .minutes = 60, .categories = marked}},
         0, {"first=1", "late=0.5"}},
        {"a meeting request gives the row of its appointment", none,
         {{.subject = "Kick-off", .start = at(2024, 1, 11, 13), .minutes = 45, .categories = marked, .meetingRequest = true}},
         0, {"Kick-off=0.75"}},
        {"all-day event, Convert24", [](rtest::PersonalSetup& p) { p.convert24 = true; p.convert24Hours = 7.5; },
         {{.subject = "day off", .start = at(2024, 1, 9, 0), .minutes = 1440, .categories = marked, .allDay = true}},
         0, {"day off=7.5"}},
        {"all-day event without Convert24", none,
         {{.subject = "day off", .start = at(2024, 1, 9, 0), .minutes = 1440, .categories = marked, .allDay = true}},
         0, {"day off=24"}},
        {"all-day event left out by FilterEvents", [](rtest::PersonalSetup& p) { p.filterEvents = true; p.convert24 = true; },
         {{.subject = "day off", .start = at(2024, 1, 9, 0), .minutes = 1440, .categories = marked, .allDay = true},
          {.subject = "timed day", .start = at(2024, 1, 10, 0), .minutes = 1440, .categories = marked},
          {.subject = "work", .start = at(2024, 1, 11, 9), .minutes = 60, .categories = marked}},
         0, {"work=1"}},
        {"two days and 2000 minutes, Convert24", [](rtest::PersonalSetup& p) { p.convert24 = true; },
         {{.subject = "two days", .start = at(2024, 1, 9, 0), .minutes = 2880, .categories = marked, .allDay = true},
          {.subject = "long", .start = at(2024, 1, 11, 9), .minutes = 2000, .categories = marked}},
         0, {"two days=16", "long=33.33"}},
        {"lunch removal", [](rtest::PersonalSetup& p) { p.removeLunch = true; p.removeLunchHours = 0.75; },
         {{.subject = "eight", .start = at(2024, 1, 8, 8), .minutes = 480, .categories = marked},
          {.subject = "seven", .start = at(2024, 1, 9, 8), .minutes = 420, .categories = marked},
          {.subject = "short", .start = at(2024, 1, 10, 8), .minutes = 120, .categories = marked}},
         0, {"eight=7.25", "seven=7", "short=2"}},
        {"marked appointments only", none,
         {{.subject = "marked", .start = at(2024, 1, 8, 8), .categories = marked},
          {.subject = "half", .start = at(2024, 1, 8, 9), .categories = {"Acme"}},
          {.subject = "none", .start = at(2024, 1, 8, 10), .categories = {"Holiday"}},
          {.subject = "wrong case", .start = at(2024, 1, 8, 11), .categories = {"acme", "design"}}},
         0, {"marked=1"}},
        {"not marked appointments", none,
         {{.subject = "marked", .start = at(2024, 1, 8, 8), .categories = marked},
          {.subject = "half", .start = at(2024, 1, 8, 9), .categories = {"Acme"}},
          {.subject = "none", .start = at(2024, 1, 8, 10)}},
         1, {"half=1", "none=1"}},
        {"all appointments", none,
         {{.subject = "marked", .start = at(2024, 1, 8, 8), .categories = marked},
          {.subject = "none", .start = at(2024, 1, 8, 10)}},
         2, {"marked=1", "none=1"}},
        {"private ones left out by FilterPrivate", [](rtest::PersonalSetup& p) { p.filterPrivate = true; },
         {{.subject = "public", .start = at(2024, 1, 8, 8), .categories = marked},
          {.subject = "private", .start = at(2024, 1, 8, 9), .categories = marked, .sensitivity = 2},
          {.subject = "personal", .start = at(2024, 1, 8, 10), .categories = marked, .sensitivity = 1}},
         0, {"public=1"}},
        {"a series lists its occurrences", none,
         {{.subject = "standup", .start = at(2024, 1, 6, 9), .minutes = 15, .categories = marked, .rrule = "FREQ=DAILY;COUNT=5"}},
         0, {"standup=0.25", "standup=0.25", "standup=0.25"}},
        {"a series left out by FilterRecurring", [](rtest::PersonalSetup& p) { p.filterRecurring = true; },
         {{.subject = "standup", .start = at(2024, 1, 8, 9), .minutes = 15, .categories = marked, .rrule = "FREQ=DAILY;COUNT=5"},
          {.subject = "single", .start = at(2024, 1, 8, 10), .categories = marked}},
         0, {"single=1"}},
    };
    // The program is started again for every case, so each case's settings take effect.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearCalendar();
        addAppointments(c.appointments);
        rtest::PersonalSetup p;
        c.settings(p);
        ASSERT_TRUE(start(p));
        setFilter(c.filter);
        EXPECT_EQ(listed(), c.expected);
    }
}

TEST_F(Reading, AMeetingRequestIsDatedByItsStart) {
    addAppointment({.subject = QStringLiteral("Kick-off"), .start = at(2024, 1, 11, 13), .minutes = 45, .categories = marked,
                    .meetingRequest = true});
    ASSERT_TRUE(start());
    ASSERT_EQ(intLastRow, 2);
    EXPECT_EQ(cell("E2"), QStringLiteral("Thu 1/11/2024"));
    // The row's item is the appointment itself, not the meeting request that brought it.
    EXPECT_EQ(rowItem(2)->MessageClass(), QStringLiteral("IPM.Appointment"));
}

TEST_F(Reading, SubjectsAreShownAsTheTextTheyAre) {
    // Subjects come from anyone who sends an invitation: none of them may turn into a
    // formula or lose a character in the sheet.
    addAppointments({{.subject = "=SUM(F2:F3)", .start = at(2024, 1, 8, 9), .categories = marked},
                     {.subject = "'quoted'", .start = at(2024, 1, 9, 9), .categories = marked},
                     {.subject = "=bad(", .start = at(2024, 1, 10, 9), .categories = marked}});
    ASSERT_TRUE(start());
    ASSERT_EQ(intLastRow, 4);
    owc::SheetModel* sheet = form()->exsThisWeek->ActiveSheet();
    // Row 2, column 1 is A2: it holds no formula, only the text.
    EXPECT_EQ(sheet->formula(2, 1), QString());
    EXPECT_EQ(cell("A2"), QStringLiteral("=SUM(F2:F3)"));
    EXPECT_EQ(cell("A3"), QStringLiteral("'quoted'"));
    EXPECT_EQ(cell("A4"), QStringLiteral("=bad("));
}

TEST_F(Reading, NoAppointmentsSaySoAndShowTwoRows) {
    addAppointment({.subject = QStringLiteral("next week"), .start = at(2024, 1, 16, 9), .categories = marked});
    ASSERT_TRUE(start());
    // No data row, although the sheet shows a second row carrying the message.
    EXPECT_EQ(intLastRow, 1);
    EXPECT_EQ(cell("A2"), QStringLiteral("No appointments found!"));
    EXPECT_EQ(form()->exsThisWeek->ViewableRange(), QStringLiteral("$A$1:$G$2"));
    EXPECT_TRUE(colRowItems.empty());
    // Total hours read 0 when nothing is listed.
    EXPECT_EQ(form()->lblHours->text(), QStringLiteral("0"));
}

TEST_F(Reading, AReadingReplacesTheRowsOfTheReadingBefore) {
    addAppointments({{.subject = "one", .start = at(2024, 1, 8, 9), .categories = marked},
                     {.subject = "two", .start = at(2024, 1, 9, 9), .categories = marked},
                     {.subject = "three", .start = at(2024, 1, 16, 9), .categories = marked}});
    ASSERT_TRUE(start());
    EXPECT_EQ(listed(), (QStringList{"one=1", "two=1"}));
    showPeriod(QDate(2024, 1, 15), QDate(2024, 1, 21));
    EXPECT_EQ(listed(), (QStringList{"three=1"}));
    // The sheet holds no leftover row from the longer first reading.
    EXPECT_EQ(cell("A3"), QString()) << "no rest of the longer list";
    EXPECT_EQ(colRowItems.size(), 1u);
}

TEST_F(Reading, MoreRowsThanTheSheetHoldsStopTheReadingWithAMessage) {
    std::vector<Appt> many;
    // 230 items spread over the seven days, each a minute later than the one seven before, so
    // start times never repeat.
    for (int i = 0; i < 230; ++i)
        many.push_back({.subject = QStringLiteral("item %1").arg(i, 3, 10, QLatin1Char('0')), .start = at(2024, 1, 8 + i % 7, 8).addSecs(60 * (i / 7)),
                        .minutes = 30, .categories = marked});
    addAppointments(many);
    ASSERT_TRUE(start());
    // The sheet stops at the header plus 199 rows; the remaining 31 are dropped, and the reading
    // ends with a message.
    EXPECT_EQ(intLastRow, 200);
    EXPECT_EQ(colRowItems.size(), 199u);
    EXPECT_FALSE(cell("A200").isEmpty());
    EXPECT_TRUE(cell("A201").isEmpty());
    ASSERT_FALSE(box.dialogs().shown.empty());
    EXPECT_EQ(box.dialogs().lastPrompt(), LNGERRTOMANYROWS);
}

// Calls the conversions directly, changing gPersonal between cases instead of starting the program
// again.
TEST_F(Reading, HoursConversionsOfDurations) {
    writePersonalSettings();
    writeCommonSettings();
    ASSERT_TRUE(startProgram());
    struct Case {
        bool convert24, removeLunch;
        double minutes;
        double hours;
    };
    const Case cases[] = {
        {false, false, 90, 1.5},   {true, false, 1440, 8},     {true, false, 2880, 16},  {true, false, 2000, 2000 / 60.0},
        {false, false, 1440, 24},  {false, true, 480, 7.25},   {false, true, 420, 7},    {false, true, 1440, 24},
        {true, true, 1440, 8},     {false, true, 435, 6.5},    {true, false, 4320, 24},
    };
    for (const Case& c : cases) {
        gPersonal->Convert24 = c.convert24;
        gPersonal->Convert24Hours = 8;
        gPersonal->RemoveLunch = c.removeLunch;
        gPersonal->RemoveLunchHours = 0.75;
        EXPECT_DOUBLE_EQ(fncDurationToHours(c.minutes), c.hours) << c.minutes << " " << c.convert24 << c.removeLunch;
    }
    // Two decimals at most, trailing zeros dropped: 8 is shown as "8", 0.005 rounds up to "0.01".
    EXPECT_EQ(fncHoursText(2000 / 60.0), QStringLiteral("33.33"));
    EXPECT_EQ(fncHoursText(7.25), QStringLiteral("7.25"));
    EXPECT_EQ(fncHoursText(8), QStringLiteral("8"));
    EXPECT_EQ(fncHoursText(1.0 / 60 * 61), QStringLiteral("1.02"));
    EXPECT_EQ(fncHoursText(0.005), QStringLiteral("0.01"));
    // Halves of the last shown decimal round up on the written value, as every shown number.
    for (const auto& [hours, text] : {std::pair{1.005, "1.01"}, {2.675, "2.68"}, {0.125, "0.13"}, {43.675, "43.68"},
                                      {87.35 * 1.5, "131.03"}, {-0.005, "-0.01"},
                                      {0.0049, "0"}})
        EXPECT_EQ(fncHoursText(hours), QString::fromLatin1(text)) << hours;
    // A decimal comma and surrounding spaces are accepted; text that is no number, or empty, gives
    // no value.
    EXPECT_EQ(fncParseHours(QStringLiteral("3,5")), 3.5);
    EXPECT_EQ(fncParseHours(QStringLiteral(" 3.5 ")), 3.5);
    EXPECT_FALSE(fncParseHours(QStringLiteral("three")));
    EXPECT_FALSE(fncParseHours(QString()));
}

namespace {

// Filled by the handler below: a QtMessageHandler is a plain function pointer and cannot capture a
// local list.
QStringList gWarnings;

void collectWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) gWarnings << text;
}

}  // namespace

// For each crafted calendar file, the two ordinary appointments must still be listed first, a
// warning must name the file, and a regular file must be left unchanged.
TEST_F(Reading, CraftedCalendarFilesAreSkippedWithAWarningAndTheRestIsListed) {
    HL_RUN_AS_NOBODY_WHEN_ROOT();  // a file root may not read
    // The series repeating every second or minute start late on the period's last day, so
    // that the good items come first in the sheet's 199 rows.
    for (const outlooktest::CraftedFile& c : outlooktest::craftedFiles("20240114T210000Z")) {
        SCOPED_TRACE(c.name);
        clearCalendar();
        addAppointments({{.subject = "good one", .start = at(2024, 1, 10, 9), .categories = marked},
                         {.subject = "good two", .start = at(2024, 1, 10, 11), .minutes = 30, .categories = marked}});
        const QString dir = calendar()->path();
        const QString path = dir + QLatin1Char('/') + c.fileName;
        // Regular files are written here; the others are made by the crafted file itself, which
        // can fail when running as root.
        if (c.regularFile()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        } else if (!c.make(dir)) {
            continue;  // cannot be made here (root reads every file)
        }
        // Taken before the reading, to show later that reading did not write the file.
        const QDateTime modified = QFileInfo(path).lastModified();
        gWarnings.clear();
        // The handler is installed only while the program starts and is restored before the
        // ASSERT, so a failure cannot leave it installed.
        const QtMessageHandler previous = qInstallMessageHandler(collectWarning);
        ReportForm* f = start();
        qInstallMessageHandler(previous);
        ASSERT_TRUE(f);
        const QStringList rowsListed = listed();
        // A crafted file may add rows of its own after the two ordinary ones, so only the first
        // two are compared.
        ASSERT_GE(rowsListed.size(), 2);
        EXPECT_EQ(rowsListed.mid(0, 2), (QStringList{"good one=1", "good two=0.5"}));
        // Only warnings that name this file count.
        const QString said = gWarnings.filter(c.fileName).join(QLatin1Char('\n'));
        EXPECT_TRUE(said.contains(c.warning)) << gWarnings.join(QLatin1Char('\n')).left(2000).toStdString();
        if (c.error) {
            EXPECT_TRUE(said.contains(outlooktest::systemText(c.error))) << said.toStdString();
        }
        if (c.regularFile()) {
            QFile f2(path);
            ASSERT_TRUE(f2.open(QIODevice::ReadOnly));
            EXPECT_EQ(f2.readAll(), c.content) << "the file was changed";
            EXPECT_EQ(QFileInfo(path).lastModified(), modified);
        }
        // What clearCalendar does not remove.
        QFile::remove(path);
        // These are removed by hand because clearCalendar leaves them, so each case begins without
        // the previous file.
        QFile::remove(dir + QStringLiteral("/loop2.ics"));
        QDir(dir).rmdir(c.fileName);
    }
}
