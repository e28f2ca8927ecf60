#pragma once
// One spreadsheet component made into an editable list on a window: a grey, bold, locked
// header row 1, data rows from row 2, small operations by cell address, an optional
// check-mark column and a SelectionChange event (the selection is watched by a timer).
#include "common/runtime/dictionary.h"
#include "platform/owc/spreadsheet.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVector>
#include <memory>

class QWidget;

namespace hl {

// A window that is never shown and only carries the wrapper's timer.
class frmTimer : public QObject {
    Q_OBJECT
public:
    explicit frmTimer(QObject* parent = nullptr);
    bool TimerEnabled() const;
    void setTimerEnabled(bool enabled);
    qint32 TimerInterval() const;
    void setTimerInterval(qint32 ms);
    QTimer* timTimer() { return &m_timer; }
Q_SIGNALS:
    void Timer();
private:
    QTimer m_timer;
    qint32 m_interval = 0;
    bool m_enabled = false;
};

class cListHandler : public QObject {
    Q_OBJECT
public:
    cListHandler();
    ~cListHandler() override;

    QPointer<owc::Spreadsheet> List;   // the control on the window
    owc::Spreadsheet* ObjectList = nullptr;  // the spreadsheet inside it (the same widget here)
    owc::SheetModel* CurrSheet = nullptr;
    QString ListName;
    bool NoXP = false;
    qint16 Top = 250;      // twips
    qint16 LeftPos = 310;  // twips
    qint16 Height = 6500;  // twips
    QString SelectedCell;
    qint16 Row = 0;
    qint16 Column = 0;
    bool XP = false;
    bool Checkboxes = false;
    QString CheckBoxCol;

    void AddToForm(QWidget* window);
    void SetBold(const QString& address, bool boldFont = false);
    void LockRange(const QString& address, bool openLock = false);
    void subSetDefaults();
    void SetExcelVisible(bool value);
    void ColHeaders(bool value);
    void RowHeaders(bool value);
    void SetVisibleRange(const QString& address);
    // Rows of the data block as texts; empty when the count cell says no data rows.
    QVector<QVector<QString>> fncGetRangeArray(const QString& strCountCellRef, const QString& strColDef);
    qint16 UsedRows(const QString& countCellRef);
    Dictionary<QString> fncGetRangeDic(const QString& strCountCellRef, const QString& strColDef);
    void SortRange();
    void FreezePanes(const QString& address);
    void FixHorizontalAlign(const owc::Range& range, qint16 intAlign);
    void CenterAlign(const QString& address);
    void AutoFitCols(const QString& address);
    void SetFont(const QString& address, const QString& fontName);
    void RightEdgeColDash(const owc::Range& range);
    void TopEdgeRowDash(const owc::Range& range);
    void DisplayVerticalScroll(bool value);
    void DisplayHorizontalScroll(bool value);
    void SetChecked(const QString& address, bool value);
    bool GetChecked(const QString& address);
    void SetCheckedColumn(const QString& address);
    void SetValue(const QString& address, const QVariant& value);
    // intDataType: 2, 6 or 14 (numbers: 0 when empty or not numeric), 8 (text).
    QVariant GetValue(const QString& address, qint32 intDataType);
    void SelectCell(const QString& address);
    void SetColumnWidth(const QString& columnName, double noXPWidth);
    void SetDateFormat(const QString& address);
    void SetTextFormat(const QString& address);
    void SetNumberFormat(const QString& address);
    void SetInteriorColor(const QString& address, long color = 0, bool blnClearBorders = false);
    long GetInteriorColor(const QString& address);
    void setEditMode(bool value);  // EditMode (write only)
    QString fncGetSel();
    void setRaiseEventsEnabled(bool value);  // RaiseEventsEnabled (write only)
    void setVisible(bool value);             // Visible (write only)
    void ClearAll();
    void SetDicList(const Dictionary<QString>& dicItems);
    // Prints the used range (nothing for an empty sheet).
    void PrintSheet();
    double Width() const;
    void setWidth(double value);
    void setMoveRight(const QVariant& ignored);  // MoveRight (write only)
    void AutoFilter(bool value);
    void SetFormula(const QString& address, const QString& formula);


Q_SIGNALS:
    void SelectionChange(const QString& address);

private:
    QString fncSafeCellText(const QVariant& value) const;
    void objTimer_Timer();
    // A mouse click on a cell of the check-mark column toggles its mark.
    void onCellClicked(int row, int column);
    // The timer, made (once) and connected when missing.
    frmTimer* ensureTimer();
    void releaseTimer();
    // Sorts rows 2 to 1000 as whole rows: every used column, at least A to lastColumn.
    void sortDataRows(int lastColumn);
    bool isCheckColumn(int column) const;
    bool hasSheet() const { return !List.isNull() && ObjectList != nullptr; }

    bool blnEventsOn = false;
    bool blnVisible = true;
    qint16 intWidth = 7000;
    std::unique_ptr<frmTimer> objTimer;
};

}  // namespace hl
