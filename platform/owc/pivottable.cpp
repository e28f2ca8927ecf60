// The pivot table's window: areas, grid, field list, dragging fields and the picture.
#include "pivottable.h"

#include "gifwriter.h"

#include "platform/vb/error.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

namespace owc {

namespace {

// Passed as the source of every vb::Error that ExportPicture throws.
const QString kSource = QStringLiteral("PivotTable");
// One flag for the whole program rather than per table: setPictureExportUnavailable writes it and
// ExportPicture checks it before anything else, so setting it on one table affects every
// PivotTable.
bool g_exportUnavailable = false;

// Data roles stored on the field list's tree items. The name role is on dimension, level and
// measure items, the level role only on level items, and the measure flag only on measure items.
// eventFilter reads all three on a press to describe the drag.
constexpr int kRoleName = Qt::UserRole + 1;
constexpr int kRoleLevel = Qt::UserRole + 2;
constexpr int kRoleMeasure = Qt::UserRole + 3;
// The width the field list opens with.
constexpr int kSideWidth = 200;

// Picked by int(area) in fillAreas, so the order of these texts must follow the values of
// PivotArea for Filter, Column and Row.
const char* kDropHint[] = {"", "Drop Row Fields Here", "Drop Column Fields Here", "Drop Filter Fields Here",
                           "Drop Totals or Detail Fields Here"};

}  // namespace

// ---- the grid: headings and cells of the view, asked for only where painted ----------

class PivotGridModel : public QAbstractTableModel {
public:
    // Keeps a pointer to the PivotModel and caches nothing. Every count and cell is worked out
    // from the PivotModel each time a view asks.
    explicit PivotGridModel(PivotModel* model, QObject* parent) : QAbstractTableModel(parent), m_model(model) {}

    // A reset with nothing in between makes every attached view ask again for its counts and data.
    // modelChanged calls it after the PivotModel has changed.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }
    // One heading column per row position, and at least one so that a "Total" heading column
    // exists when no row fields are placed. For example, rows at two positions give two heading
    // columns.
    int headingColumns() const { return std::max<int>(1, int(m_model->rowPositions().size())); }
    int columnPositionRows() const { return std::max<int>(1, int(m_model->columnPositions().size())); }
    // One heading row per column position, plus one row for the totals' captions when there is
    // more than one total. For example, one column position and three totals give two heading
    // rows. With a single total, its caption goes into the top-left corner instead.
    int headingRows() const { return columnPositionRows() + (m_model->totalCount() > 1 ? 1 : 0); }
    // The number of grid columns each column item spans, at least one so the divisions by it in
    // data and headingAt never divide by zero.
    int totals() const { return std::max(1, m_model->totalCount()); }

    // A flat table: a valid parent or an unbound model gives no rows at all.
    int rowCount(const QModelIndex& parent = {}) const override
    {
        if (parent.isValid() || !m_model->isBound()) return 0;
        return headingRows() + int(m_model->rowItems().size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        if (parent.isValid() || !m_model->isBound()) return 0;
        // Each column item spans totals() columns side by side. For example, 2 heading columns, 4
        // column items and 3 totals give 2 + 4 × 3 = 14 columns.
        return headingColumns() + int(m_model->columnItems().size()) * totals();
    }

    // The heading text of an item at a position: its member's caption on the item that
    // starts the member's group, the subtotal or grand total text at its own position.
    static QString heading(const QList<PivotItem>& items, int i, int p, const QList<QPair<int, int>>& positions,
                           const PivotModel* model, bool* expandable = nullptr, bool* expanded = nullptr)
    {
        const PivotItem& item = items[i];
        // A grand total shows its text only at the first position; its other heading cells stay
        // blank.
        if (item.kind == PivotItem::GrandTotal) return p == 0 ? item.text() : QString();
        // Positions past the item's keys, or with an empty key, are blank because the item does
        // not reach that deep.
        if (p >= item.keys.size() || item.keys[p].isEmpty()) return {};
        // A subtotal shows its text at its own position.
        if (item.kind == PivotItem::Subtotal && p == item.position) return item.text();
        if (item.kind == PivotItem::Subtotal && p < item.position) {
            // shown on the group's first line already
        }
        // When the previous item has the same keys at every position up to p, this cell repeats
        // its group and stays blank, so a caption shows only on its group's first line. For
        // example, keys (A,x) then (A,y): the second item is blank at p=0 and shows y at p=1.
        if (i > 0) {
            const PivotItem& before = items[i - 1];
            bool same = before.kind != PivotItem::GrandTotal;
            for (int j = 0; j <= p && same; ++j) same = j < before.keys.size() && before.keys[j] == item.keys[j];
            if (same) return {};
        }
        // A subtotal at a position before its own shows nothing.
        if (item.kind == PivotItem::Subtotal) return {};
        // Each position pairs a dimension index with a level index. A caption is expandable when
        // its dimension has a level below this one, and open when the model reports this member as
        // expanded. The out flags are written only on this path, where a caption is returned.
        const auto [d, l] = positions[p];
        const auto& dim = model->cube()->dimensions()[d];
        const bool lower = l + 1 < dim.levels.size();
        const bool open = lower && model->isExpanded(dim.name, dim.levels[l].name, item.keys[p]);
        if (expandable) *expandable = lower;
        if (expanded) *expanded = open;
        return item.captions[p];
    }

    // Gives the background, alignment, font and text roles. htmlTables and render read the same
    // roles, so a change here shows up on screen and in both exports.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid()) return {};
        const int r = index.row(), c = index.column();
        const int hr = headingRows(), hc = headingColumns();
        // Heading cells get the grey background and left alignment; data cells are right aligned.
        // htmlTables tells headings apart by this background alone.
        const bool headingCell = r < hr || c < hc;
        if (role == Qt::BackgroundRole)
            return headingCell ? QVariant(QColor(0xE6, 0xE6, 0xE6)) : QVariant();
        if (role == Qt::TextAlignmentRole)
            return headingCell ? QVariant(int(Qt::AlignLeft | Qt::AlignVCenter)) : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
        if (role == Qt::FontRole) {
            // Data cells whose row item or column item is not a Member, such as a subtotal or
            // grand total, are drawn bold.
            if (r >= hr && c >= hc) {
                const PivotItem& ri = m_model->rowItems()[r - hr];
                const PivotItem& ci = m_model->columnItems()[(c - hc) / totals()];
                if (ri.kind != PivotItem::Member || ci.kind != PivotItem::Member) {
                    QFont f;
                    f.setBold(true);
                    return f;
                }
            }
            return {};
        }
        if (role != Qt::DisplayRole) return {};
        // The corner cells show the caption of the only total when there is exactly one total;
        // otherwise they are blank.
        if (r < hr && c < hc) {
            if (r == 0 && c == 0 && m_model->totalCount() == 1) return m_model->total(0)->Caption();
            return {};
        }
        if (r < hr) {
            // The column index splits into a column item and the total within it. For example,
            // with hc=1 and 3 totals, column 8 gives item (8-1)/3 = 2 and total (8-1)%3 = 1.
            const int ci = (c - hc) / totals(), t = (c - hc) % totals();
            // The row below the column positions exists only with more than one total, and it
            // carries each total's caption.
            if (r >= columnPositionRows()) return m_model->total(t) ? m_model->total(t)->Caption() : QString();
            // Member captions stand only over the first column of each item's span of totals.
            if (t != 0) return {};
            if (m_model->columnPositions().isEmpty()) return r == 0 ? QStringLiteral("Total") : QString();
            return marked(m_model->columnItems(), ci, r, m_model->columnPositions());
        }
        if (c < hc) {
            if (m_model->rowPositions().isEmpty()) return c == 0 ? QStringLiteral("Total") : QString();
            return marked(m_model->rowItems(), r - hr, c, m_model->rowPositions());
        }
        // A data cell's text comes from the model by row item, column item and total index.
        return m_model->text(r - hr, (c - hc) / totals(), (c - hc) % totals());
    }

    // Puts "+ " before a closed expandable caption and a minus sign before an open one.
    // gridClicked toggles exactly the cells that carry one of these marks.
    QString marked(const QList<PivotItem>& items, int i, int p, const QList<QPair<int, int>>& positions) const
    {
        bool expandable = false, expanded = false;
        const QString text = heading(items, i, p, positions, m_model, &expandable, &expanded);
        if (text.isEmpty() || !expandable) return text;
        return (expanded ? QStringLiteral("\u2212 ") : QStringLiteral("+ ")) + text;
    }

private:
    PivotModel* m_model;
};

// ---- the window -----------------------------------------------------------------------

namespace {

// Builds the tinted frame of a drop area, named "area" plus the area's number. The row area lays
// its chips out top to bottom; the others lay them side by side. fillAreas later refills it
// through frame->layout().
QFrame* areaFrame(QWidget* parent, PivotArea area, bool vertical)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("area%1").arg(int(area)));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAutoFillBackground(true);
    QPalette pal = frame->palette();
    pal.setColor(QPalette::Window, QColor(0xF4, 0xF4, 0xF8));
    frame->setPalette(pal);
    QBoxLayout* layout = vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(frame)) : new QHBoxLayout(frame);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(3);
    frame->setMinimumHeight(26);
    return frame;
}

// Takes out every item. Widgets are hidden at once but deleted only later from the event loop.
// This matters because fillAreas can run while one of these buttons is still inside its own mouse
// event, after a drop started on it has changed the model.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

}  // namespace

// Builds a splitter with two sides. The main side holds the title, tool bar, filter area, and a
// grid layout with the column area above the grid and the row area to its left. The other side
// holds the field list and the toolbox. The last step fills everything from the model's current
// state.
PivotTable::PivotTable(int version, QWidget* parent)
    : QWidget(parent), m_version(version), m_model(new PivotModel(this)), m_gridModel(new PivotGridModel(m_model, this))
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(splitter);

    auto* main = new QWidget(splitter);
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);
    m_title = new QLabel(main);
    m_title->setObjectName(QStringLiteral("titleBar"));
    m_title->setAutoFillBackground(true);
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::Window, QColor(0x33, 0x44, 0x66));
    pal.setColor(QPalette::WindowText, Qt::white);
    m_title->setPalette(pal);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_title->setContentsMargins(4, 2, 4, 2);
    column->addWidget(m_title);
    // The tool bar must exist before the closing modelChanged call, because applyOptions sets the
    // checked state of its actions.
    makeToolBar(main);
    column->addWidget(m_toolBar);
    m_filterArea = areaFrame(main, PivotArea::Filter, false);
    column->addWidget(m_filterArea);
    auto* body = new QGridLayout;
    body->setSpacing(2);
    m_columnArea = areaFrame(main, PivotArea::Column, false);
    m_rowArea = areaFrame(main, PivotArea::Row, true);
    m_rowArea->setMinimumWidth(90);
    m_grid = new QTableView(main);
    m_grid->setObjectName(QStringLiteral("grid"));
    m_grid->setModel(m_gridModel);
    m_grid->horizontalHeader()->hide();
    m_grid->verticalHeader()->hide();
    // Rows keep a fixed height of the font's line plus 6; render uses the same height for its
    // lines.
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // kColumnWidth is both the starting width and the smallest width columnWidthFor returns.
    m_grid->horizontalHeader()->setDefaultSectionSize(kColumnWidth);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setShowGrid(true);
    body->addWidget(m_columnArea, 0, 1);
    body->addWidget(m_rowArea, 1, 0);
    body->addWidget(m_grid, 1, 1);
    body->setColumnStretch(1, 1);
    body->setRowStretch(1, 1);
    column->addLayout(body, 1);

    auto* side = new QWidget(splitter);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(2, 2, 2, 2);
    m_fieldList = new QTreeWidget(side);
    m_fieldList->setObjectName(QStringLiteral("fieldList"));
    m_fieldList->setHeaderLabel(QStringLiteral("PivotTable Field List"));
    sideLayout->addWidget(m_fieldList, 1);
    m_toolbox = new QWidget(side);
    m_toolbox->setObjectName(QStringLiteral("propertyToolbox"));
    auto* tb = new QVBoxLayout(m_toolbox);
    tb->setContentsMargins(0, 0, 0, 0);
    m_subtotalBox = new QCheckBox(QStringLiteral("Subtotals"), m_toolbox);
    m_grandTotalBox = new QCheckBox(QStringLiteral("Grand totals"), m_toolbox);
    tb->addWidget(m_subtotalBox);
    tb->addWidget(m_grandTotalBox);
    sideLayout->addWidget(m_toolbox);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    m_side = side;

    // The check boxes write to the model only when their state differs from the model's.
    // modelChanged sets them with signals blocked, so its updates are not written back.
    connect(m_subtotalBox, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_model->DisplaySubtotals()) m_model->setDisplaySubtotals(on);
    });
    connect(m_grandTotalBox, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_model->DisplayGrandTotals()) m_model->setDisplayGrandTotals(on);
    });
    connect(m_grid, &QTableView::clicked, this, &PivotTable::gridClicked);
    // Drags from the field list start in eventFilter through this filter on its viewport; the
    // field buttons get the same filter in fillAreas.
    m_fieldList->viewport()->installEventFilter(this);
    connect(m_model, &PivotModel::changed, this, &PivotTable::modelChanged);
    connect(m_model, &PivotModel::optionsChanged, this, &PivotTable::applyOptions);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The grid's menu receives the cell under the mouse, while the areas' menus receive neither a
    // cell nor a field.
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { showContextMenu(m_grid->viewport()->mapToGlobal(at), m_grid->indexAt(at), {}); });
    for (QWidget* area : {static_cast<QWidget*>(m_filterArea), static_cast<QWidget*>(m_columnArea), static_cast<QWidget*>(m_rowArea)}) {
        area->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(area, &QWidget::customContextMenuRequested, this,
                [this, area](const QPoint& at) { showContextMenu(area->mapToGlobal(at), {}, {}); });
    }
    // The first fill of title, options, field list, areas and grid.
    modelChanged();
}

// The tool bar's actions only write to the model. Their checked state comes back through
// applyOptions, so the model stays the one place these options are kept.
void PivotTable::makeToolBar(QWidget* parent)
{
    m_toolBar = new QToolBar(parent);
    m_toolBar->setObjectName(QStringLiteral("pivotToolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_toolBar->setIconSize(QSize(16, 16));
    auto add = [this](const char* name, const QString& text, bool checkable) {
        QAction* a = m_toolBar->addAction(text);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(checkable);
        return a;
    };
    m_fieldListAction = add("actionFieldList", QStringLiteral("Field List"), true);
    m_fieldListAction->setToolTip(QStringLiteral("Shows or hides the field list, from which fields are dragged onto the view"));
    // triggered hands over the action's new checked state, which becomes the field list option.
    connect(m_fieldListAction, &QAction::triggered, this, [this](bool on) { m_model->setDisplayFieldList(on); });
    m_toolBar->addSeparator();
    m_subtotalsAction = add("actionSubtotals", QStringLiteral("Subtotals"), true);
    connect(m_subtotalsAction, &QAction::triggered, this, [this](bool on) { m_model->setDisplaySubtotals(on); });
    QAction* expand = add("actionExpand", QStringLiteral("Expand"), false);
    connect(expand, &QAction::triggered, this, [this] { expandSelected(true); });
    QAction* collapse = add("actionCollapse", QStringLiteral("Collapse"), false);
    connect(collapse, &QAction::triggered, this, [this] { expandSelected(false); });
}

// The field a heading cell of the grid shows, and its member's key there (empty for a cell
// that is no heading).
PivotTable::HeadingAt PivotTable::headingAt(const QModelIndex& index) const
{
    // Stays empty for cells that are not headings and for an unbound model.
    HeadingAt out;
    if (!index.isValid() || !m_model->isBound()) return out;
    const int hr = m_gridModel->headingRows(), hc = m_gridModel->headingColumns();
    const int r = index.row(), c = index.column();
    const QList<PivotItem>* items = nullptr;
    const QList<QPair<int, int>>* positions = nullptr;
    int i = 0, p = 0;
    // A row heading cell: the item is the row below the heading rows, and the position is the
    // column.
    if (r >= hr && c < hc && !m_model->rowPositions().isEmpty()) {
        items = &m_model->rowItems();
        positions = &m_model->rowPositions();
        i = r - hr;
        p = c;
    } else if (r < m_gridModel->columnPositionRows() && c >= hc && !m_model->columnPositions().isEmpty()) {
        items = &m_model->columnItems();
        positions = &m_model->columnPositions();
        i = (c - hc) / m_gridModel->totals();
        p = r;
    } else {
        return out;
    }
    // Drops indices outside the items or positions, for example a cell of the single heading
    // column that stands in when no row field is placed.
    if (i < 0 || i >= items->size() || p >= positions->size()) return out;
    const auto [d, l] = (*positions)[p];
    const auto& dim = m_model->cube()->dimensions()[d];
    out.dimension = dim.name;
    out.level = dim.levels[l].name;
    bool expandable = false, expanded = false;
    // Dimension and level are set for any heading cell of a field, but key and expand flags only
    // when the cell shows a caption. A blank repeat cell therefore leads expandSelected to act on
    // the whole field.
    if (!PivotGridModel::heading(*items, i, p, *positions, m_model, &expandable, &expanded).isEmpty()) {
        out.key = (*items)[i].keys[p];
        out.expandable = expandable;
        out.expanded = expanded;
    }
    return out;
}

// Works on the grid's current cell in three cases: an expandable member toggles alone, a heading
// cell of a field expands or collapses that whole field, and any other cell acts on every row and
// column field.
void PivotTable::expandSelected(bool on)
{
    if (!m_model->isBound()) return;
    const HeadingAt h = headingAt(m_grid->currentIndex());
    try {
        if (h.expandable) {
            // the member chosen in the grid
            m_model->setExpanded(h.dimension, h.level, h.key, on);
        } else if (!h.dimension.isEmpty()) {
            m_model->expandAll(h.dimension, on);
        } else {
            // nothing chosen: every field of the rows and columns
            const auto cube = m_model->cube();
            QStringList names;
            for (PivotArea area : {PivotArea::Row, PivotArea::Column})
                for (const PivotField& f : m_model->fields(area)) names << cube->dimensions()[f.dimension].name;
            for (const QString& name : names) m_model->expandAll(name, on);
        }
    } catch (const vb::Error&) {
        // a member that has no level below: nothing to open
    }
}

// The menu deletes itself when closed and is kept in m_menu. The field it names comes from the
// field given, else from the heading cell's dimension, else from the total of a data cell's
// column.
void PivotTable::showContextMenu(const QPoint& globalPos, const QModelIndex& cell, const QString& field)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("pivotMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* list = menu->addAction(QStringLiteral("Field List"));
    list->setObjectName(QStringLiteral("menuFieldList"));
    list->setCheckable(true);
    list->setChecked(m_model->DisplayFieldList());
    connect(list, &QAction::triggered, this, [this](bool on) { m_model->setDisplayFieldList(on); });
    const HeadingAt h = headingAt(cell);
    QString name = field.isEmpty() ? h.dimension : field;
    // For a data cell the total is the column's offset modulo the number of totals. For example,
    // with 2 heading columns and 3 totals, column 7 gives (7-2)%3 = 2, the third total.
    if (name.isEmpty() && cell.isValid() && cell.row() >= m_gridModel->headingRows() &&
        cell.column() >= m_gridModel->headingColumns() && m_model->totalCount() > 0)
        name = m_model->total((cell.column() - m_gridModel->headingColumns()) % m_gridModel->totals())->measure();
    QAction* remove = menu->addAction(name.isEmpty() ? QStringLiteral("Remove Field") : QStringLiteral("Remove Field %1").arg(name));
    remove->setObjectName(QStringLiteral("menuRemoveField"));
    // Remove is offered only for a name the model has placed in some area.
    remove->setEnabled(!name.isEmpty() && m_model->areaOf(name) != PivotArea::None);
    // A failing removal is ignored, so the menu leaves the view as it was.
    connect(remove, &QAction::triggered, this, [this, name] {
        try {
            m_model->removeField(name);
        } catch (const vb::Error&) {
        }
    });
    menu->addSeparator();
    QAction* expand = menu->addAction(QStringLiteral("Expand"));
    expand->setObjectName(QStringLiteral("menuExpand"));
    QAction* collapse = menu->addAction(QStringLiteral("Collapse"));
    collapse->setObjectName(QStringLiteral("menuCollapse"));
    // The right-clicked cell becomes current because expandSelected acts on the grid's current
    // index.
    if (cell.isValid()) m_grid->setCurrentIndex(cell);
    // Expand is off only for an expandable member that is already open, and Collapse only for one
    // that is closed. Other cells keep both on, as they act on a whole field or on all fields.
    expand->setEnabled(m_model->isBound() && (!h.expandable || !h.expanded));
    collapse->setEnabled(m_model->isBound() && (!h.expandable || h.expanded));
    connect(expand, &QAction::triggered, this, [this] { expandSelected(true); });
    connect(collapse, &QAction::triggered, this, [this] { expandSelected(false); });
    QAction* subtotals = menu->addAction(QStringLiteral("Subtotals"));
    subtotals->setObjectName(QStringLiteral("menuSubtotals"));
    subtotals->setCheckable(true);
    subtotals->setChecked(m_model->DisplaySubtotals());
    connect(subtotals, &QAction::triggered, this, [this](bool on) { m_model->setDisplaySubtotals(on); });
    m_menu = menu;
    menu->popup(globalPos);
}

// Disconnecting first keeps the model's signals from reaching modelChanged while the child widgets
// are taken down.
PivotTable::~PivotTable()
{
    // the grid lets go of the view's items before the model goes
    disconnect(m_model, nullptr, this, nullptr);
    m_grid->setModel(nullptr);
}

// Sets the shared flag, which affects every table rather than only this one.
void PivotTable::setPictureExportUnavailable(bool unavailable) { g_exportUnavailable = unavailable; }

// Data maps to the grid's viewport and any other value to the field list's viewport. fillAreas
// asks only for Filter, Column and Row, the frames that have layouts.
QWidget* PivotTable::dropArea(PivotArea area) const
{
    switch (area) {
    case PivotArea::Row: return m_rowArea;
    case PivotArea::Column: return m_columnArea;
    case PivotArea::Filter: return m_filterArea;
    case PivotArea::Data: return m_grid->viewport();
    default: return m_fieldList->viewport();
    }
}

// Looks up the button by the "field:" name that fillAreas gives it. Total buttons share that
// prefix, so a measure's button is found the same way.
QWidget* PivotTable::fieldButton(const QString& name) const
{
    return findChild<QWidget*>(QStringLiteral("field:") + name);
}

QWidget* PivotTable::filterButton(const QString& dimension) const
{
    return findChild<QWidget*>(QStringLiteral("filter:") + dimension);
}

// Brings the side panel, its two parts, the tool bar's checked states and the widget's maximum
// size in line with the model's options.
void PivotTable::applyOptions()
{
    // The side panel is shown when either of its parts is shown.
    const bool side = m_model->DisplayFieldList() || m_model->DisplayPropertyToolbox();
    if (side && m_side->isHidden()) {
        // a list shown gets its room, also when the splitter had none left for it
        if (auto* splitter = qobject_cast<QSplitter*>(m_side->parentWidget())) {
            // When the side panel comes back, the splitter hands it kSideWidth. For example, a
            // splitter 300 wide is treated as 400 and split 200/200, while one 1000 wide becomes
            // 800/200.
            const int total = std::max(splitter->width(), 2 * kSideWidth);
            m_side->setVisible(true);
            splitter->setSizes({total - kSideWidth, kSideWidth});
        }
    }
    m_side->setVisible(side);
    m_fieldList->setVisible(m_model->DisplayFieldList());
    m_toolbox->setVisible(m_model->DisplayPropertyToolbox());
    m_fieldListAction->setChecked(m_model->DisplayFieldList());
    m_subtotalsAction->setChecked(m_model->DisplaySubtotals());
    // Clamps to QWIDGETSIZE_MAX, the largest maximum a QWidget takes.
    setMaximumSize(std::min(m_model->MaxWidth(), QWIDGETSIZE_MAX), std::min(m_model->MaxHeight(), QWIDGETSIZE_MAX));
}

// Runs on every change of the model, in order: title, check boxes, options, field list, areas,
// grid reset and column widths. It then re-emits changed.
void PivotTable::modelChanged()
{
    m_title->setText(m_model->ActiveView()->TitleBar()->Caption());
    m_title->setVisible(m_model->ActiveView()->TitleBar()->Visible());
    {
        // The blockers keep the check boxes' toggled handlers from writing these values back to
        // the model.
        const QSignalBlocker a(m_subtotalBox), b(m_grandTotalBox);
        m_subtotalBox->setChecked(m_model->DisplaySubtotals());
        m_grandTotalBox->setChecked(m_model->DisplayGrandTotals());
    }
    applyOptions();
    // The field list is rebuilt only when the cube changes, identified by connection string and
    // data member joined with a newline; an unbound model gives an empty key.
    const QString cube = m_model->isBound() ? m_model->ConnectionString() + QLatin1Char('\n') + m_model->DataMember() : QString();
    if (cube != m_boundCube) {
        m_boundCube = cube;
        fillFieldList();
    }
    fillAreas();
    // The reset comes before fitColumns, because the widths are read from the grid model's rows
    // and data.
    m_gridModel->reload();
    fitColumns();
    Q_EMIT changed();
}

// Lists each dimension as a top item with its levels beneath, then a "Totals" group with the
// measures. A top item carries no level, so dragging it adds the field without one. The "Totals"
// item has no name role, so pressing it starts no drag.
void PivotTable::fillFieldList()
{
    m_fieldList->clear();
    if (!m_model->isBound()) return;
    const auto cube = m_model->cube();
    for (const olap::Dimension& d : cube->dimensions()) {
        auto* top = new QTreeWidgetItem(m_fieldList, {d.name});
        top->setData(0, kRoleName, d.name);
        for (const olap::Level& l : d.levels) {
            auto* item = new QTreeWidgetItem(top, {l.name});
            item->setData(0, kRoleName, d.name);
            item->setData(0, kRoleLevel, l.name);
        }
    }
    auto* totals = new QTreeWidgetItem(m_fieldList, {QStringLiteral("Totals")});
    for (const olap::MeasureDef& m : cube->measures()) {
        auto* item = new QTreeWidgetItem(totals, {m.name});
        item->setData(0, kRoleName, m.name);
        item->setData(0, kRoleMeasure, true);
    }
    totals->setExpanded(true);
}

// Rebuilds the Filter, Column and Row areas from the model. An empty area gets its hint label, and
// each field gets a chip made of a name button and a filter button. Total buttons are then put at
// the top of the row area.
void PivotTable::fillAreas()
{
    for (PivotArea area : {PivotArea::Filter, PivotArea::Column, PivotArea::Row}) {
        QWidget* frame = dropArea(area);
        clearLayout(frame->layout());
        const QStringList names = m_model->fieldNames(area);
        if (names.isEmpty()) {
            auto* hint = new QLabel(QString::fromLatin1(kDropHint[int(area)]), frame);
            hint->setEnabled(false);
            frame->layout()->addWidget(hint);
        }
        for (const QString& name : names) {
            auto* chip = new QWidget(frame);
            auto* h = new QHBoxLayout(chip);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(0);
            auto* button = new QToolButton(chip);
            button->setObjectName(QStringLiteral("field:") + name);
            button->setText(name);
            button->installEventFilter(this);
            button->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(button, &QWidget::customContextMenuRequested, this,
                    [this, button, name](const QPoint& at) { showContextMenu(button->mapToGlobal(at), {}, name); });
            auto* filter = new QToolButton(chip);
            filter->setObjectName(QStringLiteral("filter:") + name);
            filter->setText(QStringLiteral("\u25BE"));
            const auto cube = m_model->cube();
            bool filtered = false;
            // The field's name button is set in italics when the model holds a filter on a
            // dimension of the same name.
            for (const PivotFilter& f : m_model->filters())
                filtered = filtered || cube->dimensions()[f.dimension].name == name;
            if (filtered) {
                QFont f = button->font();
                f.setItalic(true);
                button->setFont(f);
            }
            connect(filter, &QToolButton::clicked, this, [this, name] { openFilter(name); });
            h->addWidget(button);
            h->addWidget(filter);
            frame->layout()->addWidget(chip);
        }
        // The stretch at the end keeps the chips packed at the start of the area.
        if (auto* box = qobject_cast<QBoxLayout*>(frame->layout())) box->addStretch(1);
    }
    // the totals: their buttons stand in the grid's corner area's place, above the rows
    for (const QString& name : m_model->fieldNames(PivotArea::Data)) {
        auto* button = new QToolButton(m_rowArea);
        // The same "field:" prefix lets eventFilter drag total buttons and lets fieldButton find
        // them.
        button->setObjectName(QStringLiteral("field:") + name);
        button->setText(QStringLiteral("\u03A3 ") + name);
        button->installEventFilter(this);
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(button, &QWidget::customContextMenuRequested, this,
                [this, button, name](const QPoint& at) { showContextMenu(button->mapToGlobal(at), {}, name); });
        static_cast<QBoxLayout*>(m_rowArea->layout())->insertWidget(0, button);
    }
}

// Mouse presses on field list items and field buttons record a possible drag. The press itself
// passes on, so the tree and button still react. Once the mouse has moved the start distance,
// moves are consumed. The release then drops and is consumed, so the button does not also click.
bool PivotTable::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    auto* me = static_cast<QMouseEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    if (type == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
        m_drag = Drag();
        m_pressed = false;
        if (widget == m_fieldList->viewport()) {
            QTreeWidgetItem* item = m_fieldList->itemAt(me->position().toPoint());
            // Items without a name role, such as the "Totals" group, start no drag.
            if (!item || item->data(0, kRoleName).toString().isEmpty()) return false;
            m_drag.name = item->data(0, kRoleName).toString();
            m_drag.level = item->data(0, kRoleLevel).toString();
            m_drag.measure = item->data(0, kRoleMeasure).toBool();
        } else if (widget->objectName().startsWith(QLatin1String("field:"))) {
            // mid(6) cuts off the six characters of "field:".
            m_drag.name = widget->objectName().mid(6);
            // A field counts as a measure when the model has it in the Data area.
            m_drag.measure = m_model->areaOf(m_drag.name) == PivotArea::Data;
            m_drag.fromArea = true;
        } else {
            return false;
        }
        m_drag.start = me->globalPosition().toPoint();
        m_pressed = true;
        return false;
    }
    if (type == QEvent::MouseMove && m_pressed) {
        // The distance is the Manhattan length; for example, 3 pixels right and 2 down count as 5
        // against startDragDistance.
        if (!m_drag.moving && (me->globalPosition().toPoint() - m_drag.start).manhattanLength() >= QApplication::startDragDistance()) {
            m_drag.moving = true;
            QApplication::setOverrideCursor(Qt::DragMoveCursor);
        }
        return m_drag.moving;
    }
    if (type == QEvent::MouseButtonRelease && m_pressed) {
        m_pressed = false;
        if (!m_drag.moving) return false;
        QApplication::restoreOverrideCursor();
        dropAt(me->globalPosition().toPoint());
        return true;
    }
    return false;
}

// Takes a copy of the drag and resets it first, because the model changes below can rebuild the
// areas. The target is the first visible area, checked in the order Filter, Column, Row, Data,
// whose widget contains the point; otherwise it is None.
void PivotTable::dropAt(const QPoint& globalPos)
{
    const Drag drag = m_drag;
    m_drag = Drag();
    if (!m_model->isBound()) return;
    PivotArea target = PivotArea::None;
    for (PivotArea area : {PivotArea::Filter, PivotArea::Column, PivotArea::Row, PivotArea::Data}) {
        QWidget* w = dropArea(area);
        if (w->isVisible() && w->rect().contains(w->mapFromGlobal(globalPos))) {
            target = area;
            break;
        }
    }
    try {
        // A measure is added as a total only when dropped on the grid. When it came from an area
        // and is dropped outside every area, it is removed. Any other drop leaves it alone.
        if (drag.measure) {
            if (target == PivotArea::Data) m_model->addTotal(drag.name);
            else if (drag.fromArea && target == PivotArea::None) m_model->removeField(drag.name);
            return;
        }
        if (target == PivotArea::Data) return;  // a dimension is no total
        if (target == PivotArea::None) {
            if (drag.fromArea) m_model->removeField(drag.name);
            return;
        }
        // A field from the list brings the level of the item that was dragged, or none for a
        // dimension's top item.
        QString level = drag.level;
        if (drag.fromArea) {
            // a field moved keeps the level it shows
            for (PivotArea area : {PivotArea::Row, PivotArea::Column, PivotArea::Filter})
                for (const PivotField& f : m_model->fields(area))
                    if (m_model->cube()->dimensions()[f.dimension].name == drag.name)
                        level = m_model->cube()->dimensions()[f.dimension].levels[f.level].name;
        }
        m_model->addField(target, drag.name, level);
    } catch (const vb::Error&) {
        // a field the cube no longer has: nothing moves
    }
}

// Opens a dialog listing the members of the level the dimension's field currently shows, or of the
// first level when the field is not placed. The dialog ticks the members the model's filter keeps;
// an empty filter means all are ticked.
void PivotTable::openFilter(const QString& dimension)
{
    if (!m_model->isBound()) return;
    const auto cube = m_model->cube();
    int level = 0, d = -1;
    // The last dimension with this name is the one used.
    for (int i = 0; i < cube->dimensions().size(); ++i)
        if (cube->dimensions()[i].name == dimension) d = i;
    if (d < 0) return;
    for (PivotArea area : {PivotArea::Row, PivotArea::Column, PivotArea::Filter})
        for (const PivotField& f : m_model->fields(area))
            if (f.dimension == d) level = f.level;
    const olap::Level& lev = cube->dimensions()[d].levels[level];
    const QStringList kept = m_model->filter(dimension, lev.name);

    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("memberFilter"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(dimension + QStringLiteral(" - ") + lev.name);
    auto* layout = new QVBoxLayout(dialog);
    auto* list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("members"));
    // "(All)" at the top ticks or unticks every member at once; it shows whether all, none or
    // some of them are ticked.
    auto* all = new QListWidgetItem(QStringLiteral("(All)"), list);
    all->setFlags(all->flags() | Qt::ItemIsUserCheckable);
    // Members are listed by their order value, not by their place in the level.
    QVector<int> order(lev.members.size());
    for (int i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return lev.members[a].order < lev.members[b].order; });
    int ticked = 0;
    for (int i : order) {
        const olap::Member& m = lev.members[i];
        auto* item = new QListWidgetItem(m.caption, list);
        item->setData(Qt::UserRole, m.key);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        const bool keep = kept.isEmpty() || kept.contains(m.key);
        item->setCheckState(keep ? Qt::Checked : Qt::Unchecked);
        ticked += keep ? 1 : 0;
    }
    const int members = list->count() - 1;
    // For example, with 5 members, 5 ticked give Checked, 0 give Unchecked and 3 give
    // PartiallyChecked.
    auto allState = [members](int n) { return n == members ? Qt::Checked : n == 0 ? Qt::Unchecked : Qt::PartiallyChecked; };
    all->setCheckState(allState(ticked));
    // ticked is captured by value and the lambda is mutable, so the handler keeps its own running
    // count between changes.
    connect(list, &QListWidget::itemChanged, dialog, [list, all, members, allState, ticked](QListWidgetItem* item) mutable {
        if (item == all) {
            // a click on a partly ticked "(All)" ticks everything
            const Qt::CheckState state = all->checkState() == Qt::Unchecked ? Qt::Unchecked : Qt::Checked;
            const QSignalBlocker quiet(list);
            all->setCheckState(state);
            for (int i = 1; i < list->count(); ++i) list->item(i)->setCheckState(state);
            ticked = state == Qt::Checked ? members : 0;
            return;
        }
        // A single member's change moves the count by one, and "(All)" follows with signals
        // blocked.
        ticked += item->checkState() == Qt::Checked ? 1 : -1;
        const QSignalBlocker quiet(list);
        all->setCheckState(allState(ticked));
    });
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, list, dimension, name = lev.name] {
        QStringList keys;
        for (int i = 1; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked) keys << list->item(i)->data(Qt::UserRole).toString();
        // All members ticked is sent as an empty list, which means no filter.
        if (keys.size() == list->count() - 1) keys.clear();  // everything kept: no filter
        // An empty list with the first member unticked means nothing was ticked, as opposed to all
        // ticked. The dialog is then rejected, so the model's filter stays as it was.
        if (list->count() > 1 && keys.isEmpty() && list->item(1)->checkState() != Qt::Checked) {
            // nothing kept would empty the view; keep the filter as it was
            dialog->reject();
            return;
        }
        m_model->setFilter(dimension, name, keys);
        dialog->accept();
    });
    // open returns at once, and the dialog deletes itself when closed.
    dialog->open();
}

// Sets the wait cursor in every case, and shows the note over the table only when the table is
// visible. The destructor restores the cursor, so each note pairs one set with one restore.
PivotTable::ReadingNote::ReadingNote(PivotTable* table, const QString& text)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (!table || !table->isVisible())
        return;
    m_label = new QLabel(text, table);
    m_label->setObjectName(QStringLiteral("readingNote"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setAutoFillBackground(true);
    m_label->setFrameShape(QFrame::Box);
    m_label->setGeometry(table->rect().adjusted(8, 8, -8, -8));
    m_label->show();
    m_label->raise();
    // a window shown just now is drawn once the system has mapped it
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_label->repaint();
}

PivotTable::ReadingNote::~ReadingNote()
{
    delete m_label.data();
    QGuiApplication::restoreOverrideCursor();
}

// A click toggles only a cell showing an expandable member caption.
void PivotTable::gridClicked(const QModelIndex& index)
{
    const HeadingAt h = headingAt(index);
    if (h.expandable) m_model->setExpanded(h.dimension, h.level, h.key, !h.expanded);
}

// Measures each text in the font the cell is drawn in, which is bold for totals.
int PivotTable::columnWidthFor(int column) const
{
    // Every heading; the data cells of the first rows only, so that an axis of many thousand
    // members stays quick.
    constexpr int kMeasuredRows = 500;
    const int rows = m_gridModel->rowCount();
    const int headings = m_gridModel->headingRows();
    const bool headingColumn = column < m_gridModel->headingColumns();
    const QFont plain = m_grid->font();
    int widest = 0;
    for (int r = 0; r < rows; ++r) {
        // Only data columns stop early. For example, with 2 heading rows, rows 2 through 501 are
        // measured, while heading columns scan every row.
        if (r >= headings + kMeasuredRows && !headingColumn) break;
        const QModelIndex idx = m_gridModel->index(r, column);
        const QString text = m_gridModel->data(idx, Qt::DisplayRole).toString();
        if (text.isEmpty()) continue;
        const QVariant f = m_gridModel->data(idx, Qt::FontRole);
        const QFontMetrics metrics(f.isValid() ? f.value<QFont>() : plain);
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    // the cell's margins and its grid line
    return std::max(kColumnWidth, widest + 14);
}

// Fits every column, so the work grows with columns times up to 500 measured data rows.
void PivotTable::fitColumns()
{
    for (int c = 0; c < m_gridModel->columnCount(); ++c) m_grid->setColumnWidth(c, columnWidthFor(c));
}

// Draws the grid's rows with the same roles and column widths as the screen, scaled into the
// picture.
QImage PivotTable::render(int width, int height) const
{
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = this->font();
    painter.setFont(font);
    const int lineHeight = QFontMetrics(font).height() + 6;
    const int rows = m_gridModel->rowCount(), columns = m_gridModel->columnCount();
    QList<int> widths;
    int naturalWidth = 0;
    for (int c = 0; c < columns; ++c) {
        widths << columnWidthFor(c);
        naturalWidth += widths.back();
    }
    const QString title = m_model->ActiveView()->TitleBar()->Caption();
    const bool titled = m_model->ActiveView()->TitleBar()->Visible() && !title.isEmpty();
    const int top = titled ? lineHeight : 0;
    naturalWidth = std::max(naturalWidth, 1);

    // The whole view, made smaller where it is larger than the picture: every column always;
    // rows as long as their text stays readable, the rest counted on the last line.
    constexpr double kSmallest = 0.5;
    // byWidth never goes above 1, so the picture never enlarges the view. For example, width 400
    // and natural width 800 give 0.5.
    const double byWidth = std::min(1.0, double(width) / naturalWidth);
    const double byHeight = double(height) / (top + rows * lineHeight);
    double scale = byWidth;
    int shownRows = rows;
    // When the rows do not fit, scale by height as long as that stays at least min(byWidth, 0.5).
    // For example, byWidth 1, height 600 and 800 needed give a scale of 0.75 with every row shown.
    if (byHeight < byWidth) {
        if (byHeight >= std::min(byWidth, kSmallest)) {
            scale = byHeight;
        } else {
            scale = std::min(byWidth, kSmallest);
            // Otherwise the scale is held and rows are cut, keeping one line for the count. For
            // example, scale 0.5, height 300, no title and lines of 20 show int(600/20)-1 = 29
            // rows, and 40 rows give "… (+11)".
            shownRows = std::max(0, int((height / scale - top) / lineHeight) - 1);
        }
    }
    painter.scale(scale, scale);
    // The width in scaled units, so the title bar and the count line span the whole picture.
    const int drawnWidth = int(std::ceil(width / scale));
    if (titled) {
        painter.fillRect(0, 0, drawnWidth, lineHeight, QColor(0x33, 0x44, 0x66));
        painter.setPen(Qt::white);
        QFont bold = font;
        bold.setBold(true);
        painter.setFont(bold);
        painter.drawText(QRect(4, 0, drawnWidth - 8, lineHeight), Qt::AlignVCenter | Qt::AlignLeft, title);
        painter.setFont(font);
    }
    int y = top;
    for (int r = 0; r < shownRows; ++r, y += lineHeight) {
        int x = 0;
        for (int c = 0; c < columns; x += widths[c], ++c) {
            const QModelIndex idx = m_gridModel->index(r, c);
            const QRect cell(x, y, widths[c], lineHeight);
            const QVariant bg = m_gridModel->data(idx, Qt::BackgroundRole);
            if (bg.isValid()) painter.fillRect(cell, bg.value<QColor>());
            painter.setPen(QColor(0xC0, 0xC0, 0xC0));
            // The border is inset by one so neighbouring cells share a single line.
            painter.drawRect(cell.adjusted(0, 0, -1, -1));
            painter.setPen(Qt::black);
            const QVariant f = m_gridModel->data(idx, Qt::FontRole);
            painter.setFont(f.isValid() ? f.value<QFont>() : font);
            painter.drawText(cell.adjusted(3, 0, -3, 0), m_gridModel->data(idx, Qt::TextAlignmentRole).toInt(),
                             m_gridModel->data(idx, Qt::DisplayRole).toString());
        }
    }
    if (shownRows < rows) {
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(4, y, drawnWidth - 8, lineHeight), Qt::AlignVCenter | Qt::AlignLeft,
                         QStringLiteral("\u2026 (+%1)").arg(rows - shownRows));
    }
    return image;
}

// Exports the grid as HTML tables whose data columns are split into bands that fit the width, each
// band repeating the heading columns.
QString PivotTable::htmlTables(int width) const
{
    const int rows = m_gridModel->rowCount(), columns = m_gridModel->columnCount();
    // The min keeps an empty grid from claiming more heading columns than it has.
    const int headingColumns = std::min(columns, m_gridModel->headingColumns());
    QList<int> widths;
    int headingWidth = 0;
    for (int c = 0; c < columns; ++c) {
        widths << columnWidthFor(c);
        if (c < headingColumns) headingWidth += widths.back();
    }
    // The data columns in bands that fit the width beside the row headings.
    QList<QPair<int, int>> bands;
    // Each band takes at least one data column and then more while they fit beside the headings.
    // For example, width 500, headings 150 and data columns of 100 give bands of 3, 3 and 1.
    for (int c = headingColumns; c < columns;) {
        int end = c, used = headingWidth;
        do used += widths[end++];
        while (end < columns && used + widths[end] <= width);
        bands.append({c, end});
        c = end;
    }
    // With no data columns there is one empty band, so the headings are still written.
    if (bands.isEmpty()) bands.append({columns, columns});

    QString html;
    const QString title = m_model->ActiveView()->TitleBar()->Caption();
    if (m_model->ActiveView()->TitleBar()->Visible() && !title.isEmpty())
        html += QStringLiteral("<b>") + title.toHtmlEscaped() + QStringLiteral("</b><br>");
    for (qsizetype b = 0; b < bands.size(); ++b) {
        if (b > 0) html += QStringLiteral("<br>");
        html += QStringLiteral("<table border='1' cellspacing='0' cellpadding='3'>");
        for (int r = 0; r < rows; ++r) {
            html += QStringLiteral("<tr>");
            auto cell = [&](int c) {
                const QModelIndex idx = m_gridModel->index(r, c);
                // Heading cells are found by their background role.
                const bool heading = m_gridModel->data(idx, Qt::BackgroundRole).isValid();
                const int align = m_gridModel->data(idx, Qt::TextAlignmentRole).toInt();
                const QVariant f = m_gridModel->data(idx, Qt::FontRole);
                const bool bold = f.isValid() && f.value<QFont>().bold();
                QString text = m_gridModel->data(idx, Qt::DisplayRole).toString().toHtmlEscaped();
                if (bold) text = QStringLiteral("<b>") + text + QStringLiteral("</b>");
                html += QStringLiteral("<td%1%2>%3</td>")
                            .arg(heading ? QStringLiteral(" bgcolor='#e6e6e6'") : QString(),
                                 (align & Qt::AlignRight) ? QStringLiteral(" align='right'") : QString(), text);
            };
            for (int c = 0; c < headingColumns; ++c) cell(c);
            for (int c = bands[b].first; c < bands[b].second; ++c) cell(c);
            html += QStringLiteral("</tr>");
        }
        html += QStringLiteral("</table>");
    }
    return html;
}

// Checks run in order: the shared flag, then the "gif" filter name (trimmed, any case) and a size
// of at least one pixel, then rendering and writing, with the writer's failure text placed in the
// error.
void PivotTable::ExportPicture(const QString& fileName, const QString& filterName, int width, int height)
{
    if (g_exportUnavailable)
        throw vb::Error(pivot::CannotExport, QStringLiteral("This pivot table cannot export pictures."), kSource);
    if (filterName.trimmed().compare(QLatin1String("gif"), Qt::CaseInsensitive) != 0 || width < 1 || height < 1)
        throw vb::Error(vb::err::InvalidProcedureCall,
                        QStringLiteral("Pictures are exported as \"gif\" with a width and height of at least one pixel."), kSource);
    if (QString failure; !gif::write(render(width, height), fileName, &failure))
        throw vb::Error(vb::err::PathFileAccess, QStringLiteral("The picture %1 cannot be written: %2").arg(fileName, failure), kSource);
}

}  // namespace owc
