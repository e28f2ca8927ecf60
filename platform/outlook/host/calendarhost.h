#pragma once
// The calendar host: the suite's own calendar window over the mailbox.
//
// It gives every explorer of the application an explorer window and every inspector of an
// appointment an appointment window, as they are added (by the user or by a program or an
// add-in through the object model).
#include "platform/outlook/taskpanes.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace outlook {

class AddinManager;
class Application;
class Explorer;
class Folder;

namespace host {

class CalendarHost : public QObject {
    Q_OBJECT
public:
    explicit CalendarHost(std::shared_ptr<Application> app);
    ~CalendarHost() override;
    std::shared_ptr<Application> application() const { return m_app; }

    // The folder of a path relative to the mailbox root ("Calendar", "Inbox",
    // "Calendar/Project") or absolute inside it; empty: the default calendar. Throws
    // vb::Error when there is no such folder.
    std::shared_ptr<Folder> folderOf(const QString& path) const;
    // Opens an explorer window on folder and activates it.
    std::shared_ptr<Explorer> openExplorer(const std::shared_ptr<Folder>& folder);

    // Shows a mail of Drafts (its file name) in a mail window; throws vb::Error when there
    // is no such mail.
    void showMail(const QString& draftName);

    // Connects the registered add-ins and raises Startup; returns why add-ins were left out.
    QStringList start();
    // Raises Quit and disconnects the add-ins.
    void end();
    // The ProgIDs of the connected add-ins.
    QStringList loadedAddins() const;

private:
    std::shared_ptr<Application> m_app;
    CTPFactory m_paneFactory;
    std::unique_ptr<AddinManager> m_addins;
    bool m_started = false;
};

}  // namespace host
}  // namespace outlook
