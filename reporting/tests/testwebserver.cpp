/*
 * Runs a small HTTP server for tests on a loopback port in its own thread. The constructor starts
 * a Worker, waits on its semaphore until it has tried to listen and takes its port; the destructor
 * sets the stop flag and joins the thread. The worker reads each request's head and its plain or
 * chunked body, gets the full answer from respond(), and writes it in the Delivery mode set for
 * HLReport.asp requests; other paths get the whole answer. respond() records each request it is
 * handed, serves files registered with setFile, and for HLReport.asp returns either a set failure
 * or a recordset of result codes for the posted rows. The test thread and the worker share all
 * settings and records under m_mutex.
 */
#include "reporting/tests/testwebserver.h"

#include "platform/ado/recordset.h"
#include "platform/vb/variant.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>

namespace rtest {

namespace {

// Builds a complete response. For example, (404, "Not Found", ...) gives "HTTP/1.1 404 Not Found",
// an optional Content-Type, a Content-Length equal to the body size, Connection: close, a blank
// line and then the body.
QByteArray httpAnswer(int status, const QByteArray& reason, const QByteArray& contentType, const QByteArray& body) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    if (!contentType.isEmpty()) out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out + body;
}

// Reads from the socket until pred says the buffer is complete; false after the time-out.
bool readUntil(QTcpSocket& socket, QByteArray& buffer, const std::function<bool()>& complete) {
    QElapsedTimer timer;
    timer.start();
    while (!complete()) {
        if (timer.elapsed() > 10000) return false;
        // Waits in 200 ms steps. When nothing arrives and the peer has gone, the answer depends on
        // the bytes already read; the 10 second limit caps the whole wait.
        if (!socket.waitForReadyRead(200) && socket.state() != QAbstractSocket::ConnectedState) return complete();
        buffer += socket.readAll();
    }
    return true;
}

}  // namespace

// The name is lowercased to match the lowercased names stored by serve, and the first match wins.
// An absent header gives an empty array, which reads as length 0.
QByteArray TestWebServer::Request::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first == name.toLower()) return h.second;
    return {};
}

// The thread that accepts connections and answers them one by one.
class TestWebServer::Worker : public QThread {
public:
    // stop is written by the destructor on another thread; ready is released once after the listen
    // attempt; port stays 0 when listening failed.
    explicit Worker(TestWebServer* owner) : m_owner(owner) {}
    std::atomic<bool> stop{false};
    QSemaphore ready;
    quint16 port = 0;

protected:
    void run() override {
        QTcpServer server;
        // Port 0 lets the system choose a free port, which is then read back.
        if (server.listen(QHostAddress::LocalHost, 0)) port = server.serverPort();
        // Released even on failure, so the constructor never blocks; m_port is then 0.
        ready.release();
        if (!port) return;
        while (!stop) {
            // The short wait lets the loop see stop about every 50 ms while no client connects.
            if (!server.waitForNewConnection(50)) continue;
            // Connections are served one at a time; others queue until the current one is done.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                serve(*socket);
                delete socket;
            }
        }
    }

private:
    void serve(QTcpSocket& socket) {
        QByteArray buffer;
        qsizetype headerEnd = -1;
        // On a time-out or an early close before the blank line, the connection is dropped with no
        // answer.
        if (!readUntil(socket, buffer, [&] { return (headerEnd = buffer.indexOf("\r\n\r\n")) >= 0; })) return;
        Request request;
        // Lines are split on LF only; the CR left at each end is removed by trimmed.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        // A request line such as "POST /horalind/HLReport.asp HTTP/1.1" gives the method POST and
        // that path.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // colon > 0 skips lines that have no name before a colon.
            if (colon > 0) request.headers.append({lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed()});
        }
        // Body bytes that came in with the head are kept as the start of the body.
        QByteArray rest = buffer.mid(headerEnd + 4);
        if (request.header("transfer-encoding").toLower() == "chunked") {
            // Chunks until the last one of size 0.
            QByteArray body;
            for (;;) {
                qsizetype eol = -1;
                if (!readUntil(socket, rest, [&] { return (eol = rest.indexOf("\r\n")) >= 0; })) return;
                // The chunk size is hexadecimal and any extension after ';' is dropped. For
                // example, "1a;x=y" gives 26.
                const qsizetype size = rest.left(eol).split(';').value(0).trimmed().toLongLong(nullptr, 16);
                // Waits for the size line, its CRLF, the data and the CRLF after the data.
                if (!readUntil(socket, rest, [&] { return rest.size() >= eol + 2 + size + 2; })) return;
                body += rest.mid(eol + 2, size);
                rest = rest.mid(eol + 2 + size + 2);
                // A chunk of size 0 ends the body; trailers are not read.
                if (size == 0) break;
            }
            request.body = body;
        } else {
            const qsizetype length = request.header("content-length").toLongLong();
            if (!readUntil(socket, rest, [&] { return rest.size() >= length; })) return;
            request.body = rest.left(length);
        }
        // respond takes the mutex itself, so the delivery mode is read under a separate lock
        // afterwards.
        const QByteArray answer = m_owner->respond(request);
        Delivery delivery = Delivery::Whole;
        {
            QMutexLocker lock(&m_owner->m_mutex);
            if (request.path.endsWith("/HLReport.asp")) delivery = m_owner->m_delivery;
        }
        deliver(socket, answer, delivery);
    }

    // Writes the bytes out; false when the client has gone or the server stops.
    bool send(QTcpSocket& socket, const QByteArray& bytes) {
        // Keeps waiting until every byte is flushed, giving up as soon as stop is set or the
        // client disconnects.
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
        // Reads and discards whatever the client sends, so a waiting client can go away; it ends
        // early on stop.
        while (!stop && socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < ms) {
            socket.waitForReadyRead(50);
            socket.readAll();
        }
    }

    void close(QTcpSocket& socket) {
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState) socket.waitForDisconnected(1000);
    }

    void deliver(QTcpSocket& socket, const QByteArray& answer, Delivery delivery) {
        // The answer always comes from httpAnswer, so the blank line is present and headEnd points
        // to the first body byte.
        const qsizetype headEnd = answer.indexOf("\r\n\r\n") + 4;
        const QByteArray head = answer.left(headEnd);
        const QByteArray body = answer.mid(headEnd);
        // The head without its framing lines, ready for others.
        QByteArray bare;
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray l = line.trimmed().toLower();
            if (!l.isEmpty() && !l.startsWith("content-length:") && !l.startsWith("connection:")) bare += line.trimmed() + "\r\n";
        }
        const QByteArray length = "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        switch (delivery) {
        case Delivery::Whole:
            send(socket, answer);
            close(socket);
            break;
        case Delivery::Trickle:
            // One byte at a time with a pause of up to 100 ms after each; it stops as soon as a
            // send fails.
            for (qsizetype i = 0; i < answer.size(); ++i) {
                if (!send(socket, answer.mid(i, 1))) return;
                waitForClientToLeave(socket, 100);
            }
            close(socket);
            break;
        case Delivery::HangAfterHeaders:
            // Announces the full length but sends no body, then holds the connection for up to a
            // minute.
            if (send(socket, bare + length + "\r\n")) waitForClientToLeave(socket, 60000);
            break;
        case Delivery::EndlessBody: {
            // No Content-Length is given: half the body, then 64 KiB blocks of spaces.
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
            // Sends a complete answer, then resets the connection with abort after up to 200 ms
            // instead of closing it.
            if (send(socket, bare + length + "\r\n" + body)) waitForClientToLeave(socket, 200);
            socket.abort();
            break;
        case Delivery::CutShort:
            // Announces the full body length but sends only its first half.
            send(socket, bare + length + "\r\n" + body.left(body.size() / 2));
            close(socket);
            break;
        case Delivery::ChunkedCutShort: {
            const QByteArray half = body.left(body.size() / 2);
            // Sends one chunk holding half the body and never sends the final chunk of size 0.
            send(socket, bare + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(half.size(), 16) + "\r\n" + half + "\r\n");
            close(socket);
            break;
        }
        }
    }

    TestWebServer* m_owner;
};

TestWebServer::TestWebServer() : m_worker(new Worker(this)) {
    m_worker->start();
    // Blocks until the worker has tried to listen, so the port is known before baseUrl is used.
    m_worker->ready.acquire();
    m_port = m_worker->port;
}

TestWebServer::~TestWebServer() {
    // The worker sees stop within one 50 ms wait, or inside the current delivery loop, and then
    // returns.
    m_worker->stop = true;
    m_worker->wait();
    delete m_worker;
}

QString TestWebServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/horalind").arg(m_port); }

void TestWebServer::setAnswer(Answer answer) {
    QMutexLocker lock(&m_mutex);
    m_answer = answer;
}

void TestWebServer::setDelivery(Delivery delivery) {
    QMutexLocker lock(&m_mutex);
    m_delivery = delivery;
}

void TestWebServer::setResultRule(std::function<qint64(const QVariantMap&)> rule) {
    QMutexLocker lock(&m_mutex);
    m_rule = std::move(rule);
}

void TestWebServer::setAnswerByCounter(bool on) {
    QMutexLocker lock(&m_mutex);
    m_byCounter = on;
}

void TestWebServer::setFile(const QString& name, const QByteArray& content) {
    QMutexLocker lock(&m_mutex);
    // Keyed by "/horalind/" and the name, the same prefix as baseUrl, so a request for that path
    // matches exactly.
    m_files.insert("/horalind/" + name.toUtf8(), content);
}

QList<TestWebServer::Request> TestWebServer::requests() const {
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

QList<QVariantMap> TestWebServer::storedRows() const {
    QMutexLocker lock(&m_mutex);
    return m_stored;
}

QByteArray TestWebServer::respond(const Request& request) {
    QMutexLocker lock(&m_mutex);
    m_requests << request;
    // Registered files are checked before the report page and are served for any method.
    if (m_files.contains(request.path)) return httpAnswer(200, "OK", "text/xml", m_files.value(request.path));
    if (!request.path.endsWith("/HLReport.asp")) return httpAnswer(404, "Not Found", "text/html", "<html>no such page</html>");
    switch (m_answer) {
    case Answer::ErrorStatus:
        return httpAnswer(500, "Internal Server Error", "text/html", "<html><body>The report could not be stored.</body></html>");
    case Answer::EmptyBody:
        return httpAnswer(200, "OK", "text/xml", QByteArray());
    case Answer::NoRecordset:
        return httpAnswer(200, "OK", "text/html", "<html><body>Welcome</body></html>");
    case Answer::Results:
    // Both go on to read the posted rows; TooFewRows then answers one row fewer.
    case Answer::TooFewRows:
        break;
    }

    // The rows as sent.
    QList<QVariantMap> rows;
    try {
        auto sent = ado::Recordset::create();
        // A body that does not open as recordset XML throws, and the catch below answers 400 with
        // the error text.
        sent->OpenXml(QString::fromUtf8(request.body));
        // MoveFirst is called only when there are records.
        if (sent->RecordCount() > 0) sent->MoveFirst();
        while (!sent->Eof()) {
            QVariantMap row;
            for (const QString& name : sent->Fields().names()) row.insert(name, sent->Fields(name).Value());
            rows << row;
            sent->MoveNext();
        }
    } catch (const std::exception& e) {
        return httpAnswer(400, "Bad Request", "text/html", QByteArray("<html>") + e.what() + "</html>");
    }
    if (m_answer == Answer::TooFewRows && !rows.isEmpty()) rows.removeLast();

    auto answer = ado::Recordset::create();
    // In counter mode the answer carries each row's intRowCounter and lists the rows in reverse,
    // so the client has to match answers by counter and not by position.
    if (m_byCounter) answer->Fields().Append(QStringLiteral("intRowCounter"), ado::adBigInt);
    answer->Fields().Append(QStringLiteral("intResult"), ado::adBigInt);
    answer->Open();
    QList<QVariantMap> order = rows;
    if (m_byCounter) std::reverse(order.begin(), order.end());
    for (const QVariantMap& row : order) {
        // Without a rule each row gets code 1. Only rows with code 1 are kept as stored, but every
        // row gets an answer row.
        const qint64 code = m_rule ? m_rule(row) : 1;
        if (code == 1) m_stored << row;
        answer->AddNew();
        if (m_byCounter) answer->Fields(QStringLiteral("intRowCounter")).setValue(row.value(QStringLiteral("intRowCounter")));
        answer->Fields(QStringLiteral("intResult")).setValue(code);
        answer->Update();
    }
    return httpAnswer(200, "OK", "text/xml; charset=utf-8", answer->SaveToXml().toUtf8());
}

}  // namespace rtest
