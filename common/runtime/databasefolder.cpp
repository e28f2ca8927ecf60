/*
 * Resolves the database folder from HORALIND_DATABASE_DIR or the documents folder's "My
 * Horalinds", normalizes the path and creates it on every call.
 */
#include "common/runtime/databasefolder.h"

#include "platform/win/folders.h"

#include <QDir>

namespace hl {

QString fncDatabaseFolder() {
    QString folder = qEnvironmentVariable("HORALIND_DATABASE_DIR");
    if (folder.trimmed().isEmpty())
        folder = win::specialFolderPath(win::CSIDL_PERSONAL).value_or(QDir::homePath()) + QStringLiteral("/My Horalinds");
    folder = QDir::cleanPath(folder);
    QDir().mkpath(folder);
    return folder;
}

}  // namespace hl
