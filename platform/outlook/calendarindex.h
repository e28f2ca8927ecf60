#pragma once
// The index of a calendar folder: an SQLite file under the user's cache folder that keeps, per
// item file, what a stat said of it when it was read (times in nanoseconds, size, inode), the
// inode the folder's listing gave it, its UID and subjects, the span of its occurrences (the
// first start and the last end, kept in indexed columns with whether it recurs), and the
// folder's own times at its last listing. It is asked by period, by subject or by name and
// never read whole, except the names and inodes when the folder's listing is compared with it.
// The index is only a cache of the folder: one of another layout is emptied, a damaged one
// made again.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace outlook {

// What a stat says of a file or a folder: a change of its content or of its entries changes at
// least one of these, or happens so close to the time they were taken that it is looked at again.
struct FileStamp {
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    qint64 size = 0;
    quint64 inode = 0;
    bool operator==(const FileStamp&) const = default;
};

// One item file as the index has it.
struct CalendarEntry {
    QString name;
    FileStamp stamp;
    quint64 listedInode = 0;  // as the folder's listing gave it (0: not listed since it was written)
    qint64 seq = 0;           // the order in which files became known
    QString uid;
    QString subjects;  // lower case, joined with U+001F
    qint64 firstStart = 0;  // of the earliest occurrence, seconds since the epoch
    qint64 lastEnd = 0;     // of the latest occurrence (kOpenEnd: none)
    bool recurring = false;
    bool bad = false;   // skipped: problem says why
    bool racy = false;  // changed within moments of being read: read again when next read
    QString problem;    // why it is skipped, or what of it was left aside
};

// One file of a folder's listing, by name and inode, as a 64-bit hash. The index keeps the
// exclusive or of these over its files (listingSum), so a listing is compared with it in one
// pass, without sorting or reading the index's names.
quint64 listingHash(QByteArrayView name, quint64 inode);

class CalendarIndex {
public:
    // The folder's own times when it was last listed; racy when a change could since have
    // kept them (the listing was taken within the clock's step of them).
    struct FolderState {
        FileStamp stamp;
        bool racy = true;
        bool known = false;
    };

    // Opens or makes the index of that folder; kept in memory when no file can be used.
    explicit CalendarIndex(const QString& folder);
    ~CalendarIndex();
    CalendarIndex(const CalendarIndex&) = delete;
    CalendarIndex& operator=(const CalendarIndex&) = delete;

    // Where the index is kept (empty when only in memory).
    QString path() const { return m_path; }
    // A read or a write met pages that no longer read as SQLite wrote them: remake() it.
    bool damaged() const { return m_damaged; }
    // Throws the index away and makes it again, empty.
    void remake();

    FolderState folder();

    // Readable files whose occurrences meet [lo, hi], in the order they became known.
    std::vector<CalendarEntry> overlapping(qint64 lo, qint64 hi);
    // Readable files holding that subject (lower case) whose occurrences meet [lo, hi].
    std::vector<CalendarEntry> withSubject(const QString& subjectLower, qint64 lo, qint64 hi);
    std::optional<CalendarEntry> entry(QByteArrayView name);
    int readableCount();
    // Files skipped or read in part, to be told about.
    std::vector<CalendarEntry> noted();
    // Every file's name and listed inode, in the order of the names' bytes; false when the
    // index could not be read.
    bool forEachListed(const std::function<void(QByteArrayView name, quint64 listedInode)>& visit);
    // The exclusive or of listingHash over every file's name and listed inode.
    quint64 listingSum();

    // Every change is made between these, as one transaction.
    void begin();
    void commit();
    // Puts a file's entry in (a new file gets the next seq when its seq is 0; gives the seq).
    qint64 put(QByteArrayView name, const CalendarEntry& e);
    void drop(QByteArrayView name);
    void setListedInode(QByteArrayView name, quint64 inode);
    void setFolder(const FolderState& state);

private:
    struct Statements;
    bool setUp(const QByteArray& file);
    void open();
    void close();
    bool exec(const char* sql);
    sqlite3_stmt* statement(int slot, const char* sql);
    // Notes a failed step: damage marks the index for remaking; the rest is warned about once.
    void failed(int rc);
    bool cutShort() const;
    std::vector<CalendarEntry> entries(sqlite3_stmt* q);
    qint64 metaValue(const char* key, qint64 fallback);
    void setMetaValue(const char* key, qint64 value);

    QString m_folder;
    QString m_path;
    sqlite3* m_db = nullptr;
    std::vector<sqlite3_stmt*> m_statements;
    bool m_damaged = false;
    bool m_inTransaction = false;
    qint64 m_nextSeq = 0;  // the seq of the next new file within a transaction (0: not read yet)
    bool m_warned = false;
};

}  // namespace outlook
