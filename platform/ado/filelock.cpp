#include "platform/ado/filelock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ado::detail {

FileUseLock::~FileUseLock() { release(); }

QString FileUseLock::lockPathFor(const QString& databasePath) { return databasePath + QStringLiteral(".lck"); }

static int openLockFile(const QString& databasePath, int* savedErrno) {
    const QByteArray path = QFile::encodeName(FileUseLock::lockPathFor(databasePath));
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);  // an existing lock file in a read-only folder
    *savedErrno = errno;
    return fd;
}

bool FileUseLock::acquireShared(const QString& databasePath, int timeoutMs, QString* error) {
    release();
    int e = 0;
    const int fd = openLockFile(databasePath, &e);
    if (fd < 0) return true;  // no lock file possible here: used without lock
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            m_fd = fd;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {  // locks not supported here: used without lock
            ::close(fd);
            return true;
        }
        if (timer.elapsed() >= timeoutMs) {
            ::close(fd);
            if (error) *error = QStringLiteral("the database is in exclusive use by another program (it is being compacted)");
            return false;
        }
        QThread::msleep(25);
    }
}

bool FileUseLock::acquireExclusive(const QString& databasePath, QString* error) {
    release();
    int e = 0;
    const int fd = openLockFile(databasePath, &e);
    if (fd < 0) {
        if (error) *error = QStringLiteral("its lock file cannot be made (%1)").arg(QString::fromLocal8Bit(std::strerror(e)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (error)
            *error = err == EWOULDBLOCK ? QStringLiteral("the database is open in this or another program")
                                        : QStringLiteral("its lock file cannot be locked (%1)").arg(QString::fromLocal8Bit(std::strerror(err)));
        return false;
    }
    m_fd = fd;
    return true;
}

void FileUseLock::release() {
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
}

}  // namespace ado::detail
