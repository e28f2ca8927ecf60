/*
 * Connects the application's object model to windows. The constructor's handlers give each
 * explorer added without a window an explorer window, and each inspector of a non-mail item
 * without a window an appointment window; the host keeps no pointer to either. start builds a new
 * add-in manager, connects the add-ins and raises Startup. end raises Quit and disconnects them,
 * once per start, and the destructor calls it before clearing the mail window provider. folderOf
 * and showMail turn names into folders and draft mails and throw vb::Error for names outside the
 * mailbox or Drafts.
 */
#include "platform/outlook/host/calendarhost.h"

#include "platform/outlook/addins.h"
#include "platform/outlook/application.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/host/appointmentwindow.h"
#include "platform/outlook/host/explorerwindow.h"
#include "platform/outlook/host/mailwindow.h"
#include "platform/outlook/mailbox.h"
#include "platform/outlook/mailitem.h"
#include "platform/outlook/namespace.h"
#include "platform/vb/error.h"

#include <QDir>
#include <QFileInfo>

namespace outlook::host {

CalendarHost::CalendarHost(std::shared_ptr<Application> app) : m_app(std::move(app)) {
    setMailWindowProvider(std::make_shared<MailWindows>());
    connect(m_app->Explorers().get(), &Explorers::NewExplorer, this, [this](std::shared_ptr<Explorer> explorer) {
        // ExplorerWindow's constructor calls setWindow, so an explorer that already has a window
        // gets no second one here.
        if (!explorer->window()) new ExplorerWindow(m_app, explorer);
    });
    connect(m_app->Inspectors().get(), &Inspectors::NewInspector, this, [](std::shared_ptr<Inspector> inspector) {
        // Only an inspector with a current item that is not mail gets an appointment window; one
        // with no current item gets none.
        if (!inspector->window() && inspector->CurrentItem() && inspector->CurrentItem()->Class() != olMail)
            new AppointmentWindow(inspector);
    });
}

CalendarHost::~CalendarHost() {
    end();
    setMailWindowProvider(nullptr);
}

void CalendarHost::showMail(const QString& draftName) {
    auto drafts = m_app->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(olFolderDrafts);
    // Names that are empty, contain a slash or start with a dot are refused before any file is
    // read, so "../x" or ".hidden" fails here; the message shows at most 80 characters of the
    // name.
    if (draftName.isEmpty() || draftName.contains(QLatin1Char('/')) || draftName.startsWith(QLatin1Char('.')))
        throw vb::Error(err::ObjectNotFound, QStringLiteral("\"%1\" is no mail of Drafts.").arg(draftName.left(80)));
    QString error;
    auto mail = MailItem::fromFile(drafts, draftName, &error);
    if (!mail) throw vb::Error(err::ObjectNotFound, QStringLiteral("\"%1\" is no mail of Drafts: %2").arg(draftName.left(80), error));
    mail->Display(false);
}

QStringList CalendarHost::start() {
    // Each start replaces the previous manager. The pane factory is passed by address; it is
    // declared before m_addins, so it is destroyed after the manager.
    m_addins = std::make_unique<AddinManager>(m_app, &m_paneFactory);
    m_addins->connectAll();
    // Until this is set, end() does nothing and loadedAddins returns an empty list.
    m_started = true;
    m_app->raiseStartup();
    return m_addins->problems();
}

void CalendarHost::end() {
    // The destructor calls end() even after an explicit end(); this keeps Quit from being raised
    // twice.
    if (!m_started) return;
    m_started = false;
    m_app->raiseQuit();
    if (m_addins) m_addins->disconnectAll();
}

QStringList CalendarHost::loadedAddins() const { return m_addins && m_started ? m_addins->loaded() : QStringList(); }

std::shared_ptr<Folder> CalendarHost::folderOf(const QString& path) const {
    auto nameSpace = m_app->GetNamespace(QStringLiteral("MAPI"));
    const QString named = path.trimmed();
    if (named.isEmpty()) return nameSpace->GetDefaultFolder(olFolderCalendar);
    const QString root = m_app->mailbox()->root();
    // A relative path is joined to the mailbox root, and cleanPath folds ".." parts. For example,
    // "Calendar/../Inbox" becomes root/Inbox, while "../x" leaves the root and is refused below.
    const QString full = QDir::cleanPath(QDir::isAbsolutePath(named) ? named : root + QLatin1Char('/') + named);
    // The slash in the prefix test keeps a sibling such as root + "2" from passing as inside root;
    // the path must also be an existing directory.
    if ((full != root && !full.startsWith(root + QLatin1Char('/'))) || !QFileInfo(full).isDir())
        throw vb::Error(err::ObjectNotFound, QStringLiteral("The mailbox has no folder \"%1\".").arg(named));
    return Folder::inMailbox(m_app->mailbox(), full, nameSpace);
}

std::shared_ptr<Explorer> CalendarHost::openExplorer(const std::shared_ptr<Folder>& folder) {
    auto explorer = m_app->Explorers()->Add(folder, 0);
    explorer->Display();
    return explorer;
}

}  // namespace outlook::host
