/*
 * Builds the viewer's main window for component version 11, 10 or 9 and keeps its layout current.
 * The constructor creates every control at design places in twips, wires the signals and calls
 * Form_Load, which starts timGetData. The timer's one tick fills the report tree, binds the chart
 * space to the pivot table and, on version 9, builds the chart with LoadChart. subResizeForm
 * measures the window into a LayoutInput, lets hl::cv::subResizeForm compute the places and
 * applies them. fitCaptions then reflows the left column's rows with fitRow. Resizes, view-option
 * clicks and layout requests all lead back to these two.
 */
#include "olapviewer/statsform.h"
#include "common/runtime/languages.h"

#include "common/runtime/api.h"
#include "common/runtime/assistant.h"
#include "common/runtime/errorhandling.h"
#include "olapviewer/hooks.h"
#include "olapviewer/viewer.h"
#include "platform/owc/chartspace.h"
#include "platform/owc/pivottable.h"
#include "platform/win/dialogs.h"
#include "platform/win/windows.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QAbstractButton>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

namespace hl::cv {

// Sorted by caption text, not by value. The value goes into the combo box item's data, and
// subFixGraphType passes it unchanged to Chart::setType. The count of 31 must match the extern
// declaration in the header.
const GraphType kGraphTypes[31] = {
    {"Area", 29},
    {"Area Stacked", 30},
    {"Area Stacked 100", 31},
    {"Bar Clustered", 3},
    {"Bar Stacked", 4},
    {"Bar Stacked 100", 5},
    {"Column Clustered", 0},
    {"Column Stacked", 1},
    {"Column Stacked100", 2},
    {"Doughnut", 32},
    {"Doughnut Exploded", 33},
    {"Line", 6},
    {"Line Markers", 7},
    {"Line Stacked", 8},
    {"Line Stacked 100", 10},
    {"Line Stacked 100 Markers", 11},
    {"Line Stacked Markers", 9},
    {"Pie", 18},
    {"Pie Exploded", 19},
    {"Pie Stacked", 20},
    {"RadarLine", 34},
    {"Radar Line Filled", 36},
    {"Radar Line Markers", 35},
    {"Radar Smooth Line", 37},
    {"Radar Smooth Line Markers", 38},
    {"Smooth Line", 12},
    {"Smooth Line Markers", 13},
    {"Smooth Line Stacked", 14},
    {"Smooth Line Stacked 100", 16},
    {"Smooth Line Stacked 100 Markers", 17},
    {"Smooth LineStackedMarkers", 15},
};

namespace {

// Design places, in twips.
constexpr int kTreeTop = 480;
// The left column runs from 120 to 3150 twips, which is the right edge fitCaptions uses. The pivot
// table starts at 3300, leaving a gap of 150 twips. The background picture is 3240 twips wide,
// ending 60 twips before the pivot table.
constexpr int kLeftColumn = 120;
constexpr int kLeftColumnWidth = 3030;
constexpr int kPivotLeft = 3300;
constexpr int kPivotTop = 480;
constexpr int kButtonHeight = 345;
constexpr int kLogoHeight = 375;
// The view options take a second line this far below the first when their captions need it.
constexpr int kOptionLineStep = 300;

// px and py turn twips into pixels through the win helpers. tx and ty go back by multiplying, so
// at 15 twips per pixel, 100 pixels give 1500 twips.
int px(int twips) { return win::twipsToPixelsX(twips); }
int py(int twips) { return win::twipsToPixelsY(twips); }
int tx(int pixels) { return pixels * win::twipsPerPixelX(); }
int ty(int pixels) { return pixels * win::twipsPerPixelY(); }

// All four of place's values are in twips. setTop keeps the widget's current x in pixels and
// converts only the new top.
void place(QWidget* w, int left, int top, int width, int height) { w->setGeometry(px(left), py(top), px(width), py(height)); }
void setTop(QWidget* w, int top) { w->move(w->x(), py(top)); }

// Three bars, 9 pixels wide, at x 4, 16 and 28, with heights 12, 20 and 16, all standing on y 24
// of a 40 by 25 transparent pixmap.
QPixmap logoPicture() {
    QPixmap p(40, 25);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    const QColor colours[] = {QColor(0x2e, 0x6d, 0xb4), QColor(0x4f, 0x9d, 0x3a), QColor(0xe0, 0x8a, 0x1e)};
    const int heights[] = {12, 20, 16};
    for (int i = 0; i < 3; ++i) g.fillRect(4 + i * 12, 24 - heights[i], 9, heights[i], colours[i]);
    return p;
}

QIcon printIcon() {
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setPen(QColor(60, 60, 60));
    g.setBrush(QColor(250, 250, 250));
    g.drawRect(4, 1, 8, 5);  // paper
    g.setBrush(QColor(170, 170, 170));
    g.drawRect(1, 6, 14, 6);  // printer
    g.setBrush(QColor(250, 250, 250));
    g.drawRect(4, 10, 8, 5);  // sheet out
    return QIcon(p);
}

// LoadChart uses this to choose the left axis orientation, because in a bar chart that axis holds
// the categories.
bool isBarType(int type) { return type == owc::ch::BarClustered || type == owc::ch::BarStacked || type == owc::ch::BarStacked100; }

}  // namespace

// The object name follows the version: 11 and above give frmStats2003, 10 gives frmStatsXP and
// anything lower gives frmStats2K.
frmStats::frmStats(int version, QWidget* parent) : QWidget(parent), m_version(version) {
    setObjectName(version >= 11 ? QStringLiteral("frmStats2003")
                  : version == 10 ? QStringLiteral("frmStatsXP")
                                  : QStringLiteral("frmStats2K"));
    // Closing does not destroy the object, so the members stay valid after a close.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    imgBG = new QLabel(this);
    named(imgBG, "imgBG");
    imgBG->setAutoFillBackground(true);
    imgBG->setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f7fb, stop:1 #dde6f0);"));

    lblReports = new QLabel(this);
    named(lblReports, "lblReports");
    QFont bold = lblReports->font();
    bold.setBold(true);
    lblReports->setFont(bold);
    treReports = new QTreeWidget(this);
    named(treReports, "treReports");
    treReports->setHeaderHidden(true);
    cmdAddReport = new QPushButton(this);
    named(cmdAddReport, "cmdAddReport");
    cmdRemoveReport = new QPushButton(this);
    named(cmdRemoveReport, "cmdRemoveReport");
    optBoth = new QRadioButton(this);
    named(optBoth, "optBoth");
    optPivot = new QRadioButton(this);
    named(optPivot, "optPivot");
    optGraph = new QRadioButton(this);
    named(optGraph, "optGraph");
    optBoth->setChecked(true);
    chkDisplayZeroValues = new QCheckBox(QStringLiteral("0"), this);
    named(chkDisplayZeroValues, "chkDisplayZeroValues");
    cmdSaveGraph = new QPushButton(this);
    named(cmdSaveGraph, "cmdSaveGraph");
    cmdPrint = new QPushButton(this);
    named(cmdPrint, "cmdPrint");
    cmdPrint->setIcon(printIcon());
    cmdPrint->setIconSize(QSize(16, 16));
    cmdInfo = new QPushButton(this);
    named(cmdInfo, "cmdInfo");
    cmdInfo->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    cmdInfo->setIconSize(QSize(16, 16));
    cmdInfo->setVisible(false);  // shown by the report tree for a report with a description
    imgLogo = new QLabel(this);
    named(imgLogo, "imgLogo");
    imgLogo->setPixmap(logoPicture());
    // The label only shows the address. The event filter turns a left-button release on it into
    // lblWebLink_Click.
    lblWebLink = new QLabel(kMakerHomePage, this);
    named(lblWebLink, "lblWebLink");
    lblWebLink->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblWebLink->setStyleSheet(QStringLiteral("color: #1a4fa0; text-decoration: underline;"));
    lblWebLink->setCursor(Qt::PointingHandCursor);
    lblWebLink->installEventFilter(this);

    pivReports = new owc::PivotTable(version, this);
    named(pivReports, "pivReports");
    excChart = new owc::ChartSpace(version, this);
    named(excChart, "excChart");
    timGetData = new QTimer(this);
    timGetData->setObjectName(QStringLiteral("timGetData"));
    // cmbGraphType exists only below version 10 and stays nullptr otherwise. Every later use
    // checks it first. The index starts at -1 so that no type is chosen, and subFixGraphType
    // ignores -1. The zero-values box is hidden in this variant, and fitCaptions leaves it out of
    // the options row.
    if (version < 10) {
        cmbGraphType = new QComboBox(this);
        named(cmbGraphType, "cmbGraphType");
        for (const GraphType& t : kGraphTypes) cmbGraphType->addItem(QString::fromLatin1(t.text), t.value);
        cmbGraphType->setCurrentIndex(-1);
        chkDisplayZeroValues->setVisible(false);
    }

    // Design places; subResizeForm moves what depends on the window's size.
    place(imgBG, 0, 0, kPivotLeft - 60, 12000);
    place(lblReports, kLeftColumn, 150, 1700, 255);
    place(cmdPrint, 1840, 90, 900, 360);
    place(cmdInfo, 2790, 90, 360, 360);
    place(treReports, kLeftColumn, kTreeTop, kLeftColumnWidth, 4000);
    place(cmdRemoveReport, kLeftColumn, 4530, 1480, kButtonHeight);
    place(cmdAddReport, 1670, 4530, 1480, kButtonHeight);
    place(optBoth, kLeftColumn, 4980, 800, 285);
    place(optPivot, 920, 4980, 820, 285);
    place(optGraph, 1740, 4980, 930, 285);
    place(chkDisplayZeroValues, 2700, 4980, 450, 285);
    place(imgLogo, kLeftColumn, 6000, 600, kLogoHeight);
    place(cmdSaveGraph, 780, 6000, 1200, kButtonHeight);
    if (cmbGraphType) place(cmbGraphType, 2040, 6000, 1110, kButtonHeight);
    place(lblWebLink, 9000, 120, 3000, 255);
    place(pivReports, kPivotLeft, kPivotTop, 8000, 3000);
    place(excChart, kPivotLeft, 3600, 8000, 3000);
    // The starting size is 12600 by 8400 twips. The later layout works from whatever size the
    // window actually gets.
    resize(px(12600), py(8400));

    // Any view choice lays the window out again, showing or hiding the pivot table, the chart and
    // the save button.
    connect(optBoth, &QRadioButton::clicked, this, [this] { subResizeForm(); });
    connect(optPivot, &QRadioButton::clicked, this, [this] { subResizeForm(); });
    connect(optGraph, &QRadioButton::clicked, this, [this] { subResizeForm(); });
    connect(chkDisplayZeroValues, &QCheckBox::clicked, this, [this] { chkDisplayZeroValues_Click(); });
    connect(cmdAddReport, &QPushButton::clicked, this, [this] { subShowSaveReport(this); });
    connect(cmdRemoveReport, &QPushButton::clicked, this, [this] { subHandleRemoveClick(this); });
    connect(cmdSaveGraph, &QPushButton::clicked, this, [this] { subSavePictureClick(this); });
    connect(cmdPrint, &QPushButton::clicked, this, [] { subPrintOut(); });
    connect(cmdInfo, &QPushButton::clicked, this, [this] { cmdInfo_Click(); });
    connect(treReports, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) { treReports_NodeClick(node); });
    connect(timGetData, &QTimer::timeout, this, [this] { timGetData_Timer(); });
    if (cmbGraphType) {
        // This is connected after the list is filled and its index set to -1, so building the list
        // does not change the chart.
        connect(cmbGraphType, &QComboBox::currentIndexChanged, this, [this] { subFixGraphType(); });
    }
    // Called last, because Form_Load and the timer it starts use controls and connections made
    // above.
    Form_Load();
}

frmStats::~frmStats() = default;

// Version 10 runs the start-up steps without a guard. Versions 9 and 11 log the step, run it and
// send any exception to HL_HANDLE_ERROR under their own procedure name. Version 9 skips
// subResizeForm here and gets its layout from resizeEvent. The timer is not single-shot, so
// timGetData_Timer stops it on the first tick.
void frmStats::Form_Load() {
    auto steps = [this] {
        timGetData->setInterval(200);
        timGetData->start();
        subEnsureVisibleTaskBar(this, QString());
        subSetCaptions();
        if (m_version >= 10) {
            subResizeForm();
            pivReports->setAllowDetails(true);
        }
    };
    if (m_version == 10) {
        steps();
        return;
    }
    const QString procedure = m_version >= 11 ? QStringLiteral("frmStats2003.Form_Load") : QStringLiteral("frmStats2K.Form_Load");
    try {
        subLogStep(m_version >= 11 ? QStringLiteral("Opening frmStats2003") : QStringLiteral("Opening frmStats2K"));
        steps();
        if (m_version >= 11) setWindowTitle(strAppTitle);
    } catch (...) {
        HL_HANDLE_ERROR(procedure);
    }
}

// Captions come first, then the tooltip, and fitCaptions runs last because the new captions change
// the widths the rows need.
void frmStats::subSetCaptions() {
    subSetFormCaptions(this);
    cmdAddReport->setToolTip(phrase("LNGSAVEASNEWREPORT"));
    fitCaptions();
}

void frmStats::treReports_NodeClick(QTreeWidgetItem* node) { subOpenSelectedNode(node, this); }

void frmStats::timGetData_Timer() {
    // Runs once, after the start-up has bound the pivot table; in every variant.
    timGetData->stop();
    // The order matters. The tree is filled before the chart is bound to the pivot table. On
    // version 9 the change connection exists before subSetDefaultSel, so the default selection
    // also rebuilds the chart.
    auto fill = [this] {
        subFillReportTree(this);
        excChart->setDataSource(pivReports);
        if (m_version < 10) {
            excChart->ChartsAdd();
            // From here the chart follows the pivot table's notification; the binding's own
            // came before the chart space had its data source, so the chart is built once now.
            connect(pivReports, &owc::PivotTable::changed, this, [this] { LoadChart(pivReports, excChart); });
            LoadChart(pivReports, excChart);
        }
        subSetDefaultSel(this);
    };
    if (m_version == 10) {
        fill();
        return;
    }
    try {
        fill();
    } catch (...) {
        HL_HANDLE_ERROR(m_version >= 11 ? QStringLiteral("frmStats2003.Form_Load") : QStringLiteral("frmStats2K.Form_Load"));
    }
}

// Every geometry value is converted to twips before the shared layout function sees it, and its
// results are converted back with px and py.
void frmStats::subResizeForm() {
    LayoutInput in;
    in.innerWidth = tx(width());
    in.innerHeight = ty(height());
    // For a top-level window whose frame is taller than its client area, the outer height is the
    // frame's height. Otherwise it is the inner height.
    in.outerHeight = ty(isWindow() && frameGeometry().height() > height() ? frameGeometry().height() : height());
    in.webLinkWidth = tx(lblWebLink->width());
    in.pivotTop = ty(pivReports->y());
    in.pivotLeft = tx(pivReports->x());
    in.pivotWidth = tx(pivReports->width());
    in.pivotHeight = ty(pivReports->height());
    in.treeTop = ty(treReports->y());
    in.logoHeight = ty(imgLogo->height());
    // Both wins if checked, then Pivot; Graph is taken only when neither is checked.
    in.view = optBoth->isChecked() ? ViewChoice::Both : optPivot->isChecked() ? ViewChoice::Pivot : ViewChoice::Graph;
    in.xpLayout = isXPLayout();
    in.twipsPerPixelX = win::twipsPerPixelX();
    in.twipsPerPixelY = win::twipsPerPixelY();
    const LayoutResult r = hl::cv::subResizeForm(in);

    // The web link is moved even when the layout function declines to lay out the rest.
    lblWebLink->move(px(r.webLinkLeft), lblWebLink->y());
    // When nothing was laid out, only the caption rows are refitted.
    if (!r.laidOut) {
        fitCaptions();
        return;
    }
    // The new largest size first: the pivot table keeps to its largest size, so a size set
    // before it would be cut to the old one.
    pivReports->setMaxHeight(r.pivotMaxHeight);
    pivReports->setMaxWidth(r.pivotMaxWidth);
    // Sizes that come back empty leave that control's size alone. The chart keeps its x and takes
    // a new top, width and height.
    if (r.pivotHeight) pivReports->resize(px(*r.pivotWidth), py(*r.pivotHeight));
    pivReports->setVisible(r.pivotVisible);
    if (r.chartTop) excChart->setGeometry(excChart->x(), py(*r.chartTop), px(*r.chartWidth), py(*r.chartHeight));
    excChart->setVisible(r.chartVisible);
    treReports->resize(treReports->width(), py(r.treeHeight));
    setTop(cmdRemoveReport, r.removeTop);
    // The controls below the tree keep their rows under the remove button.
    setTop(cmdAddReport, r.removeTop);
    // The view options sit 450 twips below the remove button, on the same top.
    for (QWidget* w : {static_cast<QWidget*>(optBoth), static_cast<QWidget*>(optPivot), static_cast<QWidget*>(optGraph),
                       static_cast<QWidget*>(chkDisplayZeroValues)})
        setTop(w, r.removeTop + 450);
    setTop(cmdSaveGraph, r.saveGraphTop);
    setTop(imgLogo, r.logoTop);
    // Both the combo box and a place for it are needed before it is moved or its visibility
    // changed.
    if (cmbGraphType && r.graphTypeTop) {
        setTop(cmbGraphType, *r.graphTypeTop);
        cmbGraphType->setVisible(*r.graphTypeVisible);
    }
    cmdSaveGraph->setVisible(r.saveGraphVisible);
    // The background keeps its design width and stretches to the window's full height.
    imgBG->resize(imgBG->width(), height());
    fitCaptions();
}

namespace {

// A row of controls in the left column: each keeps its design width where its caption fits,
// the room left over is shared in proportion to the design widths, and when the captions
// need more than the row has, the row's font gets smaller until they fit.
struct RowControl {
    // Top-level widget whose geometry fitRow sets.
    QWidget* widget;
    // Width the widget keeps, and the ceiling on any share of spare room, whenever its caption
    // fits.
    int designWidth;  // twips
    bool text;        // its width follows its caption
    // Measured and set in bold, as lblReports is.
    bool bold = false;
};

// Places a row of controls between left and right (twips); a row given a line step may
// take a second line that far below its first.
void fitRow(const std::vector<RowControl>& row, int left, int right, int gap, const QFont& base, int lineStep = 0) {
    // A font with no point size, such as one sized in pixels, is measured from 9 points.
    QFont font = base;
    const double full = base.pointSizeF() > 0 ? base.pointSizeF() : 9.0;
    double size = full;
    // The room, like the gap, is in pixels.
    const int room = px(right - left);
    std::vector<int> needs(row.size()), frame(row.size());
    std::vector<QString> texts(row.size());
    auto fontOf = [](const QFont& f, bool bold) {
        QFont out = f;
        out.setBold(bold);
        return out;
    };
    // what a control needs besides its caption, measured once in the font it has; the trial
    // fonts are only measured, so that no font changes until the row is settled
    for (size_t i = 0; i < row.size(); ++i) {
        if (!row[i].text) continue;
        QWidget* w = row[i].widget;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) texts[i] = b->text();
        else if (auto* l = qobject_cast<QLabel*>(w)) texts[i] = l->text();
        // The frame is the width a control needs besides its caption text, such as an indicator or
        // padding: its size hint minus the caption's width in its current font.
        frame[i] = w->sizeHint().width() - QFontMetrics(w->font()).horizontalAdvance(texts[i]);
    }
    // one line at a font up to a point smaller, then two lines from the full font down
    int mostLines = 1;
    for (;;) {
        // A text control needs its frame, its caption in the trial font and one spare pixel. Any
        // other control needs its design width.
        for (size_t i = 0; i < row.size(); ++i)
            needs[i] = row[i].text ? frame[i] + QFontMetrics(fontOf(font, row[i].bold)).horizontalAdvance(texts[i]) + 1
                                   : px(row[i].designWidth);
        // the controls in lines, as many on a line as fit
        std::vector<std::vector<size_t>> lines(1);
        int used = 0;
        // Controls go on the current line until the next one would overflow the room, and a second
        // line is opened only when two are allowed.
        for (size_t i = 0; i < row.size(); ++i) {
            const int more = (lines.back().empty() ? 0 : gap) + needs[i];
            if (!lines.back().empty() && used + more > room && mostLines > 1) {
                lines.emplace_back();
                used = 0;
                lines.back().push_back(i);
                used = needs[i];
            } else {
                lines.back().push_back(i);
                used += more;
            }
        }
        // The row fits when it used no more lines than allowed and each line, with its gaps, is
        // within the room.
        bool fits = int(lines.size()) <= mostLines;
        for (const auto& line : lines) {
            int need = gap * int(line.size() - 1);
            for (size_t i : line) need += needs[i];
            fits = fits && need <= room;
        }
        // Example with a full size of 9: one line is tried at 9, 8.5 and 8. Failing at 8, the row
        // switches to two lines at 9 and shrinks again from there. Rows without a line step never
        // wrap.
        if (!fits && mostLines == 1 && lineStep > 0 && size <= full - 1.0) {
            mostLines = 2;
            size = full;
            font.setPointSizeF(size);
            continue;
        }
        // Shrinking stops at 6 points. A row that still does not fit is placed as it stands.
        if (!fits && size > 6.0) {
            size = std::max(6.0, size - 0.5);
            font.setPointSizeF(size);
            continue;
        }
        // Only a font that differs is set, so a rerun from a LayoutRequest that settles on the
        // same font changes nothing.
        for (size_t i = 0; i < row.size(); ++i)
            if (row[i].text && row[i].widget->font() != fontOf(font, row[i].bold)) row[i].widget->setFont(fontOf(font, row[i].bold));
        // Each line sits one lineStep below the previous one, starting from the first control's
        // current top.
        const int top = row.front().widget->y();
        for (size_t l = 0; l < lines.size(); ++l) {
            const auto& line = lines[l];
            // keep the design widths where they serve; share what is left in their proportion
            int spare = room - gap * int(line.size() - 1), shareable = 0;
            for (size_t i : line) {
                spare -= needs[i];
                shareable += std::max(0, px(row[i].designWidth) - needs[i]);
            }
            int x = px(left);
            for (size_t k = 0; k < line.size(); ++k) {
                const size_t i = line[k];
                int width = needs[i];
                if (spare > 0 && shareable > 0)
                    width += std::min(spare, shareable) * std::max(0, px(row[i].designWidth) - needs[i]) / shareable;
                QWidget* w = row[i].widget;
                w->setGeometry(x, top + int(l) * py(lineStep), width, w->height());
                x += width + gap;
            }
        }
        return;
    }
}

}  // namespace

// Four rows between 120 and 3150 twips, with gaps of 3, 4, 2 and 4 pixels. Only the view options
// row may wrap. The zero-values box joins that row only in the XP layout, since version 9 hides
// it.
void frmStats::fitCaptions() {
    const int right = kLeftColumn + kLeftColumnWidth;
    const QFont base = font();
    fitRow({{lblReports, 1700, true, true}, {cmdPrint, 900, true}, {cmdInfo, 360, false}}, kLeftColumn, right, 3, base);
    fitRow({{cmdRemoveReport, 1480, true}, {cmdAddReport, 1480, true}}, kLeftColumn, right, 4, base);
    std::vector<RowControl> options = {{optBoth, 800, true}, {optPivot, 820, true}, {optGraph, 930, true}};
    if (isXPLayout()) options.push_back({chkDisplayZeroValues, 450, true});
    fitRow(options, kLeftColumn, right, 2, base, kOptionLineStep);
    std::vector<RowControl> bottom = {{imgLogo, 600, false}, {cmdSaveGraph, 1200, true}};
    if (cmbGraphType) bottom.push_back({cmbGraphType, 1110, false});
    fitRow(bottom, kLeftColumn, right, 4, base);
}

bool frmStats::event(QEvent* event) {
    // a caption set anew asks its window for room
    if (event->type() == QEvent::LayoutRequest) fitCaptions();
    return QWidget::event(event);
}

// Qt's own handling runs first, so width() and height() already hold the new size when the layout
// reads them.
void frmStats::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    subResizeForm();
}

void frmStats::closeEvent(QCloseEvent* event) {
    event->accept();
    // The version 10 window ends the program with it, whatever else is open.
    if (m_version == 10) QCoreApplication::exit(0);
}

// Only a left-button release on the web link is taken and not passed on. Everything else goes to
// the default filter.
bool frmStats::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lblWebLink && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        lblWebLink_Click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Version 10 and above open the page without a guard. Version 9 reports an exception through
// HL_HANDLE_ERROR.
void frmStats::lblWebLink_Click() {
    if (m_version >= 10) {
        subOpenURL(kMakerHomePage, false);
        return;
    }
    try {
        subOpenURL(kMakerHomePage, false);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("lblWebLink_Click"));
    }
}

void frmStats::cmdInfo_Click() {
    // Only the version 11 window shows a saved report's description.
    if (m_version >= 11) subHandleInfoClick();
}

// The same choice goes to both the column and the row axis of the active view, each only when
// present. ProcessEnding is rethrown so that the program's end is not reported as an error. On
// version 10 the error numbered -2147467259 offers a yes/no download prompt instead of an error
// report. Every other error goes to HL_HANDLE_ERROR.
void frmStats::chkDisplayZeroValues_Click() {
    if (m_version == 10) subLogStep(QStringLiteral("Changing the option Display Zeros"));
    try {
        const bool value = chkDisplayZeroValues->isChecked();
        owc::PivotView* view = pivReports->ActiveView();
        if (owc::PivotAxis* axis = view->ColumnAxis()) axis->setDisplayEmptyMembers(value);
        if (owc::PivotAxis* axis = view->RowAxis()) axis->setDisplayEmptyMembers(value);
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (const vb::Error& e) {
        if (m_version == 10 && e.number() == -2147467259) {
            const int answer = fncAssistantQuestion(
                nullptr,
                phrase("LNGOWCOUTDATED"),
                win::vbYesNo);
            if (answer == win::vbYes) subOpenURL(owcDownloadAddress(), false);
            return;
        }
        HL_HANDLE_ERROR(QStringLiteral("frmStatsXP.chkDisplayZeroValues_Click"));
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("frmStatsXP.chkDisplayZeroValues_Click"));
    }
}

// Steps wrapped in resumeNext are passed over when they fail, so later steps still run. A null
// pivot table or chart space leaves everything unchanged.
void frmStats::LoadChart(owc::PivotTable* pivot, owc::ChartSpace* chartSpace) {
    if (!pivot || !chartSpace) return;
    resumeNext([&] {
        // A data source is set only when the chart space has none, so an existing binding is kept.
        if (chartSpace->ChartDataSourcesCount() == 0) chartSpace->setDataSource(pivot);
    });
    const owc::ChartConstants& c = chartSpace->Constants();
    // the steps below change the chart one by one: it is drawn once, at the end
    chartSpace->holdDrawing(true);
    struct Release {
        owc::ChartSpace* space;
        ~Release() { space->holdDrawing(false); }
    } release{chartSpace};
    // The first chart is reused, and one is added only when there is none.
    owc::Chart* chart = chartSpace->ChartsCount() > 0 ? chartSpace->Charts(0) : chartSpace->ChartsAdd();
    if (!chart) return;
    resumeNext([&] { chart->setHasLegend(true); });
    owc::PivotView* view = pivot->ActiveView();
    resumeNext([&] { chart->setHasTitle(true); });
    resumeNext([&] { chart->Title()->setCaption(view->TitleBar()->Caption()); });
    owc::PivotTotals* totals = view->DataAxis()->Totals();
    const int count = totals->Count();
    // Series come from the pivot table's columns and categories from its rows, whatever the number
    // of totals.
    resumeNext([&] { chart->SetData(c.chDimSeriesNames, 0, c.chPivotColumns); });
    resumeNext([&] { chart->SetData(c.chDimCategories, 0, c.chPivotRows); });
    // Gives the axis at this position the number format and caption of that total, and the given
    // scale orientation.
    auto titleAxis = [&](int position, int total, int orientation) {
        owc::ChartAxis* axis = chart->Axes(position);
        if (!axis) return;
        resumeNext([&] { axis->setNumberFormat(totals->Item(total)->NumberFormat()); });
        resumeNext([&] { axis->setHasTitle(true); });
        resumeNext([&] { axis->Title()->setCaption(totals->Item(total)->Caption()); });
        resumeNext([&] { axis->Scaling()->setOrientation(orientation); });
    };
    // The number of data totals picks the chart. One total gives values. Two give a scatter chart
    // with total 0 as Y and total 1 as X. Three or more give a bubble chart whose third total sets
    // the size, and any further totals are not charted. With no totals, only the legend, title,
    // series and categories are set.
    if (count == 1) {
        resumeNext([&] { chart->SetData(c.chDimValues, 0, 0); });
        // The axes are titled only when the chart has more than one axis.
        if (chart->AxesCount() > 1) {
            if (owc::ChartAxis* bottom = chart->Axes(c.chAxisPositionBottom)) {
                resumeNext([&] { bottom->setNumberFormat(totals->Item(0)->NumberFormat()); });
                resumeNext([&] { bottom->setHasTitle(true); });
                resumeNext([&] { bottom->Title()->setCaption(totals->Item(0)->Caption()); });
            }
            // The values run from the bottom up; only a bar chart, whose left axis holds
            // the categories, lists them from the top down.
            if (owc::ChartAxis* left = chart->Axes(c.chAxisPositionLeft))
                resumeNext([&] {
                    left->Scaling()->setOrientation(isBarType(chart->Type()) ? c.chScaleOrientationMaxMin
                                                                               : c.chScaleOrientationMinMax);
                });
        }
    } else if (count == 2) {
        resumeNext([&] {
            if (chart->Type() != c.chChartTypeScatterMarkers) chart->setType(c.chChartTypeScatterMarkers);
        });
        resumeNext([&] { chart->SetData(c.chDimYValues, 0, 0); });
        resumeNext([&] { chart->SetData(c.chDimXValues, 0, 1); });
        titleAxis(c.chAxisPositionLeft, 0, c.chScaleOrientationMinMax);
        titleAxis(c.chAxisPositionBottom, 1, c.chScaleOrientationMinMax);
    } else if (count >= 3) {
        resumeNext([&] {
            if (chart->Type() != c.chChartTypeBubble) chart->setType(c.chChartTypeBubble);
        });
        resumeNext([&] { chart->SetData(c.chDimYValues, 0, 0); });
        resumeNext([&] { chart->SetData(c.chDimXValues, 0, 1); });
        resumeNext([&] { chart->SetData(c.chDimBubbleValues, 0, 2); });
        titleAxis(c.chAxisPositionLeft, 0, c.chScaleOrientationMinMax);
        titleAxis(c.chAxisPositionBottom, 1, c.chScaleOrientationMinMax);
        // Example: a title "Hours" with a third total "Cost" becomes "Hours", two spaces, and the
        // LNGBUBBLESIZE phrase with "Cost" filled in.
        resumeNext([&] {
            chart->Title()->setCaption(chart->Title()->Caption() + QStringLiteral("  ") +
                                       phrase("LNGBUBBLESIZE").arg(totals->Item(2)->Caption()));
        });
    }
}

// Without a first chart, the message is "Subscript out of range". Index -1 and item data that is
// not a number change nothing. Only a vb::Error from setType is caught, and its description is
// shown in an OK box.
void frmStats::subFixGraphType() {
    if (!cmbGraphType) return;
    QString error;
    owc::Chart* chart = excChart->Charts(0);
    if (!chart) {
        error = QStringLiteral("Subscript out of range");
    } else if (cmbGraphType->currentIndex() >= 0) {
        bool numeric = false;
        const int value = cmbGraphType->currentData().toInt(&numeric);
        if (numeric) {
            try {
                chart->setType(value);
            } catch (const vb::Error& e) {
                error = e.description();
            }
        }
    }
    if (!error.isEmpty()) win::MsgBox(error, win::vbOKOnly);
}

}  // namespace hl::cv
