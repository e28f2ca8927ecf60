#include "platform/outlook/calendarstore.h"

#include "platform/outlook/constants.h"
#include "platform/vb/error.h"
#include "platform/win/filelock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUuid>
#include <QtDebug>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unistd.h>

namespace outlook {
namespace {

constexpr int kIndexVersion = 5;
constexpr int kParsedCacheLimit = 4096;
constexpr int kWarningLimit = 1000;
constexpr qint64 kSlack = 2 * 86400;  // floating times may have been indexed in another zone
// A file whose times lie this close to the moment it was read may be changed again without a
// change of its stat (file systems that keep whole seconds, or one tick of the kernel's
// clock): it is read again at the next listing.
constexpr qint64 kRacyNs = 2'000'000'000;
// Listings of at least twice this many files are stat'ed by several threads.
constexpr size_t kFilesPerThread = 2048;
constexpr size_t kMaxThreads = 8;
constexpr size_t kStatChunk = 256;
// At least this many changed files per thread are read and parsed in parallel.
constexpr size_t kFilesPerReader = 64;
constexpr size_t kReadBatch = 1024;
// At least this many files per thread are parsed in parallel for a query.
constexpr size_t kFilesPerLoader = 8;

QHash<QString, std::weak_ptr<CalendarStore>>& registry() {
    static QHash<QString, std::weak_ptr<CalendarStore>> r;
    return r;
}

bool isItemFile(const char* name, size_t n) {
    return n > 4 && name[0] != '.' && std::memcmp(name + n - 4, ".ics", 4) == 0;
}

CalendarStore::Stamp stampOf(const struct stat& st) {
    CalendarStore::Stamp s;
    s.mtimeNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctimeNs = static_cast<qint64>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    s.size = st.st_size;
    s.inode = st.st_ino;
    return s;
}

qint64 nowNs() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Reads a whole file from an open descriptor; false on a read error.
bool readAll(int fd, qint64 sizeHint, QByteArray* out) {
    QByteArray data(std::max<qint64>(sizeHint, 0) + 1, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == data.size()) data.resize(data.size() * 2);
        const ssize_t n = ::read(fd, data.data() + used, static_cast<size_t>(data.size() - used));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        used += n;
    }
    data.truncate(used);
    *out = std::move(data);
    return true;
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The entry of a .ics name that is no readable regular file: the error of its stat, else
// its type.
CalendarStore::Entry skippedEntry(QByteArrayView name, int error, mode_t mode) {
    CalendarStore::Entry e;
    e.name = QFile::decodeName(name.toByteArray());
    e.bad = true;
    e.problem = error != 0   ? errnoText(error)
                : S_ISDIR(mode) ? QStringLiteral("it is a folder")
                                : QStringLiteral("it is no regular file");
    return e;
}

QString indexFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty()) base = QDir::tempPath();
    return base + QStringLiteral("/horalind/calendar-index");
}

size_t hashOf(QByteArrayView name) { return qHash(name, 0); }

// An index file whose pages no longer read as SQLite wrote them (cut short, overwritten).
bool isDamage(int rc) {
    rc &= 0xff;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

void bindText(sqlite3_stmt* q, int column, QByteArrayView text) {
    sqlite3_bind_text(q, column, text.data() ? text.data() : "", static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void bindText(sqlite3_stmt* q, int column, const QString& text) { bindText(q, column, QByteArrayView(text.toUtf8())); }

QString columnText(sqlite3_stmt* q, int column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(q, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(q, column)) : QString();
}

// How many threads share the work on items: one per perThread items, at most kMaxThreads
// and the processors there are; 0 or 1 means the calling thread alone.
size_t threadsFor(size_t items, size_t perThread) {
    return std::min({kMaxThreads, items / perThread, static_cast<size_t>(std::max(1u, std::thread::hardware_concurrency()))});
}

// Runs work on the calling thread and on up to threads - 1 more, and waits for all of them.
// The work takes its items from a shared counter; a thread the system refuses only means
// fewer helpers.
template <typename Work>
void runOnThreads(size_t threads, const Work& work) {
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (auto& t : helpers) t.join();
}

}  // namespace

// The index file and the statements used over and over.
struct CalendarStore::Sql {
    sqlite3* db = nullptr;
    sqlite3_stmt* save = nullptr;
    sqlite3_stmt* drop = nullptr;
    sqlite3_stmt* fetch = nullptr;
    sqlite3_stmt* bySubject = nullptr;
    sqlite3_stmt* saveSubject = nullptr;
    sqlite3_stmt* dropSubjects = nullptr;

    ~Sql() { close(); }
    void close() {
        for (sqlite3_stmt** q : {&save, &drop, &fetch, &bySubject, &saveSubject, &dropSubjects}) {
            sqlite3_finalize(*q);
            *q = nullptr;
        }
        sqlite3_close(db);
        db = nullptr;
    }
    bool exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    // A statement prepared once; reset and cleared of its bindings for the next use.
    sqlite3_stmt* statement(sqlite3_stmt*& slot, const char* sql) {
        if (!slot && sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) != SQLITE_OK) {
            qWarning("Calendar index statement failed: %s", sqlite3_errmsg(db));
            return nullptr;
        }
        sqlite3_reset(slot);
        sqlite3_clear_bindings(slot);
        return slot;
    }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(db)); }
};

// The item files of a folder as one listing saw them.
struct CalendarStore::Listing {
    int dirFd = -1;
    std::vector<char, LargeAllocator<char>> names;     // each name ends with a NUL
    std::vector<quint32, LargeAllocator<quint32>> offsets;  // of the names
    std::vector<quint64, LargeAllocator<quint64>> inodes;   // as the listing gives them
    std::vector<unsigned char> types;                       // DT_REG, DT_LNK, DT_UNKNOWN, ...
    int error = 0;                  // errno of a listing that failed
    struct Changed {
        quint32 file;  // index into offsets
        Stamp stamp;
    };
    std::vector<Changed> changed;   // files new or changed since the index saw them
    struct Skipped {
        quint32 file;
        int error;  // of the stat, else 0
        mode_t mode;
    };
    std::vector<Skipped> skipped;   // names of files that are no regular file, never opened

    ~Listing() {
        if (dirFd >= 0) ::close(dirFd);
    }
    QByteArrayView name(size_t i) const {
        const size_t end = i + 1 < offsets.size() ? offsets[i + 1] - 1 : names.size() - 1;
        return QByteArrayView(names.data() + offsets[i], static_cast<qsizetype>(end - offsets[i]));
    }
};

std::shared_ptr<CalendarStore> CalendarStore::open(const QString& folder) {
    const QFileInfo fi(folder);
    if (!fi.exists() || !fi.isDir())
        throw vb::Error(err::ObjectNotFound,
                        QStringLiteral("The calendar folder %1 does not exist.").arg(QDir::toNativeSeparators(folder)));
    if (!fi.isReadable() || !fi.isExecutable())
        throw vb::Error(err::OperationFailed,
                        QStringLiteral("The calendar folder %1 cannot be read.").arg(QDir::toNativeSeparators(folder)));
    const QString canonical = fi.canonicalFilePath();
    auto& r = registry();
    if (auto existing = r.value(canonical).lock()) return existing;
    std::shared_ptr<CalendarStore> store(new CalendarStore(canonical));
    r.insert(canonical, store);
    return store;
}

CalendarStore::CalendarStore(QString path) : m_path(std::move(path)), m_pathBytes(QFile::encodeName(m_path)) {}

CalendarStore::~CalendarStore() {
    if (m_notifyFd >= 0) ::close(m_notifyFd);
    if (m_snapshotDirty) writeSnapshot();
    m_sql.reset();
    if (m_indexDamaged)
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(m_indexPath + QLatin1String(suffix));
    auto& r = registry();
    auto it = r.find(m_path);
    if (it != r.end() && it->expired()) r.erase(it);
}

void CalendarStore::openIndex() {
    m_sql = std::make_unique<Sql>();
    const QString folder = indexFolder();
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(m_path.toUtf8(), QCryptographicHash::Sha1).toHex().left(24));
    m_indexPath = folder + QLatin1Char('/') + hash + QStringLiteral(".sqlite");
    const char* files =
        "CREATE TABLE IF NOT EXISTS files(name TEXT PRIMARY KEY, mtime INTEGER, ctime INTEGER, inode INTEGER, "
        "size INTEGER, seq INTEGER, uid TEXT, subjects TEXT, first_start INTEGER, last_start INTEGER, "
        "recurring INTEGER, bad INTEGER, racy INTEGER, problem TEXT) WITHOUT ROWID";
    const char* snapshot =
        "CREATE TABLE IF NOT EXISTS snapshot(id INTEGER PRIMARY KEY, generation INTEGER, layout INTEGER, token INTEGER, "
        "row_count INTEGER, name_bytes INTEGER)";
    // Each subject of a file (lower case) once, so that the look-up by subject reads only the
    // files holding it.
    const char* subjects =
        "CREATE TABLE IF NOT EXISTS subjects(subject TEXT, name TEXT, PRIMARY KEY(subject, name)) WITHOUT ROWID";
    const char* subjectsByName = "CREATE INDEX IF NOT EXISTS subjects_by_name ON subjects(name)";
    // The rows (id 1) and the names (id 2), with room to grow; apart from the figures above,
    // so that a change of a few rows writes the pages of those rows only.
    const char* snapshotData = "CREATE TABLE IF NOT EXISTS snapshot_data(id INTEGER PRIMARY KEY, data BLOB)";
    // Opens the file and brings its tables to this version; an index of another version is
    // emptied (it is only a cache of the folder).
    auto setUp = [&](const QByteArray& file) {
        if (sqlite3_open_v2(file.constData(), &m_sql->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            return false;
        sqlite3_busy_timeout(m_sql->db, 5000);
        // The write-ahead log stays between programs instead of being made again by each; the
        // last program to close it empties it, so the next does not read it through.
        int persist = 1;
        sqlite3_file_control(m_sql->db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        m_sql->exec("PRAGMA journal_size_limit=0");
        // Pages are read through a mapping of the file rather than copied into a cache.
        m_sql->exec("PRAGMA mmap_size=268435456");
        m_sql->exec("PRAGMA synchronous=NORMAL");
        // An index of this version is used as it is: one look at its version.
        int version = 0;
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(m_sql->db, "SELECT value FROM meta WHERE key='version'", -1, &q, nullptr) == SQLITE_OK) {
            if (sqlite3_step(q) == SQLITE_ROW) version = sqlite3_column_int(q, 0);
        } else if (sqlite3_errcode(m_sql->db) != SQLITE_ERROR) {  // not a missing table: no index at all
            sqlite3_finalize(q);
            return false;
        }
        sqlite3_finalize(q);
        if (version == kIndexVersion) return true;
        if (!m_sql->exec("PRAGMA journal_mode=WAL") ||
            !m_sql->exec("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT)"))
            return false;
        if (!m_sql->exec("BEGIN IMMEDIATE")) return false;
        // Another program may have made it meanwhile.
        if (sqlite3_prepare_v2(m_sql->db, "SELECT value FROM meta WHERE key='version'", -1, &q, nullptr) == SQLITE_OK &&
            sqlite3_step(q) == SQLITE_ROW)
            version = sqlite3_column_int(q, 0);
        sqlite3_finalize(q);
        auto create = [&] {
            return m_sql->exec(files) && m_sql->exec(subjects) && m_sql->exec(subjectsByName) && m_sql->exec(snapshot) &&
                   m_sql->exec(snapshotData);
        };
        if (version == kIndexVersion) return m_sql->exec("COMMIT") && create();
        bool ok = m_sql->exec("DROP TABLE IF EXISTS files") && m_sql->exec("DROP TABLE IF EXISTS subjects") &&
                  m_sql->exec("DROP TABLE IF EXISTS snapshot") && m_sql->exec("DROP TABLE IF EXISTS snapshot_data") &&
                  create();
        if (ok && sqlite3_prepare_v2(m_sql->db,
                                     "INSERT OR REPLACE INTO meta(key, value) VALUES('version', ?1), ('folder', ?2), "
                                     "('generation', 0)",
                                     -1, &q, nullptr) == SQLITE_OK) {
            sqlite3_bind_int(q, 1, kIndexVersion);
            bindText(q, 2, m_path);
            ok = sqlite3_step(q) == SQLITE_DONE;
            sqlite3_finalize(q);
        }
        ok = ok && m_sql->exec("COMMIT");
        if (!ok) m_sql->exec("ROLLBACK");
        return ok;
    };
    QString problem;
    bool ok = QDir().mkpath(folder);
    if (ok && !setUp(QFile::encodeName(m_indexPath))) {
        problem = m_sql->error();
        const int code = sqlite3_errcode(m_sql->db);
        m_sql->close();
        ok = false;
        // A damaged cache is made again.
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
            for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(m_indexPath + QLatin1String(suffix));
            ok = setUp(QFile::encodeName(m_indexPath));
            if (!ok) {
                problem = m_sql->error();
                m_sql->close();
            }
        }
    } else if (!ok) {
        problem = QStringLiteral("the folder %1 cannot be made").arg(folder);
    }
    if (!ok) {
        qWarning("Calendar index %s cannot be opened (%s); the index of %s is kept in memory only.",
                 qPrintable(m_indexPath), qPrintable(problem), qPrintable(m_path));
        m_indexPath.clear();
        setUp(":memory:");
    }
}

void CalendarStore::loadIndex() {
    // A damaged index (a file cut short, pages that no longer read) is made again, empty:
    // every file is then read as in a new index.
    if (isDamage(readIndex()) && !m_indexPath.isEmpty()) {
        qWarning("Calendar index %s is damaged; it is made again.", qPrintable(m_indexPath));
        m_sql->close();
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(m_indexPath + QLatin1String(suffix));
        openIndex();
        readIndex();
    }
}

int CalendarStore::readIndex() {
    m_rows.clear();
    m_names.clear();
    m_deadRows = 0;
    m_nextSeq = 1;
    m_saved = {};
    m_dirtyRows.clear();
    // One read of the file: the generation and the rows agree.
    m_sql->exec("BEGIN");
    m_generation = generation();
    m_inSync = true;
    const int snapshot = loadSnapshot();
    if (snapshot == SQLITE_OK) {
        m_sql->exec("COMMIT");
        rebuildTable();
        return SQLITE_OK;
    }
    m_snapshotDirty = true;
    m_rows.clear();
    m_names.clear();
    m_deadRows = 0;
    m_nextSeq = 1;
    int rc = SQLITE_OK;
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(m_sql->db,
                           "SELECT name, mtime, ctime, inode, size, seq, first_start, last_start, recurring, bad, racy, "
                           "problem <> '' FROM files",
                           -1, &q, nullptr) == SQLITE_OK) {
        while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
            const auto* name = static_cast<const char*>(sqlite3_column_blob(q, 0));
            const int length = sqlite3_column_bytes(q, 0);
            Row r;
            r.nameOffset = static_cast<quint32>(m_names.size());
            r.nameLength = static_cast<quint32>(length);
            m_names.append(name ? name : "", static_cast<size_t>(length));
            r.stamp.mtimeNs = sqlite3_column_int64(q, 1);
            r.stamp.ctimeNs = sqlite3_column_int64(q, 2);
            r.stamp.inode = static_cast<quint64>(sqlite3_column_int64(q, 3));
            r.stamp.size = sqlite3_column_int64(q, 4);
            r.seq = sqlite3_column_int64(q, 5);
            r.firstStart = sqlite3_column_int64(q, 6);
            r.lastStart = sqlite3_column_int64(q, 7);
            r.recurring = sqlite3_column_int(q, 8) != 0;
            r.bad = sqlite3_column_int(q, 9) != 0;
            r.racy = sqlite3_column_int(q, 10) != 0;
            r.noted = !r.bad && sqlite3_column_int(q, 11) != 0;
            r.live = true;
            m_nextSeq = std::max(m_nextSeq, r.seq + 1);
            m_rows.push_back(r);
        }
    } else {
        rc = sqlite3_errcode(m_sql->db);
    }
    sqlite3_finalize(q);
    m_sql->exec("COMMIT");
    rebuildTable();
    if (isDamage(snapshot)) return snapshot;
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void* CalendarStore::allocateLarge(std::size_t bytes) {
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    if (bytes < kHuge / 8) return ::operator new(bytes);
    // A mapping aligned to the huge page size; the slack around it is given back.
    const std::size_t size = (bytes + kHuge - 1) / kHuge * kHuge;
    void* p = ::mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto base = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (base + kHuge - 1) & ~(kHuge - 1);
    if (aligned > base) ::munmap(p, aligned - base);
    if (const std::uintptr_t end = base + size + kHuge; end > aligned + size)
        ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void CalendarStore::freeLarge(void* p, std::size_t bytes) {
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    if (bytes < kHuge / 8) {
        ::operator delete(p);
        return;
    }
    ::munmap(p, (bytes + kHuge - 1) / kHuge * kHuge);
}

// The snapshot is the rows as they lie in memory; it is read back only by a build of the same
// layout. The first figure counts changes of Row that keep its size.
qint64 CalendarStore::snapshotLayout() {
    static_assert(std::is_trivially_copyable_v<Row>);
    return 2'000'000 + static_cast<qint64>(sizeof(Row)) * 100 + static_cast<qint64>(alignof(Row));
}

qint64 CalendarStore::generation() const {
    qint64 g = -1;
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(m_sql->db, "SELECT value FROM meta WHERE key = 'generation'", -1, &q, nullptr) == SQLITE_OK &&
        sqlite3_step(q) == SQLITE_ROW)
        g = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
    return g;
}

int CalendarStore::loadSnapshot() {
    sqlite3_stmt* q = nullptr;
    qint64 token = 0, rowCount = -1, nameBytes = -1;
    int rc = sqlite3_prepare_v2(m_sql->db, "SELECT token, row_count, name_bytes FROM snapshot WHERE id = 1 "
                                           "AND generation = ?1 AND layout = ?2",
                                -1, &q, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(q, 1, m_generation);
        sqlite3_bind_int64(q, 2, snapshotLayout());
        rc = sqlite3_step(q);
        if (rc == SQLITE_ROW) {
            token = sqlite3_column_int64(q, 0);
            rowCount = sqlite3_column_int64(q, 1);
            nameBytes = sqlite3_column_int64(q, 2);
        }
    }
    sqlite3_finalize(q);
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_NOTFOUND : rc;
    if (rowCount < 0 || nameBytes < 0 || rowCount > std::numeric_limits<int>::max() / static_cast<qint64>(sizeof(Row)) ||
        nameBytes > std::numeric_limits<int>::max())
        return SQLITE_CORRUPT;
    // Read straight into place: the blobs are the largest part of the index.
    auto readBlob = [this](sqlite3_int64 id, void* into, int bytes) {
        if (bytes == 0) return SQLITE_OK;
        sqlite3_blob* blob = nullptr;
        int code = sqlite3_blob_open(m_sql->db, "main", "snapshot_data", "data", id, 0, &blob);
        if (code == SQLITE_OK) code = sqlite3_blob_bytes(blob) >= bytes ? sqlite3_blob_read(blob, into, bytes, 0) : SQLITE_CORRUPT;
        sqlite3_blob_close(blob);
        return code;
    };
    m_rows.resize(static_cast<size_t>(rowCount));
    m_names.resize(static_cast<size_t>(nameBytes));
    rc = readBlob(1, m_rows.data(), static_cast<int>(rowCount * static_cast<qint64>(sizeof(Row))));
    if (rc == SQLITE_OK) rc = readBlob(2, m_names.data(), static_cast<int>(nameBytes));
    for (size_t i = 0; rc == SQLITE_OK && i < m_rows.size(); ++i) {
        Row& r = m_rows[i];
        // A damaged cache is read no further.
        if (static_cast<size_t>(r.nameOffset) + r.nameLength > m_names.size() || r.nameLength == 0) rc = SQLITE_CORRUPT;
        r.seen = false;
        if (!r.live) ++m_deadRows;
        m_nextSeq = std::max(m_nextSeq, r.seq + 1);
    }
    if (rc != SQLITE_OK) {
        m_rows.clear();
        m_names.clear();
        m_deadRows = 0;
        m_nextSeq = 1;
        return rc == SQLITE_ERROR ? SQLITE_NOTFOUND : rc;  // no such row: none to read
    }
    m_saved.token = token;
    m_saved.rows = m_rows.size();
    m_saved.nameBytes = m_names.size();
    return SQLITE_OK;
}

bool CalendarStore::writeChangedRows() {
    // Only over the snapshot these rows were read from or last written as, with room for the
    // rows and names added since.
    if (m_saved.token == 0 || m_rows.size() < m_saved.rows || m_names.size() < m_saved.nameBytes) return false;
    sqlite3_stmt* q = nullptr;
    bool same = false;
    if (sqlite3_prepare_v2(m_sql->db,
                           "SELECT s.token = ?1 AND s.row_count = ?2 AND s.name_bytes = ?3 AND s.layout = ?4 AND "
                           "length(r.data) >= ?5 AND length(n.data) >= ?6 FROM snapshot s, snapshot_data r, "
                           "snapshot_data n WHERE s.id = 1 AND r.id = 1 AND n.id = 2",
                           -1, &q, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(q, 1, m_saved.token);
        sqlite3_bind_int64(q, 2, static_cast<sqlite3_int64>(m_saved.rows));
        sqlite3_bind_int64(q, 3, static_cast<sqlite3_int64>(m_saved.nameBytes));
        sqlite3_bind_int64(q, 4, snapshotLayout());
        sqlite3_bind_int64(q, 5, static_cast<sqlite3_int64>(m_rows.size() * sizeof(Row)));
        sqlite3_bind_int64(q, 6, static_cast<sqlite3_int64>(m_names.size()));
        same = sqlite3_step(q) == SQLITE_ROW && sqlite3_column_int(q, 0) == 1;
    }
    sqlite3_finalize(q);
    if (!same) return false;
    auto writeBlob = [this](sqlite3_int64 id, const auto& write) {
        sqlite3_blob* blob = nullptr;
        bool ok = sqlite3_blob_open(m_sql->db, "main", "snapshot_data", "data", id, 1, &blob) == SQLITE_OK && write(blob);
        sqlite3_blob_close(blob);
        return ok;
    };
    std::sort(m_dirtyRows.begin(), m_dirtyRows.end());
    m_dirtyRows.erase(std::unique(m_dirtyRows.begin(), m_dirtyRows.end()), m_dirtyRows.end());
    const bool ok =
        writeBlob(1,
                  [this](sqlite3_blob* blob) {
                      // Runs of changed rows, then the rows added since, each in one write.
                      auto put = [&](size_t from, size_t to) {
                          return sqlite3_blob_write(blob, &m_rows[from], static_cast<int>((to - from) * sizeof(Row)),
                                                    static_cast<int>(from * sizeof(Row))) == SQLITE_OK;
                      };
                      for (size_t i = 0; i < m_dirtyRows.size();) {
                          const size_t from = m_dirtyRows[i];
                          if (from >= m_saved.rows) break;
                          size_t to = from + 1;
                          while (++i < m_dirtyRows.size() && m_dirtyRows[i] == to && to < m_saved.rows) ++to;
                          if (!put(from, to)) return false;
                      }
                      return m_rows.size() == m_saved.rows || put(m_saved.rows, m_rows.size());
                  }) &&
        (m_names.size() == m_saved.nameBytes ||
         writeBlob(2, [this](sqlite3_blob* blob) {
             return sqlite3_blob_write(blob, m_names.data() + m_saved.nameBytes,
                                       static_cast<int>(m_names.size() - m_saved.nameBytes),
                                       static_cast<int>(m_saved.nameBytes)) == SQLITE_OK;
         }));
    if (!ok) return false;
    if (sqlite3_prepare_v2(m_sql->db, "UPDATE snapshot SET generation = ?1, row_count = ?2, name_bytes = ?3 WHERE id = 1", -1,
                           &q, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_int64(q, 1, m_generation);
    sqlite3_bind_int64(q, 2, static_cast<sqlite3_int64>(m_rows.size()));
    sqlite3_bind_int64(q, 3, static_cast<sqlite3_int64>(m_names.size()));
    const bool updated = sqlite3_step(q) == SQLITE_DONE;
    sqlite3_finalize(q);
    return updated;
}

bool CalendarStore::writeWholeSnapshot() {
    compactRows(true);
    // Room for a good many new items before the snapshot is written whole again.
    const size_t rowBytes = (m_rows.size() + m_rows.size() / 8 + 256) * sizeof(Row);
    const size_t nameBytes = m_names.size() + m_names.size() / 8 + 16384;
    qint64 token = 0;
    while (token == 0) token = static_cast<qint64>(QRandomGenerator::system()->generate64() >> 1);
    sqlite3_stmt* q = nullptr;
    bool ok = sqlite3_prepare_v2(m_sql->db, "INSERT OR REPLACE INTO snapshot_data(id, data) VALUES(1, ?1), (2, ?2)", -1, &q,
                                 nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_bind_zeroblob64(q, 1, rowBytes);
        sqlite3_bind_zeroblob64(q, 2, nameBytes);
        ok = sqlite3_step(q) == SQLITE_DONE;
    }
    sqlite3_finalize(q);
    q = nullptr;
    ok = ok &&
         sqlite3_prepare_v2(m_sql->db,
                            "INSERT OR REPLACE INTO snapshot(id, generation, layout, token, row_count, name_bytes) "
                            "VALUES(1, ?1, ?2, ?3, 0, 0)",
                            -1, &q, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_bind_int64(q, 1, m_generation);
        sqlite3_bind_int64(q, 2, snapshotLayout());
        sqlite3_bind_int64(q, 3, token);
        ok = sqlite3_step(q) == SQLITE_DONE;
    }
    sqlite3_finalize(q);
    if (!ok) return false;
    // Now an empty snapshot of this token: the rows and the names go in as rows added to it.
    m_saved.token = token;
    m_saved.rows = 0;
    m_saved.nameBytes = 0;
    m_dirtyRows.clear();
    return writeChangedRows();
}

void CalendarStore::writeSnapshot() {
    if (!m_sql || !m_inSync) return;
    if (!m_sql->exec("BEGIN IMMEDIATE")) return;
    if (generation() != m_generation) {
        // Another program has changed the index since: its rows are not ours to write.
        m_inSync = false;
        m_sql->exec("ROLLBACK");
        return;
    }
    const bool ok = writeChangedRows() || writeWholeSnapshot();
    if (ok && m_sql->exec("COMMIT")) {
        m_snapshotDirty = false;
        m_saved.rows = m_rows.size();
        m_saved.nameBytes = m_names.size();
        m_dirtyRows.clear();
        return;
    }
    const int code = sqlite3_errcode(m_sql->db);
    m_sql->exec("ROLLBACK");
    m_saved = {};
    if (isDamage(code) && !m_indexPath.isEmpty()) {
        // Its pages no longer read: it goes when the store closes, and the next open makes it again.
        qWarning("Calendar index %s is damaged; it is made again at the next open.", qPrintable(m_indexPath));
        m_inSync = false;
        m_indexDamaged = true;
    }
}

void CalendarStore::markDirty(int row) {
    if (static_cast<size_t>(row) >= m_saved.rows) return;  // added since: written with the new rows
    // A store kept open through many changes writes its snapshot whole.
    if (m_dirtyRows.size() >= m_saved.rows / 4 + 64) {
        m_saved = {};
        m_dirtyRows.clear();
        return;
    }
    m_dirtyRows.push_back(static_cast<quint32>(row));
}

int CalendarStore::findRow(QByteArrayView name) const {
    if (m_table.empty()) return -1;
    const size_t mask = m_table.size() - 1;
    for (size_t i = hashOf(name) & mask;; i = (i + 1) & mask) {
        const quint32 slot = m_table[i];
        if (slot == 0) return -1;
        const Row& r = m_rows[slot - 1];
        if (r.nameLength == name.size() && std::memcmp(m_names.data() + r.nameOffset, name.data(), r.nameLength) == 0)
            return static_cast<int>(slot - 1);
    }
}

int CalendarStore::addRow(QByteArrayView name) {
    Row r;
    r.nameOffset = static_cast<quint32>(m_names.size());
    r.nameLength = static_cast<quint32>(name.size());
    m_names.append(name.data(), static_cast<size_t>(name.size()));
    m_rows.push_back(r);
    ++m_deadRows;  // until it is stored
    const int row = static_cast<int>(m_rows.size() - 1);
    if (m_rows.size() * 2 > m_table.size()) {
        rebuildTable();
    } else {
        const size_t mask = m_table.size() - 1;
        size_t i = hashOf(name) & mask;
        while (m_table[i] != 0) i = (i + 1) & mask;
        m_table[i] = static_cast<quint32>(row + 1);
    }
    return row;
}

void CalendarStore::rebuildTable() {
    size_t size = 64;
    while (size < m_rows.size() * 2 + 2) size *= 2;
    m_table.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t row = 0; row < m_rows.size(); ++row) {
        size_t i = hashOf(nameOf(m_rows[row])) & mask;
        while (m_table[i] != 0) i = (i + 1) & mask;
        m_table[i] = static_cast<quint32>(row + 1);
    }
}

void CalendarStore::compactRows(bool always) {
    if (m_deadRows == 0 || (!always && (m_deadRows < 1024 || static_cast<size_t>(m_deadRows) * 2 < m_rows.size())))
        return;
    decltype(m_rows) rows;
    std::string names;
    rows.reserve(m_rows.size() - static_cast<size_t>(m_deadRows));
    for (const Row& r : m_rows) {
        if (!r.live) continue;
        Row moved = r;
        moved.nameOffset = static_cast<quint32>(names.size());
        names.append(m_names, r.nameOffset, r.nameLength);
        rows.push_back(moved);
    }
    m_rows = std::move(rows);
    m_names = std::move(names);
    m_deadRows = 0;
    m_entries.clear();
    // The rows moved: the snapshot is written whole.
    m_saved = {};
    m_dirtyRows.clear();
    rebuildTable();
}

void CalendarStore::listFolder(const QByteArray& path, Listing& out) {
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        out.error = errno ? errno : EIO;
        return;
    }
    struct stat st;
    if (::fstat(::dirfd(dir), &st) == 0 && st.st_size > 0) {
        // A folder's size is about the bytes of its entries.
        const size_t guess = std::min<size_t>(static_cast<size_t>(st.st_size), 64u << 20);
        out.names.reserve(guess);
        out.offsets.reserve(guess / 24);
        out.inodes.reserve(guess / 24);
        out.types.reserve(guess / 24);
    }
    for (;;) {
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (!d) {
            // A listing cut short must not make the files after the break look deleted.
            if (errno != 0) out.error = errno;
            break;
        }
        const size_t n = std::strlen(d->d_name);
        if (!isItemFile(d->d_name, n)) continue;
        out.offsets.push_back(static_cast<quint32>(out.names.size()));
        out.names.insert(out.names.end(), d->d_name, d->d_name + n + 1);
        out.inodes.push_back(d->d_ino);
        out.types.push_back(d->d_type);
    }
    out.dirFd = ::fcntl(::dirfd(dir), F_DUPFD_CLOEXEC, 0);
    ::closedir(dir);
    if (out.dirFd < 0 && !out.error) out.error = errno ? errno : EIO;
}

struct CalendarStore::Found {
    std::vector<Listing::Changed> changed;
    std::vector<Listing::Skipped> skipped;
};

void CalendarStore::check(const Listing& listing, size_t i, Found& found) {
    const QByteArrayView name = listing.name(i);
    struct stat st;
    const int rc = ::fstatat(listing.dirFd, name.data(), &st, 0);
    if (rc != 0 || !S_ISREG(st.st_mode)) {
        // Told about, never opened: reading a FIFO or a device would block.
        if (rc != 0 && errno == ENOENT) return;  // gone since the listing
        found.skipped.push_back({static_cast<quint32>(i), rc != 0 ? errno : 0, rc != 0 ? 0 : st.st_mode});
        return;
    }
    const Stamp stamp = stampOf(st);
    const int row = findRow(name);
    if (row >= 0 && m_rows[row].live) {
        Row& r = m_rows[row];
        r.seen = true;
        if (!r.racy && r.stamp == stamp) return;
    }
    found.changed.push_back({static_cast<quint32>(i), stamp});
}

void CalendarStore::compare(Listing& listing) {
    // One stat per file (through symbolic links, as reading does) and one look-up by its raw
    // name; nothing of an unchanged file is converted. The cost of a listing is the kernel's,
    // per file, so a large folder is stat'ed by several threads; each marks the rows of its
    // own files only.
    const size_t count = listing.offsets.size();
    std::atomic<size_t> next{0};
    std::mutex mutex;
    auto work = [this, &listing, &next, &mutex, count] {
        Found found;
        for (;;) {
            size_t i = next.fetch_add(kStatChunk, std::memory_order_relaxed);
            if (i >= count) break;
            for (const size_t end = std::min(count, i + kStatChunk); i < end; ++i) check(listing, i, found);
        }
        if (found.changed.empty() && found.skipped.empty()) return;
        const std::lock_guard lock(mutex);
        listing.changed.insert(listing.changed.end(), found.changed.begin(), found.changed.end());
        listing.skipped.insert(listing.skipped.end(), found.skipped.begin(), found.skipped.end());
    };
    const size_t threads = threadsFor(count, kFilesPerThread);
    runOnThreads(threads, work);
    // In the order of the listing, as files became known before.
    std::sort(listing.changed.begin(), listing.changed.end(),
              [](const Listing::Changed& x, const Listing::Changed& y) { return x.file < y.file; });
}

void CalendarStore::trust(Listing& listing) {
    Found found;
    for (size_t i = 0; i < listing.offsets.size(); ++i) {
        // A plain file under its indexed name and inode; a file replaced through a rename has
        // another inode, a symbolic link is followed by the stat.
        const int row = listing.types[i] == DT_REG ? findRow(listing.name(i)) : -1;
        if (row >= 0) {
            Row& r = m_rows[row];
            if (r.live && !r.racy && r.stamp.inode == listing.inodes[i]) {
                r.seen = true;
                m_unverified = true;
                continue;
            }
        }
        check(listing, i, found);
    }
    listing.changed = std::move(found.changed);
    listing.skipped = std::move(found.skipped);
}

void CalendarStore::watch() {
    m_notifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_notifyFd < 0) return;
    const int wd = ::inotify_add_watch(m_notifyFd, m_pathBytes.constData(),
                                       IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                           IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (wd < 0) {
        ::close(m_notifyFd);
        m_notifyFd = -1;
    }
}

void CalendarStore::refresh(bool complete) {
    if (!m_loaded) {
        m_loaded = true;
        // Watch first, then list: a change during the listing is reported afterwards. The
        // folder is listed while the index is read.
        watch();
        Listing listing;
        std::thread lister;
        try {
            lister = std::thread([this, &listing] { listFolder(m_pathBytes, listing); });
        } catch (const std::system_error&) {
        }
        struct Join {
            std::thread& t;
            ~Join() {
                if (t.joinable()) t.join();
            }
        } join{lister};
        openIndex();
        loadIndex();
        if (lister.joinable()) lister.join();
        else listFolder(m_pathBytes, listing);
        fullScan(false, &listing, complete);
        if (m_snapshotDirty) writeSnapshot();
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].live && (m_rows[i].bad || m_rows[i].noted)) warn(*entryAt(static_cast<int>(i)));
        return;
    }
    std::vector<QByteArray> changed;
    bool needFull = m_notifyFd < 0 || (complete && m_unverified);
    if (m_notifyFd >= 0) drainNotifications(changed, needFull);
    if (needFull) {
        // Every file compared with its row; what was reported meanwhile is in that as well.
        if (fullScan(true)) m_unverified = false;
        return;
    }
    if (changed.empty()) return;
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    QStringList added;
    begin();
    for (const QByteArray& name : changed) update(name, true, &added, nullptr);
    commit();
    compactRows();
    announce(added);
}

void CalendarStore::drainNotifications(std::vector<QByteArray>& changed, bool& needFullScan) {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_notifyFd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) needFullScan = true;
            break;
        }
        for (char* p = buffer; p < buffer + n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(p);
            if (ev->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) needFullScan = true;
            if (ev->len > 0) {
                const size_t length = ::strnlen(ev->name, ev->len);
                if (isItemFile(ev->name, length)) changed.emplace_back(ev->name, static_cast<qsizetype>(length));
            }
            p += sizeof(inotify_event) + ev->len;
        }
    }
    if (needFullScan && (m_notifyFd >= 0) && !QFileInfo::exists(m_path)) {
        ::close(m_notifyFd);
        m_notifyFd = -1;
    }
}

bool CalendarStore::fullScan(bool announceNew, Listing* listed, bool verify) {
    Listing own;
    if (!listed) {
        listFolder(m_pathBytes, own);
        listed = &own;
    }
    if (listed->error) {
        qWarning("Calendar folder %s cannot be listed: %s", qPrintable(m_path), std::strerror(listed->error));
        return false;
    }
    for (Row& r : m_rows) r.seen = false;
    if (verify) compare(*listed);
    else trust(*listed);
    std::sort(listed->skipped.begin(), listed->skipped.end(),
              [](const Listing::Skipped& x, const Listing::Skipped& y) { return x.file < y.file; });
    for (const Listing::Skipped& k : listed->skipped) warn(skippedEntry(listed->name(k.file), k.error, k.mode));
    std::vector<int> gone;
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].live && !m_rows[i].seen) gone.push_back(static_cast<int>(i));
    if (listed->changed.empty() && gone.empty()) return true;
    QStringList added;
    begin();
    readChanged(*listed, announceNew, &added);
    for (const int row : gone) {
        const QByteArray name = nameOf(m_rows[row]).toByteArray();
        dropEntry(name);
    }
    commit();
    compactRows();
    announce(added);
    return true;
}

// One file read and parsed; made without touching the store, so that several threads can read.
struct CalendarStore::Reading {
    bool gone = false;  // no longer there, or no regular file
    mode_t skippedMode = 0;  // the type of what took the file's place
    Stamp stamp;
    qint64 readNs = 0;  // when the content was taken
    Entry entry;        // what the file says: bad, problem, uid, subjects, span, recurring
    std::shared_ptr<const CalendarFile> file;
};

namespace {

// The fields of the index that come from a file's content.
void describe(const std::shared_ptr<const CalendarFile>& file, const QString& error, CalendarStore::Entry& e) {
    if (!file) {
        e.bad = true;
        e.problem = error;
        return;
    }
    e.bad = false;
    e.problem = file->notes.join(QStringLiteral("; "));
    e.uid = file->uid;
    QStringList lower;
    for (const QString& s : file->subjects) lower << s.toLower();
    e.subjects = lower.join(QChar(0x1F));
    e.firstStart = file->firstStartUtc;
    e.lastStart = file->lastStartUtc;
    e.recurring = file->recurring;
}

}  // namespace

void CalendarStore::read(const QByteArray& full, const Stamp* listed, bool keepFile, Reading& out) {
    out.stamp = listed ? *listed : Stamp{};
    QByteArray data;
    // Without blocking: a FIFO put in the file's place since it was stat'ed is not read.
    const int fd = ::open(full.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {  // gone since it was listed
            out.gone = true;
            return;
        }
        struct stat st;
        if (!listed && ::stat(full.constData(), &st) == 0) out.stamp = stampOf(st);
        out.readNs = nowNs();
        describe(nullptr, errnoText(error), out.entry);
        return;
    }
    struct stat st;
    const bool statted = ::fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        if (statted) out.skippedMode = st.st_mode;
        ::close(fd);
        out.gone = true;
        return;
    }
    out.stamp = stampOf(st);
    const bool ok = readAll(fd, st.st_size, &data);
    const int error = errno;
    out.readNs = nowNs();
    ::close(fd);
    if (!ok) {
        describe(nullptr, errnoText(error), out.entry);
        return;
    }
    QString problem;
    auto file = CalendarFile::parse(data, &problem);
    describe(file, problem, out.entry);
    if (keepFile) out.file = std::move(file);
}

void CalendarStore::readChanged(Listing& listing, bool announceNew, QStringList* added) {
    const auto& changed = listing.changed;
    const size_t threads = threadsFor(changed.size(), kFilesPerReader);
    if (threads <= 1) {
        for (const Listing::Changed& c : changed) update(listing.name(c.file), announceNew, added, &c.stamp);
        return;
    }
    // Many files (a new index, a calendar synchronised from elsewhere): several threads read
    // and parse, a batch at a time, and the results go into the index in the listing's order.
    // The first file is read alone, so that what parsing sets up once is set up by one thread.
    update(listing.name(changed.front().file), announceNew, added, &changed.front().stamp);
    std::vector<Reading> batch;
    for (size_t start = 1; start < changed.size(); start += kReadBatch) {
        const size_t end = std::min(changed.size(), start + kReadBatch);
        batch.assign(end - start, Reading());
        std::atomic<size_t> next{start};
        auto work = [this, &listing, &changed, &batch, &next, start, end] {
            for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < end;) {
                const Listing::Changed& c = changed[i];
                // Parsed files are not kept: most of them are not asked for soon.
                read(m_pathBytes + '/' + listing.name(c.file), &c.stamp, false, batch[i - start]);
            }
        };
        runOnThreads(threads, work);
        for (size_t i = start; i < end; ++i) apply(listing.name(changed[i].file), batch[i - start], announceNew, added);
    }
}

bool CalendarStore::update(QByteArrayView name, bool announceNew, QStringList* added, const Stamp* listed) {
    const QByteArray full = m_pathBytes + '/' + name;
    if (!listed) {
        // Told by inotify: a file whose stat did not change is not read again, unless it was
        // changed within moments of being read.
        const int row = findRow(name);
        struct stat st;
        const int rc = ::stat(full.constData(), &st);
        if (rc != 0 || !S_ISREG(st.st_mode)) {
            const int error = rc != 0 ? errno : 0;
            if (error != ENOENT) warn(skippedEntry(name, error, rc != 0 ? 0 : st.st_mode));
            dropEntry(name);
            return false;
        }
        if (row >= 0 && m_rows[row].live && !m_rows[row].racy && stampOf(st) == m_rows[row].stamp) return false;
    }
    Reading r;
    read(full, listed, true, r);
    return apply(name, r, announceNew, added);
}

bool CalendarStore::apply(QByteArrayView name, Reading& r, bool announceNew, QStringList* added) {
    if (r.gone) {
        if (r.skippedMode != 0) warn(skippedEntry(name, 0, r.skippedMode));
        dropEntry(name);
        return false;
    }
    const int row = findRow(name);
    const bool known = row >= 0 && m_rows[row].live;
    Entry& e = r.entry;
    e.name = QFile::decodeName(name.toByteArray());
    e.mtimeNs = r.stamp.mtimeNs;
    e.size = r.stamp.size;
    e.seq = known ? m_rows[row].seq : m_nextSeq++;
    if (r.file) keepParsed(e.name, {r.stamp, std::move(r.file)});
    else m_parsed.remove(e.name);
    if (e.bad || !e.problem.isEmpty()) warn(e);
    store(name, e, r.stamp, r.readNs);
    if (!known && announceNew && !e.bad && added) *added << e.name;
    return !known;
}

void CalendarStore::index(Entry& e, const QByteArray& data, const Stamp& stamp) {
    QString error;
    auto file = CalendarFile::parse(data, &error);
    describe(file, error, e);
    if (file) keepParsed(e.name, {stamp, file});
    else m_parsed.remove(e.name);
    if (!e.problem.isEmpty()) warn(e);
}

void CalendarStore::store(QByteArrayView name, const Entry& e, const Stamp& stamp, qint64 readNs) {
    int row = findRow(name);
    if (row < 0) row = addRow(name);
    Row& r = m_rows[row];
    if (!r.live) {
        r.live = true;
        --m_deadRows;
    }
    r.stamp = stamp;
    r.seq = e.seq;
    r.firstStart = e.firstStart;
    r.lastStart = e.lastStart;
    r.recurring = e.recurring;
    r.bad = e.bad;
    r.noted = !e.bad && !e.problem.isEmpty();
    // Read within moments of its last change: a change in the same moment may keep the stamp.
    r.racy = std::max(stamp.mtimeNs, stamp.ctimeNs) >= readNs - kRacyNs;
    r.seen = true;
    markDirty(row);
    m_entries.erase(row);
    saveEntry(name, e, stamp, r.racy);
}

void CalendarStore::saveEntry(QByteArrayView name, const Entry& e, const Stamp& stamp, bool racy) {
    sqlite3_stmt* q = m_sql->statement(
        m_sql->save,
        "INSERT OR REPLACE INTO files(name, mtime, ctime, inode, size, seq, uid, subjects, first_start, last_start, "
        "recurring, bad, racy, problem) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
    if (!q) return;
    bindText(q, 1, name);
    sqlite3_bind_int64(q, 2, stamp.mtimeNs);
    sqlite3_bind_int64(q, 3, stamp.ctimeNs);
    sqlite3_bind_int64(q, 4, static_cast<sqlite3_int64>(stamp.inode));
    sqlite3_bind_int64(q, 5, stamp.size);
    sqlite3_bind_int64(q, 6, e.seq);
    bindText(q, 7, e.uid);
    bindText(q, 8, e.subjects);
    sqlite3_bind_int64(q, 9, e.firstStart);
    sqlite3_bind_int64(q, 10, e.lastStart);
    sqlite3_bind_int(q, 11, e.recurring ? 1 : 0);
    sqlite3_bind_int(q, 12, e.bad ? 1 : 0);
    sqlite3_bind_int(q, 13, racy ? 1 : 0);
    bindText(q, 14, e.problem);
    bool saved = sqlite3_step(q) == SQLITE_DONE;
    sqlite3_reset(q);
    saved = saved && dropSubjects(name);
    if (saved && (q = m_sql->statement(m_sql->saveSubject, "INSERT OR IGNORE INTO subjects(subject, name) VALUES(?1, ?2)"))) {
        bindText(q, 2, name);
        for (const QString& subject : e.subjects.split(QChar(0x1F))) {
            bindText(q, 1, subject);
            saved = saved && sqlite3_step(q) == SQLITE_DONE;
            sqlite3_reset(q);
        }
    }
    if (!saved)
        qWarning("Calendar index %s: %s cannot be saved (%s).", qPrintable(m_indexPath), qPrintable(e.name),
                 qPrintable(m_sql->error()));
}

bool CalendarStore::dropSubjects(QByteArrayView name) {
    sqlite3_stmt* q = m_sql->statement(m_sql->dropSubjects, "DELETE FROM subjects WHERE name = ?1");
    if (!q) return false;
    bindText(q, 1, name);
    const bool ok = sqlite3_step(q) == SQLITE_DONE;
    sqlite3_reset(q);
    return ok;
}

void CalendarStore::dropEntry(QByteArrayView name) {
    const int row = findRow(name);
    if (row < 0 || !m_rows[row].live) return;
    m_rows[row].live = false;
    ++m_deadRows;
    markDirty(row);
    m_entries.erase(row);
    m_parsed.remove(QFile::decodeName(name.toByteArray()));
    sqlite3_stmt* q = m_sql->statement(m_sql->drop, "DELETE FROM files WHERE name = ?1");
    if (!q) return;
    bindText(q, 1, name);
    sqlite3_step(q);
    sqlite3_reset(q);
    dropSubjects(name);
}

void CalendarStore::begin() {
    m_changing = m_sql->exec("BEGIN IMMEDIATE");
    if (!m_changing || generation() != m_generation) m_inSync = false;
}

void CalendarStore::commit() {
    const bool bumped = m_sql->exec("UPDATE meta SET value = CAST(value AS INTEGER) + 1 WHERE key = 'generation'");
    if (!bumped) m_inSync = false;
    if (m_changing && !m_sql->exec("COMMIT")) {
        qWarning("Calendar index %s cannot be written: %s", qPrintable(m_indexPath), qPrintable(m_sql->error()));
        m_sql->exec("ROLLBACK");
        m_inSync = false;
    }
    m_changing = false;
    if (m_inSync) m_generation = generation();
    m_snapshotDirty = true;
}

const CalendarStore::Entry* CalendarStore::entryAt(int row) const {
    const auto it = m_entries.find(row);
    if (it != m_entries.end()) return &it->second;
    const Row& r = m_rows[row];
    Entry e;
    e.name = QFile::decodeName(nameOf(r).toByteArray());
    e.mtimeNs = r.stamp.mtimeNs;
    e.size = r.stamp.size;
    e.seq = r.seq;
    e.firstStart = r.firstStart;
    e.lastStart = r.lastStart;
    e.recurring = r.recurring;
    e.bad = r.bad;
    if (sqlite3_stmt* q = m_sql->statement(m_sql->fetch, "SELECT uid, subjects, problem FROM files WHERE name = ?1")) {
        bindText(q, 1, nameOf(r));
        if (sqlite3_step(q) == SQLITE_ROW) {
            e.uid = columnText(q, 0);
            e.subjects = columnText(q, 1);
            e.problem = columnText(q, 2);
        }
        sqlite3_reset(q);
    }
    return &m_entries.emplace(row, std::move(e)).first->second;
}

void CalendarStore::warn(const Entry& e) {
    const QString key = e.name + QLatin1Char('/') + QString::number(e.mtimeNs) + QLatin1Char('/') + QString::number(e.size);
    if (m_warned.contains(key)) return;
    m_warned.insert(key);
    const QString text = e.bad ? QStringLiteral("Calendar file %1 is skipped: %2")
                                     .arg(QDir::toNativeSeparators(m_path + QLatin1Char('/') + e.name), e.problem)
                               : QStringLiteral("Calendar file %1 is read in part: %2")
                                     .arg(QDir::toNativeSeparators(m_path + QLatin1Char('/') + e.name), e.problem);
    qWarning("%s", qPrintable(text));
    if (m_warnings.size() < kWarningLimit) m_warnings << text;
}

void CalendarStore::announce(const QStringList& names) {
    if (names.isEmpty()) return;
    const auto listeners = m_listeners;
    for (const QString& name : names)
        for (const auto& [id, fn] : listeners) fn(name);
}

std::vector<const CalendarStore::Entry*> CalendarStore::candidates(qint64 fromUtc, qint64 toUtc,
                                                                   const QString* subjectLower) const {
    const qint64 lo = fromUtc == kOpenStart ? kOpenStart : fromUtc - kSlack;
    const qint64 hi = toUtc == kOpenEnd ? kOpenEnd : toUtc + kSlack;
    // Rows whose subjects hold the one asked for, found in the index file.
    std::vector<char> withSubject;
    if (subjectLower && m_sql) {
        withSubject.assign(m_rows.size(), 0);
        sqlite3_stmt* q = m_sql->statement(
            m_sql->bySubject, "SELECT name FROM subjects WHERE subject = ?1");
        if (q) {
            bindText(q, 1, *subjectLower);
            while (sqlite3_step(q) == SQLITE_ROW) {
                const auto* name = static_cast<const char*>(sqlite3_column_blob(q, 0));
                const int row = findRow(QByteArrayView(name, sqlite3_column_bytes(q, 0)));
                if (row >= 0) withSubject[row] = 1;
            }
            sqlite3_reset(q);
        }
    }
    std::vector<int> rows;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row& r = m_rows[i];
        if (!r.live || r.bad) continue;
        if (r.lastStart < lo || r.firstStart > hi) continue;
        if (subjectLower && (withSubject.empty() || !withSubject[i])) continue;
        rows.push_back(static_cast<int>(i));
    }
    std::sort(rows.begin(), rows.end(), [this](int a, int b) { return m_rows[a].seq < m_rows[b].seq; });
    std::vector<const Entry*> out;
    out.reserve(rows.size());
    for (const int row : rows) out.push_back(entryAt(row));
    return out;
}

void CalendarStore::keepParsed(const QString& name, Parsed parsed) {
    if (m_parsed.size() >= kParsedCacheLimit) {
        // Series are few and costly to expand: they stay; single items go first.
        for (auto it = m_parsed.begin(); it != m_parsed.end();)
            it = it->file->recurring ? std::next(it) : m_parsed.erase(it);
        if (m_parsed.size() >= kParsedCacheLimit) m_parsed.clear();
    }
    m_parsed.insert(name, std::move(parsed));
}

int CalendarStore::readableCount() const {
    int n = 0;
    for (const Row& r : m_rows)
        if (r.live && !r.bad) ++n;
    return n;
}

const CalendarStore::Entry* CalendarStore::entry(const QString& name) const {
    const int row = findRow(QFile::encodeName(name));
    return row < 0 || !m_rows[row].live ? nullptr : entryAt(row);
}

std::shared_ptr<const CalendarFile> CalendarStore::load(const QString& name) {
    const int row = findRow(QFile::encodeName(name));
    if (row < 0 || !m_rows[row].live || m_rows[row].bad) return nullptr;
    const Stamp stamp = m_rows[row].stamp;
    const auto it = m_parsed.constFind(name);
    if (it != m_parsed.constEnd() && it->stamp == stamp) return it->file;
    QFile f(m_path + QLatin1Char('/') + name);
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    QString error;
    auto file = CalendarFile::parse(f.readAll(), &error);
    if (!file) return nullptr;
    keepParsed(name, {stamp, file});
    return file;
}

void CalendarStore::preload(const std::vector<const Entry*>& entries) {
    struct Job {
        QString name;
        Stamp stamp;
        Reading reading;
    };
    std::vector<Job> jobs;
    for (const Entry* e : entries) {
        const int row = e && !e->bad ? findRow(QFile::encodeName(e->name)) : -1;
        if (row < 0 || !m_rows[row].live) continue;
        const auto it = m_parsed.constFind(e->name);
        if (it != m_parsed.constEnd() && it->stamp == m_rows[row].stamp) continue;
        jobs.push_back({e->name, m_rows[row].stamp, {}});
    }
    const size_t threads = threadsFor(jobs.size(), kFilesPerLoader);
    if (threads <= 1) return;  // load() reads them one by one
    std::atomic<size_t> next{0};
    auto work = [this, &jobs, &next] {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < jobs.size();)
            read(m_pathBytes + '/' + QFile::encodeName(jobs[i].name), &jobs[i].stamp, true, jobs[i].reading);
    };
    runOnThreads(threads, work);
    // Kept under the stamp the index knows, as load() does: a file changed since is read again
    // at the next look at the folder.
    for (Job& job : jobs)
        if (job.reading.file) keepParsed(job.name, {job.stamp, std::move(job.reading.file)});
}

namespace {

constexpr int kLockWaitMs = 10000;
constexpr int kReplaceAttempts = 50;

std::function<void(const QString&)>& beforeReplaceHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}

QString osError(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// The new content of an item beside its file, under a name the folder's index never reads.
struct Temporary {
    QString path;
    qint64 mtimeNs = 0;
    qint64 size = 0;
    void discard() {
        if (!path.isEmpty()) ::unlink(QFile::encodeName(path).constData());
        path.clear();
    }
};

// Writes data to a new temporary file in folder, synced to disk; with the mode of the file
// it will replace, else with the usual mode of a new file. Gives the reason on failure.
std::optional<Temporary> writeTemporary(const QString& folder, const QString& name, const QByteArray& data,
                                        std::optional<mode_t> mode, QString* error) {
    Temporary t;
    int fd = -1;
    for (int i = 0; i < 100 && fd < 0; ++i) {
        t.path = folder + QStringLiteral("/.") + name + QLatin1Char('.') +
                 QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".tmp");
        fd = ::open(QFile::encodeName(t.path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *error = osError(errno);
        return std::nullopt;
    }
    bool ok = !mode || ::fchmod(fd, *mode & 07777) == 0;
    for (qsizetype done = 0; ok && done < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += n;
    }
    struct stat st;
    ok = ok && ::fsync(fd) == 0 && ::fstat(fd, &st) == 0;
    const int e = errno;
    ::close(fd);
    if (!ok) {
        *error = osError(e);
        t.discard();
        return std::nullopt;
    }
    t.mtimeNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    t.size = st.st_size;
    return t;
}

// The whole content of a file, or none with errno set.
std::optional<QByteArray> readWhole(const QString& path, struct stat* st = nullptr) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    QByteArray data;
    struct stat s;
    bool ok = ::fstat(fd, &s) == 0;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        data.append(buffer, n);
    }
    const int e = errno;
    ::close(fd);
    errno = e;
    if (!ok) return std::nullopt;
    if (st) *st = s;
    return data;
}

enum class Replaced { Yes, FileChanged, FileGone, Failed };

// Puts the temporary file in the place of the item's file when the item's file still holds
// what was read. The file is compared first; then the two are exchanged in one step and the
// file taken out is compared again, so that someone else's file that came in between is put
// back at once. Where the file system cannot exchange, the file is renamed over after the
// first comparison.
Replaced replaceIfUnchanged(Temporary& t, const QString& full, const QByteArray& read, const QByteArray& written,
                            int* error) {
    const QByteArray from = QFile::encodeName(t.path);
    const QByteArray to = QFile::encodeName(full);
    const auto now = readWhole(full);
    if (!now) {
        if (errno == ENOENT) return Replaced::FileGone;
        *error = errno;
        return Replaced::Failed;
    }
    if (*now != read) return Replaced::FileChanged;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        // t.path now holds the file that was in place.
        const auto before = readWhole(t.path);
        if (before && *before == read) {
            t.discard();
            return Replaced::Yes;
        }
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0) {
            ::rename(from.constData(), to.constData());
        } else if (const auto out = readWhole(t.path); !out || *out != written) {
            // Ours was replaced in the meantime too: the newest file stays in place.
            ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE);
        }
        t.discard();
        return Replaced::FileChanged;
    }
    if (errno == ENOENT && !QFileInfo::exists(full)) return Replaced::FileGone;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        *error = errno;
        return Replaced::Failed;
    }
    if (::rename(from.constData(), to.constData()) != 0) {
        *error = errno;
        return Replaced::Failed;
    }
    t.path.clear();
    return Replaced::Yes;
}

// Puts the temporary file under a name that no file has; false (and nothing changed) when
// a file of that name exists.
bool placeNew(Temporary& t, const QString& full, int* error) {
    const QByteArray from = QFile::encodeName(t.path);
    const QByteArray to = QFile::encodeName(full);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        t.path.clear();
        return true;
    }
    if (errno == EEXIST) return false;
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        if (::link(from.constData(), to.constData()) == 0) {
            t.discard();
            return true;
        }
        if (errno == EEXIST) return false;
        // Neither exchange nor links here: the name was free when it was chosen under the lock.
        if (!QFileInfo::exists(full) && ::rename(from.constData(), to.constData()) == 0) {
            t.path.clear();
            return true;
        }
        if (QFileInfo::exists(full)) return false;
    }
    *error = errno;
    return false;
}

}  // namespace

// The folder itself is locked: nothing is added to it, and every program that can read it
// can take the lock.
QString CalendarStore::lockPath() const { return m_path; }

void CalendarStore::setBeforeReplaceHook(std::function<void(const QString& path)> hook) {
    beforeReplaceHook() = std::move(hook);
}

namespace {

void throwIfLockTimedOut(const win::ExclusiveFileLock& lock, const QString& folder) {
    if (!lock.mayProceed())
        throw vb::Error(err::OperationFailed,
                        QStringLiteral("The item cannot be saved: another program has been writing in the calendar folder %1 "
                                       "for too long.")
                            .arg(QDir::toNativeSeparators(folder)));
}

}  // namespace

void CalendarStore::write(const QString& name, const QByteArray& data) {
    const QString full = m_path + QLatin1Char('/') + name;
    const QFileInfo existing(full);
    if (existing.exists() && !existing.isWritable())
        throw vb::Error(err::OperationFailed,
                        QStringLiteral("The item cannot be saved: the file %1 is read-only.").arg(QDir::toNativeSeparators(full)));
    const win::ExclusiveFileLock lock(lockPath(), kLockWaitMs);
    throwIfLockTimedOut(lock, m_path);
    struct stat st;
    const bool exists = ::stat(QFile::encodeName(full).constData(), &st) == 0;
    QString error;
    auto t = writeTemporary(m_path, name, data, exists ? std::optional<mode_t>(st.st_mode) : std::nullopt, &error);
    if (!t)
        throw vb::Error(err::OperationFailed, QStringLiteral("The item cannot be saved: the calendar folder %1 cannot be written (%2).")
                                                  .arg(QDir::toNativeSeparators(m_path), error));
    if (::rename(QFile::encodeName(t->path).constData(), QFile::encodeName(full).constData()) != 0) {
        const int e = errno;
        t->discard();
        throw vb::Error(err::OperationFailed, QStringLiteral("The item cannot be saved: writing %1 failed (%2).")
                                                  .arg(QDir::toNativeSeparators(full), osError(e)));
    }
    noteWritten(name, data, t->mtimeNs, t->size);
}

std::shared_ptr<const CalendarFile> CalendarStore::change(const QString& name,
                                                          const std::function<QByteArray(const CalendarFile&)>& make) {
    const QString full = m_path + QLatin1Char('/') + name;
    const QFileInfo existing(full);
    if (existing.exists() && !existing.isWritable())
        throw vb::Error(err::OperationFailed,
                        QStringLiteral("The item cannot be saved: the file %1 is read-only.").arg(QDir::toNativeSeparators(full)));
    const win::ExclusiveFileLock lock(lockPath(), kLockWaitMs);
    throwIfLockTimedOut(lock, m_path);
    for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
        struct stat st;
        const auto current = readWhole(full, &st);
        if (!current) {
            const QString reason = osError(errno);
            throw vb::Error(err::ObjectNotFound, QStringLiteral("The item's file %1 cannot be read: %2")
                                                     .arg(QDir::toNativeSeparators(full), reason));
        }
        QString error;
        const auto file = CalendarFile::parse(*current, &error);
        if (!file)
            throw vb::Error(err::OperationFailed,
                            QStringLiteral("The item's file %1 is not written: it can no longer be read (%2).")
                                .arg(QDir::toNativeSeparators(full), error));
        const QByteArray data = make(*file);
        auto t = writeTemporary(m_path, name, data, st.st_mode, &error);
        if (!t)
            throw vb::Error(err::OperationFailed, QStringLiteral("The item cannot be saved: the calendar folder %1 cannot be written (%2).")
                                                      .arg(QDir::toNativeSeparators(m_path), error));
        if (const auto& hook = beforeReplaceHook()) {
            try {
                hook(full);
            } catch (...) {
                t->discard();
                throw;
            }
        }
        int e = 0;
        switch (replaceIfUnchanged(*t, full, *current, data, &e)) {
        case Replaced::Yes:
            noteWritten(name, data, t->mtimeNs, t->size);
            if (auto written = load(name)) return written;
            return CalendarFile::parse(data, nullptr);
        case Replaced::FileChanged:
            t->discard();
            continue;
        case Replaced::FileGone:
            t->discard();
            throw vb::Error(err::ObjectNotFound, QStringLiteral("The item cannot be saved: its file %1 was deleted meanwhile.")
                                                     .arg(QDir::toNativeSeparators(full)));
        case Replaced::Failed:
            t->discard();
            throw vb::Error(err::OperationFailed, QStringLiteral("The item cannot be saved: writing %1 failed (%2).")
                                                      .arg(QDir::toNativeSeparators(full), osError(e)));
        }
    }
    throw vb::Error(err::OperationFailed,
                    QStringLiteral("The item cannot be saved: another program keeps changing its file %1.")
                        .arg(QDir::toNativeSeparators(full)));
}

QString CalendarStore::add(const QString& uid, const QByteArray& data) {
    const win::ExclusiveFileLock lock(lockPath(), kLockWaitMs);
    throwIfLockTimedOut(lock, m_path);
    for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
        const QString name = newFileName(uid);
        const QString full = m_path + QLatin1Char('/') + name;
        QString error;
        auto t = writeTemporary(m_path, name, data, std::nullopt, &error);
        if (!t)
            throw vb::Error(err::OperationFailed, QStringLiteral("The item cannot be saved: the calendar folder %1 cannot be written (%2).")
                                                      .arg(QDir::toNativeSeparators(m_path), error));
        int e = 0;
        if (placeNew(*t, full, &e)) {
            noteWritten(name, data, t->mtimeNs, t->size);
            return name;
        }
        t->discard();
        if (e != 0)
            throw vb::Error(err::OperationFailed, QStringLiteral("The item cannot be saved: writing %1 failed (%2).")
                                                      .arg(QDir::toNativeSeparators(full), osError(e)));
    }
    throw vb::Error(err::OperationFailed, QStringLiteral("The item cannot be saved: no free file name in the calendar folder %1.")
                                              .arg(QDir::toNativeSeparators(m_path)));
}

void CalendarStore::noteWritten(const QString& name, const QByteArray& data, qint64 mtimeNs, qint64 size) {
    if (!m_loaded) refresh();
    // The stamp of the content written: its time and size; the inode and the change time
    // are those of the temporary file before it took the file's place, so they are left out
    // and the file is read once more at the next look (it would be anyway: it is that new).
    Stamp stamp;
    stamp.mtimeNs = mtimeNs;
    stamp.size = size;
    const qint64 readNs = nowNs();
    const QByteArray raw = QFile::encodeName(name);
    const int row = findRow(raw);
    Entry e;
    e.name = name;
    e.mtimeNs = stamp.mtimeNs;
    e.size = stamp.size;
    e.seq = row >= 0 && m_rows[row].live ? m_rows[row].seq : m_nextSeq++;
    index(e, data, stamp);
    begin();
    store(raw, e, stamp, readNs);
    commit();
}

void CalendarStore::remove(const QString& name) {
    const QString full = m_path + QLatin1Char('/') + name;
    QFile f(full);
    if (f.exists() && !f.remove())
        throw vb::Error(err::OperationFailed, QStringLiteral("The item cannot be deleted: %1 (%2).")
                                                  .arg(QDir::toNativeSeparators(full), f.errorString()));
    if (m_sql) {
        begin();
        dropEntry(QFile::encodeName(name));
        commit();
    }
    compactRows();
}

QString CalendarStore::newFileName(const QString& uid) const {
    QString base;
    for (const QChar c : uid) {
        const bool safe = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_') ||
                          c == QLatin1Char('.') || c == QLatin1Char('@');
        base += safe ? c : QLatin1Char('_');
    }
    if (base.isEmpty() || base.startsWith(QLatin1Char('.')) || base.size() > 200)
        base = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString name = base + QStringLiteral(".ics");
    while (QFileInfo::exists(m_path + QLatin1Char('/') + name))
        name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".ics");
    return name;
}

int CalendarStore::addListener(Listener listener) {
    const int id = m_nextListener++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void CalendarStore::removeListener(int id) {
    std::erase_if(m_listeners, [id](const auto& p) { return p.first == id; });
}

}  // namespace outlook
