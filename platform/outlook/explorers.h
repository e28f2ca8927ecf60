#pragma once
// The application's windows: explorers (folder windows) and inspectors (item windows).
// The in-process application shows none, so both collections are empty and adding a window
// is refused; the calendar host brings them.
//
// Until then the application has one active explorer that stands for the window the user
// looks at. Its current folder is, in this order: the folder set with setCurrentFolder
// (tests; later the host), the folder named by the environment variable
// HORALIND_CURRENT_FOLDER (a path relative to the mailbox root, such as "Inbox" or
// "Calendar/Project", or an absolute path, inside the mailbox or a calendar folder of its
// own), else the default calendar.
#include "platform/outlook/outlookobject.h"

#include <QString>
#include <memory>

namespace outlook {

class Application;
class Folder;
class Inspector;
class Mailbox;
class NameSpace;

class Explorer : public OutlookObject {
public:
    Explorer(std::shared_ptr<Mailbox> mailbox, std::weak_ptr<NameSpace> nameSpace);
    OlObjectClass Class() const override { return olExplorer; }
    // The folder the window shows; throws vb::Error (err::ObjectNotFound) when the folder
    // that HORALIND_CURRENT_FOLDER names does not exist.
    std::shared_ptr<Folder> CurrentFolder() const;
    // nullptr returns to the folder of the environment or the default calendar.
    void setCurrentFolder(std::shared_ptr<Folder> folder);

private:
    std::shared_ptr<Mailbox> m_mailbox;
    std::weak_ptr<NameSpace> m_nameSpace;
    std::shared_ptr<Folder> m_folder;
};

class Explorers {
public:
    virtual ~Explorers() = default;
    virtual int Count() const { return 0; }
    virtual std::shared_ptr<Explorer> Item(int index) const;
    virtual std::shared_ptr<Explorer> Add(const std::shared_ptr<Folder>& folder, int displayMode = 0);
};

class Inspectors {
public:
    virtual ~Inspectors() = default;
    virtual int Count() const { return 0; }
    virtual std::shared_ptr<Inspector> Item(int index) const;
};

}  // namespace outlook
