#pragma once
// The host's mail window: To, Subject and Body of a mail of the mailbox, with Save. The host
// shows every mail that is displayed through it (setMailWindowProvider) and those a program
// asks it to show; the window stays open after that program has ended.
#include "platform/outlook/mailitem.h"

#include <QMainWindow>
#include <memory>

class QLineEdit;
class QPlainTextEdit;

namespace outlook::host {

class MailWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MailWindow(std::shared_ptr<MailItem> item);
    // Saves the changed fields; false (after a message, the edits kept) when it fails.
    bool save();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool modified() const;
    std::shared_ptr<MailItem> m_item;
    QLineEdit* m_to = nullptr;
    QLineEdit* m_subject = nullptr;
    QPlainTextEdit* m_body = nullptr;
    QString m_loadedTo, m_loadedSubject, m_loadedBody;
};

// Shows mails in MailWindows.
class MailWindows : public MailWindowProvider {
public:
    void display(MailItem& item, bool modal) override;
};

}  // namespace outlook::host
