// Reading the period: one sheet row per appointment of the chosen period in the active
// calendar (subject, the meta values from its categories, day, hours, report date), and in
// the week grid the grid's rows.
#include "common/runtime/assistant.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/settings/marking.h"
#include "common/settings/outlookcode.h"
#include "common/settings/personalsettings.h"
#include "platform/outlook/application.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/constants.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/owc/spreadsheet.h"
#include "platform/vb/conversions.h"
#include "reporting/globals.h"
#include "reporting/gridview.h"
#include "reporting/reportform.h"
#include "reporting/reportjournal.h"
#include "reporting/reportops.h"
#include "reporting/reportrows.h"

#include <QApplication>
#include <QComboBox>
#include <QLocale>

#include <cmath>

namespace hl {
namespace {

// The last sheet row that a reading may fill.
constexpr int kLastDataRow = 200;

QString dayKey(const QDate& d) { return d.toString(QStringLiteral("yyyyMMdd")); }

}  // namespace

QString fncDayText(const QDate& day) {
    const QLocale locale = vb::timeLocale();
    return locale.dayName(day.dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') + vb::FormatShortDate(day);
}

QString fncPeriodFilter(const QDate& start, const QDate& end) {
    // The filter is read back by the calendar's own reader: its dates are written in the one
    // form that every locale reads alike (ISO, ASCII digits), never in the user's locale.
    const QString quote = QStringLiteral("\"");
    const QString iso = QStringLiteral("yyyy-MM-dd");
    return QStringLiteral("[Start] >=") + quote + QLatin1Char('#') + start.toString(iso) + QStringLiteral(" 00:00#") + quote +
           QStringLiteral(" and [Start]<= ") + quote + QLatin1Char('#') + end.addDays(1).toString(iso) +
           QStringLiteral(" 23:59#") + quote;
}

double fncConvert24Hours() { return fncHoursNumber(gPersonal->Convert24Hours).value_or(8); }
double fncRemoveLunchHours() { return fncHoursNumber(gPersonal->RemoveLunchHours).value_or(0.75); }

QString fncHoursText(double hours) {
    // Two decimals at most, rounded as every shown number is.
    const double rounded = vb::RoundShown(hours, 2);
    QString text = QString::number(rounded, 'f', 2);
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.')))) {
        const bool dot = text.endsWith(QLatin1Char('.'));
        text.chop(1);
        if (dot) break;
    }
    if (text == QLatin1String("-0")) text = QStringLiteral("0");
    return text;
}

std::optional<double> fncParseHours(const QString& text) {
    const QString t = vb::PlainDigits(text).trimmed();
    if (t.isEmpty()) return std::nullopt;
    const QLocale locale = vb::numberLocale();
    const QString decimalPoint = vb::PlainDigits(locale.decimalPoint());
    const QString groupSeparator = locale.groupSeparator();
    // A sign, digits and at most one decimal separator: "." (the sheet's own form), "," or
    // the user locale's own; nothing else (no blanks, exponents or second separator).
    QString number;
    qsizetype separatorAt = -1;
    QChar separator;
    int digits = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c >= u'0' && c <= u'9') {
            number += c;
            ++digits;
        } else if (i == 0 && (c == u'-' || c == u'+')) {
            number += c;
        } else if (c == u'.' || c == u',' || QString(c) == decimalPoint) {
            if (separatorAt >= 0) return std::nullopt;  // "1.234,5", "1,000.5"
            separatorAt = digits;
            separator = c;
            number += u'.';
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    // The user locale's thousands separator before a group of three digits is one ("1,000"
    // in en_US, "1.234" in de_DE): a number of another size than it seems, refused. The
    // sheet writes at most two decimals, so its own texts never look like that.
    if (separatorAt > 0 && QString(separator) == groupSeparator && QString(separator) != decimalPoint &&
        digits - separatorAt == 3)
        return std::nullopt;
    bool ok = false;
    const double d = QLocale::c().toDouble(number, &ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

QDate fncDayKeyDate(const QString& dayCell) {
    // The weekday name may hold blanks itself ("יום ב׳" in Hebrew), and the date too ("2026.
    // 11. 3." in Korean): the date is the first rest after a blank that reads as one.
    const QString text = dayCell.trimmed();
    for (qsizetype blank = text.indexOf(QLatin1Char(' ')); blank >= 0; blank = text.indexOf(QLatin1Char(' '), blank + 1)) {
        try {
            return vb::CDate(text.mid(blank + 1).trimmed()).date();
        } catch (const vb::Error&) {
        }
    }
    return QDate();
}

double fncMultiDayHours(double minutes) {
    const double days = double(vb::RoundHalfEven(std::fabs(minutes / 1440.0)));
    if (days * 1440.0 == minutes) return days * fncConvert24Hours();
    return minutes / 60.0;
}

double fncDurationToHours(double minutes) {
    double h = minutes / 60.0;
    if (gPersonal->Convert24) {
        if (minutes == 1440) h = fncConvert24Hours();
        else if (minutes > 1440) h = fncMultiDayHours(minutes);
    }
    if (gPersonal->RemoveLunch && minutes < 1440 && h > 7) h -= fncRemoveLunchHours();
    return h;
}

bool fncCheckInclude(const outlook::ItemPtr& appointment) {
    subLogStep(QStringLiteral("Attempting to determine if the current item is properly filled out"));
    bool include = true;
    const bool ok = resumeNext([&] {
        if (gPersonal->FilterEvents && (appointment->AllDayEvent() || appointment->Duration() == 1440)) include = false;
        if (include && gPersonal->FilterPrivate && appointment->Sensitivity() != outlook::olNormal) include = false;
        if (include && gPersonal->FilterRecurring && appointment->IsRecurring()) include = false;
    });
    return ok && include;
}

void subAddRow(const outlook::ItemPtr& appointment, cMarking& marking) {
    intLastRow = qint16(intLastRow + 1);
    const int n = intLastRow;
    owc::Spreadsheet* sheet = gReportForm->exsThisWeek;
    owc::Range row = sheet->Range(QStringLiteral("a%1:f%1").arg(n));
    // The subject is shown as the text it is: the prefix "'" keeps a subject that begins
    // with "=" or "'" from being read as a formula or losing its first character.
    row.Cells(1, 1).setValue(QString(u'\'' + appointment->Subject()));
    int col = 2;
    for (const cMetaData& value : marking.colMarkings) {
        if (!value.MetaName.isEmpty()) {
            subLogStep(QStringLiteral("Setting value of cell %1 in range %2 to %3").arg(col).arg(row.Address(), value.MetaName));
            // As the text it is, as the subject: "'Quote" and "=1+1" are values, not a
            // prefix and a formula.
            row.Cells(1, col).setValue(QString(u'\'' + value.MetaName));
        }
        ++col;
    }
    row.Cells(1, 5).setValue(fncDayText(appointment->Start().date()));
    row.Cells(1, 6).setValue(fncHoursText(fncDurationToHours(appointment->Duration())));
    colRowItems.push_back(appointment);
    row.Cells(1, 8).setValue(double(col));
    row.Cells(1, 7).setValue(fncPostedText(appointment->BillingInformation()));
}

void subGetData() {
    ReportForm* f = gReportForm;
    owc::Spreadsheet* sheet = f->exsThisWeek;
    try {
        if (gGridView) {
            gGridView->intVisibleRows = 0;
            if (blnGridMode) gGridView->resetRows();
        }
        subLogStep(QStringLiteral("Looping through current appointments"));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        subLogStep(QStringLiteral("Clearing the list"));
        blnLoading = true;

        sheet->setEnableEvents(false);
        sheet->ActiveSheet()->protection().Enabled = false;
        if (gOWCVersion == 9) sheet->setEnableAutoCalculate(false);
        else sheet->setCalculation(owc::xl::CalculationManual);

        owc::Range listed = sheet->Range(QStringLiteral("a2:h%1").arg(kLastDataRow));
        listed.Clear();
        listed.Font().setName(QStringLiteral("Tahoma"));
        listed.Font().setSize(8);
        // Version 9 keeps typed meta values as texts.
        if (gOWCVersion == 9) sheet->Range(QStringLiteral("B2:D%1").arg(kLastDataRow)).setNumberFormat(QStringLiteral("Text"));
        // Typed hours reach the write-back as typed ("1,000" stays that text, it does not
        // become the sheet's number 1000), so that fncParseHours is their only reading.
        sheet->Range(QStringLiteral("F2:F%1").arg(kLastDataRow)).setNumberFormat(QStringLiteral("Text"));
        // A typed subject is the subject as typed: "=1+2" is no formula whose result would
        // replace it.
        sheet->Range(QStringLiteral("A2:A%1").arg(kLastDataRow)).setNumberFormat(QStringLiteral("Text"));
        subHideMetaCombos();
        sheet->Range(QStringLiteral("a2")).setValue(LNGFETCHINGAPPS);

        // A delivery that ended half-way gets its report dates before they are listed.
        subSettleReportJournal();

        subLogStep(QStringLiteral("Setting an object reference to all apps in the calendar"));
        std::shared_ptr<outlook::Items> items = gCurrentFolder->Items();
        subLogStep(QStringLiteral("Getting values for this week"));

        // From here on errors are passed over statement by statement.
        colRowItems.clear();
        QDate end, start;
        resumeNext([&] {
            end = fncGetEndDate();
            start = fncGetStartDate(end);
        });
        if (blnGridMode) {
            resumeNext([&] {
                // The week of the period's last day, Monday to Sunday.
                const QDate last = end.isValid() ? end : start;
                start = last.addDays(1 - last.dayOfWeek());
                end = start.addDays(6);
                subSetDate(start);
                blnSettingWeek = true;
                f->cmbWeek->setCurrentText(QString::number(fncSwWeekNo(start)));
                blnSettingWeek = false;
                if (gGridView) gGridView->dteGridStartDate = start;
            });
            blnSettingWeek = false;
        }
        const QString startKey = start.isValid() ? dayKey(start) : QString();
        const QString endKey = end.isValid() ? dayKey(end) : QString();
        dteListedStart = start;
        dteListedEnd = end;

        subLogStep(QStringLiteral("Building an sql string to find all appointment in this time span"));
        QString filter;
        resumeNext([&] { filter = fncPeriodFilter(start, end); });
        subLogStep(QStringLiteral("Beginning search with the string ") + filter);

        outlook::ItemPtr item;
        resumeNext([&] {
            items->Sort(QStringLiteral("[Start]"));
            items->setIncludeRecurrences(true);
            if (start.isValid() && end.isValid() && end.year() > 1900) item = items->Find(filter);
        });

        intLastRow = 1;
        const int filterIndex = f->cmbFilterCalendar->currentIndex();
        while (item) {
            resumeNext([&] {
                const QString key = dayKey(item->Start().date());
                if (item->MessageClass() == QLatin1String(outlook::kClassMeetingRequest)) {
                    subLogStep(QStringLiteral("Getting the appointment from a meeting request"));
                    item = item->GetAssociatedAppointment(false);
                }
                if (key < startKey || key > endKey) return;
                subLogStep(QStringLiteral("Fetching values and adding rows"));
                cMarking marking(*gPersonal);
                // A changed occurrence carries categories of its own.
                marking.BillingToMarkings(item->Categories());
                if (!fncCheckInclude(item)) {
                    // Left out of the lists, its hours stay taken for the grid's new appointments.
                    if (blnGridMode && gGridView) resumeNext([&] { gGridView->subAddHiddenAppToGrid(item); });
                    return;
                }
                const bool complete = marking.IsComplete();
                if ((filterIndex == 0 && complete) || (filterIndex == 1 && !complete) || filterIndex == 2)
                    resumeNext([&] { subAddRow(item, marking); });
                if (blnGridMode && gGridView) resumeNext([&] { gGridView->subAddAppToGrid(item, marking); });
            });
            if (intLastRow >= kLastDataRow) {
                resumeNext([] { subShowAssistantMessage(gOutlookApp.get(), LNGERRTOMANYROWS); });
                break;
            }
            item.reset();
            resumeNext([&] { item = items->FindNext(); });
        }

        resumeNext([] { subCountSpreadSheet(); });
        if (blnGridMode && gGridView) resumeNext([] { gGridView->subFillGrid(); });
        if (intLastRow == 1) resumeNext([&] { sheet->Range(QStringLiteral("a2")).setValue(LNGNOAPPSFOUND); });

        blnLoading = false;
        sheet->setEnableEvents(true);
        resumeNext([&] {
            sheet->setViewableRange(intLastRow >= 2 ? QStringLiteral("A1:G%1").arg(intLastRow) : QStringLiteral("A1:G2"));
        });
        resumeNext([&] {
            if (gOWCVersion == 9) sheet->setEnableAutoCalculate(true);
            else sheet->setCalculation(owc::xl::CalculationAutomatic);
        });
        // the values read shown whole
        resumeNext([] { gReportForm->fitSheetColumns(); });
        resumeNext([&] {
            sheet->Range(QStringLiteral("A1:J1")).setLocked(true);
            sheet->Range(QStringLiteral("A2:D%1").arg(kLastDataRow)).setLocked(false);
            sheet->Range(QStringLiteral("f2:g%1").arg(kLastDataRow)).setLocked(false);
            sheet->ActiveSheet()->protection().Enabled = true;
        });
        if (blnGridMode && gGridView) {
            resumeNext([] { subAddMetaRowsToGrid(); });
            resumeNext([] { gGridView->subSumRowToGrid(true); });
        }
        QApplication::restoreOverrideCursor();
    } catch (...) {
        blnLoading = false;
        sheet->setEnableEvents(true);
        QApplication::restoreOverrideCursor();
        HL_HANDLE_ERROR(QStringLiteral("subGetData"));
    }
}

}  // namespace hl
