/*
 * Keeps an SQLite cache of one calendar folder's item files, which CalendarStore queries by
 * period, subject or name, and updates from listings and writes. open() picks a file under the
 * cache folder from a hash of the folder's path, throws away a truncated or damaged one, and makes
 * the tables anew when their layout version differs; when no file can be used it falls back to an
 * in-memory database. Every SQLite error goes through failed(), which sets the damaged flag that
 * callers check before calling remake(). Writes belong between begin() and commit(), which also
 * saves the seq counter that put() advances. Triggers keep the XOR of every file's listing hash in
 * meta, so a folder listing can be compared without reading the names.
 */
#include "platform/outlook/calendarindex.h"

#include "platform/outlook/calendarfile.h"
#include "platform/win/error.h"
#include "platform/win/folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtDebug>
#include <algorithm>
#include <limits>
#include <sqlite3.h>

namespace outlook {
namespace {

// The layout of the tables; an index of another is emptied and made again.
constexpr int kIndexVersion = 9;
// Files whose occurrences lie within this many seconds of their first start are found by the
// index of starts; the others (series, long items) by the index of ends.
constexpr qint64 kShortSpan = 14 * 86400;

// The order here is the column order entries() reads by position (0 name … 14 problem); reordering
// it breaks every query that uses it.
constexpr const char* kColumns =
    "name, mtime, ctime, size, inode, listed_inode, seq, uid, subjects, first_start, last_end, recurring, bad, racy, "
    "problem";
// Those of kColumns that the indexes of periods hold beside their keys (and the name, the key
// of every index of a table without row ids).
#define CALENDAR_PERIOD_COLUMNS "mtime, ctime, size, inode, listed_inode, seq, uid, subjects, recurring, racy, problem, long_span, bad"

// Each slot names one cached prepared statement in m_statements, and kSlots sizes that vector;
// kDropSubjects is shared by put() and drop().
enum Slot {
    kPut,
    kDropFile,
    kDropSubjects,
    kPutSubject,
    kEntry,
    kOverlapping,
    kWithSubject,
    kSetListed,
    kSlots
};

// Gives an empty string when neither a cache location nor a temporary folder exists, which open()
// turns into an in-memory index.
QString indexFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty()) {
        // Without a cache folder: the user's own temporary folder, never a shared one.
        try {
            base = win::tempFolder();
        } catch (const win::Error&) {
            return QString();
        }
    }
    return base + QStringLiteral("/horalind/calendar-index");
}

// Extended result codes keep the primary code in their low byte, so masking lets every variant of
// CORRUPT or NOTADB count as damage.
bool isDamage(int rc) {
    rc &= 0xff;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

// An empty view may have a null pointer, which SQLite would bind as NULL; binding "" stores an
// empty blob instead, so equality on name still matches. SQLITE_TRANSIENT makes SQLite copy the
// bytes.
void bindName(sqlite3_stmt* q, int column, QByteArrayView name) {
    sqlite3_bind_blob(q, column, name.data() ? name.data() : "", static_cast<int>(name.size()), SQLITE_TRANSIENT);
}

// The UTF-8 buffer dies at return, so SQLite must copy it (SQLITE_TRANSIENT).
void bindText(sqlite3_stmt* q, int column, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(q, column, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

// A NULL column gives a null QString; the length comes from SQLite rather than from a terminator.
QString columnText(sqlite3_stmt* q, int column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(q, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(q, column)) : QString();
}

// For a non-negative b, clamps to the minimum instead of wrapping: with a = min + 5 and b = 1 209
// 600 the result is min, not a large positive number.
qint64 saturatedMinus(qint64 a, qint64 b) { return a < std::numeric_limits<qint64>::min() + b ? std::numeric_limits<qint64>::min() : a - b; }

// Removes the database together with its write-ahead log and shared-memory files; missing ones are
// ignored.
void removeIndexFiles(const QString& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
}

// listing_xor(sum, name, inode): the sum with that file's listing hash taken in or out.
void listingXor(sqlite3_context* context, int, sqlite3_value** args) {
    // XOR is its own inverse, so the same call takes a file in or out of the sum. The sum travels
    // through SQLite as a signed 64-bit integer and is only reinterpreted, never converted.
    const auto sum = static_cast<quint64>(sqlite3_value_int64(args[0]));
    const auto* name = static_cast<const char*>(sqlite3_value_blob(args[1]));
    const QByteArrayView view(name, sqlite3_value_bytes(args[1]));
    const auto inode = static_cast<quint64>(sqlite3_value_int64(args[2]));
    sqlite3_result_int64(context, static_cast<sqlite3_int64>(sum ^ listingHash(view, inode)));
}

}  // namespace

// Folds the name's bytes one at a time, mixes in the inode, then runs three shift-XOR-multiply
// rounds so that nearby inputs give unrelated hashes and XOR sums rarely cancel. The triggers and
// CalendarStore's listingSumOf both call this, and stored sums were made with it, so its output
// must not change under the same kIndexVersion.
quint64 listingHash(QByteArrayView name, quint64 inode) {
    quint64 h = 14695981039346656037ull;
    // The quint8 cast keeps bytes at 0–255 where char is signed.
    for (const char c : name) h = (h ^ quint8(c)) * 1099511628211ull;
    // Mixed with the inode so that a name under another inode sums to something else.
    h ^= inode + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
    return h ^ (h >> 31);
}

// The vector is sized before open() because close() walks it. Construction never fails outright:
// at worst the index lives in memory.
CalendarIndex::CalendarIndex(const QString& folder) : m_folder(folder) {
    m_statements.assign(kSlots, nullptr);
    open();
}

CalendarIndex::~CalendarIndex() {
    close();
    // The damaged file is removed only after close(), so the next program that opens the folder
    // makes it anew.
    if (m_damaged && !m_path.isEmpty()) removeIndexFiles(m_path);
}

// Statements are finalized before the connection closes, since sqlite3_close refuses a connection
// with live statements. Finalizing a null slot does nothing. Closing also ends any open
// transaction without committing it.
void CalendarIndex::close() {
    for (sqlite3_stmt*& q : m_statements) {
        sqlite3_finalize(q);
        q = nullptr;
    }
    sqlite3_close(m_db);
    m_db = nullptr;
    m_inTransaction = false;
}

bool CalendarIndex::exec(const char* sql) {
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) failed(rc);
    return rc == SQLITE_OK;
}

// Damage only sets the flag, with one warning per index. Other errors are warned about once per
// object. OK, DONE and ROW pass through silently, so callers can hand it any step's result.
void CalendarIndex::failed(int rc) {
    if (isDamage(rc)) {
        if (!m_damaged)
            qWarning("Calendar index %s is damaged; it is made again.", qPrintable(m_path.isEmpty() ? QStringLiteral("in memory") : m_path));
        m_damaged = true;
        return;
    }
    if (!m_warned && rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        m_warned = true;
        qWarning("Calendar index %s: %s", qPrintable(m_path), sqlite3_errmsg(m_db));
    }
}

// Prepares on first use and reuses it afterwards, so a slot must always be asked for with the same
// SQL. A failed prepare leaves the slot null and is retried on the next call. Reset and
// clear_bindings keep a previous call's state and bindings from leaking in.
sqlite3_stmt* CalendarIndex::statement(int slot, const char* sql) {
    sqlite3_stmt*& q = m_statements[slot];
    if (!q) {
        const int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &q, nullptr);
        if (rc != SQLITE_OK) {
            failed(rc);
            return nullptr;
        }
    }
    sqlite3_reset(q);
    sqlite3_clear_bindings(q);
    return q;
}

// A file shorter than its header says (cut short by a full disk or a copy that broke off);
// the header's page count is trusted only where SQLite marks it valid.
bool CalendarIndex::cutShort() const {
    QFile f(m_path);
    // A file that is missing, shorter than a header, or not SQLite is not judged here; setUp()
    // deals with it.
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray header = f.read(100);
    if (header.size() < 100 || !header.startsWith("SQLite format 3")) return false;
    auto be32 = [&header](int at) {
        return (quint32(quint8(header[at])) << 24) | (quint32(quint8(header[at + 1])) << 16) |
               (quint32(quint8(header[at + 2])) << 8) | quint32(quint8(header[at + 3]));
    };
    // In the SQLite file format the page size is a big-endian 16-bit value at offset 16, where 1
    // encodes 65536.
    const quint32 raw = (quint32(quint8(header[16])) << 8) | quint8(header[17]);
    const qint64 pageSize = raw == 1 ? 65536 : raw;
    if (pageSize < 512) return true;
    // Offsets 24 and 92 hold the change counter and the counter the page count at 28 is valid for.
    // When they differ the count may be stale, so only whole pages are checked.
    if (be32(24) != be32(92)) return f.size() % pageSize != 0;
    // For example, with 4096-byte pages and a count of 10, a file under 40 960 bytes, or one of 40
    // 961, is cut short.
    return f.size() < qint64(be32(28)) * pageSize || f.size() % pageSize != 0;
}

bool CalendarIndex::setUp(const QByteArray& file) {
    // SQLite usually allocates m_db even when opening fails, so on false the caller reads the
    // error and calls close().
    if (sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return false;
    // Another program holding the lock is waited for up to five seconds before a call fails with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, 5000);
    // The listing sum is kept by triggers, which the replacing of a file's row must fire too.
    sqlite3_exec(m_db, "PRAGMA recursive_triggers=ON", nullptr, nullptr, nullptr);
    // Must be registered on every connection before anything writes to files: the stored triggers
    // call listing_xor, and without it every insert, delete or relisting fails.
    sqlite3_create_function(m_db, "listing_xor", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, listingXor, nullptr, nullptr);
    // Pages are read through a mapping of the file rather than copied into a cache.
    sqlite3_exec(m_db, "PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
    // Gives 0 when meta does not exist yet or has no version, and -1 on any other error, such as a
    // file that is not a database; open() then reads the error code to tell damage apart.
    auto version = [this] {
        int v = 0;
        sqlite3_stmt* q = nullptr;
        const int rc = sqlite3_prepare_v2(m_db, "SELECT value FROM meta WHERE key = 'version'", -1, &q, nullptr);
        if (rc == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW) v = sqlite3_column_int(q, 0);
        sqlite3_finalize(q);
        // No table yet is an empty index; any other failure is no index at all.
        if (rc != SQLITE_OK && sqlite3_errcode(m_db) != SQLITE_ERROR) return -1;
        return v;
    };
    int v = version();
    if (v < 0) return false;
    if (v == kIndexVersion) return true;
    // A rollback journal: most programs only read the index, for a moment each, and a reader
    // then costs a lock on the file, not the shared memory of a write-ahead log made again by
    // each program that opens it first.
    if (sqlite3_exec(m_db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    // Another program may have made it meanwhile.
    if ((v = version()) == kIndexVersion) return sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    // Every table of an earlier layout goes.
    std::vector<QByteArray> tables;
    sqlite3_stmt* q = nullptr;
    // Names are collected and the read is finalized before dropping, because SQLite refuses to
    // drop a table while a statement is still running.
    if (sqlite3_prepare_v2(m_db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", -1,
                           &q, nullptr) == SQLITE_OK)
        while (sqlite3_step(q) == SQLITE_ROW)
            tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
    sqlite3_finalize(q);
    bool ok = true;
    for (const QByteArray& table : tables) {
        // %w doubles any quote inside the name, so every table name stays one identifier.
        char* sql = sqlite3_mprintf("DROP TABLE \"%w\"", table.constData());
        ok = ok && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_free(sql);
    }
    const char* create =
        "CREATE TABLE meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID;"
        "CREATE TABLE files(name BLOB PRIMARY KEY, mtime INTEGER, ctime INTEGER, size INTEGER, inode INTEGER, "
        "listed_inode INTEGER, seq INTEGER, uid TEXT, subjects TEXT, first_start INTEGER, last_end INTEGER, "
        "recurring INTEGER, long_span INTEGER, bad INTEGER, racy INTEGER, noted INTEGER, problem TEXT) WITHOUT ROWID;"
        // A period finds short items by their start and the others by their end. Both indexes
        // hold every column a period's entries are read with: the entries of a period lie side
        // by side in a few of their pages, where the table has them scattered by name.
        "CREATE INDEX files_short ON files(first_start, last_end, " CALENDAR_PERIOD_COLUMNS ") WHERE long_span = 0 AND bad = 0;"
        "CREATE INDEX files_long ON files(last_end, first_start, " CALENDAR_PERIOD_COLUMNS ") WHERE long_span = 1 AND bad = 0;"
        "CREATE INDEX files_noted ON files(noted) WHERE noted = 1;"
        // The names and listed inodes alone, in the names' order: what the folder's listing is
        // compared with, read from a quarter of the pages of the table.
        "CREATE INDEX files_listed ON files(name, listed_inode);"
        // Each subject of a file (lower case) once, so that a look-up by subject reads only the
        // files holding it.
        "CREATE TABLE subjects(subject TEXT, name BLOB, PRIMARY KEY(subject, name)) WITHOUT ROWID;"
        "CREATE INDEX subjects_by_name ON subjects(name);"
        "CREATE TABLE folder(id INTEGER PRIMARY KEY, mtime INTEGER, ctime INTEGER, size INTEGER, inode INTEGER, "
        "racy INTEGER);"
        // The listing sum follows every file's row in, out and to another listed inode.
        "CREATE TRIGGER files_in AFTER INSERT ON files BEGIN "
        "UPDATE meta SET value = listing_xor(value, NEW.name, NEW.listed_inode) WHERE key = 'listing'; END;"
        "CREATE TRIGGER files_out AFTER DELETE ON files BEGIN "
        "UPDATE meta SET value = listing_xor(value, OLD.name, OLD.listed_inode) WHERE key = 'listing'; END;"
        "CREATE TRIGGER files_relisted AFTER UPDATE OF listed_inode ON files BEGIN "
        "UPDATE meta SET value = listing_xor(listing_xor(value, OLD.name, OLD.listed_inode), NEW.name, NEW.listed_inode) "
        "WHERE key = 'listing'; END";
    // The partial indexes' WHERE clauses repeat the ones in overlapping(), so SQLite can use them
    // for those queries. exec stops at the first failing statement.
    ok = ok && sqlite3_exec(m_db, create, nullptr, nullptr, nullptr) == SQLITE_OK;
    // listing starts at 0, the XOR of no files. next_seq starts at 1 because put() treats a seq of
    // 0 as "not assigned".
    if (ok && sqlite3_prepare_v2(m_db, "INSERT INTO meta(key, value) VALUES('version', ?1), ('folder', ?2), ('next_seq', 1), ('listing', 0)",
                                 -1, &q, nullptr) == SQLITE_OK) {
        sqlite3_bind_int(q, 1, kIndexVersion);
        bindText(q, 2, m_folder);
        ok = sqlite3_step(q) == SQLITE_DONE;
    }
    sqlite3_finalize(q);
    ok = ok && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    // Rolling back also undoes the drops, so a failed rebuild leaves the earlier tables as they
    // were.
    if (!ok) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return ok;
}

void CalendarIndex::open() {
    const QString folder = indexFolder();
    // The first 24 hex digits of SHA-1 over the folder's path give each folder its own file, the
    // same in every program. CalendarStore passes canonical paths, so different spellings of one
    // folder share a file.
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(m_folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(24));
    m_path = folder + QLatin1Char('/') + hash + QStringLiteral(".sqlite");
    // remake() also comes through here, and the new file starts undamaged.
    m_damaged = false;
    QString problem;
    bool ok = !folder.isEmpty() && QDir().mkpath(folder);
    // Checked before opening, because a truncated file can open cleanly and fail only when a
    // missing page is read.
    if (ok && cutShort()) {
        qWarning("Calendar index %s is cut short; it is made again.", qPrintable(m_path));
        removeIndexFiles(m_path);
    }
    if (ok && !setUp(QFile::encodeName(m_path))) {
        // Read before close(), which frees the handle holding the message.
        problem = QString::fromUtf8(sqlite3_errmsg(m_db));
        const int code = sqlite3_errcode(m_db);
        close();
        ok = false;
        // Only damage justifies deleting the file and trying once more. Errors such as a lock or a
        // permission leave another program's working index alone.
        if (isDamage(code)) {
            qWarning("Calendar index %s is damaged; it is made again.", qPrintable(m_path));
            removeIndexFiles(m_path);
            ok = setUp(QFile::encodeName(m_path));
            if (!ok) {
                problem = QString::fromUtf8(sqlite3_errmsg(m_db));
                close();
            }
        }
    } else if (!ok) {
        problem = QStringLiteral("the folder %1 cannot be made").arg(folder);
    }
    if (!ok) {
        qWarning("Calendar index %s cannot be opened (%s); the index of %s is kept in memory only.", qPrintable(m_path),
                 qPrintable(problem), qPrintable(m_folder));
        // An empty path keeps the destructor and remake() from deleting anything and makes
        // failed() say "in memory". The in-memory setUp's result is not checked.
        m_path.clear();
        setUp(":memory:");
    }
}

// Closes first so the file is not open while it is removed. open() recomputes the path, so an
// in-memory index tries the file again.
void CalendarIndex::remake() {
    close();
    if (!m_path.isEmpty()) removeIndexFiles(m_path);
    open();
}

void CalendarIndex::begin() {
    // If BEGIN fails, for example still busy after five seconds, the flag stays false and later
    // writes run in their own autocommit transactions.
    m_inTransaction = exec("BEGIN IMMEDIATE");
    m_nextSeq = 0;  // as the index has it now: another program may have added files
}

void CalendarIndex::commit() {
    // Saved before COMMIT so the counter lands in the same transaction as the puts that used it.
    // It is saved even when begin() failed.
    if (m_nextSeq != 0) setMetaValue("next_seq", m_nextSeq);
    m_nextSeq = 0;
    if (!m_inTransaction) return;
    m_inTransaction = false;
    if (!exec("COMMIT")) {
        qWarning("Calendar index %s cannot be written: %s", qPrintable(m_path), sqlite3_errmsg(m_db));
        // After a failed COMMIT the rollback discards every put of the transaction, so the index
        // stays as it was before begin().
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

// Prepared anew on each call. A missing key gives the fallback (DONE is harmless to failed()), and
// a NULL value reads as 0.
qint64 CalendarIndex::metaValue(const char* key, qint64 fallback) {
    sqlite3_stmt* q = nullptr;
    qint64 value = fallback;
    if (sqlite3_prepare_v2(m_db, "SELECT value FROM meta WHERE key = ?1", -1, &q, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(q, 1, key, -1, SQLITE_STATIC);
        const int rc = sqlite3_step(q);
        if (rc == SQLITE_ROW) value = sqlite3_column_int64(q, 0);
        else failed(rc);
    }
    sqlite3_finalize(q);
    return value;
}

void CalendarIndex::setMetaValue(const char* key, qint64 value) {
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)", -1, &q, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(q, 1, key, -1, SQLITE_STATIC);
        sqlite3_bind_int64(q, 2, value);
        failed(sqlite3_step(q));
    }
    sqlite3_finalize(q);
}

CalendarIndex::FolderState CalendarIndex::folder() {
    // With no row, known stays false and racy keeps its default of true, so the store lists the
    // folder.
    FolderState state;
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT mtime, ctime, size, inode, racy FROM folder WHERE id = 1", -1, &q, nullptr) ==
        SQLITE_OK) {
        const int rc = sqlite3_step(q);
        if (rc == SQLITE_ROW) {
            state.known = true;
            state.stamp.mtimeNs = sqlite3_column_int64(q, 0);
            state.stamp.ctimeNs = sqlite3_column_int64(q, 1);
            state.stamp.size = sqlite3_column_int64(q, 2);
            state.stamp.inode = static_cast<quint64>(sqlite3_column_int64(q, 3));
            state.racy = sqlite3_column_int(q, 4) != 0;
        } else {
            failed(rc);
        }
    } else {
        failed(sqlite3_errcode(m_db));
    }
    sqlite3_finalize(q);
    return state;
}

void CalendarIndex::setFolder(const FolderState& state) {
    sqlite3_stmt* q = nullptr;
    // The fixed id 1 keeps the table at a single row, which each call replaces.
    if (sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO folder(id, mtime, ctime, size, inode, racy) VALUES(1, ?1, ?2, ?3, ?4, ?5)",
                           -1, &q, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(q, 1, state.stamp.mtimeNs);
        sqlite3_bind_int64(q, 2, state.stamp.ctimeNs);
        sqlite3_bind_int64(q, 3, state.stamp.size);
        sqlite3_bind_int64(q, 4, static_cast<sqlite3_int64>(state.stamp.inode));
        sqlite3_bind_int(q, 5, state.racy ? 1 : 0);
        failed(sqlite3_step(q));
    }
    sqlite3_finalize(q);
}

// Reads rows in kColumns order; long_span and noted are not returned. The names are decoded with
// QFile::decodeName, matching how the store encodes them. The reset at the end ends the
// statement's read, so a cached statement does not keep a read transaction open between calls.
std::vector<CalendarEntry> CalendarIndex::entries(sqlite3_stmt* q) {
    std::vector<CalendarEntry> out;
    if (!q) return out;
    int rc;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        CalendarEntry e;
        e.name = QFile::decodeName(QByteArray(static_cast<const char*>(sqlite3_column_blob(q, 0)), sqlite3_column_bytes(q, 0)));
        e.stamp.mtimeNs = sqlite3_column_int64(q, 1);
        e.stamp.ctimeNs = sqlite3_column_int64(q, 2);
        e.stamp.size = sqlite3_column_int64(q, 3);
        e.stamp.inode = static_cast<quint64>(sqlite3_column_int64(q, 4));
        e.listedInode = static_cast<quint64>(sqlite3_column_int64(q, 5));
        e.seq = sqlite3_column_int64(q, 6);
        e.uid = columnText(q, 7);
        e.subjects = columnText(q, 8);
        e.firstStart = sqlite3_column_int64(q, 9);
        e.lastEnd = sqlite3_column_int64(q, 10);
        e.recurring = sqlite3_column_int(q, 11) != 0;
        e.bad = sqlite3_column_int(q, 12) != 0;
        e.racy = sqlite3_column_int(q, 13) != 0;
        e.problem = columnText(q, 14);
        out.push_back(std::move(e));
    }
    failed(rc);
    sqlite3_reset(q);
    return out;
}

// Each row lies in exactly one half because long_span is 0 or 1, so UNION ALL yields no
// duplicates, and the ORDER BY sorts the whole union. A short item lasts at most 14 days, so one
// that reaches lo must start at or after lo − 14 days. That lower bound lets the short half scan
// first_start as a range: lo = 1 000 000, hi = 1 086 400 scans first_start from −209 600 to 1 086
// 400, keeping rows whose last_end is at least 1 000 000.
std::vector<CalendarEntry> CalendarIndex::overlapping(qint64 lo, qint64 hi) {
    static const QByteArray sql = QByteArray("SELECT ") + kColumns +
                                  " FROM files WHERE long_span = 0 AND bad = 0 AND first_start BETWEEN ?1 AND ?2 AND "
                                  "last_end >= ?3 UNION ALL SELECT " +
                                  kColumns +
                                  " FROM files WHERE long_span = 1 AND bad = 0 AND last_end >= ?3 AND first_start <= ?2 "
                                  "ORDER BY seq";
    sqlite3_stmt* q = statement(kOverlapping, sql.constData());
    if (!q) return {};
    sqlite3_bind_int64(q, 1, saturatedMinus(lo, kShortSpan));
    sqlite3_bind_int64(q, 2, hi);
    sqlite3_bind_int64(q, 3, lo);
    return entries(q);
}

// Candidate names come from the subjects table's key (subject, name); the span test then filters
// those rows. Note the binding order: ?2 is lo and ?3 is hi.
std::vector<CalendarEntry> CalendarIndex::withSubject(const QString& subjectLower, qint64 lo, qint64 hi) {
    static const QByteArray sql = QByteArray("SELECT ") + kColumns +
                                  " FROM files WHERE name IN (SELECT name FROM subjects WHERE subject = ?1) AND bad = 0 "
                                  "AND first_start <= ?3 AND last_end >= ?2 ORDER BY seq";
    sqlite3_stmt* q = statement(kWithSubject, sql.constData());
    if (!q) return {};
    bindText(q, 1, subjectLower);
    sqlite3_bind_int64(q, 2, lo);
    sqlite3_bind_int64(q, 3, hi);
    return entries(q);
}

std::optional<CalendarEntry> CalendarIndex::entry(QByteArrayView name) {
    // The name is the table's key, so at most one row comes back.
    static const QByteArray sql = QByteArray("SELECT ") + kColumns + " FROM files WHERE name = ?1";
    sqlite3_stmt* q = statement(kEntry, sql.constData());
    if (!q) return std::nullopt;
    bindName(q, 1, name);
    auto found = entries(q);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

// Counts the whole table on every call; the statement is not cached.
int CalendarIndex::readableCount() {
    sqlite3_stmt* q = nullptr;
    int n = 0;
    if (sqlite3_prepare_v2(m_db, "SELECT count(*) FROM files WHERE bad = 0", -1, &q, nullptr) == SQLITE_OK) {
        const int rc = sqlite3_step(q);
        if (rc == SQLITE_ROW) n = sqlite3_column_int(q, 0);
        else failed(rc);
    }
    sqlite3_finalize(q);
    return n;
}

// noted is set by put() for bad files and for files with a problem.
std::vector<CalendarEntry> CalendarIndex::noted() {
    sqlite3_stmt* q = nullptr;
    const QByteArray sql = QByteArray("SELECT ") + kColumns + " FROM files WHERE noted = 1 ORDER BY seq";
    if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &q, nullptr) != SQLITE_OK) {
        failed(sqlite3_errcode(m_db));
        return {};
    }
    auto out = entries(q);
    sqlite3_finalize(q);
    return out;
}

// ORDER BY on a BLOB compares bytes, the same order applyListing gets by sorting QByteArrays, and
// its merge walk depends on that. The view handed to visit points into SQLite's row and is valid
// only during the call. False makes the store skip the listing.
bool CalendarIndex::forEachListed(const std::function<void(QByteArrayView, quint64)>& visit) {
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT name, listed_inode FROM files ORDER BY name", -1, &q, nullptr) != SQLITE_OK) {
        failed(sqlite3_errcode(m_db));
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW)
        visit(QByteArrayView(static_cast<const char*>(sqlite3_column_blob(q, 0)), sqlite3_column_bytes(q, 0)),
              static_cast<quint64>(sqlite3_column_int64(q, 1)));
    sqlite3_finalize(q);
    failed(rc);
    return rc == SQLITE_DONE;
}

// Reinterprets the stored bits as unsigned; the fallback 0 is the sum of an empty index.
quint64 CalendarIndex::listingSum() { return static_cast<quint64>(metaValue("listing", 0)); }

// A nonzero seq is kept. A zero seq takes the next value, read from meta once per transaction:
// with next_seq 7, two new files get 7 and 8, and commit() stores 9. begin() discards an unsaved
// counter, so puts belong between begin() and commit().
qint64 CalendarIndex::put(QByteArrayView name, const CalendarEntry& e) {
    qint64 seq = e.seq;
    if (seq == 0) {
        if (m_nextSeq == 0) m_nextSeq = metaValue("next_seq", 1);
        seq = m_nextSeq++;
    }
    // REPLACE deletes the old row and inserts the new one. With recursive_triggers on, files_out
    // takes the old hash out of the listing sum and files_in puts the new one in.
    sqlite3_stmt* q = statement(
        kPut,
        "INSERT OR REPLACE INTO files(name, mtime, ctime, size, inode, listed_inode, seq, uid, subjects, first_start, "
        "last_end, recurring, long_span, bad, racy, noted, problem) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
        "?12, ?13, ?14, ?15, ?16, ?17)");
    // When the statement cannot be prepared, the seq is still returned, and the counter has
    // already moved on.
    if (!q) return seq;
    bindName(q, 1, name);
    sqlite3_bind_int64(q, 2, e.stamp.mtimeNs);
    sqlite3_bind_int64(q, 3, e.stamp.ctimeNs);
    sqlite3_bind_int64(q, 4, e.stamp.size);
    sqlite3_bind_int64(q, 5, static_cast<sqlite3_int64>(e.stamp.inode));
    sqlite3_bind_int64(q, 6, static_cast<sqlite3_int64>(e.listedInode));
    sqlite3_bind_int64(q, 7, seq);
    bindText(q, 8, e.uid);
    bindText(q, 9, e.subjects);
    sqlite3_bind_int64(q, 10, e.firstStart);
    sqlite3_bind_int64(q, 11, e.lastEnd);
    sqlite3_bind_int(q, 12, e.recurring ? 1 : 0);
    // Long when recurring, open-ended, or spanning more than 14 days. Example: firstStart 0,
    // lastEnd 1 300 000 is long, while lastEnd 1 209 600 is short. The kOpenEnd test comes before
    // the subtraction, which could overflow for an open end.
    const bool longSpan = e.recurring || e.lastEnd == kOpenEnd || e.lastEnd - e.firstStart > kShortSpan;
    sqlite3_bind_int(q, 13, longSpan ? 1 : 0);
    sqlite3_bind_int(q, 14, e.bad ? 1 : 0);
    sqlite3_bind_int(q, 15, e.racy ? 1 : 0);
    sqlite3_bind_int(q, 16, e.bad || !e.problem.isEmpty() ? 1 : 0);
    bindText(q, 17, e.problem);
    failed(sqlite3_step(q));
    // Old subjects are cleared even for a bad entry, so a file that turns bad leaves subject
    // look-ups.
    if ((q = statement(kDropSubjects, "DELETE FROM subjects WHERE name = ?1"))) {
        bindName(q, 1, name);
        failed(sqlite3_step(q));
    }
    // Duplicate subjects are ignored against the key. An empty subjects string splits into one
    // empty subject, which is stored too.
    if (!e.bad && (q = statement(kPutSubject, "INSERT OR IGNORE INTO subjects(subject, name) VALUES(?1, ?2)"))) {
        for (const QString& subject : e.subjects.split(QChar(0x1F))) {
            // Each pass must reset the statement before rebinding and stepping it again.
            sqlite3_reset(q);
            bindText(q, 1, subject);
            bindName(q, 2, name);
            failed(sqlite3_step(q));
        }
    }
    return seq;
}

void CalendarIndex::drop(QByteArrayView name) {
    // Deleting the row fires files_out, which takes the file's hash out of the listing sum; an
    // unknown name changes nothing.
    if (sqlite3_stmt* q = statement(kDropFile, "DELETE FROM files WHERE name = ?1")) {
        bindName(q, 1, name);
        failed(sqlite3_step(q));
    }
    if (sqlite3_stmt* q = statement(kDropSubjects, "DELETE FROM subjects WHERE name = ?1")) {
        bindName(q, 1, name);
        failed(sqlite3_step(q));
    }
}

void CalendarIndex::setListedInode(QByteArrayView name, quint64 inode) {
    // Fires files_relisted, which swaps the old inode's hash for the new one in the sum; an
    // unknown name changes nothing.
    if (sqlite3_stmt* q = statement(kSetListed, "UPDATE files SET listed_inode = ?2 WHERE name = ?1")) {
        bindName(q, 1, name);
        sqlite3_bind_int64(q, 2, static_cast<sqlite3_int64>(inode));
        failed(sqlite3_step(q));
    }
}

}  // namespace outlook
