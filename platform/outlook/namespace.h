#pragma once
// The "MAPI" namespace of the application: the default folders and the stores.
#include "platform/outlook/outlookobject.h"

#include <memory>

namespace outlook {

class Application;
class Folder;
class Folders;
class Mailbox;

class NameSpace : public OutlookObject {
public:
    NameSpace(std::shared_ptr<Mailbox> mailbox, std::weak_ptr<outlook::Application> application);
    OlObjectClass Class() const override { return olNamespace; }
    QString Type() const { return QStringLiteral("MAPI"); }
    // olFolderCalendar (9), olFolderInbox (6), olFolderDrafts (16); throws vb::Error
    // (err::ObjectNotFound) for another number.
    std::shared_ptr<Folder> GetDefaultFolder(int folderType);
    // The root folders of the stores (one: the mailbox).
    std::shared_ptr<outlook::Folders> Folders();
    std::shared_ptr<outlook::Application> Application() const { return m_application.lock(); }
    std::shared_ptr<Mailbox> mailbox() const { return m_mailbox; }

private:
    std::shared_ptr<Mailbox> m_mailbox;
    std::weak_ptr<outlook::Application> m_application;
};

}  // namespace outlook
