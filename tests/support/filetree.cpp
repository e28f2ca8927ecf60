/*
 * Walks every entry below a folder, hidden and system entries included, and writes each as one
 * text line: its path relative to the folder, its owner, its octal mode, then a link's target or a
 * regular file's bytes in hex. The lines are sorted, so two snapshots compare equal whatever order
 * the iterator visits entries in.
 */
#include "tests/support/filetree.h"

#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace hltest {

QStringList fileTree(const QString& folder) {
    QStringList all;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray name = QFile::encodeName(path);
        // lstat rather than stat, so a symbolic link is described by itself and never followed to
        // what it points at.
        struct stat st {};
        ::lstat(name.constData(), &st);
        QString what = path.mid(folder.size()) + QStringLiteral(" uid=%1 mode=%2 ").arg(st.st_uid).arg(st.st_mode, 0, 8);
        if (S_ISLNK(st.st_mode)) {
            QByteArray to(4096, 0);
            to.truncate(std::max<ssize_t>(0, ::readlink(name.constData(), to.data(), size_t(to.size()))));
            what += QStringLiteral("-> ") + QString::fromUtf8(to);
        } else if (S_ISREG(st.st_mode)) {
            QFile f(path);
            what += f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().toHex()) : QStringLiteral("<unreadable>");
        }
        all << what;
    }
    all.sort();
    return all;
}

}  // namespace hltest
