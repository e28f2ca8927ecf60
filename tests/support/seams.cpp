/*
 * Carries out the test seams. ScriptedDialogs records each request and answers from its queues,
 * then from the chooser, then with a default. RecordingShell records each run, open and verb
 * instead of doing them. Sandbox creates the temporary folders, points the platform's folders,
 * locales and providers at them and resets all of these on destruction. The program's end becomes
 * a thrown ProgramEnded, so a test catches it where the program would have exited.
 */
#include "tests/support/seams.h"

#include "platform/vb/error.h"
#include "platform/win/folders.h"
#include "platform/win/locale.h"
#include "platform/win/printing.h"
#include "platform/win/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace hltest {

int ScriptedDialogs::messageBox(const win::MessageBoxRequest& r) {
    shown.push_back(r);
    if (!answers.empty()) {
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    if (chooser) return chooser(r);
    // The low three style bits pick the button set. A Yes/No box with Cancel still answers Yes,
    // and any set not listed answers OK.
    switch (r.style & 0x7) {
    case win::vbYesNo:
    case win::vbYesNoCancel: return win::vbYes;
    case win::vbRetryCancel: return win::vbRetry;
    case win::vbAbortRetryIgnore: return win::vbAbort;
    default: return win::vbOK;
    }
}

QString ScriptedDialogs::inputBox(const win::InputBoxRequest& r) {
    asked.push_back(r);
    // With nothing queued the input box returns an empty string.
    if (inputs.empty()) return {};
    QString s = inputs.front();
    inputs.pop_front();
    return s;
}

std::optional<win::OpenFileResult> ScriptedDialogs::openFile(const win::OpenFileRequest& r) {
    fileRequests.push_back(r);
    if (chosenFiles.empty()) return std::nullopt;
    const QString path = chosenFiles.front();
    chosenFiles.pop_front();
    // An empty queued path counts as a cancelled dialog, just as an empty queue does. A chosen
    // file keeps the request's filter index.
    if (path.isEmpty()) return std::nullopt;
    return win::OpenFileResult{path, QFileInfo(path).fileName(), r.filterIndex};
}

std::optional<win::OpenFileResult> ScriptedDialogs::saveFile(const win::SaveFileRequest& r) {
    saveRequests.push_back(r);
    if (savedFiles.empty()) return std::nullopt;
    const QString path = savedFiles.front();
    savedFiles.pop_front();
    if (path.isEmpty()) return std::nullopt;
    return win::OpenFileResult{path, QFileInfo(path).fileName(), r.filterIndex};
}

void RecordingShell::run(const QString& commandLine, int windowStyle, bool waitOnReturn) {
    runs.push_back({commandLine, windowStyle, waitOnReturn});
    // The run is recorded before the throw, so a test sees the failed command too.
    if (failRuns) throw vb::Error(static_cast<qint32>(0x80070002u), QStringLiteral("The system cannot find the file specified."));
}

bool RecordingShell::open(const QString& target) {
    opened << target;
    return true;
}

void RecordingShell::invokeVerb(const QString& filePath, const QString& verb) { verbs.emplace_back(filePath, verb); }

QString testLocale() {
    const QString wanted = qEnvironmentVariable("HL_TEST_LOCALE");
    return wanted.isEmpty() ? QStringLiteral("en_US.UTF-8") : wanted;
}

Sandbox::Sandbox() : m_dialogs(std::make_shared<ScriptedDialogs>()), m_shell(std::make_shared<RecordingShell>()) {
    // The local-data folder is pointed at below but not created here.
    for (const QString& f : {programFolder(), documentsFolder(), tempFolder(), registryFolder()}) QDir().mkpath(f);
    win::setProgramFolder(programFolder());
    win::setSpecialFolder(win::CSIDL_PERSONAL, documentsFolder());
    win::setSpecialFolder(win::CSIDL_LOCAL_APPDATA, root() + QStringLiteral("/localdata"));
    win::setTempFolder(tempFolder());
    win::setRegistryFolder(registryFolder());
    win::setDialogProvider(m_dialogs);
    win::setShellProvider(m_shell);
    // Throwing unwinds the program's stack up to the test's catch instead of ending the process.
    win::setEndProcessHandler([](int code) { throw ProgramEnded(code); });
    qunsetenv("HORALIND_DATABASE_DIR");  // the database folder follows the documents folder unless a test names one
    win::setSystemLocaleName(testLocale());
    win::setUserLocaleName(testLocale());
}

Sandbox::~Sandbox() {
    win::resetFolderOverrides();
    win::setDialogProvider(nullptr);
    win::setShellProvider(nullptr);
    win::setEndProcessHandler(nullptr);
    // Also clears the print target chooser, which the constructor never sets but a test may have.
    win::setPrintTargetChooser(nullptr);
    win::setSystemLocaleName(std::nullopt);
    win::setUserLocaleName(std::nullopt);
}

QString Sandbox::writeFile(const QString& relativePath, const QByteArray& content) {
    // Relative paths fall under the sandbox root and absolute ones are kept. A failed open writes
    // nothing but still returns the path.
    const QString path = QFileInfo(relativePath).isAbsolute() ? relativePath : root() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(content);
    return path;
}

}  // namespace hltest
