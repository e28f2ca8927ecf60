/*
 * Keeps the mailbox on disk: a root folder and its INI settings file, which holds the root's
 * display name, the paths of the three default folder kinds and, per folder, whether it holds
 * appointments or mail. open makes the root and default folders and writes only the settings that
 * are missing. The other methods read the file through QSettings on each call, so the object
 * caches nothing but the root path. Every write goes through setSettings, which merges the new
 * values into the file's current ones, checks them in a scratch copy and then replaces the file
 * with one checked write.
 */
#include "platform/outlook/mailbox.h"

#include "platform/outlook/constants.h"
#include "platform/vb/error.h"
#include "platform/win/filewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>
#include <vector>
#include <pwd.h>
#include <unistd.h>

namespace outlook {
namespace {

// A default folder: its olFolder number, its key under DefaultFolders, the folder name used while
// that key is absent, and the item type stored for it under FolderTypes.
struct DefaultFolder {
    int number;
    const char* key;
    const char* name;
    int type;
};
// The only folder numbers defaultFolderPath knows; any other number gives an empty path.
constexpr DefaultFolder kDefaults[] = {
    {olFolderCalendar, "Calendar", "Calendar", olAppointmentItem},
    {olFolderInbox, "Inbox", "Inbox", olMailItem},
    {olFolderDrafts, "Drafts", "Drafts", olMailItem},
};

// The user's full name from the account database, if it has one.
QString fullUserName() {
    // The account's comment field holds comma-separated parts; only the text before the first
    // comma counts, trimmed. No account entry or an empty first part gives an empty string, which
    // open turns into "Personal Folders".
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_gecos) {
        const QString gecos = QString::fromLocal8Bit(pw->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
        if (!gecos.isEmpty()) return gecos;
    }
    return {};
}

using Values = std::vector<std::pair<QString, QVariant>>;

// Sets values of the mailbox's settings file. QSettings writes its file itself, and a full
// disk could leave it empty: the values are written by it into a scratch file, read back,
// and the file's text then replaces the settings file through the checked write. The file
// and the reason when it cannot be written.
std::optional<QString> setSettings(const QString& file, const Values& values) {
    // The file is rewritten whole, so its current keys are read first and the new values are laid
    // over them; a key given twice in values keeps its last value.
    QMap<QString, QVariant> expected;
    {
        const QSettings current(file, QSettings::IniFormat);
        for (const QString& key : current.allKeys()) expected.insert(key, current.value(key));
    }
    for (const auto& [key, value] : values) expected.insert(key, value);
    auto failed = [&](const QString& reason) -> std::optional<QString> {
        return QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(file), reason);
    };
    // The scratch folder and its file are removed when scratch goes out of scope, on every return.
    const QTemporaryDir scratch;
    const QString temp = scratch.filePath(QStringLiteral("mailbox.ini"));
    if (!scratch.isValid()) return failed(QStringLiteral("no scratch file: ") + scratch.errorString());
    {
        // The inner scope destroys this QSettings object, and so closes its file, before the file
        // is read back below.
        QSettings s(temp, QSettings::IniFormat);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) s.setValue(it.key(), it.value());
        s.sync();
        if (s.status() != QSettings::NoError) return failed(QStringLiteral("its scratch file cannot be written"));
    }
    {
        const QSettings back(temp, QSettings::IniFormat);
        // The values are compared as text because the INI file stores text: the int 1 of a folder
        // type reads back as "1".
        bool whole = back.allKeys().size() == expected.size();
        for (auto it = expected.cbegin(); whole && it != expected.cend(); ++it) whole = back.value(it.key()).toString() == it.value().toString();
        if (!whole) return failed(QStringLiteral("its scratch file was not written whole"));
    }
    QFile text(temp);
    if (!text.open(QIODevice::ReadOnly)) return failed(text.errorString());
    // tryWriteFile gives a value only when it fails, and that value carries the reason.
    if (const auto written = win::tryWriteFile(file, text.readAll())) return failed(written->reason);
    return std::nullopt;
}

}  // namespace

// The environment variable wins; otherwise the generic data location is used, or ~/.local/share
// when Qt reports none.
QString Mailbox::defaultLocation() {
    const QString env = qEnvironmentVariable("HORALIND_MAILBOX_DIR");
    if (!env.isEmpty()) return QDir::cleanPath(env);
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/horalind/mailbox");
}

std::shared_ptr<Mailbox> Mailbox::open(const QString& rootPath) {
    // A relative root is resolved against the working directory and cleaned, so that the paths
    // built from it compare equal in folderType.
    const QString root = QDir::cleanPath(QDir(rootPath).absolutePath());
    if (!QDir().mkpath(root))
        throw vb::Error(err::OperationFailed, QStringLiteral("The mailbox folder %1 cannot be created.").arg(QDir::toNativeSeparators(root)));
    std::shared_ptr<Mailbox> box(new Mailbox(root));
    // defaults collects only the keys this file lacks, so a value the user has changed is never
    // overwritten.
    const QSettings s(box->settingsFile(), QSettings::IniFormat);
    Values defaults;
    if (!s.contains(QStringLiteral("Mailbox/DisplayName"))) {
        const QString full = fullUserName();
        defaults.emplace_back(QStringLiteral("Mailbox/DisplayName"),
                              full.isEmpty() ? QStringLiteral("Personal Folders") : QStringLiteral("Mailbox - ") + full);
    }
    // A folder's name and type are written together, only while its DefaultFolders key is missing.
    // The folder itself is made in every case, at whatever path the setting names.
    for (const auto& d : kDefaults) {
        const QString key = QStringLiteral("DefaultFolders/") + QLatin1String(d.key);
        if (!s.contains(key)) {
            defaults.emplace_back(key, QLatin1String(d.name));
            defaults.emplace_back(QStringLiteral("FolderTypes/") + QLatin1String(d.name), d.type);
        }
        // While the key is missing from the file, defaultFolderPath falls back to the plain name
        // under the root.
        const QString path = box->defaultFolderPath(d.number);
        if (!QDir().mkpath(path))
            throw vb::Error(err::OperationFailed, QStringLiteral("The folder %1 cannot be created.").arg(QDir::toNativeSeparators(path)));
    }
    // The defaults serve without the file: a mailbox whose settings cannot be written opens.
    if (!defaults.empty())
        if (const auto why = setSettings(box->settingsFile(), defaults))
            qWarning("The mailbox settings %s cannot be written.", qPrintable(*why));
    return box;
}

QString Mailbox::settingsFile() const { return m_root + QStringLiteral("/mailbox.ini"); }

QString Mailbox::displayName() const {
    QSettings s(settingsFile(), QSettings::IniFormat);
    return s.value(QStringLiteral("Mailbox/DisplayName"), QStringLiteral("Personal Folders")).toString();
}

void Mailbox::setDisplayName(const QString& name) {
    if (const auto why = setSettings(settingsFile(), {{QStringLiteral("Mailbox/DisplayName"), name}}))
        throw vb::Error(err::OperationFailed, QStringLiteral("The mailbox settings %1 cannot be written.").arg(*why));
}

QString Mailbox::defaultFolderPath(int defaultFolder) const {
    for (const auto& d : kDefaults) {
        if (d.number != defaultFolder) continue;
        QSettings s(settingsFile(), QSettings::IniFormat);
        // A stored path may be absolute or relative to the root: "Calendar" under the root /r
        // gives /r/Calendar.
        const QString where = s.value(QStringLiteral("DefaultFolders/") + QLatin1String(d.key), QLatin1String(d.name)).toString();
        return QDir::cleanPath(QDir::isAbsolutePath(where) ? where : m_root + QLatin1Char('/') + where);
    }
    return {};
}

QString Mailbox::relative(const QString& path) const { return QDir(m_root).relativeFilePath(path); }

// Default folders are matched by path first, so they take the table's type even without a
// FolderTypes entry. The path is cleaned but not made absolute, so a relative path does not match
// them.
int Mailbox::folderType(const QString& path) const {
    for (const auto& d : kDefaults)
        if (QDir::cleanPath(path) == defaultFolderPath(d.number)) return d.type;
    QSettings s(settingsFile(), QSettings::IniFormat);
    // The keys are paths relative to the root, as createFolder writes them.
    const QVariant t = s.value(QStringLiteral("FolderTypes/") + relative(path));
    if (t.isValid()) return t.toInt();
    // A folder made by another program: a vdir holds .ics files (or its metadata files).
    const QDir dir(path);
    if (!dir.entryList({QStringLiteral("*.ics")}, QDir::Files).isEmpty() || dir.exists(QStringLiteral("displayname")) ||
        dir.exists(QStringLiteral("color")))
        return olAppointmentItem;
    return olMailItem;
}

QStringList Mailbox::subfolders(const QString& path) const {
    return QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QString Mailbox::createFolder(const QString& parentPath, const QString& name, int itemType) {
    // A leading dot also rules out "." and "..".
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        throw vb::Error(err::OperationFailed, QStringLiteral("\"%1\" cannot be the name of a folder.").arg(name));
    const QString path = parentPath + QLatin1Char('/') + name;
    if (QFileInfo::exists(path))
        throw vb::Error(err::OperationFailed, QStringLiteral("A folder named \"%1\" exists already.").arg(name));
    // The folder is made before its type is stored; when the settings write then throws, the new
    // folder stays on disk without a FolderTypes entry.
    if (!QDir().mkpath(path))
        throw vb::Error(err::OperationFailed, QStringLiteral("The folder %1 cannot be created.").arg(QDir::toNativeSeparators(path)));
    if (const auto why = setSettings(settingsFile(), {{QStringLiteral("FolderTypes/") + relative(path), itemType}}))
        throw vb::Error(err::OperationFailed, QStringLiteral("The mailbox settings %1 cannot be written.").arg(*why));
    return path;
}

}  // namespace outlook
