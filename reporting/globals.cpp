/*
 * Defines the program-wide reporting values declared in the header, plus two helpers over them.
 * rowItem maps a sheet row to its listed appointment. resetReportingState puts all seventeen
 * values back to their start-up defaults, then calls subReleaseQDClient and subReleaseQBSession.
 */
#include "reporting/globals.h"
#include "reporting/partner/sendtoqd.h"
#include "reporting/partner/qbdirect.h"

#include "common/settings/personalsettings.h"
#include "reporting/gridview.h"
#include "reporting/reportrows.h"
#include "reporting/rowinfo.h"

namespace hl {

std::shared_ptr<cPersonalSettings> gPersonal;
std::shared_ptr<outlook::Folder> gCurrentFolder;
qint16 gOWCVersion = 0;
std::shared_ptr<cGridView> gGridView;
ReportForm* gReportForm = nullptr;

bool blnLoading = false;
bool blnGridMode = false;
bool blnSettingWeek = false;
bool blnDatePickers = false;
qint16 intLastRow = 1;
qint16 intCurrentRow = 0;
std::vector<outlook::ItemPtr> colRowItems;
QDate dteListedStart;
QDate dteListedEnd;
std::shared_ptr<cRowInfo> gOldRow;
std::shared_ptr<cRowInfo> gNewRow;
std::shared_ptr<cReportRows> gReportRows;

outlook::ItemPtr rowItem(int sheetRow) {
    // Sheet row 1 is the header, so sheet row 2 is element 0. For example, row 5 gives index 3,
    // while row 1 or any row past the list gives nullptr.
    const int index = sheetRow - 2;
    if (index < 0 || index >= int(colRowItems.size())) return nullptr;
    return colRowItems[size_t(index)];
}

void resetReportingState() {
    gReportRows.reset();
    gOldRow.reset();
    gNewRow.reset();
    colRowItems.clear();
    dteListedStart = dteListedEnd = QDate();
    gGridView.reset();
    gReportForm = nullptr;
    gCurrentFolder.reset();
    gPersonal.reset();
    gOWCVersion = 0;
    blnLoading = blnGridMode = blnSettingWeek = blnDatePickers = false;
    intLastRow = 1;
    intCurrentRow = 0;
    subReleaseQDClient();
    subReleaseQBSession();
}

}  // namespace hl
