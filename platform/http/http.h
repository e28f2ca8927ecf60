#pragma once
// Synchronous HTTP on Qt Network, as the old scripting request object was used: open,
// send, wait for the answer, read its status and text. A server that cannot be reached
// (no such host, connection refused, time-out, broken transfer) raises a vb::Error; an
// answer with any status, 404 and 500 included, is an answer and is returned as such.
//
// The calls run a local event loop until the answer is in, so they need a
// QCoreApplication and must be called from its thread.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace http {

// Error numbers of a failed request (the numbers the old request object raised).
namespace err {
constexpr qint32 ResourceNotFound = static_cast<qint32>(0x800C0005u);  // host unknown, refused
constexpr qint32 ConnectionTimeout = static_cast<qint32>(0x800C000Bu);
constexpr qint32 DownloadFailure = static_cast<qint32>(0x800C0008u);   // transfer broke off
constexpr qint32 InvalidUrl = static_cast<qint32>(0x800C0002u);
}  // namespace err

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct Response {
    int status = 0;            // the HTTP status code (200, 404, ...)
    QString statusText;        // the reason phrase
    Headers headers;           // the answer's headers as sent
    QByteArray body;           // the answer's bytes

    QByteArray header(const QByteArray& name) const;  // case-insensitive, empty when absent
    // The body as text: in the character set the Content-Type names, else by a byte order
    // mark, else UTF-8 (bytes that are not UTF-8 are read as ISO 8859-1).
    QString text() const;
};

struct Options {
    int timeoutMs = 60000;     // the whole transfer; 0 waits without limit
    Headers headers;           // sent with the request
};

// Sends a request and waits for its answer. The method is sent as given ("GET" with a body
// is allowed, as the old request object allowed it).
Response request(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                 const Options& options = {});

Response get(const QUrl& url, const Options& options = {});
// A GET that carries a body (the body goes out as it stands; give a Content-Type in the options
// when the server needs one).
Response get(const QUrl& url, const QByteArray& body, const Options& options = {});
Response post(const QUrl& url, const QByteArray& body, const QByteArray& contentType,
              const Options& options = {});

}  // namespace http
