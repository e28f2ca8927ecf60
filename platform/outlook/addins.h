#pragma once
// Add-ins of the calendar host: Qt plugins that implement AddinPlugin.
//
// An add-in registers itself (DllRegisterServer, run by `hl-calendar --register FILE`):
// the key HKEY_CURRENT_USER\Software\Microsoft\Office\Outlook\Addins\<ProgID> with
// FriendlyName, Description and LoadBehavior, and the class registration
// HKEY_CURRENT_USER\Software\Classes\<ProgID>\InprocServer32 whose default value is the
// plugin's file. The host loads those with LoadBehavior 3 and raises, in this order,
// OnConnection, CTPFactoryAvailable (version 12 and later), and then the application's
// Startup; as it ends: Quit, OnBeginShutdown, OnDisconnection.
//
// The host and its add-ins share the one object model linked into the host.
#include <QString>
#include <QStringList>
#include <QtPlugin>
#include <memory>
#include <vector>

class QPluginLoader;

namespace outlook {

class Application;
class CTPFactory;

enum ext_ConnectMode { ext_cm_AfterStartup = 0, ext_cm_Startup = 1 };
enum ext_DisconnectMode { ext_dm_HostShutdown = 0, ext_dm_UserClosed = 1 };

class AddinPlugin {
public:
    virtual ~AddinPlugin() = default;
    virtual QString progId() const = 0;
    // Self-registration; 0 on success, else a system error code of the registry.
    virtual long DllRegisterServer(const QString& pluginFile) = 0;
    virtual long DllUnregisterServer() = 0;
    // The connection object's events.
    virtual void OnConnection(std::shared_ptr<Application> application, int connectMode) = 0;
    virtual void OnBeginShutdown() = 0;
    virtual void OnDisconnection(int removeMode) = 0;
    // The task-pane consumer: the factory arrives from version 12 on.
    virtual void CTPFactoryAvailable(CTPFactory* factory) { (void)factory; }
};

// Helpers of the plugins' self-registration.
long registerAddin(const QString& progId, const QString& friendlyName, const QString& description, quint32 loadBehavior,
                   const QString& pluginFile);
long unregisterAddin(const QString& progId);

// Loads and unloads the registered add-ins of the host.
class AddinManager {
public:
    AddinManager(std::shared_ptr<Application> application, CTPFactory* factory);
    ~AddinManager();
    // Loads every add-in registered with LoadBehavior 3 and connects it. An add-in whose
    // file is missing or is no add-in plugin is left out; problems() tells why.
    void connectAll();
    // OnBeginShutdown, then OnDisconnection, of every connected add-in.
    void disconnectAll();
    QStringList loaded() const;
    // The add-ins registered to load at start (LoadBehavior 3) whose file is there.
    struct Registration {
        QString progId;
        QString file;
        QString friendlyName;  // the name the user knows it by (the ProgID when it has none)
    };
    static std::vector<Registration> registered(QStringList* problems = nullptr);
    QStringList problems() const { return m_problems; }

    // Runs a plugin file's self-registration (register or unregister); a message when it fails.
    static QString registerFile(const QString& file, bool unregister);

private:
    struct Loaded {
        QString progId;
        std::unique_ptr<QPluginLoader> loader;
        AddinPlugin* addin = nullptr;
    };
    std::shared_ptr<Application> m_app;
    CTPFactory* m_factory;
    std::vector<Loaded> m_addins;
    QStringList m_problems;
};

}  // namespace outlook

#define HoralindAddinPlugin_iid "org.horalind.outlook.AddinPlugin/1"
Q_DECLARE_INTERFACE(outlook::AddinPlugin, HoralindAddinPlugin_iid)
