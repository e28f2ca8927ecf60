/*
 * Keeps a registry of task pane controls under lower-cased ProgIDs and builds each CustomTaskPane
 * as a QDockWidget in the QMainWindow behind a host window, with a title bar that wraps its title.
 * CTPFactory::CreateCTP looks up the factory, makes the content, adds the dock hidden and connects
 * the dock's signals to the pane. The pane's setters store position, width and height and call
 * placeDock to apply them. m_byCode is set around changes made from code, so the dock signals
 * these fire raise no DockPositionStateChange or VisibleStateChange; only the user's moves and
 * shows reach those events.
 */
#include "platform/outlook/taskpanes.h"

#include "platform/outlook/constants.h"
#include "platform/outlook/explorers.h"
#include "platform/vb/error.h"

#include <QDockWidget>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QStyle>
#include <QToolButton>

namespace outlook {
namespace {

// Built on first use. Keys are lower-cased ProgIDs, so lookups ignore case and a second
// registration under the same ProgID replaces the first.
QHash<QString, TaskPaneControlFactory>& controls() {
    static QHash<QString, TaskPaneControlFactory> map;
    return map;
}

// Floating and Right both map to the right area. A new pane, whose position starts as Right, is
// docked there.
Qt::DockWidgetArea areaOf(int position) {
    switch (position) {
        case msoCTPDockPositionLeft: return Qt::LeftDockWidgetArea;
        case msoCTPDockPositionTop: return Qt::TopDockWidgetArea;
        case msoCTPDockPositionBottom: return Qt::BottomDockWidgetArea;
        default: return Qt::RightDockWidgetArea;
    }
}

// Top and bottom panes span the window's width, so the size that can be set for them is their
// height; left and right ones get their width.
bool horizontal(int position) { return position == msoCTPDockPositionTop || position == msoCTPDockPositionBottom; }

// The pane's title bar: the title wraps onto a second line instead of being cut off in a
// narrow pane, beside the buttons that float and close the pane.
QWidget* wrappingTitleBar(QDockWidget* dock) {
    auto* bar = new QWidget(dock);
    bar->setObjectName(QStringLiteral("taskPaneTitle"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(4, 2, 2, 2);
    layout->setSpacing(2);
    auto* label = new QLabel(dock->windowTitle(), bar);
    label->setObjectName(QStringLiteral("taskPaneCaption"));
    label->setWordWrap(true);
    // An ignored width lets a long title shrink with the pane and wrap, instead of widening the
    // pane.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QObject::connect(dock, &QDockWidget::windowTitleChanged, label, &QLabel::setText);
    layout->addWidget(label, 1);
    auto button = [&](QStyle::StandardPixmap icon, const char* name) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QLatin1String(name));
        b->setAutoRaise(true);
        b->setIcon(dock->style()->standardIcon(icon, nullptr, dock));
        // Aligned to the top, so the buttons stay beside the first line when the title wraps onto
        // two.
        layout->addWidget(b, 0, Qt::AlignTop);
        return b;
    };
    // Floating or docking through this button fires topLevelChanged, which userMoved turns into a
    // DockPositionStateChange.
    QObject::connect(button(QStyle::SP_TitleBarNormalButton, "taskPaneFloat"), &QToolButton::clicked, dock,
                     [dock] { dock->setFloating(!dock->isFloating()); });
    // Closing hides the dock. Its visibilityChanged then raises VisibleStateChange, because
    // m_byCode is not set.
    QObject::connect(button(QStyle::SP_TitleBarCloseButton, "taskPaneClose"), &QToolButton::clicked, dock, &QWidget::close);
    return bar;
}

}  // namespace

void registerTaskPaneControl(const QString& progId, TaskPaneControlFactory factory) {
    controls().insert(progId.toLower(), std::move(factory));
}

void unregisterTaskPaneControl(const QString& progId) { controls().remove(progId.toLower()); }

// The dock's parent is the window. The QPointer is null when the window has already deleted it,
// and deleting null does nothing.
CustomTaskPane::~CustomTaskPane() { delete m_dock.data(); }

// Every property goes through here, so using a pane after Delete, or after its window took the
// dock away, throws OperationFailed.
void CustomTaskPane::check() const {
    if (m_deleted || !m_dock) throw vb::Error(err::OperationFailed, QStringLiteral("The task pane has been deleted."));
}

QString CustomTaskPane::Title() const {
    check();
    return m_dock->windowTitle();
}

QWidget* CustomTaskPane::ContentControl() const {
    check();
    return m_dock->widget();
}

int CustomTaskPane::DockPosition() const {
    check();
    return m_position;
}

void CustomTaskPane::setDockPosition(int position) {
    check();
    if (position < msoCTPDockPositionLeft || position > msoCTPDockPositionFloating)
        throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("%1 is no dock position.").arg(position));
    m_position = position;
    placeDock();
}

void CustomTaskPane::placeDock() {
    // m_byCode stays set while the dock is moved and resized, so userMoved ignores the signals
    // this fires. A floating pane takes only the stored sizes above 0 and keeps its own size for
    // the rest. A docked pane moves to its area and is sized along the one direction that counts.
    // With no QMainWindow parent, a docked pane is left as it is.
    auto* window = qobject_cast<QMainWindow*>(m_dock->parentWidget());
    m_byCode = true;
    if (m_position == msoCTPDockPositionFloating) {
        m_dock->setFloating(true);
        if (m_width > 0 || m_height > 0)
            m_dock->resize(m_width > 0 ? m_width : m_dock->width(), m_height > 0 ? m_height : m_dock->height());
    } else if (window) {
        m_dock->setFloating(false);
        window->addDockWidget(areaOf(m_position), m_dock);
        if (horizontal(m_position)) {
            if (m_height > 0) window->resizeDocks({m_dock}, {m_height}, Qt::Vertical);
        } else if (m_width > 0) {
            window->resizeDocks({m_dock}, {m_width}, Qt::Horizontal);
        }
    }
    m_byCode = false;
}

int CustomTaskPane::Width() const {
    check();
    // A shown pane reports its current width. A hidden one reports the width last set, which is 0
    // when none was set.
    if (m_dock->isVisible() && (m_position == msoCTPDockPositionFloating || !horizontal(m_position))) return m_dock->width();
    return m_dock->isVisible() ? m_dock->width() : m_width;
}

void CustomTaskPane::setWidth(int width) {
    check();
    if (width < 0) throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("A width cannot be negative."));
    m_width = width;
    placeDock();
}

int CustomTaskPane::Height() const {
    check();
    return m_dock->isVisible() ? m_dock->height() : m_height;
}

void CustomTaskPane::setHeight(int height) {
    check();
    if (height < 0) throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("A height cannot be negative."));
    m_height = height;
    placeDock();
}

bool CustomTaskPane::Visible() const {
    check();
    // A docked pane that was not hidden on purpose counts as visible even while its window is not
    // shown yet; a floating pane counts only when it is on screen.
    return m_dock->isVisible() || (!m_dock->isHidden() && !m_dock->isWindow());
}

void CustomTaskPane::setVisible(bool visible) {
    check();
    m_byCode = true;
    // Shown or hidden by code, so no VisibleStateChange is raised. placeDock then applies the
    // stored position and sizes again.
    m_dock->setVisible(visible);
    m_byCode = false;
    placeDock();
}

void CustomTaskPane::Delete() {
    check();
    // The pane is marked deleted before the dock goes, so the signals the deletion fires are
    // ignored and every later call throws.
    m_deleted = true;
    delete m_dock.data();
}

void CustomTaskPane::userMoved() {
    // The dock's side is read back and mapped to a position. A dock whose parent is no QMainWindow
    // counts as right.
    if (m_byCode || m_deleted || !m_dock) return;
    int position = msoCTPDockPositionFloating;
    if (!m_dock->isFloating()) {
        auto* window = qobject_cast<QMainWindow*>(m_dock->parentWidget());
        switch (window ? window->dockWidgetArea(m_dock) : Qt::RightDockWidgetArea) {
            case Qt::LeftDockWidgetArea: position = msoCTPDockPositionLeft; break;
            case Qt::TopDockWidgetArea: position = msoCTPDockPositionTop; break;
            case Qt::BottomDockWidgetArea: position = msoCTPDockPositionBottom; break;
            default: position = msoCTPDockPositionRight; break;
        }
    }
    // For example, dragging a right pane to the bottom gives 3 and raises the event once, while a
    // move within the same side raises nothing.
    if (position == m_position) return;
    m_position = position;
    Q_EMIT DockPositionStateChange(shared_from_this());
}

CTPFactory::~CTPFactory() = default;

std::shared_ptr<CustomTaskPane> CTPFactory::CreateCTP(const QString& progId, const QString& title,
                                                      const std::shared_ptr<outlook::Window>& parentWindow) {
    const auto found = controls().constFind(progId.toLower());
    if (found == controls().constEnd())
        throw vb::Error(err::ObjectNotFound, QStringLiteral("No task pane control is registered as \"%1\".").arg(progId));
    QMainWindow* window = parentWindow ? parentWindow->window() : nullptr;
    if (!window) throw vb::Error(err::OperationFailed, QStringLiteral("The window cannot hold a task pane."));
    // The content is made only after both checks pass, so a failed lookup or a missing window
    // makes no widget.
    QWidget* content = (*found)();
    if (!content) throw vb::Error(err::OperationFailed, QStringLiteral("The task pane control \"%1\" could not be made.").arg(progId));

    std::shared_ptr<CustomTaskPane> pane(new CustomTaskPane());
    pane->m_window = parentWindow;
    pane->m_dock = new QDockWidget(title, window);
    pane->m_dock->setObjectName(QStringLiteral("taskPane:") + progId);
    pane->m_dock->setTitleBarWidget(wrappingTitleBar(pane->m_dock));
    pane->m_dock->setWidget(content);
    // The pane starts hidden. It is hidden before and again after addDockWidget, because adding a
    // dock to a shown window can show it.
    pane->m_dock->hide();
    pane->m_byCode = true;
    window->addDockWidget(areaOf(pane->m_position), pane->m_dock);
    pane->m_dock->hide();
    pane->m_byCode = false;
    auto* raw = pane.get();
    // The raw pane pointer is both what the lambdas capture and their context object, so the
    // connections end when the pane is destroyed.
    QObject::connect(pane->m_dock, &QDockWidget::dockLocationChanged, raw, [raw] { raw->userMoved(); });
    QObject::connect(pane->m_dock, &QDockWidget::topLevelChanged, raw, [raw] { raw->userMoved(); });
    QObject::connect(pane->m_dock, &QDockWidget::visibilityChanged, raw, [raw] {
        if (!raw->m_byCode && !raw->m_deleted) Q_EMIT raw->VisibleStateChange(raw->shared_from_this());
    });
    // Panes deleted since the last call are dropped before the new one is kept. The list keeps
    // each pane alive as long as the factory lives.
    m_panes.removeIf([](const std::shared_ptr<CustomTaskPane>& p) { return p->m_deleted || !p->m_dock; });
    m_panes.append(pane);
    return pane;
}

}  // namespace outlook
