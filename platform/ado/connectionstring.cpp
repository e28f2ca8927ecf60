/*
 * Reads old-style "key=value;…" connection strings and turns them into a ConnectionTarget naming
 * the database kind, file, server, database, login and connect timeout. scan is the only reader:
 * split, parse, redact and withoutPassword all go through it, so quotes, braces, brackets and
 * which keys count as passwords follow the same rules for reading and for hiding. parse keeps the
 * pairs in their order and decides whether the first or the last of repeated keys wins.
 * resolveTarget then picks a branch by Provider, and without one by Driver, DBQ, DSN or FILEDSN,
 * and quoteValue writes values so that scan reads them back as they were.
 */
#include "platform/ado/connectionstring.h"

#include "platform/ado/errors.h"


namespace ado {

namespace {

// Only these two keys, in any case, count; redact and withoutPassword hide exactly these.
bool isPasswordKey(const QString& key) {
    return key.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0
        || key.compare(QLatin1String("pwd"), Qt::CaseInsensitive) == 0;
}

// One key=value pair as the parser reads it, with where its value stands in the text.
struct Span {
    QString key;           // trimmed; "==" read as "="
    QString value;         // without its quotes or blanks
    bool hasValue = false; // an "=" followed the key
    int valueStart = 0;    // the value's first character (after the blanks behind "=")
    int end = 0;           // the pair's ";" or the end of the text
};

// What a strict reading refuses and a lenient one passes over.
struct Loose {
    QString problem;  // the first such thing found; empty for none
    // Keeps the first problem only, so a strict reading reports the earliest one found.
    void note(const QString& text) {
        if (problem.isEmpty()) problem = text;
    }
};

// Where an unquoted value that begins at `start` ends: at the first ";" outside square
// brackets ("]]" inside brackets stands for one "]"). A bracket left open makes it end at
// the first ";" after all, and is noted.
int unquotedEnd(const QString& text, int start, const QString& key, Loose* loose) {
    const int n = text.size();
    bool inBracket = false;
    int i = start;
    // Stops at a ";" only outside brackets: for "[a;b];x=1" the value ends at the ";" after "]",
    // giving "[a;b]".
    for (; i < n && (inBracket || text[i] != QLatin1Char(';')); ++i) {
        if (!inBracket) {
            // Any "[" opens a bracket, not only one at the value's start, so "a[b;c]" is one
            // value.
            inBracket = text[i] == QLatin1Char('[');
        } else if (text[i] == QLatin1Char(']')) {
            // A "]]" is stepped over as a whole and leaves the bracket open.
            if (i + 1 < n && text[i + 1] == QLatin1Char(']')) ++i;
            else inBracket = false;
        }
    }
    if (!inBracket) return i;
    if (loose) loose->note(QStringLiteral("A name in square brackets in the value of %1 is not closed").arg(key));
    // Reads again from the start, ignoring brackets: "[a;b" gives "[a".
    i = start;
    while (i < n && text[i] != QLatin1Char(';')) ++i;
    return i;
}

// Passes over what follows a closing quote or brace up to the pair's ";": dropped, and noted
// unless it is blanks.
int afterClosed(const QString& text, int i, const QString& key, Loose* loose) {
    // For Password="x" y; the value is x; the " y" is dropped and noted.
    for (; i < text.size() && text[i] != QLatin1Char(';'); ++i)
        if (loose && !text[i].isSpace()) loose->note(QStringLiteral("Text follows the quoted value of %1").arg(key));
    return i;
}

// Reads the text into pairs. Returns false when a quote or brace is left open; the pair
// with the open value then runs to the end of the text and is the last one read. What a
// strict reading refuses goes to `loose`.
bool scan(const QString& text, QList<Span>& out, Loose* loose = nullptr) {
    int i = 0;
    const int n = text.size();
    while (i < n) {
        Span span;
        // key: up to '=', where '==' stands for a literal '='
        QString key;
        // "a==b=c" gives the key "a=b" and the value "c"; a ";" before any "=" ends a key that has
        // no value.
        while (i < n) {
            const QChar c = text[i];
            if (c == QLatin1Char('=')) {
                if (i + 1 < n && text[i + 1] == QLatin1Char('=')) {
                    key += QLatin1Char('=');
                    i += 2;
                    continue;
                }
                span.hasValue = true;
                ++i;
                break;
            }
            if (c == QLatin1Char(';')) break;
            key += c;
            ++i;
        }
        span.key = key.trimmed();
        QString& value = span.value;
        bool closed = true;
        if (span.hasValue) {
            while (i < n && text[i].isSpace()) ++i;
            span.valueStart = i;
            // Everything up to the closing quote is kept as it stands, ";" included, and a doubled
            // quote stands for one: 'it''s' gives it's.
            if (i < n && (text[i] == QLatin1Char('"') || text[i] == QLatin1Char('\''))) {
                const QChar q = text[i++];
                closed = false;
                while (i < n) {
                    if (text[i] == q) {
                        if (i + 1 < n && text[i + 1] == q) {
                            value += q;
                            i += 2;
                            continue;
                        }
                        ++i;
                        closed = true;
                        break;
                    }
                    value += text[i++];
                }
                if (closed) i = afterClosed(text, i, span.key, loose);
            } else if (i < n && text[i] == QLatin1Char('{')) {
                closed = false;
                value += text[i++];
                while (i < n) {
                    if (text[i] == QLatin1Char('}')) {
                        if (i + 1 < n && text[i + 1] == QLatin1Char('}')) {
                            value += QLatin1String("}}");
                            i += 2;
                            continue;
                        }
                        value += text[i++];
                        closed = true;
                        break;
                    }
                    value += text[i++];
                }
                if (closed) i = afterClosed(text, i, span.key, loose);
            } else {
                const int end = unquotedEnd(text, i, span.key, loose);
                // Unquoted values lose their surrounding blanks.
                value = text.mid(i, end - i).trimmed();
                i = end;
            }
        }
        span.end = i;
        // An open quote or brace ends the reading: the last pair still goes out, so that redact
        // can hide it.
        if (!closed) {
            out.append(span);
            return false;
        }
        if (i < n && text[i] == QLatin1Char(';')) ++i;
        if (loose && !span.hasValue && !span.key.isEmpty())
            loose->note(QStringLiteral("The connection string holds a part without value: %1").arg(span.key));
        if (loose && span.hasValue && span.key.isEmpty())
            loose->note(QStringLiteral("The connection string holds a value without a key"));
        // Pairs with an empty key, as in ";;" or "=x", are dropped; a key with no value is kept
        // with an empty value.
        if (!span.key.isEmpty()) out.append(span);
    }
    return true;
}

// Splits the text into key/value pairs. Returns false when a quote or brace is left open.
bool split(const QString& text, QList<QPair<QString, QString>>& out, Loose* loose = nullptr) {
    QList<Span> spans;
    const bool ok = scan(text, spans, loose);
    for (const Span& s : std::as_const(spans)) out.append({s.key, s.value});
    return ok;
}

QString unbrace(const QString& v) {
    // "{a}}b}" gives "a}b"; a value not wrapped in braces is returned as it is.
    if (v.size() >= 2 && v.startsWith(QLatin1Char('{')) && v.endsWith(QLatin1Char('}')))
        return v.mid(1, v.size() - 2).replace(QLatin1String("}}"), QLatin1String("}"));
    return v;
}

bool truthy(const QString& v) {
    const QString s = v.trimmed().toLower();
    // Compared without case after trimming; anything else, the empty string included, is false.
    return s == QLatin1String("sspi") || s == QLatin1String("true") || s == QLatin1String("yes")
        || s == QLatin1String("1");
}

// "host", "host,port", "host\instance", "tcp:host,port", "(local)", "."
void setServer(ConnectionTarget& t, QString server) {
    server = server.trimmed();
    // "tcp:db1,5433" gives the host "db1" and the port 5433; a port that is not a number leaves
    // t.port alone, and is cut off the host all the same.
    if (server.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive)) server = server.mid(4);
    const int comma = server.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        bool ok = false;
        const int port = server.mid(comma + 1).trimmed().toInt(&ok);
        if (ok) t.port = port;
        server = server.left(comma).trimmed();
    }
    const int slash = server.indexOf(QLatin1Char('\\'));
    if (slash >= 0) server = server.left(slash);  // named instances do not exist here
    if (server == QLatin1String("(local)") || server == QLatin1String(".") || server == QLatin1String("(localdb)"))
        server.clear();                            // the local server through its socket
    t.host = server;
}

QString filePathFrom(QString path) {
    path = path.trimmed();
    // The old paths use backslashes; here they separate folders too.
    if (path.contains(QLatin1Char('\\'))) path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

bool isAccessDriver(const QString& driver) {
    // A substring match, so "{Microsoft Access Driver (*.mdb, *.accdb)}" qualifies once unbraced.
    return driver.contains(QLatin1String("Microsoft Access Driver"), Qt::CaseInsensitive);
}

bool isSqlServerDriver(const QString& driver) {
    const QString d = driver.trimmed();
    return d.compare(QLatin1String("SQL Server"), Qt::CaseInsensitive) == 0
        || d.compare(QLatin1String("SQL Native Client"), Qt::CaseInsensitive) == 0
        || d.startsWith(QLatin1String("SQL Server Native Client"), Qt::CaseInsensitive)
        || (d.startsWith(QLatin1String("ODBC Driver"), Qt::CaseInsensitive) && d.endsWith(QLatin1String("for SQL Server"), Qt::CaseInsensitive));
}

void readTimeout(ConnectionTarget& t, const ConnectionString& cs) {
    // Later keys override earlier ones: "Connect Timeout=5;Timeout=20" gives 20. Values that are
    // not whole numbers, or are negative, are passed over.
    for (const char* key : {"Connect Timeout", "Connection Timeout", "Timeout"}) {
        bool ok = false;
        const int v = cs.value(QLatin1String(key)).toInt(&ok);
        if (ok && v >= 0) t.connectTimeoutSeconds = v;
    }
}

}  // namespace

ConnectionString ConnectionString::parse(const QString& text, Reading reading) {
    ConnectionString cs;
    Loose loose;
    // An open quote or brace is refused in every reading, and the message shows the string with
    // its password hidden.
    if (!split(text, cs.m_pairs, &loose))
        raise(err::InvalidArgument, QStringLiteral("The connection string \"%1\" has a quote or brace that is not closed")
                                        .arg(redact(text)));
    if (reading == Reading::Strict && !loose.problem.isEmpty()) raise(err::InvalidArgument, loose.problem);
    // Without a Provider key the first of repeated keys wins, with one the last: "UID=a;UID=b"
    // gives "a", "Provider=x;UID=a;UID=b" gives "b".
    cs.m_firstWins = !cs.contains(QStringLiteral("Provider"));
    return cs;
}

bool ConnectionString::contains(const QString& key) const {
    for (const auto& p : m_pairs)
        if (p.first.compare(key, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString ConnectionString::value(const QString& key) const {
    // Each later match overwrites the one before; a key that is absent gives an empty string.
    QString found;
    for (const auto& p : m_pairs) {
        if (p.first.compare(key, Qt::CaseInsensitive) == 0) {
            if (m_firstWins) return p.second;
            found = p.second;
        }
    }
    return found;
}

QString ConnectionString::redact(const QString& text) {
    // The values hidden are exactly those the parser reads as passwords, with all that the
    // parser passes over behind a closing quote; an open quote hides the rest of the text.
    QList<Span> spans;
    // The return value is not needed: a pair whose quote is left open is still in the list and
    // reaches to the end of the text.
    scan(text, spans);
    QString out;
    int pos = 0;
    for (const Span& s : std::as_const(spans)) {
        // A key written without "=" has nothing to hide.
        if (!s.hasValue || !isPasswordKey(s.key)) continue;
        // Copies the text up to the value, puts "****" in its place and goes on from the pair's
        // end: "UID=u;PWD='p' x;DB=d" gives "UID=u;PWD=****;DB=d".
        out += QStringView(text).mid(pos, s.valueStart - pos);
        out += QLatin1String("****");
        pos = s.end;
    }
    out += QStringView(text).mid(pos);
    return out;
}

ConnectionTarget resolveTarget(const QString& connectionString) {
    // A blank string throws Unspecified before any parsing.
    if (connectionString.trimmed().isEmpty())
        raise(err::Unspecified, QStringLiteral("No connection string was given, so no database can be opened"));
    const ConnectionString cs = ConnectionString::parse(connectionString);
    ConnectionTarget t;
    // Timeouts are read before the branches, so every kind of target gets them.
    readTimeout(t, cs);
    const QString provider = cs.value(QStringLiteral("Provider")).trimmed();

    if (!provider.isEmpty()) {
        t.provider = provider;
        const QString p = provider.toLower();
        // The OLE DB providers for the file database take the file from Data Source.
        if (p.startsWith(QLatin1String("microsoft.jet.oledb")) || p.startsWith(QLatin1String("microsoft.ace.oledb"))) {
            t.kind = BackendKind::FileDatabase;
            t.filePath = filePathFrom(cs.value(QStringLiteral("Data Source")));
            if (t.filePath.isEmpty())
                raise(err::InvalidArgument, QStringLiteral("The connection string \"%1\" names no database file (Data Source)")
                                                .arg(ConnectionString::redact(connectionString)));
            return t;
        }
        // These OLE DB providers lead to the PostgreSql backend. Data Source wins over Server
        // whenever it is present, even empty, and likewise Initial Catalog over Database, User ID
        // over UID and Password over PWD.
        if (p.startsWith(QLatin1String("sqloledb")) || p.startsWith(QLatin1String("sqlncli"))
            || p.startsWith(QLatin1String("msoledbsql"))) {
            t.kind = BackendKind::PostgreSql;
            setServer(t, cs.contains(QStringLiteral("Data Source")) ? cs.value(QStringLiteral("Data Source"))
                                                                    : cs.value(QStringLiteral("Server")));
            t.database = cs.contains(QStringLiteral("Initial Catalog")) ? cs.value(QStringLiteral("Initial Catalog"))
                                                                        : cs.value(QStringLiteral("Database"));
            t.integratedSecurity = truthy(cs.value(QStringLiteral("Integrated Security")))
                || truthy(cs.value(QStringLiteral("Trusted_Connection")));
            // With integrated security no user or password is taken from the string.
            if (!t.integratedSecurity) {
                t.user = cs.contains(QStringLiteral("User ID")) ? cs.value(QStringLiteral("User ID")) : cs.value(QStringLiteral("UID"));
                t.password = cs.contains(QStringLiteral("Password")) ? cs.value(QStringLiteral("Password")) : cs.value(QStringLiteral("PWD"));
            }
            return t;
        }
        if (p.startsWith(QLatin1String("msdasql"))) {
            // the ODBC bridge: the rest of the string goes to the driver manager
            QStringList rest;
            // Every pair except Provider goes on, joined with ";", in the order given.
            for (const auto& kv : cs.pairs())
                if (kv.first.compare(QLatin1String("Provider"), Qt::CaseInsensitive) != 0)
                    rest << kv.first + QLatin1Char('=') + kv.second;
            t.kind = BackendKind::Odbc;
            t.odbc = rest.join(QLatin1Char(';'));
            return t;
        }
        // Providers are known only by these prefixes, compared without case.
        raise(err::ProviderNotFound, QStringLiteral("Provider cannot be found: \"%1\" is not a database provider known here")
                                         .arg(provider));
    }

    const QString driver = unbrace(cs.value(QStringLiteral("Driver")));
    // Either the Access driver, or a DBQ value with no Driver at all.
    if (isAccessDriver(driver) || (!cs.value(QStringLiteral("DBQ")).isEmpty() && driver.isEmpty())) {
        t.kind = BackendKind::FileDatabase;
        // The provider shown is the driver, or "DSN=" with the DSN value when no driver is named.
        t.provider = driver.isEmpty() ? QStringLiteral("DSN=") + cs.value(QStringLiteral("DSN")) : driver;
        t.filePath = filePathFrom(cs.value(QStringLiteral("DBQ")));
        if (t.filePath.isEmpty())
            raise(err::InvalidArgument, QStringLiteral("The connection string \"%1\" names no database file (DBQ)")
                                            .arg(ConnectionString::redact(connectionString)));
        return t;
    }
    // For these driver names only Server, Database, Trusted_Connection, UID and PWD are read.
    if (isSqlServerDriver(driver)) {
        t.kind = BackendKind::PostgreSql;
        t.provider = driver;
        setServer(t, cs.value(QStringLiteral("Server")));
        t.database = cs.value(QStringLiteral("Database"));
        t.integratedSecurity = truthy(cs.value(QStringLiteral("Trusted_Connection")));
        if (!t.integratedSecurity) {
            t.user = cs.value(QStringLiteral("UID"));
            t.password = cs.value(QStringLiteral("PWD"));
        }
        return t;
    }
    if (!driver.isEmpty() || cs.contains(QStringLiteral("DSN")) || cs.contains(QStringLiteral("FILEDSN"))) {
        t.kind = BackendKind::Odbc;
        t.provider = driver.isEmpty() ? QStringLiteral("DSN=") + cs.value(QStringLiteral("DSN")) : driver;
        // The string goes to the driver manager as it was written, not rebuilt from the pairs.
        t.odbc = connectionString;
        return t;
    }
    raise(err::ProviderNotFound, QStringLiteral("The connection string \"%1\" names no provider, driver or data source")
                                     .arg(ConnectionString::redact(connectionString)));
}

QString ConnectionString::withoutPassword(const QString& text) {
    QList<QPair<QString, QString>> pairs;
    // An open quote or brace gives an empty string instead of an error.
    if (!split(text, pairs)) return QString();
    QStringList kept;
    for (const auto& [key, value] : pairs)
        if (!isPasswordKey(key.trimmed())) kept << key + QLatin1Char('=') + quoteValue(value);
    return kept.join(QLatin1Char(';'));
}

QString ConnectionString::quoteValue(const QString& value) {
    // "[" would start a bracket and a leading "{" a brace in an unquoted value, and blanks at
    // either end would be trimmed, so each of them needs quotes.
    const bool needs = value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('=')) ||
                       value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\'')) ||
                       value.contains(QLatin1Char('[')) ||
                       value.startsWith(QLatin1Char('{')) || value != value.trimmed();
    if (!needs) return value;
    // The quote that does not occur in the value is used: say "hi" becomes 'say "hi"'. With both
    // kinds present the double quotes are doubled: a"b'c becomes "a""b'c".
    if (!value.contains(QLatin1Char('"'))) return QLatin1Char('"') + value + QLatin1Char('"');
    if (!value.contains(QLatin1Char('\''))) return QLatin1Char('\'') + value + QLatin1Char('\'');
    QString doubled = value;
    doubled.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

}  // namespace ado
