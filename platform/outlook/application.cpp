#include "platform/outlook/application.h"

#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/mailbox.h"
#include "platform/outlook/mailitem.h"
#include "platform/outlook/mailwindow.h"
#include "platform/outlook/namespace.h"
#include "platform/vb/error.h"

#include <QDir>

namespace outlook {
namespace {

std::weak_ptr<Application>& running() {
    static std::weak_ptr<Application> app;
    return app;
}

}  // namespace

std::shared_ptr<Application> Application::attachOrStart() {
    const QString root = QDir::cleanPath(QDir(Mailbox::defaultLocation()).absolutePath());
    if (auto app = running().lock(); app && app->m_mailbox->root() == root) return app;
    auto app = open(root);
    running() = app;
    return app;
}

std::shared_ptr<Application> Application::open(const QString& mailboxRoot) {
    setDefaultMailWindow(makeMailWindow);
    std::shared_ptr<Application> app(new Application());
    app->m_mailbox = Mailbox::open(mailboxRoot);
    app->m_nameSpace = std::make_shared<NameSpace>(app->m_mailbox, app);
    app->m_explorers = std::make_shared<outlook::Explorers>();
    app->m_inspectors = std::make_shared<outlook::Inspectors>();
    app->m_activeExplorer = std::make_shared<Explorer>(app->m_mailbox, app->m_nameSpace);
    return app;
}

Application::~Application() = default;

QString Application::Version() const { return QStringLiteral("12.0.0.6423"); }

std::shared_ptr<NameSpace> Application::GetNamespace(const QString& type) {
    if (type.compare(QLatin1String("MAPI"), Qt::CaseInsensitive) != 0)
        throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("Unknown namespace type \"%1\"; only MAPI exists.").arg(type));
    return m_nameSpace;
}

ItemPtr Application::CreateItem(int itemType) {
    if (itemType == olMailItem) return MailItem::createNew(m_nameSpace->GetDefaultFolder(olFolderDrafts));
    if (itemType == olAppointmentItem)
        return AppointmentItem::createNew(m_nameSpace->GetDefaultFolder(olFolderCalendar), QString::fromLatin1(kClassAppointment));
    throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("Items of type %1 cannot be created.").arg(itemType));
}

std::shared_ptr<outlook::Explorers> Application::Explorers() { return m_explorers; }
std::shared_ptr<outlook::Inspectors> Application::Inspectors() { return m_inspectors; }

}  // namespace outlook
