#pragma once
// The calendar host's windows as a program attached to the host sees them: explorers and
// inspectors that stand for the host's windows, with the host's events, and command bars
// that the program fills as it would in the host and that the host shows in its windows.
//
// The program's bars are kept in a window of the program that is never shown; what they
// hold is sent to the host after each event and whenever it changed (one message per window,
// however long the lists), and the user's picks and clicks in the host come back as the
// controls' Change and Click. Items selected in an explorer are opened in the shared store as
// exactly the items the host names: a series, a single appointment, or one occurrence of a
// series (changed or not) by its original start, so that marking it changes that occurrence
// alone. An inspector's item stays the host's open item, read and written through the host.
#include "platform/outlook/application.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/outlookobject.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <memory>

namespace outlook {

class HostClient;
class RemoteExplorers;
class RemoteInspectors;

class RemoteWindows : public QObject, public HostWindows {
    Q_OBJECT
public:
    // Follows the windows of the host that app is attached to; throws vb::Error when the host
    // does not answer.
    explicit RemoteWindows(Application* app);
    ~RemoteWindows() override;
    std::shared_ptr<outlook::Explorers> explorers() const override;
    std::shared_ptr<outlook::Inspectors> inspectors() const override;
    std::shared_ptr<Explorer> activeExplorer() const override;
    std::shared_ptr<Window> activeWindow() const override;
    void syncBars() override;

    // Used by the windows.
    HostClient* host() const;
    std::shared_ptr<Folder> folderAt(const QString& relativePath) const;
    // The stored item a place of the host names ({folder, file, occurrence}): exactly that
    // item, one occurrence or the whole series; nullptr when it is not there (any more).
    ItemPtr itemAt(const QJsonObject& place) const;
    void setActive(int id) { m_active = id; }
    // Brings the host's window forward and makes it the active one here.
    void activate(int id);
    std::shared_ptr<Window> windowOf(int id) const;
    std::shared_ptr<Explorer> explorerFrom(const QJsonObject& description);
    std::shared_ptr<Inspector> inspectorFrom(const QJsonObject& description);

private:
    void handle(const QJsonObject& event);
    void scheduleSync();
    Application* m_app;
    std::shared_ptr<RemoteExplorers> m_explorers;
    std::shared_ptr<RemoteInspectors> m_inspectors;
    int m_active = 0;
    QHash<int, QByteArray> m_sent;
    QTimer m_poll;
    bool m_syncQueued = false;
    bool m_quitRaised = false;
};

}  // namespace outlook
