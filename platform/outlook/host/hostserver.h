#pragma once
// The host's side of the link (hostlink.h): answers the programs that attach to it.
//
// Only the user's own processes are answered: the socket is owner-only and every peer's
// user is checked. A bad message gets an error answer and the host goes on.
#include <QHash>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace outlook::host {

class CalendarHost;

class HostServer : public QObject {
    Q_OBJECT
public:
    explicit HostServer(CalendarHost& host);
    ~HostServer() override;
    // Listens on the mailbox's socket. A socket left by a host that ended is replaced; one
    // that a running host answers is not (false, with the reason in error).
    bool listen(QString* error);
    QString path() const { return m_path; }
    int connectionCount() const { return int(m_buffers.size()); }

Q_SIGNALS:
    // A program let go of the host.
    void connectionClosed();

private:
    void accept();
    void readFrom(QLocalSocket* socket);
    QJsonObject answer(const QByteArray& line);

    CalendarHost& m_host;
    QLocalServer* m_server = nullptr;
    QString m_path;
    QHash<QLocalSocket*, QByteArray> m_buffers;
};

}  // namespace outlook::host
