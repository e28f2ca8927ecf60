#include "platform/http/answerreader.h"
#include "platform/http/http.h"
#include "platform/vb/error.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <optional>
#include <vector>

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
    enum class Mode {
        Answer,              // the answer with its length, then the connection closed
        CloseWithoutAnswer,  // the connection dropped at once
        NeverAnswer,         // the request taken, nothing sent
        Trickle,             // the answer trickleBytes at a time every 20 ms
        StallMidway,         // the headers with the length and half the body, then nothing
        HangAfterHeaders,    // status line and headers announcing the body, then nothing
        EndlessBody,         // status line and headers without length, then bytes without end
        AnnouncedHuge,       // a length of 3 GB announced, then bytes without end
        CutShort,            // half the body announced by the length, then the connection closed
        Chunked,             // the body in chunks with its closing chunk, then closed
        ChunkedCutShort,     // the first chunk only, then the connection closed
        UntilClose,          // no length, no chunks: the body ends where the connection closes
        AnswerThenBreak,     // the whole answer, the connection kept open, then broken off
        Raw,                 // answer (its head as given, blank line included) and the body, then closed
    };

    QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n";
    QByteArray answerBody = "hello";
    Mode mode = Mode::Answer;
    qsizetype trickleBytes = 1;
    QHash<QByteArray, QByteArray> redirects;  // path -> Location of a 302 answer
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
        if (redirects.contains(req.path)) {
            s->write("HTTP/1.1 302 Found\r\nLocation: " + redirects.value(req.path) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            s->disconnectFromHost();
            return;
        }
        const QByteArray lengthLine = "Content-Length: " + QByteArray::number(answerBody.size()) + "\r\n";
        const QByteArray whole = answer + lengthLine + "Connection: close\r\n\r\n" + answerBody;
        switch (mode) {
        case Mode::Answer:
            s->write(whole);
            s->disconnectFromHost();
            break;
        case Mode::CloseWithoutAnswer:
            s->abort();
            break;
        case Mode::NeverAnswer:
            break;
        case Mode::Trickle:
            every(s, 20, [s, whole, n = trickleBytes, at = qsizetype(0)]() mutable {
                if (at >= whole.size()) return;
                s->write(whole.mid(at, n));
                at += n;
                if (at >= whole.size()) s->disconnectFromHost();
            });
            break;
        case Mode::StallMidway:
            s->write(answer + lengthLine + "\r\n" + answerBody.left(answerBody.size() / 2));
            break;
        case Mode::HangAfterHeaders:
            s->write(answer + lengthLine + "\r\n");
            break;
        case Mode::EndlessBody:
        case Mode::AnnouncedHuge:
            s->write(answer + (mode == Mode::AnnouncedHuge ? QByteArray("Content-Length: 3221225472\r\n") : QByteArray()) +
                     "Connection: close\r\n\r\n");
            // More whenever the last piece has gone out, up to 1 GB at most.
            QObject::connect(s, &QTcpSocket::bytesWritten, s, [s, sent = qint64(0)]() mutable {
                if (s->bytesToWrite() > 0 || sent > (qint64(1) << 30)) return;
                s->write(QByteArray(256 * 1024, 'x'));
                sent += 256 * 1024;
            });
            break;
        case Mode::CutShort:
            s->write(answer + lengthLine + "\r\n" + answerBody.left(answerBody.size() / 2));
            s->disconnectFromHost();
            break;
        case Mode::Chunked:
        case Mode::ChunkedCutShort: {
            const QByteArray half = answerBody.left(answerBody.size() / 2), rest = answerBody.mid(half.size());
            QByteArray out = answer + "Transfer-Encoding: chunked\r\n\r\n";
            out += QByteArray::number(half.size(), 16) + "\r\n" + half + "\r\n";
            if (mode == Mode::Chunked) out += QByteArray::number(rest.size(), 16) + "\r\n" + rest + "\r\n0\r\n\r\n";
            s->write(out);
            s->disconnectFromHost();
            break;
        }
        case Mode::UntilClose:
            s->write(answer + "Connection: close\r\n\r\n" + answerBody);
            s->disconnectFromHost();
            break;
        case Mode::Raw:
            s->write(answer + answerBody);
            s->disconnectFromHost();
            break;
        case Mode::AnswerThenBreak:
            s->write(answer + lengthLine + "\r\n" + answerBody);
            QTimer::singleShot(100, s, [s] { s->abort(); });
            break;
        }
    }

    // Runs step every ms milliseconds for as long as the socket lives.
    static void every(QTcpSocket* s, int ms, std::function<void()> step) {
        auto* timer = new QTimer(s);
        QObject::connect(timer, &QTimer::timeout, s, std::move(step));
        timer->start(ms);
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

TEST(Http, DeclaredTextRefusesBytesTheDeclaredCharsetCannotRead) {
    struct Case {
        const char* name;
        QByteArray type;
        QByteArray body;
        std::optional<QString> text;  // nothing: refused
        QByteArray charset;           // named when refused
    };
    const std::vector<Case> cases = {
        {"UTF-8 as declared", "text/plain; charset=utf-8", "M\xc3\xbcller", QStringLiteral("Müller"), {}},
        {"Latin-1 labelled UTF-8", "text/plain; charset=utf-8", "M\xfcller", std::nullopt, "utf-8"},
        {"a cut sequence at the end", "text/plain; charset=\"UTF-8\"", "M\xc3", std::nullopt, "UTF-8"},
        {"Latin-1 as declared", "text/plain; charset=ISO-8859-1", "M\xfcller", QStringLiteral("Müller"), {}},
        {"UTF-16 by its byte order mark", "text/plain", QByteArray("\xff\xfeM\0\xfc\0", 6), QStringLiteral("Mü"), {}},
        {"nothing declared, not UTF-8", "text/plain", "M\xfcller", QStringLiteral("Müller"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http::Response r;
        r.headers.append({"Content-Type", c.type});
        r.body = c.body;
        QByteArray charset;
        EXPECT_EQ(r.declaredText(&charset), c.text);
        if (!c.text) { EXPECT_EQ(charset, c.charset); }
    }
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

// Every way a server can fail to deliver ends the call with an error once it has been silent
// for the limit; every way of delivering a whole answer is an answer, also one that takes
// longer than the limit but never falls silent for as long.
TEST(Http, EverySilentOrIncompleteAnswerFailsAndEveryCompleteOneIsAnAnswer) {
    using Mode = LocalServer::Mode;
    struct Case {
        Mode mode;
        const char* name;
        qint32 error;  // 0: the answer comes back whole
        const char* reason = "";
    };
    const std::vector<Case> cases = {
        {Mode::Answer, "answer with length", 0},
        {Mode::Chunked, "chunked answer", 0},
        {Mode::UntilClose, "answer ending with the connection", 0},
        {Mode::AnswerThenBreak, "whole answer, then the connection broken", 0},
        {Mode::Trickle, "40 bytes every 20 ms: longer than the limit, never silent for it", 0},
        {Mode::CloseWithoutAnswer, "closed without answer", http::err::DownloadFailure, "without answering"},
        {Mode::NeverAnswer, "no answer at all", http::err::ConnectionTimeout, "nothing came from the server for 0.8 seconds after the request"},
        {Mode::HangAfterHeaders, "silent after the headers", http::err::ConnectionTimeout, "nothing came from the server for 0.8 seconds"},
        {Mode::StallMidway, "silent in the middle of the body", http::err::ConnectionTimeout, "0.8 seconds, after 1005 bytes of its answer"},
        {Mode::CutShort, "body shorter than its length", http::err::DownloadFailure, "broke off after 1005 of 2011 bytes"},
        {Mode::ChunkedCutShort, "chunks without their end", http::err::DownloadFailure, "before its last chunk"},
    };
    const QByteArray body = QByteArray("<xml>") + QByteArray(2000, 'r') + "</xml>";
    http::setDefaultSilenceLimit(800);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer server;
        server.mode = c.mode;
        server.trickleBytes = 40;
        server.answerBody = body;
        QElapsedTimer clock;
        clock.start();
        try {
            const http::Response r = http::get(server.url(QStringLiteral("/HLReport.asp")), "<rows/>");
            EXPECT_EQ(c.error, 0) << "reported as an answer";
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.body, body);
        } catch (const vb::Error& e) {
            EXPECT_EQ(e.number(), c.error) << e.description().toStdString();
            EXPECT_TRUE(e.description().contains(QStringLiteral("HLReport.asp"))) << e.description().toStdString();
            EXPECT_TRUE(e.description().contains(QLatin1String(c.reason))) << e.description().toStdString();
            // A silent server is given up soon after the limit, however loaded the machine.
            EXPECT_LT(clock.elapsed(), 800 + 5000);
        }
    }
    http::setDefaultSilenceLimit(-1);
    if (!qEnvironmentVariableIsSet("HL_HTTP_SILENCE_MS")) { EXPECT_EQ(http::defaultSilenceLimit(), http::kDefaultSilenceMs); }
}

// A length that does not match the body, by a few bytes either way or counted in characters
// rather than bytes, never gives a body cut where the length says: a shorter one leaves bytes
// past it, a longer one ends before it.
TEST(Http, AnAnswerWhoseLengthIsNotItsBodysIsBroken) {
    for (const bool finalLineEnd : {true, false}) {
        const QByteArray body = QStringLiteral("CP\r\nSELECT 0\r\nUPDATE tblMeta1 SET strName = 'M\u00fcller \u00c5s \u00e9t\u00e9 \u5bc6 Stra\u00dfe' WHERE lngProjId = 1010")
                                    .toUtf8() + (finalLineEnd ? "\r\n" : "");
        const qsizetype characters = QString::fromUtf8(body).size();
        ASSERT_GE(body.size() - characters, 7);
        struct Length {
            QString name;
            qsizetype length;
        };
        std::vector<Length> lengths = {{QStringLiteral("the body's bytes"), body.size()}};
        for (const int k : {1, 2, 3})
            for (const int sign : {-1, 1}) {
                lengths.push_back({QStringLiteral("bytes %1%2").arg(sign < 0 ? '-' : '+').arg(k), body.size() + sign * k});
                lengths.push_back({QStringLiteral("characters %1%2").arg(sign < 0 ? '-' : '+').arg(k), characters + sign * k});
            }
        lengths.push_back({QStringLiteral("characters"), characters});
        for (const Length& l : lengths) {
            SCOPED_TRACE(testing::Message() << l.name.toStdString() << (finalLineEnd ? " with" : " without") << " a final line end");
            LocalServer server;
            server.mode = LocalServer::Mode::Raw;
            server.answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(l.length) +
                            "\r\nConnection: close\r\n\r\n";
            server.answerBody = body;
            http::Options options;
            options.silenceMs = 5000;
            try {
                const http::Response r = http::get(server.url(QStringLiteral("/ohlqddownload.asp")), options);
                EXPECT_EQ(l.length, body.size()) << "taken: " << r.body.toStdString();
                EXPECT_EQ(r.body, body);
            } catch (const vb::Error& e) {
                EXPECT_NE(l.length, body.size()) << e.description().toStdString();
                EXPECT_EQ(e.number(), http::err::DownloadFailure);
                EXPECT_TRUE(e.description().contains(l.length < body.size() ? QStringLiteral("more than the %1 bytes its length announced").arg(l.length)
                                                                            : QStringLiteral("broke off after %1 of %2 bytes").arg(body.size()).arg(l.length)))
                    << e.description().toStdString();
            }
        }
    }
}

TEST(Http, AnAnswerThatKeepsComingIsWaitedForAndItsProgressReported) {
    for (const LocalServer::Mode mode : {LocalServer::Mode::Trickle, LocalServer::Mode::Chunked}) {
        LocalServer server;
        server.mode = mode;
        server.trickleBytes = 50;
        server.answerBody = QByteArray(3000, 'r');
        http::Options options;
        options.silenceMs = 400;  // the answer takes over a second
        std::vector<std::pair<qint64, qint64>> seen;
        options.progress = [&](qint64 received, qint64 expected) { seen.emplace_back(received, expected); };
        const http::Response r = http::get(server.url(QStringLiteral("/slow")), options);
        EXPECT_EQ(r.body.size(), 3000);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().first, 3000);
        for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].first, seen[i - 1].first);
        // With its length the whole is known; in chunks it is not.
        for (const auto& [received, expected] : seen) EXPECT_EQ(expected, mode == LocalServer::Mode::Trickle ? 3000 : -1);
        if (mode == LocalServer::Mode::Trickle) { EXPECT_GE(seen.size(), 10u); }
    }
}

TEST(Http, AnAnswerLargerThanTheLimitIsStopped) {
    struct Case {
        LocalServer::Mode mode;
        qint64 limit;
        qsizetype bodySize;
        bool taken;
    };
    using Mode = LocalServer::Mode;
    const std::vector<Case> cases = {
        {Mode::Answer, 1000, 1000, true},        // exactly the limit
        {Mode::Answer, 1000, 1001, false},       // one byte more, announced
        {Mode::UntilClose, 1000, 1001, false},   // one byte more, not announced
        {Mode::Chunked, 1000, 1001, false},
        {Mode::Answer, 0, 100000, true},         // no limit
        {Mode::AnnouncedHuge, 1000, 0, false},
        {Mode::EndlessBody, 100000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " limit " << c.limit << " body " << c.bodySize);
        LocalServer server;
        server.mode = c.mode;
        server.answerBody = QByteArray(c.bodySize, 'b');
        http::Options options;
        options.maxBodyBytes = c.limit;
        options.silenceMs = 5000;
        try {
            const http::Response r = http::get(server.url(QStringLiteral("/big")), options);
            EXPECT_TRUE(c.taken);
            EXPECT_EQ(r.body.size(), c.bodySize);
        } catch (const vb::Error& e) {
            EXPECT_FALSE(c.taken) << e.description().toStdString();
            EXPECT_EQ(e.number(), http::err::DownloadFailure);
            EXPECT_TRUE(e.description().contains(QStringLiteral("larger than %1 bytes").arg(c.limit))) << e.description().toStdString();
        }
    }
}

TEST(Http, AnEndlessAnswerStopsAtTheDefaultLimit) {
    LocalServer server;
    server.mode = LocalServer::Mode::EndlessBody;
    try {
        http::get(server.url(QStringLiteral("/endless")));
        FAIL() << "an endless answer was taken";
    } catch (const vb::Error& e) {
        EXPECT_EQ(e.number(), http::err::DownloadFailure);
        EXPECT_TRUE(e.description().contains(QStringLiteral("larger than %1 bytes").arg(http::kDefaultMaxBodyBytes)))
            << e.description().toStdString();
    }
}

// While a call waits, windows still repaint.
TEST(Http, WindowsRepaintWhileACallWaits) {
    class Counting : public QWidget {
    public:
        int paints = 0;

    protected:
        void paintEvent(QPaintEvent*) override { ++paints; }
    };
    Counting window;
    window.resize(200, 100);
    window.show();
    QCoreApplication::processEvents();
    const int before = window.paints;
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, &window, [&] { window.update(); });
    repaint.start(50);

    LocalServer server;
    server.mode = LocalServer::Mode::NeverAnswer;
    http::Options options;
    options.silenceMs = 500;
    EXPECT_THROW(http::get(server.url(QStringLiteral("/wait")), options), vb::Error);
    EXPECT_GE(window.paints - before, 3);
}

TEST(Http, RedirectsAreFollowedAndACircleEnds) {
    LocalServer server;
    server.redirects.insert("/old/HLReport.asp", "../new/HLReport.asp");
    server.redirects.insert("/circle", "/circle");
    const http::Response r = http::get(server.url(QStringLiteral("/old/HLReport.asp")), "<rows/>");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello");
    ASSERT_EQ(server.seen.size(), 2);
    EXPECT_EQ(server.seen[1].path, "/new/HLReport.asp");
    EXPECT_EQ(server.seen[1].body, "<rows/>");  // a 302 after a GET keeps the request as it was

    server.seen.clear();
    EXPECT_THROW(http::get(server.url(QStringLiteral("/circle"))), vb::Error);
    EXPECT_EQ(server.seen.size(), 11);  // the first request and ten redirections
}

TEST(Http, ARedirectToAnotherServerIsNotFollowedAndOnlyItsServerIsNamed) {
    LocalServer server, other;
    const QByteArray port = QByteArray::number(server.url(QStringLiteral("/")).port());
    const QByteArray otherPort = QByteArray::number(other.url(QStringLiteral("/")).port());
    struct Case {
        const char* name;
        QByteArray location;
        QString named;
    };
    const std::vector<Case> cases = {
        {"another port", "http://127.0.0.1:" + otherPort + "/login.asp?ReturnUrl=%2Fa.asp%3Fpassword%3DQzx%2520Jkw",
         QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(otherPort)},
        {"another host name", "http://localhost:" + port + "/login.asp?ReturnUrl=password%3DQzx", QStringLiteral("http://localhost:") + QString::fromLatin1(port)},
        {"another scheme", "https://127.0.0.1:" + port + "/login.asp?p=Qzx", QStringLiteral("https://127.0.0.1:") + QString::fromLatin1(port)},
        {"a user in the address", "http://Qzx:Jkw@evil.example:81/x?password=Qzx#frag", QStringLiteral("http://evil.example:81")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.seen.clear();
        server.redirects.insert("/a.asp", c.location);
        server.redirects.insert("/a.asp?password=Qzx%20Jkw", c.location);
        try {
            http::get(server.url(QStringLiteral("/a.asp?password=Qzx%20Jkw")));
            ADD_FAILURE() << "the redirect was followed";
        } catch (const vb::Error& e) {
            EXPECT_TRUE(e.description().contains(QStringLiteral("redirected to another server, ") + c.named + QStringLiteral(", which is not followed")))
                << e.description().toStdString();
            for (const char* hidden : {"login", "Qzx", "Jkw", "password", "ReturnUrl", "frag"})
                EXPECT_FALSE(e.description().contains(QLatin1String(hidden))) << hidden << " in " << e.description().toStdString();
        }
        EXPECT_EQ(server.seen.size(), 1);
        EXPECT_TRUE(other.seen.isEmpty());
    }
}

// The answer as the server frames it, given whole and byte by byte.
TEST(Http, AnswerReaderFramesEveryKindOfAnswer) {
    using http::AnswerReader;
    struct Case {
        const char* name;
        QByteArray bytes;
        bool closedAfter;  // the connection ends after the bytes
        AnswerReader::State state;
        QByteArray body;
        int status = 200;
    };
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const std::vector<Case> cases = {
        {"length", ok + "Content-Length: 5\r\n\r\nhello", true, AnswerReader::State::Complete, "hello"},
        // Whole by its length, but a byte past it may still come before the close.
        {"length, still open", ok + "Content-Length: 5\r\n\r\nhello", false, AnswerReader::State::Reading, ""},
        {"length 0", ok + "Content-Length: 0\r\n\r\n", true, AnswerReader::State::Complete, ""},
        {"length, bytes past it", ok + "Content-Length: 2\r\n\r\nhello", false, AnswerReader::State::Failed, ""},
        {"length 0, bytes past it", ok + "Content-Length: 0\r\n\r\nhello", true, AnswerReader::State::Failed, ""},
        {"length, cut short", ok + "Content-Length: 9\r\n\r\nhello", true, AnswerReader::State::Failed, ""},
        {"chunks with extensions and trailers",
         ok + "Transfer-Encoding: chunked\r\n\r\n3;x=1\r\nhel\r\n2\r\nlo\r\n0\r\nX-Sum: 1\r\n\r\n", false,
         AnswerReader::State::Complete, "hello"},
        {"chunks without the last one", ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n", true, AnswerReader::State::Failed, ""},
        {"last chunk without its empty line", ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n0\r\n", true,
         AnswerReader::State::Failed, ""},
        {"chunk longer than its size", ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhello\r\n0\r\n\r\n", false,
         AnswerReader::State::Failed, ""},
        {"until the connection ends", ok + "\r\nhello", true, AnswerReader::State::Complete, "hello"},
        {"until the end, still open", ok + "\r\nhello", false, AnswerReader::State::Reading, ""},
        {"interim answer first", "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nok", true,
         AnswerReader::State::Complete, "ok"},
        {"no body after 204", "HTTP/1.1 204 No Content\r\n\r\n", false, AnswerReader::State::Complete, "", 204},
        {"error status with body", "HTTP/1.1 500 Oops\r\nContent-Length: 4\r\n\r\nboom", true, AnswerReader::State::Complete,
         "boom", 500},
        {"two different lengths", ok + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", false, AnswerReader::State::Failed, ""},
        {"no status line", "hello world\r\n\r\n", false, AnswerReader::State::Failed, ""},
        {"closed before any byte", "", true, AnswerReader::State::Failed, ""},
        {"closed within the headers", ok + "Content-Le", true, AnswerReader::State::Failed, ""},
    };
    for (const Case& c : cases) {
        for (const bool byteByByte : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (byteByByte ? ", byte by byte" : ""));
            AnswerReader reader(0, false);
            if (byteByByte)
                for (char b : c.bytes) reader.feed(QByteArray(1, b));
            else
                reader.feed(c.bytes);
            if (c.closedAfter) reader.closed();
            EXPECT_EQ(reader.state(), c.state) << reader.failureText().toStdString();
            if (c.state == AnswerReader::State::Complete) {
                EXPECT_EQ(reader.body(), c.body);
                EXPECT_EQ(reader.status(), c.status);
                // Only a body without length or chunks is whole merely because the connection ended.
                EXPECT_EQ(reader.endedAtClose(), std::string(c.name) == "until the connection ends");
            }
        }
    }
}

TEST(Http, InvalidAddressIsRefused) {
    EXPECT_THROW(http::get(QUrl(QStringLiteral("not a url"))), vb::Error);
}

TEST(Http, AnAbortEndsAWaitingRequestAtOnceAndOneAbortedBeforeSendsNothing) {
    LocalServer server;
    server.mode = LocalServer::Mode::NeverAnswer;
    http::Abort abort;
    http::Options options;
    options.abort = &abort;
    options.silenceMs = 20000;
    QTimer::singleShot(300, [&] { abort.abort(); });
    QElapsedTimer t;
    t.start();
    try {
        http::post(server.url(QStringLiteral("/page")), "row", "text/plain", options);
        FAIL() << "no error";
    } catch (const vb::Error& e) {
        EXPECT_EQ(e.number(), http::err::Aborted);
    }
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(server.seen.size(), 1);  // it had gone out

    server.seen.clear();
    try {
        http::get(server.url(QStringLiteral("/page")), options);  // aborted already
        FAIL() << "no error";
    } catch (const vb::Error& e) {
        EXPECT_EQ(e.number(), http::err::Aborted);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.seen.isEmpty());
}
