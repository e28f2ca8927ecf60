#pragma once
// The link between programs and the running calendar host: a local socket per mailbox,
// reachable by the user only, carrying one JSON object per line each way.
//
// Requests ({"cmd": ...}) and answers ({"ok": true, ...} or {"ok": false, "error": text}):
//   version                       -> version
//   activeFolder                  -> folder (path below the mailbox root), name
//   addExplorer  folder [, show]  -> a new explorer on the folder, shown and activated unless
//                                    show is false; answers like activeFolder
//   activate     index            -> activates explorer index (1-based)
//   explorers                     -> count
//   showMail     file             -> shows the mail of Drafts of that file name
//   addins                        -> loaded: the ProgIDs of the add-ins the host runs;
//                                    registered: those registered to load at start
//   end                           -> the host ends as at logout, after this answer; refused
//                                    while an appointment window holds unsaved changes
//   subscribe                     -> windows: the host's explorers and inspectors, in order;
//                                    from then on the host pushes its window events to this
//                                    connection as lines {"event": ...} (hostserver.h)
// A request with "noreply": true gets no answer (the bars a program shows in the host's
// windows, sent as the program changes them).
// A message longer than kMaxHostMessage, or one that is no JSON object with a known cmd,
// gets an error answer; a message that is too long also ends the connection.
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalSocket;

namespace outlook {

// Long enough for a window's bars with long lists.
inline constexpr int kMaxHostMessage = 4 * 1024 * 1024;

// The socket of the host of the mailbox at root, in a folder of the user's own (created
// owner-only); throws vb::Error when that folder is not the user's own or is open to others.
QString hostSocketPath(const QString& mailboxRoot);

class HostClient {
public:
    // A connection to the running host, or nullptr when none answers within timeoutMs.
    static std::unique_ptr<HostClient> connect(const QString& mailboxRoot, int timeoutMs = 1000);
    ~HostClient();
    // Sends a request and waits for its answer; throws vb::Error when the host does not
    // answer or answers with an error.
    QJsonObject request(const QJsonObject& request, int timeoutMs = 10000);
    // Sends raw bytes and reads one answer line (tests of what the host does with bad input).
    QJsonObject rawRequest(const QByteArray& bytes, int timeoutMs = 10000);
    // Sends a request that gets no answer; false when the host has gone.
    bool send(QJsonObject request);

    // The events the host pushes, handed over one at a time in the host's order from the
    // event loop (never from inside a request); and what to do when the host goes away.
    void setEventHandler(std::function<void(const QJsonObject&)> handler);
    void setGoneHandler(std::function<void()> handler);
    bool isConnected() const;

private:
    explicit HostClient(std::unique_ptr<QLocalSocket> socket);
    // Reads the complete lines that arrived: answers to m_answers, events to m_events.
    void pump();
    void deliver();
    std::unique_ptr<QLocalSocket> m_socket;
    std::unique_ptr<QObject> m_context;
    QByteArray m_buffer;
    QList<QJsonObject> m_answers;
    QList<QJsonObject> m_events;
    std::function<void(const QJsonObject&)> m_eventHandler;
    std::function<void()> m_goneHandler;
    bool m_delivering = false;
    bool m_deliveryQueued = false;
    bool m_goneReported = false;
};

}  // namespace outlook
