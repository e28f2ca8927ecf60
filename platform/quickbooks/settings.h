#pragma once
// The accounting program's own settings: which company file it has open on this computer,
// and the PostgreSQL server that holds the server company of its remote data sharing.
//
// They live in one file, HL_QUICKBOOKS_CONFIG when set, else quickbooks.conf in the
// "horalind" folder of the XDG config folder; the file is readable by its owner only, as
// the server's keywords may carry a password. HL_QUICKBOOKS_SERVER, when set, names the
// server in place of the file's value. The server is named by libpq keywords, such as
// "host=db.example port=5432 dbname=company user=anna".
#include <QHash>
#include <QString>

namespace qb {

QString settingsPath();

// The company file that is open (an absolute path), or empty.
QString openCompanyFile();
// Opens (names) a company file, or closes the open one with an empty path. Throws
// vb::Error when the settings cannot be written.
void setOpenCompanyFile(const QString& path);

// The server's keywords as written, or empty.
QString remoteServer();
void setRemoteServer(const QString& keywords);
// The keywords as pairs, keys in lower case; values may be quoted with '...'.
QHash<QString, QString> parseKeywords(const QString& keywords);

}  // namespace qb
