#pragma once
// The week grid: one row per combination of meta values, one column per weekday, the hours
// booked under it, and a sum row. Increased day totals become new appointments.
#include "common/runtime/dictionary.h"
#include "platform/outlook/outlookobject.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <memory>

class QWidget;

namespace hl {

class cListHandler;
class cMarking;
class cWeek;

class cGridView : public QObject {
    Q_OBJECT
public:
    cGridView();
    ~cGridView() override;

    Dictionary<std::shared_ptr<cWeek>> objWeekRows;  // key: the row's categories text
    std::shared_ptr<cWeek> objAllWeek;
    qint16 intVisibleRows = 0;
    QDate dteGridStartDate;
    std::shared_ptr<cListHandler> objGrid;

    void subAddGrid(QWidget* frmCurrForm);
    void subFillGrid();
    void subAddRowToGrid(const std::shared_ptr<cWeek>& objWeek);
    void subDisplayNonGridItems(bool blnDisplay, QWidget* frmCurrForm);
    void subAddAppToGrid(const outlook::ItemPtr& ouiThisApp, cMarking& objMarking);
    // An appointment that the personal filters leave out of the lists (private, recurring,
    // all-day): no row counts it, but its hours are busy for the appointments the grid makes.
    void subAddHiddenAppToGrid(const outlook::ItemPtr& ouiThisApp);
    void subSaveGridChanges();
    void subSumRowToGrid(bool blnAdd);

    // A new reading of the week begins: no rows, a new objAllWeek.
    void resetRows();

    // Adds an empty row for the combination of a categories text (the new-row dialog) and
    // moves the sum row below it. False when the combination already has a row (or names
    // no value of the personal lists): nothing is added then.
    bool subAddCombinationRow(const QString& categoriesText);

private:
    void subClearRows();
    // An appointment's place in the week: its day, start hour, the hours it is counted as and
    // the hours it keeps busy.
    struct AppHours {
        QString dayName;
        qint16 startHour = 0;
        double hours = 0;
        qint16 busy = 0;
    };
    // Marks an appointment's hours busy in its day of objAllWeek.
    AppHours markBusy(const outlook::ItemPtr& app);
    void objGrid_SelectionChange(const QString& selectedAddress);
};

// Shows the new-row dialog modally over the report window.
void showChooseMeta(QWidget* owner);

// The day headings of the week grid (D1:J1): the user's locale's short day names, each column
// at least its design width and wide enough for its name.
void subSetDayHeadings(cListHandler& grid);

}  // namespace hl
