#pragma once
// Connection strings in the old key=value form, and where they lead.
//
//   Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<path>          the file database (SQLite)
//   Driver={Microsoft Access Driver (*.mdb)};Dbq=<path>;...      the file database too
//   DSN=<name>;DBQ=<path>;                                       the file database too
//   Provider=SQLOLEDB.1;Data Source=host[,port];Initial Catalog=db;User ID=u;Password=p
//   Provider=SQLOLEDB.1;Integrated Security=SSPI;Data Source=... the server database (PostgreSQL);
//                                                                integrated security logs in without
//                                                                password as the configured user
//   DRIVER=SQL Server;SERVER=...;DATABASE=...;UID=..;PWD=..      the server database too
//   DSN=<name>;... or Driver={<driver>};...                      any other server through ODBC
//
// Keys compare without regard to letter case; values may be quoted with " or ' (a quote
// doubled inside stands for itself) or, in ODBC strings, enclosed in braces. An unquoted
// value runs to the next ";" outside square brackets ("]]" inside stands for "]"), so the
// cube provider's CREATE CUBE with bracketed names needs no quotes; a bracket left open
// ends nothing. This one reading serves the database and the cube providers alike.
#include <QList>
#include <QPair>
#include <QString>

namespace ado {

class ConnectionString {
public:
    // Lenient: what the database providers pass over (a part without "=", a value without
    // key, text after a closing quote, a square bracket left open) is passed over. Strict
    // (the cube provider): each of these is refused.
    enum class Reading { Lenient, Strict };
    // Throws vb::Error (InvalidArgument) when a quote or brace is not closed, and strictly
    // for the faults above.
    static ConnectionString parse(const QString& text, Reading reading = Reading::Lenient);

    bool contains(const QString& key) const;
    // The value of a key; the last occurrence wins in provider strings, the first in ODBC strings.
    QString value(const QString& key) const;
    const QList<QPair<QString, QString>>& pairs() const { return m_pairs; }

    // The text without its password keys and their values, for copies of the string that
    // leave the user's machine. A text that does not parse is returned without any of it.
    static QString withoutPassword(const QString& text);

    // A value as it may stand in a connection string: quoted when it holds characters that
    // would end or split it (";", "=", quotes, "[", a leading brace, blanks at either end).
    static QString quoteValue(const QString& value);

    // The text with the values of password keys replaced by "****", for messages and logs.
    // What is hidden is what parse reads as the value of a password key, from its first
    // character to the end of its pair (also what follows a closing quote there, and for an
    // open quote the rest of the text). Works on any text, also one that does not parse.
    static QString redact(const QString& text);

private:
    QList<QPair<QString, QString>> m_pairs;
    bool m_firstWins = false;
};

enum class BackendKind { FileDatabase, PostgreSql, Odbc };

// Where a connection string leads.
struct ConnectionTarget {
    BackendKind kind = BackendKind::FileDatabase;
    QString provider;          // the provider or driver as named in the string, for messages
    QString filePath;          // file database
    QString host;              // server database: host name, address or socket folder; empty = local socket
    int port = 0;              // 0 = the default port
    QString database;          // empty = the server's maintenance database
    QString user;
    QString password;
    bool integratedSecurity = false;
    int connectTimeoutSeconds = 15;
    QString odbc;              // ODBC: the string handed to the driver manager
};

// Throws vb::Error: ProviderNotFound for an unknown provider, Unspecified for an empty string,
// InvalidArgument for a string without the keys its provider needs.
ConnectionTarget resolveTarget(const QString& connectionString);

}  // namespace ado
