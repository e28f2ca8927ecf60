#pragma once
// Program-wide values of the reporting program. Start-up fills the first group; the report
// window, the reading of the period and the week grid keep the others.
#include "platform/outlook/outlookobject.h"

#include <QDate>
#include <QString>
#include <memory>
#include <vector>

namespace outlook {
class Folder;
}

namespace hl {

class cPersonalSettings;
class cGridView;
class cRowInfo;
class cReportRows;
class ReportForm;

// Filled by start-up (gGlobal, gDBFolder, gUserName and gListSeparator live in
// common/settings).
extern std::shared_ptr<cPersonalSettings> gPersonal;
extern std::shared_ptr<outlook::Folder> gCurrentFolder;
extern qint16 gOWCVersion;
extern std::shared_ptr<cGridView> gGridView;
extern ReportForm* gReportForm;

// The report window's state.
extern bool blnLoading;      // set while the program itself writes into the sheet
extern bool blnGridMode;     // the week grid is shown
extern bool blnSettingWeek;  // set while the reading writes the week combo
extern bool blnDatePickers;  // the period is shown in the two date pickers
extern qint16 intLastRow;    // last listed sheet row; 1 = header only
extern qint16 intCurrentRow; // sheet row of the selection
// The appointment of every listed row, in row order: element 0 is sheet row 2.
extern std::vector<outlook::ItemPtr> colRowItems;
// The first and the last day of the period the rows were read for (invalid before a reading).
extern QDate dteListedStart;
extern QDate dteListedEnd;
extern std::shared_ptr<cRowInfo> gOldRow;
extern std::shared_ptr<cRowInfo> gNewRow;
extern std::shared_ptr<cReportRows> gReportRows;

// The appointment of a sheet row (2 and up); nullptr when the row lists none.
outlook::ItemPtr rowItem(int sheetRow);
// Back to the state before start-up (tests run the program more than once per process).
void resetReportingState();

}  // namespace hl
