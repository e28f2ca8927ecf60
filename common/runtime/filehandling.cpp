#include "common/runtime/filehandling.h"

#include "common/runtime/errorhandling.h"
#include "platform/win/process.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "platform/vb/error.h"
#include "platform/win/dialogs.h"
#include "platform/win/filewrite.h"
#include "platform/win/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace hl {
namespace {
// Whether a new file can take the place of an existing one: a file, not a folder, in a
// folder this user may write.
bool replaceable(const QString& path) {
    const QFileInfo fi(path);
    return !fi.isDir() && QFileInfo(fi.absolutePath()).isWritable();
}
// Starts a command line without waiting; a failure is shown with the command and its reason.
void runOrShow(const QString& command) {
    try {
        fncGetShell().run(command, win::SW_SHOWNORMAL, false);
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (const vb::Error& e) {
        win::MsgBox(LNGERROREXECUTE + QLatin1Char(' ') + command + QStringLiteral("\r\n") + e.description(),
                    win::vbOKOnly | win::vbCritical, program().title);
    }
}
}  // namespace

void subExecute(const QString& programName, const QString& arguments, const QString& folder) {
    subLogStep(QStringLiteral("Attempting to execute ") + programName + QLatin1Char(' ') + arguments + QLatin1Char(' ') + folder);
    const QString head = programName.left(4).toUpper();
    if (head == QLatin1String("HTTP") || head == QLatin1String("MAIL")) {
        runOrShow(programName);
        return;
    }
    QString path;
    if (!folder.isEmpty()) {
        path = fncRemoveTrailingSlash(folder) + QLatin1Char('/') + programName;
        if (!QFileInfo(path).isFile()) path.clear();
    }
    if (path.isEmpty()) path = fncRemoveTrailingSlash(win::programFolder()) + QLatin1Char('/') + programName;
    subSetupFS();
    subLogStep(QStringLiteral("Attempting to execute the path '") + path + QLatin1Char('\''));
    if (QFileInfo(path).isFile()) {
        runOrShow(QLatin1Char('"') + path + QStringLiteral("\" ") + arguments);
        return;
    }
    win::MsgBox(LNGERROREXECUTE + QLatin1Char(' ') + path + QStringLiteral("\r\n"), win::vbOKOnly | win::vbCritical,
                program().title);
}

void subSetupFS() {
    // Files are reached directly on this platform; only the step is recorded.
    subLogStep(QStringLiteral("Creating Scripting.FileSystemObject\r\nThis component is normally installed with Internet Explorer 4.0 or later"));
}

QString fncGetTempPath() {
    subSetupFS();
    subLogStep(QStringLiteral("Finding Temp folder path"));
    return fncRemoveTrailingSlash(win::tempFolder());
}

QString fncNewTempFolder(const QString& kind) {
    subLogStep(QStringLiteral("Finding Temp folder path"));
    return win::freshTempFolder(kind);
}

QString fncSaveTextFile(QString& fileName, const QString& text, bool inTempFolder) {
    try {
        subSetupFS();
        QString name = fileName;
        subLogStep(QStringLiteral("Checking for previoius existance of ") + name);
        if (inTempFolder || name.isEmpty()) {
            // A file in the temporary folder is made new for this write, in a folder of its own
            // under the name asked for (so a page finds the pictures written beside it), and is
            // never written through a file or link that stood there before.
            if (name.isEmpty())
                name = QStringLiteral("rad") + QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper() + QStringLiteral(".ndf");
            const QString kind = QFileInfo(name).completeBaseName();
            name = fncNewTempFolder(kind.isEmpty() ? QStringLiteral("text") : kind) + QLatin1Char('/') + QFileInfo(name).fileName();
            subLogStep(QStringLiteral("Saving textfile ") + name);
            if (const auto failed = win::tryCreateFile(name, text.toUtf8())) throw win::fileWriteError(*failed);
        } else {
            // The old file is replaced only once the new one is written whole, never removed first.
            if (QFileInfo::exists(name) && !replaceable(name))
                throw vb::Error(vb::err::PermissionDenied, QStringLiteral("Permission denied: ") + name);
            subLogStep(QStringLiteral("Saving textfile ") + name);
            win::writeFile(name, text.toUtf8());
        }
        fileName = name;
        return name;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("fncSaveTextFile"));
        return QString();
    }
}

void subPrintFile(const QString& path) {
    try {
        subSetupFS();
        subLogStep(QStringLiteral("Attempting to print the file ") + path);
        const QFileInfo fi(path);
        subInvokeShellVerb(fi.absolutePath() + QLatin1Char('/'), fi.fileName(), QStringLiteral("Print"));
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subPrintFile"));
    }
}

void subInvokeShellVerb(const QString& folder, const QString& fileName, const QString& verb) {
    try {
        subLogStep(QStringLiteral("Trying to execute ") + folder + QLatin1Char(' ') + fileName);
        fncGetShell().invokeVerb(fncRemoveTrailingSlash(folder) + QLatin1Char('/') + fileName, verb);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subInvokeShellVerb"));
    }
}

QString fncRemoveTrailingSlash(const QString& path) {
    if (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))) return path.left(path.size() - 1);
    return path;
}

QString fncGetLongFolderPath(const QString& folder) { return folder; }

win::ShellProvider& fncGetShell() { return win::shell(); }

}  // namespace hl
