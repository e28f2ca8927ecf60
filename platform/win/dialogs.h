#pragma once
// Message boxes and input boxes behind one seam. Programs show real Qt dialogs; tests
// install a responder that records every box and gives pre-set answers.
#include <QString>
#include <functional>
#include <memory>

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

class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    virtual int messageBox(const MessageBoxRequest& request) = 0;
    // The typed text, or an empty text when the user cancels (as the old InputBox did).
    virtual QString inputBox(const InputBoxRequest& request) = 0;
};

// The provider in use; the Qt one unless another was installed.
DialogProvider& dialogs();
// Installs a provider (tests); nullptr returns to the Qt dialogs.
void setDialogProvider(std::shared_ptr<DialogProvider> provider);

// Shortcuts with the old signatures.
int MsgBox(const QString& prompt, int style = vbOKOnly, const QString& title = {});
QString InputBox(const QString& prompt, const QString& title = {}, const QString& defaultText = {});

// The Qt dialogs.
class QtDialogProvider : public DialogProvider {
public:
    int messageBox(const MessageBoxRequest& request) override;
    QString inputBox(const InputBoxRequest& request) override;
};

}  // namespace win
