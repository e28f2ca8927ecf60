#pragma once
// A small web server on the loopback for tests: answers GET requests from a table of paths
// (404 for others) or from the files of a folder. It answers from the thread's event loop,
// which the synchronous requests of the code under test keep running while they wait.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace gstest {

class WebServer {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/xml";
    };

    WebServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { onData(s); });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

    // The address of the server's root, without a trailing "/".
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    void set(const QString& path, Answer answer) { m_answers.insert(path, std::move(answer)); }
    // Serves the files of a folder under a path prefix ("/hl" serves folder/x as /hl/x).
    void serveFolder(const QString& prefix, const QString& folder) {
        m_prefix = prefix;
        m_folder = folder;
    }
    QStringList requested() const { return m_requested; }

private:
    void onData(QTcpSocket* s) {
        QByteArray& buffer = m_buffers[s];
        buffer += s->readAll();
        if (!buffer.contains("\r\n\r\n")) return;
        const QList<QByteArray> first = buffer.left(buffer.indexOf("\r\n")).split(' ');
        m_buffers.remove(s);
        const QString path = first.size() > 1 ? QString::fromUtf8(first.at(1)) : QString();
        m_requested << path;
        Answer a;
        if (m_answers.contains(path)) {
            a = m_answers.value(path);
        } else if (!m_folder.isEmpty() && path.startsWith(m_prefix + QLatin1Char('/'))) {
            QFile f(QDir(m_folder).filePath(path.mid(m_prefix.size() + 1)));
            if (f.open(QIODevice::ReadOnly)) a.body = f.readAll();
            else a = {404, "<html><body>Not Found</body></html>", "text/html"};
        } else {
            a = {404, "<html><body>Not Found</body></html>", "text/html"};
        }
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(a.status) + (a.status == 200 ? " OK" : " Not Found") + "\r\n";
        reply += "Content-Type: " + a.contentType + "\r\n";
        reply += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n";
        reply += a.body;
        s->write(reply);
        s->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, Answer> m_answers;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QString m_prefix, m_folder;
    QStringList m_requested;
};

// A loopback port on which nobody answers (a server opened and closed again).
inline quint16 closedPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

}  // namespace gstest
