/*
 * Builds and runs the week grid, a spreadsheet laid over the report window's row list. It shows
 * one row per marking combination, with the meta names in columns A–C, the hours of Monday to
 * Sunday in D–J and an optional sum row below. subAddAppToGrid and subAddHiddenAppToGrid gather
 * appointments: objWeekRows holds one cWeek per combination, keyed by its categories, and
 * objAllWeek holds the busy hours of every appointment. subFillGrid writes objWeekRows into the
 * sheet. subSaveGridChanges turns raised cells into new appointments and then calls subGetData.
 * Every write to the sheet is bracketed by setEditMode(true) and setEditMode(false).
 */
#include "reporting/gridview.h"
#include "common/runtime/languages.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/listhandler.h"
#include "common/settings/marking.h"
#include "common/settings/personalsettings.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/owc/spreadsheet.h"
#include "platform/vb/conversions.h"
#include "platform/vb/localtime.h"
#include "platform/vb/datefield.h"
#include "platform/win/dialogs.h"
#include "platform/win/locale.h"
#include "platform/win/windows.h"
#include "reporting/choosemeta.h"
#include "reporting/globals.h"
#include "reporting/reportops.h"
#include "reporting/week.h"

#include <QComboBox>
#include <QTimer>
#include <QWidget>
#include <cmath>

namespace hl {

namespace {

constexpr long kGrey = 14215660;          // RGB(236, 233, 216): meta columns and the sum row
constexpr long kWhite = 0xFFFFFF;
constexpr long kSelected = 16764057;      // RGB(153, 204, 255): the selected row
// The last row that the clearing and colouring ranges (A2:J200) cover; a sum row below it is not
// recoloured on selection.
constexpr int kLastGridRow = 200;
const QString kTitle = QStringLiteral("Horalind for Outlook Reporting");

// Finds a child widget by object name; a null form or no match gives nullptr, so every caller
// tests the result before use.
template <typename T>
T* control(QWidget* form, const char* name) {
    return form ? form->findChild<T*>(QLatin1String(name)) : nullptr;
}

void showControl(QWidget* form, const char* name, bool visible) {
    if (auto* w = control<QWidget>(form, name)) w->setVisible(visible);
}

// Row number as text, used to build A1 addresses, e.g. "D" + row(5) gives "D5".
QString row(int r) { return QString::number(r); }

// The meta columns of the grid, decided by the common lists: the second counts when it
// exists and has a caption, the third likewise.
int commonMetaColumns() {
    // Without global settings one column is assumed. The third list counts only after the second:
    // captions "Client", "", "Task" give 1, not 2.
    if (!gGlobal) return 1;
    const auto& lists = gGlobal->MetaDataLists;
    if (lists.Count() > 1 && !lists.ItemAt(1).Caption.isEmpty()) {
        if (lists.Count() >= 3 && !lists.ItemAt(2).Caption.isEmpty()) return 3;
        return 2;
    }
    return 1;
}

QString commonCaption(int index) {
    // An index past the lists, or no settings, gives an empty caption.
    if (!gGlobal || gGlobal->MetaDataLists.Count() <= index) return QString();
    return gGlobal->MetaDataLists.ItemAt(index).Caption;
}

}  // namespace

// The row model is made by the first reading of the week (resetRows).
cGridView::cGridView() : objWeekRows(fncCreateDic<std::shared_ptr<cWeek>>()) {}

cGridView::~cGridView() = default;

// Starts a new week: no rows are counted, the row map is empty, and objAllWeek is rebuilt from
// dteGridStartDate, so busy hours of an earlier week do not carry over.
void cGridView::resetRows() {
    intVisibleRows = 0;
    objWeekRows = fncCreateDic<std::shared_ptr<cWeek>>();
    objAllWeek = std::make_shared<cWeek>(dteGridStartDate, gPersonal);
}

void subSetDayHeadings(cListHandler& grid) {
    const QLocale locale = win::timeLocale();
    // QChar(67 + i) runs from 'D' (i = 1, Monday in QLocale) to 'J' (i = 7, Sunday), so the
    // columns hold the week from Monday.
    for (int i = 1; i <= 7; ++i) grid.SetValue(QString(QChar(67 + i)) + QStringLiteral("1"), locale.dayName(i, QLocale::ShortFormat));
    grid.CenterAlign(QStringLiteral("D:J"));
    grid.SetColumnWidth(QStringLiteral("D:J"), 33);
    // Day names longer than the design width (the Polish "niedz.") widen their columns; none
    // is made narrower.
    if (owc::SheetModel* sheet = grid.CurrSheet) {
        // Reads back the width set just above before the fit, so that fitted columns narrower than
        // it can be restored to it.
        const double design = sheet->columnWidth(4);
        sheet->autoFitColumns(4, 10);
        for (int c = 4; c <= 10; ++c)
            if (sheet->columnWidth(c) < design) sheet->setColumnWidths(c, c, design);
    }
}

// Switches the window to the grid: it hides the list controls, builds the grid on the first call
// only, starts the date check, empties the rows, aligns the start picker and reads the week.
void cGridView::subAddGrid(QWidget* frmCurrForm) {
    try {
        subDisplayNonGridItems(false, frmCurrForm);
        if (auto* filter = control<QComboBox>(frmCurrForm, "cmbFilterCalendar")) filter->setCurrentIndex(0);

        // Later calls reuse this grid, so the SelectionChange connection below is made only once.
        if (!objGrid) {
            subLogStep(QStringLiteral("Creating the week grid"));
            objGrid = std::make_shared<cListHandler>();
            objGrid->ListName = QStringLiteral("objGrid");
            if (auto* sheet = control<QWidget>(frmCurrForm, "exsThisWeek")) {
                const QPoint at = sheet->mapTo(frmCurrForm, QPoint(0, 0));
                // Placement comes from the exsThisWeek control's pixel geometry, converted to
                // twips; the height is 400 twips less than that control's.
                objGrid->Height = qint16(sheet->height() * win::twipsPerPixelY() - 400);
                objGrid->LeftPos = qint16(at.x() * win::twipsPerPixelX());
                objGrid->setWidth(sheet->width() * win::twipsPerPixelX());
                objGrid->Top = qint16(at.y() * win::twipsPerPixelY());
            }
            objGrid->setVisible(true);
            objGrid->AddToForm(frmCurrForm);
            // At first only the header and one data row are visible; subFillGrid widens the range
            // to the rows it writes.
            objGrid->SetVisibleRange(QStringLiteral("A1:j2"));
            objGrid->setEditMode(true);
            objGrid->DisplayVerticalScroll(true);

            objGrid->SetValue(QStringLiteral("A1"), commonCaption(0));
            objGrid->LockRange(QStringLiteral("A1:C200"), false);
            objGrid->LockRange(QStringLiteral("A1:J1"), false);
            objGrid->SetInteriorColor(QStringLiteral("A1:C200"), kGrey, false);

            const int metaColumns = commonMetaColumns();
            if (metaColumns >= 2) objGrid->SetValue(QStringLiteral("B1"), commonCaption(1));
            // The 420 width units are shared by the shown meta columns: 3 × 140, 2 × 210 or 1 ×
            // 420. Unused columns get width 0, which hides them.
            if (metaColumns == 3) {
                objGrid->SetValue(QStringLiteral("C1"), commonCaption(2));
                objGrid->SetColumnWidth(QStringLiteral("A:C"), 140);
            } else if (metaColumns == 2) {
                objGrid->SetColumnWidth(QStringLiteral("C"), 0);
                objGrid->SetColumnWidth(QStringLiteral("A:B"), 210);
            } else {
                objGrid->SetColumnWidth(QStringLiteral("B:C"), 0);
                objGrid->SetColumnWidth(QStringLiteral("A"), 420);
            }

            subSetDayHeadings(*objGrid);
            objGrid->setEditMode(false);
            objGrid->setRaiseEventsEnabled(true);
            objGrid->setMoveRight(true);
            connect(objGrid.get(), &cListHandler::SelectionChange, this, &cGridView::objGrid_SelectionChange);
        }

        if (auto* timer = control<QTimer>(frmCurrForm, "timCheckDateChange")) {
            // Checks the date every 500 ms while the grid is shown; subDisplayNonGridItems stops
            // the timer when the list returns.
            timer->setInterval(500);
            timer->start();
        }

        objGrid->setEditMode(true);
        subClearRows();
        objGrid->setEditMode(false);

        // The grid shows the week of the period's last day. While the grid is shown the end
        // picker is hidden and the last day is the start picker's day + 6, so the start picker
        // takes the day six days before the chosen end.
        if (blnDatePickers) {
            auto* endPicker = control<vb::DateField>(frmCurrForm, "dtpEndDate");
            // A year of 1900 or earlier is taken as an empty picker and leaves the start
            // untouched. An end on day 14 sets the start to day 8, and 8 + 6 gives 14 again.
            if (endPicker && endPicker->date().year() > 1900) subSetDate(endPicker->date().addDays(-6));
        }
        subGetData();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subAddGrid"));
    }
}

// Empties the data rows and gives them the look of data rows again (a sum row of an earlier
// week may have stood among them).
void cGridView::subClearRows() {
    // Clears every row up to kLastGridRow, not only the rows of the last week, since the count of
    // rows may have shrunk.
    objGrid->SetValue(QStringLiteral("A2:J200"), QString());
    objGrid->SetBold(QStringLiteral("A2:J200"), false);
    objGrid->SetInteriorColor(QStringLiteral("D2:J200"), kWhite, false);
    objGrid->SetInteriorColor(QStringLiteral("A2:C200"), kGrey, false);
    objGrid->LockRange(QStringLiteral("D2:J200"), true);
}

// Writes every week row with a complete marking. intVisibleRows grows by one per row written, so
// it must start at 0 (resetRows) before a fill.
void cGridView::subFillGrid() {
    try {
        if (!objGrid) return;
        objGrid->setEditMode(true);
        subClearRows();
        for (const auto& week : objWeekRows.Items()) {
            // Each row goes to its own RowNumber, fixed when the week was added (count + 2), not
            // to its place in this loop.
            if (!week->Marking.IsComplete()) continue;
            subAddRowToGrid(week);
            for (const auto& day : week->DicDays.Items()) {
                // Days without hours stay blank rather than showing 0.
                if (day->total() > 0)
                    objGrid->SetValue(day->ColumnName + row(week->RowNumber), day->total());
            }
            ++intVisibleRows;
        }
        // Header plus the rows written: three rows give A1:J4.
        objGrid->SetVisibleRange(QStringLiteral("A1:J") + row(intVisibleRows + 1));
        objGrid->setEditMode(false);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subFillGrid"));
    }
}

// Writes the meta names of up to three markings into A–C of the week's row. The caller must have
// turned edit mode on.
void cGridView::subAddRowToGrid(const std::shared_ptr<cWeek>& objWeek) {
    try {
        if (!objGrid || !objWeek) return;
        const QString r = row(objWeek->RowNumber);
        const auto& markings = objWeek->Marking.colMarkings;
        if (markings.isEmpty()) return;
        // As the text it is: a value "'Quote" or "=1+1" is no prefix and no formula.
        const auto asText = [](const QString& v) { return QString(u'\'' + v); };
        objGrid->SetValue(QStringLiteral("A") + r, asText(markings.at(0).MetaName));
        if (markings.size() > 1) objGrid->SetValue(QStringLiteral("B") + r, asText(markings.at(1).MetaName));
        if (markings.size() > 2) objGrid->SetValue(QStringLiteral("C") + r, asText(markings.at(2).MetaName));
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subAddRowToGrid"));
    }
}

// blnDisplay true brings back the list view and hides the grid; false shows the grid and hides the
// list controls.
void cGridView::subDisplayNonGridItems(bool blnDisplay, QWidget* frmCurrForm) {
    try {
        for (const char* name : {"exsThisWeek", "lblDaysBefore", "txtDays", "vDaysBefore", "lblFilterCalendar",
                                 "cmbFilterCalendar", "lnTo", "lblEnd"})
            showControl(frmCurrForm, name, blnDisplay);
        // Touched only with more than one personal meta list; cmdAddNew is shown while the grid
        // is.
        if (gPersonal && gPersonal->MetaDataLists.size() > 1) showControl(frmCurrForm, "cmdAddNew", !blnDisplay);
        for (const char* name : {"cmdSaveChanges", "lblWeek", "cmbWeek"}) showControl(frmCurrForm, name, !blnDisplay);
        // The end picker is hidden in the grid view, because there the end follows from the start
        // picker (+6).
        if (blnDatePickers) showControl(frmCurrForm, "dtpEndDate", blnDisplay);
        // The grid lies over the row list; it is shown only in the grid view.
        if (objGrid) objGrid->setVisible(!blnDisplay);
        if (blnDisplay) {
            if (auto* timer = control<QTimer>(frmCurrForm, "timCheckDateChange")) timer->stop();
        } else {
            for (const char* name : {"cmbMeta1", "cmbMeta2", "cmbMeta3"}) showControl(frmCurrForm, name, false);
        }
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subDisplayNonGridItems"));
    }
}

// Reads an appointment's start hour, hours and weekday and marks that time busy in objAllWeek.
// busy is the hours plus 0.5, rounded: 1.25 hours give 1.75, so 2, and 0.4 hours give 1.
cGridView::AppHours cGridView::markBusy(const outlook::ItemPtr& app) {
    AppHours a;
    const QDateTime start = app->Start();
    a.startHour = qint16(start.time().hour());
    a.hours = fncDurationToHours(app->Duration());
    a.dayName = fncWeekDayName(start.date().dayOfWeek());
    a.busy = qint16(vb::RoundHalfEven(a.hours + 0.5));
    // Made here when no reading has run resetRows yet.
    if (!objAllWeek) objAllWeek = std::make_shared<cWeek>(dteGridStartDate, gPersonal);
    objAllWeek->DicDays.Item(a.dayName)->Hours.SetBusy(a.startHour, a.busy);
    return a;
}

// Appointments with the same marking categories share one row. A new combination gets row count +
// 2: the third distinct one lands on row 4.
void cGridView::subAddAppToGrid(const outlook::ItemPtr& ouiThisApp, cMarking& objMarking) {
    try {
        if (!ouiThisApp) return;
        // Every appointment takes its hours, also one without a complete marking.
        const AppHours a = markBusy(ouiThisApp);
        if (!objMarking.IsComplete()) return;

        const QString key = objMarking.MarkingCategories();
        std::shared_ptr<cWeek> week;
        if (objWeekRows.Exists(key)) {
            week = objWeekRows.Item(key);
        } else {
            week = std::make_shared<cWeek>(dteGridStartDate, gPersonal);
            week->RowNumber = qint16(objWeekRows.Count() + 2);
            week->Marking.colMarkings = objMarking.colMarkings;
            objWeekRows.Add(key, week);
        }
        cDay& day = *week->DicDays.Item(a.dayName);
        day.Hours.SetBusy(a.startHour, a.busy);
        // Adds this appointment's hours to the day's total, so several appointments on one day and
        // row add up.
        day.OutlookTotal = day.total() + a.hours;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subAddAppToGrid"));
    }
}

// For appointments that get no row: they only occupy hours in objAllWeek, so saved increases avoid
// them.
void cGridView::subAddHiddenAppToGrid(const outlook::ItemPtr& ouiThisApp) {
    try {
        if (ouiThisApp) markBusy(ouiThisApp);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subAddAppToGrid"));
    }
}

// Only raised cells become appointments; lowered cells are ignored. A total of 2.5 with a cell of
// 3.75 gives a difference of 1.25, so a 75-minute appointment.
void cGridView::subSaveGridChanges() {
    try {
        if (!objGrid) return;
        subLogStep(QStringLiteral("Saving the changes of the week grid"));
        if (!objAllWeek) objAllWeek = std::make_shared<cWeek>(dteGridStartDate, gPersonal);
        int count = 0;
        QStringList refused;
        const auto weeks = objWeekRows.Items();  // the reading below replaces the rows
        for (const auto& week : weeks) {
            for (const auto& dayPtr : week->DicDays.Items()) {
                cDay& day = *dayPtr;
                const QString cell = day.ColumnName + row(week->RowNumber);
                const double value = objGrid->GetValue(cell, 14).toDouble();
                const double diff = value - day.total();
                // The cell is read back with four decimals while the total keeps all of
                // them: a difference below a minute is that rounding, not a change.
                if (!(diff * 60.0 >= 1.0 - 1e-9)) continue;
                // A day over 24 hours is reported after the loop and gets no appointment.
                if (value > 24.0) {
                    refused << cell;
                    continue;
                }
                const qint64 minutes = vb::RoundHalfEven(diff * 60.0);
                cDay& busyDay = *objAllWeek->DicDays.Item(day.WeekDayName);
                // The start hour comes from objAllWeek's busy hours for that weekday, so the new
                // appointment is placed against those already read or created.
                const qint16 startHour = busyDay.Hours.FindFreeSlot(double(minutes) / 60.0);

                subLogStep(QStringLiteral("Creating an appointment of ") + QString::number(minutes) +
                           QStringLiteral(" minutes on ") + day.DayDate.toString(Qt::ISODate));
                outlook::ItemPtr item = gCurrentFolder->Items()->Add();
                // The new appointment starts on the full hour, carries the row's categories and
                // its first meta name as subject, and has no reminder.
                item->setStart(vb::LocalDateTime(day.DayDate, QTime(startHour, 0)));
                item->setCategories(week->Marking.MarkingCategories());
                item->setDuration(int(minutes));
                item->setSubject(week->Marking.colMarkings.isEmpty() ? QString()
                                                                     : week->Marking.colMarkings.at(0).MetaName);
                item->setReminderSet(false);
                item->Close(0);
                ++count;
                // The hours of the new appointment are taken, for the next increase of this day.
                busyDay.Hours.SetBusy(startHour, qint16((minutes + 59) / 60 - 1));
            }
        }
        if (!refused.isEmpty()) {
            win::MsgBox(phrase("LNGDAYOVER24HOURS").arg(refused.join(QStringLiteral(", "))),
                        win::vbExclamation, kTitle);
        }
        if (count > 0) {
            win::MsgBox(LNGAPPSCREATED + QStringLiteral(" ") + QString::number(count), win::vbInformation, kTitle);
            // Reads the week again, so the totals include the appointments just created.
            subGetData();
        }
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subSaveGridChanges"));
    }
}

// The sum row stands right under the last data row (intVisibleRows + 2); with no data rows s is 2,
// and nothing is done.
void cGridView::subSumRowToGrid(bool blnAdd) {
    try {
        const int s = intVisibleRows + 2;
        if (!objGrid || s < 3) return;
        const QString sum = QStringLiteral("D") + row(s) + QStringLiteral(":J") + row(s);
        const QString wholeRow = QStringLiteral("A") + row(s) + QStringLiteral(":J") + row(s);
        // Removing hides the row, clears its label and formulas, and makes its day cells white and
        // locked, like a data row.
        if (!blnAdd) {
            objGrid->SetVisibleRange(QStringLiteral("A1:J") + row(s - 1));
            objGrid->SetValue(QStringLiteral("A") + row(s), QString());
            objGrid->SetFormula(sum, QString());
            objGrid->SetBold(wholeRow, false);
            objGrid->SetInteriorColor(sum, kWhite, false);
            objGrid->LockRange(sum, true);
        } else {
            objGrid->SetVisibleRange(QStringLiteral("A1:J") + row(s));
            objGrid->SetValue(QStringLiteral("A") + row(s), LNGSUM);
            // With three rows, s is 5 and D5:J5 gets =SUM(D2:D4); the relative reference shifts
            // per column, so E5 sums E2:E4.
            objGrid->SetFormula(sum, QStringLiteral("=SUM(D2:D") + row(s - 1) + QStringLiteral(")"));
            objGrid->SetInteriorColor(wholeRow, kGrey, false);
            objGrid->SetBold(wholeRow, true);
            objGrid->LockRange(sum, false);
        }
        // The operations above leave the sheet unprotected: protect it again, so that the
        // sums, the meta values and the header cannot be typed over.
        objGrid->setEditMode(false);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subSumRowToGrid"));
    }
}

// Adds an empty row for a combination typed by the user. It returns false for an empty key, an
// existing row or no grid.
bool cGridView::subAddCombinationRow(const QString& categoriesText) {
    try {
        if (!gPersonal) return false;
        cMarking probe(*gPersonal);
        probe.BillingToMarkings(categoriesText);
        const QString key = probe.MarkingCategories();
        if (key.isEmpty() || objWeekRows.Exists(key) || !objGrid) return false;

        auto week = std::make_shared<cWeek>(dteGridStartDate, gPersonal);
        week->Marking.BillingToMarkings(categoriesText);
        week->RowNumber = qint16(intVisibleRows + 2);
        // The sum row is taken away before intVisibleRows grows, since its place is computed from
        // that count. With three rows, the sum at 5 goes, the new row takes 5, and the sum comes
        // back at 6.
        subSumRowToGrid(false);
        ++intVisibleRows;
        objGrid->SetVisibleRange(QStringLiteral("A1:J") + row(intVisibleRows + 1));
        objGrid->setEditMode(true);
        subAddRowToGrid(week);
        // Keyed by the same categories as the probe, so a second call with the same text is
        // refused.
        objWeekRows.Add(week->Marking.MarkingCategories(), week);
        objGrid->setEditMode(false);
        subSumRowToGrid(true);
        return true;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subAddCombinationRow"));
        return false;
    }
}

// Colours the selected data row. All rows are first reset to white and grey, and the sum row is
// made grey again.
void cGridView::objGrid_SelectionChange(const QString& selectedAddress) {
    Q_UNUSED(selectedAddress);
    if (!objGrid) return;
    const int r = objGrid->Row;
    subLogStep(QStringLiteral("Setting selection color for row ") + row(r));
    // Row 1 is the header and is never highlighted.
    if (r <= 1) return;
    objGrid->setEditMode(true);
    objGrid->SetInteriorColor(QStringLiteral("D2:J200"), kWhite, false);
    objGrid->SetInteriorColor(QStringLiteral("A2:C200"), kGrey, false);
    const int sumRow = intVisibleRows + 2;
    if (intVisibleRows > 0 && sumRow <= kLastGridRow)
        objGrid->SetInteriorColor(QStringLiteral("A") + row(sumRow) + QStringLiteral(":J") + row(sumRow), kGrey, false);
    // The sum row and rows below it keep their colour.
    if (r < sumRow)
        objGrid->SetInteriorColor(QStringLiteral("A") + row(r) + QStringLiteral(":J") + row(r), kSelected, false);
    objGrid->setEditMode(false);
}

// Runs only in grid mode with exactly one personal meta list. It adds an empty row for each value
// of that list that has no row yet, without moving the sum row.
void subAddMetaRowsToGrid() {
    try {
        if (!blnGridMode || !gGridView || !gPersonal || gPersonal->MetaDataLists.size() != 1) return;
        cGridView& grid = *gGridView;
        if (!grid.objGrid) return;
        subLogStep(QStringLiteral("Adding a grid row for every value of the meta list"));
        // Rows follow the order in which Keys returns the values.
        const QStringList names = gPersonal->MetaDataLists.at(0).MetaDic.Keys();
        for (const QString& name : names) {
            cMarking probe(*gPersonal);
            probe.BillingToMarkings(name);
            const QString key = probe.MarkingCategories();
            // Values that give no marking, or whose row already exists, are passed over.
            if (key.isEmpty() || grid.objWeekRows.Exists(key)) continue;

            auto week = std::make_shared<cWeek>(grid.dteGridStartDate, gPersonal);
            week->Marking.BillingToMarkings(name);
            week->RowNumber = qint16(grid.intVisibleRows + 2);
            ++grid.intVisibleRows;
            grid.objGrid->SetVisibleRange(QStringLiteral("A1:J") + QString::number(grid.intVisibleRows + 1));
            grid.objGrid->setEditMode(true);
            grid.subAddRowToGrid(week);
            grid.objWeekRows.Add(key, week);
            grid.objGrid->setEditMode(false);
        }
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subAddMetaRowsToGrid"));
    }
}

void showChooseMeta(QWidget* owner) { frmChooseMeta::showFor(owner); }

}  // namespace hl
