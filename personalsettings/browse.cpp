/*
 * Runs the open-file dialog from the settings in gCommonDialog and writes the chosen name, title
 * and filter index back there. Also gives a path's folder and a file's UTF-8 text.
 */
#include "personalsettings/browse.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "platform/win/dialogs.h"

#include <QFile>
#include <QFileInfo>

namespace hl::ps {

CommonDialog gCommonDialog;

void subShowOpenDialog() {
    win::OpenFileRequest request;
    request.filter = gCommonDialog.Filter;
    request.flags = gCommonDialog.Flags;
    request.filterIndex = gCommonDialog.FilterIndex;
    request.title = gCommonDialog.DialogTitle;
    request.initialDir = gCommonDialog.InitialDir;
    const auto chosen = win::GetOpenFileName(request);
    // A cancelled dialog leaves the earlier results in place.
    if (!chosen) return;
    gCommonDialog.FileName = fncStripNull(chosen->fileName.trimmed());
    gCommonDialog.FileTitle = fncStripNull(chosen->fileTitle.trimmed());
    gCommonDialog.FilterIndex = chosen->filterIndex;
}

QString fncStripNull(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(0));
    // Keeps the text before the first NUL character, or all of it when there is none.
    return nul < 0 ? text : text.left(nul);
}

QString fncGetFolderOfPath(const QString& path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (path.at(i) == QLatin1Char('/') || path.at(i) == QLatin1Char('\\')) return path.left(i + 1);
    return QString();
}

QString fncReadTextFile(const QString& path) {
    try {
        subLogStep(QStringLiteral("Attempting to read contents of file ") + path);
        subSetupFS();
        // A missing path or a folder gives an empty string, not an error.
        if (!QFileInfo(path).isFile()) return QString();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw vb::Error(vb::err::PermissionDenied, QStringLiteral("The file %1 cannot be read: %2").arg(path, f.errorString()));
        return QString::fromUtf8(f.readAll());
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("fncReadTextFile"));
    }
    return QString();
}

}  // namespace hl::ps
