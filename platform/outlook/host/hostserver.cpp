/*
 * Runs a local-socket server that lets programs of the same user drive the calendar host. Each
 * connection sends JSON requests, one per newline-ended line, and `answer` replies with one JSON
 * line per request unless the request asks for no reply. After a "subscribe" request the server
 * hooks the application's explorers and inspectors and pushes their events to every subscriber,
 * naming windows by the integer ids that `idOf` hands out. With "bars" a program can put its own
 * command bars on a window; they are kept per socket and window in `m_bars`, updated in place
 * while their shape stays the same, and deleted when the connection drops. `m_buffers` holds each
 * connection's unread bytes, and its keys are the connections still being served.
 */
#include "platform/outlook/host/hostserver.h"

#include "platform/outlook/application.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/constants.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/addins.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/host/appointmentwindow.h"
#include "platform/outlook/host/calendarhost.h"
#include "platform/outlook/hostlink.h"
#include "platform/outlook/mailbox.h"
#include "platform/vb/error.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QJsonObject>
#include <QTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace outlook::host {
namespace {

// A refusal with only a text, `{"ok":false,"error":text}`; the overload below adds the error's
// number to it.
QJsonObject failure(const QString& text) { return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), text}}; }

// A refusal that carries the error's number, so the other side raises the same error.
QJsonObject failure(const vb::Error& e) {
    QJsonObject answer = failure(e.description());
    answer.insert(QStringLiteral("number"), e.number());
    return answer;
}

// The user of the process at the other end of the socket.
bool peerIsOwnUser(QLocalSocket* socket) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    // SO_PEERCRED gives the uid of the connecting process; if it cannot be read, the peer counts
    // as another user and is refused.
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

}  // namespace

HostServer::HostServer(CalendarHost& host) : m_host(host) {}

HostServer::~HostServer() {
    if (m_server) m_server->close();
}

// The socket path comes from the mailbox root, so each mailbox has its own socket. `error` is
// filled only when the caller passes one.
bool HostServer::listen(QString* error) {
    try {
        m_path = hostSocketPath(m_host.application()->mailbox()->root());
    } catch (const vb::Error& e) {
        if (error) *error = e.description();
        return false;
    }
    {
        QLocalSocket probe;
        probe.connectToServer(m_path);
        // An answer within 500 ms means another live host owns the path, and this one steps back
        // instead of taking the path over.
        if (probe.waitForConnected(500)) {
            if (error) *error = QStringLiteral("A calendar host runs for this mailbox.");
            return false;
        }
    }
    // Nobody answers: what is left there is the socket of a host that ended.
    QLocalServer::removeServer(m_path);
    // The server is a child of this object and is deleted with it.
    m_server = new QLocalServer(this);
    // UserAccessOption limits the socket to its owner, and the chmod below sets mode 0600 on the
    // socket file as well.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        if (error) *error = m_server->errorString();
        return false;
    }
    ::chmod(QFile::encodeName(m_path).constData(), 0600);
    connect(m_server, &QLocalServer::newConnection, this, &HostServer::accept);
    return true;
}

void HostServer::accept() {
    // One newConnection signal can stand for several waiting connections, so the loop takes them
    // all.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // The peer is checked before its buffer entry exists, so a refused socket is never read or
        // answered.
        if (!peerIsOwnUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The empty entry marks the connection as live; `readFrom` ignores any socket without one.
        m_buffers.insert(socket, {});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // The connection's state is dropped before the socket is deleted, so `m_subscribers` and
        // `m_bars` hold no pointer to a deleted socket.
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            dropConnection(socket);
            socket->deleteLater();
            Q_EMIT connectionClosed();
        });
    }
}

void HostServer::dropConnection(QLocalSocket* socket) {
    m_buffers.remove(socket);
    m_subscribers.removeAll(socket);
    // The window ids are copied first because `removeBars` takes entries out of this same hash.
    // The bars go before the socket's entry, because `removeBars` finds them through it.
    const auto windows = m_bars.value(socket).keys();
    for (int id : windows) removeBars(socket, id);
    m_bars.remove(socket);
}

// Appends everything that arrived, then answers each complete line in turn. Handling a request can
// drop the connection and remove its buffer, so the buffer is looked up again on each pass.
void HostServer::readFrom(QLocalSocket* socket) {
    if (!m_buffers.contains(socket)) return;
    m_buffers[socket] += socket->readAll();
    for (;;) {
        if (!m_buffers.contains(socket)) return;
        // The reference is taken again each time because the hash may have changed while the last
        // request was handled.
        QByteArray& buffer = m_buffers[socket];
        const qsizetype end = buffer.indexOf('\n');
        // Without a newline the message is incomplete and waits for more bytes. If it already
        // exceeds kMaxHostMessage, the program is told so and disconnected.
        if (end < 0) {
            if (buffer.size() > kMaxHostMessage) {
                socket->write(QJsonDocument(failure(QStringLiteral("The message is too long."))).toJson(QJsonDocument::Compact) + '\n');
                socket->flush();
                // Cleared so the oversized bytes are not kept while the disconnect completes.
                buffer.clear();
                socket->disconnectFromServer();
            }
            return;
        }
        const QByteArray line = buffer.left(end);
        // Takes the line and its newline off the front: the buffer "a\nb" gives the line "a" and
        // leaves "b" for the next read.
        buffer.remove(0, end + 1);
        QJsonObject reply;
        bool answerWanted = true;
        // A line can exceed the limit and still arrive with its newline in a single read, so its
        // length is checked here as well.
        if (line.size() > kMaxHostMessage) {
            reply = failure(QStringLiteral("The message is too long."));
        } else {
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            if (!doc.isObject()) {
                reply = failure(QStringLiteral("The message is no request."));
            } else {
                // "noreply" only holds back the reply; the request still runs. Lines that are not
                // JSON objects are always answered.
                answerWanted = !doc.object().value(QStringLiteral("noreply")).toBool();
                reply = answer(socket, doc.object());
            }
        }
        // A request that dropped its own connection gets no reply.
        if (answerWanted && m_buffers.contains(socket)) pushTo(socket, reply);
    }
}

// The command bars one program made on one window, with the JSON they were last shown from, which
// the next "bars" request is compared with.
struct HostServer::ProgramBars {
    QList<std::shared_ptr<CommandBar>> bars;
    QJsonArray shown;
};

// Sums over all connections and windows; an empty entry counts as zero bars.
int HostServer::programBarCount() const {
    int count = 0;
    for (const auto& perWindow : m_bars)
        for (const auto& bars : perWindow) count += int(bars ? bars->bars.size() : 0);
    return count;
}

int HostServer::idOf(Window* window) {
    // A missing window gets id 0, which is never stored in either map.
    if (!window) return 0;
    if (auto it = m_ids.constFind(window); it != m_ids.constEnd()) return *it;
    // `m_nextId` only grows, so an id is not given to another window after its own is destroyed.
    const int id = m_nextId++;
    m_ids.insert(window, id);
    m_windows.insert(id, window);
    // When the window is destroyed both maps forget it, so `windowOf` no longer finds its id.
    connect(window, &QObject::destroyed, this, [this, window, id] {
        m_ids.remove(window);
        m_windows.remove(id);
    });
    return id;
}

// Throws WindowClosed for an unknown id or a window that is no longer open; `answer` turns this
// into a refusal that carries the number.
Window* HostServer::windowOf(int id) const {
    Window* window = m_windows.value(id);
    if (!window || !window->isOpen())
        throw vb::Error(err::WindowClosed, QStringLiteral("The calendar has no window %1.").arg(id));
    return window;
}

namespace {

QString relativeFolder(const std::shared_ptr<Application>& app, const std::shared_ptr<Folder>& folder) {
    if (!folder) return {};
    // The folder's path relative to the mailbox root; a null folder gives an empty string.
    return QDir(app->mailbox()->root()).relativeFilePath(folder->path());
}

QString folderOfExplorer(const std::shared_ptr<Application>& app, Explorer* explorer) {
    try {
        // A failure to read the current folder gives an empty folder, so the event or list entry
        // is still sent.
        return relativeFolder(app, explorer->CurrentFolder());
    } catch (const vb::Error&) {
        return {};
    }
}

// The stored appointment behind an item: the file that holds it, in its folder (with its UID
// where the file holds several items), and for one
// occurrence of a series its original start, so that the program reads and marks exactly
// that occurrence and not the series.
QJsonObject itemPlace(const std::shared_ptr<Application>& app, const ItemPtr& item) {
    // Any item that is not an appointment gives an empty object, which callers skip or send
    // without place fields.
    auto appointment = std::dynamic_pointer_cast<AppointmentItem>(item);
    if (!appointment) return {};
    QJsonObject place{{QStringLiteral("folder"), relativeFolder(app, appointment->folder())}, {QStringLiteral("file"), appointment->fileName()}};
    // A further item of a file that holds several is named by its UID.
    if (const QString uid = appointment->itemUid(); !uid.isEmpty()) place.insert(QStringLiteral("uid"), uid);
    if (const auto occurrence = appointment->occurrenceStart()) {
        // Sent as a double because JSON numbers are doubles, along with the occurrence's day as an
        // ISO date.
        place.insert(QStringLiteral("occurrence"), double(*occurrence));
        place.insert(QStringLiteral("occurrenceDay"), appointment->occurrenceDay().toString(Qt::ISODate));
    }
    return place;
}

}  // namespace

// Runs once per server, on the first "subscribe". It hooks the windows open now, and new ones
// through the collections' signals.
void HostServer::hookApplication() {
    if (m_hooked) return;
    m_hooked = true;
    auto app = m_host.application();
    connect(app->Explorers().get(), &Explorers::NewExplorer, this, [this, app](std::shared_ptr<Explorer> explorer) {
        hookWindow(explorer.get());
        push({{QStringLiteral("event"), QStringLiteral("newExplorer")}, {QStringLiteral("id"), idOf(explorer.get())},
              {QStringLiteral("folder"), folderOfExplorer(app, explorer.get())}, {QStringLiteral("caption"), explorer->Caption()}});
    });
    connect(app->Inspectors().get(), &Inspectors::NewInspector, this, [this, app](std::shared_ptr<Inspector> inspector) {
        hookWindow(inspector.get());
        QJsonObject event = itemPlace(app, inspector->CurrentItem());
        event.insert(QStringLiteral("event"), QStringLiteral("newInspector"));
        event.insert(QStringLiteral("id"), idOf(inspector.get()));
        event.insert(QStringLiteral("caption"), inspector->Caption());
        push(event);
    });
    // The quit event is flushed to each subscriber at once, because the process can end before the
    // event loop writes it out.
    connect(app.get(), &Application::Quit, this, [this] {
        push({{QStringLiteral("event"), QStringLiteral("quit")}});
        // Copied because a write can abort a socket, and its disconnected handler removes it from
        // `m_subscribers` during the loop.
        const QList<QLocalSocket*> subscribers = m_subscribers;
        for (QLocalSocket* socket : subscribers) socket->flush();
    });
    // The collections count from 1.
    for (int i = 1; i <= app->Explorers()->Count(); ++i) hookWindow(app->Explorers()->Item(i).get());
    for (int i = 1; i <= app->Inspectors()->Count(); ++i) hookWindow(app->Inspectors()->Item(i).get());
}

void HostServer::hookWindow(Window* window) {
    const int id = idOf(window);
    auto app = m_host.application();
    // Builds a handler that pushes `{"event":name,"id":id}`; callers pass string literals, so
    // `name` stays valid for the life of the connection.
    auto simple = [this, id](const char* name) {
        return [this, id, name] { push({{QStringLiteral("event"), QLatin1String(name)}, {QStringLiteral("id"), id}}); };
    };
    connect(window, &Window::ActivateEvent, this, simple("activate"));
    // With the window that takes the activation, so that a program can tell where it goes.
    connect(window, &Window::Deactivate, this, [this, id, app] {
        auto next = app->ActiveWindow();
        push({{QStringLiteral("event"), QStringLiteral("deactivate")}, {QStringLiteral("id"), id},
              {QStringLiteral("next"), next ? idOf(next.get()) : 0}});
    });
    connect(window, &Window::CloseEvent, this, [this, id] {
        // The closing window's bars are forgotten for every program; the window takes them with
        // it.
        for (auto it = m_bars.begin(); it != m_bars.end(); ++it) it->remove(id);
        push({{QStringLiteral("event"), QStringLiteral("close")}, {QStringLiteral("id"), id}});
    });
    auto* explorer = qobject_cast<Explorer*>(window);
    // The folder and selection events below exist only for explorers.
    if (!explorer) return;
    // The cancel flag is left alone, so a program only hears of the switch and cannot stop it.
    connect(explorer, &Explorer::BeforeFolderSwitch, this, [this, id, app](std::shared_ptr<Folder> folder, bool&) {
        push({{QStringLiteral("event"), QStringLiteral("beforeFolderSwitch")}, {QStringLiteral("id"), id},
              {QStringLiteral("folder"), relativeFolder(app, folder)}});
    });
    connect(explorer, &Explorer::FolderSwitch, this, [this, id, app, explorer] {
        push({{QStringLiteral("event"), QStringLiteral("folderSwitch")}, {QStringLiteral("id"), id},
              {QStringLiteral("folder"), folderOfExplorer(app, explorer)}});
    });
    connect(explorer, &Explorer::SelectionChange, this, [this, id, app, explorer] {
        QJsonArray items;
        // Items without a place are left out: a selection of one mail and two appointments sends
        // two items.
        const outlook::Selection selection = explorer->Selection();
        for (int i = 1; i <= selection.Count(); ++i)
            if (const QJsonObject place = itemPlace(app, selection.Item(i)); !place.isEmpty()) items.append(place);
        push({{QStringLiteral("event"), QStringLiteral("selectionChange")}, {QStringLiteral("id"), id}, {QStringLiteral("items"), items}});
    });
}

void HostServer::push(const QJsonObject& event) {
    // Copied for the same reason as in the quit handler: a write can abort a socket and take it
    // out of the list.
    const QList<QLocalSocket*> subscribers = m_subscribers;
    for (QLocalSocket* socket : subscribers) pushTo(socket, event);
}

void HostServer::pushTo(QLocalSocket* socket, const QJsonObject& message) {
    // A null pointer or an unconnected socket is skipped, for example a click whose program has
    // already gone.
    if (!socket || socket->state() != QLocalSocket::ConnectedState) return;
    // A program that reads nothing any more is let go rather than waited for.
    if (socket->bytesToWrite() > kMaxBacklog) {
        socket->abort();
        return;
    }
    socket->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
}

// The reply to "subscribe". "active" is 0 when no window is active, because `idOf` gives 0 for
// null.
QJsonObject HostServer::windowList() {
    auto app = m_host.application();
    QJsonArray explorers, inspectors;
    for (int i = 1; i <= app->Explorers()->Count(); ++i) {
        auto explorer = app->Explorers()->Item(i);
        explorers.append(QJsonObject{{QStringLiteral("id"), idOf(explorer.get())},
                                     {QStringLiteral("folder"), folderOfExplorer(app, explorer.get())},
                                     {QStringLiteral("caption"), explorer->Caption()}});
    }
    for (int i = 1; i <= app->Inspectors()->Count(); ++i) {
        auto inspector = app->Inspectors()->Item(i);
        QJsonObject entry = itemPlace(app, inspector->CurrentItem());
        entry.insert(QStringLiteral("id"), idOf(inspector.get()));
        entry.insert(QStringLiteral("caption"), inspector->Caption());
        inspectors.append(entry);
    }
    auto active = app->ActiveWindow();
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("explorers"), explorers},
            {QStringLiteral("inspectors"), inspectors},
            {QStringLiteral("active"), idOf(active.get())}};
}

namespace {

// What makes a bar's controls the same ones: everything but their state.
QJsonArray shapeOf(const QJsonArray& bars) {
    // Keeps type, caption, faceId, style, beginGroup and width, with each bar's name and position.
    // Lists, text, tooltip, enabled and visible are left out, so a change only to those can be
    // applied to existing controls.
    QJsonArray shape;
    for (const QJsonValue& bar : bars) {
        const QJsonObject b = bar.toObject();
        QJsonArray controls;
        for (const QJsonValue& control : b.value(QStringLiteral("controls")).toArray()) {
            const QJsonObject c = control.toObject();
            controls.append(QJsonArray{c.value(QStringLiteral("type")), c.value(QStringLiteral("caption")),
                                       c.value(QStringLiteral("faceId")), c.value(QStringLiteral("style")),
                                       c.value(QStringLiteral("beginGroup")), c.value(QStringLiteral("width"))});
        }
        shape.append(QJsonArray{b.value(QStringLiteral("name")), b.value(QStringLiteral("position")), controls});
    }
    return shape;
}

void applyState(const std::shared_ptr<CommandBarControl>& control, const QJsonObject& state, const QJsonObject& before) {
    if (auto combo = std::dynamic_pointer_cast<CommandBarComboBox>(control)) {
        const QJsonArray list = state.value(QStringLiteral("list")).toArray();
        // The combo's list is rebuilt only when it differs from the list sent before, or when the
        // combo holds a different number of entries.
        if (list != before.value(QStringLiteral("list")).toArray() || combo->ListCount() != list.size()) {
            combo->Clear();
            for (const QJsonValue& value : list) combo->AddItem(value.toString());
        }
        const int index = state.value(QStringLiteral("listIndex")).toInt();
        const QString text = state.value(QStringLiteral("text")).toString();
        // listIndex counts from 1: index 2 on a three-entry list selects the second entry. Index
        // 0, or one past the list, sets the text instead, unless the text is already the same and
        // nothing is selected.
        if (index > 0 && index <= combo->ListCount()) {
            if (combo->ListIndex() != index) combo->setListIndex(index);
        } else if (combo->Text() != text || combo->ListIndex() != 0) {
            combo->setText(text);
        }
    }
    control->setTooltipText(state.value(QStringLiteral("tooltip")).toString());
    // Enabled and visible default to true when the state leaves them out.
    control->setEnabled(state.value(QStringLiteral("enabled")).toBool(true));
    control->setVisible(state.value(QStringLiteral("visible")).toBool(true));
}

}  // namespace

void HostServer::showBars(QLocalSocket* socket, int windowId, const QJsonArray& sentBars) {
    // The window is checked first, so an unknown id throws before an entry is made for it.
    Window* window = windowOf(windowId);
    auto& entry = m_bars[socket][windowId];
    // A list the program did not send again is the one it sent before at the same place.
    QJsonArray bars = sentBars;
    for (int b = 0; b < bars.size(); ++b) {
        QJsonObject bar = bars[b].toObject();
        QJsonArray controls = bar.value(QStringLiteral("controls")).toArray();
        bool kept = false;
        for (int c = 0; c < controls.size(); ++c) {
            QJsonObject control = controls[c].toObject();
            if (!control.value(QStringLiteral("keepList")).toBool()) continue;
            // With keepList, a control takes the list from the control at the same bar and control
            // index in the last shown bars, or an empty list if there was none.
            const QJsonArray before = entry && b < entry->shown.size() ? entry->shown[b].toObject().value(QStringLiteral("controls")).toArray()
                                                                       : QJsonArray();
            control.remove(QStringLiteral("keepList"));
            control.insert(QStringLiteral("list"), c < before.size() ? before[c].toObject().value(QStringLiteral("list")) : QJsonArray());
            controls[c] = control;
            kept = true;
        }
        if (!kept) continue;
        bar.insert(QStringLiteral("controls"), controls);
        bars[b] = bar;
    }
    // The existing bars are reused only when the shape, the number of bars and their existence all
    // still match; otherwise every bar is rebuilt.
    bool fits = entry && shapeOf(entry->shown) == shapeOf(bars) && entry->bars.size() == bars.size();
    if (fits)
        for (const auto& bar : entry->bars) fits = fits && !bar->isDeleted();
    if (!fits) {
        // `removeBars` takes the old entry out of the hash, so `entry` must not be used after
        // this; `fresh` is the new slot.
        removeBars(socket, windowId);
        auto& fresh = m_bars[socket][windowId];
        fresh = std::make_shared<ProgramBars>();
        auto commandBars = window->CommandBars();
        // Guarded pointer: a click after the socket is deleted yields null, which `pushTo` skips.
        QPointer<QLocalSocket> peer(socket);
        for (int b = 0; b < bars.size(); ++b) {
            const QJsonObject barState = bars[b].toObject();
            auto bar = commandBars->Add(barState.value(QStringLiteral("name")).toString(), barState.value(QStringLiteral("position")).toInt(msoBarTop),
                                        false, true);
            fresh->bars.append(bar);
            const QJsonArray controls = barState.value(QStringLiteral("controls")).toArray();
            for (int c = 0; c < controls.size(); ++c) {
                const QJsonObject state = controls[c].toObject();
                // A control without a type becomes a button.
                auto control = bar->Controls().Add(state.value(QStringLiteral("type")).toInt(msoControlButton), 1, {}, 0, true);
                control->setCaption(state.value(QStringLiteral("caption")).toString());
                control->setStyle(state.value(QStringLiteral("style")).toInt());
                control->setBeginGroup(state.value(QStringLiteral("beginGroup")).toBool());
                if (const int width = state.value(QStringLiteral("width")).toInt(); width > 0) control->setWidth(width);
                // Bar and control numbers count from 1, in the order the program sent them, so it
                // can match each event to its own arrays.
                const QJsonObject where{{QStringLiteral("id"), windowId}, {QStringLiteral("bar"), b + 1}, {QStringLiteral("control"), c + 1}};
                if (auto button = std::dynamic_pointer_cast<CommandBarButton>(control)) {
                    button->setFaceId(state.value(QStringLiteral("faceId")).toInt());
                    connect(button.get(), &CommandBarButton::Click, this, [this, peer, where](std::shared_ptr<CommandBarButton>, bool&) {
                        QJsonObject event = where;
                        event.insert(QStringLiteral("event"), QStringLiteral("click"));
                        pushTo(peer, event);
                    });
                } else if (auto combo = std::dynamic_pointer_cast<CommandBarComboBox>(control)) {
                    connect(combo.get(), &CommandBarComboBox::Change, this, [this, peer, where](std::shared_ptr<CommandBarComboBox> ctrl) {
                        QJsonObject event = where;
                        event.insert(QStringLiteral("event"), QStringLiteral("change"));
                        event.insert(QStringLiteral("text"), ctrl->Text());
                        event.insert(QStringLiteral("listIndex"), ctrl->ListIndex());
                        pushTo(peer, event);
                    });
                }
                // An empty "before" makes `applyState` fill each combo's list.
                applyState(control, state, {});
            }
            bar->setVisible(barState.value(QStringLiteral("visible")).toBool(true));
        }
        fresh->shown = bars;
        return;
    }
    // Update path: each control gets its new state, compared with the state shown before at the
    // same index.
    for (int b = 0; b < bars.size(); ++b) {
        const QJsonObject barState = bars[b].toObject();
        const QJsonArray controls = barState.value(QStringLiteral("controls")).toArray();
        const QJsonArray before = entry->shown[b].toObject().value(QStringLiteral("controls")).toArray();
        auto& bar = entry->bars[b];
        for (int c = 0; c < controls.size() && c < bar->Controls().Count(); ++c)
            applyState(bar->Controls().Item(c + 1), controls[c].toObject(), before[c].toObject());
        bar->setVisible(barState.value(QStringLiteral("visible")).toBool(true));
    }
    entry->shown = bars;
}

void HostServer::removeBars(QLocalSocket* socket, int windowId) {
    auto perWindow = m_bars.find(socket);
    if (perWindow == m_bars.end()) return;
    // `take` removes the entry, so the map holds no pointer to the deleted bars.
    auto entry = perWindow->take(windowId);
    if (!entry) return;
    for (const auto& bar : entry->bars) {
        try {
            // Errors from deleting are ignored, since a closed window has already removed its
            // bars.
            if (!bar->isDeleted()) bar->Delete();
        } catch (const vb::Error&) {
            // The window took its bars with it.
        }
    }
}

QJsonObject HostServer::answer(QLocalSocket* socket, const QJsonObject& request) {
    // Each command below returns its own reply. A vb::Error thrown anywhere becomes a refusal with
    // its number, and a command not matched ends in "Unknown request".
    const QString cmd = request.value(QStringLiteral("cmd")).toString();
    auto app = m_host.application();
    // Folder replies give the path relative to the mailbox root and the folder's name, or a
    // refusal when there is no folder.
    auto folderAnswer = [&](const std::shared_ptr<Folder>& folder) {
        if (!folder) return failure(QStringLiteral("No folder is shown."));
        const QString root = app->mailbox()->root();
        return QJsonObject{{QStringLiteral("ok"), true},
                           {QStringLiteral("folder"), QDir(root).relativeFilePath(folder->path())},
                           {QStringLiteral("name"), folder->Name()}};
    };
    const QJsonObject ok{{QStringLiteral("ok"), true}};
    try {
        if (cmd == QLatin1String("version")) return {{QStringLiteral("ok"), true}, {QStringLiteral("version"), app->Version()}};
        if (cmd == QLatin1String("explorers"))
            return {{QStringLiteral("ok"), true}, {QStringLiteral("count"), app->Explorers()->Count()}};
        if (cmd == QLatin1String("activeFolder")) {
            auto explorer = app->ActiveExplorer();
            return folderAnswer(explorer ? explorer->CurrentFolder() : nullptr);
        }
        if (cmd == QLatin1String("addExplorer")) {
            auto folder = m_host.folderOf(request.value(QStringLiteral("folder")).toString());
            auto explorer = app->Explorers()->Add(folder, 0);
            // The new explorer is displayed unless "show" is false.
            if (request.value(QStringLiteral("show")).toBool(true)) explorer->Display();
            QJsonObject reply = folderAnswer(folder);
            reply.insert(QStringLiteral("id"), idOf(explorer.get()));
            return reply;
        }
        if (cmd == QLatin1String("showMail")) {
            m_host.showMail(request.value(QStringLiteral("file")).toString());
            return ok;
        }
        if (cmd == QLatin1String("activate")) {
            auto explorer = app->Explorers()->Item(request.value(QStringLiteral("index")).toInt());
            explorer->Display();
            return folderAnswer(explorer->CurrentFolder());
        }
        if (cmd == QLatin1String("addins")) {
            QJsonArray registered;
            QJsonObject names;
            for (const auto& r : AddinManager::registered()) {
                registered.append(r.progId);
                names.insert(r.progId, r.friendlyName);
            }
            return {{QStringLiteral("ok"), true}, {QStringLiteral("loaded"), QJsonArray::fromStringList(m_host.loadedAddins())},
                    {QStringLiteral("registered"), registered}, {QStringLiteral("names"), names}};
        }
        if (cmd == QLatin1String("end")) {
            // Refuses to end while any appointment window holds unsaved changes, and names that
            // appointment's subject.
            for (int i = 1; i <= app->Inspectors()->Count(); ++i)
                if (auto* w = qobject_cast<AppointmentWindow*>(app->Inspectors()->Item(i)->window()); w && w->isModified())
                    return failure(QStringLiteral("The appointment \"%1\" has unsaved changes in the calendar.").arg(w->subjectShown()));
            // `endRequested` is emitted from the event loop, so the reply below is written first.
            QTimer::singleShot(0, this, &HostServer::endRequested);
            return ok;
        }
        if (cmd == QLatin1String("subscribe")) {
            hookApplication();
            // A second subscribe from the same connection does not add it twice, but it returns
            // the window list again.
            if (!m_subscribers.contains(socket)) m_subscribers.append(socket);
            return windowList();
        }
        const int id = request.value(QStringLiteral("id")).toInt();
        if (cmd == QLatin1String("bars")) {
            showBars(socket, id, request.value(QStringLiteral("bars")).toArray());
            return ok;
        }
        if (cmd == QLatin1String("activateWindow")) {
            windowOf(id)->Display();
            return ok;
        }
        if (cmd == QLatin1String("closeWindow")) {
            Window* window = windowOf(id);
            if (auto* explorer = qobject_cast<Explorer*>(window)) explorer->Close();
            else if (auto* inspector = qobject_cast<Inspector*>(window))
                inspector->Close(request.value(QStringLiteral("saveMode")).toInt(olDiscard));
            return ok;
        }
        if (cmd == QLatin1String("item")) {
            auto* inspector = qobject_cast<Inspector*>(windowOf(id));
            ItemPtr item = inspector ? inspector->CurrentItem() : nullptr;
            if (!item) return failure(QStringLiteral("The window shows no item."));
            const QString property = request.value(QStringLiteral("property")).toString();
            // A request with "value" sets the property. Only four text properties can be set, and
            // the property name is cut to 80 characters in the refusal.
            if (request.contains(QStringLiteral("value"))) {
                const QString value = request.value(QStringLiteral("value")).toString();
                if (property == QLatin1String("Subject")) item->setSubject(value);
                else if (property == QLatin1String("Categories")) item->setCategories(value);
                else if (property == QLatin1String("Body")) item->setBody(value);
                else if (property == QLatin1String("BillingInformation")) item->setBillingInformation(value);
                else return failure(QStringLiteral("The property \"%1\" cannot be set here.").arg(property.left(80)));
                return ok;
            }
            // "Save" is treated as a property name that saves the item.
            if (property == QLatin1String("Save")) {
                item->Save();
                return ok;
            }
            QJsonValue value;
            if (property == QLatin1String("Subject")) value = item->Subject();
            else if (property == QLatin1String("Categories")) value = item->Categories();
            else if (property == QLatin1String("Body")) value = item->Body();
            else if (property == QLatin1String("BillingInformation")) value = item->BillingInformation();
            else if (property == QLatin1String("MessageClass")) value = item->MessageClass();
            else if (property == QLatin1String("EntryID")) value = item->EntryID();
            else if (property == QLatin1String("Saved")) value = item->Saved();
            else if (property == QLatin1String("Start")) value = item->Start().toString(Qt::ISODateWithMs);
            else if (property == QLatin1String("End")) value = item->End().toString(Qt::ISODateWithMs);
            else return failure(QStringLiteral("The property \"%1\" cannot be read here.").arg(property.left(80)));
            return {{QStringLiteral("ok"), true}, {QStringLiteral("value"), value}};
        }
    } catch (const vb::Error& e) {
        return failure(e);
    }
    // Only commands matched above are known; the name is cut to 80 characters in the refusal.
    return failure(QStringLiteral("Unknown request \"%1\".").arg(cmd.left(80)));
}

}  // namespace outlook::host
