#pragma once
// Custom task panes: a dock widget of a window that hosts a control an add-in registered
// under a ProgID.
//
// Dock positions: 0 left, 1 top, 2 right, 3 bottom, 4 floating. Width counts for panes at
// the left, the right or floating, Height for panes at the top, the bottom or floating.
// DockPositionStateChange is raised when the user docks the pane elsewhere or floats it,
// never for what code sets.
#include <QDockWidget>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QDockWidget;
class QWidget;

namespace outlook {

class Window;

enum MsoCTPDockPosition {
    msoCTPDockPositionLeft = 0,
    msoCTPDockPositionTop = 1,
    msoCTPDockPositionRight = 2,
    msoCTPDockPositionBottom = 3,
    msoCTPDockPositionFloating = 4,
};

// Makes the control shown in panes of progId (the add-in registers it when it loads).
using TaskPaneControlFactory = std::function<QWidget*()>;
void registerTaskPaneControl(const QString& progId, TaskPaneControlFactory factory);
void unregisterTaskPaneControl(const QString& progId);

class CustomTaskPane : public QObject, public std::enable_shared_from_this<CustomTaskPane> {
    Q_OBJECT
public:
    ~CustomTaskPane() override;
    QString Title() const;
    std::shared_ptr<outlook::Window> Window() const { return m_window.lock(); }
    QWidget* ContentControl() const;
    int DockPosition() const;
    // Throws vb::Error for a number that is no position.
    void setDockPosition(int position);
    int Width() const;
    void setWidth(int width);
    int Height() const;
    void setHeight(int height);
    bool Visible() const;
    void setVisible(bool visible);
    // Takes the pane out of its window.
    void Delete();

    QDockWidget* dockWidget() const { return m_dock; }

Q_SIGNALS:
    void DockPositionStateChange(std::shared_ptr<outlook::CustomTaskPane> pane);
    void VisibleStateChange(std::shared_ptr<outlook::CustomTaskPane> pane);

private:
    friend class CTPFactory;
    CustomTaskPane() = default;
    void check() const;
    void placeDock();
    void userMoved();
    std::weak_ptr<outlook::Window> m_window;
    QPointer<QDockWidget> m_dock;
    int m_position = msoCTPDockPositionRight;
    int m_width = 0;
    int m_height = 0;
    bool m_byCode = false;
    bool m_deleted = false;
};

// The factory the host hands to add-ins (CTPFactoryAvailable).
class CTPFactory {
public:
    virtual ~CTPFactory();
    // A new, hidden pane in parentWindow showing the control registered under progId;
    // throws vb::Error when no control is registered under it or the window has no Qt window.
    virtual std::shared_ptr<CustomTaskPane> CreateCTP(const QString& progId, const QString& title,
                                                      const std::shared_ptr<outlook::Window>& parentWindow);

private:
    QList<std::shared_ptr<CustomTaskPane>> m_panes;
};

}  // namespace outlook
