/*
 * Writes and removes an add-in's registration under the current user: a key under the Outlook
 * Addins key with its names and LoadBehavior, and a class key whose InprocServer32 default value
 * is the plugin's absolute path. AddinManager reads these keys back. It loads each plugin with
 * QPluginLoader, casts it to AddinPlugin and connects it. It disconnects the add-ins when it is
 * destroyed. Problems found while reading and loading accumulate in m_problems.
 */
#include "platform/outlook/addins.h"

#include "platform/outlook/application.h"
#include "platform/win/folders.h"
#include "platform/win/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

namespace outlook {
namespace {

const QString kAddinsKey = QStringLiteral("Software\\Microsoft\\Office\\Outlook\\Addins");
QString classKey(const QString& progId) { return QStringLiteral("Software\\Classes\\") + progId + QStringLiteral("\\InprocServer32"); }

// The value as text; empty when the value cannot be read.
QString text(const win::RegKey& key, const QString& name) {
    win::RegValue v;
    return win::RegQueryValue(key, name, &v) == win::ERROR_SUCCESS ? v.data.toString() : QString();
}

}  // namespace

// Stops at the first registry call that fails and returns its code. The plugin path is stored
// absolute, so a relative path doesn't depend on the host's current folder.
long registerAddin(const QString& progId, const QString& friendlyName, const QString& description, quint32 loadBehavior,
                   const QString& pluginFile) {
    win::RegKey key;
    long rc = win::RegCreateKey(win::RegRoot::CurrentUser, kAddinsKey + QLatin1Char('\\') + progId, &key);
    if (rc != win::ERROR_SUCCESS) return rc;
    if ((rc = win::RegSetValue(key, QStringLiteral("FriendlyName"), {win::REG_SZ, friendlyName})) != win::ERROR_SUCCESS) return rc;
    if ((rc = win::RegSetValue(key, QStringLiteral("Description"), {win::REG_SZ, description})) != win::ERROR_SUCCESS) return rc;
    if ((rc = win::RegSetValue(key, QStringLiteral("LoadBehavior"), {win::REG_DWORD, loadBehavior})) != win::ERROR_SUCCESS) return rc;
    win::RegKey cls;
    if ((rc = win::RegCreateKey(win::RegRoot::CurrentUser, classKey(progId), &cls)) != win::ERROR_SUCCESS) return rc;
    return win::RegSetValue(cls, QString(), {win::REG_SZ, QFileInfo(pluginFile).absoluteFilePath()});
}

// The results of both deletions are ignored, so this always reports success. The whole class key
// goes, not just InprocServer32.
long unregisterAddin(const QString& progId) {
    win::RegDeleteTree(win::RegRoot::CurrentUser, kAddinsKey + QLatin1Char('\\') + progId);
    win::RegDeleteTree(win::RegRoot::CurrentUser, QStringLiteral("Software\\Classes\\") + progId);
    return win::ERROR_SUCCESS;
}

AddinManager::AddinManager(std::shared_ptr<Application> application, CTPFactory* factory)
    : m_app(std::move(application)), m_factory(factory) {}

AddinManager::~AddinManager() { disconnectAll(); }

// Reads the registry directly and touches no instance state. Problems are only appended to the
// list the caller passes.
std::vector<AddinManager::Registration> AddinManager::registered(QStringList* problems) {
    std::vector<Registration> out;
    win::RegKey addins;
    if (win::RegOpenKey(win::RegRoot::CurrentUser, kAddinsKey, &addins) != win::ERROR_SUCCESS) return out;
    // Each subkey of the Addins key is a subfolder of its folder. Listing them by name makes the
    // load order alphabetical by ProgID.
    const QStringList progIds = QDir(addins.folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& progId : progIds) {
        win::RegKey key;
        if (win::RegOpenKey(win::RegRoot::CurrentUser, kAddinsKey + QLatin1Char('\\') + progId, &key) != win::ERROR_SUCCESS) continue;
        win::RegValue behavior;
        // Only add-ins that load at start (LoadBehavior exactly 3) are kept. Others are skipped
        // without a problem being reported.
        if (win::RegQueryValue(key, QStringLiteral("LoadBehavior"), &behavior) != win::ERROR_SUCCESS || behavior.data.toUInt() != 3)
            continue;
        win::RegKey cls;
        const QString file = win::RegOpenKey(win::RegRoot::CurrentUser, classKey(progId), &cls) == win::ERROR_SUCCESS ? text(cls, QString()) : QString();
        if (file.isEmpty() || !QFileInfo(file).isFile()) {
            if (problems) *problems << QStringLiteral("The add-in %1 was not loaded: its file \"%2\" is missing.").arg(progId, file);
            continue;
        }
        win::RegValue name;
        QString friendlyName = win::RegQueryValue(key, QStringLiteral("FriendlyName"), &name) == win::ERROR_SUCCESS
                                   ? name.data.toString().trimmed()
                                   : QString();
        out.push_back({progId, file, friendlyName.isEmpty() ? progId : friendlyName});
    }
    return out;
}

void AddinManager::connectAll() {
    // The major number of the version, for example "12.0.0.6423" gives 12.
    const int major = m_app->Version().section(QLatin1Char('.'), 0, 0).toInt();
    // Problems are appended to those of earlier calls, never cleared.
    for (const Registration& r : registered(&m_problems)) {
        const QString& progId = r.progId;
        const QString& file = r.file;
        Loaded entry;
        entry.progId = progId;
        entry.loader = std::make_unique<QPluginLoader>(file);
        entry.addin = qobject_cast<AddinPlugin*>(entry.loader->instance());
        if (!entry.addin) {
            m_problems << QStringLiteral("The add-in %1 was not loaded: \"%2\" is no add-in (%3).")
                              .arg(progId, file, entry.loader->errorString());
            // A file that is no AddinPlugin is unloaded again and not kept.
            entry.loader->unload();
            continue;
        }
        // OnConnection always comes before CTPFactoryAvailable. The factory goes only to version
        // 12 and later, and only when one was given.
        entry.addin->OnConnection(m_app, ext_cm_Startup);
        if (major >= 12 && m_factory) entry.addin->CTPFactoryAvailable(m_factory);
        m_addins.push_back(std::move(entry));
    }
}

void AddinManager::disconnectAll() {
    // Every add-in gets OnBeginShutdown before any gets OnDisconnection. After the list is
    // cleared, a second call, such as the destructor's, does nothing.
    for (auto& a : m_addins) a.addin->OnBeginShutdown();
    for (auto& a : m_addins) a.addin->OnDisconnection(ext_dm_HostShutdown);
    // The plugins stay loaded to the end of the process: objects they made may still exist.
    m_addins.clear();
}

QStringList AddinManager::loaded() const {
    QStringList ids;
    for (const auto& a : m_addins) ids << a.progId;
    return ids;
}

QString AddinManager::registerFile(const QString& file, bool unregister) {
    // A path as the user typed it, relative to the current folder (the loader would search
    // its library paths for a relative one).
    QPluginLoader loader(QFileInfo(file).absoluteFilePath());
    auto* addin = qobject_cast<AddinPlugin*>(loader.instance());
    if (!addin) return QStringLiteral("\"%1\" is no add-in: %2").arg(file, loader.errorString());
    // The registration is given the absolute path, the same one stored as InprocServer32.
    const long rc = unregister ? addin->DllUnregisterServer() : addin->DllRegisterServer(QFileInfo(file).absoluteFilePath());
    if (rc != win::ERROR_SUCCESS) {
        // The add-in writes the registry with a copy of the platform of its own: its file is
        // the registry's folder here.
        const QString where = win::registryWriteFailure();
        return QStringLiteral("The registration failed: %1 (%2)")
            .arg(win::registryErrorText(rc), where.isEmpty() ? QDir::toNativeSeparators(win::registryFolder()) : where);
    }
    // An empty string means success.
    return {};
}

}  // namespace outlook
