/*
 * Reads published cubes from a PostgreSQL database through libpq, and publishes or drops them
 * there. ServerSession holds one login to one database; it turns libpq failures into vb::Error
 * (LoginFailed, NoCatalog or ServerFailed) and records the last SQLSTATE. ServerCatalog lists the
 * databases and cubes behind olap.cubes. It loads a cube through ServerTables, a CubeTables over a
 * cursor, inside one read-only repeatable-read transaction, and shares loaded cubes in a cache
 * keyed by publication time. publishCube copies a cube file's tables into a new schema and swaps
 * the row in olap.cubes, and dropCube removes both. Each works in one transaction under an
 * advisory lock.
 */
#include "platform/olap/server.h"

#include "platform/ado/connectionstring.h"
#include "platform/ado/serverwait.h"
#include "platform/olap/cube.h"
#include "platform/olap/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <charconv>

namespace olap {

namespace {

// Every error of this file carries the source "MSOLAP".
[[noreturn]] void fail(qint32 number, const QString& text) { throw vb::Error(number, text, QStringLiteral("MSOLAP")); }

// Publishers of one database take turns (a transaction-level advisory lock of this number).
constexpr qint64 kPublishLock = 0x484C4F4C4150;  // "HLOLAP"

// For example, " OLEDB;Data Source=srv" becomes "Data Source=srv"; the prefix is matched without
// regard to case after trimming.
QString withoutOledbPrefix(const QString& text) {
    const QString t = text.trimmed();
    return t.startsWith(QLatin1String("OLEDB;"), Qt::CaseInsensitive) ? t.mid(6) : t;
}

// A name as it stands in SQL: always in double quotes, quotes inside doubled.
QString ident(const QString& name) {
    // For example, a"b becomes "a""b".
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

// Accepts only non-empty names of ASCII letters, digits and "_". copyTables uses it to vet the
// table and column names of a cube file before they go into SQL.
bool isPlainName(const QString& name) {
    if (name.isEmpty()) return false;
    for (const QChar c : name)
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
              || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_')))
            return false;
    return true;
}

// A server's message on one line: libpq's lines ("connection to server ... failed:",
// "\tIs the server running ...") joined, and the quoted statement ("LINE 1: ...", the line
// with the caret) left out.
QString plainText(const QString& text) {
    // Empty lines are skipped when splitting, and other lines are trimmed, so libpq's tab-indented
    // hints join with single spaces.
    QStringList kept;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1String("LINE ")) || t == QLatin1String("^")) continue;
        kept << t;
    }
    // After a lost connection libpq adds what each later call found ("invalid socket", "no
    // connection to the server"): the loss itself says it.
    if (kept.size() > 1)
        kept.removeIf([](const QString& t) {
            return t.compare(QLatin1String("invalid socket"), Qt::CaseInsensitive) == 0
                   || t.compare(QLatin1String("no connection to the server"), Qt::CaseInsensitive) == 0;
        });
    return kept.join(QLatin1Char(' '));
}

// What a server that answered a login said no to, read from its message.
enum class Refusal { None, Login, EncryptionRequired, NoDatabase };
// Reads lowercased substrings of the server's message. The encryption case is tested first because
// its message also matches the Login test ("no pg_hba.conf entry"). Any mention of "password"
// counts as a refused login. A missing database is tested last, so a message that names a missing
// role is a Login refusal.
Refusal refusalOf(const QString& message) {
    const QString lower = message.toLower();
    // A rule that lets the login in only over an encrypted connection is no rule for the
    // unencrypted one: the server names it so ("no pg_hba.conf entry ..., no encryption").
    if (lower.contains(QLatin1String("no pg_hba.conf entry")) && lower.contains(QLatin1String("no encryption")))
        return Refusal::EncryptionRequired;
    if (lower.contains(QLatin1String("authentication failed")) || lower.contains(QLatin1String("no pg_hba.conf entry"))
        || lower.contains(QLatin1String("pg_hba.conf rejects")) || lower.contains(QLatin1String("password"))
        || lower.contains(QLatin1String("permission denied for database")) || lower.contains(QLatin1String("not permitted to log in"))
        || (lower.contains(QLatin1String("role \"")) && lower.contains(QLatin1String("does not exist"))))
        return Refusal::Login;
    if (lower.contains(QLatin1String("database \"")) && lower.contains(QLatin1String("does not exist"))) return Refusal::NoDatabase;
    return Refusal::None;
}

// Releases a PGresult with PQclear; a Result frees its result even when check() throws.
struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

}  // namespace

// For example, host db1 with port 5433 gives "db1:5433"; a port of 0 gives the host alone.
QString ServerTarget::server() const { return port > 0 ? QStringLiteral("%1:%2").arg(host).arg(port) : host; }

// Any parse error gives false rather than an error.
bool namesServer(const QString& connectionString) {
    ado::ConnectionString cs;
    try {
        cs = ado::ConnectionString::parse(withoutOledbPrefix(connectionString));
    } catch (const vb::Error&) {
        return false;
    }
    // A string with CreateCube or InsertInto builds a local cube, so it never names a server.
    if (cs.contains(QStringLiteral("CreateCube")) || cs.contains(QStringLiteral("InsertInto"))) return false;
    const QString source = cs.value(QStringLiteral("Data Source")).trimmed();
    if (source.isEmpty() || source.contains(QLatin1Char('/')) || source.contains(QLatin1Char('\\'))) return false;
    // A source that could be a file names no server: "Data Source=sales" names a server unless a
    // file "sales" exists relative to the working folder.
    if (source.endsWith(QLatin1String(".cub"), Qt::CaseInsensitive) || QFileInfo::exists(source)) return false;
    return true;
}

// Accepts "host", "host:port" and "[address]:port". A comma, as in "host,5432", is refused. A
// source with more than one colon and no brackets, such as ::1, is taken whole as the host.
ServerTarget serverTarget(const QString& connectionString) {
    ado::ConnectionString cs;
    try {
        cs = ado::ConnectionString::parse(withoutOledbPrefix(connectionString));
    } catch (const vb::Error& e) {
        fail(err::BadConnectionString, e.description());
    }
    ServerTarget t;
    const QString source = cs.value(QStringLiteral("Data Source")).trimmed();
    if (source.isEmpty()) fail(err::BadConnectionString, QStringLiteral("The connection string names no server (Data Source)"));
    if (source.contains(QLatin1Char(',')))
        fail(err::BadConnectionString,
             QStringLiteral("The server %1 is not a server name: write it as host or host:port").arg(source));
    QString host = source, port;
    // For example, "[::1]:5433" gives host ::1 and port 5433. Anything after "]" other than
    // ":port" fails.
    if (source.startsWith(QLatin1Char('['))) {
        const qsizetype close = source.indexOf(QLatin1Char(']'));
        if (close < 0) fail(err::BadConnectionString, QStringLiteral("The server %1 is not a server name").arg(source));
        host = source.mid(1, close - 1);
        const QString rest = source.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':'))) fail(err::BadConnectionString, QStringLiteral("The server %1 is not a server name").arg(source));
            port = rest.mid(1);
        }
    } else if (source.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = source.indexOf(QLatin1Char(':'));
        host = source.left(colon).trimmed();
        port = source.mid(colon + 1).trimmed();
    }
    if (host.isEmpty()) fail(err::BadConnectionString, QStringLiteral("The server %1 names no host").arg(source));
    t.host = host;
    if (!port.isNull()) {
        bool ok = false;
        const int p = port.toInt(&ok);
        // toInt accepts a leading "+", so that is refused separately; a port must lie between 1
        // and 65535.
        if (!ok || p < 1 || p > 65535 || port.startsWith(QLatin1Char('+')))
            fail(err::BadConnectionString, QStringLiteral("The server %1 names no usable port").arg(source));
        t.port = p;
    }
    // Database and user are trimmed, the password is taken exactly as written.
    t.database = cs.value(QStringLiteral("Initial Catalog")).trimmed();
    t.user = cs.value(QStringLiteral("User ID")).trimmed();
    t.password = cs.value(QStringLiteral("Password"));
    return t;
}

// ---- one login to one database ------------------------------------------------------------

class ServerSession {
public:
    // Keys and values are kept as QByteArray lists so the const char* pointers handed to
    // PQconnectdbParams stay valid until it returns. User and password are passed only when given,
    // leaving libpq's defaults otherwise. A failed login is thrown with a kind chosen by
    // refusalOf.
    ServerSession(const ServerTarget& target, const QString& database) : m_server(target.server()), m_database(database) {
        QList<QByteArray> keys, values;
        auto add = [&](const char* key, const QString& value) {
            keys << QByteArray(key);
            values << value.toUtf8();
        };
        add("host", target.host);
        if (target.port > 0) add("port", QString::number(target.port));
        add("dbname", database);
        if (!target.user.isEmpty()) add("user", target.user);
        if (!target.password.isEmpty()) add("password", target.password);
        // The connection attempt gives up after 15 seconds.
        add("connect_timeout", QStringLiteral("15"));
        // a dead peer is found within the limit on silence too
        for (const auto& [key, value] : ado::serverKeepaliveKeywords()) {
            keys << key;
            values << value;
        }
        add("application_name", QStringLiteral("Horalind cubes"));
        add("client_encoding", QStringLiteral("UTF8"));
        // Asks the server not to send messages below warning level.
        add("options", QStringLiteral("-c client_min_messages=warning"));
        std::vector<const char*> k, v;
        for (int i = 0; i < keys.size(); ++i) {
            k.push_back(keys[i].constData());
            v.push_back(values[i].constData());
        }
        k.push_back(nullptr);
        v.push_back(nullptr);
        // expand_dbname 0: a database name is only ever a name
        ado::waitOnServer([] { return -1; }, [&] { m_conn = PQconnectdbParams(k.data(), v.data(), 0); });
        const char* u = m_conn ? PQuser(m_conn) : nullptr;
        // Names the user libpq actually logged in as (its default when none was given), falling
        // back to the configured one, so messages name a user even after a failure.
        m_user = u && *u ? QString::fromUtf8(u) : target.user;
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
            // A null connection means libpq could not allocate one, which is reported as "out of
            // memory".
            const QString msg = m_conn ? plainText(QString::fromUtf8(PQerrorMessage(m_conn))) : QStringLiteral("out of memory");
            PQfinish(m_conn);
            m_conn = nullptr;
            // Each refusal case throws, so only Refusal::None reaches the "cannot be reached"
            // error below.
            switch (refusalOf(msg)) {
            case Refusal::EncryptionRequired:
                fail(err::LoginFailed, QStringLiteral("The server %1 requires an encrypted connection for the login of user %2 to the "
                                                      "database %3: %4")
                                           .arg(m_server, m_user, database, msg));
            case Refusal::Login:
                fail(err::LoginFailed, QStringLiteral("The server %1 refused the login of user %2 to the database %3: %4")
                                           .arg(m_server, m_user, database, msg));
            case Refusal::NoDatabase:
                fail(err::NoCatalog, QStringLiteral("The server %1 has no database %2").arg(m_server, database));
            case Refusal::None:
                break;
            }
            fail(err::ServerFailed, QStringLiteral("The server %1 cannot be reached: %2").arg(m_server, msg));
        }
        // Notices (such as a grant that gave nothing new) are no failures and are not printed.
        PQsetNoticeProcessor(m_conn, [](void*, const char*) {}, nullptr);
    }
    // Ends the connection; the session cannot be copied, so exactly one object owns m_conn.
    ~ServerSession() { PQfinish(m_conn); }
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    const QString& user() const { return m_user; }
    const QString& database() const { return m_database; }
    const QString& server() const { return m_server; }
    // The SQLSTATE of the last failed statement.
    const QByteArray& lastState() const { return m_lastState; }

    // Runs one statement; the values are bound to $1, $2, ... as text (a null QString: NULL).
    Result exec(const QString& sql, const QStringList& params = {}) {
        // Values are sent as text with their types left to the server to infer, and results come
        // back as text. An empty but non-null QString is sent as '', a null one as NULL. The bytes
        // list keeps each value alive for the call.
        const QByteArray text = sql.toUtf8();
        QList<QByteArray> bytes;
        std::vector<const char*> values;
        for (const QString& p : params) bytes << p.toUtf8();
        for (int i = 0; i < params.size(); ++i) values.push_back(params[i].isNull() ? nullptr : bytes[i].constData());
        Result r;
        // Every outcome goes through check(), which throws for any status other than success.
        waitFor([&] { r.reset(PQexecParams(m_conn, text.constData(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0)); });
        check(r.get());
        return r;
    }

    // COPY ... FROM STDIN with rows written by fill(chunk) until it answers false.
    void copyIn(const QString& sql, const std::function<bool(QByteArray&)>& fill) {
        Result start;
        waitFor([&] { start.reset(PQexec(m_conn, sql.toUtf8().constData())); });
        // The COPY start must leave the connection in COPY_IN state; a failed start throws from
        // check().
        if (PQresultStatus(start.get()) != PGRES_COPY_IN) check(start.get());
        QByteArray chunk;
        bool more = true;
        // Calls fill() until it answers false. An empty chunk is not sent, and a refused
        // PQputCopyData stops the loop with more still true.
        while (more) {
            chunk.clear();
            more = fill(chunk);
            int put = 1;
            if (!chunk.isEmpty()) waitFor([&] { put = PQputCopyData(m_conn, chunk.constData(), static_cast<int>(chunk.size())); });
            if (put != 1) break;
        }
        // With more still true, the error text given to PQputCopyEnd makes the server fail the
        // COPY. copyTables' fill answers false also after a read failure, so that copy ends
        // normally and copyTables throws afterwards.
        waitFor([&] { PQputCopyEnd(m_conn, more ? "the copy was broken off" : nullptr); });
        // Every pending result is read until libpq returns none, so the connection is free for the
        // next statement; any failure among them throws.
        for (;;) {
            Result r;
            waitFor([&] { r.reset(PQgetResult(m_conn)); });
            if (!r) break;
            check(r.get());
        }
    }

    QString describe() const { return QStringLiteral("the database %1 on the server %2").arg(m_database, m_server); }

private:
    // Runs a call that waits for the server, under the limit on silence: a server that says
    // nothing for it ends the call with the connection shut, and that is said.
    void waitFor(const std::function<void()>& call) {
        // A true answer from waitOnServer is taken as the limit on silence having been reached.
        if (ado::waitOnServer([this] { return PQsocket(m_conn); }, call))
            fail(err::ServerFailed, QStringLiteral("The work in %1 stopped: %2").arg(describe(), ado::serverSilenceText(m_server)));
    }

    void check(PGresult* r) {
        const ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        // COPY_IN counts as success so that copyIn can start with an exec-style check.
        if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_COPY_IN) return;
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        // The SQLSTATE is recorded before throwing, so a caller that catches the error can read it
        // through lastState(). A successful statement never clears it.
        m_lastState = state ? QByteArray(state) : QByteArray();
        // The server's own words, without the statement it quotes ("LINE 1: ... ^")
        const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        const char* detail = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL) : nullptr;
        QString msg = primary ? QString::fromUtf8(primary) : plainText(QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(m_conn)));
        if (detail && *detail) msg += QStringLiteral(" (") + QString::fromUtf8(detail) + QLatin1Char(')');
        // SQLSTATE 42501 is PostgreSQL's insufficient_privilege; it gets a message naming the
        // user.
        if (m_lastState.startsWith("42501"))
            fail(err::ServerFailed, QStringLiteral("User %1 may not do this in %2: %3").arg(m_user, describe(), msg));
        fail(err::ServerFailed, QStringLiteral("A statement failed in %1: %2").arg(describe(), msg));
    }

    PGconn* m_conn = nullptr;
    QString m_server;
    QString m_database;
    QString m_user;
    QByteArray m_lastState;
};

namespace {

// A transaction that is rolled back unless committed.
class Transaction {
public:
    // The begin text can carry options, as cube() does with its isolation level.
    Transaction(ServerSession& s, const char* begin = "BEGIN") : m_s(s) { m_s.exec(QString::fromLatin1(begin)); }
    // Errors from ROLLBACK are swallowed because the destructor may run while another exception
    // unwinds. If COMMIT itself throws, m_open is still true, and ROLLBACK is tried here.
    ~Transaction() {
        if (m_open) try {
                m_s.exec(QStringLiteral("ROLLBACK"));
            } catch (const vb::Error&) {
            }
    }
    void commit() {
        m_s.exec(QStringLiteral("COMMIT"));
        m_open = false;
    }

private:
    ServerSession& m_s;
    bool m_open = true;
};

// Uses the stored length, so a value with a NUL byte or invalid UTF-8 is read by its length, not
// up to a terminator.
QString value(const Result& r, int row, int column) {
    return QString::fromUtf8(PQgetvalue(r.get(), row, column), PQgetlength(r.get(), row, column));
}

enum class Serving { No, NotToThisLogin, Yes };

// Whether the database holds the list of its cubes, and whether this login may read it.
Serving serving(ServerSession& s) {
    // Reads only the system catalogs, so it works for a login that has no rights on olap at all.
    // Only a plain table olap.cubes counts.
    const Result r = s.exec(QStringLiteral(
        "SELECT has_schema_privilege(n.oid, 'USAGE') AND has_table_privilege(c.oid, 'SELECT') "
        "FROM pg_namespace n JOIN pg_class c ON c.relnamespace = n.oid "
        "WHERE n.nspname = 'olap' AND c.relname = 'cubes' AND c.relkind = 'r'"));
    // No such table gives No. The privilege test answers "t" or "f" in text form, and only "t"
    // gives Yes.
    if (PQntuples(r.get()) == 0) return Serving::No;
    return value(r, 0, 0) == QLatin1String("t") ? Serving::Yes : Serving::NotToThisLogin;
}

// The rows of a statement over the cube's tables, read in batches through a cursor.
class ServerTables final : public CubeTables {
public:
    // A cursor without WITH HOLD lives only inside its transaction, so select() must run inside
    // one, as in cube(). The cursor name is fixed, so only one select() may run at a time on a
    // session: a row callback must not start another.
    ServerTables(ServerSession& s, const QString& cubeName) : m_s(s), m_cube(cubeName) {}
    int select(const QString& sql, const std::function<void(const Row&)>& row) override {
        m_s.exec(QStringLiteral("DECLARE hl_cube_rows NO SCROLL CURSOR FOR ") + sql);
        int columns = 0;
        for (;;) {
            // Reads 50000 rows per FETCH. The final FETCH returns no rows but still reports the
            // field count, so columns is set even for an empty result.
            const Result r = m_s.exec(QStringLiteral("FETCH FORWARD 50000 FROM hl_cube_rows"));
            columns = PQnfields(r.get());
            const int n = PQntuples(r.get());
            // One ResultRow per batch: its row index is moved for each callback. It and its result
            // die with the batch, so a callback must not keep the Row.
            ResultRow rr(r.get());
            for (rr.row = 0; rr.row < n; ++rr.row) row(rr);
            if (n == 0) break;
        }
        m_s.exec(QStringLiteral("CLOSE hl_cube_rows"));
        return columns;
    }
    // Looks in current_schema(), which cube() sets to the cube's schema through search_path, and
    // compares names without regard to case.
    bool hasColumn(const QString& table, const QString& column) override {
        const Result r = m_s.exec(QStringLiteral("SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() "
                                                 "AND lower(table_name) = lower($1) AND lower(column_name) = lower($2)"),
                                  {table, column});
        return PQntuples(r.get()) > 0;
    }
    [[noreturn]] void problem(const QString& why) override {
        fail(err::BadCubeFile, QStringLiteral("The cube %1 in %2 cannot be read: %3").arg(m_cube, m_s.describe(), why));
    }

private:
    class ResultRow final : public Row {
    public:
        explicit ResultRow(PGresult* r) : m_r(r) {}
        // Set by select() before each callback.
        int row = 0;
        int columns() const override { return PQnfields(m_r); }
        bool isNull(int c) const override { return PQgetisnull(m_r, row, c); }
        // Parses the text form of the value. Text that is not a number yields 0 without an error,
        // since from_chars leaves v unchanged.
        qint64 integer(int c) const override {
            const char* p = PQgetvalue(m_r, row, c);
            qint64 v = 0;
            std::from_chars(p, p + PQgetlength(m_r, row, c), v);
            return v;
        }
        double real(int c) const override {
            const char* p = PQgetvalue(m_r, row, c);
            double v = 0;
            std::from_chars(p, p + PQgetlength(m_r, row, c), v);
            return v;
        }
        QString text(int c) const override { return QString::fromUtf8(PQgetvalue(m_r, row, c), PQgetlength(m_r, row, c)); }

    private:
        PGresult* m_r;
    };
    ServerSession& m_s;
    QString m_cube;
};

// Cubes read from a server, while someone holds them: by server, user, database, schema and
// publication time, so that a cube published again is read again.
QMutex serverCubesMutex;
// Holds weak_ptrs, so the cache never keeps a cube alive on its own. Expired entries are pruned
// only when a new cube is inserted. Every access goes through serverCubesMutex.
QHash<QString, std::weak_ptr<Cube>>& serverCubes() {
    static QHash<QString, std::weak_ptr<Cube>> cubes;
    return cubes;
}

}  // namespace

// ---- reading ------------------------------------------------------------------------------

ServerCatalog::ServerCatalog(const ServerTarget& target) : m_target(target) {
    // With a database named, the login must see a readable olap.cubes there, or NoCatalog is
    // thrown.
    if (!target.database.isEmpty()) {
        m_session = std::make_unique<ServerSession>(target, target.database);
        const Serving s = serving(*m_session);
        if (s == Serving::No) fail(err::NoCatalog, QStringLiteral("The database %1 on the server %2 serves no cubes").arg(target.database, target.server()));
        if (s == Serving::NotToThisLogin)
            fail(err::NoCatalog, QStringLiteral("User %1 may not read the cubes of the database %2 on the server %3")
                                     .arg(m_session->user(), target.database, target.server()));
        return;
    }
    // the server alone: its maintenance database, or the template that every server has
    try {
        // Without a database, the session goes to postgres, falling back to template1 when
        // postgres is missing (NoCatalog) or refused. A refusal arrives as LoginFailed, so it is
        // recognised by the server's wording.
        m_session = std::make_unique<ServerSession>(target, QStringLiteral("postgres"));
    } catch (const vb::Error& e) {
        if (e.number() != err::NoCatalog && !e.description().contains(QLatin1String("permission denied for database"))) throw;
        m_session = std::make_unique<ServerSession>(target, QStringLiteral("template1"));
    }
}

ServerCatalog::~ServerCatalog() = default;

// Lists databases that allow connections, are not templates and may be entered by this login. Each
// one is opened in a session of its own to see whether it serves cubes to this login; the
// session's own database reuses m_session.
QStringList ServerCatalog::catalogs() const {
    const Result r = m_session->exec(QStringLiteral(
        "SELECT datname FROM pg_database WHERE datallowconn AND NOT datistemplate "
        "AND has_database_privilege(oid, 'CONNECT') ORDER BY datname"));
    QStringList names;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        const QString name = value(r, i, 0);
        try {
            if (name == m_session->database()) {
                if (serving(*m_session) == Serving::Yes) names << name;
                continue;
            }
            ServerSession s(m_target, name);
            if (serving(s) == Serving::Yes) names << name;
        } catch (const vb::Error&) {
            // a database this login cannot enter is not offered
        }
    }
    return names;
}

QStringList ServerCatalog::cubeNames() const {
    if (m_target.database.isEmpty())
        fail(err::NoCatalog, QStringLiteral("The connection to the server %1 names no database (Initial Catalog)").arg(m_target.server()));
    // Ordered by cube_no, which publishCube keeps when it replaces a cube, so a replaced cube
    // keeps its place.
    const Result r = m_session->exec(QStringLiteral("SELECT cube_name FROM olap.cubes ORDER BY cube_no"));
    QStringList names;
    for (int i = 0; i < PQntuples(r.get()); ++i) names << value(r, i, 0);
    return names;
}

// The cube is found by name without regard to case. The key joins server, user, database, schema
// and publication time in microseconds with 0x1f between them. A new publication changes the
// schema and the time, so holders of the old cube keep it while new callers load the new one.
std::shared_ptr<const Cube> ServerCatalog::cube(const QString& name) const {
    if (m_target.database.isEmpty())
        fail(err::NoCatalog, QStringLiteral("The connection to the server %1 names no database (Initial Catalog)").arg(m_target.server()));
    ServerSession& s = *m_session;
    // A cube published again while it is being read is gone when the reader reaches its
    // tables; the reader then starts over with the list.
    for (int attempt = 0;; ++attempt) {
        // Up to four attempts are made. Only a ServerFailed error whose SQLSTATE says a table
        // (42P01) or schema (3F000) is missing is retried; every other error is thrown at once.
        try {
            // REPEATABLE READ reads the list and every table of the cube from one snapshot.
            Transaction tx(s, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
            const Result r = s.exec(QStringLiteral(
                                        "SELECT cube_name, schema_name, to_char(published AT TIME ZONE 'UTC', 'YYYYMMDDHH24MISSUS') "
                                        "FROM olap.cubes WHERE lower(cube_name) = lower($1)"),
                                    {name});
            if (PQntuples(r.get()) == 0) fail(err::NoCube, QStringLiteral("%1 has no cube %2").arg(s.describe(), name));
            const QString cubeName = value(r, 0, 0), schema = value(r, 0, 1);
            const QString key = QStringList{m_target.server(), s.user(), s.database(), schema, value(r, 0, 2)}.join(QChar(0x1f));
            {
                QMutexLocker lock(&serverCubesMutex);
                // A cached cube is returned before search_path is touched; the read-only
                // transaction is then rolled back by tx's destructor.
                if (auto open = serverCubes().value(key).lock()) return open;
            }
            // With true, set_config lasts only until the end of this transaction, so the session's
            // search_path is restored afterwards.
            s.exec(QStringLiteral("SELECT set_config('search_path', $1, true)"), {ident(schema)});
            ServerTables tables(s, cubeName);
            auto cube = Cube::load(tables);
            tx.commit();
            QMutexLocker lock(&serverCubesMutex);
            for (auto it = serverCubes().begin(); it != serverCubes().end();) it = it->expired() ? serverCubes().erase(it) : std::next(it);
            serverCubes().insert(key, cube);
            return cube;
        } catch (const vb::Error& e) {
            const bool gone = s.lastState() == "42P01" || s.lastState() == "3F000";
            if (e.number() != err::ServerFailed || !gone || attempt >= 3) throw;
        }
    }
}

// ---- publishing ---------------------------------------------------------------------------

namespace {

ServerTarget databaseTarget(const QString& connectionString) {
    ServerTarget t = serverTarget(connectionString);
    if (t.database.isEmpty())
        fail(err::BadConnectionString, QStringLiteral("The connection string names no database (Initial Catalog)"));
    return t;
}

// The roles (empty for everyone) that may use a schema, besides its owner.
QStringList readersOf(ServerSession& s, const QString& schema) {
    const Result r = s.exec(QStringLiteral(
                                "SELECT DISTINCT CASE WHEN a.grantee = 0 THEN '' ELSE pg_get_userbyid(a.grantee) END "
                                "FROM pg_namespace n, aclexplode(n.nspacl) a "
                                "WHERE n.nspname = $1 AND a.privilege_type = 'USAGE' AND a.grantee <> n.nspowner"),
                            {schema});
    QStringList roles;
    for (int i = 0; i < PQntuples(r.get()); ++i) roles << value(r, i, 0);
    return roles;
}

void lockForReplacing(ServerSession& s, const QString& schema) {
    // Readers take the header first, so waiting for it waits for every reader of the cube.
    const Result r = s.exec(QStringLiteral("SELECT to_regclass($1) IS NOT NULL"), {ident(schema) + QStringLiteral(".cube_header")});
    // to_regclass gives NULL instead of failing when the header is missing, so a schema without
    // one is not locked.
    if (value(r, 0, 0) == QLatin1String("t"))
        s.exec(QStringLiteral("LOCK TABLE %1.cube_header IN ACCESS EXCLUSIVE MODE").arg(ident(schema)));
}

// Escapes what COPY's text format treats as special: backslash, newline, carriage return and tab.
// For example, a tab in a value is written as \t. All other bytes, UTF-8 included, pass through
// unchanged.
void appendCopyText(QByteArray& out, const char* p, int n) {
    for (int i = 0; i < n; ++i) {
        const char c = p[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
}

// A read-only SQLite handle on the cube file. Statements from prepare() belong to the caller, who
// must finalize them; readFailed() reports SQLite's last error.
class CubeFile {
public:
    // sqlite3_open_v2 can hand back a handle even when it fails, so it is closed before throwing.
    explicit CubeFile(const QString& path) : m_path(path) {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
            fail(err::OpenFailed, QStringLiteral("The cube file %1 cannot be opened").arg(path));
        }
    }
    ~CubeFile() { sqlite3_close(m_db); }
    sqlite3_stmt* prepare(const QString& sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
            fail(err::BadCubeFile, QStringLiteral("The file %1 is no cube file: %2").arg(m_path, QString::fromUtf8(sqlite3_errmsg(m_db))));
        return st;
    }
    [[noreturn]] void readFailed() {
        fail(err::BadCubeFile, QStringLiteral("The cube file %1 cannot be read: %2").arg(m_path, QString::fromUtf8(sqlite3_errmsg(m_db))));
    }

private:
    sqlite3* m_db = nullptr;
    QString m_path;
};

// Copies every table of the cube file into the schema.
void copyTables(ServerSession& s, CubeFile& file, const QString& schema) {
    QStringList tables;
    // Tables come in creation order (rowid), and SQLite's own sqlite_ tables are left out.
    sqlite3_stmt* st = file.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' ORDER BY rowid"));
    while (sqlite3_step(st) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    for (const QString& table : std::as_const(tables)) {
        // Names are vetted before they reach any SQL, so a file with an odd table name fails
        // before its schema holds anything.
        if (!isPlainName(table)) fail(err::BadCubeFile, QStringLiteral("The cube file holds a table with an unusable name"));
        QStringList columns, defs;
        st = file.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(ident(table)));
        while (sqlite3_step(st) == SQLITE_ROW) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            const QString type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2))).toUpper();
            if (!isPlainName(name)) {
                sqlite3_finalize(st);
                fail(err::BadCubeFile, QStringLiteral("The cube file holds a column with an unusable name"));
            }
            // Declared types map to column types much as SQLite's affinity rules do: INTEGER
            // becomes bigint, REAL or DOUBLE becomes double precision, and anything else, such as
            // NUMERIC or no type, becomes text.
            QString pgType = QStringLiteral("text");
            if (type.contains(QLatin1String("INT"))) pgType = QStringLiteral("bigint");
            else if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) || type.contains(QLatin1String("DOUB")))
                pgType = QStringLiteral("double precision");
            columns << ident(name);
            defs << ident(name) + QLatin1Char(' ') + pgType;
        }
        sqlite3_finalize(st);
        const QString target = ident(schema) + QLatin1Char('.') + ident(table);
        s.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(target, defs.join(QStringLiteral(", "))));
        st = file.prepare(QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), ident(table)));
        const int n = static_cast<int>(columns.size());
        bool failed = false;
        // Rows are encoded for COPY's text format: tab-separated, \N for NULL, integers in
        // decimal, floats in the shortest round-trip form, and text or blobs escaped by
        // appendCopyText.
        s.copyIn(QStringLiteral("COPY %1 (%2) FROM STDIN").arg(target, columns.join(QStringLiteral(", "))), [&](QByteArray& chunk) {
            char number[32];
            // A chunk takes whole rows until it reaches about 1 MiB (1 << 20 bytes), so one chunk
            // may run over by up to one row.
            while (chunk.size() < (1 << 20)) {
                const int rc = sqlite3_step(st);
                if (rc == SQLITE_DONE) return false;
                if (rc != SQLITE_ROW) {
                    failed = true;
                    return false;
                }
                for (int c = 0; c < n; ++c) {
                    if (c) chunk += '\t';
                    switch (sqlite3_column_type(st, c)) {
                    case SQLITE_NULL: chunk += "\\N"; break;
                    case SQLITE_INTEGER: chunk += QByteArray::number(sqlite3_column_int64(st, c)); break;
                    case SQLITE_FLOAT: {
                        // the shortest digits that give the same number back, with a '.' in every locale
                        const auto r = std::to_chars(number, number + sizeof number, sqlite3_column_double(st, c));
                        chunk.append(number, r.ptr - number);
                        break;
                    }
                    default:
                        appendCopyText(chunk, reinterpret_cast<const char*>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c));
                    }
                }
                chunk += '\n';
            }
            return true;
        });
        sqlite3_finalize(st);
        // The copy has already ended by now; the throw leaves the publisher's transaction
        // uncommitted, so Transaction rolls it back.
        if (failed) file.readFailed();
    }
}

bool exists(ServerSession& s, const QString& sql, const QStringList& params = {}) {
    return value(s.exec(QStringLiteral("SELECT EXISTS (%1)").arg(sql), params), 0, 0) == QLatin1String("t");
}

// Matches any relation of that name in olap, whether table, index or sequence.
bool hasRelation(ServerSession& s, const char* name) {
    return exists(s, QStringLiteral("SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                    "WHERE n.nspname = 'olap' AND c.relname = $1"),
                  {QLatin1String(name)});
}

// Makes what is missing of the schema olap, the list of cubes, its index and the sequence of
// cube schemas. Only the first publisher makes them (and owns them); the statements run only
// for what is missing, since even "IF NOT EXISTS" needs the rights of their owner.
void createCatalog(ServerSession& s) {
    // Each object is checked separately, so a catalog made in part by an earlier publisher is
    // completed.
    if (!exists(s, QStringLiteral("SELECT 1 FROM pg_namespace WHERE nspname = 'olap'"))) s.exec(QStringLiteral("CREATE SCHEMA olap"));
    if (!hasRelation(s, "cubes"))
        s.exec(QStringLiteral(
            "CREATE TABLE olap.cubes (cube_name text NOT NULL, schema_name text NOT NULL UNIQUE, "
            "cube_no integer NOT NULL UNIQUE, published timestamptz NOT NULL DEFAULT now())"));
    if (!hasRelation(s, "cubes_by_name")) s.exec(QStringLiteral("CREATE UNIQUE INDEX cubes_by_name ON olap.cubes (lower(cube_name))"));
    if (!hasRelation(s, "cube_schemas")) s.exec(QStringLiteral("CREATE SEQUENCE olap.cube_schemas"));
}

// The rights a publisher needs, every missing one named at once: CREATE on the database for
// the cube's schema (and for the schema olap while there is none); once olap exists USAGE on
// it, and CREATE on it while the list of cubes or its sequence is still to be made; SELECT,
// INSERT and UPDATE (to drop: SELECT and DELETE) on olap.cubes and USAGE on the sequence
// olap.cube_schemas where they exist. A name is looked up without USAGE on its schema, so the
// rights below a missing one are asked as well.
void checkPublishingRights(ServerSession& s, bool dropping) {
    QStringList missing;
    // Runs one SELECT per right, adding its name to missing when the answer is not "t", so every
    // lacking right is reported in one message.
    const auto lacks = [&](const QString& test, const QString& right) {
        if (value(s.exec(QStringLiteral("SELECT ") + test), 0, 0) != QLatin1String("t")) missing << right;
    };
    // For example, a role with only CONNECT, publishing into a database with no schema olap, is
    // told it needs "CREATE on the database".
    if (!dropping) lacks(QStringLiteral("has_database_privilege(current_database(), 'CREATE')"), QStringLiteral("CREATE on the database"));
    if (exists(s, QStringLiteral("SELECT 1 FROM pg_namespace WHERE nspname = 'olap'"))) {
        lacks(QStringLiteral("has_schema_privilege('olap', 'USAGE')"), QStringLiteral("USAGE on the schema olap"));
        const bool cubes = hasRelation(s, "cubes"), sequence = hasRelation(s, "cube_schemas");
        if (!dropping && (!cubes || !sequence))
            lacks(QStringLiteral("has_schema_privilege('olap', 'CREATE')"), QStringLiteral("CREATE on the schema olap"));
        // by the relation's number: its name would need USAGE on olap to be looked up
        const QString relation = QStringLiteral("(SELECT c.oid FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                                "WHERE n.nspname = 'olap' AND c.relname = '%1')");
        if (cubes) {
            const QStringList rights = dropping ? QStringList{QStringLiteral("SELECT"), QStringLiteral("DELETE")}
                                                : QStringList{QStringLiteral("SELECT"), QStringLiteral("INSERT"), QStringLiteral("UPDATE")};
            for (const QString& right : rights)
                lacks(QStringLiteral("has_table_privilege(%1, '%2')").arg(relation.arg(QLatin1String("cubes")), right),
                      right + QStringLiteral(" on olap.cubes"));
        }
        if (!dropping && sequence)
            lacks(QStringLiteral("has_sequence_privilege(%1, 'USAGE, UPDATE')").arg(relation.arg(QLatin1String("cube_schemas"))),
                  QStringLiteral("USAGE on the sequence olap.cube_schemas"));
    }
    if (!missing.isEmpty())
        fail(err::ServerFailed, QStringLiteral("User %1 may not %2 cubes in %3: the role needs %4")
                                   .arg(s.user(), dropping ? QStringLiteral("drop") : QStringLiteral("publish"), s.describe(),
                                        missing.join(QStringLiteral(", "))));
}

// A cube's schema belongs to the role that published it: only that role (or a member of it,
// or a superuser) may replace or drop the cube.
void checkOwnsCube(ServerSession& s, const QString& schema, const QString& cubeName) {
    // A missing schema gives no row and passes. Otherwise the caller passes as a member of the
    // owner's role or as a superuser.
    const Result r = s.exec(QStringLiteral(
                                "SELECT pg_get_userbyid(n.nspowner), pg_has_role(n.nspowner, 'MEMBER') "
                                "OR (SELECT rolsuper FROM pg_roles WHERE rolname = current_user) "
                                "FROM pg_namespace n WHERE n.nspname = $1"),
                            {schema});
    if (PQntuples(r.get()) == 0 || value(r, 0, 1) == QLatin1String("t")) return;
    fail(err::ServerFailed, QStringLiteral("The cube %1 in %2 was published by %3: only %3 may replace or drop it, not %4")
                               .arg(cubeName, s.describe(), value(r, 0, 0), s.user()));
}

// Grants reading the list of cubes to a role (empty: everyone) that cannot read it yet.
void grantListReading(ServerSession& s, const QString& role) {
    // For PUBLIC, the table's ACL is read directly for grantee 0. For a named role,
    // has_table_privilege also counts rights it inherits or has through PUBLIC, so a role that can
    // already read gets no extra grant.
    const bool reads = role.isEmpty()
                           ? exists(s, QStringLiteral("SELECT 1 FROM pg_class c, aclexplode(c.relacl) a "
                                                      "WHERE c.oid = 'olap.cubes'::regclass AND a.grantee = 0 AND a.privilege_type = 'SELECT'"))
                           : value(s.exec(QStringLiteral("SELECT has_table_privilege($1, 'olap.cubes', 'SELECT')"), {role}), 0, 0)
                                 == QLatin1String("t");
    if (!reads) s.exec(QStringLiteral("GRANT SELECT ON olap.cubes TO %1").arg(role.isEmpty() ? QStringLiteral("PUBLIC") : ident(role)));
}

}  // namespace

QString checkedCubeName(const QString& name) {
    if (name.contains(QChar(0)))
        fail(err::BadDefinition, QStringLiteral("A cube name cannot hold the character NUL, which the server does not store"));
    // The length counts UTF-16 code units of the QString.
    if (name.size() > kMostCubeNameLength)
        fail(err::BadDefinition, QStringLiteral("The cube name has %1 characters; a cube name has at most %2").arg(name.size()).arg(kMostCubeNameLength));
    return name;
}

namespace {

}  // namespace

// Opening with Cube::open first means a file that does not read as a whole cube never reaches the
// server. The name given, trimmed, wins over the cube's own name. The steps, in one transaction:
// lock, rights, catalog, owner check, new schema, copy, grants, then swap or insert the row.
QString publishCube(const QString& cubeFile, const QString& connectionString, const QString& cubeName) {
    const ServerTarget t = databaseTarget(connectionString);
    const auto cube = Cube::open(cubeFile);  // a file that is no whole cube is not published
    const QString name = cubeName.trimmed().isEmpty() ? cube->name() : cubeName.trimmed();
    if (name.isEmpty()) fail(err::BadDefinition, QStringLiteral("The cube in %1 has no name").arg(cubeFile));
    checkedCubeName(name);
    CubeFile file(cubeFile);
    ServerSession s(t, t.database);
    Transaction tx(s);
    // The advisory lock comes first in the transaction, so rights checks, catalog creation and the
    // cube_no computation of publishers on one database take turns.
    s.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kPublishLock));
    checkPublishingRights(s, false);
    createCatalog(s);
    const Result old = s.exec(QStringLiteral("SELECT schema_name FROM olap.cubes WHERE lower(cube_name) = lower($1)"), {name});
    const QString oldSchema = PQntuples(old.get()) ? value(old, 0, 0) : QString();
    // An existing cube of this name must belong to the caller before anything is created.
    if (!oldSchema.isEmpty()) checkOwnsCube(s, oldSchema, name);
    // For example, a sequence value of 7 gives the schema olap_cube_7; a replaced cube always gets
    // a new schema, never its old one.
    const Result seq = s.exec(QStringLiteral("SELECT 'olap_cube_' || nextval('olap.cube_schemas')"));
    const QString schema = value(seq, 0, 0);
    s.exec(QStringLiteral("CREATE SCHEMA %1").arg(ident(schema)));
    copyTables(s, file, schema);
    // The header takes the published name, which may differ from the name inside the file.
    s.exec(QStringLiteral("UPDATE %1.cube_header SET cube_name = $1").arg(ident(schema)), {name});

    // who may use the schema olap may read the list of its cubes
    for (const QString& role : readersOf(s, QStringLiteral("olap"))) grantListReading(s, role);
    // A replaced cube keeps the readers of its old schema; a new one is readable by whoever may
    // use olap. Readers get USAGE on the schema and SELECT on every table copied so far.
    for (const QString& role : readersOf(s, oldSchema.isEmpty() ? QStringLiteral("olap") : oldSchema)) {
        const QString who = role.isEmpty() ? QStringLiteral("PUBLIC") : ident(role);
        s.exec(QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(ident(schema), who));
        s.exec(QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA %1 TO %2").arg(ident(schema), who));
    }
    if (!oldSchema.isEmpty()) {
        // Taken just before the row is changed and the old schema dropped; readers of the old cube
        // are waited for only here, after the copy.
        lockForReplacing(s, oldSchema);
        // Updating the row in place keeps its cube_no. clock_timestamp() gives the time of this
        // statement, not the start of the transaction, and it feeds the readers' cache key.
        s.exec(QStringLiteral("UPDATE olap.cubes SET cube_name = $1, schema_name = $2, published = clock_timestamp() WHERE schema_name = $3"),
               {name, schema, oldSchema});
        s.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(ident(oldSchema)));
    } else {
        // A new cube gets one more than the largest cube_no, or 1 for the first cube.
        s.exec(QStringLiteral("INSERT INTO olap.cubes (cube_name, schema_name, cube_no, published) "
                              "SELECT $1, $2, coalesce(max(cube_no), 0) + 1, clock_timestamp() FROM olap.cubes"),
               {name, schema});
    }
    tx.commit();
    return name;
}

QList<PublishedCube> listCubes(const QString& connectionString) {
    const ServerTarget t = databaseTarget(connectionString);
    ServerSession s(t, t.database);
    QList<PublishedCube> cubes;
    // A database without olap.cubes gives an empty list. If the list exists but this login may not
    // read it, the SELECT fails with ServerFailed.
    if (serving(s) == Serving::No) return cubes;
    const Result r = s.exec(QStringLiteral(
        "SELECT cube_name, schema_name, to_char(published AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') "
        "FROM olap.cubes ORDER BY cube_no"));
    // The publication time comes as UTC text in ISO form and is read back with Qt::ISODate.
    for (int i = 0; i < PQntuples(r.get()); ++i)
        cubes.append(PublishedCube{value(r, i, 0), value(r, i, 1), QDateTime::fromString(value(r, i, 2), Qt::ISODate)});
    return cubes;
}

void dropCube(const QString& connectionString, const QString& cubeName) {
    const ServerTarget t = databaseTarget(connectionString);
    ServerSession s(t, t.database);
    // A database that serves no cubes at all reports the cube as missing, not the catalog.
    if (serving(s) == Serving::No) fail(err::NoCube, QStringLiteral("%1 has no cube %2").arg(s.describe(), cubeName));
    Transaction tx(s);
    // The same lock as publishCube, so a drop and a publish of one database never interleave.
    s.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kPublishLock));
    checkPublishingRights(s, true);
    const Result r = s.exec(QStringLiteral("SELECT schema_name FROM olap.cubes WHERE lower(cube_name) = lower($1)"), {cubeName});
    if (PQntuples(r.get()) == 0) fail(err::NoCube, QStringLiteral("%1 has no cube %2").arg(s.describe(), cubeName));
    const QString schema = value(r, 0, 0);
    checkOwnsCube(s, schema, cubeName);
    // Waits for the cube's readers before its row and schema go.
    lockForReplacing(s, schema);
    s.exec(QStringLiteral("DELETE FROM olap.cubes WHERE schema_name = $1"), {schema});
    s.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(ident(schema)));
    tx.commit();
}

}  // namespace olap
