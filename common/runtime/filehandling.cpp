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
// "report.htm" -> ("report", ".htm"); "report" -> ("report", "")
std::pair<QString, QString> splitExtension(const QString& path) {
    const QFileInfo fi(path);
    const QString name = fi.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return {path, QString()};
    const QString ext = name.mid(dot);
    return {path.left(path.size() - ext.size()), ext};
}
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

QString fncSaveTextFile(QString& fileName, const QString& text, bool inTempFolder) {
    try {
        subSetupFS();
        QString name = fileName;
        if (inTempFolder || name.isEmpty()) {
            const QString tempPath = fncGetTempPath();
            if (name.isEmpty()) {
                name = tempPath + QStringLiteral("/rad") +
                       QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper() + QStringLiteral(".ndf");
            } else {
                name = tempPath + QLatin1Char('/') + name;
            }
        }
        subLogStep(QStringLiteral("Checking for previoius existance of ") + name);
        // The old file is replaced only once the new one is written whole, never removed first.
        if (QFileInfo::exists(name) && !replaceable(name)) {
            if (!inTempFolder)
                throw vb::Error(vb::err::PermissionDenied, QStringLiteral("Permission denied: ") + name);
            // The file is held by another program: write beside it under a numbered name,
            // the number going before the extension.
            const auto [stem, ext] = splitExtension(name);
            for (int counter = 1;; ++counter) {
                const QString candidate = stem + QString::number(counter) + ext;
                if (!QFileInfo::exists(candidate) || replaceable(candidate)) {
                    name = candidate;
                    break;
                }
                if (counter > 9999) throw vb::Error(vb::err::PermissionDenied, QStringLiteral("Permission denied: ") + name);
            }
        }
        subLogStep(QStringLiteral("Saving textfile ") + name);
        win::writeFile(name, text.toUtf8());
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
