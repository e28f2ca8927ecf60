/*
 * Wraps one file descriptor and a flock on it. open picks the open flags, lock tries the lock
 * without blocking and retries after growing sleeps until the wait runs out, and release unlocks
 * and closes. m_state and m_error record the outcome of the last call; open and the destructor
 * call release first.
 */
#include "platform/win/filelock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

FileLock::FileLock(const QString& path, Mode mode, int waitMs) {
    // A failed open leaves the state Unavailable, with the errno in error().
    if (open(path, Existing)) lock(mode, waitMs);
}

FileLock::~FileLock() { release(); }

bool FileLock::open(const QString& path, int opening, int permissions) {
    release();
    int flags = O_CLOEXEC;
    if (opening & NoSymlink) flags |= O_NOFOLLOW;
    // The low byte selects Existing, Create or CreateNew; the NoSymlink bit is masked out.
    switch (opening & 0xff) {
    case Create: flags |= O_RDWR | O_CREAT; break;
    case CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    default: flags |= O_RDONLY; break;  // flock needs no write right
    }
    m_fd = ::open(QFile::encodeName(path).constData(), flags, permissions);
    m_error = m_fd < 0 ? errno : 0;
    return m_fd >= 0;
}

FileLock::State FileLock::lock(Mode mode, int waitMs) {
    if (m_fd < 0) return m_state = Unavailable;
    if (m_state == Locked) {
        ::flock(m_fd, LOCK_UN);
        m_state = Unavailable;
    }
    QElapsedTimer timer;
    timer.start();
    int pause = 1;
    for (;;) {
        if (::flock(m_fd, (mode == Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) {
            m_error = 0;
            return m_state = Locked;
        }
        m_error = errno;
        if (m_error == EINTR) continue;
        if (m_error != EWOULDBLOCK) return m_state = Unavailable;  // no locks on this file system
        // With waitMs 0, the first refusal returns TimedOut.
        if (timer.elapsed() >= waitMs) return m_state = TimedOut;
        // Short waits first: most holders keep it for one read and write of a small file.
        QThread::msleep(std::min<qint64>(pause, std::max<qint64>(1, waitMs - timer.elapsed())));
        pause = std::min(pause * 2, 20);
    }
}

void FileLock::release() {
    if (m_fd >= 0) {
        if (m_state == Locked) ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
    m_state = Unavailable;
}

bool FileLock::onFileAt(const QString& path) const {
    if (m_fd < 0) return false;
    struct stat open {};
    struct stat named {};
    // Matching inode and device show that the path was not removed or replaced since it was
    // opened.
    return ::fstat(m_fd, &open) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 && open.st_ino == named.st_ino &&
           open.st_dev == named.st_dev;
}

}  // namespace win
