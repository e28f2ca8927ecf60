/*
 * Finds the folders the program uses: its own folder, the special folders, the registry folder and
 * the temporary folder. Each is taken first from an override in the process-wide State, then from
 * an environment variable, then from Qt's standard locations. The setters only write that State,
 * and resetFolderOverrides clears it. Temporary folders go through privateFolder, which either
 * accepts a base that only this user owns and may write, or makes a mode-0700 folder in it after
 * checking that no one else can move that folder away. freshTempFolder builds its one-use folders
 * on top of tempFolder.
 */
#include "platform/win/folders.h"

#include "platform/win/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace win {
namespace {
// An empty optional or a missing map key means no override, so the lookup falls through to the
// environment.
struct State {
    std::optional<QString> program, temp, registry;
    QMap<int, QString> special;
};
// A function-local static is built on its first use, so no order of static initialization matters.
State& state() {
    static State s;
    return s;
}
QString env(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }
// cleanPath drops doubled separators, "." and ".." parts and a trailing separator, so "/tmp//x/"
// comes back as "/tmp/x".
QString clean(const QString& p) {
    QString c = QDir::cleanPath(p);
    return c;
}

constexpr qint32 kPermissionDenied = 70;

// Every refusal carries the same error number, with the folder in native separators and why as the
// reason.
[[noreturn]] void refuse(const QString& folder, const QString& why) {
    throw Error(kPermissionDenied,
                QStringLiteral("The folder %1 cannot be used: %2").arg(QDir::toNativeSeparators(folder), why));
}

// Makes folder and the folders above it that are missing, each with mode 0700.
void makeMissing(const QString& folder) {
    // The recursion stops at the root, where the path above "/" is "/" itself. A failed mkdir is
    // caught by the checks that privateFolder makes next.
    const QString up = QFileInfo(folder).path();
    if (up != folder && !QFileInfo::exists(up)) makeMissing(up);
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
}

// Whether the folder at path, not followed if a link, is the user's own and no one else may write it.
bool ownAndPrivate(const QString& path) {
    // lstat, not stat, so a link to a private folder is not taken as private; privateFolder then
    // goes on to its stricter checks.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
}  // namespace

// Example: base "/tmp", owned by root with mode 1777, is not this user's own. It passes because
// its owner is root and it has the sticky bit, so "/tmp/<name>" is made. A base owned by another
// user who is not root is refused.
QString privateFolder(const QString& base, const QString& name) {
    if (!QFileInfo::exists(base)) makeMissing(base);
    if (ownAndPrivate(base)) return base;
    // In a folder others may write, only the sticky bit keeps them from moving our folder away.
    struct stat up {};
    if (::stat(QFile::encodeName(base).constData(), &up) != 0) refuse(base, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(up.st_mode)) refuse(base, QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    if ((up.st_uid != ::geteuid() && up.st_uid != 0) || ((up.st_mode & (S_IWGRP | S_IWOTH)) && !(up.st_mode & S_ISVTX)))
        refuse(base, QStringLiteral("other users may move what is in it"));
    const QString folder = base + QLatin1Char('/') + name;
    const QByteArray path = QFile::encodeName(folder);
    ::mkdir(path.constData(), 0700);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) refuse(folder, QString::fromLocal8Bit(std::strerror(errno)));
    // lstat does not follow links, so a link planted at the name is refused rather than followed.
    if (S_ISLNK(st.st_mode)) refuse(folder, QStringLiteral("it is a link"));
    if (!S_ISDIR(st.st_mode)) refuse(folder, QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    if (st.st_uid != ::geteuid()) refuse(folder, QStringLiteral("it belongs to another user"));
    // An existing folder of this user with group or other bits set is narrowed to 0700 instead of
    // being refused.
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        refuse(folder, QString::fromLocal8Bit(std::strerror(errno)));
    return folder;
}

// The order is the setter, then the environment variable, then the application's folder when a
// QCoreApplication exists, else the current folder.
QString programFolder() {
    if (state().program) return clean(*state().program);
    const QString e = env("HORALIND_PROGRAM_DIR");
    if (!e.isEmpty()) return clean(e);
    if (QCoreApplication::instance()) return clean(QCoreApplication::applicationDirPath());
    return clean(QDir::currentPath());
}

void setProgramFolder(std::optional<QString> folder) { state().program = std::move(folder); }

std::optional<QString> specialFolderPath(int csidl) {
    // Only the low byte names the folder, so flags such as CSIDL_FLAG_CREATE (0x8000) are dropped
    // and CSIDL_PERSONAL | CSIDL_FLAG_CREATE finds the same override and case.
    const int id = csidl & 0xFF;
    auto it = state().special.constFind(id);
    if (it != state().special.constEnd()) return clean(*it);
    switch (id) {
    case CSIDL_PERSONAL: {
        const QString e = env("HORALIND_DOCUMENTS_DIR");
        if (!e.isEmpty()) return clean(e);
        const QString p = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (p.isEmpty()) return std::nullopt;
        return clean(p);
    }
    case CSIDL_DESKTOP:
        return clean(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    case CSIDL_APPDATA:
        return clean(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    case CSIDL_LOCAL_APPDATA:
        return clean(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    case CSIDL_COMMON_APPDATA:
        return QStringLiteral("/var/lib");
    case CSIDL_PROGRAM_FILES:
        return QStringLiteral("/usr/lib");
    default:
        return std::nullopt;
    }
}

void setSpecialFolder(int csidl, std::optional<QString> path) {
    // Keyed by the low byte as in specialFolderPath, so flag bits in csidl reach the same entry.
    if (path) state().special.insert(csidl & 0xFF, *path);
    else state().special.remove(csidl & 0xFF);
}

QString tempFolder() {
    // The effective user id in the name keeps the folders of different users in one shared base
    // apart.
    const QString own = QStringLiteral("horalind-") + QString::number(::geteuid());
    if (state().temp) return privateFolder(clean(*state().temp), own);
    const QString e = env("HORALIND_TEMP_DIR");
    if (!e.isEmpty()) return privateFolder(clean(e), own);
    const QString runtime = env("XDG_RUNTIME_DIR");
    // The runtime folder is used only when it is absolute and already private to this user; a
    // subfolder of it then becomes the base.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && ownAndPrivate(clean(runtime)))
        return privateFolder(clean(runtime) + QStringLiteral("/horalind-temp"), own);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty()) return privateFolder(clean(cache) + QStringLiteral("/horalind/temp"), own);
    return privateFolder(clean(QDir::tempPath()), own);
}

QString freshTempFolder(const QString& kind) {
    const QString folder = tempFolder();
    const QString mine = kind + QLatin1Char('-') + QString::number(::getpid()) + QLatin1Char('-');
    for (const QString& entry : QDir(folder).entryList({kind + QStringLiteral("-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QStringList parts = entry.mid(kind.size() + 1).split(QLatin1Char('-'));
        bool isNumber = false;
        const qint64 pid = parts.value(0).toLongLong(&isNumber);
        if (parts.size() != 2 || !isNumber || pid <= 0) continue;
        // Signal 0 sends nothing and only tests the process. ESRCH means it has ended, while EPERM
        // (a living process of another user) counts as not ended.
        const bool ended = ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
        // Folders of living processes are kept, except those whose pid is this process's own.
        if (!ended && !entry.startsWith(mine)) continue;
        const QString path = folder + QLatin1Char('/') + entry;
        // A link is not removed recursively, so what it points to stays.
        if (!QFileInfo(path).isSymLink()) QDir(path).removeRecursively();
    }
    QByteArray pattern = QFile::encodeName(folder + QLatin1Char('/') + mine + QStringLiteral("XXXXXX"));
    // mkdtemp replaces the six X with a random part and makes the folder with mode 0700. It fails
    // rather than reuse a name that is taken.
    if (!::mkdtemp(pattern.data())) refuse(folder, QString::fromLocal8Bit(std::strerror(errno)));
    return QFile::decodeName(pattern);
}

void setTempFolder(std::optional<QString> folder) { state().temp = std::move(folder); }

QString registryFolder() {
    if (state().registry) return clean(*state().registry);
    const QString e = env("HORALIND_REGISTRY_DIR");
    if (!e.isEmpty()) return clean(e);
    return clean(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                 QStringLiteral("/horalind-registry"));
}

void setRegistryFolder(std::optional<QString> folder) { state().registry = std::move(folder); }

// Assigning a fresh State clears the program, temp and registry overrides and every special-folder
// entry at once.
void resetFolderOverrides() { state() = State{}; }

}  // namespace win
