#include "platform/win/filewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {
namespace {

constexpr qint32 kDiskFull = 61;
constexpr qint32 kPermissionDenied = 70;
constexpr qint32 kPathFileAccess = 75;
// As many links in a row as the system itself follows.
constexpr int kMostLinks = 40;
// A write's temporary file beside its target: "." + the target's name + this + a random part.
constexpr char kTempInfix[] = ".new-";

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

// The file a path leads to: its symbolic links followed one by one, however many in a row, a
// relative one from the folder it stands in. A path that is no link leads to itself; a link
// to nothing, or a loop, is a failure that says so.
std::optional<FileWriteFailure> finalTarget(const QString& path, QString& target) {
    QByteArray current = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(current.constData(), &st) != 0) {
            if (errno != ENOENT || hops == 0) break;  // a new file, or the folder's own failure later
            return FileWriteFailure{path, ENOENT,
                                    QStringLiteral("it is a link to %1, which does not exist")
                                        .arg(QDir::toNativeSeparators(QFile::decodeName(current)))};
        }
        if (!S_ISLNK(st.st_mode)) break;
        if (hops >= kMostLinks) return failure(path, ELOOP);
        QByteArray to(qMax<qsizetype>(st.st_size, 0) + 256, Qt::Uninitialized);
        const ssize_t n = ::readlink(current.constData(), to.data(), size_t(to.size()));
        if (n < 0) return failure(path, errno);
        to.truncate(n);
        current = to.startsWith('/') ? to : current.left(current.lastIndexOf('/') + 1) + to;
    }
    target = QFile::decodeName(current);
    return std::nullopt;
}

// Whether the file at target may be replaced as the user asked to write path: a file the user
// made read-only, or one this user may not write, stays as it is, as the shell leaves it.
std::optional<FileWriteFailure> mayReplace(const QString& path, const QString& target, const struct stat& old) {
    if (S_ISDIR(old.st_mode)) return failure(path, EISDIR);
    if (!(old.st_mode & S_IWUSR)) {
        const bool linked = QFileInfo(path).absoluteFilePath() != target;
        return FileWriteFailure{path, EACCES,
                                linked ? QStringLiteral("it leads to %1, which is read-only").arg(QDir::toNativeSeparators(target))
                                       : QStringLiteral("the file is read-only")};
    }
    if (::faccessat(AT_FDCWD, QFile::encodeName(target).constData(), W_OK, AT_EACCESS) != 0) return failure(path, errno);
    return std::nullopt;
}

// Gives the new file at fd the old one's owner and group where this user may, and its mode.
int keepOwnerAndMode(int fd, const struct stat& old) {
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, uid_t(-1), old.st_gid);
    }
    return ::fchmod(fd, old.st_mode & 07777) == 0 ? 0 : errno;
}

// The temporary files of writes of name in folder that were killed before they ended: files of
// the writer's own naming, this user's, no newer than the running write's, whose lock is free
// (a live write holds its lock until its file is in place, so its file is never taken).
void removeLeftovers(const QString& folder, const QString& name, const QString& own, const struct timespec& started) {
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    const int listed = ::dup(dir);
    DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!entries) {
        if (listed >= 0) ::close(listed);
        ::close(dir);
        return;
    }
    const QByteArray prefix = QFile::encodeName(QStringLiteral(".") + name + QLatin1String(kTempInfix));
    const QByteArray mine = QFile::encodeName(own);
    while (const dirent* e = ::readdir(entries)) {
        const QByteArray entry(e->d_name);
        if (!entry.startsWith(prefix) || entry == mine) continue;
        const int fd = ::openat(dir, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {}, now {};
        const bool older = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                           (st.st_mtim.tv_sec < started.tv_sec ||
                            (st.st_mtim.tv_sec == started.tv_sec && st.st_mtim.tv_nsec <= started.tv_nsec));
        if (older && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dir, e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            ::unlinkat(dir, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(entries);
    ::close(dir);
}

// Writes all of data to fd; 0 or the error.
int writeAll(int fd, const QByteArray& data) {
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        done += n;
    }
    return 0;
}

// The steps write, sync and close of a new file at fd; 0 or the error. fd is -1 once closed.
int writeOut(int& fd, const QByteArray& data) {
    if (const int e = injected(FileWriteStep::Write)) return e;
    if (const int e = writeAll(fd, data)) return e;
    // A full disk or a quota on a network file system can show only here.
    if (const int e = injected(FileWriteStep::Sync)) return e;
    if (::fsync(fd) != 0) return errno;
    if (const int e = injected(FileWriteStep::Close)) return e;
    const int closed = ::close(fd);
    fd = -1;
    return closed != 0 ? errno : 0;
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
    QString target;
    if (auto f = finalTarget(path, target)) return f;
    const QByteArray targetName = QFile::encodeName(target);
    struct stat old {};
    const bool hadOld = ::stat(targetName.constData(), &old) == 0;
    if (hadOld) {
        if (auto f = mayReplace(path, target, old)) return f;
    }
    const QFileInfo info(target);
    const QString folder = info.absolutePath();

    // A name of its own beside the target, so the rename stays within one file system. The
    // write holds a lock on it until it is in place, so that no other write takes it for the
    // leftover of a killed one.
    QString temp;
    int fd = -1;
    if (const int e = injected(FileWriteStep::Create)) return failure(path, e);
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = QStringLiteral(".") + info.fileName() + QLatin1String(kTempInfix) +
               QString::number(QRandomGenerator::global()->generate64(), 36);
        fd = ::open(QFile::encodeName(folder + QLatin1Char('/') + temp).constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) return failure(path, errno);
    }
    if (fd < 0) return failure(path, EEXIST);
    const QByteArray tempName = QFile::encodeName(folder + QLatin1Char('/') + temp);
    const int held = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? ::dup(fd) : -1;
    auto fail = [&](int error) {
        if (fd >= 0) ::close(fd);
        ::unlink(tempName.constData());
        if (held >= 0) ::close(held);
        return failure(path, error);
    };
    struct stat started {};
    if (::fstat(fd, &started) == 0) removeLeftovers(folder, info.fileName(), temp, started.st_mtim);

    // The old file's owner and permissions, or those asked for, before any content is in the file.
    if (const int e = injected(FileWriteStep::Permissions)) return fail(e);
    if (options.permissions) {
        if (::fchmod(fd, modeOf(*options.permissions)) != 0) return fail(errno);
    } else if (hadOld) {
        if (const int e = keepOwnerAndMode(fd, old)) return fail(e);
    }

    if (const int e = writeOut(fd, data)) return fail(e);

    if (const int e = injected(FileWriteStep::Rename)) return fail(e);
    // After a crash from here on the file is the old one or the new one, each whole.
    if (::rename(tempName.constData(), targetName.constData()) != 0) return fail(errno);
    if (held >= 0) ::close(held);
    return std::nullopt;
}

std::optional<FileWriteFailure> tryCreateFile(const QString& path, const QByteArray& data) {
    const QByteArray name = QFile::encodeName(path);
    if (const int e = injected(FileWriteStep::Create)) return failure(path, e);
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return failure(path, errno);
    auto fail = [&](int error) {
        if (fd >= 0) ::close(fd);
        ::unlink(name.constData());
        return failure(path, error);
    };
    if (const int e = writeOut(fd, data)) return fail(e);
    return std::nullopt;
}

void writeFile(const QString& path, const QByteArray& data, const FileWriteOptions& options) {
    if (const auto f = tryWriteFile(path, data, options)) throw fileWriteError(*f);
}

void setFileWriteStepHook(std::function<int(FileWriteStep)> hook) { stepHook() = std::move(hook); }

std::optional<FileWriteFailure> tryReplaceFile(const QString& finished, const QString& target) {
    QString to;
    if (auto f = finalTarget(target, to)) return f;
    struct stat old {};
    const bool hadOld = ::stat(QFile::encodeName(to).constData(), &old) == 0;
    if (hadOld) {
        if (auto f = mayReplace(target, to, old)) return f;
    }
    if (const int e = injected(FileWriteStep::Sync)) return failure(target, e);
    const int fd = ::open(QFile::encodeName(finished).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return failure(target, errno);
    int kept = hadOld ? keepOwnerAndMode(fd, old) : 0;
    if (kept == 0 && ::fsync(fd) != 0) kept = errno;
    ::close(fd);
    if (kept != 0) return failure(target, kept);
    if (const int e = injected(FileWriteStep::Rename)) return failure(target, e);
    if (::rename(QFile::encodeName(finished).constData(), QFile::encodeName(to).constData()) != 0)
        return failure(target, errno);
    return std::nullopt;
}

}  // namespace win
