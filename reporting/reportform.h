#pragma once
// The report window: the program's only main window. One class serves the three variants
// chosen by the installed spreadsheet/chart component version: "frm2KReport" (9),
// "frmXPReport" (10) and "frm2003Report" (11). The variants differ where the components'
// events differ (version 9 has no event after a cell changed and handles typed edits when
// the edit ends) and in a few details of the look (version 9 has the chart-type combo).
//
// Every control is a member named as the control and carries that name as objectName, so
// tests and the week grid find it with findChild. Positions are given in twips and turned
// into pixels with the screen's twips per pixel.
#include "platform/vb/datefield.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTabBar;
class QTimer;

namespace owc {
class ChartSpace;
class Range;
class Spreadsheet;
struct EditEvent;
}  // namespace owc

namespace hl {

class ReportForm : public QWidget {
    Q_OBJECT
public:
    // The window of a component version (9, 10 or 11); loads nothing yet.
    explicit ReportForm(int owcVersion, QWidget* parent = nullptr);
    ~ReportForm() override;

    // "frm2KReport", "frmXPReport" or "frm2003Report".
    static QString formName(int owcVersion);
    int owcVersion() const { return m_version; }

    // Whether the date pickers can be created (the fall-back period controls are used when
    // not); tests switch them off to drive the fall-back.
    static void setDatePickersAvailable(bool available);
    static bool datePickersAvailable();

    // Places a control by its design position in twips.
    static void place(QWidget* control, int left, int top, int width, int height);
    // The design width of a sheet column (1 = A) in pixels, and setting columns to a width in
    // pixels (0 hides them).
    static int designColumnPixels(int column);
    void setColumnPixels(const QString& columns, int pixels);
    // The subject column's width at the design size (it takes the width of the meta columns
    // that are not used).
    void setSubjectPixels(int pixels);

    // ---- controls
    QGroupBox* fraPeriod = nullptr;
    QLabel* lblYear = nullptr;
    QLabel* lblMonth = nullptr;
    QLabel* lblDay = nullptr;
    QLabel* lblDaysBefore = nullptr;
    QComboBox* cmbYear = nullptr;
    QComboBox* cmbMonth = nullptr;
    QComboBox* cmbDay = nullptr;
    QLineEdit* txtDays = nullptr;
    QScrollBar* vDaysBefore = nullptr;
    QLabel* lblStart = nullptr;
    QLabel* lblEnd = nullptr;
    QFrame* lnTo = nullptr;
    QLabel* lblWeek = nullptr;
    QComboBox* cmbWeek = nullptr;
    QLabel* lblFilterCalendar = nullptr;
    QComboBox* cmbFilterCalendar = nullptr;
    QPushButton* cmdAddNew = nullptr;
    QPushButton* cmdGetValues = nullptr;
    QCheckBox* chkGrid = nullptr;
    owc::Spreadsheet* exsThisWeek = nullptr;
    QComboBox* cmbMeta1 = nullptr;
    QComboBox* cmbMeta2 = nullptr;
    QComboBox* cmbMeta3 = nullptr;
    QPushButton* cmdSaveChanges = nullptr;
    QTabBar* tbsViews = nullptr;
    QLabel* lblTotalHours = nullptr;
    QLabel* lblHours = nullptr;
    owc::ChartSpace* excThisWeek = nullptr;
    QPushButton* cmdPrint = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdOK = nullptr;
    QComboBox* cmbChartType = nullptr;  // version 9 only
    QTimer* timCheckDateChange = nullptr;
    // Made by subSetupDateControls when the date pickers can be created.
    QPointer<vb::DateField> dtpStartDate;
    QPointer<vb::DateField> dtpEndDate;

    // ---- events
    void Form_Load();
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdGetValues_Click();
    void cmdPrint_Click();
    void cmdSaveChanges_Click();
    void cmdAddNew_Click();
    void chkGrid_Click();
    void cmbWeek_Change();
    void cmbFilterCalendar_Click();
    void tbsViews_Change();
    void txtDays_Change();
    void vDaysBefore_Change();
    void timCheckDateChange_Timer();
    void cmbMeta_Click(int list);  // 1 to 3
    void cmbChartType_Click();
    void exsThisWeek_EndEdit(owc::EditEvent* event);
    void exsThisWeek_SelectionChanging(const owc::Range& target);
    void exsThisWeek_SheetCalculate();
    void exsThisWeek_SheetChange(const owc::Range& target);

    // Version 9: a meta combo's text into column strCol ("b", "c" or "d") of the current row,
    // and the row written back.
    void subHandleMetaDropChange(const QString& strText, const QString& strCol);
    // Versions 10 and 11: the top (twips) at which the meta combos stand for a sheet row; 0
    // when the row is not in sight.
    qint32 fncGetComboTop(int intRow);

    // The edit of version 9 whose end is being handled (its value is not in the cell yet);
    // nullptr otherwise.
    owc::EditEvent* pendingEdit() const { return m_pendingEdit; }

    // The sheet's columns B to G as wide as their headings and values need (at least their
    // design width); the subject column keeps its width, takes what the window has grown by
    // and gives up what the others need beyond the sheet's width, down to its heading.
    void fitSheetColumns();

protected:
    // Form_Unload: closing the window ends the program.
    void closeEvent(QCloseEvent* event) override;
    // A window made larger than its design gives the room to the sheet and the chart; the
    // buttons on the right and the part below the sheet move with the edges.
    void resizeEvent(QResizeEvent* event) override;

private:
    // The design geometry of the controls that follow a larger window, and how: grow (w, h)
    // and move (x, y) by the window's growth, each 0 or 1.
    struct Follower {
        QPointer<QWidget> widget;
        QRect design;
        int x, y, w, h;
    };
    QList<Follower> m_followers;
    QSize m_designSize;
    int m_subjectPixels = 0;
    void buildControls();
    void connectEvents();
    // The calendar filter's combo (and its caption above it) widened to the left as far as
    // its longest choice needs, between the period controls and "Get values".
    void fitFilterCalendar();
    int m_version;
    owc::EditEvent* m_pendingEdit = nullptr;
    bool m_unloading = false;
};

}  // namespace hl
