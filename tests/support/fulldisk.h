#pragma once
// A folder on a small disk of its own that a test fills up and frees again: a tmpfs mounted
// over the folder in a private mount namespace of the calling thread (and the threads it
// starts), so nothing outside the test sees it. Mounting needs root; whyNot() says why a
// disk could not be made, and a test skips with that reason.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace hltest {

class FullDisk {
public:
    explicit FullDisk(const QString& folder, int kilobytes = 2048) : m_folder(folder), m_native(QFile::encodeName(folder)) {
        QDir().mkpath(folder);
        if (::geteuid() != 0) {
            m_why = QStringLiteral("a full disk is a tmpfs mounted in a private mount namespace, which needs root");
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_why = QStringLiteral("no private mount namespace: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0755";
        if (::mount("hl-fulldisk", m_native.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
            m_why = QStringLiteral("no tmpfs can be mounted: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
    }
    ~FullDisk() {
        if (m_mounted) ::umount2(m_native.constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    QString whyNot() const { return m_why; }
    QString folder() const { return m_folder; }

    // Fills the disk to its last byte.
    void fill() {
        const QByteArray path = QFile::encodeName(m_folder + QStringLiteral("/.filler"));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return;
        const QByteArray block(64 * 1024, 'f');
        for (qsizetype size = block.size(); size > 0; size /= 2)
            while (::write(fd, block.constData(), size_t(size)) == size) {}
        ::close(fd);
    }
    // Gives the space back.
    void free() { QFile::remove(m_folder + QStringLiteral("/.filler")); }

private:
    QString m_folder;
    QByteArray m_native;
    QString m_why;
    bool m_mounted = false;
};

}  // namespace hltest
