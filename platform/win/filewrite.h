#pragma once
// The one way the suite writes a file. A file is written whole or not at all: the new content
// goes to a temporary file beside the old one, is written out to the disk and checked, and
// only then takes the old file's place. When anything fails (a full disk, a quota, a folder
// that may not be written) the old file stays as it was, the temporary file is removed, and
// the caller learns which file failed and the system's reason.
//
// A path that is a symbolic link, or a chain of them, is followed to the file at its end, which
// is replaced while the links stay; a link to nothing is refused. A file whose owner may not
// write it (made read-only) is not replaced, nor one this user may not write, as the shell
// refuses them; a replaced file keeps its permissions and, where this user may give it, its
// owner. The temporary files that killed writes of a file left beside it are removed by its
// next write.
//
// QSaveFile is not enough on its own: on a full disk its buffered flush can fail while
// commit() still renames the short temporary file over the old one.
#include "platform/win/error.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <functional>
#include <optional>

namespace win {

// A file that could not be written: the file, the system's error number and its text.
struct FileWriteFailure {
    QString path;
    int error = 0;  // errno
    QString reason;
    // "Could not write <path>: <reason>"
    QString text() const;
    // The runtime's error number for it: disk full, permission denied or path/file access.
    qint32 number() const;
};

struct FileWriteOptions {
    // The new file's permissions; without them it keeps the old file's, and a new file gets
    // the usual ones.
    std::optional<QFileDevice::Permissions> permissions;
};

// Replaces path with data as described above; nullopt when the file was written whole.
std::optional<FileWriteFailure> tryWriteFile(const QString& path, const QByteArray& data,
                                             const FileWriteOptions& options = {});

// Writes data into a new file at path, created for this write alone (never through an
// existing file or link: a name that is taken fails with EEXIST), readable by the user only;
// on failure nothing is left at path.
std::optional<FileWriteFailure> tryCreateFile(const QString& path, const QByteArray& data);

// The same, throwing a win::Error (number() and text() of the failure) when it fails.
void writeFile(const QString& path, const QByteArray& data, const FileWriteOptions& options = {});

// Puts a finished file (written by other means, such as a database) in place of target:
// writes it out to the disk and renames it over target. On failure target is untouched and
// finished is left for the caller to remove.
std::optional<FileWriteFailure> tryReplaceFile(const QString& finished, const QString& target);

// The runtime's error for a failure.
Error fileWriteError(const FileWriteFailure& failure);

// The steps of a write, in their order.
enum class FileWriteStep { Create, Permissions, Write, Sync, Close, Rename };
// Test seam: called before each step; a nonzero error number fails that step with it.
void setFileWriteStepHook(std::function<int(FileWriteStep)> hook);

}  // namespace win
