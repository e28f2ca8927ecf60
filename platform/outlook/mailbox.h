#pragma once
// The mailbox on disk: a folder whose calendars are vdir folders (one .ics file per item)
// and whose mail folders hold RFC 5322 files (.eml). Its file mailbox.ini holds the display
// name of the root folder, where the default folders are and which folders hold
// appointments. The location is HORALIND_MAILBOX_DIR, else the XDG data folder's
// horalind/mailbox; the root and the default folders Calendar, Inbox and Drafts are made on
// first use.
#include <QString>
#include <QStringList>
#include <memory>

namespace outlook {

class Mailbox {
public:
    static QString defaultLocation();
    // Opens (and on first use creates) the mailbox at root; throws vb::Error when it cannot.
    static std::shared_ptr<Mailbox> open(const QString& root);

    QString root() const { return m_root; }
    // The root folder's name ("Mailbox - Anna Berg", "Personal Folders"...).
    QString displayName() const;
    void setDisplayName(const QString& name);

    // The folder of a default folder number (olFolderCalendar...), as an absolute path; empty
    // when the mailbox has none of that kind.
    QString defaultFolderPath(int defaultFolder) const;
    // 1 (appointments) or 0 (mail) for a folder below the root.
    int folderType(const QString& path) const;
    // Sub-folders of a folder, by name.
    QStringList subfolders(const QString& path) const;
    // Makes a sub-folder; throws vb::Error when it cannot.
    QString createFolder(const QString& parentPath, const QString& name, int itemType);
    // The mailbox's settings (an INI file in its root).
    QString settingsFile() const;

private:
    explicit Mailbox(QString root) : m_root(std::move(root)) {}
    QString relative(const QString& path) const;
    QString m_root;
};

}  // namespace outlook
