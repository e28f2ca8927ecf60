/*
 * Implements the window objects: Window keeps the open flag, caption, bars and the Qt window
 * behind it, and hands activation and closing to the application when it has one. Explorer adds a
 * folder and a selection, and Inspector adds an item. The collections hand out entries counted
 * from 1 and raise their creation signals. Closing always goes through closeWindow, which clears
 * the open flag once, raises CloseEvent and then tells the application.
 */
#include "platform/outlook/explorers.h"

#include "platform/outlook/application.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/folder.h"
#include "platform/vb/error.h"

#include <QGuiApplication>
#include <QMainWindow>

namespace outlook {

Window::~Window() {
    // The QPointer is null once the application is gone, so a window that outlives it skips the
    // call.
    if (m_app) m_app->forgetWindow(this);
}

void Window::Activate() {
    // A closed window cannot be activated; Display on a closed window shows the Qt window first
    // and then throws here.
    if (!m_open) throw vb::Error(err::OperationFailed, QStringLiteral("The window has been closed."));
    // With no application there is no other window to deactivate, so only this window's
    // ActivateEvent is raised.
    if (m_app) m_app->activateWindow(this);
    else Q_EMIT ActivateEvent();
}

void Window::Display() {
    if (m_window) {
        m_window->show();
        m_window->raise();
    }
    Activate();
    // In front by the time Display returns: a raise left in the window system's queue would
    // otherwise reach the screen at the next event and cover a window that the caller (or the
    // program that asked for it) shows afterwards. After Activate, so that the activation the
    // window system reports meanwhile finds the window active already and is not told twice.
    if (m_window) QGuiApplication::sync();
}

bool Window::isActive() const { return m_app && m_app->ActiveWindow().get() == this; }

QString Window::Caption() const { return m_caption; }

std::shared_ptr<CommandBars> Window::CommandBars() {
    // The bars are made on first request, on whatever Qt window is set then; setWindow passes a
    // later window on to them.
    if (!m_bars) m_bars = std::make_shared<outlook::CommandBars>(m_window);
    return m_bars;
}

void Window::setWindow(QMainWindow* window) {
    m_window = window;
    if (m_bars) m_bars->setWindow(window);
}

void Window::closeWindow() {
    // A second close does nothing, so CloseEvent and the application's notice happen once per
    // window.
    if (!m_open) return;
    m_open = false;
    Q_EMIT CloseEvent();
    if (m_app) m_app->windowClosed(this);
}

ItemPtr Selection::Item(int index) const {
    // With 3 items, index 0 or 4 throws, and index 1 returns m_items[0].
    if (index < 1 || index > m_items.size())
        throw vb::Error(err::ArrayIndexOutOfBounds, QStringLiteral("Array index out of bounds: selection item %1.").arg(index));
    return m_items[index - 1];
}

Explorer::Explorer(QPointer<Application> app, std::shared_ptr<Folder> folder) : Window(std::move(app)), m_folder(std::move(folder)) {}

bool Explorer::setCurrentFolder(std::shared_ptr<Folder> folder) {
    if (!folder) throw vb::Error(err::ObjectNotFound, QStringLiteral("The operation failed. An object could not be found."));
    bool cancel = false;
    Q_EMIT BeforeFolderSwitch(folder, cancel);
    // A cancelled switch keeps the old folder and selection and raises neither FolderSwitch nor
    // SelectionChange.
    if (cancel) return false;
    m_folder = std::move(folder);
    // The selection is emptied before the signals, so their handlers already see it empty.
    m_selection.clear();
    Q_EMIT FolderSwitch();
    Q_EMIT SelectionChange();
    return true;
}

void Explorer::setSelection(const QList<ItemPtr>& items) {
    m_selection = items;
    Q_EMIT SelectionChange();
}

std::shared_ptr<Folder> Explorer::CurrentFolder() const {
    // When a source is set, it alone decides and m_folder is ignored.
    if (m_folderSource) return m_folderSource();
    return m_folder;
}

void Explorer::Close() {
    auto self = std::static_pointer_cast<Explorer>(shared_from_this());  // keeps it alive through the event
    closeWindow();
    // The Qt window is closed only after CloseEvent has been raised and the application told.
    if (m_window) m_window->close();
}

QString Explorer::Caption() const {
    if (!m_caption.isEmpty()) return m_caption;
    try {
        // A folder source may throw; the caption then falls back to empty text.
        if (auto folder = CurrentFolder()) return folder->Name();
    } catch (const vb::Error&) {
    }
    return {};
}

Inspector::Inspector(QPointer<Application> app, ItemPtr item) : Window(std::move(app)), m_item(std::move(item)) {}

void Inspector::Close(int saveMode) {
    if (!m_open) return;
    // This path returns without closeWindow. Without a Qt window, olPromptForSave falls through
    // below and closes without saving.
    if (saveMode == olPromptForSave && m_window) {
        // The window asks the user and closes the inspector when the user lets it go.
        m_window->close();
        return;
    }
    auto self = std::static_pointer_cast<Inspector>(shared_from_this());
    // Saving comes before closeWindow, so a save that throws leaves the inspector open.
    if (saveMode == olSave && m_item) m_item->Save();
    closeWindow();
    if (m_window) m_window->close();
}

QString Inspector::Caption() const {
    if (!m_caption.isEmpty()) return m_caption;
    return m_item ? m_item->Subject() : QString();
}

std::shared_ptr<Explorer> Explorers::Item(int index) const {
    if (index < 1 || index > m_list.size())
        throw vb::Error(err::ArrayIndexOutOfBounds, QStringLiteral("Array index out of bounds: explorer %1.").arg(index));
    return m_list[index - 1];
}

// The display mode is ignored.
std::shared_ptr<Explorer> Explorers::Add(const std::shared_ptr<Folder>& folder, int) {
    if (!folder) throw vb::Error(err::ObjectNotFound, QStringLiteral("The operation failed. An object could not be found."));
    auto explorer = std::make_shared<Explorer>(m_app, folder);
    m_list.append(explorer);
    Q_EMIT NewExplorer(explorer);
    return explorer;
}

void Explorers::remove(const Explorer* explorer) {
    // This removes every entry with that address, and nothing when none matches.
    m_list.removeIf([explorer](const std::shared_ptr<Explorer>& e) { return e.get() == explorer; });
}

std::shared_ptr<Inspector> Inspectors::Item(int index) const {
    if (index < 1 || index > m_list.size())
        throw vb::Error(err::ArrayIndexOutOfBounds, QStringLiteral("Array index out of bounds: inspector %1.").arg(index));
    return m_list[index - 1];
}

std::shared_ptr<Inspector> Inspectors::Add(const ItemPtr& item) {
    if (!item) throw vb::Error(err::ObjectNotFound, QStringLiteral("The operation failed. An object could not be found."));
    for (const auto& open : m_list)
        if (open->CurrentItem() == item) return open;
    auto inspector = std::make_shared<Inspector>(m_app, item);
    m_list.append(inspector);
    Q_EMIT NewInspector(inspector);
    return inspector;
}

void Inspectors::remove(const Inspector* inspector) {
    m_list.removeIf([inspector](const std::shared_ptr<Inspector>& i) { return i.get() == inspector; });
}

}  // namespace outlook
