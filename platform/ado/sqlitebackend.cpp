// The file database: an SQLite file under the name the system gives it.
#include "platform/ado/backend.h"
#include "platform/ado/errors.h"
#include "platform/ado/filelock.h"
#include "platform/ado/values.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <QUuid>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace ado::detail {

namespace {

// Backend for the file database, an SQLite file. open() takes a shared use lock on the file before
// connecting, and every failure after that releases the lock again. Table descriptions are cached
// by lower-case name for the life of the object. translate() and fileCondition() turn SQLite
// result codes and the state of the file on disk into the system's error numbers and open-failure
// conditions.
class SqliteBackend final : public Backend {
public:
    BackendKind kind() const override { return BackendKind::FileDatabase; }
    SqlTarget sqlTarget() const override { return SqlTarget::Sqlite; }

    void open(const ConnectionTarget& target) override {
        const QString path = target.filePath;
        m_description = QStringLiteral("the file database %1").arg(path);
        m_databaseName = path;
        const QFileInfo fi(path);
        // These checks come before SQLite touches the path, because SQLite opens a missing path as
        // a new, empty database instead of failing.
        if (!fi.exists()) raise(err::Unspecified, QStringLiteral("Could not find file '%1'").arg(path));
        if (fi.isDir()) raise(err::Unspecified, QStringLiteral("'%1' is a folder, not a database file").arg(path));
        if (!fi.isReadable()) raise(err::Unspecified, QStringLiteral("The database file '%1' cannot be read (no permission)").arg(path));
        // SQLite would take an empty file for a new database without tables
        if (fi.size() == 0)
            raiseOpen(OpenFailure::FileDamaged, err::Unspecified,
                      QStringLiteral("The file '%1' is not a database, or it is damaged: it is empty (unrecognized database format)").arg(path));
        QString why;
        // The lock is held from here on, so each failure below must give it up: through
        // m_lock.release() when the connection cannot be opened, and through close() when the
        // probe fails.
        if (!m_lock.acquireShared(path, 10000, &why))
            raiseOpen(OpenFailure::FileLocked, err::Unspecified, QStringLiteral("The database file '%1' cannot be opened: %2").arg(path, why));

        QSqlDatabase db = addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(path);
        // A file marked read-only (no one may write it) is opened read-only, also by the
        // administrator, as the read-only mark of the old file system keeps every writer out.
        const bool readOnly = !(fi.permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther));
        // QSQLITE_BUSY_TIMEOUT is in milliseconds, so a locked file is retried for ten seconds
        // before SQLITE_BUSY is returned.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000") + (readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
        if (!db.open()) {
            const QString text = db.lastError().text();
            // The local QSqlDatabase copy is dropped before removeDatabase, because Qt expects no
            // connection object to be left in use when a connection is removed.
            db = QSqlDatabase();
            removeDatabase();
            m_lock.release();
            raise(err::Unspecified, QStringLiteral("The database file '%1' cannot be opened: %2").arg(path, text));
        }
        // With extended codes, errors carry values such as SQLITE_CONSTRAINT_FOREIGNKEY that
        // translate() tells apart. The primary code stays in the low byte, which is why the code
        // elsewhere masks with 0xff.
        if (sqlite3* h = handle()) sqlite3_extended_result_codes(h, 1);
        m_open = true;
        m_path = path;
        struct stat st {};
        // The device and inode of the file opened are kept so that fileCondition() can later tell
        // when the name points at another file. When stat fails, the id is left empty and that
        // comparison is skipped.
        m_fileId = ::stat(QFile::encodeName(path).constData(), &st) == 0 ? std::optional(std::pair(st.st_dev, st.st_ino)) : std::nullopt;
        // An SQLite file announces itself only when it is read.
        QSqlQuery probe(db);
        // SQLite reads the file header only on the first statement, so a file that is not a
        // database passes db.open() and fails only here.
        if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
            const QSqlError e = probe.lastError();
            // The query and the database copy are released before close(), so that no object still
            // uses the connection when it is removed.
            probe = QSqlQuery();
            db = QSqlDatabase();
            const int code = e.nativeErrorCode().toInt();
            close();
            // Masking maps extended codes onto their primary code. For example,
            // SQLITE_READONLY_DBMOVED (1032) & 0xff = 8 = SQLITE_READONLY.
            if ((code & 0xff) == SQLITE_NOTADB || (code & 0xff) == SQLITE_CORRUPT)
                raiseOpen(OpenFailure::FileDamaged, err::Unspecified,
                          QStringLiteral("The file '%1' is not a database, or it is damaged (unrecognized database format)").arg(path));
            const OpenFailure failure = (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED ? OpenFailure::FileLocked
                                        : (code & 0xff) == SQLITE_READONLY                              ? OpenFailure::FileReadOnly
                                                                                                         : OpenFailure::None;
            raiseOpen(failure, err::Unspecified, QStringLiteral("The database file '%1' cannot be read: %2").arg(path, e.databaseText()));
        }
        probe = QSqlQuery();
        // SQLite leaves foreign keys unenforced unless each connection switches them on, so this
        // runs on every open.
        runText(QStringLiteral("PRAGMA foreign_keys = ON"), QStringLiteral("The relations of %1 cannot be enforced").arg(describe()));
    }

    void close() override {
        // The connection is closed first and the lock released after, so another process that gets
        // the lock finds the file no longer in use.
        Backend::close();
        m_lock.release();
    }

    void begin() override {
        // take the write lock at once, so that two writers wait for each other instead of failing midway
        runText(QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("A transaction cannot be started on %1").arg(describe()));
        // The flag is set only after BEGIN IMMEDIATE succeeds. If runText fails, the flag keeps
        // its earlier value.
        m_inTransaction = true;
    }

    std::optional<TableInfo> tableInfo(const QString& table) override {
        const QString key = table.toLower();
        auto it = m_tables.find(key);
        // The cache is looked up by lower-case name, so "Orders" and "ORDERS" share one entry.
        if (it != m_tables.end()) return *it;
        QSqlQuery q(database());
        // COLLATE NOCASE finds the table whatever letter case the caller used, and info.name takes
        // the spelling stored in the schema.
        q.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND name = ? COLLATE NOCASE"));
        q.addBindValue(table);
        if (!q.exec()) throw translate(q.lastError(), QStringLiteral("The table %1 cannot be looked up in %2").arg(table, describe()));
        if (!q.next()) return std::nullopt;
        TableInfo info;
        info.name = q.value(0).toString();
        q.finish();
        QSqlQuery cols(database());
        if (!cols.exec(QStringLiteral("PRAGMA table_info(%1)").arg(SqlDialect::identifier(info.name, SqlTarget::Sqlite))))
            throw translate(cols.lastError(), QStringLiteral("The columns of %1 cannot be read").arg(info.name));
        int keyCount = 0;
        while (cols.next()) {
            ColumnInfo c;
            c.name = cols.value(1).toString();
            const QString decl = cols.value(2).toString();
            int size = 0, precision = 0, scale = 0;
            c.type = typeFromDeclaration(decl, &size, &precision, &scale);
            c.definedSize = size > 0 ? size : defaultSize(c.type);
            c.precision = precision;
            c.scale = scale;
            c.key = cols.value(5).toInt() > 0;
            c.primaryKey = c.key;
            // A key column is reported as not nullable even when its declaration allows NULL.
            c.nullable = cols.value(3).toInt() == 0 && !c.key;
            c.hasDefault = !cols.value(4).isNull();
            c.baseTable = info.name;
            c.baseColumn = c.name;
            if (c.key) ++keyCount;
            // an INTEGER PRIMARY KEY takes the next number by itself
            if (c.key && decl.trimmed().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0) c.autoIncrement = true;
            info.columns.append(c);
        }
        // Only a single-column INTEGER PRIMARY KEY takes the rowid's numbers. For example, a key
        // (a INTEGER, b INTEGER) gives keyCount 2, and both flags are cleared.
        if (keyCount != 1)
            for (ColumnInfo& c : info.columns) c.autoIncrement = false;
        m_tables.insert(key, info);
        return info;
    }

    QStringList tableNames() override {
        QStringList names;
        // The underscore is escaped because in LIKE a bare _ matches any character. Unescaped, the
        // pattern would also drop user tables such as "sqliteX...".
        QSqlQuery q = runText(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"),
                              QStringLiteral("The tables of %1 cannot be listed").arg(describe()));
        while (q.next()) names << q.value(0).toString();
        return names;
    }

    bool isBooleanColumn(const QString& lowerName) override {
        if (!m_booleans) {
            QSet<QString> set;
            for (const QString& t : tableNames()) {
                QSqlQuery cols(database());
                if (!cols.exec(QStringLiteral("PRAGMA table_info(%1)").arg(SqlDialect::identifier(t, SqlTarget::Sqlite)))) continue;
                while (cols.next()) {
                    int s, p, sc;
                    if (typeFromDeclaration(cols.value(2).toString(), &s, &p, &sc) == adBoolean) set.insert(cols.value(1).toString().toLower());
                }
            }
            m_booleans = set;
        }
        return m_booleans->contains(lowerName);
    }

    QVector<ColumnInfo> resultColumns(QSqlQuery& q) override {
        QVector<ColumnInfo> cols = Backend::resultColumns(q);
        // Qt exposes the prepared statement as a QVariant. Its type name is checked before
        // casting, so a handle from any other driver leaves the columns from Backend unchanged.
        const QVariant h = q.result() ? q.result()->handle() : QVariant();
        if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3_stmt*") != 0) return cols;
        sqlite3_stmt* stmt = *static_cast<sqlite3_stmt* const*>(h.constData());
        if (!stmt) return cols;
        // The loop is bounded by both counts, so a mismatch between Qt's record and the statement
        // never indexes past either one.
        for (int i = 0; i < cols.size() && i < sqlite3_column_count(stmt); ++i) {
            ColumnInfo& c = cols[i];
            // sqlite3_column_decltype gives the declared type only for a column read straight from
            // a table. For an expression it returns null.
            if (const char* decl = sqlite3_column_decltype(stmt, i)) {
                int size = 0, precision = 0, scale = 0;
                c.type = typeFromDeclaration(QString::fromUtf8(decl), &size, &precision, &scale);
                c.definedSize = size > 0 ? size : defaultSize(c.type);
                c.precision = precision;
                c.scale = scale;
            } else {
                c.type = adVariant;  // an expression: typed by its values
                c.definedSize = 0;
            }
            if (const char* table = sqlite3_column_table_name(stmt, i)) c.baseTable = QString::fromUtf8(table);
            if (const char* origin = sqlite3_column_origin_name(stmt, i)) c.baseColumn = QString::fromUtf8(origin);
        }
        return cols;
    }

    QVariant toStorage(const QVariant& v) const override {
        // Null and invalid values become a null QString, so that a bound parameter reaches SQLite
        // as NULL.
        if (!v.isValid() || v.isNull()) return QVariant(QMetaType::fromType<QString>());
        switch (v.metaType().id()) {
        case QMetaType::Bool: return QVariant(qint64(v.toBool() ? 1 : 0));
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            QString s = SqlDialect::sqliteDateText(dt);
            // The milliseconds are appended only when they are non-zero. For example, 13:45:00.250
            // on 2007-12-10 gives "2007-12-10 13:45:00.250", and 13:45:00.000 gives "2007-12-10
            // 13:45:00".
            if (dt.time().msec() != 0) s += QStringLiteral(".%1").arg(dt.time().msec(), 3, 10, QLatin1Char('0'));
            return QVariant(s);
        }
        case QMetaType::QDate: return QVariant(v.toDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"));
        // A bare time is stored on the day 1899-12-30, so 13:45:07 becomes "1899-12-30 13:45:07".
        // Milliseconds are dropped here.
        case QMetaType::QTime: return QVariant(QStringLiteral("1899-12-30 ") + v.toTime().toString(QStringLiteral("HH:mm:ss")));
        default: return Backend::toStorage(v);
        }
    }

    // SQLite's IS compares like = but also treats NULL IS NULL as true, so one bound parameter
    // matches both NULL and non-NULL values.
    QString nullSafeEquals(const QString& column) const override { return column + QStringLiteral(" IS ?"); }

    OpenError translate(const QSqlError& e, const QString& what) const override {
        // The full code is compared for extended conditions and its low byte for primary ones.
        const int code = e.nativeErrorCode().toInt();
        const QString msg = e.databaseText().isEmpty() ? e.text() : e.databaseText();
        auto make = [&](qint32 number, const QString& reason, OpenFailure condition = OpenFailure::None) {
            return OpenError(condition, number, what + QStringLiteral(": ") + reason);
        };
        // A write that fails for its file: the file gone or replaced, or the file or its
        // folder (where the journal of a write goes) read-only.
        auto fileFault = [&]() -> std::optional<OpenError> {
            switch (fileCondition()) {
            case OpenFailure::FileGone:
                return make(err::Unspecified, QStringLiteral("the database file was deleted, moved or replaced while it was open (%1)").arg(msg),
                            OpenFailure::FileGone);
            case OpenFailure::FileReadOnly:
                return make(err::Unspecified, QStringLiteral("the database file or its folder cannot be written (%1)").arg(msg),
                            OpenFailure::FileReadOnly);
            default: return std::nullopt;
            }
        };
        auto diskFull = [&] {
            return make(err::Unspecified, QStringLiteral("the disk is full (%1)").arg(msg), OpenFailure::DiskFull);
        };
        // The switch runs on the primary code, and the extended cases inside it check the full
        // code.
        switch (code & 0xff) {
        case SQLITE_CONSTRAINT: {
            QString reason = msg;
            if (code == SQLITE_CONSTRAINT_FOREIGNKEY)
                reason = QStringLiteral("the change conflicts with a relation (related records exist, or a related record is missing)");
            else if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
                reason = QStringLiteral("duplicate value (%1)").arg(msg);
            else if (code == SQLITE_CONSTRAINT_NOTNULL)
                reason = QStringLiteral("a required value is missing (%1)").arg(msg);
            return make(err::IntegrityViolation, reason);
        }
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            // the busy time limit ran out while another user held the file
            return make(err::Unspecified, QStringLiteral("the database is locked by another user (%1)").arg(msg), OpenFailure::LockTimeout);
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return make(err::Unspecified, QStringLiteral("the file is not a database or it is damaged (%1)").arg(msg), OpenFailure::FileDamaged);
        case SQLITE_READONLY:
            if (code == SQLITE_READONLY_DBMOVED)
                return make(err::Unspecified, QStringLiteral("the database file was deleted, moved or replaced while it was open (%1)").arg(msg),
                            OpenFailure::FileGone);
            // A read-only error whose file has meanwhile been replaced or removed is reported as
            // gone. Any other read-only error is reported as FileReadOnly, even when
            // fileCondition() finds nothing wrong.
            if (auto f = fileFault(); f && f->failure() == OpenFailure::FileGone) return *f;
            return make(err::Unspecified, QStringLiteral("the database cannot be written (%1)").arg(msg), OpenFailure::FileReadOnly);
        case SQLITE_FULL:
            return diskFull();
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR:
            // ENOSPC from the operating system is checked first, because a full disk can surface
            // as a plain I/O error rather than as SQLITE_FULL.
            if (sqlite3* h = handle(); h && sqlite3_system_errno(h) == ENOSPC) return diskFull();
            if (auto f = fileFault()) return *f;
            return make(err::Unspecified, msg);
        case SQLITE_TOOBIG:
            return make(err::DataOverflow, msg);
        case SQLITE_MISMATCH:
            return make(err::CantConvertValue, msg);
        default:
            break;
        }
        // Errors not settled by code are classified by message text, then by Qt's error type, with
        // the general Unspecified as the last resort.
        if (msg.startsWith(QLatin1String("no such table"))) return make(err::NoTable, msg);
        if (e.type() == QSqlError::ConnectionError) return make(err::Unspecified, msg);
        if (e.type() == QSqlError::StatementError || (code & 0xff) == SQLITE_ERROR) return make(err::ErrorsInCommand, msg);
        return make(err::Unspecified, msg.isEmpty() ? e.text() : msg);
    }

    // What became of the open file: gone (no file under its name, or another one), or not
    // to be written (the file or its folder); None when neither.
    OpenFailure fileCondition() const {
        // Before a successful open there is no path to check, so no condition is reported.
        if (m_path.isEmpty()) return OpenFailure::None;
        const QByteArray native = QFile::encodeName(m_path);
        struct stat st {};
        // Only a missing file or folder counts as gone. A stat failure for any other reason, such
        // as permissions, reports None.
        if (::stat(native.constData(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? OpenFailure::FileGone : OpenFailure::None;
        if (m_fileId && (st.st_dev != m_fileId->first || st.st_ino != m_fileId->second)) return OpenFailure::FileGone;
        const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
        // Write access to the folder is checked as well, because SQLite writes its journal file
        // next to the database.
        if (::access(native.constData(), W_OK) != 0 || ::access(folder.constData(), W_OK) != 0) return OpenFailure::FileReadOnly;
        return OpenFailure::None;
    }

    sqlite3* handle() const {
        const QVariant h = database().driver()->handle();
        // The driver hands out its connection as a QVariant. Anything not holding an sqlite3*
        // gives nullptr, and callers test for that.
        if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) return nullptr;
        return *static_cast<sqlite3* const*>(h.constData());
    }

private:
    // The shared use lock is held from a successful lock in open() until close().
    FileUseLock m_lock;
    // m_path stays empty until the connection has opened, which makes fileCondition() report None.
    QString m_path;
    std::optional<std::pair<dev_t, ino_t>> m_fileId;  // the file opened, to know it again
};

}  // namespace

// The backend is created unopened; open() must succeed before any other call uses the database.
std::unique_ptr<Backend> makeSqliteBackend() { return std::make_unique<SqliteBackend>(); }

}  // namespace ado::detail
