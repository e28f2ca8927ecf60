/*
 * Maps registry calls onto folders and JSON files. resolve walks a key path down from the root's
 * folder, matching each part against existing folders without regard to case and making missing
 * ones only for RegCreateKey. The RegKey it fills holds just the folder path. Every value call
 * reads that folder's values file. Changes go through changeValues, which locks the folder, reads
 * the file, lets a lambda alter the JSON object and writes it back with tryWriteFile. encode and
 * decode turn a RegValue into an object with a numeric "type" and a "data" field.
 */
#include "platform/win/registry.h"

#include "platform/win/filelock.h"
#include "platform/win/filewrite.h"
#include "platform/win/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>

namespace win {
namespace {

const QString kValuesFile = QStringLiteral("values.json");
constexpr int kLockWaitMs = 10000;

QString rootName(RegRoot root) {
    switch (root) {
    case RegRoot::ClassesRoot: return QStringLiteral("HKEY_CLASSES_ROOT");
    case RegRoot::CurrentUser: return QStringLiteral("HKEY_CURRENT_USER");
    case RegRoot::LocalMachine: return QStringLiteral("HKEY_LOCAL_MACHINE");
    case RegRoot::Users: return QStringLiteral("HKEY_USERS");
    }
    return {};
}

// Splits at backslashes and drops empty parts, so "Software\App\" and "\Software\App" both give
// [Software, App]; an empty subKey gives no parts and resolves to the root's folder itself.
QStringList keyParts(const QString& subKey) {
    QStringList parts;
    for (const QString& p : subKey.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        parts << p;
    return parts;
}

// A key name may not name a folder outside the store.
bool validPart(const QString& p) {
    // A part of ".." would climb above its key and a slash would add folder levels of its own;
    // such parts end resolve with ERROR_INVALID_PARAMETER.
    return p != QLatin1String(".") && p != QLatin1String("..") && !p.contains(QLatin1Char('/'));
}

// Finds the existing child folder whose name equals part without regard to case.
std::optional<QString> findChild(const QString& folder, const QString& part) {
    const QDir dir(folder);
    // The exact spelling is tried first, so the common case needs no listing. When two folders
    // differ only in case, the first match in the listing wins.
    if (QFileInfo(dir.filePath(part)).isDir()) return part;
    for (const QString& e : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (e.compare(part, Qt::CaseInsensitive) == 0) return e;
    return std::nullopt;
}

// create decides both whether missing parts are made and which code a missing key gives; key is
// written only on success.
long resolve(RegRoot root, const QString& subKey, bool create, RegKey* key) {
    QString folder = registryFolder() + QLatin1Char('/') + rootName(root);
    if (create && !QFileInfo(folder).isDir()) {
        // The root's folder is made on the first create, and the registry folder is then limited
        // to its owner.
        if (!QDir().mkpath(folder)) return ERROR_ACCESS_DENIED;
        QFile::setPermissions(registryFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    for (const QString& part : keyParts(subKey)) {
        if (!validPart(part)) return ERROR_INVALID_PARAMETER;
        const auto child = findChild(folder, part);
        if (child) {
            folder += QLatin1Char('/') + *child;
            continue;
        }
        // Opening stops at the first missing part and makes nothing.
        if (!create) return ERROR_FILE_NOT_FOUND;
        folder += QLatin1Char('/') + part;
        // A new folder keeps the caller's spelling; later calls find it in any letter case.
        if (!QDir().mkpath(folder)) return ERROR_ACCESS_DENIED;
    }
    // With no parts the loop checks nothing, so this is where opening a root that was never
    // created gives ERROR_FILE_NOT_FOUND.
    if (!QFileInfo(folder).isDir()) return create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    if (key) key->folder = folder;
    return ERROR_SUCCESS;
}

// Reads the values file of a key. A missing file is an empty key; a file that cannot be
// read or parsed is reported, never replaced.
long readValues(const RegKey& key, QJsonObject* out) {
    QFile f(key.folder + QLatin1Char('/') + kValuesFile);
    // A key without a values file reads as empty, so the first value set on a new key writes a
    // file holding just that value.
    if (!f.exists()) {
        *out = {};
        return ERROR_SUCCESS;
    }
    if (!f.open(QIODevice::ReadOnly)) return ERROR_CANTREAD;
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    // Valid JSON that is not an object counts as damaged too; out is left untouched, so no change
    // is written over it.
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) return ERROR_REGISTRY_CORRUPT;
    *out = doc.object();
    return ERROR_SUCCESS;
}

// Per thread, so each thread sees only its own last failure; changeValues clears it at its start.
thread_local QString tLastWriteFailure;

long writeValues(const RegKey& key, const QJsonObject& values) {
    // Values can hold connection strings: only the user may read them, also the temporary
    // file before it takes the place of the old one.
    const auto failed = tryWriteFile(key.folder + QLatin1Char('/') + kValuesFile,
                                     QJsonDocument(values).toJson(QJsonDocument::Indented),
                                     {QFileDevice::ReadOwner | QFileDevice::WriteOwner});
    if (!failed) return ERROR_SUCCESS;
    tLastWriteFailure = failed->text();
    // Full disk or quota gives ERROR_DISK_FULL, permission or a read-only file system
    // ERROR_ACCESS_DENIED, any other errno ERROR_CANTWRITE.
    switch (failed->error) {
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    default: return ERROR_CANTWRITE;
    }
}

// Reads a key's values, lets change alter them and writes them back, all under the key's
// lock. change returns ERROR_SUCCESS to have the values written, anything else to leave
// the file as it is and report that code.
template <typename Change>
long changeValues(const RegKey& key, Change change) {
    tLastWriteFailure.clear();
    // A key that was closed or never opened has an empty folder and is refused before any lock or
    // file is touched.
    if (key.folder.isEmpty()) return ERROR_INVALID_PARAMETER;
    // The key's folder is locked around every read, change and write of its values, so that
    // two programs setting values of one key at once keep both.
    const FileLock lock(key.folder, FileLock::Exclusive, kLockWaitMs);
    // When the lock does not let the call go on, nothing is read or written.
    if (!lock.mayProceed()) return ERROR_CANTWRITE;
    QJsonObject values;
    // A read failure ends the change, so a damaged file is never replaced by one built from an
    // empty object.
    if (const long rc = readValues(key, &values); rc != ERROR_SUCCESS) return rc;
    if (const long rc = change(values); rc != ERROR_SUCCESS) return rc;
    return writeValues(key, values);
}

// Returns the spelling stored in the file: with "Path" stored, a query for "PATH" gives "Path".
std::optional<QString> findValueName(const QJsonObject& values, const QString& name) {
    if (values.contains(name)) return name;
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it.key();
    return std::nullopt;
}

QJsonValue encode(const RegValue& v) {
    QJsonObject o;
    o.insert(QStringLiteral("type"), static_cast<qint64>(v.type));
    switch (v.type) {
    case REG_SZ:
    case REG_EXPAND_SZ: o.insert(QStringLiteral("data"), v.data.toString()); break;
    case REG_MULTI_SZ: o.insert(QStringLiteral("data"), QJsonArray::fromStringList(v.data.toStringList())); break;
    case REG_DWORD: o.insert(QStringLiteral("data"), static_cast<qint64>(v.data.toUInt())); break;
    // Written as decimal text, so values above the range of qint64 keep every digit.
    case REG_QWORD: o.insert(QStringLiteral("data"), QString::number(v.data.toULongLong())); break;
    // REG_BINARY, REG_NONE and any other type keep their bytes as base64 text.
    default: o.insert(QStringLiteral("data"), QString::fromLatin1(v.data.toByteArray().toBase64())); break;
    }
    return o;
}

std::optional<RegValue> decode(const QJsonValue& j) {
    // Only a value that is not an object fails; an object with a missing or wrong "data" field
    // decodes to empty or zero data.
    if (!j.isObject()) return std::nullopt;
    const QJsonObject o = j.toObject();
    RegValue v;
    // A missing "type" reads as 0, REG_NONE, which falls to the base64 branch.
    v.type = static_cast<RegType>(o.value(QStringLiteral("type")).toInteger());
    const QJsonValue d = o.value(QStringLiteral("data"));
    switch (v.type) {
    case REG_SZ:
    case REG_EXPAND_SZ: v.data = d.toString(); break;
    case REG_MULTI_SZ: {
        QStringList l;
        for (const auto& e : d.toArray()) l << e.toString();
        v.data = l;
        break;
    }
    case REG_DWORD: v.data = static_cast<quint32>(d.toInteger()); break;
    case REG_QWORD: v.data = d.toString().toULongLong(); break;
    default: v.data = QByteArray::fromBase64(d.toString().toLatin1()); break;
    }
    return v;
}

}  // namespace

long RegCreateKey(RegRoot root, const QString& subKey, RegKey* key) { return resolve(root, subKey, true, key); }

long RegOpenKey(RegRoot root, const QString& subKey, RegKey* key) { return resolve(root, subKey, false, key); }

// Only forgets the folder, as nothing stays locked or open; the key can then no longer change
// values.
long RegCloseKey(RegKey& key) {
    key.folder.clear();
    return ERROR_SUCCESS;
}

long RegQueryValue(const RegKey& key, const QString& valueName, RegValue* value) {
    QJsonObject values;
    if (const long rc = readValues(key, &values); rc != ERROR_SUCCESS) return rc;
    const auto name = findValueName(values, valueName);
    if (!name) return ERROR_FILE_NOT_FOUND;
    const auto v = decode(values.value(*name));
    if (!v) return ERROR_REGISTRY_CORRUPT;
    // value may be null, which only tests that the value exists.
    if (value) *value = *v;
    return ERROR_SUCCESS;
}

long RegSetValue(const RegKey& key, const QString& valueName, const RegValue& value) {
    return changeValues(key, [&](QJsonObject& values) -> long {
        const auto existing = findValueName(values, valueName);
        // Removing and reinserting under the stored spelling keeps one entry: setting "PATH" while
        // "Path" exists replaces the value and keeps the name "Path".
        if (existing) values.remove(*existing);
        values.insert(existing.value_or(valueName), encode(value));
        return ERROR_SUCCESS;
    });
}

long RegDeleteValue(const RegKey& key, const QString& valueName) {
    return changeValues(key, [&](QJsonObject& values) -> long {
        const auto existing = findValueName(values, valueName);
        // An error returned here makes changeValues skip the write, so the file stays as it is.
        if (!existing) return ERROR_FILE_NOT_FOUND;
        values.remove(*existing);
        return ERROR_SUCCESS;
    });
}

long RegDeleteTree(RegRoot root, const QString& subKey) {
    RegKey key;
    if (const long rc = RegOpenKey(root, subKey, &key); rc != ERROR_SUCCESS) return rc;
    // The key is opened first, so a missing key gives ERROR_FILE_NOT_FOUND; an empty subKey
    // removes the whole root folder.
    return QDir(key.folder).removeRecursively() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Empty after a change that succeeded or that failed before writing.
QString registryWriteFailure() { return tLastWriteFailure; }

QString registryErrorText(long code) {
    switch (code) {
    case ERROR_SUCCESS: return QStringLiteral("The operation completed successfully.");
    case ERROR_FILE_NOT_FOUND: return QStringLiteral("The system cannot find the file specified.");
    case ERROR_ACCESS_DENIED: return QStringLiteral("Access is denied.");
    case ERROR_INVALID_PARAMETER: return QStringLiteral("The parameter is incorrect.");
    case ERROR_DISK_FULL: return QStringLiteral("There is not enough space on the disk.");
    case ERROR_CANTREAD: return QStringLiteral("The registry file could not be read.");
    case ERROR_CANTWRITE: return QStringLiteral("The registry file could not be written.");
    case ERROR_REGISTRY_CORRUPT: return QStringLiteral("The registry file is damaged and cannot be read.");
    default: return QStringLiteral("Registry error %1.").arg(code);
    }
}

}  // namespace win
