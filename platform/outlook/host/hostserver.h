#pragma once
// The host's side of the link (hostlink.h): answers the programs that attach to it.
//
// Only the user's own processes are answered: the socket is owner-only and every peer's
// user is checked. A bad message gets an error answer and the host goes on.
//
// A program that subscribes gets the host's window events pushed as lines, in the order the
// host raises them; every window has an id that stays while it is open:
//   newExplorer id folder caption | newInspector id folder file [occurrence] caption
//   activate id | deactivate id | close id | beforeFolderSwitch id folder
//   folderSwitch id folder | selectionChange id items [{folder, file, [occurrence]}] | quit
// An item is its file in its folder; one occurrence of a series adds its original start
// (seconds since the epoch), without it the file's item is the whole series.
//   change id bar control text listIndex | click id bar control   (the program's own bars)
// The host never waits for a program: what it pushes is written without waiting, and a
// program that lets more than kMaxBacklog bytes pile up unread is cut off. The bars a
// program put into the host's windows are removed as its connection ends.
#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace outlook {
class Window;
}

namespace outlook::host {

class CalendarHost;

inline constexpr qint64 kMaxBacklog = 32 * 1024 * 1024;

class HostServer : public QObject {
    Q_OBJECT
public:
    explicit HostServer(CalendarHost& host);
    ~HostServer() override;
    // Listens on the mailbox's socket. A socket left by a host that ended is replaced; one
    // that a running host answers is not (false, with the reason in error).
    bool listen(QString* error);
    QString path() const { return m_path; }
    int connectionCount() const { return int(m_buffers.size()); }

    // How many programs follow the host's windows, and how many bars they show there.
    int subscriberCount() const { return int(m_subscribers.size()); }
    int programBarCount() const;

Q_SIGNALS:
    // A program let go of the host.
    void connectionClosed();
    // A program asked the host to end (after the answer has gone out).
    void endRequested();

private:
    struct ProgramBars;
    void accept();
    void readFrom(QLocalSocket* socket);
    QJsonObject answer(QLocalSocket* socket, const QJsonObject& request);
    void dropConnection(QLocalSocket* socket);
    // The window events.
    int idOf(Window* window);
    Window* windowOf(int id) const;
    void hookApplication();
    void hookWindow(Window* window);
    void push(const QJsonObject& event);
    void pushTo(QLocalSocket* socket, const QJsonObject& event);
    QJsonObject windowList();
    // A program's bars in one of the host's windows.
    void showBars(QLocalSocket* socket, int windowId, const QJsonArray& bars);
    void removeBars(QLocalSocket* socket, int windowId);

    CalendarHost& m_host;
    QLocalServer* m_server = nullptr;
    QString m_path;
    QHash<QLocalSocket*, QByteArray> m_buffers;
    QList<QLocalSocket*> m_subscribers;
    bool m_hooked = false;
    QHash<const Window*, int> m_ids;
    QHash<int, Window*> m_windows;
    int m_nextId = 1;
    QHash<QLocalSocket*, QHash<int, std::shared_ptr<ProgramBars>>> m_bars;
};

}  // namespace outlook::host
