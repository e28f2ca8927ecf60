/*
 * Shows one mail item in an editable window and writes back only the fields the user changed. The
 * constructor records To, Subject and the body as loaded. modified() compares the editors against
 * those values, and save() writes the fields that differ, calls Save, then takes the new text as
 * the loaded state. closeEvent asks whether to save whenever modified() holds.
 * MailWindows::display makes a window that frees itself on close and shares ownership of the item.
 */
#include "platform/outlook/host/mailwindow.h"

#include "platform/vb/error.h"
#include "platform/win/dialogs.h"
#include "platform/win/textedit.h"

#include <QAction>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QToolBar>

namespace outlook::host {

// With WA_DeleteOnClose the window frees itself once closeEvent accepts, so display() keeps no
// pointer to it.
MailWindow::MailWindow(std::shared_ptr<MailItem> item) : m_item(std::move(item)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("mailWindow"));
    resize(640, 480);
    auto* bar = addToolBar(tr("Standard"));
    bar->setObjectName(QStringLiteral("standardBar"));
    auto* saveAction = bar->addAction(tr("Save"), this, [this] { save(); });
    saveAction->setObjectName(QStringLiteral("save"));
    saveAction->setShortcut(QKeySequence::Save);
    auto* form = new QWidget(this);
    auto* layout = new QFormLayout(form);
    m_to = new win::LineEdit(m_item->To(), form);
    m_to->setObjectName(QStringLiteral("to"));
    m_subject = new win::LineEdit(m_item->Subject(), form);
    m_subject->setObjectName(QStringLiteral("subject"));
    m_body = new win::PlainTextEdit(m_item->Body(), form);
    m_body->setObjectName(QStringLiteral("body"));
    layout->addRow(tr("To:"), m_to);
    layout->addRow(tr("Subject:"), m_subject);
    layout->addRow(m_body);
    setCentralWidget(form);
    m_loadedTo = m_item->To();
    m_loadedSubject = m_item->Subject();
    // The body as the editor holds it: a mail's CR LF line ends read back as LF are no change.
    m_loadedBody = m_body->toPlainText();
    setWindowTitle((m_loadedSubject.isEmpty() ? tr("Untitled") : m_loadedSubject) + QStringLiteral(" - ") + tr("Message"));
}

bool MailWindow::modified() const {
    // Compares against the values last loaded or saved, not against the item, so a change made to
    // the item elsewhere does not count as an edit here.
    return m_to->text() != m_loadedTo || m_subject->text() != m_loadedSubject || m_body->toPlainText() != m_loadedBody;
}

bool MailWindow::save() {
    try {
        // Only changed fields are set, so an untouched field is not written to the item again.
        if (m_to->text() != m_loadedTo) m_item->setTo(m_to->text());
        if (m_subject->text() != m_loadedSubject) m_item->setSubject(m_subject->text());
        if (m_body->toPlainText() != m_loadedBody) m_item->setBody(m_body->toPlainText());
        m_item->Save();
    } catch (const vb::Error& e) {
        win::MsgBox(tr("The message could not be saved; your changes are still in the window.") + QStringLiteral("\n") + e.description(),
                    win::vbExclamation);
        return false;
    }
    // The loaded values move on only after Save succeeded; on a failure they stay as before, so
    // modified() still reports the edits and closing asks again.
    m_loadedTo = m_to->text();
    m_loadedSubject = m_subject->text();
    m_loadedBody = m_body->toPlainText();
    return true;
}

void MailWindow::closeEvent(QCloseEvent* event) {
    if (modified()) {
        const int answer = win::MsgBox(tr("Do you want to save the changes to \"%1\"?").arg(m_subject->text()),
                                       win::vbYesNoCancel | win::vbQuestion);
        // Cancel, or Yes followed by a failed save, keeps the window open; No falls through and
        // closes without saving.
        if (answer == win::vbCancel || (answer == win::vbYes && !save())) {
            event->ignore();
            return;
        }
    }
    event->accept();
}

void MailWindows::display(MailItem& item, bool modal) {
    // The window takes shared ownership of the item, so the item stays alive while the window is
    // open even after the caller lets go.
    auto shared = std::static_pointer_cast<MailItem>(item.shared_from_this());
    auto* window = new MailWindow(shared);
    // Modality only blocks input to the other windows; show() does not wait, so display returns at
    // once in both cases.
    if (modal) window->setWindowModality(Qt::ApplicationModal);
    window->show();
    window->raise();
    QGuiApplication::sync();  // in front before the program that asked for it goes on
}

}  // namespace outlook::host
