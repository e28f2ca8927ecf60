// Editing listed rows: each edit reaches the row's appointment at once, and only the edited
// field changes there.
#include "reporting/tests/fixture.h"

#include "common/settings/personalsettings.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/owc/spreadsheet.h"
#include "reporting/globals.h"
#include "reporting/reportform.h"
#include "reporting/reportops.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <functional>

using namespace hl;
using rtest::Appt;
using rtest::at;

namespace {

// Fixture for the edit tests. Each test writes settings, starts the report form and lists the week
// of 8 to 14 January 2024; these helpers then find rows in the sheet and appointments in the
// calendar.
class Editing : public rtest::ReportingTest {
public:
    // Personal settings are written before the common ones, and both before the program starts.
    // The period is shown only when a form came up, so a failed start returns null for the
    // caller's ASSERT to catch.
    ReportForm* start(const rtest::PersonalSetup& p = rtest::PersonalSetup(), int version = 10) {
        writePersonalSettings(p);
        writeCommonSettings();
        ReportForm* f = startProgram(QList<int>{version});
        if (f) showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));
        return f;
    }
    // Searches all of 2024, not just the listed week, so an appointment moved out of the period
    // can still be found. Tests check the result for truthiness to tell whether one exists.
    outlook::ItemPtr item(const QString& subject) const { return findItem(subject, QDate(2024, 1, 1), QDate(2024, 12, 31)); }
    // Row 1 is the header, so the scan runs over rows 2 to intLastRow of column A. The first
    // matching row wins, and 0 means no row shows that subject.
    int rowOf(const QString& subject) const {
        for (int r = 2; r <= intLastRow; ++r)
            if (cell(QStringLiteral("A%1").arg(r)) == subject) return r;
        return 0;
    }
};

// Both categories are set on most test appointments. A row with only "Acme" is listed only after
// the calendar filter is changed, as the combo test shows.
const QStringList marked{QStringLiteral("Acme"), QStringLiteral("Design")};

}  // namespace

TEST_F(Editing, SubjectMetaValueAndHoursReachTheAppointmentInEveryWindow) {
    // The same edits run in windows 9, 10 and 11; each pass clears the calendar and adds its
    // appointments again.
    for (int version : {9, 10, 11}) {
        SCOPED_TRACE(version);
        clearCalendar();
        addAppointments({{.subject = "Plan", .start = at(2024, 1, 8, 9), .minutes = 120,
                          .categories = {"Acme", "Design", "Holiday"}},
                         {.subject = "Other", .start = at(2024, 1, 9, 9), .minutes = 60, .categories = marked}});
        ASSERT_TRUE(start(rtest::PersonalSetup(), version));
        // Plan starts before Other, so it is the first data row.
        ASSERT_EQ(rowOf("Plan"), 2);

        ASSERT_TRUE(typeInto("A2", "Plan the release"));
        auto a = item("Plan the release");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->Duration(), 120) << "a subject edit leaves the duration alone";
        // "Holiday" has no meta column, but a subject edit keeps it.
        EXPECT_EQ(a->Categories(), "Acme,Design,Holiday");

        // typed in another letter case: stored in the list's spelling, other categories kept
        ASSERT_TRUE(typeInto("B2", "beta"));
        a = item("Plan the release");
        // Column B stands for the first category slot. "beta" replaces Acme in that slot only,
        // while Design and Holiday keep their places.
        EXPECT_EQ(a->Categories(), "Beta,Design,Holiday");
        EXPECT_EQ(cell("B2"), "Beta");
        EXPECT_EQ(a->Duration(), 120);

        ASSERT_TRUE(typeInto("F2", "3.5"));
        a = item("Plan the release");
        // 3.5 hours times 60 gives 210 minutes.
        EXPECT_EQ(a->Duration(), 210);
        EXPECT_EQ(a->Subject(), "Plan the release");
        EXPECT_EQ(a->Categories(), "Beta,Design,Holiday");
        EXPECT_EQ(cell("F2"), "3.5");
        // 3.5 hours from Plan plus 1 hour from Other's 60 minutes gives 4.5.
        EXPECT_EQ(form()->lblHours->text(), "4.5") << "the totals follow";

        EXPECT_EQ(item("Other")->Duration(), 60) << "the other row is untouched";
        EXPECT_TRUE(box.dialogs().shown.empty()) << prompts().join("\n").toStdString();
    }
}

TEST_F(Editing, ValuesThatAreNotInTheListAreSetBack) {
    for (int version : {9, 10}) {
        SCOPED_TRACE(version);
        clearCalendar();
        // Dialogs from the previous window's pass would otherwise count against this one.
        box.dialogs().shown.clear();
        addAppointment({.subject = "Plan", .start = at(2024, 1, 8, 9), .minutes = 60, .categories = marked});
        ASSERT_TRUE(start(rtest::PersonalSetup(), version));
        // Zeta is not in the first list, so the cell returns to Acme and the appointment is left
        // unchanged.
        typeInto("B2", "Zeta");
        EXPECT_EQ(cell("B2"), "Acme");
        EXPECT_EQ(item("Plan")->Categories(), "Acme,Design");
        EXPECT_TRUE(box.dialogs().shown.empty()) << "a meta value is set back without a word";
        // an emptied meta cell takes the value out of the appointment
        typeInto("C2", "");
        // Column C holds the second category. Emptying it drops Design and leaves "Acme".
        EXPECT_EQ(cell("C2"), "");
        EXPECT_EQ(item("Plan")->Categories(), "Acme");
        // hours that are no number are refused with a message and set back, not written
        typeInto("F2", "lots");
        // The cell shows the stored duration again: 60 minutes is "1" hour.
        EXPECT_EQ(cell("F2"), "1");
        EXPECT_EQ(item("Plan")->Duration(), 60);
        // The message gives the refused text after a CRLF line break.
        EXPECT_EQ(prompts(), QStringList{"Unable to save this value!\r\nlots"});
    }
}

TEST_F(Editing, TheDurationKeepsItsConversions) {
    rtest::PersonalSetup p;
    p.removeLunch = true;
    p.removeLunchHours = 0.75;
    p.convert24 = true;
    p.convert24Hours = 8;
    addAppointments({{.subject = "Workshop", .start = at(2024, 1, 8, 8), .minutes = 480, .categories = marked},
                     {.subject = "Offsite", .start = at(2024, 1, 9, 0), .minutes = 1440, .categories = marked, .allDay = true}});
    ASSERT_TRUE(start(p));
    // Workshop's 480 minutes are 8 hours less 0.75 for lunch, which gives 7.25. The all-day
    // Offsite shows one day as convert24Hours, which is 8.
    ASSERT_EQ(column("F"), (QStringList{"7.25", "8"}));

    // subject and meta edits leave 480 minutes and the all-day event as they were
    typeInto("A2", "Workshop day");
    // Row 3 is Offsite. Gamma replaces Acme in its first slot, as checked below.
    typeInto("B3", "Gamma");
    auto workshop = item("Workshop day");
    auto offsite = item("Offsite");
    EXPECT_EQ(workshop->Duration(), 480);
    EXPECT_EQ(offsite->Duration(), 1440);
    EXPECT_TRUE(offsite->AllDayEvent());
    EXPECT_EQ(offsite->Categories(), "Gamma,Design");

    // typed hours go back through the conversions
    struct Case {
        const char* address;
        const char* typed;
        const char* subject;
        int minutes;
        bool allDay;
    };
    // The cases run in order on the same appointments, so each one starts from the previous
    // result. 6.5 hours plus 0.75 for lunch is 7.25 hours, or 435 minutes. 2 hours stays 120
    // minutes. On the all-day row, 16 typed hours over 8 per day gives two days, or 2880 minutes.
    // Then 4 hours makes it a plain 240-minute appointment.
    const Case cases[] = {
        {"F2", "7.25", "Workshop day", 480, false},   // the hours it shows: nothing changes
        {"F2", "6.5", "Workshop day", 435, false},    // 6.5 hours after lunch
        {"F2", "2", "Workshop day", 120, false},      // short: no lunch
        {"F2", "7.25", "Workshop day", 480, false},
        {"F3", "16", "Offsite", 2880, true},          // two days of 8 hours
        {"F3", "4", "Offsite", 240, false},           // no longer whole days
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(typeInto(c.address, c.typed));
        auto a = item(c.subject);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->Duration(), c.minutes);
        EXPECT_EQ(a->AllDayEvent(), c.allDay);
    }
    // Listing the week again reads the rows back from the calendar rather than from the edited
    // cells.
    showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));
    // 480 minutes again show as 7.25, and the 240-minute Offsite, no longer all-day, shows 4.
    EXPECT_EQ(column("F"), (QStringList{"7.25", "4"})) << "read again, the rows show what was typed";
}

TEST_F(Editing, AnOccurrenceIsWrittenAloneNotItsSeries) {
    // Five daily occurrences from 8 January fill rows 2 to 6. Row 4 is the third, on 10 January.
    addAppointment({.subject = "Standup", .start = at(2024, 1, 8, 9), .minutes = 15, .categories = marked,
                    .rrule = "FREQ=DAILY;COUNT=5"});
    ASSERT_TRUE(start());
    ASSERT_EQ(intLastRow, 6);
    typeInto("A4", "Standup with guests");
    typeInto("F4", "0.5");
    // Build goes into the second slot in place of Design, on this occurrence only.
    typeInto("C4", "Build");

    QStringList seen;
    // Each line is day of month, subject, minutes and categories, so the whole state of the week
    // can be compared at once.
    for (const auto& i : itemsBetween(QDate(2024, 1, 8), QDate(2024, 1, 14)))
        seen << i->Start().toString("d") + QLatin1Char(' ') + i->Subject() + QLatin1Char(' ') + QString::number(i->Duration()) +
                    QLatin1Char(' ') + i->Categories();
    // Only the 10th changed: 0.5 hours became 30 minutes.
    EXPECT_EQ(seen, (QStringList{"8 Standup 15 Acme,Design", "9 Standup 15 Acme,Design", "10 Standup with guests 30 Acme,Build",
                                 "11 Standup 15 Acme,Design", "12 Standup 15 Acme,Design"}));
    showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));
    // Columns A to C of row 4 after the week is listed again.
    EXPECT_EQ(row(4).mid(0, 3), (QStringList{"Standup with guests", "Acme", "Build"})) << "read back as written";
}

TEST_F(Editing, RowsPastTheHundredthAreWrittenBack) {
    std::vector<Appt> many;
    // The subjects are zero-padded to three digits. Starts are five minutes apart from 7:00, so
    // the last one, item 119, begins at 16:55, still on 8 January.
    for (int i = 0; i < 120; ++i)
        many.push_back({.subject = QStringLiteral("item %1").arg(i, 3, 10, QLatin1Char('0')),
                        .start = at(2024, 1, 8, 7).addSecs(60 * 5 * i), .minutes = 5, .categories = marked});
    addAppointments(many);
    // The calendar is not cleared between windows. The second pass therefore reads row 111's
    // subject from the cell rather than assuming it.
    for (int version : {10, 11}) {
        SCOPED_TRACE(version);
        ASSERT_TRUE(start(rtest::PersonalSetup(), version));
        // The header plus 120 appointments puts the last row at 121.
        ASSERT_EQ(intLastRow, 121);
        const QString subject = QStringLiteral("changed in %1").arg(version);
        const QString before = cell("A111");
        ASSERT_TRUE(typeInto("A111", subject));
        EXPECT_TRUE(item(subject)) << "row 111 reached its appointment";
        EXPECT_FALSE(item(before));
    }
}

TEST_F(Editing, AChoiceInAMetaComboIsWrittenBack) {
    for (int version : {9, 10, 11}) {
        SCOPED_TRACE(version);
        clearCalendar();
        addAppointments({{.subject = "First", .start = at(2024, 1, 8, 9), .categories = marked},
                         {.subject = "Second", .start = at(2024, 1, 9, 9), .categories = {"Acme"}}});
        ReportForm* f = start(rtest::PersonalSetup(), version);
        ASSERT_TRUE(f);
        // Index 2 of the calendar filter also lists Second, which has only Acme, giving two data
        // rows.
        f->cmbFilterCalendar->setCurrentIndex(2);  // the half-marked row too
        ASSERT_EQ(intLastRow, 3);
        owc::SheetModel* sheet = f->exsThisWeek->ActiveSheet();
        // Selecting a single data row shows the meta combos over that row.
        sheet->userSelect(*owc::parseAddress("A3"));
        ASSERT_TRUE(f->cmbMeta1->isVisible());
        ASSERT_TRUE(f->cmbMeta2->isVisible());
        EXPECT_FALSE(f->cmbMeta3->isVisible()) << "two meta lists";
        EXPECT_EQ(f->cmbMeta1->currentText(), "Acme");
        // Second has no second category, so the second combo shows empty text.
        EXPECT_EQ(f->cmbMeta2->currentText(), "");
        // over row 3 of the sheet, over column C
        const QRect rowRect(f->cmbMeta2->geometry());
        // The combo centre is turned into a point relative to the cell view by subtracting the
        // sheet widget's position and the cell view's offset inside it. The point should land on
        // C3, the second meta column.
        const auto underCombo = f->exsThisWeek->RangeFromPoint(
            rowRect.center().x() - f->exsThisWeek->x() - f->exsThisWeek->cellView()->mapTo(f->exsThisWeek, QPoint()).x(),
            rowRect.center().y() - f->exsThisWeek->y() - f->exsThisWeek->cellView()->mapTo(f->exsThisWeek, QPoint()).y());
        ASSERT_TRUE(underCombo);
        EXPECT_EQ(underCombo->Row(), 3);
        EXPECT_EQ(underCombo->Column(), 3);

        f->cmbMeta2->setCurrentIndex(f->cmbMeta2->findText("Build"));
        // setCurrentIndex does not emit activated, which Qt sends only on user choice, so the test
        // emits it to write the choice.
        Q_EMIT f->cmbMeta2->activated(f->cmbMeta2->currentIndex());
        EXPECT_EQ(cell("C3"), "Build");
        EXPECT_EQ(item("Second")->Categories(), "Acme,Build");
        // Choosing a category leaves the duration untouched.
        EXPECT_EQ(item("Second")->Duration(), 60);

        // the header row and a block of rows hide the combos
        sheet->userSelect(*owc::parseAddress("A1"));
        EXPECT_FALSE(f->cmbMeta1->isVisible());
        sheet->userSelect(*owc::parseAddress("A2"));
        EXPECT_TRUE(f->cmbMeta1->isVisible());
        sheet->userSelect(*owc::parseAddress("A2:A3"));
        EXPECT_FALSE(f->cmbMeta1->isVisible());
        EXPECT_TRUE(box.dialogs().shown.empty()) << prompts().join("\n").toStdString();
    }
}

TEST_F(Editing, WithOneMetaListOnlyTheFirstComboIsFilledAndShown) {
    rtest::PersonalSetup p;
    p.lists = {rtest::defaultLists().first()};
    addAppointment({.subject = "Solo", .start = at(2024, 1, 8, 9), .categories = {"Beta"}});
    ReportForm* f = start(p);
    ASSERT_TRUE(f);
    // Only the first list fills a combo; the second stays empty.
    EXPECT_EQ(f->cmbMeta1->count(), 3);
    EXPECT_EQ(f->cmbMeta2->count(), 0);
    f->exsThisWeek->ActiveSheet()->userSelect(*owc::parseAddress("A2"));
    EXPECT_TRUE(f->cmbMeta1->isVisible());
    EXPECT_FALSE(f->cmbMeta2->isVisible());
    EXPECT_FALSE(f->cmbMeta3->isVisible());
    // Columns C and D, the meta columns without a list, are hidden by zero width.
    EXPECT_EQ(f->exsThisWeek->Range("C1").ColumnWidth(), 0);
    EXPECT_EQ(f->exsThisWeek->Range("D1").ColumnWidth(), 0);
    EXPECT_EQ(f->exsThisWeek->Range("H2").Value().toDouble(), 3.0);
}

// A row whose appointment was deleted in the calendar, or moved there out of the period listed,
// since the rows were read: its edit writes nothing, a message says so, the row goes out of the
// list, and the other rows take their edits as before; in every window.
TEST_F(Editing, ARowWhoseAppointmentIsGoneIsTakenOutAndTheProgramGoesOn) {
    for (int version : {9, 10, 11}) {
        SCOPED_TRACE(version);
        clearCalendar();
        box.dialogs().shown.clear();
        addAppointments({{.subject = "Plan", .start = at(2024, 1, 8, 9), .minutes = 60, .categories = marked},
                         {.subject = "O'Neil & Co", .start = at(2024, 1, 9, 9), .minutes = 90, .categories = marked},
                         {.subject = "Review", .start = at(2024, 1, 10, 9), .minutes = 120, .categories = marked},
                         {.subject = "Wrap-up", .start = at(2024, 1, 11, 9), .minutes = 30, .categories = marked}});
        ASSERT_TRUE(start(rtest::PersonalSetup(), version));
        // The apostrophe and ampersand check that the subject is found and quoted in the message
        // unchanged.
        ASSERT_EQ(rowOf("O'Neil & Co"), 3);
        // another program deletes one appointment, then moves another to the next week
        struct Case {
            std::function<void()> meanwhile;
            const char* address;
            const char* typed;
            const char* said;
        };
        // The cases run in order. Deleting O'Neil takes row 3 out of the list, so Review moves up
        // into row 3, and the second case also types into row 3.
        const Case cases[] = {
            {[&] { item("O'Neil & Co")->Delete(); }, "A3", "Renamed",
             "The appointment of row 3 (“O'Neil & Co”) was deleted in the calendar. Your change was not written"},
            {[&] {
                 auto moved = item("Review");
                 moved->setStart(at(2024, 1, 17, 9));
                 moved->Save();
             },
             "F3", "2", "The appointment of row 3 (“Review”) was moved in the calendar to 1/17/2024, out of the period listed. Your change"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.address);
            c.meanwhile();
            // The row count is taken after the calendar change and before the edit, so each case
            // expects one row fewer.
            const int rows = intLastRow;
            box.dialogs().shown.clear();
            typeInto(QLatin1String(c.address), QLatin1String(c.typed));
            ASSERT_EQ(prompts().size(), 1) << prompts().join("\n").toStdString();
            EXPECT_TRUE(prompts().front().startsWith(QString::fromUtf8(c.said))) << prompts().front().toStdString();
            // Events are processed twice before the rows are counted, which is when the test
            // expects the row to be gone.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            EXPECT_EQ(intLastRow, rows - 1) << "the row is taken out of the list";
        }
        EXPECT_FALSE(item("Renamed"));
        EXPECT_EQ(item("Review")->Duration(), 120) << "nothing written into the moved appointment";
        // Two of the four rows were taken out, leaving Plan and Wrap-up.
        EXPECT_EQ(column("A"), (QStringList{"Plan", "Wrap-up"}));
        // the rows still listed take their edits
        box.dialogs().shown.clear();
        // Wrap-up now sits in row 3, after both rows ahead of it were taken out.
        ASSERT_TRUE(typeInto("A3", "Wrap-up with O'Neil"));
        EXPECT_TRUE(item("Wrap-up with O'Neil"));
        ASSERT_TRUE(typeInto("B2", "Gamma"));
        EXPECT_EQ(item("Plan")->Categories(), "Gamma,Design");
        EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
        // The failed edits leave the program running.
        EXPECT_FALSE(programEnded());
    }
}
