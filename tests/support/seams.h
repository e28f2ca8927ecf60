#pragma once
// Test seams: pre-answered message and input boxes, a recording shell, the program end
// observed as an exception, and a sandbox of temporary folders for the registry, the
// special folders, the program folder and the temporary folder.
#include "platform/win/dialogs.h"
#include "platform/win/process.h"
#include "tests/support/qt_printers.h"
#include "platform/win/shell.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace hltest {

// Thrown by the end-of-program seam; a test catches it where the program would have ended.
struct ProgramEnded : win::ProcessEnding {
    explicit ProgramEnded(int code) { exitCode = code; }
};

// Records every box; answers from a queue, else with the box's first button.
class ScriptedDialogs : public win::DialogProvider {
public:
    std::vector<win::MessageBoxRequest> shown;
    std::vector<win::InputBoxRequest> asked;
    std::deque<int> answers;
    // Answers the boxes the queue has no answer for, when set (else the first button).
    std::function<int(const win::MessageBoxRequest&)> chooser;
    std::deque<QString> inputs;
    // Open-file dialogs: every request, and the paths chosen in order (an empty path, or
    // none left, is a cancelled dialog).
    std::vector<win::OpenFileRequest> fileRequests;
    std::deque<QString> chosenFiles;
    // Save-file dialogs, the same way.
    std::vector<win::SaveFileRequest> saveRequests;
    std::deque<QString> savedFiles;

    int messageBox(const win::MessageBoxRequest& r) override;
    QString inputBox(const win::InputBoxRequest& r) override;
    std::optional<win::OpenFileResult> openFile(const win::OpenFileRequest& r) override;
    std::optional<win::OpenFileResult> saveFile(const win::SaveFileRequest& r) override;
    QString lastPrompt() const { return shown.empty() ? QString() : shown.back().prompt; }
};

// Records what would have been started, opened or printed.
class RecordingShell : public win::ShellProvider {
public:
    struct Run {
        QString commandLine;
        int windowStyle;
        bool wait;
    };
    std::vector<Run> runs;
    QStringList opened;
    std::vector<std::pair<QString, QString>> verbs;  // file, verb
    bool failRuns = false;

    void run(const QString& commandLine, int windowStyle, bool waitOnReturn) override;
    bool open(const QString& target) override;
    void invokeVerb(const QString& filePath, const QString& verb) override;
};

// The locale a test run is made in (HL_TEST_LOCALE, "de_DE.UTF-8"), else en_US.UTF-8. The
// test main sets the C library's locale to it and fails the run when it is not installed.
QString testLocale();

// Points the platform's folders at a fresh temporary tree, installs the dialog, shell and
// end seams, and puts everything back when it goes. The system and the user locale are the
// test run's (testLocale()).
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    QString root() const { return m_dir.path(); }
    QString programFolder() const { return root() + QStringLiteral("/program"); }
    QString documentsFolder() const { return root() + QStringLiteral("/documents"); }
    QString tempFolder() const { return root() + QStringLiteral("/temp"); }
    QString registryFolder() const { return root() + QStringLiteral("/registry"); }

    ScriptedDialogs& dialogs() { return *m_dialogs; }
    RecordingShell& shell() { return *m_shell; }

    // Writes a file (creating folders) and returns its path.
    QString writeFile(const QString& relativePath, const QByteArray& content);

private:
    QTemporaryDir m_dir;
    std::shared_ptr<ScriptedDialogs> m_dialogs;
    std::shared_ptr<RecordingShell> m_shell;
};

}  // namespace hltest
