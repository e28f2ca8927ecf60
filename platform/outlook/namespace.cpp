/*
 * Resolves the namespace's default folders and its store list against the mailbox it was given.
 * Each folder or collection it returns gets a shared pointer back to this namespace.
 */
#include "platform/outlook/namespace.h"

#include "platform/outlook/folder.h"
#include "platform/outlook/mailbox.h"
#include "platform/vb/error.h"

#include <QDir>

namespace outlook {

NameSpace::NameSpace(std::shared_ptr<Mailbox> mailbox, std::weak_ptr<outlook::Application> application)
    : m_mailbox(std::move(mailbox)), m_application(std::move(application)) {}

std::shared_ptr<Folder> NameSpace::GetDefaultFolder(int folderType) {
    const QString path = m_mailbox->defaultFolderPath(folderType);
    // An empty path means the mailbox maps no folder to this number, so the call fails instead of
    // creating a folder.
    if (path.isEmpty())
        throw vb::Error(err::ObjectNotFound,
                        QStringLiteral("The operation failed. An object could not be found: default folder %1.").arg(folderType));
    // The directory is created if it is missing, so a default folder exists from its first use.
    QDir().mkpath(path);
    // shared_from_this requires that this NameSpace is already owned by a std::shared_ptr.
    return Folder::inMailbox(m_mailbox, path, std::static_pointer_cast<NameSpace>(shared_from_this()));
}

std::shared_ptr<outlook::Folders> NameSpace::Folders() {
    return std::make_shared<outlook::Folders>(m_mailbox, std::static_pointer_cast<NameSpace>(shared_from_this()), nullptr);
}

}  // namespace outlook
