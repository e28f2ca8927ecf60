#pragma once
// The report page: the period, the listed rows (or the week grid), the total and the chart
// as an HTML page, printed through Qt's printing to a printer of the print service or to a
// PDF file that the user chooses (common/runtime/printtarget.h).
#include <QString>

namespace hl {

// The complete HTML page of what the report window shows.
QString fncBuildReportPage();

}  // namespace hl
