// The server database: PostgreSQL, reached with the connection strings of the old server.
#include "platform/ado/backend.h"
#include "platform/ado/errors.h"
#include "platform/ado/serverwait.h"
#include "platform/ado/values.h"

#include <QDateTime>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>
#include <QSqlField>
#include <QSqlRecord>
#include <QUuid>

#include <libpq-fe.h>
#include <initializer_list>

namespace ado::detail {

namespace {

// The outputs are zeroed first, so callers see 0 for anything a case does not set. A type number
// not listed gives adVariant, which resultColumns takes as "keep the driver's type". For the type
// that becomes adNumeric, the type modifier minus 4 holds precision in its upper 16 bits and scale
// in its lower ones. For example, 655366 gives 655362, that is precision 10 and scale 2; precision
// 19 with scale 4 is taken as adCurrency.
DataTypeEnum typeFromOid(quint32 oid, int typmod, qint32* size, int* precision, int* scale) {
    *size = 0;
    *precision = 0;
    *scale = 0;
    switch (oid) {
    case 16: return adBoolean;
    case 21: return adSmallInt;
    case 23: return adInteger;
    case 20: return adBigInt;
    case 700: return adSingle;
    case 701: return adDouble;
    case 790: return adCurrency;
    case 1700:
        if (typmod >= 4) {
            *precision = ((typmod - 4) >> 16) & 0xffff;
            *scale = (typmod - 4) & 0xffff;
            if (*precision == 19 && *scale == 4) return adCurrency;
        }
        return adNumeric;
    case 25: return adLongVarWChar;
    // A length modifier of 54 gives adVarWChar of size 50. Without one (typmod -1) the column
    // counts as unbounded, adLongVarWChar.
    case 1043:
        if (typmod >= 4) {
            *size = typmod - 4;
            return adVarWChar;
        }
        return adLongVarWChar;
    case 1042:
        *size = typmod >= 4 ? typmod - 4 : 1;
        return adWChar;
    case 18: case 19:
        *size = 64;
        return adVarWChar;
    case 1114: case 1184: return adDBTimeStamp;
    case 1082: return adDBDate;
    case 1083: case 1266: return adDBTime;
    case 17: return adLongVarBinary;
    case 2950: return adGUID;
    default: return adVariant;
    }
}

// The backend goes through Qt's QPSQL driver. Where the driver's results lack detail, it reaches
// into libpq's result and connection handles for source columns, socket and server process id.
class PostgresBackend final : public Backend {
public:
    BackendKind kind() const override { return BackendKind::PostgreSql; }
    SqlTarget sqlTarget() const override { return SqlTarget::PostgreSql; }

    // After connecting, the order matters. endAbandonedWork first ends server processes left by
    // connections given up on the same server. Then the session is set up, and finally the check
    // for the hl_nocase collation decides m_nocase. m_nocaseTried is reset, so beforeRewrite may
    // try to create that collation again on this connection.
    void open(const ConnectionTarget& target) override {
        m_target = target;
        // With no database name the connection goes to postgres.
        const QString database = target.database.isEmpty() ? QStringLiteral("postgres") : target.database;
        const QString where = target.host.isEmpty() ? QStringLiteral("the local server")
                                                    : (target.port > 0 ? QStringLiteral("%1:%2").arg(target.host).arg(target.port) : target.host);
        m_description = QStringLiteral("the server database %1 on %2").arg(database, where);
        m_databaseName = database;

        QSqlDatabase db = addDatabase(QStringLiteral("QPSQL"));
        if (!target.host.isEmpty()) db.setHostName(target.host);
        if (target.port > 0) db.setPort(target.port);
        db.setDatabaseName(database);
        // Integrated security sends neither user nor password.
        if (!target.integratedSecurity) {
            if (!target.user.isEmpty()) db.setUserName(target.user);
            if (!target.password.isEmpty()) db.setPassword(target.password);
        }
        // a dead peer is found by the operating system within the limit on silence too
        QString options = QStringLiteral("connect_timeout=%1;application_name=Horalind")
                              .arg(qMax(1, target.connectTimeoutSeconds > 0 ? target.connectTimeoutSeconds : 15));
        // Each keepalive keyword pair is appended as key=value after a semicolon, the separator
        // QPSQL uses between options.
        for (const auto& [key, value] : serverKeepaliveKeywords())
            options += QLatin1Char(';') + QString::fromLatin1(key) + QLatin1Char('=') + QString::fromLatin1(value);
        db.setConnectOptions(options);
        if (!answered([&] { return db.open(); })) {
            const QSqlError e = db.lastError();
            // db is emptied before removeDatabase so no copy of the connection is still held when
            // its name is removed.
            db = QSqlDatabase();
            removeDatabase();
            const QString msg = (e.databaseText().isEmpty() ? e.text() : e.databaseText()).trimmed();
            raiseOpenFailure(msg, e.nativeErrorCode());
        }
        m_open = true;
        endAbandonedWork();
        // Raises the threshold so the server stops sending notices, leaving only warnings and
        // errors.
        runText(QStringLiteral("SET client_min_messages = warning"), QStringLiteral("The session on %1 cannot be set up").arg(describe()));
        QSqlQuery q = runText(QStringLiteral("SELECT 1 FROM pg_collation WHERE collname = 'hl_nocase'"),
                              QStringLiteral("The collations of %1 cannot be read").arg(describe()));
        m_nocase = q.next();
        q.finish();
        m_nocaseTried = false;
    }

    // close runs before open, so if open raises, the backend is left without the earlier
    // connection.
    void useDatabase(const QString& name) override {
        if (m_inTransaction)
            raise(err::InTransaction, QStringLiteral("USE %1 is not possible inside a transaction on %2").arg(name, describe()));
        ConnectionTarget t = m_target;
        t.database = name;
        close();
        open(t);
    }

    // Only the first CREATE TABLE or ALTER TABLE per connection tries to create the collation, and
    // only when it is missing. m_nocaseTried makes it one attempt whether it succeeds or not. A
    // nondeterministic ICU collation at level 2 compares text ignoring letter case.
    void beforeRewrite(const QString& sql) override {
        if (m_nocase || m_nocaseTried) return;
        static const QRegularExpression ddl(QStringLiteral(R"(^\s*(CREATE|ALTER)\s+TABLE\b)"), QRegularExpression::CaseInsensitiveOption);
        if (!ddl.match(sql).hasMatch()) return;
        m_nocaseTried = true;
        // text compares without letter case, as on the old server
        const QString create = QStringLiteral(
            "CREATE COLLATION IF NOT EXISTS hl_nocase (provider = icu, locale = 'und-u-ks-level2', deterministic = false)");
        QSqlQuery q(database());
        auto exec = [&](const QString& text) { return answered([&] { return q.exec(text); }); };
        // Inside a transaction a failing CREATE COLLATION would abort the whole transaction, so it
        // runs under a savepoint that is rolled back on failure and then released.
        if (m_inTransaction) {
            exec(QStringLiteral("SAVEPOINT hl_collation"));
            if (exec(create)) m_nocase = true;
            else exec(QStringLiteral("ROLLBACK TO SAVEPOINT hl_collation"));
            exec(QStringLiteral("RELEASE SAVEPOINT hl_collation"));
        } else {
            m_nocase = exec(create);
        }
    }

    // Results are cached under the lower-cased name, so Orders and ORDERS share one entry; a table
    // that is not found is not cached. to_regclass resolves the name as written, and gives no
    // match for an unknown table. The relkind filter admits ordinary tables, views and partitioned
    // tables.
    std::optional<TableInfo> tableInfo(const QString& table) override {
        const QString key = table.toLower();
        auto it = m_tables.find(key);
        if (it != m_tables.end()) return *it;
        QSqlQuery q(database());
        q.prepare(QStringLiteral(
            "SELECT c.oid, c.relname, obj_description(c.oid, 'pg_class') FROM pg_class c "
            "WHERE c.oid = to_regclass(?) AND c.relkind IN ('r', 'v', 'p')"));
        q.addBindValue(SqlDialect::identifier(table, SqlTarget::PostgreSql));
        if (!answered([&] { return q.exec(); }))
            throw failure(q.lastError(), QStringLiteral("The table %1 cannot be looked up in %2").arg(table, describe()));
        if (!q.next()) return std::nullopt;
        const quint32 oid = q.value(0).toUInt();
        TableInfo info;
        info.name = q.value(1).toString();
        const QString spelled = q.value(2).toString();
        if (spelled.compare(info.name, Qt::CaseInsensitive) == 0) info.name = spelled;
        q.finish();

        QSqlQuery cols(database());
        // Columns come in position order, without system or dropped columns. The EXISTS is true
        // when the column is part of the primary key.
        cols.prepare(QStringLiteral(
            "SELECT a.attname, a.atttypid, a.atttypmod, a.attnotnull, a.attidentity, pg_get_expr(d.adbin, d.adrelid), "
            "col_description(a.attrelid, a.attnum), "
            "EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = a.attrelid AND i.indisprimary AND a.attnum = ANY (i.indkey)) "
            "FROM pg_attribute a LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
            "WHERE a.attrelid = ? AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum"));
        cols.addBindValue(oid);
        if (!answered([&] { return cols.exec(); })) throw failure(cols.lastError(), QStringLiteral("The columns of %1 cannot be read").arg(info.name));
        bool anyKey = false;
        while (cols.next()) {
            ColumnInfo c;
            c.name = cols.value(0).toString();
            const QString spelledColumn = cols.value(6).toString();
            if (spelledColumn.compare(c.name, Qt::CaseInsensitive) == 0) c.name = spelledColumn;
            int precision = 0, scale = 0;
            qint32 size = 0;
            c.type = typeFromOid(cols.value(1).toUInt(), cols.value(2).toInt(), &size, &precision, &scale);
            c.definedSize = size > 0 ? size : defaultSize(c.type);
            c.precision = precision;
            c.scale = scale;
            const QString identity = cols.value(4).toString();
            const QString def = cols.value(5).toString();
            // A column counts as auto-increment when it is an identity column or its default
            // starts with nextval(; either also counts as having a default.
            c.autoIncrement = !identity.isEmpty() || def.startsWith(QLatin1String("nextval("));
            c.hasDefault = !def.isEmpty() || c.autoIncrement;
            c.key = cols.value(7).toBool();
            c.primaryKey = c.key;
            c.nullable = !cols.value(3).toBool();
            c.baseTable = info.name;
            c.baseColumn = c.name;
            anyKey |= c.key;
            info.columns.append(c);
        }
        // a table without primary key is addressed by its identity column
        if (!anyKey)
            for (ColumnInfo& c : info.columns)
                if (c.autoIncrement) c.key = true;
        // The entry stays for the life of the backend, so table changes made after the first
        // lookup are not seen here.
        m_tables.insert(key, info);
        return info;
    }

    QStringList tableNames() override {
        QStringList names;
        // Only ordinary and partitioned tables in schemas on the search path are listed, in the
        // order of their internal ids, with the same comment-spelling rule as tableInfo.
        QSqlQuery q = runText(QStringLiteral(
                                  "SELECT c.relname, obj_description(c.oid, 'pg_class') FROM pg_class c "
                                  "JOIN pg_namespace n ON n.oid = c.relnamespace "
                                  "WHERE c.relkind IN ('r', 'p') AND n.nspname = ANY (current_schemas(false)) ORDER BY c.oid"),
                              QStringLiteral("The tables of %1 cannot be listed").arg(describe()));
        while (q.next()) {
            const QString name = q.value(0).toString(), spelled = q.value(1).toString();
            names << (spelled.compare(name, Qt::CaseInsensitive) == 0 ? spelled : name);
        }
        return names;
    }

    // The caller passes the name already lower-cased. The set is read once per backend and covers
    // boolean columns of every table on the search path, so the answer depends on the column name
    // alone, not its table.
    bool isBooleanColumn(const QString& lowerName) override {
        if (!m_booleans) {
            QSet<QString> set;
            QSqlQuery q = runText(QStringLiteral(
                                      "SELECT DISTINCT lower(column_name) FROM information_schema.columns "
                                      "WHERE data_type = 'boolean' AND table_schema = ANY (current_schemas(false))"),
                                  QStringLiteral("The columns of %1 cannot be read").arg(describe()));
            while (q.next()) set.insert(q.value(0).toString());
            m_booleans = set;
        }
        return m_booleans->contains(lowerName);
    }

    // The base class's columns are refined in two ways. libpq's own result gives the table and
    // column each result column reads, when it reads one directly. The driver's type number then
    // overrides the type and size, unless it maps to adVariant.
    QVector<ColumnInfo> resultColumns(QSqlQuery& q) override {
        QVector<ColumnInfo> cols = Backend::resultColumns(q);
        const QSqlRecord rec = q.record();
        // the driver's own result: which table column each result column reads
        const PGresult* result = nullptr;
        if (const QSqlResult* r = q.result()) {
            const QVariant handle = r->handle();
            // PGresult is libpq's name for its struct pg_result
            if (handle.isValid() && (qstrcmp(handle.typeName(), "PGresult*") == 0 || qstrcmp(handle.typeName(), "pg_result*") == 0)) result = *static_cast<PGresult* const*>(handle.constData());
        }
        for (int i = 0; i < cols.size(); ++i) {
            const QSqlField f = rec.field(i);
            // libpq reports InvalidOid and column 0 for computed result columns, so those keep no
            // source.
            if (result && i < PQnfields(result)) {
                const Oid table = PQftable(result, i);
                const int column = PQftablecol(result, i);
                if (table != InvalidOid && column > 0) {
                    cols[i].sourceTable = table;
                    cols[i].sourceColumn = column;
                }
            }
            if (!cols[i].baseTable.isEmpty()) cols[i].baseColumn = cols[i].name;
            int precision = 0, scale = 0;
            qint32 size = 0;
            // No type modifier is passed, so size, precision and scale come from the driver's
            // field below instead of from typeFromOid.
            const DataTypeEnum t = typeFromOid(static_cast<quint32>(f.typeID()), -1, &size, &precision, &scale);
            if (t != adVariant) {
                cols[i].type = t;
                cols[i].definedSize = isTextType(t) ? (f.length() > 0 ? f.length() : (t == adLongVarWChar ? defaultSize(t) : 255))
                                                    : defaultSize(t);
                // A variable-length text column whose field reports no length is treated as
                // unbounded long text.
                if (t == adVarWChar && f.length() <= 0) cols[i].type = adLongVarWChar, cols[i].definedSize = defaultSize(adLongVarWChar);
                // The field's length is taken as the precision and its precision as the scale: a
                // field reporting 19 and 4 becomes adCurrency, like in typeFromOid.
                if (t == adNumeric && f.precision() > 0) {
                    cols[i].precision = f.length();
                    cols[i].scale = f.precision();
                    if (f.length() == 19 && f.precision() == 4) cols[i].type = adCurrency;
                }
            }
        }
        return cols;
    }

    QVariant toStorage(const QVariant& v) const override {
        // A missing or null value is passed as a null typed as text.
        if (!v.isValid() || v.isNull()) return QVariant(QMetaType::fromType<QString>());
        switch (v.metaType().id()) {
        // dates go as text, taken by the column's type without any time zone
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            // An invalid date passes through toString unchanged in form.
            if (!dt.isValid()) return QVariant(dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
            return QVariant(dt.date().toString(QStringLiteral("yyyy-MM-dd ")) + detail::storedTime(dt).toString(QStringLiteral("HH:mm:ss.zzz")));
        }
        case QMetaType::QDate: return QVariant(v.toDate().toString(QStringLiteral("yyyy-MM-dd")));
        case QMetaType::QTime: return QVariant(v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")));
        // GUIDs go as text without braces.
        case QMetaType::QUuid: return QVariant(v.toUuid().toString(QUuid::WithoutBraces));
        default: return Backend::toStorage(v);
        }
    }

    // IS NOT DISTINCT FROM treats two nulls as equal, so a null key value still finds its row; the
    // statement binds one placeholder.
    QString nullSafeEquals(const QString& column) const override { return column + QStringLiteral(" IS NOT DISTINCT FROM ?"); }

    void lockExclusively(const QString& name) override {
        // the same key in every program: FNV-1a of the name
        quint64 key = 1469598103934665603ULL;
        for (const char c : name.toUtf8()) {
            key ^= static_cast<unsigned char>(c);
            key *= 1099511628211ULL;
        }
        QSqlQuery& q = prepared(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
        run(q, {QVariant(static_cast<qint64>(key))}, QStringLiteral("The lock %1 cannot be taken on %2").arg(name, describe()));
        q.finish();
    }

    // The SQLSTATE decides, and its first two characters give the class. Specific codes are tested
    // before their class: 22001 and 22003 before class 22, 42501 before class 42, and 57014 before
    // the connection-lost test on class 57. For example, 42501 gives ErrorsInCommand marked
    // ServerReadOnly, while 25006 gives Unspecified with the same mark.
    OpenError translate(const QSqlError& e, const QString& what) const override {
        const QString state = e.nativeErrorCode();
        QString msg = (e.databaseText().isEmpty() ? e.text() : e.databaseText()).trimmed();
        auto make = [&](qint32 number, const QString& reason, OpenFailure condition = OpenFailure::None) {
            return OpenError(condition, number, what + QStringLiteral(": ") + reason);
        };
        const QString cls = state.left(2);
        if (state == QLatin1String("42P01")) return make(err::NoTable, msg);
        if (cls == QLatin1String("23")) {
            if (state == QLatin1String("23503"))
                return make(err::IntegrityViolation, QStringLiteral("the change conflicts with a relation (%1)").arg(msg));
            if (state == QLatin1String("23505")) return make(err::IntegrityViolation, QStringLiteral("duplicate value (%1)").arg(msg));
            if (state == QLatin1String("23502")) return make(err::IntegrityViolation, QStringLiteral("a required value is missing (%1)").arg(msg));
            return make(err::IntegrityViolation, msg);
        }
        if (state == QLatin1String("22001") || state == QLatin1String("22003")) return make(err::DataOverflow, msg);
        if (cls == QLatin1String("22")) return make(err::CantConvertValue, msg);
        // a read-only server or transaction, or a login without the right to change the table
        if (state == QLatin1String("25006") || state == QLatin1String("42501"))
            return make(cls == QLatin1String("42") ? err::ErrorsInCommand : err::Unspecified,
                        QStringLiteral("%1 may not be changed by this login (%2)").arg(describe(), msg), OpenFailure::ServerReadOnly);
        if (cls == QLatin1String("42")) return make(err::ErrorsInCommand, msg);
        if (cls == QLatin1String("28")) return make(err::AuthenticationFailed, msg);
        if (state == QLatin1String("53100"))
            return make(err::Unspecified, QStringLiteral("the disk of %1 is full (%2)").arg(describe(), msg), OpenFailure::DiskFull);
        if (state == QLatin1String("55P03"))
            return make(err::Unspecified, QStringLiteral("a lock held by another user on %1 was not released within the time limit (lock timeout: %2)").arg(describe(), msg),
                        OpenFailure::LockTimeout);
        // a statement cancelled: by the time limit of the server (statement timeout), or by
        // someone on the server; the connection stays
        if (state == QLatin1String("57014"))
            return make(err::Unspecified, QStringLiteral("a statement on %1 took longer than the time limit and was cancelled (statement timeout: %2)").arg(describe(), msg),
                        OpenFailure::StatementTimeout);
        // The message texts catch lost connections when the driver supplies no SQLSTATE.
        if (cls == QLatin1String("08") || cls == QLatin1String("57") || e.type() == QSqlError::ConnectionError
            || msg.contains(QLatin1String("server closed the connection"), Qt::CaseInsensitive)
            || msg.contains(QLatin1String("no connection to the server"), Qt::CaseInsensitive)
            || msg.contains(QLatin1String("connection to server was lost"), Qt::CaseInsensitive)
            || msg.contains(QLatin1String("could not receive data from server"), Qt::CaseInsensitive)
            || msg.contains(QLatin1String("could not send data to server"), Qt::CaseInsensitive)
            || msg.contains(QLatin1String("terminating connection"), Qt::CaseInsensitive))
            return make(err::Unspecified, QStringLiteral("the connection to %1 was lost (%2)").arg(describe(), msg), OpenFailure::ConnectionLost);
        if (state == QLatin1String("25P02"))
            return make(err::Unspecified, QStringLiteral("an earlier statement of the transaction failed, so the transaction must be rolled back (%1)").arg(msg));
        return make(err::Unspecified, msg.isEmpty() ? QStringLiteral("unknown error") : msg);
    }

    // The loop waits at most the shorter of the server's silence limit and 5 seconds, sleeping 0.1
    // s on the server between rounds. Each round asks the server again to end the given-up
    // processes. The answer is false as soon as none of this server's processes are left, and true
    // if some remain when time runs out.
    bool abandonedWorkMayRun() override {
        // a process that was told to end goes within moments once it runs; a stopped one stays
        using clock = std::chrono::steady_clock;
        const auto until = clock::now() + std::min<std::chrono::milliseconds>(serverSilenceLimit(), std::chrono::seconds(5));
        for (;;) {
            endAbandonedWork();
            bool left = false;
            {
                const QMutexLocker lock(&abandonedMutex());
                for (const Abandoned& a : abandoned()) left |= a.server == serverName();
            }
            if (!left) return false;
            if (clock::now() >= until) return true;
            runText(QStringLiteral("SELECT pg_sleep(0.1)"), QStringLiteral("The earlier work on %1 cannot be waited for").arg(describe()));
        }
    }

protected:
    // The server processes of connections given up for their silence: a stopped process
    // keeps what it was sent and may still run it once it goes on.
    struct Abandoned {
        // The key is the serverName() text, so only backends naming the server the same way share
        // entries.
        QString server;
        // The server process id reported by libpq for the given-up connection.
        int pid = 0;
    };
    // The list is static, shared by every backend in the program and guarded by this mutex; each
    // backend touches only the entries of its own server.
    static QMutex& abandonedMutex() {
        static QMutex m;
        return m;
    }
    static QList<Abandoned>& abandoned() {
        static QList<Abandoned> list;
        return list;
    }

    // The process id can be read only when the driver's handle is a libpq connection; otherwise,
    // or when the id is not positive, nothing is recorded.
    void gaveUpConnection() override {
        const QSqlDatabase db = database();
        const QVariant handle = db.isValid() && db.driver() ? db.driver()->handle() : QVariant();
        if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0)) return;
        PGconn* conn = *static_cast<PGconn* const*>(handle.constData());
        const int pid = conn ? PQbackendPID(conn) : 0;
        if (pid <= 0) return;
        const QMutexLocker lock(&abandonedMutex());
        abandoned().append({serverName(), pid});
    }

    // Asks the server to end the processes of given-up connections, and forgets those that
    // are gone (what they ran is then committed or undone for good).
    void endAbandonedWork() {
        // The ids are copied under the lock, and the queries then run without it. The query
        // returns a row only while the process still exists. No row means it is gone, and only
        // then is its entry removed. A failing query keeps the entry for the next call.
        QList<int> pids;
        {
            const QMutexLocker lock(&abandonedMutex());
            for (const Abandoned& a : abandoned())
                if (a.server == serverName()) pids << a.pid;
        }
        for (const int pid : pids) {
            bool gone = false;
            try {
                QSqlQuery& q = prepared(QStringLiteral("SELECT pg_terminate_backend(pid), pid FROM pg_stat_activity WHERE pid = ?"));
                run(q, {QVariant(pid)}, QStringLiteral("The earlier work on %1 cannot be ended").arg(describe()));
                gone = !q.next();
                q.finish();
            } catch (const vb::Error&) {
            }
            if (!gone) continue;
            const QMutexLocker lock(&abandonedMutex());
            abandoned().removeIf([&](const Abandoned& a) { return a.pid == pid && a.server == serverName(); });
        }
    }

    // Gives -1 when the handle is not a libpq connection or holds none.
    int socketOf(const QVariant& handle) const override {
        if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0)) return -1;
        PGconn* conn = *static_cast<PGconn* const*>(handle.constData());
        return conn ? PQsocket(conn) : -1;
    }

    QString serverName() const override {
        // A local connection is keyed as on this computer. The same text serves the abandoned
        // list, so it must be the same for every connection to one server.
        if (m_target.host.isEmpty()) return QStringLiteral("on this computer");
        return m_target.port > 0 ? QStringLiteral("%1:%2").arg(m_target.host).arg(m_target.port) : m_target.host;
    }

private:
    // Says what the server said when it did not take the connection: a server that is there
    // but full, starting or refusing the login is not one that cannot be reached. The
    // condition goes by the SQLSTATE where the driver gives one, else by the server's words.
    [[noreturn]] void raiseOpenFailure(const QString& msg, const QString& state) const {
        // The checks run in this order: full, starting or stopping, login refused, missing
        // database, unreachable. The first match decides. For example, "password authentication
        // failed" with no SQLSTATE is caught by the word password and becomes LoginRefused. A
        // missing database raises without an open-failure condition, and anything unmatched ends
        // as OpenFailure::None.
        const QString lower = msg.toLower();
        auto said = [&](std::initializer_list<const char*> words) {
            for (const char* w : words)
                if (lower.contains(QLatin1String(w))) return true;
            return false;
        };
        if (state == QLatin1String("53300") || said({"too many clients", "too many connections", "connection slots are reserved"}))
            raiseOpen(OpenFailure::ServerFull, err::Unspecified,
                      QStringLiteral("%1 takes no more connections: all its connection slots are taken. Try again "
                                     "later. The server said: %2")
                          .arg(capitalised(m_description), msg));
        if (state == QLatin1String("57P03") || state == QLatin1String("57P01")
            || said({"the database system is starting up", "the database system is shutting down",
                     "the database system is in recovery mode", "the database system is not yet accepting connections"}))
            raiseOpen(OpenFailure::ServerStarting, err::Unspecified,
                      QStringLiteral("%1 is starting or stopping and takes no connections now. Try again later. "
                                     "The server said: %2")
                          .arg(capitalised(m_description), msg));
        if (state.startsWith(QLatin1String("28"))
            || said({"authentication failed", "no pg_hba.conf entry", "pg_hba.conf rejects", "password", "not permitted to log in",
                     "permission denied for database"})
            || (lower.contains(QLatin1String("role")) && lower.contains(QLatin1String("does not exist"))))
            raiseOpen(OpenFailure::LoginRefused, err::AuthenticationFailed,
                      // a rule only for encrypted connections is no rule for this one
                      (said({"no pg_hba.conf entry"}) && said({"no encryption"})
                           ? QStringLiteral("Login failed to %1: the server requires an encrypted connection: %2")
                           : QStringLiteral("Login failed to %1: %2"))
                          .arg(m_description, msg));
        if (state == QLatin1String("3D000") || (lower.contains(QLatin1String("database")) && lower.contains(QLatin1String("does not exist"))))
            raise(err::Unspecified, QStringLiteral("Cannot open %1: the database does not exist").arg(m_description));
        const bool unreachable = state.startsWith(QLatin1String("08"))
            || said({"connection refused", "could not connect", "timeout expired", "could not translate host name",
                     "no route to host", "network is unreachable", "server closed the connection", "connection reset",
                     "no such file or directory"});
        raiseOpen(unreachable ? OpenFailure::ServerUnreachable : OpenFailure::None, err::Unspecified,
                  QStringLiteral("Cannot reach %1: %2").arg(m_description, msg));
    }

    // Upper-cases only the first character, so the description can open a sentence: "the server
    // database x" becomes "The server database x".
    static QString capitalised(QString text) {
        if (!text.isEmpty()) text[0] = text[0].toUpper();
        return text;
    }

    // Kept so useDatabase can reconnect with the same settings and serverName can name the server.
    ConnectionTarget m_target;
    // Limits beforeRewrite to one attempt at creating the collation per connection; open resets
    // it.
    bool m_nocaseTried = false;
};

}  // namespace

// Callers get the backend through this factory only, as the Backend interface.
std::unique_ptr<Backend> makePostgresBackend() { return std::make_unique<PostgresBackend>(); }

}  // namespace ado::detail
