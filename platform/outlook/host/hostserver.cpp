#include "platform/outlook/host/hostserver.h"

#include "platform/outlook/application.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/host/calendarhost.h"
#include "platform/outlook/hostlink.h"
#include "platform/outlook/mailbox.h"
#include "platform/vb/error.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace outlook::host {
namespace {

QJsonObject failure(const QString& text) { return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), text}}; }

// The user of the process at the other end of the socket.
bool peerIsOwnUser(QLocalSocket* socket) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

}  // namespace

HostServer::HostServer(CalendarHost& host) : m_host(host) {}

HostServer::~HostServer() {
    if (m_server) m_server->close();
}

bool HostServer::listen(QString* error) {
    try {
        m_path = hostSocketPath(m_host.application()->mailbox()->root());
    } catch (const vb::Error& e) {
        if (error) *error = e.description();
        return false;
    }
    {
        QLocalSocket probe;
        probe.connectToServer(m_path);
        if (probe.waitForConnected(500)) {
            if (error) *error = QStringLiteral("A calendar host runs for this mailbox.");
            return false;
        }
    }
    // Nobody answers: what is left there is the socket of a host that ended.
    QLocalServer::removeServer(m_path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        if (error) *error = m_server->errorString();
        return false;
    }
    ::chmod(QFile::encodeName(m_path).constData(), 0600);
    connect(m_server, &QLocalServer::newConnection, this, &HostServer::accept);
    return true;
}

void HostServer::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsOwnUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_buffers.insert(socket, {});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
            Q_EMIT connectionClosed();
        });
    }
}

void HostServer::readFrom(QLocalSocket* socket) {
    if (!m_buffers.contains(socket)) return;
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype end = buffer.indexOf('\n');
        if (end < 0) {
            if (buffer.size() > kMaxHostMessage) {
                socket->write(QJsonDocument(failure(QStringLiteral("The message is too long."))).toJson(QJsonDocument::Compact) + '\n');
                socket->flush();
                buffer.clear();
                socket->disconnectFromServer();
            }
            return;
        }
        const QByteArray line = buffer.left(end);
        buffer.remove(0, end + 1);
        const QJsonObject reply = line.size() > kMaxHostMessage ? failure(QStringLiteral("The message is too long.")) : answer(line);
        socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
        socket->flush();
    }
}

QJsonObject HostServer::answer(const QByteArray& line) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
    if (!doc.isObject()) return failure(QStringLiteral("The message is no request."));
    const QJsonObject request = doc.object();
    const QString cmd = request.value(QStringLiteral("cmd")).toString();
    auto app = m_host.application();
    auto folderAnswer = [&](const std::shared_ptr<Folder>& folder) {
        if (!folder) return failure(QStringLiteral("No folder is shown."));
        const QString root = app->mailbox()->root();
        return QJsonObject{{QStringLiteral("ok"), true},
                           {QStringLiteral("folder"), QDir(root).relativeFilePath(folder->path())},
                           {QStringLiteral("name"), folder->Name()}};
    };
    try {
        if (cmd == QLatin1String("version")) return {{QStringLiteral("ok"), true}, {QStringLiteral("version"), app->Version()}};
        if (cmd == QLatin1String("explorers"))
            return {{QStringLiteral("ok"), true}, {QStringLiteral("count"), app->Explorers()->Count()}};
        if (cmd == QLatin1String("activeFolder")) {
            auto explorer = app->ActiveExplorer();
            return folderAnswer(explorer ? explorer->CurrentFolder() : nullptr);
        }
        if (cmd == QLatin1String("addExplorer")) {
            auto folder = m_host.folderOf(request.value(QStringLiteral("folder")).toString());
            auto explorer = app->Explorers()->Add(folder, 0);
            if (request.value(QStringLiteral("show")).toBool(true)) explorer->Display();
            return folderAnswer(folder);
        }
        if (cmd == QLatin1String("showMail")) {
            m_host.showMail(request.value(QStringLiteral("file")).toString());
            return {{QStringLiteral("ok"), true}};
        }
        if (cmd == QLatin1String("activate")) {
            auto explorer = app->Explorers()->Item(request.value(QStringLiteral("index")).toInt());
            explorer->Display();
            return folderAnswer(explorer->CurrentFolder());
        }
    } catch (const vb::Error& e) {
        return failure(e.description());
    }
    return failure(QStringLiteral("Unknown request \"%1\".").arg(cmd.left(80)));
}

}  // namespace outlook::host
