#pragma once
// A calendar folder on disk (a vdir: one .ics file per item) with its index (calendarindex.h).
//
// Opening costs the period asked for, not the calendar. Writers of a vdir replace a file
// atomically (a new file renamed over the old one), which changes the folder's own times; so
// each look compares the folder's times with those the index saw at its last listing, and only
// where they differ lists the folder and compares the names and inodes with the index (new
// names and new inodes are read, names gone are dropped). A file is stat'ed only when it is
// read: the candidates of a period or of a subject and what load() reads; one whose stat
// differs from the index is read again there. So a file edited in place without a rename is
// seen when it is read. A folder or file changed so shortly before it was looked at that a
// later change could keep the same times is looked at again next time. Files that cannot be
// read are skipped with a warning and never written.
#include "platform/outlook/calendarfile.h"
#include "platform/outlook/calendarindex.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

namespace outlook {

class CalendarStore {
public:
    using Entry = CalendarEntry;
    using Stamp = FileStamp;

    // The store of a folder, shared within the process. Throws vb::Error when the folder
    // does not exist or cannot be read.
    static std::shared_ptr<CalendarStore> open(const QString& folder);
    ~CalendarStore();
    CalendarStore(const CalendarStore&) = delete;
    CalendarStore& operator=(const CalendarStore&) = delete;

    const QString& path() const { return m_path; }

    // Brings the index up to the folder's names: compares the folder's own times with those of
    // its last listing and, where they changed, lists it. New files seen from the second look
    // on are announced to the listeners.
    void refresh();
    // The descriptor that becomes readable when the folder changed (-1: none), for a program
    // that wants to hear of new files without looking at the folder itself; the folder is
    // watched from the first call on.
    int changeHandle();
    // Readable files, in the order they became known, each stat'ed (and read again when it
    // changed): with bounds, only those with an occurrence that meets [fromUtc, toUtc] (that
    // starts before its end and ends after its start); with a subject, only those holding it
    // (lower case).
    std::vector<const Entry*> candidates(qint64 fromUtc, qint64 toUtc, const QString* subjectLower = nullptr);
    int readableCount();
    // The file's entry as the index has it (not stat'ed), or nullptr.
    const Entry* entry(const QString& name);

    // The parsed file (shared, read-only), or nullptr when it cannot be read; stat'ed first
    // (unless a look since the last refresh did) and read again when it changed.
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
    QString indexPath() const { return m_index ? m_index->path() : QString(); }

    // What this store did to the folder since it was opened: listings of the folder, stats
    // and parses of item files.
    struct Counts {
        int listings = 0;
        int stats = 0;
        int parses = 0;
    };
    const Counts& counts() const { return m_counts; }
    // Tests: adjusts the folder's own times as a stat gives them (to those of a coarse clock).
    static void setFolderTimesHook(std::function<void(Stamp&)> hook);

    using Listener = std::function<void(const QString& name)>;
    int addListener(Listener listener);
    void removeListener(int id);
    // Tells the listeners of a file this process added.
    void notifyAdded(const QString& name) { announce({name}); }

    // The change notice: tells its listeners the name of each file that was added, replaced,
    // written, renamed or deleted in the folder (an empty name: any file may have changed,
    // the system's notices overflowed). Told from the event loop of the thread that asked for
    // it first (follow()), never within a call of the store; a file's changes between two
    // tellings are told once. A folder without change notices from the system (a network
    // folder) tells nothing.
    int addChangeListener(Listener listener);
    void removeChangeListener(int id);
    // Watches the folder from the event loop (refresh() at each change, so new files are
    // announced to the listeners above) and tells the change listeners; false when the
    // system gives no notices for the folder.
    bool follow();

private:
    struct Listing;
    struct Reading;
    struct Parsed {
        Stamp stamp;
        std::shared_ptr<const CalendarFile> file;
    };

    explicit CalendarStore(QString path);
    // The index, opened at the first look; made again (and the folder listed whole) when it
    // is found damaged.
    CalendarIndex& index();
    bool recoverIndex();
    // Compares the folder's times with the index and lists the folder where they differ.
    void syncFolder(bool announce);
    // Lists the names of the item files of a folder, with their inodes and types.
    static void listFolder(const QByteArray& path, Listing& out);
    void applyListing(Listing& listing, bool announce);
    // Reads and parses one file; touches nothing of the store (run by several threads).
    // Without span, what only the index needs is not worked out (CalendarFile::parse).
    static void read(const QByteArray& path, bool keepFile, Reading& out, bool span = true);
    // Reads these files (by several threads when they are many) into the index; the listed
    // inodes go with them. The first freshCount are known to be new to the index. New files
    // are announced when asked to.
    void readInto(const std::vector<QByteArray>& names, const std::vector<quint64>& listedInodes, size_t freshCount,
                  bool announce, QStringList* added);
    // Stats the files of these entries (by several threads when they are many) and reads those
    // whose stat differs from the index again; drops the entries of files gone, and of those
    // that no longer meet keep after they were read again.
    void verify(std::vector<Entry>& entries, const std::function<bool(const Entry&)>& keep);
    void apply(QByteArrayView name, Reading& reading, quint64 listedInode, bool fresh, bool announce, QStringList* added);
    void warn(const Entry& e);
    void announce(const QStringList& names);
    void watch();
    // Reads the system's notices; the names they carry are told to the change listeners.
    void drainNotifications();
    void tellChanges();
    // Brings the index up to a file this process just wrote.
    void noteWritten(const QString& name, const QByteArray& data, quint64 inode);
    const Entry* keepEntry(Entry e);
    void forget(const QString& name);
    void keepParsed(const QString& name, Parsed parsed);

    QString m_path;
    QByteArray m_pathBytes;
    std::unique_ptr<CalendarIndex> m_index;
    bool m_loaded = false;
    int m_notifyFd = -1;
    // Entries handed out, by name: they stay where they are while the store lives.
    std::unordered_map<QString, Entry> m_entries;
    // Files stat'ed since the last refresh whose index entry agrees with them.
    QSet<QString> m_checked;
    QHash<QString, Parsed> m_parsed;
    QStringList m_warnings;
    QSet<QString> m_warned;
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextListener = 1;
    std::vector<std::pair<int, Listener>> m_changeListeners;
    QSet<QString> m_changed;  // names not told yet
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_tellQueued = false;
    Counts m_counts;
};

}  // namespace outlook
