/*
 * Builds the fallback mail window. makeMailWindow hands out a DefaultMailWindow, and its display
 * call lays out a dialog of read-only fields from a mail item's To, Cc, Subject and Body, then
 * shows it either modal or modeless.
 */
#include "platform/outlook/mailwindow.h"
#include "platform/win/textedit.h"

#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

namespace outlook {
namespace {

class DefaultMailWindow : public MailWindowProvider {
public:
    void display(MailItem& item, bool modal) override {
        auto* dialog = new QDialog();
        dialog->setObjectName(QStringLiteral("frmMailItem"));
        // The dialog has no parent and display keeps no pointer to it, so WA_DeleteOnClose is what
        // frees it once the user closes it.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // A subject "Budget" gives the title "Budget - Message", and an empty subject gives
        // "Untitled - Message".
        dialog->setWindowTitle(item.Subject().isEmpty() ? QStringLiteral("Untitled - Message") : item.Subject() + QStringLiteral(" - Message"));
        auto* layout = new QVBoxLayout(dialog);
        auto* form = new QFormLayout();
        auto field = [&](const char* name, const QString& label, const QString& text) {
            auto* edit = new QLineEdit(text, dialog);
            edit->setObjectName(QLatin1String(name));
            edit->setReadOnly(true);
            form->addRow(label, edit);
        };
        field("txtTo", QStringLiteral("To:"), item.To());
        // The Cc row is left out when Cc is empty, so Subject then sits directly under To.
        if (!item.CC().isEmpty()) field("txtCC", QStringLiteral("Cc:"), item.CC());
        field("txtSubject", QStringLiteral("Subject:"), item.Subject());
        layout->addLayout(form);
        auto* body = new win::PlainTextEdit(item.Body(), dialog);
        body->setObjectName(QStringLiteral("txtBody"));
        body->setReadOnly(true);
        layout->addWidget(body);
        dialog->resize(640, 480);
        // exec blocks until the dialog closes, while show returns at once and leaves the dialog
        // open.
        if (modal) dialog->exec();
        else dialog->show();
    }
};

}  // namespace

std::shared_ptr<MailWindowProvider> makeMailWindow() { return std::make_shared<DefaultMailWindow>(); }

}  // namespace outlook
