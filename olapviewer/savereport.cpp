/*
 * Shows the modal dialog that saves the window's current layout as a named report of the current
 * cube. The constructor builds the controls and calls Form_Load, which copies objCurrentReport
 * into m_report, fills the three lists from the current cube's reports, and then writes m_report's
 * values over them. cmbReportName_Change shows a warning whenever the typed name is already a
 * report of this cube. OKButton_Click takes the pivot and chart XML from objMainForm, writes the
 * file, removes a replaced report's older file, makes the saved report current and refills the
 * main window's tree.
 */
#include "olapviewer/savereport.h"

#include "common/runtime/errorhandling.h"
#include "olapviewer/htmleditor.h"
#include "olapviewer/phrases.h"
#include "olapviewer/reporttree.h"
#include "olapviewer/statsform.h"
#include "olapviewer/viewer.h"
#include "platform/owc/chartspace.h"
#include "platform/owc/pivottable.h"
#include "platform/vb/error.h"
#include "platform/win/dialogs.h"

#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace hl::cv {

frmSaveReport::frmSaveReport(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSaveReport"));
    // Sets the Qt object name and returns the widget, so creating, naming and assigning fit on one
    // line.
    auto named = [](auto* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    imgBG = named(new QLabel(this), "imgBG");
    // A gradient label behind every control; resizeEvent keeps it the dialog's size, and Form_Load
    // lowers it under the rest.
    imgBG->setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f7fb, stop:1 #dde6f0);"));
    // Captions hold phrase keys until the dialog translates them.
    lblReportName = named(new QLabel(QStringLiteral("LNGREPORTNAME"), this), "lblReportName");
    lblReportType = named(new QLabel(QStringLiteral("LNGREPORTTYPE"), this), "lblReportType");
    lblReportCategory = named(new QLabel(QStringLiteral("LNGREPORTCATEGORY"), this), "lblReportCategory");
    lblDescription = named(new QLabel(QStringLiteral("LNGDESCRIPTION"), this), "lblDescription");
    lblDescription->setToolTip(QStringLiteral("LNGUSEHTMLORPLAINTEXT"));
    lblExplainReplace = named(new QLabel(QStringLiteral("LNGNAMEWILLREPLACEEXISTINGREPORT"), this), "lblExplainReplace");
    lblExplainReplace->setStyleSheet(QStringLiteral("color: #a01010;"));
    // Hidden until cmbReportName_Change finds the typed name already taken.
    lblExplainReplace->setVisible(false);
    // Editable with NoInsert, so typed text stays only as the edit text and is never added to the
    // list.
    for (QComboBox** box : {&cmbReportName, &cmbReportType, &cmbSuperCategory}) {
        *box = new QComboBox(this);
        (*box)->setEditable(true);
        (*box)->setInsertPolicy(QComboBox::NoInsert);
        // No completion: a name typed in another letter case stays as typed.
        (*box)->setCompleter(nullptr);
        (*box)->setMinimumWidth(260);
    }
    // The combos are named after the loop, because the loop is what creates them.
    named(cmbReportName, "cmbReportName");
    named(cmbReportType, "cmbReportType");
    named(cmbSuperCategory, "cmbSuperCategory");
    ctlReportDescription = named(new ctlHTLMEditor(this), "ctlReportDescription");
    optBoth = named(new QRadioButton(QStringLiteral("LNGBOTH"), this), "optBoth");
    optPivot = named(new QRadioButton(QStringLiteral("LNGPIVOT"), this), "optPivot");
    optGraph = named(new QRadioButton(QStringLiteral("LNGGRAPH"), this), "optGraph");
    OKButton = named(new QPushButton(QStringLiteral("LNGOK"), this), "OKButton");
    CancelButton = named(new QPushButton(QStringLiteral("LNGCANCEL"), this), "CancelButton");
    OKButton->setDefault(true);

    auto* grid = new QGridLayout;
    grid->addWidget(lblReportName, 0, 0);
    grid->addWidget(cmbReportName, 0, 1);
    grid->addWidget(lblExplainReplace, 1, 1);
    grid->addWidget(lblReportType, 2, 0);
    grid->addWidget(cmbReportType, 2, 1);
    grid->addWidget(lblReportCategory, 3, 0);
    grid->addWidget(cmbSuperCategory, 3, 1);
    grid->addWidget(lblDescription, 4, 0, Qt::AlignTop);
    grid->addWidget(ctlReportDescription, 4, 1);
    // The description row takes any extra height.
    grid->setRowStretch(4, 1);
    // The labels keep their width; the fields and the editor with its whole bar take the rest.
    grid->setColumnStretch(1, 1);
    auto* options = new QHBoxLayout;
    options->addWidget(optBoth);
    options->addWidget(optPivot);
    options->addWidget(optGraph);
    options->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(options);
    layout->addLayout(buttons);
    resize(620, 480);

    connect(OKButton, &QPushButton::clicked, this, [this] { OKButton_Click(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButton_Click(); });
    connect(cmbReportName, &QComboBox::currentTextChanged, this, [this] { cmbReportName_Change(); });
    // Called last, once every control exists.
    Form_Load();
}

void frmSaveReport::Form_Load() {
    try {
        setWindowTitle(LNGSAVEREPORT);
        // A copy, so the dialog's edits never touch the report the window shows; with no current
        // report, m_report stays default and the fields start empty.
        if (objCurrentReport) m_report = *objCurrentReport;
        // Translation replaces the phrase-key captions set in the constructor.
        subTranslateControls(this);
        imgBG->lower();
        for (QRadioButton* option : {optBoth, optPivot, optGraph})
            option->setStyleSheet(QStringLiteral("background-color: rgb(231, 227, 222);"));
        // Filled before the values are set, because filling clears the lists and their edit texts.
        subFillDropDowns();
        frmStats* main = objMainForm;
        // The view option mirrors the main window; when neither both nor pivot is checked there,
        // graph is chosen.
        if (main && main->optBoth->isChecked()) optBoth->setChecked(true);
        else if (main && main->optPivot->isChecked()) optPivot->setChecked(true);
        else optGraph->setChecked(true);
        subSetReportValues();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("frmSaveReport.Form_Load"));
    }
}

void frmSaveReport::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    imgBG->setGeometry(rect());
}

void frmSaveReport::subFillDropDowns() {
    try {
        cmbReportName->clear();
        cmbSuperCategory->clear();
        cmbReportType->clear();
        // If no fill has run, the lists stay empty.
        if (!objReportsDic) return;
        for (const ReportPtr& report : objReportsDic->dicViews.Items()) {
            // Only the current cube's reports are offered, with the cube name compared exactly.
            if (report->CubeName != strCurrentCubeName) continue;
            cmbReportName->addItem(report->ViewName);
            // Categories and types are offered apart: one text may stand in both lists.
            if (!report->ReportCategory.isEmpty() && cmbSuperCategory->findText(report->ReportCategory, Qt::MatchFixedString) < 0)
                cmbSuperCategory->addItem(report->ReportCategory);
            // findText with MatchFixedString ignores letter case, so "Monthly" and "monthly"
            // appear once, spelled as first read.
            if (!report->ReportType.isEmpty() && cmbReportType->findText(report->ReportType, Qt::MatchFixedString) < 0)
                cmbReportType->addItem(report->ReportType);
        }
        // No entry is chosen, so the edit texts start empty rather than taking the first report's
        // values.
        cmbReportName->setCurrentIndex(-1);
        cmbSuperCategory->setCurrentIndex(-1);
        cmbReportType->setCurrentIndex(-1);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("frmSaveReport.subFillDropDowns"));
    }
}

void frmSaveReport::subSetReportValues() {
    try {
        // Only non-empty fields overwrite what filling left empty.
        if (!m_report.ViewName.isEmpty()) cmbReportName->setEditText(m_report.ViewName);
        if (!m_report.ReportType.isEmpty()) cmbReportType->setEditText(m_report.ReportType);
        if (!m_report.ReportCategory.isEmpty()) cmbSuperCategory->setEditText(m_report.ReportCategory);
        if (!m_report.ReportDescription.isEmpty()) ctlReportDescription->setHTML(m_report.ReportDescription);
        // Called directly so the replace warning matches the name shown now, including when the
        // name stayed empty.
        cmbReportName_Change();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("frmSaveReport.subSetReportValues"));
    }
}

void frmSaveReport::cmbReportName_Change() {
    // Builds the collection's key, cube "-" name: cube "Sales" and name "Q1" give "Sales-Q1",
    // matched by the collection's own rule for letter case.
    const QString key = strCurrentCubeName + QLatin1Char('-') + cmbReportName->currentText();
    lblExplainReplace->setVisible(objReportsDic && objReportsDic->dicViews.Exists(key));
}

void frmSaveReport::OKButton_Click() {
    try {
        const QString name = cmbReportName->currentText();
        // An empty name does nothing and leaves the dialog open.
        if (name.isEmpty()) return;
        // A name that cannot be a file's keeps the dialog open with everything typed.
        const QString problem = fncReportNameProblem(name);
        if (!problem.isEmpty()) {
            win::MsgBox(LNGFAILEDSAVEREPORT + QStringLiteral("\r\n") + problem, win::vbExclamation, strAppTitle);
            return;
        }
        frmStats* main = objMainForm;
        // Starts from the copy, so any field this routine does not set carries over from the shown
        // report.
        cOLAPReport report = m_report;
        report.ViewName = name;
        if (main) {
            // The layouts come from the main window; without it, the copy's XML is saved.
            report.GraphXML = main->excChart->XMLData();
            report.PivotXML = main->pivReports->XMLData();
            // The version 9 window keeps the chart type it shows.
            if (main->cmbGraphType) {
                if (owc::Chart* chart = main->excChart->Charts(0)) report.GraphType = static_cast<qint16>(chart->Type());
                report.GraphListIndex = static_cast<qint16>(main->cmbGraphType->currentIndex());
            }
        }
        // Both is 1, graph is 3, and anything else is pivot, 2: the numbers openSelectedNode
        // reads.
        report.ViewType = optBoth->isChecked() ? 1 : optGraph->isChecked() ? 3 : 2;
        report.CubeName = strCurrentCubeName;
        report.ReportCategory = cmbSuperCategory->currentText();
        report.ReportType = cmbReportType->currentText();
        const QString description = ctlReportDescription->HTML();
        // An editor still at its default text keeps the copied description instead of saving the
        // default.
        if (description != ctlHTLMEditor::defaultHTML()) report.ReportDescription = description;
        try {
            report.SaveReport();
        } catch (const vb::Error& e) {
            // A save error keeps the dialog open with everything typed.
            win::MsgBox(LNGFAILEDSAVEREPORT + QStringLiteral("\r\n") + e.description(), win::vbCritical, strAppTitle);
            return;
        }
        // The report replaced may lie in another file (another letter case, or the report
        // folder itself): that file goes, so the cube keeps one report of the name.
        if (objReportsDic && objReportsDic->dicViews.Exists(report.Key())) {
            // The entry still holds the report as read at the last fill, so its path is the old
            // file.
            const QString old = objReportsDic->dicViews.Item(report.Key())->FilePath;
            if (!old.isEmpty() && old != report.FilePath) QFile::remove(old);
        }
        // Current at once; the refill then replaces it with the re-read report of the same key.
        objCurrentReport = std::make_shared<cOLAPReport>(report);
        if (main) {
            fillReportTree(main);
            main->cmdInfo->setVisible(fncHasDescriptionToShow(report.ReportDescription));
        }
        // Closed only after a successful save.
        accept();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("frmSaveReport.OKButton_Click"));
    }
}

void frmSaveReport::CancelButton_Click() { reject(); }

void subShowSaveReportDialog(frmStats*) {
    // A modal dialog on the stack with no parent; it reaches the main window through objMainForm.
    frmSaveReport dialog;
    dialog.exec();
}

}  // namespace hl::cv
