// The spreadsheet on a window: a title bar, a small toolbar, the painted cell grid with its
// headings, scroll bars and in-cell editor, and the workbook tab.
#include "platform/owc/sheetstore.h"
#include "platform/vb/conversions.h"
#include "platform/vb/error.h"
#include "platform/win/textedit.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

namespace owc {
namespace {

// Unpacks a color kept as a long with red in the lowest byte, green in the next and blue in the
// third; bits above these are dropped. For example 0x0000FF gives red 255, green 0, blue 0.
QColor qcolor(long c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Builds the font a cell is drawn, measured and edited in. For the check-box glyph font the family
// stays the default, so the ballot boxes that displayText puts in are drawn in an ordinary font. A
// size of zero or less falls back to 10 points.
QFont cellFont(const CellFormat& f) {
    QFont font;
    if (!isCheckGlyphFont(f)) font.setFamily(f.fontName);
    font.setPointSizeF(f.fontSize > 0 ? f.fontSize : 10);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    return font;
}

// What the editor starts with for F2 or a double click: the formula, or the value as the
// user would type it.
QString editText(const SheetModel& sheet, int row, int column) {
    const QString f = sheet.formula(row, column);
    if (!f.isEmpty()) return f;
    const QVariant v = sheet.value(row, column);
    // A formula has already been returned above. A Double goes through vb::CStr rather than the
    // cell's number format, so 0.5 shown as "50%" still opens as a plain number. Strings come back
    // as they are, and any other type takes the sheet's shown text.
    switch (v.typeId()) {
    case QMetaType::UnknownType: return {};
    case QMetaType::Double: return vb::CStr(v.toDouble());
    case QMetaType::QString: return v.toString();
    default: return sheet.text(row, column);
    }
}

// The in-cell editor: a paste goes to the sheet, which fits it to a cell, once it came.
class CellEditor : public win::LineEdit {
public:
    // Keeps the callback that insertPasted hands pasted text to. GridView passes a lambda that
    // calls pasteIntoEdit.
    CellEditor(QWidget* parent, std::function<void(const QString&)> pasted) : win::LineEdit(parent), m_pasted(std::move(pasted)) {}

protected:
    // The text is not inserted here. The callback decides whether it goes in and how, and then
    // inserts it itself.
    void insertPasted(const QString& text) override { m_pasted(text); }

private:
    std::function<void(const QString&)> m_pasted;
};

// One row or column in sight, as visibleRows and visibleColumns give it. Positions are measured
// from the top-left of cellsRect, not from the viewport.
struct Line {
    int index;  // row or column number
    int pos;    // pixels from the start of the cells area
    int size;
};

}  // namespace

// ------------------------------------------------------------------ the grid

namespace {

// The painted cell grid. Scroll state, split and selection are read from the sheet's Store
// directly, and topRow and leftColumn are written there too. Selections, edits, pastes and clears
// go through the SheetModel user calls, and each SheetModel::changed repaints through refresh.
class GridView : public QAbstractScrollArea {
public:
    // The editor is a child of the viewport, so the viewport-based rectangles of cellRect place it
    // directly. Its event filter sends every key it gets through eventFilter.
    GridView(Spreadsheet* owner, SheetModel* sheet) : QAbstractScrollArea(owner), m_owner(owner), m_sheet(sheet) {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_InputMethodEnabled);
        // Focus given to the viewport goes on to the grid, so key and input method events land in
        // GridView's handlers.
        viewport()->setFocusProxy(this);
        // Without tracking, mouseMoveEvent only comes while a button is held, which is the drag
        // that extends the selection.
        viewport()->setMouseTracking(false);
        m_editor = new CellEditor(viewport(), [this](const QString& text) { pasteIntoEdit(text); });
        m_editor->hide();
        m_editor->setFrame(false);
        m_editor->installEventFilter(this);
        // A scroll bar value is an offset from the first row that scrolls. For example, with
        // splitRow 3 and no viewable range, value 5 gives topRow 8. The editor is moved because
        // the cell positions changed.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
            store().topRow = store().firstScrollRow() + v;
            store().clampScroll();
            placeEditor();
            viewport()->update();
        });
        connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
            store().leftColumn = store().firstScrollColumn() + v;
            store().clampScroll();
            placeEditor();
            viewport()->update();
        });
        // Every model change is repainted through refresh, which may also scroll a newly active
        // cell into sight.
        connect(m_sheet, &SheetModel::changed, this, &GridView::refresh);
    }

    bool columnHeadings = true;
    bool rowHeadings = true;
    // Mirrors the owner's ScreenUpdating. While it is false, refresh does nothing.
    bool screenUpdating = true;  // the component's ScreenUpdating
    bool gridlines = true;
    bool moveAfterReturn = true;
    // Holds one of the six values that setMoveAfterReturnDirection accepts, read by
    // moveAfterEnter.
    int moveDirection = 0;  // set by the owner

    // Headings have fixed pixel sizes. Hidden ones take no room, so cellsRect then starts at the
    // viewport's edge.
    int headerHeight() const { return columnHeadings ? 20 : 0; }
    int headerWidth() const { return rowHeadings ? 40 : 0; }
    // The viewport without the headings. Every Line position and every cellAt point is relative to
    // its top-left.
    QRect cellsRect() const {
        return viewport()->rect().adjusted(headerWidth(), headerHeight(), 0, 0);
    }

    // m_editing is cleared and the filter removed first, so a FocusOut the editor gets while
    // widgets are destroyed does not commit into the sheet.
    ~GridView() override {
        m_editing = false;
        m_editor->removeEventFilter(this);
    }

    // Scrolls only when the active cell differs from the one seen last time. A change signal after
    // the user scrolled away therefore does not jump back, while a selection made by code is
    // brought into sight.
    void refresh() {
        // With screen updating off nothing is shown; switching it on again refreshes.
        if (!screenUpdating) return;
        auto& s = store();
        if (s.activeRow != m_lastActiveRow || s.activeColumn != m_lastActiveColumn) {
            // The selection moved (by the user or by code): it is scrolled into sight.
            m_lastActiveRow = s.activeRow;
            m_lastActiveColumn = s.activeColumn;
            scrollTo(s.activeRow, s.activeColumn);
        }
        updateScrollBars();
        placeEditor();
        viewport()->update();
    }

    // Rows in sight, frozen ones first, positions from the top of the cells area.
    std::vector<Line> visibleRows() const {
        const auto& s = store();
        const Area v = s.viewArea();
        const int height = cellsRect().height();
        std::vector<Line> out;
        int y = 0;
        for (int r = v.row1; r < s.firstScrollRow() && r <= v.row2 && y < height; ++r) {
            const int h = s.rowPixelsAt(r);
            out.push_back({r, y, h});
            y += h;
        }
        for (int r = s.topRow; r <= v.row2 && y < height; ++r) {
            const int h = s.rowPixelsAt(r);
            out.push_back({r, y, h});
            y += h;
        }
        return out;
    }

    // A hidden column (0 px) is left out of the list, and since it adds nothing to x, the next
    // column starts where it would have.
    std::vector<Line> visibleColumns() const {
        const auto& s = store();
        const Area v = s.viewArea();
        const int width = cellsRect().width();
        std::vector<Line> out;
        int x = 0;
        auto add = [&](int c) {
            const int w = s.columnPixelsAt(c);
            if (w > 0) out.push_back({c, x, w});
            x += w;
        };
        for (int c = v.col1; c < s.firstScrollColumn() && c <= v.col2 && x < width; ++c) add(c);
        for (int c = s.leftColumn; c <= v.col2 && x < width; ++c) add(c);
        return out;
    }

    // The cell under a point of the cells area.
    std::optional<std::pair<int, int>> cellAt(int x, int y) const {
        const QRect cells = cellsRect();
        if (x < 0 || y < 0 || x >= cells.width() || y >= cells.height()) return std::nullopt;
        std::optional<int> row, column;
        for (const Line& l : visibleRows())
            if (y >= l.pos && y < l.pos + l.size) row = l.index;
        for (const Line& l : visibleColumns())
            if (x >= l.pos && x < l.pos + l.size) column = l.index;
        if (!row || !column) return std::nullopt;
        return std::make_pair(*row, *column);
    }

    // Gives viewport coordinates. The result is nullopt when the row or column is not in sight,
    // which includes hidden columns. A partly shown last row gives a rectangle that reaches past
    // the cells area.
    std::optional<QRect> cellRect(int row, int column) const {
        std::optional<QRect> out;
        const auto rows = visibleRows();
        const auto cols = visibleColumns();
        for (const Line& r : rows)
            if (r.index == row)
                for (const Line& c : cols)
                    if (c.index == column)
                        out = QRect(cellsRect().left() + c.pos, cellsRect().top() + r.pos, c.size, r.size);
        return out;
    }

    // The range runs from 0 to the last row's offset from the first scrolling row, so the maximum
    // puts the view's last row on top. For example, view rows 1..100 with no split give 0..99, and
    // topRow 10 shows as value 9. Signals are blocked so that setting these does not run the
    // valueChanged lambdas again.
    void updateScrollBars() {
        auto& s = store();
        s.clampScroll();
        const Area v = s.viewArea();
        const int rowsCount = std::max(0, v.row2 - s.firstScrollRow());
        const int colsCount = std::max(0, v.col2 - s.firstScrollColumn());
        QSignalBlocker b1(verticalScrollBar()), b2(horizontalScrollBar());
        verticalScrollBar()->setRange(0, rowsCount);
        // A page is the rows in sight less one (at least one), so paging keeps one row of the
        // previous page.
        verticalScrollBar()->setPageStep(std::max(1, int(visibleRows().size()) - 1));
        verticalScrollBar()->setValue(s.topRow - s.firstScrollRow());
        horizontalScrollBar()->setRange(0, colsCount);
        horizontalScrollBar()->setPageStep(std::max(1, int(visibleColumns().size()) - 1));
        horizontalScrollBar()->setValue(s.leftColumn - s.firstScrollColumn());
    }

    // Scrolls so that the cell is in sight.
    void ensureVisible(int row, int column) {
        scrollTo(row, column);
        refresh();
    }

    // Only the scrolling part moves, so a cell among the frozen rows or columns leaves that axis
    // alone. A cell above topRow becomes topRow. Otherwise topRow advances one row at a time until
    // the frozen rows plus rows topRow..row fit. For example, with 100 px of height, no frozen
    // rows and 20 px rows, reaching row 10 from topRow 1 stops at topRow 6, where rows 6..10 fill
    // the 100 px exactly.
    void scrollTo(int row, int column) {
        // Before the window shows, its size is not known yet: it opens at the top left.
        if (!isVisible()) return;
        auto& s = store();
        const int height = cellsRect().height();
        if (row >= s.firstScrollRow()) {
            if (row < s.topRow) s.topRow = row;
            else {
                const long long frozen = s.rowsPixels(s.viewArea().row1, s.firstScrollRow() - 1);
                while (s.topRow < row && frozen + s.rowsPixels(s.topRow, row) > height) ++s.topRow;
            }
        }
        const int width = cellsRect().width();
        if (column >= s.firstScrollColumn()) {
            if (column < s.leftColumn) s.leftColumn = column;
            else {
                // Width of columns a..b. Hidden columns add 0.
                auto span = [&](int a, int b) {
                    long long t = 0;
                    for (int c = a; c <= b; ++c) t += s.columnPixelsAt(c);
                    return t;
                };
                const long long frozen = span(s.viewArea().col1, s.firstScrollColumn() - 1);
                while (s.leftColumn < column && frozen + span(s.leftColumn, column) > width) ++s.leftColumn;
            }
        }
        // The loops may leave topRow or leftColumn past what the viewable range allows, and
        // clampScroll keeps them inside it.
        s.clampScroll();
    }

    // ---- editing

    bool editing() const { return m_editing; }

    // Nothing happens for an active cell outside the viewable range, and a cell the sheet refuses
    // to let the user edit gives a beep. In enter mode (typing, Backspace) the arrow keys commit
    // and move. From F2 or a double click they stay in the editor. Calling end(false) puts the
    // cursor after the text with nothing selected.
    void beginEdit(const QString& text, bool enterMode) {
        const int r = store().activeRow, c = store().activeColumn;
        if (!store().viewArea().contains(r, c)) return;
        if (!m_sheet->userMayEdit(r, c)) {
            QApplication::beep();
            return;
        }
        // Scrolling first lets cellRect find the cell, so placeEditor can show the editor over it.
        ensureVisible(r, c);
        m_editing = true;
        m_enterMode = enterMode;
        m_editRow = r;
        m_editColumn = c;
        m_editor->setFont(cellFont(m_sheet->format(r, c)));
        m_editor->setText(text);
        placeEditor();
        m_editor->show();
        m_editor->setFocus();
        m_editor->end(false);
    }

    // Ends the edit and commits what was typed; false when it was refused or cancelled.
    bool commitEdit() {
        if (!m_editing) return true;
        m_editing = false;
        const QString typed = m_editor->text();
        m_editor->hide();
        setFocus();
        return m_sheet->userEdit(m_editRow, m_editColumn, typed);
    }

    // Uses the same order as commitEdit. The sheet is told what had been typed, and the cells area
    // is repainted.
    void cancelEdit() {
        if (!m_editing) return;
        m_editing = false;
        const QString typed = m_editor->text();
        m_editor->hide();
        setFocus();
        m_sheet->userCancelEdit(m_editRow, m_editColumn, typed);
        viewport()->update();
    }

    // The editor sits one pixel inside the cell at the left and top. While its cell is scrolled
    // out of sight it is hidden, but the edit stays open and reappears when the cell comes back.
    void placeEditor() {
        if (!m_editing) return;
        if (const auto rect = cellRect(m_editRow, m_editColumn)) {
            m_editor->setGeometry(rect->adjusted(1, 1, 0, 0));
            m_editor->show();
        } else {
            m_editor->hide();
        }
    }

    // ---- moving the selection

    void moveActive(int dr, int dc, bool extend) {
        auto& s = store();
        const Area v = s.viewArea();
        int r = s.activeRow, c = s.activeColumn;
        if (extend) {
            // The end of the block away from the active cell moves.
            r = (s.selection.row1 == s.activeRow) ? s.selection.row2 : s.selection.row1;
            c = (s.selection.col1 == s.activeColumn) ? s.selection.col2 : s.selection.col1;
        }
        // Rows stop at the viewable range's edges, and hidden rows are not skipped.
        r = std::clamp(r + dr, v.row1, v.row2);
        // Columns step over hidden ones in the direction of travel. For example, with C and D
        // hidden, Right from B lands on E.
        int nc = c + dc;
        while (dc != 0 && nc >= v.col1 && nc <= v.col2 && s.columnPixelsAt(nc) == 0) nc += dc > 0 ? 1 : -1;
        // If the walk left the range, or ended on a hidden column, the column does not change.
        if (nc < v.col1 || nc > v.col2 || s.columnPixelsAt(nc) == 0) nc = c;
        c = nc;
        if (extend) {
            const int ar = s.activeRow, ac = s.activeColumn;
            m_sheet->userSelect(Area{std::min(ar, r), std::min(ac, c), std::max(ar, r), std::max(ac, c)});
        } else {
            m_sheet->userSelect(Area{r, c, r, c});
        }
        // Brings the moved row and column into sight; with extend this is the moving corner, not
        // the active cell.
        ensureVisible(r, c);
    }

    // Shift+Enter moves the other way. Any direction not matched below, which includes both Down
    // constants, moves down.
    void moveAfterEnter(bool backwards) {
        if (!moveAfterReturn) return;
        const int d = backwards ? -1 : 1;
        switch (moveDirection) {
        case xl::DirectionToRight:
        case ss9::DirectionToRight: moveActive(0, d, false); break;
        case -4159:  /* xlToLeft */ moveActive(0, -d, false); break;
        case -4162:  /* xlUp */ moveActive(-d, 0, false); break;
        default: moveActive(d, 0, false); break;
        }
    }

protected:
    // Every key of an edit ends here, once: the keys that end or move the edit are the
    // sheet's, every other one is the editor's, whether the editor uses it or not (Shift or
    // Ctrl alone, a dead key, a function key). No key goes back up to the grid.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Every key press of the editor is handled by editorKey and stops here, so none reaches
        // the grid or the window.
        if (watched == m_editor && event->type() == QEvent::KeyPress) {
            editorKey(static_cast<QKeyEvent*>(event));
            event->accept();
            return true;
        }
        // Accepting the override makes Qt deliver the key as a key press, which comes back through
        // this filter to editorKey's paste branch.
        if (watched == m_editor && event->type() == QEvent::ShortcutOverride) {
            // Paste with line breaks or tabs is the sheet's, not a window's shortcut.
            if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) event->accept();
        }
        if (watched == m_editor && event->type() == QEvent::FocusOut && m_editing) {
            // Focus went to another control of the window: the edit is committed, as the
            // component does. A click into the grid commits on its own. The window losing
            // its activation (another window, or this one closed or torn down) leaves the
            // edit open: its owner may be half destroyed by then.
            auto* fe = static_cast<QFocusEvent*>(event);
            // A FocusOut to the grid itself is left alone: mousePressEvent takes the focus before
            // committing, and commitEdit sets the focus on the grid after clearing m_editing.
            if (fe->reason() != Qt::PopupFocusReason && fe->reason() != Qt::ActiveWindowFocusReason &&
                QApplication::focusWidget() != this)
                commitEdit();
        }
        // Every other event of the editor, and every event of other watched objects, goes on to
        // the base class.
        return QAbstractScrollArea::eventFilter(watched, event);
    }

    // Enter, Tab and Backtab move only when the commit was taken. A refused edit closes the editor
    // but leaves the active cell where it is. In an F2 edit the arrow keys break out of the switch
    // and move the cursor inside the editor.
    void editorKey(QKeyEvent* key) {
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (commitEdit()) moveAfterEnter(key->modifiers() & Qt::ShiftModifier);
            return;
        case Qt::Key_Tab:
            if (commitEdit()) moveActive(0, 1, false);
            return;
        case Qt::Key_Backtab:
            if (commitEdit()) moveActive(0, -1, false);
            return;
        case Qt::Key_Escape: cancelEdit(); return;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (!m_enterMode) break;
            if (commitEdit()) {
                const int k = key->key();
                moveActive(k == Qt::Key_Up ? -1 : (k == Qt::Key_Down ? 1 : 0),
                           k == Qt::Key_Left ? -1 : (k == Qt::Key_Right ? 1 : 0), false);
            }
            return;
        default: break;
        }
        if (key->matches(QKeySequence::Paste)) {
            // The pasted text comes back through insertPasted, so it reaches pasteIntoEdit and its
            // line-break and length handling rather than the plain editor.
            m_editor->pasteFrom(QClipboard::Clipboard);
            return;
        }
        // Called on the editor itself, not sent: the event filters are not asked again.
        static_cast<QObject*>(m_editor)->event(key);
    }

    // A paste into the open edit (the keys, the editor's menu or a middle click), once the text
    // came; an edit that ended meanwhile takes nothing.
    void pasteIntoEdit(QString text) {
        // Line breaks and tabs become blanks. The length counts the editor's text without the
        // selection, which the paste replaces, plus the pasted text. For example, 10 characters
        // with 4 selected and a paste of 5 give 11, and against a limit of 10 nothing is inserted
        // and pasteOverlong reports the cell, 11 and 10.
        if (!m_editing) return;
        // A cell holds one line: line breaks and tabs of the pasted text become blanks.
        for (QChar& ch : text)
            if (ch == u'\n' || ch == u'\r' || ch == u'\t') ch = u' ';
        // A text longer than the cell holds is not taken (the editor would cut it).
        const qsizetype length = textLength(m_editor->text()) - textLength(m_editor->selectedText()) + textLength(text);
        if (const int limit = m_sheet->textLimit(m_editColumn); length > limit) {
            Q_EMIT m_owner->pasteOverlong({OverlongPaste{m_editRow, m_editColumn, length, limit}});
            return;
        }
        m_editor->insert(text);
    }

    // Tab is caught in event() because QWidget::event would otherwise spend it on moving the focus
    // before keyPressEvent sees it. Ctrl+Tab moves forward and Ctrl+Shift+Tab or Ctrl+Backtab
    // backward.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            // Tab and Backtab move between cells, as in a spreadsheet; with Ctrl they move
            // on to the window's next control.
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                if (key->modifiers() & Qt::ControlModifier)
                    focusNextPrevChild(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
                else keyPressEvent(key);
                return true;
            }
        }
        // While no edit is open, accepting the override for Paste and for keys that type text
        // keeps a window shortcut from taking a key that should start an edit or paste into the
        // cell.
        if (event->type() == QEvent::ShortcutOverride && !m_editing) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::Paste) || typedText(key)) event->accept();
        }
        return QAbstractScrollArea::event(event);
    }

    // The text a key types into a cell: printable, and pressed without Ctrl, Alt or Meta
    // (Ctrl+Alt is AltGr where a layout reports it so); nullopt for any other key.
    static std::optional<QString> typedText(const QKeyEvent* event) {
        const QString text = event->text();
        if (text.isEmpty() || !text.at(0).isPrint()) return std::nullopt;
        if (event->key() >= Qt::Key_Dead_Grave && event->key() <= Qt::Key_Dead_Longsolidusoverlay) return std::nullopt;
        const Qt::KeyboardModifiers mods =
            event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier);
        if (mods != Qt::NoModifier && mods != (Qt::ControlModifier | Qt::AltModifier)) return std::nullopt;
        return text;
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (m_editing) {
            // A key sent to the grid while a cell is edited is the edit's; it is handed to
            // the editor once and taken there.
            event->accept();
            // If sending the copy leads back here, the key is accepted and dropped rather than
            // sent again, so it cannot loop between grid and editor.
            if (m_forwarding) return;
            m_forwarding = true;
            QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                           event->nativeVirtualKey(), event->nativeModifiers(), event->text(), event->isAutoRepeat(),
                           ushort(event->count()));
            QCoreApplication::sendEvent(m_editor, &copy);
            m_forwarding = false;
            return;
        }
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        const bool ctrl = event->modifiers() & Qt::ControlModifier;
        auto& s = store();
        const Area v = s.viewArea();
        switch (event->key()) {
        case Qt::Key_Up: moveActive(-1, 0, shift); return;
        case Qt::Key_Down: moveActive(1, 0, shift); return;
        case Qt::Key_Left: moveActive(0, -1, shift); return;
        case Qt::Key_Right: moveActive(0, 1, shift); return;
        case Qt::Key_Tab: moveActive(0, 1, false); return;
        case Qt::Key_Backtab: moveActive(0, -1, false); return;
        // Pages by the rows in sight less one, at least one. For example, with 25 rows in sight,
        // PageDown moves 24 rows.
        case Qt::Key_PageDown: moveActive(std::max(1, int(visibleRows().size()) - 1), 0, shift); return;
        case Qt::Key_PageUp: moveActive(-std::max(1, int(visibleRows().size()) - 1), 0, shift); return;
        // Home goes to the viewable range's first column in the same row. Ctrl+Home goes to the
        // range's top-left cell.
        case Qt::Key_Home:
            if (ctrl) moveActive(v.row1 - s.activeRow, v.col1 - s.activeColumn, shift);
            else moveActive(0, v.col1 - s.activeColumn, shift);
            return;
        // The target is clamped into the viewable range, and a used range left of or above it
        // gives the range's first column or row. For example, with view B2:F20 and used range
        // A1:H30, End goes to column F and Ctrl+End to F20.
        case Qt::Key_End: {
            // The last used column of the row, with Ctrl the last used cell.
            const Area used = m_sheet->UsedRange().area();
            const int lastColumn = std::clamp(std::max(used.col2, v.col1), v.col1, v.col2);
            const int lastRow = ctrl ? std::clamp(std::max(used.row2, v.row1), v.row1, v.row2) : s.activeRow;
            moveActive(lastRow - s.activeRow, lastColumn - s.activeColumn, shift);
            return;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter: moveAfterEnter(shift); return;
        // Opens the cell's formula or typed form. Not in enter mode, so arrow keys move the
        // cursor.
        case Qt::Key_F2: beginEdit(editText(*m_sheet, s.activeRow, s.activeColumn), false); return;
        case Qt::Key_Delete:
            // Clears the whole selection, not just the active cell, and beeps when the sheet
            // refuses.
            if (!m_sheet->userClear(s.selection)) QApplication::beep();
            return;
        case Qt::Key_Backspace:
            // Empties the cell into a new edit, as a spreadsheet does.
            beginEdit(QString(), true);
            return;
        default: break;
        }
        if (event->matches(QKeySequence::Paste)) {
            // The text goes to the cell that was active at the keys, once it came.
            const int row = s.activeRow, column = s.activeColumn;
            if (!win::beginPending(this)) return;  // one paste on its way at a time
            win::readClipboard(QClipboard::Clipboard, false, this, [this, row, column](const win::ClipboardText& read) {
                if (!win::arrived(this, read, win::kPasteTextLimit)) return;
                QStringList leftOut;
                QList<OverlongPaste> overlong;
                // The sheet reports cells whose text was too long and texts it could not place.
                // Those go out through the owner's signals, and a beep comes only when nothing was
                // taken and nothing was reported.
                const bool taken = m_sheet->userPaste(row, column, read.text, &leftOut, &overlong);
                if (!overlong.isEmpty()) Q_EMIT m_owner->pasteOverlong(overlong);
                if (!leftOut.isEmpty()) Q_EMIT m_owner->pasteLeftOut(leftOut);
                else if (!taken && overlong.isEmpty()) QApplication::beep();
            }, win::kPasteTextLimit);
            return;
        }
        // Ctrl+Z undoes even with Shift or other modifiers held, since no other modifier is
        // checked.
        if (ctrl && event->key() == Qt::Key_Z) {
            m_sheet->Undo();
            return;
        }
        // A typed character opens an enter-mode edit that starts with that character, replacing
        // the cell's content.
        if (const auto text = typedText(event)) {
            beginEdit(*text, true);
            return;
        }
        // Modifier keys and dead keys are accepted so they do not go on to the parent widget.
        const int k = event->key();
        if ((k >= Qt::Key_Shift && k <= Qt::Key_ScrollLock) || k == Qt::Key_AltGr || k == Qt::Key_Super_L ||
            k == Qt::Key_Super_R || k == Qt::Key_Hyper_L || k == Qt::Key_Hyper_R ||
            (k >= Qt::Key_Dead_Grave && k <= Qt::Key_Dead_Longsolidusoverlay)) {
            // Modifiers and dead keys alone type nothing yet.
            event->accept();
            return;
        }
        // Any other key goes to the base class, which scrolls for the keys it knows and ignores
        // the rest.
        QAbstractScrollArea::keyPressEvent(event);
    }

    // What an input method (or a compose key) commits starts an edit like typed text; while
    // an edit is open the editor takes it.
    void inputMethodEvent(QInputMethodEvent* event) override {
        if (!m_editing) {
            if (event->commitString().isEmpty() && event->preeditString().isEmpty()) return;
            beginEdit(QString(), true);
            if (!m_editing) return;
        }
        event->accept();
        if (m_forwarding) return;
        m_forwarding = true;
        QInputMethodEvent copy(event->preeditString(), event->attributes());
        copy.setCommitString(event->commitString(), event->replacementStart(), event->replacementLength());
        QCoreApplication::sendEvent(m_editor, &copy);
        m_forwarding = false;
    }

    // Reporting ImEnabled lets input methods reach the grid before an edit is open. The cursor
    // rectangle is the active cell, or an empty rectangle when it is out of sight, so an input
    // method can place its window by the cell.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override {
        switch (query) {
        case Qt::ImEnabled: return true;
        case Qt::ImCursorRectangle:
            if (const auto rect = cellRect(store().activeRow, store().activeColumn)) return *rect;
            return QRect();
        default: return QAbstractScrollArea::inputMethodQuery(query);
        }
    }

    // Focus comes first, so an open editor loses focus to the grid, which eventFilter leaves to
    // this method to commit. Clicks other than the left button only take focus. Clicks on headings
    // or beyond the cells do nothing, and a refused commit keeps the selection as it was.
    // Shift+click spans from the active cell.
    void mousePressEvent(QMouseEvent* event) override {
        setFocus(Qt::MouseFocusReason);
        if (event->button() != Qt::LeftButton) return;
        const QPoint p = event->position().toPoint() - cellsRect().topLeft();
        const auto cell = cellAt(p.x(), p.y());
        if (!cell) return;
        if (m_editing && !commitEdit()) return;
        auto& s = store();
        if (event->modifiers() & Qt::ShiftModifier) {
            const int ar = s.activeRow, ac = s.activeColumn;
            m_sheet->userSelect(Area{std::min(ar, cell->first), std::min(ac, cell->second), std::max(ar, cell->first),
                                     std::max(ac, cell->second)});
        } else {
            m_sheet->userSelect(Area{cell->first, cell->second, cell->first, cell->second});
        }
        m_dragging = true;
        Q_EMIT m_owner->cellClicked(cell->first, cell->second);
    }

    // The dragged block always spans from the active cell to the cell under the mouse. userSelect
    // is called only when the block changes, so a drag within one cell causes no selection events.
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!m_dragging || !(event->buttons() & Qt::LeftButton)) return;
        const QPoint p = event->position().toPoint() - cellsRect().topLeft();
        const auto cell = cellAt(p.x(), p.y());
        if (!cell) return;
        auto& s = store();
        const int ar = s.activeRow, ac = s.activeColumn;
        const Area block{std::min(ar, cell->first), std::min(ac, cell->second), std::max(ar, cell->first),
                         std::max(ac, cell->second)};
        if (!(block == s.selection)) m_sheet->userSelect(block);
    }

    // Ends the drag, so mouse moves without a press no longer extend the selection.
    void mouseReleaseEvent(QMouseEvent*) override { m_dragging = false; }

    // The first click of a double click already made the cell active, so only the active cell
    // opens an edit, as F2 does.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        const QPoint p = event->position().toPoint() - cellsRect().topLeft();
        if (const auto cell = cellAt(p.x(), p.y()); cell && cell->first == store().activeRow &&
                                                    cell->second == store().activeColumn)
            beginEdit(editText(*m_sheet, cell->first, cell->second), false);
    }

    // A new size changes which rows and columns fit, so the scroll bars and the editor are set
    // again.
    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        refresh();
    }

    // One LocaleScope serves every cell of the pass. Layers are painted in order: background,
    // white used area, fills, grid lines, selection tint, texts, borders, frozen pane lines and
    // selection frame. The headings come last, outside the cells clip. Cells are drawn translated
    // to the cells area's origin.
    void paintEvent(QPaintEvent*) override {
        QPainter p(viewport());
        const LocaleScope locale;
        const auto& s = store();
        const QRect cells = cellsRect();
        const auto rows = visibleRows();
        const auto cols = visibleColumns();
        const QColor outside = palette().color(QPalette::Window).darker(104);
        p.fillRect(viewport()->rect(), outside);
        // The used area ends with the last row and column in sight, cut to the cells area. For
        // example, two 64 px columns give 128. Beyond that the darker window color shows.
        int usedWidth = cols.empty() ? 0 : cols.back().pos + cols.back().size;
        int usedHeight = rows.empty() ? 0 : rows.back().pos + rows.back().size;
        usedWidth = std::min(usedWidth, cells.width());
        usedHeight = std::min(usedHeight, cells.height());
        p.fillRect(QRect(cells.topLeft(), QSize(usedWidth, usedHeight)), Qt::white);

        p.save();
        p.setClipRect(QRect(cells.topLeft(), QSize(usedWidth, usedHeight)));
        p.translate(cells.topLeft());
        // Fills.
        for (const Line& r : rows)
            for (const Line& c : cols) {
                const CellFormat& f = s.formatAt(r.index, c.index);
                if (f.interiorColor) p.fillRect(QRect(c.pos, r.pos, c.size, r.size), qcolor(*f.interiorColor));
            }
        // Grid lines.
        if (gridlines) {
            // Each line lies on the cell's own last pixel row or column, so a cell's rectangle
            // includes its line.
            p.setPen(QColor(0xD0, 0xD7, 0xE5));
            for (const Line& r : rows) p.drawLine(0, r.pos + r.size - 1, usedWidth, r.pos + r.size - 1);
            for (const Line& c : cols) p.drawLine(c.pos + c.size - 1, 0, c.pos + c.size - 1, usedHeight);
        }
        // Selection.
        const Area sel = s.selection;
        QRect selRect;
        for (const Line& r : rows)
            for (const Line& c : cols)
                if (sel.contains(r.index, c.index)) {
                    const QRect rc(c.pos, r.pos, c.size, r.size);
                    selRect = selRect.isNull() ? rc : selRect.united(rc);
                    // The active cell stays untinted inside the selection. selRect collects the
                    // selected cells in sight for the frame drawn later.
                    if (!(r.index == s.activeRow && c.index == s.activeColumn))
                        p.fillRect(rc, QColor(0x31, 0x6A, 0xC5, 50));
                }
        // Texts; a left-aligned text runs on over empty cells to its right.
        for (const Line& r : rows)
            for (std::size_t ci = 0; ci < cols.size(); ++ci) {
                const Line& c = cols[ci];
                const QVariant v = m_sheet->value(r.index, c.index);
                if (!v.isValid()) continue;
                const CellFormat& f = s.formatAt(r.index, c.index);
                QString shown = displayText(formatValue(v, f.numberFormat), f);
                if (shown.isEmpty()) continue;
                int align = Qt::AlignLeft;
                switch (f.hAlign) {
                case xl::HAlignLeft: align = Qt::AlignLeft; break;
                case xl::HAlignCenter: align = Qt::AlignHCenter; break;
                case xl::HAlignRight: align = Qt::AlignRight; break;
                default:
                    align = v.typeId() == QMetaType::QString ? Qt::AlignLeft
                          : v.typeId() == QMetaType::Bool    ? Qt::AlignHCenter
                                                             : Qt::AlignRight;
                }
                QFont font = cellFont(f);
                // True only when displayText changed the text, which marks a check box glyph that
                // is drawn three points larger.
                const bool glyph = isCheckGlyphFont(f) && shown != formatValue(v, f.numberFormat);
                // Only what can be in sight is measured and drawn: a text of more characters
                // than twice the cells' width in pixels is cut to that many, on the side its
                // alignment keeps in sight (only characters of no width could make more fit).
                const qsizetype most = 2 * qsizetype(cells.width()) + 16;
                if (shown.size() > most) {
                    qsizetype from = align == Qt::AlignLeft ? 0 : align == Qt::AlignRight ? shown.size() - most : (shown.size() - most) / 2;
                    if (from > 0 && shown.at(from).isLowSurrogate()) ++from;  // never half a character
                    shown = shown.mid(from, most);
                }
                if (glyph) font.setPointSizeF(font.pointSizeF() + 3);  // the boxes read better a little larger
                p.setFont(font);
                p.setPen(qcolor(f.fontColor));
                // The text box starts 2 px in and is narrower by the margin. The clip leaves out
                // the cell's grid line at the right and bottom.
                QRect box(c.pos + 2, r.pos, c.size - Spreadsheet::kCellTextMargin, r.size - 1);
                QRect clip(c.pos, r.pos, c.size - 1, r.size - 1);
                // A number or date wider than its cell is shown rounded or as the overflow
                // mark, never with digits cut off.
                const QFontMetrics metrics(font);
                // Measured with the final font, including the glyph enlargement, against the box
                // width.
                const QString fitted = fittedText(v, f.numberFormat, shown,
                                                  [&](const QString& t) { return metrics.horizontalAdvance(t) <= box.width(); });
                if (align == Qt::AlignLeft && v.typeId() == QMetaType::QString &&
                    metrics.horizontalAdvance(shown) > box.width()) {
                    for (std::size_t n = ci + 1; n < cols.size() && cols[n].pos == clip.right() + 1 + 0 &&
                                                 !m_sheet->value(r.index, cols[n].index).isValid();
                         ++n) {
                        clip.setRight(cols[n].pos + cols[n].size - 2);
                        box.setRight(clip.right() - 2);
                    }
                }
                // Each cell's clip intersects the used-area clip and is restored after its text,
                // so it holds for that one text only.
                p.save();
                p.setClipRect(clip, Qt::IntersectClip);
                p.drawText(box, align | Qt::AlignVCenter | Qt::TextSingleLine, fitted);
                p.restore();
            }
        // Borders of the cells' own.
        for (const Line& r : rows)
            for (const Line& c : cols) {
                const CellFormat& f = s.formatAt(r.index, c.index);
                // On the grid lines: the one before the cell and its own last pixel line.
                const QRect rc(c.pos - 1, r.pos - 1, c.size + 1, r.size + 1);
                drawEdge(p, f.top, rc.topLeft(), rc.topRight());
                drawEdge(p, f.bottom, rc.bottomLeft(), rc.bottomRight());
                drawEdge(p, f.left, rc.topLeft(), rc.bottomLeft());
                drawEdge(p, f.right, rc.topRight(), rc.bottomRight());
            }
        // Frozen panes.
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
        if (s.splitRow > s.viewArea().row1) {
            const int y = int(s.rowsPixels(s.viewArea().row1, s.firstScrollRow() - 1)) - 1;
            p.drawLine(0, y, usedWidth, y);
        }
        if (s.splitColumn > s.viewArea().col1) {
            int x = -1;
            for (int c = s.viewArea().col1; c < s.firstScrollColumn(); ++c) x += s.columnPixelsAt(c);
            p.drawLine(x, 0, x, usedHeight);
        }
        // The 2 px frame is drawn inset by one pixel at the right and bottom around the selected
        // cells in sight.
        if (!selRect.isNull()) {
            p.setPen(QPen(Qt::black, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(selRect.adjusted(0, 0, -1, -1));
        }
        p.restore();

        // Headings.
        const QColor headBack(0xEC, 0xE9, 0xD8), headSel(0xF9, 0xD9, 0x9F), headLine(0xAC, 0xA8, 0x99);
        QFont headFont;
        headFont.setPointSize(8);
        p.setFont(headFont);
        if (columnHeadings) {
            p.fillRect(QRect(0, 0, viewport()->width(), headerHeight()), headBack);
            for (const Line& c : cols) {
                if (c.pos >= cells.width()) break;
                const QRect rc(cells.left() + c.pos, 0, c.size, headerHeight());
                if (c.index >= sel.col1 && c.index <= sel.col2) p.fillRect(rc, headSel);
                p.setPen(headLine);
                p.drawLine(rc.topRight(), rc.bottomRight());
                p.setPen(Qt::black);
                p.drawText(rc, Qt::AlignCenter, columnLetters(c.index));
            }
            p.setPen(headLine);
            p.drawLine(0, headerHeight() - 1, viewport()->width(), headerHeight() - 1);
        }
        if (rowHeadings) {
            p.fillRect(QRect(0, headerHeight(), headerWidth(), viewport()->height()), headBack);
            for (const Line& r : rows) {
                if (r.pos >= cells.height()) break;
                const QRect rc(0, cells.top() + r.pos, headerWidth(), r.size);
                if (r.index >= sel.row1 && r.index <= sel.row2) p.fillRect(rc, headSel);
                p.setPen(headLine);
                p.drawLine(rc.bottomLeft(), rc.bottomRight());
                p.setPen(Qt::black);
                p.drawText(rc, Qt::AlignCenter, QString::number(r.index));
            }
            p.setPen(headLine);
            p.drawLine(headerWidth() - 1, 0, headerWidth() - 1, viewport()->height());
        }
    }

private:
    // Thick maps to 3 px, medium to 2 px and any other weight to 1 px. Dotted and dashed styles
    // are kept, any other style is drawn solid, and a style of none draws nothing.
    static void drawEdge(QPainter& p, const CellFormat::Border& b, QPoint from, QPoint to) {
        if (b.lineStyle == xl::LineStyleNone) return;
        QPen pen(qcolor(b.color));
        pen.setWidth(b.weight == xl::WeightThick ? 3 : (b.weight == xl::WeightMedium ? 2 : 1));
        if (b.lineStyle == xl::LineStyleDot) pen.setStyle(Qt::DotLine);
        else if (b.lineStyle == xl::LineStyleDash) pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.drawLine(from, to);
    }

    SheetModel::Store& store() const { return m_sheet->store(); }

    Spreadsheet* m_owner;
    SheetModel* m_sheet;
    CellEditor* m_editor;
    bool m_editing = false;
    bool m_enterMode = false;
    bool m_dragging = false;
    // Guards the hand-over of keys and input method events to the editor against coming back into
    // keyPressEvent or inputMethodEvent.
    bool m_forwarding = false;  // a key or an input method event is being handed to the editor
    // The edited cell is kept here, because the active cell may change while the editor is open.
    int m_editRow = 1;
    int m_editColumn = 1;
    // The active cell at the last refresh, which refresh compares against to decide whether to
    // scroll.
    int m_lastActiveRow = 1;
    int m_lastActiveColumn = 1;
};

}  // namespace

// ------------------------------------------------------------------ the component

struct Spreadsheet::View {
    QLabel* titleBar = nullptr;
    QToolBar* toolbar = nullptr;
    GridView* grid = nullptr;
    QTabBar* tabs = nullptr;
    bool screenUpdating = true;
    bool allowPropertyToolbox = true;
    bool enableResize = true;
    int moveDirection = 0;
};

// Version 9 uses the ss9 direction constants and other versions the xl ones. The workbook tab
// shows from version 10 on. The grid takes all spare height. The sheet's events are passed on as
// the component's own signals, and focus given to the component goes to the grid.
Spreadsheet::Spreadsheet(int version, QWidget* parent)
    : QWidget(parent), m_sheet(new SheetModel(version, this)), m_view(std::make_unique<View>()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    m_view->titleBar = new QLabel(QStringLiteral("Spreadsheet"), this);
    m_view->titleBar->setContentsMargins(6, 2, 6, 2);
    m_view->titleBar->setStyleSheet(
        QStringLiteral("QLabel { background: #0A246A; color: white; font-weight: bold; }"));
    layout->addWidget(m_view->titleBar);

    m_view->toolbar = new QToolBar(this);
    m_view->toolbar->setIconSize(QSize(16, 16));
    QAction* undo = m_view->toolbar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), tr("Undo"));
    connect(undo, &QAction::triggered, this, [this] { m_sheet->Undo(); });
    QAction* sort = m_view->toolbar->addAction(style()->standardIcon(QStyle::SP_ArrowUp), tr("Sort Ascending"));
    connect(sort, &QAction::triggered, this, [this] {
        if (!m_sheet->userSort(m_sheet->store().selection)) QApplication::beep();
    });
    layout->addWidget(m_view->toolbar);

    m_view->grid = new GridView(this, m_sheet);
    m_view->moveDirection = version == 9 ? ss9::DirectionDown : xl::DirectionDown;
    m_view->grid->moveDirection = m_view->moveDirection;
    layout->addWidget(m_view->grid, 1);

    m_view->tabs = new QTabBar(this);
    m_view->tabs->addTab(QStringLiteral("Sheet1"));
    m_view->tabs->setVisible(version >= 10);
    layout->addWidget(m_view->tabs, 0, Qt::AlignLeft);

    connect(m_sheet, &SheetModel::SelectionChanging, this, &Spreadsheet::SelectionChanging);
    connect(m_sheet, &SheetModel::SelectionChange, this, &Spreadsheet::SelectionChange);
    connect(m_sheet, &SheetModel::EndEdit, this, &Spreadsheet::EndEdit);
    connect(m_sheet, &SheetModel::SheetChange, this, &Spreadsheet::SheetChange);
    connect(m_sheet, &SheetModel::SheetCalculate, this, &Spreadsheet::SheetCalculate);
    setFocusProxy(m_view->grid);
}

Spreadsheet::~Spreadsheet() {
    // The grid goes first: an edit still open must not reach the sheet while it is torn down.
    delete m_view->grid;
    m_view->grid = nullptr;
}

int Spreadsheet::Version() const { return m_sheet->Version(); }

bool Spreadsheet::ScreenUpdating() const { return m_view->screenUpdating; }
// Painting is switched off at the viewport as well. Turning it on refreshes once, which catches up
// on the changes that refresh ignored meanwhile.
void Spreadsheet::setScreenUpdating(bool on) {
    if (on == m_view->screenUpdating) return;
    m_view->screenUpdating = on;
    m_view->grid->screenUpdating = on;
    m_view->grid->viewport()->setUpdatesEnabled(on);
    if (on) m_view->grid->refresh();
}

// isHidden reports the setting even while the component itself is not shown, when isVisible would
// be false.
bool Spreadsheet::DisplayTitleBar() const { return !m_view->titleBar->isHidden(); }
void Spreadsheet::setDisplayTitleBar(bool on) { m_view->titleBar->setVisible(on); }
QString Spreadsheet::TitleBarCaption() const { return m_view->titleBar->text(); }
void Spreadsheet::setTitleBarCaption(const QString& caption) { m_view->titleBar->setText(caption); }
bool Spreadsheet::DisplayToolbar() const { return !m_view->toolbar->isHidden(); }
void Spreadsheet::setDisplayToolbar(bool on) { m_view->toolbar->setVisible(on); }

bool Spreadsheet::DisplayColumnHeadings() const { return m_view->grid->columnHeadings; }
void Spreadsheet::setDisplayColumnHeadings(bool on) {
    m_view->grid->columnHeadings = on;
    m_view->grid->refresh();
}
bool Spreadsheet::DisplayRowHeadings() const { return m_view->grid->rowHeadings; }
void Spreadsheet::setDisplayRowHeadings(bool on) {
    m_view->grid->rowHeadings = on;
    m_view->grid->refresh();
}
// Any policy but AlwaysOff counts as shown. The setter chooses only between AlwaysOn and
// AlwaysOff.
bool Spreadsheet::DisplayHorizontalScrollBar() const {
    return m_view->grid->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}
void Spreadsheet::setDisplayHorizontalScrollBar(bool on) {
    m_view->grid->setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}
bool Spreadsheet::DisplayVerticalScrollBar() const {
    return m_view->grid->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}
void Spreadsheet::setDisplayVerticalScrollBar(bool on) {
    m_view->grid->setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}
bool Spreadsheet::DisplayGridlines() const { return m_view->grid->gridlines; }
void Spreadsheet::setDisplayGridlines(bool on) {
    m_view->grid->gridlines = on;
    m_view->grid->refresh();
}
bool Spreadsheet::DisplayWorkbookTabs() const { return !m_view->tabs->isHidden(); }
void Spreadsheet::setDisplayWorkbookTabs(bool on) { m_view->tabs->setVisible(on); }
// The property toolbox is not offered; the switch is kept for the callers that set it.
bool Spreadsheet::AllowPropertyToolbox() const { return m_view->allowPropertyToolbox; }
void Spreadsheet::setAllowPropertyToolbox(bool on) { m_view->allowPropertyToolbox = on; }
bool Spreadsheet::EnableResize() const { return m_view->enableResize; }
void Spreadsheet::setEnableResize(bool on) { m_view->enableResize = on; }

// Gives the absolute address of the viewable range, or of the whole sheet when none is set.
QString Spreadsheet::ViewableRange() const { return absoluteAddress(m_sheet->store().viewArea()); }
// An address that does not parse raises error 1004. The whole sheet is stored as no range.
// clampScroll then pulls topRow and leftColumn inside the new range before the repaint.
void Spreadsheet::setViewableRange(const QString& address) {
    const auto area = parseAddress(address);
    if (!area) throw vb::Error(1004, QStringLiteral("\"%1\" is no valid cell address").arg(address));
    auto& s = m_sheet->store();
    if (area->row1 == 1 && area->col1 == 1 && area->row2 == kMaxRows && area->col2 == kMaxColumns) s.viewable.reset();
    else s.viewable = *area;
    s.clampScroll();
    m_view->grid->refresh();
}

bool Spreadsheet::MoveAfterReturn() const { return m_view->grid->moveAfterReturn; }
void Spreadsheet::setMoveAfterReturn(bool on) { m_view->grid->moveAfterReturn = on; }
int Spreadsheet::MoveAfterReturnDirection() const { return m_view->moveDirection; }
// Only the six listed values are taken. Any other raises error 1004 and leaves the setting
// unchanged.
void Spreadsheet::setMoveAfterReturnDirection(int direction) {
    switch (direction) {
    case xl::DirectionDown:
    case xl::DirectionToRight:
    case -4159:  // xlToLeft
    case -4162:  // xlUp
    case ss9::DirectionDown:
    case ss9::DirectionToRight: break;
    default: throw vb::Error(1004, QStringLiteral("%1 is no direction").arg(direction));
    }
    m_view->moveDirection = direction;
    m_view->grid->moveDirection = direction;
}

// Panes count as frozen when rows or columns are split off. Turning them on freezes at the
// selection's top-left cell, and turning them off splits at row 1 and column 1.
bool Spreadsheet::FreezePanes() const {
    const auto& s = m_sheet->store();
    return s.splitRow > 1 || s.splitColumn > 1;
}
void Spreadsheet::setFreezePanes(bool on) {
    const auto& s = m_sheet->store();
    if (on) m_sheet->freezeAt(s.selection.row1, s.selection.col1);
    else m_sheet->freezeAt(1, 1);
}
// For example, splitRow 4 gives 3 frozen rows.
int Spreadsheet::frozenRows() const { return m_sheet->store().splitRow - 1; }
int Spreadsheet::frozenColumns() const { return m_sheet->store().splitColumn - 1; }

// The layout is activated so that the grid has its current size before the hit test. x and y are
// relative to the cells area, as cellAt takes them.
std::optional<owc::Range> Spreadsheet::RangeFromPoint(int x, int y) const {
    if (layout()) layout()->activate();
    const auto cell = m_view->grid->cellAt(x, y);
    if (!cell) return std::nullopt;
    return owc::Range(m_sheet, Area{cell->first, cell->second, cell->first, cell->second});
}

// Gives a position relative to the cells area, and only for rows now in sight.
std::optional<int> Spreadsheet::rowTop(int row) const {
    if (layout()) layout()->activate();
    for (const auto& line : m_view->grid->visibleRows())
        if (line.index == row) return line.pos;
    return std::nullopt;
}

QString Spreadsheet::HTMLData() const { return m_sheet->UsedRange().HTMLData(); }

// Prints the used range's HTML through a text document. Nothing is printed when the HTML is empty
// or no printer is given.
void Spreadsheet::printTo(QPrinter* printer) const {
    const QString html = HTMLData();
    if (html.isEmpty() || !printer) return;
    QTextDocument doc;
    doc.setHtml(html);
    doc.print(printer);
}

// Measures a cell's text as paintEvent draws it, with the same font and check box enlargement, but
// without cutting or fitting. A cell with no value or no shown text gives 0.
int Spreadsheet::textPixels(int row, int column) const {
    const LocaleScope locale;
    const QVariant v = m_sheet->value(row, column);
    if (!v.isValid()) return 0;
    const CellFormat f = m_sheet->format(row, column);
    const QString shown = displayText(formatValue(v, f.numberFormat), f);
    if (shown.isEmpty()) return 0;
    QFont font = cellFont(f);
    if (isCheckGlyphFont(f) && shown != formatValue(v, f.numberFormat)) font.setPointSizeF(font.pointSizeF() + 3);
    return QFontMetrics(font).horizontalAdvance(shown);
}

// Gives the center in viewport coordinates, or nullopt when the cell is not in sight.
std::optional<QPoint> Spreadsheet::cellCenter(int row, int column) const {
    if (layout()) layout()->activate();
    if (const auto rect = m_view->grid->cellRect(row, column)) return rect->center();
    return std::nullopt;
}

// The viewport is where cells are painted and mouse events arrive.
QWidget* Spreadsheet::cellView() const { return m_view->grid->viewport(); }

// Gives one line per cell, for at most 10 cells, followed by a count of the rest. For example, 13
// cells give 10 lines and "and 3 more", while 10 cells give just 10 lines.
QStringList overlongPasteLines(const QList<OverlongPaste>& cells, const std::function<QString(const OverlongPaste&)>& line) {
    QStringList lines;
    for (const OverlongPaste& cell : cells) {
        if (lines.size() == 10) {
            lines << QStringLiteral("and %1 more").arg(cells.size() - 10);
            break;
        }
        lines << line(cell);
    }
    return lines;
}

}  // namespace owc
