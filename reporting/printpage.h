#pragma once
// The report page: the period, the listed rows (or the week grid), the total and the chart
// as an HTML page, printed through Qt's printing to a printer of the print service or to a
// PDF file that the user chooses.
#include "platform/win/printing.h"

#include <QString>

namespace hl {

// Sets up the printer for the page: a printer of the print service, or a PDF file as its
// output file. False when the user cancels. The default shows the print dialog.
using PrintTargetChooser = win::PrintTargetChooser;
// Installs a chooser for every printout of the program (tests print to a PDF file without
// a dialog); nullptr returns to the print dialog.
void setPrintTargetChooser(PrintTargetChooser chooser);

// The complete HTML page of what the report window shows.
QString fncBuildReportPage();

}  // namespace hl
