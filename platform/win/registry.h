#pragma once
// The registry stand-in: a per-user store of keys and typed values in files. Each root
// (HKEY_CURRENT_USER, ...) is a folder under win::registryFolder(); each key is a folder
// below it, and the values of a key live in the file "values.json" in its folder. Key and
// value names compare without regard to letter case, as on the old desktop. Every write
// reads, changes and replaces the values file (owner-only) atomically under a lock on the
// key's folder, so programs setting values of one key at the same time keep them all.
//
// The calls mirror the old API: they return a system error code (0 for success) and the
// callers decide what a failure means.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

namespace win {

enum class RegRoot { ClassesRoot, CurrentUser, LocalMachine, Users };

enum RegType : quint32 {
    REG_NONE = 0, REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4, REG_MULTI_SZ = 7, REG_QWORD = 11,
};

// System error codes that the registry calls return.
enum : long {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_DISK_FULL = 112,
    ERROR_MORE_DATA = 234,
    ERROR_CANTOPEN = 1011,
    ERROR_CANTREAD = 1012,
    ERROR_CANTWRITE = 1013,
    ERROR_REGISTRY_CORRUPT = 1015,
};

// One value: its type and its data. Texts (REG_SZ, REG_EXPAND_SZ) are QString, REG_MULTI_SZ
// a QStringList, REG_DWORD quint32, REG_QWORD quint64, REG_BINARY QByteArray.
struct RegValue {
    RegType type = REG_NONE;
    QVariant data;
};

// An open key: the folder it stands for. Holding one keeps nothing locked.
struct RegKey {
    QString folder;
};

long RegCreateKey(RegRoot root, const QString& subKey, RegKey* key);
long RegOpenKey(RegRoot root, const QString& subKey, RegKey* key);
long RegCloseKey(RegKey& key);
// Type and data of a value; ERROR_FILE_NOT_FOUND when the value is missing.
long RegQueryValue(const RegKey& key, const QString& valueName, RegValue* value);
long RegSetValue(const RegKey& key, const QString& valueName, const RegValue& value);
long RegDeleteValue(const RegKey& key, const QString& valueName);
// Deletes a key and everything below it.
long RegDeleteTree(RegRoot root, const QString& subKey);

// A human-readable text for a system error code of the calls above.
QString registryErrorText(long code);
// The file and the system's reason of the last values file this thread could not write.
QString registryWriteFailure();

}  // namespace win
