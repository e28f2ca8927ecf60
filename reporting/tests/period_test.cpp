// The period controls: the date pickers, the fall-back combos, the ISO week choice of the
// week grid and the captions of the window.
#include "reporting/tests/fixture.h"

#include "platform/owc/spreadsheet.h"
#include "platform/vb/conversions.h"
#include "platform/win/locale.h"
#include "reporting/globals.h"
#include "reporting/gridview.h"
#include "reporting/reportform.h"
#include "reporting/reportops.h"
#include "tests/support/typing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>

using namespace hl;
using rtest::Appt;
using rtest::at;

namespace {

// start() writes personal and common settings with the same lists, then starts the program with
// the one version given. TearDown turns the date pickers back on, because tests that switch them
// off do so through a static call that would otherwise carry over to the next test.
class Period : public rtest::ReportingTest {
public:
    void TearDown() override {
        // Runs before the base TearDown so that the next test starts with the pickers available.
        ReportForm::setDatePickersAvailable(true);
        rtest::ReportingTest::TearDown();
    }
    // version 10 and the list form are the defaults; grid true makes the program open in grid
    // mode.
    ReportForm* start(int version = 10, bool grid = false, QList<rtest::MetaList> lists = rtest::defaultLists()) {
        rtest::PersonalSetup p;
        p.startGrid = grid;
        p.lists = lists;
        writePersonalSettings(p);
        rtest::CommonSetup c;
        c.lists = lists;
        writeCommonSettings(c);
        return startProgram(QList<int>{version});
    }
    // Column A of the sheet, one subject per listed row, in sheet order.
    QStringList subjects() const { return column("A"); }
};

}  // namespace

// Week 1 is the ISO week that holds the year's first Thursday, so its Monday can fall in the year
// before. For 2004, January 1 is a Thursday, which puts Monday on 29 December 2003. For 2005,
// January 1 is a Saturday, so week 1 starts on 3 January.
TEST_F(Period, MondayOfWeekOne) {
    struct Case {
        int year;
        QDate monday;
    };
    const Case cases[] = {{2004, QDate(2003, 12, 29)}, {2005, QDate(2005, 1, 3)}, {2006, QDate(2006, 1, 2)},
                          {2007, QDate(2007, 1, 1)},   {2021, QDate(2021, 1, 4)}, {2026, QDate(2025, 12, 29)}};
    for (const Case& c : cases) {
        EXPECT_EQ(MondayWeek1(c.year), c.monday) << c.year;
        // weekNumber fills in the ISO year, which shows that each Monday opens week 1 of the year
        // asked for, not of its calendar year.
        int isoYear = 0;
        EXPECT_EQ(c.monday.weekNumber(&isoYear), 1);
        EXPECT_EQ(isoYear, c.year);
    }
}

TEST_F(Period, TheWeekGridShowsTheWeekOfThePeriodsLastDayAndWeeksOfItsIsoYear) {
    // The last appointment falls in week 1 of ISO year 2025 and never appears. Week 1 must
    // therefore be taken from 2026, the week-year of the period shown, and not from the calendar
    // year of its start.
    addAppointments({{.subject = "Mon 29 Dec", .start = at(2025, 12, 29, 9), .categories = {"Acme", "Build"}},
                     {.subject = "Sun 4 Jan", .start = at(2026, 1, 4, 9), .categories = {"Acme", "Build"}},
                     {.subject = "Mon 5 Jan", .start = at(2026, 1, 5, 9), .categories = {"Acme", "Build"}},
                     {.subject = "Mon 30 Dec 2024", .start = at(2024, 12, 30, 9), .categories = {"Acme", "Build"}}});
    // Each of the three versions starts its own program on the same calendar, so every pass is
    // checked separately.
    for (int version : {9, 10, 11}) {
        SCOPED_TRACE(version);
        ReportForm* f = start(version, true);
        ASSERT_TRUE(f);
        ASSERT_TRUE(blnGridMode);
        // a Tuesday: the period ends six days later, on Monday 29 December, and the grid
        // takes the week of that last day, Monday to Sunday (week 1 of 2026)
        f->dtpStartDate->setDate(QDate(2025, 12, 23));
        // The timer's handler is called directly, so the changed start date is taken up without
        // waiting for the timer to fire.
        f->timCheckDateChange_Timer();
        EXPECT_EQ(gGridView->dteGridStartDate, QDate(2025, 12, 29));
        EXPECT_EQ(f->dtpStartDate->date(), QDate(2025, 12, 29));
        EXPECT_EQ(f->cmbWeek->currentText(), "1");
        // The end is six days after the grid's Monday: 29 December + 6 = 4 January.
        EXPECT_EQ(fncGetEndDate(), QDate(2026, 1, 4));
        EXPECT_EQ(subjects(), (QStringList{"Mon 29 Dec", "Sun 4 Jan"}));

        // week 2 of the shown period's week-year, 2026
        f->cmbWeek->setCurrentText("2");
        EXPECT_EQ(gGridView->dteGridStartDate, QDate(2026, 1, 5));
        EXPECT_EQ(subjects(), (QStringList{"Mon 5 Jan"}));
        f->cmbWeek->setCurrentText("1");
        EXPECT_EQ(gGridView->dteGridStartDate, QDate(2025, 12, 29));
        EXPECT_EQ(subjects(), (QStringList{"Mon 29 Dec", "Sun 4 Jan"}));
    }
}

// With pickers the fall-back frame stays hidden. subSetDate with only a start keeps the end it
// had. With no valid end there is no start either.
TEST_F(Period, TheDatePickersShowAndReadThePeriod) {
    ReportForm* f = start();
    ASSERT_TRUE(f);
    EXPECT_TRUE(blnDatePickers);
    EXPECT_TRUE(f->fraPeriod->isHidden());
    // February 2024 has 29 days, so its last day is a valid end.
    subSetDate(QDate(2024, 2, 1), QDate(2024, 2, 29));
    EXPECT_EQ(fncGetEndDate(), QDate(2024, 2, 29));
    EXPECT_EQ(fncGetStartDate(fncGetEndDate()), QDate(2024, 2, 1));
    subSetDate(QDate(2024, 3, 4));
    EXPECT_EQ(fncGetEndDate(), QDate(2024, 2, 29)) << "no end leaves the end";
    EXPECT_FALSE(fncGetStartDate(QDate()).isValid());
}

// Without pickers the combos offer 12 months, 31 days and 6 years starting with last year. The
// default period ends today and reaches 7 days back.
TEST_F(Period, TheFallBackControlsShowAndReadThePeriod) {
    ReportForm::setDatePickersAvailable(false);
    addAppointments({{.subject = "in", .start = at(2024, 1, 10, 9), .categories = {"Acme", "Build"}},
                     {.subject = "first", .start = at(2024, 1, 3, 9), .categories = {"Acme", "Build"}},
                     {.subject = "before", .start = at(2024, 1, 2, 9), .categories = {"Acme", "Build"}}});
    ReportForm* f = start();
    ASSERT_TRUE(f);
    EXPECT_FALSE(blnDatePickers);
    EXPECT_FALSE(f->dtpStartDate);
    EXPECT_FALSE(f->fraPeriod->isHidden());
    EXPECT_EQ(f->cmbMonth->count(), 12);
    EXPECT_EQ(f->cmbMonth->itemText(0), "January");
    EXPECT_EQ(f->cmbDay->count(), 31);
    EXPECT_EQ(f->cmbYear->count(), 6);
    EXPECT_EQ(f->cmbYear->itemText(0), QString::number(QDate::currentDate().year() - 1));
    EXPECT_EQ(fncGetEndDate(), QDate::currentDate());
    EXPECT_EQ(f->txtDays->text(), "7");
    // The start is the end minus the days in txtDays: today minus 7.
    EXPECT_EQ(fncGetStartDate(fncGetEndDate()), QDate::currentDate().addDays(-7));

    showPeriod(QDate(2024, 1, 3), QDate(2024, 1, 10));
    EXPECT_EQ(f->cmbYear->currentText(), "2024");
    EXPECT_EQ(f->cmbMonth->currentIndex(), 0);
    EXPECT_EQ(f->cmbDay->currentText(), "10");
    EXPECT_EQ(f->txtDays->text(), "7");
    // The start day is included: "first" on the 3rd is listed and "before" on the 2nd is not. Rows
    // come in date order.
    EXPECT_EQ(subjects(), (QStringList{"first", "in"}));

    // text that is no number counts as a week; incomplete combos give no period
    f->txtDays->setText("many");
    // "many" is not a number, so 7 days are taken: the 10th minus 7 gives the 3rd.
    EXPECT_EQ(fncGetStartDate(QDate(2024, 1, 10)), QDate(2024, 1, 3));
    // Index -1 leaves the day combo with no choice, so there is no end date.
    f->cmbDay->setCurrentIndex(-1);
    EXPECT_FALSE(fncGetEndDate().isValid());
    f->cmdGetValues->click();
    // Get values with no period writes the no-appointments message into A2.
    EXPECT_EQ(cell("A2"), "No appointments found!");
}

// The bar holds the negated day count, so 3 days give -3. The bar keeps -3 for each of the texts
// 1, 60 and x. Moving the bar to -12 writes 12 into the text box.
TEST_F(Period, DaysBeforeAndItsScrollBarKeepInStep) {
    ReportForm::setDatePickersAvailable(false);
    ReportForm* f = start();
    ASSERT_TRUE(f);
    f->txtDays->setText("3");
    EXPECT_EQ(f->vDaysBefore->value(), -3);
    for (const char* text : {"1", "60", "x"}) {
        f->txtDays->setText(QString::fromLatin1(text));
        EXPECT_EQ(f->vDaysBefore->value(), -3) << text;
    }
    f->vDaysBefore->setValue(-12);
    EXPECT_EQ(f->txtDays->text(), "12");
}

// A third list named Project adds a column, a tab and a caption. The header row puts the lists
// between Subject and Weekday. There is one tab per list after "By weekday", and the first tab and
// the first filter entry are selected at the start.
TEST_F(Period, CaptionsFollowThePhrasesAndTheMetaLists) {
    const QList<rtest::MetaList> three = {rtest::defaultLists().at(0), rtest::defaultLists().at(1),
                                          {QStringLiteral("Project"), {QStringLiteral("Alpha")}}};
    ReportForm* f = start(11, false, three);
    ASSERT_TRUE(f);
    EXPECT_EQ(row(1), (QStringList{"Subject", "Customer", "Task", "Project", "Weekday", "Hours", "Posted"}));
    QStringList tabs;
    for (int i = 0; i < f->tbsViews->count(); ++i) tabs << f->tbsViews->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"By weekday", "By Customer", "By Task", "By Project"}));
    EXPECT_EQ(f->tbsViews->currentIndex(), 0);
    QStringList filters;
    for (int i = 0; i < f->cmbFilterCalendar->count(); ++i) filters << f->cmbFilterCalendar->itemText(i);
    EXPECT_EQ(filters, (QStringList{"Marked appointments", "Not marked appointments", "All appointments"}));
    EXPECT_EQ(f->cmbFilterCalendar->currentIndex(), 0);
    const std::pair<QWidget*, const char*> captions[] = {
        {f->cmdOK, "OK"},          {f->cmdCancel, "Cancel"},    {f->cmdGetValues, "Get values"}, {f->lblStart, "From"},
        {f->lblEnd, "To"},         {f->cmdAddNew, "Add"},       {f->cmdSaveChanges, "Save"},     {f->chkGrid, "Grid"},
        {f->lblWeek, "Week"},      {f->cmdPrint, "Print"},      {f->lblTotalHours, "Hours"},     {f->lblFilterCalendar, "Show"},
        {f->lblDaysBefore, "Days before"}, {f->lblYear, "Year"}, {f->lblMonth, "Month"},         {f->lblDay, "Day"},
    };
    // A widget that is neither a button nor a label leaves shown empty, so the check fails and
    // names the widget.
    for (const auto& [w, text] : captions) {
        QString shown;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) shown = b->text();
        else if (auto* l = qobject_cast<QLabel*>(w)) shown = l->text();
        EXPECT_EQ(shown, QLatin1String(text)) << w->objectName().toStdString();
    }
    EXPECT_EQ(f->lblYear->toolTip(), "This year is default.");
    EXPECT_EQ(f->exsThisWeek->TitleBarCaption(), "Horalind for Outlook Reporting");
    // Column D is the third list's column, so it must be wide enough to be seen.
    EXPECT_GT(f->exsThisWeek->Range("D1").ColumnWidth(), 0);
}

// In each locale the whole text is typed into each picker before Get values, and every readable
// form is accepted. In en_GB "2/12/2026" is read day first as 2 December, so the Tuesday on the
// 1st drops out. In en_US the two-digit "26" is read as 2026. Each unreadable text is out of range
// in its own order: month 13, day 32, or 31 November.
TEST_F(Period, APeriodTypedInTheUsersLocaleIsReadAsTypedAndAnUnreadableDateIsRefused) {
    addAppointments({{.subject = "Tue 1 Dec", .start = at(2026, 12, 1, 9), .categories = {"Acme", "Build"}},
                     {.subject = "Mon 7 Dec", .start = at(2026, 12, 7, 9), .categories = {"Acme", "Build"}},
                     {.subject = "Sat 12 Dec", .start = at(2026, 12, 12, 9), .categories = {"Acme", "Build"}}});
    struct Case {
        const char* locale;
        const char* start;
        const char* end;
        QDate first, last;
        QStringList subjects;
        const char* unreadable;  // typed into the end afterwards
    };
    const Case cases[] = {
        {"en_US", "12/1/2026", "12/7/26", QDate(2026, 12, 1), QDate(2026, 12, 7), {"Mon 7 Dec", "Tue 1 Dec"}, "12/32/2026"},
        {"en_GB", "2/12/2026", "12 December 2026", QDate(2026, 12, 2), QDate(2026, 12, 12), {"Mon 7 Dec", "Sat 12 Dec"}, "12/13/2026"},
        {"de_DE", "1.12.26", "2026-12-12", QDate(2026, 12, 1), QDate(2026, 12, 12), {"Mon 7 Dec", "Sat 12 Dec", "Tue 1 Dec"}, "31.11.2026"},
        {"sv_SE", "2026-12-07", "12/12/2026", QDate(2026, 12, 7), QDate(2026, 12, 12), {"Mon 7 Dec", "Sat 12 Dec"}, "2026-12-32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        win::setUserLocaleName(QLatin1String(c.locale));
        ReportForm* f = start();
        ASSERT_TRUE(f);
        ASSERT_TRUE(blnDatePickers);
        // Prompts add up over the loop's passes, so the count before typing is the baseline that
        // the readable dates must not raise.
        const int refusals = promptsContaining(QStringLiteral("cannot be read"));
        hltest::typeWhole(f->dtpStartDate, QLatin1String(c.start));
        hltest::typeWhole(f->dtpEndDate, QLatin1String(c.end));
        QTest::mouseClick(f->cmdGetValues, Qt::LeftButton);
        EXPECT_EQ(fncGetEndDate(), c.last);
        EXPECT_EQ(fncGetStartDate(fncGetEndDate()), c.first);
        QStringList listed = subjects();
        // Sorted, because only which subjects are listed is compared here, not their order.
        listed.sort();
        EXPECT_EQ(listed, c.subjects);
        EXPECT_EQ(promptsContaining(QStringLiteral("cannot be read")), refusals);

        hltest::typeWhole(f->dtpEndDate, QLatin1String(c.unreadable));
        // Exactly one prompt quoting the text; this works because each case's unreadable text is
        // different.
        EXPECT_EQ(promptsContaining(QLatin1Char('"') + QLatin1String(c.unreadable) + QStringLiteral("\" cannot be read as a date")), 1)
            << prompts().join(u'\n').toStdString();
        EXPECT_EQ(fncGetEndDate(), c.last);
        // The refused text is replaced by the previous end, shown in the locale's short date form.
        EXPECT_EQ(f->dtpEndDate->text(), vb::FormatShortDate(c.last));
    }
}
