/*
 * Prints a QTextDocument or a file through a QPrinter whose target a chooser sets up. printFile
 * reads the file, builds a document from it (rendered HTML with a base address for relative
 * pictures, else plain text) and hands it to printDocument. printDocument asks choosePrintTarget
 * for the printer, removes any earlier output file and draws the document. The chooser lives in
 * one function-local static that setPrintTargetChooser writes and choosePrintTarget reads, so an
 * installed chooser stays until it is replaced or cleared.
 */
#include "platform/win/printing.h"

#include "platform/win/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QStringDecoder>
#include <QTextDocument>
#include <QUrl>

namespace win {
namespace {

// Starts as an empty std::function, so the print dialog is used until a chooser is installed.
PrintTargetChooser& installed() {
    static PrintTargetChooser c;
    return c;
}

// The old shell's "file not found" and a general access error.
constexpr qint32 kFileNotFound = static_cast<qint32>(0x80070002u);
constexpr qint32 kAccessError = 75;

// Only the suffix decides, without regard to case: "Page.HTM" is HTML, while a page without one of
// these suffixes prints as text.
bool isHtml(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("htm") || suffix == QLatin1String("html");
}

}  // namespace

void setPrintTargetChooser(PrintTargetChooser chooser) { installed() = std::move(chooser); }

bool choosePrintTarget(QPrinter& printer, QWidget* parent) {
    // An empty std::function tests false, so after setPrintTargetChooser(nullptr) the dialog is
    // shown again.
    if (installed()) return installed()(printer, parent);
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

bool printDocument(QTextDocument& document, const QString& docName, QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(docName);
    if (!choosePrintTarget(printer, parent)) return false;
    // An empty output file name means a printer of the print service; a path means the document
    // goes to that file.
    const QString output = printer.outputFileName();
    // Removing the old file first lets the check below tell a failed write from a file left by an
    // earlier print; a leftover file would otherwise pass as success.
    if (!output.isEmpty()) QFile::remove(output);
    document.print(&printer);
    // A PDF file that could not be written leaves nothing behind.
    if (!output.isEmpty() && !QFileInfo(output).isFile())
        throw Error(kAccessError, QStringLiteral("Path/File access error: the printout could not be written to ") + output);
    return true;
}

bool printFile(const QString& filePath, QWidget* parent) {
    QFile file(filePath);
    // A missing path or a folder counts as not found; only a file that exists but cannot be opened
    // gets the access error.
    if (!QFileInfo(filePath).isFile())
        throw Error(kFileNotFound, QStringLiteral("The system cannot find the file specified: ") + filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(kAccessError, QStringLiteral("Path/File access error: ") + filePath + QStringLiteral(" (") +
                                          file.errorString() + QLatin1Char(')'));
    const QByteArray bytes = file.readAll();

    QTextDocument document;
    if (isHtml(filePath)) {
        // The page's own character set, else UTF-8.
        QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
        // When no valid decoder comes from the page's bytes, they are read as UTF-8.
        const QString html = decoder.isValid() ? decoder.decode(bytes) : QString::fromUtf8(bytes);
        // The trailing slash makes the folder the base: "/home/a/pages/" with "img.png" resolves
        // to "/home/a/pages/img.png"; without it the name would resolve against "/home/a/".
        document.setBaseUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath() + QLatin1Char('/')));
        // The copy that printing lays out finds the pictures through the page's own address.
        document.setMetaInformation(QTextDocument::DocumentUrl, QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath()).toString());
        document.setHtml(html);
    } else {
        // Any file that is not HTML is decoded as UTF-8, whatever its encoding.
        document.setPlainText(QString::fromUtf8(bytes));
    }
    // The bare file name, without its folder, becomes the document name of the print job.
    return printDocument(document, QFileInfo(filePath).fileName(), parent);
}

}  // namespace win
