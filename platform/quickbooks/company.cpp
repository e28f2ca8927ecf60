/*
 * Keeps a company's customers, items, employees, qbXML versions, time entries and a qbXML journal
 * in an SQL database, either a local SQLite file or a PostgreSQL server, reached through a named
 * Qt connection. The factories file and server register a uniquely named connection, open it,
 * optionally build the schema with createTables and then validate it with check. Afterwards the
 * Company object holds only the connection name and the remote flag. Every method looks the
 * connection up by that name, and fail turns a database error into a vb::Error whose code depends
 * on the remote flag. process answers a whole request message set inside one transaction that also
 * writes both journal lines.
 */
#include "platform/quickbooks/company.h"

#include "platform/quickbooks/errors.h"
#include "platform/quickbooks/qbxml.h"
#include "platform/quickbooks/settings.h"
#include "platform/vb/error.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace qb {

namespace {

// Each call yields a distinct name from a process-wide atomic counter, e.g. "qb-company-0" then
// "qb-company-1", so several Company objects, even on different threads, never share or replace
// one Qt connection.
QString newConnectionName() {
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("qb-company-%1").arg(counter.fetchAndAddRelaxed(1));
}

// Passing false looks the connection up without opening it again, so a closed server connection
// stays closed and check can notice it.
QSqlDatabase db(const QString& name) { return QSqlDatabase::database(name, false); }

// Builds a bare response that carries only the status fields; callers add TxnID, requestID or
// found rows.
Response status(int code, const QString& severity, const QString& message) {
    Response r;
    r.StatusCode = code;
    r.StatusSeverity = severity;
    r.StatusMessage = message;
    return r;
}

}  // namespace

// Clearing the source's name makes its destructor return early, so only the new owner closes and
// removes the connection.
Company::Company(Company&& o) noexcept : m_connection(std::move(o.m_connection)), m_remote(o.m_remote) { o.m_connection.clear(); }

Company& Company::operator=(Company&& o) noexcept {
    if (this != &o) {
        this->~Company();
        m_connection = std::move(o.m_connection);
        m_remote = o.m_remote;
        o.m_connection.clear();
    }
    return *this;
}

// An object with an empty name, such as one moved from, owns nothing. The handle lives in its own
// block so it is destroyed before removeDatabase, because Qt warns when a connection is removed
// while handles to it are still alive.
Company::~Company() {
    if (m_connection.isEmpty()) return;
    {
        QSqlDatabase d = db(m_connection);
        d.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

// Never returns. Example: with m_remote set, fail("BEGIN", "timeout") throws
// err::RemoteUnreachable with the message "...cannot be reached: BEGIN: timeout"; for a file it
// throws err::CompanyFileError.
void Company::fail(const QString& what, const QString& why) const {
    if (m_remote)
        throw vb::Error(err::RemoteUnreachable, QStringLiteral("The remote data sharing server cannot be reached: ") + what + QStringLiteral(": ") + why);
    throw vb::Error(err::CompanyFileError, QStringLiteral("The company file failed: ") + what + QStringLiteral(": ") + why);
}

// Runs one statement that returns no rows, and any failure in prepare or exec goes through fail.
// Values are bound to the ? markers by position, in list order.
void Company::exec(const QString& sql, const QVariantList& values) const {
    QSqlQuery q(db(m_connection));
    // Statements without values go as they are (the server prepares no table definitions).
    if (values.isEmpty()) {
        if (!q.exec(sql)) fail(sql, q.lastError().text());
        return;
    }
    if (!q.prepare(sql)) fail(sql, q.lastError().text());
    for (const QVariant& v : values) q.addBindValue(v);
    if (!q.exec()) fail(sql, q.lastError().text());
}

// A new file must not exist yet, and an existing one must be a regular file, because SQLite would
// silently create an empty database at a missing path. check also runs after createTables, so a
// fresh file is validated the same way as an opened one.
Company Company::file(const QString& path, bool create) {
    const QFileInfo info(path);
    if (create && info.exists()) throw vb::Error(vb::err::FileExists, QStringLiteral("%1 exists already").arg(path));
    if (!create && !info.isFile())
        throw vb::Error(err::CompanyUnusable, QStringLiteral("The company file %1 does not exist").arg(path));
    Company c;
    c.m_connection = newConnectionName();
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), c.m_connection);
    d.setDatabaseName(info.absoluteFilePath());
    // Several programs may have the file open: a writer waits for another's transaction.
    d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!d.open()) throw vb::Error(err::CompanyUnusable, QStringLiteral("The company file %1 cannot be opened: %2").arg(path, d.lastError().text()));
    // The company is named after the file: "/data/Acme.co.db" gives "Acme.co", since
    // completeBaseName drops only the last suffix.
    if (create) c.createTables(info.completeBaseName());
    c.check();
    return c;
}

// Reads host, port, dbname, user, password and sslmode from the parsed keywords. Blank keywords
// are refused before any connection is registered.
Company Company::server(const QString& keywords, bool create, const QString& name) {
    if (keywords.trimmed().isEmpty())
        throw vb::Error(err::RemoteUnreachable, QStringLiteral("No remote data sharing server is set up"));
    Company c;
    c.m_remote = true;
    c.m_connection = newConnectionName();
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), c.m_connection);
    const auto k = parseKeywords(keywords);
    d.setHostName(k.value(QStringLiteral("host")));
    // Without a port keyword, the driver's default port stays in effect.
    if (k.contains(QStringLiteral("port"))) d.setPort(k.value(QStringLiteral("port")).toInt());
    d.setDatabaseName(k.value(QStringLiteral("dbname")));
    d.setUserName(k.value(QStringLiteral("user")));
    d.setPassword(k.value(QStringLiteral("password")));
    // TLS whenever the server offers it; a short wait for a server that does not answer.
    d.setConnectOptions(QStringLiteral("sslmode=%1;connect_timeout=5")
                            .arg(k.value(QStringLiteral("sslmode"), QStringLiteral("prefer"))));
    if (!d.open())
        throw vb::Error(err::RemoteUnreachable, QStringLiteral("The remote data sharing server cannot be reached: ") + d.lastError().text());
    // Without an explicit name, the new company takes the database name.
    if (create) c.createTables(name.isEmpty() ? k.value(QStringLiteral("dbname")) : name);
    c.check();
    return c;
}

// The key clause differs because SQLite spells an auto-numbered key INTEGER PRIMARY KEY
// AUTOINCREMENT and PostgreSQL spells it BIGSERIAL PRIMARY KEY; process later reads the new key
// back with the matching function. All tables, the company row and the default versions are made
// in one transaction.
void Company::createTables(const QString& name) {
    const QString key = m_remote ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    QSqlDatabase d = db(m_connection);
    if (!d.transaction()) fail(QStringLiteral("BEGIN"), d.lastError().text());
    exec(QStringLiteral("CREATE TABLE company (name TEXT NOT NULL, created TEXT NOT NULL)"));
    exec(QStringLiteral("INSERT INTO company (name, created) VALUES (?, ?)"),
         {name, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
    exec(QStringLiteral("CREATE TABLE customers (full_name TEXT PRIMARY KEY)"));
    exec(QStringLiteral("CREATE TABLE items (full_name TEXT PRIMARY KEY)"));
    exec(QStringLiteral("CREATE TABLE employees (name TEXT PRIMARY KEY, use_time_for_paychecks INTEGER)"));
    exec(QStringLiteral("CREATE TABLE versions (position INTEGER PRIMARY KEY, version TEXT NOT NULL)"));
    exec(QStringLiteral("CREATE TABLE time_entries (txn_id %1, txn_date TEXT NOT NULL, employee TEXT NOT NULL, "
                        "customer TEXT, item TEXT, hours INTEGER NOT NULL, minutes INTEGER NOT NULL, notes TEXT, "
                        "billable INTEGER, application TEXT, created TEXT NOT NULL, external_guid TEXT)").arg(key));
    exec(QStringLiteral("CREATE TABLE journal (id %1, at TEXT NOT NULL, application TEXT, direction TEXT NOT NULL, "
                        "qbxml TEXT NOT NULL)").arg(key));
    // Seeds six versions with positions 1 to 6, which is the order versions() returns them in.
    int position = 0;
    for (const char* v : {"1.0", "1.1", "2.0", "3.0", "4.0", "5.0"})
        exec(QStringLiteral("INSERT INTO versions (position, version) VALUES (?, ?)"), {++position, QString::fromLatin1(v)});
    if (!d.commit()) fail(QStringLiteral("COMMIT"), d.lastError().text());
}

// A company is recognised by a readable row in the company table. For a server whose connection
// has dropped, the error is reported as unreachable rather than as a database that holds no
// company.
void Company::check() {
    QSqlQuery q(db(m_connection));
    if (!q.exec(QStringLiteral("SELECT name FROM company")) || !q.next()) {
        if (m_remote && !db(m_connection).isOpen()) fail(QStringLiteral("company"), q.lastError().text());
        throw vb::Error(err::CompanyUnusable, m_remote ? QStringLiteral("The server's database holds no company")
                                                       : QStringLiteral("The file is no company file"));
    }
    // Companies made before entries carried their caller's reference get the column.
    QSqlQuery probe(db(m_connection));
    // WHERE 1 = 0 returns no rows but still fails when the column is missing, so a failure here
    // means an older schema that needs the column.
    if (!probe.exec(QStringLiteral("SELECT external_guid FROM time_entries WHERE 1 = 0")))
        exec(QStringLiteral("ALTER TABLE time_entries ADD COLUMN external_guid TEXT"));
}

// Reads the first company row; a missing row is reported through fail, the same way as a database
// error.
QString Company::name() const {
    QSqlQuery q(db(m_connection));
    if (!q.exec(QStringLiteral("SELECT name FROM company")) || !q.next()) fail(QStringLiteral("company"), q.lastError().text());
    return q.value(0).toString();
}

// Every colon-separated segment must be non-blank, and this is checked before anything is written,
// so "Acme::Roof" or "Acme:" inserts nothing. Then each prefix is added if absent:
// "Acme:Roof:Phase 2" stores "Acme", "Acme:Roof" and "Acme:Roof:Phase 2", and repeating the call
// adds nothing.
void Company::addCustomer(const QString& fullName) {
    const QStringList parts = fullName.split(QLatin1Char(':'));
    for (const QString& p : parts)
        if (p.trimmed().isEmpty()) throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("\"%1\" is no customer name").arg(fullName));
    for (int i = 1; i <= parts.size(); ++i) {
        const QString name = parts.mid(0, i).join(QLatin1Char(':'));
        QSqlQuery q(db(m_connection));
        q.prepare(QStringLiteral("SELECT 1 FROM customers WHERE full_name = ?"));
        q.addBindValue(name);
        if (!q.exec()) fail(QStringLiteral("customers"), q.lastError().text());
        if (!q.next()) exec(QStringLiteral("INSERT INTO customers (full_name) VALUES (?)"), {name});
    }
}

// Unlike addCustomer, a name that is already present violates the primary key, and fail throws.
void Company::addItem(const QString& fullName) {
    if (fullName.trimmed().isEmpty()) throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("An item needs a name"));
    exec(QStringLiteral("INSERT INTO items (full_name) VALUES (?)"), {fullName});
}

// nullopt stores a typed NULL, which process reads as an undefined paycheck setting; process then
// refuses time entries for that employee.
void Company::addEmployee(const QString& name, std::optional<bool> paycheck) {
    if (name.trimmed().isEmpty()) throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("An employee needs a name"));
    exec(QStringLiteral("INSERT INTO employees (name, use_time_for_paychecks) VALUES (?, ?)"),
         {name, paycheck ? QVariant(int(*paycheck)) : QVariant(QMetaType::fromType<int>())});
}

// Replaces the whole list in one transaction, numbering positions from 1 so the given order is
// kept. An empty list leaves the table empty, which switches off the version check in process.
void Company::setVersions(const QStringList& versions) {
    QSqlDatabase d = db(m_connection);
    if (!d.transaction()) fail(QStringLiteral("BEGIN"), d.lastError().text());
    exec(QStringLiteral("DELETE FROM versions"));
    int position = 0;
    for (const QString& v : versions) exec(QStringLiteral("INSERT INTO versions (position, version) VALUES (?, ?)"), {++position, v});
    if (!d.commit()) fail(QStringLiteral("COMMIT"), d.lastError().text());
}

QStringList Company::versions() const {
    QSqlQuery q(db(m_connection));
    if (!q.exec(QStringLiteral("SELECT version FROM versions ORDER BY position"))) fail(QStringLiteral("versions"), q.lastError().text());
    QStringList out;
    while (q.next()) out << q.value(0).toString();
    return out;
}

// Dates are stored as ISO text, so string comparison orders them like dates. An invalid bound
// becomes "0000-00-00" or "9999-99-99", which sort before or after any stored date and so leave
// that side open.
QList<TimeEntry> Company::entries(const QDate& from, const QDate& to) const {
    QSqlQuery q(db(m_connection));
    q.prepare(QStringLiteral("SELECT txn_id, txn_date, employee, customer, item, hours, minutes, notes, billable, application, "
                             "external_guid FROM time_entries WHERE txn_date >= ? AND txn_date <= ? ORDER BY txn_date, txn_id"));
    q.addBindValue(from.isValid() ? from.toString(Qt::ISODate) : QStringLiteral("0000-00-00"));
    q.addBindValue(to.isValid() ? to.toString(Qt::ISODate) : QStringLiteral("9999-99-99"));
    if (!q.exec()) fail(QStringLiteral("time_entries"), q.lastError().text());
    QList<TimeEntry> out;
    while (q.next()) {
        TimeEntry e;
        e.txnId = q.value(0).toLongLong();
        e.date = QDate::fromString(q.value(1).toString(), Qt::ISODate);
        e.employee = q.value(2).toString();
        e.customer = q.value(3).toString();
        e.item = q.value(4).toString();
        e.hours = q.value(5).toInt();
        e.minutes = q.value(6).toInt();
        e.notes = q.value(7).toString();
        // A NULL billable stays nullopt instead of becoming false; NULL text columns simply read
        // as empty strings.
        if (!q.value(8).isNull()) e.billable = q.value(8).toInt() != 0;
        e.application = q.value(9).toString();
        e.externalGUID = q.value(10).toString();
        out << e;
    }
    return out;
}

// Ordering by the auto-numbered id returns lines in the order they were written, so each request
// comes before its response.
QList<JournalLine> Company::journal() const {
    QSqlQuery q(db(m_connection));
    if (!q.exec(QStringLiteral("SELECT id, application, direction, qbxml FROM journal ORDER BY id"))) fail(QStringLiteral("journal"), q.lastError().text());
    QList<JournalLine> out;
    while (q.next()) out << JournalLine{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
    return out;
}

// The request is parsed before the transaction starts, so unreadable text throws without touching
// the database. Any throw inside the try, including one from fail, rolls back every entry and both
// journal lines of this set.
QString Company::process(const QString& requestXml, const QString& application) {
    const MessageSet set = parseRequest(requestXml);
    QSqlDatabase d = db(m_connection);
    if (!d.transaction()) fail(QStringLiteral("BEGIN"), d.lastError().text());
    try {
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        // Runs one statement on the transaction's connection and returns the first column of the
        // first row, or an invalid QVariant when the statement yields no row.
        auto one = [&](const QString& sql, const QVariantList& values) {
            QSqlQuery q(d);
            if (values.isEmpty()) {
                if (!q.exec(sql)) fail(sql, q.lastError().text());
            } else {
                if (!q.prepare(sql)) fail(sql, q.lastError().text());
                for (const QVariant& v : values) q.addBindValue(v);
                if (!q.exec()) fail(sql, q.lastError().text());
            }
            return q.next() ? q.value(0) : QVariant();
        };
        // Versions compare as numbers: message set 2.1 gives 2 + 1/10.0 = 2.1, which is refused
        // when the highest stored version is 2.0. The 1e-9 margin keeps 2.0 against 2.0 from
        // failing on rounding. highest stays 0 when no versions are stored, and then any version
        // is accepted.
        const double requested = set.major + set.minor / 10.0;
        double highest = 0;
        for (const QString& v : versions()) highest = std::max(highest, versionNumber(v));
        QList<Response> responses;
        bool stopped = false;
        int id = 0;
        for (const TimeTrackingAdd& t : set.timeTrackingAdds) {
            Response r;
            const auto named = [&](const std::optional<QString>& s) { return s && !s->isEmpty(); };
            // The checks run in this order, and the first one that fails decides the status. Once
            // an add fails, each later add is answered as not processed and inserts nothing, but
            // earlier successful adds in the set are still committed.
            if (stopped) r = status(3231, QStringLiteral("Error"), QStringLiteral("The request has not been processed."));
            else if (highest > 0 && requested > highest + 1e-9)
                r = status(3250, QStringLiteral("Error"),
                           QStringLiteral("This company file does not answer to message set %1.").arg(set.version()));
            else if (!t.TxnDate || !t.hasDuration || !named(t.EntityRef))
                r = status(3120, QStringLiteral("Error"), QStringLiteral("A time entry needs a date, a duration and an employee."));
            else if (one(QStringLiteral("SELECT COUNT(*) FROM employees WHERE name = ?"), {*t.EntityRef}).toInt() == 0)
                r = status(3140, QStringLiteral("Error"),
                           QStringLiteral("There is an invalid reference to QuickBooks Employee \"%1\" in the time entry.").arg(*t.EntityRef));
            else if (one(QStringLiteral("SELECT use_time_for_paychecks FROM employees WHERE name = ?"), {*t.EntityRef}).isNull())
                r = status(3310, QStringLiteral("Error"),
                           QStringLiteral("The \"Use time data to create paychecks\" setting of employee \"%1\" is undefined.").arg(*t.EntityRef));
            else if (named(t.CustomerRef) && one(QStringLiteral("SELECT COUNT(*) FROM customers WHERE full_name = ?"), {*t.CustomerRef}).toInt() == 0)
                r = status(3140, QStringLiteral("Error"),
                           QStringLiteral("There is an invalid reference to QuickBooks Customer \"%1\" in the time entry.").arg(*t.CustomerRef));
            else if (named(t.ItemServiceRef) && one(QStringLiteral("SELECT COUNT(*) FROM items WHERE full_name = ?"), {*t.ItemServiceRef}).toInt() == 0)
                r = status(3140, QStringLiteral("Error"),
                           QStringLiteral("There is an invalid reference to QuickBooks Item \"%1\" in the time entry.").arg(*t.ItemServiceRef));
            else {
                // A typed NULL string, so optional text columns store NULL rather than an empty
                // string.
                const QVariant noText(QMetaType::fromType<QString>());
                one(QStringLiteral("INSERT INTO time_entries (txn_date, employee, customer, item, hours, minutes, notes, billable, "
                                   "application, created, external_guid) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {t.TxnDate->toString(Qt::ISODate), *t.EntityRef, named(t.CustomerRef) ? QVariant(*t.CustomerRef) : noText,
                     named(t.ItemServiceRef) ? QVariant(*t.ItemServiceRef) : noText, t.hours, t.minutes,
                     t.Notes ? QVariant(*t.Notes) : noText, t.IsBillable ? QVariant(int(*t.IsBillable)) : QVariant(QMetaType::fromType<int>()),
                     application, now, t.ExternalGUID ? QVariant(*t.ExternalGUID) : noText});
                // Both forms read the key just generated on this connection inside this
                // transaction, so writers on other connections do not affect the result.
                const QVariant txn = one(m_remote ? QStringLiteral("SELECT currval(pg_get_serial_sequence('time_entries', 'txn_id'))")
                                                  : QStringLiteral("SELECT last_insert_rowid()"), {});
                r = status(0, QStringLiteral("Info"), QStringLiteral("Status OK"));
                r.TxnID = QString::number(txn.toLongLong());
            }
            // Any error status, including a version refusal, stops the remaining adds.
            if (r.StatusSeverity == QLatin1String("Error")) stopped = true;
            // Adds are numbered first, starting from 0, and queries continue the count, whatever
            // order the request gave them in.
            r.requestID = id++;
            responses << r;
        }
        // Queries run even after an add has failed, and they see the adds already inserted in this
        // transaction.
        for (const TimeTrackingQuery& t : set.timeTrackingQueries) {
            Response r = status(0, QStringLiteral("Info"), QStringLiteral("Status OK"));
            r.query = true;
            r.requestID = id++;
            QSqlQuery q(d);
            // "(? = '' OR employee = ?)" makes an empty employee filter match every entry; the
            // same value is bound to both markers.
            q.prepare(QStringLiteral("SELECT txn_id, txn_date, employee, external_guid FROM time_entries "
                                     "WHERE txn_date >= ? AND txn_date <= ? AND (? = '' OR employee = ?) ORDER BY txn_id"));
            const QString who = t.EntityFilter.value_or(QString());
            q.addBindValue(t.FromTxnDate ? t.FromTxnDate->toString(Qt::ISODate) : QStringLiteral("0000-00-00"));
            q.addBindValue(t.ToTxnDate ? t.ToTxnDate->toString(Qt::ISODate) : QStringLiteral("9999-99-99"));
            q.addBindValue(who);
            q.addBindValue(who);
            if (!q.exec()) fail(QStringLiteral("time_entries"), q.lastError().text());
            while (q.next())
                r.found << TimeTrackingRet{q.value(0).toString(), QDate::fromString(q.value(1).toString(), Qt::ISODate),
                                           q.value(2).toString(), q.value(3).toString()};
            // An empty result keeps severity Info but changes the code to 1 and sets a not-found
            // message.
            if (r.found.isEmpty()) {
                r.StatusCode = 1;
                r.StatusMessage = QStringLiteral("A query request did not find a matching object in QuickBooks");
            }
            responses << r;
        }
        const QString answer = writeResponse(set.version(), responses);
        // Both journal lines share one timestamp and are written only after the answer exists, so
        // they commit or roll back together with the entries.
        one(QStringLiteral("INSERT INTO journal (at, application, direction, qbxml) VALUES (?, ?, 'request', ?)"), {now, application, requestXml});
        one(QStringLiteral("INSERT INTO journal (at, application, direction, qbxml) VALUES (?, ?, 'response', ?)"), {now, application, answer});
        if (!d.commit()) fail(QStringLiteral("COMMIT"), d.lastError().text());
        return answer;
    } catch (...) {
        d.rollback();
        throw;
    }
}

}  // namespace qb
