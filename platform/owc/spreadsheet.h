#pragma once
// The spreadsheet component: one worksheet (SheetModel, no widgets, so it is testable on its
// own) shown by a widget (Spreadsheet). Members carry the component's names; where the
// versions name one thing apart, both names are offered (DisplayColumnHeadings of 10 and 11
// is DisplayColHeaders of 9, HorizontalAlignment is HAlignment, ...).
//
// Values: an empty cell holds an invalid QVariant; numbers are doubles; texts QString;
// dates QDateTime; Booleans bool. Colours are the component's 32-bit numbers, red in the
// low byte (owc::RGB). Errors are vb::Error (1004 for a bad address or a refused change).
//
// Events, raised only while EnableEvents is true:
//  - SelectionChanging(target): before the selection moves to target (every version).
//  - SelectionChange(): after it moved.
//  - EndEdit(event): when the user ends an edit of a cell, before the value is committed;
//    event->finalValue is the value being committed; setting event->cancel keeps the old
//    value (every version).
//  - SheetChange(target): after cell contents changed, by the user or by code (versions 10
//    and 11 only; version 9 has no such event).
//  - SheetCalculate(): after a recalculation changed any formula result (10 and 11 only).
// An edit of a user goes: EndEdit, the protection check (a locked cell of a protected sheet
// refuses the edit and nothing more is raised), commit, SheetChange, recalculation when
// calculation is automatic, SheetCalculate. The Delete key is such an edit for every filled
// cell of the selection (one after the other, each emptied with finalValue empty), so that
// an emptied cell reaches the same handlers as a typed one.
// A cell of the number format "Text" keeps what the user types as text, also a text that
// starts with "=" (no formula is made of it).
#include "platform/owc/address.h"

#include <QFont>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QPrinter;

namespace owc {

constexpr long RGB(int r, int g, int b) { return long(r) | (long(g) << 8) | (long(b) << 16); }

// Constants as the components define them.
namespace xl {  // versions 10 and 11
inline constexpr int HAlignGeneral = 1;
inline constexpr int HAlignLeft = -4131;
inline constexpr int HAlignCenter = -4108;
inline constexpr int HAlignRight = -4152;
inline constexpr int CalculationAutomatic = -4105;
inline constexpr int CalculationManual = -4135;
inline constexpr int DirectionDown = -4121;
inline constexpr int DirectionToRight = -4161;
inline constexpr int EdgeTop = 8;
inline constexpr int EdgeBottom = 9;
inline constexpr int EdgeRight = 10;
inline constexpr int EdgeLeft = 7;
inline constexpr int LineStyleNone = -4142;
inline constexpr int LineStyleContinuous = 1;
inline constexpr int LineStyleDash = -4115;
inline constexpr int LineStyleDot = -4118;
inline constexpr int WeightThin = 2;
inline constexpr int WeightMedium = -4138;
inline constexpr int WeightThick = 4;
}  // namespace xl
namespace ss9 {  // version 9
inline constexpr int HAlignGeneral = 0;   // also "left" as the wrapper passes it
inline constexpr int HAlignRight = 1;
inline constexpr int HAlignCenter = 2;
inline constexpr int DirectionDown = 0;
inline constexpr int DirectionToRight = 2;
inline constexpr int EdgeTop = 4;
inline constexpr int EdgeRight = 3;
inline constexpr int LineStyleDot = 3;
inline constexpr int FreezeTopRow = 16;   // FreezePanes argument for "A1"
inline constexpr int FreezeAboveLeft = 4; // panes above and left of the range
}  // namespace ss9
namespace owcLineWeight {
inline constexpr int Hairline = 1;
inline constexpr int Thin = 2;
inline constexpr int Medium = 3;
inline constexpr int Thick = 4;
}  // namespace owcLineWeight

class SheetModel;

struct Protection {
    bool Enabled = false;
    bool AllowDeletingColumns = true;
    bool AllowDeletingRows = true;
    bool AllowInsertingColumns = true;
    bool AllowInsertingRows = true;
    bool AllowFiltering = true;
    bool AllowFormattingColumns = true;
    bool AllowFormattingRows = true;
    bool AllowSizingAllColumns = true;  // version 9 name of AllowFormattingColumns
    bool AllowSizingAllRows = true;     // version 9 name of AllowFormattingRows
    bool AllowSorting = true;
};

// The look of one cell.
struct CellFormat {
    QString fontName = QStringLiteral("Arial");
    double fontSize = 10;
    bool bold = false;
    bool italic = false;
    long fontColor = 0;
    std::optional<long> interiorColor;  // none: no fill
    int hAlign = xl::HAlignGeneral;     // kept in the xl constants
    QString numberFormat = QStringLiteral("General");
    bool locked = true;
    struct Border {
        int lineStyle = xl::LineStyleNone;
        long color = 0;
        int weight = xl::WeightThin;
    };
    Border top, left, bottom, right;  // the cell's own edges
};

// Arguments of EndEdit. accept is false when the user left the edit with Escape (10 and 11
// only; version 9 raises nothing for an edit left with Escape). A handler may change
// finalValue: what it holds afterwards is committed.
struct EditEvent {
    Area area;  // the cell being edited
    QVariant finalValue;
    bool accept = true;
    bool cancel = false;
    QString errorDescription;
};

// The most characters a cell takes from the user (as the component's cells and its editor).
inline constexpr int kMaxCellText = 32767;
// The characters of a text as people count them (code points: a pair of surrogates is one).
qsizetype textLength(QStringView text);

// A pasted text that a cell did not take: it has more characters (length) than the cell
// holds (limit).
struct OverlongPaste {
    int row = 0;
    int column = 0;
    qsizetype length = 0;
    int limit = 0;
};

// The lines that name the cells of a refused paste for a message: ten at the most, then a
// count of the rest.
QStringList overlongPasteLines(const QList<OverlongPaste>& cells, const std::function<QString(const OverlongPaste&)>& line);

// Font, Interior and Borders of a range: small handles that act on every cell of it.
class RangeFont {
public:
    explicit RangeFont(const class Range& range);
    QString Name() const;
    void setName(const QString& name);
    double Size() const;
    void setSize(double size);
    bool Bold() const;
    void setBold(bool bold);
    long Color() const;
    void setColor(long color);
private:
    SheetModel* m_sheet;
    Area m_area;
};

class RangeInterior {
public:
    explicit RangeInterior(const class Range& range);
    // The first cell's fill; white (16777215) when it has none.
    long Color() const;
    void setColor(long color);
private:
    SheetModel* m_sheet;
    Area m_area;
};

class RangeBorder {
public:
    RangeBorder(const class Range& range, int edge);  // edge: an xl:: or ss9:: Edge constant
    void setLineStyle(int style);
    void setColor(long color);
    void setWeight(int weight);
private:
    SheetModel* m_sheet;
    Area m_area;
    int m_edge;
};

class RangeBorders {
public:
    explicit RangeBorders(const class Range& range);
    // Every edge of every cell.
    void setColor(long color);
    void setWeight(int weight);
    void setLineStyle(int style);
    RangeBorder Item(int edge) const;
private:
    SheetModel* m_sheet;
    Area m_area;
};

// A block of cells of one sheet. Cheap to copy.
class Range {
public:
    Range(SheetModel* sheet, const Area& area);

    SheetModel* sheet() const { return m_sheet; }
    const Area& area() const { return m_area; }

    int Row() const { return m_area.row1; }
    int Column() const { return m_area.col1; }
    int RowsCount() const { return m_area.rows(); }     // Rows.Count
    int ColumnsCount() const { return m_area.columns(); }
    long long Count() const { return (long long)m_area.rows() * m_area.columns(); }
    QString Address() const;  // absolute: "$A$5", "$A$2:$H$7"

    // Cells(r, c) relative to the range's top left cell, counting from 1; it may lie
    // outside the range.
    Range Cells(int row, int column) const;
    Range EntireColumn() const;
    Range EntireRow() const;

    // The first cell's value; writing sets every cell of the range. A text that starts with
    // "=" is entered as a formula, as the user's typing would be (vb::Error 1004 when it is
    // no valid formula); a text after a leading "'" is kept as that text, without the "'"
    // (the way to write outside text that might start with "=").
    QVariant Value() const;
    void setValue(const QVariant& value);
    // The first cell as shown, in its number format.
    QString Text() const;
    // The first cell's formula ("=SUM(D2:D3)") or, without one, its value as text. Writing
    // a relative formula into a block fills it relatively, as a fill to the right and down
    // does: "=SUM(D2:D3)" written into D4:J4 gives E4 "=SUM(E2:E3)" and so on.
    QString Formula() const;
    void setFormula(const QString& formula);

    void Clear();          // contents and formats
    void ClearContents();  // values and formulas
    void ClearFormats();

    RangeFont Font() const { return RangeFont(*this); }
    RangeInterior Interior() const { return RangeInterior(*this); }
    RangeBorders Borders() const { return RangeBorders(*this); }

    int HorizontalAlignment() const;            // xl constants
    void setHorizontalAlignment(int alignment);
    int HAlignment() const;                     // ss9 constants
    void setHAlignment(int alignment);
    QString NumberFormat() const;               // "General", "General Date", "Text", "0.00", ...
    void setNumberFormat(const QString& format);
    bool Locked() const;
    void setLocked(bool locked);

    // Column width in characters of the standard font (10, 11) or in pixels (9, which is
    // why callers pass version 9 widths about 7.2 times larger); 0 hides the columns.
    double ColumnWidth() const;
    void setColumnWidth(double width);
    void AutoFit();         // EntireColumn.AutoFit (10, 11)
    void AutoFitColumns();  // version 9

    // The default sort: the rows of the block, kept whole, ascending by its first column
    // (numbers before texts, texts without regard to case, empty cells last).
    void Sort();
    void AutoFilter();

    void Select();
    // Version 9: FreezePanes(ss9::FreezeTopRow) or FreezePanes(ss9::FreezeAboveLeft).
    void FreezePanes(int type);

    // Position of the range in the sheet's view, in pixels from the top of the cells area
    // (what the version 9 window multiplies by 15).
    double Top() const;
    double Height() const;

    // The block as an HTML table (values escaped, the cells' look as inline styles).
    QString HTMLData() const;

private:
    SheetModel* m_sheet;
    Area m_area;
};

// The worksheet and the state of the component that does not need a window.
class SheetModel : public QObject {
    Q_OBJECT
public:
    explicit SheetModel(int version = 11, QObject* parent = nullptr);
    ~SheetModel() override;

    int Version() const { return m_version; }

    owc::Range Range(const QString& address);  // vb::Error 1004 for a bad address
    owc::Range Range(const Area& area) { return owc::Range(this, area); }
    owc::Range Cells(int row, int column);
    owc::Range Columns();  // the whole sheet, as CurrSheet.Columns
    owc::Range Rows();
    // The block from A1 (or the first used cell) to the last cell with contents or a look
    // of its own.
    owc::Range UsedRange();

    Protection& protection() { return m_protection; }
    const Protection& protection() const { return m_protection; }

    bool EnableEvents() const { return m_enableEvents; }
    void setEnableEvents(bool enable) { m_enableEvents = enable; }
    bool EnableAutoFilter() const { return m_enableAutoFilter; }
    void setEnableAutoFilter(bool enable) { m_enableAutoFilter = enable; }

    // Calculation (10, 11) and EnableAutoCalculate (9) are one switch.
    int Calculation() const;
    void setCalculation(int mode);
    bool EnableAutoCalculate() const { return m_autoCalculate; }
    void setEnableAutoCalculate(bool enable);
    void Calculate();

    owc::Range Selection() const;
    owc::Range ActiveCell() const;
    // Moves the selection (raises SelectionChanging before and SelectionChange after).
    void select(const Area& area);

    // Sets back the last change of cell contents (by the user or by code); nothing when
    // there is none.
    void Undo();

    // What the view does for the user; tests call them directly. userEdit returns false
    // when the edit was refused (locked cell of a protected sheet) or cancelled.
    bool userEdit(int row, int column, const QString& typed);
    void userSelect(const Area& area);

    // Cell access for the view and for Range.
    QVariant value(int row, int column) const;
    QString formula(int row, int column) const;  // empty without one
    QString text(int row, int column) const;
    CellFormat format(int row, int column) const;
    double columnWidth(int column) const;  // in the unit of setColumnWidths
    bool columnHidden(int column) const;
    QVariant evaluate(const QString& formula, int row, int column) const;

    // Implementation for Range, its handles and the view (not members of the component).
    struct Store;
    Store& store();
    const Store& store() const;
    // Writes by code: each call is one undo step and raises one SheetChange (10, 11).
    void writeValue(const Area& area, const QVariant& value);
    void writeFormula(const Area& area, const QString& formula);
    void clearContents(const Area& area);
    void formatCells(const Area& area, const std::function<void(CellFormat&)>& change);
    void clearFormats(const Area& area);
    void sortRows(const Area& area);
    // Width in the component's unit: characters (10, 11) or pixels (9); 0 hides.
    void setColumnWidths(int firstColumn, int lastColumn, double width);
    void autoFitColumns(int firstColumn, int lastColumn);
    // Panes above row splitRow and left of column splitColumn stay in place (1, 1: none).
    void freezeAt(int splitRow, int splitColumn);
    // The user's other actions: Delete on a selection, the toolbar's sort, Escape in an
    // edit (EndEdit with accept false in 10 and 11). False when refused. Delete empties each
    // filled cell of the selection as a user edit of its own (EndEdit, commit, SheetChange,
    // one undo step per cell); with events off the block is cleared at once.
    bool userClear(const Area& area);
    // Pasted text from the cell (row, column) on: a row per line, a cell per tab, each cell
    // a user edit of its own. Cells outside the viewable range, in a hidden column or that
    // the user may not change are left alone; the texts meant for hidden columns go to
    // leftOut. A text longer than its cell holds (textLimit) is not taken either and goes to
    // overlong. False when no cell took a value.
    bool userPaste(int row, int column, const QString& text, QStringList* leftOut = nullptr,
                   QList<OverlongPaste>* overlong = nullptr);
    // The most characters (code points) a paste may put into a cell of a column: kMaxCellText
    // unless the program gave the column a smaller limit (what it can store there).
    int textLimit(int column) const;
    void setTextLimit(int column, int limit);
    bool userSort(const Area& area);
    void userCancelEdit(int row, int column, const QString& typed);
    // What a typed text becomes: nothing, a number, a formula ("=..."), a text. In a cell
    // of the number format "Text", the text as typed (after a leading "'").
    QVariant typedValue(int row, int column, const QString& typed) const;
    // Whether the cell has the number format "Text" (or "@").
    bool textCell(int row, int column) const;
    // Whether the user may change the cell (not a locked cell of a protected sheet).
    bool userMayEdit(int row, int column) const;
    // Pixels from the top of the cells area as the view is scrolled now (negative above).
    long long rowPosition(int row) const;
    long long columnPosition(int column) const;
    int rowHeight(int row) const;
    int columnPixels(int column) const;

private:
    void contentsChanged(const Area& area);
    void recalculate(bool raiseEvent);
    void pushUndo(const Area& area);
    void putValue(int row, int column, const QVariant& value, const QString& formulaText);
    QVariant evaluateCell(int row, int column);
    class Evaluator;
    friend class Evaluator;

Q_SIGNALS:
    void SelectionChanging(owc::Range target);
    void SelectionChange();
    void EndEdit(owc::EditEvent* event);
    void SheetChange(owc::Range target);
    void SheetCalculate();
    // Anything that changes the look; the view repaints on it (unless ScreenUpdating is off).
    void changed();

private:
    int m_version;
    Protection m_protection;
    bool m_enableEvents = true;
    bool m_enableAutoFilter = false;
    bool m_autoCalculate = true;
    std::map<int, int> m_textLimits;
    std::unique_ptr<Store> m_store;
};

// The component on a window.
class Spreadsheet : public QWidget {
    Q_OBJECT
public:
    explicit Spreadsheet(int version, QWidget* parent = nullptr);
    ~Spreadsheet() override;

    int Version() const;
    SheetModel* ActiveSheet() const { return m_sheet; }

    owc::Range Range(const QString& address) { return m_sheet->Range(address); }
    owc::Range Cells(int row, int column) { return m_sheet->Cells(row, column); }
    owc::Range Selection() const { return m_sheet->Selection(); }
    owc::Range ActiveCell() const { return m_sheet->ActiveCell(); }
    void Undo() { m_sheet->Undo(); }

    bool EnableEvents() const { return m_sheet->EnableEvents(); }
    void setEnableEvents(bool enable) { m_sheet->setEnableEvents(enable); }
    int Calculation() const { return m_sheet->Calculation(); }
    void setCalculation(int mode) { m_sheet->setCalculation(mode); }
    bool EnableAutoCalculate() const { return m_sheet->EnableAutoCalculate(); }
    void setEnableAutoCalculate(bool enable) { m_sheet->setEnableAutoCalculate(enable); }
    // Off: the view is not repainted until it is switched on again.
    bool ScreenUpdating() const;
    void setScreenUpdating(bool on);

    // Display. The version 9 names and the ActiveWindow names of 10 and 11 act on the same
    // switches.
    bool DisplayTitleBar() const;
    void setDisplayTitleBar(bool on);
    QString TitleBarCaption() const;  // TitleBar.Caption
    void setTitleBarCaption(const QString& caption);
    bool DisplayToolbar() const;
    void setDisplayToolbar(bool on);
    bool DisplayColumnHeadings() const;
    void setDisplayColumnHeadings(bool on);
    void setDisplayColHeaders(bool on) { setDisplayColumnHeadings(on); }
    bool DisplayRowHeadings() const;
    void setDisplayRowHeadings(bool on);
    void setDisplayRowHeaders(bool on) { setDisplayRowHeadings(on); }
    bool DisplayHorizontalScrollBar() const;
    void setDisplayHorizontalScrollBar(bool on);
    bool DisplayVerticalScrollBar() const;
    void setDisplayVerticalScrollBar(bool on);
    bool DisplayGridlines() const;
    void setDisplayGridlines(bool on);
    bool DisplayWorkbookTabs() const;
    void setDisplayWorkbookTabs(bool on);
    bool AllowPropertyToolbox() const;
    void setAllowPropertyToolbox(bool on);
    bool EnableResize() const;  // ActiveWindow.EnableResize
    void setEnableResize(bool on);
    // The part of the sheet that can be seen and scrolled to ("A1:G199").
    QString ViewableRange() const;
    void setViewableRange(const QString& address);
    bool MoveAfterReturn() const;
    void setMoveAfterReturn(bool on);
    int MoveAfterReturnDirection() const;  // xl or ss9 direction constant
    void setMoveAfterReturnDirection(int direction);
    // ActiveWindow.FreezePanes (10, 11): freeze above and left of the selection's top left
    // cell; false unfreezes.
    bool FreezePanes() const;
    void setFreezePanes(bool on);
    // The frozen rows and columns, whichever way they were set.
    int frozenRows() const;
    int frozenColumns() const;

    // ActiveWindow.RangeFromPoint: the cell under a point in pixels from the top left of the
    // cells area; nullopt outside the cells.
    std::optional<owc::Range> RangeFromPoint(int x, int y) const;
    // Pixel position of a row's top in the cells area as it is scrolled now; nullopt when
    // the row is not in sight.
    std::optional<int> rowTop(int row) const;

    // The used range as an HTML page (HTMLData of the component).
    QString HTMLData() const;
    // Prints the used range (nothing when it is empty).
    void printTo(QPrinter* printer) const;
    // The width in pixels of a cell's text as the sheet shows it, in the cell's font (row
    // and column from 1); 0 for an empty cell. The text shows whole where the column is at
    // least kCellTextMargin wider.
    int textPixels(int row, int column) const;
    static constexpr int kCellTextMargin = 5;
    // The middle of a cell in the coordinates of cellView(); nullopt when it is not in sight.
    std::optional<QPoint> cellCenter(int row, int column) const;
    // The grid view itself, for tests that drive cells with the keyboard and the mouse.
    QWidget* cellView() const;

Q_SIGNALS:
    void SelectionChanging(owc::Range target);
    void SelectionChange();
    void EndEdit(owc::EditEvent* event);
    void SheetChange(owc::Range target);
    void SheetCalculate();
    // The user clicked a cell with the mouse (after the selection moved there).
    void cellClicked(int row, int column);
    // A paste brought texts for hidden columns, which were not taken.
    void pasteLeftOut(const QStringList& texts);
    // A paste brought texts longer than their cells hold, which were not taken.
    void pasteOverlong(const QList<owc::OverlongPaste>& cells);

private:
    SheetModel* m_sheet;
    struct View;
    std::unique_ptr<View> m_view;
};

}  // namespace owc
