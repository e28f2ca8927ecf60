#pragma once
// Folders of the mailbox: the root folder (named after the mailbox), the calendars (vdir
// folders) and the mail folders below it, and a calendar folder opened on its own by path.
#include "platform/outlook/outlookobject.h"

#include <QString>
#include <memory>

namespace outlook {

class CalendarStore;
class Folders;
class Items;
class Mailbox;
class NameSpace;

class Folder : public OutlookObject {
public:
    // A folder of a mailbox (path is absolute; the mailbox root is the root folder).
    static std::shared_ptr<Folder> inMailbox(std::shared_ptr<Mailbox> mailbox, const QString& path,
                                             std::shared_ptr<NameSpace> nameSpace);
    // A calendar folder on its own (no mailbox around it); throws vb::Error when it cannot
    // be read.
    static std::shared_ptr<Folder> openCalendar(const QString& path);

    OlObjectClass Class() const override { return olFolder; }
    QString Name() const;
    QString EntryID() const;
    QString StoreID() const;
    // olAppointmentItem (1) for calendars, olMailItem (0) for mail folders.
    int DefaultItemType() const { return m_itemType; }
    // A new collection over the folder's items each time, as the object model gives.
    std::shared_ptr<outlook::Items> Items();
    std::shared_ptr<outlook::Folders> Folders();
    // The folder above; for the root folder the NameSpace; nullptr for a folder on its own.
    std::shared_ptr<OutlookObject> Parent() const;
    // "\\Mailbox - Anna Berg\Calendar"
    QString FolderPath() const;

    // Where the folder is on disk.
    QString path() const { return m_path; }
    bool isRoot() const;
    std::shared_ptr<Mailbox> mailbox() const { return m_mailbox; }
    std::shared_ptr<NameSpace> nameSpace() const { return m_nameSpace; }
    // The calendar store of an appointment folder (nullptr for mail folders); throws
    // vb::Error when the folder cannot be read.
    std::shared_ptr<CalendarStore> calendarStore() const;

private:
    Folder() = default;
    std::shared_ptr<Mailbox> m_mailbox;
    std::shared_ptr<NameSpace> m_nameSpace;
    QString m_path;
    int m_itemType = olMailItem;
    mutable std::shared_ptr<CalendarStore> m_store;
};

// The folders of a store or below a folder.
class Folders {
public:
    Folders(std::shared_ptr<Mailbox> mailbox, std::shared_ptr<NameSpace> nameSpace, std::shared_ptr<Folder> parent);
    int Count() const;
    // 1-based; throws vb::Error when out of range.
    std::shared_ptr<Folder> Item(int index) const;
    // By name, case ignored; throws vb::Error (err::ObjectNotFound) when there is none.
    std::shared_ptr<Folder> Item(const QString& name) const;
    // Makes a sub-folder: type olFolderCalendar (9) for a calendar, a mail folder otherwise;
    // without a type, the kind of the folder above.
    std::shared_ptr<Folder> Add(const QString& name, int type = -1);

private:
    std::shared_ptr<Mailbox> m_mailbox;
    std::shared_ptr<NameSpace> m_nameSpace;
    std::shared_ptr<Folder> m_parent;  // nullptr: the stores of the namespace
};

}  // namespace outlook
