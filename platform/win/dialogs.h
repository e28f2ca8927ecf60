#pragma once
// Message boxes and input boxes behind one seam. Programs show real Qt dialogs; tests
// install a responder that records every box and gives pre-set answers.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace win {

// Button sets, icons and defaults, and the answers, with their old numbers.
enum MsgBoxStyle : int {
    vbOKOnly = 0, vbOKCancel = 1, vbAbortRetryIgnore = 2, vbYesNoCancel = 3, vbYesNo = 4, vbRetryCancel = 5,
    vbCritical = 16, vbQuestion = 32, vbExclamation = 48, vbInformation = 64,
    vbDefaultButton1 = 0, vbDefaultButton2 = 256, vbDefaultButton3 = 512,
    vbApplicationModal = 0, vbSystemModal = 4096, vbMsgBoxSetForeground = 0x10000,
};
enum MsgBoxResult : int { vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };

struct MessageBoxRequest {
    QString prompt;
    int style = vbOKOnly;
    QString title;  // empty: the application's name
};

struct InputBoxRequest {
    QString prompt;
    QString title;
    QString defaultText;
};

// The open-file dialog. filter holds pairs of a description and a pattern separated by
// "|", further pairs joined by "|" ("Databases|*.mdb;*.txt"); a pattern may list several
// masks separated by ";". filterIndex counts the pairs from 1.
struct OpenFileRequest {
    QString filter;
    int flags = 0;
    int filterIndex = 1;
    QString title;       // empty: the dialog's own title
    QString initialDir;  // empty: the dialog's own start folder
};

// What the user chose: the full path, the file's name without its folder, and the pair of
// the filter that was selected (from 1).
struct OpenFileResult {
    QString fileName;
    QString fileTitle;
    int filterIndex = 1;
};

// The save-file dialog. filter and filterIndex as for the open-file dialog; defaultExt is
// added to a name typed without an extension; with overwritePrompt an existing file is
// chosen only after the user has confirmed that it is replaced.
struct SaveFileRequest {
    QString filter;
    int filterIndex = 1;
    QString title;       // empty: the dialog's own title
    QString initialDir;  // empty: the dialog's own start folder
    QString defaultExt;  // without the dot
    bool overwritePrompt = true;
};

// The name filters of a Qt file dialog for the pairs of an open-file filter, one per pair:
// "Databases (*.mdb *.txt)". A trailing description without a pattern is left out.
QStringList openFileNameFilters(const QString& filter);

class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    virtual int messageBox(const MessageBoxRequest& request) = 0;
    // The typed text, or an empty text when the user cancels (as the old InputBox did).
    virtual QString inputBox(const InputBoxRequest& request) = 0;
    // The chosen file, or nothing when the user cancels. The Qt file dialog unless a
    // provider answers it otherwise.
    virtual std::optional<OpenFileResult> openFile(const OpenFileRequest& request);
    // The file chosen to write, or nothing when the user cancels. The Qt file dialog
    // unless a provider answers it otherwise.
    virtual std::optional<OpenFileResult> saveFile(const SaveFileRequest& request);
};

// The provider in use; the Qt one unless another was installed.
DialogProvider& dialogs();
// Installs a provider (tests); nullptr returns to the Qt dialogs.
void setDialogProvider(std::shared_ptr<DialogProvider> provider);

// Shortcuts with the old signatures.
int MsgBox(const QString& prompt, int style = vbOKOnly, const QString& title = {});
QString InputBox(const QString& prompt, const QString& title = {}, const QString& defaultText = {});
std::optional<OpenFileResult> GetOpenFileName(const OpenFileRequest& request);
std::optional<OpenFileResult> GetSaveFileName(const SaveFileRequest& request);

// The Qt dialogs.
class QtDialogProvider : public DialogProvider {
public:
    int messageBox(const MessageBoxRequest& request) override;
    QString inputBox(const InputBoxRequest& request) override;
};

}  // namespace win
