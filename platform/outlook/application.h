#pragma once
// The application object of the mail and calendar object model, over the mailbox store.
//
// attachOrStart() gives the application of this process: while one is alive it is given
// again (attach), else one is made over the mailbox at Mailbox::defaultLocation() (start).
// Its windows are those added to Explorers and Inspectors (the calendar host shows them);
// ActiveExplorer is the explorer activated last. A program's main sets the host program, and
// its application is then the calendar host's (attached or started).
// The version is the mailbox setting Host/Version (default "12.0.0.6423").
#include "platform/outlook/outlookobject.h"
#include "platform/win/windows.h"

#include <QList>
#include <QObject>
#include <memory>

namespace outlook {

class Explorer;
class Explorers;
class HostClient;
class HostWindows;
class Window;
class Inspectors;
class Mailbox;
class NameSpace;

class Application : public QObject, public OutlookObject, public win::OfficeApplication {
    Q_OBJECT
public:
    // With a host program set (a program's main), attachOrStart attaches to the calendar host
    // of the mailbox, starting it without a window when none runs, and the application's
    // version, active explorer and Explorers are the host's; else it gives the application of
    // this process. Throws vb::Error when the host cannot be started or reached.
    static std::shared_ptr<Application> attachOrStart();
    static void setHostProgram(const QString& program);
    // An application attached from now on follows the host's windows: Explorers, Inspectors,
    // ActiveExplorer and ActiveWindow are the host's windows with their events, and the bars
    // a program adds to them are shown in the host (remote.h).
    static void setFollowHostWindows(bool follow);
    HostWindows* hostWindows() const { return m_remote.get(); }
    // The host this application is attached to (nullptr: none), and the id of the host
    // process it started (0: none).
    HostClient* host() const { return m_host.get(); }
    qint64 startedHostProcessId() const { return m_hostPid; }
    // An application over the mailbox at root (created on first use); throws vb::Error.
    static std::shared_ptr<Application> open(const QString& mailboxRoot);
    ~Application() override;

    OlObjectClass Class() const override { return olApplication; }
    QString Name() const { return QStringLiteral("Outlook"); }
    // "12.0.0.6423": the object model's version, major number first.
    QString Version() const { return m_version; }
    // Sets the version this application gives (tests; the host takes it from the setting);
    // throws vb::Error unless it starts with a major number.
    void setVersion(const QString& version);
    // The "MAPI" namespace; throws vb::Error for any other type.
    std::shared_ptr<NameSpace> GetNamespace(const QString& type);
    // olMailItem (0): a mail item that Save puts into Drafts; olAppointmentItem (1): an
    // appointment of the default calendar. Throws vb::Error for other types.
    ItemPtr CreateItem(int itemType);
    std::shared_ptr<outlook::Explorers> Explorers();
    std::shared_ptr<outlook::Inspectors> Inspectors();
    // The explorer activated last that is still open; an open explorer that was never
    // activated when there is no such one; nullptr when no explorer is open. Attached to the
    // host: the host's active explorer, nullptr when the host shows none.
    std::shared_ptr<Explorer> ActiveExplorer() const;
    // The window activated last that is still open (an explorer or an inspector), else the
    // active explorer.
    std::shared_ptr<Window> ActiveWindow() const;

    // Raises Startup (the host, once its add-ins are connected) and Quit (the host, as it ends).
    void raiseStartup() { Q_EMIT Startup(); }
    void raiseQuit() { Q_EMIT Quit(); }

    // win::OfficeApplication: the caption of the active window.
    QString activeWindowCaption() const override;

    // Called by the windows.
    void activateWindow(Window* window);
    void windowClosed(Window* window);
    void forgetWindow(Window* window);

    std::shared_ptr<Mailbox> mailbox() const { return m_mailbox; }

Q_SIGNALS:
    void Startup();
    void Quit();

private:
    Application() = default;
    std::shared_ptr<Mailbox> m_mailbox;
    std::shared_ptr<NameSpace> m_nameSpace;
    std::shared_ptr<outlook::Explorers> m_explorers;
    std::shared_ptr<outlook::Inspectors> m_inspectors;
    std::shared_ptr<Explorer> m_hostExplorer;  // attached: the host's active explorer
    QList<Window*> m_activation;                // open windows, activated last at the end
    QString m_version;
    bool m_destroying = false;
    std::unique_ptr<HostClient> m_host;
    std::unique_ptr<HostWindows> m_remote;
    qint64 m_hostPid = 0;
};

// The calendar host's windows as an attached program follows them (remote.h): Explorers and
// Inspectors with the host's events, and the bars the program fills, shown in the host.
class HostWindows {
public:
    virtual ~HostWindows() = default;
    virtual std::shared_ptr<outlook::Explorers> explorers() const = 0;
    virtual std::shared_ptr<outlook::Inspectors> inspectors() const = 0;
    virtual std::shared_ptr<Explorer> activeExplorer() const = 0;
    virtual std::shared_ptr<Window> activeWindow() const = 0;
    // Sends the bars that changed since they were last sent.
    virtual void syncBars() = 0;
};
// Follows the windows of the host that app is attached to; throws vb::Error when the host
// does not answer.
std::unique_ptr<HostWindows> followWindowsOfHost(Application* app);

}  // namespace outlook
