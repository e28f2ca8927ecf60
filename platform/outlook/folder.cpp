/*
 * Folder objects over directories: a folder inside a Mailbox, known by its cleaned absolute path,
 * or a calendar directory opened on its own together with its CalendarStore. Name, FolderPath,
 * Parent and the IDs are worked out from the path and the mailbox root each time they are asked
 * for. Items() and Folders() hand out new collection objects that share the folder. Folders asks
 * the Mailbox for the subfolders on every Count and Item call, or, without a parent folder, offers
 * the mailbox root as its single store.
 */
#include "platform/outlook/folder.h"

#include "platform/outlook/calendarstore.h"
#include "platform/outlook/items.h"
#include "platform/outlook/mailbox.h"
#include "platform/outlook/namespace.h"
#include "platform/vb/error.h"

#include <QDir>
#include <QFileInfo>

namespace outlook {
namespace {

// The ID is the upper-case hex of kind, ":" and the UTF-8 path, so one path always gives the same
// ID and an EntryID differs from a StoreID of the same path: "folder:/a" gives
// "666F6C6465723A2F61".
QString hexId(const char* kind, const QString& path) {
    return QString::fromLatin1(QByteArray(QByteArray(kind) + ':' + path.toUtf8()).toHex().toUpper());
}

}  // namespace

std::shared_ptr<Folder> Folder::inMailbox(std::shared_ptr<Mailbox> mailbox, const QString& path,
                                          std::shared_ptr<NameSpace> nameSpace) {
    std::shared_ptr<Folder> f(new Folder());
    f->m_path = QDir::cleanPath(path);
    // The root is always a mail folder; any other folder takes the type that the mailbox reports
    // for its path.
    f->m_itemType = f->m_path == mailbox->root() ? olMailItem : mailbox->folderType(f->m_path);
    f->m_mailbox = std::move(mailbox);
    f->m_nameSpace = std::move(nameSpace);
    return f;
}

std::shared_ptr<Folder> Folder::openCalendar(const QString& path) {
    std::shared_ptr<Folder> f(new Folder());
    f->m_path = QDir::cleanPath(QDir(path).absolutePath());
    f->m_itemType = olAppointmentItem;
    // The store is opened at once, so a calendar that cannot be read fails in openCalendar itself.
    f->m_store = CalendarStore::open(f->m_path);
    return f;
}

bool Folder::isRoot() const { return m_mailbox && m_path == m_mailbox->root(); }

QString Folder::Name() const {
    if (isRoot()) return m_mailbox->displayName();
    return QFileInfo(m_path).fileName();
}

QString Folder::EntryID() const { return hexId("folder", m_path); }

QString Folder::StoreID() const {
    // For a folder on its own, the store is the directory that holds it.
    return hexId("store", m_mailbox ? m_mailbox->root() : QFileInfo(m_path).absolutePath());
}

std::shared_ptr<outlook::Items> Folder::Items() {
    // shared_from_this needs the folder to be owned by a shared_ptr, which both factories ensure,
    // as the constructor is private.
    return std::make_shared<outlook::Items>(std::static_pointer_cast<Folder>(shared_from_this()));
}

std::shared_ptr<outlook::Folders> Folder::Folders() {
    return std::make_shared<outlook::Folders>(m_mailbox, m_nameSpace, std::static_pointer_cast<Folder>(shared_from_this()));
}

std::shared_ptr<OutlookObject> Folder::Parent() const {
    if (!m_mailbox) return nullptr;
    if (isRoot()) return m_nameSpace;
    const QString up = QFileInfo(m_path).absolutePath();
    const QString root = m_mailbox->root();
    // A parent that is the root, or that lies outside it, yields the root folder.
    if (up == root || !up.startsWith(root + QLatin1Char('/'))) return inMailbox(m_mailbox, root, m_nameSpace);
    return inMailbox(m_mailbox, up, m_nameSpace);
}

QString Folder::FolderPath() const {
    if (!m_mailbox) return QDir::toNativeSeparators(m_path);
    const QString root = QStringLiteral("\\\\") + m_mailbox->displayName();
    if (isRoot()) return root;
    QString rel = QDir(m_mailbox->root()).relativeFilePath(m_path);
    // A folder outside the mailbox root is shown by its last name only, directly under the root.
    if (rel.startsWith(QLatin1String(".."))) rel = QFileInfo(m_path).fileName();
    return root + QLatin1Char('\\') + rel.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

std::shared_ptr<CalendarStore> Folder::calendarStore() const {
    if (m_itemType != olAppointmentItem) return nullptr;
    // Opened on first use for mailbox calendars and kept; mutable so that the const getter can
    // keep it.
    if (!m_store) m_store = CalendarStore::open(m_path);
    return m_store;
}

Folders::Folders(std::shared_ptr<Mailbox> mailbox, std::shared_ptr<NameSpace> nameSpace, std::shared_ptr<Folder> parent)
    : m_mailbox(std::move(mailbox)), m_nameSpace(std::move(nameSpace)), m_parent(std::move(parent)) {}

int Folders::Count() const {
    // Without a parent the collection holds the stores: one when there is a mailbox, none
    // otherwise.
    if (!m_parent) return m_mailbox ? 1 : 0;
    if (!m_mailbox) return 0;
    // The mailbox is asked on each call, so the count follows changes on disk; Item(name) calls it
    // again on each turn of its loop.
    return static_cast<int>(m_mailbox->subfolders(m_parent->path()).size());
}

std::shared_ptr<Folder> Folders::Item(int index) const {
    if (index < 1 || index > Count())
        throw vb::Error(err::ArrayIndexOutOfBounds, QStringLiteral("Array index out of bounds: folder %1.").arg(index));
    if (!m_parent) return Folder::inMailbox(m_mailbox, m_mailbox->root(), m_nameSpace);
    const QString name = m_mailbox->subfolders(m_parent->path()).at(index - 1);
    return Folder::inMailbox(m_mailbox, m_parent->path() + QLatin1Char('/') + name, m_nameSpace);
}

std::shared_ptr<Folder> Folders::Item(const QString& name) const {
    for (int i = 1; i <= Count(); ++i) {
        auto f = Item(i);
        if (f->Name().compare(name, Qt::CaseInsensitive) == 0) return f;
    }
    throw vb::Error(err::ObjectNotFound,
                    QStringLiteral("The operation failed. An object could not be found: folder \"%1\".").arg(name));
}

std::shared_ptr<Folder> Folders::Add(const QString& name, int type) {
    if (!m_parent || !m_mailbox)
        throw vb::Error(err::OperationFailed, QStringLiteral("A store cannot be added here."));
    int itemType = m_parent->DefaultItemType();
    // olFolderCalendar gives a calendar, any other non-negative type a mail folder, and the
    // default -1 keeps the parent's type.
    if (type == olFolderCalendar) itemType = olAppointmentItem;
    else if (type >= 0) itemType = olMailItem;
    const QString path = m_mailbox->createFolder(m_parent->path(), name, itemType);
    return Folder::inMailbox(m_mailbox, path, m_nameSpace);
}

}  // namespace outlook
