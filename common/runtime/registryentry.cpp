/*
 * Stores, removes and reads string values in a section key of the current user's hive. Each method
 * first builds the path with keyPath, so blank names fail before the registry is touched. Each
 * method also closes an opened key before raising, so no handle outlives an error.
 */
#include "common/runtime/registryentry.h"

#include "platform/vb/error.h"
#include "platform/vb/conversions.h"
#include "platform/win/registry.h"

namespace hl {
namespace {
const QString kAppName = QStringLiteral("Horalind for Outlook");

// The key is only checked here: it names the value inside the section. Surrounding spaces are
// trimmed, so " x " and "x" reach one section.
QString keyPath(const QString& section, const QString& key) {
    if (vb::Trim(kAppName).isEmpty()) throw vb::Error(kErrAppNameEmpty, QStringLiteral("AppName may not be empty"));
    if (vb::Trim(section).isEmpty()) throw vb::Error(kErrSectionEmpty, QStringLiteral("Section may not be empty"));
    if (vb::Trim(key).isEmpty()) throw vb::Error(kErrKeyEmpty, QStringLiteral("Key may not be empty"));
    return QStringLiteral("Software\\Veltrani\\") + vb::Trim(kAppName) + QLatin1Char('\\') + vb::Trim(section);
}

// detail, when given, says more than the code alone: the file and the system's reason.
[[noreturn]] void raise(long code, const QString& text, const QString& detail = {}) {
    // System code 5, for example, becomes kErrRegistryBase + 5. The bracketed reason is the detail
    // when given, else the platform's text for the code.
    throw vb::Error(kErrRegistryBase + static_cast<qint32>(code),
                    text + QStringLiteral(" (") + (detail.isEmpty() ? win::registryErrorText(code) : detail) + QLatin1Char(')'));
}
}  // namespace

void subSaveRegistryValue(const QString& section, const QString& key, const QString& value) {
    const QString path = keyPath(section, key);
    win::RegKey k;
    if (const long rc = win::RegCreateKey(win::RegRoot::CurrentUser, path, &k); rc != win::ERROR_SUCCESS)
        raise(rc, QStringLiteral("Could not open/create registry section"));
    const long rc = win::RegSetValue(k, key, {win::REG_SZ, value});
    // Closed before rc is checked, so the handle is released on both paths.
    win::RegCloseKey(k);
    if (rc != win::ERROR_SUCCESS) raise(rc, QStringLiteral("Could not set key value"), win::registryWriteFailure());
}

void subDeleteRegistryValue(const QString& section, const QString& key) {
    const QString path = keyPath(section, key);
    win::RegKey k;
    const long rc = win::RegOpenKey(win::RegRoot::CurrentUser, path, &k);
    // No section means no value to delete, so this is not an error.
    if (rc == win::ERROR_FILE_NOT_FOUND) return;
    if (rc != win::ERROR_SUCCESS) raise(rc, QStringLiteral("Could not open registry section"));
    const long d = win::RegDeleteValue(k, key);
    win::RegCloseKey(k);
    if (d != win::ERROR_SUCCESS && d != win::ERROR_FILE_NOT_FOUND)
        raise(d, QStringLiteral("Could not set key value"), win::registryWriteFailure());
}

QString fncReadRegistryValue(const QString& section, const QString& key, const QString& defaultValue) {
    const QString path = keyPath(section, key);
    win::RegKey k;
    const long rc = win::RegOpenKey(win::RegRoot::CurrentUser, path, &k);
    // A missing section reads like a missing value: the default.
    if (rc == win::ERROR_FILE_NOT_FOUND) return defaultValue;
    if (rc != win::ERROR_SUCCESS) raise(rc, QStringLiteral("Could not open registry section"));
    win::RegValue v;
    const long q = win::RegQueryValue(k, key, &v);
    win::RegCloseKey(k);
    if (q == win::ERROR_FILE_NOT_FOUND) return defaultValue;
    // A values file that cannot be read is not a missing value: the caller must hear of it.
    if (q != win::ERROR_SUCCESS) raise(q, QStringLiteral("Could not open registry section"));
    // Any type other than REG_SZ fails with the base plus the type number instead of being
    // converted.
    if (v.type != win::REG_SZ)
        throw vb::Error(kErrRegistryBase + static_cast<qint32>(v.type), QStringLiteral("Registry data not a string"));
    return v.data.toString();
}

}  // namespace hl
