/*
 * Mirrors the host's own explorer and inspector windows in this program over the HostClient link.
 * RemoteWindows subscribes once at construction and keeps one RemoteExplorer or RemoteInspector
 * for each window id the host reports, then keeps them current from the host's events. An open
 * appointment is read and written through RemoteItem, with one host request per property. Each
 * window's command bars live in a hidden QMainWindow. syncBars turns them into JSON and sends a
 * window's bars only when they differ from what was last sent, both on a timer and queued after
 * each event.
 */
#include "platform/outlook/remote.h"

#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/calendarstore.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/constants.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/hostlink.h"
#include "platform/outlook/mailbox.h"
#include "platform/outlook/namespace.h"
#include "platform/vb/error.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMainWindow>
#include <QPointer>

namespace outlook {
namespace {

// Every request starts from this pair: cmd("activateWindow", 3) gives
// {"cmd":"activateWindow","id":3}, and callers then insert any further fields.
QJsonObject cmd(const char* name, int id) { return {{QStringLiteral("cmd"), QLatin1String(name)}, {QStringLiteral("id"), id}}; }

// The window that holds a host window's bars in this program; it is never shown.
QMainWindow* barHolder() {
    // The window has no Qt parent, so the destructors of RemoteExplorer and RemoteInspector delete
    // it through m_window.
    auto* window = new QMainWindow;
    window->setAttribute(Qt::WA_DontShowOnScreen);
    return window;
}

// What a window's bars hold, as the host rebuilds them.
QJsonArray describeBars(CommandBars& bars) {
    QJsonArray out;
    // CommandBars and their Controls are counted from 1. Menu bars are left out of the
    // description.
    for (int b = 1; b <= bars.Count(); ++b) {
        auto bar = bars.Item(b);
        if (bar->isMenuBar()) continue;
        QJsonArray controls;
        for (int c = 1; c <= bar->Controls().Count(); ++c) {
            auto control = bar->Controls().Item(c);
            // Every control carries these common fields. Buttons add faceId, combo boxes add list,
            // text and listIndex, and other kinds send only the common fields.
            QJsonObject state{{QStringLiteral("type"), control->Type()},
                              {QStringLiteral("caption"), control->Caption()},
                              {QStringLiteral("tooltip"), control->TooltipText()},
                              {QStringLiteral("enabled"), control->Enabled()},
                              {QStringLiteral("visible"), control->Visible()},
                              {QStringLiteral("beginGroup"), control->BeginGroup()},
                              {QStringLiteral("style"), control->Style()},
                              {QStringLiteral("width"), control->Width()}};
            if (auto button = std::dynamic_pointer_cast<CommandBarButton>(control)) {
                state.insert(QStringLiteral("faceId"), button->FaceId());
            } else if (auto combo = std::dynamic_pointer_cast<CommandBarComboBox>(control)) {
                QJsonArray list;
                // List entry i, counted from 1, ends up at array position i-1.
                for (int i = 1; i <= combo->ListCount(); ++i) list.append(combo->List(i));
                state.insert(QStringLiteral("list"), list);
                state.insert(QStringLiteral("text"), combo->Text());
                state.insert(QStringLiteral("listIndex"), combo->ListIndex());
            }
            controls.append(state);
        }
        out.append(QJsonObject{{QStringLiteral("name"), bar->Name()},
                               {QStringLiteral("visible"), bar->Visible()},
                               {QStringLiteral("position"), bar->Position()},
                               {QStringLiteral("controls"), controls}});
    }
    return out;
}

// The item of the host's open appointment window, read and written through the host.
class RemoteItem : public OutlookItem {
public:
    // m_id is the host's window id, not an item id. Every property read sends a fresh "item"
    // request, so nothing is cached.
    RemoteItem(RemoteWindows* windows, int inspectorId, std::shared_ptr<Folder> folder)
        : m_windows(windows), m_id(inspectorId), m_folder(std::move(folder)) {}
    OlObjectClass Class() const override { return olAppointment; }
    QString MessageClass() const override { return get("MessageClass").toString(); }
    QString Subject() const override { return get("Subject").toString(); }
    void setSubject(const QString& subject) override { set("Subject", subject); }
    QString Body() const override { return get("Body").toString(); }
    void setBody(const QString& body) override { set("Body", body); }
    QString EntryID() const override { return get("EntryID").toString(); }
    QString Categories() const override { return get("Categories").toString(); }
    void setCategories(const QString& categories) override { set("Categories", categories); }
    QString BillingInformation() const override { return get("BillingInformation").toString(); }
    // The value is sent as a string: an int 5 goes out as "5".
    void setBillingInformation(const QVariant& value) override { set("BillingInformation", value.toString()); }
    // Start and End arrive as ISO strings with milliseconds. A missing or malformed string gives
    // an invalid QDateTime.
    QDateTime Start() const override { return QDateTime::fromString(get("Start").toString(), Qt::ISODateWithMs); }
    QDateTime End() const override { return QDateTime::fromString(get("End").toString(), Qt::ISODateWithMs); }
    bool Saved() const override { return get("Saved").toBool(); }
    // This is the folder resolved when the window was described. It is nullptr when folderAt
    // rejected the path.
    std::shared_ptr<OutlookObject> Parent() const override { return m_folder; }
    // Saving is sent as an "item" request whose property is "Save", with no value.
    void Save() override {
        QJsonObject request = cmd("item", m_id);
        request.insert(QStringLiteral("property"), QStringLiteral("Save"));
        m_windows->host()->request(request);
    }
    // This only asks the host to close the window. The inspector leaves the lists when the host
    // answers with its "close" event.
    void Close(int saveMode) override {
        QJsonObject request = cmd("closeWindow", m_id);
        request.insert(QStringLiteral("saveMode"), saveMode);
        m_windows->host()->request(request);
    }
    void Delete() override { notSupported("Delete of an item open in the calendar"); }
    // Unlike RemoteWindows::activate, this does not set m_active; that waits for the host's
    // "activate" event.
    void Display(bool) override { m_windows->host()->request(cmd("activateWindow", m_id)); }
    // Only Subject and Categories can be filtered on. Any other property gives a null QVariant,
    // and each answer costs a host round trip.
    QVariant filterValue(const QString& property) const override {
        if (property == QLatin1String("Subject")) return Subject();
        if (property == QLatin1String("Categories")) return Categories();
        return {};
    }

private:
    // The reply's "value" field is returned. If the field is missing, the result is an undefined
    // QJsonValue, which reads as an empty string or false.
    QJsonValue get(const char* property) const {
        QJsonObject request = cmd("item", m_id);
        request.insert(QStringLiteral("property"), QLatin1String(property));
        return m_windows->host()->request(request).value(QStringLiteral("value"));
    }
    // The host's reply is not looked at.
    void set(const char* property, const QString& value) {
        QJsonObject request = cmd("item", m_id);
        request.insert(QStringLiteral("property"), QLatin1String(property));
        request.insert(QStringLiteral("value"), value);
        m_windows->host()->request(request);
    }
    // This is a raw pointer, so the RemoteWindows must outlive every item it created.
    RemoteWindows* m_windows;
    int m_id;
    std::shared_ptr<Folder> m_folder;
};

}  // namespace

class RemoteExplorer : public Explorer {
public:
    // The explorer starts with a null Application and a null folder; explorerFrom sets the folder
    // afterwards. The hidden bar holder is attached straight away.
    RemoteExplorer(RemoteWindows* windows, int id) : Explorer(QPointer<Application>(), nullptr), m_windows(windows), m_id(id) {
        setWindow(barHolder());
    }
    // The holder from barHolder has no Qt parent, so it is deleted here together with the
    // explorer.
    ~RemoteExplorer() override { delete m_window.data(); }
    int id() const { return m_id; }
    void Activate() override {
        // Once hostClosed has run, activation throws WindowClosed instead of sending a request for
        // a window that no longer exists.
        if (!isOpen()) throw vb::Error(err::WindowClosed, QStringLiteral("The window has been closed."));
        m_windows->activate(m_id);
    }
    void Display() override { Activate(); }
    // This only asks the host to close. Removal from the lists happens in handle when the host
    // reports "close".
    void Close() override { m_windows->host()->request(cmd("closeWindow", m_id)); }
    std::shared_ptr<Folder> CurrentFolder() const override { return m_folder; }
    // Switching folders cannot be driven from this side, so this always throws.
    bool setCurrentFolder(std::shared_ptr<Folder>) override {
        throw vb::Error(err::OperationFailed, QStringLiteral("The folder of the calendar's window cannot be switched from here."));
    }
    // The selection holds the items set by the last selectionChange. It is empty after a folder
    // switch.
    outlook::Selection Selection() const override { return outlook::Selection(m_selection); }
    void setFolder(std::shared_ptr<Folder> folder) { m_folder = std::move(folder); }
    void setItems(QList<ItemPtr> items) { m_selection = std::move(items); }
    // Called from handle on the host's "close" event. It marks the window closed on this side
    // only.
    void hostClosed() { closeWindow(); }
    outlook::CommandBars* bars() const { return m_bars.get(); }

private:
    RemoteWindows* m_windows;
    int m_id;
    std::shared_ptr<Folder> m_folder;
    QList<ItemPtr> m_selection;
};

class RemoteInspector : public Inspector {
public:
    // item is nullptr when the host's description carried no "file".
    RemoteInspector(RemoteWindows* windows, int id, ItemPtr item)
        : Inspector(QPointer<Application>(), std::move(item)), m_windows(windows), m_id(id) {
        setWindow(barHolder());
    }
    ~RemoteInspector() override { delete m_window.data(); }
    int id() const { return m_id; }
    void Activate() override {
        if (!isOpen()) throw vb::Error(err::WindowClosed, QStringLiteral("The window has been closed."));
        m_windows->activate(m_id);
    }
    void Display() override { Activate(); }
    // Like RemoteItem::Close, this only asks. The window leaves the lists on the host's "close"
    // event.
    void Close(int saveMode) override {
        QJsonObject request = cmd("closeWindow", m_id);
        request.insert(QStringLiteral("saveMode"), saveMode);
        m_windows->host()->request(request);
    }
    void hostClosed() { closeWindow(); }
    outlook::CommandBars* bars() const { return m_bars.get(); }

private:
    RemoteWindows* m_windows;
    int m_id;
};

class RemoteExplorers : public Explorers {
public:
    explicit RemoteExplorers(RemoteWindows* windows) : m_windows(windows) {}
    // The second argument is ignored. The folder is sent relative to the mailbox root: with root
    // "/m", the folder "/m/Calendar" goes out as "Calendar".
    std::shared_ptr<Explorer> Add(const std::shared_ptr<Folder>& folder, int) override {
        if (!folder) throw vb::Error(err::ObjectNotFound, QStringLiteral("The operation failed. An object could not be found."));
        const QString root = folder->mailbox() ? folder->mailbox()->root() : QString();
        const QJsonObject answer = m_windows->host()->request(
            {{QStringLiteral("cmd"), QStringLiteral("addExplorer")}, {QStringLiteral("folder"), QDir(root).relativeFilePath(folder->path())}});
        // explorerFrom returns the existing explorer if a "newExplorer" event with this id was
        // already handled, so the window is never listed twice.
        auto explorer = m_windows->explorerFrom(answer);
        // The new window is marked active here without waiting for the host's "activate" event.
        m_windows->setActive(answer.value(QStringLiteral("id")).toInt());
        return explorer;
    }
    QList<std::shared_ptr<Explorer>>& list() { return m_list; }

private:
    RemoteWindows* m_windows;
};

class RemoteInspectors : public Inspectors {
public:
    explicit RemoteInspectors(RemoteWindows*) {}
    // Item windows cannot be opened from this side, so this always throws.
    std::shared_ptr<Inspector> Add(const ItemPtr&) override {
        throw vb::Error(err::OperationFailed, QStringLiteral("Windows of items cannot be opened in the calendar from here."));
    }
    QList<std::shared_ptr<Inspector>>& list() { return m_list; }
};

RemoteWindows::RemoteWindows(Application* app)
    : m_app(app), m_explorers(std::make_shared<RemoteExplorers>(this)), m_inspectors(std::make_shared<RemoteInspectors>(this)) {
    // The subscribe reply gives the host's current windows and its active id. These are read
    // before the event handler is installed.
    const QJsonObject state = host()->request({{QStringLiteral("cmd"), QStringLiteral("subscribe")}});
    for (const QJsonValue& e : state.value(QStringLiteral("explorers")).toArray()) explorerFrom(e.toObject());
    for (const QJsonValue& i : state.value(QStringLiteral("inspectors")).toArray()) inspectorFrom(i.toObject());
    m_active = state.value(QStringLiteral("active")).toInt();
    host()->setEventHandler([this](const QJsonObject& event) { handle(event); });
    // Losing the host and a "quit" event share m_quitRaised, so raiseQuit fires at most once.
    host()->setGoneHandler([this] {
        if (m_quitRaised) return;
        m_quitRaised = true;
        m_app->raiseQuit();
    });
    // What the program changes outside the host's events reaches the host at the next look.
    m_poll.setInterval(200);
    // Every 200 ms syncBars sends changes to the bars that no host event triggered.
    connect(&m_poll, &QTimer::timeout, this, &RemoteWindows::syncBars);
    m_poll.start();
}

RemoteWindows::~RemoteWindows() = default;

std::unique_ptr<HostWindows> followWindowsOfHost(Application* app) { return std::make_unique<RemoteWindows>(app); }

// The link is fetched from the application on each call rather than stored.
HostClient* RemoteWindows::host() const { return m_app->host(); }

// The window is recorded as active as soon as the request returns, ahead of the host's own
// "activate" event.
void RemoteWindows::activate(int id) {
    host()->request(cmd("activateWindow", id));
    setActive(id);
}
std::shared_ptr<Explorers> RemoteWindows::explorers() const { return m_explorers; }
std::shared_ptr<Inspectors> RemoteWindows::inspectors() const { return m_inspectors; }

// Folder paths from the host are relative to the mailbox root.
std::shared_ptr<Folder> RemoteWindows::folderAt(const QString& relativePath) const {
    const QString root = m_app->mailbox()->root();
    const QString full = QDir::cleanPath(root + QLatin1Char('/') + relativePath);
    // cleanPath resolves ".." first, so with root "/m" the path "Calendar" gives "/m/Calendar",
    // "." gives "/m" and is accepted, and "../x" gives "/x" and is rejected. An empty path is also
    // rejected.
    if (relativePath.isEmpty() || (full != root && !full.startsWith(root + QLatin1Char('/')))) return nullptr;
    return Folder::inMailbox(m_app->mailbox(), full, m_app->GetNamespace(QStringLiteral("MAPI")));
}

ItemPtr RemoteWindows::itemAt(const QJsonObject& place) const {
    const QString file = place.value(QStringLiteral("file")).toString();
    auto folder = folderAt(place.value(QStringLiteral("folder")).toString());
    // The file must be a plain name in that folder, with no slash and no leading dot.
    if (!folder || file.isEmpty() || file.contains(QLatin1Char('/')) || file.startsWith(QLatin1Char('.'))) return nullptr;
    std::optional<qint64> occurrence;
    // A numeric "occurrence" is taken as the start of one occurrence of a series. Any other value
    // leaves occurrence empty.
    if (const QJsonValue start = place.value(QStringLiteral("occurrence")); start.isDouble()) occurrence = qint64(start.toDouble());
    try {
        auto store = folder->calendarStore();
        if (!store) return nullptr;
        // The store is refreshed before each load.
        store->refresh();
        auto content = store->load(file);
        // A further item of the file, by its UID.
        if (content && place.contains(QStringLiteral("uid"))) content = content->item(place.value(QStringLiteral("uid")).toString());
        // A missing or malformed "occurrenceDay" gives a null QDate.
        return AppointmentItem::at(folder, file, content, occurrence,
                                   QDate::fromString(place.value(QStringLiteral("occurrenceDay")).toString(), Qt::ISODate));
    } catch (const vb::Error&) {
        // A file that cannot be read is no appointment.
        return nullptr;
    }
}

// The search is linear, first through explorers and then through inspectors. The static_casts
// assume that each entry was created by explorerFrom or inspectorFrom as a Remote window.
std::shared_ptr<Window> RemoteWindows::windowOf(int id) const {
    for (const auto& explorer : m_explorers->list())
        if (static_cast<RemoteExplorer*>(explorer.get())->id() == id) return explorer;
    for (const auto& inspector : m_inspectors->list())
        if (static_cast<RemoteInspector*>(inspector.get())->id() == id) return inspector;
    return nullptr;
}

// The active explorer is the active window if that is an explorer. Otherwise it is the first
// explorer, or nullptr when there is none; for example, when inspector 7 is active, the first
// explorer is returned.
std::shared_ptr<Explorer> RemoteWindows::activeExplorer() const {
    if (auto explorer = std::dynamic_pointer_cast<Explorer>(windowOf(m_active))) return explorer;
    return m_explorers->list().isEmpty() ? nullptr : m_explorers->list().first();
}

// When m_active is 0 or names a window that is gone, this falls back to activeExplorer.
std::shared_ptr<Window> RemoteWindows::activeWindow() const {
    if (auto window = windowOf(m_active)) return window;
    return activeExplorer();
}

std::shared_ptr<Explorer> RemoteWindows::explorerFrom(const QJsonObject& description) {
    const int id = description.value(QStringLiteral("id")).toInt();
    // A known id returns the existing window, so both the initial subscribe state and later events
    // are safe to repeat.
    if (auto known = std::dynamic_pointer_cast<Explorer>(windowOf(id))) return known;
    auto explorer = std::make_shared<RemoteExplorer>(this, id);
    explorer->setFolder(folderAt(description.value(QStringLiteral("folder")).toString()));
    m_explorers->list().append(explorer);
    return explorer;
}

std::shared_ptr<Inspector> RemoteWindows::inspectorFrom(const QJsonObject& description) {
    const int id = description.value(QStringLiteral("id")).toInt();
    if (auto known = std::dynamic_pointer_cast<Inspector>(windowOf(id))) return known;
    ItemPtr item;
    // The item is only built when the host names a file. Its folder comes from the description's
    // "folder".
    if (description.contains(QStringLiteral("file")))
        item = std::make_shared<RemoteItem>(this, id, folderAt(description.value(QStringLiteral("folder")).toString()));
    auto inspector = std::make_shared<RemoteInspector>(this, id, item);
    inspector->setCaption(description.value(QStringLiteral("caption")).toString());
    m_inspectors->list().append(inspector);
    return inspector;
}

void RemoteWindows::handle(const QJsonObject& event) {
    const QString name = event.value(QStringLiteral("event")).toString();
    const int id = event.value(QStringLiteral("id")).toInt();
    // A handler may let go of the application (a close-down); it goes after the event.
    auto keep = std::static_pointer_cast<Application>(m_app->shared_from_this());
    // Each event queues one bar sync, which runs after the handlers below, so whatever they change
    // in the bars reaches the host.
    scheduleSync();
    if (name == QLatin1String("quit")) {
        if (m_quitRaised) return;
        m_quitRaised = true;
        m_app->raiseQuit();
        return;
    }
    if (name == QLatin1String("newExplorer")) {
        // The explorer is created, or found, before the signal, so handlers already see it in the
        // lists.
        Q_EMIT m_explorers->NewExplorer(explorerFrom(event));
        return;
    }
    if (name == QLatin1String("newInspector")) {
        Q_EMIT m_inspectors->NewInspector(inspectorFrom(event));
        return;
    }
    auto window = windowOf(id);
    // Events for window ids that are not known are dropped.
    if (!window) return;
    auto* explorer = dynamic_cast<RemoteExplorer*>(window.get());
    if (name == QLatin1String("activate")) {
        // m_active is set before the signal, so ActivateEvent handlers see the new active window.
        m_active = id;
        Q_EMIT window->ActivateEvent();
    } else if (name == QLatin1String("deactivate")) {
        // As in the host: while Deactivate is raised, the active window is the one that takes over.
        if (const int next = event.value(QStringLiteral("next")).toInt(); next && windowOf(next)) m_active = next;
        Q_EMIT window->Deactivate();
    } else if (name == QLatin1String("close")) {
        // Forgetting what was sent means a later window that reuses this id gets its full bars.
        m_sent.remove(id);
        if (explorer) explorer->hostClosed();
        else static_cast<RemoteInspector*>(window.get())->hostClosed();
        // Each cast is null for the other kind of window, so only the matching list loses an
        // entry.
        m_explorers->list().removeAll(std::dynamic_pointer_cast<Explorer>(window));
        m_inspectors->list().removeAll(std::dynamic_pointer_cast<Inspector>(window));
        // Resetting to 0 makes activeWindow fall back to the first explorer.
        if (m_active == id) m_active = 0;
    } else if (explorer && name == QLatin1String("beforeFolderSwitch")) {
        // The host has switched already; a cancel cannot hold it back.
        bool cancel = false;
        Q_EMIT explorer->BeforeFolderSwitch(folderAt(event.value(QStringLiteral("folder")).toString()), cancel);
    } else if (explorer && name == QLatin1String("folderSwitch")) {
        explorer->setFolder(folderAt(event.value(QStringLiteral("folder")).toString()));
        // The old selection belongs to the old folder, so it is cleared until the next
        // selectionChange.
        explorer->setItems({});
        Q_EMIT explorer->FolderSwitch();
    } else if (explorer && name == QLatin1String("selectionChange")) {
        QList<ItemPtr> items;
        for (const QJsonValue& value : event.value(QStringLiteral("items")).toArray()) {
            // Entries that itemAt rejects or cannot read are dropped from the selection without
            // notice.
            if (auto item = itemAt(value.toObject())) items.append(item);
        }
        explorer->setItems(items);
        Q_EMIT explorer->SelectionChange();
    } else if (name == QLatin1String("change") || name == QLatin1String("click")) {
        CommandBars* bars = explorer ? explorer->bars() : static_cast<RemoteInspector*>(window.get())->bars();
        if (!bars) return;
        try {
            // Bar and control indices count from 1. Item throws vb::Error for an index that no
            // longer exists, and that is caught below.
            auto control = bars->Item(event.value(QStringLiteral("bar")).toInt())->Controls().Item(event.value(QStringLiteral("control")).toInt());
            // Disabled controls ignore events from the host.
            if (!control->Enabled()) return;
            if (auto combo = std::dynamic_pointer_cast<CommandBarComboBox>(control); combo && name == QLatin1String("change")) {
                const int index = event.value(QStringLiteral("listIndex")).toInt();
                const QString text = event.value(QStringLiteral("text")).toString();
                // The index is only trusted when it is in range and its entry still matches the
                // text. With list ["A","B"], index 2 with text "B" selects entry 2, while text "C"
                // is stored as typed text.
                if (index > 0 && index <= combo->ListCount() && combo->List(index) == text) combo->setListIndex(index);
                else combo->setText(text);
                Q_EMIT combo->Change(combo);
            } else if (auto button = std::dynamic_pointer_cast<CommandBarButton>(control); button && name == QLatin1String("click")) {
                bool cancelDefault = false;
                // cancelDefault is not read after the signal.
                Q_EMIT button->Click(button, cancelDefault);
            }
        } catch (const vb::Error&) {
            // The bar changed since the user saw it.
        }
    }
}

void RemoteWindows::scheduleSync() {
    // Any number of events in one pass of the event loop queue a single syncBars.
    if (m_syncQueued) return;
    m_syncQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        // The flag is cleared before the sync, so an event raised during the sync queues another
        // one.
        m_syncQueued = false;
        syncBars();
    }, Qt::QueuedConnection);
}

void RemoteWindows::syncBars() {
    // With no connected host nothing is sent and m_sent stays unchanged, so a later call sends
    // everything that differs.
    if (!host() || !host()->isConnected()) return;
    auto send = [this](int id, CommandBars* bars) {
        const QJsonArray described = bars ? describeBars(*bars) : QJsonArray();
        const QByteArray bytes = QJsonDocument(described).toJson(QJsonDocument::Compact);
        auto sent = m_sent.constFind(id);
        // A window is skipped when its bytes equal the last ones sent. A window that was never
        // sent is skipped only when it has no bars, so a new window without bars sends nothing.
        if (sent != m_sent.constEnd() ? *sent == bytes : described.isEmpty()) return;
        // A list the host holds already at the same place is not sent again.
        QJsonArray message = described;
        if (sent != m_sent.constEnd()) {
            const QJsonArray before = QJsonDocument::fromJson(*sent).array();
            for (int b = 0; b < message.size() && b < before.size(); ++b) {
                QJsonObject bar = message[b].toObject();
                const QJsonArray had = before[b].toObject().value(QStringLiteral("controls")).toArray();
                QJsonArray controls = bar.value(QStringLiteral("controls")).toArray();
                for (int c = 0; c < controls.size() && c < had.size(); ++c) {
                    QJsonObject control = controls[c].toObject();
                    // Only a combo box whose list equals the list previously sent at the same bar
                    // and control position loses it. It gets "keepList": true instead, so the host
                    // keeps the list it already has.
                    if (!control.contains(QStringLiteral("list")) ||
                        control.value(QStringLiteral("list")) != had[c].toObject().value(QStringLiteral("list")))
                        continue;
                    control.remove(QStringLiteral("list"));
                    control.insert(QStringLiteral("keepList"), true);
                    controls[c] = control;
                }
                bar.insert(QStringLiteral("controls"), controls);
                message[b] = bar;
            }
        }
        // The full description is stored, not the shortened message, so the next comparison is
        // made against the complete state.
        m_sent.insert(id, bytes);
        host()->send({{QStringLiteral("cmd"), QStringLiteral("bars")}, {QStringLiteral("id"), id}, {QStringLiteral("bars"), message}});
    };
    // Every explorer and every inspector is compared on each call.
    for (const auto& explorer : m_explorers->list()) {
        auto* remote = static_cast<RemoteExplorer*>(explorer.get());
        send(remote->id(), remote->bars());
    }
    for (const auto& inspector : m_inspectors->list()) {
        auto* remote = static_cast<RemoteInspector*>(inspector.get());
        send(remote->id(), remote->bars());
    }
}

}  // namespace outlook
