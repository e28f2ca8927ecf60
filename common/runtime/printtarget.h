#pragma once
// Where the programs print: every printout of a program (the report page, the viewer's
// pictures, a list) goes through Qt's printing to a printer of the print service or to a
// PDF file, set up by one chooser for the whole program.
#include "platform/win/printing.h"

namespace hl {

// Sets up the printer for a printout: a printer of the print service, or a PDF file as its
// output file. False when the user cancels. The default shows the print dialog.
using PrintTargetChooser = win::PrintTargetChooser;
// Installs a chooser for every printout of the program (tests print to a PDF file without
// a dialog); nullptr returns to the print dialog.
void setPrintTargetChooser(PrintTargetChooser chooser);

}  // namespace hl
