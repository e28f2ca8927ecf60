#pragma once
// Who uses a database file. Every open connection to the file database holds a shared lock on
// a small lock file beside it ("<database>.lck", like the old engine's lock file); the
// compaction takes the lock exclusively, so it runs only when nobody has the database open,
// and nobody opens it while it runs. The lock file stays after use (removing it would open a
// race between two programs); it holds no data.
#include "platform/win/filelock.h"

#include <QString>

namespace ado::detail {

class FileUseLock {
public:
    FileUseLock() = default;
    ~FileUseLock();
    FileUseLock(const FileUseLock&) = delete;
    FileUseLock& operator=(const FileUseLock&) = delete;

    // Waits up to timeoutMs while someone holds the file exclusively. A folder where no lock
    // file can be made (read-only) is used without lock: returns true without holding one.
    bool acquireShared(const QString& databasePath, int timeoutMs, QString* error);
    // Does not wait: false with a reason when anyone else has the database open.
    bool acquireExclusive(const QString& databasePath, QString* error);
    void release();
    bool held() const { return m_lock.held(); }

    static QString lockPathFor(const QString& databasePath);

private:
    win::FileLock m_lock;
};

}  // namespace ado::detail
