// The report window's period: two date pickers, or the fall-back year, month and day combos
// with the number of days before; the ISO week choice; and the phrase texts of the window.
//
// The fall-back controls show a period by its last day (the combos) and the number of days
// before it (txtDays), and are read the same way; in the week grid the combos hold the
// week's first day instead.
#include "common/runtime/errorhandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/settings/personalsettings.h"
#include "platform/owc/spreadsheet.h"
#include "platform/vb/conversions.h"
#include "platform/vb/error.h"
#include "platform/win/locale.h"
#include "reporting/globals.h"
#include "reporting/gridview.h"
#include "reporting/reportform.h"
#include "reporting/reportops.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QSignalBlocker>
#include <QTabBar>

namespace hl {
namespace {

// The whole number of a text, or nothing.
std::optional<int> wholeNumber(const QString& text) {
    // A text that ParseNumber rejects gives nothing, which callers treat as missing or default. A
    // parsed 7.4 becomes 7.
    const auto n = vb::ParseNumber(text);
    if (!n) return std::nullopt;
    return int(vb::RoundHalfEven(*n));
}

// The date the fall-back combos hold; invalid when they are incomplete. A year that is no
// number raises an error to the caller.
QDate comboDate() {
    ReportForm* f = gReportForm;
    // An empty year or day, or a month combo with no choice (index -1, as subFillcombo leaves it),
    // yields an invalid date rather than an error.
    if (f->cmbYear->currentText().trimmed().isEmpty() || f->cmbMonth->currentIndex() < 0 ||
        f->cmbDay->currentText().trimmed().isEmpty())
        return QDate();
    const auto year = wholeNumber(f->cmbYear->currentText());
    const auto day = wholeNumber(f->cmbDay->currentText());
    // Text that is present but not a number raises an error, unlike empty text. Callers inside try
    // blocks or resumeNext meet it there.
    if (!year || !day)
        throw vb::Error(vb::err::TypeMismatch, QStringLiteral("Type mismatch: the year or day is not a number"));
    // The month combo lists the twelve months in order, so index 0 is month 1. A day past the
    // month's end, such as 31 in a 30-day month, is passed to DateSerial as chosen.
    return vb::DateSerial(*year, f->cmbMonth->currentIndex() + 1, *day);
}

// The year is set by text, and the month and day by position. This matches the lists
// subSetupDateControls fills: month m at index m-1, day d at index d-1.
void setComboDate(const QDate& d) {
    ReportForm* f = gReportForm;
    f->cmbYear->setCurrentText(QString::number(d.year()));
    f->cmbMonth->setCurrentIndex(d.month() - 1);
    f->cmbDay->setCurrentIndex(d.day() - 1);
}

// A date counts as set only after year 1900; a date in year 1900 itself, or an invalid date,
// counts as unset.
bool hasYear(const QDate& d) { return d.isValid() && d.year() > 1900; }

}  // namespace

// Signals are blocked so the clear and the adds fire no change handlers. The combo ends with no
// choice (index -1), which comboDate reads as incomplete until a value is set.
void subFillcombo(QComboBox* combo, const QStringList& items) {
    try {
        subLogStep(QStringLiteral("Filling a combo box"));
        const QSignalBlocker block(combo);
        combo->clear();
        combo->addItems(items);
        combo->setCurrentIndex(-1);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subFillcombo"));
    }
}

// If the two pickers can be made, the fall-back frame is hidden and the pickers show the last
// seven days. Otherwise the year, month and day combos are filled and the frame is shown.
void subSetupDateControls() {
    try {
        subLogStep(QStringLiteral("Attempting to add the MS Date Picker control to the form"));
        ReportForm* f = gReportForm;
        // created is true only when pickers are available and the lambda that makes them completes
        // through resumeNext.
        const bool created = ReportForm::datePickersAvailable() && resumeNext([f] {
            auto make = [f](const char* name) {
                auto* picker = new vb::DateField(f);
                picker->setObjectName(QLatin1String(name));
                return picker;
            };
            f->dtpStartDate = make("dtpStartDate");
            f->dtpEndDate = make("dtpEndDate");
        });
        if (created) {
            blnDatePickers = true;
            subLogStep(QStringLiteral("Setting properties for dtpStartDate"));
            f->fraPeriod->hide();
            const QFont font(QStringLiteral("Tahoma"), 8);
            ReportForm::place(f->dtpStartDate, 120, 240, 1695, 300);
            ReportForm::place(f->dtpEndDate, 1900, 240, 1695, 300);
            for (vb::DateField* picker : {f->dtpStartDate.data(), f->dtpEndDate.data()}) {
                picker->setFont(font);
                picker->show();
            }
            // The default period runs from seven days ago to today.
            f->dtpStartDate->setDate(QDate::currentDate().addDays(-7));
            f->dtpEndDate->setDate(QDate::currentDate());
            f->lblStart->show();
            f->lblEnd->show();
            f->lnTo->show();
            f->update();
            return;
        }
        blnDatePickers = false;
        f->fraPeriod->show();
        f->fraPeriod->raise();
        f->lblStart->hide();
        f->lblEnd->hide();
        f->lnTo->hide();
        QStringList months;
        for (int m = 1; m <= 12; ++m) months << vb::timeLocale().standaloneMonthName(m, QLocale::LongFormat);
        subFillcombo(f->cmbMonth, months);
        QStringList days;
        for (int d = 1; d <= 31; ++d) days << QString::number(d);
        subFillcombo(f->cmbDay, days);
        QStringList years;
        const int thisYear = QDate::currentDate().year();
        // Six years are offered: for the current year Y, from Y-1 to Y+4.
        for (int y = thisYear - 1; y <= thisYear + 4; ++y) years << QString::number(y);
        subFillcombo(f->cmbYear, years);
        // With no end date given, subSetDate only sets the combos, here to today; txtDays is
        // written just after.
        subSetDate(QDate::currentDate());
        const QDateTime last = gPersonal ? gPersonal->DateLastReport : QDateTime();
        // Days before is 7 when no earlier report date with a year of 1900 or later is known.
        // Otherwise it is the days from that report to today, so a report 10 days ago gives 10.
        if (!last.isValid() || last.date().year() < 1900) f->txtDays->setText(QStringLiteral("7"));
        else f->txtDays->setText(QString::number(last.date().daysTo(QDate::currentDate())));
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subSetupDateControls"));
    }
}

// In picker mode the end picker is written only when end has a year, so a call with just a start
// leaves it as it was. In combo mode the combos take the end and txtDays the span, as
// fncGetStartDate reads them back as end minus days.
void subSetDate(const QDate& start, const QDate& end) {
    try {
        subLogStep(QStringLiteral("Attempting to set the current date to ") + vb::FormatShortDate(start));
        ReportForm* f = gReportForm;
        if (blnDatePickers) {
            if (f->dtpStartDate) f->dtpStartDate->setDate(start);
            if (hasYear(end) && f->dtpEndDate) f->dtpEndDate->setDate(end);
            return;
        }
        if (hasYear(end)) {
            setComboDate(end);
            // Example: a start on day 1 and an end on day 7 of one month gives txtDays 6.
            f->txtDays->setText(QString::number(start.daysTo(end)));
        } else {
            // Only a start is given, so the combos show it and txtDays keeps its text; in the week
            // grid the combos are read as the week's first day.
            setComboDate(start);
        }
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subSetDate"));
    }
}

QDate fncGetEndDate() {
    ReportForm* f = gReportForm;
    if (blnDatePickers) {
        // In the grid the end is always six days after the start picker, which makes a seven-day
        // week. An end without a year falls back to today.
        QDate d = blnGridMode ? f->dtpStartDate->date().addDays(6) : f->dtpEndDate->date();
        if (!hasYear(d)) d = QDate::currentDate();
        return d;
    }
    // In combo mode the result may be invalid, and an unreadable year or day raises an error.
    return comboDate();
}

QDate fncGetStartDate(const QDate& end) {
    // An end without a year gives no start, so a period left incomplete by fncGetEndDate yields no
    // start either.
    if (!hasYear(end)) return QDate();
    ReportForm* f = gReportForm;
    if (blnDatePickers) return f->dtpStartDate->date();
    if (blnGridMode) return comboDate();
    // Text that is no number counts as the default week.
    const auto days = wholeNumber(f->txtDays->text());
    // Example: an end on day 10 with txtDays 3 gives day 7. A negative number or non-numeric text
    // gives the end minus 7 days.
    return end.addDays(-(days && *days >= 0 ? *days : 7));
}

QDate MondayWeek1(int year) {
    try {
        subLogStep(QStringLiteral("Calculates the date of the monday in week 1 of the year supplied"));
        const QDate j(year, 1, 1);
        const int w = vb::Weekday(j);
        // With w from 2 to 5 the result steps back w-2 days from 1 January, so w 5 goes back 3
        // days. With 6 or more it steps forward 9-w days (w 6 gives +3, w 7 gives +2), and any
        // other w gives +1.
        if (w >= 2 && w <= 5) return j.addDays(-w + 2);
        if (w >= 6) return j.addDays(7 - w + 2);
        return j.addDays(1);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("genTools.MondayWeek1"));
        // On error the result is an invalid date.
        return QDate();
    }
}

void subWeekChanged() {
    // subGetData sets blnSettingWeek while it writes cmbWeek, so its own change does not come back
    // here and reread the data.
    if (blnSettingWeek) return;
    QDate end = fncGetEndDate();
    QDate start = fncGetStartDate(end);
    if (!hasYear(start)) return;
    const auto week = wholeNumber(gReportForm->cmbWeek->currentText());
    if (!week) return;
    // The week-year of the shown period: the last days of December can lie in week 1 of the
    // next year, the first days of January in the last week of the year before.
    int weekYear = start.year();
    // weekNumber writes the ISO week-year into weekYear; the week number it returns is not used.
    start.weekNumber(&weekYear);
    // Week w starts (w-1)*7 days after week 1's Monday, so week 3 starts 14 days after it.
    start = MondayWeek1(weekYear).addDays(qint64(*week - 1) * 7);
    end = start.addDays(6);
    subSetDate(start, end);
    if (gGridView) gGridView->dteGridStartDate = start;
    // The period is shown and stored as the grid's start before the rows are read again for it.
    subGetData();
}

void subSetLangCaptions() {
    try {
        subLogStep(QStringLiteral("Setting captions for report form"));
        ReportForm* f = gReportForm;
        f->setWindowTitle(program().title + QLatin1Char(' ') + LNGREPORT);
        f->lblYear->setText(LNGYEAR);
        f->lblMonth->setText(LNGMONTH);
        f->lblDay->setText(LNGDAY);
        f->lblYear->setToolTip(LNGYEARDEF);
        f->lblFilterCalendar->setText(LNGSHOW);

        // The filter choices come from one comma-separated phrase. subGetData reads index 0 as
        // complete rows only, 1 as incomplete only and 2 as all.
        subFillcombo(f->cmbFilterCalendar, LNGFILTERS.split(QLatin1Char(',')));

        owc::Spreadsheet* sheet = f->exsThisWeek;
        sheet->setTitleBarCaption(program().title);
        // Protection is turned off so the header cells can be written; subGetData turns it back on
        // after a reading.
        sheet->ActiveSheet()->protection().Enabled = false;
        const QList<cMetaDictionary>& lists = gPersonal->MetaDataLists;
        sheet->Range(QStringLiteral("A1")).setValue(LNGSUBJECT);
        // value(0) gives a default entry when there are no lists, so B1 then gets that entry's
        // caption instead of failing.
        sheet->Range(QStringLiteral("B1")).setValue(lists.value(0).Caption);
        // The subject column takes the width of the meta columns that are not used.
        int subjectPixels = ReportForm::designColumnPixels(1);
        // The sheet has room for three meta lists, in B to D. When there are fewer, each unused
        // column is set to width 0 and its combo hidden.
        if (lists.size() >= 2) {
            sheet->Range(QStringLiteral("C1")).setValue(lists.at(1).Caption);
        } else {
            sheet->Range(QStringLiteral("C:C")).setColumnWidth(0);
            subjectPixels += ReportForm::designColumnPixels(3);
            f->cmbMeta2->hide();
        }
        if (lists.size() >= 3) {
            sheet->Range(QStringLiteral("D1")).setValue(lists.at(2).Caption);
        } else {
            sheet->Range(QStringLiteral("D:D")).setColumnWidth(0);
            subjectPixels += ReportForm::designColumnPixels(4);
            f->cmbMeta3->hide();
        }
        f->setSubjectPixels(subjectPixels);
        sheet->Range(QStringLiteral("E1")).setValue(LNGWEEKDAY);
        sheet->Range(QStringLiteral("F1")).setValue(LNGHOURS);
        sheet->Range(QStringLiteral("G1")).setValue(LNGPOSTED);
        f->fitSheetColumns();

        f->lblTotalHours->setText(LNGHOURS);

        {
            const QSignalBlocker block(f->tbsViews);
            while (f->tbsViews->count() > 0) f->tbsViews->removeTab(0);
            f->tbsViews->addTab(LNGBY + QLatin1Char(' ') + LNGWEEKDAY.toLower());
            for (const cMetaDictionary& list : lists) f->tbsViews->addTab(LNGBY + QLatin1Char(' ') + list.Caption);
            f->tbsViews->setCurrentIndex(0);
        }

        f->cmdOK->setText(LNGOK);
        f->cmdCancel->setText(LNGCANCEL);
        f->cmdGetValues->setText(LNGGETVALUES);
        f->lblDaysBefore->setText(LNGDAYSBEFORE);
        f->lblStart->setText(LNGFROM);
        f->lblEnd->setText(LNGTO);
        f->cmdAddNew->setText(LNGADD);
        f->cmdSaveChanges->setText(LNGSAVE);
        f->chkGrid->setText(LNGGRID);
        f->lblWeek->setText(LNGWEEK);
        f->cmdPrint->setText(LNGPRINT);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subSetLangCaptions"));
    }
}

}  // namespace hl
