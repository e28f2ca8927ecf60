#pragma once
// A calendar folder on disk (a vdir: one .ics file per item) with its index.
//
// The index keeps, per file, what a stat says of it (modification and change times in
// nanoseconds, size, inode), the UID, the subjects and the span of its occurrences' starts,
// in an SQLite file under the user's cache folder. Each look at the folder brings it up to
// date cheaply: changes reported by the kernel (inotify) are re-read, and without such
// reports the folder is listed and stat'ed (in parallel on large folders) and only files
// whose stat differs from the index are parsed again. A file changed so shortly before it
// was read that a later change could keep the same stat is read again at the next listing.
// A period query then parses only the files whose span meets the period. Files that cannot
// be read are skipped with a warning and never written.
#include "platform/outlook/calendarfile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QHash>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace outlook {

class CalendarStore {
public:
    struct Entry {
        QString name;
        qint64 mtimeNs = 0;
        qint64 size = 0;
        qint64 seq = 0;  // the order in which files became known
        QString uid;
        QString subjects;  // lower case, joined with U+001F
        qint64 firstStart = 0;
        qint64 lastStart = 0;
        bool recurring = false;
        bool bad = false;
        QString problem;
    };
    // What a stat says of a file: a change of its content changes at least one of these, or
    // happens so close to the time it was read that the file is marked to be read again.
    struct Stamp {
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        qint64 size = 0;
        quint64 inode = 0;
        bool operator==(const Stamp&) const = default;
    };

    // The store of a folder, shared within the process. Throws vb::Error when the folder
    // does not exist or cannot be read.
    static std::shared_ptr<CalendarStore> open(const QString& folder);
    ~CalendarStore();
    CalendarStore(const CalendarStore&) = delete;
    CalendarStore& operator=(const CalendarStore&) = delete;

    const QString& path() const { return m_path; }

    // Brings the index up to date; new files seen from the second look on are announced to
    // the listeners. A look that is not `complete` (a look-up by subject) takes each file
    // whose name and inode are as the index has them from the index without a stat, at the
    // first look; the next complete look compares every file, so that one rewritten in place
    // while the folder was not watched is read again then.
    void refresh(bool complete = true);
    // The descriptor that becomes readable when the folder changed (-1: none), for a program
    // that wants to hear of new files without looking at the folder itself.
    int changeHandle() const { return m_notifyFd; }
    // Readable files, in the order they became known; with bounds, only those whose span of
    // starts meets [fromUtc, toUtc]; with a subject, only those holding it (case ignored).
    std::vector<const Entry*> candidates(qint64 fromUtc, qint64 toUtc, const QString* subjectLower = nullptr) const;
    int readableCount() const;
    const Entry* entry(const QString& name) const;

    // The parsed file (shared, read-only), or nullptr when it cannot be read.
    std::shared_ptr<const CalendarFile> load(const QString& name);
    // Reads and parses the files of these entries that are not parsed yet, by several
    // threads when they are many, so that load() finds them.
    void preload(const std::vector<const Entry*>& entries);

    // Writes a file atomically (a temporary file renamed over it); throws vb::Error with the
    // reason when the folder or the file cannot be written. The index follows at once.
    void write(const QString& name, const QByteArray& data);

    // Changes an item's file as it is at this moment. Under the folder's write lock (taken by
    // every program of ours that writes in the folder), reads the file and replaces it
    // atomically with what make gives for that content. When someone who does not take the
    // lock (a sync tool) replaced or changed the file between that read and the replacement,
    // their file is put back and make runs again on it, so their change is kept too. Throws
    // vb::Error when the file cannot be read, no longer parses or cannot be written; make may
    // throw too, and then nothing is written. Gives the content as written.
    std::shared_ptr<const CalendarFile> change(const QString& name,
                                               const std::function<QByteArray(const CalendarFile& current)>& make);
    // Writes a new item's file, under the write lock, with a name for the UID that no file
    // has (a file of that name that appears meanwhile is never replaced); gives the name.
    QString add(const QString& uid, const QByteArray& data);
    // What the write lock is taken on (flock): the calendar folder itself.
    QString lockPath() const;
    // Tests: called with the item's path when the new content is ready beside it, just
    // before it takes the file's place.
    static void setBeforeReplaceHook(std::function<void(const QString& path)> hook);
    void remove(const QString& name);
    // A file name for a new item of that UID that no file uses yet.
    QString newFileName(const QString& uid) const;

    // Files skipped, or partly read, with the reason.
    QStringList warnings() const { return m_warnings; }
    // Forgets parsed files kept in memory (the index stays).
    void clearParseCache() { m_parsed.clear(); }
    // Where the index is kept (empty when only in memory).
    QString indexPath() const { return m_indexPath; }

    using Listener = std::function<void(const QString& name)>;
    int addListener(Listener listener);
    void removeListener(int id);
    // Tells the listeners of a file this process added.
    void notifyAdded(const QString& name) { announce({name}); }

private:
    // One indexed file, as kept in memory: its raw name (in m_names) and the fields a
    // listing and a period query look at; the rest stays in the index file.
    struct Row {
        quint32 nameOffset = 0;
        quint32 nameLength = 0;
        Stamp stamp;
        qint64 seq = 0;
        qint64 firstStart = 0;
        qint64 lastStart = 0;
        bool recurring = false;
        bool bad = false;
        bool noted = false;  // read in part: its problem is told at each start, as a skipped file's is
        bool racy = false;  // changed within moments of being read: read it again at the next listing
        bool live = false;  // false once the file is gone (the slot is reused or compacted away)
        bool seen = false;  // scratch of a listing
    };
    struct Listing;
    struct Sql;
    // Large arrays (the rows of a big calendar) in huge pages where the system gives them:
    // one page fault instead of hundreds when the index is read.
    static void* allocateLarge(std::size_t bytes);
    static void freeLarge(void* p, std::size_t bytes);
    template <typename T>
    struct LargeAllocator {
        using value_type = T;
        LargeAllocator() = default;
        template <typename U>
        LargeAllocator(const LargeAllocator<U>&) {}
        T* allocate(std::size_t n) { return static_cast<T*>(allocateLarge(n * sizeof(T))); }
        void deallocate(T* p, std::size_t n) { freeLarge(p, n * sizeof(T)); }
        template <typename U>
        bool operator==(const LargeAllocator<U>&) const { return true; }
    };
    // Lists the names of the item files of a folder.
    static void listFolder(const QByteArray& path, Listing& out);
    // Stats the files of a listing (by several threads when they are many) and keeps those
    // whose stat differs from their row; marks the rows seen (the caller clears the marks).
    void compare(Listing& listing);
    // As compare, but a file whose row has its name and an inode as listed is taken as the
    // row has it; only the others are stat'ed.
    void trust(Listing& listing);
    // Stats one listed file and keeps it when its stat differs from its row.
    struct Found;
    void check(const Listing& listing, size_t file, Found& found);

    explicit CalendarStore(QString path);
    void openIndex();
    // Reads the rows: from the snapshot (one blob) when it is of the index's generation,
    // else row by row; a damaged index file is made again.
    void loadIndex();
    // SQLite's code: SQLITE_OK, or what failed.
    int readIndex();
    int loadSnapshot();
    // Writes the rows changed and added since the snapshot was read or written in place, or,
    // where that snapshot is no longer the one in the file or has no room left, writes it whole.
    void writeSnapshot();
    bool writeChangedRows();
    bool writeWholeSnapshot();
    void markDirty(int row);
    qint64 generation() const;
    void watch();
    // False when the folder cannot be listed (the rows are left as they are).
    bool fullScan(bool announce, Listing* listed = nullptr, bool verify = true);
    void drainNotifications(std::vector<QByteArray>& changed, bool& needFullScan);
    struct Reading;
    // Reads and parses one file; touches nothing of the store (run by several threads).
    static void read(const QByteArray& path, const Stamp* listed, bool keepFile, Reading& out);
    // Reads the changed files of a listing into the index, in parallel when they are many.
    void readChanged(Listing& listing, bool announce, QStringList* added);
    // Re-reads one file after a change; without a stamp (told by inotify), first checks
    // whether its stat differs from the index. Returns true when it is new.
    bool update(QByteArrayView name, bool announce, QStringList* added, const Stamp* listed);
    bool apply(QByteArrayView name, Reading& reading, bool announce, QStringList* added);
    void index(Entry& e, const QByteArray& data, const Stamp& stamp);
    // Puts a freshly read file into the index, in memory and on disk.
    void store(QByteArrayView name, const Entry& e, const Stamp& stamp, qint64 readNs);
    void saveEntry(QByteArrayView name, const Entry& e, const Stamp& stamp, bool racy);
    void dropEntry(QByteArrayView name);
    bool dropSubjects(QByteArrayView name);
    void warn(const Entry& e);
    void announce(const QStringList& names);
    // Brings the index up to a file this process just wrote (its time and size as written).
    void noteWritten(const QString& name, const QByteArray& data, qint64 mtimeNs, qint64 size);
    // Every change of the index file is made between these; it moves the generation on.
    void begin();
    void commit();

    QByteArrayView nameOf(const Row& r) const { return QByteArrayView(m_names.data() + r.nameOffset, r.nameLength); }
    int findRow(QByteArrayView name) const;
    int addRow(QByteArrayView name);
    void rebuildTable();
    void compactRows(bool always = false);
    static qint64 snapshotLayout();
    const Entry* entryAt(int row) const;

    QString m_path;
    QByteArray m_pathBytes;
    QString m_indexPath;
    std::unique_ptr<Sql> m_sql;
    bool m_loaded = false;
    bool m_unverified = false;  // rows taken from the index without a stat since the last complete look
    int m_notifyFd = -1;
    qint64 m_nextSeq = 1;
    std::vector<Row, LargeAllocator<Row>> m_rows;
    std::string m_names;
    std::vector<quint32, LargeAllocator<quint32>> m_table;  // open addressing by name: row + 1, 0 for a free slot
    int m_deadRows = 0;
    // The index file's generation the rows in memory stand for; while no other program has
    // changed the file since, they can be written as its snapshot.
    qint64 m_generation = 0;
    bool m_inSync = false;
    bool m_snapshotDirty = false;
    // The snapshot in the index file as these rows were read from it or written to it: its
    // token (0: none of ours, written whole next time) and how much of it is filled; the rows
    // changed since, by index.
    struct Saved {
        qint64 token = 0;
        size_t rows = 0;
        size_t nameBytes = 0;
    } m_saved;
    std::vector<quint32> m_dirtyRows;
    bool m_indexDamaged = false;
    bool m_changing = false;
    // Entries of rows asked for, filled from the index file; a row's entry goes when the row changes.
    mutable std::unordered_map<int, Entry> m_entries;
    struct Parsed {
        Stamp stamp;
        std::shared_ptr<const CalendarFile> file;
    };
    QHash<QString, Parsed> m_parsed;
    void keepParsed(const QString& name, Parsed parsed);
    QStringList m_warnings;
    QSet<QString> m_warned;
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextListener = 1;
};

}  // namespace outlook
