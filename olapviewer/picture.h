#pragma once
// The chart as a GIF picture and the printout of the current view: the picture-size
// dialog, the picture export the three main windows share, and the print page that shows
// the pivot table and the chart as pictures from the temporary folder.
#include <QDialog>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace hl::cv {

class frmStats;

// The picture-size dialog: the picture's width and height in pixels and the file to write.
// Shown modally; it hides itself (accepted) once a file has been chosen and is rejected by
// Cancel. A dialog that is not shown keeps its initial texts and no file.
class frmSaveSize : public QDialog {
    Q_OBJECT
public:
    explicit frmSaveSize(QWidget* owner = nullptr);

    QLabel* lblWidht;
    QLineEdit* Text1;  // the width
    QLabel* lblHeight;
    QLineEdit* txtHeight;
    QPushButton* cmdSave;
    QPushButton* CancelButton;
    QLabel* Image1;

    // The chosen GIF file; empty until one has been chosen.
    QString strPictureFile;

    void subSetLangCaptions();
    // Checks the two sizes, then asks where to write the picture.
    void cmdSave_Click();
};

// The size in a width or height field: a whole number of pixels the picture can have
// (1 to 65535, the largest a GIF picture holds); nothing for any other text.
std::optional<int> fncPictureSize(const QString& text);
// The picture file for a path the file dialog returned: up to and including its first
// ".gif"; a name that does not contain ".gif" in any letter case gets ".gif" appended.
QString fncPictureFileName(const QString& chosen);

// Writes the chart of the main window as a GIF picture. With an empty file name the
// picture-size dialog asks for file, width and height (and the arguments receive them);
// else the picture is written to the file at the size passed. A picture that cannot be
// made or written goes to the central error report.
void subSavePicture(QString& fileName, int& height, int& width);

// The save-picture button: the version 10 window's own picture dialog, else
// subSavePicture with an empty name, height 400 and width 600.
void cmdSaveGraph_Click(frmStats* form);

namespace modPrintOut {

// The print page's one line for the view option: "both", "pivot" or "graph". The pivot
// table stands on it as its tables (pivotTables: every column and total as text, none cut
// at a picture's edge); without them it is left out.
enum class PrintView { Both, Pivot, Graph };
QString fncPrintPage(PrintView view, const QString& pivotTables);

// Prints the current view: the pivot table and the chart as pictures in the temporary
// folder, the page beside them (the pivot table on it as text, the chart as its picture),
// the page printed.
void subPrintOut();

}  // namespace modPrintOut

}  // namespace hl::cv
