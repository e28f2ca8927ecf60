#include "platform/outlook/calendarstore.h"

#include "platform/outlook/constants.h"
#include "platform/vb/error.h"
#include "platform/win/filelock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>
#include <QtDebug>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace outlook {
namespace {

constexpr int kIndexVersion = 1;
constexpr int kParsedCacheLimit = 4096;
constexpr int kWarningLimit = 1000;
constexpr qint64 kSlack = 2 * 86400;  // floating times may have been indexed in another zone

QHash<QString, std::weak_ptr<CalendarStore>>& registry() {
    static QHash<QString, std::weak_ptr<CalendarStore>> r;
    return r;
}

bool isItemFile(const char* name) {
    const size_t n = std::strlen(name);
    return n > 4 && name[0] != '.' && std::strcmp(name + n - 4, ".ics") == 0;
}

bool statFile(const QString& path, qint64* mtimeNs, qint64* size) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *mtimeNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    *size = st.st_size;
    return true;
}

// The entry of a .ics name that is no readable regular file (stat gave rc and st).
CalendarStore::Entry skippedEntry(const QString& name, int rc, const struct stat& st) {
    CalendarStore::Entry e;
    e.name = name;
    e.bad = true;
    e.problem = rc != 0 ? QString::fromLocal8Bit(std::strerror(errno))
                : S_ISDIR(st.st_mode) ? QStringLiteral("it is a folder")
                                      : QStringLiteral("it is no regular file");
    return e;
}

QString indexFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty()) base = QDir::tempPath();
    return base + QStringLiteral("/horalind/calendar-index");
}

}  // namespace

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

CalendarStore::CalendarStore(QString path) : m_path(std::move(path)) {}

CalendarStore::~CalendarStore() {
    if (m_notifyFd >= 0) ::close(m_notifyFd);
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
    auto& r = registry();
    auto it = r.find(m_path);
    if (it != r.end() && it->expired()) r.erase(it);
}

void CalendarStore::openIndex() {
    m_connection = QStringLiteral("hl-calendar-index-%1").arg(reinterpret_cast<quintptr>(this));
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    const QString folder = indexFolder();
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(m_path.toUtf8(), QCryptographicHash::Sha1).toHex().left(24));
    m_indexPath = folder + QLatin1Char('/') + hash + QStringLiteral(".sqlite");
    bool ok = QDir().mkpath(folder);
    if (ok) {
        m_db.setDatabaseName(m_indexPath);
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        ok = m_db.open();
    }
    if (!ok) {
        qWarning("Calendar index %s cannot be opened (%s); the index of %s is kept in memory only.",
                 qPrintable(m_indexPath), qPrintable(m_db.lastError().text()), qPrintable(m_path));
        m_indexPath.clear();
        m_db.setDatabaseName(QStringLiteral(":memory:"));
        m_db.open();
    }
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT)"));
    int version = 0;
    if (q.exec(QStringLiteral("SELECT value FROM meta WHERE key='version'")) && q.next()) version = q.value(0).toInt();
    if (version != kIndexVersion) {
        q.exec(QStringLiteral("DROP TABLE IF EXISTS files"));
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('version', ?)"));
        q.addBindValue(kIndexVersion);
        q.exec();
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('folder', ?)"));
        q.addBindValue(m_path);
        q.exec();
    }
    q.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS files(name TEXT PRIMARY KEY, mtime INTEGER, size INTEGER, seq INTEGER, "
        "uid TEXT, subjects TEXT, first_start INTEGER, last_start INTEGER, recurring INTEGER, bad INTEGER, "
        "problem TEXT)"));
}

void CalendarStore::loadIndex() {
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT name, mtime, size, seq, uid, subjects, first_start, last_start, recurring, "
                               "bad, problem FROM files")))
        return;
    while (q.next()) {
        Entry e;
        e.name = q.value(0).toString();
        e.mtimeNs = q.value(1).toLongLong();
        e.size = q.value(2).toLongLong();
        e.seq = q.value(3).toLongLong();
        e.uid = q.value(4).toString();
        e.subjects = q.value(5).toString();
        e.firstStart = q.value(6).toLongLong();
        e.lastStart = q.value(7).toLongLong();
        e.recurring = q.value(8).toBool();
        e.bad = q.value(9).toBool();
        e.problem = q.value(10).toString();
        m_nextSeq = std::max(m_nextSeq, e.seq + 1);
        m_entries.insert(e.name, e);
    }
}

void CalendarStore::refresh() {
    if (!m_loaded) {
        openIndex();
        loadIndex();
        // Watch first, then list: a change during the listing is reported afterwards.
        m_notifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_notifyFd >= 0) {
            const int wd = ::inotify_add_watch(m_notifyFd, QFile::encodeName(m_path).constData(),
                                               IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                                   IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
            if (wd < 0) {
                ::close(m_notifyFd);
                m_notifyFd = -1;
            }
        }
        m_loaded = true;
        fullScan(false);
        for (const auto& e : std::as_const(m_entries))
            if (e.bad || !e.problem.isEmpty()) warn(e);
        return;
    }
    if (m_notifyFd < 0) {
        fullScan(true);
        return;
    }
    QStringList changed;
    bool needFull = false;
    drainNotifications(changed, needFull);
    if (needFull) {
        fullScan(true);
        return;
    }
    if (changed.isEmpty()) return;
    changed.removeDuplicates();
    QStringList added;
    m_db.transaction();
    for (const QString& name : std::as_const(changed)) update(name, true, &added);
    m_db.commit();
    announce(added);
}

void CalendarStore::drainNotifications(QStringList& changed, bool& needFullScan) {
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
            if (ev->len > 0 && isItemFile(ev->name)) changed << QFile::decodeName(ev->name);
            p += sizeof(inotify_event) + ev->len;
        }
    }
    if (needFullScan && (m_notifyFd >= 0) && !QFileInfo::exists(m_path)) {
        ::close(m_notifyFd);
        m_notifyFd = -1;
    }
}

void CalendarStore::fullScan(bool announceNew) {
    DIR* dir = ::opendir(QFile::encodeName(m_path).constData());
    if (!dir) {
        qWarning("Calendar folder %s cannot be listed: %s", qPrintable(m_path), std::strerror(errno));
        return;
    }
    QSet<QString> seen;
    QStringList added;
    m_db.transaction();
    const int dfd = ::dirfd(dir);
    while (const dirent* d = ::readdir(dir)) {
        if (!isItemFile(d->d_name)) continue;
        struct stat st;
        const QString name = QFile::decodeName(d->d_name);
        const int rc = ::fstatat(dfd, d->d_name, &st, 0);
        if (rc != 0 || !S_ISREG(st.st_mode)) {
            // Told about, never opened: reading a FIFO or a device would block.
            warn(skippedEntry(name, rc, st));
            continue;
        }
        seen.insert(name);
        const qint64 mtime = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        const auto it = m_entries.constFind(name);
        if (it != m_entries.constEnd() && it->mtimeNs == mtime && it->size == st.st_size) continue;
        update(name, announceNew, &added);
    }
    ::closedir(dir);
    QStringList gone;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (!seen.contains(it.key())) gone << it.key();
    for (const QString& name : std::as_const(gone)) dropEntry(name);
    m_db.commit();
    announce(added);
}

bool CalendarStore::update(const QString& name, bool announceNew, QStringList* added) {
    const QString full = m_path + QLatin1Char('/') + name;
    qint64 mtime = 0, size = 0;
    if (!statFile(full, &mtime, &size)) {
        struct stat st;
        const int rc = ::stat(QFile::encodeName(full).constData(), &st);
        if (rc == 0 || errno != ENOENT) warn(skippedEntry(name, rc, st));
        dropEntry(name);
        return false;
    }
    auto it = m_entries.find(name);
    const bool isNew = it == m_entries.end();
    if (!isNew && it->mtimeNs == mtime && it->size == size) return false;
    QFile f(full);
    QByteArray data;
    if (f.open(QIODevice::ReadOnly)) data = f.readAll();
    Entry e;
    e.name = name;
    e.mtimeNs = mtime;
    e.size = size;
    e.seq = isNew ? m_nextSeq++ : it->seq;
    if (!f.isOpen()) {
        e.bad = true;
        e.problem = f.errorString();
    } else {
        index(e, data);
    }
    if (e.bad) warn(e);
    m_entries.insert(name, e);
    saveEntry(e);
    if (isNew && announceNew && !e.bad && added) *added << name;
    return isNew;
}

void CalendarStore::index(Entry& e, const QByteArray& data) {
    QString error;
    auto file = CalendarFile::parse(data, &error);
    if (!file) {
        e.bad = true;
        e.problem = error;
        m_parsed.remove(e.name);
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
    keepParsed(e.name, {e.mtimeNs, e.size, file});
    if (!e.problem.isEmpty()) warn(e);
}

void CalendarStore::saveEntry(const Entry& e) {
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO files(name, mtime, size, seq, uid, subjects, first_start, "
                             "last_start, recurring, bad, problem) VALUES(?,?,?,?,?,?,?,?,?,?,?)"));
    q.addBindValue(e.name);
    q.addBindValue(e.mtimeNs);
    q.addBindValue(e.size);
    q.addBindValue(e.seq);
    q.addBindValue(e.uid);
    q.addBindValue(e.subjects);
    q.addBindValue(e.firstStart);
    q.addBindValue(e.lastStart);
    q.addBindValue(e.recurring ? 1 : 0);
    q.addBindValue(e.bad ? 1 : 0);
    q.addBindValue(e.problem);
    q.exec();
}

void CalendarStore::dropEntry(const QString& name) {
    if (m_entries.remove(name) == 0) return;
    m_parsed.remove(name);
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM files WHERE name = ?"));
    q.addBindValue(name);
    q.exec();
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
    std::vector<const Entry*> out;
    out.reserve(m_entries.size() / 8 + 8);
    const qint64 lo = fromUtc == kOpenStart ? kOpenStart : fromUtc - kSlack;
    const qint64 hi = toUtc == kOpenEnd ? kOpenEnd : toUtc + kSlack;
    for (const auto& e : m_entries) {
        if (e.bad) continue;
        if (e.lastStart < lo || e.firstStart > hi) continue;
        if (subjectLower && !e.subjects.split(QChar(0x1F)).contains(*subjectLower)) continue;
        out.push_back(&e);
    }
    std::sort(out.begin(), out.end(), [](const Entry* a, const Entry* b) { return a->seq < b->seq; });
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
    for (const auto& e : m_entries)
        if (!e.bad) ++n;
    return n;
}

const CalendarStore::Entry* CalendarStore::entry(const QString& name) const {
    const auto it = m_entries.constFind(name);
    return it == m_entries.constEnd() ? nullptr : &*it;
}

std::shared_ptr<const CalendarFile> CalendarStore::load(const QString& name) {
    const Entry* e = entry(name);
    if (!e || e->bad) return nullptr;
    const auto it = m_parsed.constFind(name);
    if (it != m_parsed.constEnd() && it->mtimeNs == e->mtimeNs && it->size == e->size) return it->file;
    QFile f(m_path + QLatin1Char('/') + name);
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    QString error;
    auto file = CalendarFile::parse(f.readAll(), &error);
    if (!file) return nullptr;
    keepParsed(name, {e->mtimeNs, e->size, file});
    return file;
}

std::shared_ptr<const CalendarFile> CalendarStore::loadForWrite(const QString& name) {
    const QString full = m_path + QLatin1Char('/') + name;
    QFile f(full);
    if (!f.open(QIODevice::ReadOnly))
        throw vb::Error(err::ObjectNotFound,
                        QStringLiteral("The item's file %1 cannot be read: %2")
                            .arg(QDir::toNativeSeparators(full), f.errorString()));
    QString error;
    auto file = CalendarFile::parse(f.readAll(), &error);
    if (!file)
        throw vb::Error(err::OperationFailed,
                        QStringLiteral("The item's file %1 is not written: it can no longer be read (%2).")
                            .arg(QDir::toNativeSeparators(full), error));
    return file;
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
    auto it = m_entries.find(name);
    Entry e;
    e.name = name;
    e.mtimeNs = mtimeNs;
    e.size = size;
    e.seq = it == m_entries.end() ? m_nextSeq++ : it->seq;
    index(e, data);
    m_entries.insert(name, e);
    saveEntry(e);
}

void CalendarStore::remove(const QString& name) {
    const QString full = m_path + QLatin1Char('/') + name;
    QFile f(full);
    if (f.exists() && !f.remove())
        throw vb::Error(err::OperationFailed, QStringLiteral("The item cannot be deleted: %1 (%2).")
                                                  .arg(QDir::toNativeSeparators(full), f.errorString()));
    dropEntry(name);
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
