#include "platform/outlook/calendarstore.h"

#include "platform/outlook/constants.h"
#include "platform/vb/error.h"
#include "platform/win/filelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>
#include <QUuid>
#include <QtDebug>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace outlook {
namespace {

constexpr int kParsedCacheLimit = 4096;
constexpr int kWarningLimit = 1000;
// Dates and times without a zone are read in the zone of the moment: a file holding such times
// is indexed with its span widened by the widest gap between two zones' offsets (26 hours)
// and a change of summer time.
constexpr qint64 kFloatingSlack = 27 * 3600;
// A file or folder whose times lie this close to the moment it was looked at may be changed
// again without a change of its times: it is looked at again next time. Times without a part
// of a second come from a clock that counts whole seconds (or two); other clocks step by a
// tick of the kernel at most.
constexpr qint64 kCoarseClockNs = 2'000'000'000;
constexpr qint64 kFineClockNs = 100'000'000;
// At least this many files per thread are stat'ed in parallel.
constexpr size_t kFilesPerThread = 2048;
constexpr size_t kMaxThreads = 8;
// At least this many files per thread are read and parsed in parallel.
constexpr size_t kFilesPerReader = 32;

// The open stores by folder. Never destroyed: a store held by a program's global may end after
// every other static object, when the program ends by exit() (as Qt ends it when the display
// goes away), and it takes itself out of here as it ends.
QHash<QString, std::weak_ptr<CalendarStore>>& registry() {
    static auto* r = new QHash<QString, std::weak_ptr<CalendarStore>>;
    return *r;
}

std::function<void(CalendarStore::Stamp&)>& folderTimesHook() {
    static std::function<void(CalendarStore::Stamp&)> hook;
    return hook;
}

bool isItemFile(const char* name, size_t n) {
    return n > 4 && name[0] != '.' && std::memcmp(name + n - 4, ".ics", 4) == 0;
}

// Visits each item file of a folder as readdir lists it, visit(entry, name length) returning
// false to stop; gives 0, or the errno of a folder that could not be listed whole (a listing cut
// short must not make the files after the break look deleted).
template <typename Visit>
int eachItemFile(const QByteArray& path, Visit visit) {
    DIR* dir = ::opendir(path.constData());
    if (!dir) return errno ? errno : EIO;
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (!d) {
            error = errno;
            break;
        }
        const size_t n = std::strlen(d->d_name);
        if (isItemFile(d->d_name, n) && !visit(*d, n)) break;
    }
    ::closedir(dir);
    return error;
}

// The listing sum of a folder's item files (see listingHash), in one pass that keeps nothing;
// none when the folder cannot be listed whole or an item file is not listed as a plain file
// (such a file is compared by its stat).
std::optional<quint64> listingSumOf(const QByteArray& path) {
    quint64 sum = 0;
    bool plain = true;
    const int error = eachItemFile(path, [&](const dirent& d, size_t n) {
        plain = d.d_type == DT_REG;
        if (plain) sum ^= listingHash(QByteArrayView(d.d_name, static_cast<qsizetype>(n)), d.d_ino);
        return plain;
    });
    return error == 0 && plain ? std::optional<quint64>(sum) : std::nullopt;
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

// Whether a change made after `at` could leave these times as they are.
bool isRacy(const CalendarStore::Stamp& s, qint64 at) {
    const bool coarse = s.mtimeNs % 1000000000 == 0 && s.ctimeNs % 1000000000 == 0;
    return std::max(s.mtimeNs, s.ctimeNs) >= at - (coarse ? kCoarseClockNs : kFineClockNs);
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

// How many threads share the work on items: one per perThread items, at most kMaxThreads
// and the processors there are; 0 or 1 means the calling thread alone.
size_t threadsFor(size_t items, size_t perThread) {
    return std::min({kMaxThreads, items / perThread, static_cast<size_t>(std::max(1u, std::thread::hardware_concurrency()))});
}

// Runs work(i) for every i below count, on the calling thread and on as many more as the
// count asks for, and waits for all of them. A thread the system refuses only means fewer
// helpers.
template <typename Work>
void forEachOnThreads(size_t count, size_t perThread, const Work& work) {
    const size_t threads = threadsFor(count, perThread);
    if (threads <= 1) {
        for (size_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::atomic<size_t> next{0};
    auto run = [&] {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(i);
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(run);
        } catch (const std::system_error&) {
            break;
        }
    }
    run();
    for (auto& t : helpers) t.join();
}

// Whether an event of the file has a date or time read in the zone of the moment (no UTC
// time, no zone the file or the system knows).
bool hasFloatingTimes(const CalendarFile& file) {
    auto floating = [&file](const ical::Component& ev) {
        for (const char* name : {"DTSTART", "DTEND", "RDATE", "RECURRENCE-ID"}) {
            for (const auto* p : ev.all(name)) {
                if (p->value.trimmed().endsWith('Z') || p->value.trimmed().endsWith('z')) continue;
                const auto tzid = p->param("TZID");
                if (!tzid || tzid->isEmpty() || !file.zones->knows(*tzid)) return true;
            }
        }
        return false;
    };
    if (floating(file.masterEvent())) return true;
    for (const auto& e : file.overrides)
        if (floating(file.root.children[e.index])) return true;
    for (const auto& other : file.others())
        if (hasFloatingTimes(*other)) return true;
    return false;
}

// The fields of an entry that come from a file's content.
void describe(const std::shared_ptr<const CalendarFile>& file, const QString& error, CalendarStore::Entry& e) {
    if (!file) {
        e.bad = true;
        e.problem = error;
        return;
    }
    e.bad = false;
    e.problem = file->notes.join(QStringLiteral("; "));
    e.uid = file->uid;
    // The span and the subjects of all the file's items.
    QStringList lower;
    e.firstStart = file->firstStartUtc;
    e.lastEnd = file->lastEndUtc;
    e.recurring = false;
    auto take = [&](const CalendarFile& item) {
        for (const QString& s : item.subjects) lower << s.toLower();
        e.firstStart = std::min(e.firstStart, item.firstStartUtc);
        e.lastEnd = std::max(e.lastEnd, item.lastEndUtc);
        e.recurring = e.recurring || item.recurring;
    };
    take(*file);
    for (const auto& other : file->others()) take(*other);
    e.subjects = lower.join(QChar(0x1F));
    if (hasFloatingTimes(*file)) {
        e.firstStart -= kFloatingSlack;
        if (e.lastEnd != kOpenEnd) e.lastEnd += kFloatingSlack;
    }
}

}  // namespace

// The item files of a folder as one listing saw them.
struct CalendarStore::Listing {
    std::vector<QByteArray> names;
    std::vector<quint64> inodes;       // as the listing gives them
    std::vector<unsigned char> types;  // DT_REG, DT_LNK, DT_UNKNOWN, ...
    int error = 0;                     // errno of a listing that failed
};

// One file read and parsed; made without touching the store, so that several threads can read.
struct CalendarStore::Reading {
    bool gone = false;       // no longer there, or no regular file
    mode_t skippedMode = 0;  // the type of what took the file's place
    int statError = 0;       // why it could not be stat'ed (ENOENT: gone)
    Stamp stamp;
    qint64 readNs = 0;  // when the content was taken
    Entry entry;        // what the file says: bad, problem, uid, subjects, span, recurring
    std::shared_ptr<const CalendarFile> file;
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
    m_notifier.reset();
    if (m_notifyFd >= 0) ::close(m_notifyFd);
    m_index.reset();
    auto& r = registry();
    auto it = r.find(m_path);
    if (it != r.end() && it->expired()) r.erase(it);
}

void CalendarStore::setFolderTimesHook(std::function<void(Stamp&)> hook) { folderTimesHook() = std::move(hook); }

CalendarIndex& CalendarStore::index() {
    if (!m_index) m_index = std::make_unique<CalendarIndex>(m_path);
    return *m_index;
}

bool CalendarStore::recoverIndex() {
    if (!index().damaged()) return false;
    // Made again from the folder: every file is read as in a new index.
    m_index->remake();
    m_entries.clear();
    m_checked.clear();
    syncFolder(false);
    return true;
}

void CalendarStore::refresh() {
    const bool first = !m_loaded;
    m_loaded = true;
    drainNotifications();
    m_checked.clear();
    syncFolder(!first);
    recoverIndex();
    if (!first) return;
    for (const Entry& e : index().noted()) warn(e);
}

int CalendarStore::changeHandle() {
    if (m_notifyFd >= 0) return m_notifyFd;
    watch();
    // What came in before the watch began is announced now.
    if (m_loaded && m_notifyFd >= 0) syncFolder(true);
    return m_notifyFd;
}

void CalendarStore::watch() {
    m_notifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_notifyFd < 0) return;
    // The folder's entries (a file added, replaced, renamed or deleted): what its times tell;
    // and a file written in place, for the change notice.
    const int wd = ::inotify_add_watch(m_notifyFd, m_pathBytes.constData(),
                                       IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF |
                                           IN_MOVE_SELF | IN_ONLYDIR);
    if (wd < 0) {
        ::close(m_notifyFd);
        m_notifyFd = -1;
    }
}

void CalendarStore::drainNotifications() {
    if (m_notifyFd < 0) return;
    alignas(inotify_event) char buffer[16 * 1024];
    ssize_t n;
    while ((n = ::read(m_notifyFd, buffer, sizeof buffer)) > 0) {
        if (m_changeListeners.empty() || !m_notifier) continue;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF)) m_changed.insert(QString());
            else if (event->len > 0) m_changed.insert(QFile::decodeName(event->name));
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    if (m_changed.isEmpty() || !m_notifier || m_tellQueued) return;
    m_tellQueued = true;
    QTimer::singleShot(0, m_notifier.get(), [this] { tellChanges(); });
}

bool CalendarStore::follow() {
    if (m_notifier) return true;
    if (changeHandle() < 0) return false;
    m_notifier = std::make_unique<QSocketNotifier>(m_notifyFd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
        try {
            refresh();
        } catch (const vb::Error&) {
            // A folder that went away: what was heard before is still told.
            drainNotifications();
        }
    });
    return true;
}

void CalendarStore::tellChanges() {
    m_tellQueued = false;
    const QSet<QString> names = std::exchange(m_changed, {});
    const auto listeners = m_changeListeners;
    for (const QString& name : names)
        for (const auto& [id, fn] : listeners) fn(name);
}

int CalendarStore::addChangeListener(Listener listener) {
    const int id = m_nextListener++;
    m_changeListeners.emplace_back(id, std::move(listener));
    return id;
}

void CalendarStore::removeChangeListener(int id) {
    std::erase_if(m_changeListeners, [id](const auto& p) { return p.first == id; });
}

void CalendarStore::syncFolder(bool announceNew) {
    struct stat st;
    if (::stat(m_pathBytes.constData(), &st) != 0) {
        qWarning("Calendar folder %s cannot be read: %s", qPrintable(m_path), std::strerror(errno));
        return;
    }
    // The times before the listing: a change during the listing makes them differ next time.
    Stamp folder = stampOf(st);
    if (const auto& hook = folderTimesHook()) hook(folder);
    const qint64 listedAt = nowNs();
    const CalendarIndex::FolderState saved = index().folder();
    if (saved.known && !saved.racy && saved.stamp == folder) return;
    ++m_counts.listings;
    // Most changes of the folder's times are this store's own writes, which the index already
    // holds: then the listing's names and inodes sum to the index's, and nothing is compared.
    const auto sum = saved.known ? listingSumOf(m_pathBytes) : std::nullopt;
    if (!sum || *sum != index().listingSum()) {
        Listing listing;
        listFolder(m_pathBytes, listing);
        if (listing.error) {
            qWarning("Calendar folder %s cannot be listed: %s", qPrintable(m_path), std::strerror(listing.error));
            return;
        }
        applyListing(listing, announceNew);
    }
    if (m_index->damaged()) return;
    m_index->begin();
    m_index->setFolder({folder, isRacy(folder, listedAt), true});
    m_index->commit();
}

void CalendarStore::listFolder(const QByteArray& path, Listing& out) {
    out.error = eachItemFile(path, [&out](const dirent& d, size_t n) {
        out.names.emplace_back(d.d_name, static_cast<qsizetype>(n));
        out.inodes.push_back(d.d_ino);
        out.types.push_back(d.d_type);
        return true;
    });
}

void CalendarStore::applyListing(Listing& listing, bool announceNew) {
    // The listing and the index, both in the order of the names' bytes, walked side by side.
    std::vector<quint32> order(listing.names.size());
    for (quint32 i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&listing](quint32 a, quint32 b) { return listing.names[a] < listing.names[b]; });
    std::vector<quint32> unsure;  // listed under another inode, or not as a plain file: stat'ed
    std::vector<quint32> fresh;   // not in the index
    std::vector<QByteArray> gone;
    size_t at = 0;
    const bool read = index().forEachListed([&](QByteArrayView name, quint64 listedInode) {
        while (at < order.size() && QByteArrayView(listing.names[order[at]]) < name) fresh.push_back(order[at++]);
        if (at < order.size() && QByteArrayView(listing.names[order[at]]) == name) {
            const quint32 i = order[at++];
            if (listing.types[i] != DT_REG || listing.inodes[i] != listedInode) unsure.push_back(i);
        } else {
            gone.emplace_back(name.toByteArray());
        }
    });
    if (!read) return;
    while (at < order.size()) fresh.push_back(order[at++]);

    // A file listed under another inode than the index's is compared by its stat: only one
    // that differs from the index is read.
    std::vector<std::optional<Entry>> known(unsure.size());
    for (size_t k = 0; k < unsure.size(); ++k) known[k] = m_index->entry(listing.names[unsure[k]]);
    std::vector<char> same(unsure.size(), 0);
    forEachOnThreads(unsure.size(), kFilesPerThread, [&](size_t k) {
        struct stat st;
        const QByteArray full = m_pathBytes + '/' + listing.names[unsure[k]];
        same[k] = known[k] && !known[k]->racy && ::stat(full.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
                  stampOf(st) == known[k]->stamp;
    });
    m_counts.stats += static_cast<int>(unsure.size());
    std::vector<QByteArray> names;
    std::vector<quint64> inodes;
    for (const quint32 i : fresh) {
        names.push_back(listing.names[i]);
        inodes.push_back(listing.inodes[i]);
    }
    m_index->begin();
    for (size_t k = 0; k < unsure.size(); ++k) {
        const quint32 i = unsure[k];
        if (same[k]) {
            m_index->setListedInode(listing.names[i], listing.inodes[i]);
            continue;
        }
        names.push_back(listing.names[i]);
        inodes.push_back(listing.inodes[i]);
    }
    for (const QByteArray& name : gone) {
        m_index->drop(name);
        forget(QFile::decodeName(name));
    }
    m_index->commit();
    QStringList added;
    readInto(names, inodes, fresh.size(), announceNew, &added);
    announce(added);
}

void CalendarStore::read(const QByteArray& full, bool keepFile, Reading& out, bool span) {
    QByteArray data;
    // Without blocking: a FIFO put in the file's place is not read.
    const int fd = ::open(full.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {  // gone since it was listed
            out.gone = true;
            return;
        }
        struct stat st;
        if (::stat(full.constData(), &st) == 0) out.stamp = stampOf(st);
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
    auto file = CalendarFile::parse(data, &problem, span);
    describe(file, problem, out.entry);
    if (keepFile) out.file = std::move(file);
}

void CalendarStore::readInto(const std::vector<QByteArray>& names, const std::vector<quint64>& listedInodes,
                             size_t freshCount, bool announceNew, QStringList* added) {
    if (names.empty()) return;
    // The first file is read alone, so that what parsing sets up once is set up by one thread.
    // Parsed files are kept only when few: most of many are not asked for soon.
    const size_t count = names.size();
    const bool keep = count <= 64;
    std::vector<Reading> readings(count);
    auto readOne = [&](size_t i) { read(m_pathBytes + '/' + names[i], keep, readings[i]); };
    auto applyOne = [&](size_t i) {
        apply(names[i], readings[i], listedInodes[i], i < freshCount, announceNew, added);
        readings[i] = Reading();
    };
    m_counts.parses += static_cast<int>(count);
    readOne(0);
    index().begin();
    applyOne(0);
    // Many files (a new index, a calendar synchronised from elsewhere) are read and parsed by
    // helper threads while this one puts them into the index in their order.
    const size_t helpers = threadsFor(count - 1, kFilesPerReader);
    std::vector<std::thread> threads;
    std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[count]);
    for (size_t i = 0; i < count; ++i) ready[i].store(false, std::memory_order_relaxed);
    std::atomic<size_t> next{1};
    std::mutex mutex;
    std::condition_variable readyChanged;
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            readOne(i);
            ready[i].store(true, std::memory_order_release);
            { const std::lock_guard lock(mutex); }
            readyChanged.notify_one();
        }
    };
    struct Join {
        std::vector<std::thread>& threads;
        ~Join() {
            for (auto& t : threads) t.join();
        }
    } join{threads};
    for (size_t t = 0; helpers > 1 && t < helpers; ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    for (size_t i = 1; i < count; ++i) {
        if (threads.empty()) {
            readOne(i);
        } else if (!ready[i].load(std::memory_order_acquire)) {
            std::unique_lock lock(mutex);
            readyChanged.wait(lock, [&] { return ready[i].load(std::memory_order_acquire); });
        }
        applyOne(i);
    }
    m_index->commit();
}

void CalendarStore::apply(QByteArrayView raw, Reading& r, quint64 listedInode, bool fresh, bool announceNew,
                          QStringList* added) {
    const QString name = QFile::decodeName(raw.toByteArray());
    if (r.gone) {
        if (r.skippedMode != 0) {
            Entry skipped = skippedEntry(raw, 0, r.skippedMode);
            skipped.listedInode = listedInode;
            warn(skipped);
            const auto known = fresh ? std::nullopt : m_index->entry(raw);
            skipped.seq = known ? known->seq : 0;
            m_index->put(raw, skipped);
        } else {
            m_index->drop(raw);
        }
        forget(name);
        return;
    }
    const auto known = fresh ? std::nullopt : m_index->entry(raw);
    Entry& e = r.entry;
    e.name = name;
    e.stamp = r.stamp;
    e.listedInode = listedInode;
    e.seq = known ? known->seq : 0;
    // Read within moments of its last change: a change in the same moment may keep the stamp.
    e.racy = isRacy(r.stamp, r.readNs);
    if (r.file) keepParsed(name, {r.stamp, std::move(r.file)});
    else m_parsed.remove(name);
    if (e.bad || !e.problem.isEmpty()) warn(e);
    e.seq = m_index->put(raw, e);
    m_checked.insert(name);
    if (const auto it = m_entries.find(name); it != m_entries.end()) it->second = e;
    if (!known && announceNew && !e.bad && added) *added << name;
}

void CalendarStore::verify(std::vector<Entry>& entries, const std::function<bool(const Entry&)>& keep) {
    std::vector<size_t> unchecked;
    for (size_t i = 0; i < entries.size(); ++i)
        if (!m_checked.contains(entries[i].name)) unchecked.push_back(i);
    if (unchecked.empty()) return;
    std::vector<char> same(unchecked.size(), 0);
    forEachOnThreads(unchecked.size(), kFilesPerThread, [&](size_t k) {
        const Entry& e = entries[unchecked[k]];
        struct stat st;
        const QByteArray full = m_pathBytes + '/' + QFile::encodeName(e.name);
        same[k] = !e.racy && ::stat(full.constData(), &st) == 0 &&
                  S_ISREG(st.st_mode) && stampOf(st) == e.stamp;
    });
    m_counts.stats += static_cast<int>(unchecked.size());
    std::vector<QByteArray> names;
    std::vector<quint64> inodes;
    for (size_t k = 0; k < unchecked.size(); ++k) {
        const Entry& e = entries[unchecked[k]];
        if (same[k]) {
            m_checked.insert(e.name);
            continue;
        }
        names.push_back(QFile::encodeName(e.name));
        inodes.push_back(e.listedInode);
    }
    if (names.empty()) return;
    readInto(names, inodes, 0, false, nullptr);
    // What those files hold now: gone, skipped, or no longer in the period or of the subject.
    QSet<QString> reread;
    for (const QByteArray& name : names) reread.insert(QFile::decodeName(name));
    std::vector<Entry> kept;
    kept.reserve(entries.size());
    for (Entry& e : entries) {
        if (!reread.contains(e.name)) {
            kept.push_back(std::move(e));
            continue;
        }
        auto now = m_index->entry(QFile::encodeName(e.name));
        if (now && !now->bad && keep(*now)) kept.push_back(std::move(*now));
    }
    entries = std::move(kept);
}

std::vector<const CalendarStore::Entry*> CalendarStore::candidates(qint64 fromUtc, qint64 toUtc, const QString* subjectLower) {
    if (!m_loaded) refresh();
    const qint64 lo = fromUtc;
    const qint64 hi = toUtc;
    std::vector<Entry> found;
    for (int attempt = 0; attempt < 2; ++attempt) {
        found = subjectLower ? index().withSubject(*subjectLower, lo, hi) : index().overlapping(lo, hi);
        if (!recoverIndex()) break;
    }
    verify(found, [&](const Entry& e) {
        if (e.firstStart > hi || e.lastEnd < lo) return false;
        return !subjectLower || e.subjects.split(QChar(0x1F)).contains(*subjectLower);
    });
    std::vector<const Entry*> out;
    out.reserve(found.size());
    for (Entry& e : found) out.push_back(keepEntry(std::move(e)));
    return out;
}

const CalendarStore::Entry* CalendarStore::keepEntry(Entry e) {
    auto [it, inserted] = m_entries.try_emplace(e.name);
    it->second = std::move(e);
    return &it->second;
}

void CalendarStore::forget(const QString& name) {
    m_parsed.remove(name);
    m_checked.remove(name);
    if (const auto it = m_entries.find(name); it != m_entries.end()) it->second.bad = true;
}

void CalendarStore::warn(const Entry& e) {
    const QString key = e.name + QLatin1Char('/') + QString::number(e.stamp.mtimeNs) + QLatin1Char('/') +
                        QString::number(e.stamp.size);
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

void CalendarStore::keepParsed(const QString& name, Parsed parsed) {
    if (m_parsed.size() >= kParsedCacheLimit) {
        // Series are few and costly to expand: they stay; single items go first.
        for (auto it = m_parsed.begin(); it != m_parsed.end();)
            it = it->file->recurring ? std::next(it) : m_parsed.erase(it);
        if (m_parsed.size() >= kParsedCacheLimit) m_parsed.clear();
    }
    m_parsed.insert(name, std::move(parsed));
}

int CalendarStore::readableCount() {
    if (!m_loaded) refresh();
    int n = index().readableCount();
    if (recoverIndex()) n = m_index->readableCount();
    return n;
}

const CalendarStore::Entry* CalendarStore::entry(const QString& name) {
    if (!m_loaded) refresh();
    auto e = index().entry(QFile::encodeName(name));
    if (recoverIndex()) e = m_index->entry(QFile::encodeName(name));
    return e ? keepEntry(std::move(*e)) : nullptr;
}

std::shared_ptr<const CalendarFile> CalendarStore::load(const QString& name) {
    if (!m_loaded) refresh();
    Stamp stamp;
    const auto checked = m_checked.contains(name) ? m_entries.find(name) : m_entries.end();
    if (checked != m_entries.end()) {
        // Stat'ed since the last refresh (a candidate of this look): as the index has it.
        if (checked->second.bad) return nullptr;
        stamp = checked->second.stamp;
    } else {
        std::vector<Entry> one;
        if (auto e = index().entry(QFile::encodeName(name))) one.push_back(std::move(*e));
        verify(one, [](const Entry&) { return true; });
        if (one.empty() || one.front().bad) return nullptr;
        stamp = one.front().stamp;
    }
    const auto it = m_parsed.constFind(name);
    if (it != m_parsed.constEnd() && it->stamp == stamp) return it->file;
    QFile f(m_path + QLatin1Char('/') + name);
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    QString error;
    auto file = CalendarFile::parse(f.readAll(), &error, false);
    ++m_counts.parses;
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
        if (!e || e->bad) continue;
        const auto it = m_parsed.constFind(e->name);
        if (it != m_parsed.constEnd() && it->stamp == e->stamp) continue;
        jobs.push_back({e->name, e->stamp, {}});
    }
    if (threadsFor(jobs.size(), kFilesPerReader) <= 1) return;  // load() reads them one by one
    forEachOnThreads(jobs.size(), kFilesPerReader, [&](size_t i) {
        read(m_pathBytes + '/' + QFile::encodeName(jobs[i].name), true, jobs[i].reading, false);
    });
    m_counts.parses += static_cast<int>(jobs.size());
    // Kept under the stamp the index knows, as load() does: a file changed since it was
    // stat'ed is read again when it is next read.
    for (Job& job : jobs)
        if (job.reading.file && job.reading.stamp == job.stamp) keepParsed(job.name, {job.stamp, std::move(job.reading.file)});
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
    quint64 inode = 0;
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
    t.inode = st.st_ino;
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

void throwIfLockTimedOut(const win::FileLock& lock, const QString& folder) {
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
    const win::FileLock lock(lockPath(), win::FileLock::Exclusive, kLockWaitMs);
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
    noteWritten(name, data, t->inode);
}

std::shared_ptr<const CalendarFile> CalendarStore::change(const QString& name,
                                                          const std::function<QByteArray(const CalendarFile&)>& make) {
    const QString full = m_path + QLatin1Char('/') + name;
    const QFileInfo existing(full);
    if (existing.exists() && !existing.isWritable())
        throw vb::Error(err::OperationFailed,
                        QStringLiteral("The item cannot be saved: the file %1 is read-only.").arg(QDir::toNativeSeparators(full)));
    const win::FileLock lock(lockPath(), win::FileLock::Exclusive, kLockWaitMs);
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
            noteWritten(name, data, t->inode);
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
    const win::FileLock lock(lockPath(), win::FileLock::Exclusive, kLockWaitMs);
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
            noteWritten(name, data, t->inode);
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

void CalendarStore::noteWritten(const QString& name, const QByteArray& data, quint64 inode) {
    if (!m_loaded) refresh();
    // The file in place is ours while it keeps the inode our content was written under: its
    // stat is then that of what was written. Another's file in its place is read as it is.
    const QByteArray raw = QFile::encodeName(name);
    Reading r;
    struct stat st;
    if (::stat(QByteArray(m_pathBytes + '/' + raw).constData(), &st) != 0 || st.st_ino != inode || !S_ISREG(st.st_mode)) {
        readInto({raw}, {0}, 0, false, nullptr);
        return;
    }
    r.stamp = stampOf(st);
    r.readNs = nowNs();
    QString error;
    auto file = CalendarFile::parse(data, &error);
    ++m_counts.parses;
    describe(file, error, r.entry);
    r.file = std::move(file);
    index().begin();
    // The folder changed with this write and is listed at the next look, which then finds
    // this file under the inode the index has.
    apply(raw, r, st.st_ino, false, false, nullptr);
    m_index->commit();
}

void CalendarStore::remove(const QString& name) {
    const QString full = m_path + QLatin1Char('/') + name;
    QFile f(full);
    if (f.exists() && !f.remove())
        throw vb::Error(err::OperationFailed, QStringLiteral("The item cannot be deleted: %1 (%2).")
                                                  .arg(QDir::toNativeSeparators(full), f.errorString()));
    index().begin();
    m_index->drop(QFile::encodeName(name));
    m_index->commit();
    forget(name);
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
