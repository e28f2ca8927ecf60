/*
 * Builds the application object of the mail and calendar model over a mailbox. open makes one that
 * stands alone, with its own Explorers, Inspectors and a version read from the mailbox settings.
 * attachOrStart reuses the live application for the same mailbox root. Otherwise it opens one, and
 * when a host program is set it connects to the calendar host, starting it if needed. It then
 * replaces the version and explorers with ones that send JSON requests to the host, or with the
 * host's followed windows. The activation list orders the open windows so that ActiveExplorer,
 * ActiveWindow and the activate events can be derived.
 */
#include "platform/outlook/application.h"

#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/hostlink.h"
#include "platform/outlook/mailbox.h"
#include "platform/outlook/mailitem.h"
#include "platform/outlook/mailwindow.h"
#include "platform/outlook/namespace.h"
#include "platform/vb/error.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QSettings>

namespace outlook {
namespace {

const QString kDefaultVersion = QStringLiteral("12.0.0.6423");

// A weak pointer: the application is reused only while some caller still holds it.
std::weak_ptr<Application>& running() {
    static std::weak_ptr<Application> app;
    return app;
}

QString& hostProgram() {
    static QString program;
    return program;
}

bool& followHostWindows() {
    static bool follow = false;
    return follow;
}

// An explorer of the host, seen from a program attached to it: its folder is the host's
// active folder, Activate activates it in the host (index 0: the host's active explorer,
// which stays as it is).
class HostExplorer : public Explorer {
public:
    // The base explorer is given no application; this class keeps its own pointer for host
    // requests.
    HostExplorer(Application* app, int index, std::function<std::shared_ptr<Folder>()> folderSource)
        : Explorer(QPointer<Application>(), nullptr), m_app(app), m_index(index) {
        setFolderSource(std::move(folderSource));
    }
    void Activate() override {
        if (m_index == 0) return Explorer::Activate();
        m_app->host()->request({{QStringLiteral("cmd"), QStringLiteral("activate")}, {QStringLiteral("index"), m_index}});
    }

private:
    Application* m_app;
    int m_index;
};

// The explorers of the host, seen from a program attached to it.
class HostExplorers : public Explorers {
public:
    HostExplorers(Application* app, std::shared_ptr<Explorer> active, std::function<std::shared_ptr<Folder>()> folderSource)
        : Explorers(app), m_active(std::move(active)), m_folderSource(std::move(folderSource)) {}
    // Asks the host on every call; nothing is cached.
    int Count() const override {
        return m_app->host()->request({{QStringLiteral("cmd"), QStringLiteral("explorers")}}).value(QStringLiteral("count")).toInt();
    }
    // Indexes are 1-based, up to the host's current count. Each call makes a new explorer object.
    std::shared_ptr<Explorer> Item(int index) const override {
        if (index < 1 || index > Count())
            throw vb::Error(err::ArrayIndexOutOfBounds, QStringLiteral("Array index out of bounds: explorer %1.").arg(index));
        return std::make_shared<HostExplorer>(m_app.data(), index, m_folderSource);
    }
    // The folder is sent relative to the mailbox root. The object returned is the host's active
    // explorer, not a new one, and the second argument is ignored.
    std::shared_ptr<Explorer> Add(const std::shared_ptr<Folder>& folder, int) override {
        if (!folder) throw vb::Error(err::ObjectNotFound, QStringLiteral("The operation failed. An object could not be found."));
        m_app->host()->request({{QStringLiteral("cmd"), QStringLiteral("addExplorer")},
                                {QStringLiteral("folder"), QDir(m_app->mailbox()->root()).relativeFilePath(folder->path())}});
        return m_active;
    }

private:
    std::shared_ptr<Explorer> m_active;
    std::function<std::shared_ptr<Folder>()> m_folderSource;
};

// A short connect (1 s) finds a host that already runs. Otherwise the host starts detached without
// a window and is polled every 50 ms, with 200 ms connects, for up to 20 s. pid is set only when
// this call starts the host.
void attach(Application& app, const QString& root, std::unique_ptr<HostClient>& client, qint64& pid) {
    client = HostClient::connect(root, 1000);
    if (client) return;
    if (!QProcess::startDetached(hostProgram(), {QStringLiteral("--no-window")}, {}, &pid))
        throw vb::Error(err::OperationFailed, QStringLiteral("The calendar %1 cannot be started.").arg(hostProgram()));
    QElapsedTimer waited;
    waited.start();
    while (!client && waited.elapsed() < 20000) {
        QThread::msleep(50);
        client = HostClient::connect(root, 200);
    }
    if (!client) throw vb::Error(err::OperationFailed, QStringLiteral("The calendar was started but does not answer."));
    Q_UNUSED(app);
}

// A saved mail of Drafts in a program attached to the host: shown in the host's mail window,
// which stays open when the program ends.
bool showMailInHost(const std::shared_ptr<Folder>& folder, const QString& fileName) {
    auto nameSpace = folder->nameSpace();
    auto app = nameSpace ? nameSpace->Application() : nullptr;
    // Only mails saved in Drafts go to the host. Paths are compared after cleaning, so
    // "a/./Drafts" and "a/Drafts" match. Returns false without a host.
    if (!app || !app->host() ||
        QDir::cleanPath(folder->path()) != QDir::cleanPath(nameSpace->GetDefaultFolder(olFolderDrafts)->path()))
        return false;
    app->host()->request({{QStringLiteral("cmd"), QStringLiteral("showMail")}, {QStringLiteral("file"), fileName}});
    return true;
}

}  // namespace

void Application::setHostProgram(const QString& program) { hostProgram() = program; }
void Application::setFollowHostWindows(bool follow) { followHostWindows() = follow; }

std::shared_ptr<Application> Application::attachOrStart() {
    const QString root = QDir::cleanPath(QDir(Mailbox::defaultLocation()).absolutePath());
    // Only an application over the same cleaned root is reused.
    if (auto app = running().lock(); app && app->m_mailbox->root() == root) return app;
    auto app = open(root);
    if (!hostProgram().isEmpty()) {
        attach(*app, root, app->m_host, app->m_hostPid);
        // The host's version replaces the one from the mailbox setting.
        app->m_version = app->m_host->request({{QStringLiteral("cmd"), QStringLiteral("version")}}).value(QStringLiteral("version")).toString();
        Application* raw = app.get();
        auto hostFolder = [raw]() -> std::shared_ptr<Folder> {
            const QJsonObject answer = raw->m_host->request({{QStringLiteral("cmd"), QStringLiteral("activeFolder")}});
            const QString path = QDir::cleanPath(raw->m_mailbox->root() + QLatin1Char('/') + answer.value(QStringLiteral("folder")).toString());
            return Folder::inMailbox(raw->m_mailbox, path, raw->m_nameSpace);
        };
        app->m_hostExplorer = std::make_shared<HostExplorer>(raw, 0, hostFolder);
        app->m_explorers = std::make_shared<HostExplorers>(raw, app->m_hostExplorer, hostFolder);
        // Following the host's windows replaces the request-based Explorers set just above.
        if (followHostWindows()) {
            app->m_remote = followWindowsOfHost(raw);
            app->m_explorers = app->m_remote->explorers();
            app->m_inspectors = app->m_remote->inspectors();
        }
    }
    // Recorded with or without a host, so a later call in this process reuses it.
    running() = app;
    return app;
}

std::shared_ptr<Application> Application::open(const QString& mailboxRoot) {
    // Installs the process-wide mail window hooks on every open.
    setDefaultMailWindow(makeMailWindow);
    setHostMailWindow(showMailInHost);
    std::shared_ptr<Application> app(new Application());
    app->m_mailbox = Mailbox::open(mailboxRoot);
    app->m_nameSpace = std::make_shared<NameSpace>(app->m_mailbox, app);
    app->m_explorers = std::make_shared<outlook::Explorers>(app.get());
    app->m_inspectors = std::make_shared<outlook::Inspectors>(app.get());
    const QString version =
        QSettings(app->m_mailbox->settingsFile(), QSettings::IniFormat).value(QStringLiteral("Host/Version")).toString().trimmed();
    // The default is set first, so a setting that fails validation leaves it in place.
    app->m_version = kDefaultVersion;
    if (!version.isEmpty()) {
        try {
            app->setVersion(version);
        } catch (const vb::Error&) {
            // A setting that is no version leaves the default.
        }
    }
    return app;
}

Application::~Application() {
    // The windows must not reach back into an application half gone.
    m_destroying = true;
    m_remote.reset();
    m_inspectors.reset();
    m_explorers.reset();
    m_activation.clear();
}

// "12.0.0.6423" gives major 12 and is accepted. "abc" fails to parse, and "0.5" gives major 0;
// both are refused and the version is left as it was.
void Application::setVersion(const QString& version) {
    bool ok = false;
    const int major = version.section(QLatin1Char('.'), 0, 0).toInt(&ok);
    if (!ok || major <= 0)
        throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("\"%1\" is no version number such as 12.0.0.6423.").arg(version));
    m_version = version;
}

std::shared_ptr<Explorer> Application::ActiveExplorer() const {
    // Order of choice: the followed host windows, then the host itself, then the last activated
    // explorer, then the first explorer.
    if (m_remote) return m_remote->activeExplorer();
    if (m_host) return m_explorers->Count() > 0 ? m_hostExplorer : nullptr;
    // The list is walked from the end, so the most recently activated explorer wins over
    // inspectors activated after it.
    for (auto it = m_activation.crbegin(); it != m_activation.crend(); ++it)
        if (auto* explorer = qobject_cast<Explorer*>(*it))
            return std::static_pointer_cast<Explorer>(explorer->shared_from_this());
    if (m_explorers->Count() > 0) return m_explorers->Item(1);
    return nullptr;
}

std::shared_ptr<Window> Application::ActiveWindow() const {
    if (m_remote) return m_remote->activeWindow();
    // The last activated window of any kind, explorer or inspector.
    if (!m_activation.isEmpty()) return std::static_pointer_cast<Window>(m_activation.last()->shared_from_this());
    return ActiveExplorer();
}

QString Application::activeWindowCaption() const {
    if (m_activation.isEmpty()) return {};
    return m_activation.last()->Caption();
}

// The window moves to the end, so it is in the list only once. Deactivate goes only to a different
// previous window. ActivateEvent is raised even when the same window is activated again.
void Application::activateWindow(Window* window) {
    Window* old = m_activation.isEmpty() ? nullptr : m_activation.last();
    m_activation.removeAll(window);
    m_activation.append(window);
    if (old && old != window) Q_EMIT old->Deactivate();
    Q_EMIT window->ActivateEvent();
}

void Application::windowClosed(Window* window) {
    if (m_destroying) return;
    // Computed before removal, because removal changes which window is last.
    const bool wasActive = !m_activation.isEmpty() && m_activation.last() == window;
    m_activation.removeAll(window);
    if (auto* explorer = qobject_cast<Explorer*>(window)) m_explorers->remove(explorer);
    else if (auto* inspector = qobject_cast<Inspector*>(window)) m_inspectors->remove(inspector);
    // The window behind the active one that closed becomes active, and says so: an add-in
    // that disabled its bar there when the closed window came up enables it again.
    if (wasActive && !m_activation.isEmpty() && m_activation.last()->isOpen()) Q_EMIT m_activation.last()->ActivateEvent();
}

// Drops the window from the activation order only; unlike windowClosed it leaves Explorers and
// Inspectors and raises no event.
void Application::forgetWindow(Window* window) {
    if (!m_destroying) m_activation.removeAll(window);
}

std::shared_ptr<NameSpace> Application::GetNamespace(const QString& type) {
    // "mapi" in any case is accepted.
    if (type.compare(QLatin1String("MAPI"), Qt::CaseInsensitive) != 0)
        throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("Unknown namespace type \"%1\"; only MAPI exists.").arg(type));
    return m_nameSpace;
}

// A mail starts in Drafts and an appointment in the default calendar.
ItemPtr Application::CreateItem(int itemType) {
    if (itemType == olMailItem) return MailItem::createNew(m_nameSpace->GetDefaultFolder(olFolderDrafts));
    if (itemType == olAppointmentItem)
        return AppointmentItem::createNew(m_nameSpace->GetDefaultFolder(olFolderCalendar), QString::fromLatin1(kClassAppointment));
    throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("Items of type %1 cannot be created.").arg(itemType));
}

std::shared_ptr<outlook::Explorers> Application::Explorers() { return m_explorers; }
std::shared_ptr<outlook::Inspectors> Application::Inspectors() { return m_inspectors; }

}  // namespace outlook
