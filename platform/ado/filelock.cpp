#include "platform/ado/filelock.h"

#include <cerrno>
#include <cstring>

namespace ado::detail {

FileUseLock::~FileUseLock() { release(); }

QString FileUseLock::lockPathFor(const QString& databasePath) { return databasePath + QStringLiteral(".lck"); }

// Opens the lock file, made when it is not there; 0, or the system's error number. A link at
// its name is not followed, so nothing is made or opened where it leads.
static int openLockFile(win::FileLock& lock, const QString& databasePath) {
    const QString path = FileUseLock::lockPathFor(databasePath);
    if (lock.open(path, win::FileLock::Create | win::FileLock::NoSymlink, 0666)) return 0;
    const int notMade = lock.error();
    if (lock.open(path, win::FileLock::Existing | win::FileLock::NoSymlink)) return 0;  // an existing lock file in a read-only folder
    return lock.error() == ENOENT ? notMade : lock.error();
}

bool FileUseLock::acquireShared(const QString& databasePath, int timeoutMs, QString* error) {
    release();
    if (openLockFile(m_lock, databasePath) != 0) return true;  // no lock file possible here: used without lock
    switch (m_lock.lock(win::FileLock::Shared, timeoutMs)) {
    case win::FileLock::Locked: return true;
    case win::FileLock::Unavailable:  // locks not supported here: used without lock
        m_lock.release();
        return true;
    case win::FileLock::TimedOut: break;
    }
    m_lock.release();
    if (error) *error = QStringLiteral("the database is in exclusive use by another program (it is being compacted)");
    return false;
}

bool FileUseLock::acquireExclusive(const QString& databasePath, QString* error) {
    release();
    if (const int e = openLockFile(m_lock, databasePath)) {
        if (error) *error = QStringLiteral("its lock file cannot be made (%1)").arg(QString::fromLocal8Bit(std::strerror(e)));
        return false;
    }
    if (m_lock.lock(win::FileLock::Exclusive) != win::FileLock::Locked) {
        const int err = m_lock.error();
        m_lock.release();
        if (error)
            *error = err == EWOULDBLOCK ? QStringLiteral("the database is open in this or another program")
                                        : QStringLiteral("its lock file cannot be locked (%1)").arg(QString::fromLocal8Bit(std::strerror(err)));
        return false;
    }
    return true;
}

void FileUseLock::release() { m_lock.release(); }

}  // namespace ado::detail
