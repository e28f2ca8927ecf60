/*
 * Builds scriptable command bars on a Qt main window. CommandBars keeps the bars, with the menu
 * bar first once it exists; each CommandBar keeps a CommandBarControls list, and each control
 * wraps one QAction placed in its bar's widget (a QToolBar or the QMenuBar). Every accessor calls
 * check() first, which throws vb::Error once Delete() ran, so callers still holding a shared
 * pointer to a removed bar or control get an error instead of reaching its widgets. Indices seen
 * by callers start at 1. Bars made before a window exists keep their own widgets until setWindow()
 * runs attach() on each of them.
 */
#include "platform/outlook/commandbars.h"

#include "platform/outlook/constants.h"
#include "platform/vb/error.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

namespace outlook {
namespace {

// Raises the error that every accessor gives after Delete(); what names the kind of object in the
// message.
[[noreturn]] void deleted(const char* what) {
    throw vb::Error(err::OperationFailed, QStringLiteral("The %1 has been deleted.").arg(QLatin1String(what)));
}

// Any value other than left, right or bottom, including floating, maps to the top area; attach()
// handles floating before it asks for an area.
Qt::ToolBarArea areaOf(int position) {
    switch (position) {
        case msoBarLeft: return Qt::LeftToolBarArea;
        case msoBarRight: return Qt::RightToolBarArea;
        case msoBarBottom: return Qt::BottomToolBarArea;
        default: return Qt::TopToolBarArea;
    }
}

}  // namespace

// Draws a 16×16 face for the three ids handled here; any other id gives a null QIcon, which
// applyStyle() treats as no icon, so such a button shows its caption.
QIcon faceIcon(int faceId) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (faceId) {
        case 790:  // report: a sheet with lines of text
            p.setPen(QColor(60, 60, 60));
            p.setBrush(Qt::white);
            p.drawRect(3, 1, 10, 14);
            p.setPen(QColor(30, 90, 170));
            for (int y = 4; y <= 12; y += 3) p.drawLine(5, y, 11, y);
            break;
        case 1556: {  // settings: a cog
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(90, 90, 100));
            // Moves the origin to the centre so each of the 8 teeth is drawn at the top and then
            // turned by 45 degrees about the centre (8 × 45 = 360).
            p.translate(8, 8);
            for (int i = 0; i < 8; ++i) {
                p.drawRect(-1, -8, 3, 4);
                p.rotate(45);
            }
            p.drawEllipse(QPointF(0, 0), 5.5, 5.5);
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(0, 0), 2, 2);
            break;
        }
        case 1957:  // statistics: three bars
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(200, 60, 50));
            p.drawRect(2, 8, 3, 7);
            p.setBrush(QColor(50, 140, 60));
            p.drawRect(7, 3, 3, 12);
            p.setBrush(QColor(40, 90, 180));
            p.drawRect(12, 6, 3, 9);
            p.setPen(QColor(60, 60, 60));
            p.drawLine(1, 15, 15, 15);
            break;
        default:
            return {};
    }
    // Painting ends before the pixmap is copied into the icon.
    p.end();
    return QIcon(pixmap);
}

// --- controls --------------------------------------------------------------------------

CommandBarControl::CommandBarControl(int type, int id, bool temporary, QWidget* container, QAction* before)
    : m_type(type), m_id(id), m_temporary(temporary), m_container(container), m_before(before) {}

CommandBarControl::~CommandBarControl() {
    delete m_separator.data();
    delete m_action.data();
}

// Inserts ahead of m_before, or at the end when it is null; it is cleared because the position is
// needed only at placement. Without a container the action is only kept.
void CommandBarControl::place(QAction* action) {
    m_action = action;
    if (m_container) m_container->insertAction(m_before, action);
    m_before = nullptr;
}

// Fails after Delete() and also when the action no longer exists, so every method below may use
// m_action after this call.
void CommandBarControl::check() const {
    if (m_deleted || !m_action) deleted("control");
}

QString CommandBarControl::Caption() const {
    check();
    return m_caption;
}
void CommandBarControl::setCaption(const QString& caption) {
    check();
    m_caption = caption;
    m_action->setText(caption);
}
// Qt gives the action's text as its tooltip when none was set, so a tooltip equal to the text
// reads as empty.
QString CommandBarControl::TooltipText() const {
    check();
    return m_action->toolTip() == m_action->text() ? QString() : m_action->toolTip();
}
void CommandBarControl::setTooltipText(const QString& text) {
    check();
    m_action->setToolTip(text);
}
// Only stored here; the combo box override applies it to its widget.
int CommandBarControl::Width() const {
    check();
    return m_width;
}
void CommandBarControl::setWidth(int width) {
    check();
    m_width = width;
}
int CommandBarControl::Style() const {
    check();
    return m_style;
}
void CommandBarControl::setStyle(int style) {
    check();
    m_style = style;
}
bool CommandBarControl::BeginGroup() const {
    check();
    return !m_separator.isNull();
}
// BeginGroup is whether a separator exists: turning it off deletes the separator, and turning it
// on inserts one directly ahead of this control's action, wherever the control sits in the bar.
void CommandBarControl::setBeginGroup(bool begin) {
    check();
    if (begin == BeginGroup()) return;
    if (!begin) {
        delete m_separator.data();
        return;
    }
    m_separator = new QAction(m_container);
    m_separator->setSeparator(true);
    if (m_container) m_container->insertAction(m_action, m_separator);
}
bool CommandBarControl::Enabled() const {
    check();
    return m_action->isEnabled();
}
void CommandBarControl::setEnabled(bool enabled) {
    check();
    m_action->setEnabled(enabled);
}
bool CommandBarControl::Visible() const {
    check();
    return m_action->isVisible();
}
void CommandBarControl::setVisible(bool visible) {
    check();
    m_action->setVisible(visible);
}
// The flag is set first so the trigger and activation handlers ignore signals that arrive while
// the widgets are destroyed.
void CommandBarControl::Delete() {
    check();
    m_deleted = true;
    delete m_separator.data();
    // A pop-up's action belongs to its menu.
    if (auto* popup = qobject_cast<CommandBarPopup*>(this)) delete popup->m_menu.data();
    delete m_action.data();
}

// Click passes shared_from_this(), so the button must already be owned by a shared_ptr when its
// action triggers, as Add() ensures. A disabled or deleted button emits nothing.
CommandBarButton::CommandBarButton(int id, bool temporary, QWidget* container, QAction* before)
    : CommandBarControl(msoControlButton, id, temporary, container, before) {
    auto* action = new QAction(container);
    place(action);
    connect(action, &QAction::triggered, this, [this] {
        if (m_deleted || !m_action || !m_action->isEnabled()) return;
        bool cancelDefault = false;
        Q_EMIT Click(std::static_pointer_cast<CommandBarButton>(shared_from_this()), cancelDefault);
    });
    // Run at construction too, so a new button without a face shows its text on a tool bar.
    applyStyle();
}

void CommandBarButton::setFaceId(int faceId) {
    check();
    m_faceId = faceId;
    m_action->setIcon(faceIcon(faceId));
    applyStyle();
}
void CommandBarButton::setStyle(int style) {
    CommandBarControl::setStyle(style);
    applyStyle();
}
void CommandBarButton::setCaption(const QString& caption) {
    CommandBarControl::setCaption(caption);
    applyStyle();
}

// Only tool bar buttons have a style; on the menu bar, or before Qt made a button for the action,
// this does nothing. The default case shows the icon alone when there is a face and otherwise the
// text, so the button is never blank.
void CommandBarButton::applyStyle() {
    auto* bar = qobject_cast<QToolBar*>(m_container.data());
    if (!bar) return;
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(m_action));
    if (!button) return;
    switch (m_style) {
        case msoButtonIcon: button->setToolButtonStyle(Qt::ToolButtonIconOnly); break;
        case msoButtonCaption: button->setToolButtonStyle(Qt::ToolButtonTextOnly); break;
        case msoButtonIconAndCaption: button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon); break;
        default:
            button->setToolButtonStyle(m_action->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    }
}

// A label and a combo box share one widget placed through a QWidgetAction. Only msoControlComboBox
// is editable; a drop-down only picks. The label stays hidden until setStyle(msoComboLabel).
CommandBarComboBox::CommandBarComboBox(int type, int id, bool temporary, QWidget* container, QAction* before)
    : CommandBarControl(type, id, temporary, container, before) {
    auto* action = new QWidgetAction(container);
    m_box = new QWidget;
    auto* layout = new QHBoxLayout(m_box);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(4);
    m_label = new QLabel(m_box);
    m_label->hide();
    m_combo = new QComboBox(m_box);
    m_combo->setEditable(type == msoControlComboBox);
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    // No entry is picked at first, so ListIndex() gives 0.
    m_combo->setCurrentIndex(-1);
    layout->addWidget(m_label);
    layout->addWidget(m_combo);
    action->setDefaultWidget(m_box);
    place(action);

    // A pick from the list clears m_typed, so ListIndex() then reports the picked entry.
    connect(m_combo, &QComboBox::activated, this, [this](int) {
        m_typed = false;
        userChange();
    });
    // A typed text that is an entry comes as activated when Return confirms it; any other
    // typed text only through the line edit (once, though Return may reach it twice).
    if (auto* edit = m_combo->lineEdit()) {
        // textEdited comes only from the user's typing, not from setEditText(), so m_typed marks
        // text the user entered that ListIndex() must report as 0.
        connect(edit, &QLineEdit::textEdited, this, [this] { m_typed = true; });
        connect(edit, &QLineEdit::returnPressed, this, [this] {
            if (!m_typed || m_combo->findText(m_combo->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) return;
            userChange();
            m_typed = false;
        });
    }
}

CommandBarComboBox::~CommandBarComboBox() = default;

// Change is emitted only for a live control whose action and combo box are both enabled; like
// Click it needs the control owned by a shared_ptr.
void CommandBarComboBox::userChange() {
    if (m_deleted || !m_action || !m_action->isEnabled() || !m_combo || !m_combo->isEnabled()) return;
    Q_EMIT Change(std::static_pointer_cast<CommandBarComboBox>(shared_from_this()));
}

// index counts from 1; 0, a negative index or one past the end appends. Example: with 3 entries,
// index 2 inserts at Qt row 1, so the new text becomes the second entry.
void CommandBarComboBox::AddItem(const QString& text, int index) {
    check();
    const QString keep = Text();
    const int picked = ListIndex();
    if (index <= 0 || index > m_combo->count()) m_combo->addItem(text);
    else m_combo->insertItem(index - 1, text);
    // Adding an entry leaves the text as it was (set again only where the combo box changed
    // it, so that filling a long list stays linear).
    if (picked == 0 && (m_combo->currentText() != keep || ListIndex() != 0)) setText(keep);
}

// Positions count from 1, so index 1 removes Qt row 0; anything outside 1..count throws.
void CommandBarComboBox::RemoveItem(int index) {
    check();
    if (index < 1 || index > m_combo->count())
        throw vb::Error(err::ArrayIndexOutOfBounds, QStringLiteral("Array index out of bounds: list entry %1.").arg(index));
    m_combo->removeItem(index - 1);
}

void CommandBarComboBox::Clear() {
    check();
    // The current index and the editable text are reset as well, so that Text() reads "" and
    // ListIndex() reads 0 afterwards.
    m_combo->clear();
    m_combo->setCurrentIndex(-1);
    if (m_combo->isEditable()) m_combo->setEditText({});
    m_typed = false;
}

int CommandBarComboBox::ListCount() const {
    check();
    return m_combo->count();
}

QString CommandBarComboBox::List(int index) const {
    check();
    if (index < 1 || index > m_combo->count())
        throw vb::Error(err::ArrayIndexOutOfBounds, QStringLiteral("Array index out of bounds: list entry %1.").arg(index));
    return m_combo->itemText(index - 1);
}

// Gives the 1-based position of the picked entry, or 0 when none is picked, the user typed, or an
// editable box's text differs from the entry. Example: entries A, B, C with B picked give 2; after
// editing B to Bx the row stays 1 but the texts differ, so 0.
int CommandBarComboBox::ListIndex() const {
    check();
    if (m_typed) return 0;
    const int i = m_combo->currentIndex();
    if (i < 0) return 0;
    if (m_combo->isEditable() && m_combo->currentText() != m_combo->itemText(i)) return 0;
    return i + 1;
}

// 0 is allowed and means no entry: it sets row -1 and empties an editable box's text.
void CommandBarComboBox::setListIndex(int index) {
    check();
    if (index < 0 || index > m_combo->count())
        throw vb::Error(err::ArrayIndexOutOfBounds, QStringLiteral("Array index out of bounds: list entry %1.").arg(index));
    m_typed = false;
    m_combo->setCurrentIndex(index - 1);
    if (index == 0 && m_combo->isEditable()) m_combo->setEditText({});
}

QString CommandBarComboBox::Text() const {
    check();
    return m_combo->currentText();
}

// An exact, case-sensitive match picks that entry; otherwise row -1 picks none. An editable box
// still shows a text that is not in the list, while a drop-down is then left with nothing picked.
void CommandBarComboBox::setText(const QString& text) {
    check();
    m_typed = false;
    const int i = m_combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    m_combo->setCurrentIndex(i);
    if (m_combo->isEditable()) m_combo->setEditText(text);
}

void CommandBarComboBox::setCaption(const QString& caption) {
    CommandBarControl::setCaption(caption);
    m_label->setText(caption);
}

// A width of 0 or less is only stored, and the combo box keeps its size.
void CommandBarComboBox::setWidth(int width) {
    CommandBarControl::setWidth(width);
    if (width > 0) m_combo->setFixedWidth(width);
}

void CommandBarComboBox::setStyle(int style) {
    CommandBarControl::setStyle(style);
    m_label->setVisible(style == msoComboLabel);
}

// The combo box is disabled too, so the user cannot change it and userChange() stays silent.
void CommandBarComboBox::setEnabled(bool enabled) {
    CommandBarControl::setEnabled(enabled);
    m_combo->setEnabled(enabled);
}

// A pop-up's action is its menu's menuAction(), which the menu owns, so the menu is what Delete()
// and the destructor remove.
CommandBarPopup::CommandBarPopup(int id, bool temporary, QWidget* container, QAction* before)
    : CommandBarControl(msoControlPopup, id, temporary, container, before) {
    m_menu = new QMenu(container);
    place(m_menu->menuAction());
}

// Runs before the base destructor, so the menu, and its action with it, is deleted first.
CommandBarPopup::~CommandBarPopup() { delete m_menu.data(); }

void CommandBarPopup::setCaption(const QString& caption) {
    CommandBarControl::setCaption(caption);
    m_menu->setTitle(caption);
}

// Drops controls marked deleted or whose action no longer exists; every list method calls it
// first, so indices count only live controls.
void CommandBarControls::prune() const {
    m_list.removeIf([](const std::shared_ptr<CommandBarControl>& c) { return c->isDeleted() || !c->action(); });
}

int CommandBarControls::Count() const {
    m_bar->check();
    prune();
    return int(m_list.size());
}

std::shared_ptr<CommandBarControl> CommandBarControls::Item(int index) const {
    m_bar->check();
    prune();
    if (index < 1 || index > m_list.size())
        throw vb::Error(err::ArrayIndexOutOfBounds, QStringLiteral("Array index out of bounds: control %1.").arg(index));
    return m_list[index - 1];
}

// before counts from 1; outside 1..Count the control is appended. Combo boxes go only on tool bars
// and pop-ups only on the menu bar; any other type or pairing leaves control null and throws
// below.
std::shared_ptr<CommandBarControl> CommandBarControls::Add(int type, int id, const QVariant&, int before, bool temporary) {
    m_bar->check();
    prune();
    QWidget* container = m_bar->widget();
    QAction* beforeAction = nullptr;
    int at = int(m_list.size());
    if (before >= 1 && before <= m_list.size()) {
        at = before - 1;
        auto& next = m_list[at];
        // A control that starts a group has its separator ahead of it, so the new control goes
        // ahead of that separator and the group line stays with its control.
        beforeAction = next->m_separator ? next->m_separator.data() : next->action();
    }
    std::shared_ptr<CommandBarControl> control;
    switch (type) {
        case msoControlButton: control.reset(new CommandBarButton(id, temporary, container, beforeAction)); break;
        case msoControlDropdown:
        case msoControlComboBox:
            if (m_bar->isMenuBar()) break;
            control.reset(new CommandBarComboBox(type, id, temporary, container, beforeAction));
            break;
        case msoControlPopup:
            if (!m_bar->isMenuBar()) break;
            control.reset(new CommandBarPopup(id, temporary, container, beforeAction));
            break;
        default: break;
    }
    if (!control)
        throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("Controls of type %1 cannot be added to this bar.").arg(type));
    m_list.insert(at, control);
    return control;
}

// --- bars ------------------------------------------------------------------------------

CommandBar::CommandBar(CommandBars* owner, const QString& name, int position, bool menuBar, bool temporary)
    : m_owner(owner), m_name(name), m_position(position), m_menuBar(menuBar), m_temporary(temporary) {
    // The menu bar is the window's own; without a window a standalone QMenuBar is made and owned
    // here until attach() moves its actions onto the window's.
    if (menuBar) {
        if (QMainWindow* window = owner->window()) {
            m_menuBarWidget = window->menuBar();
        } else {
            m_menuBarWidget = new QMenuBar;
            m_ownsMenuBar = true;
        }
        m_visible = true;
    } else {
        // Hidden until attach() puts it in a window, since a parentless tool bar would show as a
        // window of its own.
        m_toolBar = new QToolBar(name);
        m_toolBar->setObjectName(name);
        m_toolBar->hide();
        attach(owner->window());
    }
}

// Drops the bar's references to its controls before the tool bar is deleted; a menu bar is deleted
// only when this bar made it.
CommandBar::~CommandBar() {
    m_controls.m_list.clear();
    delete m_toolBar.data();
    if (m_ownsMenuBar) delete m_menuBarWidget.data();
}

void CommandBar::check() const {
    if (m_deleted) deleted("command bar");
}

QWidget* CommandBar::widget() const {
    if (m_menuBar) return m_menuBarWidget;
    return m_toolBar;
}

QToolBar* CommandBar::toolBar() const { return m_toolBar; }

void CommandBar::attach(QMainWindow* window) {
    if (m_menuBar) {
        if (window && m_ownsMenuBar && m_menuBarWidget) {
            // The controls made before the window move onto its menu bar.
            QMenuBar* target = window->menuBar();
            for (QAction* action : m_menuBarWidget->actions()) target->addAction(action);
            delete m_menuBarWidget.data();
            m_menuBarWidget = target;
            m_ownsMenuBar = false;
            // Controls added afterwards are placed on the window's menu bar.
            for (auto& c : m_controls.m_list) c->m_container = target;
        }
        return;
    }
    if (!window || !m_toolBar) return;
    if (m_position == msoBarFloating) {
        // A small tool window of its own over the window's top left corner, which the user
        // moves by its title.
        const bool placed = m_toolBar->isWindow() && m_toolBar->parentWidget() == window;
        if (!placed) {
            window->removeToolBar(m_toolBar);
            m_toolBar->setParent(window, Qt::Tool);
            m_toolBar->setWindowTitle(m_name);
            m_toolBar->setMovable(false);
            m_toolBar->adjustSize();
            // The offset places the bar 40 pixels right of and 60 below the window's top left
            // corner.
            m_toolBar->move(window->geometry().topLeft() + QPoint(40, 60));
        }
    } else {
        // A bar that floated becomes a plain child again and can be moved by docking.
        if (m_toolBar->isWindow()) {
            m_toolBar->setParent(nullptr);
            m_toolBar->setMovable(true);
        }
        // A bar docked on a side that holds bars already starts a row of its own there, so
        // its controls show whole rather than behind the row's overflow button.
        const Qt::ToolBarArea area = areaOf(m_position);
        // Only for a bar not yet in this window, so repeated attaches do not add a break each
        // time.
        if (m_toolBar->parentWidget() != window) {
            bool taken = false;
            for (QToolBar* other : window->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
                taken = taken || (other != m_toolBar && !other->isWindow() && window->toolBarArea(other) == area);
            if (taken) window->addToolBarBreak(area);
        }
        window->addToolBar(area, m_toolBar);
    }
    // The visibility stored while the bar had no window is applied now.
    m_toolBar->setVisible(m_visible);
}

QString CommandBar::Name() const {
    check();
    return m_name;
}

bool CommandBar::Visible() const {
    check();
    return m_visible;
}

// The value is kept in every case; attach() applies it once the bar has a window.
void CommandBar::setVisible(bool visible) {
    check();
    m_visible = visible;
    // A tool bar without a window stays hidden: it would show as a window of its own.
    if (m_toolBar && m_toolBar->parentWidget()) m_toolBar->setVisible(visible);
}

int CommandBar::Position() const {
    check();
    return m_position;
}

// Values outside msoBarLeft..msoBarFloating throw. A bar already in a window moves at once;
// otherwise the position waits for attach().
void CommandBar::setPosition(int position) {
    check();
    if (position < msoBarLeft || position > msoBarFloating)
        throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("%1 is no bar position.").arg(position));
    m_position = position;
    if (m_toolBar && m_toolBar->parentWidget()) attach(m_owner->window());
}

CommandBarControls& CommandBar::Controls() {
    check();
    return m_controls;
}

// keep holds the bar alive until Delete() returns, since removeBar() drops the list's reference.
// Controls are marked deleted so references held elsewhere throw from check().
void CommandBar::Delete() {
    check();
    if (m_menuBar) throw vb::Error(err::OperationFailed, QStringLiteral("The menu bar cannot be deleted."));
    m_deleted = true;
    auto keep = shared_from_this();
    for (auto& c : m_controls.m_list) c->m_deleted = true;
    m_controls.m_list.clear();
    delete m_toolBar.data();
    m_owner->removeBar(this);
}

CommandBars::CommandBars(QMainWindow* window) : m_window(window) {}

CommandBars::~CommandBars() = default;

// Counts from 1; once made, the menu bar is item 1 because ActiveMenuBar() prepends it.
std::shared_ptr<CommandBar> CommandBars::Item(int index) const {
    if (index < 1 || index > m_bars.size())
        throw vb::Error(err::ArrayIndexOutOfBounds, QStringLiteral("Array index out of bounds: command bar %1.").arg(index));
    return m_bars[index - 1];
}

// Names compare case-insensitively, and the first match wins.
std::shared_ptr<CommandBar> CommandBars::Item(const QString& name) const {
    for (const auto& bar : m_bars)
        if (bar->m_name.compare(name, Qt::CaseInsensitive) == 0) return bar;
    throw vb::Error(err::ObjectNotFound, QStringLiteral("There is no command bar \"%1\".").arg(name));
}

// Only one menu bar exists: asking for another throws, and asking for the first makes it through
// ActiveMenuBar().
std::shared_ptr<CommandBar> CommandBars::Add(const QString& name, int position, bool menuBar, bool temporary) {
    if (menuBar) {
        if (m_menuBar) throw vb::Error(err::OperationFailed, QStringLiteral("The window has a menu bar."));
        return ActiveMenuBar();
    }
    if (position < msoBarLeft || position > msoBarFloating)
        throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("%1 is no bar position.").arg(position));
    std::shared_ptr<CommandBar> bar(new CommandBar(this, name, position, false, temporary));
    m_bars.append(bar);
    return bar;
}

// Made on first use with the name "Menu Bar" at the top and placed first in the list.
std::shared_ptr<CommandBar> CommandBars::ActiveMenuBar() {
    if (!m_menuBar) {
        m_menuBar.reset(new CommandBar(this, QStringLiteral("Menu Bar"), msoBarTop, true, false));
        m_bars.prepend(m_menuBar);
    }
    return m_menuBar;
}

// Each bar, menu bar included, moves into the new window; floating bars are positioned relative to
// it.
void CommandBars::setWindow(QMainWindow* window) {
    m_window = window;
    for (auto& bar : m_bars) bar->attach(window);
}

// Compares by address, so only this exact bar is removed.
void CommandBars::removeBar(CommandBar* bar) {
    m_bars.removeIf([bar](const std::shared_ptr<CommandBar>& b) { return b.get() == bar; });
}

}  // namespace outlook
