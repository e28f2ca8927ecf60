#pragma once
// The operations of the report window that its parts call on one another. They work on the
// shown report window (gReportForm) and the program-wide values of globals.h.
#include "common/runtime/dictionary.h"
#include "platform/outlook/outlookobject.h"
#include "platform/owc/spreadsheet.h"

#include <QComboBox>
#include <QDate>
#include <QStringList>
#include <memory>
#include <optional>

namespace owc {
class ChartSpace;
}

namespace hl {

class cMarking;
class cRowInfo;

// Start-up: the program's entry. Returns when the window is shown or the start failed.
void Main();

// Period controls and captions.
void subSetupDateControls();
void subSetDate(const QDate& start, const QDate& end = QDate());
QDate fncGetEndDate();                  // invalid when the combos are incomplete
QDate fncGetStartDate(const QDate& end);
QDate MondayWeek1(int year);
void subWeekChanged();
void subSetLangCaptions();
void subFillcombo(QComboBox* combo, const QStringList& items);

// Reading the period.
void subGetData();
bool fncCheckInclude(const outlook::ItemPtr& appointment);
void subAddRow(const outlook::ItemPtr& appointment, cMarking& marking);
double fncDurationToHours(double minutes);
double fncMultiDayHours(double minutes);
// The personal hours of a whole day (Convert24Hours, 8 when unreadable) and of the lunch
// (RemoveLunchHours, 0.75 when unreadable).
double fncConvert24Hours();
double fncRemoveLunchHours();
void subAddMetaRowsToGrid();

// The hours as the sheet shows them: at most two decimals, "." as decimal separator, no
// trailing separator ("7.25", "8").
QString fncHoursText(double hours);
// The one reading of an hours text (an hours cell as listed or typed), used by the totals,
// the write-back and the report rows: digits with at most one decimal separator, "." (the
// sheet's own form), "," or the user locale's; nullopt when the text is no such number: empty,
// words, blanks or exponents inside, two separators ("1.234,5"), or the user locale's
// thousands separator before three digits ("1,000" in en_US, "1.234" in de_DE). A sign is
// read; whether negative hours are taken is the caller's decision.
std::optional<double> fncParseHours(const QString& text);
// The date of a day cell (column E: the weekday abbreviation, a blank, the short date);
// invalid when the text holds none.
QDate fncDayKeyDate(const QString& dayCell);
// The day cell of a day: the user locale's weekday abbreviation, a blank and the short date.
QString fncDayText(const QDate& day);
// The filter that finds the appointments that start from the first day to the end of the day
// after the last one.
QString fncPeriodFilter(const QDate& start, const QDate& end);
// The minutes an appointment gets for hours typed into its row: the hours conversions of
// the reading (all-day days, lunch removal) taken back, rounded to whole minutes. nullopt
// when the hours fit no duration of the appointment: negative hours, more minutes than a
// duration holds (a 32-bit count), or minutes that the reading (fncDurationToHours) would not
// show as the typed hours (with Convert24, 24 hours of a one-hour appointment would become
// a day of Convert24Hours; 0.01 hours, a fraction of a minute, would show 0.02).
std::optional<int> fncHoursToMinutes(double hours, const outlook::ItemPtr& appointment);

// Totals and chart.
void subCountSpreadSheet();
int fncChartTypeConstant(const QString& name);
// The entries in ascending order of the key (column 1; with blnDate the keys are day
// cells, compared as dates) or of the item (column 2); empties the given dictionary.
Dictionary<double> fncSortDictionary(Dictionary<double>& dic, int column, bool blnDate);
// One clustered chart (or the chosen type in version 9) of the keys and items.
void LoadChartWithLiteral(owc::ChartSpace* chartSpace, const Dictionary<double>& dic);

// Editing rows.
std::shared_ptr<cRowInfo> fncGetRowInfo(const owc::Range& range);
void subHandleRowChange(const std::shared_ptr<cRowInfo>& oldRow, const std::shared_ptr<cRowInfo>& newRow);
bool fncSaveChanges(const QVariant& value, const class cMetaDictionary* dictionary, bool blnCheck, int row);
void subFillDropDowns();
void subPlaceMetaCombos(const cMarking& marking, int topTwips);
void subHideMetaCombos();
void subToggleGrid();
// What became of the appointment of a listed row since the period was read: its file is
// followed; deleted in the calendar, or moved there to a day out of the period listed. Neither
// while it is still the one listed (also when its calendar folder cannot be read now).
struct AppointmentFate {
    bool deleted = false;
    QDate movedTo;  // valid when moved out of the period
    bool gone() const { return deleted || movedTo.isValid(); }
};
AppointmentFate fncRowAppointmentFate(const outlook::ItemPtr& appointment);
// The clause of a fate for the log and the report's errors (" was deleted in the calendar",
// " was moved in the calendar to 1/17/2024, out of the period listed"); empty when not gone.
QString fncGoneClause(const AppointmentFate& fate);
// The sentence that tells the user the fate of the appointment of sheet row `row`, in the
// user's language: "The appointment of row 3 (“Review”) was deleted in the calendar."
QString fncRowGoneSentence(const AppointmentFate& fate, int row, const QString& subject);

// Report delivery (delivery code): after OK was confirmed, the listed rows of range that
// are not yet reported go to the report target `choice`.
void subReportListedRows(const owc::Range& range, int choice);
// Prints the report page of the listed period.
void subPrintReport();

}  // namespace hl
