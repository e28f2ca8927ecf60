#include "platform/win/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QStandardPaths>

namespace win {
namespace {
struct State {
    std::optional<QString> program, temp, registry;
    QMap<int, QString> special;
};
State& state() {
    static State s;
    return s;
}
QString env(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }
QString clean(const QString& p) {
    QString c = QDir::cleanPath(p);
    return c;
}
}  // namespace

QString programFolder() {
    if (state().program) return clean(*state().program);
    const QString e = env("HORALIND_PROGRAM_DIR");
    if (!e.isEmpty()) return clean(e);
    if (QCoreApplication::instance()) return clean(QCoreApplication::applicationDirPath());
    return clean(QDir::currentPath());
}

void setProgramFolder(std::optional<QString> folder) { state().program = std::move(folder); }

std::optional<QString> specialFolderPath(int csidl) {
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
    if (path) state().special.insert(csidl & 0xFF, *path);
    else state().special.remove(csidl & 0xFF);
}

QString tempFolder() {
    if (state().temp) return clean(*state().temp);
    const QString e = env("HORALIND_TEMP_DIR");
    if (!e.isEmpty()) return clean(e);
    return clean(QDir::tempPath());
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

void resetFolderOverrides() { state() = State{}; }

}  // namespace win
