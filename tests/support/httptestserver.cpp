/*
 * Runs a small HTTP or HTTPS server on a worker thread. The constructor loads the PEM certificate
 * and key into a TLS configuration, starts the Worker and blocks on its semaphore until the
 * listening port is known. The worker accepts one connection at a time: serve() parses the request
 * head and body, passes the Request to the handler, and hands the Reply to deliver(), which writes
 * it in the chosen Delivery shape. The destructor sets the atomic stop flag, which the accept loop
 * and deliver's waits check, then joins the thread.
 */
#include "tests/support/httptestserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>

namespace hltest {

namespace {

// Reads from the socket until complete says the buffer is whole; false after the time-out.
bool readUntil(QTcpSocket& socket, QByteArray& buffer, const std::function<bool()>& complete) {
    // Ten seconds in all, however many partial reads arrive.
    QElapsedTimer timer;
    timer.start();
    while (!complete()) {
        if (timer.elapsed() > 10000) return false;
        // An empty 200 ms wait ends the read only when the peer has disconnected; the buffer then
        // gets one last check, so a request completed just before the close still counts.
        if (!socket.waitForReadyRead(200) && socket.state() != QAbstractSocket::ConnectedState) return complete();
        buffer += socket.readAll();
    }
    return true;
}

// A listening socket that hands out TLS sockets when it has a certificate.
class Listener : public QTcpServer {
public:
    QSslConfiguration tls;
    bool secure = false;

protected:
    void incomingConnection(qintptr descriptor) override {
        // Without a certificate, the base class wraps the descriptor in a plain QTcpSocket.
        if (!secure) return QTcpServer::incomingConnection(descriptor);
        auto* socket = new QSslSocket;
        socket->setSslConfiguration(tls);
        // The TLS handshake is not begun here; serve() starts it before reading anything.
        socket->setSocketDescriptor(descriptor);
        addPendingConnection(socket);
    }
};

}  // namespace

QByteArray HttpTestServer::Request::header(const QByteArray& name) const {
    // Stored names were lowered when parsed, so lowering the asked name makes lookup
    // case-insensitive; the first match wins, and an absent header gives an empty array.
    for (const auto& h : headers)
        if (h.first == name.toLower()) return h.second;
    return {};
}

QByteArray HttpTestServer::answer(int status, const QByteArray& reason, const QByteArray& contentType, const QByteArray& body) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    if (!contentType.isEmpty()) out += "Content-Type: " + contentType + "\r\n";
    // Content-Length is always written, as 0 for an empty body.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out + body;
}

class HttpTestServer::Worker : public QThread {
public:
    explicit Worker(Handler handler) : m_handler(std::move(handler)) {}
    std::atomic<bool> stop{false};
    // Released once, after listening succeeded or failed; the constructor waits on it before
    // reading port.
    QSemaphore ready;
    quint16 port = 0;
    QSslConfiguration tls;
    bool secure = false;

protected:
    void run() override {
        Listener server;
        server.tls = tls;
        server.secure = secure;
        // Port 0 lets the system choose a free port; on failure port stays 0.
        if (server.listen(QHostAddress::LocalHost, 0)) port = server.serverPort();
        ready.release();
        // With port 0 the constructor's m_port is 0 too, and the thread ends without serving.
        if (!port) return;
        while (!stop) {
            // The 50 ms limit lets the loop notice stop soon after the destructor sets it.
            if (!server.waitForNewConnection(50)) continue;
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                serve(*socket);
                // One request per connection: the socket is deleted after its answer is delivered.
                delete socket;
            }
        }
    }

private:
    void serve(QTcpSocket& socket) {
        if (auto* ssl = qobject_cast<QSslSocket*>(&socket)) {
            ssl->startServerEncryption();
            if (!ssl->waitForEncrypted(5000)) return;  // a client that refused the certificate
        }
        QByteArray buffer;
        qsizetype headerEnd = -1;
        // The lambda stores the position of the blank line in headerEnd as a side effect, so the
        // head's length is known once reading stops.
        if (!readUntil(socket, buffer, [&] { return (headerEnd = buffer.indexOf("\r\n\r\n")) >= 0; })) return;
        Request request;
        // Split on '\n' alone; the '\r' left at each line's end is removed by trimmed() below.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        const qsizetype q = request.target.indexOf('?');
        request.path = q < 0 ? request.target : request.target.left(q);
        // Everything after the first '?' is the query; with no '?' the query is empty.
        request.query = QUrlQuery(QString::fromLatin1(q < 0 ? QByteArray() : request.target.mid(q + 1)));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // A line with no colon, or with the colon first, is skipped.
            if (colon > 0) request.headers.append({lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed()});
        }
        QByteArray rest = buffer.mid(headerEnd + 4);
        if (request.header("transfer-encoding").toLower() == "chunked") {
            // Chunks until the last one of size 0.
            QByteArray body;
            for (;;) {
                qsizetype eol = -1;
                if (!readUntil(socket, rest, [&] { return (eol = rest.indexOf("\r\n")) >= 0; })) return;
                // The size is hex, and chunk extensions after ';' are dropped: "1a;x=y" gives 26.
                const qsizetype size = rest.left(eol).split(';').value(0).trimmed().toLongLong(nullptr, 16);
                // Waits for the size line, its CRLF, the chunk data and the CRLF after it; for the
                // last chunk of size 0 that is the size line plus two CRLFs.
                if (!readUntil(socket, rest, [&] { return rest.size() >= eol + 2 + size + 2; })) return;
                body += rest.mid(eol + 2, size);
                // Bytes after the last chunk, such as trailers, are discarded.
                rest = rest.mid(eol + 2 + size + 2);
                if (size == 0) break;
            }
            request.body = body;
        } else {
            // With no Content-Length the length is 0 and the body is empty.
            const qsizetype length = request.header("content-length").toLongLong();
            if (!readUntil(socket, rest, [&] { return rest.size() >= length; })) return;
            request.body = rest.left(length);
        }
        const Reply reply = m_handler(request);
        // A pace of at least 1 keeps the Trickle loop moving; with 0 its index would never
        // advance.
        deliver(socket, reply.bytes, reply.delivery, std::max<qsizetype>(reply.paceBytes, 1));
    }

    // Writes the bytes out; false when the client has gone or the server stops.
    bool send(QTcpSocket& socket, const QByteArray& bytes) {
        // Returns false as soon as stop is set or the peer leaves, so no delivery blocks the
        // destructor.
        socket.write(bytes);
        while (socket.bytesToWrite() > 0) {
            if (stop || socket.state() != QAbstractSocket::ConnectedState) return false;
            socket.waitForBytesWritten(100);
        }
        return !stop && socket.state() == QAbstractSocket::ConnectedState;
    }

    // Waits until the client goes away, at most ms milliseconds.
    void waitForClientToLeave(QTcpSocket& socket, int ms) {
        QElapsedTimer timer;
        timer.start();
        while (!stop && socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < ms) {
            socket.waitForReadyRead(50);
            socket.readAll();
        }
    }

    void close(QTcpSocket& socket) {
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState) socket.waitForDisconnected(1000);
    }

    void deliver(QTcpSocket& socket, const QByteArray& answer, Delivery delivery, qsizetype pace) {
        const qsizetype headEnd = answer.indexOf("\r\n\r\n") + 4;
        const QByteArray head = answer.left(headEnd);
        const QByteArray body = answer.mid(headEnd);
        // The head without its framing lines, ready for others.
        QByteArray bare;
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray l = line.trimmed().toLower();
            // Keeps the status line and every header except Content-Length and Connection; the
            // blank line ending the head is dropped, and each case adds its own framing.
            if (!l.isEmpty() && !l.startsWith("content-length:") && !l.startsWith("connection:")) bare += line.trimmed() + "\r\n";
        }
        const QByteArray length = "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        switch (delivery) {
        case Delivery::Whole:
            send(socket, answer);
            close(socket);
            break;
        case Delivery::Trickle:
            // Example: a 10-byte answer with pace 4 goes out as 4, 4 and 2 bytes, each followed by
            // a pause of up to 100 ms.
            for (qsizetype i = 0; i < answer.size(); i += pace) {
                if (!send(socket, answer.mid(i, pace))) return;
                // Serves as the 100 ms pause between pieces, ending early when the client leaves.
                waitForClientToLeave(socket, 100);
            }
            close(socket);
            break;
        case Delivery::HangAfterHeaders:
            if (send(socket, bare + length + "\r\n")) waitForClientToLeave(socket, 60000);
            break;
        case Delivery::StopHalfway:
            if (send(socket, bare + length + "\r\n" + body.left(body.size() / 2))) waitForClientToLeave(socket, 600000);
            break;
        case Delivery::EndlessBody: {
            // No length is announced and the connection is to close, so to the client the body
            // ends only when the connection does.
            if (!send(socket, bare + "Connection: close\r\n\r\n" + body.left(body.size() / 2))) return;
            const QByteArray filler(64 * 1024, ' ');
            QElapsedTimer timer;
            timer.start();
            // Until the client gives up; at most a minute or 8 GB.
            for (qint64 sent = 0; sent < (qint64(8) << 30) && timer.elapsed() < 60000; sent += filler.size())
                if (!send(socket, filler)) return;
            close(socket);
            break;
        }
        case Delivery::BreakAfterAnswer:
            if (send(socket, bare + length + "\r\n" + body)) waitForClientToLeave(socket, 200);
            // abort() resets the connection instead of closing it in order, even after a complete
            // answer.
            socket.abort();
            break;
        case Delivery::CutShort:
            send(socket, bare + length + "\r\n" + body.left(body.size() / 2));
            close(socket);
            break;
        case Delivery::ChunkedCutShort: {
            const QByteArray half = body.left(body.size() / 2);
            // One chunk carrying half the body, without the zero-size chunk that would end the
            // body.
            send(socket, bare + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(half.size(), 16) + "\r\n" + half + "\r\n");
            close(socket);
            break;
        }
        case Delivery::Hold:
            // Nothing is written; the connection stays open until the client leaves, stop is set
            // or ten minutes pass.
            waitForClientToLeave(socket, 600000);
            break;
        case Delivery::CloseWithoutAnswer:
            socket.abort();
            break;
        }
    }

    Handler m_handler;
};

HttpTestServer::HttpTestServer(Handler handler, const QString& certificateFile, const QString& keyFile)
    : m_worker(new Worker(std::move(handler))) {
    // An empty certificate path keeps the server on plain HTTP.
    if (!certificateFile.isEmpty()) {
        QFile c(certificateFile), k(keyFile);
        c.open(QIODevice::ReadOnly);
        k.open(QIODevice::ReadOnly);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(c.readAll(), QSsl::Pem));
        tls.setPrivateKey(QSslKey(k.readAll(), QSsl::Rsa, QSsl::Pem));
        // No certificate is asked of the client.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_worker->tls = tls;
        m_worker->secure = true;
        m_secure = true;
    }
    m_worker->start();
    // Blocks until the worker knows its port; m_port is 0 when listening failed.
    m_worker->ready.acquire();
    m_port = m_worker->port;
}

HttpTestServer::~HttpTestServer() {
    // Read by the worker's loops between their short waits; wait() then joins the thread before it
    // is deleted.
    m_worker->stop = true;
    m_worker->wait();
    delete m_worker;
}

}  // namespace hltest
