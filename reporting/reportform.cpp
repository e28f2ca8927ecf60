/*
 * Builds the report window for one of three spreadsheet-component versions (9, 10, or any other),
 * lays out its controls in twips, and connects the controls' and the sheet's events to handlers
 * that mostly hand off to the report operations. Layout starts at a fixed design size. Each resize
 * moves the recorded followers by how much the window has grown, then refits the sheet columns.
 * The handlers share form-wide state with those operations: blnLoading mutes sheet events while
 * code writes cells, intCurrentRow and intLastRow bound the data rows under header row 1, and
 * gOldRow/gNewRow carry a row's before and after snapshots into subHandleRowChange. Version 9
 * commits an edit inside EndEdit; later versions take the snapshot in EndEdit and compare in
 * SheetChange.
 */
#include "reporting/reportform.h"
#include "common/runtime/languages.h"

#include "common/runtime/api.h"
#include "common/runtime/assistant.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/settings/globalsettings.h"
#include "common/settings/dbcode.h"
#include "common/settings/personalsettings.h"
#include "platform/owc/address.h"
#include "platform/owc/chartspace.h"
#include "platform/owc/spreadsheet.h"
#include "platform/vb/conversions.h"
#include "platform/win/dialogs.h"
#include "platform/win/windows.h"
#include "reporting/globals.h"
#include "reporting/gridview.h"
#include "reporting/reportops.h"
#include "reporting/reportrows.h"
#include "reporting/rowinfo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace hl {
namespace {

// One flag shared by all report forms in the process, true until setDatePickersAvailable changes
// it; as a function-local static it is set up on first use.
bool& pickersAvailable() {
    static bool available = true;
    return available;
}

const QString CRLF = QStringLiteral("\r\n");

// A paste brought texts longer than a cell holds: they were not taken, and the user learns
// which and why.
void tellOverlongPaste(const QList<owc::OverlongPaste>& cells) {
    // An empty list shows nothing. Otherwise the message quotes the first cell's limit and adds
    // one line per cell with its address (column letters plus row, such as B12) and its length in
    // the user's locale; the same lines go to the log, joined by semicolons.
    if (cells.isEmpty()) return;
    const QLocale locale;
    const QStringList lines = owc::overlongPasteLines(cells, [&locale](const owc::OverlongPaste& cell) {
        return phrase("LNGPASTEDCELLLENGTH").arg(owc::columnLetters(cell.column) + QString::number(cell.row), locale.toString(cell.length));
    });
    subLogStep(QStringLiteral("A paste brought texts longer than a cell holds: ") + lines.join(QStringLiteral("; ")));
    win::MsgBox(phrase("LNGPASTECELLTOOLONG")
                        .arg(locale.toString(cells.front().limit)) +
                    CRLF + lines.join(CRLF),
                win::vbOKOnly | win::vbExclamation, program().title);
}

// The chart types the version 9 window offers, in its order.
const char* const kChartTypes =
    "Area;BarClustered;ColumnClustered;Doughnut;Doughnut Exploded;Line;Line Markers;Line Stacked Markers;Pie;Pie "
    "Exploded;Radar Line;Radar Line Filled;Radar Line Markers;Radar Smoothline;Radar Smoothline Markers;Smoothline;"
    "Smoothline Markers";

struct ClientSize {
    int width, height;
};

// Design client area in twips: versions 9 and 10 have their own sizes, and every other version
// takes the last one.
ClientSize clientSize(int version) {
    switch (version) {
    case 9: return {11640, 8340};
    case 10: return {11580, 8280};
    default: return {11715, 8295};
    }
}

// Sets the object name and returns the same control, so creating and naming fit in one assignment.
template <typename T>
T* named(T* control, const char* name) {
    control->setObjectName(QLatin1String(name));
    return control;
}

// The whole number of a text, or nothing.
std::optional<int> wholeNumber(const QString& text) {
    // Text that ParseNumber cannot read gives nothing; a number is rounded by vb::RoundHalfEven to
    // an int, so "14" gives 14 and "abc" gives nothing.
    const auto n = vb::ParseNumber(text);
    if (!n) return std::nullopt;
    return int(vb::RoundHalfEven(*n));
}

}  // namespace

ReportForm::ReportForm(int owcVersion, QWidget* parent) : QWidget(parent), m_version(owcVersion) {
    setObjectName(formName(owcVersion));
    setAttribute(Qt::WA_QuitOnClose, true);
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans Condensed")});
    font.setPointSizeF(8);
    setFont(font);
    const ClientSize size = clientSize(owcVersion);
    m_designSize = QSize(win::twipsToPixelsX(size.width), win::twipsToPixelsY(size.height));
    setMinimumSize(m_designSize);
    resize(m_designSize);
    // The controls must exist and be placed before the followers below record their geometry. The
    // subject column's base width starts at its design value of 210 pixels.
    buildControls();
    connectEvents();
    m_subjectPixels = designColumnPixels(1);
    // The sheet grows both ways; the tab strip and the chart below it grow in width and move
    // down; the controls on the right move with the right edge.
    auto follow = [this](QWidget* w, int x, int y, int width, int height) {
        // Each follower keeps its design geometry plus four 0/1 factors for x, y, width and
        // height. A null widget, such as cmbChartType outside version 9, is not recorded.
        if (w) m_followers.append({w, w->geometry(), x, y, width, height});
    };
    follow(exsThisWeek, 0, 0, 1, 1);
    follow(tbsViews, 0, 1, 1, 0);
    follow(excThisWeek, 0, 1, 1, 0);
    follow(cmbChartType, 0, 1, 0, 0);
    follow(chkGrid, 1, 0, 0, 0);
    // The buttons and labels on the right move by both growths and keep their size.
    for (QWidget* right : std::initializer_list<QWidget*>{cmdSaveChanges, lblTotalHours, lblHours, cmdPrint, cmdCancel, cmdOK})
        follow(right, 1, 1, 0, 0);
}

void ReportForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Growth is measured against the design size and never goes below zero. Example: a window 100
    // pixels wider and 50 taller gives the sheet +100 width and +50 height, moves the tab strip
    // down 50 and widens it by 100, and moves cmdOK 100 right and 50 down.
    const int dx = std::max(0, width() - m_designSize.width()), dy = std::max(0, height() - m_designSize.height());
    for (const Follower& f : std::as_const(m_followers))
        if (f.widget)
            f.widget->setGeometry(f.design.x() + f.x * dx, f.design.y() + f.y * dy, f.design.width() + f.w * dx,
                                  f.design.height() + f.h * dy);
    if (exsThisWeek) fitSheetColumns();
}

// m_subjectPixels is the base width that fitSheetColumns widens by the window's growth.
void ReportForm::setSubjectPixels(int pixels) {
    m_subjectPixels = pixels;
    setColumnPixels(QStringLiteral("A:A"), pixels);
}

void ReportForm::fitSheetColumns() {
    owc::SheetModel* sheet = exsThisWeek->ActiveSheet();
    constexpr int kRows = 199;  // the rows the sheet shows
    // Width a column needs: the widest rendered text in rows 1 to lastRow, plus the cell text
    // margin and one pixel.
    auto needed = [&](int column, int lastRow) {
        int widest = 0;
        for (int row = 1; row <= lastRow; ++row) widest = std::max(widest, exsThisWeek->textPixels(row, column));
        return widest + owc::Spreadsheet::kCellTextMargin + 1;
    };
    int others = 0;
    for (int column = 2; column <= 7; ++column) {
        if (sheet->columnPixels(column) == 0) continue;  // a meta column not used
        // A used column never falls below its design width but widens for its widest text. It is
        // rewritten only when the width differs, which avoids needless sheet calls on every
        // resize.
        const int width = std::max(designColumnPixels(column), needed(column, kRows));
        if (width != sheet->columnPixels(column)) setColumnPixels(owc::columnLetters(column) + QLatin1Char(':') + owc::columnLetters(column), width);
        others += sheet->columnPixels(column);
    }
    // The subject column: its width and what the window has grown by, as far as the sheet has
    // room beside the others, never narrower than its heading.
    const int room = (exsThisWeek->cellView() ? exsThisWeek->cellView()->width() : exsThisWeek->width()) - others;
    const int grown = std::max(0, width() - m_designSize.width());
    const int subject = std::max(needed(1, 1), std::min(m_subjectPixels + grown, room));
    if (subject != sheet->columnPixels(1)) setColumnPixels(QStringLiteral("A:A"), subject);
}

ReportForm::~ReportForm() {
    // Clears the global only while it still points to this form, so another form registered there
    // is left alone.
    if (gReportForm == this) gReportForm = nullptr;
}

QString ReportForm::formName(int owcVersion) {
    switch (owcVersion) {
    case 9: return QStringLiteral("frm2KReport");
    case 10: return QStringLiteral("frmXPReport");
    default: return QStringLiteral("frm2003Report");
    }
}

void ReportForm::setDatePickersAvailable(bool available) { pickersAvailable() = available; }
bool ReportForm::datePickersAvailable() { return pickersAvailable(); }


void ReportForm::place(QWidget* control, int left, int top, int width, int height) {
    // Design coordinates are twips and are converted to pixels per axis.
    control->setGeometry(win::twipsToPixelsX(left), win::twipsToPixelsY(top), win::twipsToPixelsX(width), win::twipsToPixelsY(height));
}

int ReportForm::designColumnPixels(int column) {
    // Subject, three meta values, day, hours, report date: together the sheet's width.
    static const int widths[] = {210, 100, 100, 100, 100, 45, 75};
    // Columns outside 1 to 7 get 64 pixels. The seven design widths sum to 730 pixels.
    return column >= 1 && column <= 7 ? widths[column - 1] : 64;
}

void ReportForm::setColumnPixels(const QString& columns, int pixels) {
    // Version 9 takes a width in pixels, the later versions in characters of the standard font.
    const double width = m_version == 9 ? double(pixels) : (pixels <= 5 ? 0.0 : (pixels - 5) / 7.0);
    exsThisWeek->Range(columns).setColumnWidth(width);
}

void ReportForm::buildControls() {
    constexpr int comboHeight = 315;
    constexpr int labelHeight = 240;

    lblStart = named(new QLabel(this), "lblStart");
    place(lblStart, 120, 0, 1695, labelHeight);
    lblEnd = named(new QLabel(this), "lblEnd");
    place(lblEnd, 1920, 0, 1695, labelHeight);
    lnTo = named(new QFrame(this), "lnTo");
    lnTo->setFrameShape(QFrame::HLine);
    lnTo->setFrameShadow(QFrame::Plain);
    place(lnTo, 1830, 380, 60, 30);

    // The fall-back period controls.
    fraPeriod = named(new QGroupBox(this), "fraPeriod");
    fraPeriod->setFlat(true);
    // Removes the group box's frame and spacing, so the period controls sit on the form like loose
    // controls.
    fraPeriod->setStyleSheet(QStringLiteral("QGroupBox#fraPeriod { border: 0; margin: 0; padding: 0; }"));
    place(fraPeriod, 0, 0, 4695, 615);
    lblYear = named(new QLabel(fraPeriod), "lblYear");
    place(lblYear, 120, 0, 900, labelHeight);
    lblMonth = named(new QLabel(fraPeriod), "lblMonth");
    place(lblMonth, 1080, 0, 1035, labelHeight);
    lblDay = named(new QLabel(fraPeriod), "lblDay");
    place(lblDay, 2160, 0, 900, labelHeight);
    lblDaysBefore = named(new QLabel(fraPeriod), "lblDaysBefore");
    place(lblDaysBefore, 3120, 0, 1575, labelHeight);
    cmbYear = named(new QComboBox(fraPeriod), "cmbYear");
    cmbYear->setEditable(true);
    place(cmbYear, 120, 240, 900, comboHeight);
    cmbMonth = named(new QComboBox(fraPeriod), "cmbMonth");
    place(cmbMonth, 1080, 240, 1035, comboHeight);
    cmbDay = named(new QComboBox(fraPeriod), "cmbDay");
    place(cmbDay, 2160, 240, 900, comboHeight);
    txtDays = named(new QLineEdit(fraPeriod), "txtDays");
    place(txtDays, 3120, 240, 360, comboHeight);
    vDaysBefore = named(new QScrollBar(Qt::Vertical, fraPeriod), "vDaysBefore");
    // A negative range makes the up arrow, which lowers a vertical scroll bar's value, raise the
    // day count; -7 stands for 7 days.
    vDaysBefore->setRange(-60, -1);
    vDaysBefore->setValue(-7);
    place(vDaysBefore, 3480, 240, 255, 300);
    fraPeriod->hide();

    lblWeek = named(new QLabel(this), "lblWeek");
    place(lblWeek, 5040, 0, 735, labelHeight);
    cmbWeek = named(new QComboBox(this), "cmbWeek");
    // Weeks go in as text from 1 to 53; the timer picks a week by this text.
    for (int w = 1; w <= 53; ++w) cmbWeek->addItem(QString::number(w));
    place(cmbWeek, 5040, 240, 735, comboHeight);

    lblFilterCalendar = named(new QLabel(this), "lblFilterCalendar");
    place(lblFilterCalendar, 6000, 0, 2055, labelHeight);
    cmbFilterCalendar = named(new QComboBox(this), "cmbFilterCalendar");
    place(cmbFilterCalendar, 6000, 240, 2055, comboHeight);
    cmdAddNew = named(new QPushButton(this), "cmdAddNew");
    // cmdAddNew takes the same place as the filter combo; it starts hidden along with the other
    // grid-only controls.
    place(cmdAddNew, 6000, 240, 2055, 315);
    cmdGetValues = named(new QPushButton(this), "cmdGetValues");
    place(cmdGetValues, 8160, 240, 1815, 315);
    chkGrid = named(new QCheckBox(this), "chkGrid");
    place(chkGrid, 10080, 240, 1335, 255);

    exsThisWeek = named(new owc::Spreadsheet(m_version, this), "exsThisWeek");
    place(exsThisWeek, 120, 600, 11355, 3375);
    // Cells refused by a paste for their length are reported to the user here.
    connect(exsThisWeek, &owc::Spreadsheet::pasteOverlong, this, [](const QList<owc::OverlongPaste>& cells) { tellOverlongPaste(cells); });

    cmbMeta1 = named(new QComboBox(this), "cmbMeta1");
    cmbMeta2 = named(new QComboBox(this), "cmbMeta2");
    cmbMeta3 = named(new QComboBox(this), "cmbMeta3");
    const int metaLeft[] = {2640, 4320, 6000};
    int k = 0;
    // The three meta combos accept typing but add nothing to their lists. They share one design
    // row at three lefts; the selection handler later passes a row's top to subPlaceMetaCombos.
    for (QComboBox* combo : {cmbMeta1, cmbMeta2, cmbMeta3}) {
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        place(combo, metaLeft[k++], 4320, 1700, comboHeight);
    }

    cmdSaveChanges = named(new QPushButton(this), "cmdSaveChanges");
    place(cmdSaveChanges, 9840, 3600, 1575, 315);

    tbsViews = named(new QTabBar(this), "tbsViews");
    tbsViews->setExpanding(false);
    tbsViews->setDrawBase(true);
    place(tbsViews, 120, 3960, 9735, 375);

    lblTotalHours = named(new QLabel(this), "lblTotalHours");
    place(lblTotalHours, 10080, 4200, 1455, 255);
    lblHours = named(new QLabel(this), "lblHours");
    QFont bold = lblHours->font();
    bold.setBold(true);
    // The hours total is bold at one and a half times the form's font size.
    bold.setPointSizeF(bold.pointSizeF() * 1.5);
    lblHours->setFont(bold);
    lblHours->setText(QStringLiteral("0"));
    place(lblHours, 10320, 4440, 1095, 495);

    excThisWeek = named(new owc::ChartSpace(m_version, this), "excThisWeek");
    place(excThisWeek, 120, 4440, 9615, 3375);

    cmdPrint = named(new QPushButton(this), "cmdPrint");
    cmdPrint->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    place(cmdPrint, 9960, 5040, 1455, 495);
    cmdCancel = named(new QPushButton(this), "cmdCancel");
    cmdCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    place(cmdCancel, 9960, 5640, 1455, 495);
    cmdOK = named(new QPushButton(this), "cmdOK");
    cmdOK->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    place(cmdOK, 9960, 6240, 1455, 495);

    if (m_version == 9) {
        // Only version 9 gets a chart type combo. Elsewhere the pointer stays null, and the uses
        // in this form check for null or for version 9.
        cmbChartType = named(new QComboBox(this), "cmbChartType");
        place(cmbChartType, 120, 7920, 2295, comboHeight);
    }

    // The timer is created without interval or start; only closeEvent stops it here.
    timCheckDateChange = named(new QTimer(this), "timCheckDateChange");

    // Hidden until the week grid or a selected row shows them.
    for (QWidget* w : std::initializer_list<QWidget*>{cmdAddNew, cmdSaveChanges, lblWeek, cmbWeek, cmbMeta1, cmbMeta2, cmbMeta3})
        w->hide();

    // The design of the sheet: header row frozen, no row or column headers, no horizontal
    // scroll bar, A1:G199 in view.
    exsThisWeek->setDisplayColumnHeadings(false);
    exsThisWeek->setDisplayRowHeadings(false);
    exsThisWeek->setDisplayHorizontalScrollBar(false);
    exsThisWeek->setDisplayToolbar(false);
    exsThisWeek->setDisplayWorkbookTabs(false);
    exsThisWeek->setViewableRange(QStringLiteral("A1:G199"));
    // Version 9 freezes the top row through FreezePanes on A2. Later versions freeze above the
    // selected cell, so A2 is selected first and A1 afterwards, leaving the cursor at the top.
    if (m_version == 9) {
        exsThisWeek->setDisplayTitleBar(false);
        exsThisWeek->Range(QStringLiteral("A2")).FreezePanes(owc::ss9::FreezeTopRow);
    } else {
        exsThisWeek->Range(QStringLiteral("A2")).Select();
        exsThisWeek->setFreezePanes(true);
        exsThisWeek->Range(QStringLiteral("A1")).Select();
    }
    // The design widths go through setColumnPixels so that each version receives its own unit.
    for (int column = 1; column <= 7; ++column)
        setColumnPixels(owc::columnLetters(column) + QLatin1Char(':') + owc::columnLetters(column), designColumnPixels(column));
    owc::Range header = exsThisWeek->Range(QStringLiteral("A1:G1"));
    header.Font().setBold(true);
    header.Font().setName(QStringLiteral("Tahoma"));
    header.Font().setSize(8);
}

void ReportForm::connectEvents() {
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdGetValues, &QPushButton::clicked, this, [this] { cmdGetValues_Click(); });
    connect(cmdPrint, &QPushButton::clicked, this, [this] { cmdPrint_Click(); });
    connect(cmdSaveChanges, &QPushButton::clicked, this, [this] { cmdSaveChanges_Click(); });
    connect(cmdAddNew, &QPushButton::clicked, this, [this] { cmdAddNew_Click(); });
    // stateChanged fires on every change of the box, including changes made by code.
    connect(chkGrid, &QCheckBox::stateChanged, this, [this] { chkGrid_Click(); });
    connect(cmbWeek, &QComboBox::currentIndexChanged, this, [this] { cmbWeek_Change(); });
    connect(cmbFilterCalendar, &QComboBox::currentIndexChanged, this, [this] { cmbFilterCalendar_Click(); });
    // The choices come from the phrase table of the user's language.
    QAbstractItemModel* filters = cmbFilterCalendar->model();
    // Any insert, edit or reset of the filter list refits the combo, so a longer phrase is never
    // cut off.
    connect(filters, &QAbstractItemModel::rowsInserted, this, [this] { fitFilterCalendar(); });
    connect(filters, &QAbstractItemModel::dataChanged, this, [this] { fitFilterCalendar(); });
    connect(filters, &QAbstractItemModel::modelReset, this, [this] { fitFilterCalendar(); });
    connect(tbsViews, &QTabBar::currentChanged, this, [this] { tbsViews_Change(); });
    connect(txtDays, &QLineEdit::textChanged, this, [this] { txtDays_Change(); });
    connect(vDaysBefore, &QScrollBar::valueChanged, this, [this] { vDaysBefore_Change(); });
    connect(timCheckDateChange, &QTimer::timeout, this, [this] { timCheckDateChange_Timer(); });
    // activated fires only on a user's choice, so code that sets a meta combo's index writes no
    // cell.
    connect(cmbMeta1, &QComboBox::activated, this, [this] { cmbMeta_Click(1); });
    connect(cmbMeta2, &QComboBox::activated, this, [this] { cmbMeta_Click(2); });
    connect(cmbMeta3, &QComboBox::activated, this, [this] { cmbMeta_Click(3); });
    if (cmbChartType) connect(cmbChartType, &QComboBox::activated, this, [this] { cmbChartType_Click(); });

    // Version 9 gets only EndEdit and SelectionChanging; its edits are committed inside EndEdit,
    // because there is no later change event.
    owc::SheetModel* sheet = exsThisWeek->ActiveSheet();
    connect(sheet, &owc::SheetModel::EndEdit, this, [this](owc::EditEvent* e) { exsThisWeek_EndEdit(e); });
    connect(sheet, &owc::SheetModel::SelectionChanging, this, [this](owc::Range r) { exsThisWeek_SelectionChanging(r); });
    if (m_version != 9) {
        connect(sheet, &owc::SheetModel::SheetCalculate, this, [this] { exsThisWeek_SheetCalculate(); });
        connect(sheet, &owc::SheetModel::SheetChange, this, [this](owc::Range r) { exsThisWeek_SheetChange(r); });
    }
}

void ReportForm::fitFilterCalendar() {
    // The design place: right edge at 8055 twips, 2055 wide; the period controls end at
    // 4695 twips at most.
    const int right = win::twipsToPixelsX(6000 + 2055);
    const int designWidth = win::twipsToPixelsX(2055);
    const int leftmost = win::twipsToPixelsX(4695 + 120);
    const QFontMetrics metrics(cmbFilterCalendar->font());
    int widest = 0;
    for (int i = 0; i < cmbFilterCalendar->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(cmbFilterCalendar->itemText(i)));
    // The style computes the combo width for the widest item, including its frame and arrow.
    QStyleOptionComboBox option;
    option.initFrom(cmbFilterCalendar);
    option.editable = cmbFilterCalendar->isEditable();
    option.frame = cmbFilterCalendar->hasFrame();
    const int needed =
        cmbFilterCalendar->style()
            ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, metrics.height()), cmbFilterCalendar)
            .width();
    // At least the design width and at most the room between the period controls and the fixed
    // right edge; the combo grows leftward, and its label follows it.
    const int width = std::clamp(needed, designWidth, right - leftmost);
    const QRect combo = cmbFilterCalendar->geometry();
    cmbFilterCalendar->setGeometry(right - width, combo.y(), width, combo.height());
    const QRect label = lblFilterCalendar->geometry();
    lblFilterCalendar->setGeometry(right - width, label.y(), width, label.height());
    // Should a choice still be wider, its list shows it whole.
    cmbFilterCalendar->view()->setMinimumWidth(needed);
}

void ReportForm::Form_Load() {
    // Date controls are set up before the lists and captions are filled, and the window is shown
    // before the fill; any exception goes to HL_HANDLE_ERROR under the handler's name.
    try {
        if (m_version == 10) subLogStep(QStringLiteral("Loading the frmXPReport"));
        if (m_version == 11) {
            subApplyBackColorToControl(this, fraPeriod);
            subApplyBackColorToControl(this, chkGrid);
            subApplyBackColorToControl(this, tbsViews);
            subLogStep(QStringLiteral("Loading the frm2003Report"));
        }
        subSetupDateControls();
        if (m_version == 9) {
            subApplyBackColorToControl(this, tbsViews);
            subApplyBackColorToControl(this, chkGrid);
        } else if (m_version == 10) {
            subApplyBackColorToControl(this, tbsViews);
            subApplyBackColorToControl(this, fraPeriod);
            subApplyBackColorToControl(this, chkGrid);
        } else {
            tbsViews->setAutoFillBackground(true);
            QPalette p = tbsViews->palette();
            p.setColor(QPalette::Window, QColor(239, 231, 214));
            tbsViews->setPalette(p);
        }
        // Centred on the screen.
        if (QScreen* screen = QApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
        setVisible(true);
        // Chart types are split from the semicolon list in the order the version 9 window offers
        // them.
        if (m_version == 9) subFillcombo(cmbChartType, QString::fromLatin1(kChartTypes).split(QLatin1Char(';')));
        subFillDropDowns();
        subSetLangCaptions();
        // In version 9 the meta columns B to D of rows 2 to 200 take their input as text.
        if (m_version == 9) exsThisWeek->Range(QStringLiteral("B2:D200")).setNumberFormat(QStringLiteral("Text"));
        // The first reading of the period.
        cmbFilterCalendar->setCurrentIndex(0);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("Form_Load"));
    }
}

void ReportForm::closeEvent(QCloseEvent* event) {
    event->accept();
    // The event is always accepted. m_unloading lets a second close event return without repeating
    // the shutdown, and the timer is stopped first so that no tick runs during it.
    if (m_unloading) return;
    m_unloading = true;
    timCheckDateChange->stop();
    subEndProgram();
}

void ReportForm::cmdOK_Click() {
    try {
        if (m_version != 9) subLogStep(QStringLiteral("Reporting the selected hours"));
        exsThisWeek->Range(QStringLiteral("A1")).Select();
        // Any other filter is reset to the first with signals blocked, so cmbFilterCalendar_Click
        // does not read the data as well; subGetData then reads it once.
        if (cmbFilterCalendar->currentIndex() != 0) {
            {
                const QSignalBlocker block(cmbFilterCalendar);
                cmbFilterCalendar->setCurrentIndex(0);
            }
            subGetData();
        }
        // The listed range ends at column g in version 9 and at h otherwise. For example,
        // intLastRow 12 gives a2:h12.
        const QString lastColumn = m_version == 9 ? QStringLiteral("g") : QStringLiteral("h");
        // Nothing is asked when no listed row is waiting to be reported.
        if (intLastRow <= 1 ||
            !fncAnyRowWaiting(exsThisWeek->Range(QStringLiteral("a2:") + lastColumn + QString::number(intLastRow)))) {
            win::MsgBox(phrase("LNGNOTHINGLEFTTOREPORT"),
                        win::vbOKOnly | win::vbInformation, program().title);
            return;
        }
        // Only a Yes answer goes on to report the rows.
        if (win::MsgBox(LNGHLREPORTSURE1 + CRLF + LNGUNINSTALLDESC2, win::vbYesNo | win::vbQuestion, program().title) !=
            win::vbYes)
            return;
        owc::Range listed = exsThisWeek->Range(QStringLiteral("a2:") + lastColumn + QString::number(intLastRow));
        // The target the settings were read for: the personal report choice.
        subReportListedRows(listed, gPersonal->ReportChoice);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cmdOK_Click"));
    }
}

void ReportForm::cmdCancel_Click() { close(); }

void ReportForm::cmdGetValues_Click() { subGetData(); }

void ReportForm::cmdPrint_Click() { subPrintReport(); }

void ReportForm::cmdSaveChanges_Click() {
    if (gGridView) gGridView->subSaveGridChanges();
}

void ReportForm::cmdAddNew_Click() { showChooseMeta(this); }

void ReportForm::chkGrid_Click() { subToggleGrid(); }

void ReportForm::cmbWeek_Change() { subWeekChanged(); }

void ReportForm::cmbFilterCalendar_Click() {
    // A filter change reads data only while the sheet is shown.
    if (!exsThisWeek->isHidden()) subGetData();
}

void ReportForm::tbsViews_Change() {
    // While the tabs are rebuilt none is selected, and there is nothing to group by.
    if (tbsViews->currentIndex() < 0) return;
    subCountSpreadSheet();
}

void ReportForm::txtDays_Change() {
    const auto n = wholeNumber(txtDays->text());
    // Only 2 to 59 move the scroll bar, for example "14" sets -14. Other text stays as typed.
    if (n && *n > 1 && *n < 60) vDaysBefore->setValue(-*n);
}

void ReportForm::vDaysBefore_Change() {
    const QString text = QString::number(-vDaysBefore->value());
    // The comparison stops the two controls from feeding each other: setText fires txtDays_Change,
    // which sets the same value, and an unchanged value emits no signal.
    if (txtDays->text() != text) txtDays->setText(text);
}

void ReportForm::timCheckDateChange_Timer() {
    const QDate end = fncGetEndDate();
    const QDate start = fncGetStartDate(end);
    // A tick does nothing while the start cannot be computed or still matches the grid's start
    // date.
    if (!start.isValid() || (gGridView && start == gGridView->dteGridStartDate)) return;
    if (m_version == 10) {
        // blnSettingWeek stays raised while the week combo is set and the data is read, and is
        // lowered afterwards.
        blnSettingWeek = true;
        cmbWeek->setCurrentText(QString::number(fncSwWeekNo(start)));
        cmdGetValues_Click();
        blnSettingWeek = false;
        return;
    }
    // The week of the period's last day. The week combo reads its number in the week-year of
    // the shown start: the start goes to that week's Monday first, so that a week at the turn
    // of the year is not taken from the year before.
    const QDate last = fncGetEndDate();
    // Example: a last day on Sunday (dayOfWeek 7) moves back 6 days to Monday; a Monday moves 0
    // days.
    subSetDate(last.addDays(1 - last.dayOfWeek()));
    cmbWeek->setCurrentText(QString::number(fncSwWeekNo(last)));
    cmdGetValues_Click();
}

void ReportForm::cmbMeta_Click(int list) {
    // List 1 and 2 map to the first two combos and columns b and c; any other number maps to
    // cmbMeta3 and column d.
    QComboBox* combo = list == 1 ? cmbMeta1 : list == 2 ? cmbMeta2 : cmbMeta3;
    const QString column = list == 1 ? QStringLiteral("b") : list == 2 ? QStringLiteral("c") : QStringLiteral("d");
    const bool ok = resumeNext([&] {
        if (m_version == 9) {
            subHandleMetaDropChange(combo->currentText(), column);
            return;
        }
        // While blnLoading is raised, code is writing rows and a user choice is ignored.
        if (blnLoading) return;
        owc::Range cell = exsThisWeek->Range(column + QString::number(intCurrentRow));
        // The snapshot before the write is what SheetChange compares with the new row after it.
        // The protection flag is read before the write and written back afterwards.
        gOldRow = fncGetRowInfo(cell);
        const bool protectedSheet = exsThisWeek->ActiveSheet()->protection().Enabled;
        // As the text it is: a value "'Quote" or "=1+1" is no prefix and no formula.
        cell.setValue(QString(u'\'' + combo->currentText()));
        exsThisWeek->ActiveSheet()->protection().Enabled = protectedSheet;
    });
    // resumeNext reports false when the block failed, and the user is told the value was not
    // saved.
    if (!ok) win::MsgBox(LNGFAILEDSAVEVALUE, win::vbCritical, program().title);
}

void ReportForm::subHandleMetaDropChange(const QString& strText, const QString& strCol) {
    const bool ok = resumeNext([&] {
        if (blnLoading) return;
        // Raised so that the sheet events fired by this write are ignored until the row change is
        // handled.
        blnLoading = true;
        owc::Range cell = exsThisWeek->Range(strCol + QString::number(intCurrentRow));
        gOldRow = fncGetRowInfo(cell);
        cell.setValue(QString(u'\'' + strText));  // as the text it is
        gNewRow = fncGetRowInfo(cell);
        subHandleRowChange(gOldRow, gNewRow);
        blnLoading = false;
        subCountSpreadSheet();
    });
    // Lowered again here as well, since a failure inside the block would otherwise leave it
    // raised.
    blnLoading = false;
    if (!ok) win::MsgBox(LNGFAILEDSAVEVALUE, win::vbCritical, program().title);
}

void ReportForm::cmbChartType_Click() {
    // Nothing happens without the combo or with an empty choice.
    if (!cmbChartType || cmbChartType->currentText().isEmpty()) return;
    const bool ok = resumeNext([&] {
        owc::Chart* chart = excThisWeek->Charts(0);
        // A missing chart is raised as an error so that resumeNext fails and the chart message
        // appears.
        if (!chart) throw vb::Error(vb::err::ObjectVariableNotSet, QStringLiteral("No chart"));
        chart->setType(fncChartTypeConstant(cmbChartType->currentText()));
    });
    if (!ok) win::MsgBox(LNGERRCHART, win::vbCritical, program().title);
}

void ReportForm::exsThisWeek_EndEdit(owc::EditEvent* event) {
    if (blnLoading || !event) return;
    try {
        owc::Range r = exsThisWeek->ActiveSheet()->Range(event->area);
        intCurrentRow = qint16(r.Row());
        // intCurrentRow is set even when the edit is then ignored. Only a single row between 2 and
        // intLastRow is handled.
        if (r.RowsCount() != 1 || intCurrentRow < 2 || intCurrentRow > intLastRow) return;
        if (m_version != 9) {
            // The row before the edit is committed; the change event writes it back.
            gOldRow = fncGetRowInfo(r);
            return;
        }
        // In version 9, an edit the sheet will not accept stops here.
        if (!event->accept) return;
        // Version 9 has no event after the change: the committed value goes into the new
        // snapshot by its column, and the row is written back now.
        gOldRow = fncGetRowInfo(r);
        gNewRow = fncGetRowInfo(r);
        // Column 1 is the subject. A column from 2 is a meta value while column - 2 indexes a
        // marking. Column 6 means hours only when the markings don't reach it, and any other
        // column leaves with nothing changed.
        const int column = event->area.col1;
        const QString typed = event->finalValue.toString();
        if (column == 1) gNewRow->Subject = typed;
        else if (column >= 2 && column - 2 < gNewRow->Marking.colMarkings.size())
            gNewRow->Marking.colMarkings[column - 2].MetaName = typed;
        else if (column == 6) gNewRow->Hours = event->finalValue;
        else return;
        // m_pendingEdit points to the event only while subHandleRowChange runs; it is cleared
        // afterwards and in the catch.
        m_pendingEdit = event;
        subHandleRowChange(gOldRow, gNewRow);
        m_pendingEdit = nullptr;
        // If the event was cancelled during the row change, the typed value is not written.
        if (event->cancel) return;
        // The value is committed only after this event: put it in place now, so that the
        // totals count what was typed.
        const bool loading = blnLoading;
        // The loading flag and protection are saved, then events and protection are turned off so
        // the write raises no handler; all of them are restored in reverse order.
        const bool protectedSheet = exsThisWeek->ActiveSheet()->protection().Enabled;
        blnLoading = true;
        exsThisWeek->setEnableEvents(false);
        exsThisWeek->ActiveSheet()->protection().Enabled = false;
        // A text goes in as that text (a meta value "=1+1" is no formula).
        const QVariant committed = event->finalValue;
        // Text gets a leading apostrophe so it stays as text; numbers and other values go in as
        // they are.
        r.Cells(1, 1).setValue(committed.typeId() == QMetaType::QString ? QVariant(QString(u'\'' + committed.toString()))
                                                                       : committed);
        exsThisWeek->ActiveSheet()->protection().Enabled = protectedSheet;
        exsThisWeek->setEnableEvents(true);
        blnLoading = loading;
        subCountSpreadSheet();
    } catch (...) {
        m_pendingEdit = nullptr;
        HL_HANDLE_ERROR(QStringLiteral("exsThisWeek_EndEdit"));
    }
}

void ReportForm::exsThisWeek_SelectionChanging(const owc::Range& target) {
    try {
        if (m_version != 9) subLogStep(QStringLiteral("Reacting to selectionchange"));
        // The previous loading state is restored once the combos have been placed.
        const bool wasLoading = blnLoading;
        blnLoading = true;
        intCurrentRow = qint16(target.Row());
        const bool oneRow = target.RowsCount() == 1 && intCurrentRow >= 2 && intCurrentRow <= intLastRow;
        int top = 0;
        if (m_version == 9) {
            // Version 9 top in twips: the sheet's top plus the cell's top plus one pixel, then the
            // cell view's offset. Example: with 15 twips per pixel, sheet y 40 and cell top 20
            // give 600 + 300 + 15 = 915.
            top = int(std::lround(exsThisWeek->y() * win::twipsPerPixelY() + win::twipsPerPixelY() * target.Top() +
                                  win::twipsPerPixelY()));
            if (exsThisWeek->cellView())
                top += exsThisWeek->cellView()->mapTo(exsThisWeek, QPoint(0, 0)).y() * win::twipsPerPixelY();
        } else {
            top = fncGetComboTop(intCurrentRow);
        }
        // A top of 0 means the row was not found, so the combos are hidden, as they are for any
        // selection that is not a single data row.
        if (oneRow && top > 0) {
            const auto info = fncGetRowInfo(target);
            subPlaceMetaCombos(info->Marking, top);
        } else {
            subHideMetaCombos();
        }
        blnLoading = wasLoading;
    } catch (...) {
        // After an error the loading flag is lowered rather than restored.
        blnLoading = false;
        HL_HANDLE_ERROR(QStringLiteral("exsThisWeek_SelectionChanging"));
    }
}

void ReportForm::exsThisWeek_SheetCalculate() {
    // A recalculation recounts the totals unless code is writing rows.
    if (!blnLoading) subCountSpreadSheet();
}

void ReportForm::exsThisWeek_SheetChange(const owc::Range& target) {
    try {
        subLogStep(QStringLiteral("Reacting to sheetchange"));
        if (blnLoading) return;
        intCurrentRow = qint16(target.Row());
        // The same guard as EndEdit: only a single data row between 2 and intLastRow.
        if (target.RowsCount() != 1 || intCurrentRow < 2 || intCurrentRow > intLastRow) return;
        gNewRow = fncGetRowInfo(target);
        // gOldRow is the snapshot that EndEdit took before the value was committed.
        subHandleRowChange(gOldRow, gNewRow);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("exThisWeek_Change"));
    }
}

qint32 ReportForm::fncGetComboTop(int intRow) {
    try {
        subLogStep(QStringLiteral("Trying to determine where to place the combobox"));
        const int tpp = win::twipsPerPixelY();
        // cellsTop is the cell view's offset inside the sheet widget, or 0 without a cell view.
        const int cellsTop = exsThisWeek->cellView() ? exsThisWeek->cellView()->mapTo(exsThisWeek, QPoint(0, 0)).y() : 0;
        const int steps = exsThisWeek->height() - cellsTop;
        // Probes x 150 every 2 pixels down the cell area; the first point inside the wanted row
        // gives its top.
        for (int y = 0; y <= steps; y += 2) {
            const auto r = exsThisWeek->RangeFromPoint(150, y);
            // Example: sheet y 40, cellsTop 0, a hit at y 20 and 15 twips per pixel give 60 × 15 -
            // 15 = 885 twips. With no hit the result is 0.
            if (r && r->Row() == intRow) return qint32((exsThisWeek->y() + cellsTop + y) * tpp - 15);
        }
        return 0;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("fncGetComboTop"));
        return 0;
    }
}

}  // namespace hl
