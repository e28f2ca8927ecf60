#include "platform/http/http.h"
#include "platform/vb/error.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <functional>

namespace {

// A one-thread HTTP server for the tests: it answers every request with what the test
// scripted and remembers what it was sent. It runs in the event loop that the synchronous
// request spins while it waits.
class LocalServer {
public:
    struct Seen {
        QByteArray method, path, body;
        QList<QByteArray> headerLines;
    };
    enum class Mode { Answer, CloseWithoutAnswer, NeverAnswer };

    QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n";
    QByteArray answerBody = "hello";
    Mode mode = Mode::Answer;
    QList<Seen> seen;

    LocalServer() {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] { onData(s); });
            }
        });
    }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

private:
    void onData(QTcpSocket* s) {
        QByteArray& buf = m_buffers[s];
        buf += s->readAll();
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> lines = buf.left(end).split('\n');
        qsizetype length = 0;
        for (const QByteArray& l : lines)
            if (l.toLower().startsWith("content-length:")) length = l.mid(15).trimmed().toLongLong();
        if (buf.size() < end + 4 + length) return;
        Seen req;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        req.method = first.value(0);
        req.path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) req.headerLines.append(lines[i].trimmed());
        req.body = buf.mid(end + 4, length);
        seen.append(req);
        buf.clear();
        switch (mode) {
        case Mode::Answer:
            s->write(answer + "Content-Length: " + QByteArray::number(answerBody.size()) + "\r\nConnection: close\r\n\r\n" + answerBody);
            s->flush();
            s->disconnectFromHost();
            break;
        case Mode::CloseWithoutAnswer:
            s->abort();
            break;
        case Mode::NeverAnswer:
            break;
        }
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

}  // namespace

TEST(Http, GetReturnsStatusAndText) {
    LocalServer server;
    server.answerBody = QStringLiteral("Grüße").toUtf8();
    const http::Response r = http::get(server.url(QStringLiteral("/HLSettings.xml")));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.text(), QStringLiteral("Grüße"));
    ASSERT_EQ(server.seen.size(), 1);
    EXPECT_EQ(server.seen[0].method, "GET");
    EXPECT_EQ(server.seen[0].path, "/HLSettings.xml");
}

TEST(Http, GetWithBodyAndPostSendTheBody) {
    LocalServer server;
    const QByteArray xml = "<xml><rs:data/></xml>";
    http::get(server.url(QStringLiteral("/HLReport.asp")), xml);
    http::post(server.url(QStringLiteral("/upload.asp")), "INSERT", "text/plain");
    ASSERT_EQ(server.seen.size(), 2);
    EXPECT_EQ(server.seen[0].method, "GET");
    EXPECT_EQ(server.seen[0].body, xml);
    EXPECT_EQ(server.seen[1].method, "POST");
    EXPECT_EQ(server.seen[1].body, "INSERT");
    bool typed = false;
    for (const QByteArray& h : server.seen[1].headerLines) typed |= h.toLower() == "content-type: text/plain";
    EXPECT_TRUE(typed);
}

TEST(Http, ErrorStatusIsAnAnswerNotAFailure) {
    LocalServer server;
    server.answer = "HTTP/1.1 500 Internal Server Error\r\n";
    server.answerBody = "boom";
    const http::Response r = http::get(server.url(QStringLiteral("/x")));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.text(), QStringLiteral("boom"));
}

TEST(Http, TextFollowsTheCharsetOfTheAnswer) {
    LocalServer server;
    server.answer = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=ISO-8859-1\r\n";
    server.answerBody = QByteArray("caf\xe9");
    EXPECT_EQ(http::get(server.url(QStringLiteral("/"))).text(), QStringLiteral("café"));
    // no charset, not UTF-8: read as ISO 8859-1 rather than lost
    server.answer = "HTTP/1.1 200 OK\r\n";
    EXPECT_EQ(http::get(server.url(QStringLiteral("/"))).text(), QStringLiteral("café"));
}

TEST(Http, UnreachableServerIsAnErrorNamingTheAddress) {
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }  // closed: nobody listens there now
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/HLSettings.xml").arg(port));
    try {
        http::get(url);
        FAIL() << "an unreachable server was reported as success";
    } catch (const vb::Error& e) {
        EXPECT_EQ(e.number(), http::err::ResourceNotFound);
        EXPECT_TRUE(e.description().contains(QStringLiteral("HLSettings.xml"))) << e.description().toStdString();
    }
}

TEST(Http, BrokenOrSilentServerIsAnError) {
    LocalServer server;
    server.mode = LocalServer::Mode::CloseWithoutAnswer;
    EXPECT_THROW(http::get(server.url(QStringLiteral("/a"))), vb::Error);

    server.mode = LocalServer::Mode::NeverAnswer;
    http::Options quick;
    quick.timeoutMs = 300;
    try {
        http::get(server.url(QStringLiteral("/b")), quick);
        FAIL() << "a silent server was reported as success";
    } catch (const vb::Error& e) {
        EXPECT_EQ(e.number(), http::err::ConnectionTimeout);
    }
}

TEST(Http, InvalidAddressIsRefused) {
    EXPECT_THROW(http::get(QUrl(QStringLiteral("not a url"))), vb::Error);
}
