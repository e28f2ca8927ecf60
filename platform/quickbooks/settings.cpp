/*
 * Reads and writes a small key=value settings file that holds the open company file and the remote
 * server's keyword text. Each read parses the whole file again. Each write reads the file, changes
 * one key and rewrites the file with only the two known keys, readable and writable by the owner
 * alone. Environment variables take the place of the file's path and of the server setting.
 * parseKeywords splits keyword text into lowercase keys and their values.
 */
#include "platform/quickbooks/settings.h"

#include "platform/vb/error.h"
#include "platform/win/filewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace qb {

namespace {

const QString kOpenKey = QStringLiteral("OpenCompanyFile");
const QString kServerKey = QStringLiteral("RemoteServer");

// key=value lines; anything else is ignored.
QHash<QString, QString> readSettings() {
    QHash<QString, QString> values;
    QFile f(settingsPath());
    // A missing or unreadable file gives an empty map, so every setting reads as empty.
    if (!f.open(QIODevice::ReadOnly)) return values;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Comment lines and lines with no key before '=' are skipped. The split is at the first
        // '=', so "a=b=c" gives "b=c" for a, and a later duplicate line wins.
        if (line.startsWith(QLatin1Char('#')) || eq <= 0) continue;
        values.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return values;
}

void writeSetting(const QString& key, const QString& value) {
    // A line break would split the value across lines of the file.
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("A setting of the accounting program is one line"));
    QHash<QString, QString> values = readSettings();
    // An empty value removes the key, so setOpenCompanyFile("") clears the open file.
    if (value.isEmpty()) values.remove(key);
    else values.insert(key, value);
    const QString path = settingsPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray text = "# The accounting program's settings (written by qb-company)\n";
    // Only the two known keys are written back, in a fixed order; any other key in the file is
    // dropped.
    for (const QString& k : {kOpenKey, kServerKey})
        if (values.contains(k)) text += (k + QLatin1Char('=') + values.value(k) + QLatin1Char('\n')).toUtf8();
    win::writeFile(path, text, {QFileDevice::ReadOwner | QFileDevice::WriteOwner});
}

}  // namespace

QString settingsPath() {
    // A named file replaces the standard location.
    const QString named = qEnvironmentVariable("HL_QUICKBOOKS_CONFIG");
    if (!named.isEmpty()) return named;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/horalind/quickbooks.conf");
}

QString openCompanyFile() { return readSettings().value(kOpenKey); }

void setOpenCompanyFile(const QString& path) {
    // The path is stored as absolute, so a later read does not depend on the working directory.
    writeSetting(kOpenKey, path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath());
}

QString remoteServer() {
    // The environment variable wins over the file.
    const QString named = qEnvironmentVariable("HL_QUICKBOOKS_SERVER");
    return named.isEmpty() ? readSettings().value(kServerKey) : named;
}

void setRemoteServer(const QString& keywords) { writeSetting(kServerKey, keywords.trimmed()); }

// Reads key=value pairs separated by blanks; a value may be quoted with single quotes, with
// backslash taking the next character as it is. "host=db1 password='it\'s x'" gives host "db1" and
// password "it's x". Keys are trimmed and lowercased, and a later duplicate wins.
QHash<QString, QString> parseKeywords(const QString& keywords) {
    QHash<QString, QString> out;
    qsizetype i = 0;
    const qsizetype n = keywords.size();
    while (i < n) {
        while (i < n && keywords[i].isSpace()) ++i;
        const qsizetype eq = keywords.indexOf(QLatin1Char('='), i);
        // Remaining text with no '=' is ignored.
        if (eq < 0) break;
        const QString key = keywords.mid(i, eq - i).trimmed().toLower();
        i = eq + 1;
        while (i < n && keywords[i].isSpace()) ++i;
        QString value;
        if (i < n && keywords[i] == QLatin1Char('\'')) {
            ++i;
            while (i < n && keywords[i] != QLatin1Char('\'')) {
                if (keywords[i] == QLatin1Char('\\') && i + 1 < n) ++i;
                value += keywords[i++];
            }
            // Steps past the closing quote; an unclosed quote runs to the end and ends the loop.
            ++i;
        } else {
            while (i < n && !keywords[i].isSpace()) value += keywords[i++];
        }
        // A pair with an empty key, such as "=x", is dropped.
        if (!key.isEmpty()) out.insert(key, value);
    }
    return out;
}

}  // namespace qb
