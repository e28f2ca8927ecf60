#pragma once
// The save-report dialog: saves the view on screen as a report of the current cube under a
// name, with an optional type, category and HTML description, and what the report shows.
// It starts from the report on screen; a name that a saved report of the cube already has
// shows the replace warning.
#include "olapviewer/olapreport.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace hl::cv {

class ctlHTLMEditor;
class frmStats;

class frmSaveReport : public QDialog {
    Q_OBJECT
public:
    explicit frmSaveReport(QWidget* parent = nullptr);

    QComboBox* cmbReportName;
    QComboBox* cmbReportType;
    QComboBox* cmbSuperCategory;
    ctlHTLMEditor* ctlReportDescription;
    QRadioButton* optBoth;
    QRadioButton* optPivot;
    QRadioButton* optGraph;
    QLabel* lblReportName;
    QLabel* lblReportType;
    QLabel* lblReportCategory;
    QLabel* lblDescription;
    QLabel* lblExplainReplace;
    QPushButton* OKButton;
    QPushButton* CancelButton;
    QLabel* imgBG;

    void OKButton_Click();
    void CancelButton_Click();
    void cmbReportName_Change();

private:
    void Form_Load();
    void subFillDropDowns();
    void subSetReportValues();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:

    cOLAPReport m_report;  // the definition edited, taken over when it is saved
};

// The add-report button: the dialog, modal and without an owner.
void subShowSaveReportDialog(frmStats* form);

}  // namespace hl::cv
