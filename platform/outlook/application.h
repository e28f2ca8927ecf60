#pragma once
// The application object of the mail and calendar object model, over the mailbox store.
//
// attachOrStart() gives the application of this process: while one is alive it is given
// again (attach), else one is made over the mailbox at Mailbox::defaultLocation() (start).
// It has no windows yet: Explorers and Inspectors are empty; ActiveExplorer is one explorer
// that stands for the window the user looks at (explorers.h tells its current folder).
#include "platform/outlook/outlookobject.h"
#include "platform/win/windows.h"

#include <QObject>
#include <memory>

namespace outlook {

class Explorer;
class Explorers;
class Inspectors;
class Mailbox;
class NameSpace;

class Application : public QObject, public OutlookObject, public win::OfficeApplication {
    Q_OBJECT
public:
    static std::shared_ptr<Application> attachOrStart();
    // An application over the mailbox at root (created on first use); throws vb::Error.
    static std::shared_ptr<Application> open(const QString& mailboxRoot);
    ~Application() override;

    OlObjectClass Class() const override { return olApplication; }
    QString Name() const { return QStringLiteral("Outlook"); }
    // "12.0.0.6423": the object model's version, major number first.
    QString Version() const;
    // The "MAPI" namespace; throws vb::Error for any other type.
    std::shared_ptr<NameSpace> GetNamespace(const QString& type);
    // olMailItem (0): a mail item that Save puts into Drafts; olAppointmentItem (1): an
    // appointment of the default calendar. Throws vb::Error for other types.
    ItemPtr CreateItem(int itemType);
    std::shared_ptr<outlook::Explorers> Explorers();
    std::shared_ptr<outlook::Inspectors> Inspectors();
    std::shared_ptr<Explorer> ActiveExplorer() const { return m_activeExplorer; }
    std::shared_ptr<OutlookObject> ActiveWindow() const { return nullptr; }

    // win::OfficeApplication: no window, so no caption; no Assistant.
    QString activeWindowCaption() const override { return {}; }

    std::shared_ptr<Mailbox> mailbox() const { return m_mailbox; }

Q_SIGNALS:
    void Startup();
    void Quit();

private:
    Application() = default;
    std::shared_ptr<Mailbox> m_mailbox;
    std::shared_ptr<NameSpace> m_nameSpace;
    std::shared_ptr<outlook::Explorers> m_explorers;
    std::shared_ptr<outlook::Inspectors> m_inspectors;
    std::shared_ptr<Explorer> m_activeExplorer;
};

}  // namespace outlook
