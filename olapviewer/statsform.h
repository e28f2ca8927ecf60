#pragma once
// The viewer's main window in its three variants: frmStats2003 on the version 11
// components, frmStatsXP on version 10 and frmStats2K on version 9. All three carry the same
// controls under the same names; the version 9 window builds its chart itself (LoadChart)
// and offers a list of chart types.
#include "olapviewer/layout.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace owc {
class ChartSpace;
class PivotTable;
}  // namespace owc

namespace hl::cv {

// The chart types of the version 9 window's list: text and chart-type value.
struct GraphType {
    const char* text;
    int value;
};
extern const GraphType kGraphTypes[31];

class frmStats : public QWidget {
    Q_OBJECT
public:
    // version: 11, 10 or 9.
    explicit frmStats(int version, QWidget* parent = nullptr);
    ~frmStats() override;

    int version() const { return m_version; }
    bool isXPLayout() const { return m_version >= 10; }

    QTreeWidget* treReports;
    owc::PivotTable* pivReports;
    owc::ChartSpace* excChart;
    QRadioButton* optBoth;
    QRadioButton* optPivot;
    QRadioButton* optGraph;
    QCheckBox* chkDisplayZeroValues;
    QPushButton* cmdAddReport;
    QPushButton* cmdRemoveReport;
    QPushButton* cmdSaveGraph;
    QPushButton* cmdPrint;
    QPushButton* cmdInfo;
    QComboBox* cmbGraphType = nullptr;  // version 9 only
    QTimer* timGetData;
    QLabel* lblReports;
    QLabel* lblWebLink;
    QLabel* imgLogo;
    QLabel* imgBG;

    void subSetCaptions();
    void treReports_NodeClick(QTreeWidgetItem* node);
    // Builds the chart of the chart space from the pivot table's current view; passes over
    // every error.
    void LoadChart(owc::PivotTable* pivot, owc::ChartSpace* chartSpace);
    void subFixGraphType();

    // Lays the window out for its size and view choice.
    void subResizeForm();
    // Sizes the captioned controls of the left column so that their captions, in whatever
    // language, fit.
    void fitCaptions();
    // The deferred first fill (the timer's).
    void timGetData_Timer();
    void chkDisplayZeroValues_Click();
    void cmdInfo_Click();
    void lblWebLink_Click();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    int m_version;
};

}  // namespace hl::cv
