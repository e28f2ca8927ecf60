#pragma once
// The sheet's storage, shared by the model, its ranges and the view. Cells are kept sparsely
// (per column, per row), so that blocks such as A1:A10000 cost only their filled cells.
// Formats are kept in layers: the sheet, whole columns, whole rows and single cells; a
// cell's look is the first of its own, its row's, its column's and the sheet's.
#include "platform/owc/sheetformula.h"
#include "platform/owc/spreadsheet.h"

#include <QLocale>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <algorithm>
#include <deque>
#include <set>
#include <vector>

namespace owc {

struct Cell {
    QVariant value;   // the value, or the last result of the formula
    QString formula;  // "=SUM(D2:D3)"; empty without one
    std::shared_ptr<const formula::Expression> expr;
    unsigned calcGeneration = 0;
    bool calculating = false;

    bool empty() const { return !value.isValid() && formula.isEmpty(); }
};

struct SheetModel::Store {
    using Key = std::pair<int, int>;  // (row, column)

    // ---- contents
    using Columns = std::map<int, std::map<int, Cell>>;
    Columns columns;  // column -> row -> cell
    std::set<Key> formulaCells;
    unsigned calcGeneration = 1;
    bool recalculating = false;

    const Cell* cell(int row, int column) const;
    Cell* cell(int row, int column);
    void put(int row, int column, Cell cell);
    void erase(int row, int column);
    // Every stored cell of the block, in column then row order.
    void forEach(const Area& area, const std::function<void(int row, int column, const Cell&)>& visit) const;
    std::vector<std::pair<Key, Cell>> snapshot(const Area& area) const;
    void eraseArea(const Area& area);
    // Empties the block and hands back what it held, the cells themselves moved over
    // (neither copied nor made anew).
    Columns takeArea(const Area& area);

    // ---- formats
    CellFormat sheetFormat;
    std::map<int, CellFormat> columnFormats;
    std::map<int, CellFormat> rowFormats;
    // Cells of a look of their own, by (column, row): the cells of a column lie together,
    // as the contents do.
    using FormatKey = std::pair<int, int>;
    std::map<FormatKey, CellFormat> cellFormats;

    const CellFormat& formatAt(int row, int column) const;
    // The look of a cell without one of its own: its row's, its column's or the sheet's.
    const CellFormat& layerFormatAt(int row, int column) const;
    void applyFormat(const Area& area, const std::function<void(CellFormat&)>& change);

    // ---- columns and rows (sizes in pixels)
    std::map<int, int> columnPixels;  // columns of their own width; 0 hides
    int standardColumnPixels = 64;
    int columnPixelsAt(int column) const;
    int rowPixelsAt(int row) const;
    // Sum of the heights of rows first..last (0 when last < first).
    long long rowsPixels(int first, int last) const;

    // ---- undo: the cells of a written block as they were before
    struct UndoStep {
        Area area;
        std::vector<std::pair<Key, Cell>> before;
        Columns taken;  // a cleared block's cells
    };
    std::deque<UndoStep> undo;  // the oldest first
    bool resultsChanged = false;  // set by a recalculation that changed a formula result

    // ---- selection and window state that the model needs too
    Area selection{1, 1, 1, 1};
    int activeRow = 1;
    int activeColumn = 1;
    std::optional<Area> viewable;  // ViewableRange; none: the whole sheet
    // Frozen panes: rows above splitRow and columns left of splitColumn stay in place.
    int splitRow = 1;
    int splitColumn = 1;
    // The first row and column of the scrolling part now shown (the view scrolls them).
    int topRow = 1;
    int leftColumn = 1;
    // The first row and column that scroll (after the frozen ones, inside the viewable range).
    int firstScrollRow() const { return std::max(splitRow, viewArea().row1); }
    int firstScrollColumn() const { return std::max(splitColumn, viewArea().col1); }
    // Keeps topRow and leftColumn inside the viewable range.
    void clampScroll();

    Area viewArea() const { return viewable.value_or(Area{1, 1, kMaxRows, kMaxColumns}); }
};

// Pixel sizes of the standard font and the conversions of widths.
inline constexpr int kDigitPixels = 7;
int pixelsForWidth(double characters);
double widthForPixels(int pixels);
int rowPixelsForFont(double pointSize);

// The user's locales in which cells show numbers and dates. While a LocaleScope lives (one
// pass over many cells, such as fitting a column), they are looked up once.
QLocale sheetNumberLocale();
QLocale sheetTimeLocale();
struct SheetLocales;
class LocaleScope {
public:
    LocaleScope();
    ~LocaleScope();
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;
private:
    std::unique_ptr<SheetLocales> m_locales;
    const SheetLocales* m_outer;
};

// How a value is shown in a number format ("General", "General Date", "Text", "0.00", ...).
QString formatValue(const QVariant& value, const QString& numberFormat);
// What a cell shows of a number or date whose text `shown` does not fit its width (fits tells
// whether a text does): a General number rounded to as many decimals as fit, else the
// overflow mark, as many "#" as fit; never a part of the digits. Texts and truth values are
// given back as they are. The cell's value is not touched.
QString fittedText(const QVariant& value, const QString& numberFormat, const QString& shown,
                   const std::function<bool(const QString&)>& fits);
// What the cell shows: the Wingdings check boxes as the Unicode ballot boxes.
QString displayText(const QString& text, const CellFormat& format);
bool isCheckGlyphFont(const CellFormat& format);

}  // namespace owc
