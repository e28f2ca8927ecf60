/*
 * Keeps a sparse spreadsheet: cells sit in per-column ordered maps, formula cells are also listed
 * in a set of keys, and looks are layered as sheet, column, row and own cell look. Writes from
 * code (writeValue, writeFormula, clearContents, sortRows) first record an undo step, then change
 * the store through putValue or Store::put, and end in contentsChanged, which emits changed,
 * SheetChange from version 10 on, and recalculates when calculation is automatic. Recalculation
 * raises a generation counter and evaluates each formula cell through Evaluator, which brings
 * referenced formula cells up to date on demand. The user* methods limit work to the view area and
 * protection and send edits through the EndEdit event before storing them.
 */
#include "platform/owc/sheetstore.h"
#include "platform/vb/conversions.h"
#include "platform/vb/error.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace owc {
namespace {

// Undo steps kept at most; pushUndo and clearContents drop the oldest step once a push makes the
// deque longer than this.
constexpr std::size_t kUndoSteps = 100;
// More cells than this in one write is refused: a whole-sheet value would need gigabytes.
constexpr long long kMaxWrittenCells = 1'048'576;

// True when the block spans every column, i.e. it is made of whole rows; wholeColumns is the same
// test over rows. applyFormat and clearFormats use both to pick the sheet, row or column layer
// instead of single cells.
bool wholeRows(const Area& a) { return a.col1 == 1 && a.col2 == kMaxColumns; }
bool wholeColumns(const Area& a) { return a.row1 == 1 && a.row2 == kMaxRows; }

// Each bound is first clamped into 1..kMaxRows or 1..kMaxColumns, then swapped into order, so a
// reversed or overshooting block still comes out valid: rows 5 and 0 become 5 and 1, then 1..5.
Area clampedToSheet(Area a) {
    a.row1 = std::clamp(a.row1, 1, kMaxRows);
    a.row2 = std::clamp(a.row2, 1, kMaxRows);
    a.col1 = std::clamp(a.col1, 1, kMaxColumns);
    a.col2 = std::clamp(a.col2, 1, kMaxColumns);
    if (a.row1 > a.row2) std::swap(a.row1, a.row2);
    if (a.col1 > a.col2) std::swap(a.col1, a.col2);
    return a;
}

// The overlap is the larger of the starts and the smaller of the ends; rows 1..10 and 5..20 give
// 5..10, while rows 1..3 and 5..8 give 5..3, which is empty and so std::nullopt.
std::optional<Area> intersect(const Area& a, const Area& b) {
    Area r{std::max(a.row1, b.row1), std::max(a.col1, b.col1), std::min(a.row2, b.row2), std::min(a.col2, b.col2)};
    if (r.row1 > r.row2 || r.col1 > r.col2) return std::nullopt;
    return r;
}

// Values of different types always differ, two invalid values are equal, and otherwise QVariant
// equality decides; evaluateCell uses it to tell whether a formula's result changed.
bool sameValue(const QVariant& a, const QVariant& b) {
    if (a.typeId() != b.typeId()) return false;
    if (!a.isValid()) return true;
    return a == b;
}

// A value written by code as the sheet keeps it: numbers as doubles, dates as date-times,
// a text after the prefix "'" as that text.
QVariant storedValue(const QVariant& v) {
    // Every numeric type becomes a double, a date becomes that date at midnight and a time is
    // joined to the date 1899-12-30; an invalid value, an empty text, a lone "'" and any other
    // type whose text is empty come back invalid, which writeValue takes as clearing.
    switch (v.typeId()) {
    case QMetaType::UnknownType: return {};
    case QMetaType::QString: {
        QString s = v.toString();
        // Only one leading apostrophe is removed, so "'=A1" is kept as the text "=A1" and "''x" as
        // "'x".
        if (s.startsWith(u'\'')) s.remove(0, 1);
        if (s.isEmpty()) return {};
        return s;
    }
    case QMetaType::Bool: return v.toBool();
    case QMetaType::QDateTime: return v;
    case QMetaType::QDate: return QDateTime(v.toDate(), QTime(0, 0));
    case QMetaType::QTime: return QDateTime(QDate(1899, 12, 30), v.toTime());
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        return v.toDouble();
    default: {
        const QString s = v.toString();
        return s.isEmpty() ? QVariant() : QVariant(s);
    }
    }
}

// A lone "=" is text, not a formula: "=" gives false, "=1" gives true; values of any type other
// than text are never formulas.
bool isFormulaText(const QVariant& v) {
    if (v.typeId() != QMetaType::QString) return false;
    const QString s = v.toString();
    return s.size() > 1 && s.startsWith(u'=');
}

// Sort order of the default sort: numbers, texts (without regard to case), truth values,
// errors, empty cells.
int sortClass(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::UnknownType: return 4;
    case QMetaType::Bool: return 2;
    // Error texts get a class of their own so they sort after truth values and before empty cells
    // instead of among the texts.
    case QMetaType::QString: return formula::isError(v) ? 3 : 1;
    default: return 0;
    }
}

double sortNumber(const QVariant& v) {
    if (v.typeId() == QMetaType::QDateTime) return vb::DateToDouble(v.toDateTime());
    return v.toDouble();
}

}  // namespace

// ------------------------------------------------------------------ store

const Cell* SheetModel::Store::cell(int row, int column) const {
    // Two lookups, column first, then row; a missing column or row gives nullptr, and since empty
    // cells are never stored, nullptr also stands for an empty cell.
    const auto ci = columns.find(column);
    if (ci == columns.end()) return nullptr;
    const auto ri = ci->second.find(row);
    return ri == ci->second.end() ? nullptr : &ri->second;
}

// Shares the lookup of the const overload and drops the const from its result.
Cell* SheetModel::Store::cell(int row, int column) {
    return const_cast<Cell*>(static_cast<const Store*>(this)->cell(row, column));
}

// A cell that reports itself empty is erased rather than stored, so the maps hold only cells with
// content; formulaCells is kept in step with whether the cell carries formula text, since
// recalculate walks only that set.
void SheetModel::Store::put(int row, int column, Cell c) {
    if (c.empty()) {
        erase(row, column);
        return;
    }
    if (c.formula.isEmpty()) formulaCells.erase({row, column});
    else formulaCells.insert({row, column});
    columns[column][row] = std::move(c);
}

// A column's map is removed once its last row goes, so the keys of columns are exactly the columns
// that hold cells; UsedRange and autoFitColumns rely on that.
void SheetModel::Store::erase(int row, int column) {
    const auto ci = columns.find(column);
    if (ci == columns.end()) return;
    ci->second.erase(row);
    if (ci->second.empty()) columns.erase(ci);
    formulaCells.erase({row, column});
}

// Visits only stored cells, in ascending column, then ascending row; lower_bound starts each walk
// at the block's first column and row, so empty parts of a large block cost nothing.
void SheetModel::Store::forEach(const Area& area, const std::function<void(int, int, const Cell&)>& visit) const {
    for (auto ci = columns.lower_bound(area.col1); ci != columns.end() && ci->first <= area.col2; ++ci)
        for (auto ri = ci->second.lower_bound(area.row1); ri != ci->second.end() && ri->first <= area.row2; ++ri)
            visit(ri->first, ci->first, ri->second);
}

// Copies the stored cells of the block in the same column-then-row order; pushUndo keeps the copy
// as the state to restore.
std::vector<std::pair<SheetModel::Store::Key, Cell>> SheetModel::Store::snapshot(const Area& area) const {
    std::vector<std::pair<Key, Cell>> out;
    for (auto ci = columns.lower_bound(area.col1); ci != columns.end() && ci->first <= area.col2; ++ci)
        for (auto ri = ci->second.lower_bound(area.row1); ri != ci->second.end() && ri->first <= area.row2; ++ri)
            out.emplace_back(Key{ri->first, ci->first}, ri->second);
    return out;
}

// Moves the cells out of the store instead of copying them: each map node is extracted and
// inserted at the end of the result, which stays ordered because rows and columns are visited in
// ascending order.
SheetModel::Store::Columns SheetModel::Store::takeArea(const Area& area) {
    Columns out;
    for (auto ci = columns.lower_bound(area.col1); ci != columns.end() && ci->first <= area.col2;) {
        auto& rows = ci->second;
        auto& taken = out.emplace_hint(out.end(), ci->first, std::map<int, Cell>())->second;
        for (auto it = rows.lower_bound(area.row1); it != rows.end() && it->first <= area.row2;) {
            if (!it->second.formula.isEmpty()) formulaCells.erase({it->first, ci->first});
            // The next iterator has to be taken before extract, which invalidates the extracted
            // one.
            const auto next = std::next(it);
            taken.insert(taken.end(), rows.extract(it));
            it = next;
        }
        // A column with stored cells outside the block only gets an empty entry in the result; it
        // is removed here, while the store's column is dropped only once it has no rows left.
        if (taken.empty()) out.erase(ci->first);
        ci = rows.empty() ? columns.erase(ci) : std::next(ci);
    }
    return out;
}

// Drops the formula keys of the cells in the row range before erasing that range, so formulaCells
// never names a cell that is gone.
void SheetModel::Store::eraseArea(const Area& area) {
    for (auto ci = columns.lower_bound(area.col1); ci != columns.end() && ci->first <= area.col2;) {
        auto& rows = ci->second;
        const auto first = rows.lower_bound(area.row1);
        const auto last = rows.upper_bound(area.row2);
        for (auto it = first; it != last; ++it)
            if (!it->second.formula.isEmpty()) formulaCells.erase({it->first, ci->first});
        rows.erase(first, last);
        ci = rows.empty() ? columns.erase(ci) : std::next(ci);
    }
}

// The own look of the cell wins; cellFormats is keyed {column, row}, not {row, column}. The
// emptiness test only saves a search on sheets with no cell looks.
const CellFormat& SheetModel::Store::formatAt(int row, int column) const {
    if (!cellFormats.empty())
        if (const auto it = cellFormats.find({column, row}); it != cellFormats.end()) return it->second;
    return layerFormatAt(row, column);
}

// A row's look comes before a column's: with row 3 and column B both having a look, cell B3
// without its own look takes row 3's.
const CellFormat& SheetModel::Store::layerFormatAt(int row, int column) const {
    if (const auto it = rowFormats.find(row); it != rowFormats.end()) return it->second;
    if (const auto it = columnFormats.find(column); it != columnFormats.end()) return it->second;
    return sheetFormat;
}

void SheetModel::Store::applyFormat(const Area& area, const std::function<void(CellFormat&)>& change) {
    const bool allRows = wholeColumns(area);  // every row: whole columns
    const bool allColumns = wholeRows(area);  // every column: whole rows
    // A whole-sheet change reaches every layer, so no look made earlier keeps an old value.
    if (allRows && allColumns) {
        change(sheetFormat);
        for (auto& [c, f] : columnFormats) change(f);
        for (auto& [r, f] : rowFormats) change(f);
        for (auto& [k, f] : cellFormats) change(f);
        return;
    }
    if (allRows) {
        // Whole columns. Rows of their own look come before columns when a cell's look is
        // found, so where they cross, the cells get a look of their own first.
        for (const auto& [r, rf] : rowFormats)
            for (int c = area.col1; c <= area.col2; ++c) cellFormats.try_emplace({c, r}, rf);
        // Keys start with the column, so the cell looks of columns col1..col2 form one run from
        // {col1, 0}; they are changed along with the columns, as they would otherwise hide the
        // change.
        for (auto it = cellFormats.lower_bound({area.col1, 0}); it != cellFormats.end() && it->first.first <= area.col2; ++it)
            change(it->second);
        // A column without a look yet starts from the sheet look before the change is applied.
        for (int c = area.col1; c <= area.col2; ++c) change(columnFormats.try_emplace(c, sheetFormat).first->second);
        return;
    }
    if (allColumns) {
        // A row that already has a look wins over the columns anyway, so only new rows need the
        // column looks copied into their crossings before the row look takes over.
        for (int r = area.row1; r <= area.row2; ++r) {
            if (rowFormats.count(r)) continue;
            // A new row look: the columns of their own look keep it in the cells they cross.
            for (const auto& [c, cf] : columnFormats) cellFormats.try_emplace({c, r}, cf);
        }
        // Keys are column-first, so the cells of a row range are scattered and all cell looks must
        // be scanned.
        for (auto& [k, f] : cellFormats)
            if (k.second >= area.row1 && k.second <= area.row2) change(f);
        // A new row look starts from the sheet look; the copies made above keep the column looks
        // where they cross.
        for (int r = area.row1; r <= area.row2; ++r) change(rowFormats.try_emplace(r, sheetFormat).first->second);
        return;
    }
    // The cells of a column lie next to each other in the map: one search per column.
    for (int c = area.col1; c <= area.col2; ++c) {
        auto it = cellFormats.lower_bound({c, area.row1});
        for (int r = area.row1; r <= area.row2; ++r, ++it) {
            // With no own look at {c, r} one is made from the cell's current layer look, so only
            // the changed property differs; after it the iterator stands on that key and ++it
            // tries the next row.
            if (it == cellFormats.end() || it->first != FormatKey{c, r})
                it = cellFormats.emplace_hint(it, FormatKey{c, r}, layerFormatAt(r, c));
            change(it->second);
        }
    }
}

// Columns with no width of their own take standardColumnPixels.
int SheetModel::Store::columnPixelsAt(int column) const {
    const auto it = columnPixels.find(column);
    return it == columnPixels.end() ? standardColumnPixels : it->second;
}

// A row's height comes from the font size of its row look, or of the sheet look when the row has
// none.
int SheetModel::Store::rowPixelsAt(int row) const {
    const auto it = rowFormats.find(row);
    return rowPixelsForFont(it == rowFormats.end() ? sheetFormat.fontSize : it->second.fontSize);
}

// Starts from the standard height times the row count and corrects for each row that has a look:
// rows 1..10 at 20 pixels with row 4 at 30 give 200 + 10 = 210.
long long SheetModel::Store::rowsPixels(int first, int last) const {
    if (last < first) return 0;
    const int standard = rowPixelsForFont(sheetFormat.fontSize);
    long long total = (long long)(last - first + 1) * standard;
    for (auto it = rowFormats.lower_bound(first); it != rowFormats.end() && it->first <= last; ++it)
        total += rowPixelsForFont(it->second.fontSize) - standard;
    return total;
}

// topRow stays between the first scrollable row and the last row of the view; the max keeps the
// range valid when the view ends before the first scrollable row. Columns are held the same way.
void SheetModel::Store::clampScroll() {
    const Area v = viewArea();
    topRow = std::clamp(topRow, firstScrollRow(), std::max(firstScrollRow(), v.row2));
    leftColumn = std::clamp(leftColumn, firstScrollColumn(), std::max(firstScrollColumn(), v.col2));
}

// ------------------------------------------------------------------ evaluation

class SheetModel::Evaluator : public formula::Context {
public:
    // recalculating: formula cells met on the way are brought up to date first; otherwise
    // their last results are read (manual calculation).
    Evaluator(SheetModel* sheet, bool recalculating) : m_sheet(sheet), m_recalculating(recalculating) {}

    // While recalculating, a formula cell is evaluated (at most once per pass) before its result
    // is read; otherwise its stored result is used.
    QVariant cellValue(int row, int column) override {
        const Cell* c = m_sheet->m_store->cell(row, column);
        if (!c) return {};
        if (m_recalculating && c->expr) return m_sheet->evaluateCell(row, column);
        return c->value;
    }

    // Plain cells without a valid value are skipped; formula cells are passed on with their
    // result.
    void forEachValue(const Area& area, const std::function<void(const QVariant&)>& visit) override {
        m_sheet->m_store->forEach(area, [&](int r, int c, const Cell& cell) {
            if (m_recalculating && cell.expr) visit(m_sheet->evaluateCell(r, c));
            else if (cell.value.isValid()) visit(cell.value);
        });
    }

private:
    SheetModel* m_sheet;
    bool m_recalculating;
};

// Results are cached per recalculation pass via calcGeneration; the calculating flag marks cells
// whose evaluation is running, so a formula that reaches itself again gets 0 instead of recursing
// forever.
QVariant SheetModel::evaluateCell(int row, int column) {
    Store& s = *m_store;
    Cell* cell = s.cell(row, column);
    if (!cell) return {};
    // Plain cells and cells already evaluated in this pass return the stored value without
    // evaluating again.
    if (!cell->expr || cell->calcGeneration == s.calcGeneration) return cell->value;
    if (cell->calculating) return 0.0;  // a circular reference counts as 0
    cell->calculating = true;
    // The shared pointer is copied so the tree stays alive however the cell is changed during
    // evaluation.
    const auto expr = cell->expr;
    Evaluator ev(this, true);
    const QVariant v = expr->evaluate(ev);
    cell = s.cell(row, column);  // evaluation inserts no cells, but stay safe
    if (!cell) return v;
    cell->calculating = false;
    cell->calcGeneration = s.calcGeneration;
    // resultsChanged tells recalculate whether any formula gave a new result and so whether events
    // are due.
    if (!sameValue(v, cell->value)) s.resultsChanged = true;
    cell->value = v;
    return v;
}

// A call made while one is running returns at once. The new generation makes every formula cell
// stale; each one is then evaluated, referenced ones first through Evaluator. Example: after A1
// gets 5, B1 "=A1*2" goes from 0 to 10, so changed is emitted, and SheetCalculate too when
// raiseEvent is set, events are on and the version is 10 or later.
void SheetModel::recalculate(bool raiseEvent) {
    Store& s = *m_store;
    if (s.recalculating) return;
    s.recalculating = true;
    ++s.calcGeneration;
    s.resultsChanged = false;
    // The keys are copied so the set is not walked while evaluation is running.
    const std::vector<Store::Key> cells(s.formulaCells.begin(), s.formulaCells.end());
    for (const auto& [r, c] : cells) evaluateCell(r, c);
    s.recalculating = false;
    if (!s.resultsChanged) return;
    Q_EMIT changed();
    if (raiseEvent && m_enableEvents && m_version >= 10) Q_EMIT SheetCalculate();
}

// Evaluates a formula that is in no cell; an unparsable text throws error 1004. It reads the
// stored results without recalculating, so no cell changes.
QVariant SheetModel::evaluate(const QString& formulaText, int row, int column) const {
    QString why;
    const auto expr = formula::Expression::parse(formulaText, &why);
    if (!expr) throw vb::Error(1004, QStringLiteral("\"%1\" is no valid formula: %2").arg(formulaText, why));
    Evaluator ev(const_cast<SheetModel*>(this), false);
    return expr->evaluate(ev);
}

// ------------------------------------------------------------------ model

SheetModel::SheetModel(int version, QObject* parent)
    : QObject(parent), m_version(version), m_store(std::make_unique<Store>()) {}

SheetModel::~SheetModel() = default;

SheetModel::Store& SheetModel::store() { return *m_store; }
const SheetModel::Store& SheetModel::store() const { return *m_store; }

// An address that parseAddress refuses throws error 1004.
owc::Range SheetModel::Range(const QString& address) {
    const auto a = parseAddress(address);
    if (!a) throw vb::Error(1004, QStringLiteral("\"%1\" is no valid cell address").arg(address));
    return owc::Range(this, *a);
}

// Rows and columns outside 1..kMaxRows and 1..kMaxColumns throw error 1004 instead of being
// clamped.
owc::Range SheetModel::Cells(int row, int column) {
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
        throw vb::Error(1004, QStringLiteral("Cells(%1, %2) lies outside the sheet").arg(row).arg(column));
    return owc::Range(this, Area{row, column, row, column});
}

// Both Columns and Rows give the whole sheet.
owc::Range SheetModel::Columns() { return owc::Range(this, Area{1, 1, kMaxRows, kMaxColumns}); }
owc::Range SheetModel::Rows() { return Columns(); }

// The smallest block holding every stored cell and every cell whose own look has a fill or any
// edge; a sheet with none gives A1. Cells at B2 and D7 give B2:D7.
owc::Range SheetModel::UsedRange() {
    const Store& s = *m_store;
    int r1 = kMaxRows + 1, c1 = kMaxColumns + 1, r2 = 0, c2 = 0;
    auto take = [&](int r, int c) {
        r1 = std::min(r1, r);
        r2 = std::max(r2, r);
        c1 = std::min(c1, c);
        c2 = std::max(c2, c);
    };
    for (const auto& [c, rows] : s.columns)
        if (!rows.empty()) {
            // Rows of a column are sorted, so its first and last row bound all of them.
            take(rows.begin()->first, c);
            take(rows.rbegin()->first, c);
        }
    // Cells with a fill or an edge of their own are in use even when empty.
    for (const auto& [k, f] : s.cellFormats)
        if (f.interiorColor || f.top.lineStyle != xl::LineStyleNone || f.bottom.lineStyle != xl::LineStyleNone ||
            f.left.lineStyle != xl::LineStyleNone || f.right.lineStyle != xl::LineStyleNone)
            take(k.second, k.first);
    if (r2 == 0) return Cells(1, 1);
    return owc::Range(this, Area{r1, c1, r2, c2});
}

int SheetModel::Calculation() const {
    return m_autoCalculate ? xl::CalculationAutomatic : xl::CalculationManual;
}

// Mode 2 is treated as automatic; any value other than 2 and the two named modes throws error
// 1004.
void SheetModel::setCalculation(int mode) {
    if (mode == xl::CalculationAutomatic || mode == 2 /* semiautomatic */) setEnableAutoCalculate(true);
    else if (mode == xl::CalculationManual) setEnableAutoCalculate(false);
    else throw vb::Error(1004, QStringLiteral("%1 is no calculation mode").arg(mode));
}

// Only a switch from manual to automatic recalculates; setting the same mode again does nothing.
void SheetModel::setEnableAutoCalculate(bool enable) {
    const bool was = m_autoCalculate;
    m_autoCalculate = enable;
    if (enable && !was) recalculate(true);
}

void SheetModel::Calculate() { recalculate(true); }

owc::Range SheetModel::Selection() const {
    return owc::Range(const_cast<SheetModel*>(this), m_store->selection);
}

owc::Range SheetModel::ActiveCell() const {
    return owc::Range(const_cast<SheetModel*>(this),
                      Area{m_store->activeRow, m_store->activeColumn, m_store->activeRow, m_store->activeColumn});
}

// The block is clamped into the sheet and the active cell moves to its top-left. SelectionChanging
// (before the store changes) and SelectionChange (after) are emitted only when the block differs
// and events are on; changed is emitted every time.
void SheetModel::select(const Area& wanted) {
    const Area area = clampedToSheet(wanted);
    Store& s = *m_store;
    const bool moved = !(area == s.selection);
    if (moved && m_enableEvents) Q_EMIT SelectionChanging(owc::Range(this, area));
    s.selection = area;
    s.activeRow = area.row1;
    s.activeColumn = area.col1;
    Q_EMIT changed();
    if (moved && m_enableEvents) Q_EMIT SelectionChange();
}

// The block is cut to the view area; a block fully outside it changes nothing.
void SheetModel::userSelect(const Area& wanted) {
    Store& s = *m_store;
    const auto area = intersect(clampedToSheet(wanted), s.viewArea());
    if (!area) return;
    // The active cell stays where the user started when the block still holds it.
    const int r = s.activeRow, c = s.activeColumn;
    // Example: starting at C5 and extending to A1:D8 keeps C5 active; a single cell or a block
    // without C5 takes its top-left. select resets the active cell, so it is put back afterwards.
    const bool keepActive = !area->isSingleCell() && area->contains(r, c);
    select(*area);
    if (keepActive) {
        s.activeRow = r;
        s.activeColumn = c;
    }
}

// The step holds copies of the block's stored cells before the write; restoring erases the block
// and puts those copies back.
void SheetModel::pushUndo(const Area& area) {
    Store& s = *m_store;
    s.undo.push_back(Store::UndoStep{area, s.snapshot(area), {}});
    if (s.undo.size() > kUndoSteps) s.undo.pop_front();
}

// Only the latest step is undone, and the undo itself records no step; cells moved out by
// clearContents come back together with the copies from pushUndo.
void SheetModel::Undo() {
    Store& s = *m_store;
    if (s.undo.empty()) return;
    Store::UndoStep step = std::move(s.undo.back());
    s.undo.pop_back();
    s.eraseArea(step.area);
    for (auto& [k, cell] : step.before) s.put(k.first, k.second, std::move(cell));
    for (auto& [c, rows] : step.taken)
        for (auto& [r, cell] : rows) s.put(r, c, std::move(cell));
    contentsChanged(step.area);
}

// Every write from code or user ends here: changed always, SheetChange from version 10 with events
// on, then a recalculation when calculation is automatic.
void SheetModel::contentsChanged(const Area& area) {
    Q_EMIT changed();
    if (m_enableEvents && m_version >= 10) Q_EMIT SheetChange(owc::Range(this, area));
    if (m_autoCalculate) recalculate(true);
}

// Puts a value or (formulaText not empty) a formula into one cell; no undo, no events.
void SheetModel::putValue(int row, int column, const QVariant& value, const QString& formulaText) {
    // A plain value is stored as given, without storedValue; callers convert it first.
    Store& s = *m_store;
    if (formulaText.isEmpty()) {
        Cell c;
        c.value = value;
        s.put(row, column, std::move(c));
        return;
    }
    QString why;
    // An unparsable formula throws error 1004 before anything is stored, so the cell keeps its
    // content.
    auto expr = formula::Expression::parse(formulaText, &why);
    if (!expr) throw vb::Error(1004, QStringLiteral("\"%1\" is no valid formula: %2").arg(formulaText, why));
    Cell c;
    // The cell keeps the sheet's own spelling of the formula, which formula() later returns.
    c.formula = formula::normalized(formulaText);
    c.expr = expr;
    s.put(row, column, std::move(c));
    if (!m_autoCalculate) {
        // Manual calculation: the new formula shows its result at once, from the values
        // as they are; cells that depend on it wait for Calculate.
        Evaluator ev(this, false);
        const QVariant v = expr->evaluate(ev);
        if (Cell* cell = s.cell(row, column)) {
            cell->value = v;
            cell->calcGeneration = s.calcGeneration;
        }
    }
}

// Formula text goes to writeFormula and a value that storedValue makes invalid clears the block
// instead. The size check runs before the undo step: A1:Z100000 is 2,600,000 cells, over
// 1,048,576, so it throws and nothing changes.
void SheetModel::writeValue(const Area& area, const QVariant& value) {
    if (isFormulaText(value)) {
        writeFormula(area, value.toString());
        return;
    }
    const QVariant v = storedValue(value);
    if (!v.isValid()) {
        clearContents(area);
        return;
    }
    if ((long long)area.rows() * area.columns() > kMaxWrittenCells)
        throw vb::Error(1004, QStringLiteral("Too many cells to write at once: %1").arg(absoluteAddress(area)));
    pushUndo(area);
    // Column by column, each row of the block gets the same converted value.
    for (int c = area.col1; c <= area.col2; ++c)
        for (int r = area.row1; r <= area.row2; ++r) putValue(r, c, v, {});
    contentsChanged(area);
}

// The formula is checked once for the whole block, so a bad formula throws before any cell or undo
// step changes.
void SheetModel::writeFormula(const Area& area, const QString& text) {
    if (text.isEmpty()) {
        clearContents(area);
        return;
    }
    if (!(text.size() > 1 && text.startsWith(u'='))) {
        // Not a formula: a value, numbers in the invariant form read as numbers.
        bool ok = false;
        // Only the invariant form counts as a number: "1.5" becomes 1.5, "1,5" stays text, and
        // infinite or NaN results stay text.
        const double d = QLocale::c().toDouble(text.trimmed(), &ok);
        writeValue(area, ok && std::isfinite(d) ? QVariant(d) : QVariant(text));
        return;
    }
    QString why;
    if (!formula::Expression::parse(text, &why))
        throw vb::Error(1004, QStringLiteral("\"%1\" is no valid formula: %2").arg(text, why));
    if ((long long)area.rows() * area.columns() > kMaxWrittenCells)
        throw vb::Error(1004, QStringLiteral("Too many cells to write at once: %1").arg(absoluteAddress(area)));
    const QString base = formula::normalized(text);
    pushUndo(area);
    for (int c = area.col1; c <= area.col2; ++c)
        for (int r = area.row1; r <= area.row2; ++r) {
            // Filled as the fill handle would: relative references move with the cell.
            const QString f = (r == area.row1 && c == area.col1) ? base
                                                                 : formula::shifted(base, r - area.row1, c - area.col1);
            putValue(r, c, {}, f);
        }
    contentsChanged(area);
}

// No size check is needed here: takeArea touches only stored cells.
void SheetModel::clearContents(const Area& area) {
    // The emptied cells move into the undo step as they are.
    Store& s = *m_store;
    s.undo.push_back(Store::UndoStep{area, {}, s.takeArea(area)});
    // Same cap on the undo deque as in pushUndo.
    if (s.undo.size() > kUndoSteps) s.undo.pop_front();
    contentsChanged(area);
}

// Looks have no undo step and raise no SheetChange; only changed is emitted.
void SheetModel::formatCells(const Area& area, const std::function<void(CellFormat&)>& change) {
    m_store->applyFormat(area, change);
    Q_EMIT changed();
}

// The whole sheet drops every layer at once; any other block has each look in it set to the
// default through applyFormat, which may create row, column or cell entries holding default looks.
void SheetModel::clearFormats(const Area& area) {
    Store& s = *m_store;
    if (wholeRows(area) && wholeColumns(area)) {
        s.sheetFormat = CellFormat{};
        s.columnFormats.clear();
        s.rowFormats.clear();
        s.cellFormats.clear();
    } else {
        s.applyFormat(area, [](CellFormat& f) { f = CellFormat{}; });
    }
    Q_EMIT changed();
}

void SheetModel::sortRows(const Area& wanted) {
    Store& s = *m_store;
    // Only rows up to the last filled one take part.
    int lastRow = 0;
    // Finds the last filled row of the block; a block without cells is left alone.
    s.forEach(wanted, [&](int r, int, const Cell&) { lastRow = std::max(lastRow, r); });
    if (lastRow == 0) return;
    const Area area{wanted.row1, wanted.col1, std::min(wanted.row2, lastRow), wanted.col2};

    // One row as it moves: where it came from, its cells by column, and the sort key from the
    // block's first column.
    struct Row {
        int from;
        std::vector<std::pair<int, Cell>> cells;  // column, cell
        QVariant key;
    };
    std::map<int, Row> byRow;
    // Each row gets an entry, filled or not, so empty rows take part with an invalid key (class 4)
    // and end up at the bottom.
    for (int r = area.row1; r <= area.row2; ++r) byRow[r].from = r;
    s.forEach(area, [&](int r, int c, const Cell& cell) {
        Row& row = byRow[r];
        row.cells.emplace_back(c, cell);
        if (c == area.col1) row.key = cell.value;
    });
    std::vector<Row> rows;
    rows.reserve(byRow.size());
    for (auto& [r, row] : byRow) rows.push_back(std::move(row));
    // stable_sort keeps rows with equal keys in their old order; only the first column decides.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        const int ca = sortClass(a.key), cb = sortClass(b.key);
        if (ca != cb) return ca < cb;
        // Numbers and dates compare by value; texts and errors without regard to case; FALSE comes
        // before TRUE; empty keys are all equal.
        if (ca == 0) return sortNumber(a.key) < sortNumber(b.key);
        if (ca == 1 || ca == 3) return QString::compare(a.key.toString(), b.key.toString(), Qt::CaseInsensitive) < 0;
        if (ca == 2) return !a.key.toBool() && b.key.toBool();
        return false;
    });
    // The undo step is taken before the cells are erased and put back in their new rows.
    pushUndo(area);
    s.eraseArea(area);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int to = area.row1 + int(i);
        for (auto& [c, cell] : rows[i].cells) {
            // A moved formula is shifted by the rows it moved, parsed again and marked stale with
            // generation 0 so the next recalculation evaluates it; if the shifted text does not
            // parse, its formula text is cleared and the cell keeps its last value as a plain
            // value.
            if (!cell.formula.isEmpty() && to != rows[i].from) {
                cell.formula = formula::shifted(cell.formula, to - rows[i].from, 0);
                cell.expr = formula::Expression::parse(cell.formula);
                cell.calcGeneration = 0;
                if (!cell.expr) cell.formula.clear();
            }
            s.put(to, c, std::move(cell));
        }
    }
    contentsChanged(area);
}

// Version 9 takes the width as pixels, rounded; later versions convert it with pixelsForWidth. A
// width of 0 or less gives 0 pixels, which columnHidden reads as hidden. A span covering every
// column sets the standard width and drops all per-column widths.
void SheetModel::setColumnWidths(int firstColumn, int lastColumn, double width) {
    Store& s = *m_store;
    int px = 0;
    if (width > 0) px = m_version == 9 ? int(std::lround(width)) : pixelsForWidth(width);
    if (firstColumn <= 1 && lastColumn >= kMaxColumns) {
        s.standardColumnPixels = px;
        s.columnPixels.clear();
    } else {
        for (int c = std::max(1, firstColumn); c <= std::min(kMaxColumns, lastColumn); ++c) s.columnPixels[c] = px;
    }
    Q_EMIT changed();
}

// The inverse of setColumnWidths: pixels for version 9, otherwise widthForPixels.
double SheetModel::columnWidth(int column) const {
    const int px = m_store->columnPixelsAt(column);
    return m_version == 9 ? double(px) : widthForPixels(px);
}

bool SheetModel::columnHidden(int column) const { return m_store->columnPixelsAt(column) == 0; }

namespace {

// Texts of these characters are measured as the sum of their characters' advances (as the
// component measures, without kerning); others (marks, scripts that join or reorder
// letters, control characters, surrogates) are shaped as a whole.
bool measuredByCharacters(const QString& text) {
    // An empty text counts as measured by characters and so has width 0.
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        const bool plain = (c >= 0x20 && c < 0x0300) || (c >= 0x0370 && c < 0x0483) || (c >= 0x048A && c < 0x0590) ||
                           (c >= 0x2000 && c < 0x20D0 && c != 0x200C && c != 0x200D) || (c >= 0x2100 && c < 0x2C00);
        if (!plain) return false;
    }
    return true;
}

// The widths of the texts of one look, with each character's advance measured once.
class TextWidths {
public:
    // One font per look; fits compares the four properties the cache was made for: size, bold,
    // italic and font name.
    explicit TextWidths(const CellFormat& f) : m_metrics(fontOf(f)) {
        m_name = f.fontName;
        m_size = f.fontSize;
        m_bold = f.bold;
        m_italic = f.italic;
    }
    bool fits(const CellFormat& f) const {
        return f.fontSize == m_size && f.bold == m_bold && f.italic == m_italic && f.fontName == m_name;
    }
    double width(const QString& text) {
        // Texts that are not measured by characters are measured whole each time, without the
        // cache.
        if (!measuredByCharacters(text)) return m_metrics.horizontalAdvance(text);
        double w = 0;
        for (const QChar ch : text) {
            auto it = m_advances.find(ch.unicode());
            // Each UTF-16 unit's advance is measured once and kept for later texts of the same
            // look.
            if (it == m_advances.end()) it = m_advances.emplace(ch.unicode(), m_metrics.horizontalAdvance(ch)).first;
            w += it->second;
        }
        return w;
    }

private:
    static QFont fontOf(const CellFormat& f) {
        QFont font(isCheckGlyphFont(f) ? QString() : f.fontName);
        // A size of 0 or less falls back to 10 points.
        font.setPointSizeF(f.fontSize > 0 ? f.fontSize : 10);
        font.setBold(f.bold);
        font.setItalic(f.italic);
        // Kerning is off so the whole-text measure agrees with the sum of advances.
        font.setKerning(false);
        return font;
    }
    QFontMetricsF m_metrics;
    QString m_name;
    double m_size = 0;
    bool m_bold = false;
    bool m_italic = false;
    std::unordered_map<char16_t, double> m_advances;
};

}  // namespace

// Measures the shown text of every stored cell of the columns and widens each column to its widest
// text; columns whose cells show nothing keep their width.
void SheetModel::autoFitColumns(int firstColumn, int lastColumn) {
    Store& s = *m_store;
    const LocaleScope locale;
    std::vector<TextWidths> looks;  // one per look met (few: a list has one or two)
    std::map<int, double> widest;
    for (auto ci = s.columns.lower_bound(firstColumn); ci != s.columns.end() && ci->first <= lastColumn; ++ci) {
        const int c = ci->first;
        double best = -1;
        // The looks of the column's cells are met in the same order as its cells.
        auto own = s.cellFormats.lower_bound({c, 1});
        for (const auto& [r, cell] : ci->second) {
            while (own != s.cellFormats.end() && own->first.first == c && own->first.second < r) ++own;
            const bool hasOwn = own != s.cellFormats.end() && own->first == Store::FormatKey{c, r};
            const CellFormat& f = hasOwn ? own->second : s.layerFormatAt(r, c);
            const QString shown = displayText(formatValue(cell.value, f.numberFormat), f);
            if (shown.isEmpty()) continue;
            auto look = std::find_if(looks.begin(), looks.end(), [&](const TextWidths& t) { return t.fits(f); });
            // Looks are searched linearly, which stays cheap while a column uses few looks.
            if (look == looks.end()) look = looks.emplace(looks.end(), f);
            best = std::max(best, look->width(shown));
        }
        if (best >= 0) widest[c] = best;
    }
    // Each width is rounded up and 8 pixels are added: a widest text of 57.3 gives 58 + 8 = 66
    // pixels.
    for (const auto& [c, w] : widest) s.columnPixels[c] = int(std::ceil(w)) + 8;
    Q_EMIT changed();
}

// Both split positions are clamped into the sheet, scrolling starts at the split, and clampScroll
// keeps it within the view.
void SheetModel::freezeAt(int splitRow, int splitColumn) {
    Store& s = *m_store;
    s.splitRow = std::clamp(splitRow, 1, kMaxRows);
    s.splitColumn = std::clamp(splitColumn, 1, kMaxColumns);
    s.topRow = s.splitRow;
    s.leftColumn = s.splitColumn;
    s.clampScroll();
    Q_EMIT changed();
}

// A number format of "Text" (any case) or "@", after trimming, makes the cell keep typed text as
// is.
bool SheetModel::textCell(int row, int column) const {
    const QString nf = m_store->formatAt(row, column).numberFormat.trimmed();
    return nf.compare(u"Text", Qt::CaseInsensitive) == 0 || nf == u"@";
}

// Empty typing gives an invalid value, which clears the cell. A leading apostrophe keeps the rest
// as text ("'12" gives the text "12"); otherwise formula text stays text for userEdit to
// recognize, "12" becomes 12.0 through vb::ParseNumber, and anything else is text.
QVariant SheetModel::typedValue(int row, int column, const QString& typed) const {
    if (typed.isEmpty()) return {};
    if (typed.startsWith(u'\'')) {
        const QString rest = typed.mid(1);
        return rest.isEmpty() ? QVariant() : QVariant(rest);
    }
    // A cell of the number format "Text" keeps what was typed, a leading "=" too.
    if (textCell(row, column)) return typed;
    if (typed.size() > 1 && typed.startsWith(u'=')) return typed;
    if (const auto d = vb::ParseNumber(typed); d && std::isfinite(*d)) return *d;
    return typed;
}

// Editing is refused only when protection is on and the cell's look is locked.
bool SheetModel::userMayEdit(int row, int column) const {
    return !(m_protection.Enabled && m_store->formatAt(row, column).locked);
}

// Order: bounds and view, the typed value, EndEdit (which may cancel or replace it), protection,
// then the formula check; any refusal returns false with no undo step and nothing stored.
bool SheetModel::userEdit(int row, int column, const QString& typed) {
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns) return false;
    if (!m_store->viewArea().contains(row, column)) return false;
    const Area area{row, column, row, column};
    QVariant value = typedValue(row, column, typed);
    if (m_enableEvents) {
        EditEvent event;
        event.area = area;
        event.finalValue = value;
        Q_EMIT EndEdit(&event);
        if (event.cancel) return false;
        value = event.finalValue;
    }
    if (!userMayEdit(row, column)) return false;
    // Only typing that began with "=" can become a formula; a formula text given by an EndEdit
    // handler for other typing is stored as text.
    const bool asFormula = typed.startsWith(u'=') && !textCell(row, column) && isFormulaText(value);
    // A formula that does not parse is refused silently instead of throwing as writeFormula does.
    if (asFormula && !formula::Expression::parse(value.toString())) return false;
    pushUndo(area);
    if (asFormula) putValue(row, column, {}, value.toString());
    else if (value.isValid()) putValue(row, column, value, {});
    else m_store->erase(row, column);
    contentsChanged(area);
    return true;
}

// Reports a dropped edit: EndEdit with accept false, from version 10 with events on; what handlers
// set is not used.
void SheetModel::userCancelEdit(int row, int column, const QString& typed) {
    if (!m_enableEvents || m_version < 10) return;
    EditEvent event;
    event.area = Area{row, column, row, column};
    event.finalValue = typedValue(row, column, typed);
    event.accept = false;
    Q_EMIT EndEdit(&event);
}

namespace {
// Looks up the look of every cell of the block, so the cost grows with rows times columns.
bool anyLocked(const SheetModel::Store& s, const Area& area) {
    for (int r = area.row1; r <= area.row2; ++r)
        for (int c = area.col1; c <= area.col2; ++c)
            if (s.formatAt(r, c).locked) return true;
    return false;
}
}  // namespace

// The block is cut to the view; nothing is done when it lies outside it or protection is on and
// any cell is locked. With events off the block is cleared at once as one undo step.
bool SheetModel::userClear(const Area& wanted) {
    const auto area = intersect(clampedToSheet(wanted), m_store->viewArea());
    if (!area) return false;
    if (m_protection.Enabled && anyLocked(*m_store, *area)) return false;
    if (!m_enableEvents) {
        clearContents(*area);
        return true;
    }
    // Each filled cell is emptied as an edit of its own: EndEdit (which may cancel it or
    // give another value), the commit as one undo step, SheetChange (10, 11). Cells that
    // hold nothing are left alone.
    std::vector<std::pair<int, int>> filled;
    m_store->forEach(*area, [&](int r, int c, const Cell&) { filled.emplace_back(r, c); });
    // Sorted by row, then column, so the edits go row by row.
    std::sort(filled.begin(), filled.end());
    for (const auto& [r, c] : filled)
        if (const Cell* cell = m_store->cell(r, c); cell && !cell->empty()) userEdit(r, c, QString());
    return true;
}

// A surrogate pair counts as one character: a text of one letter and one pair has size 3 and
// length 2.
qsizetype textLength(QStringView text) {
    qsizetype n = text.size();
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
        if (text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate()) --n;
    return n;
}

// Columns without a limit of their own take kMaxCellText.
int SheetModel::textLimit(int column) const {
    const auto it = m_textLimits.find(column);
    return it == m_textLimits.end() ? kMaxCellText : it->second;
}

// The limit is kept within 0..kMaxCellText.
void SheetModel::setTextLimit(int column, int limit) { m_textLimits[column] = std::clamp(limit, 0, kMaxCellText); }

// Lines go down from row and tab-separated cells go right from column; CR LF and lone CR count as
// line breaks. Cells beyond the sheet are dropped; cells outside the view or not editable are
// skipped silently; hidden columns and texts over the limit are reported. The result tells whether
// any cell was taken.
bool SheetModel::userPaste(int row, int column, const QString& text, QStringList* leftOut, QList<OverlongPaste>* overlong) {
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList lines = normal.split(u'\n');
    if (lines.size() > 1 && lines.last().isEmpty()) lines.removeLast();  // the line break after the last line
    bool any = false;
    const Area view = m_store->viewArea();
    for (int i = 0; i < lines.size() && row + i <= kMaxRows; ++i) {
        const QStringList cells = lines[i].split(u'\t');
        for (int j = 0; j < cells.size() && column + j <= kMaxColumns; ++j) {
            const int r = row + i, c = column + j;
            if (!view.contains(r, c) || !userMayEdit(r, c)) continue;
            if (columnHidden(c)) {
                // A hidden column is not on screen: what would land there is not taken.
                if (leftOut && !cells[j].trimmed().isEmpty()) leftOut->append(cells[j]);
                continue;
            }
            if (const qsizetype length = textLength(cells[j]); length > textLimit(c)) {
                // More than the cell holds is not taken: nothing would show or store it.
                if (overlong) overlong->append({r, c, length, textLimit(c)});
                continue;
            }
            if (userEdit(r, c, cells[j])) any = true;
        }
    }
    return any;
}

// With protection on, sorting needs AllowSorting and no locked cell in the block.
bool SheetModel::userSort(const Area& wanted) {
    const auto area = intersect(clampedToSheet(wanted), m_store->viewArea());
    if (!area) return false;
    if (m_protection.Enabled && (!m_protection.AllowSorting || anyLocked(*m_store, *area))) return false;
    sortRows(*area);
    return true;
}

QVariant SheetModel::value(int row, int column) const {
    const Cell* c = m_store->cell(row, column);
    return c ? c->value : QVariant();
}

QString SheetModel::formula(int row, int column) const {
    const Cell* c = m_store->cell(row, column);
    return c ? c->formula : QString();
}

// The stored value shown through the number format of the cell's look.
QString SheetModel::text(int row, int column) const {
    return formatValue(value(row, column), m_store->formatAt(row, column).numberFormat);
}

CellFormat SheetModel::format(int row, int column) const { return m_store->formatAt(row, column); }

int SheetModel::rowHeight(int row) const { return m_store->rowPixelsAt(row); }
int SheetModel::columnPixels(int column) const { return m_store->columnPixelsAt(column); }

// Offset in pixels of a row's top from the top of the view's first row: frozen rows count from
// there, scrolled rows from topRow after the frozen height, and rows scrolled out or before the
// view are negative. With frozen rows 1..2 at 20 pixels and topRow 10, row 12 is at 40 + 40 = 80
// and row 5 at 40 − 100 = −60.
long long SheetModel::rowPosition(int row) const {
    const Store& s = *m_store;
    const Area v = s.viewArea();
    if (row < v.row1) return -s.rowsPixels(row, v.row1 - 1);
    const int first = s.firstScrollRow();
    if (row < first) return s.rowsPixels(v.row1, row - 1);
    const long long frozen = s.rowsPixels(v.row1, first - 1);
    if (row >= s.topRow) return frozen + s.rowsPixels(s.topRow, row - 1);
    return frozen - s.rowsPixels(row, s.topRow - 1);
}

// The same rule for columns, with each column's width added one by one through columnPixelsAt.
long long SheetModel::columnPosition(int column) const {
    const Store& s = *m_store;
    const Area v = s.viewArea();
    auto span = [&](int first, int last) {
        long long total = 0;
        for (int c = first; c <= last; ++c) total += s.columnPixelsAt(c);
        return total;
    };
    if (column < v.col1) return -span(column, v.col1 - 1);
    const int first = s.firstScrollColumn();
    if (column < first) return span(v.col1, column - 1);
    const long long frozen = span(v.col1, first - 1);
    if (column >= s.leftColumn) return frozen + span(s.leftColumn, column - 1);
    return frozen - span(column, s.leftColumn - 1);
}

}  // namespace owc
