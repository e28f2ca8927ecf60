#pragma once
// A calendar folder on disk (a vdir: one .ics file per item) with its index.
//
// The index keeps, per file, its modification time and size, the UID, the subjects and the
// span of its occurrences' starts, in an SQLite file under the user's cache folder. Each
// look at the folder brings it up to date cheaply: changes reported by the kernel (inotify)
// are re-read, and without such reports the folder is listed and only files whose time or
// size changed are parsed again. A period query then parses only the files whose span meets
// the period. Files that cannot be read are skipped with a warning and never written.
#include "platform/outlook/calendarfile.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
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

    // The store of a folder, shared within the process. Throws vb::Error when the folder
    // does not exist or cannot be read.
    static std::shared_ptr<CalendarStore> open(const QString& folder);
    ~CalendarStore();
    CalendarStore(const CalendarStore&) = delete;
    CalendarStore& operator=(const CalendarStore&) = delete;

    const QString& path() const { return m_path; }

    // Brings the index up to date; new files seen from the second look on are announced to
    // the listeners.
    void refresh();
    // Readable files, in the order they became known; with bounds, only those whose span of
    // starts meets [fromUtc, toUtc]; with a subject, only those holding it (case ignored).
    std::vector<const Entry*> candidates(qint64 fromUtc, qint64 toUtc, const QString* subjectLower = nullptr) const;
    int readableCount() const;
    const Entry* entry(const QString& name) const;

    // The parsed file (shared, read-only), or nullptr when it cannot be read.
    std::shared_ptr<const CalendarFile> load(const QString& name);
    // Reads and parses the file from disk now; throws vb::Error when it cannot.
    std::shared_ptr<const CalendarFile> loadForWrite(const QString& name);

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
    explicit CalendarStore(QString path);
    void openIndex();
    void loadIndex();
    void fullScan(bool announce);
    void drainNotifications(QStringList& changed, bool& needFullScan);
    // Re-reads one file after a change; returns true when it is new.
    bool update(const QString& name, bool announce, QStringList* added);
    void index(Entry& e, const QByteArray& data);
    void saveEntry(const Entry& e);
    void dropEntry(const QString& name);
    void warn(const Entry& e);
    void announce(const QStringList& names);
    // Brings the index up to a file this process just wrote (its time and size as written).
    void noteWritten(const QString& name, const QByteArray& data, qint64 mtimeNs, qint64 size);

    QString m_path;
    QString m_indexPath;
    QString m_connection;
    QSqlDatabase m_db;
    bool m_loaded = false;
    int m_notifyFd = -1;
    qint64 m_nextSeq = 1;
    QHash<QString, Entry> m_entries;
    struct Parsed {
        qint64 mtimeNs;
        qint64 size;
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
