/*
 * Writes the main window's chart as a GIF picture and prints the current view. frmSaveSize gathers
 * a width, a height and a file name, and askForPicture turns its fields into a ChosenPicture.
 * subSavePicture and the version 10 path of cmdSaveGraph_Click use that result to export the
 * chart. subPrintOut works in a fresh temporary folder: it exports pictures according to the
 * option button that is checked, builds the page with fncPrintPage and prints it. Errors in saving
 * or printing go to HL_HANDLE_ERROR under the procedure's name and are not passed on to the
 * caller.
 */
#include "olapviewer/picture.h"
#include "common/runtime/languages.h"

#include "common/runtime/assistant.h"
#include "common/runtime/api.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "common/runtime/phrasevariables.h"
#include "olapviewer/phrases.h"
#include "olapviewer/statsform.h"
#include "olapviewer/viewer.h"
#include "platform/owc/chartspace.h"
#include "platform/owc/pivotmodel.h"
#include "platform/owc/pivottable.h"
#include "platform/vb/error.h"
#include "platform/win/dialogs.h"
#include "platform/win/filewrite.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

namespace hl::cv {

namespace {

const QString kPictureFilter = QStringLiteral("Graphics Interchange Format Image(*.gif)|*.gif");
// The upper bound checked in fncPictureSize and also the number put into the size message, so the
// check and the message always agree.
constexpr int kLargestPicture = 65535;

// Draws the dialog's 48 by 40 icon: two grey axes meeting at (4, 36) and three coloured bars
// standing on the baseline at y 36.
QPixmap chartPicture() {
    QPixmap p(48, 40);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setPen(QColor(90, 90, 90));
    g.drawLine(4, 36, 44, 36);
    g.drawLine(4, 36, 4, 2);
    const QColor colours[] = {QColor(0x2e, 0x6d, 0xb4), QColor(0x4f, 0x9d, 0x3a), QColor(0xe0, 0x8a, 0x1e)};
    const int heights[] = {18, 30, 24};
    // Bar i starts at x 9 + 12i and is 9 pixels wide, which leaves 3-pixel gaps (9–17, 21–29,
    // 33–41). The first bar, of height 18, reaches up to y 36 − 18 = 18.
    for (int i = 0; i < 3; ++i) g.fillRect(9 + i * 12, 36 - heights[i], 9, heights[i], colours[i]);
    return p;
}

// The picture-size dialog of a finished showing: the file, the width and the height as
// the user left them; no file when it was cancelled or a size is no whole number.
struct ChosenPicture {
    QString file;
    int width = 0;
    int height = 0;
};

// The dialog keeps only texts, so both sizes are parsed again here. A cancel, an empty trimmed
// file name or an unusable size all give no result.
std::optional<ChosenPicture> askForPicture(QWidget* owner) {
    frmSaveSize dialog(owner);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QString file = dialog.strPictureFile.trimmed();
    const auto width = fncPictureSize(dialog.Text1->text());
    const auto height = fncPictureSize(dialog.txtHeight->text());
    if (file.isEmpty() || !width || !height) return std::nullopt;
    return ChosenPicture{file, *width, *height};
}

// Replaces the file with bytes; an older, longer picture is gone whole, and a failed write
// leaves it as it was.
void writePictureBytes(const QString& fileName, const QByteArray& bytes) { win::writeFile(fileName, bytes); }

}  // namespace

// The default texts 800 and 600 are the sizes the dialog offers. Captions are set last because
// subSetLangCaptions uses every label and button created above.
frmSaveSize::frmSaveSize(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmSaveSize"));
    setModal(true);
    lblWidht = new QLabel(this);
    lblWidht->setObjectName(QStringLiteral("lblWidht"));
    Text1 = new QLineEdit(QStringLiteral("800"), this);
    Text1->setObjectName(QStringLiteral("Text1"));
    lblHeight = new QLabel(this);
    lblHeight->setObjectName(QStringLiteral("lblHeight"));
    txtHeight = new QLineEdit(QStringLiteral("600"), this);
    txtHeight->setObjectName(QStringLiteral("txtHeight"));
    cmdSave = new QPushButton(this);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    cmdSave->setDefault(true);
    CancelButton = new QPushButton(this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(chartPicture());

    auto* grid = new QGridLayout(this);
    grid->addWidget(Image1, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(lblWidht, 0, 1);
    grid->addWidget(Text1, 0, 2);
    grid->addWidget(lblHeight, 1, 1);
    grid->addWidget(txtHeight, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdSave);
    buttons->addWidget(CancelButton);
    grid->addLayout(buttons, 2, 0, 1, 3);

    // Save does not accept the dialog directly; cmdSave_Click accepts it only after a file has
    // been chosen.
    connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    subSetLangCaptions();
}

void frmSaveSize::subSetLangCaptions() {
    setWindowTitle(LNGIMAGESIZE);
    lblWidht->setText(LNGWIDTH);
    lblHeight->setText(LNGHEIGHT);
    cmdSave->setText(LNGSAVE);
    CancelButton->setText(LNGCANCEL);
}

void frmSaveSize::cmdSave_Click() {
    // Sizes that are no whole numbers are told before the file is asked for; the dialog
    // stays open with what the user typed.
    if (!fncPictureSize(Text1->text()) || !fncPictureSize(txtHeight->text())) {
        // The phrase's %1 receives 65535.
        win::MsgBox(phrase("LNGPICTURESIZEWHOLE").arg(kLargestPicture),
                    win::vbExclamation);
        return;
    }
    win::SaveFileRequest request;
    request.filter = kPictureFilter;
    request.filterIndex = 2;
    request.title = phrase("LNGCHOOSEPICTUREFILE");
    request.defaultExt = QStringLiteral("gif");
    request.overwritePrompt = true;
    const auto chosen = win::GetSaveFileName(request);
    // If the file dialog is cancelled or returns an empty name, the size dialog stays open and
    // strPictureFile is left unchanged.
    if (!chosen || chosen->fileName.isEmpty()) return;
    strPictureFile = fncPictureFileName(chosen->fileName);
    accept();
}

// The text is trimmed before parsing. For example, " 800 " gives 800, while "0", "12.5" and
// "70000" give nothing.
std::optional<int> fncPictureSize(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 1 || value > kLargestPicture) return std::nullopt;
    return value;
}

// The search is case-sensitive while the end check is not. For example, "chart.gif.bak" becomes
// "chart.gif", "Chart.GIF" is kept as it is, and "chart" becomes "chart.gif".
QString fncPictureFileName(const QString& chosen) {
    const qsizetype at = chosen.indexOf(QLatin1String(".gif"));
    if (at >= 0) return chosen.left(at + 4);
    if (chosen.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive)) return chosen;
    return chosen + QStringLiteral(".gif");
}

// The parameters are in and out, with height before width. The dialog is shown only for an empty
// name; if it is cancelled, the function returns with all three arguments unchanged.
void subSavePicture(QString& fileName, int& height, int& width) {
    try {
        if (fileName.isEmpty()) {
            const auto chosen = askForPicture(objMainForm);
            if (!chosen) return;
            fileName = chosen->file;
            height = chosen->height;
            width = chosen->width;
        }
        // The main window is checked only after the dialog, which is given objMainForm as its
        // owner whether or not that window is set.
        if (!objMainForm) throw vb::Error(vb::err::ObjectVariableNotSet, QStringLiteral("The main window is not open."));
        owc::ChartSpace* chart = objMainForm->excChart;
        // In the XP layout the chart returns the GIF bytes and this code writes them. Otherwise
        // the chart writes the file itself, and a false result is turned into a PathFileAccess
        // error.
        if (blnXPLayout) {
            writePictureBytes(fileName, chart->GetPicture(QStringLiteral("gif"), width, height));
        } else if (!chart->ExportPicture(fileName, QStringLiteral("gif"), width, height)) {
            throw vb::Error(vb::err::PathFileAccess, QStringLiteral("The chart picture could not be written to ") + fileName);
        }
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subSavePicture"));
    }
}

void cmdSaveGraph_Click(frmStats* form) {
    if (!form) return;
    // Every window other than version 10 exports the main window's chart (objMainForm), not the
    // chart of the form that was passed in.
    if (form->version() != 10) {
        QString file;
        int height = 400;
        int width = 600;
        subSavePicture(file, height, width);
        return;
    }
    // The version 10 window asks with the same dialog and passes over a failed export.
    const auto chosen = askForPicture(form);
    if (!chosen) return;
    // The export uses the chosen file and size unchanged, with the width passed before the height.
    resumeNext([&] { form->excChart->ExportPicture(chosen->file, QStringLiteral("gif"), chosen->width, chosen->height); });
}

namespace modPrintOut {

namespace {

const QString kPivotPicture = QStringLiteral("piv.gif");
const QString kChartPicture = QStringLiteral("chart.gif");
const QString kPage = QStringLiteral("OLAPReport.htm");

// The width is fixed at 600, the same width every export in subPrintOut uses. The caller picks the
// height.
QString pictureTag(const QString& file, int height) {
    return QStringLiteral("<img border ='0' src='") + file + QStringLiteral("' width='600' height='") + QString::number(height) +
           QStringLiteral("'>");
}

}  // namespace

// For example, Both with tables T gives "<html><body><p>T<br><img … src='chart.gif' …
// height='400'></body></html>". The picture source is relative, so the page has to sit beside
// chart.gif.
QString fncPrintPage(PrintView view, const QString& pivotTables) {
    QString page = QStringLiteral("<html><body><p>");
    switch (view) {
    case PrintView::Both:
        if (!pivotTables.isEmpty()) page += pivotTables + QStringLiteral("<br>");
        page += pictureTag(kChartPicture, 400);
        break;
    case PrintView::Pivot: page += pivotTables; break;
    case PrintView::Graph: page += pictureTag(kChartPicture, 800); break;
    }
    return page + QStringLiteral("</body></html>");
}

void subPrintOut() {
    subLogStep(QStringLiteral("Printing current report"));
    try {
        if (!objMainForm) throw vb::Error(vb::err::ObjectVariableNotSet, QStringLiteral("The main window is not open."));
        frmStats* form = objMainForm;
        // A new folder of the printout's own, so pictures of an earlier one never stand in for
        // one that fails now and nothing is written through a file that stood there before.
        const QString folder = fncNewTempFolder(QStringLiteral("OLAPReport"));
        const QString pivotFile = folder + QLatin1Char('/') + kPivotPicture;
        const QString chartFile = folder + QLatin1Char('/') + kChartPicture;

        // Graph is the choice when neither optBoth nor optPivot is checked.
        PrintView view = PrintView::Graph;
        // The pivot table is printed as text in the page's width, so that no column is lost.
        QString pivotTables;
        if (form->optBoth->isChecked()) {
            view = PrintView::Both;
            // If the pivot export fails here, the user sees a message and the printout continues
            // with the chart alone. pivotTables stays empty, so the page leaves the pivot table
            // out.
            try {
                form->pivReports->ExportPicture(pivotFile, QStringLiteral("gif"), 600, 400);
                pivotTables = form->pivReports->htmlTables(600);
            } catch (const vb::Error& e) {
                win::MsgBox(phrase("LNGPRINTCHARTONLY") + QStringLiteral("\r\n") +
                                e.description(),
                            win::vbExclamation);
            }
            // The file name is not empty, so subSavePicture writes the chart at 600 by 400 without
            // asking. A failure is reported inside subSavePicture, and the page is still written
            // and printed.
            QString file = chartFile;
            int height = 400;
            int width = 600;
            subSavePicture(file, height, width);
        } else if (form->optPivot->isChecked()) {
            view = PrintView::Pivot;
            try {
                form->pivReports->ExportPicture(pivotFile, QStringLiteral("gif"), 600, 800);
                pivotTables = form->pivReports->htmlTables(600);
            } catch (const vb::Error& e) {
                // Only CannotExport is handled here; every other error goes on to the outer
                // handler. After the question the function returns whatever the answer, so nothing
                // is printed.
                if (e.number() != owc::pivot::CannotExport) throw;
                const int answer = fncAssistantQuestion(
                    nullptr,
                    phrase("LNGOWCNOPRINTING"),
                    win::vbYesNo);
                if (answer == win::vbYes) subOpenURL(owcDownloadAddress(), true);
                return;
            }
        } else {
            // With the chart alone on the page, it gets twice the height it has beside the pivot
            // table.
            QString file = chartFile;
            int height = 800;
            int width = 600;
            subSavePicture(file, height, width);
        }

        QString page = folder + QLatin1Char('/') + kPage;
        // An empty result from saving the page ends the printout before anything is printed.
        if (fncSaveTextFile(page, fncPrintPage(view, pivotTables), false).isEmpty()) return;
        subPrintFile(page);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subPrintOut"));
    }
}

}  // namespace modPrintOut

}  // namespace hl::cv
