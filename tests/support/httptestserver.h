#pragma once
// The web server under the tests' peers of web services: HTTP, or HTTPS with a given
// certificate, on 127.0.0.1 (a free port), in a thread of its own, since the programs'
// requests wait for their answers. It reads each request whole (a body by its length or in
// chunks), hands it to the peer's handler and delivers the handler's answer the way the
// handler says - at once, or as a failing server or network would. It serves one
// connection at a time; every wait of it ends when the client goes away or the server is
// destroyed.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <functional>

namespace hltest {

class HttpTestServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;    // the request target without its query
        QByteArray target;  // the request target as sent
        QUrlQuery query;    // of the target
        QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case
        QByteArray body;
        QByteArray header(const QByteArray& name) const;
        // The path's last part ("HLReport.asp").
        QByteArray page() const { return path.mid(path.lastIndexOf('/') + 1); }
    };

    // How an answer travels.
    enum class Delivery {
        Whole,               // at once, then the connection closed
        Trickle,             // paceBytes every 100 ms, then the connection closed
        HangAfterHeaders,    // status line and headers, then nothing
        StopHalfway,         // status line, headers with the length and half the body, then nothing
        EndlessBody,         // status line and headers without length, then bytes without end
        BreakAfterAnswer,    // the whole answer, the connection kept open, then broken off
        CutShort,            // half the body announced by Content-Length, then closed
        ChunkedCutShort,     // the body in chunks, closed before the last chunk
        Hold,                // nothing, until the client goes away
        CloseWithoutAnswer,  // the connection closed at once
    };

    struct Reply {
        QByteArray bytes;  // a whole HTTP answer (see answer())
        Delivery delivery = Delivery::Whole;
        qsizetype paceBytes = 1;  // of a Trickle
    };
    using Handler = std::function<Reply(const Request&)>;

    // certificateFile and keyFile (PEM): HTTPS instead of HTTP.
    explicit HttpTestServer(Handler handler, const QString& certificateFile = {}, const QString& keyFile = {});
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    quint16 port() const { return m_port; }
    QString scheme() const { return m_secure ? QStringLiteral("https") : QStringLiteral("http"); }

    // An answer with its length, to be closed after it.
    static QByteArray answer(int status, const QByteArray& reason, const QByteArray& contentType, const QByteArray& body);

private:
    class Worker;
    Worker* m_worker = nullptr;
    quint16 m_port = 0;
    bool m_secure = false;
};

}  // namespace hltest
