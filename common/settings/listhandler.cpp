/*
 * Wraps a spreadsheet control placed in a window. It picks the newer control family when it can be
 * created (XP set) or the older one, and hides the two object models behind one set of formatting,
 * locking, value and check-mark methods. Row 1 is a locked header, data starts in row 2, and the
 * count formula in F1 tells the readers how many rows are filled. While events are on, a 500 ms
 * frmTimer polls the selection and emits SelectionChange. setEditMode pauses that poll and lifts
 * protection while the program edits. Most methods pass failures to HL_HANDLE_ERROR instead of
 * throwing.
 */
#include "common/settings/listhandler.h"

#include "common/runtime/api.h"
#include "common/runtime/assistant.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "common/runtime/program.h"
#include "platform/owc/installed.h"
#include "platform/vb/conversions.h"
#include "platform/vb/error.h"
#include "platform/vb/variant.h"
#include "platform/win/dialogs.h"
#include "platform/win/process.h"
#include "platform/win/windows.h"

#include <QDateTime>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace hl {
namespace {

// The check-mark characters of the Wingdings font (ANSI 254: a ticked box, 168: an empty box).
const QChar kChecked(0x00FE);
const QChar kUnchecked(0x00A8);

// The language's name for a value's type; only the SetValue log line uses it. Empty and Null are
// tested before the type id, and any other type falls back to Qt's own type name.
QString typeName(const QVariant& v) {
    if (vb::IsEmpty(v)) return QStringLiteral("Empty");
    if (vb::IsNull(v)) return QStringLiteral("Null");
    switch (v.typeId()) {
    case QMetaType::QString: return QStringLiteral("String");
    case QMetaType::Double:
    case QMetaType::Float: return QStringLiteral("Double");
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar: return QStringLiteral("Integer");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return QStringLiteral("Long");
    case QMetaType::Bool: return QStringLiteral("Boolean");
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime: return QStringLiteral("Date");
    default: return QString::fromLatin1(v.typeName());
    }
}

// A string of spaces is not empty here; only Empty, Null and a zero-length string are.
bool isEmptyCell(const QVariant& v) {
    return vb::IsEmpty(v) || vb::IsNull(v) || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

// A cell value as text, as the language's conversion to text gives it.
QString cellText(const QVariant& v) {
    if (vb::IsEmpty(v) || vb::IsNull(v)) return QString();
    switch (v.typeId()) {
    case QMetaType::QString: return v.toString();
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    // Doubles go through vb::CStr, not QVariant::toString, so a number reads as the language's own
    // conversion to text gives it.
    case QMetaType::Float: return vb::CStr(v.toDouble());
    case QMetaType::QDateTime: return vb::FormatGeneralDate(v.toDateTime());
    case QMetaType::QDate: return vb::FormatShortDate(v.toDate());
    default: return v.toString();
    }
}

// The number a cell value stands for, when it is numeric (IsNumeric).
std::optional<double> cellNumber(const QVariant& v) {
    // Empty cells are not numeric, so a blank cell gives no number rather than 0.
    if (isEmptyCell(v)) return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::QString: return vb::ParseNumber(v.toString());
    // True counts as -1 and False as 0, as the language's numeric value of a Boolean.
    case QMetaType::Bool: return v.toBool() ? -1.0 : 0.0;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime: return std::nullopt;
    // Integer types and any other type that QVariant can turn into a double count as numeric;
    // anything else gives no number.
    default: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok) return d;
        return std::nullopt;
    }
    }
}

// The whole-number value of a count cell (CInt).
qint64 countValue(const QVariant& v) {
    // An empty count cell gives 0, so the callers' "minus one for the header" yields -1 and they
    // read no rows. Text that is not a number throws Type mismatch, and a fraction rounds half to
    // even, e.g. 2.5 gives 2 and 3.5 gives 4.
    if (isEmptyCell(v)) return 0;
    const auto n = cellNumber(v);
    if (!n) throw vb::Error(vb::err::TypeMismatch, QStringLiteral("Type mismatch"));
    return vb::RoundHalfEven(*n);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// frmTimer

frmTimer::frmTimer(QObject* parent) : QObject(parent) {
    connect(&m_timer, &QTimer::timeout, this, &frmTimer::Timer);
}

bool frmTimer::TimerEnabled() const { return m_enabled; }

// The enabled flag is kept even when the interval is 0, so a later setTimerInterval with a
// positive value starts the ticks.
void frmTimer::setTimerEnabled(bool enabled) {
    m_enabled = enabled;
    // An interval of 0 gives no ticks, as the timer control did.
    if (m_enabled && m_interval > 0) m_timer.start(m_interval);
    else m_timer.stop();
}

qint32 frmTimer::TimerInterval() const { return m_interval; }

void frmTimer::setTimerInterval(qint32 ms) {
    // A negative interval becomes 0 (no ticks). Reapplying the enabled state restarts a running
    // timer with the new period.
    m_interval = std::max<qint32>(ms, 0);
    setTimerEnabled(m_enabled);
}

// ---------------------------------------------------------------------------------------
// cListHandler

cListHandler::cListHandler() = default;

cListHandler::~cListHandler() {
    if (objTimer) objTimer->setTimerEnabled(false);
}

void cListHandler::AddToForm(QWidget* window) {
    if (!window) throw vb::Error(vb::err::ObjectVariableNotSet, QStringLiteral("Object variable not set: no window for the list"));
    // Creates the control only when its ProgID can be created, names it ListName and keeps it in
    // List. Returns false so the next family can be tried.
    auto tryCreate = [&](const QString& progId) {
        if (!owc::canCreate(progId)) return false;
        auto* sheet = new owc::Spreadsheet(owc::versionOfProgId(progId), window);
        sheet->setObjectName(ListName);
        List = sheet;
        return true;
    };
    // The newer families are tried first unless NoXP forbids them. XP then selects the newer
    // object model in every method that branches on it.
    if (!NoXP && tryCreate(QStringLiteral("OWC10.Spreadsheet"))) {
        XP = true;
    } else if (!NoXP && tryCreate(QStringLiteral("OWC11.Spreadsheet"))) {
        XP = true;
    } else if (tryCreate(QStringLiteral("OWC.Spreadsheet"))) {
        XP = false;
    } else {
        // No family could be created: the user is offered the download page, and the program ends
        // whatever the answer.
        const int answer = fncAssistantQuestion(nullptr,
                                                QStringLiteral("Unable to start the MS Office Web Components!\r\n"
                                                               "Please download these FREE component from Microsoft Download\r\n"
                                                               "Do you want to go to that website now?"),
                                                win::vbYesNo);
        if (answer == win::vbYes) resumeNext([] { subOpenURL(owcDownloadAddress(), false); });
        else subShowAssistantMessage(nullptr, program().title + QStringLiteral(" will now shut down!"));
        subEndProgram();
        return;
    }

    // ObjectList and CurrSheet are the plain pointers every other method uses; List only holds the
    // control.
    ObjectList = List.data();
    CurrSheet = ObjectList->ActiveSheet();
    // When the window destroys the control, the timer stops and both pointers are cleared, so no
    // tick reaches a dead control.
    connect(ObjectList, &QObject::destroyed, this, [this] {
        // The window took the control with it.
        if (objTimer) objTimer->setTimerEnabled(false);
        ObjectList = nullptr;
        CurrSheet = nullptr;
    });
    connect(ObjectList, &owc::Spreadsheet::cellClicked, this, &cListHandler::onCellClicked);

    // Each setup step runs through resumeNext separately, in this order: defaults, then hidden
    // toolbar, headings and scroll bars, then the header row frozen from A2.
    resumeNext([this] { subSetDefaults(); });
    resumeNext([this] { SetExcelVisible(false); });
    resumeNext([this] { FreezePanes(QStringLiteral("A2")); });
}

void cListHandler::SetBold(const QString& address, bool boldFont) { ObjectList->Range(address).Font().setBold(boldFont); }

void cListHandler::LockRange(const QString& address, bool openLock) { ObjectList->Range(address).setLocked(!openLock); }

void cListHandler::subSetDefaults() {
    ObjectList->setAllowPropertyToolbox(false);
    ObjectList->setDisplayTitleBar(false);
    ObjectList->Range(QStringLiteral("1:1")).Interior().setColor(owc::RGB(236, 233, 216));
    ObjectList->Range(QStringLiteral("1:1")).Font().setBold(true);
    ObjectList->Range(QStringLiteral("1:1999")).Font().setName(QStringLiteral("Tahoma"));
    ObjectList->Range(QStringLiteral("1:1999")).Font().setSize(8);
    // F1 counts the non-empty cells of column A, the header included. A header plus 5 names gives
    // 6, and the readers take 6 - 1 = 5 data rows.
    ObjectList->Range(QStringLiteral("f1")).setFormula(QStringLiteral("=Counta(A1:A10000)"));
    if (XP) {
        ObjectList->setDisplayWorkbookTabs(false);
        ObjectList->setEnableResize(false);
    }
    // The whole data block is unlocked and only the header row A1:F1 locked, so with protection on
    // only the header refuses edits.
    ObjectList->Range(QStringLiteral("A1:F2000")).setLocked(false);
    ObjectList->Range(QStringLiteral("A1:F1")).setLocked(true);

    CurrSheet = ObjectList->ActiveSheet();
    // Protection allows sorting, filtering and sizing, but forbids inserting or deleting columns
    // and inserting rows. Each family has its own name for the sizing permission.
    owc::Protection& p = CurrSheet->protection();
    p.AllowDeletingColumns = false;
    p.AllowInsertingColumns = false;
    p.AllowInsertingRows = false;
    p.AllowFiltering = true;
    if (XP) {
        p.AllowFormattingColumns = true;
        p.AllowFormattingRows = true;
    } else {
        p.AllowSizingAllColumns = true;
        p.AllowSizingAllRows = true;
    }
    p.AllowSorting = true;
    p.Enabled = true;

    // LeftPos, Top, intWidth and Height are twips and are turned into pixels here. The visibility
    // stored by setVisible is applied once the control exists.
    List->setGeometry(win::twipsToPixelsX(LeftPos), win::twipsToPixelsY(Top), win::twipsToPixelsX(intWidth),
                      win::twipsToPixelsY(Height));
    List->setVisible(blnVisible);
}

void cListHandler::SetExcelVisible(bool value) {
    ObjectList->setDisplayToolbar(value);
    ColHeaders(value);
    RowHeaders(value);
    DisplayHorizontalScroll(value);
    DisplayVerticalScroll(value);
}

// The two families name the heading properties differently; the same holds for RowHeaders.
void cListHandler::ColHeaders(bool value) {
    if (XP) ObjectList->setDisplayColumnHeadings(value);
    else ObjectList->setDisplayColHeaders(value);
}

void cListHandler::RowHeaders(bool value) {
    if (XP) ObjectList->setDisplayRowHeadings(value);
    else ObjectList->setDisplayRowHeaders(value);
}

void cListHandler::SetVisibleRange(const QString& address) {
    try {
        // Protection is lifted first and stays off until setEditMode(false) turns it on again.
        CurrSheet->protection().Enabled = false;
        ObjectList->setViewableRange(address);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("SetVisibleRange"));
    }
}

// Sorts rows 2 to 1000 over columns A to the widest of lastColumn, the used range's last column
// and 1. With lastColumn 4 and data up to F, A2:F1000 is sorted.
void cListHandler::sortDataRows(int lastColumn) {
    // Whole rows: a block narrower than the used columns would part the values of a row.
    const owc::Area used = CurrSheet->UsedRange().area();
    const int last = std::max(lastColumn, used.col2);
    CurrSheet->Range(owc::Area{2, 1, 1000, std::max(last, 1)}).Sort();
}

// The sheet is recalculated first so F1 is current. With F1 = 4 and strColDef "C", the block is
// A2:C4 (3 rows). The sort runs in edit mode so protection is off and the selection poll paused.
// Any failure returns an empty array.
QVector<QVector<QString>> cListHandler::fncGetRangeArray(const QString& strCountCellRef, const QString& strColDef) {
    QVector<QVector<QString>> result;
    try {
        subLogStep(QStringLiteral("Entering fncGetRangeArray"));
        CurrSheet->Calculate();
        const qint64 n = countValue(CurrSheet->Range(strCountCellRef).Value()) - 1;
        if (n <= 0) return result;
        const owc::Range block = CurrSheet->Range(QStringLiteral("a2:") + strColDef + QString::number(n + 1));
        setEditMode(true);
        sortDataRows(block.area().col2);
        setEditMode(false);
        result.reserve(block.RowsCount());
        for (int r = 1; r <= block.RowsCount(); ++r) {
            QVector<QString> row;
            row.reserve(block.ColumnsCount());
            for (int c = 1; c <= block.ColumnsCount(); ++c) row << fncSafeCellText(block.Cells(r, c).Value());
            result << row;
        }
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("fncGetRangeArray"));
        result.clear();
    }
    return result;
}

// The count cell's value minus the header row, cut to 16 bits; recalculation comes first so the
// formula is current.
qint16 cListHandler::UsedRows(const QString& countCellRef) {
    subLogStep(QStringLiteral("Trying to find number of used rows"));
    CurrSheet->Calculate();
    return static_cast<qint16>(countValue(CurrSheet->Range(countCellRef).Value()) - 1);
}

// Reads only the first column of the sorted block and keeps each text once, keyed by itself, in
// sorted order. On a failure the entries gathered so far are returned.
Dictionary<QString> cListHandler::fncGetRangeDic(const QString& strCountCellRef, const QString& strColDef) {
    Dictionary<QString> dic = fncCreateDic<QString>();
    try {
        subLogStep(QStringLiteral("Entering fncGetRangeDic"));
        const qint16 n = UsedRows(strCountCellRef);
        if (n >= 1) {
            const owc::Range block = CurrSheet->Range(QStringLiteral("a2:") + strColDef + QString::number(n + 1));
            sortDataRows(block.area().col2);
            for (int r = 1; r <= block.RowsCount(); ++r) {
                const QString t = fncSafeCellText(block.Cells(r, 1).Value());
                if (!dic.Exists(t)) dic.Add(t, t);
            }
        }
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("fncGetRangeDic"));
    }
    return dic;
}

void cListHandler::SortRange() {
    try {
        // Sorts at least columns A to D, and wider when the used range is wider.
        sortDataRows(4);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subSortRange"));
    }
}

// "A1", in any case, has a meaning of its own. The older family freezes the top row for it and
// freezes above and left of other addresses. The newer family unfreezes, selects the address and
// freezes at it, except for A1, which it leaves unfrozen.
void cListHandler::FreezePanes(const QString& address) {
    const bool topLeft = address.compare(QStringLiteral("A1"), Qt::CaseInsensitive) == 0;
    if (!XP) {
        ObjectList->Range(address).FreezePanes(topLeft ? owc::ss9::FreezeTopRow : owc::ss9::FreezeAboveLeft);
        return;
    }
    ObjectList->setFreezePanes(false);
    ObjectList->Range(address).Select();
    if (!topLeft) ObjectList->setFreezePanes(true);
}

void cListHandler::FixHorizontalAlign(const owc::Range& range, qint16 intAlign) {
    owc::Range r = range;
    int xl = 0;
    int ss9 = 0;
    // 1 is left (General in the older family), 2 center, 3 right. Any other code leaves both
    // values 0, and that 0 is still applied.
    switch (intAlign) {
    case 1: xl = owc::xl::HAlignLeft; ss9 = owc::ss9::HAlignGeneral; break;
    case 2: xl = owc::xl::HAlignCenter; ss9 = owc::ss9::HAlignCenter; break;
    case 3: xl = owc::xl::HAlignRight; ss9 = owc::ss9::HAlignRight; break;
    default: break;
    }
    if (XP) r.setHorizontalAlignment(xl);
    else r.setHAlignment(ss9);
}

void cListHandler::CenterAlign(const QString& address) { FixHorizontalAlign(ObjectList->Range(address), 2); }

// The newer family fits the entire columns of the range; the older one fits the range's columns.
void cListHandler::AutoFitCols(const QString& address) {
    owc::Range r = ObjectList->Range(address);
    if (XP) r.EntireColumn().AutoFit();
    else r.AutoFitColumns();
}

void cListHandler::SetFont(const QString& address, const QString& fontName) {
    ObjectList->Range(address).Font().setName(fontName);
}

// Gives the whole columns a dotted black right edge; only the newer family sets a medium weight.
void cListHandler::RightEdgeColDash(const owc::Range& range) {
    if (XP) {
        owc::RangeBorder b = range.EntireColumn().Borders().Item(owc::xl::EdgeRight);
        b.setLineStyle(owc::xl::LineStyleDot);
        b.setColor(0);
        b.setWeight(owc::xl::WeightMedium);
    } else {
        owc::RangeBorder b = range.EntireColumn().Borders().Item(owc::ss9::EdgeRight);
        b.setLineStyle(owc::ss9::LineStyleDot);
        b.setColor(0);
    }
}

void cListHandler::TopEdgeRowDash(const owc::Range& range) {
    owc::RangeBorder b = range.EntireRow().Borders().Item(XP ? owc::xl::EdgeTop : owc::ss9::EdgeTop);
    b.setLineStyle(XP ? owc::xl::LineStyleDot : owc::ss9::LineStyleDot);
    b.setColor(0);
}

void cListHandler::DisplayVerticalScroll(bool value) {
    if (!hasSheet()) return;
    ObjectList->setDisplayVerticalScrollBar(value);
}

void cListHandler::DisplayHorizontalScroll(bool value) { ObjectList->setDisplayHorizontalScrollBar(value); }

// Writes a single Wingdings mark character. It shows as a box only where SetCheckedColumn has set
// that font.
void cListHandler::SetChecked(const QString& address, bool value) {
    try {
        subLogStep(QStringLiteral("Setting checkbox value of cells: ") + address + QStringLiteral(" to the value ") +
                   (value ? QStringLiteral("True") : QStringLiteral("False")));
        ObjectList->Range(address).setValue(QString(value ? kChecked : kUnchecked));
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cListHandler.SetChecked"));
    }
}

// Any text other than the ticked mark, the empty-box mark included, reads as false. A failure also
// reads false.
bool cListHandler::GetChecked(const QString& address) {
    try {
        subLogStep(QStringLiteral("Reading the value of cell ") + address);
        const QVariant v = ObjectList->Range(address).Value();
        // An empty cell counts as checked: a row typed in by the user is enabled.
        return isEmptyCell(v) || cellText(v) == QString(kChecked);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cListHandler.GetChecked"));
        return false;
    }
}

// Also switches events on, which starts the 500 ms selection poll. The column is the first
// character of the address, e.g. "B2:B200" gives "B".
void cListHandler::SetCheckedColumn(const QString& address) {
    SetFont(address, QStringLiteral("Wingdings"));
    CenterAlign(address);
    setRaiseEventsEnabled(true);
    Checkboxes = true;
    CheckBoxCol = address.left(1);
}

// A string of only blanks clears the cells instead of writing the spaces, e.g. "  " leaves the
// cell empty. Other values, empty string included, are handled as shown.
void cListHandler::SetValue(const QString& address, const QVariant& value) {
    try {
        subLogStep(QStringLiteral("Setting value of cells: ") + address + QStringLiteral(" to a value of type ") +
                   typeName(value));
        owc::Range r = ObjectList->Range(address);
        if (value.typeId() == QMetaType::QString) {
            if (!vb::Trim(value.toString()).isEmpty()) r.setValue(value);
            else r.ClearContents();
        } else {
            r.setValue(value);
        }
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cListHandler.SetValue"));
    }
}

// Codes 2, 6 and 14 give a currency value, or Integer 0 when the cell is not numeric. Code 8 gives
// the cell as text, with "" for empty. Any other code gives an Empty variant.
QVariant cListHandler::GetValue(const QString& address, qint32 intDataType) {
    const QVariant v = ObjectList->Range(address).Value();
    const bool numericType = intDataType == 2 || intDataType == 6 || intDataType == 14;
    if (numericType) {
        if (const auto n = cellNumber(v)) return vb::CCur(*n);
        return qint16(0);
    }
    if (intDataType == 8) return isEmptyCell(v) ? QString() : cellText(v);
    return QVariant();
}

// Selecting in edit mode keeps the poll from seeing the move. Storing SelectedCell afterwards
// makes the next tick find no change to report.
void cListHandler::SelectCell(const QString& address) {
    setEditMode(true);
    ObjectList->Range(address).Select();
    setEditMode(false);
    SelectedCell = fncGetSel();
}

void cListHandler::SetColumnWidth(const QString& columnName, double noXPWidth) {
    setEditMode(true);
    // The newer family takes widths on another scale, e.g. 100 becomes 13.84. A single column "B"
    // is widened to "B:B".
    const double width = XP ? noXPWidth * 0.1384 : noXPWidth;
    const QString columns = columnName.contains(QLatin1Char(':')) ? columnName : columnName + QLatin1Char(':') + columnName;
    ObjectList->Range(columns).EntireColumn().setColumnWidth(width);
}

void cListHandler::SetDateFormat(const QString& address) {
    if (CurrSheet->protection().Enabled) CurrSheet->protection().Enabled = false;
    ObjectList->Range(address).setNumberFormat(QStringLiteral("General Date"));
}

void cListHandler::SetTextFormat(const QString& address) {
    ObjectList->Range(address).setNumberFormat(QStringLiteral("Text"));
}

void cListHandler::SetNumberFormat(const QString& address) {
    ObjectList->Range(address).setNumberFormat(QStringLiteral("General"));
}

// Unless blnClearBorders is set, the cells also get thin borders in colour 0xC0C0C0.
void cListHandler::SetInteriorColor(const QString& address, long color, bool blnClearBorders) {
    if (CurrSheet->protection().Enabled) CurrSheet->protection().Enabled = false;
    owc::Range r = ObjectList->Range(address);
    r.Interior().setColor(color);
    if (!blnClearBorders) {
        r.Borders().setColor(0xC0C0C0);
        r.Borders().setWeight(owc::owcLineWeight::Thin);
    }
}

long cListHandler::GetInteriorColor(const QString& address) {
    try {
        subLogStep(QStringLiteral("Trying to determine interior color of cell ") + address);
        return ObjectList->Range(address).Interior().Color();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cListHandler.GetInteriorColor"));
        return 0;
    }
}

// true stops screen updates, lifts protection and pauses the poll; false restores all three. Calls
// must be paired, or the sheet stays unprotected and unwatched. Without a sheet nothing happens.
void cListHandler::setEditMode(bool value) {
    if (!hasSheet()) return;
    try {
        ObjectList->setScreenUpdating(!value);
        CurrSheet->protection().Enabled = !value;
        if (blnEventsOn) {
            // The selection watch pauses while the program itself changes the sheet.
            if (value) ensureTimer()->setTimerEnabled(false);
            else ensureTimer()->setTimerEnabled(true);
        }
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cListHandler.EditMode"));
    }
}

QString cListHandler::fncGetSel() {
    const owc::Range sel = ObjectList->Selection();
    // A multi-cell selection is reduced to its top-left cell; Row and Column are stored for the
    // click and timer handlers.
    QString a = sel.Count() == 1 ? sel.Address() : sel.Cells(1, 1).Address();
    Row = static_cast<qint16>(sel.Row());
    // Every '1' in the address becomes '2', e.g. "$C$1" gives "$C$2". SelectCell then calls back
    // into this method, now with row 2.
    if (Row == 1) {
        // The header row never stays selected: the same column of row 2 is taken instead.
        a.replace(QLatin1Char('1'), QLatin1Char('2'));
        SelectCell(a);
        Row = 2;
    }
    Column = static_cast<qint16>(sel.Column());
    return a;
}

// Created once, parented to this object, with its tick routed to objTimer_Timer.
frmTimer* cListHandler::ensureTimer() {
    if (!objTimer) {
        objTimer = std::make_unique<frmTimer>(this);
        connect(objTimer.get(), &frmTimer::Timer, this, &cListHandler::objTimer_Timer);
    }
    return objTimer.get();
}

void cListHandler::releaseTimer() {
    if (!objTimer) return;
    // Ownership leaves the unique_ptr, and deletion waits for the event loop.
    frmTimer* t = objTimer.release();
    t->setTimerEnabled(false);
    t->disconnect(this);
    t->setParent(nullptr);
    // It may be the timer whose tick is running now.
    t->deleteLater();
}

void cListHandler::setRaiseEventsEnabled(bool value) {
    if (value) {
        // One timer for the wrapper, however often events are switched on.
        frmTimer* t = ensureTimer();
        // Ticks every 500 ms, the period at which selection changes are noticed.
        t->setTimerInterval(500);
        t->setTimerEnabled(true);
        blnEventsOn = true;
    } else {
        releaseTimer();
        blnEventsOn = false;
    }
}

void cListHandler::setVisible(bool value) {
    // Stored as well, so a control created later by AddToForm takes it over.
    blnVisible = value;
    if (List) List->setVisible(value);
}

// Clears contents and formats of all columns and rows, resets the font, selects A1 and shows
// gridlines. Protection is off throughout.
void cListHandler::ClearAll() {
    try {
        setEditMode(true);
        owc::Range columns = CurrSheet->Columns();
        columns.Clear();
        columns.ClearContents();
        columns.ClearFormats();
        if (!XP) columns.FreezePanes(owc::ss9::FreezeTopRow);
        owc::Range rows = CurrSheet->Rows();
        rows.Clear();
        rows.ClearContents();
        rows.ClearFormats();
        rows.Font().setSize(8);
        rows.Font().setName(QStringLiteral("Tahoma"));
        ObjectList->Range(QStringLiteral("a1")).Select();
        ObjectList->setDisplayGridlines(true);
        setEditMode(false);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("ClearAll"));
    }
}

void cListHandler::SetDicList(const Dictionary<QString>& dicItems) {
    try {
        setEditMode(true);
        // An empty string makes SetValue clear A2:A200. The items are then written from A2 down in
        // dictionary order.
        SetValue(QStringLiteral("A2:A200"), QString());
        int row = 2;
        for (const QString& item : dicItems.Items()) SetValue(QStringLiteral("A") + QString::number(row++), item);
        setEditMode(false);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("SetDicList"));
    }
}

void cListHandler::PrintSheet() {
    try {
        // The used range is exported as HTML. An empty export prints nothing, and so does an empty
        // path back from fncSaveTextFile.
        const QString html = CurrSheet->UsedRange().HTMLData();
        if (html.isEmpty()) return;
        // The page is printed as the sheet gave it, once the file is completely written.
        QString fileName = QStringLiteral("OWCPrint.htm");
        const QString path = fncSaveTextFile(fileName, html, true);
        if (path.isEmpty()) return;
        subPrintFile(path);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("PrintSheet"));
    }
}

double cListHandler::Width() const { return intWidth; }

// The width is in twips and rounds half to even. A value outside 16 bits, e.g. 40000, throws
// Overflow before anything changes.
void cListHandler::setWidth(double value) {
    const qint64 w = vb::RoundHalfEven(value);
    if (w < -32768 || w > 32767) throw vb::Error(vb::err::Overflow, QStringLiteral("Overflow"));
    if (hasSheet()) List->resize(win::twipsToPixelsX(value), List->height());
    intWidth = static_cast<qint16>(w);
}

// The argument is ignored; Enter then moves the cursor one cell to the right.
void cListHandler::setMoveRight(const QVariant&) {
    try {
        ObjectList->setMoveAfterReturn(true);
        ObjectList->setMoveAfterReturnDirection(XP ? owc::xl::DirectionToRight : owc::ss9::DirectionToRight);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("MoveRight"));
    }
}

void cListHandler::AutoFilter(bool value) {
    CurrSheet->setEnableAutoFilter(value);
    CurrSheet->UsedRange().AutoFilter();
}

void cListHandler::SetFormula(const QString& address, const QString& formula) {
    try {
        subLogStep(QStringLiteral("Setting formula of cells: ") + address + QStringLiteral(" to a formula: ") + formula);
        owc::Range r = ObjectList->Range(address);
        // An empty formula clears the cells instead of writing an empty formula.
        if (!formula.isEmpty()) r.setFormula(formula);
        else r.ClearContents();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cListHandler.SetFormula"));
    }
}

// Text beginning with '-' or '+' gets a leading apostrophe, e.g. the number -5 becomes "'-5" and
// "+x" becomes "'+x". Empty and Null give "".
QString cListHandler::fncSafeCellText(const QVariant& value) const {
    if (vb::IsEmpty(value) || vb::IsNull(value)) return QString();
    QString t = cellText(value);
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) t.prepend(QLatin1Char('\''));
    return t;
}

// False until SetCheckedColumn has set both Checkboxes and the column letter; the compare ignores
// case.
bool cListHandler::isCheckColumn(int column) const {
    return Checkboxes && !CheckBoxCol.isEmpty() &&
           owc::columnLetters(column).compare(CheckBoxCol, Qt::CaseInsensitive) == 0;
}

void cListHandler::onCellClicked(int row, int column) {
    try {
        // Only a click of the user in a data row of the check-mark column toggles the mark,
        // and only while the selection is watched (not while the program edits the sheet).
        if (!hasSheet() || !blnEventsOn || !objTimer || !objTimer->TimerEnabled()) return;
        // Only data rows count; header clicks and other columns change nothing.
        if (row < 2 || !isCheckColumn(column)) return;
        const QString cell = CurrSheet->Cells(row, column).Address();
        // The toggle runs in edit mode, and the reselect stores the cell, so the next tick sees no
        // move to report.
        setEditMode(true);
        SetChecked(cell, !GetChecked(cell));
        setEditMode(false);
        SelectCell(cell);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cListHandler.CellClick"));
    }
}

void cListHandler::objTimer_Timer() {
    try {
        if (!hasSheet()) return;
        // A viewable range of one row or less holds no data rows to watch.
        if (ObjectList->Range(ObjectList->ViewableRange()).RowsCount() <= 1) return;
        const QString previous = SelectedCell;
        const QString s = fncGetSel();
        QString s2 = s;
        s2.remove(QLatin1Char('$'));
        // The stored cell is compared with the address both as given and without '$'. Either form
        // counts as no move, so no SelectionChange is emitted.
        if (previous == s || previous == s2) return;
        if (isCheckColumn(Column)) {
            // Passing over a check mark (arrow keys, code) neither toggles it nor is reported;
            // the click handler toggles.
            SelectedCell = s;
            return;
        }
        // Only a real move outside the check-mark column is stored and reported to listeners.
        SelectedCell = s;
        Q_EMIT SelectionChange(s);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cListHandler.objTimer_Timer"));
    }
}

}  // namespace hl
