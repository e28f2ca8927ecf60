#include "platform/win/filewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {
namespace {

constexpr qint32 kDiskFull = 61;
constexpr qint32 kPermissionDenied = 70;
constexpr qint32 kPathFileAccess = 75;

std::function<int(FileWriteStep)>& stepHook() {
    static std::function<int(FileWriteStep)> hook;
    return hook;
}

// The error a test has a step fail with; 0 to go on.
int injected(FileWriteStep step) { return stepHook() ? stepHook()(step) : 0; }

FileWriteFailure failure(const QString& path, int error) {
    return {path, error, QString::fromLocal8Bit(std::strerror(error))};
}

mode_t modeOf(QFileDevice::Permissions p) {
    mode_t m = 0;
    if (p & QFileDevice::ReadOwner) m |= S_IRUSR;
    if (p & QFileDevice::WriteOwner) m |= S_IWUSR;
    if (p & QFileDevice::ExeOwner) m |= S_IXUSR;
    if (p & QFileDevice::ReadGroup) m |= S_IRGRP;
    if (p & QFileDevice::WriteGroup) m |= S_IWGRP;
    if (p & QFileDevice::ExeGroup) m |= S_IXGRP;
    if (p & QFileDevice::ReadOther) m |= S_IROTH;
    if (p & QFileDevice::WriteOther) m |= S_IWOTH;
    if (p & QFileDevice::ExeOther) m |= S_IXOTH;
    return m;
}

// Where the new content goes: a symbolic link is followed, so the file it names is replaced
// and the link stays.
QString targetOf(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink()) return info.absoluteFilePath();
    const QString target = info.symLinkTarget();
    return target.isEmpty() ? info.absoluteFilePath() : target;
}

}  // namespace

QString FileWriteFailure::text() const {
    return QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), reason);
}

qint32 FileWriteFailure::number() const {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS: return kPermissionDenied;
    default: return kPathFileAccess;
    }
}

Error fileWriteError(const FileWriteFailure& f) { return Error(f.number(), f.text()); }

std::optional<FileWriteFailure> tryWriteFile(const QString& path, const QByteArray& data, const FileWriteOptions& options) {
    const QString target = targetOf(path);
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    if (info.isDir()) return failure(path, EISDIR);

    // A name of its own beside the target, so the rename stays within one file system.
    QString temp;
    int fd = -1;
    if (const int e = injected(FileWriteStep::Create)) return failure(path, e);
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".new-") +
               QString::number(QRandomGenerator::global()->generate(), 36);
        fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) return failure(path, errno);
    }
    if (fd < 0) return failure(path, EEXIST);
    const QByteArray tempName = QFile::encodeName(temp);
    auto fail = [&](int error) {
        if (fd >= 0) ::close(fd);
        ::unlink(tempName.constData());
        return failure(path, error);
    };

    // The old file's permissions, or those asked for, before any content is in the file.
    struct stat old {};
    if (const int e = injected(FileWriteStep::Permissions)) return fail(e);
    if (options.permissions) {
        if (::fchmod(fd, modeOf(*options.permissions)) != 0) return fail(errno);
    } else if (::stat(QFile::encodeName(target).constData(), &old) == 0) {
        if (::fchmod(fd, old.st_mode & 07777) != 0) return fail(errno);
    }

    if (const int e = injected(FileWriteStep::Write)) return fail(e);
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) return fail(EIO);
        done += n;
    }
    // A full disk or a quota on a network file system can show only here.
    if (const int e = injected(FileWriteStep::Sync)) return fail(e);
    if (::fsync(fd) != 0) return fail(errno);
    if (const int e = injected(FileWriteStep::Close)) return fail(e);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(errno);

    if (const int e = injected(FileWriteStep::Rename)) return fail(e);
    // After a crash from here on the file is the old one or the new one, each whole.
    if (::rename(tempName.constData(), QFile::encodeName(target).constData()) != 0) return fail(errno);
    return std::nullopt;
}

void writeFile(const QString& path, const QByteArray& data, const FileWriteOptions& options) {
    if (const auto f = tryWriteFile(path, data, options)) throw fileWriteError(*f);
}

void setFileWriteStepHook(std::function<int(FileWriteStep)> hook) { stepHook() = std::move(hook); }

std::optional<FileWriteFailure> tryReplaceFile(const QString& finished, const QString& target) {
    if (const int e = injected(FileWriteStep::Sync)) return failure(target, e);
    const int fd = ::open(QFile::encodeName(finished).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure(target, errno);
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (synced != 0) return failure(target, synced);
    const QString to = targetOf(target);
    if (const int e = injected(FileWriteStep::Rename)) return failure(target, e);
    if (::rename(QFile::encodeName(finished).constData(), QFile::encodeName(to).constData()) != 0)
        return failure(target, errno);
    return std::nullopt;
}

}  // namespace win
