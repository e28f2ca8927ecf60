#include "platform/outlook/explorers.h"

#include "platform/outlook/folder.h"
#include "platform/outlook/mailbox.h"
#include "platform/outlook/namespace.h"
#include "platform/vb/error.h"

#include <QDir>
#include <QFileInfo>

namespace outlook {

Explorer::Explorer(std::shared_ptr<Mailbox> mailbox, std::weak_ptr<NameSpace> nameSpace)
    : m_mailbox(std::move(mailbox)), m_nameSpace(std::move(nameSpace)) {}

void Explorer::setCurrentFolder(std::shared_ptr<Folder> folder) { m_folder = std::move(folder); }

std::shared_ptr<Folder> Explorer::CurrentFolder() const {
    if (m_folder) return m_folder;
    auto nameSpace = m_nameSpace.lock();
    if (!nameSpace) throw vb::Error(err::ObjectNotFound, QStringLiteral("The application has ended."));
    const QString named = qEnvironmentVariable("HORALIND_CURRENT_FOLDER").trimmed();
    if (named.isEmpty()) return nameSpace->GetDefaultFolder(olFolderCalendar);
    const QString root = m_mailbox->root();
    const QString path = QDir::cleanPath(QDir::isAbsolutePath(named) ? named : root + QLatin1Char('/') + named);
    if (!QFileInfo(path).isDir())
        throw vb::Error(err::ObjectNotFound,
                        QStringLiteral("The operation failed. An object could not be found: folder \"%1\" (HORALIND_CURRENT_FOLDER).")
                            .arg(QDir::toNativeSeparators(path)));
    if (path == root || path.startsWith(root + QLatin1Char('/'))) return Folder::inMailbox(m_mailbox, path, nameSpace);
    return Folder::openCalendar(path);
}

std::shared_ptr<Explorer> Explorers::Item(int index) const {
    throw vb::Error(err::ArrayIndexOutOfBounds, QStringLiteral("Array index out of bounds: explorer %1.").arg(index));
}

std::shared_ptr<Explorer> Explorers::Add(const std::shared_ptr<Folder>&, int) {
    throw vb::Error(err::OperationFailed, QStringLiteral("This application shows no folder windows."));
}

std::shared_ptr<Inspector> Inspectors::Item(int index) const {
    throw vb::Error(err::ArrayIndexOutOfBounds, QStringLiteral("Array index out of bounds: inspector %1.").arg(index));
}

}  // namespace outlook
