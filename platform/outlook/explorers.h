#pragma once
// The application's windows: explorers (folder windows) and inspectors (item windows), their
// collections and their events.
//
// These classes are the object model as programs and add-ins see it; the calendar host puts
// a Qt window behind each one (setWindow), and a program attached to the host gets its own
// implementation of the collections. Every event is raised synchronously, at once, in the
// order add-ins rely on:
// - Explorers::Add / Inspectors::Add raise NewExplorer / NewInspector before the window is
//   activated for the first time;
// - Activate (the method) raises Deactivate on the window that was active, then the
//   ActivateEvent of this one; calling it on the active window raises ActivateEvent again;
// - switching the folder raises BeforeFolderSwitch (whose cancel is honoured), FolderSwitch
//   and SelectionChange;
// - Close raises CloseEvent and takes the window out of its collection; when it was the active
//   window, the window that was active before it raises ActivateEvent;
// - while Deactivate is raised, the application's active window is the one being activated.
//
// A program attached to the calendar host sees the host's explorers through explorers whose
// folder is read from the host (setFolderSource).
#include "platform/outlook/outlookobject.h"

#include <QMainWindow>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QMainWindow;

namespace outlook {

class Application;
class CommandBars;
class Folder;
class Inspector;

// What an explorer or an inspector has in common.
class Window : public QObject, public OutlookObject {
    Q_OBJECT
public:
    ~Window() override;
    // Makes this the active window (Deactivate of the old one first, then ActivateEvent).
    virtual void Activate();
    // Shows the window and activates it.
    virtual void Display();
    virtual QString Caption() const;
    // The window's bars; the host shows them as tool bars of its window.
    virtual std::shared_ptr<outlook::CommandBars> CommandBars();
    bool isOpen() const { return m_open; }
    // This is the application's active window.
    bool isActive() const;

    // The Qt window that shows this one (nullptr where there is none). Bars and task panes
    // are put into it.
    QMainWindow* window() const { return m_window; }
    void setWindow(QMainWindow* window);
    void setCaption(const QString& caption) { m_caption = caption; }

Q_SIGNALS:
    void ActivateEvent();
    void Deactivate();
    void CloseEvent();

protected:
    explicit Window(QPointer<Application> app) : m_app(std::move(app)) {}
    // Marks the window closed, raises CloseEvent and tells the application.
    void closeWindow();
    QPointer<Application> m_app;
    QPointer<QMainWindow> m_window;
    QString m_caption;
    bool m_open = true;
    std::shared_ptr<outlook::CommandBars> m_bars;
};

// The items selected in an explorer, 1-based.
class Selection {
public:
    explicit Selection(QList<ItemPtr> items = {}) : m_items(std::move(items)) {}
    int Count() const { return int(m_items.size()); }
    // Throws vb::Error when out of range.
    ItemPtr Item(int index) const;

private:
    QList<ItemPtr> m_items;
};

class Explorer : public Window {
    Q_OBJECT
public:
    // An explorer window of app showing folder.
    Explorer(QPointer<Application> app, std::shared_ptr<Folder> folder);
    OlObjectClass Class() const override { return olExplorer; }
    // The folder the window shows; an explorer of the host (setFolderSource) asks the host
    // and throws vb::Error when the host cannot tell.
    virtual std::shared_ptr<Folder> CurrentFolder() const;
    // Switches to folder: BeforeFolderSwitch, and unless cancelled FolderSwitch and
    // SelectionChange (the selection is emptied). Returns false when an add-in cancelled;
    // throws vb::Error for no folder.
    virtual bool setCurrentFolder(std::shared_ptr<Folder> folder);
    virtual outlook::Selection Selection() const { return outlook::Selection(m_selection); }
    // The user's selection in the window: raises SelectionChange.
    void setSelection(const QList<ItemPtr>& items);
    // Closes the window (CloseEvent).
    virtual void Close();
    QString Caption() const override;
    // Where the explorer takes its folder from (a program attached to the host: the host's
    // active folder).
    void setFolderSource(std::function<std::shared_ptr<Folder>()> source) { m_folderSource = std::move(source); }

Q_SIGNALS:
    void BeforeFolderSwitch(std::shared_ptr<outlook::Folder> newFolder, bool& cancel);
    void FolderSwitch();
    void SelectionChange();

private:
    std::shared_ptr<Folder> m_folder;
    QList<ItemPtr> m_selection;
    std::function<std::shared_ptr<Folder>()> m_folderSource;
};

class Inspector : public Window {
    Q_OBJECT
public:
    Inspector(QPointer<Application> app, ItemPtr item);
    OlObjectClass Class() const override { return olInspector; }
    virtual ItemPtr CurrentItem() const { return m_item; }
    // Closes the window; olSave saves the item first, olDiscard leaves it unsaved;
    // olPromptForSave lets the window ask the user about unsaved changes (the window stays
    // when the user cancels), without a window it leaves the item unsaved.
    virtual void Close(int saveMode);
    QString Caption() const override;

private:
    ItemPtr m_item;
};

class Explorers : public QObject {
    Q_OBJECT
public:
    explicit Explorers(QPointer<Application> app = {}) : m_app(std::move(app)) {}
    virtual int Count() const { return int(m_list.size()); }
    // 1-based; throws vb::Error when out of range.
    virtual std::shared_ptr<Explorer> Item(int index) const;
    // A new explorer on folder (NewExplorer is raised); it is not activated yet.
    virtual std::shared_ptr<Explorer> Add(const std::shared_ptr<Folder>& folder, int displayMode = 0);
    void remove(const Explorer* explorer);

Q_SIGNALS:
    void NewExplorer(std::shared_ptr<outlook::Explorer> explorer);

protected:
    QPointer<Application> m_app;
    QList<std::shared_ptr<Explorer>> m_list;
};

class Inspectors : public QObject {
    Q_OBJECT
public:
    explicit Inspectors(QPointer<Application> app = {}) : m_app(std::move(app)) {}
    virtual int Count() const { return int(m_list.size()); }
    virtual std::shared_ptr<Inspector> Item(int index) const;
    // The window of item: the open one of that same item object when there is one, else a
    // new one (NewInspector), not activated yet.
    virtual std::shared_ptr<Inspector> Add(const ItemPtr& item);
    void remove(const Inspector* inspector);

Q_SIGNALS:
    void NewInspector(std::shared_ptr<outlook::Inspector> inspector);

protected:
    QPointer<Application> m_app;
    QList<std::shared_ptr<Inspector>> m_list;
};

}  // namespace outlook
