#pragma once
// Printing of pages through Qt's printing: the page is laid out as a rich-text document and
// drawn into a printer of the print service or into a PDF file. The printer is set up by a
// chooser: the print dialog, or what a test installs.
#include <QString>
#include <functional>

class QPrinter;
class QTextDocument;
class QWidget;

namespace win {

// Sets up the printer for a page: a printer of the print service, or a PDF file as its
// output file. False when the user cancels.
using PrintTargetChooser = std::function<bool(QPrinter& printer, QWidget* parent)>;
// Installs a chooser (tests print to a PDF file without a dialog); nullptr returns to the
// print dialog.
void setPrintTargetChooser(PrintTargetChooser chooser);
// Asks the installed chooser, else shows the print dialog (the default printer chosen).
bool choosePrintTarget(QPrinter& printer, QWidget* parent);

// Prints a document to the chosen target; false when the user cancelled the choice.
// Throws win::Error when the output cannot be written.
bool printDocument(QTextDocument& document, const QString& docName, QWidget* parent);

// Prints a file as its type is read: an HTML page rendered (pictures it names relative to
// itself are loaded from its folder), any other file as plain text. False when the user
// cancelled; throws win::Error when the file cannot be read or the output not written.
bool printFile(const QString& filePath, QWidget* parent = nullptr);

}  // namespace win
