#pragma once
// A mail item: an RFC 5322 file (.eml, UTF-8 text, quoted-printable body) in a mail folder.
// Save writes it into its folder (Drafts for a new item of CreateItem); Display shows it
// through the mail window seam, or, for a saved mail of Drafts in a program attached to the
// calendar host, in the host's mail window.
#include "platform/outlook/outlookobject.h"

#include <QString>
#include <functional>
#include <memory>

namespace outlook {

class Folder;
class MailItem;

// Shows a mail item; the default opens a plain window. Tests install their own.
class MailWindowProvider {
public:
    virtual ~MailWindowProvider() = default;
    virtual void display(MailItem& item, bool modal) = 0;
};
// nullptr restores the default window.
void setMailWindowProvider(std::shared_ptr<MailWindowProvider> provider);
// How the default window is made; set by the application object (mailwindow.h), so that a
// program without windows links no window code.
void setDefaultMailWindow(std::function<std::shared_ptr<MailWindowProvider>()> make);
// Shows a saved mail of a folder in the window of the calendar host that the program is
// attached to, and gives true; false when it is not attached or the folder is not Drafts. Set
// by the application object, so that a program that never attaches links no host link.
void setHostMailWindow(std::function<bool(const std::shared_ptr<Folder>& folder, const QString& fileName)> show);

class MailItem : public OutlookItem {
public:
    static std::shared_ptr<MailItem> createNew(std::shared_ptr<Folder> folder);
    // Reads a file of the folder; nullptr (and the reason) when it is no mail.
    static std::shared_ptr<MailItem> fromFile(std::shared_ptr<Folder> folder, const QString& fileName, QString* error);

    OlObjectClass Class() const override { return olMail; }
    QString MessageClass() const override { return QString::fromLatin1(kClassNote); }
    QString Subject() const override { return m_subject; }
    void setSubject(const QString& subject) override;
    QString Body() const override { return m_body; }
    void setBody(const QString& body) override;
    QString To() const override { return m_to; }
    void setTo(const QString& to) override;
    QString CC() const { return m_cc; }
    void setCC(const QString& cc);
    QString EntryID() const override;
    std::shared_ptr<OutlookObject> Parent() const override;
    void Save() override;
    void Close(int saveMode) override;
    void Delete() override;
    void Display(bool modal = false) override;
    bool Saved() const override { return !m_fileName.isEmpty() && !m_changed; }
    QVariant filterValue(const QString& property) const override;

    QString fileName() const { return m_fileName; }
    // The message as it is written.
    QByteArray toRfc5322() const;

    // Mail files of a folder (by name), and the in-process ItemAdd announcements.
    static QStringList files(const QString& folderPath);
    static int addListener(const QString& folderPath, std::function<void(const QString& name)> listener);
    static void removeListener(int id);

private:
    MailItem() = default;
    std::shared_ptr<Folder> m_folder;
    QString m_fileName;
    QString m_to, m_cc, m_subject, m_body;
    QByteArray m_messageId;
    QDateTime m_date;
    bool m_changed = false;
    bool m_deleted = false;
};

}  // namespace outlook
