#include "platform/win/filelock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace win {

ExclusiveFileLock::ExclusiveFileLock(const QString& path, int timeoutMs) {
    const QByteArray name = QFile::encodeName(path);
    // flock needs no write right: a folder, or a file of another user, can be locked too.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    QElapsedTimer timer;
    timer.start();
    int pause = 1;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            m_state = Locked;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {  // no locks on this file system
            ::close(fd);
            return;
        }
        if (timer.elapsed() >= timeoutMs) {
            ::close(fd);
            m_state = TimedOut;
            return;
        }
        // Short waits first: the lock is held for one read and write of a small file.
        QThread::msleep(pause);
        pause = std::min(pause * 2, 20);
    }
}

ExclusiveFileLock::~ExclusiveFileLock() {
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}

}  // namespace win
